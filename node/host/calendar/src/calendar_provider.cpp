#include "kova/node_calendar/calendar_provider.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/engine/engine.h"
#include "kova/node_host/due_watch_ports.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/operation_file.h"
#include "kova/node_host/planning_context.h"
#include "kova/os/calendar_settings.h"
#include "kova/os/calendar_store.h"
#include "kova/store/sqlite_store.h"
#include "kova/types/origin.h"

namespace kova::node_host {
namespace {

namespace cal = contracts::calendar;

// The system calendar through the platform's calendar store (Evolution Data
// Server); without it access reads as unknown and every read fails.
//
// The store's calls run on a thread of the calendar's own ("kova-calendar"),
// which the caller waits for no longer than `patience`: a calendar service
// that hangs would hold the local-domains reader for the store's whole
// deadline, and the screens read after it with it. Once a call has not
// answered in time the calendar is "not answering": every call fails at once
// (access reads as it last did) while the thread asks a store made anew until
// the service answers again, and only then are calls made again. A store
// made anew while the service is gone answers at once that it knows no
// calendar: until it has read one, access still reads as it last did (and
// as not answered), so that a service restarting never reads as a calendar
// without access.
class SystemCalendar final : public DesktopCalendar {
 public:
  // Without a thread of its own (the system refused one) the calls run on
  // the caller's thread, as a calendar with no patience would.
  explicit SystemCalendar(std::chrono::milliseconds patience) : patience_(patience) {
    try {
      asker_ = std::thread([this] { ask_on_own_thread(); });
    } catch (const std::system_error&) {
      direct_ = os::calendar::system_calendar_store();
    }
  }
  SystemCalendar(const SystemCalendar&) = delete;
  SystemCalendar& operator=(const SystemCalendar&) = delete;
  ~SystemCalendar() override {
    {
      const std::lock_guard lock(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (asker_.joinable()) asker_.join();
  }

  CalendarAccess permission() override { return answered_permission().access; }
  AnsweredAccess answered_permission() override {
    auto access = ask<CalendarAccess>(
        [](os::calendar::CalendarStore& store) { return access_of(store.permission()); });
    const std::lock_guard lock(lock_);
    // A store made anew while the service was gone knows nothing of the
    // calendars yet: its not knowing is no change of access.
    const bool answered = access && !(unproven_ && *access == CalendarAccess::Unknown);
    if (answered) last_access_ = *access;
    return {.access = last_access_, .answered = answered};
  }
  std::expected<std::vector<CalendarInfo>, CalendarStoreFailure> calendars() override {
    auto listed =
        ask<std::expected<std::vector<os::calendar::CalendarInfo>, os::calendar::CalendarError>>(
            [](os::calendar::CalendarStore& store) { return store.list(); });
    if (!listed || !*listed) return std::unexpected(CalendarStoreFailure{});
    proven();
    std::vector<CalendarInfo> infos;
    for (os::calendar::CalendarInfo& info : **listed) {
      infos.push_back(CalendarInfo{.id = std::move(info.identifier),
                                   .title = std::move(info.title),
                                   .account = std::move(info.source),
                                   .writable = info.writable});
    }
    return infos;
  }
  std::expected<std::optional<std::string>, CalendarStoreFailure> default_calendar(
      bool granted) override {
    if (!granted) return std::optional<std::string>();
    auto chosen = ask<std::optional<std::string>>(
        [](os::calendar::CalendarStore& store) { return store.default_calendar(); });
    if (!chosen) return std::unexpected(CalendarStoreFailure{});
    return *std::move(chosen);
  }
  std::expected<std::vector<cal::CalendarEvent>, CalendarStoreFailure> read_events(
      contracts::Timestamp from, contracts::Timestamp to) override {
    auto events = ask<std::expected<std::vector<cal::CalendarEvent>, os::calendar::CalendarError>>(
        [from, to](os::calendar::CalendarStore& store) { return store.read_events(from, to); });
    if (!events || !*events) return std::unexpected(CalendarStoreFailure{});
    proven();
    return **std::move(events);
  }
  void request_access() override {
    (void)ask<bool>([](os::calendar::CalendarStore& store) {
      (void)store.request_access();
      return true;
    });
  }
  std::expected<void, CalendarStoreFailure> open_settings() override {
    if (!os::calendar::open_settings()) return std::unexpected(CalendarStoreFailure{});
    return {};
  }

 private:
  // How long the thread waits before it asks a service that did not answer
  // again.
  static constexpr auto kAskAgainAfter = std::chrono::seconds(2);

  static CalendarAccess access_of(os::calendar::Access access) {
    switch (access) {
      case os::calendar::Access::Granted:
        return CalendarAccess::Granted;
      case os::calendar::Access::Denied:
        return CalendarAccess::Denied;
      case os::calendar::Access::NotDetermined:
        return CalendarAccess::NotDetermined;
      case os::calendar::Access::Restricted:
        return CalendarAccess::Restricted;
      case os::calendar::Access::Undeclared:
      case os::calendar::Access::Unavailable:
        break;
    }
    return CalendarAccess::Unknown;
  }

  void proven() {
    const std::lock_guard lock(lock_);
    unproven_ = false;
  }

  // What `call` gave on the calendar's thread; none when the calendar is
  // not answering, or did not answer within the patience.
  template <class T, class Call>
  std::optional<T> ask(Call call) {
    const std::lock_guard one_at_a_time(calling_);
    if (direct_) return call(*direct_);
    std::unique_lock lock(lock_);
    if (!answering_) return std::nullopt;
    // Shared with the thread, which may end the call after the caller has
    // gone.
    auto answer = std::make_shared<std::optional<T>>();
    pending_ = [answer, call = std::move(call)](os::calendar::CalendarStore& store) {
      *answer = call(store);
    };
    const std::uint64_t asked = ++asked_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, patience_, [&] { return answered_ == asked; })) {
      answering_ = false;
      return std::nullopt;
    }
    return std::move(*answer);
  }

