// The phone notifier: the pushes that keep the paired phone informed, on
// the thread "kova-phone-notify".
//
//   auto notifier = PhoneNotify::start({.data_dir = dir, .ports = ports});
//   effects::install(pending, notifier->store_port());   // writes into the phone's stores
//   notifier->send({PhoneNotice::Find{}});
//   notifier->stop();                                     // ends after the running cycle
//
// Each cycle waits at most 5 s for a notice, reads "phone.json" afresh and,
// with valid settings, refreshes the calendar events (every 30 s at most),
// plans the seam, meeting and day-snapshot pushes, delivers the due
// reminders of the "phone_push" deliveries, handles the notice and sends
// the cycle's pushes through the pairing service. A seam, meeting or
// snapshot push the service could not be reached for is planned again at a
// later cycle; an answer of any HTTP status counts as handled. A find
// notice goes with the cycle's pushes and a dial notice is sent at once;
// neither is tried again, and one that did not reach the phone records one
// failed "phone.find_push" or "phone.dial_push". Without valid settings a
// notice that waits for an answer is answered "not delivered", every other
// notice is dropped (a find or dial with its failure recorded) and nothing
// is sent, and the next wait has no time limit: it ends on a notice or on
// "phone.json" being written.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/core/spoken_time.h"
#include "kova/integrations/pairing.h"
#include "kova/json/value.h"
#include "kova/phone/effects/lanes.h"
#include "kova/phone/snapshot.h"
#include "kova/phone_host/runtime.h"
#include "kova/phone_host/settings.h"
#include "kova/sip/timers.h"
#include "kova/store/sqlite_store.h"

namespace kova::phone_host {

// ---- pushes and their payloads ----

struct PhonePush {
  struct Due {
    std::string time;
    std::string title;
  };
  struct Seam {
    std::string task_title;
    std::string event_title;
  };
  struct Meeting {
    std::string event_title;
    std::string url;
  };
  struct Done {
    std::string title;
    std::string body;
  };
  struct Find {};
  struct Approval {
    std::string operation;  // canonical lower-case UUID text
    std::string title;
    std::string body;
  };
  struct Snapshot {
    phone::PhoneDaySnapshot snapshot;
  };
  std::variant<Due, Seam, Meeting, Done, Find, Approval, Snapshot> value;
};

// What the planner undoes when its push could not be delivered.
struct ConflictKey {
  contracts::Timestamp due;
  std::string task_id;
  std::string event_title;
  friend auto operator<=>(const ConflictKey&, const ConflictKey&) = default;
};
struct MeetingKey {
  std::string uid;
  contracts::Timestamp start;
  friend auto operator<=>(const MeetingKey&, const MeetingKey&) = default;
};
struct SnapshotKey {};
using RetractionKey = std::variant<std::monostate, ConflictKey, MeetingKey, SnapshotKey>;

struct PushItem {
  PhonePush push;
  RetractionKey key{};
};

struct PushPayload {
  json::JsonValue payload;
  integrations::pairing::NotifyChannel channel = integrations::pairing::NotifyChannel::Data;
  std::optional<std::string> collapse_key;
};
// Every push but the snapshot, which needs the target and the history.
[[nodiscard]] PushPayload push_payload(const PhonePush& push);

struct HistoryItem {
  contracts::Timestamp at;
  std::int32_t offset_seconds = 0;
  std::string text;
};
[[nodiscard]] json::JsonValue snapshot_payload(const phone::PhoneDaySnapshot& snapshot,
                                               std::string_view peer,
                                               std::span<const HistoryItem> history);
// The "history" list of the snapshot: {"at": "%H:%M" in the entry's own
// offset, "text"} each.
[[nodiscard]] json::JsonValue::Array snapshot_history_lines(std::span<const HistoryItem> history);
// Today's entries of `history` and "Готово: " items of the tasks completed
// today, newest first, at most 10.
[[nodiscard]] std::vector<HistoryItem> snapshot_history(
    std::span<const HistoryItem> history, std::span<const contracts::day::TaskProjection> tasks,
    const core::LocalNow& now);
// The write's payload, its key as "event_id".
[[nodiscard]] json::JsonValue store_write_payload(const std::string& event_key,
                                                  const phone::effects::StoreWritePayload& write);
// "Окно 21 минута", "Окно 22 минуты", "Окно 25 минут".
[[nodiscard]] std::string window_title(std::int64_t minutes);

// The spoken morning plan: what comes next, then today's tasks and events
// (windows left out, the next one not twice), at most three.
struct MorningPlanItem {
  std::string time;
  std::string title;
  friend bool operator==(const MorningPlanItem&, const MorningPlanItem&) = default;
};
[[nodiscard]] std::vector<MorningPlanItem> morning_plan_items(
    const phone::PhoneDaySnapshot& snapshot);

// The task title of a push-to-talk line: after an optional lead word, one of
// the recording verbs (the first that matches), in the line's own letter
// case; none without a verb or with nothing after it.
inline constexpr std::array<std::string_view, 1> kPttLeadWords = {"кова"};
inline constexpr std::array<std::string_view, 5> kPttVerbs = {
    "запиши новую задачу", "запиши задачу", "запиши", "напомни мне", "напомни"};
[[nodiscard]] std::optional<std::string_view> ptt_task_title(
    std::string_view text, std::span<const std::string_view> lead_words = kPttLeadWords,
    std::span<const std::string_view> verbs = kPttVerbs);

// ---- the planner ----

class NotifyPlanner {
 public:
  explicit NotifyPlanner(std::chrono::nanoseconds started) : last_reset_(started) {}
  // The new seam, meeting and snapshot pushes, in that order. `monotonic`
  // is the notifier's clock, for the 36-hour reset of what was planned.
  [[nodiscard]] std::vector<PushItem> observe(
      std::span<const contracts::day::TaskProjection> tasks,
      std::span<const contracts::calendar::CalendarEvent> events, const core::LocalNow& now,
      bool force, std::chrono::nanoseconds monotonic);
  void retract(const PushItem& item);
  // The day's snapshot last planned; none before the first or after its
  // push was retracted.
  [[nodiscard]] const std::optional<phone::PhoneDaySnapshot>& last_snapshot() const {
    return last_snapshot_;
  }

