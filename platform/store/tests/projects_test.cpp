// Projects and automation drafts on a real store file through the real
// engine: the eight project capabilities' outcomes and projections, the
// portfolio version guarding selections and drafts, the project reads, and
// the start-up checks against tampered tables.
#include "kova/store/projects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "journal_test_support.h"
#include "kova/contracts/automation_agents.h"
#include "kova/contracts/day.h"
#include "kova/contracts/projects.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/project_storage/materialize.h"
#include "kova/project_storage/reads.h"
#include "kova/project_storage/rows.h"
#include "kova/projects_module/module.h"
#include "kova/sql/transaction.h"
#include "store_test_support.h"

namespace kova::store::testing {
namespace projects_test {

namespace c = kova::contracts;
namespace p = kova::contracts::projects;
namespace aa = kova::contracts::automation_agents;
namespace ps = kova::project_storage;

// Dereferences the result of `try_new` unchecked, so `text` must be a name that type accepts; the
// tests pass short fixed texts.
p::ProjectName name(std::string text) {
  return *p::ProjectName::try_new(std::move(text));
}

// The failure a read answered, nothing when it succeeded.
template <class T, class E>
std::optional<E> failure_of(const std::expected<T, E>& read) {
  if (read) return std::nullopt;
  return read.error();
}

// A store file, the engine over it and a clock that moves one second per
// operation.
class Projects : public ::testing::Test {
 protected:
  // Members initialise in declaration order, not in the order of this list: both domains are
  // registered first, then the directory, the path, the store, the clock and the core services,
  // and the engine built from them comes last. The `&&` leaves the drafts module unregistered when
  // the projects module is refused, and `registered` keeps the combined answer for a test to
  // assert.
  Projects()
      : registered(core::register_domain(kova::projects_module::module()) &&
                   core::register_domain(kova::projects_module::drafts_module())),
        store(must(open_new_store(path))),
        engine(store, store, store, runtime, core) {}

  // Runs one operation through the engine and returns its terminal outcome, or nothing after
  // recording a test failure when the engine answered an error or a state that is not terminal.
  // The counter feeds both identifiers: the first call plans operation `other_id(20, 1)` and plan
  // `other_id(21, 1)`, one second after the clock's start. Tests rely on this twice: `other_id(20,
  // count)` is the latest operation's identifier, and `runtime.now()` after a call is still the
  // time it was planned at.
  std::optional<engine::TerminalOutcome> dispatch(c::Intent intent, core::DomainContext domain) {
    ++count;
    runtime.advance_seconds(1);
    const core::PlanningContext context{.domain = std::move(domain),
                                        .operation_id = other_id(20, count),
                                        .plan_id = other_id(21, count),
                                        .planned_at = runtime.now()};
    auto outcome = engine.dispatch_intent_with_origin(types::OperationOrigin::manual(),
                                                      std::move(intent), context);
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return std::nullopt;
    const auto* terminal = std::get_if<engine::TerminalOutcome>(&outcome->v);
    EXPECT_NE(terminal, nullptr);
    if (terminal == nullptr) return std::nullopt;
    return *terminal;
  }

  // Suits the project capabilities, whose planning context is the bare domain. Drafts and tasks go
  // to `dispatch` directly because they belong to other domains.
  std::optional<engine::TerminalOutcome> run(p::Intent intent) {
    return dispatch(c::Intent{std::move(intent)}, c::ContractDomain::Projects);
  }

  // Intents have a counter of their own, apart from the one for operations, because an intent's
  // identifier becomes the identifier of the project or record it creates. Tests can therefore
  // name an entity before the operation that makes it has run.
  c::Uuid next_intent() { return other_id(22, ++intents); }

