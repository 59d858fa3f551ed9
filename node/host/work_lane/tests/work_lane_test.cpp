// The work lane on a real store file through the real engine, with a
// cortex worker program that answers from a fixture through the real
// cortex client, and a scripted planner behind the brain.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "cortex_fixture.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/contracts/json/cortex.h"
#include "kova/contracts/projects.h"
#include "kova/core/testing/scripted_brain.h"
#include "kova/node_discovery/discovery.h"
#include "kova/node_host/discovery_jobs.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/knowledge_dispatch.h"
#include "kova/project_storage/reads.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/testing/new_store.h"
#include "kova/types/origin.h"
#include "kova/work_lane/controller.h"
#include "kova/work_lane/text_lookups.h"
#include "kova/work_storage/memory.h"
#include "kova_test_paths.h"
#include "lane_steps.h"

namespace work_lane_test {

namespace wl = kova::work_lane;
namespace w = kova::contracts::work;
namespace cx = kova::contracts::cortex;
using kova::contracts::Uuid;
using namespace cortex_fixture;

// Every decision kind calibrated, so that the check lets each through.
c::Quality calibrated() {
  c::Quality q = passing();
  q.calibration.enabled = {true, true, true, true, true, true};
  // The six positions of these arrays stand side by side, one per decision kind. With 300 correct
  // out of 300 accepted no kind shows an error, and 250'000 parts per million is a coverage of one
  // quarter.
  q.accepted = {300, 300, 300, 300, 300, 300};
  q.correct = {300, 300, 300, 300, 300, 300};
  q.coverage_ppm = {250'000, 250'000, 250'000, 250'000, 250'000, 250'000};
  return q;
}

// Builds the worker's first reply by hand. It must come from the same quality figures as the model
// folder, so that the digests the worker reports are those of the bundle. The digests go in
// unescaped, so they must hold no quote or backslash.
std::string ready_json(const c::Quality& q) {
  return "{\"kind\":\"ready\",\"modelDigest\":\"" + q.model_digest + "\",\"tokenizerDigest\":\"" +
         q.tokenizer_digest + "\",\"calibration\":" + kova::json::to_json(q.calibration) + "}";
}

// Builds one script line. The worker cuts the digest off at the first space after the verb and
// takes the rest as the decision, so the JSON may contain spaces but the line must not contain a
// line break.
std::string propose(std::string_view decision) {
  return "propose " + calibrated().model_digest + " " + std::string(decision);
}

class WorkLane : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. The store and the lane both take
  // paths under `dir`, so it has to come first, and `folder` has to come before `lane`, which
  // copies its paths into the setup.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store =
      *kova::store::testing::open_new_store((dir.path() / "kova.sqlite3").string());
  CortexFolder folder{calibrated()};
  // No script is needed at this point. The worker program opens its script when it starts, so
  // `worker_answers` may run later, as long as it runs before the step that starts the worker.
  wl::Controller lane{
      wl::WorkerSetup{c::WorkerPaths{KOVA_WORK_CORTEX_WORKER, folder.folder, folder.trust,
                                     dir.path() / "model-version-floors.json"}}};
  // Atomic because one test sets it from a second thread while a step is running. All helpers pass
  // this same flag, so a test that sets it and goes on must clear it before the next request.
  std::atomic<bool> cancel{false};
  std::uint32_t requests = 0;

  // What the worker answers, in order, after it reports ready.
  void worker_answers(const std::vector<std::string>& lines) {
    // The ready line has to be the first: the worker plays the file from top to bottom, and the
    // echo and propose steps after it each wait for a request from the lane.
    std::string text = "ready " + ready_json(calibrated()) + "\n";
    for (const std::string& line : lines) text += line + "\n";
    // The worker program derives this name from its trust file argument. It opens the file once,
    // at its start, so a new script is meant for a worker started afterwards, not for one already
    // playing.
    write_file(folder.trust.string() + ".replies", text);
  }

  // Hashes a running number, so that each call in a test gives another id while a rerun gives the
  // same ones: the first call hashes "1", the second "2". GoogleTest builds a new fixture for each
  // test, which starts the count again.
  Uuid next_request() { return kova::contracts::Uuid::new_v5(Uuid{}, std::to_string(++requests)); }

  wl::WorkLaneOutcome command(wl::WorkCommand kind, std::optional<kova::contracts::WorkId> work,
                              std::string text = {}, std::optional<Uuid> request = std::nullopt) {
    // `value_or` evaluates its argument even when the caller gave a request id, so the counter
    // moves on each command. That leaves a gap in the numbers but never makes two ids equal.
    return lane.execute(
        store,
        wl::WorkRequest{wl::CommandRequest{.work_id = work,
                                           .project_id = std::nullopt,
                                           .request_id = request.value_or(next_request()),
                                           .command = kind,
                                           .text = std::move(text),
                                           .consent = false}},
        cancel);
  }

  // Confirms the change a command proposed; the work item after it.
  w::Work confirmed(const wl::WorkLaneOutcome& proposed) {
    const auto& changed = std::get<wl::Changed>(proposed.v);
    const auto& confirmation = changed.status.confirmation();
    EXPECT_TRUE(confirmation.has_value());
    // The confirmation is matched by ids, all taken from the proposed outcome: the item, the
    // confirmation and the operation. The caller therefore has to keep the outcome of the command
    // it wants confirmed.
    auto outcome = lane.execute(store,
                                wl::WorkRequest{wl::ConfirmRequest{
                                    changed.work.id, true, confirmation->descriptor.confirmation_id,
                                    changed.status.operation_id()}},
                                cancel);
    // Index 10 is that of `Failed`, whose reason is added to the message. The index is tested
    // first because `std::get` throws on any other alternative. If the alternatives of the outcome
    // are reordered, this number must follow.
    EXPECT_TRUE(std::holds_alternative<wl::Work>(outcome.v))
        << outcome.v.index()
        << (outcome.v.index() == 10
                ? " reason " +
                      std::to_string(static_cast<int>(std::get<wl::Failed>(outcome.v).reason))
                : std::string());
    return std::get<wl::Work>(outcome.v).work;
  }

  // Two requests, the command and its confirmation, so the returned item is the stored one. No
  // project is passed, which makes it an item of no project; the scope test depends on that.
  w::Work created(std::string goal) {
    return confirmed(command(wl::WorkCommand::Create, std::nullopt, std::move(goal)));
  }

  wl::WorkLaneOutcome ask(const w::Work& work, std::string query) {
    // Only the id of `work` is sent, so a copy taken before a later change still asks about the
    // stored item.
    return lane.execute(
        store, wl::WorkRequest{wl::AskRequest{work.id, next_request(), std::move(query)}}, cancel);
  }

  // Returns the events as a list of its own, so that tests can compare the state before and after
  // a step. Callers take `back()` for the event recorded last and so rely on the list being in
  // recorded order.
  std::vector<w::Event> events(const w::Work& work) {
    return store.with_connection([&](kova::sql::Connection& db) {
      return *kova::work_storage::memory::read_work_events(db, work.id, 0, 128);
    });
  }

