// The memo of persisted waits and the domain context of a step's intent.
#include "kova/workflows/coordinator.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kova/contracts/day.h"
#include "kova/contracts/knowledge_memory.h"

namespace kova::workflows::coordinator {
namespace coordinator_test {

namespace c = kova::contracts;

// Different numbers give different ids because byte 15 holds all of n. The fixed 0x40 and 0x80
// mark the id as a version 4 UUID of the standard variant.
c::Uuid run(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = 0x7a;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[14] = static_cast<std::uint8_t>(n >> 4);
  bytes[15] = n;
  return c::Uuid(bytes);
}

c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(seconds, 0);
}

TEST(WorkflowCoordinatorTest, TheMemoAnswersForTheWaitItRecorded) {
  // The memo is shared by the whole process, so entries left by an earlier test would otherwise
  // count in memo_size below.
  forget_waits();
  note_persisted_waits(run(1), "time", at(100));
  EXPECT_TRUE(waits_persisted(run(1), "time", at(100)));
  EXPECT_FALSE(waits_persisted(run(1), "time", at(101)));
  EXPECT_FALSE(waits_persisted(run(1), "user", std::nullopt));

  // A user wait is noted with a time but still matches when asked for without one, while the time
  // wait above matches only its exact wake time.
  note_persisted_waits(run(2), "user", at(5));
  EXPECT_TRUE(waits_persisted(run(2), "user", std::nullopt));
  note_cleared_waits(run(2));
  EXPECT_FALSE(waits_persisted(run(2), "user", std::nullopt));
  note_cleared_waits(run(3));  // unknown: nothing happens
  EXPECT_EQ(memo_size(), 1U);
}

TEST(WorkflowCoordinatorTest, TheMemoEmptiesBeforeItsHundredAndThirtiethRun) {
  forget_waits();
  for (std::uint8_t n = 0; n < 129; ++n) note_persisted_waits(run(n), "user", at(n));
  EXPECT_EQ(memo_size(), 129U);
  // The loop ran from 0 to 128 and left 129 entries. One more new run empties the memo before it
  // is added, so run 200 stands alone and run 0 is forgotten.
  note_persisted_waits(run(200), "user", at(1));
  EXPECT_EQ(memo_size(), 1U);
  EXPECT_TRUE(waits_persisted(run(200), "user", std::nullopt));
  EXPECT_FALSE(waits_persisted(run(0), "user", std::nullopt));
}

TEST(WorkflowCoordinatorTest, ATaskStepIsPlannedOnTheUtcDateForAnIdOfItsIntent) {
  const c::Intent create{c::day::Intent{c::day::CreateTaskIntent{
      run(1), *c::day::TaskTitle::try_new("Задача"), std::nullopt, std::nullopt, std::nullopt}}};
  // 2026-03-01T23:30:00Z: the next day in any zone east of UTC.
  const auto late = domain_context_for(create, run(9), at(1'772'407'800));
  ASSERT_TRUE(late);
  const auto& day = std::get<core::DayContext>(late->v);
  EXPECT_EQ(day.day_id, *c::CivilDate::from_ymd(2026, 3, 1));
  EXPECT_EQ(day.task_id, c::TaskId{c::Uuid::new_v5(run(9), "workflow-task")});
  // The time sets the day but not the id: task_id is derived from run(9), the id passed in, and a
  // fixed name, so planning again at another time gives the same task.
  EXPECT_EQ(std::get<core::DayContext>(domain_context_for(create, run(9), at(0))->v).task_id,
            day.task_id);

  const c::Intent note{c::knowledge_memory::Intent{c::knowledge_memory::CreateNoteIntent{
      run(2), *c::knowledge_memory::NoteTitle::try_new("Заметка"),
      *c::knowledge_memory::MemoryText::try_new("Текст")}}};
  const auto memory = domain_context_for(note, run(9), at(0));
  ASSERT_TRUE(memory);
  EXPECT_EQ(std::get<core::KnowledgeMemoryContext>(memory->v).id,
            c::Uuid::new_v5(run(9), "workflow-note"));

  const c::Intent edit{c::day::Intent{
      c::day::DeleteTaskIntent{run(3), c::TaskId{run(4)}, *c::CivilDate::from_ymd(2026, 3, 1), 1}}};
  EXPECT_FALSE(domain_context_for(edit, run(9), at(0)));
}

// Run in a child process: a broken lock stays broken for the process.
TEST(WorkflowCoordinatorDeathTest, AHolderLeftByAnExceptionBreaksTheLockForGood) {
  // The exit code tells the outcomes apart: 3 when the first lock cannot be taken, 2 when the lock
  // is not broken after the exception, 0 when it refuses with Storage.
  EXPECT_EXIT(
      {
        try {
          // held is scoped to the try block, so the throw destroys it during unwinding, before the
          // catch runs.
          auto held = lock();
          if (!held) std::exit(3);
          throw 1;
        } catch (int) {
        }
        std::exit(broken() && lock() == std::unexpected(WorkflowFailure::Storage) ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace coordinator_test
}  // namespace kova::workflows::coordinator
