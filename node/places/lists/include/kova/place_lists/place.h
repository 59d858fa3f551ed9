// The household lists as a place of the node: the chooser of every list,
// a new list's name, one list with its items, one item with a reminder
// form, and every change asked for on a decision screen before it is
// written. Lists are notes: they are read and written through the notes
// facade on the local-domains reader; a reminder is a day task created
// there too.
//
//   register_place(place_lists::module());   // once, by the composition root
//
// It answers the palette's "Списки" and its own steps (list_action.h).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/node_host/place.h"
#include "kova/note_storage/reads.h"
#include "kova/notes/lists.h"
#include "kova/place_lists/list_action.h"
#include "kova/place_lists/list_screens.h"
#include "kova/sql/error.h"

namespace kova::place_lists {

class ListsPlace final : public node_host::Place {
 public:
  explicit ListsPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  bool fill(std::string_view field, const std::string& value) override;
  void close_editors() override;

  [[nodiscard]] node_host::Answer handle_list_action(const ListAction& action);

  // The list last shown on the list or item screen.
  [[nodiscard]] const std::optional<NoteProjection>& current_list() const noexcept {
    return current_list_;
  }
  // The open forms' drafts.
  [[nodiscard]] const std::optional<notes::lists::NameDraft>& name_draft() const noexcept {
    return name_draft_;
  }
  [[nodiscard]] const std::optional<notes::lists::AddDraft>& add_draft() const noexcept {
    return add_draft_;
  }
  [[nodiscard]] const std::optional<Reminding>& remind_draft() const noexcept { return remind_; }

 private:
  // Reads the notes; the chooser shows `line`, or, when `reopen` is set
  // and the current list is among them, that list's fresh version does.
  // Each read carries its own `reopen`: two saves from one shown list each
  // get their list back, whichever read comes back first.
  node_host::Answer read_lists(std::optional<wire::Line> line, bool reopen);
  void show_list(const NoteProjection& list, std::optional<wire::Line> line, std::size_t position);
  void open_item(const NoteProjection& list, std::size_t position, std::optional<Reminding> remind);
  node_host::Answer save(const ListSave& save);
  node_host::Answer set_reminder(const ReminderRequest& request);
  void present(wire::NodeView view);

  void on_lists(const std::expected<note_storage::NotePage, sql::StoreFailure>& page,
                const std::optional<wire::Line>& line, bool reopen);
  void on_saved(const ListSave& save, ListOutcome outcome);
  void drop_state();

  node_host::PlaceContext& node_;
  std::optional<notes::lists::NameDraft> name_draft_;
  std::optional<notes::lists::AddDraft> add_draft_;
  std::optional<Reminding> remind_;
  std::optional<NoteProjection> current_list_;
  std::size_t current_item_ = 0;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_lists