  // Creates a project and brings it into focus.
  void select_new_project(std::string name) {
    namespace p = kova::contracts::projects;
    namespace he = kova::node_host::host_effects;
    // Runs a project change through the engine with the origin "manual", as opposed to
    // `run_project`, which names no origin. A failed dispatch is reported without ending the test,
    // because the check sits inside a nested lambda.
    const auto run = [&](const p::Intent& intent) {
      const he::PlanningContext context =
          he::planning_context(intent.intent_id(), he::canonical_host_now(), he::NoBinding{});
      return kova::node_host::with_host_engine(
          store, [&](const kova::engine::OperationEngine& engine) {
            auto outcome = engine.dispatch_intent_with_origin(
                kova::types::OperationOrigin::manual(), kova::contracts::Intent{intent},
                context.for_domain(kova::contracts::ContractDomain::Projects));
            EXPECT_TRUE(outcome.has_value());
          });
    };
    // The 0 is the portfolio version the change expects, so this helper is for a store whose
    // projects have not changed yet. For a further project use `new_project`, which reads the
    // version first.
    run(p::Intent{p::CreateProjectIntent{next_request(), 0, *p::ProjectName::try_new(name)}});
    auto cockpit = store.project_cockpit({});
    // The negation binds tighter than the comparison: with one project `!1` is false, which equals
    // 0, and the check passes; with none `!0` is true and it fails. The list is therefore not
    // empty when `front()` is taken below.
    ASSERT_TRUE(cockpit && !cockpit->projects.size() == 0);
    // Creating the project changed the portfolio, so the selection uses the version just read
    // again and not the 0 from above.
    run(p::Intent{p::SelectProjectIntent{next_request(), cockpit->version,
                                         cockpit->projects.items().front().project_id}});
    cockpit = store.project_cockpit({});
    ASSERT_TRUE(cockpit && cockpit->selected_id.has_value());
  }

  void run_project(const kova::contracts::projects::Intent& intent) {
    namespace he = kova::node_host::host_effects;
    const he::PlanningContext context =
        he::planning_context(intent.intent_id(), he::canonical_host_now(), he::NoBinding{});
    EXPECT_TRUE(kova::node_host::dispatch_intent(store, kova::contracts::Intent{intent}, context,
                                                 kova::contracts::ContractDomain::Projects)
                    .has_value());
  }

  // A new project named `name`, which is then the one in focus.
  Uuid new_project(std::string name) {
    namespace p = kova::contracts::projects;
    // The version is read right before the change because each earlier project of the test has
    // moved it on.
    auto before = store.project_cockpit({});
    EXPECT_TRUE(before.has_value());
    run_project(p::Intent{p::CreateProjectIntent{next_request(), before ? before->version : 0,
                                                 *p::ProjectName::try_new(name)}});
    auto cockpit = store.project_cockpit({});
    EXPECT_TRUE(cockpit.has_value());
    // The dispatch does not hand back the new project's id here, so it is looked up by name. Names
    // must differ within one test; with two alike the first in the list would be returned.
    for (const auto& project : cockpit->projects.items()) {
      if (project.name.str() == name) return project.project_id;
    }
    // A function that returns a value cannot use the fatal assertions, so the miss is recorded
    // here and the caller goes on with a nil id.
    ADD_FAILURE() << "no project " << name;
    return {};
  }

  // The origin the journal keeps for the operation: "NULL" for none.
  std::string origin_of(const kova::contracts::OperationId& operation) {
    // Gives back text for every outcome, so that a failed comparison shows what happened. "no row"
    // also covers a statement that could not be prepared or bound, "unreadable" a column that
    // could not be read, and "NULL" a row that has no origin.
    return store.with_connection([&](kova::sql::Connection& db) -> std::string {
      auto read = db.prepare("SELECT origin FROM operation_journal WHERE operation_id = ?1");
      if (!read || !read->bind(operation.to_string()) || !read->step_row()) return "no row";
      auto origin = read->column_optional_text(0);
      if (!origin) return "unreadable";
      return origin->value_or("NULL");
    });
  }

  // What the tests need after the step: the shared folder, so that one of them can stop sharing
  // it, and the proposal to accept.
  struct CodeStep {
    std::filesystem::path repo;
    Uuid proposal_id;
  };
  // A work item of the project in focus, one code file of a shared folder
  // pinned to the project, and a proposal to delegate its coding step.
  CodeStep step_over_code() {
    namespace nd = kova::node_discovery;
    // Has to run before any other project exists in the store, because `select_new_project` counts
    // on an unchanged portfolio. The item is then created in this project, which keeps it in scope
    // for the step.
    select_new_project("Сайт");
    const auto cockpit = store.project_cockpit({});
    EXPECT_TRUE(cockpit.has_value());
    const Uuid project = cockpit->projects.items().front().project_id;
    const w::Work work = confirmed(
        lane.execute(store,
                     wl::WorkRequest{wl::CommandRequest{.work_id = std::nullopt,
                                                        .project_id = project,
                                                        .request_id = next_request(),
                                                        .command = wl::WorkCommand::Create,
                                                        .text = "Ускорить разбор",
                                                        .consent = false}},
                     cancel));
    // Temporary folders are often reached through a symbolic link. Resolving it once gives a
    // single spelling of the path for the sharing, for the pinned file and for the later revoke.
    const std::filesystem::path repo = std::filesystem::canonical(dir.path()) / "repo";
    std::filesystem::create_directories(repo);
    // The stream is a temporary, closed and flushed at the end of this statement, so the text is
    // on disk before the folder is indexed in the next step.
    std::ofstream(repo / "parser.rs") << "fn parse() {}\n";
    // The order matters: the folder is shared and indexed first, and only then is one of its files
    // written to the project as material.
    EXPECT_TRUE(nd::cancellation::index(store, {repo, true}, cancel).has_value());
    EXPECT_TRUE(nd::write_material::write(
        store, nd::ProjectRef{"Сайт", project}, nd::FileMaterial{(repo / "parser.rs").string()},
        next_request(), false, kova::node_host::host_effects::canonical_host_now(),
        [&](const auto& intent, auto at, const auto& id) {
          return kova::node_host::discovery_jobs::dispatch_note(store, intent, at, id);
        }));

    // Candidates are counted from 0. This item has no process to continue, so the six generators
    // are the whole offer and candidate 5 is the last of them, the one for the coding lane.
    worker_answers({"echo", propose(R"({"kind":"delegate","candidate":5})")});
    const auto step = ask(work, "parse");
    EXPECT_TRUE(std::holds_alternative<wl::Proposed>(step.v)) << step.v.index();
    EXPECT_EQ(lane.history().size(), 1U);
    return {repo, std::get<wl::Proposed>(step.v).proposal_id};
  }

  // A note of `bytes` bytes that mentions `word`, found by the material search.
  void note_about(std::string_view word, std::size_t bytes) {
    // The filler is appended in whole words, so no UTF-8 letter is cut and the body may run a
    // little past `bytes`. For "квартира" and 1000 the start takes 17 bytes and each filler word
    // 15, so 66 words give 1007 bytes.
    std::string body = std::string(word) + " ";
    while (body.size() < bytes) body += "заметка ";
    namespace km = kova::contracts::knowledge_memory;
    auto made = kova::node_host::projection_limit::create_note_internal(
        store, next_request(), *km::NoteTitle::try_new(std::string(word)),
        *km::MemoryText::try_new(body));
    ASSERT_TRUE(made.has_value());
  }
};

// Returns a reference into `outcome`. Reading a field in the same expression works even for a
// temporary, as in `as<wl::Refused>(ask(...)).reason`, but a reference that is kept needs an
// outcome held in a variable. On a wrong alternative the check reports the index and `std::get`
// then throws, which ends the test.
template <class T>
const T& as(const wl::WorkLaneOutcome& outcome) {
  EXPECT_TRUE(std::holds_alternative<T>(outcome.v))
      << "outcome " << outcome.v.index()
      << (outcome.v.index() == 8
              ? " reason " +
                    std::to_string(static_cast<int>(std::get<wl::Refused>(outcome.v).reason))
              : std::string());
  return std::get<T>(outcome.v);
}

