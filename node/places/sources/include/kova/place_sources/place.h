// The sources as a place of the node: the web search under a one-time
// grant (query form, consent, the search on the scene host's worker, the
// found sources and one of them) and the link of a source handed to the
// browser as an operation. The grant of a search is revoked by its run and
// once more through the source-revoke worker when its result arrives, also
// when the user stopped meanwhile; the node never repeats a search itself.
//
//   register_place(place_sources::module());   // once, by the composition root
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/brain_lane/granted_context.h"
#include "kova/contracts/ids.h"
#include "kova/integrations/web_search.h"
#include "kova/node_host/place.h"
#include "kova/node_host/source_revoke.h"
#include "kova/os/native/executor.h"
#include "kova/place_sources/element_previews.h"
#include "kova/place_sources/permission_screens.h"
#include "kova/place_sources/reading_screens.h"
#include "kova/place_sources/web_search.h"
#include "kova/place_sources/web_search_screens.h"
#include "kova/place_sources/window_grant.h"

namespace kova::place_sources {

// The revocations sent to "kova-source-revoke" whose replies the node has
// not taken yet, at most kMax: the replies of those in flight always find
// room, so the one the permission screens wait for is never dropped.
class RevokesInFlight {
 public:
  static constexpr std::uint8_t kMax = 64;
  // One more in flight; false, counting nothing, when kMax already are.
  bool raise() noexcept;
  // One fewer; none in flight stays none (a reply to a request sent from
  // elsewhere).
  void lower() noexcept;
  [[nodiscard]] std::uint8_t count() const noexcept {
    return count_.load(std::memory_order_acquire);
  }

 private:
  std::atomic<std::uint8_t> count_{0};
};

// What the web search screens keep for the session.
struct WebSearchState {
  std::string query;
  std::vector<integrations::web::Source> results;
  std::string searched_at;
  // The local model's answer from the found sources, when it gave one.
  std::optional<std::string> answer;
  bool editing = false;
  bool consent_pending = false;
  bool running = false;
  bool stop_requested = false;
  std::optional<contracts::Uuid> held_grant;
  std::optional<contracts::OperationId> link_operation;
};

// Replaces the draft's query by `value` when `field` is exactly
// "search.query"; otherwise false, and the value goes to no other form.
bool fill_search_query(WebSearchState& draft, std::string_view field, std::string value);

// The result of the search job: the grant it issued (none when none was)
// and the search's capture or failure.
struct WebSearchRun {
  std::optional<contracts::Uuid> grant_id;
  std::expected<web_search::SearchCapture, node_host::DesktopFailure> captured;
};

// The result of the read job that follows a captured search.
struct WebSourcesRun {
  contracts::Uuid grant_id;
  std::expected<web_search::SearchOutcome, node_host::DesktopFailure> outcome;
};

// The two community pages the installation may name: a channel page on a
// messaging service and a profile page on an image-sharing network. None
// by default: this program ships no page address of its own.
struct SocialPages {
  std::optional<std::string> channel;
  std::optional<std::string> profile;
};
enum class SocialPage : std::uint8_t { Profile = 0, Channel = 1 };

class SourcesPlace final : public node_host::Place {
 public:
  explicit SourcesPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer act(const session::SessionAction& action) override;
  bool fill(std::string_view field, const std::string& value) override;
  std::optional<node_host::Answer> fill_first(std::string_view field,
                                              const std::string& value) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  void close_editors() override;
  bool stop() override;
  // The revocation worker's replies.
  void poll_replies() override;
  // The revocation replies wake the node.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_poll_due()
      const override {
    return std::nullopt;
  }

  // Hands the installation's page to the browser as a link operation; a
  // page the installation does not name, or whose address forms no public
  // link, says the link could not be opened.
  node_host::Answer open_social_page(SocialPage page);

  [[nodiscard]] const WebSearchState& state() const noexcept { return web_; }
  // The grants the permission list shows now.
  [[nodiscard]] const std::vector<contracts::context::ContextGrant>& permissions() const noexcept {
    return permissions_;
  }