  // The projection of a succeeded operation.
  p::Projection succeeded(const std::optional<engine::TerminalOutcome>& outcome) {
    // Throws where a test would normally use an `ASSERT` macro: those return without a value, and
    // so cannot stand in a function that returns a projection. The exception ends the test instead
    // of letting it go on with nothing to read.
    if (!outcome) throw std::runtime_error("no outcome");
    EXPECT_EQ(outcome->receipt.outcome, c::ReceiptOutcome::Succeeded)
        << (outcome->receipt.error ? c::text(outcome->receipt.error->code) : "");
    EXPECT_EQ(outcome->receipt.verification, c::ReceiptVerification::TransactionalProjection);
    const auto* projection =
        outcome->projection ? outcome->projection->as<p::Projection>() : nullptr;
    if (projection == nullptr) throw std::runtime_error("no project projection");
    return *projection;
  }

  // The `ASSERT` lines leave this helper alone, so the calling test goes on after a mismatch. They
  // guard the dereferences of the outcome and of its error below them.
  void expect_failed(const std::optional<engine::TerminalOutcome>& outcome,
                     c::OperationErrorCode code) {
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->receipt.outcome, c::ReceiptOutcome::Failed);
    ASSERT_TRUE(outcome->receipt.error.has_value());
    EXPECT_EQ(outcome->receipt.error->code, code) << c::text(outcome->receipt.error->code);
  }

  // Creates a project named `text` at the portfolio's current version.
  c::Uuid create(const std::string& text) {
    // The version is read just before the intent is built, so a create fits whatever state earlier
    // steps left. On a new store the first call expects 0 and leaves 1, and the second expects 1
    // and leaves 2. The new project also becomes the selected one, which later steps in several
    // tests depend on.
    const c::Uuid intent = next_intent();
    const auto created = std::get<p::ProjectCreatedProjection>(
        succeeded(run(p::Intent{p::CreateProjectIntent{intent, version(), name(text)}})).v);
    EXPECT_EQ(created.project.project_id, intent);
    return intent;
  }

  // Read from the store rather than tracked by the fixture, so it shows what was committed,
  // including that a refused write left the number alone.
  std::uint64_t version() { return must(store.project_cockpit({})).version; }

  // Creates a skill draft for `project`, with `expected` as the portfolio version it is planned
  // against. On success the portfolio moves to `expected + 1` while the selection stays put, so
  // the version can run ahead of the latest selection row.
  std::optional<engine::TerminalOutcome> draft(const c::Uuid& project, std::uint64_t expected,
                                               const c::Uuid& intent) {
    const aa::DraftPayload payload{aa::SkillDraftPayload{*aa::DraftName::try_new("Утренняя сводка"),
                                                         *aa::DraftBody::try_new("Собери задачи")}};
    return dispatch(
        c::Intent{aa::of_kind<aa::Intent>(
            aa::DraftKind::Skill, aa::CreateDraftIntent{intent, project, expected, payload})},
        c::ContractDomain::AutomationAgents);
  }

  std::int64_t rows(std::string_view sql) {
    return store.with_connection([&](sql::Connection& db) { return query_int(db, sql); });
  }

