/*
 * Checks the facts that accompany a conversation, first one at a time and then as a bundle. Every
 * fact comes from a try_new, which applies the text rules and holds a value only when they pass.
 * Accepted facts are collected in a ConversationFacts, which facts_json turns into one JSON
 * string. The bundle test dereferences the try_new results directly, so its literals must stay
 * within the limits that the first test pins.
 */
#include "kova/core/conversation_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/testkit/text.h"

namespace kova::core {
namespace {

using testkit::repeat;

TEST(ConversationFactsTest, TextRulesOfEachFact) {
  struct Case {
    std::string name;
    bool accepted;
    bool got;
  };
  const std::optional<std::string_view> none;
  // Lengths count characters, not bytes: 64 times "я" is 128 bytes in UTF-8 and passes, 65 fails.
  // Each limit is tried at its last accepted length and one above, so a shifted bound breaks one
  // of the two. Times are checked for shape alone: 2026-13-45 99:99 passes, while a T or seconds
  // do not.
  const Case cases[] = {
      {"label of 64 Cyrillic", true,
       OperationFact::try_new(repeat("я", 64), Outcome::Failed, std::nullopt, none, std::nullopt)
           .has_value()},
      {"label of 65", false,
       OperationFact::try_new(repeat("я", 65), Outcome::Failed, std::nullopt, none, std::nullopt)
           .has_value()},
      {"blank label", false,
       OperationFact::try_new(" \t ", Outcome::Failed, std::nullopt, none, std::nullopt)
           .has_value()},
      {"label with DEL", false,
       OperationFact::try_new("a\x7f"
                              "b",
                              Outcome::Failed, std::nullopt, none, std::nullopt)
           .has_value()},
      {"label with C1", false,
       OperationFact::try_new("a\u0090b", Outcome::Failed, std::nullopt, none, std::nullopt)
           .has_value()},
      {"finished 2026-13-45 99:99", true,
       OperationFact::try_new("x", Outcome::Succeeded, 1, "2026-13-45 99:99", std::nullopt)
           .has_value()},
      {"finished with T", false,
       OperationFact::try_new("x", Outcome::Succeeded, 1, "2026-01-05T10:00", std::nullopt)
           .has_value()},
      {"finished with seconds", false,
       OperationFact::try_new("x", Outcome::Succeeded, 1, "2026-01-05 10:00:00", std::nullopt)
           .has_value()},
      {"capability of 64", true,
       LastOperationFact::try_new(repeat("c", 64), Outcome::Unknown).has_value()},
      {"capability of 65", false,
       LastOperationFact::try_new(repeat("c", 65), Outcome::Unknown).has_value()},
      {"task title of 160", true, TaskFact::try_new(repeat("т", 160), none).has_value()},
      {"task title of 161", false, TaskFact::try_new(repeat("т", 161), none).has_value()},
      {"task due with T", false, TaskFact::try_new("x", "2026-01-05T10:00").has_value()},
      {"memory of 400", true, MemoryFact::try_new(repeat("m", 400)).has_value()},
      {"memory of 401", false, MemoryFact::try_new(repeat("m", 401)).has_value()},
      {"memory with a line feed", false, MemoryFact::try_new("первое\nвторое").has_value()},
      {"memory with a tab", false, MemoryFact::try_new("a\tb").has_value()},
      {"project of 120", true, ProjectConversationFact::try_new(repeat("п", 120), 0).has_value()},
      {"project of 121", false, ProjectConversationFact::try_new(repeat("п", 121), 0).has_value()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.accepted) << c.name;

  // Surrounding white space is trimmed away before the rules, and not kept.
  EXPECT_EQ(TaskFact::try_new("  купить хлеб \n", std::nullopt)->title(), "купить хлеб");
}

TEST(ConversationFactsTest, BundleJson) {
  EXPECT_EQ(facts_json({}), "{}");

  ConversationFacts facts;
  // Only label and outcome are set here; the three absent optionals must leave no member behind,
  // not even a null.
  facts.operations.push_back(*OperationFact::try_new("создал", Outcome::Succeeded, std::nullopt,
                                                     std::nullopt, std::nullopt));
  facts.operations.push_back(*OperationFact::try_new("запомнил", Outcome::Unknown, 7,
                                                     "2026-03-11 10:00",
                                                     types::OperationOrigin::skill("weather")));
  // Duration 0 is a value and is written as 0, unlike the absent duration of the first operation.
  // A manual origin becomes a plain string, whereas a skill origin becomes an object.
  facts.operations.push_back(*OperationFact::try_new("закрыл", Outcome::Failed, 0, std::nullopt,
                                                     types::OperationOrigin::manual()));
  facts.my_tasks.push_back(*TaskFact::try_new(" хлеб ", std::nullopt));
  facts.my_tasks.push_back(*TaskFact::try_new("звонок", "2026-03-12 09:00"));
  facts.now_local = "2026-03-11 10:15";
  // This is 2^64 - 1, the largest 64-bit count. It must come out digit for digit, which a detour
  // through a double would not give.
  facts.project = *ProjectConversationFact::try_new("Дача", 18446744073709551615ULL);
  facts.last_operation = *LastOperationFact::try_new("day.task.create", Outcome::Succeeded);
  facts.memory.push_back(*MemoryFact::try_new("люблю чай"));
  // Members come out sorted by name whatever order the fields were filled in, while list entries
  // keep their insertion order. The whole string is compared, so an extra or renamed member fails
  // too.
  EXPECT_EQ(
      facts_json(facts),
      R"({"last_operation":{"capability":"day.task.create","outcome":"succeeded"},)"
      R"("memory":[{"content":"люблю чай"}],)"
      R"("my_tasks":[{"title":"хлеб"},{"due":"2026-03-12 09:00","title":"звонок"}],)"
      R"("now_local":"2026-03-11 10:15",)"
      R"("operations":[{"label":"создал","outcome":"succeeded"},)"
      R"({"duration_seconds":7,"finished_at":"2026-03-11 10:00","label":"запомнил","origin":{"skill":"weather"},"outcome":"unknown"},)"
      R"({"duration_seconds":0,"label":"закрыл","origin":"manual","outcome":"failed"}],)"
      R"("project":{"name":"Дача","open_tasks":18446744073709551615}})");
}

}  // namespace
}  // namespace kova::core