 private:
  node_host::Answer check_query();
  node_host::Answer allow_search();
  node_host::Answer show_result(std::size_t index);
  node_host::Answer open_result_link(std::size_t index);
  // Hands a public https address to the browser as a link operation.
  node_host::Answer open_web_address(std::string_view address);
  // A source read through a social platform's API, kept and shown as the
  // current read.
  node_host::Answer show_social_read(const SocialRead& read);
  node_host::Answer check_link();
  void searched(WebSearchRun run);
  void sources_read(WebSourcesRun run);
  void link_status(const std::optional<contracts::OperationStatusProjection>& status);
  // Puts the held grant on the source-revoke worker's queue; false when it
  // could not be queued (it stays held).
  bool queue_revoke();
  node_host::Answer permission_action(const PermissionStep& step);
  // The detail of the grant at `row` of the list shown, and the decision
  // to revoke it: stale for a row beyond the list.
  node_host::Answer show_source_grant(std::size_t row);
  node_host::Answer confirm_grant_revoke(std::size_t row);
  // Revokes the grant `grant_id` of the list shown: stale when the list no
  // longer holds it or a revocation is awaited.
  node_host::Answer revoke_source_grant(const contracts::Uuid& grant_id);
  node_host::Answer reading_action(const ReadingStep& step);
  node_host::Answer analyze(std::size_t choice);
  node_host::Answer analyze_checklist();
  node_host::Answer set_vision(bool enabled);
  node_host::Answer list_windows(std::optional<std::string> line);
  node_host::Answer allow_window(std::size_t row, bool image);
  void window_allowed(const os::desktop::WindowEntry& window,
                      std::expected<contracts::context::ContextGrant, WindowGrantRefusal> issued);
  // The window's visible text read under its grant, asking for
  // `reading_limit` bytes (none: the grant's whole budget).
  node_host::Answer read_window(std::optional<std::uint32_t> reading_limit);
  // «Прочитать заново» of the read `source_id`: read again the way it was
  // read; stale for any read but the one shown, and for a read of no window.
  node_host::Answer read_again(const contracts::Uuid& source_id, std::uint32_t reading_limit);
  node_host::Answer read_screen(std::size_t mode);
  // The granted window's picture taken under its image grant.
  node_host::Answer capture_window_picture();
  // A screen reading or picture refused for `refused` (none: it failed
  // otherwise).
  void screen_read_refused(std::optional<workflows::capture::RefusalReason> refused);
  // A context job (the list of open sources, a window's grant, a reading,
  // the vision switch, an analysis, a selection edit, the analysis check, a
  // screen capture, the element listing, pick and act, and each decision):
  // one at a time, a second while one runs is busy; taking its result
  // clears `reading_`.
  node_host::Answer start_exclusive_job(std::shared_ptr<node_host::PlaceJob> job);
  node_host::Answer check_read();
  node_host::Answer start_capture(CaptureAct act);
  node_host::Answer decide(std::size_t choice);
  // The user's answer to an edit's write that waits for it.
  node_host::Answer decide_edit(std::size_t choice);
  node_host::Answer choose_element();
  node_host::Answer pick_element(std::size_t row);
  node_host::Answer decide_element_act(const session::action::DecideSourceAction& decision);
  // A read refused: its line; for a revoked grant or a changed window the
  // source closed and the windows listed with it.
  void read_refused(workflows::capture::RefusalReason reason);
  // A new read of the chosen source, kept and shown; `model_available`:
  // whether its analysis has a model to run on.
  void keep_read(SourceRead read, contracts::context::ObservationRecord record,
                 bool model_available);
  // The current read's screen; stale without a read.
  node_host::Answer show_source_read();
  // Takes the node's one open-editor slot for the screen about to be shown.
  void take_editor_slot();
  void capture_answered(CaptureAct act,
                        const std::optional<contracts::OperationStatusProjection>& status);
  node_host::Answer read_permissions(std::optional<std::string> line);
  void revoke_answered(const node_host::RevokeReply& reply);
  // Sends the revocation of `grant_id` to "kova-source-revoke"; false when
  // there is no such worker, kMax are in flight or its queue is full.
  bool send_revoke(const contracts::Uuid& grant_id);

