// The phone notifier: its planner, the push payloads, one cycle of
// "kova-phone-notify" and the thread with its channel.
#include "kova/phone_host/notify.h"

#include <algorithm>
#include <array>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/core/text.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/os/settings_watch.h"
#include "kova/phone/seam.h"
#include "kova/phone_sip/domain.h"
#include "kova/task_schema/delivery.h"
#include "kova/task_storage/reads.h"
#include "kova/tasks/planning.h"

namespace kova::phone_host {

namespace cd = contracts::day;
namespace diag = node_runtime::diag;
namespace pairing = integrations::pairing;
using contracts::Timestamp;
using json::JsonValue;

namespace {

// ---- local wall time ----

std::int64_t notify_floor_div(std::int64_t a, std::int64_t b) {
  // Rounds toward minus infinity, where plain division would round toward zero, so that times
  // before 1970 fall in the right day: a = -1 and b = 86400 give -((1 + 86399) / 86400) = -1, not
  // 0. b must be positive.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The floor division keeps in_day within 0..86399 even for a negative local time. For 82800 s
// (23:00 UTC) and an offset of 7200, local is 90000, in_day is 3600 and the text is "01:00".
std::string notify_hour_minute(const Timestamp& utc, std::int32_t offset) {
  const std::int64_t local = utc.seconds() + offset;
  const std::int64_t in_day = local - notify_floor_div(local, 86400) * 86400;
  const auto two = [](std::int64_t v) {
    return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
  };
  return two(in_day / 3600) + ":" + two(in_day / 60 % 60);
}

// Numbers the days since 1970 as seen at the given offset. Callers compare two such numbers to
// tell whether two times share a local day, so both must be made with the same offset.
std::int64_t notify_local_day(const Timestamp& utc, std::int32_t offset) {
  return notify_floor_div(utc.seconds() + offset, 86400);
}

// "2026-03-07T09:00:00Z": whole seconds, UTC.
std::string notify_synced_text(const Timestamp& at) {
  // The fraction is set to zero before formatting, so the four characters erased below carry no
  // time. If from_parts yields nothing, the time is formatted with its own fraction, which is then
  // simply cut off.
  std::string text = contracts::format_timestamp(
      Timestamp::from_parts(at.seconds(), 0).value_or(at), contracts::TimestampForm::Millis);
  // "...:00.000Z" -> "...:00Z"
  if (text.size() > 5 && text.ends_with("Z") && text[text.size() - 5] == '.') {
    text.erase(text.size() - 5, 4);
  }
  return text;
}

JsonValue notify_text(std::string text) {
  return JsonValue::string(std::move(text));
}
// A missing value becomes an empty JsonValue instead of dropping the member, so the phone finds
// the key either way.
JsonValue notify_optional(const std::optional<std::string>& text) {
  return text ? JsonValue::string(*text) : JsonValue();
}
JsonValue notify_object(std::vector<JsonValue::Member> members) {
  return JsonValue::object(std::move(members));
}

std::string_view notify_item_kind(phone::DayItemKind kind) {
  switch (kind) {
    case phone::DayItemKind::Task:
      return "task";
    case phone::DayItemKind::Event:
      return "event";
    case phone::DayItemKind::Window:
      return "window";
  }
  // Reached only by a value outside the enum, which is then shown as a task.
  return "task";
}

// Steps by the length the UTF-8 lead byte announces, so a cut falls between characters and not
// inside one: two characters of "Готово" end at byte 4. This relies on text being valid UTF-8; the
// final min covers a last sequence that announces more bytes than are left.
std::string notify_cut(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  std::size_t n = 0;
  while (i < text.size() && n < chars) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++n;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

// The generic branch takes whatever has no branch of its own. deliver_pushes records Find and
// Approval by other means and does not ask here for them, so in that use it stands for Done; a new
// kind of push would be recorded as Done until it gets a branch.
diag::NotificationKind notify_kind(const PhonePush& push) {
  return std::visit(
      base::Overloaded{[](const PhonePush::Due&) { return diag::NotificationKind::Due; },
                       [](const PhonePush::Seam&) { return diag::NotificationKind::Seam; },
                       [](const PhonePush::Meeting&) { return diag::NotificationKind::Meeting; },
                       [](const PhonePush::Snapshot&) { return diag::NotificationKind::Snapshot; },
                       [](const auto&) { return diag::NotificationKind::Done; }},
      push.value);
}

// Only Status is taken as an answer from the other side. After any other error deliver_pushes
// gives up the rest of its batch, since the next send would likely meet the same trouble.
bool notify_transport_failure(const pairing::PairingError& error) {
  return !std::holds_alternative<pairing::error::Status>(error);
}

}  // namespace

// ---- payloads ----

std::string window_title(std::int64_t minutes) {
  // Russian chooses the word by the last digit, except for 11 to 14: 21 has last 1 and gives
  // "минута", 42 has last 2 and gives "минуты", while 11 and 12 fall through to "минут".
  const std::int64_t last = minutes % 10;
  const std::int64_t last_two = minutes % 100;
  std::string_view word = "минут";
  if (last == 1 && last_two != 11) {
    word = "минута";
  } else if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) {
    word = "минуты";
  }
  return "Окно " + std::to_string(minutes) + " " + std::string(word);
}

// Turns a push into its JSON, channel and collapse key. Data pushes carry "v" and no collapse key;
// the two Alert pushes carry a collapse key and no "v". Snapshots don't come through here: they
// need the peer and the history, which snapshot_payload takes as arguments.
PushPayload push_payload(const PhonePush& push) {
  using Ch = pairing::NotifyChannel;
  const auto v1 = JsonValue::u64(1);
  const auto yes = JsonValue::boolean(true);
  return std::visit(
      base::Overloaded{
          [&](const PhonePush::Due& p) {
            return PushPayload{notify_object({{"action_ok", yes},
                                              {"action_snooze", yes},
                                              {"body", notify_text("Пора выходить")},
                                              {"kind", notify_text("due")},
                                              {"time", notify_text(p.time)},
                                              {"title", notify_text(p.title)},
                                              {"v", v1}}),
                               Ch::Data, std::nullopt};
          },
          [&](const PhonePush::Seam& p) {
            return PushPayload{
                notify_object({{"action_ok", yes},
                               {"body", notify_text("Не влезает до «" + p.event_title + "»")},
                               {"kind", notify_text("seam")},
                               {"title", notify_text(p.task_title)},
                               {"v", v1}}),
                Ch::Data, std::nullopt};
          },
          [&](const PhonePush::Meeting& p) {
            return PushPayload{notify_object({{"body", notify_text("Через 5 минут")},
                                              {"kind", notify_text("meeting")},
                                              {"title", notify_text(p.event_title)},
                                              {"url", notify_text(p.url)},
                                              {"v", v1}}),
                               Ch::Data, std::nullopt};
          },
          [&](const PhonePush::Done& p) {
            return PushPayload{notify_object({{"action_ok", yes},
                                              {"body", notify_text(p.body)},
                                              {"kind", notify_text("done")},
                                              {"title", notify_text(p.title)},
                                              {"v", v1}}),
                               Ch::Data, std::nullopt};
          },
          [&](const PhonePush::Find&) {
            return PushPayload{notify_object({{"kind", notify_text("find")},
                                              {"title", notify_text("Ищу телефон?")}}),
                               Ch::Alert, std::string("find")};
          },
          [&](const PhonePush::Approval& p) {
            return PushPayload{notify_object({{"body", notify_text(p.body)},
                                              {"kind", notify_text("approval")},
                                              {"operation", notify_text(p.operation)},
                                              {"title", notify_text(p.title)}}),
                               Ch::Alert, std::string("approval")};
          },
          [&](const PhonePush::Snapshot&) -> PushPayload {
            // Programming error: the snapshot needs its target and history.
            std::abort();
          }},
      push.value);
}

JsonValue snapshot_payload(const phone::PhoneDaySnapshot& snapshot, std::string_view peer,
                           std::span<const HistoryItem> history) {
  JsonValue::Array today;
  for (const phone::DayItem& item : snapshot.today) {
    // A window has its title made from its length, and a missing length counts as 0 minutes; the
    // other kinds bring their own title.
    std::string title = item.kind == phone::DayItemKind::Window
                            ? window_title(item.minutes.value_or(0))
                            : item.title;
    today.push_back(notify_object({{"alarm", JsonValue::boolean(item.alarm)},
                                   {"kind", notify_text(std::string(notify_item_kind(item.kind)))},
                                   {"state", notify_text(item.state)},
                                   {"time", notify_text(item.time)},
                                   {"title", notify_text(std::move(title))}}));
  }
  std::vector<JsonValue::Member> members{
      {"free_window", snapshot.free_window
                          ? notify_object({{"until", notify_text(snapshot.free_window->until)}})
                          : JsonValue()},
      {"next_up", snapshot.next_up
                      ? notify_object({{"time", notify_text(snapshot.next_up->time)},
                                       {"title", notify_text(snapshot.next_up->title)}})
                      : JsonValue()},
      {"peer", notify_text(std::string(peer))},
      {"synced_at", notify_text(notify_synced_text(snapshot.synced_at))},
      {"today", JsonValue::array(std::move(today))},
      {"v", JsonValue::i64(snapshot.v)}};
  if (!history.empty()) {
    // Position 1 puts "history" between "free_window" and "next_up", which keeps the members in
    // alphabetical order; a member added ahead of it would shift that position. With no history
    // the key is left out, unlike "free_window" and "next_up", which stay in with an empty value.
    members.insert(members.begin() + 1,
                   {"history", JsonValue::array(snapshot_history_lines(history))});
  }
  return notify_object(std::move(members));
}

// Keeps the order it is given, so the sorting and the limit must already have been applied by
// snapshot_history. Each time is shown at the entry's own offset, not at the present one.
JsonValue::Array snapshot_history_lines(std::span<const HistoryItem> history) {
  JsonValue::Array items;
  for (const HistoryItem& h : history) {
    items.push_back(notify_object({{"at", notify_text(notify_hour_minute(h.at, h.offset_seconds))},
                                   {"text", notify_text(h.text)}}));
  }
  return items;
}

// Joins two sources into the day's list: the confirmations the worker remembers and the tasks
// completed today. Today is judged at the present offset for both, so an entry made at another
// offset can still fall on a different day than its shown time suggests.
std::vector<HistoryItem> snapshot_history(std::span<const HistoryItem> history,
                                          std::span<const cd::TaskProjection> tasks,
                                          const core::LocalNow& now) {
  const std::int64_t today = notify_local_day(now.utc, now.offset_seconds);
  std::vector<HistoryItem> items;
  // The entries keep their own offsets for the times shown.
  for (const HistoryItem& h : history) {
    if (notify_local_day(h.at, now.offset_seconds) == today) items.push_back(h);
  }
  for (const cd::TaskProjection& task : tasks) {
    if (task.state != cd::TaskState::Completed || !task.completed_at) continue;
    if (notify_local_day(*task.completed_at, now.offset_seconds) != today) continue;
    items.push_back(
        {*task.completed_at, now.offset_seconds, notify_cut("Готово: " + task.title.str(), 200)});
  }
  // Newest first. The sort is stable, so at equal times the remembered entries stay ahead of the
  // completed tasks, which were appended after them.
  std::stable_sort(items.begin(), items.end(),
                   [](const HistoryItem& a, const HistoryItem& b) { return a.at > b.at; });
  // Cutting after the sort drops the oldest entries; before it, completed tasks would be lost
  // merely for standing last.
  if (items.size() > 10) items.resize(10);
  return items;
}

// The phone tells the writes apart by "kind" and "store": a contact has its own kind and no
// "store", while reminders and calendar events share "store_write" and differ in "store". The
// event key goes along as "event_id" in each of them.
JsonValue store_write_payload(const std::string& event_key,
                              const phone::effects::StoreWritePayload& write) {
  namespace pe = phone::effects;
  return std::visit(
      base::Overloaded{
          [&](const pe::ContactPayload& c) {
            return notify_object({{"contact", notify_object({{"name", notify_text(c.name)},
                                                             {"phone", notify_text(c.phone)}})},
                                  {"event_id", notify_text(event_key)},
                                  {"kind", notify_text("contact_write")}});
          },
          [&](const pe::ReminderPayload& r) {
            return notify_object({{"event_id", notify_text(event_key)},
                                  {"kind", notify_text("store_write")},
                                  {"reminder", notify_object({{"due", notify_optional(r.due)},
                                                              {"title", notify_text(r.title)}})},
                                  {"store", notify_text("reminder")}});
          },
          [&](const pe::CalendarEventPayload& e) {
            return notify_object(
                {{"event",
                  notify_object({{"all_day", JsonValue::boolean(e.all_day)},
                                 {"duration_min",
                                  e.duration_min ? JsonValue::u64(*e.duration_min) : JsonValue()},
                                 {"location", notify_optional(e.location)},
                                 {"notes", notify_optional(e.notes)},
                                 {"start", notify_text(e.start)},
                                 {"title", notify_text(e.title)}})},
                 {"event_id", notify_text(event_key)},
                 {"kind", notify_text("store_write")},
                 {"store", notify_text("calendar")}});
          }},
      write.v);
}

// Puts the next item first and fills up to three places from today's list in its own order.
// Windows are passed over, as they are free time and not something to do.
std::vector<MorningPlanItem> morning_plan_items(const phone::PhoneDaySnapshot& snapshot) {
  std::vector<MorningPlanItem> out;
  if (snapshot.next_up) out.push_back({snapshot.next_up->time, snapshot.next_up->title});
  for (const phone::DayItem& item : snapshot.today) {
    if (out.size() >= 3) break;
    if (item.kind == phone::DayItemKind::Window) continue;
    // The next item usually stands in today's list as well. It is recognised by time and title
    // together, so a second item with the same title at another time is kept.
    if (snapshot.next_up && item.time == snapshot.next_up->time &&
        item.title == snapshot.next_up->title) {
      continue;
    }
    out.push_back({item.time, item.title});
  }
  if (out.size() > 3) out.resize(3);
  return out;
}

// Matching runs on a lower-case copy, so lead_words and verbs must be given in lower case. The
// result is a view into text, with its own capitals, and is valid only as long as text is. Nothing
// comes back when no verb follows or when the verb has no title after it.
std::optional<std::string_view> ptt_task_title(std::string_view text,
                                               std::span<const std::string_view> lead_words,
                                               std::span<const std::string_view> verbs) {
  static constexpr std::string_view kSeparators = " ,-!.?:";
  const std::string_view trimmed = core::trim_chars(text, " \t\r\n\v\f");
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = core::to_lower(trimmed);
  // Byte offsets of the lower-case copy stand for the line's own.
  if (lower.size() != trimmed.size()) return std::nullopt;
  std::string_view rest = lower;
  const auto drop_separators = [&] {
    while (!rest.empty() && kSeparators.find(rest.front()) != std::string_view::npos) {
      rest.remove_prefix(1);
    }
  };
  // At most one lead word is dropped, the first in list order that fits, so a longer one must
  // stand before any that is its beginning. The same holds for the verbs below.
  for (const std::string_view lead : lead_words) {
    if (rest.starts_with(lead)) {
      rest.remove_prefix(lead.size());
      drop_separators();
      break;
    }
  }
  bool verb_found = false;
  for (const std::string_view verb : verbs) {
    if (rest.starts_with(verb)) {
      rest.remove_prefix(verb.size());
      verb_found = true;
      break;
    }
  }
  if (!verb_found) return std::nullopt;
  drop_separators();
  if (rest.empty()) return std::nullopt;
  // rest is a suffix of lower, so its length fixes the start of the title in the original. With
  // lead "kova" and verb "add", "Kova, add Milk" has 14 bytes and rest is "milk" with 4, so the
  // title starts at byte 10: "Milk".
  return trimmed.substr(lower.size() - rest.size());
}

// ---- the planner ----

std::vector<PushItem> NotifyPlanner::observe(
    std::span<const cd::TaskProjection> tasks,
    std::span<const contracts::calendar::CalendarEvent> events, const core::LocalNow& now,
    bool force, std::chrono::nanoseconds monotonic) {
  using contracts::calendar::EventAvailability;
  // Pointers into events, good for this call only. All-day and free events don't occupy the time,
  // and finished ones no longer matter, so none of them can clash with a task.
  std::vector<const contracts::calendar::CalendarEvent*> coming;
  for (const auto& event : events) {
    if (event.all_day || event.availability == EventAvailability::Free) continue;
    if (event.end > now.utc) coming.push_back(&event);
  }
  std::vector<PushItem> out;
  for (const cd::TaskProjection& task : tasks) {
    if (task.state != cd::TaskState::Open || task.due_fired_at || !task.due_at) continue;
    if (*task.due_at < now.utc) continue;
    for (const auto* event : coming) {
      // The end is exclusive: with an event from 10:00 to 11:00, a task due at 10:00 clashes and
      // one due at 11:00 does not.
      if (event->start <= *task.due_at && *task.due_at < event->end) {
        ConflictKey key{*task.due_at, task.task_id.to_string(), event->title};
        // The insert both asks and marks: second is false when this clash was already announced.
        // The mark is set before the push is sent, so a failed send has to take it back through
        // retract. As the due time is part of the key, a task moved to another time inside an
        // event is announced anew.
        if (sent_conflicts_.insert(key).second) {
          out.push_back({{PhonePush::Seam{task.title.str(), event->title}}, std::move(key)});
        }
        // Stands outside the check above, so the first event that covers the due time settles the
        // task even if it was announced earlier. Overlapping events thus give one push per task
        // and not one each.
        break;
      }
    }
  }
  for (const auto& event : events) {
    if (event.all_day || event.start <= now.utc) continue;
    // The push is due from 300 seconds before the start until the start itself: a meeting at 10:00
    // qualifies from 09:55, and at 10:00 the check above already passes it over. Events marked
    // free count here, unlike in the clash check.
    const auto lead = Timestamp::from_parts(event.start.seconds() - 300, event.start.nanos());
    if (!lead || now.utc < *lead) continue;
    std::optional<std::string> url = phone::seam::meeting_join_url(event);
    if (!url) continue;
    MeetingKey key{event.uid, event.start};
    if (sent_meetings_.insert(key).second) {
      out.push_back({{PhonePush::Meeting{event.title, *url}}, std::move(key)});
    }
  }
  phone::PhoneDaySnapshot snap = phone::snapshot::day_snapshot(tasks, events, now);
  // Without force a snapshot goes out only when the plan differs from the last one. last_snapshot_
  // is set now, before delivery; if the push fails, retract clears it and the next observation
  // plans a snapshot again.
  if (force || !last_snapshot_ || !snap.same_plan(*last_snapshot_)) {
    last_snapshot_ = snap;
    out.push_back({{PhonePush::Snapshot{std::move(snap)}}, SnapshotKey{}});
  }
  // Keeps the two sets from growing for as long as the process runs. A clash that still stands
  // after the reset is announced once more. monotonic must come from the clock that gave the
  // planner its starting time.
  if (monotonic - last_reset_ >= std::chrono::hours(36)) {
    sent_conflicts_.clear();
    sent_meetings_.clear();
    last_reset_ = monotonic;
  }
  return out;
}

// Forgets that the item was planned, so the next observe can plan it again if its cause still
// holds. Items without a key, such as confirmations, have nothing to forget and are not repeated.
void NotifyPlanner::retract(const PushItem& item) {
  std::visit(base::Overloaded{[](const std::monostate&) {},
                              [&](const ConflictKey& k) { sent_conflicts_.erase(k); },
                              [&](const MeetingKey& k) { sent_meetings_.erase(k); },
                              [&](const SnapshotKey&) { last_snapshot_.reset(); }},
             item.key);
}

// ---- approvals ----

namespace {

std::string_view approval_risk_text(contracts::RiskClass risk) {
  using R = contracts::RiskClass;
  switch (risk) {
    case R::ReadOnly:
      return "только чтение";
    case R::LocalReversible:
      return "обратимо";
    case R::LocalIrreversible:
      return "необратимо";
    case R::ExternalReversible:
      return "внешнее действие, обратимое";
    case R::ExternalIrreversible:
      return "внешнее действие, необратимое";
  }
  // Reached only by a value outside the enum; it is then described by the graver word,
  // irreversible.
  return "необратимо";
}

// The title and body of a write into one of the phone's stores.
struct ApprovalWhatTexts {
  // Both members refer to locals of approval_for, so the visitor must not outlive that call.
  std::string& title;
  std::string& body;
  void operator()(const contracts::phone::StoreContact& c) const {
    title = "Записать контакт";
    body = c.contact.name.str() + ", " + c.contact.phone.str();
  }
  void operator()(const contracts::phone::StoreCalendarEvent& e) const {
    title = "Событие в календарь";
    body = e.event.title.str() + ", " + e.event.start.str();
  }
  void operator()(const contracts::phone::StoreReminder& r) const {
    title = "Напоминание";
    body = r.reminder.title.str();
    if (r.reminder.due) body += ", " + r.reminder.due->str();
  }
};

}  // namespace

// Starts with a general title and the risk as body, then puts in better texts where the capability
// and the effect are known. An unknown capability therefore still gives an approval that can be
// shown. Nothing is returned in one case only: a call whose target is not the intercom.
std::optional<PendingApproval> approval_for(const contracts::OperationId& operation,
                                            contracts::Capability capability,
                                            contracts::RiskClass risk,
                                            const contracts::Effect& effect) {
  namespace cp = contracts::phone;
  const std::string risk_text(approval_risk_text(risk));
  std::string title = "Изменение";
  std::string body = risk_text;
  const std::string_view id = contracts::id(capability);
  const cp::Effect* phone = effect.as<cp::Effect>();
  // The capability and the effect's type must agree before the effect is read. If they don't, the
  // texts set so far stand, so the request appears with its general title or with its risk as
  // body.
  if (id == "phone.call.place" && phone != nullptr) {
    if (const auto* call = std::get_if<cp::PhoneCallPlaceEffect>(&phone->v)) {
      if (!std::holds_alternative<cp::Intercom>(call->target.v)) return std::nullopt;
      title = "Позвонить на телефон";
      body = "Спаренный телефон";
    }
  } else if (id == "phone.store.write" && phone != nullptr) {
    if (const auto* write = std::get_if<cp::PhoneStoreWriteEffect>(&phone->v)) {
      std::visit(ApprovalWhatTexts{title, body}, write->what.v);
    }
  } else {
    static constexpr std::pair<std::string_view, std::string_view> kTitles[] = {
        {"knowledge.note.create", "Новая заметка"},
        {"knowledge.note.delete", "Удаление заметки"},
        {"knowledge.note.update", "Изменение заметки"},
        {"memory.episode.delete", "Удаление из памяти"},
        {"memory.episode.remember", "Запись в память"},
        {"memory.episode.update", "Изменение памяти"}};
    // Replaces the title only; the body keeps the risk. Deleting a note with risk
    // LocalIrreversible reads "Удаление заметки" with "необратимо" below it.
    for (const auto& [capability_id, text] : kTitles) {
      if (capability_id == id) title = std::string(text);
    }
  }
  // The limits count characters, not bytes, so Cyrillic text gets the same room as Latin.
  return PendingApproval{operation.to_string(), notify_cut(title, 100), notify_cut(body, 200)};
}

std::vector<PhonePush> approval_push_items(std::vector<PendingApproval> approvals) {
  std::vector<PhonePush> out;
  for (PendingApproval& a : approvals) {
    out.push_back(
        {PhonePush::Approval{std::move(a.operation), std::move(a.title), std::move(a.body)}});
  }
  return out;
}

// waiting must be the full list of open requests, because an operation missing from it is taken as
// settled and leaves both sets. That is what frees places under the limit.
ApprovalPlanner::Observed ApprovalPlanner::observe(std::span<const PendingApproval> waiting) {
  std::set<std::string> now;
  for (const PendingApproval& a : waiting) now.insert(a.operation);
  std::erase_if(pushed_, [&](const std::string& id) { return !now.contains(id); });
  std::erase_if(suppressed_, [&](const std::string& id) { return !now.contains(id); });
  Observed out;
  for (const PendingApproval& a : waiting) {
    if (pushed_.contains(a.operation)) continue;
    // The limit counts pushed requests that still wait. If it were 2 with A, B and C waiting, A
    // and B are pushed and C is reported as suppressed, once. When A is settled, the next call
    // finds one place taken and pushes C.
    if (pushed_.size() >= kMaxOutstandingApprovals) {
      if (suppressed_.insert(a.operation).second) out.suppressed.push_back(a);
      continue;
    }
    // An operation stands in one set at most, so it leaves suppressed_ as it enters pushed_.
    suppressed_.erase(a.operation);
    pushed_.insert(a.operation);
    out.push.push_back(a);
  }
  return out;
}

// ---- calls the phone asks for ----

namespace {

// At most 32 characters of digits, spaces, parentheses and '-', with at
// most one '+'.
bool call_number_dialable(std::string_view number) {
  if (number.empty() || number.size() > 32) return false;
  int plus = 0;
  for (const char ch : number) {
    if (ch == '+') {
      ++plus;
    } else if (!((ch >= '0' && ch <= '9') || ch == ' ' || ch == '(' || ch == ')' || ch == '-')) {
      return false;
    }
  }
  return plus <= 1;
}

}  // namespace

// A version 5 UUID is computed from its namespace and name, so the same user part gives the same
// id on each call and a repeated request can be recognised. The text before the user part keeps
// these ids apart from others made in that namespace; changing it changes them all.
contracts::Uuid call_action_intent_id(std::string_view user_part) {
  static const contracts::Uuid kUrlNamespace =
      *contracts::Uuid::parse_canonical("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  return contracts::Uuid::new_v5(kUrlNamespace, "phone.action.call.v1:" + std::string(user_part));
}

// Returns 0 when the call was placed, 1 when the number can't be dialled, and 2 when the settings
// don't allow a call, place is empty or place returns false. The number is checked first, so a bad
// one gives 1 whatever the settings are.
int place_phone_call(const std::filesystem::path& data_dir, std::string_view number,
                     const std::function<bool(std::string_view, const contracts::Uuid&)>& place) {
  int outcome = 2;
  if (!call_number_dialable(number)) {
    outcome = 1;
  } else if (byo_usable(PhoneSettingsStore::load(data_dir).current()) && place) {
    // The id comes from the user part that would be dialled, while place still gets the number as
    // it was written.
    const std::string user = phone_sip::dial_user_part(number).value_or("");
    outcome = place(number, call_action_intent_id(user)) ? 0 : 2;
  }
  // Written on each path through the function. The record knows only applied or failed, so results
  // 1 and 2 can be told apart by the return value alone.
  diag::ryx_outcome::write(data_dir, diag::PhoneAction{diag::PhoneCommand::Call,
                                                       outcome == 0 ? diag::ActionOutcome::Applied
                                                                    : diag::ActionOutcome::Failed});
  return outcome;
}

// ---- one cycle ----

namespace {

// The push that asks the phone to dial `dial`'s number.
PushPayload dial_push_payload(const PhoneNotice::Dial& dial) {
  // Unlike the pushes built by push_payload, this one is sent as soon as the notice is handled and
  // does not join the batch.
  return PushPayload{notify_object({{"kind", notify_text("dial")},
                                    {"mode", notify_text("dial")},
                                    {"name", notify_text(dial.name)},
                                    {"number", notify_text(dial.number)}}),
                     pairing::NotifyChannel::Alert, std::string("dial")};
}

}  // namespace

// The worker's state from one cycle to the next. Planning, approvals and notices fill pushes, and
// deliver_pushes empties it at the end of the cycle. There is no lock, so only the thread that
// runs cycle may use it; the threads started from here get copies of what they need and don't
// refer back to it.
struct NotifyWorker::Impl {
  std::filesystem::path data_dir;
  std::optional<store::SqliteStore> store;
  NotifyPorts ports;
  // Not owned: the clock must outlive the worker. It measures ages and intervals, while wall time
  // comes from ports.local_now.
  const sip::Clock* clock;
  NotifyPlanner planner;
  ApprovalPlanner approvals;
  // Empty until the first working cycle, which therefore sends a snapshot in any case.
  std::optional<std::chrono::nanoseconds> last_full;
  // The last list of clients and when it was read. An empty list is kept as well, so having no
  // phone isn't asked about again until the list has aged.
  std::optional<std::pair<std::vector<std::string>, std::chrono::nanoseconds>> targets;
  std::vector<contracts::calendar::CalendarEvent> events;
  // When events was last read. Clearing it makes the next refresh_events read again.
  std::optional<std::chrono::nanoseconds> events_at;
  // Confirmations the phone took, oldest first, as remember appends them.
  std::vector<HistoryItem> history;
  std::vector<PushItem> pushes;
  std::shared_ptr<NotifierStatus> status;

  // The planner takes the present time as the start of its 36 hours, so the clock pointer must not
  // be null.
  Impl(std::filesystem::path dir, std::optional<store::SqliteStore> s, NotifyPorts p,
       const sip::Clock* c, std::shared_ptr<NotifierStatus> published)
      : data_dir(std::move(dir)),
        store(std::move(s)),
        ports(std::move(p)),
        clock(c),
        planner(c->now()),
        status(std::move(published)) {}

  // A missing port and a failed read look alike to the callers: both give an empty list.
  std::vector<cd::TaskProjection> day_tasks() {
    if (!ports.read_tasks) return {};
    return ports.read_tasks().value_or(std::vector<cd::TaskProjection>{});
  }

  // Pushes go to the first client listed and to no other. A failed listing is not stored, so the
  // next call asks again, whereas a stored answer, even an empty one, serves until kTargetCacheAge
  // has passed.
  std::optional<std::string> target(const PhoneSettings& settings) {
    const auto now = clock->now();
    if (targets && now - targets->second < kTargetCacheAge) {
      if (targets->first.empty()) return std::nullopt;
      return targets->first.front();
    }
    if (!ports.list_clients) return std::nullopt;
    auto listed = ports.list_clients(settings);
    if (!listed) return std::nullopt;
    targets.emplace(*std::move(listed), now);
    if (targets->first.empty()) return std::nullopt;
    return targets->first.front();
  }

  std::expected<void, pairing::PairingError> send(const PhoneSettings& settings,
                                                  std::string_view client,
                                                  const PushPayload& payload) {
    // Without a port the error is a transport failure, so deliver_pushes treats it like a lost
    // connection and plans again what it can.
    if (!ports.notify) return std::unexpected(pairing::error::Transport{});
    return ports.notify(settings, client, payload);
  }

  // Renews the events the planner looks at once they have aged. A failed read changes neither
  // events nor events_at, so the old events stay in use and the next call tries again.
  void refresh_events() {
    const auto now = clock->now();
    if (events_at && now - *events_at < kEventCacheAge) return;
    if (!ports.read_events || !ports.local_now) return;
    const Timestamp from = ports.local_now().utc;
    // Looks 48 hours ahead. If that time can't be represented, the range shrinks to nothing.
    const Timestamp to =
        Timestamp::from_parts(from.seconds() + 48 * 3600, from.nanos()).value_or(from);
    if (auto read = ports.read_events(from, to)) {
      events = *std::move(read);
      events_at = now;
    }
  }

  // Plans from fresh tasks and the stored events, and queues the result. Wall time decides what is
  // due, while the clock's time only serves the planner's periodic reset.
  void observe(const core::LocalNow& now, bool force) {
    const std::vector<cd::TaskProjection> tasks = day_tasks();
    std::vector<PushItem> planned = planner.observe(tasks, events, now, force, clock->now());
    for (PushItem& item : planned) pushes.push_back(std::move(item));
  }

  void approval_pushes() {
    if (!ports.pending_approvals) return;
    const std::vector<PendingApproval> waiting = ports.pending_approvals();
    ApprovalPlanner::Observed observed = approvals.observe(waiting);
    // The planner reports a request as suppressed once while it waits, so repeated cycles don't
    // write the record again.
    for (std::size_t i = 0; i < observed.suppressed.size(); ++i) {
      diag::ryx_outcome::write(data_dir,
                               diag::PhoneApprovalPush{diag::ApprovalPushOutcome::Dropped});
    }
    for (PhonePush& push : approval_push_items(std::move(observed.push))) {
      // Queued without a key, so retract has nothing to undo and a failed approval push is not
      // planned again; the planner already counts the request as offered.
      pushes.push_back({std::move(push)});
    }
  }

  // A decision counts only for an operation the phone was offered and that
  // still waits; any other is only recorded.
  void decision(const ActionEvent::Decision& d) {
    std::optional<contracts::Uuid> id;
    // Long input is dropped before parsing. Without an id nothing is decided, but the record below
    // is still written.
    if (d.target.size() <= 64) id = contracts::Uuid::parse_canonical(d.target);
    // The parsed id is written out again, so the lookup compares text made by to_string on both
    // sides and not the text the phone sent.
    if (id && approvals.offered(id->to_string()) && ports.decide) {
      // Runs on a thread of its own so that a slow decision doesn't hold up the notifier. The
      // thread is detached, hence the lambda's own copies of the port and the operation.
      auto started = node_runtime::spawn_named(
          "kova-phone-approval", [decide = ports.decide, operation = contracts::OperationId(*id),
                                  approved = d.approved] { decide(operation, approved); });
      if (started) started->detach();
    }
    diag::ryx_outcome::write(data_dir, diag::PhoneApprovalDecision{d.approved});
  }

  // Sends reminders whose delivery state lives in the store. A delivery is claimed first and then
  // ends as accepted, failed or obsolete; one whose task can't be read is left to its claim. These
  // pushes skip the batch because the result of each send must be written back for that delivery.
  void deliver_due(const PhoneSettings& settings, const core::LocalNow& now) {
    if (!store) return;
    static constexpr std::array kChannels = {task_schema::DeliveryChannel::phone_push};
    auto claimed = store->with_connection([&](sql::Connection& db) {
      return task_schema::claim_due_reminder_deliveries(db, kChannels, now.utc,
                                                        task_schema::DeliveryLease{30, 0}, 4);
    });
    if (!claimed) return;
    for (const task_schema::ReminderDelivery& delivery : *claimed) {
      auto task = store->with_connection([&](sql::Connection& db) {
        return task_storage::read_task_projection_v4(db, delivery.task_id);
      });
      if (!task) continue;  // unread: the claim runs out
      const auto obsolete = [&] {
        (void)store->with_connection([&](sql::Connection& db) {
          return task_schema::obsolete_reminder_delivery(db, delivery, now.utc);
        });
      };
      // The read worked and found no task, unlike the failed read above, so the delivery can be
      // closed.
      if (!*task) {
        obsolete();
        continue;
      }
      const cd::TaskProjection& current = **task;
      // The task may have been moved or finished since the delivery was set up. Its present state
      // is checked against the delivery's due time, so an outdated reminder is closed and not
      // sent.
      if (!kova::tasks::day::reminder_still_due(current, delivery.due_at)) {
        obsolete();
        continue;
      }
      // Used both when there is no phone and when the send fails; the store then holds the failed
      // attempt.
      const auto fail = [&] {
        (void)store->fail_reminder_delivery(
            delivery, task_schema::DeliveryErrorCode::native_unavailable, now.utc);
      };
      const std::optional<std::string> client = target(settings);
      if (!client) {
        fail();
        continue;
      }
      // Reads due_at without a check of its own, so it depends on reminder_still_due having turned
      // away a task without a due time. The text shows the task's present due time at the local
      // offset.
      const PhonePush push{PhonePush::Due{notify_hour_minute(*current.due_at, now.offset_seconds),
                                          current.title.str()}};
      const bool sent = send(settings, *client, push_payload(push)).has_value();
      diag::ryx_outcome::write(
          data_dir, diag::PhoneNotify{diag::NotificationKind::Due,
                                      sent ? diag::PushOutcome::Sent : diag::PushOutcome::Failed});
      if (sent) {
        (void)store->accept_reminder_delivery(delivery, now.utc);
      } else {
        fail();
      }
    }
  }

  // The ack says whether the write failed: true means not delivered, false means sent. Both paths
  // answer, and the send happens at once and not with the batch, so the answer reflects this very
  // write.
  void store_write(const PhoneSettings& settings, phone::effects::StoreWriteRequest request) {
    const std::optional<std::string> client = target(settings);
    if (!client) {
      request.ack.send(true);
      return;
    }
    const PushPayload payload{store_write_payload(request.event_key, request.payload),
                              pairing::NotifyChannel::Data, std::nullopt};
    request.ack.send(!send(settings, *client, payload).has_value());
  }

  // The dial goes to the phone at once; with no phone to send it to, only
  // its failure is recorded.
  void dial(const PhoneSettings& settings, const PhoneNotice::Dial& request) {
    const std::optional<std::string> client = target(settings);
    const bool sent = client && send(settings, *client, dial_push_payload(request)).has_value();
    diag::ryx_outcome::write(
        data_dir, diag::PhoneDialPush{sent ? diag::PushOutcome::Sent : diag::PushOutcome::Failed});
  }

  void handle(const PhoneSettings& settings, PhoneNotice notice, const core::LocalNow& now) {
    // Store writes and dials are sent here directly. Confirmations, voice notes and finds are only
    // queued; since cycle calls this before deliver_pushes, they still go out in the same cycle.
    std::visit(base::Overloaded{
                   [&](PhoneNotice::StoreWrite& w) { store_write(settings, std::move(w.request)); },
                   [&](PhoneNotice::Done& d) {
                     // The text goes into the title because remember later takes the title into
                     // the day's history.
                     pushes.push_back({{PhonePush::Done{d.text, "Готово."}}});
                   },
                   [&](PhoneNotice::VoiceNote& v) {
                     const std::string note(base::unicode::trim(v.text));
                     if (note.empty()) return;
                     // The prefix has 11 characters, so 189 more bring the body to at most 200,
                     // the same bound approval_for sets for its body.
                     pushes.push_back({{PhonePush::Done{notify_cut(note, 100),
                                                        "Голосовое: " + notify_cut(note, 189)}}});
                   },
                   [&](PhoneNotice::PushToTalk&) {},
                   [&](PhoneNotice::Find&) { pushes.push_back({{PhonePush::Find{}}}); },
                   [&](PhoneNotice::Dial& d) { dial(settings, d); },
                   [&](PhoneNotice::Action& a) {
                     // A push-to-talk line is only recorded: it matches
                     // nothing this computer does.
                     if (std::holds_alternative<ActionEvent::Say>(a.action.value)) {
                       diag::ryx_outcome::write(data_dir,
                                                diag::PhoneAction{diag::PhoneCommand::Say,
                                                                  diag::ActionOutcome::NoMatch});
                       return;
                     }
                     if (const auto* d = std::get_if<ActionEvent::Decision>(&a.action.value)) {
                       decision(*d);
                       return;
                     }
                     if (const auto* call = std::get_if<ActionEvent::Call>(&a.action.value)) {
                       // Placing a call may take long, so it gets its own thread. That thread is
                       // detached and can outlast the worker, so directory, number and port are
                       // captured by value.
                       auto started = node_runtime::spawn_named(
                           "kova-phone-call",
                           [dir = data_dir, number = call->number, place = ports.place_call] {
                             (void)place_phone_call(dir, number, place);
                           });
                       if (started) started->detach();
                       return;
                     }
                     if (const auto* m = std::get_if<ActionEvent::Media>(&a.action.value)) {
                       if (ports.media_action) ports.media_action(m->command);
                       return;
                     }
                     const auto* t = std::get_if<ActionEvent::Task>(&a.action.value);
                     // A true result means the task action took effect. Dropping the age of the
                     // events forces a new read, and planning again without force queues a
                     // snapshot only if the plan really changed, in time for this cycle's batch.
                     if (t != nullptr && ports.task_action && ports.task_action(*t)) {
                       events_at.reset();
                       refresh_events();
                       observe(now, false);
                     }
                   }},
               notice.value);
  }

  // Sends the queued pushes in order, to one client looked up once for the whole batch.
  void deliver_pushes(const PhoneSettings& settings, const core::LocalNow& now) {
    // Takes the queue and leaves it empty, so a push belongs to one batch only. What has to go out
    // again must be planned again and doesn't stay queued.
    std::vector<PushItem> batch = std::exchange(pushes, {});
    if (batch.empty()) return;
    const std::optional<std::string> client = target(settings);
    if (!client) {
      for (const PushItem& item : batch) missed(item);
      return;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const PhonePush& push = batch[i].push;
      PushPayload payload;
      if (const auto* snap = std::get_if<PhonePush::Snapshot>(&push.value)) {
        // Tasks are read again at sending time, so the history also shows a task that was
        // completed after the plan was made.
        const std::vector<cd::TaskProjection> tasks = day_tasks();
        const std::vector<HistoryItem> items = snapshot_history(history, tasks, now);
        payload = {snapshot_payload(snap->snapshot, *client, items), pairing::NotifyChannel::Data,
                   std::string("snapshot")};
      } else {
        payload = push_payload(push);
      }
      const auto sent = send(settings, *client, payload);
      const diag::PushOutcome outcome = sent ? diag::PushOutcome::Sent : diag::PushOutcome::Failed;
      if (std::holds_alternative<PhonePush::Find>(push.value)) {
        diag::ryx_outcome::write(data_dir, diag::PhoneFindPush{outcome});
      } else if (std::holds_alternative<PhonePush::Approval>(push.value)) {
        diag::ryx_outcome::write(data_dir,
                                 diag::PhoneApprovalPush{sent ? diag::ApprovalPushOutcome::Sent
                                                              : diag::ApprovalPushOutcome::Failed});
      } else {
        diag::ryx_outcome::write(data_dir, diag::PhoneNotify{notify_kind(push), outcome});
      }
      // Only a confirmation that was really sent becomes history. Its title is stored, not its
      // body, which for a plain confirmation is the same word each time.
      if (const auto* done = std::get_if<PhonePush::Done>(&push.value); done && sent) {
        remember(now, done->title);
      }
      // A refusal with a status costs only the push it answers, and the batch goes on. A transport
      // failure ends the batch: this push is retracted and the rest count as missed. The failed
      // push doesn't go through missed, because its outcome is already recorded above and a find
      // would be recorded twice.
      if (!sent && notify_transport_failure(sent.error())) {
        planner.retract(batch[i]);
        for (std::size_t j = i + 1; j < batch.size(); ++j) missed(batch[j]);
        return;
      }
    }
  }

  // A push of the batch that was not tried: planned again when it has a
  // retraction key; a find is not tried again, and its failure is recorded
  // as a try that failed would be.
  void missed(const PushItem& item) {
    planner.retract(item);
    if (std::holds_alternative<PhonePush::Find>(item.push.value)) {
      diag::ryx_outcome::write(data_dir, diag::PhoneFindPush{diag::PushOutcome::Failed});
    }
  }

  // A confirmation the phone took joins the phone's history of the day; the
  // day's snapshot, which carries that history, goes out again next cycle.
  void remember(const core::LocalNow& now, const std::string& text) {
    // The oldest entry stands first, so that is the one to give way when the list is full.
    if (history.size() >= kNotifyHistoryCapacity) history.erase(history.begin());
    history.push_back({now.utc, now.offset_seconds, text});
    // Only the key matters to retract; the empty snapshot is there to fill the item and is not
    // sent.
    planner.retract({{PhonePush::Snapshot{}}, SnapshotKey{}});
  }

  // Runs one round and returns whether the settings allow pushes, not whether a push succeeded.
  // The thread uses the result to choose how it waits for the next round.
  bool cycle(std::optional<PhoneNotice> notice) {
    // Read anew each cycle, so an edited settings file takes effect without a restart.
    const PhoneSettings settings = PhoneSettingsStore::load(data_dir).current();
    // Every push goes through the pairing service. With only an own SIP
    // account there is no phone to reach, and a cycle would still take the
    // waiting approvals as offered (each is pushed once) and spend the due
    // reminders' phone delivery attempts.
    if (!settings.validate() || !pairing_link_configured(settings)) {
      // A store write is answered as not delivered; every other notice is
      // dropped.
      if (notice) {
        if (auto* w = std::get_if<PhoneNotice::StoreWrite>(&notice->value)) {
          // true stands for not delivered, as in store_write.
          w->request.ack.send(true);
        } else if (std::holds_alternative<PhoneNotice::Find>(notice->value)) {
          diag::ryx_outcome::write(data_dir, diag::PhoneFindPush{diag::PushOutcome::Failed});
        } else if (std::holds_alternative<PhoneNotice::Dial>(notice->value)) {
          diag::ryx_outcome::write(data_dir, diag::PhoneDialPush{diag::PushOutcome::Failed});
        }
      }
      return false;
    }
    // Events are refreshed before planning, because the planner sees only what is stored here.
    // Approvals and the notice add to the queue after that, and delivery comes last so that one
    // batch carries them all.
    refresh_events();
    const core::LocalNow now = ports.local_now ? ports.local_now() : core::LocalNow{};
    const auto monotonic = clock->now();
    // A full round sends the snapshot even when the plan is unchanged, so a phone that lost one
    // catches up in time.
    const bool full = !last_full || monotonic - *last_full >= kFullObservationEvery;
    observe(now, full);
    if (full) last_full = monotonic;
    approval_pushes();
    deliver_due(settings, now);
    if (notice) handle(settings, std::move(*notice), now);
    // Published before delivery, because a failed send or a new confirmation makes the planner
    // forget its last snapshot.
    if (status) status->publish(planner.last_snapshot());
    deliver_pushes(settings, now);
    return true;
  }
};

NotifyWorker::NotifyWorker(std::filesystem::path data_dir, std::optional<store::SqliteStore> store,
                           NotifyPorts ports, const sip::Clock* clock,
                           std::shared_ptr<NotifierStatus> status)
    : impl_(std::make_shared<Impl>(std::move(data_dir), std::move(store), std::move(ports), clock,
                                   std::move(status))) {}

bool NotifyWorker::cycle(std::optional<PhoneNotice> notice) {
  return impl_->cycle(std::move(notice));
}

// ---- the pairing ports ----

void default_pairing_ports(NotifyPorts& ports) {
  // The connection details come from the settings passed with each call and are not captured, so
  // the ports can stay in place when the settings change.
  ports.list_clients = [](const PhoneSettings& s) {
    return pairing::list_registered_clients(s.pbx_base_url, s.operator_token,
                                            s.allow_insecure_http);
  };
  ports.notify = [](const PhoneSettings& s, std::string_view client, const PushPayload& p) {
    // The collapse key is handed over as a view into p, so p must live until the call returns.
    return pairing::notify_client(
        s.pbx_base_url, s.operator_token, client, p.channel, p.payload,
        p.collapse_key ? std::optional<std::string_view>(*p.collapse_key) : std::nullopt,
        s.allow_insecure_http);
  };
}

// ---- the thread and its channel ----

namespace {

// Serves when the caller gives no timers. Its times count from its own creation, so they can be
// compared only with others from the same object.
class NotifySteadyClock final : public sip::Clock {
 public:
  [[nodiscard]] std::chrono::nanoseconds now() const noexcept override {
    return std::chrono::steady_clock::now() - origin_;
  }

 private:
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

}  // namespace

// The queue between the senders and the notifier thread. The thread can sleep in two places, on
// changed or on watch, and a sender must wake the right one: on_watch tells it which. The handle
// and the thread own the channel together.
struct PhoneNotify::Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<PhoneNotice> items;  // REQUIRES: mutex is held for these four.
  bool closed = false;
  // A waiter remembers the count before it starts its timer and takes a change as its time-out,
  // which keeps a time-out apart from a chance wake-up.
  std::uint64_t expired = 0;  // timer rounds that ran out
  bool on_watch = false;      // the thread sleeps on `watch`
  // The settings file's watch, made before the thread starts.
  std::unique_ptr<os::SettingsWatch> watch;

  // False when the channel is full or closed.
  bool push(PhoneNotice notice) {
    {
      std::lock_guard lock(mutex);
      if (closed || items.size() >= kNotifyCapacity) return false;
      items.push_back(std::move(notice));
      // A thread that sleeps on the watch doesn't hear changed. on_watch is set under the mutex
      // before the thread goes to sleep, so a notice is either found by its check of the queue or
      // answered with a wake here.
      if (on_watch) watch->wake();
    }
    changed.notify_all();
    return true;
  }
};

namespace {

// The next notice, waiting at most 5 s; none on a time-out; `ended` once
// the channel is closed and empty.
std::optional<PhoneNotice> notify_next(PhoneNotify::Channel& ch, phone::effects::LaneTimers* timers,
                                       bool& ended) {
  std::unique_lock lock(ch.mutex);
  // Closing doesn't discard the queue: notices still in it are handed out one by one, and the end
  // is reported after the last.
  if (!ch.items.empty() || ch.closed) {
    // nothing to wait for
  } else if (timers != nullptr) {
    // Must be read before the timer starts. Otherwise a timer that fires early would already be in
    // the count, and the wait would not notice it.
    const std::uint64_t round = ch.expired;
    sip::Timers::Id id = 0;
    {
      // The timer's callback takes the channel's mutex, so that mutex is let go before the timers'
      // lock is taken; holding both in opposite orders could block two threads on each other. A
      // notice that arrives in the gap isn't lost, as the wait below checks its condition before
      // sleeping.
      lock.unlock();
      std::lock_guard tl(timers->lock);
      id = timers->timers->start(kNotifyCycle, [&ch] {
        {
          std::lock_guard l(ch.mutex);
          ++ch.expired;
        }
        ch.changed.notify_all();
      });
      lock.lock();
    }
    ch.changed.wait(lock, [&] { return !ch.items.empty() || ch.closed || ch.expired != round; });
    // An unchanged count means a notice or the close ended the wait while the timer was still
    // running. It is cancelled so that it doesn't raise the count during a later wait and end that
    // one early. Here, too, the mutex is released before the timers' lock is taken.
    if (ch.expired == round) {
      lock.unlock();
      {
        std::lock_guard tl(timers->lock);
        timers->timers->cancel(id);
      }
      lock.lock();
    }
  } else {
    // Without timers the condition variable keeps the time itself; the condition makes it sleep on
    // after a chance wake-up.
    ch.changed.wait_for(lock, kNotifyCycle, [&] { return !ch.items.empty() || ch.closed; });
  }
  if (!ch.items.empty()) {
    PhoneNotice n = std::move(ch.items.front());
    ch.items.pop_front();
    return n;
  }
  // Reached with an empty queue only, so ended can't hide a notice that is still waiting.
  ended = ch.closed;
  return std::nullopt;
}

// The next notice without a time limit, while the settings are not usable:
// none once the settings file was written (or its watch ended); `ended`
// once the channel is closed and empty.
std::optional<PhoneNotice> notify_next_on_watch(PhoneNotify::Channel& ch, bool& ended) {
  std::unique_lock lock(ch.mutex);
  for (;;) {
    if (!ch.items.empty()) {
      PhoneNotice n = std::move(ch.items.front());
      ch.items.pop_front();
      return n;
    }
    if (ch.closed) {
      ended = true;
      return std::nullopt;
    }
    // Set before the mutex is released, so whoever queues a notice or closes the channel from now
    // on calls wake(). Such a wake may come before wait() is entered and must still end it.
    ch.on_watch = true;
    lock.unlock();
    const os::SettingsWatch::Woken woken = ch.watch->wait();
    lock.lock();
    ch.on_watch = false;
    // Both results return without a notice and with ended unset, so the caller runs a cycle that
    // reads the settings again. If the watch has ended, the caller's check of watching() sends the
    // next wait to the timed one.
    if (woken == os::SettingsWatch::Woken::Written ||
        woken == os::SettingsWatch::Woken::Unwatched) {
      return std::nullopt;
    }
    // woken for a notice or the close: look at the channel again
  }
}

// Must stay the same test as the one at the start of cycle. If it were stricter, the thread would
// first sleep on the file although a cycle could already work.
bool notify_settings_usable(const std::filesystem::path& data_dir) {
  const PhoneSettings settings = PhoneSettingsStore::load(data_dir).current();
  return settings.validate() && pairing_link_configured(settings);
}

}  // namespace

std::unique_ptr<PhoneNotify> PhoneNotify::start(Inputs inputs) {
  std::unique_ptr<PhoneNotify> notifier(new PhoneNotify());
  // The channel is shared with the thread, which keeps its own reference and doesn't touch the
  // handle.
  notifier->channel_ = std::make_shared<Channel>();
  notifier->channel_->watch = std::make_unique<os::SettingsWatch>(
      inputs.data_dir, kPhoneSettingsFile, os::SettingsWatch::Changes::Writes);
  auto started = node_runtime::spawn_named(
      "kova-phone-notify",
      [ch = notifier->channel_, status = notifier->status_, in = std::move(inputs)]() mutable {
        NotifySteadyClock steady;
        // The worker gets a plain pointer. Both possible clocks, the one in in.timers and steady,
        // exist before the worker and are still there when it is destroyed at the end of the
        // thread.
        const sip::Clock* clock =
            in.timers ? static_cast<const sip::Clock*>(in.timers->timers.get()) : &steady;
        NotifyWorker worker(in.data_dir, std::move(in.store), std::move(in.ports), clock,
                            std::move(status));
        os::SettingsWatch& watch = *ch->watch;
        bool usable = notify_settings_usable(in.data_dir);
        for (;;) {
          bool ended = false;
          // With unusable settings there is nothing to do until the file changes, so the thread
          // sleeps on the file instead of waking every few seconds. Usable settings, or a file
          // that can't be watched, call for the timed wait, which also drives the regular rounds.
          std::optional<PhoneNotice> notice = !usable && watch.watching()
                                                  ? notify_next_on_watch(*ch, ended)
                                                  : notify_next(*ch, in.timers.get(), ended);
          if (ended) break;
          // A write from here on wakes the next wait, whatever this cycle read.
          watch.arm();
          // Also runs without a notice, after a time-out or a write to the file; that is how due
          // reminders and meetings are found when nobody sends anything.
          usable = worker.cycle(std::move(notice));
        }
      });
  if (!started) {
    // No thread reads the channel: every send through the handle fails, and
    // the phone takes its notifications as unavailable.
    std::lock_guard lock(notifier->channel_->mutex);
    notifier->channel_->closed = true;
    return notifier;
  }
  notifier->thread_ = std::move(*started);
  return notifier;
}

bool PhoneNotify::send(PhoneNotice notice) {
  return channel_->push(std::move(notice));
}

std::function<bool(PhoneNotice)> PhoneNotify::notice_port() const {
  // The function holds only a weak reference, so it may be kept longer than the notifier. It
  // returns false once the channel is gone, and also while the channel is closed or full.
  std::weak_ptr<Channel> weak = channel_;
  return [weak](PhoneNotice notice) {
    auto ch = weak.lock();
    return ch && ch->push(std::move(notice));
  };
}

phone::effects::StoreWritePort PhoneNotify::store_port() const {
  std::weak_ptr<Channel> weak = channel_;
  // Behaves like notice_port for store writes. true means only that the request was queued;
  // whether the phone got it is told later through the request's ack.
  return std::make_shared<const std::function<bool(phone::effects::StoreWriteRequest)>>(
      [weak](phone::effects::StoreWriteRequest request) {
        auto ch = weak.lock();
        return ch && ch->push({PhoneNotice::StoreWrite{std::move(request)}});
      });
}

// Closes the channel, wakes the thread, waits for it and then empties the queue. The thread still
// works through the notices queued before the close, so this can take as long as their cycles do.
void PhoneNotify::stop() {
  if (channel_) {
    {
      // The flag changes under the mutex, so a thread between its check and its sleep can't miss
      // it.
      std::lock_guard lock(channel_->mutex);
      channel_->closed = true;
      if (channel_->on_watch) channel_->watch->wake();
    }
    channel_->changed.notify_all();
  }
  // Done without the mutex, which the thread needs in order to see the close. The joinable test
  // allows a second call, as when the destructor follows an explicit stop, and covers a thread
  // that never started.
  if (thread_.joinable()) thread_.join();
  if (channel_) {
    // Writes still queued are answered "not delivered" as they go.
    std::lock_guard lock(channel_->mutex);
    channel_->items.clear();
  }
}

PhoneNotify::~PhoneNotify() {
  stop();
}

// ---- voice notes ----

void install_voice_notes(
    PhoneHooks& hooks,
    std::function<std::optional<std::string>(std::vector<std::int16_t>)> transcriber,
    std::function<bool(PhoneNotice)> notices) {
  // Both hooks are set or neither: a transcript without a receiver, or a receiver without
  // transcripts, would be of no use.
  if (!transcriber || !notices) return;
  hooks.transcriber = std::move(transcriber);
  hooks.transcript_sink = [notices = std::move(notices)](std::string text) {
    (void)notices(PhoneNotice{PhoneNotice::VoiceNote{std::move(text)}});
  };
}

// ---- the call lane's port ----

phone::effects::CallPort lane_call_port(CallPort link) {
  // Adapts the link's call port to the call lane's types. The request is translated on the way in,
  // and the answer on the way back through the forwarding reply.
  return std::make_shared<const std::function<bool(phone::effects::CallRequest)>>(
      [link = std::move(link)](phone::effects::CallRequest request) {
        namespace pe = phone::effects;
        // Shared so that copies of the answering lambda still refer to the one sender, to which
        // the request's reply has been moved.
        auto reply = std::make_shared<pe::OneShotSender<pe::CallReply>>(std::move(request.reply));
        CallRequest out;
        out.reply = CallReplySender::forwarding([reply](phone_host::CallReply r) {
          // Failed leaves the switch and meets the final return, which also answers Failed for a
          // value outside the enum, so the lane gets an answer in each case.
          switch (r) {
            case phone_host::CallReply::Answered:
              return reply->send(pe::CallReply::Answered);
            case phone_host::CallReply::NotAnswered:
              return reply->send(pe::CallReply::NotAnswered);
            case phone_host::CallReply::Refused:
              return reply->send(pe::CallReply::Refused);
            case phone_host::CallReply::Failed:
              break;
          }
          return reply->send(pe::CallReply::Failed);
        });
        // Another kind of call leaves dial_user and mission as CallRequest sets them by default.
        if (auto* number = std::get_if<pe::NumberCall>(&request.call)) {
          out.dial_user = number->user_part;
          out.mission = number->mission;
        }
        // An empty link gives false, the same result as a link that turns the call down.
        return link && link(std::move(out));
      });
}

}  // namespace kova::phone_host
