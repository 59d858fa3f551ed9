// The phone notifier's cycles on virtual time against a loopback pairing
// service, with real tasks in a real store and scripted calendar events.
#include "kova/phone_host/notify.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kova/contracts/day.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/testing/new_store.h"
#include "kova/task_schema/delivery.h"
#include "kova/task_storage/reads.h"
#include "kova/tasks/planning.h"
#include "kova/tasks_module/module.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/threads.h"
#include "supervisor_bench.h"

namespace notify_test {

namespace c = kova::contracts;
namespace cd = kova::contracts::day;
namespace host = kova::phone_host;
namespace engine = kova::engine;
using c::Timestamp;
using c::Uuid;
using kova::http::testing::LoopbackServer;
using kova::http::testing::RecordedRequest;
using namespace std::chrono_literals;

// 2026-12-21T11:00:00Z, 14:00 in Moscow (+03:00).
constexpr std::int64_t kNoon = 1'797'850'800;
// Offset in seconds, so `kNoon` reads as 14:00 local. The expected times in the pushes below are
// all in this local time.
constexpr std::int32_t kMoscow = 3 * 3600;
// Every moment in these tests is an offset from 14:00 local: `notify_at(-60)` is 13:59,
// `notify_at(1800)` is 14:30.
Timestamp notify_at(std::int64_t seconds) {
  return *Timestamp::from_parts(kNoon + seconds, 0);
}
// The local day of `kNoon`. Tasks are planned and fired under this day, so offsets that cross
// local midnight would no longer match it.
const c::CivilDate kNotifyDay = *c::CivilDate::from_ymd(2026, 12, 21);

// The function-local statics make the registration happen once per process however many fixtures
// are built, and before the core services object is constructed. The check of `installed` is
// repeated on each call, so a failed registration shows in every test that uses the rig.
const engine::CoreServices& notify_core() {
  static const bool installed = kova::core::register_domain(kova::tasks_module::module());
  EXPECT_TRUE(installed);
  static const engine::SystemCoreServices core;
  return core;
}

// One registered phone. Its `last_register_at` is not a timestamp, and pushes still go to it in
// the tests that queue this answer.
constexpr const char* kClients = R"([{"sip_username": "phone-1", "last_register_at": "today"}])";

// Joins a real SQLite store, a loopback pairing service and one worker whose cycles run on the
// test's own thread. When `cycle` returns, the requests, store rows and log lines of that cycle
// are there to be checked without waiting.
struct NotifyRig : ::testing::Test {
  NotifyRig() {
    (void)notify_core();
    write_settings(pairing.url("/"));
    host::NotifyPorts ports;
    // A failed read is passed on as no value and not as an empty list, so the worker can tell a
    // broken store from a day without tasks.
    ports.read_tasks = [this]() -> std::optional<std::vector<cd::TaskProjection>> {
      auto read = store.with_connection(
          [](kova::sql::Connection& db) { return kova::task_storage::read_all_current_tasks(db); });
      if (!read) return std::nullopt;
      return *read;
    };
    // The asked range is ignored: the worker gets all scripted events and has to sort out by
    // itself which of them matter now. The lambdas capture `this`, so a test changes what the next
    // cycle sees by assigning the members.
    ports.read_events = [this](Timestamp, Timestamp) { return events; };
    ports.local_now = [this] { return kova::core::LocalNow{notify_at(seconds), kMoscow}; };
    // An unset `on_task` answers false; calling the empty function would throw instead.
    ports.task_action = [this](const host::ActionEvent::Task& action) {
      return on_task && on_task(action);
    };
    ports.media_action = [this](kova::phone_sip::MediaCommand command) {
      media.push_back(command);
    };
    ports.pending_approvals = [this] { return approvals; };
    // Fills in the ports that talk to the pairing service, so the cycles send real HTTP requests
    // to the loopback server.
    host::default_pairing_ports(ports);
    // Comes last because it moves the ports away and because the worker needs the settings file's
    // folder, the store and the clock to exist.
    worker.emplace(dir.path(), store, std::move(ports), &clock);
  }

  // Also called between cycles: the worker picks up the rewritten file at its next cycle, which is
  // how tests switch to another address or repair unusable settings. The loopback service speaks
  // plain HTTP, hence `allowInsecureHttp`.
  void write_settings(const std::string& url) {
    ASSERT_TRUE(kova::testkit::write_file(
        dir.path() / "phone.json",
        R"({"pbxBaseUrl": ")" + url +
            R"(", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})"));
  }

  // One cycle `by` after the last one, on both clocks.
  void cycle(std::chrono::seconds by, std::optional<host::PhoneNotice> notice = std::nullopt) {
    // Two clocks move together: `clock` drives the worker's timers and ages such as that of the
    // phone list, `seconds` gives the local time that plans and payloads use. Moving only one
    // would let the list expire at an unchanged time of day, or the reverse.
    clock.advance(by);
    seconds += by.count();
    worker->cycle(std::move(notice));
  }

  // The task, created through the engine on the store; with `fire`, its due
  // time has fired.
  cd::TaskProjection task(const char* title, Timestamp due, bool fire = false) {
    // The id is chosen here and goes into the planning context, since the create intent does not
    // carry it. That lets the task be read back after the dispatch.
    const c::TaskId id{Uuid::new_v4()};
    run(cd::Intent{cd::CreateTaskIntent{Uuid::new_v4(), *cd::TaskTitle::try_new(title), due,
                                        std::nullopt, std::nullopt}},
        id);
    if (fire) {
      // Firing names the revision it acts on, so the task is read back from the store first and
      // not assumed to be at a fixed revision.
      run(cd::Intent{cd::FireTaskDueIntent{Uuid::new_v4(), id, kNotifyDay, stored(id).task_revision,
                                           due}},
          id);
    }
    // Read again after the last intent, so a fired task comes back with its new revision and
    // firing time.
    return stored(id);
  }
  void run(cd::Intent intent, const c::TaskId& id) {
    ++operations;
    // The engine's time is set to the same moment as the worker's local time, so a task created
    // between two cycles carries the time those cycles see.
    runtime.set_now(notify_at(seconds));
    const kova::tasks::day::PlanIdentity identity{Uuid::new_v4(), Uuid::new_v4(),
                                                  notify_at(seconds)};
    // The one store fills the engine's three storage roles, so what is dispatched here is what
    // `read_tasks` returns in the next cycle.
    const engine::OperationEngine engine(store, store, store, runtime, notify_core());
    const auto outcome = engine.dispatch_intent_with_origin(
        kova::types::OperationOrigin::manual(), c::Intent{std::move(intent)},
        kova::tasks::day::planning_context({id, kNotifyDay}, identity));
    // Two things are required: the dispatch itself succeeded, and it ended in a terminal outcome.
    // Any other alternative would mean the task is not yet as the test needs it.
    ASSERT_TRUE(outcome && std::holds_alternative<engine::TerminalOutcome>(outcome->v));
  }
  cd::TaskProjection stored(const c::TaskId& id) {
    auto read = store.with_connection([&](kova::sql::Connection& db) {
      return kova::task_storage::read_task_projection_v4(db, id);
    });
    // Two layers are checked: the outer one is the read itself, the inner one is whether a task
    // with this id was found.
    EXPECT_TRUE(read && *read);
    return **read;
  }

