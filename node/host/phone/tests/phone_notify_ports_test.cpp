// The phone's actions and approvals on a real store: done and snooze
// through the day-intent road, a push-to-talk line that changes nothing,
// and the operations waiting for confirmation that the phone notifier
// offers and the phone decides.
#include "phone_notify_ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "effects_test_support.h"
#include "kova/contracts/phone.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/task_operations.h"
#include "kova/phone_module/module.h"
#include "kova/store/testing/new_store.h"
#include "kova/task_storage/reads.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace phone_notify_ports_test {

using namespace kova;
using namespace kova::node_host;
namespace cd = contracts::day;
namespace cp = contracts::phone;
using contracts::Timestamp;
using contracts::Uuid;
using namespace std::chrono_literals;

// 2026-12-21T11:00:00Z, 14:00 at +03:00.
Timestamp actions_at(std::int64_t seconds) {
  return *Timestamp::from_parts(1'797'850'800 + seconds, 0);
}
const contracts::CivilDate kActionsDay = *contracts::CivilDate::from_ymd(2026, 12, 21);
// The offset is in seconds: 3 * 3600 puts the zero instant at 14:00 local time, so a due time of
// actions_at(1800) reads as 14:30 on the phone.
const core::LocalNow kActionsNow{actions_at(0), 3 * 3600};
// A plain function, so that its address can be handed over as a clock; it stands five seconds
// after the moment of kActionsNow.
Timestamp actions_clock() noexcept {
  return actions_at(5);
}

// `n` must be a single digit from 0 to 9. The literal ends in eleven digits of a twelve-digit
// group, so 1 completes it, while 10 would make thirteen and no canonical UUID. Fixed task ids
// also keep the ids of a test's tasks the same from run to run.
contracts::TaskId actions_task(std::uint8_t n) {
  return contracts::TaskId(
      *Uuid::parse_canonical("7a000000-0000-4000-8000-00000000000" + std::to_string(n)));
}

// A fresh store for each test, with the phone settings and the diagnostic log in the same
// temporary folder. `dir` is declared before `store` because members are destroyed in reverse
// order: the database handle goes first, the folder after it.
struct PhoneActionsRig : ::testing::Test {
  kova::testkit::TempDir dir;
  store::SqliteStore store = *store::testing::open_new_store(dir.file("kova.sqlite3"));

  // Creates the task the way a manual request would, through the dispatcher and not by writing a
  // row. The intent id is new on each call, while the task id follows from `n`, so task(n) can
  // find the row later.
  void create(std::uint8_t n, const char* title, Timestamp due) {
    const tasks::presentation::TaskRequest request{
        cd::Intent{cd::CreateTaskIntent{Uuid::new_v4(), *cd::TaskTitle::try_new(title), due,
                                        std::nullopt, std::nullopt}},
        tasks::day::PlanningTarget{actions_task(n), kActionsDay}};
    const session::DomainOutcome done =
        dispatch_task_request(store, request, types::OperationOrigin::manual(), actions_at(1));
    // ASSERT leaves only this helper: the test body that called it runs on with the failure
    // recorded.
    ASSERT_TRUE(std::holds_alternative<session::DomainOutcome::Finished>(done.v));
  }
  // Precondition: create(n) has succeeded. The result is nested: the outer level is empty when the
  // read itself failed, the inner one when there is no such task.
  cd::TaskProjection task(std::uint8_t n) {
    auto read = store.with_connection([&](sql::Connection& db) {
      return task_storage::read_task_projection_v4(db, actions_task(n));
    });
    EXPECT_TRUE(read && *read);
    return **read;
  }
  // Asks the engine by intent id, not by operation id. The outer level tells whether the lookup
  // worked and the inner one whether an operation was found; a failure of either gives false.
  bool journal_has_intent(const Uuid& intent) {
    return with_host_engine(store, [&](const engine::OperationEngine& engine) {
      auto status = engine.operation_status(engine::ByIntent{intent});
      return status.has_value() && status->has_value();
    });
  }
  // Reads the whole log again on each call, so a string taken earlier does not show events written
  // after it.
  std::string diag_log() { return testkit::read_file(dir.path() / "diag" / "events.jsonl"); }
  // Pairing settings in "phone.json" whose service is `pairing`.
  bool pair_with(const http::testing::LoopbackServer& pairing) {
    // The loopback server speaks plain HTTP, hence allowInsecureHttp. Its address is known only
    // once the server is running, so the server must exist before the settings are written.
    return testkit::write_file(
        dir.path() / "phone.json",
        R"({"pbxBaseUrl": ")" + pairing.url("/") +
            R"(", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})");
  }
};

