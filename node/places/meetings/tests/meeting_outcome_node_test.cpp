// The meeting screens' outcomes through the node, over a scene host whose
// workers are the test's own channel ends.
#include <gtest/gtest.h>

#include <vector>

#include "kova/place_meetings/place.h"
#include "legacy_node_test_support.h"
#include "meetings_place_of.h"

namespace kova::place_meetings {
namespace meeting_outcome_node_test {

using namespace node_host::legacy_node_testing;
using testing::meetings_place;

class MeetingsNodeTest : public LegacyNodeTest {};

// A finished meeting job moves the node's meeting state and shows its
// screen, whose buttons are the node's own offers.
TEST_F(MeetingsNodeTest, AMeetingOutcomeShowsTheMeetingWithTheNodesOffers) {
  open();
  meetings_place(*node_).show_meeting_outcome(MeetingJobResult{meeting_results::MeetingCreated{
      .meeting = {.title = "Планёрка", .details = ""}, .participants = {}, .consents = {}}});
  const std::vector<Show> created = shows();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].view.kind, Kind::Process);
  EXPECT_EQ(created[0].view.name, "Планёрка");
  EXPECT_EQ(meetings_place(*node_).meeting().stage, MeetingStage::Created);
  ASSERT_EQ(created[0].view.actions.size(), 3u);
  EXPECT_EQ(created[0].view.actions[2].verb, "Подготовиться");
  const types::ActionId check = created[0].view.actions[0].id.checked().value();
  EXPECT_TRUE(node_->send(
      wire::Request{wire::Request::Act{.action = check, .version = created[0].version}}));
  // "Проверить согласия": the consents screen, with no one to ask yet.
  const Show consents = shows().at(0);
  EXPECT_EQ(consents.view.name, "Проверить согласия");
  EXPECT_TRUE(consents.view.rows.empty());

  meetings_place(*node_).show_meeting_outcome(MeetingJobResult{meeting_results::Unanswered{}});
  EXPECT_EQ(shows().at(0).view.line.mark, Mark::Unknown);
  EXPECT_TRUE(meetings_place(*node_).meeting().unsure);
}

}  // namespace meeting_outcome_node_test
}  // namespace kova::place_meetings