  // The pushes of `kind` the service got so far, as their request bodies;
  // "snapshot" names the day's snapshots.
  std::vector<std::string> pushes(std::string_view kind) const {
    std::vector<std::string> out;
    // Matches text in the compact JSON, so it relies on there being no space after the colon.
    // Snapshots are found by their collapse key because their payload has no kind of its own,
    // while the entries of their `today` list do carry one, such as "event" or "window".
    const std::string needle = kind == "snapshot" ? R"("collapse_key":"snapshot")"
                                                  : R"("kind":")" + std::string(kind) + '"';
    for (const RecordedRequest& r : pairing.requests()) {
      // Leaves out the requests that list the phones. A push is counted once the service has
      // recorded it, whatever it answered, so a push answered with 500 or 404 counts too.
      if (r.target.ends_with("/notify") && r.body.find(needle) != std::string::npos) {
        out.push_back(r.body);
      }
    }
    return out;
  }
  // Gives state and attempts in one string, for example "pending/1" after one failed attempt. An
  // empty string means that the query failed or that the task has no delivery row for the phone
  // channel.
  std::string delivery_state(const cd::TaskProjection& t) {
    return store.with_connection([&](kova::sql::Connection& db) -> std::string {
      auto s = db.prepare(
          "SELECT state || '/' || attempts FROM reminder_deliveries WHERE task_id = ?1 AND "
          "channel = 'phone_push'");
      if (!s || !s->bind(t.task_id.to_string())) return "";
      auto more = s->step();
      if (!more || !*more) return "";
      return *s->column_text(0);
    });
  }

  // Declared before the store because members are initialised in this order and the database file
  // lies in this folder. Being destroyed after the store, it outlives the open database.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store = *kova::store::testing::open_new_store(dir.file("kova.sqlite3"));
  engine::testing::ManualRuntime runtime{notify_at(0)};
  int operations = 0;
  LoopbackServer pairing{LoopbackServer::Plain{}};
  kova::sip::ManualTimers clock;
  std::int64_t seconds = 0;
  std::vector<c::calendar::CalendarEvent> events;
  std::function<bool(const host::ActionEvent::Task&)> on_task;
  std::vector<kova::phone_sip::MediaCommand> media;
  std::vector<host::PendingApproval> approvals;
  // An optional, since it can only be built once the constructor has its ports ready. Declared
  // last, it is destroyed first, while the store, the clock and the members its ports read are
  // still alive.
  std::optional<host::NotifyWorker> worker;
};

// `start` and `end` are seconds from 14:00 local, so 1500 to 3600 is 14:25 to 15:00. The
// availability keeps its default, which the planner takes as busy; a free block has to be marked
// by the test.
c::calendar::CalendarEvent notify_event(const char* uid, const char* title, std::int64_t start,
                                        std::int64_t end, std::string notes = "") {
  c::calendar::CalendarEvent e;
  e.uid = uid;
  e.title = title;
  e.start = notify_at(start);
  e.end = notify_at(end);
  e.notes = std::move(notes);
  return e;
}

TEST_F(NotifyRig, ADuePushClaimsThePhoneDeliveryAndIsRetriedAfterAFailedOne) {
  const cd::TaskProjection due = task("купить хлеб", notify_at(-60), /*fire=*/true);
  // Firing the task does not by itself stand for a phone delivery here: the row for the phone
  // channel is queued explicitly, and it is the row that the cycle claims.
  ASSERT_TRUE(store.with_connection([&](kova::sql::Connection& db) {
    static constexpr std::array kPhone = {kova::task_schema::DeliveryChannel::phone_push};
    return kova::task_schema::enqueue_reminder_deliveries(db, due, kPhone, notify_at(0));
  }));
  // No phone registered: the delivery fails and waits for its retry.
  pairing.answer({.status = 200, .body = "[]"});
  cycle(0s);
  // The attempt is counted although no push was sent: an empty phone list is a failed delivery,
  // and the row stays pending for a later cycle.
  EXPECT_EQ(delivery_state(due), "pending/1");
  EXPECT_TRUE(pushes("due").empty());

  // Later the phone is there (the target list is asked again after 30 s).
  pairing.answer({.status = 200, .body = kClients});
  // Answers are used up in the order of the requests: the first one goes to the listing, this one
  // to the due push. Requests beyond the queue get a 404.
  pairing.answer({.status = 200, .body = "{}"});
  cycle(31s);
  // Still one attempt: the count grows with failures and the successful push adds nothing to it.
  EXPECT_EQ(delivery_state(due), "accepted/1");
  ASSERT_EQ(pushes("due").size(), 1U);
  // The time is the task's due time in local terms, 60 seconds before 14:00, and not the moment of
  // sending. The whole body is compared, so a changed key order or an added field fails here.
  EXPECT_EQ(
      pushes("due")[0],
      R"({"channel":"data","collapse_key":null,"payload":{"action_ok":true,"action_snooze":true,)"
      R"("body":"Пора выходить","kind":"due","time":"13:59","title":"купить хлеб","v":1}})");
  // The last request may be the day's snapshot and not the due push; both go to the same address
  // with the same operator token.
  EXPECT_EQ(pairing.requests().back().target, "/v1/pairing/clients/phone-1/notify");
  EXPECT_EQ(pairing.requests().back().header("Authorization"), "Bearer op-token");
  const std::string log = kova::testkit::read_file(dir.path() / "diag" / "events.jsonl");
  EXPECT_NE(log.find(R"("event":"phone.notify","kind":"due","outcome":"sent")"), std::string::npos)
      << log;
}