// Both tasks fall due at the same time, so the title is what tells them apart. The last field of
// Task picks the action: false snoozes, true completes.
TEST_F(PhoneActionsRig, DoneAndSnoozeGoThroughTheDayIntentRoadWithDerivedIntentIds) {
  create(1, "позвонить маме", actions_at(1800));
  create(2, "купить хлеб", actions_at(1800));
  using Task = phone_host::ActionEvent::Task;

  // Snooze moves 14:30 to 14:40; done completes. Golden values of
  // tools/phone_action_ids.py.
  EXPECT_TRUE(phone_notify::apply_task_action(
      store, dir.path(), Task{"позвонить маме", "14:30", false}, kActionsNow, &actions_clock));
  // Ten minutes are added to the due time, not to the present moment: 1800 + 600 = 2400 seconds,
  // which is 14:40. Counted from the present it would have been about 14:10.
  EXPECT_EQ(task(1).due_at, actions_at(2400));
  // The id is written out as a constant, so a change in how it is derived fails here even when the
  // snooze itself still works.
  EXPECT_TRUE(journal_has_intent(*Uuid::parse_canonical("267cfdf2-7a37-5d08-80ee-e09aee424e11")));
  EXPECT_TRUE(phone_notify::apply_task_action(store, dir.path(), Task{"купить хлеб", "14:30", true},
                                              kActionsNow, &actions_clock));
  EXPECT_EQ(task(2).state, cd::TaskState::Completed);
  EXPECT_TRUE(journal_has_intent(*Uuid::parse_canonical("bf759eab-09bc-5c6f-8aed-9b0bc2bc1e19")));

  // The phone still shows the old time: nothing matches any more.
  EXPECT_FALSE(phone_notify::apply_task_action(
      store, dir.path(), Task{"позвонить маме", "14:30", false}, kActionsNow, &actions_clock));
  // Still 14:40: a repeated press that found the task again would have moved it on to 3000
  // seconds, 14:50.
  EXPECT_EQ(task(1).due_at, actions_at(2400));
  // Read after both snoozes, so that one copy of the log holds the applied line and the no_match
  // line.
  const std::string log = diag_log();
  EXPECT_NE(log.find(R"("event":"phone.action","action":"snooze","outcome":"applied")"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(R"("event":"phone.action","action":"snooze","outcome":"no_match")"),
            std::string::npos);
}

// A write into the phone's reminders left waiting for the user's decision.
Uuid awaiting_write(store::SqliteStore& store, const std::string& title) {
  // The event id is used twice, in the intent and in the domain context of the dispatch, so that
  // both speak of the same reminder.
  const Uuid event = Uuid::new_v4();
  const contracts::Intent intent{cp::Intent{cp::PhoneStoreWriteIntent{
      .intent_id = Uuid::new_v4(),
      .event_id = event,
      .what = cp::PhoneStoreWhat{cp::StoreReminder{cp::ReminderPayload{
          .title = *cp::PhoneStoreTitle::try_new(title), .due = std::nullopt}}}}}};
  // The operation id is chosen here and not taken from the outcome; this is how the caller can
  // later ask for, or decide on, exactly this operation.
  const Uuid operation = Uuid::new_v4();
  with_host_engine(store, [&](const engine::OperationEngine& engine) {
    auto outcome = engine.dispatch_intent_with_origin(
        types::OperationOrigin::manual(), intent,
        {.domain = phone_module::store_write_context(event),
         .operation_id = operation,
         .plan_id = Uuid::new_v4(),
         .planned_at = SystemRuntime::system_now().truncated_to_millis()});
    // Everything the callers test rests on this outcome: the write must stop at the confirmation
    // and not run at once.
    EXPECT_TRUE(outcome && std::holds_alternative<engine::AwaitingConfirmationOutcome>(outcome->v));
  });
  return operation;
}

// Folds the engine's answer into one value to compare with AwaitingConfirmation. Unknown covers a
// failed lookup and an operation that was not found. Failed stands for any answer that is no
// longer pending, however it ended, so it must not be read as a real failure.
contracts::OperationState actions_state(store::SqliteStore& store, const Uuid& operation) {
  return with_host_engine(store, [&](const engine::OperationEngine& engine) {
    auto status = engine.operation_status(engine::ByOperation{operation});
    if (!status || !*status) return contracts::OperationState::Unknown;
    const auto* pending = std::get_if<contracts::PendingOperation>(&(*status)->v);
    return pending ? pending->state : contracts::OperationState::Failed;  // ended
  });
}

// Five operations against a limit of four pushes show two things: the newest are offered first,
// and a decision counts only for an operation that was offered.
TEST_F(PhoneActionsRig, FiveWaitingOperationsGiveFourPushesAndOnlyOfferedOnesAreDecided) {
  // Kept in order of creation: index 0 is the oldest and index 4 the newest, which the checks
  // below depend on.
  std::vector<Uuid> waiting;
  for (int i = 0; i < 5; ++i)
    waiting.push_back(awaiting_write(store, "Купить хлеб " + std::to_string(i)));

  http::testing::LoopbackServer pairing{http::testing::LoopbackServer::Plain{}};
  ASSERT_TRUE(pair_with(pairing));
  pairing.answer(
      {.status = 200, .body = R"([{"sip_username": "phone-1", "last_register_at": "today"}])"});
  // Only the ports this test needs are set by hand, with the approvals and decisions going to the
  // real store.
  phone_host::NotifyPorts ports;
  // The real clock, because awaiting_write plans its operations at system time; the fixed 2026
  // moment of the other tests would not agree with them.
  ports.local_now = [] { return core::LocalNow{SystemRuntime::system_now(), 0}; };
  ports.pending_approvals = [this] {
    return phone_notify::pending_approvals(store, SystemRuntime::system_now());
  };
  // The decision's thread is not joined: it holds a store handle of its own.
  ports.decide = [store = store](const contracts::OperationId& operation, bool approved) {
    phone_notify::apply_decision(store, operation, approved, SystemRuntime::system_now());
  };
  phone_host::default_pairing_ports(ports);
  // Declared before the worker, which keeps its address, and therefore destroyed after it.
  sip::ManualTimers clock;
  phone_host::NotifyWorker worker(dir.path(), store, std::move(ports), &clock);
  // No phone notice is passed, so this cycle does only the notifier's own work, including the
  // approval pushes.
  worker.cycle(std::nullopt);

  std::vector<std::string> offered;
  // The server records each request of the cycle, so the pushes are picked out by their collapse
  // key.
  for (const auto& r : pairing.requests()) {
    if (r.body.find(R"("collapse_key":"approval")") != std::string::npos) offered.push_back(r.body);
  }
  // ASSERT and not EXPECT, since the next check indexes the first element.
  ASSERT_EQ(offered.size(), 4U);
  // The newest operation, "Купить хлеб 4", is pushed first, with its own operation id in the
  // payload; that id is what the phone sends back with its decision.
  EXPECT_NE(offered[0].find(R"("payload":{"body":"Купить хлеб 4","kind":"approval","operation":")" +
                            waiting[4].to_string() + R"(","title":"Напоминание"})"),
            std::string::npos)
      << offered[0];
  const std::string log = diag_log();
  const std::string dropped = R"("event":"phone.approval_push","outcome":"dropped")";
  // Counts the dropped lines one by one, since finding a single match would not tell one from
  // several. Five waiting less four offered leaves one.
  std::size_t held_back = 0;
  for (std::size_t at = log.find(dropped); at != std::string::npos;
       at = log.find(dropped, at + 1)) {
    ++held_back;
  }
  EXPECT_EQ(held_back, 1U) << log;

  // The oldest was held back: the phone's decision on it changes nothing.
  const auto decide = [&](const Uuid& operation, bool approved) {
    worker.cycle(phone_host::PhoneNotice{phone_host::PhoneNotice::Action{
        {phone_host::ActionEvent::Decision{operation.to_string(), approved}}}});
  };
  decide(waiting[0], true);
  EXPECT_EQ(actions_state(store, waiting[0]), contracts::OperationState::AwaitingConfirmation);
  // An offered one is confirmed through the engine (on a thread of its
  // own); with no phone lanes here its write then ends unknown.
  decide(waiting[4], true);
  // The decision runs on another thread, so the state is polled: at most 1000 sleeps of 10 ms,
  // about ten seconds, and the loop ends as soon as the state changes.
  for (int i = 0; i < 1000 && actions_state(store, waiting[4]) ==
                                  contracts::OperationState::AwaitingConfirmation;
       ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(actions_state(store, waiting[4]), contracts::OperationState::AwaitingConfirmation);
  // Looked at again after the other decision has gone through, so a late effect on the held-back
  // operation would show as well.
  EXPECT_EQ(actions_state(store, waiting[0]), contracts::OperationState::AwaitingConfirmation);
}