TEST_F(WorkLane, ACreatedItemWaitsForConfirmationAndARepeatKeepsItsIdentifiers) {
  // One id for both commands below. The equal item and operation ids further down show that they
  // follow from the request and are not drawn afresh each time.
  const Uuid request = next_request();
  const auto first =
      command(wl::WorkCommand::Create, std::nullopt, "Переезд в новую квартиру", request);
  const auto again =
      command(wl::WorkCommand::Create, std::nullopt, "Переезд в новую квартиру", request);
  const auto& a = as<wl::Changed>(first);
  const auto& b = as<wl::Changed>(again);
  EXPECT_TRUE(a.status.is_pending());
  EXPECT_EQ(a.work.id, b.work.id);
  EXPECT_EQ(a.status.operation_id(), b.status.operation_id());
  // A new item starts with one criterion, which repeats its goal. The coding goal in a later test
  // shows it: the goal text stands there again as the criterion.
  EXPECT_EQ(a.work.goal.criteria.size(), 1U);

  // Only the first outcome is confirmed. Both name the same operation, so the list two lines on
  // must hold one item and not two.
  const w::Work work = confirmed(first);
  EXPECT_EQ(work.revision, 1U);
  EXPECT_EQ(as<wl::Works>(command(wl::WorkCommand::List, std::nullopt)).works.size(), 1U);
  // A criterion after the one the goal was created with gets the next id.
  const auto criterion = command(wl::WorkCommand::AddCriterion, work.id, "Ключи сданы");
  const auto& added = as<wl::Changed>(criterion);
  // Ids start at 0 with the criterion made at creation, so the next is 1. The change is still
  // unconfirmed here: the outcome already shows the item as it would become.
  EXPECT_EQ(added.work.goal.criteria.back().id, 1U);
  EXPECT_TRUE(
      std::holds_alternative<wl::Failed>(command(wl::WorkCommand::AddConstraint, work.id, "  ").v));
}