TEST_F(NotifyRig, SeamAndMeetingPushesArePlannedOnce) {
  // A task due at 14:30 inside a busy meeting 14:25-15:00; one at 14:20
  // inside a free block gives none; a meeting in 4 minutes with its link
  // gives one push, one in 6 minutes none yet.
  (void)task("отправить отчёт", notify_at(1800));
  (void)task("полить цветы", notify_at(1200));
  // The starts are chosen around a limit of five minutes: at 14:00 "call" is 240 s away and inside
  // it, "later" is 360 s away and outside.
  events = {notify_event("busy", "Планёрка", 1500, 3600),
            notify_event("call", "Созвон", 240, 1200, "ссылка https://meet.example.org/abc"),
            notify_event("later", "Позже", 360, 1200, "https://meet.example.org/later")};
  // Runs from 1000 to 1400 and so covers the task at 1200. Only its availability keeps that task
  // from counting as a conflict.
  c::calendar::CalendarEvent free = notify_event("free", "Свободно", 1000, 1400);
  free.availability = c::calendar::EventAvailability::Free;
  events.push_back(free);
  pairing.answer({.status = 200, .body = kClients});
  cycle(0s);
  const auto seams = pushes("seam");
  // The task at 1200 also falls exactly on the end of "call" and "later", which both end at 1200.
  // One seam in all shows that the end of a meeting does not count as inside it.
  ASSERT_EQ(seams.size(), 1U);
  EXPECT_NE(seams[0].find(R"("body":"Не влезает до «Планёрка»")"), std::string::npos) << seams[0];
  EXPECT_NE(seams[0].find(R"("title":"отправить отчёт")"), std::string::npos);
  ASSERT_EQ(pushes("meeting").size(), 1U);
  // The link is taken out of the notes: the word before it must not end up in the URL.
  EXPECT_NE(pushes("meeting")[0].find(R"("url":"https://meet.example.org/abc")"),
            std::string::npos);

  // After 5 s the phone list is still held, so no new listing answer is queued. The earlier pushes
  // were answered with 404, which also counts as handled, so they are not sent again.
  cycle(5s);
  EXPECT_EQ(pushes("seam").size(), 1U);
  EXPECT_EQ(pushes("meeting").size(), 1U);
  // The second meeting comes within five minutes.
  pairing.answer({.status = 200, .body = kClients});
  // 65 s have passed in all, so "later" is 295 s away and comes under the limit of 300 s. After 5
  // s it was still 355 s away. The phone list is older than 30 s by now, which is why it was
  // queued again.
  cycle(60s);
  ASSERT_EQ(pushes("meeting").size(), 2U);
  // The title holds no Latin text; the match is on the link taken from the event's notes.
  EXPECT_NE(pushes("meeting")[1].find("later"), std::string::npos);
}

TEST_F(NotifyRig, TheSnapshotGoesOnceForAnUnchangedDayAndAgainEveryHour) {
  // Busy from 13:00 to 16:00: the day's plan stays the same all the hour.
  events = {notify_event("long", "Семинар", -3600, 7200)};
  pairing.answer({.status = 200, .body = kClients});
  cycle(0s);
  ASSERT_EQ(pushes("snapshot").size(), 1U);
  // Three quiet cycles bring the time to 15 s after the snapshot. The wait that follows counts
  // from there.
  for (int i = 0; i < 3; ++i) cycle(5s);
  EXPECT_EQ(pushes("snapshot").size(), 1U);
  pairing.answer({.status = 200, .body = kClients});
  // 15 s and 3584 s make 3599 s since the first snapshot, one second short of the hour, so nothing
  // goes out yet. The next cycle reaches exactly 3600 s and sends: the limit itself is included.
  cycle(3600s - 16s);
  EXPECT_EQ(pushes("snapshot").size(), 1U);
  cycle(1s);
  ASSERT_EQ(pushes("snapshot").size(), 2U);
  // Sent at 15:00 local, so `synced_at` is 12:00 in UTC while the entries use local time. The
  // event that began before now is still listed. The free window runs from its end at 16:00 to
  // midnight, which gives 480 minutes and an `until` of "00:00".
  EXPECT_EQ(
      pushes("snapshot")[1],
      R"({"channel":"data","collapse_key":"snapshot","payload":{"free_window":{"until":"00:00"},)"
      R"("next_up":null,"peer":"phone-1","synced_at":"2026-12-21T12:00:00Z",)"
      R"("today":[{"alarm":false,"kind":"event","state":"open","time":"13:00","title":"Семинар"},)"
      R"({"alarm":false,"kind":"window","state":"open","time":"16:00","title":"Окно 480 минут"}],"v":1}})");
}

TEST_F(NotifyRig, WhileTheUserIsFreeNowTheWindowMovesWithTheClockAndTheSnapshotGoesAgain) {
  // Free from now until the evening's task: the window starts at each
  // cycle's moment, so the plan differs from the one sent.
  (void)task("забрать посылку", notify_at(4 * 3600));
  pairing.answer({.status = 200, .body = kClients});
  cycle(0s);
  ASSERT_EQ(pushes("snapshot").size(), 1U);
  // From 14:00 to the task at 18:00 are 240 minutes; the window ends at the task and not at
  // midnight.
  EXPECT_NE(pushes("snapshot")[0].find(R"("time":"14:00","title":"Окно 240 минут")"),
            std::string::npos);
  // The phone list is only 5 s old and is not asked for again, so this answer goes to the snapshot
  // push. Only its status matters there.
  pairing.answer({.status = 200, .body = kClients});
  cycle(5s);
  ASSERT_EQ(pushes("snapshot").size(), 2U);
  // A new task changes the free time.
  (void)task("позвонить в банк", notify_at(2 * 3600));
  pairing.answer({.status = 200, .body = kClients});
  cycle(5s);
  ASSERT_EQ(pushes("snapshot").size(), 3U);
  // The new task at 16:00 comes before the one at 18:00 and so ends the current window earlier.
  EXPECT_NE(pushes("snapshot")[2].find(R"("free_window":{"until":"16:00"})"), std::string::npos);
}

TEST_F(NotifyRig, AnErrorAnswerIsNotRetriedButARefusedConnectionIs) {
  (void)task("отправить отчёт", notify_at(1800));
  // Busy from now on, so the snapshot does not change merely because the clock moves, and the task
  // at 14:30 lies inside the meeting.
  events = {notify_event("busy", "Планёрка", 0, 3600)};
  // The seam push gets a 500: handled, the snapshot behind it still goes.
  pairing.answer({.status = 200, .body = kClients});
  // The second request of the cycle is the seam push, so this status falls on it and not on the
  // listing before it or the snapshot after it.
  pairing.answer({.status = 500});
  cycle(0s);
  EXPECT_EQ(pushes("seam").size(), 1U);
  EXPECT_EQ(pushes("snapshot").size(), 1U);
  cycle(5s);
  EXPECT_EQ(pushes("seam").size(), 1U);

  // A second conflict while the service cannot be reached: planned again
  // once it can.
  (void)task("купить билеты", notify_at(2400));
  std::uint16_t closed_port = 0;
  {
    // Exists only to obtain a port number. The server is gone at the closing brace, so nothing
    // listens on that port and a connection to it is refused.
    LoopbackServer gone{LoopbackServer::Plain{}};
    closed_port = gone.port();
  }
  write_settings("http://127.0.0.1:" + std::to_string(closed_port) + "/");
  // Nothing of this cycle reaches `pairing`, so its recorded requests stay as they were. The seam
  // for the new task must not be marked as sent here.
  cycle(5s);
  write_settings(pairing.url("/"));
  pairing.answer({.status = 200, .body = kClients});
  // 31 s later the phone list is due to be asked for again, which the queued answer serves. The
  // task at 14:40 is still inside the meeting, so its seam can be planned again.
  cycle(31s);
  const auto seams = pushes("seam");
  // One from the first cycle and one from this cycle. The first task's seam, answered with 500,
  // did not come back even after the service was out of reach in between.
  ASSERT_EQ(seams.size(), 2U);
  EXPECT_NE(seams[1].find("купить билеты"), std::string::npos);
}

TEST_F(NotifyRig, StoreWritesWithoutAPhoneOrValidSettingsAreAnsweredNotDelivered) {
  struct Case {
    const char* name;
    const char* settings;  // none: the loopback service, which lists no phone
  };
  const Case cases[] = {{"no phone registered", nullptr},
                        {"settings that do not validate", R"({"pbxBaseUrl": "x"})"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The first case keeps the valid settings written by the fixture, the second replaces them for
    // good. The order of the cases therefore matters.
    if (k.settings) {
      ASSERT_TRUE(kova::testkit::write_file(dir.path() / "phone.json", k.settings));
    }
    pairing.answer({.status = 200, .body = "[]"});
    // The store write carries the sending half of a one-shot channel; the test keeps the receiving
    // half to see what the worker answered.
    auto signal = std::make_shared<kova::phone::effects::WaitSignal>();
    auto [ack, acked] = kova::phone::effects::make_one_shot<bool>(signal);
    cycle(31s, host::PhoneNotice{host::PhoneNotice::StoreWrite{
                   {std::move(ack),
                    Uuid::new_v4().to_string(),
                    {kova::phone::effects::ContactPayload{"Мама", "+79001112233"}}}}});
    // The deadline is already reached, so the answer must have been given within the cycle. It is
    // true although nothing was delivered: whoever waits on it is released, and the value is no
    // proof that the phone got the write.
    EXPECT_EQ(acked.wait(std::chrono::steady_clock::now()), true);
  }
  EXPECT_TRUE(pushes("contact_write").empty());
}

// Only an own SIP account, no pairing link: the settings validate, but no
// cycle runs until the link is set, so a waiting approval is still offered
// and a due reminder still has its phone delivery's attempts then.
TEST_F(NotifyRig, WithOnlyAnOwnAccountNothingIsSpentUntilAPairingLinkIsSet) {
  const cd::TaskProjection due = task("купить хлеб", notify_at(-60), /*fire=*/true);
  ASSERT_TRUE(store.with_connection([&](kova::sql::Connection& db) {
    static constexpr std::array kPhone = {kova::task_schema::DeliveryChannel::phone_push};
    return kova::task_schema::enqueue_reminder_deliveries(db, due, kPhone, notify_at(0));
  }));
  // Stays waiting through all the cycles below, so each of them could offer it.
  approvals = {{"5a0c1e2d-3f40-4a51-8b62-7c8d9e0fa1b2", "Напоминание", "Купить хлеб"}};
  ASSERT_TRUE(kova::testkit::write_file(
      dir.path() / "phone.json",
      R"({"byoSip": {"provider": "sipnet", "domain": "sip.example.org", "username": "u",)"
      R"( "password": "p", "transport": "udp", "enabled": true}})"));
  cycle(0s);
  cycle(5s);
  // No attempt is counted. This differs from an empty phone list, which costs one attempt: without
  // a pairing link the delivery is not even claimed.
  EXPECT_EQ(delivery_state(due), "pending/0");
  EXPECT_TRUE(pairing.requests().empty());

  write_settings(pairing.url("/"));
  pairing.answer({.status = 200, .body = kClients});
  // One answer each for the pushes behind the listing, with room to spare, so that none of them
  // meets the 404 of an empty queue.
  for (int i = 0; i < 4; ++i) pairing.answer({.status = 200, .body = "{}"});
  cycle(5s);
  // Delivered at the first real try, with no attempt used up by the two cycles before the link was
  // set.
  EXPECT_EQ(delivery_state(due), "accepted/0");
  // Had the earlier cycles marked the approval as offered, it would be missing here.
  ASSERT_EQ(pushes("approval").size(), 1U);
  EXPECT_NE(pushes("approval")[0].find("5a0c1e2d-3f40-4a51-8b62-7c8d9e0fa1b2"), std::string::npos);
}

TEST_F(NotifyRig, NoticesAddTheirPushesAndAChangedTaskIsPlannedAgainInTheSameCycle) {
  // Busy from now on, so the day's snapshot changes only with the tasks.
  events = {notify_event("lunch", "Обед", -600, 1500),
            notify_event("busy", "Планёрка", 1500, 3600)};
  pairing.answer({.status = 200, .body = kClients});
  cycle(0s);
  ASSERT_TRUE(pushes("seam").empty());
  // The phone's snooze changed the day: the seam it makes goes out now.
  on_task = [&](const host::ActionEvent::Task& action) {
    // Called by the worker in the middle of its cycle, so the task created here is written after
    // the cycle has begun. Returning true reports that the action was carried out.
    EXPECT_EQ(action.title, "позвонить маме");
    (void)task("позвонить маме", notify_at(1800));
    return true;
  };
  cycle(5s, host::PhoneNotice{host::PhoneNotice::Action{
                {host::ActionEvent::Task{"позвонить маме", "14:20", false}}}});
  // The new task at 14:30 lies inside the meeting from 14:25 to 15:00. Tasks read before the
  // callback would not include it, so the push proves that the day was read again.
  EXPECT_EQ(pushes("seam").size(), 1U);

  struct Case {
    const char* name;
    host::PhoneNotice notice;
    const char* payload;  // none: no push
  };
  // Blank means blank in Unicode terms: the ideographic space U+3000 and the no-break space U+00A0
  // are trimmed like a newline, and a note made only of such characters gives no push at all.
  Case cases[] = {
      {"done",
       {host::PhoneNotice::Done{"Отчёт отправлен"}},
       R"("payload":{"action_ok":true,"body":"Готово.","kind":"done","title":"Отчёт отправлен","v":1})"},
      {"voice note",
       {host::PhoneNotice::VoiceNote{"\u3000 купить молоко \n\u00a0"}},
       R"("payload":{"action_ok":true,"body":"Голосовое: купить молоко","kind":"done","title":"купить молоко","v":1})"},
      {"blank voice note", {host::PhoneNotice::VoiceNote{" \t "}}, nullptr},
      {"find",
       {host::PhoneNotice::Find{}},
       R"({"channel":"alert","collapse_key":"find","payload":{"kind":"find","title":"Ищу телефон?"}})"},
      {"voice note of Unicode blanks",
       {host::PhoneNotice::VoiceNote{"\u00a0\u3000\u2003 \u00a0"}},
       nullptr},
  };
  // The cases share one worker and run 5 s apart, at 10 to 30 s. Those that push come at 10, 15
  // and 25 s, while the phone list from the first cycle is still held, so no listing adds to their
  // count.
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::size_t before = pairing.requests().size();
    cycle(5s, std::move(k.notice));
    const auto requests = pairing.requests();
    if (k.payload == nullptr) {
      EXPECT_EQ(requests.size(), before);
      continue;
    }
    // Exactly one request, so no snapshot goes along. The push is answered with 404, as nothing is
    // queued, and a refused confirmation does not enter the history, which would otherwise change
    // the next snapshot.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_NE(requests.back().body.find(k.payload), std::string::npos) << requests.back().body;
  }
}

TEST_F(NotifyRig, APhonesMediaCommandGoesToTheComputerAndSendsNothing) {
  events = {notify_event("busy", "Планёрка", -600, 3600)};
  pairing.answer({.status = 200, .body = kClients});
  cycle(0s);
  const std::size_t before = pairing.requests().size();
  cycle(5s, host::PhoneNotice{host::PhoneNotice::Action{
                {host::ActionEvent::Media{kova::phone_sip::MediaCommand::VolDown}}}});
  EXPECT_EQ(media, std::vector{kova::phone_sip::MediaCommand::VolDown});
  // No push and no new snapshot: the meeting covers the present moment, so 5 s more do not alter
  // the day's plan.
  EXPECT_EQ(pairing.requests().size(), before);
}

TEST_F(NotifyRig, AConfirmationThePhoneTookJoinsTheHistoryOfTheNextSnapshot) {
  events = {notify_event("busy", "Планёрка", -600, 3600)};
  pairing.answer({.status = 200, .body = kClients});
  cycle(0s);
  ASSERT_EQ(pushes("snapshot").size(), 1U);
  EXPECT_EQ(pushes("snapshot")[0].find(R"("history")"), std::string::npos);
  // Refused by the service: nothing for the history.
  cycle(5s, host::PhoneNotice{host::PhoneNotice::Done{"Не дошло"}});
  // This answer makes the difference to the push before it, which met an empty queue and so a 404.
  pairing.answer({.status = 200});
  cycle(5s, host::PhoneNotice{host::PhoneNotice::Done{"Отчёт отправлен"}});
  // Both confirmations reached the service and are counted, the refused one too. Still, only the
  // accepted one may show in the history.
  ASSERT_EQ(pushes("done").size(), 2U);
  // The snapshot is not sent again in the cycle of the confirmation itself; the new history line
  // goes out with the cycle after it.
  ASSERT_EQ(pushes("snapshot").size(), 1U);
  cycle(5s);
  ASSERT_EQ(pushes("snapshot").size(), 2U);
  // The confirmation went out at 14:00:10, and the line shows hours and minutes only. The refused
  // text must not stand beside it.
  EXPECT_NE(pushes("snapshot")[1].find(R"("history":[{"at":"14:00","text":"Отчёт отправлен"}])"),
            std::string::npos)
      << pushes("snapshot")[1];
  // The history line alone does not cause further snapshots: once sent, the day counts as
  // unchanged again.
  cycle(5s);
  EXPECT_EQ(pushes("snapshot").size(), 2U);
}

TEST(NotifyPayloads, WindowTitlesFollowTheNumber) {
  // Russian picks the noun by the last digit: 1 takes "минута", 2 to 4 take "минуты", the rest
  // "минут". 11 to 14 are exceptions that take "минут", judged by the last two digits: 21 gives
  // "минута", but 111 ends in 11 and gives "минут".
  const std::pair<std::int64_t, const char*> cases[] = {
      {21, "Окно 21 минута"},  {22, "Окно 22 минуты"}, {25, "Окно 25 минут"},
      {111, "Окно 111 минут"}, {11, "Окно 11 минут"},  {14, "Окно 14 минут"},
      {34, "Окно 34 минуты"}};
  for (const auto& [minutes, title] : cases) EXPECT_EQ(host::window_title(minutes), title);
}

TEST(NotifyPayloads, StoreWritePayloadsKeepTheirKeysInByteOrder) {
  namespace pe = kova::phone::effects;
  // A contact has a kind of its own, while reminders and calendar events share "store_write" and
  // are told apart by `store`. Missing optional values are written as null and not left out, as
  // with `due` and `location`.
  const std::pair<pe::StoreWritePayload, const char*> cases[] = {
      {{pe::ContactPayload{"Мама", "+79001112233"}},
       R"({"contact":{"name":"Мама","phone":"+79001112233"},"event_id":"k","kind":"contact_write"})"},
      {{pe::ReminderPayload{"Купить хлеб", std::nullopt}},
       R"({"event_id":"k","kind":"store_write","reminder":{"due":null,"title":"Купить хлеб"},"store":"reminder"})"},
      {{pe::CalendarEventPayload{"Врач", "2026-12-22T09:00:00Z", std::nullopt, "с полисом", 30,
                                 false}},
       R"({"event":{"all_day":false,"duration_min":30,"location":null,"notes":"с полисом",)"
       R"("start":"2026-12-22T09:00:00Z","title":"Врач"},"event_id":"k","kind":"store_write","store":"calendar"})"}};
  for (const auto& [write, text] : cases) {
    EXPECT_EQ(kova::json::to_json_text(host::store_write_payload("k", write)), text);
  }
}

// An ended intercom call's recording goes to the transcriber whole and its
// text becomes one voice note and so one done push; nothing heard, none.
TEST_F(NotifyRig, AnIntercomRecordingBecomesOneDonePush) {
  std::vector<std::size_t> heard;
  // The answers of the transcriber in the order of the calls: a text with blanks around it, then
  // nothing recognised.
  std::vector<std::optional<std::string>> said = {"  перезвони маме после обеда \n", std::nullopt};
  const auto transcriber = [&](std::vector<std::int16_t> recording) {
    heard.push_back(recording.size());
    std::optional<std::string> text = said.front();
    said.erase(said.begin());
    return text;
  };
  std::vector<host::PhoneNotice> notes;
  // Has its own supervisor apart from the rig's worker. The notices it produces are collected in
  // `notes`, and the test hands them to `cycle` itself, which joins the two halves.
  kova::phone_host::testing::SupervisorBench bench;
  bench.rotation_works = true;
  host::SupervisorSetup setup = bench.setup();
  host::install_voice_notes(setup.hooks, transcriber, [&](host::PhoneNotice notice) {
    notes.push_back(std::move(notice));
    return true;
  });
  bench.start(std::move(setup));
  // The sink for call audio is taken from this one configuration, so there must be exactly one.
  ASSERT_EQ(bench.configs.size(), 1U);
  const auto call = [&](const char* key, int frames) {
    bench.send_event({kova::phone_sip::PhoneLinkEvent::IncomingCall{key, "sip:phone@pbx"}});
    for (int i = 0; i < frames; ++i) {
      // A frame of 160 samples is 20 ms at 8 kHz. Settling after each one lets the supervisor take
      // it before the next is pushed, since a refused push would fail the test.
      ASSERT_TRUE(bench.configs[0].audio_sink.try_push({key, std::vector<std::int16_t>(160, 7)}));
      bench.settle();
    }
    bench.send_event({kova::phone_sip::PhoneLinkEvent::CallEnded{key, 0}});
  };
  call("call-1", 1250);  // 25 s at 8 kHz, 400000 samples at 16 kHz
  // 1250 frames of 160 samples make 200,000 samples, doubled by the change from 8 to 16 kHz. One
  // entry means that the recording came in a single piece after the call had ended.
  EXPECT_EQ(heard, (std::vector<std::size_t>{400'000}));
  ASSERT_EQ(notes.size(), 1U);

  pairing.answer({.status = 200, .body = kClients});
  cycle(0s, std::move(notes[0]));
  ASSERT_EQ(pushes("done").size(), 1U);
  // The text is trimmed both in the title and behind the prefix in the body.
  EXPECT_EQ(pushes("done")[0],
            R"({"channel":"data","collapse_key":null,"payload":{"action_ok":true,)"
            R"("body":"Голосовое: перезвони маме после обеда","kind":"done",)"
            R"("title":"перезвони маме после обеда","v":1}})");

  call("call-2", 50);  // nothing recognised
  // The second recording did reach the transcriber; it is the missing text that keeps a note from
  // being made.
  EXPECT_EQ(heard.size(), 2U);
  EXPECT_EQ(notes.size(), 1U);
}

TEST_F(NotifyRig, AVoiceNoteIsCutAtWholeCharacters) {
  std::string note;
  // Characters of two bytes and one byte alternate, 250 characters in 375 bytes, so a cut counted
  // in bytes would give a different length and could split a letter.
  for (int i = 0; i < 250; ++i) note += i % 2 == 0 ? "ж" : "z";
  // Builds the expected start of the note by the same alternation, with the length counted in
  // characters.
  const auto cut = [&](std::size_t chars) {
    std::string out;
    for (std::size_t i = 0; i < chars; ++i) out += i % 2 == 0 ? "ж" : "z";
    return out;
  };
  pairing.answer({.status = 200, .body = kClients});
  cycle(0s, host::PhoneNotice{host::PhoneNotice::VoiceNote{note}});
  ASSERT_EQ(pushes("done").size(), 1U);
  // The title keeps 100 characters. The body keeps 200 including its prefix of 11 characters,
  // which leaves 189 for the note.
  EXPECT_NE(pushes("done")[0].find(R"("body":"Голосовое: )" + cut(189) +
                                   R"(","kind":"done","title":")" + cut(100) + R"(","v":1})"),
            std::string::npos)
      << pushes("done")[0];
  // Without a transcriber nothing is installed, so nothing is recorded.
  host::PhoneHooks hooks;
  host::install_voice_notes(hooks, {}, [](host::PhoneNotice) { return true; });
  EXPECT_FALSE(hooks.transcriber);
  EXPECT_FALSE(hooks.transcript_sink);
}

// A dial push goes out at once on the alert channel, before the cycle's
// pushes; without a phone to send it to, only its failure is recorded, and
// it is not sent later.
TEST_F(NotifyRig, ADialPushGoesOutAtOnceOrRecordsItsFailure) {
  const auto dial = [] {
    return host::PhoneNotice{host::PhoneNotice::Dial{.number = "+7 999 123-45-67", .name = "Мама"}};
  };
  pairing.answer({.status = 200, .body = "[]"});
  cycle(0s, dial());
  EXPECT_TRUE(pushes("dial").empty());
  // Reads the file anew at each call, because later cycles add lines to it.
  const auto log = [&] { return kova::testkit::read_file(dir.path() / "diag" / "events.jsonl"); };
  EXPECT_NE(log().find(R"("event":"phone.dial_push","outcome":"failed")"), std::string::npos)
      << log();
  // The phone is there now: the missed dial stays missed.
  pairing.answer({.status = 200, .body = kClients});
  pairing.answer({.status = 200, .body = "{}"});
  // 31 s after the empty listing the phones are asked for again. The dial was not kept, so the
  // only push is the snapshot.
  cycle(31s);
  EXPECT_TRUE(pushes("dial").empty());
  ASSERT_EQ(pushes("snapshot").size(), 1U);

  pairing.answer({.status = 200, .body = "{}"});
  // A snapshot follows the dial because the day is free: its window starts at the present moment
  // and so has changed since the last cycle.
  pairing.answer({.status = 200, .body = "{}"});
  cycle(5s, dial());
  ASSERT_EQ(pushes("dial").size(), 1U);
  EXPECT_EQ(pushes("dial")[0],
            R"({"channel":"alert","collapse_key":"dial","payload":{"kind":"dial","mode":"dial",)"
            R"("name":"Мама","number":"+7 999 123-45-67"}})");
  EXPECT_NE(log().find(R"("event":"phone.dial_push","outcome":"sent")"), std::string::npos)
      << log();
  // It went before the cycle's snapshot.
  const auto requests = pairing.requests();
  ASSERT_GE(requests.size(), 2U);
  // Only the last two requests are compared, the dial first and the snapshot behind it.
  EXPECT_NE(requests[requests.size() - 2].body.find(R"("kind":"dial")"), std::string::npos);
  EXPECT_NE(requests.back().body.find(R"("collapse_key":"snapshot")"), std::string::npos)
      << requests.back().body;
  cycle(5s);
  EXPECT_EQ(pushes("dial").size(), 1U);
}

// A find push goes with the cycle's pushes, after them; like the done and
// approval pushes it is not tried again when it missed the phone.
TEST_F(NotifyRig, AFindPushGoesWithTheCyclesPushesAndIsNotTriedAgain) {
  // Counts the log lines with this outcome. The log grows through the whole test, so the expected
  // numbers below are running totals.
  const auto find_events = [&](std::string_view outcome) {
    const std::string line =
        R"("event":"phone.find_push","outcome":")" + std::string(outcome) + '"';
    const std::string log = kova::testkit::read_file(dir.path() / "diag" / "events.jsonl");
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  // The phones' listing fails (nothing queued: 404): nothing is sent, the
  // failure is recorded, and the find is not sent once the phone is there.
  cycle(0s, host::PhoneNotice{host::PhoneNotice::Find{}});
  // Only the listing was asked for; with no phone known there was nowhere to send to, the snapshot
  // included.
  EXPECT_EQ(pairing.requests().size(), 1U);
  EXPECT_EQ(find_events("failed"), 1U);
  pairing.answer({.status = 200, .body = kClients});
  pairing.answer({.status = 200, .body = "{}"});
  // A failed listing is not held for 30 s as an empty list is: the phones are asked for again in
  // this cycle, only 5 s later.
  cycle(5s);
  EXPECT_TRUE(pushes("find").empty());
  EXPECT_EQ(pushes("snapshot").size(), 1U);

  // Sent behind the cycle's snapshot.
  (void)task("позвонить в банк", notify_at(7200));
  pairing.answer({.status = 200, .body = "{}"});
  pairing.answer({.status = 200, .body = "{}"});
  cycle(5s, host::PhoneNotice{host::PhoneNotice::Find{}});
  ASSERT_EQ(pushes("find").size(), 1U);
  EXPECT_EQ(pushes("find")[0],
            R"({"channel":"alert","collapse_key":"find","payload":{"kind":"find",)"
            R"("title":"Ищу телефон?"}})");
  EXPECT_NE(pairing.requests().back().body.find(R"("kind":"find")"), std::string::npos);
  // The snapshot changed because of the new task and stands directly before the find, so the order
  // within a cycle is fixed.
  EXPECT_NE(
      pairing.requests()[pairing.requests().size() - 2].body.find(R"("collapse_key":"snapshot")"),
      std::string::npos);
  EXPECT_EQ(find_events("sent"), 1U);

  // The snapshot before it breaks off: the service was not reached, so the
  // find is not sent, then or after, and fails; the snapshot is planned
  // again.
  (void)task("купить билеты", notify_at(9000));
  // The connection closes before the answer is complete. The service has recorded the request, but
  // the worker has no answer and treats the service as not reached.
  pairing.answer({.status = 200,
                  .body = R"({"ok": true})",
                  .fault = kova::http::testing::ScriptedAnswer::Fault::CloseEarly});
  cycle(5s, host::PhoneNotice{host::PhoneNotice::Find{}});
  pairing.answer({.status = 200, .body = "{}"});
  cycle(5s);
  EXPECT_EQ(pushes("find").size(), 1U);
  // The snapshots at 5 s and 10 s, the one that broke off at 15 s and its repetition at 20 s. The
  // broken one counts because the request had arrived.
  EXPECT_EQ(pushes("snapshot").size(), 4U);
  EXPECT_EQ(find_events("sent"), 1U);
  // The find that met the failed listing and the one behind the broken snapshot; the repeated
  // snapshot brought neither of them back.
  EXPECT_EQ(find_events("failed"), 2U);
}

// A find or dial notice that comes while the settings are unusable is
// dropped with its failure recorded: nothing goes to the service, then or
// once they are usable.
struct NotifyDroppedNotice : NotifyRig, ::testing::WithParamInterface<std::string> {
  // The parameter names the kind of notice and is also built into the event names checked below,
  // so a further value needs both a branch here and a log event named after it.
  host::PhoneNotice notice() const {
    if (GetParam() == "dial") {
      return host::PhoneNotice{host::PhoneNotice::Dial{.number = "+79001112233", .name = "Мама"}};
    }
    return host::PhoneNotice{host::PhoneNotice::Find{}};
  }
};

TEST_P(NotifyDroppedNotice, ANoticeMetByUnusableSettingsIsDropped) {
  ASSERT_TRUE(kova::testkit::write_file(dir.path() / "phone.json", R"({"pbxBaseUrl": "x"})"));
  cycle(0s, notice());
  EXPECT_TRUE(pairing.requests().empty());
  write_settings(pairing.url("/"));
  pairing.answer({.status = 200, .body = kClients});
  pairing.answer({.status = 200, .body = "{}"});
  pairing.answer({.status = 200, .body = "{}"});
  // Two usable cycles, so a notice kept for a later cycle would have had two chances to go out.
  // The snapshot shows that they really did send.
  cycle(5s);
  cycle(5s);
  EXPECT_TRUE(pushes(GetParam()).empty());
  EXPECT_FALSE(pushes("snapshot").empty());
  const std::string log = kova::testkit::read_file(dir.path() / "diag" / "events.jsonl");
  const std::string failed = R"("event":"phone.)" + GetParam() + R"(_push","outcome":"failed")";
  // The second search begins one character behind the first hit, so together they demand exactly
  // one such line, not one for each cycle.
  const std::size_t first = log.find(failed);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(failed, first + 1), std::string::npos) << log;
  EXPECT_EQ(log.find(R"("event":"phone.)" + GetParam() + R"(_push","outcome":"sent")"),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Notices, NotifyDroppedNotice, ::testing::Values("find", "dial"));

}  // namespace notify_test

namespace notify_lists_test {

namespace c = kova::contracts;
namespace host = kova::phone_host;
using c::Timestamp;

// Counts from the same 14:00 local as the tests above, which live in another namespace.
Timestamp lists_at(std::int64_t seconds) {
  return *Timestamp::from_parts(1'797'850'800 + seconds, 0);
}

TEST(NotifyLists, HistoryLinesAndToday) {
  // 11:00Z is 14:00 at +03:00; 22:30Z the day before is 01:30 the 21st there.
  const std::vector<host::HistoryItem> history = {{lists_at(0), 3 * 3600, "Напоминание отправлено"},
                                                  {lists_at(-45000), 3 * 3600, "Ночью"},
                                                  {lists_at(-86400), 3 * 3600, "Вчера"}};
  EXPECT_EQ(kova::json::to_json_text(
                kova::json::JsonValue::array(host::snapshot_history_lines({history.data(), 2}))),
            R"([{"at":"14:00","text":"Напоминание отправлено"},{"at":"01:30","text":"Ночью"}])");

  // Today's entries and the tasks done today, newest first.
  const c::day::TaskProjection done{.task_id = c::TaskId(c::Uuid::new_v4()),
                                    .day_id = *c::CivilDate::from_ymd(2026, 12, 21),
                                    .title = *c::day::TaskTitle::try_new("купить хлеб"),
                                    .due_at = std::nullopt,
                                    .state = c::day::TaskState::Completed,
                                    .task_revision = 2,
                                    .created_at = lists_at(-3600),
                                    .updated_at = lists_at(-600),
                                    .completed_at = lists_at(-600),
                                    .due_fired_at = std::nullopt,
                                    .recurrence = std::nullopt,
                                    .project_id = std::nullopt,
                                    .removed_at = std::nullopt};
  // It is 14:01 local on the 21st. The entry from 86,400 s earlier falls on the 20th and is left
  // out, while 01:30 stays although it was still the 20th in UTC.
  const auto today = host::snapshot_history(history, {&done, 1}, {lists_at(60), 3 * 3600});
  ASSERT_EQ(today.size(), 3U);
  EXPECT_EQ(today[0].text, "Напоминание отправлено");
  EXPECT_EQ(today[1].text, "Готово: купить хлеб");
  EXPECT_EQ(today[2].text, "Ночью");
}

TEST(NotifyLists, ApprovalTextsAndPushItems) {
  namespace cp = c::phone;
  const c::Uuid op = *c::Uuid::parse_canonical("5a0c1e2d-3f40-4a51-8b62-7c8d9e0fa1b2");
  // With a due time the approval's body gets it appended after a comma, in the very form it was
  // given.
  const auto reminder = [](std::optional<std::string> due) {
    cp::ReminderPayload r{.title = *cp::PhoneStoreTitle::try_new("Купить хлеб"), .due = {}};
    if (due) r.due = *cp::PhoneStoreDateTime::try_new(*due);
    return c::Effect{cp::Effect{cp::PhoneStoreWriteEffect{
        .event_id = c::Uuid::new_v4(), .what = cp::PhoneStoreWhat{cp::StoreReminder{r}}}}};
  };
  const auto call = [](cp::PhoneCallTarget target) {
    return c::Effect{cp::Effect{cp::PhoneCallPlaceEffect{.target = target, .mission = {}}}};
  };
  using R = c::RiskClass;
  struct Case {
    c::Capability capability;
    R risk;
    c::Effect effect;
    std::optional<std::pair<std::string, std::string>> texts;
  };
  const Case cases[] = {
      {c::Capability::PhoneStoreWrite, R::ExternalIrreversible, reminder(std::nullopt),
       std::pair<std::string, std::string>{"Напоминание", "Купить хлеб"}},
      {c::Capability::PhoneStoreWrite, R::ExternalIrreversible, reminder("2025-03-01T10:00:00Z"),
       std::pair<std::string, std::string>{"Напоминание", "Купить хлеб, 2025-03-01T10:00:00Z"}},
      {c::Capability::PhoneCallPlace, R::ExternalIrreversible, call({cp::Intercom{}}),
       std::pair<std::string, std::string>{"Позвонить на телефон", "Спаренный телефон"}},
      {c::Capability::PhoneCallPlace, R::ExternalIrreversible,
       call({cp::NumberTarget{*cp::PhoneNumber::try_new("+79001112233")}}), std::nullopt},
  };
  // A call to the paired phone gets an approval text, a call to an outside number gets none and so
  // is not offered on the phone, although capability and risk are the same.
  for (const Case& k : cases) {
    const auto approval = host::approval_for(op, k.capability, k.risk, k.effect);
    ASSERT_EQ(approval.has_value(), k.texts.has_value());
    if (!approval) continue;
    EXPECT_EQ(approval->title, k.texts->first);
    EXPECT_EQ(approval->body, k.texts->second);
    const auto pushes = host::approval_push_items({*approval});
    ASSERT_EQ(pushes.size(), 1U);
    const auto& push = std::get<host::PhonePush::Approval>(pushes[0].value);
    EXPECT_EQ(push.operation, "5a0c1e2d-3f40-4a51-8b62-7c8d9e0fa1b2");
    EXPECT_EQ(push.title, k.texts->first);
  }
}

TEST(NotifyLists, AtMostFourApprovalsAreOutstanding) {
  host::ApprovalPlanner planner;
  std::vector<host::PendingApproval> waiting;
  // The ids are "0" to "4" in order of arrival, so the fifth one, "4", is the one held back.
  for (int i = 0; i < 5; ++i) waiting.push_back({std::to_string(i), "Изменение", "обратимо"});
  auto first = planner.observe(waiting);
  EXPECT_EQ(first.push.size(), 4U);
  // The held-back one is reported once, at the moment it is held back.
  EXPECT_EQ(first.suppressed.size(), 1U);
  // Nothing new while they wait; the held-back one is not reported again.
  auto second = planner.observe(waiting);
  EXPECT_TRUE(second.push.empty());
  EXPECT_TRUE(second.suppressed.empty());
  // One decided: the fifth goes out.
  waiting.erase(waiting.begin());
  auto third = planner.observe(waiting);
  ASSERT_EQ(third.push.size(), 1U);
  EXPECT_EQ(third.push[0].operation, "4");
  // A decided approval is forgotten, while the one just pushed now counts as offered.
  EXPECT_FALSE(planner.offered("0"));
  EXPECT_TRUE(planner.offered("4"));
}

}  // namespace notify_lists_test

namespace notify_call_test {

namespace host = kova::phone_host;

TEST(PhoneCallAction, NeedsADialableNumberAndAUsableOwnAccount) {
  kova::testkit::TempDir dir;
  const std::string account =
      R"({"byoSip": {"provider": "sipnet", "domain": "sip.example.org", "username": "u",)"
      R"( "password": "p", "transport": "udp", "enabled": true}})";
  struct Case {
    const char* name;
    const char* number;
    bool account;
    int outcome;
    const char* intent;  // golden values of tools/phone_action_ids.py
  };
  // Outcome 0 is placed, 1 a number that cannot be dialled, 2 no usable account. Spaces, brackets
  // and hyphens are accepted in a number, a second plus sign is not.
  const Case cases[] = {
      {"placed", "+7 (999) 123-45-67", true, 0, "ffb1015f-f180-5dc2-bc84-2478c76a0dbe"},
      {"not a number", "abc", true, 1, nullptr},
      {"two plus signs", "+7+999", true, 1, nullptr},
      {"no own account", "+7 (999) 123-45-67", false, 2, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(kova::testkit::write_file(dir.path() / "phone.json", k.account ? account : "{}"));
    std::vector<std::string> placed;
    const int outcome = host::place_phone_call(
        dir.path(), k.number, [&](std::string_view number, const kova::contracts::Uuid& intent) {
          placed.push_back(std::string(number) + "|" + intent.to_string());
          return true;
        });
    EXPECT_EQ(outcome, k.outcome);
    if (k.intent) {
      // The number is handed on as it was typed. The intent id is a fixed value although the
      // folder differs from run to run, so it does not depend on the folder.
      EXPECT_EQ(placed, std::vector<std::string>{std::string(k.number) + "|" + k.intent});
    } else {
      EXPECT_TRUE(placed.empty());
    }
  }
}

}  // namespace notify_call_test

namespace notify_thread_test {

namespace host = kova::phone_host;
using kova::http::testing::LoopbackServer;
using namespace std::chrono_literals;

// Polls `done` on the real clock (only to let the other thread run), at
// most `limit`.
bool notify_thread_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  // The real clock serves only as a limit here. Virtual time stands still meanwhile, so waiting
  // never brings a cycle closer.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(PhoneNotifyThread, ACycleRunsAfterFiveSecondsOfVirtualTimeOrAtANotice) {
  kova::testkit::TempDir dir;
  LoopbackServer pairing{LoopbackServer::Plain{}};
  ASSERT_TRUE(kova::testkit::write_file(
      dir.path() / "phone.json",
      R"({"pbxBaseUrl": ")" + pairing.url("/") +
          R"(", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})"));
  pairing.answer(
      {.status = 200, .body = R"([{"sip_username": "phone-1", "last_register_at": "x"}])"});
  auto timers = std::make_shared<kova::phone::effects::LaneTimers>();
  auto manual = std::make_shared<kova::sip::ManualTimers>();
  timers->timers = manual;
  host::NotifyPorts ports;
  host::default_pairing_ports(ports);
  auto notifier = host::PhoneNotify::start(
      {.data_dir = dir.path(), .store = std::nullopt, .ports = ports, .timers = timers});
  ASSERT_TRUE(notifier);
  // One running timer means that the notifier's thread has begun its timed wait. The lock is
  // needed because that thread uses the same timers.
  const auto waiting = [&] {
    std::lock_guard lock(timers->lock);
    return manual->running() == 1;
  };
  const auto advance = [&](std::chrono::seconds by) {
    std::lock_guard lock(timers->lock);
    manual->advance(by);
  };
  // The wait must be running before time moves. Otherwise the 4 s would pass before the timer is
  // set, and its 5 s would start from a later moment.
  ASSERT_TRUE(notify_thread_until(waiting, 10s));
  advance(4s);
  // The first wait has not ended: its timer still runs.
  EXPECT_TRUE(waiting());
  EXPECT_TRUE(pairing.requests().empty());
  advance(1s);
  // The first cycle: the phones listed, the day's snapshot sent.
  ASSERT_TRUE(notify_thread_until([&] { return pairing.requests().size() == 2; }, 10s));
  // Makes sure the thread is back in its wait, so the next request can only come from the notice,
  // as no more virtual time passes.
  ASSERT_TRUE(notify_thread_until(waiting, 10s));
  // A notice starts the next cycle at once.
  EXPECT_TRUE(notifier->notice_port()(host::PhoneNotice{host::PhoneNotice::Find{}}));
  ASSERT_TRUE(notify_thread_until([&] { return pairing.requests().size() == 3; }, 10s));
  EXPECT_NE(pairing.requests()[2].body.find(R"("collapse_key":"find")"), std::string::npos);
  notifier->stop();
  // After the stop a notice is refused at once and not queued for a thread that is gone.
  EXPECT_FALSE(notifier->notice_port()(host::PhoneNotice{host::PhoneNotice::Find{}}));
}

// A notifier whose thread the system refuses still hands back its handle,
// over a channel nobody reads: every send through it fails at once.
TEST(PhoneNotifyThread, AThreadThatCannotStartLeavesAHandleWhoseSendsFail) {
  kova::testkit::TempDir dir;
  host::NotifyPorts ports;
  kova::node_runtime::refuse_thread_starts("kova-phone-notify");
  auto notifier = host::PhoneNotify::start(
      {.data_dir = dir.path(), .store = std::nullopt, .ports = ports, .timers = nullptr});
  // The refusal holds for the process and not just for one notifier, so it is lifted right after
  // the start; other tests need the thread.
  kova::node_runtime::refuse_thread_starts(std::nullopt);
  ASSERT_TRUE(notifier);
  EXPECT_FALSE(notifier->send(host::PhoneNotice{host::PhoneNotice::Find{}}));
  EXPECT_FALSE(notifier->notice_port()(host::PhoneNotice{host::PhoneNotice::Find{}}));
  auto signal = std::make_shared<kova::phone::effects::WaitSignal>();
  auto [ack, acked] = kova::phone::effects::make_one_shot<bool>(signal);
  EXPECT_FALSE(notifier->store_port()->operator()(
      {std::move(ack), "write-1", {kova::phone::effects::ContactPayload{"Мама", "+79001112233"}}}));
  // The status port exists as well but has nothing to show, as no cycle ever ran.
  EXPECT_FALSE(notifier->status()->snapshot());
  notifier->stop();
}

// Without "phone.json" no cycle timer runs at all: the thread sleeps on the
// data folder, a notice is still answered at once, the file written wakes
// it, and from then on the 5 s cycle runs as before. Stopped while it
// sleeps so, it ends at once.
TEST(PhoneNotifyThread, WithoutSettingsItSleepsUntilTheFileIsWrittenAndNoTimerRuns) {
  kova::testkit::TempDir dir;
  LoopbackServer pairing{LoopbackServer::Plain{}};
  auto timers = std::make_shared<kova::phone::effects::LaneTimers>();
  auto manual = std::make_shared<kova::sip::ManualTimers>();
  timers->timers = manual;
  const auto running = [&] {
    std::lock_guard lock(timers->lock);
    return manual->running();
  };
  // Used twice in the same folder: once to stop a resting notifier, once for the rest of the test.
  const auto start = [&] {
    host::NotifyPorts ports;
    host::default_pairing_ports(ports);
    return host::PhoneNotify::start(
        {.data_dir = dir.path(), .store = std::nullopt, .ports = ports, .timers = timers});
  };

  {
    auto resting = start();
    ASSERT_TRUE(resting);
    // Linux keeps at most 15 characters of a thread's name, so "kova-phone-notify" appears
    // shortened. Sleeping in `poll` is what tells this wait from a timed one.
    ASSERT_TRUE(kova::testkit::thread_sleeps_in("kova-phone-noti", "poll"));
    resting->stop();
  }

  auto notifier = start();
  ASSERT_TRUE(notifier);
  ASSERT_TRUE(kova::testkit::thread_sleeps_in("kova-phone-noti", "poll"));
  // Sixty steps of one second, enough for twelve of the usual 5 s cycles. The lock is released
  // between the steps so the other thread could set a timer if it wanted to.
  for (int minute = 0; minute < 60; ++minute) {
    std::lock_guard lock(timers->lock);
    manual->advance(1s);
  }
  EXPECT_EQ(running(), 0U);

  auto signal = std::make_shared<kova::phone::effects::WaitSignal>();
  auto [ack, acked] = kova::phone::effects::make_one_shot<bool>(signal);
  ASSERT_TRUE(notifier->store_port()->operator()(
      {std::move(ack), "write-1", {kova::phone::effects::ContactPayload{"Мама", "+79001112233"}}}));
  // The worker runs on its own thread here, so a real time limit is given, unlike in the tests
  // that run the cycle themselves.
  EXPECT_EQ(acked.wait(std::chrono::steady_clock::now() + 10s), true);
  // Having answered, the thread goes back to waiting for the file and does not fall into the timed
  // cycle.
  ASSERT_TRUE(kova::testkit::thread_sleeps_in("kova-phone-noti", "poll"));
  EXPECT_EQ(running(), 0U);
  EXPECT_TRUE(pairing.requests().empty());

  // Queued before the file is written, because the write wakes the thread and its first request
  // may follow immediately.
  pairing.answer(
      {.status = 200, .body = R"([{"sip_username": "phone-1", "last_register_at": "x"}])"});
  ASSERT_TRUE(kova::testkit::write_file(
      dir.path() / "phone.json",
      R"({"pbxBaseUrl": ")" + pairing.url("/") +
          R"(", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})"));
  // The phones listed, the day's snapshot sent; then the timed wait.
  ASSERT_TRUE(notify_thread_until([&] { return pairing.requests().size() == 2; }, 10s));
  EXPECT_EQ(pairing.requests()[1].target, "/v1/pairing/clients/phone-1/notify");
  // With settings in place the wait is a timed one again, seen by its one running timer.
  ASSERT_TRUE(notify_thread_until([&] { return running() == 1; }, 10s));
  notifier->stop();
}

}  // namespace notify_thread_test