TEST_F(PhoneActionsRig, ACallThePhoneAsksForNeedsTheUsersOwnAccount) {
  // Pairing settings without an own SIP account: the reviewed call to a
  // number is refused before anything is journaled.
  ASSERT_TRUE(testkit::write_file(
      dir.path() / "phone.json",
      R"({"pbxBaseUrl": "http://127.0.0.1:9/", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})"));
  // Made after the settings file has been written, so the ports find it in the folder.
  const phone_host::NotifyPorts ports = phone_notify::ports(store, dir.path());
  // Calling an empty std::function throws, so the port must be set before the refusal can be
  // tested.
  ASSERT_TRUE(ports.place_call);
  // The test chooses the intent id, which lets it ask the journal about this very call after the
  // refusal.
  const Uuid intent = Uuid::new_v4();
  EXPECT_FALSE(ports.place_call("+79991234567", intent));
  EXPECT_FALSE(journal_has_intent(intent));
}

TEST_F(PhoneActionsRig, ThePhonesMediaCommandsRunAsComputerOperationsFromTheNotifier) {
  http::testing::LoopbackServer pairing{http::testing::LoopbackServer::Plain{}};
  ASSERT_TRUE(pair_with(pairing));
  // The test keeps its own share of the adapter, because the ports that hold the other one are
  // moved into the worker.
  auto adapter = std::make_shared<node_host::testing::RecordingAdapter>();
  phone_host::NotifyPorts ports =
      phone_notify::ports(store, dir.path(),
                          PhoneMediaPorts{.volume = [] { return std::optional<std::uint8_t>(95); },
                                          .native = NativeEffects{dir.path(), adapter}});
  // A successful read with no events, which is not the same as std::nullopt. It also keeps the
  // test away from any real calendar.
  ports.read_events = [](Timestamp, Timestamp) {
    return std::optional(std::vector<contracts::calendar::CalendarEvent>{});
  };
  ports.local_now = [] { return core::LocalNow{SystemRuntime::system_now(), 0}; };
  sip::ManualTimers clock;
  phone_host::NotifyWorker worker(dir.path(), store, std::move(ports), &clock);

  struct Case {
    phone_sip::MediaCommand command;
    const char* line;
  };
  const Case cases[] = {
      {phone_sip::MediaCommand::VolUp, R"("action":{"media":"vol_up"},"outcome":"applied")"},
      {phone_sip::MediaCommand::Pause, R"("action":{"media":"pause"},"outcome":"applied")"},
      {phone_sip::MediaCommand::Mute, R"("action":{"media":"mute"},"outcome":"applied")"},
  };
  std::size_t reached = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    // The answer is set up before the cycle that will ask for it; the empty list means no phone is
    // registered, which must not stop the command.
    pairing.answer({.status = 200, .body = "[]"});
    worker.cycle(phone_host::PhoneNotice{
        phone_host::PhoneNotice::Action{{phone_host::ActionEvent::Media{k.command}}}});
    // Exactly one native request per command: the total must be 1 after the first, 2 after the
    // second and 3 after the third.
    EXPECT_EQ(adapter->requests.size(), ++reached);
    // The log grows over the loop, but each expected line names its own command, so an earlier
    // round cannot satisfy a later one.
    EXPECT_NE(diag_log().find(k.line), std::string::npos) << diag_log();
  }
}

TEST_F(PhoneActionsRig, APushToTalkLineFromThePhoneIsRecordedAsMatchingNothingAndDoesNothingElse) {
  http::testing::LoopbackServer pairing{http::testing::LoopbackServer::Plain{}};
  ASSERT_TRUE(pair_with(pairing));
  // One phone is registered, so the check for no pushes does not pass merely for want of a
  // receiver.
  pairing.answer(
      {.status = 200, .body = R"([{"sip_username": "phone-1", "last_register_at": "today"}])"});
  for (int i = 0; i < 12; ++i) pairing.answer({.status = 200, .body = "{}"});
  phone_host::NotifyPorts ports = phone_notify::ports(store, dir.path());
  ports.read_events = [](Timestamp, Timestamp) {
    return std::optional(std::vector<contracts::calendar::CalendarEvent>{});
  };
  ports.local_now = [] { return core::LocalNow{SystemRuntime::system_now(), 3 * 3600}; };
  sip::ManualTimers clock;
  phone_host::NotifyWorker worker(dir.path(), store, std::move(ports), &clock);
  // Counts the "say" lines with one outcome. The closing quote is part of the search text, so an
  // outcome that merely begins with the same word is not counted.
  const auto said = [&](std::string_view outcome) {
    const std::string log = diag_log();
    const std::string line = std::string(R"("event":"phone.action","action":"say","outcome":")") +
                             std::string(outcome) + '"';
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
      ++count;
    }
    return count;
  };
  // Counts the recorded requests that would tell the phone an action was done.
  const auto done_pushes = [&] {
    const std::vector<http::testing::RecordedRequest> requests = pairing.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const http::testing::RecordedRequest& r) {
                           return r.body.find(R"("kind":"done")") != std::string::npos;
                         });
  };

  // Lines with a recording verb and a title as much as any other: one
  // "no_match" each, no task on this computer and no push to the phone.
  const char* const lines[] = {
      "Кова, запиши задачу: купить молоко",
      "запиши купить хлеб",
      "напомни мне позвонить врачу",
      "позвони маме",
  };
  std::size_t sent = 0;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    worker.cycle(phone_host::PhoneNotice{
        phone_host::PhoneNotice::Action{{phone_host::ActionEvent::Say{line}}}});
    // The count must grow by exactly one per line, 1 to 4 over the loop, so both a missing and a
    // doubled record fail.
    EXPECT_EQ(said("no_match"), ++sent) << diag_log();
    EXPECT_EQ(said("applied") + said("failed"), 0U) << diag_log();
    // The tasks are read afresh in each round, so a line that did create a task is named by
    // SCOPED_TRACE.
    const auto read = read_tasks(store);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->empty());
    EXPECT_EQ(done_pushes(), 0);
  }
}

