// The calendar provider on a real store file and data folder, with a fake
// system calendar: snapshots by access state and store failures, submits
// that record their operation before the dispatch and bind a repeated
// submit to the stored plan, decisions, and the recorded operation read
// back after the store is opened anew.
#include "kova/node_calendar/calendar_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain_worker.h"
#include "effects_test_support.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_runtime/channel.h"
#include "kova/os/calendar/testing/private_calendar.h"
#include "kova/sql/statement.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace calendar_provider_test {

namespace cal = contracts::calendar;
namespace rq = calendar_requests;
namespace rp = calendar_replies;

// The system calendar as the tests set it, counting the reads.
class FakeCalendar final : public CalendarPort {
 public:
  CalendarAccess access = CalendarAccess::Granted;
  bool grant_on_request = false;
  bool list_fails = false;
  bool default_fails = false;
  bool events_fail = false;
  std::vector<CalendarInfo> list{{"c1", "Работа", "user@example.org"}, {"c2", "Дом", "iCloud"}};
  std::optional<std::string> default_id = "c1";
  std::vector<cal::CalendarEvent> events;
  int reads = 0;
  int access_requests = 0;
  int settings_opened = 0;
  std::optional<std::pair<contracts::Timestamp, contracts::Timestamp>> window;

  CalendarAccess permission() override { return access; }
  std::expected<std::vector<CalendarInfo>, CalendarStoreFailure> calendars() override {
    ++reads;
    if (list_fails) return std::unexpected(CalendarStoreFailure{});
    return list;
  }
  std::expected<std::optional<std::string>, CalendarStoreFailure> default_calendar(
      bool granted) override {
    ++reads;
    if (default_fails || !granted) return std::unexpected(CalendarStoreFailure{});
    return default_id;
  }
  std::expected<std::vector<cal::CalendarEvent>, CalendarStoreFailure> read_events(
      contracts::Timestamp from, contracts::Timestamp to) override {
    ++reads;
    window.emplace(from, to);
    if (events_fail) return std::unexpected(CalendarStoreFailure{});
    return events;
  }
  void request_access() override {
    ++access_requests;
    if (grant_on_request) access = CalendarAccess::Granted;
  }
  std::expected<void, CalendarStoreFailure> open_settings() override {
    ++settings_opened;
    return std::unexpected(CalendarStoreFailure{});
  }
};

// The time the provider's clock gives; set by each test.
contracts::Timestamp g_now;
contracts::Timestamp test_now() noexcept {
  return g_now;
}

contracts::Timestamp plus(contracts::Timestamp t, std::int64_t seconds, std::uint32_t nanos = 0) {
  return *contracts::Timestamp::from_parts(t.seconds() + seconds, nanos);
}

cal::CalendarEvent event_at(contracts::Timestamp start) {
  cal::CalendarEvent event;
  event.title = "Встреча";
  event.start = start;
  event.end = plus(start, 3600);
  return event;
}

class CalendarProviderTest : public HostStoreTest {
 protected:
  void SetUp() override {
    HostStoreTest::SetUp();
    // A second before the real time (the engine takes no plan made later
    // than its clock), with a part below the millisecond.
    g_now = plus(host_effects::canonical_host_now(), -1, 250'400'000);
  }

  CalendarProviderReply run(CalendarProviderRequest request) {
    return calendar_provider_job(*store_, calendar_, request, &test_now);
  }
  CalendarProviderReply submit(const contracts::Uuid& intent_id) {
    return run({rq::Submit{cal::Intent{cal::SaveEventIntent{
        .intent_id = intent_id, .event = event_at(plus(g_now, 86400)), .span = {}}}}});
  }

  std::int64_t journal_rows() {
    return store_->with_connection([](sql::Connection& db) {
      auto statement = db.prepare("SELECT count(*) FROM operation_journal");
      EXPECT_TRUE(statement.has_value());
      EXPECT_TRUE(statement->step_row().has_value());
      return statement->column_int64(0).value_or(-1);
    });
  }

