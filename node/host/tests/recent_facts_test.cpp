// The steps that turn stored records into what the brain lane hands the
// model: the facts of the operations of the last day, and the persona
// weights' file entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "kova/brain/persona_weights.h"
#include "kova/brain_lane/projections.h"
#include "kova/testkit/scoped_env.h"

namespace kova::node_host {
namespace recent_facts_test {

using contracts::OperationState;
using contracts::Timestamp;

// 2026-12-15 07:00:00 UTC.
constexpr std::int64_t kNowSeconds = 1797318000;

// Shifts the fixed now by whole seconds, negative for the past, so at(-60) is 06:59:00 UTC. The
// result of from_parts is dereferenced unchecked, so offsets must stay within what a Timestamp can
// hold.
Timestamp at(std::int64_t seconds_from_now, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(kNowSeconds + seconds_from_now, nanos);
}

// Bytes 6 and 8 carry the version 4 and variant bits of a UUID, and n goes in the last byte, so
// entries with different n differ in their identifier. The capability is fixed, which is why a
// test can expect one known label.
history::OperationHistoryEntry entry(std::uint8_t n, OperationState state,
                                     std::optional<Timestamp> terminal,
                                     std::optional<Timestamp> claimed = std::nullopt) {
  contracts::Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return history::OperationHistoryEntry{.operation_id = contracts::Uuid(bytes),
                                        .capability = "day.task.create",
                                        .state = state,
                                        .terminal_at = terminal,
                                        .claimed_at = claimed,
                                        .origin = std::nullopt};
}

struct RecentFacts : ::testing::Test {
  // Finish times are checked as local text, so the zone is pinned: Moscow is UTC+3, which makes
  // now 10:00 on 15 December. As a member it is set before SetUp runs.
  testkit::ScopedEnv tz{"TZ", "Europe/Moscow"};
  // Changing TZ alone does not update the C library's zone data; tzset makes it read the variable
  // again.
  void SetUp() override { ::tzset(); }
  void TearDown() override { ::tzset(); }
};

TEST_F(RecentFacts, NineTerminalEntriesGiveAtMostEightFactsFromADayAgoOn) {
  // The lower bound is inclusive: an end at -86400 is kept and one at -86401 is dropped.
  const Timestamp reference = at(-86400);
  std::vector<history::OperationHistoryEntry> entries{
      entry(1, OperationState::Claimed, at(-10)),              // not final
      entry(2, OperationState::Succeeded, std::nullopt),       // no end
      entry(3, OperationState::Failed, at(-86401)),            // ended before the day
      entry(4, OperationState::Succeeded, at(-60), at(-100)),  // claimed 40 s before
      entry(5, OperationState::Failed, at(-120), at(-60)),     // claimed after it ended
      entry(6, OperationState::Unknown, at(-86400)),           // exactly a day ago
  };
  // Six more qualifying entries, from 7 to 12 hours before now. Together with entries 4, 5 and 6
  // that makes nine, one more than the limit.
  for (std::uint8_t n = 7; n <= 12; ++n) {
    entries.push_back(entry(n, OperationState::Succeeded, at(-3600 * n)));
  }
  // Entries 1 to 3 drop out without using up the limit, so entries 4 to 11 fill the eight places
  // in their given order.
  const auto facts = brain_lane::recent_operation_facts(entries, reference, 8);
  ASSERT_EQ(facts.size(), 8u);
  EXPECT_EQ(facts[0].label(), "Создание задачи");
  EXPECT_EQ(facts[0].outcome(), core::Outcome::Succeeded);
  EXPECT_EQ(facts[0].duration_seconds(), std::optional<std::uint64_t>(40));
  // The end at -60 is 06:59 UTC, shown in Moscow time and cut to the minute.
  EXPECT_EQ(facts[0].finished_at(), std::optional<std::string>("2026-12-15 09:59"));
  EXPECT_EQ(facts[1].outcome(), core::Outcome::Failed);
  // Here the claim is 60 seconds later than the end. The span is held at zero, since a negative
  // one does not fit the unsigned count.
  EXPECT_EQ(facts[1].duration_seconds(), std::optional<std::uint64_t>(0));
  EXPECT_EQ(facts[2].outcome(), core::Outcome::Unknown);
  // Entry 6 has no claim time, so its duration is absent, which is distinct from the zero above.
  EXPECT_EQ(facts[2].duration_seconds(), std::nullopt);
  EXPECT_EQ(facts[2].finished_at(), std::optional<std::string>("2026-12-14 10:00"));
  // The walk stopped at the eighth entry counted: entry 12 is left.
  EXPECT_EQ(facts[7].finished_at(), std::optional<std::string>("2026-12-14 23:00"));

  // Nine qualifying entries, the limit counted from the first.
  EXPECT_EQ(brain_lane::recent_operation_facts(std::span(entries).subspan(3), reference, 8).size(),
            8u);
  // A reference one second after now lies later than every end in the list, so nothing qualifies.
  EXPECT_TRUE(brain_lane::recent_operation_facts(entries, at(1), 8).empty());
}

TEST_F(RecentFacts, ARefusedFactStillCountsAgainstTheLimit) {
  // An end beyond the year 9999 has no local time of the fact's shape.
  const Timestamp far = *Timestamp::from_parts(253402300800 + 86400, 0);
  // Offsets from the far instant need their own helper because at() counts from now. The base is
  // one day into the year 10000, so -10 seconds still falls in that year in Moscow.
  const auto far_on = [&](std::int64_t seconds) {
    return *Timestamp::from_parts(far.seconds() + seconds, 0);
  };
  std::vector<history::OperationHistoryEntry> entries{
      entry(1, OperationState::Succeeded, far_on(-10)),
      entry(2, OperationState::Succeeded, at(-10)),
  };
  // With a limit of 1 the unrepresentable first entry takes the single place and the good second
  // entry is not reached. With a limit of 2 the second one comes through.
  EXPECT_TRUE(brain_lane::recent_operation_facts(entries, at(-86400), 1).empty());
  EXPECT_EQ(brain_lane::recent_operation_facts(entries, at(-86400), 2).size(), 1u);
}

TEST_F(RecentFacts, TheDurationIsTheWholeSecondsOfTheSpan) {
  struct Case {
    const char* name;
    Timestamp claimed;
    Timestamp ended;
    std::uint64_t seconds;
  };
  // The nanoseconds must take part before rounding down. In the first case the seconds alone
  // differ by 1 though only 0.2 s passed; in the second they differ by 2 though 1.9 s passed.
  const Case cases[] = {
      {"a fifth of a second across a second's edge", at(-50, 900'000'000), at(-49, 100'000'000), 0},
      {"just under two seconds", at(-50, 100'000'000), at(-48, 0), 1},
      {"exactly two seconds", at(-50, 250'000'000), at(-48, 250'000'000), 2},
      {"claimed after it ended within one second", at(-49, 300'000'000), at(-49, 100'000'000), 0},
  };
  for (const Case& c : cases) {
    const std::vector<history::OperationHistoryEntry> entries{
        entry(1, OperationState::Succeeded, c.ended, c.claimed)};
    const auto facts = brain_lane::recent_operation_facts(entries, at(-86400), 8);
    ASSERT_EQ(facts.size(), 1u) << c.name;
    EXPECT_EQ(facts[0].duration_seconds(), std::optional<std::uint64_t>(c.seconds)) << c.name;
  }
}

TEST(PersonaWeightEntries, NameEachPairByItsSituationAndTone) {
  namespace pw = brain::persona_weights;
  using core::ToneLevel;
  // Four pairs give three entries, so a pair without an entry is left out and does not spoil the
  // others. The one time passed in is repeated in each entry.
  const std::vector<core::ToneWeight> pairs{{13, ToneLevel::Coarse},
                                            {0, ToneLevel::Humorous},
                                            {18, ToneLevel::Plain},
                                            {19, ToneLevel::Coarse}};
  const auto entries = pw::persona_weight_entries(pairs, "2026-12-15T07:00:00+00:00");
  EXPECT_EQ(entries, (std::vector<pw::Entry>{
                         {"kova_state", "mirror", "2026-12-15T07:00:00+00:00"},
                         {"insult_playful", "edgy", "2026-12-15T07:00:00+00:00"},
                         {"attempt_command", "neutral", "2026-12-15T07:00:00+00:00"},
                     }));
  // The file writes the keys in the order "s", "t", "at".
  const std::string text = pw::write(entries);
  const std::size_t s = text.find(R"("s")");
  const std::size_t t = text.find(R"("t")");
  const std::size_t when = text.find(R"("at")");
  // Checking the last position is enough: npos is the largest size_t, so a missing "s" or "t"
  // would fail the two comparisons that follow.
  ASSERT_NE(when, std::string::npos) << text;
  EXPECT_LT(s, t);
  EXPECT_LT(t, when);
  // Reading back what was written must give equal entries, which ties the reader and the writer to
  // one form.
  EXPECT_EQ(pw::read(text), entries);
}

}  // namespace recent_facts_test
}  // namespace kova::node_host