  // The declaration order from here on matters. The path comes from the directory, the store opens
  // the path, and the engine is given the store, the clock and the core services. Destruction runs
  // backwards, so the engine goes before the store, and the store before the directory that holds
  // its file.
  bool registered;
  testkit::TempDir dir;
  std::string path = dir.file("kova.sqlite3");
  SqliteStore store;
  engine::testing::ManualRuntime runtime{t(10)};
  const engine::SystemCoreServices core;
  const engine::OperationEngine engine;
  std::uint32_t count = 0;
  std::uint32_t intents = 0;
};

TEST_F(Projects, EveryCapabilityRunsThroughTheEngineAndTheStoreReopens) {
  ASSERT_TRUE(registered);
  // A new store has version 0, no projects and no selection, which is why the first create below
  // expects 0.
  EXPECT_EQ(must(store.project_cockpit({})),
            (ps::ProjectCockpit{0, {}, std::nullopt, std::nullopt, std::nullopt}));

  // Create: the portfolio moves from 0 to 1 and selects the new project.
  const c::Uuid first = next_intent();
  const auto created = std::get<p::ProjectCreatedProjection>(
      succeeded(run(p::Intent{p::CreateProjectIntent{first, 0, name("Ремонт")}})).v);
  EXPECT_EQ(created.project, (p::ProjectSummary{first, name("Ремонт"), runtime.now(), false}));
  EXPECT_EQ(created.selection, (p::ProjectSelectionProjection{first, 1, runtime.now()}));
  // This create selects `second`, so the later selection of `first` is a real change of selection.
  const c::Uuid second = create("Отпуск");
  EXPECT_EQ(version(), 2U);

  // A stale expected version writes nothing.
  expect_failed(run(p::Intent{p::SelectProjectIntent{next_intent(), 1, first}}),
                c::OperationErrorCode::VersionConflict);
  expect_failed(run(p::Intent{p::CreateProjectIntent{next_intent(), 0, name("Поздно")}}),
                c::OperationErrorCode::VersionConflict);
  // Expecting 2 and getting 3 also shows that neither refused intent above used up a version.
  const auto selected = std::get<p::ProjectSelectionProjection>(
      succeeded(run(p::Intent{p::SelectProjectIntent{next_intent(), 2, first}})).v);
  EXPECT_EQ(selected, (p::ProjectSelectionProjection{first, 3, runtime.now()}));

  // A record, created and resolved; resolving twice is refused.
  const c::Uuid record_intent = next_intent();
  const auto title = *p::RecordTitle::try_new("Смета");
  const auto record = std::get<p::ProjectRecordProjection>(
      succeeded(run(p::Intent{p::CreateProjectRecordIntent{
                    record_intent, first, p::ProjectRecordKind::Risk, title, std::nullopt}}))
          .v);
  EXPECT_EQ(record.record_id, record_intent);
  EXPECT_EQ(record.state, p::ProjectRecordState::Open);
  // The resolve intent carries the record's identifier without its project, which is why the
  // activity list further down has no entry for it.
  const auto resolved = std::get<p::ProjectRecordProjection>(
      succeeded(run(p::Intent{p::ResolveProjectRecordIntent{next_intent(), record_intent}})).v);
  EXPECT_EQ(resolved.state, p::ProjectRecordState::Resolved);
  EXPECT_EQ(resolved.resolved_at, runtime.now());
  expect_failed(run(p::Intent{p::ResolveProjectRecordIntent{next_intent(), record_intent}}),
                c::OperationErrorCode::InvalidStateTransition);

  // An automation draft moves the portfolio once and keeps the selection.
  const auto drafted = draft(first, 3, next_intent());
  // The outcome is dereferenced on the next lines, so a draft that gave none has to stop the test
  // here.
  ASSERT_TRUE(drafted);
  EXPECT_EQ(drafted->receipt.outcome, c::ReceiptOutcome::Succeeded)
      << (drafted->receipt.error ? c::text(drafted->receipt.error->code) : "");
  EXPECT_EQ(version(), 4U);
  EXPECT_EQ(must(store.project_cockpit({})).selected_id, first);
  // The same expected version as the draft that just succeeded: 3 was current then, and the
  // portfolio is at 4 now.
  expect_failed(draft(first, 3, next_intent()), c::OperationErrorCode::VersionConflict);

  // Rename, archive and restore after the draft: their selection is the
  // portfolio's version now, borne out by the selection row of version 3.
  auto renamed = std::get<p::ProjectCreatedProjection>(
      succeeded(run(p::Intent{p::RenameProjectIntent{next_intent(), first, name("Дача")}})).v);
  EXPECT_EQ(renamed.project.name, name("Дача"));
  // Renaming does not advance the portfolio: it still stands at the 4 the draft left. Rename,
  // archive and restore carry no expected version either, so they cannot fail as stale.
  EXPECT_EQ(renamed.selection.version, 4U);
  auto archived = std::get<p::ProjectCreatedProjection>(
      succeeded(run(p::Intent{p::ArchiveProjectIntent{next_intent(), first}})).v);
  EXPECT_TRUE(archived.project.archived);
  // Archiving the selected project leaves it selected.
  EXPECT_EQ(archived.selection.project_id, first);
  expect_failed(run(p::Intent{p::ArchiveProjectIntent{next_intent(), first}}),
                c::OperationErrorCode::InvalidStateTransition);
  auto restored = std::get<p::ProjectCreatedProjection>(
      succeeded(run(p::Intent{p::RestoreProjectIntent{next_intent(), first}})).v);
  EXPECT_FALSE(restored.project.archived);
  expect_failed(run(p::Intent{p::RenameProjectIntent{next_intent(), other_id(40, 1), name("x")}}),
                c::OperationErrorCode::EntityNotFound);
  succeeded(run(p::Intent{p::ArchiveProjectIntent{next_intent(), second}}));

  // The activity of the first project: most recent first, the resolution
  // (which names only its record) left out.
  const auto activity = must(store.project_activity({first, 30}));
  // Stops the test before `front()`, which is undefined on an empty list.
  ASSERT_FALSE(activity.entries.items().empty());
  // The latest successful operation of all is the archive of `second`. Finding the restore in
  // front shows that another project's operations stay out of this list.
  EXPECT_EQ(activity.entries.items().front().capability, c::Capability::ProjectRestore);
  for (const auto& entry : activity.entries.items()) {
    EXPECT_NE(entry.capability, c::Capability::ProjectRecordResolve);
  }
  const auto records = must(store.project_records({std::nullopt, first, 100}));
  ASSERT_EQ(records.records.size(), 1U);
  EXPECT_EQ(records.records.items()[0], resolved);
  // The project's one record is a risk, so filtering by milestone gives an empty list and not an
  // error: the project itself exists.
  EXPECT_EQ(
      must(store.project_records({p::ProjectRecordKind::Milestone, first, 100})).records.size(),
      0U);
  // Each read of a missing project answers NotFound; once the project's row
  // is damaged every read that meets it answers Corrupt. A read that failed
  // leaves no transaction open.
  const c::Uuid missing = other_id(40, 1);
  struct FailedRead {
    const char* name;
    std::function<std::optional<sql::StoreError>()> read;
    sql::StoreError error;
  };
  const FailedRead missing_reads[] = {
      {"records",
       [&] {
         return failure_of(store.project_records({std::nullopt, missing, 100}));
       },
       sql::StoreError::NotFound},
      {"tasks",
       [&] {
         return failure_of(store.project_tasks({missing, 50}));
       },
       sql::StoreError::NotFound},
      {"activity",
       [&] {
         return failure_of(store.project_activity({missing, 30}));
       },
       sql::StoreError::NotFound},
  };
  // Takes a span so that the three missing-project reads and the four damaged ones share one
  // check. The transaction state is looked at after each read, on the store's own connection,
  // where a transaction left open would get in the way of the next one.
  const auto expect_failed_reads = [&](std::span<const FailedRead> reads) {
    for (const FailedRead& read : reads) {
      EXPECT_EQ(read.read(), std::optional{read.error}) << read.name;
      store.with_connection(
          [&](sql::Connection& db) { EXPECT_FALSE(db.in_transaction()) << read.name; });
    }
  };
  expect_failed_reads(missing_reads);

  // Reopened, the store passes its start-up checks.
  EXPECT_TRUE(admission::open(path).has_value());

  // The damage must come after the reopening above, which needs an intact file. It replaces the
  // JSON of `first`, the selected project, behind the store's back, so the cockpit meets the
  // damaged row as well as the reads that name the project.
  store.with_connection([&](sql::Connection& db) {
    exec(db, "UPDATE projects SET projection_json = '{}' WHERE project_id = '" + first.to_string() +
                 "'");
  });
  const FailedRead damaged_reads[] = {
      {"cockpit", [&] { return failure_of(store.project_cockpit({})); }, sql::StoreError::Corrupt},
      {"records of the damaged project",
       [&] {
         return failure_of(store.project_records({std::nullopt, first, 100}));
       },
       sql::StoreError::Corrupt},
      {"tasks of the damaged project",
       [&] {
         return failure_of(store.project_tasks({first, 50}));
       },
       sql::StoreError::Corrupt},
      {"activity of the damaged project",
       [&] {
         return failure_of(store.project_activity({first, 30}));
       },
       sql::StoreError::Corrupt},
  };
  expect_failed_reads(damaged_reads);
}

// Repeats a stored draft effect under a new operation identifier, calling the materialiser
// directly, because another draft through the fixture would come with a fresh intent.
TEST_F(Projects, ADraftWhoseIdentifierExistsIsACollisionAndTheVersionStays) {
  const c::Uuid project = create("Ремонт");
  const auto drafted = draft(project, 1, next_intent());
  ASSERT_TRUE(drafted && drafted->receipt.outcome == c::ReceiptOutcome::Succeeded);
  // Has to be taken while the draft is still the latest dispatch: the create was operation 1 and
  // the draft operation 2, so this is `other_id(20, 2)`.
  const c::OperationId draft_operation = other_id(20, count);
  // The same effect executed again by another operation.
  const auto looked_up = store.lookup(engine::ByOperation{draft_operation});
  // Two layers are checked: that the lookup worked, and that it found the operation.
  ASSERT_TRUE(looked_up && looked_up->has_value());
  const auto& stored = *looked_up;
  // A copy in which the operation identifier alone differs, so the draft's identifier is what
  // collides. Operation 99 is far from the two the fixture has used.
  c::PreparedEffect again = stored->prepared;
  again.operation_id = other_id(20, 99);
  // The materialiser is run inside a transaction opened here, which is never committed. The draft
  // was made at version 1 and the portfolio is now at 2, yet the answer is the collision and not a
  // version conflict.
  store.with_connection([&](sql::Connection& db) {
    auto transaction = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
    const auto refused =
        automation_drafts::materialize_automation_draft(db, again, other_id(23, 1), runtime.now());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (MaterialiseRefusal{c::OperationError{
                                   c::OperationErrorCode::IdempotencyCollision, false}}));
  });
  EXPECT_EQ(version(), 2U);
  EXPECT_EQ(rows("SELECT count(*) FROM automation_drafts"), 1);
  // The draft reads back from its row, written by its operation.
  const auto* effect = stored->prepared.effect.as<aa::Effect>();
  ASSERT_NE(effect, nullptr);
  const auto read = store.with_connection([&](sql::Connection& db) {
    // Takes the effect's first alternative, the one holding the created draft; `std::get` throws
    // if the effect holds another.
    return automation_drafts::read_automation_draft(db, std::get<0>(effect->v).draft_id);
  });
  ASSERT_TRUE(read && *read);
  // The row still names the operation that first wrote it, not the refused repeat.
  EXPECT_EQ((*read)->operation_id, draft_operation.to_string());
  // The version stored with a draft is the one its own write produced: planned at 1, stored as 2.
  EXPECT_EQ((*read)->projection.portfolio_version, 2U);
}