  void ask_on_own_thread() {
    (void)::pthread_setname_np(::pthread_self(), "kova-calendar");
    std::unique_lock lock(lock_);
    auto store = os::calendar::system_calendar_store();
    while (true) {
      changed_.wait(lock, [&] { return stopping_ || pending_; });
      if (stopping_) return;
      const std::function<void(os::calendar::CalendarStore&)> call = std::exchange(pending_, {});
      lock.unlock();
      call(*store);
      lock.lock();
      ++answered_;
      changed_.notify_all();
      if (answering_) continue;
      // The caller gave up on the call: a store made anew (which remembers
      // nothing of the service) asks until the service answers.
      while (!stopping_) {
        lock.unlock();
        auto fresh = os::calendar::system_calendar_store();
        const auto started = std::chrono::steady_clock::now();
        // A read, which asks the calendars themselves: the list of them
        // comes from the registry, which may answer while they hang.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        const auto from = contracts::Timestamp::from_parts(now, 0);
        const auto to = contracts::Timestamp::from_parts(now + 1, 0);
        const bool read = from && to && fresh->read_events(*from, *to).has_value();
        // Events read, or a failure that came in time (the service gone
        // rather than hung): either way an answer.
        const bool answered = read || std::chrono::steady_clock::now() - started < patience_;
        // A desktop without the service at all has nothing to come back:
        // its not knowing the calendars is the answer.
        const bool coming_back =
            answered && !read && os::calendar::desktop_calendar_service_on_bus();
        lock.lock();
        if (answered) {
          store = std::move(fresh);
          unproven_ = coming_back;
          answering_ = true;
          break;
        }
        changed_.wait_for(lock, kAskAgainAfter, [&] { return stopping_; });
      }
    }
  }

