// The calendar provider over the desktop's calendar on a private Evolution
// Data Server: a save confirmed through the engine lands in EDS and shows in
// the snapshot and the week overview, one occurrence of a weekly series
// changes alone, a removal takes the event away, and a provider made anew
// (as after a restart) reads what EDS holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "day_read.h"
#include "domain_worker.h"
#include "effects_test_support.h"
#include "kova/node_calendar/calendar_provider.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_runtime/channel.h"
#include "kova/os/calendar/testing/private_calendar.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace calendar_provider_eds_test {

namespace cal = contracts::calendar;
namespace rq = calendar_requests;
namespace rp = calendar_replies;
namespace eds = os::calendar::testing;

contracts::Timestamp g_now;
contracts::Timestamp test_now() noexcept {
  return g_now;
}

contracts::Timestamp plus(contracts::Timestamp t, std::int64_t seconds) {
  return *contracts::Timestamp::from_parts(t.seconds() + seconds, 0);
}

std::vector<std::string> titles(const std::vector<cal::CalendarEvent>& events) {
  std::vector<std::string> out;
  for (const cal::CalendarEvent& e : events) out.push_back(e.title);
  return out;
}

class CalendarProviderOnEds : public HostStoreTest {
 protected:
  static void SetUpTestSuite() { ready_ = eds::use_private_calendar(); }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "Evolution Data Server did not start";
    HostStoreTest::SetUp();
    g_now = plus(host_effects::canonical_host_now(), -1);
    // Tomorrow at 15:00 UTC.
    tomorrow_ = (g_now.seconds() / 86400 + 1) * 86400 + 15 * 3600;
  }

  CalendarProviderReply run(CalendarPort& port, CalendarProviderRequest request) {
    return calendar_provider_job(*store_, port, request, &test_now);
  }

  // Submits `intent` and confirms it; the receipt's outcome.
  std::optional<contracts::ReceiptOutcome> confirmed(cal::Intent intent) {
    const CalendarProviderReply submitted = run(*port_, {rq::Submit{std::move(intent)}});
    const auto* waiting = std::get_if<rp::Status>(&submitted.v);
    if (waiting == nullptr || !waiting->status.confirmation()) return std::nullopt;
    const CalendarProviderReply decided =
        run(*port_, {rq::Decide{contracts::ConfirmationIntent{contracts::ConfirmIntent{
                        waiting->status.confirmation()->descriptor.confirmation_id,
                        waiting->status.operation_id()}}}});
    const auto* ended = std::get_if<rp::Status>(&decided.v);
    if (ended == nullptr) return std::nullopt;
    const auto* terminal = std::get_if<contracts::TerminalOperation>(&ended->status.v);
    if (terminal == nullptr) return std::nullopt;
    return terminal->receipt.outcome;
  }

  // The local-domains reader over the test's store and `port`, as kovad
  // runs it; its channels close before its thread is joined.
  struct Reader {
    Reader(const store::SqliteStore& store, std::shared_ptr<CalendarPort> port) {
      worker.emplace([in = DomainWorkerInputs{.jobs = std::move(jobs.second),
                                              .replies = std::move(replies.first),
                                              .store = store,
                                              .calendar = std::move(port)}]() mutable {
        run_domain_worker(std::move(in));
      });
    }
    std::optional<WorkerThread> worker;
    decltype(node_runtime::make_channel<LocalJob>(4)) jobs =
        node_runtime::make_channel<LocalJob>(4);
    decltype(node_runtime::make_channel<LocalReply>(4)) replies =
        node_runtime::make_channel<LocalReply>(4);
  };

  // Whether `holds` comes true within `limit`, asked again every `step`.
  static bool within(std::chrono::milliseconds limit, std::chrono::milliseconds step,
                     const std::function<bool()>& holds) {
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
      if (holds()) return true;
      std::this_thread::sleep_for(step);
    }
    return false;
  }

  std::vector<cal::CalendarEvent> snapshot_events(CalendarPort& port) {
    const CalendarProviderReply reply = run(port, {rq::Snapshot{g_now}});
    const auto* snapshot = std::get_if<rp::Snapshot>(&reply.v);
    EXPECT_NE(snapshot, nullptr);
    if (snapshot == nullptr) return {};
    EXPECT_EQ(snapshot->access, CalendarAccess::Granted);
    std::vector<cal::CalendarEvent> ours;
    for (const cal::CalendarEvent& e : snapshot->events) {
      if (e.calendar == std::optional<std::string>(eds::kTestCalendar)) ours.push_back(e);
    }
    return ours;
  }

  cal::CalendarEvent event(std::string title, std::int64_t start) {
    cal::CalendarEvent e;
    e.title = std::move(title);
    e.start = *contracts::Timestamp::from_parts(start, 0);
    e.end = *contracts::Timestamp::from_parts(start + 3600, 0);
    e.calendar = eds::kTestCalendar;
    return e;
  }

  ScopedDataDir data_dir_{dir_.path() / "data"};
  std::shared_ptr<CalendarPort> port_ = system_calendar();
  std::int64_t tomorrow_ = 0;
  static inline bool ready_ = false;
};