TEST_F(Projects, RefusedWritesNameTheirReasonAndWriteNothing) {
  const c::Uuid project = create("Ремонт");
  const c::Uuid other = create("Отпуск");
  // The cases below are built on this state: both projects exist, the portfolio is at 2, and
  // `other`, created last, is selected.
  ASSERT_EQ(version(), 2U);
  const c::Uuid missing = other_id(40, 9);
  // Wraps an effect as the engine would hand it over, taking the capability from the effect itself
  // so that the two agree. The fixed identifiers can serve all cases because each of these writes
  // is refused.
  const auto prepared = [&](p::Effect effect) {
    return c::PreparedEffect{other_id(24, 1),
                             other_id(20, 900),
                             other_id(21, 900),
                             effect.capability(),
                             c::RiskClass::LocalReversible,
                             c::ConfirmationRequirement::NotRequired,
                             runtime.now(),
                             c::Effect{effect}};
  };
  using Code = c::OperationErrorCode;
  struct Case {
    const char* name;
    p::Effect effect;
    Code code;
  };
  const auto title = *p::RecordTitle::try_new("Смета");
  // Several cases break two rules at once and so fix which is reported. Creating `project` from 0
  // to 1 is stale, but its existence wins; selecting a missing project from 1 to 2 answers the
  // stale version first. A create from 2 must go to 3, so 4 is a mismatch. The step from
  // 9007199254740991, which is 2^53 - 1, is consecutive and still a mismatch, ahead of the
  // conflict with version 2. An export is a mismatch because this function does not write it.
  const Case cases[] = {
      {"a stored project at a stale version",
       p::Effect{p::CreateProjectEffect{project, 0, 1, name("x")}}, Code::EntityAlreadyExists},
      {"a create at the last version",
       p::Effect{
           p::CreateProjectEffect{missing, 9007199254740991ULL, 9007199254740992ULL, name("x")}},
       Code::EffectMismatch},
      {"a create that skips a version", p::Effect{p::CreateProjectEffect{missing, 2, 4, name("x")}},
       Code::EffectMismatch},
      {"a missing project selected at a stale version",
       p::Effect{p::SelectProjectEffect{missing, 1, 2}}, Code::VersionConflict},
      {"a missing project selected", p::Effect{p::SelectProjectEffect{missing, 2, 3}},
       Code::EntityNotFound},
      {"a record of a missing project",
       p::Effect{p::CreateProjectRecordEffect{other_id(41, 1), missing, p::ProjectRecordKind::Risk,
                                              title, std::nullopt}},
       Code::EntityNotFound},
      {"a missing record resolved", p::Effect{p::ResolveProjectRecordEffect{other_id(41, 2)}},
       Code::EntityNotFound},
      {"an active project restored", p::Effect{p::RestoreProjectEffect{other}},
       Code::InvalidStateTransition},
      {"an export",
       p::Effect{p::ExportProjectEffect{
           project, *p::ExportFilePath::try_from_parts(project, missing, t0()), {}}},
       Code::EffectMismatch},
  };
  store.with_connection([&](sql::Connection& db) {
    // One transaction holds all the cases and the dependent writes after them. It is never
    // committed, so the move to version 3 below is undone when the lambda ends.
    auto transaction = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
    for (const Case& test : cases) {
      const auto written =
          ps::materialize(db, prepared(test.effect), test.effect, other_id(23, 1), runtime.now());
      ASSERT_FALSE(written.has_value()) << test.name;
      EXPECT_EQ(written.error(), (ps::WriteFailure{c::OperationError{test.code, false}}))
          << test.name;
    }
    // A write on a project's behalf moves the version alone; it stands once
    // the portfolio has reached its committed version.
    EXPECT_EQ(ps::commit_dependent_write(db, project, 1, 2),
              std::unexpected(ps::WriteFailure{c::OperationError{Code::VersionConflict, false}}));
    EXPECT_EQ(ps::commit_dependent_write(db, missing, 2, 3),
              std::unexpected(ps::WriteFailure{c::OperationError{Code::EntityNotFound, false}}));
    // Verified before the commit, the step from 2 to 3 is invalid because the portfolio is still
    // at 2.
    EXPECT_EQ(ps::verify_dependent_write(db, project, 2, 3),
              std::unexpected(sql::StoreFailure::Invalid));
    ASSERT_TRUE(ps::commit_dependent_write(db, project, 2, 3).has_value());
    EXPECT_TRUE(ps::verify_dependent_write(db, project, 2, 3).has_value());
    // An earlier step still verifies with the portfolio at 3: it has to have reached version 2,
    // not to stand exactly there.
    EXPECT_TRUE(ps::verify_dependent_write(db, project, 1, 2).has_value());
    // The dependent write was for `project`, and the selection still names `other`.
    EXPECT_EQ(ps::read_portfolio_state(db)->selection->project_id, other);
  });
  // The transaction was rolled back.
  EXPECT_EQ(version(), 2U);
}