  const std::chrono::milliseconds patience_;
  std::mutex calling_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void(os::calendar::CalendarStore&)> pending_;
  std::uint64_t asked_ = 0;
  std::uint64_t answered_ = 0;
  bool answering_ = true;
  bool stopping_ = false;
  // The store was made anew after a failure and has read nothing yet.
  bool unproven_ = false;
  CalendarAccess last_access_ = CalendarAccess::Unknown;
  std::unique_ptr<os::calendar::CalendarStore> direct_;
  std::thread asker_;
};

// The alarm scan's events from the same store, read on the due watch's
// thread with a store of its own.
class SystemCalendarSource final : public due_watch::CalendarSource {
 public:
  std::optional<due_watch::UpcomingEvents> upcoming(contracts::Timestamp from,
                                                    contracts::Timestamp to) override {
    if (!(from < to) || to.seconds() - from.seconds() > kCalendarMaxWindowSeconds) {
      return std::nullopt;
    }
    auto events = store_->read_events(from, to);
    if (!events) return std::nullopt;
    return due_watch::UpcomingEvents{.events = *std::move(events), .local = false};
  }
  std::shared_ptr<const void> watch_changes(std::function<void()> changed) override {
    return store_->watch_changes(std::move(changed));
  }

 private:
  std::unique_ptr<os::calendar::CalendarStore> store_ = os::calendar::system_calendar_store();
};

// The moment `seconds` away from `moment`; none outside the time range.
std::optional<contracts::Timestamp> shifted(contracts::Timestamp moment, std::int64_t seconds) {
  std::int64_t at = 0;
  if (__builtin_add_overflow(moment.seconds(), seconds, &at)) return std::nullopt;
  return contracts::Timestamp::from_parts(at, moment.nanos());
}

// What one request needs from around it: the data folder (empty when there
// is none) and the host's effects on a clone of the store, which each
// request runs an engine over.
class CalendarRun {
 public:
  explicit CalendarRun(const store::SqliteStore& store)
      : clone_(store),
        data_(host_runtime::desktop_data_dir().value_or(std::filesystem::path{})),
        effects_(HostEffects::assemble(
            clone_, NativeEffects{data_.empty() ? std::nullopt
                                                : std::optional<std::filesystem::path>(data_)})) {}

  CalendarProviderReply check_recorded() {
    if (data_.empty()) return {calendar_replies::Unavailable{}};
    const std::optional<contracts::Uuid> recorded =
        read_operation_file(data_ / kCalendarOperationFileName);
    if (!recorded) return {calendar_replies::Unavailable{}};
    return status(*recorded);
  }

  CalendarProviderReply submit(const cal::Intent& intent, SystemRuntime::Clock clock) {
    return with_host_engine(effects_, [&](const engine::OperationEngine& engine) {
      host_effects::PlanningContext context = host_effects::planning_context(
          intent.intent_id(), host_effects::canonical_host_now(clock), host_effects::NoBinding{});
      // A repeated submit binds to the request already stored.
      auto planned_at = calendar_submit_time(engine, context.operation_id, context.planned_at);
      if (!planned_at) return CalendarProviderReply{planned_at.error()};
      context.planned_at = *planned_at;
      if (data_.empty() || !write_operation_file(data_ / kCalendarOperationFileName,
                                                 context.operation_id, contracts::Uuid::new_v4())) {
        return CalendarProviderReply{calendar_replies::Unavailable{}};
      }
      (void)engine.dispatch_intent_with_origin(types::OperationOrigin::manual(),
                                               contracts::Intent{intent},
                                               context.for_domain(core::CalendarContext{}));
      return calendar_status_reply(engine, context.operation_id);
    });
  }

  CalendarProviderReply decide(const contracts::ConfirmationIntent& decision) {
    return with_host_engine(effects_, [&](const engine::OperationEngine& engine) {
      (void)engine.handle_confirmation(decision);
      return calendar_status_reply(engine, decision.operation_id());
    });
  }

  CalendarProviderReply status(const contracts::OperationId& operation) {
    return with_host_engine(effects_, [&](const engine::OperationEngine& engine) {
      return calendar_status_reply(engine, operation);
    });
  }

