// A real store file with notes and episodes written through the real
// engine, on a manual clock that moves one second per operation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kova/contracts/knowledge_memory.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"
#include "kova/memory/planning.h"
#include "kova/memory_module/module.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/tasks/planning.h"
#include "kova/tasks_module/module.h"
#include "kova/testkit/temp_dir.h"

namespace memory_test_support {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

// Both domains are registered during static initialisation, before a test body can build a
// MemoryStore and dispatch to its engine. The helpers build an intent and hand it to run or
// run_day, which raise count, advance the clock and dispatch under identifiers made from count. A
// test can therefore predict them: the first operation is id(20, 1), planned at at(1). Group 20
// marks operations, 21 plans, 22 the identifier inside an intent and 23 tasks; note and episode
// identifiers come from the caller.
inline const bool kMemoryRegistered = kova::core::register_domain(kova::memory_module::module());
// An inline variable is one object across all the source files that include this header, so the
// registration runs once per program.
inline const bool kTasksRegistered = kova::core::register_domain(kova::tasks_module::module());

// An identifier with `group` in its first byte and `n` in its last bytes.
inline c::Uuid id(std::uint8_t group, std::uint32_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = group;
  // These two bytes carry the version 4 and variant bits of a standard UUID; group and n stay
  // clear of them.
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  // The highest byte of n goes first, so within a group identifiers compared byte by byte sort by
  // n. For n = 258, bytes 14 and 15 become 1 and 2.
  bytes[12] = static_cast<std::uint8_t>(n >> 24);
  bytes[13] = static_cast<std::uint8_t>(n >> 16);
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return c::Uuid(bytes);
}

// 2025-03-01T09:00:00Z plus `seconds`.
inline c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1740819600 + seconds, 0);
}

// The order of the members matters: the store file lies in dir, and engine is built from store,
// runtime and core. Members are destroyed in reverse, so engine goes first and dir outlives the
// open store.
struct MemoryStore {
  static inline const c::CivilDate kFirstDay = *c::CivilDate::from_ymd(2025, 3, 1);
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store = *kova::store::testing::open_new_store(dir.file("kova.sqlite3"));
  kova::engine::testing::ManualRuntime runtime{at(0)};
  const kova::engine::SystemCoreServices core;
  const kova::engine::OperationEngine engine{store, store, store, runtime, core};
  std::uint32_t count = 0;

  // Runs the intent to its receipt; the operation's identifier.
  c::Uuid run(km::Intent intent, c::Uuid entity = c::Uuid{}) {
    // The caller built the intent from count + 1 before this line ran, so intent, operation and
    // plan share one number: id(22, 1), id(20, 1) and id(21, 1) for the first.
    ++count;
    runtime.advance_seconds(1);
    // The kind is the position of the intent in its variant, and is read here because the intent
    // is moved away in the dispatch below.
    const auto kind = static_cast<std::uint8_t>(intent.v.index());
    const c::Uuid operation = id(20, count);
    auto context = kova::memory::planning_context(
        kova::memory::EntityAllocation{kind, entity},
        kova::memory::PlanContext{
            .planned_at = runtime.now(), .operation_id = operation, .plan_id = id(21, count)});
    auto outcome = engine.dispatch_intent_with_origin(kova::types::OperationOrigin::manual(),
                                                      c::Intent{std::move(intent)}, context);
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so the if below guards the access instead.
    EXPECT_TRUE(outcome.has_value());
    if (outcome) {
      EXPECT_NE(std::get_if<kova::engine::TerminalOutcome>(&outcome->v), nullptr);
    }
    return operation;
  }

  // Returns the operation that wrote the note, not the note's identifier. A new note has version
  // 1. The title and body must be acceptable to try_new, since its result is dereferenced
  // unchecked.
  c::Uuid note(c::Uuid note_id, std::string title, std::string body) {
    return run({km::CreateNoteIntent{id(22, count + 1), *km::NoteTitle::try_new(std::move(title)),
                                     *km::MemoryText::try_new(std::move(body))}},
               note_id);
  }
  // The version is the one being replaced: passing 1 leaves the note at version 2. The intent
  // names its note itself, so run gets no entity.
  c::Uuid update_note(c::Uuid note_id, std::uint64_t version, std::string title, std::string body) {
    return run({km::UpdateNoteIntent{id(22, count + 1), note_id, version,
                                     *km::NoteTitle::try_new(std::move(title)),
                                     *km::MemoryText::try_new(std::move(body))}});
  }
  // Creates a task of the first day due at `due`.
  void task(std::uint32_t n, std::string title, std::optional<c::Timestamp> due) {
    run_day(n, c::day::Intent{c::day::CreateTaskIntent{
                   id(22, count + 1), *c::day::TaskTitle::try_new(std::move(title)), due,
                   std::nullopt, std::nullopt}});
  }
  // Deletes task `n`, as created and never changed since.
  void remove_task(std::uint32_t n) {
    run_day(n, c::day::Intent{c::day::DeleteTaskIntent{id(22, count + 1), c::TaskId(id(23, n)),
                                                       kFirstDay, 0}});
  }
  // Runs a day intent on task `n` of the first day to its succeeded receipt.
  void run_day(std::uint32_t n, c::day::Intent intent) {
    // The counter and clock are shared with run, so memory and day operations in one store get
    // different identifiers and different seconds.
    ++count;
    runtime.advance_seconds(1);
    const c::TaskId task_id(id(23, n));
    const kova::tasks::day::PlanningTarget target{task_id, kFirstDay};
    const kova::tasks::day::PlanIdentity identity{id(20, count), id(21, count),
                                                  runtime.now().truncated_to_millis()};
    auto outcome = engine.dispatch_intent_with_origin(
        kova::types::OperationOrigin::manual(), c::Intent{std::move(intent)},
        kova::tasks::day::planning_context(target, identity));
    ASSERT_TRUE(outcome.has_value());
    const auto* terminal = std::get_if<kova::engine::TerminalOutcome>(&outcome->v);
    // A failed ASSERT leaves run_day before the null pointer is used, but the calling test goes
    // on.
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->receipt.outcome, c::ReceiptOutcome::Succeeded);
  }

  // The returned operation identifies the stored revision, as EpisodeSource expects it.
  // runtime.now() is read before run advances the clock, so a first episode carries at(0) while
  // its operation is planned at at(1).
  c::Uuid episode(c::Uuid episode_id, std::string text) {
    return run(
        {km::RememberEpisodeIntent{id(22, count + 1), *km::MemoryText::try_new(std::move(text)),
                                   runtime.now(), std::nullopt}},
        episode_id);
  }
};

}  // namespace memory_test_support