  // The time a submit of `operation` plans with when the clock shows `now`.
  std::optional<contracts::Timestamp> submit_time(const contracts::OperationId& operation,
                                                  contracts::Timestamp now) {
    HostEffects effects = HostEffects::create(*store_);
    const engine::OperationEngine engine(effects.store(), effects, effects, runtime_,
                                         host_core::services());
    auto time = calendar_submit_time(engine, operation, now);
    if (!time) return std::nullopt;
    return *time;
  }

  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path operation_file() const { return data() / kCalendarOperationFileName; }

  // This computer's calendar is one without a desktop calendar, whatever
  // ran before in the process.
  const os::calendar::testing::WithoutDesktopCalendar no_desktop_calendar_;
  ScopedDataDir data_dir_{dir_.path() / "data"};
  FakeCalendar calendar_;
};

const rp::Status* status_of(const CalendarProviderReply& reply) {
  return std::get_if<rp::Status>(&reply.v);
}

TEST_F(CalendarProviderTest, SnapshotsFollowTheAccessStateAndTheStoreReads) {
  const contracts::Timestamp moment = plus(g_now, 0);
  calendar_.events = {event_at(moment)};
  const CalendarProviderReply granted = run({rq::Snapshot{moment}});
  EXPECT_EQ(granted, (CalendarProviderReply{rp::Snapshot{.calendars = calendar_.list,
                                                         .events = calendar_.events,
                                                         .default_calendar = "c1",
                                                         .access = CalendarAccess::Granted}}));
  ASSERT_TRUE(calendar_.window.has_value());
  EXPECT_EQ(calendar_.window->first, plus(moment, -604800, moment.nanos()));
  EXPECT_EQ(calendar_.window->second, plus(moment, 604800, moment.nanos()));

  // Without access nothing is read, whatever the state.
  for (const CalendarAccess access : {CalendarAccess::Denied, CalendarAccess::NotDetermined,
                                      CalendarAccess::Restricted, CalendarAccess::Unknown}) {
    calendar_.access = access;
    calendar_.reads = 0;
    EXPECT_EQ(
        run({rq::Snapshot{moment}}),
        (CalendarProviderReply{rp::Snapshot{
            .calendars = {}, .events = {}, .default_calendar = std::nullopt, .access = access}}));
    EXPECT_EQ(calendar_.reads, 0);
  }

  // Any failing store read makes the snapshot unavailable.
  calendar_.access = CalendarAccess::Granted;
  for (bool FakeCalendar::*fails :
       {&FakeCalendar::list_fails, &FakeCalendar::default_fails, &FakeCalendar::events_fail}) {
    calendar_.*fails = true;
    EXPECT_EQ(run({rq::Snapshot{moment}}), CalendarProviderReply{rp::Unavailable{}});
    calendar_.*fails = false;
  }
  // A window that leaves the time range.
  const auto last_day = contracts::CivilDate::from_ymd(contracts::kMaxYear, 12, 31);
  ASSERT_TRUE(last_day.has_value());
  const auto last = contracts::Timestamp::from_parts(last_day->days_since_epoch() * 86400, 0);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(run({rq::Snapshot{*last}}), CalendarProviderReply{rp::Unavailable{}});
}

TEST_F(CalendarProviderTest, AccessRequestsAndSettingsEndInASnapshot) {
  calendar_.access = CalendarAccess::NotDetermined;
  calendar_.grant_on_request = true;
  const auto granted = run({rq::RequestAccess{g_now}});
  EXPECT_EQ(calendar_.access_requests, 1);
  ASSERT_TRUE(std::holds_alternative<rp::Snapshot>(granted.v));
  EXPECT_EQ(std::get<rp::Snapshot>(granted.v).access, CalendarAccess::Granted);
  EXPECT_EQ(std::get<rp::Snapshot>(granted.v).calendars, calendar_.list);

  // The settings that do not open change nothing.
  const auto after_settings = run({rq::OpenSettings{g_now}});
  EXPECT_EQ(calendar_.settings_opened, 1);
  EXPECT_EQ(after_settings, granted);

  // This platform's own calendar: nothing to read, access unknown.
  const std::shared_ptr<CalendarPort> system = system_calendar();
  for (const CalendarProviderRequest& request :
       {CalendarProviderRequest{rq::Snapshot{g_now}},
        CalendarProviderRequest{rq::RequestAccess{g_now}},
        CalendarProviderRequest{rq::OpenSettings{g_now}}}) {
    EXPECT_EQ(calendar_provider_job(*store_, *system, request, &test_now),
              (CalendarProviderReply{rp::Snapshot{.calendars = {},
                                                  .events = {},
                                                  .default_calendar = std::nullopt,
                                                  .access = CalendarAccess::Unknown}}));
  }
}

