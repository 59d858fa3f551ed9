// The external file move as a place of the node: its draft ("Откуда",
// "Куда"), the check and the submission on "kova-scene-host", the user's
// decision through the local-domains reader, and the outcome. The move's
// operation is recorded in "external-operation.json" before the dispatch,
// so that a move is never repeated after a restart: the node's start looks
// at that file and shows how the move ended.
//
//   register_place(place_file_move::module());   // once, by the composition root
//
// It answers the "fileMove" and "checkExternal" requests, the palette's
// "Переместить файл" and "Проверить перемещение", the phrase of a file move
// and the draft's buttons; "stop" cancels what the move is doing.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/node_chooser/selection.h"
#include "kova/node_host/place.h"
#include "kova/place_file_move/file_move.h"

namespace kova::place_file_move {

// The place's name, which its steps carry.
inline constexpr std::string_view kPlaceName = "file_move";
// The data folder's record of the last move dispatched.
inline constexpr std::string_view kOperationFileName = "external-operation.json";

// The check of a move on the worker: the source's fingerprint, whether the
// destination is taken.
struct CheckFileMove {
  std::string source;
  std::string destination;
  friend bool operator==(const CheckFileMove&, const CheckFileMove&) = default;
};
// The submission of a checked move under the operation derived from
// `intent_id`.
struct SubmitFileMove {
  FileMoveCheck check;
  contracts::Uuid intent_id;
  friend bool operator==(const SubmitFileMove&, const SubmitFileMove&) = default;
};
// What the check found.
struct FileMoveChecked {
  std::expected<FileMoveCheck, JobError> check;
  friend bool operator==(const FileMoveChecked&, const FileMoveChecked&) = default;
};
// Where a submitted move stands (none when the engine does not know it), or
// the job's failure.
struct FileMoveSubmitted {
  std::expected<std::optional<contracts::OperationStatusProjection>, JobError> status;
  friend bool operator==(const FileMoveSubmitted&, const FileMoveSubmitted&) = default;
};

class FileMovePlace final : public node_host::Place {
 public:
  explicit FileMovePlace(node_host::PlaceContext& node)
      : node_(node), selection_(node_host::chooser::node_selection(node)) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer request(const wire::Request& request) override;
  node_host::Answer understood(std::string_view text, const intake::Understood& phrase) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool fill_draft(std::string_view field, const std::string& value) override;
  bool stop() override;
  void opened() override;
  void poll() override;
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_poll_due() const override;
  [[nodiscard]] bool working() const noexcept override;

  // Opens a new move draft; "busy" while a move is checked, submitted,
  // decided or awaits a decision.
  node_host::Answer open_file_move();
  // The state of the last submitted move, read from memory or from
  // "external-operation.json" in the data folder.
  node_host::Answer show_external_moves();
  // Cancels what the move is doing; false when no move is under way.
  bool cancel_file_move();
  // The draft's field ids ("external.source.<draft id>", ...); empty
  // without a draft.
  [[nodiscard]] std::string move_source_field() const;
  [[nodiscard]] std::string move_destination_field() const;

 private:
  struct ExternalMoveDraft {
    std::string source;
    std::string destination;
    contracts::Uuid id;
  };

  void show_file_move_draft(std::string_view line);
  node_host::Answer pick_move_path(bool source);
  void on_move_path_picked(bool source, const node_host::chooser::Outcome& outcome);
  node_host::Answer check_file_move();
  node_host::Answer decide_file_move(const session::action::DecideFileMove& decision);
  void apply_file_move_check(const FileMoveChecked& result);
  void apply_file_move_result(const std::optional<contracts::OperationStatusProjection>* status,
                              bool fresh);
  void show_file_move_status(const contracts::OperationStatusProjection& status, bool fresh);
  void show_file_move_unknown();
  void show_file_move_refused();

  node_host::PlaceContext& node_;
  // The node's folder selection, shared with the allowed folders' form.
  std::shared_ptr<node_host::chooser::Selection> selection_;
  // The draft, kept for the confirmation's change after the draft screen
  // closes, and where the move stands.
  std::optional<ExternalMoveDraft> move_draft_;
  bool move_draft_open_ = false;
  bool move_checking_ = false;  // the check, or the submission after it, runs
  bool move_deciding_ = false;
  bool move_cancel_requested_ = false;
  std::optional<contracts::ConfirmationProjection> move_pending_;
  std::optional<contracts::Uuid> move_recorded_;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_file_move
