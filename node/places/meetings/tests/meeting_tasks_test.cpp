// The chosen tasks of a saved protocol as day-task requests.
#include "kova/place_meetings/meeting_tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/node_host/host_effects.h"

namespace kova::place_meetings {
namespace meeting_tasks_test {

namespace c = kova::contracts;
using meetings::ProposedTask;

c::Uuid protocol_note_id() {
  c::Uuid::Bytes bytes{};
  bytes[0] = 0x5a;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = 1;
  return c::Uuid(bytes);
}

// Saved at 23:30:15.250 UTC on 2026-03-01.
SavedProtocol late_evening_protocol() {
  return {.id = protocol_note_id(), .saved_at = *c::Timestamp::from_unix_millis(1772407815250)};
}

// Only the chosen items become requests, in their order, on the UTC date
// of the save, named after the protocol and the item's text.
TEST(ProtocolTasks, ChosenItemsBecomeRequestsOnTheProtocolsUtcDate) {
  const std::vector<ProposedTask> items{{.title = "позвонить Анне", .selected = true},
                                        {.title = "  не задача  ", .selected = false},
                                        {.title = "отправить счёт", .selected = true},
                                        {.title = "позвонить Анне", .selected = true}};
  const auto drafts = protocol_task_requests(late_evening_protocol(), items);
  ASSERT_TRUE(drafts.has_value());
  ASSERT_EQ(drafts->size(), 3U);
  EXPECT_EQ((*drafts)[0].title, "позвонить Анне");
  EXPECT_EQ((*drafts)[1].title, "отправить счёт");
  EXPECT_EQ((*drafts)[0].intent_id,
            node_host::host_effects::derived_id(protocol_note_id(), "позвонить Анне").to_string());
  EXPECT_EQ((*drafts)[0].intent_id, (*drafts)[2].intent_id);
  EXPECT_NE((*drafts)[0].intent_id, (*drafts)[1].intent_id);
  for (const auto& draft : *drafts) {
    EXPECT_EQ(draft.day_id, "2026-03-01");
    EXPECT_EQ(draft.submitted_at, "2026-03-01T23:30:15.250Z");
    EXPECT_FALSE(draft.due_at.has_value());
    EXPECT_FALSE(draft.project_id.has_value());
  }
  // The same protocol asked again names the same tasks.
  EXPECT_EQ(protocol_task_requests(late_evening_protocol(), items), drafts);
}

// A title goes through the request's JSON form and comes back byte for byte.
TEST(ProtocolTasks, TitlesWithQuotesAndBackslashesComeBackWhole) {
  for (const std::string& title :
       {std::string("Купить \"Мир\" в 2 тома"), std::string("путь C:\\отчёты\\2026"),
        std::string("задача / со слешем"), std::string("две\nстроки\tи табуляция")}) {
    const std::vector<ProposedTask> items{{.title = title, .selected = true}};
    const auto drafts = protocol_task_requests(late_evening_protocol(), items);
    ASSERT_TRUE(drafts.has_value()) << title;
    ASSERT_EQ(drafts->size(), 1U) << title;
    EXPECT_EQ(drafts->front().title, title);
    EXPECT_EQ(drafts->front().intent_id,
              node_host::host_effects::derived_id(protocol_note_id(), title).to_string());
  }
}

TEST(ProtocolTasks, AChosenItemThatIsNoTaskTitleRefusesTheWholeList) {
  for (const std::string& title :
       {std::string(" с пробелом"), std::string(301, 'a'), std::string()}) {
    const std::vector<ProposedTask> items{{.title = "позвонить", .selected = true},
                                          {.title = title, .selected = true}};
    EXPECT_EQ(protocol_task_requests(late_evening_protocol(), items).error(),
              node_host::JobError::Refused)
        << title.size();
  }
  EXPECT_EQ(protocol_task_requests(late_evening_protocol(), {})->size(), 0U);
}

}  // namespace meeting_tasks_test
}  // namespace kova::place_meetings
