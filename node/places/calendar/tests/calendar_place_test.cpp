// The calendar place inside the node: what starting an event's editor does to
// the screen it leaves.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include "kova/contracts/calendar.h"
#include "kova/place_calendar/calendar_actions.h"
#include "kova/place_desk/place.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace calendar_place_test {

using CalendarPlaceTest = NodeScreensTest;

TEST_F(CalendarPlaceTest, StartingAnEventsEditorEndsTheOffersOfTheScreenItLeaves) {
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
      session::desk_action::OpenMemory{memory::presentation::Draft{.field = ""}}}));
  const auto editor = settle();
  ASSERT_TRUE(editor);
  ASSERT_FALSE(editor->view.actions.empty());
  const wire::Request back{wire::Request::Act{
      .action = editor->view.actions.back().id.checked().value(), .version = editor->version}};

  contracts::calendar::CalendarEvent event;
  event.title = "Созвон";
  event.start = *contracts::Timestamp::from_parts(1777960800, 0);
  event.end = *contracts::Timestamp::from_parts(1777964400, 0);
  ASSERT_TRUE(node_->dispatch_session_action(place_calendar::calendar_action(
      place_calendar::CalendarAction{.kind = place_calendar::CalendarAction::Kind::Add,
                                     .event = event})));
  // While the calendar is read for the editor, the memory editor's buttons
  // no longer act.
  EXPECT_EQ(node_->send(back), Answer(std::unexpected(wire::Refusal::Stale)));
  const auto opened = settle();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->view.name, "Календарь");
}

}  // namespace calendar_place_test
}  // namespace kova::node_host::testing