 private:
  std::optional<phone::PhoneDaySnapshot> last_snapshot_;
  std::set<ConflictKey> sent_conflicts_;
  std::set<MeetingKey> sent_meetings_;
  std::chrono::nanoseconds last_reset_;
};

// ---- approvals ----

// An operation waiting for the user's decision, as the phone shows it.
struct PendingApproval {
  std::string operation;  // canonical lower-case UUID text
  std::string title;      // at most 100 characters
  std::string body;       // at most 200 characters
  friend bool operator==(const PendingApproval&, const PendingApproval&) = default;
};

// The phone's title and body of an operation waiting for confirmation; none
// for a call to a number, which only the desktop decides.
[[nodiscard]] std::optional<PendingApproval> approval_for(const contracts::OperationId& operation,
                                                          contracts::Capability capability,
                                                          contracts::RiskClass risk,
                                                          const contracts::Effect& effect);

// The approval pushes of the approvals, texts moved over unchanged.
[[nodiscard]] std::vector<PhonePush> approval_push_items(std::vector<PendingApproval> approvals);

inline constexpr std::size_t kMaxOutstandingApprovals = 4;

// At most four approvals are outstanding on the phone; the rest wait until
// one of them is decided or expires.
class ApprovalPlanner {
 public:
  struct Observed {
    std::vector<PendingApproval> push;
    std::vector<PendingApproval> suppressed;  // held back for the first time
  };
  [[nodiscard]] Observed observe(std::span<const PendingApproval> waiting);
  // Whether the phone was offered `operation` and it still waits.
  [[nodiscard]] bool offered(const std::string& operation) const {
    return pushed_.contains(operation);
  }