TEST_F(CalendarProviderTest, ARepeatedSubmitIsTheSameOperationAtTheStoredPlanTime) {
  const contracts::Uuid intent_id = contracts::Uuid::new_v4();
  const contracts::Uuid operation = contracts::Uuid::new_v5(intent_id, "operation");
  const contracts::Timestamp first_time = g_now.truncated_to_millis();

  const CalendarProviderReply first = submit(intent_id);
  const rp::Status* waiting = status_of(first);
  ASSERT_NE(waiting, nullptr);
  ASSERT_TRUE(waiting->status.is_pending());
  const auto& pending = std::get<contracts::PendingOperation>(waiting->status.v);
  EXPECT_EQ(pending.operation_id, operation);
  EXPECT_EQ(pending.plan_id, contracts::Uuid::new_v5(intent_id, "plan"));
  EXPECT_EQ(pending.state, contracts::OperationState::AwaitingConfirmation);
  EXPECT_EQ(pending.capability, contracts::Capability::CalendarEventSave);
  EXPECT_EQ(read_text(operation_file()), "\"" + operation.to_string() + "\"");
  EXPECT_EQ(read_text(operation_file()).size(), 38u);
  // Before the submit the time is the clock's; after it, the stored plan's.
  g_now = plus(g_now, 0, 750'000'000);
  const contracts::Timestamp later = g_now.truncated_to_millis();
  EXPECT_EQ(submit_time(contracts::Uuid::new_v4(), later), later);
  EXPECT_EQ(submit_time(operation, later), first_time);
  EXPECT_EQ(submit(intent_id), first);
  EXPECT_EQ(submit_time(operation, later), first_time);
  EXPECT_EQ(journal_rows(), 1);
}

TEST_F(CalendarProviderTest, DecisionsAndTheRecordedOperationAfterAReopen) {
  // Nothing recorded yet.
  EXPECT_EQ(run({rq::CheckRecorded{}}), CalendarProviderReply{rp::Unavailable{}});

  const contracts::Uuid intent_id = contracts::Uuid::new_v4();
  const CalendarProviderReply submitted = submit(intent_id);
  const rp::Status* waiting = status_of(submitted);
  ASSERT_NE(waiting, nullptr) << submitted.v.index();
  const auto& confirmation = waiting->status.confirmation();
  ASSERT_TRUE(confirmation.has_value());
  const contracts::OperationId operation = waiting->status.operation_id();

  const CalendarProviderReply cancelled = run({rq::Decide{contracts::ConfirmationIntent{
      contracts::CancelIntent{confirmation->descriptor.confirmation_id, operation}}}});
  const rp::Status* ended = status_of(cancelled);
  ASSERT_NE(ended, nullptr);
  EXPECT_FALSE(ended->status.is_pending());
  EXPECT_EQ(ended->status.operation_id(), operation);
  EXPECT_EQ(run({rq::Status{operation}}), cancelled);

  // The store opened anew, as after a restart: the file still names it.
  store_.reset();
  auto reopened = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(reopened.has_value());
  store_.emplace(std::move(*reopened));
  EXPECT_EQ(run({rq::CheckRecorded{}}), cancelled);

  // Confirmed, a save has nothing on this platform to carry it out: it ends
  // failed, and the file names it.
  const CalendarProviderReply other = submit(contracts::Uuid::new_v4());
  ASSERT_NE(status_of(other), nullptr);
  const contracts::OperationStatusProjection& asked = status_of(other)->status;
  ASSERT_TRUE(asked.confirmation().has_value());
  const CalendarProviderReply confirmed =
      run({rq::Decide{contracts::ConfirmationIntent{contracts::ConfirmIntent{
          asked.confirmation()->descriptor.confirmation_id, asked.operation_id()}}}});
  ASSERT_NE(status_of(confirmed), nullptr);
  const auto* failed = std::get_if<contracts::TerminalOperation>(&status_of(confirmed)->status.v);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->receipt.outcome, contracts::ReceiptOutcome::Failed);
  EXPECT_EQ(run({rq::CheckRecorded{}}), confirmed);

  // Operations the engine does not know.
  const contracts::Uuid stranger = contracts::Uuid::new_v4();
  EXPECT_EQ(run({rq::Decide{contracts::ConfirmationIntent{
                contracts::ConfirmIntent{contracts::Uuid::new_v4(), stranger}}}}),
            CalendarProviderReply{rp::Unknown{stranger}});
  EXPECT_EQ(run({rq::Status{stranger}}), CalendarProviderReply{rp::Unknown{stranger}});
  write_text(operation_file(), "\"" + stranger.to_string() + "\"\n ");
  EXPECT_EQ(run({rq::CheckRecorded{}}), CalendarProviderReply{rp::Unknown{stranger}});
}