TEST_F(Projects, PagesFollowTheCursorUntilTheSelectionMoves) {
  std::vector<c::Uuid> made;
  // One project more than a page of 50. Each create advances the portfolio, so `at` below is 51.
  for (int i = 0; i < 51; ++i) made.push_back(create("Проект " + std::to_string(i)));
  // Pages list projects by identifier, so the expected order is sorted instead of relying on the
  // order of creation.
  std::sort(made.begin(), made.end());
  const std::uint64_t at = version();
  const auto first_page = must(store.project_cockpit({std::nullopt, true, 50}));
  ASSERT_EQ(first_page.projects.size(), 50U);
  EXPECT_EQ(first_page.projects.items().front().project_id, made.front());
  ASSERT_TRUE(first_page.next.has_value());
  // The cursor holds the last identifier on the page, index 49, and the version the page was read
  // at. The version is what lets a later read notice that the selection has moved.
  EXPECT_EQ(*first_page.next, (ps::ProjectPageCursor{made[49], at}));
  EXPECT_EQ(first_page.selected_id, first_page.selected->project_id);
  const auto second_page = must(store.project_cockpit({first_page.next, true, 50}));
  ASSERT_EQ(second_page.projects.size(), 1U);
  EXPECT_EQ(second_page.projects.items()[0].project_id, made[50]);
  EXPECT_FALSE(second_page.next.has_value());

  // Archived projects are listed only when asked for.
  succeeded(run(p::Intent{p::ArchiveProjectIntent{next_intent(), made[0]}}));
  // With `made[0]` archived exactly 50 active projects remain. They fill the page, and a full page
  // with nothing behind it gives no cursor.
  const auto active = must(store.project_cockpit({std::nullopt, false, 50}));
  ASSERT_EQ(active.projects.size(), 50U);
  EXPECT_EQ(active.projects.items().front().project_id, made[1]);
  EXPECT_FALSE(active.next.has_value());

  // A selection between two pages makes the cursor stale.
  succeeded(run(p::Intent{p::SelectProjectIntent{next_intent(), at, made[3]}}));
  // The cursor was made at version 51 and the selection moved the portfolio to 52. The archive
  // before it did not advance the version, or selecting with `at` would have failed.
  EXPECT_EQ(failure_of(store.project_cockpit({first_page.next, true, 50})),
            std::optional{sql::StoreError::Rejected});
}

