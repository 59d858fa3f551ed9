#include "kova/core/brain_validation.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/brain.h"
#include "kova/core/brain_reply.h"
#include "reply_shape.h"

namespace kova::core {

namespace unicode = base::unicode;
namespace km = contracts::knowledge_memory;
using Command = PlannedCommand;

namespace {

constexpr std::int64_t kHourSeconds = 3600;

using Result = std::expected<Command, CompletionRefusal>;

std::unexpected<CompletionRefusal> invalid() {
  return std::unexpected(CompletionRefusal::InvalidInput);
}

Command reply_command(ReplyKind kind) {
  return Command{Command::Reply{kind}};
}

// The index of `text` in `names`, when it is one of them.
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names,
                                    std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return i;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 10> kNavigateTargets = {
    "layout",   "calendar", "knowledge", "connection", "agents",
    "settings", "projects", "mail",      "files",      "history"};
constexpr std::array<Section, 10> kNavigateSections = {
    Section::Layout, Section::Calendar, Section::Knowledge, Section::Connection,
    Section::Agents, Section::Settings, Section::Projects,  Section::Mail,
    Section::Files,  Section::History};
constexpr std::array<std::string_view, 3> kFeatures = {"meeting_search", "telegram_send",
                                                       "computer_control"};
constexpr std::array<std::string_view, 6> kRecordKinds = {
    "milestone", "risk", "decision", "stakeholder", "workstream", "dependency"};

std::optional<Command::TaskTitle> task_title(std::string_view text) {
  auto title = Command::TaskTitle::try_new(std::string(unicode::trim(text)));
  if (!title) return std::nullopt;
  return std::move(*title);
}

// Absent, null or blank: no title (the outer none); otherwise the task title
// rule, whose failure is the inner none.
std::optional<std::optional<Command::TaskTitle>> optional_title(
    const std::optional<std::string>& text) {
  if (!text || unicode::is_blank(*text)) return std::optional<Command::TaskTitle>{};
  auto title = task_title(*text);
  if (!title) return std::nullopt;
  return std::optional<Command::TaskTitle>(std::move(*title));
}

std::optional<Command::ProjectName> project_name(std::string_view text) {
  auto name = check_project_name(unicode::trim(text));
  if (!name) return std::nullopt;
  return std::move(*name);
}

// Two ASCII digits at `at`, or none.
std::optional<int> two_digits(std::string_view text, std::size_t at) {
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
  return (a - '0') * 10 + (b - '0');
}

template <class Input>
std::optional<Input> input_of(const WireEnvelope& envelope) {
  auto input = read_tool_input<Input>(envelope.tool.input);
  if (!input) return std::nullopt;
  return std::move(*input);
}

Result from_reply(const WireEnvelope& envelope) {
  const auto input = input_of<ReplyInput>(envelope);
  if (!input) return invalid();
  if (input->kind == "greeting") return reply_command(ReplyKind::Greeting);
  if (input->kind == "thanks") return reply_command(ReplyKind::Thanks);
  return invalid();
}

Result from_clarify(const WireEnvelope& envelope) {
  const auto input = input_of<ClarifyInput>(envelope);
  if (!input) return invalid();
  if (input->kind == "unknown") return reply_command(ReplyKind::NotUnderstood);
  if (input->kind == "missing_event_time") return reply_command(ReplyKind::MissingEventTime);
  return invalid();
}

Result from_navigate(const WireEnvelope& envelope) {
  const auto input = input_of<NavigateInput>(envelope);
  if (!input) return invalid();
  const auto index = index_of(kNavigateTargets, input->target);
  if (!index) return invalid();
  return Command{Command::Navigate{kNavigateSections[*index]}};
}

Result from_unsupported(const WireEnvelope& envelope) {
  const auto input = input_of<UnsupportedInput>(envelope);
  if (!input) return invalid();
  const auto index = index_of(kFeatures, input->feature);
  if (!index) return invalid();
  return Command{Command::Unsupported{static_cast<UnsupportedFeature>(*index)}};
}

Result from_recall(const WireEnvelope& envelope) {
  const auto input = input_of<RecallInput>(envelope);
  if (!input) return invalid();
  RecallSource source = RecallSource::Memory;
  if (input->source == "knowledge") {
    source = RecallSource::Knowledge;
  } else if (input->source != "memory") {
    return invalid();
  }
  const std::string_view query = unicode::trim(input->query);
  if (query.empty()) return reply_command(ReplyKind::MissingRecallQuery);
  return Command{Command::Recall{source, std::string(query)}};
}

Result from_remember(const WireEnvelope& envelope) {
  const auto input = input_of<RememberInput>(envelope);
  if (!input) return invalid();
  auto content = km::MemoryText::try_new(std::string(unicode::trim(input->content)));
  if (!content) return invalid();
  return Command{Command::RememberEpisode{std::move(*content)}};
}

Result from_create_note(const WireEnvelope& envelope) {
  const auto input = input_of<CreateNoteInput>(envelope);
  if (!input) return invalid();
  const std::string_view trimmed = unicode::trim(input->title);
  auto title = km::NoteTitle::try_new(std::string(trimmed));
  if (!title) return invalid();
  auto body = km::MemoryText::try_new(input->body ? *input->body : std::string(trimmed));
  if (!body) return invalid();
  return Command{Command::CreateNote{std::move(*title), std::move(*body)}};
}

Result from_project(const WireEnvelope& envelope, bool select) {
  const auto input = input_of<ProjectNameInput>(envelope);
  if (!input) return invalid();
  auto name = project_name(input->name);
  if (!name) return invalid();
  if (select) return Command{Command::SelectProject{std::move(*name)}};
  return Command{Command::CreateProject{std::move(*name)}};
}

Result from_project_record(const WireEnvelope& envelope) {
  const auto input = input_of<CreateProjectRecordInput>(envelope);
  if (!input) return invalid();
  const auto kind = index_of(kRecordKinds, input->kind);
  if (!kind) return invalid();
  auto title = project_name(input->title);
  if (!title) return invalid();
  return Command{Command::CreateProjectRecord{static_cast<ProjectRecordKind>(*kind), std::nullopt,
                                              std::move(*title)}};
}

Result from_create_task(const WireEnvelope& envelope, LocalNow now) {
  const auto input = input_of<CreateTaskInput>(envelope);
  if (!input) return invalid();
  auto title = task_title(input->title);
  if (!title) return invalid();
  std::optional<Command::Instant> due;
  if (input->due) {
    due = future_local_time(*input->due, now);
    if (!due) return invalid();
  }
  return Command{Command::CreateTask{due, std::move(*title)}};
}

Result from_complete_task(const WireEnvelope& envelope) {
  const auto input = input_of<CompleteTaskInput>(envelope);
  if (!input) return invalid();
  auto title = optional_title(input->title);
  if (!title) return invalid();
  TaskState state = TaskState::Completed;
  if (input->state == "open") {
    state = TaskState::Open;
  } else if (input->state != "completed") {
    return invalid();
  }
  return Command{Command::CompleteTask{state, std::move(*title)}};
}

Result from_set_task_due(const WireEnvelope& envelope, LocalNow now) {
  const auto input = input_of<SetTaskDueInput>(envelope);
  if (!input) return invalid();
  auto title = optional_title(input->title);
  if (!title) return invalid();
  std::optional<Command::Instant> due;
  if (input->due) {
    due = future_local_time(*input->due, now);
    if (!due) return invalid();
  }
  return Command{Command::SetTaskDue{due, std::move(*title)}};
}

Result from_create_event(const WireEnvelope& envelope, LocalNow now) {
  const auto input = input_of<CreateEventInput>(envelope);
  if (!input) return invalid();
  auto title = task_title(input->title);
  if (!title) return invalid();
  const auto start = future_local_time(input->start, now);
  if (!start) return invalid();
  std::optional<Command::Instant> end;
  if (input->end) {
    end = future_local_time(*input->end, now);
  } else if (auto later = contracts::Timestamp::from_parts(start->utc.seconds() + kHourSeconds,
                                                           start->utc.nanos())) {
    end = Command::Instant{*later, now.offset_seconds};
  }
  if (!end || !(start->utc < end->utc)) return invalid();
  return Command{Command::CreateEvent{*start, *end, std::move(*title)}};
}

}  // namespace

std::optional<contracts::OffsetDateTime> future_local_time(std::string_view text, LocalNow now) {
  const std::string_view trimmed = unicode::trim(text);
  // "YYYY-MM-DD HH:MM": 16 bytes.
  if (trimmed.size() != 16 || trimmed[4] != '-' || trimmed[7] != '-' || trimmed[10] != ' ' ||
      trimmed[13] != ':') {
    return std::nullopt;
  }
  const auto century = two_digits(trimmed, 0);
  const auto year = two_digits(trimmed, 2);
  const auto month = two_digits(trimmed, 5);
  const auto day = two_digits(trimmed, 8);
  const auto hour = two_digits(trimmed, 11);
  const auto minute = two_digits(trimmed, 14);
  if (!century || !year || !month || !day || !hour || !minute || *hour > 23 || *minute > 59) {
    return std::nullopt;
  }
  const auto date = contracts::CivilDate::from_ymd(*century * 100 + *year, *month, *day);
  if (!date) return std::nullopt;
  const std::int64_t local =
      date->days_since_epoch() * 86400 + std::int64_t{*hour} * kHourSeconds + *minute * 60;
  const auto instant = contracts::Timestamp::from_parts(local - now.offset_seconds, 0);
  if (!instant || !(now.utc < *instant)) return std::nullopt;
  return contracts::OffsetDateTime{*instant, now.offset_seconds};
}

std::expected<PlannedCommand, CompletionRefusal> validate_brain_completion(
    std::string_view completion, LocalNow now) {
  if (unicode::is_blank(completion)) return std::unexpected(CompletionRefusal::Blank);
  if (base::utf8::count_up_to(completion, kBrainCompletionMaxChars) > kBrainCompletionMaxChars) {
    return std::unexpected(CompletionRefusal::TooLong);
  }
  if (!may_hold_json_record(completion, {R"("schemaVersion")", R"("tool")"},
                            {"schemaVersion", "tool"}, kStartsNumber)) {
    return std::unexpected(CompletionRefusal::Malformed);
  }
  const auto envelope = read_wire_envelope(completion);
  if (!envelope || envelope->schema_version != 1) {
    return std::unexpected(CompletionRefusal::Malformed);
  }
  return envelope_command(*envelope, now);
}

std::expected<PlannedCommand, CompletionRefusal> envelope_command(const WireEnvelope& envelope,
                                                                  LocalNow now) {
  const std::string_view name = envelope.tool.name;
  if (name == "reply") return from_reply(envelope);
  if (name == "clarify") return from_clarify(envelope);
  if (name == "navigate") return from_navigate(envelope);
  if (name == "unsupported") return from_unsupported(envelope);
  if (name == "recall") return from_recall(envelope);
  if (name == "remember_episode") return from_remember(envelope);
  if (name == "create_note") return from_create_note(envelope);
  if (name == "create_project") return from_project(envelope, false);
  if (name == "select_project") return from_project(envelope, true);
  if (name == "create_project_record") return from_project_record(envelope);
  if (name == "create_task") return from_create_task(envelope, now);
  if (name == "complete_task") return from_complete_task(envelope);
  if (name == "set_task_due") return from_set_task_due(envelope, now);
  if (name == "create_event") return from_create_event(envelope, now);
  return std::unexpected(CompletionRefusal::UnknownTool);
}

}  // namespace kova::core