 private:
  std::set<std::string> pushed_;
  std::set<std::string> suppressed_;
};

// ---- calls the phone asks for ----

// The name-based identifier (URL namespace) of "phone.action.call.v1:" + the
// dial user part, so that a repeated call action is one operation.
[[nodiscard]] contracts::Uuid call_action_intent_id(std::string_view user_part);

// A call to `number` the phone asked for, placed through the user's own SIP
// account by `place` (number, intent id; true when the command was taken):
// 0 placed, 1 not a dialable number, 2 not placed (no usable account, or
// `place` refused). Writes "phone.action".
int place_phone_call(const std::filesystem::path& data_dir, std::string_view number,
                     const std::function<bool(std::string_view, const contracts::Uuid&)>& place);

// ---- the notices and the worker ----

struct PhoneNotice {
  struct StoreWrite {
    phone::effects::StoreWriteRequest request;
  };
  struct Done {
    std::string text;
  };
  struct VoiceNote {
    std::string text;
  };
  struct PushToTalk {};
  struct Find {};
  struct Dial {
    std::string number;
    std::string name;
  };
  struct Action {
    ActionEvent action;
  };
  std::variant<StoreWrite, Done, VoiceNote, PushToTalk, Find, Dial, Action> value;
};

// What the notifier reads and where it sends; each member has a real
// default but the reads of the day, which the node gives.
struct NotifyPorts {
  // The day tasks shown now; none when they could not be read.
  std::function<std::optional<std::vector<contracts::day::TaskProjection>>()> read_tasks;
  // The calendar events between two instants; none when the read failed.
  std::function<std::optional<std::vector<contracts::calendar::CalendarEvent>>(
      contracts::Timestamp, contracts::Timestamp)>
      read_events;
  // The local time now.
  std::function<core::LocalNow()> local_now;
  // The pairing service.
  std::function<std::expected<std::vector<std::string>, integrations::pairing::PairingError>(
      const PhoneSettings&)>
      list_clients;
  std::function<std::expected<void, integrations::pairing::PairingError>(
      const PhoneSettings&, std::string_view client, const PushPayload&)>
      notify;
  // Done or snooze of a task from the phone: true when it changed the
  // task, so the day is planned again at once.
  std::function<bool(const ActionEvent::Task&)> task_action;
  // The operations waiting for confirmation that the phone may decide.
  std::function<std::vector<PendingApproval>()> pending_approvals;
  // The phone's decision on an operation it was offered; run on a thread
  // "kova-phone-approval" of its own.
  std::function<void(const contracts::OperationId&, bool approved)> decide;
  // A play, pause, volume or mute command from the phone for this computer,
  // run on the notifier's thread; none: the command is dropped.
  std::function<void(phone_sip::MediaCommand)> media_action;
  // A call through the user's own account as a reviewed command; none: no
  // call is placed. Run on a thread "kova-phone-call" of its own.
  std::function<bool(std::string_view number, const contracts::Uuid& intent)> place_call;
};

inline constexpr std::size_t kNotifyCapacity = 16;
inline constexpr std::chrono::seconds kNotifyCycle{5};
inline constexpr std::chrono::seconds kTargetCacheAge{30};
inline constexpr std::chrono::seconds kEventCacheAge{30};
inline constexpr std::chrono::seconds kFullObservationEvery{3600};
// The confirmations the phone took (done pushes) kept for its history of
// the day, the oldest dropped first.
inline constexpr std::size_t kNotifyHistoryCapacity = 32;

// What the notifier publishes for the node after each cycle with valid
// settings, before the cycle's pushes go out: the day's snapshot its planner
// holds. Written by the notifier only; any thread reads a copy.
class NotifierStatus {
 public:
  void publish(std::optional<phone::PhoneDaySnapshot> snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(snapshot);
  }
  [[nodiscard]] std::optional<phone::PhoneDaySnapshot> snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<phone::PhoneDaySnapshot> snapshot_;
};

// The state of "kova-phone-notify" and one cycle of it; the thread calls
// `cycle` for each notice or time-out, tests call it directly.
class NotifyWorker {
 public:
  NotifyWorker(std::filesystem::path data_dir, std::optional<store::SqliteStore> store,
               NotifyPorts ports, const sip::Clock* clock,
               std::shared_ptr<NotifierStatus> status = nullptr);

  // One cycle; false when "phone.json" holds no usable pairing settings
  // (the cycle then only answered the notice).
  bool cycle(std::optional<PhoneNotice> notice);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

class PhoneNotify {
 public:
  struct Inputs {
    std::filesystem::path data_dir;
    std::optional<store::SqliteStore> store;
    NotifyPorts ports;
    // Virtual time in tests: the 5 s wait and the clock the caches age
    // on; the real steady clock without them.
    std::shared_ptr<phone::effects::LaneTimers> timers;
  };
  // Starts "kova-phone-notify". When the thread could not be made the
  // handle still comes, over a channel nobody reads: its sends fail.
  // While "phone.json" holds no usable pairing settings the thread sleeps
  // until a notice comes or the file is written (without the system's file
  // notifications it keeps its 5 s cycle).
  [[nodiscard]] static std::unique_ptr<PhoneNotify> start(Inputs inputs);
  ~PhoneNotify();
  PhoneNotify(const PhoneNotify&) = delete;
  PhoneNotify& operator=(const PhoneNotify&) = delete;

  // False when the channel is full (16) or closed.
  bool send(PhoneNotice notice);
  // Sends to the channel while the notifier lives (false after it): for the
  // link's action sink and the node, which may outlive it.
  [[nodiscard]] std::function<bool(PhoneNotice)> notice_port() const;
  // The store-write lane's port: each write becomes a notice.
  [[nodiscard]] phone::effects::StoreWritePort store_port() const;
  // What the notifier last published; readable after it stopped.
  [[nodiscard]] std::shared_ptr<const NotifierStatus> status() const { return status_; }
  // Closes the channel; the thread ends after its running cycle.
  void stop();

  struct Channel;

 private:
  PhoneNotify() = default;
  std::shared_ptr<Channel> channel_;
  std::shared_ptr<NotifierStatus> status_ = std::make_shared<NotifierStatus>();
  std::thread thread_;
};

// The default pairing ports over the pairing client.
void default_pairing_ports(NotifyPorts& ports);

// ---- voice notes ----

// Makes an ended intercom call's recording a voice note: `hooks` gets
// `transcriber` and a sink that hands the text to `notices` as a voice
// note. An empty transcriber installs nothing, so nothing is recorded.
void install_voice_notes(
    PhoneHooks& hooks,
    std::function<std::optional<std::string>(std::vector<std::int16_t>)> transcriber,
    std::function<bool(PhoneNotice)> notices);

// ---- the ports of the effect lanes ----

// The call lane's port over the link's call port.
[[nodiscard]] phone::effects::CallPort lane_call_port(CallPort link);

}  // namespace kova::phone_host