TEST_F(Projects, ALongerListThanItsBoundIsReadToTheBound) {
  const c::Uuid project = create("Ремонт");
  const c::CivilDate day = t0().utc_date();
  for (std::uint32_t n = 1; n <= 60; ++n) {
    const c::TaskId task{other_id(50, n)};
    // The last field ties the task to the project, which brings it into the project's task list
    // and activity.
    const c::day::CreateTaskIntent intent{next_intent(),
                                          *c::day::TaskTitle::try_new("Шаг " + std::to_string(n)),
                                          std::nullopt, std::nullopt, project};
    // Tasks belong to the day domain, whose context supplies the task's identifier and day. The
    // clock moves a second per dispatch, so no two tasks share an update time and task 60 is
    // plainly the latest.
    const auto outcome = dispatch(c::Intent{c::day::Intent{intent}},
                                  core::DayContext{.task_id = task, .day_id = day});
    ASSERT_TRUE(outcome && outcome->receipt.outcome == c::ReceiptOutcome::Succeeded) << n;
  }
  const auto tasks = must(store.project_tasks({project, 100}));
  // Asking for 100 of the 60 tasks gives 50: the bound applies to a larger limit without refusing
  // it, while the 7 asked for below is kept as it is.
  ASSERT_EQ(tasks.tasks.size(), 50U);
  // Latest update first.
  EXPECT_EQ(tasks.tasks.items().front().task_id, c::TaskId{other_id(50, 60)});
  EXPECT_EQ(must(store.project_tasks({project, 7})).tasks.size(), 7U);
  // The tasks' operations name the project too: 61 entries, read to 30.
  EXPECT_EQ(must(store.project_activity({project, 255})).entries.size(), 30U);
}