TEST_F(CalendarProviderOnEds, AConfirmedSaveLandsInTheCalendarAndShowsInTheOverviews) {
  ASSERT_EQ(port_->permission(), CalendarAccess::Granted);
  ASSERT_EQ(confirmed(cal::Intent{cal::SaveEventIntent{
                .intent_id = contracts::Uuid::new_v4(),
                .event = event("обзор бюджета", tomorrow_),
                .span = cal::EventSpan::ThisEvent}}),
            contracts::ReceiptOutcome::Succeeded);
  const auto events = snapshot_events(*port_);
  ASSERT_EQ(titles(events), std::vector<std::string>{"обзор бюджета"});
  EXPECT_EQ(events.front().start.seconds(), tomorrow_);
  EXPECT_FALSE(eds::stored_ical(events.front().uid).empty());

  // The week overview of the local-domains reader sees it too.
  Reader reader(*store_, port_);
  auto [jobs, replies] = std::tie(reader.jobs, reader.replies);
  const auto day = *contracts::CivilDate::from_days_since_epoch(tomorrow_ / 86400);
  const JobKey key{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
  auto read = std::make_shared<std::optional<CalendarOverview>>();
  ASSERT_EQ(jobs.first.send_until(
                LocalJob{.key = key,
                         .job = reader_job(
                             [day](ReaderWork& work) {
                               return month_overview(work.store, work.calendar, day, day);
                             },
                             [read](CalendarOverview found) { *read = std::move(found); })},
                Clock::now() + kPatience),
            node_runtime::SendResult::Sent);
  const auto reply = replies.second.recv_until(Clock::now() + kPatience);
  ASSERT_TRUE(reply.has_value() && reply->job);
  reply->job->finish();
  ASSERT_TRUE(read->has_value());
  const CalendarOverview* overview = &**read;
  EXPECT_TRUE(overview->events_read);
  EXPECT_TRUE(std::ranges::any_of(overview->events, [](const cal::CalendarEvent& e) {
    return e.title == "обзор бюджета";
  }));

  // Removed through the engine: gone from the calendar.
  ASSERT_EQ(confirmed(cal::Intent{cal::RemoveEventIntent{
                .intent_id = contracts::Uuid::new_v4(),
                .uid = *cal::EventUid::try_new(events.front().uid),
                .occurrence = std::nullopt,
                .span = cal::EventSpan::ThisEvent}}),
            contracts::ReceiptOutcome::Succeeded);
  EXPECT_TRUE(snapshot_events(*port_).empty());
  EXPECT_TRUE(eds::stored_ical(events.front().uid).empty());
}

TEST_F(CalendarProviderOnEds, OneOccurrenceOfAWeeklyEventChangesAloneAndARestartReadsIt) {
  cal::CalendarEvent weekly = event("планёрка", tomorrow_ - 7 * 86400);
  weekly.recurrence = cal::Recurrence{.frequency = cal::RecurrenceFrequency::Weekly,
                                      .interval = 1,
                                      .until = std::nullopt,
                                      .custom = false};
  ASSERT_EQ(confirmed(cal::Intent{cal::SaveEventIntent{.intent_id = contracts::Uuid::new_v4(),
                                                       .event = weekly,
                                                       .span = cal::EventSpan::ThisEvent}}),
            contracts::ReceiptOutcome::Succeeded);
  // The week before and the week after: two occurrences in the window.
  auto events = snapshot_events(*port_);
  ASSERT_EQ(titles(events), (std::vector<std::string>{"планёрка", "планёрка"}));

  cal::CalendarEvent second = events[1];
  ASSERT_TRUE(second.occurrence.has_value());
  second.title = "планёрка с отделом";
  ASSERT_EQ(confirmed(cal::Intent{cal::SaveEventIntent{.intent_id = contracts::Uuid::new_v4(),
                                                       .event = second,
                                                       .span = cal::EventSpan::ThisEvent}}),
            contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(titles(snapshot_events(*port_)),
            (std::vector<std::string>{"планёрка", "планёрка с отделом"}));

  // A provider made anew reads what the calendar holds.
  const std::shared_ptr<CalendarPort> restarted = system_calendar();
  EXPECT_EQ(titles(snapshot_events(*restarted)),
            (std::vector<std::string>{"планёрка", "планёрка с отделом"}));

  ASSERT_EQ(confirmed(cal::Intent{cal::RemoveEventIntent{
                .intent_id = contracts::Uuid::new_v4(),
                .uid = *cal::EventUid::try_new(events[0].uid),
                .occurrence = std::nullopt,
                .span = cal::EventSpan::ThisEvent}}),
            contracts::ReceiptOutcome::Succeeded);
  EXPECT_TRUE(snapshot_events(*restarted).empty());
}

// The calendar factory hangs (alive on the bus, answering nothing, as a
// remote calendar stuck on its network leaves it) while the day screen is
// read on the local-domains reader, as after a typed task: the day read
// ends by the store's deadline with its tasks and without its calendar
// (the day screen says the calendar is unavailable), and the job after it,
// another screen's read, is answered too; neither waits for the service.
TEST_F(CalendarProviderOnEds, AHungCalendarHoldsNoReplyUp) {
  ASSERT_EQ(port_->permission(), CalendarAccess::Granted);
  ASSERT_TRUE(port_->read_events(g_now, plus(g_now, 86400)).has_value());
  Reader reader(*store_, port_);
  auto [jobs, replies] = std::tie(reader.jobs, reader.replies);
  eds::FactoryPaused paused;
  ASSERT_TRUE(paused.paused());
  auto day = std::make_shared<std::optional<DayRead>>();
  auto next = std::make_shared<bool>(false);
  const auto key = [] {
    return JobKey{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
  };
  ASSERT_EQ(jobs.first.send_until(LocalJob{.key = key(),
                                           .job = reader_job(
                                               [](ReaderWork& work) {
                                                 return read_day_on(work.store, work.calendar,
                                                                    g_now);
                                               },
                                               [day](DayRead read) { *day = std::move(read); })},
                                  Clock::now() + kPatience),
            node_runtime::SendResult::Sent);
  ASSERT_EQ(jobs.first.send_until(
                LocalJob{.key = key(),
                         .job = reader_job([](ReaderWork&) { return true; },
                                           [next](bool answered) { *next = answered; })},
                Clock::now() + kPatience),
            node_runtime::SendResult::Sent);
  // The service's own bus timeouts are minutes long.
  for (int i = 0; i < 2; ++i) {
    auto reply = replies.second.recv_until(Clock::now() + kPatience);
    ASSERT_TRUE(reply.has_value() && reply->job) << "reply " << i << " waited for the service";
    reply->job->finish();
  }
  ASSERT_TRUE(day->has_value());
  EXPECT_FALSE((*day)->events_read);
  EXPECT_TRUE((*day)->tasks.has_value());
  EXPECT_TRUE(*next);
}

// With the calendar factory hung, the reader waits for the calendar no
// longer than its patience, once: the day reads after the first answer
// without asking it (their tasks read, their events not), well within the
// store's own deadline for one read; once the factory answers again, so
// does the day's calendar.
TEST_F(CalendarProviderOnEds, AHungCalendarIsWaitedForOnceAndUsedAgainOnceItAnswers) {
  const std::shared_ptr<CalendarPort> port = desktop_calendar(std::chrono::milliseconds(200));
  // A first read on a busy machine may take longer than that; the
  // calendar answers again by itself.
  ASSERT_TRUE(within(kPatience, std::chrono::milliseconds(50),
                     [&] { return port->read_events(g_now, plus(g_now, 86400)).has_value(); }));
  ASSERT_EQ(port->permission(), CalendarAccess::Granted);
  Reader reader(*store_, port);
  auto [jobs, replies] = std::tie(reader.jobs, reader.replies);
  const auto read_day = [&]() -> std::optional<DayRead> {
    auto day = std::make_shared<std::optional<DayRead>>();
    const JobKey key{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
    if (jobs.first.send_until(LocalJob{.key = key,
                                       .job = reader_job(
                                           [](ReaderWork& work) {
                                             return read_day_on(work.store, work.calendar, g_now);
                                           },
                                           [day](DayRead read) { *day = std::move(read); })},
                              Clock::now() + kPatience) != node_runtime::SendResult::Sent) {
      return std::nullopt;
    }
    auto reply = replies.second.recv_until(Clock::now() + kPatience);
    if (!reply.has_value() || !reply->job) return std::nullopt;
    reply->job->finish();
    return *day;
  };

  eds::FactoryPaused paused;
  ASSERT_TRUE(paused.paused());
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    const std::optional<DayRead> day = read_day();
    ASSERT_TRUE(day.has_value()) << "day read " << i << " waited for the service";
    EXPECT_FALSE(day->events_read) << i;
    EXPECT_TRUE(day->tasks.has_value()) << i;
  }
  // The store gives one hung read 4 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  paused.resume();
  bool read_again = false;
  for (const auto until = Clock::now() + kPatience; !read_again && Clock::now() < until;) {
    const std::optional<DayRead> day = read_day();
    ASSERT_TRUE(day.has_value());
    read_again = day->events_read;
    if (!read_again) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(read_again);
}

// The calendar factory hangs, so that the calendar stops waiting for it,
// then dies, as a service ended while stuck would: the calendar's own
// thread then finds no service at all. Meanwhile access reads as before
// (the service going away is no refusal), and once the factory is back the
// calendar reads its events again within seconds.
TEST_F(CalendarProviderOnEds, ACalendarWhoseServiceHungThenDiedKeepsItsAccessAndReadsOnceItIsBack) {
  const std::shared_ptr<CalendarPort> port = desktop_calendar(std::chrono::milliseconds(200));
  const auto reads = [&] { return port->read_events(g_now, plus(g_now, 86400)).has_value(); };
  ASSERT_TRUE(within(kPatience, std::chrono::milliseconds(50), reads));
  ASSERT_EQ(port->permission(), CalendarAccess::Granted);
  {
    eds::FactoryPaused paused;
    ASSERT_TRUE(paused.paused());
    EXPECT_FALSE(reads());
    eds::private_calendar().kill_factory();
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(port->permission(), CalendarAccess::Granted) << "while the service is gone, " << i;
    EXPECT_FALSE(reads()) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  ASSERT_TRUE(eds::private_calendar().start_factory());
  EXPECT_TRUE(within(std::chrono::seconds(10), std::chrono::milliseconds(100), reads))
      << "not read again within 10 s of the service's return";
  EXPECT_EQ(port->permission(), CalendarAccess::Granted);
}

}  // namespace calendar_provider_eds_test
}  // namespace kova::node_host::testing