// Blank is blank by the Unicode rules: no command that takes a text goes on
// with one of white space alone.
TEST_F(WorkLane, EveryCommandThatTakesATextRefusesABlankOne) {
  const w::Work work = created("Собрать вещи");
  const struct Case {
    const char* name;
    wl::WorkCommand command;
    // Five of the six texts hold a blank outside ASCII, such as U+3000 or U+2009, so a check that
    // knew just the space and the tab would let them through.
    std::string text;
  } cases[] = {
      {"constraint of spaces", wl::WorkCommand::AddConstraint, "  "},
      {"constraint of an ideographic space", wl::WorkCommand::AddConstraint, "\u3000"},
      {"criterion of no-break spaces", wl::WorkCommand::AddCriterion, "\u00a0\u00a0"},
      {"proof of a line separator", wl::WorkCommand::Assess, "\u2028"},
      {"goal of an em space", wl::WorkCommand::Create, "\u2003"},
      {"correction of a tab and a thin space", wl::WorkCommand::Correct, "\t\u2009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The item's id is passed for each kind, even for Create, so that the commands differ in
    // nothing but kind and text.
    const auto outcome = command(c.command, work.id, c.text);
    EXPECT_EQ(as<wl::Failed>(outcome).reason, wl::WorkLaneFailure::General);
  }
  // Nothing may be left behind either: neither the proof nor the correction has reached the item's
  // log.
  EXPECT_TRUE(events(work).empty());
}

TEST_F(WorkLane, AThinkingStepProposesAndTheAcceptedCodingStepBecomesAGoal) {
  // The tab is there on purpose. It must come out as a visible `\t` in the coding goal at the end
  // of the test.
  const w::Work work = created("Починить вход\tв систему");
  worker_answers({"echo", propose(R"({"kind":"delegate","candidate":5})")});
  const auto step = ask(work, "Что дальше?");
  const auto& proposed = as<wl::Proposed>(step);
  EXPECT_EQ(proposed.lines, std::vector<std::string>{"Что дальше?"});
  // Fatal, because the record is read through `back()` in the next statement.
  ASSERT_EQ(lane.history().size(), 1U);
  // The worker is offered one generation per lane, in lane order, last.
  const std::vector<cx::Candidate>& offered = lane.history().back().snapshot.candidates;
  // Also guards the index below: the size is unsigned, and with fewer than six candidates `size()
  // - 6` would wrap round to a huge number. With exactly six, the loop reads positions 0 to 5.
  ASSERT_GE(offered.size(), 6U);
  for (std::size_t i = 0; i < 6; ++i) {
    const cx::Candidate& generator = offered[offered.size() - 6 + i];
    SCOPED_TRACE(generator.id);
    EXPECT_EQ(generator.id, "generator-" + std::to_string(i));
    EXPECT_EQ(generator.lane, static_cast<cx::Lane>(i));
    EXPECT_EQ(generator.description, "Что дальше?");
    EXPECT_EQ(std::get<cx::CandidateAction::Generate>(generator.action.v).query, "Что дальше?");
  }
  // The step has recorded one event, the user's question. The proposal itself is not in the log;
  // the decision joins it when the proposal is accepted.
  const std::vector<w::Event> log = events(work);
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(std::get<w::EventKind::UserTurn>(log[0].event.v).text, "Что дальше?");

  auto accepted =
      lane.execute(store, wl::WorkRequest{wl::AcceptRequest{proposed.proposal_id}}, cancel);
  ASSERT_TRUE(std::holds_alternative<wl::Delegated>(accepted.v)) << accepted.v.index();
  // Accepting takes the proposal out of the history, which is why a second accept of the same id
  // fails at the end of the test.
  EXPECT_TRUE(lane.history().empty());
  EXPECT_TRUE(std::holds_alternative<w::EventKind::Decision>(events(work).back().event.v));

  // Takes any arguments and fails. If `generate` asked the brain for a coding step, the outcome
  // would be a failure with `ModelUnavailable`; the outcomes expected below show that it does not
  // get that far.
  const wl::BrainStep no_brain = [](auto&&...) {
    return std::expected<kova::core::ContextualProposal, wl::WorkLaneFailure>(
        std::unexpected(wl::WorkLaneFailure::ModelUnavailable));
  };
  // The outcome's item must be the snapshot's as it was, not just the same item.
  wl::WorkLaneOutcome revised = accepted;
  // Changes the item of a copy and leaves its snapshot alone, so the two disagree by one revision.
  // `accepted` itself stays intact for the real call below.
  std::get<wl::Delegated>(revised.v).work.revision += 1;
  EXPECT_EQ(as<wl::Refused>(wl::generate(store, no_brain, revised, cancel)).reason,
            cx::RefusalReason::Invalid);
  const auto goal = wl::generate(store, no_brain, std::move(accepted), cancel);
  const auto& action = std::get<cx::CandidateAction::Generate>(as<wl::Delegated>(goal).action.v);
  EXPECT_EQ(action.lane, cx::Lane::Coding);
  // The step's description and the query are both "Что дальше?", so the text appears once, as the
  // next step, with no separate part for the query. The tab in the goal and in its criterion is
  // written out as a backslash and a "t".
  EXPECT_EQ(action.query,
            "Цель: «Починить вход\\tв систему»; Следующий шаг: «Что дальше?»; "
            "Критерии готовности: «Починить вход\\tв систему»");

  // The same proposal cannot be accepted twice.
  EXPECT_TRUE(std::holds_alternative<wl::Failed>(
      lane.execute(store, wl::WorkRequest{wl::AcceptRequest{proposed.proposal_id}}, cancel).v));
}

// The lines shown with a proposal are the texts of the candidates its
// decision names, in its order.
TEST_F(WorkLane, AProposalShowsTheCandidatesItsDecisionNames) {
  struct Case {
    const char* name;
    const char* decision;
    std::vector<std::string> lines;
  };
  // Candidates 4 and 5 are both generators, whose description is the question asked, so both cases
  // show the same line. A clarify decision names no candidate and so shows none.
  const Case cases[] = {
      {"delegate", R"({"kind":"delegate","candidate":5})", {"Что дальше?"}},
      {"steps", R"({"kind":"proposeSteps","candidates":[4]})", {"Что дальше?"}},
      {"clarify", R"({"kind":"clarify","reason":"missingGoal"})", {}},
  };
  for (const Case& each : cases) {
    // An item of its own for each case, so that no case sees the question or the decision of the
    // one before.
    const w::Work work = created(std::string("Разобрать почту: ") + each.name);
    worker_answers({"echo", propose(each.decision)});
    // A worker of its own, which plays these answers from its start.
    wl::Controller fresh{
        wl::WorkerSetup{c::WorkerPaths{KOVA_WORK_CORTEX_WORKER, folder.folder, folder.trust,
                                       dir.path() / "model-version-floors.json"}}};
    const auto step = fresh.execute(
        store, wl::WorkRequest{wl::AskRequest{work.id, next_request(), "Что дальше?"}}, cancel);
    ASSERT_TRUE(std::holds_alternative<wl::Proposed>(step.v)) << each.name << " " << step.v.index();
    EXPECT_EQ(std::get<wl::Proposed>(step.v).lines, each.lines) << each.name;
  }
}

TEST_F(WorkLane, PausedAndOutOfScopeItemsAreRefusedBeforeAnythingIsRecorded) {
  const w::Work work = created("Подготовить отчёт");
  // This script is never played. It is there so that a worker, if one were started, could answer;
  // the last check of the test shows that the refusals came before that.
  worker_answers({"echo", propose(R"({"kind":"clarify","reason":"missingGoal"})")});
  const w::Work paused = confirmed(command(wl::WorkCommand::Pause, work.id));
  EXPECT_EQ(paused.state, w::WorkState::Paused);
  EXPECT_EQ(as<wl::Refused>(ask(paused, "Что дальше?")).reason, cx::RefusalReason::Paused);

  // With a project in focus, an item of no project is out of scope.
  select_new_project("Дом");
  // The item is active again before the second question. Otherwise the refusal could still be the
  // one for a paused item and would say nothing about scope.
  const w::Work resumed = confirmed(command(wl::WorkCommand::Resume, work.id));
  EXPECT_EQ(as<wl::Refused>(ask(resumed, "Что дальше?")).reason, cx::RefusalReason::Scope);
  // Neither the two refused questions nor the pause and the resume have left an event.
  EXPECT_TRUE(events(work).empty());
  EXPECT_FALSE(lane.worker_started());
}

// Opening an item whose project is not in focus selects it, and the lane
// says so with the selection's status; a selection the engine refuses fails
// for the engine's reason. Work changes are journaled without an origin; a
// selection goes the project screens' road and is journaled "manual".
TEST_F(WorkLane, OpeningAnItemFocusesItsProjectAndTellsHowTheSelectionWent) {
  const auto made_in = [&](std::optional<Uuid> project, std::string goal) {
    const auto proposed =
        lane.execute(store,
                     wl::WorkRequest{wl::CommandRequest{.work_id = std::nullopt,
                                                        .project_id = project,
                                                        .request_id = next_request(),
                                                        .command = wl::WorkCommand::Create,
                                                        .text = std::move(goal),
                                                        .consent = false}},
                     cancel);
    // Checked before the confirmation: the journal row exists as soon as the change is proposed,
    // and it has no origin.
    EXPECT_EQ(origin_of(as<wl::Changed>(proposed).status.operation_id()), "NULL");
    return confirmed(proposed);
  };
  const w::Work shed = made_in(new_project("Сарай"), "Разобрать сарай");
  const w::Work garden = made_in(new_project("Дача"), "Посадить яблони");
  // The project created last is the one in focus, so this extra one takes the focus away from both
  // items before the cases begin.
  new_project("Дом");

  enum class Shown { Focused, Work, Failed };
  const struct Case {
    const char* name;
    const w::Work* work;
    bool versions_used_up;  // the portfolio's version admits no further change
    Shown shown;
    wl::WorkLaneFailure reason;
  } cases[] = {
      {"its project is not in focus", &garden, false, Shown::Focused, {}},
      {"its project is in focus since", &garden, false, Shown::Work, {}},
      {"the selection is refused", &shed, true, Shown::Failed, wl::WorkLaneFailure::Conflict},
  };
  for (const Case& kase : cases) {
    SCOPED_TRACE(kase.name);
    if (kase.versions_used_up) {
      ASSERT_TRUE(store.with_connection([](kova::sql::Connection& db) {
        // Written straight into the table, since reaching this version through real changes is not
        // practical. The engine must then refuse the selection, and the lane has to report its
        // Conflict and not a general failure.
        auto update = db.prepare("UPDATE project_portfolio SET version = 9007199254740991");
        return update && update->step_done();
      }));
    }
    const auto opened =
        lane.execute(store, wl::WorkRequest{wl::OpenRequest{kase.work->id}}, cancel);
    switch (kase.shown) {
      case Shown::Focused: {
        const auto& focused = as<wl::Focused>(opened);
        EXPECT_EQ(focused.work.id, kase.work->id);
        // The selection needs no confirmation: its status is already the terminal one, with a
        // receipt that says it succeeded.
        const auto* ended = std::get_if<kova::contracts::TerminalOperation>(&focused.status.v);
        ASSERT_NE(ended, nullptr);
        EXPECT_EQ(ended->receipt.outcome, kova::contracts::ReceiptOutcome::Succeeded);
        EXPECT_EQ(origin_of(focused.status.operation_id()), "manual");
        // The status alone is not taken as proof; the portfolio itself must now name the item's
        // project.
        EXPECT_EQ(store.project_cockpit({})->selected_id, kase.work->goal.project);
        break;
      }
      case Shown::Work:
        EXPECT_EQ(as<wl::Work>(opened).work.id, kase.work->id);
        break;
      case Shown::Failed:
        EXPECT_EQ(as<wl::Failed>(opened).reason, kase.reason);
        break;
    }
  }
}

// An operation of the item whose journal row no longer reads fails the step
// before the user's turn is recorded; it is not taken for one under way.
TEST_F(WorkLane, AnUnreadableOperationOfTheItemFailsTheStepBeforeAnythingIsRecorded) {
  const w::Work work = created("Собрать документы");
  namespace km = kova::contracts::knowledge_memory;
  // The store view from `for_work` ties the note's operation to the item, so that
  // `work_operations` lists it. `note_about` uses the plain store and makes no such tie.
  ASSERT_TRUE(kova::node_host::projection_limit::create_note_internal(
                  store.for_work(work.id), next_request(), *km::NoteTitle::try_new("Документы"),
                  *km::MemoryText::try_new("паспорт"))
                  .has_value());
  const auto operations = store.work_operations(work.id);
  ASSERT_TRUE(operations.has_value());
  ASSERT_EQ(operations->size(), 1U);
  ASSERT_TRUE(store.with_connection([&](kova::sql::Connection& db) {
    // Breaks the stored plan so that the row is still found but can no longer be parsed. The step
    // must fail on it and not skip it.
    auto update =
        db.prepare("UPDATE operation_journal SET plan_json = 'not json' WHERE operation_id = ?1");
    return update && update->bind(operations->front().to_string()) && update->step_done();
  }));
  worker_answers({"echo", propose(R"({"kind":"clarify","reason":"missingGoal"})")});
  const std::vector<w::Event> before = events(work);  // the note's observation

  EXPECT_EQ(as<wl::Failed>(ask(work, "Что дальше?")).reason, wl::WorkLaneFailure::General);
  // Compared with the list from before the step, not with an empty one, because the item already
  // has an event. Equality shows that the question was not recorded.
  EXPECT_EQ(events(work), before);
  EXPECT_FALSE(lane.worker_started());
}

TEST_F(WorkLane, AThirdReadMoreIsOverBudget) {
  // Long enough that the source still has text left after two expansions, so that the refusal
  // comes from the count of rounds and not from the end of the text.
  note_about("квартира", 40'000);
  const w::Work work = created("квартира");
  const std::string more = propose(R"({"kind":"readMore","sources":[0]})");
  // Each round takes two answers, "echo" for the prepared snapshot and then the decision. The
  // first two decisions to read more are granted and the third is refused, so the step never gets
  // a proposal.
  worker_answers({"echo", more, "echo", more, "echo", more});
  EXPECT_EQ(as<wl::Refused>(ask(work, "квартира")).reason, cx::RefusalReason::Budget);
}

TEST_F(WorkLane, APreparedSnapshotMayNeitherAddAnEntityNorDropOneAfterExpansion) {
  note_about("квартира", 40'000);
  const w::Work work = created("квартира");
  worker_answers({"add"});
  // An added entity does not refuse the step but leaves it without a proposal, open to the brain,
  // and the worker that sent it is given up.
  EXPECT_TRUE(std::holds_alternative<wl::Unproposed>(ask(work, "квартира").v));
  EXPECT_FALSE(lane.worker_started());

  // A new worker plays this script from its start, which works because the one before is gone. It
  // echoes, asks to read more, and then returns the widened snapshot without its first entity. At
  // that stage the step is refused for its budget.
  worker_answers({"echo", propose(R"({"kind":"readMore","sources":[0]})"), "drop"});
  EXPECT_EQ(as<wl::Refused>(ask(work, "квартира")).reason, cx::RefusalReason::Budget);
}

TEST_F(WorkLane, ReadingMoreAppendsTheNextWindowsOfASourceUntilItsEnd) {
  note_about("квартира", 1000);
  const w::Work work = created("квартира");
  // Called directly, without the lane or a worker, to get a snapshot with the first window of the
  // note. The deadline is an instant, counted from now on the steady clock.
  auto gathered = wl::gather_context(store, work.id, "квартира", next_request(),
                                     std::chrono::steady_clock::now() + wl::kStepDeadline, cancel);
  ASSERT_TRUE(gathered.has_value());
  const cx::Snapshot& snapshot = gathered->snapshot;
  std::optional<std::uint16_t> note;
  for (std::size_t i = 0; i < snapshot.entities.size(); ++i) {
    // Finds the note by the length of its whole text: the body is over 1000 bytes, while the goal
    // is a single word. If several sources were that long, the last one would be taken.
    if (snapshot.entities[i].source.window.total > 384) note = static_cast<std::uint16_t>(i);
  }
  ASSERT_TRUE(note);
  const std::uint32_t total = snapshot.entities[*note].source.window.total;

  const std::vector<std::uint16_t> none;
  // Nine requests for one source that is itself valid, so the refusal comes from their number. An
  // empty request is refused for the same reason.
  const std::vector<std::uint16_t> nine(9, *note);
  EXPECT_EQ(wl::read_more_sources(store, snapshot, none).error(), cx::RefusalReason::Budget);
  EXPECT_EQ(wl::read_more_sources(store, snapshot, nine).error(), cx::RefusalReason::Budget);
  // The size of the list is the first index past its end, the smallest wrong one, and it is
  // refused as Invalid rather than as a matter of budget.
  const std::vector<std::uint16_t> outside = {static_cast<std::uint16_t>(snapshot.entities.size())};
  EXPECT_EQ(wl::read_more_sources(store, snapshot, outside).error(), cx::RefusalReason::Invalid);

  // The same source twice: two windows, each where the one before ended.
  const std::vector<std::uint16_t> twice = {*note, *note};
  auto grown = wl::read_more_sources(store, snapshot, twice);
  ASSERT_TRUE(grown.has_value()) << static_cast<int>(grown.error());
  // The new windows are appended, so the old entities keep their indexes and the relations and
  // requirements that point at them stay right. With n entities before, the new ones stand at n
  // and n + 1.
  ASSERT_EQ(grown->entities.size(), snapshot.entities.size() + 2);
  const auto& first = grown->entities[snapshot.entities.size()].source.window;
  const auto& second = grown->entities[snapshot.entities.size() + 1].source.window;
  EXPECT_EQ(first.start, snapshot.entities[*note].source.window.end);
  EXPECT_EQ(second.start, first.end);
  // The second window refers to the original entity and not to the window before it, although its
  // text continues that window.
  EXPECT_EQ(grown->relations.back(),
            (cx::Relation{static_cast<std::uint16_t>(grown->entities.size() - 1), *note,
                          cx::RelationKind::References}));
  // Once the loaded windows reach the end there is nothing more to read.
  cx::Snapshot whole = *grown;
  // The bound of four rounds keeps the test from running on if a read ever failed to move forward.
  // Each round names the original entity again; the reading goes on from the furthest window
  // loaded, not from the original one.
  for (int round = 0; round < 4 && whole.entities.back().source.window.end < total; ++round) {
    const std::vector<std::uint16_t> again = {*note};
    auto more = wl::read_more_sources(store, whole, again);
    ASSERT_TRUE(more.has_value());
    whole = *std::move(more);
  }
  const std::vector<std::uint16_t> last = {*note};
  // At the end of the text the same request is refused as Uncertain, not as Budget: the request is
  // well formed, but there is nothing left that it could add.
  EXPECT_EQ(wl::read_more_sources(store, whole, last).error(), cx::RefusalReason::Uncertain);
  // A source whose text changed since it was cut is stale.
  cx::Snapshot changed = snapshot;
  // The change is made to the copy in the snapshot and not to the stored note. Either way the two
  // no longer agree, and that is what the check looks at.
  changed.entities[*note].text += "!";
  EXPECT_EQ(wl::revalidate_source(store, changed, changed.entities[*note]).error(),
            cx::RefusalReason::Stale);
}

// An observation cannot be read again, so nothing that cites one may be
// trusted: a proposal over it and a snapshot holding it are out of scope,
// while the same snapshot without it stands.
TEST_F(WorkLane, AnObservationInTheSnapshotCannotBeReadAgainAndIsOutOfScope) {
  const w::Work work = created("Собрать документы");
  auto gathered = wl::gather_context(store, work.id, "документы", next_request(),
                                     std::chrono::steady_clock::now() + wl::kStepDeadline, cancel);
  ASSERT_TRUE(gathered.has_value());
  const cx::Snapshot& plain = gathered->snapshot;

  const kova::contracts::Timestamp now = kova::node_host::host_effects::canonical_host_now();
  // A copy, so that `plain` stays as the control: the two snapshots differ by this one entity.
  cx::Snapshot observed = plain;
  // The window below covers the whole text, with start 0 and both end and total equal to its
  // length in bytes, not in letters.
  const std::string seen = "Страница о документах";
  observed.entities.push_back(cx::Entity{
      .source = cx::Source{.key = "observation:page",
                           .origin = cx::Origin{cx::Origin::Observation{Uuid::new_v4()}},
                           .authority = cx::Authority{cx::Authority::Context{Uuid::new_v4(), 1}},
                           .project = std::nullopt,
                           .digest = std::string(64, 'a'),
                           .window = {0, static_cast<std::uint32_t>(seen.size()),
                                      static_cast<std::uint32_t>(seen.size())},
                           .observed_at = now,
                           .expires_at =
                               *kova::contracts::Timestamp::from_parts(now.seconds() + 3600, 0)},
      .text = seen,
      .token_count = 1});
  // The source and the snapshot are valid in themselves and the expiry is an hour away, so the
  // refusals below can only come from the kind of origin.
  ASSERT_TRUE(observed.entities.back().source.valid());
  ASSERT_TRUE(observed.valid());

  // Binds each proposal to the snapshot it is made for. With the binding of another snapshot it
  // could be refused for that, before its sources were looked at.
  const auto clarify = [](const cx::Snapshot& snapshot) {
    return cx::Proposal{.snapshot_binding = snapshot.binding().value_or(std::string()),
                        .model_digest = calibrated().model_digest,
                        .decision = cx::Decision{cx::Decision::Clarify{}},
                        .confidence_ppm = 1'000'000,
                        .cited_refs = {},
                        .unresolved = {}};
  };
  // Binding a reference to a member of the temporary keeps the whole temporary alive to the end of
  // the scope, so the calibration can be used in the checks below.
  const cx::Calibration& calibration = calibrated().calibration;
  // The control: no value means no reason to refuse. The same proposal and the same calibration
  // pass here, which leaves the added observation as the cause of the refusals that follow.
  EXPECT_EQ(wl::lane_steps::validate_proposal(store, plain, clarify(plain), calibration),
            std::nullopt);
  EXPECT_EQ(wl::still_current(store, plain), std::nullopt);

  const auto fresh = wl::refreshed_sources(store, observed);
  ASSERT_FALSE(fresh.has_value());
  EXPECT_EQ(fresh.error(), cx::RefusalReason::Scope);
  EXPECT_EQ(wl::lane_steps::validate_proposal(store, observed, clarify(observed), calibration),
            cx::RefusalReason::Scope);
  EXPECT_EQ(wl::still_current(store, observed), cx::RefusalReason::Scope);
}

TEST_F(WorkLane, CancellingDuringAStepRecordsThatItStopped) {
  const w::Work work = created("Собрать документы");
  // The worker sleeps for 3000 ms after it reports ready, and the flag is set after 300 ms, so the
  // stop falls well inside the time the lane is waiting for an answer.
  worker_answers({"sleep 3000", "echo"});
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.store(true);
  });
  const auto outcome = ask(work, "Что дальше?");
  // Joined before anything is checked: the thread writes to a member of the fixture, and
  // destroying a thread that is still joinable would end the program.
  stopper.join();
  EXPECT_TRUE(std::holds_alternative<wl::Stopped>(outcome.v)) << outcome.v.index();
  // The stop is recorded after the user's question, as the last event. The question stays in the
  // log although the step gave no answer.
  EXPECT_TRUE(std::holds_alternative<w::Bare>(events(work).back().event.v));
  EXPECT_FALSE(lane.worker_started());
}

TEST_F(WorkLane, AStepOverTheProjectsCodeIsProposedAndAcceptedWithItsExcerpt) {
  const CodeStep step = step_over_code();
  // A reference into the lane's history. Accepting the proposal removes the record, so `sent` and
  // `code` must not be read after the accept below.
  const cx::Snapshot& sent = lane.history().back().snapshot;
  const auto code = std::ranges::find_if(sent.entities, [](const cx::Entity& entity) {
    return std::holds_alternative<cx::Origin::Code>(entity.source.origin.v);
  });
  ASSERT_NE(code, sent.entities.end());
  // The excerpt is the whole file with its final line break, read from the shared folder.
  EXPECT_EQ(code->text, "fn parse() {}\n");
  auto accepted = lane.execute(store, wl::WorkRequest{wl::AcceptRequest{step.proposal_id}}, cancel);
  EXPECT_TRUE(std::holds_alternative<wl::Delegated>(accepted.v)) << accepted.v.index();
}

// A code file the user stopped sharing after the proposal refuses the step
// for its own reason, both when it is accepted and when it is generated.
TEST_F(WorkLane, ACodeFileNoLongerSharedRefusesTheStepForScope) {
  const CodeStep step = step_over_code();
  // Copied, not referenced, because the snapshot is needed again after the accept has been tried.
  const cx::Snapshot sent = lane.history().back().snapshot;
  store.with_connection([&](kova::sql::Connection& db) {
    // The fatal check returns only from this lambda, so after a failure here the rest of the test
    // would still run. The folder must be named exactly as it was when it was shared.
    ASSERT_TRUE(kova::files_storage::scope::revoke(db, step.repo.string()));
  });
  EXPECT_EQ(as<wl::Refused>(
                lane.execute(store, wl::WorkRequest{wl::AcceptRequest{step.proposal_id}}, cancel))
                .reason,
            cx::RefusalReason::Scope);

  const wl::BrainStep no_brain = [](auto&&...) {
    return std::expected<kova::core::ContextualProposal, wl::WorkLaneFailure>(
        std::unexpected(wl::WorkLaneFailure::ModelUnavailable));
  };
  // Built by hand, since the refused accept gives no delegated outcome. It pairs candidate 5 with
  // its own action and the snapshot that was sent, so that the folder no longer shared is all that
  // can be wrong with it.
  const wl::WorkLaneOutcome delegated{wl::Delegated{sent.work, sent.candidates[5].action, sent, 5}};
  EXPECT_EQ(as<wl::Refused>(wl::generate(store, no_brain, delegated, cancel)).reason,
            cx::RefusalReason::Scope);
}

TEST_F(WorkLane, AnUnreachableWorkerLeavesTheStepToTheBrain) {
  const w::Work work = created("Выбрать подарок");
  // A program path that does not exist, with the other paths as usual. The step ends as
  // Unproposed, which `generate` can carry on with, and not as a failure.
  wl::Controller unreachable{wl::WorkerSetup{c::WorkerPaths{
      dir.path() / "no-such-program", folder.folder, folder.trust, dir.path() / "floors.json"}}};
  auto outcome = unreachable.execute(
      store, wl::WorkRequest{wl::AskRequest{work.id, next_request(), "Что подарить?"}}, cancel);
  ASSERT_TRUE(std::holds_alternative<wl::Unproposed>(outcome.v)) << outcome.v.index();
  EXPECT_TRUE(unreachable.history().empty());

  kova::core::testing::ScriptedBrainPlanner planner;
  planner.then_text(R"({"schemaVersion":1,"tool":{"name":"create_note","input":)"
                    R"({"title":"Подарок","body":"Книга"}}})");
  // Adapts the planner to the step the lane calls. An absent selection is passed as false with
  // index 0, and the flag is what tells it from a real choice of candidate 0. Any planner error
  // becomes General.
  const wl::BrainStep brain = [&](std::string_view request, const cx::Snapshot& snapshot,
                                  std::optional<std::size_t> selected) {
    auto step = kova::core::propose_work_step(request, kova::core::LocalNow{}, snapshot,
                                              selected.has_value(), selected.value_or(0), planner);
    return step ? std::expected<kova::core::ContextualProposal, wl::WorkLaneFailure>(*step)
                : std::unexpected(wl::WorkLaneFailure::General);
  };
  const auto step = wl::generate(store, brain, std::move(outcome), cancel);
  const auto& action = as<wl::BrainAction>(step);
  EXPECT_TRUE(std::holds_alternative<kova::core::PlannedCommand>(action.step.v));
  // The single scripted answer was enough: the brain is asked once and its answer is taken without
  // a second try.
  EXPECT_EQ(planner.requests().size(), 1U);
}

// The brain's answer without a proposal fails the step only after the stop
// and the still-current checks; a brain error fails it at once.
TEST_F(WorkLane, AnAnswerWithoutAProposalIsCheckedForAStopAndAChangeFirst) {
  wl::Controller unreachable{wl::WorkerSetup{c::WorkerPaths{
      dir.path() / "no-such-program", folder.folder, folder.trust, dir.path() / "floors.json"}}};
  enum class Meanwhile { Nothing, Stop, NewEvent };
  struct Case {
    const char* name;
    bool answered;
    Meanwhile meanwhile;
    std::size_t outcome;
    std::optional<cx::RefusalReason> refusal;
    std::optional<wl::WorkLaneFailure> failure;
  };
  // The indexes are taken from real outcomes and not written as numbers, so the table stays right
  // if the alternatives are reordered.
  const std::size_t kRefused = wl::WorkLaneOutcome{wl::Refused{}}.v.index();
  const std::size_t kStopped = wl::WorkLaneOutcome{wl::Stopped{}}.v.index();
  const std::size_t kFailed = wl::WorkLaneOutcome{wl::Failed{}}.v.index();
  const Case cases[] = {
      {"no proposal", true, Meanwhile::Nothing, kFailed, std::nullopt,
       wl::WorkLaneFailure::General},
      {"no proposal, stopped meanwhile", true, Meanwhile::Stop, kStopped, std::nullopt,
       std::nullopt},
      {"no proposal, a new event meanwhile", true, Meanwhile::NewEvent, kRefused,
       cx::RefusalReason::Stale, std::nullopt},
      {"a brain error, stopped meanwhile", false, Meanwhile::Stop, kFailed, std::nullopt,
       wl::WorkLaneFailure::ModelUnavailable},
  };
  // Each case asks through the unreachable worker, which gives an outcome without a proposal, and
  // then lets the brain change something while it is being asked.
  for (const Case& each : cases) {
    // The case before may have left the flag set, and the new item could then be neither created
    // nor asked about as intended.
    cancel = false;
    const w::Work work = created(std::string("Выбрать подарок: ") + each.name);
    auto outcome = unreachable.execute(
        store, wl::WorkRequest{wl::AskRequest{work.id, next_request(), "Что подарить?"}}, cancel);
    ASSERT_TRUE(std::holds_alternative<wl::Unproposed>(outcome.v)) << each.name;
    // Runs inside `generate`, after the question was recorded and before the checks on the answer.
    // What it does here therefore falls exactly between the two.
    const wl::BrainStep brain = [&](auto&&...) {
      if (each.meanwhile == Meanwhile::Stop) cancel = true;
      if (each.meanwhile == Meanwhile::NewEvent) {
        // A flag of its own for the nested question, so that it does not depend on the one that
        // belongs to the step under test.
        std::atomic<bool> running{false};
        const std::size_t before = events(work).size();
        (void)unreachable.execute(
            store, wl::WorkRequest{wl::AskRequest{work.id, next_request(), "А ещё?"}}, running);
        // Makes sure that the nested question did add an event. Without it, the expected Stale
        // refusal would have no cause.
        EXPECT_GT(events(work).size(), before) << each.name;
      }
      using Step =
          std::expected<std::optional<kova::core::ContextualProposal>, wl::WorkLaneFailure>;
      // An empty value means that the brain answered without a proposal; an error means that it
      // failed. Only the first goes on to the stop and change checks, so the last case fails with
      // ModelUnavailable although the flag is set.
      return each.answered ? Step(std::nullopt)
                           : Step(std::unexpected(wl::WorkLaneFailure::ModelUnavailable));
    };
    const auto step = wl::generate(store, brain, std::move(outcome), cancel);
    // Fatal, since the reads below pick an alternative with `std::get` and would throw on a
    // different one.
    ASSERT_EQ(step.v.index(), each.outcome) << each.name;
    if (each.refusal) {
      EXPECT_EQ(std::get<wl::Refused>(step.v).reason, *each.refusal) << each.name;
    }
    if (each.failure) {
      EXPECT_EQ(std::get<wl::Failed>(step.v).reason, *each.failure) << each.name;
    }
  }
  cancel = false;
}

TEST(WorkerSetup, EachMissingPieceFailsTheStepForItsOwnReason) {
  using Self = std::expected<std::filesystem::path, std::error_code>;
  using Data = std::expected<std::filesystem::path, kova::os::DataDirError>;
  struct Case {
    const char* name;
    Self self;
    Data data;
    std::optional<wl::WorkLaneFailure> failure;
  };
  const Data data = std::filesystem::path("/data");
  // The rows fail at successive points. "kovad" has no folder at all; "MacOS/kovad" has one, but
  // nothing above it from which to reach a resources folder. The data folder is unknown only where
  // the executable's path is good, so that its own reason shows.
  const Case cases[] = {
      {"unreadable executable", std::unexpected(std::make_error_code(std::errc::permission_denied)),
       data, wl::WorkLaneFailure::General},
      {"no folder", std::filesystem::path("kovad"), data, wl::WorkLaneFailure::ModelUnavailable},
      {"no resources", std::filesystem::path("MacOS/kovad"), data,
       wl::WorkLaneFailure::ModelUnavailable},
      {"unknown data folder", std::filesystem::path("/opt/kova/kovad"),
       std::unexpected(kova::os::DataDirError::NoHomeFolder), wl::WorkLaneFailure::Malformed},
      {"installed", std::filesystem::path("/opt/kova/kovad"), data, std::nullopt},
  };
  for (const Case& each : cases) {
    const auto setup = wl::lane_steps::worker_setup(each.self, each.data);
    if (each.failure) {
      ASSERT_FALSE(setup.has_value()) << each.name;
      EXPECT_EQ(setup.error(), *each.failure) << each.name;
      continue;
    }
    ASSERT_TRUE(setup.has_value()) << each.name;
    // The program and the trust file lie beside the executable, while the version floors go to the
    // data folder.
    EXPECT_EQ(setup->paths.program, "/opt/kova/kova-model-host");
    EXPECT_EQ(setup->paths.trust_file, "/opt/kova/model-bundle-trust.json");
    EXPECT_EQ(setup->paths.floors_file, "/data/model-version-floors.json");
  }
}

// An item for functions that need no store: its id is nil, it has no project, no constraints and
// no criteria, and its goal is the single word "Цель".
w::Work sample_work() {
  return w::Work{.id = {},
                 .revision = 1,
                 .goal = w::Goal{*w::WorkText::try_new("Цель"), std::nullopt, {}, {}},
                 .state = w::WorkState::Active,
                 .links = {},
                 .assessments = {},
                 .training_consent = false};
}

// Fixes everything but the entities and the candidates, so two snapshots made here can differ in
// nothing else.
cx::Snapshot snapshot_of(std::vector<cx::Entity> entities, std::vector<cx::Candidate> candidates) {
  return cx::Snapshot{.version = cx::kSnapshotVersion,
                      .work = sample_work(),
                      .sequence = 0,
                      .query = "q",
                      .entities = std::move(entities),
                      .relations = {},
                      .events = {},
                      .candidates = std::move(candidates),
                      .work_choices = {},
                      .omissions = {},
                      .budget = {}};
}

TEST(CandidateAgreement, FollowsTheRuleForStatesAndRequiredEntities) {
  // Entities differ only in their key, which is what lets the comparison recognise one after its
  // position has changed.
  const auto entity = [](std::string key) {
    return cx::Entity{.source = cx::Source{.key = std::move(key),
                                           .origin = cx::Origin{cx::Origin::Code{"a.rs", 1, 1}},
                                           .authority = cx::Authority{cx::Authority::Work{}},
                                           .project = std::nullopt,
                                           .digest = {},
                                           .window = {},
                                           .observed_at = {},
                                           .expires_at = {}},
                      .text = "x",
                      .token_count = 1};
  };
  const auto candidate = [](cx::CandidateState state, std::vector<std::uint16_t> requires_) {
    return cx::Candidate{.id = "c",
                         .description = "шаг",
                         .action = cx::CandidateAction{cx::CandidateAction::Generate{}},
                         .state = state,
                         .requires_ = std::move(requires_),
                         .after = {}};
  };
  using S = cx::CandidateState;
  struct Case {
    const char* name;
    cx::Candidate sent;
    std::vector<std::string> prepared_keys;
    cx::Candidate prepared;
    bool agree;
  };
  // Ready may become Waiting, but not the reverse. Required entities are compared by what they
  // name: {0, 1} over a and b, with a dropped, leaves b, and {0} over the prepared list is b too,
  // so they agree. An index past the end is left out, so {1, 9} and {1, 7} both mean b. Order
  // still counts: a, b is not b, a.
  const std::vector<Case> cases = {
      {"ready to waiting", candidate(S::Ready, {}), {"a", "b"}, candidate(S::Waiting, {}), true},
      {"waiting to ready", candidate(S::Waiting, {}), {"a", "b"}, candidate(S::Ready, {}), false},
      {"ready to succeeded",
       candidate(S::Ready, {}),
       {"a", "b"},
       candidate(S::Succeeded, {}),
       false},
      {"a dropped entity", candidate(S::Ready, {0, 1}), {"b"}, candidate(S::Ready, {0}), true},
      {"out of range ignored",
       candidate(S::Ready, {1, 9}),
       {"a", "b"},
       candidate(S::Ready, {1, 7}),
       true},
      {"reordered", candidate(S::Ready, {0, 1}), {"a", "b"}, candidate(S::Ready, {1, 0}), false},
  };
  for (const Case& kase : cases) {
    const cx::Snapshot sent = snapshot_of({entity("a"), entity("b")}, {kase.sent});
    std::vector<cx::Entity> kept;
    for (const std::string& key : kase.prepared_keys) kept.push_back(entity(key));
    const cx::Snapshot prepared = snapshot_of(std::move(kept), {kase.prepared});
    EXPECT_EQ(wl::candidates_agree(sent, prepared), kase.agree) << kase.name;
  }
  cx::Snapshot after = snapshot_of({}, {candidate(S::Ready, {})});
  // The `after` list is held to its order as well: the two snapshots have equal states and
  // requirements and differ only in {0, 1} against {1, 0}.
  after.candidates[0].after = {0, 1};
  cx::Snapshot reordered = after;
  reordered.candidates[0].after = {1, 0};
  EXPECT_FALSE(wl::candidates_agree(after, reordered));
  EXPECT_TRUE(wl::candidates_agree(snapshot_of({}, {}), snapshot_of({}, {})));
}

TEST(CodingGoal, QuotesEscapedTextsAndKeepsTheLengthRule) {
  w::Work work = sample_work();
  // A step and a query that both repeat the goal add nothing, so just the goal is left. The sample
  // item has no criteria, so that part is missing too.
  EXPECT_EQ(wl::coding_goal_text(work, "Цель", "Цель"), "Цель: «Цель»");
  work.goal.constraints = {*w::WorkText::try_new("без\x1b"), *w::WorkText::try_new("тихо")};
  EXPECT_EQ(wl::coding_goal_text(work, "шаг\nдва", "запрос"),
            "Цель: «Цель»; Следующий шаг: «шаг\\nдва»; Запрос: «запрос»; "
            "Ограничения: «без\\u{1b}»; «тихо»");
  EXPECT_TRUE(wl::coding_goal_fits(std::string(4096, 'a')));
  EXPECT_FALSE(wl::coding_goal_fits(std::string(4097, 'a')));
  // The limit counts characters, not bytes: 4095 letters and one "я" are 4096 characters in 4097
  // bytes and still fit, while one letter more does not.
  EXPECT_TRUE(wl::coding_goal_fits(std::string(4095, 'a') + "я"));
  EXPECT_FALSE(wl::coding_goal_fits(std::string(4096, 'a') + "я"));
  EXPECT_FALSE(wl::coding_goal_fits(" a"));
  // A raw tab is refused even in the middle. `coding_goal_text` writes control characters out, so
  // a goal that it made does not fail here for that reason.
  EXPECT_FALSE(wl::coding_goal_fits("a\tb"));
  // The agent's own goal rule decides: an edge blank outside ASCII is not
  // trimmed either, and the handoff would refuse such a goal.
  EXPECT_FALSE(wl::coding_goal_fits("a\u2003"));
  EXPECT_FALSE(wl::coding_goal_fits("\u00a0a"));
}

}  // namespace work_lane_test