TEST_F(CalendarProviderTest, AnUnreadableRecordIsUnavailable) {
  std::filesystem::create_directories(data());
  const std::string id = contracts::Uuid::new_v4().to_string();
  for (const std::string& text : {std::string{}, id, "\"" + id + "\" x", "[\"" + id + "\"]",
                                  "\"" + id.substr(1) + "\"", std::string("\"") + id}) {
    write_text(operation_file(), text);
    EXPECT_EQ(run({rq::CheckRecorded{}}), CalendarProviderReply{rp::Unavailable{}}) << text;
  }
}

TEST_F(CalendarProviderTest, AFileThatCannotBeWrittenStopsTheDispatch) {
  // The data folder's place is taken by a plain file.
  write_text(data(), "not a folder");
  const contracts::Uuid intent_id = contracts::Uuid::new_v4();
  EXPECT_EQ(submit(intent_id), CalendarProviderReply{rp::Unavailable{}});
  EXPECT_EQ(journal_rows(), 0);
  EXPECT_EQ(run({rq::CheckRecorded{}}), CalendarProviderReply{rp::Unavailable{}});
}

TEST_F(CalendarProviderTest, TheLocalReaderServesTheProvider) {
  // The worker first, so that the channels close before it is joined.
  std::optional<WorkerThread> worker;
  auto jobs = node_runtime::make_channel<LocalJob>(4);
  auto replies = node_runtime::make_channel<LocalReply>(4);
  auto fake = std::make_shared<FakeCalendar>();
  fake->access = CalendarAccess::Denied;
  worker.emplace(
      [in = DomainWorkerInputs{.jobs = std::move(jobs.second),
                               .replies = std::move(replies.first),
                               .store = *store_,
                               .calendar = fake}]() mutable { run_domain_worker(std::move(in)); });
  const JobKey key{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
  auto found = std::make_shared<std::optional<CalendarProviderReply>>();
  ASSERT_EQ(jobs.first.send_until(
                LocalJob{.key = key,
                         .job = reader_job(
                             [](ReaderWork& work) {
                               return calendar_provider_job(work.store, work.calendar,
                                                            {rq::Snapshot{g_now}});
                             },
                             [found](CalendarProviderReply r) { *found = std::move(r); })},
                Clock::now() + kPatience),
            node_runtime::SendResult::Sent);
  auto reply = replies.second.recv_until(Clock::now() + kPatience);
  ASSERT_TRUE(reply && reply->job);
  EXPECT_EQ(reply->key, key);
  reply->job->finish();
  EXPECT_EQ(*found, (CalendarProviderReply{rp::Snapshot{.calendars = {},
                                                        .events = {},
                                                        .default_calendar = std::nullopt,
                                                        .access = CalendarAccess::Denied}}));
  EXPECT_EQ(fake->reads, 0);
}

}  // namespace calendar_provider_test
}  // namespace kova::node_host::testing
