#include "kova/node_calendar/local_calendar.h"

#include <algorithm>
#include <utility>

#include "kova/calendar/ics.h"
#include "kova/calendar/validation.h"
#include "kova/contracts/json/calendar.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/request_binding.h"
#include "kova/json/value.h"
#include "kova/node_host/knowledge_dispatch.h"
#include "kova/node_host/local_reads.h"

namespace kova::node_host::local_calendar {
namespace {

namespace c = contracts;
namespace km = contracts::knowledge_memory;
namespace validation = ::kova::calendar::validation;
using ::kova::calendar::CalendarError;

// The RFC 4122 URL namespace.
constexpr c::Uuid kUrlNamespace{c::Uuid::Bytes{0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80,
                                               0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
constexpr std::uint64_t kMaxSafeInteger = 9'007'199'254'740'991;

std::unexpected<CalendarFailure> desktop(DesktopFailureKind kind) {
  return std::unexpected(CalendarFailure::desktop(kind));
}
std::unexpected<CalendarFailure> problem(std::uint8_t code, std::uint8_t detail = 0) {
  return std::unexpected(CalendarFailure::problem(code, detail));
}
// The domain's validation codes 0 to 4 as they are, every other as 5.
std::unexpected<CalendarFailure> invalid(CalendarError error) {
  const auto code = static_cast<std::uint8_t>(error);
  return problem(code <= 4 ? code : 5);
}

std::string document_text(const std::vector<CalendarEvent>& events) {
  std::string text = R"({"version":1,"events":[)";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i > 0) text.push_back(',');
    text += json::to_json(events[i]);
  }
  text += "]}";
  return text;
}

// The document's events by the reading rules; none when it breaks them.
std::optional<std::vector<CalendarEvent>> document_events(std::string_view body) {
  auto parsed = json::StrictJsonValue::parse(body);
  if (!parsed) return std::nullopt;
  const json::JsonValue& value = parsed->value();
  const json::JsonValue* version = nullptr;
  const json::JsonValue* events = nullptr;
  if (value.kind() == json::JsonValue::Kind::Object) {
    if (value.as_object().size() != 2) return std::nullopt;
    version = value.find("version");
    events = value.find("events");
  } else if (value.kind() == json::JsonValue::Kind::Array && value.as_array().size() == 2) {
    version = &value.as_array()[0];
    events = &value.as_array()[1];
  }
  if (version == nullptr || events == nullptr) return std::nullopt;
  if (version->kind() != json::JsonValue::Kind::U64 || version->as_u64() != 1) return std::nullopt;
  if (events->kind() != json::JsonValue::Kind::Array) return std::nullopt;
  std::vector<CalendarEvent> read;
  read.reserve(events->as_array().size());
  for (const json::JsonValue& element : events->as_array()) {
    auto event = json::from_value<CalendarEvent>(element);
    if (!event) return std::nullopt;
    read.push_back(*std::move(event));
  }
  if (!validation::validate(read)) return std::nullopt;
  return read;
}

bool same_identity(const CalendarEvent& a, const CalendarEvent& b) {
  return a.uid == b.uid && a.occurrence == b.occurrence;
}

// `events` with `event` in place of the one of the same identity, or added.
std::vector<CalendarEvent> inserted(std::vector<CalendarEvent> events, const CalendarEvent& event) {
  const auto same = std::ranges::find_if(
      events, [&](const CalendarEvent& held) { return same_identity(held, event); });
  if (same != events.end()) {
    *same = event;
  } else {
    events.push_back(event);
  }
  return events;
}

std::optional<c::Timestamp> local_midnight(std::int32_t year, std::int32_t month,
                                           std::int32_t offset_seconds) {
  while (month < 1) {
    month += 12;
    --year;
  }
  while (month > 12) {
    month -= 12;
    ++year;
  }
  const auto first = c::CivilDate::from_ymd(year, month, 1);
  if (!first) return std::nullopt;
  return c::Timestamp::from_parts(first->days_since_epoch() * 86'400 - offset_seconds, 0);
}

State state_of(const LocalCalendar& calendar, Window shown) {
  return State{.window = shown,
               .events = calendar.events,
               .conflicts = validation::conflicts(calendar.events),
               .revision = calendar.revision,
               .tasks = {},
               .export_ics = std::nullopt};
}

struct Handler {
  const store::SqliteStore& store;
  c::CivilDate today;
  std::int32_t offset;

  using Result = std::expected<State, CalendarFailure>;

  Result load(c::CivilDate day) const {
    auto calendar = read(store);
    if (!calendar) return std::unexpected(calendar.error());
    State state = state_of(*calendar, window(day, offset));
    auto tasks = read_tasks(store);
    if (!tasks) return desktop(DesktopFailureKind::StorageUnavailable);
    if (tasks->size() > kMaxTasks) tasks->erase(tasks->begin() + kMaxTasks, tasks->end());
    state.tasks = *std::move(tasks);
    return state;
  }

  Result operator()(const Load& request) const { return load(request.day); }

  Result operator()(const Preview& request) const {
    if (auto valid = validation::validate_event(request.event); !valid) {
      return invalid(valid.error());
    }
    auto calendar = read(store);
    if (!calendar) return std::unexpected(calendar.error());
    CalendarEvent draft = request.event;
    if (draft.uid.empty()) draft.uid = std::string(kDraftUid);
    State state = state_of(*calendar, window(request.day, offset));
    state.events = inserted(std::move(state.events), draft);
    const auto all = validation::conflicts(state.events);
    state.conflicts = conflicts_involving(all, draft.uid);
    return state;
  }

  Result operator()(const Save& request) const {
    if (auto valid = validation::validate_event(request.event); !valid) {
      return invalid(valid.error());
    }
    auto calendar = read(store);
    if (!calendar) return std::unexpected(calendar.error());
    if (request.expected_revision != calendar->revision) return problem(8, 4);
    if (request.event.read_only || request.event.occurrence) return problem(4);
    CalendarEvent event = request.event;
    if (event.uid.empty()) event.uid = c::Uuid::new_v4().to_string();
    auto events = inserted(calendar->events, event);
    if (!request.conflicts_allowed &&
        !conflicts_involving(validation::conflicts(events), event.uid).empty()) {
      return problem(7);
    }
    if (auto saved =
            save(store, request.intent_id, request.submitted_at, request.expected_revision, events);
        !saved) {
      return std::unexpected(saved.error());
    }
    return load(request.day);
  }

  Result operator()(const Remove& request) const {
    auto calendar = read(store);
    if (!calendar) return std::unexpected(calendar.error());
    if (request.expected_revision != calendar->revision) return problem(8, 4);
    std::vector<CalendarEvent> events = calendar->events;
    const auto removed =
        std::erase_if(events, [&](const CalendarEvent& event) { return event.uid == request.uid; });
    if (removed == 0) return problem(12, 4);
    if (auto saved =
            save(store, request.intent_id, request.submitted_at, request.expected_revision, events);
        !saved) {
      return std::unexpected(saved.error());
    }
    return load(request.day);
  }

  Result operator()(const SaveLocal& request) const {
    auto calendar = read(store);
    if (!calendar) return std::unexpected(calendar.error());
    if (auto valid = validation::validate(request.events); !valid) return invalid(valid.error());
    if (!request.conflicts_allowed && !validation::conflicts(request.events).empty()) {
      return problem(7);
    }
    if (auto saved = save(store, request.intent_id, request.submitted_at, request.expected_revision,
                          request.events);
        !saved) {
      return std::unexpected(saved.error());
    }
    auto now = read(store);
    if (!now) return std::unexpected(now.error());
    return state_of(*now, window(today, offset));
  }

  Result operator()(const PreviewLocal& request) const {
    auto calendar = read(store);
    if (!calendar) return std::unexpected(calendar.error());
    if (auto valid = validation::validate(request.events); !valid) return invalid(valid.error());
    return state_of(LocalCalendar{request.events, calendar->revision}, window(today, offset));
  }

  Result operator()(const ImportIcs& request) const {
    auto calendar = read(store);
    if (!calendar) return std::unexpected(calendar.error());
    auto imported = ::kova::calendar::ics_import::import_ics(request.text);
    if (!imported) return invalid(imported.error());
    return state_of(LocalCalendar{*std::move(imported), calendar->revision}, window(today, offset));
  }

  Result operator()(const ExportIcs&) const {
    auto calendar = read(store);
    if (!calendar) return std::unexpected(calendar.error());
    State state = state_of(*calendar, window(today, offset));
    auto text = ::kova::calendar::ics_export::export_ics(calendar->events,
                                                         host_effects::canonical_host_now());
    if (!text) return invalid(text.error());
    state.export_ics = *std::move(text);
    return state;
  }
};

}  // namespace

c::Uuid note_id() noexcept {
  return c::Uuid::new_v5(kUrlNamespace, kNoteName);
}

std::expected<LocalCalendar, CalendarFailure> read(const store::SqliteStore& store) {
  auto note = store.knowledge_note(note_id());
  if (!note) return desktop(DesktopFailureKind::StorageUnavailable);
  if (!*note) return LocalCalendar{};
  if ((*note)->title.str() != kNoteTitle) return desktop(DesktopFailureKind::StorageUnavailable);
  auto events = document_events((*note)->body.str());
  if (!events) return desktop(DesktopFailureKind::StorageUnavailable);
  return LocalCalendar{.events = *std::move(events), .revision = (*note)->version};
}

std::expected<void, CalendarFailure> save(const store::SqliteStore& store, const c::Uuid& intent_id,
                                          std::string_view submitted_at,
                                          std::optional<std::uint64_t> expected_revision,
                                          const std::vector<CalendarEvent>& events) {
  if (auto valid = validation::validate(events); !valid) return invalid(valid.error());
  auto title = km::NoteTitle::try_new(std::string(kNoteTitle));
  auto body = km::MemoryText::try_new(document_text(events));
  if (!title || !body) return desktop(DesktopFailureKind::InvalidInput);
  if (expected_revision && (*expected_revision < 1 || *expected_revision > kMaxSafeInteger)) {
    return desktop(DesktopFailureKind::InvalidInput);
  }
  const auto planned_at = c::parse_canonical_submitted_at(submitted_at);
  if (!planned_at) return desktop(DesktopFailureKind::InvalidInput);
  const km::Intent intent =
      expected_revision
          ? km::Intent{km::UpdateNoteIntent{.intent_id = intent_id,
                                            .note_id = note_id(),
                                            .expected_version = *expected_revision,
                                            .title = *std::move(title),
                                            .body = *std::move(body)}}
          : km::Intent{km::CreateNoteIntent{
                .intent_id = intent_id, .title = *std::move(title), .body = *std::move(body)}};
  auto status =
      knowledge_memory::dispatch_status(store, intent, *planned_at, std::nullopt,
                                        knowledge_memory::knowledge_context(intent, note_id()));
  if (!status) return std::unexpected(CalendarFailure::desktop(status.error().kind));
  if (!*status || (*status)->is_pending()) return desktop(DesktopFailureKind::StorageUnavailable);
  if (std::get<c::TerminalOperation>((*status)->v).receipt.outcome !=
      c::ReceiptOutcome::Succeeded) {
    return desktop(DesktopFailureKind::OperationFailed);
  }
  return {};
}

std::vector<CalendarEvent> events_overlapping(std::span<const CalendarEvent> events,
                                              c::Timestamp from, c::Timestamp to) {
  std::vector<CalendarEvent> overlapping;
  for (const CalendarEvent& event : events) {
    if (event.start < to && event.end > from) overlapping.push_back(event);
  }
  return overlapping;
}

std::vector<Conflict> conflicts_involving(std::span<const Conflict> conflicts,
                                          std::string_view uid) {
  std::vector<Conflict> involving;
  for (const Conflict& conflict : conflicts) {
    if (conflict.first == uid || conflict.second == uid) involving.push_back(conflict);
  }
  return involving;
}

Window window(c::CivilDate day, std::int32_t offset_seconds) {
  const std::int32_t year = day.year();
  const auto month = static_cast<std::int32_t>(day.month());
  const auto own = local_midnight(year, month, offset_seconds);
  const c::Timestamp fallback = own.value_or(c::Timestamp{});
  return Window{.start = local_midnight(year, month - 1, offset_seconds).value_or(fallback),
                .end = local_midnight(year, month + 2, offset_seconds).value_or(fallback)};
}

std::expected<State, CalendarFailure> handle(const store::SqliteStore& store,
                                             const Request& request, c::CivilDate today,
                                             std::int32_t offset_seconds) {
  return std::visit(Handler{store, today, offset_seconds}, request);
}

std::optional<due_watch::UpcomingEvents> Source::upcoming(c::Timestamp from, c::Timestamp to) {
  auto calendar = read(store_);
  if (!calendar) return std::nullopt;
  return due_watch::UpcomingEvents{.events = events_overlapping(calendar->events, from, to),
                                   .local = true};
}

AnsweredAccess watch_access(DesktopCalendar& desktop) {
  const AnsweredAccess access = desktop.answered_permission();
  if (access.answered || !desktop.calendars()) return access;
  return desktop.answered_permission();
}

std::optional<due_watch::UpcomingEvents> ChosenSource::upcoming(c::Timestamp from,
                                                                c::Timestamp to) {
  const AnsweredAccess access =
      access_ ? access_() : AnsweredAccess{.access = CalendarAccess::Unknown, .answered = true};
  if (system_ && access.access == CalendarAccess::Granted) return system_->upcoming(from, to);
  std::optional<due_watch::UpcomingEvents> local = local_.upcoming(from, to);
  if (local) local->provisional = system_ && !access.answered;
  return local;
}

}  // namespace kova::node_host::local_calendar