namespace notify_ptt_test {

namespace host = kova::phone_host;

TEST(PushToTalkTitle, FollowsTheLeadWordAndTheLongestListedVerb) {
  // The lead word is optional and matched without regard to case, while the title keeps its own
  // capitals. The longest phrase must win: for "запиши новую задачу купить хлеб" a match on the
  // first word alone would leave "новую задачу" in the title. A verb with nothing behind it gives
  // no title, nor does a text without a listed verb.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"Кова, запиши задачу: купить молоко", "купить молоко"},
      {"запиши новую задачу купить хлеб", "купить хлеб"},
      {"  Напомни мне Позвонить Маме  ", "Позвонить Маме"},
      {"КОВА! напомни: Отчёт", "Отчёт"},
      {"напомни мне", std::nullopt},
      {"позвони маме", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [text, title] : cases) EXPECT_EQ(host::ptt_task_title(text), title) << text;
}

TEST(MorningPlan, NextUpFirstThenTodayWithoutWindowsAtMostThree) {
  using kova::phone::DayItem;
  using kova::phone::DayItemKind;
  kova::phone::PhoneDaySnapshot snap;
  // The same entry as the first one of `today`, so the plan has to name it once and not twice.
  snap.next_up = kova::phone::NextUp{"09:00", "Планёрка", {}};
  snap.today = {DayItem{.kind = DayItemKind::Event, .time = "09:00", .title = "Планёрка"},
                DayItem{.kind = DayItemKind::Window, .time = "10:00", .title = ""},
                DayItem{.kind = DayItemKind::Task, .time = "11:00", .title = "Отчёт"},
                DayItem{.kind = DayItemKind::Task, .time = "12:00", .title = "Обед"},
                DayItem{.kind = DayItemKind::Task, .time = "13:00", .title = "Звонок"}};
  // The window is skipped without using up a place, and the limit of three then cuts off the entry
  // at 13:00.
  EXPECT_EQ(host::morning_plan_items(snap),
            (std::vector<host::MorningPlanItem>{
                {"09:00", "Планёрка"}, {"11:00", "Отчёт"}, {"12:00", "Обед"}}));
  snap.next_up.reset();
  // Without a next entry the list simply starts with the first one of today, which here gives the
  // same result.
  EXPECT_EQ(host::morning_plan_items(snap).front(), (host::MorningPlanItem{"09:00", "Планёрка"}));
}

}  // namespace notify_ptt_test