 private:
  store::SqliteStore clone_;
  std::filesystem::path data_;
  HostEffects effects_;
};

}  // namespace

std::shared_ptr<CalendarPort> desktop_calendar() {
  return desktop_calendar(kCalendarPatience);
}

std::shared_ptr<DesktopCalendar> desktop_calendar(std::chrono::milliseconds patience) {
  return std::make_shared<SystemCalendar>(patience);
}

std::unique_ptr<due_watch::CalendarSource> due_watch::system_calendar_source() {
  return std::make_unique<SystemCalendarSource>();
}

CalendarProviderReply calendar_snapshot(CalendarPort& calendar, contracts::Timestamp moment) {
  const CalendarAccess access = calendar.permission();
  if (access != CalendarAccess::Granted) {
    return {calendar_replies::Snapshot{
        .calendars = {}, .events = {}, .default_calendar = std::nullopt, .access = access}};
  }
  auto calendars = calendar.calendars();
  if (!calendars) return {calendar_replies::Unavailable{}};
  auto default_calendar = calendar.default_calendar(true);
  if (!default_calendar) return {calendar_replies::Unavailable{}};
  const auto from = shifted(moment, -kCalendarHalfWindowSeconds);
  const auto to = shifted(moment, kCalendarHalfWindowSeconds);
  if (!from || !to || !(*from < *to) ||
      to->seconds() - from->seconds() > kCalendarMaxWindowSeconds) {
    return {calendar_replies::Unavailable{}};
  }
  auto events = calendar.read_events(*from, *to);
  if (!events) return {calendar_replies::Unavailable{}};
  return {calendar_replies::Snapshot{.calendars = *std::move(calendars),
                                     .events = *std::move(events),
                                     .default_calendar = *std::move(default_calendar),
                                     .access = CalendarAccess::Granted}};
}

CalendarProviderReply calendar_status_reply(const engine::OperationEngine& engine,
                                            const contracts::OperationId& operation) {
  auto status = engine.operation_status(engine::ByOperation{operation});
  if (!status || !*status) return {calendar_replies::Unknown{operation}};
  return {calendar_replies::Status{**std::move(status)}};
}

std::expected<contracts::Timestamp, calendar_replies::Unknown> calendar_submit_time(
    const engine::OperationEngine& engine, const contracts::OperationId& operation,
    contracts::Timestamp now) {
  auto stored = engine.operation_plan(operation);
  if (!stored) return std::unexpected(calendar_replies::Unknown{operation});
  if (*stored) return (*stored)->planned_at();
  return now;
}

CalendarProviderReply calendar_provider_job(const store::SqliteStore& store, CalendarPort& calendar,
                                            const CalendarProviderRequest& request,
                                            SystemRuntime::Clock clock) {
  namespace rq = calendar_requests;
  return std::visit(
      base::Overloaded{
          [&store](const rq::CheckRecorded&) { return CalendarRun(store).check_recorded(); },
          [&calendar](const rq::Snapshot& r) { return calendar_snapshot(calendar, r.moment); },
          [&calendar](const rq::RequestAccess& r) {
            calendar.request_access();
            return calendar_snapshot(calendar, r.moment);
          },
          [&calendar](const rq::OpenSettings& r) {
            // The settings not opening changes nothing the screen can show.
            (void)calendar.open_settings();
            return calendar_snapshot(calendar, r.moment);
          },
          [&store, clock](const rq::Submit& r) {
            return CalendarRun(store).submit(r.intent, clock);
          },
          [&store](const rq::Decide& r) { return CalendarRun(store).decide(r.decision); },
          [&store](const rq::Status& r) { return CalendarRun(store).status(r.operation); },
      },
      request.v);
}

KOVA_COMPILED_VARIANT_MEMBERS_IN(CalendarProviderRequest, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(CalendarProviderReply, Kind)

}  // namespace kova::node_host