namespace work_lane_test {

TEST(WorkQuery, AGoalInAnyCaseNeverAnIdentifier) {
  w::Work trip = sample_work();
  trip.id = kova::contracts::WorkId{*Uuid::parse_canonical("aaaaaaaa-0000-4000-8000-000000000001")};
  trip.goal.description = *w::WorkText::try_new("Поездка в Казань");
  // Starts as a copy and then gets another id and the same goal in other letter case, so a query
  // in lower case has to find both.
  w::Work other = trip;
  other.id =
      kova::contracts::WorkId{*Uuid::parse_canonical("bbbbbbbb-0000-4000-8000-000000000002")};
  other.goal.description = *w::WorkText::try_new("ПОЕЗДКА в казань");
  const std::vector<w::Work> works = {trip, other};
  const struct {
    const char* query;
    std::size_t found;
  } cases[] = {
      {"поездка в казань", 2},
      {"Поездка в Казань ", 0},
      {"aaaaaaaa-0000-4000-8000-000000000001", 0},
      {"AAAAAAAA-0000-4000-8000-000000000001", 0},
      {"aaaaaaaa", 0},
  };
  for (const auto& kase : cases) {
    EXPECT_EQ(wl::work_items_matching(works, kase.query).size(), kase.found) << kase.query;
  }
}

TEST(WorkLaneTextLookups, OwnerLabelAndAnchorLine) {
  // Without a record the label is a fixed word; with one it is the canonical text of the record's
  // id, the last field below.
  EXPECT_EQ(wl::owner_label(nullptr), "owner");
  wl::ProposalRecord record{
      snapshot_of({}, {}),
      cx::Proposal{.snapshot_binding = {},
                   .model_digest = {},
                   .decision = cx::Decision{cx::Decision::Clarify{}},
                   .confidence_ppm = 0,
                   .cited_refs = {},
                   .unresolved = {}},
      {},
      {},
      *kova::contracts::Uuid::parse_canonical("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0")};
  EXPECT_EQ(wl::owner_label(&record), "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");

  // The expected starts are byte offsets. The first line has twelve Cyrillic letters of two bytes,
  // a space and a line break, 26 bytes in all; the second takes 13, so the third starts at 39; the
  // third takes 15, so the fourth starts at 54.
  const std::string text = "первая строка\nfn main() {}\nstruct PARSER;\nparser_state = 1\n";
  const struct {
    std::optional<std::string_view> query;
    std::size_t fallback;
    std::size_t start;
  } cases[] = {
      {std::nullopt, 1200, 1200},  // no query: the fallback, even past the end
      {"go fix parser", 7, 39},    // "go" is too short; PARSER matches parser
      {"Parser", 0, 39},
      {"a b, c! ok", 9, 0},          // no word of three bytes
      {"строка", 5, 0},              // the first line: 0 as for no match
      {"да main", 0, 26},            // "да" is a word (four bytes), "main" matches
      {"one two three main", 0, 0},  // only the first three words
      {"state", 0, 54},
  };
  // "go fix parser" skips "go", finds no "fix", and stops at the first line with "parser" in any
  // case, 39 and not 54. The fallback counts only when there is no query: "a b, c! ok" has no
  // usable word and gives 0, not 9. "state" matches inside `parser_state`.
  for (const auto& kase : cases) {
    EXPECT_EQ(wl::anchor_line(kase.query, kase.fallback, text), kase.start)
        << kase.query.value_or("<none>");
  }
}

}  // namespace work_lane_test