TEST_F(PhoneActionsRig, TheMorningPlanIsSaidFromTheSnapshotTheNotifierPublished) {
  create(1, "позвонить маме", actions_at(1800));
  http::testing::LoopbackServer pairing{http::testing::LoopbackServer::Plain{}};
  ASSERT_TRUE(pair_with(pairing));
  pairing.answer({.status = 200, .body = "[]"});
  phone_host::NotifyPorts ports = phone_notify::ports(store, dir.path());
  ports.read_events = [](Timestamp, Timestamp) {
    return std::optional(std::vector<contracts::calendar::CalendarEvent>{});
  };
  // The clock stands at 14:00 of the day the task is planned for, so the task due at 14:30 is
  // still ahead.
  ports.local_now = [] { return kActionsNow; };
  // Shared by the test and the worker: the worker publishes into it, and morning_plan_line reads
  // from it.
  auto status = std::make_shared<phone_host::NotifierStatus>();
  // Before the first cycle nothing has been published, so there is no line at all, not a greeting
  // with an empty plan.
  EXPECT_EQ(phone_notify::morning_plan_line(*status), std::nullopt);
  sip::ManualTimers clock;
  phone_host::NotifyWorker worker(dir.path(), store, std::move(ports), &clock, status);
  worker.cycle(std::nullopt);
  // No phone took the snapshot, yet it was planned: the plan is said.
  EXPECT_EQ(phone_notify::morning_plan_line(*status), "Доброе утро. План: 14:30 — позвонить маме.");
}

}  // namespace phone_notify_ports_test