// Builds a history with something for each start-up check to compare: two selections, a record
// resolved by a second operation, a rename, and a draft that takes the portfolio to 3 while the
// latest selection row is still at 2.
TEST_F(Projects, TamperedTablesAreRefusedAtOpeningAndTheFileStaysAsItWas) {
  const c::Uuid first = create("Ремонт");
  const c::Uuid second = create("Отпуск");
  const c::Uuid record = next_intent();
  succeeded(run(
      p::Intent{p::CreateProjectRecordIntent{record, second, p::ProjectRecordKind::Risk,
                                             *p::RecordTitle::try_new("Смета"), std::nullopt}}));
  succeeded(run(p::Intent{p::ResolveProjectRecordIntent{next_intent(), record}}));
  succeeded(run(p::Intent{p::RenameProjectIntent{next_intent(), first, name("Дача")}}));
  // Expecting 2 works because neither the record's two operations nor the rename advanced the
  // portfolio after the second create.
  const auto drafted = draft(second, 2, next_intent());
  ASSERT_TRUE(drafted && drafted->receipt.outcome == c::ReceiptOutcome::Succeeded);
  // An operation admitted and never run: it has no evidence.
  const c::Plan waiting = Samples::day_create(90, t0());
  ASSERT_TRUE(store.admit(waiting, prepared_of(waiting), std::nullopt));

  const std::string good = dir.file("good.sqlite3");
  // `VACUUM INTO` writes a consistent copy of the open database to a new file, so the store need
  // not be closed. SQLite refuses it inside a transaction or when the target already has content.
  store.with_connection([&](sql::Connection& db) { exec(db, "VACUUM INTO '" + good + "'"); });
  // The control for the cases below: the untouched copy opens, so a refusal comes from the
  // tampering. It also shows that an operation still waiting to run is no reason to refuse a
  // store.
  ASSERT_TRUE(admission::open(good).has_value());
  struct Case {
    const char* name;
    std::string sql;
  };
  // Each statement leaves readable rows that contradict other rows or the expected form. Adding 1
  // takes the portfolio from 3 to 4, a version no write made. The selection is pointed at `first`
  // while the latest selection row names `second`. The replaced name is still valid JSON but not
  // the result of the rename. `Z` and `+00:00` mean the same instant, so that case turns on the
  // spelling alone. The waiting operation does exist, so what the draft lacks is the evidence.
  const Case cases[] = {
      {"a gap in the portfolio versions", "UPDATE project_portfolio SET version = version + 1"},
      {"a selection that is not the latest selection row",
       "UPDATE project_portfolio SET selected_project_id = '" + first.to_string() + "'"},
      {"a name the renames do not replay to",
       "UPDATE projects SET projection_json = replace(projection_json, 'Дача', 'Сад') "
       "WHERE project_id = '" +
           first.to_string() + "'"},
      {"a record resolved by another operation than its row names",
       "UPDATE project_records SET resolve_operation_id = create_operation_id"},
      {"a draft creation time written with Z",
       "UPDATE automation_drafts SET created_at = replace(created_at, '+00:00', 'Z')"},
      {"a draft whose operation has no evidence",
       "UPDATE automation_drafts SET operation_id = '" + waiting.operation_id().to_string() + "'"},
  };
  for (const Case& test : cases) expect_refused_at_opening(dir, good, test.name, test.sql);
}

}  // namespace projects_test
}  // namespace kova::store::testing
