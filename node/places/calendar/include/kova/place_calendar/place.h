// The calendar as a place of the node: the calendar scene's screens (the
// event list, an event, the editor, the calendar choice, the write and its
// decision), the overviews of a day, a week or a month, and the calendar's
// file and planning tools. Every read and write runs on the local-domains
// reader: over the desktop's calendar while it grants access, else over
// the local calendar document in the store.
//
//   register_place(place_calendar::module());   // once, by the composition root
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/node_host/place.h"
#include "kova/place_calendar/calendar_actions.h"
#include "kova/place_calendar/calendar_grid.h"
#include "kova/place_calendar/calendar_scene.h"
#include "kova/place_calendar/calendar_tools.h"

namespace kova::place_calendar {

// The one calendar of the local document, as the scene lists it.
inline constexpr std::string_view kLocalCalendarId = "local";
[[nodiscard]] CalendarSource local_calendar_source();

// A write of the local document waiting for the user's decision: what it
// writes and the document's revision when it was checked.
struct LocalWrite {
  CalendarEvent event{};  // a removal: the uid
  bool remove = false;
  std::optional<std::uint64_t> revision{};
  contracts::Uuid confirmation{};
  friend bool operator==(const LocalWrite&, const LocalWrite&) = default;
};

class CalendarPlace final : public node_host::Place {
 public:
  explicit CalendarPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer understood(std::string_view text, const intake::Understood& phrase) override;
  bool fill(std::string_view field, const std::string& value) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool fill_draft(std::string_view field, const std::string& value) override;
  std::optional<node_host::Answer> understood_own(std::string_view text) override;
  bool stop() override;
  void close_editors() override;
  // A write of the desktop's calendar that an earlier run left waiting for
  // its decision is shown again, to be decided or cancelled.
  void opened() override;

  [[nodiscard]] const CalendarScene& scene() const noexcept { return scene_; }

 private:
  node_host::Answer scene_action(const CalendarAction& action);
  // The editor on a new event, filled with `event`.
  node_host::Answer add_event(CalendarEvent event);
  node_host::Answer overview(OverviewStep step);
  node_host::Answer tool(const ToolStep& step);
  // Carries out a step of the scene: shows its screen or starts its job;
  // `from_reply` is set for the steps that a job's reply asked for.
  node_host::Answer carry_out(CalendarStep step, bool from_reply);
  void take_reply(const CalendarReply& reply);

  node_host::PlaceContext& node_;
  CalendarScene scene_;
  // The local document's writes waiting for a decision, and the ends of
  // those decided, by operation.
  std::map<contracts::Uuid, LocalWrite> local_writes_{};
  std::map<contracts::Uuid, FinishedOperation> local_ends_{};
  // The events of the last import read, waiting for "Сохранить".
  std::optional<std::vector<CalendarEvent>> imported_{};
  // The import form: its field while it is open, and the path typed.
  std::optional<std::string> import_field_{};
  std::string import_path_{};
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_calendar