  node_host::PlaceContext& node_;
  WebSearchState web_;
  std::vector<contracts::context::ContextGrant> permissions_;
  std::optional<contracts::Uuid> awaited_revoke_;
  RevokesInFlight revokes_;
  // The window reading: the windows listed, the one chosen, the grant its
  // reading was allowed under, and the last read.
  std::vector<os::desktop::WindowEntry> windows_;
  std::optional<os::desktop::WindowEntry> chosen_window_;
  std::optional<contracts::context::ContextGrant> window_grant_;
  std::optional<SourceRead> source_read_;
  // The stored record of the last read, checked again before an analysis.
  std::optional<contracts::context::ObservationRecord> read_record_;
  bool reading_ = false;  // a context job runs
  // The capture operation that waits for the user's decision.
  struct AwaitedDecision {
    CaptureAct act = CaptureAct::Capture;
    contracts::ConfirmationId confirmation_id;
    contracts::OperationId operation_id;
  };
  std::optional<AwaitedDecision> awaited_decision_;
  // The element previews of the windows read, and whether the controls of
  // the window read now could not be offered.
  std::shared_ptr<ElementPreviews> previews_ = std::make_shared<ElementPreviews>();
  bool elements_unavailable_ = false;
  // The controls offered from the window read now, each with its preview,
  // and the act whose confirmation is shown.
  struct HeldElement {
    OfferedElement shown;
    contracts::Uuid preview_id;
  };
  std::vector<HeldElement> held_elements_;
  struct AwaitedElementAct {
    std::array<std::uint8_t, 32> key{};
    contracts::ConfirmationId confirmation_id;
    contracts::OperationId operation_id;
  };
  std::optional<AwaitedElementAct> awaited_element_act_;
  // Set once vision is known to be off: describing the screen is refused
  // without a job.
  bool vision_off_ = false;
  // Set when the last read found no local model to analyse it (none
  // admitted): the read is not offered for analysis until one is.
  bool model_unavailable_ = false;
  // The selection edit shown for a decision: its preview, the window, the
  // text that replaces the selection, and what the preview shows of it.
  struct HeldEdit {
    contracts::Uuid preview_id;
    contracts::machine::WindowRef window;
    std::string proposed;
    std::string selected;
    contracts::Timestamp read_at;
  };
  std::optional<HeldEdit> held_edit_;
  // The write of an edit that waits for the user's confirmation.
  struct AwaitedEdit {
    contracts::ConfirmationId confirmation_id;
    contracts::OperationId operation_id;
  };
  std::optional<AwaitedEdit> awaited_edit_;
  // The comparison criteria as typed, and whether their form is open.
  std::string criteria_;
  bool compare_open_ = false;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

// The engine and client settings of the searches this process starts; the
// default is the public engine. Tests give their loopback engine here.
void use_search_settings(integrations::web::SearchSettings settings);
// The community pages of this installation; none unless given.
void use_social_pages(SocialPages pages);
// The accessibility readers the window readings of this process go
// through; none: the desktop's. Tests give readers over a scripted desktop.
void use_desktop_readers(std::shared_ptr<os::desktop::Readers> readers);
// The rewrite of a selection and the machine road its replacement takes;
// none: the brain lane's model and the engine over the host's effects.
// Tests give their own.
struct SelectionEditPorts {
  std::function<std::expected<std::string, brain::NodeFailure>(core::SelectionEdit,
                                                               std::string_view)>
      rewrite;
  brain_lane::MachineDispatch dispatch;
  // The retelling, explanation and comparison of granted material; none:
  // the brain lane's local model.
  std::function<std::expected<std::string, brain::NodeFailure>(std::string_view)> analyze{};
  // The steps granted material asks for; none: the brain lane's local model.
  std::function<std::expected<std::vector<std::string>, brain::NodeFailure>(std::string_view)>
      checklist{};
  // What carries out a confirmed act on a window's control and the writes
  // of a selection edit; none: this computer's hand-off.
  std::shared_ptr<os::native::NativeAdapter> hand_off{};
  // The picture of a granted window; none: the X display's.
  brain_lane::WindowImageReader window_image{};
};
void use_selection_edit_ports(SelectionEditPorts ports);

}  // namespace kova::place_sources
