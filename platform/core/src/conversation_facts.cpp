/*
 * Turns loose conversation data into checked facts and writes them as one JSON text. Each try_new
 * trims its text and tests it before building anything, and answers FactRefused instead of a
 * partly filled fact. The texts in a built fact have therefore already passed the length and
 * control character rule, and facts_json only has to arrange them. Absent optionals and empty
 * lists leave no key in the JSON, so a reader must treat a missing key as "not known" or "none".
 */
#include "kova/core/conversation_facts.h"

#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/json/value.h"

namespace kova::core {

namespace unicode = base::unicode;
using json::JsonValue;

namespace {

// The trimmed text when it follows the fact text rule with `limit`.
std::optional<std::string> fact_text(std::string_view text, std::size_t limit) {
  // Trimming comes first, so white space around the text neither uses up the limit nor saves a
  // blank text from refusal. The limit counts characters, not bytes, and is inclusive: with a
  // limit of 5, five Cyrillic letters (ten bytes) pass and six do not.
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty() || base::utf8::count_up_to(trimmed, limit) > limit ||
      unicode::contains_control(trimmed)) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

std::string_view outcome_text(Outcome outcome) {
  switch (outcome) {
    case Outcome::Succeeded:
      return "succeeded";
    case Outcome::Failed:
      return "failed";
    // Unknown leaves the switch and shares the final return, which also covers a value outside the
    // enum. With no default label, compilers that warn about unhandled enumerators can point at a
    // newly added one.
    case Outcome::Unknown:
      break;
  }
  return "unknown";
}

JsonValue text_value(std::string_view text) {
  return JsonValue::string(std::string(text));
}

// Gives two JSON shapes: three kinds become plain strings, while a skill becomes an object that
// carries its id. A reader has to test the type before using the value.
JsonValue origin_value(const types::OperationOrigin& origin) {
  switch (origin.kind()) {
    case types::OperationOrigin::Kind::Spoken:
      return text_value("spoken");
    case types::OperationOrigin::Kind::Sync:
      return text_value("sync");
    case types::OperationOrigin::Kind::Manual:
      return text_value("manual");
    case types::OperationOrigin::Kind::Skill:
      break;
  }
  // The object and its key are written even when the origin holds no skill id.
  return JsonValue::object({{"skill", text_value(origin.skill_id().value_or(""))}});
}

}  // namespace

// Accepts exactly the form dddd-dd-dd dd:dd, where d is an ASCII digit. Only the shape is tested,
// so a month of 99 passes too; whoever needs a real calendar date must check the ranges
// separately.
bool is_local_time_shape(std::string_view text) noexcept {
  if (text.size() != 16) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (i) {
      case 4:
      case 7:
        if (c != '-') return false;
        break;
      case 10:
        if (c != ' ') return false;
        break;
      case 13:
        if (c != ':') return false;
        break;
      default:
        if (c < '0' || c > '9') return false;
    }
  }
  return true;
}

// The label is trimmed but the finish time is not: one blank around it makes 17 bytes and fails
// the shape test. Duration and origin are stored as given.
std::expected<OperationFact, FactRefused> OperationFact::try_new(
    std::string_view label, Outcome outcome, std::optional<std::uint64_t> duration_seconds,
    std::optional<std::string_view> finished_at, std::optional<types::OperationOrigin> origin) {
  auto text = fact_text(label, kLabelMaxChars);
  // A missing finish time is fine, but a malformed one refuses the whole fact; it is not silently
  // dropped.
  if (!text || (finished_at && !is_local_time_shape(*finished_at))) {
    return std::unexpected(FactRefused{});
  }
  OperationFact fact;
  fact.label_ = std::move(*text);
  fact.outcome_ = outcome;
  fact.duration_seconds_ = duration_seconds;
  if (finished_at) fact.finished_at_ = std::string(*finished_at);
  fact.origin_ = std::move(origin);
  return fact;
}

// Any outcome is accepted, Unknown included; only the capability text can cause a refusal.
std::expected<LastOperationFact, FactRefused> LastOperationFact::try_new(
    std::string_view capability, Outcome outcome) {
  auto text = fact_text(capability, kCapabilityMaxChars);
  if (!text) return std::unexpected(FactRefused{});
  LastOperationFact fact;
  fact.capability_ = std::move(*text);
  fact.outcome_ = outcome;
  return fact;
}

// Follows the same pattern as an operation's finish time: no due time is valid, a badly shaped one
// refuses the task.
std::expected<TaskFact, FactRefused> TaskFact::try_new(std::string_view title,
                                                       std::optional<std::string_view> due) {
  auto text = fact_text(title, kTitleMaxChars);
  if (!text || (due && !is_local_time_shape(*due))) return std::unexpected(FactRefused{});
  TaskFact fact;
  fact.title_ = std::move(*text);
  if (due) fact.due_ = std::string(*due);
  return fact;
}

std::expected<MemoryFact, FactRefused> MemoryFact::try_new(std::string_view content) {
  auto text = fact_text(content, kContentMaxChars);
  if (!text) return std::unexpected(FactRefused{});
  MemoryFact fact;
  fact.content_ = std::move(*text);
  return fact;
}

std::expected<ProjectConversationFact, FactRefused> ProjectConversationFact::try_new(
    std::string_view name, std::uint64_t open_tasks) {
  auto text = fact_text(name, kNameMaxChars);
  if (!text) return std::unexpected(FactRefused{});
  ProjectConversationFact fact;
  fact.name_ = std::move(*text);
  fact.open_tasks_ = open_tasks;
  return fact;
}

// List order is kept and equal entries are not merged, so the caller decides both.
std::string facts_json(const ConversationFacts& facts) {
  JsonValue out = JsonValue::object({});
  if (facts.last_operation) {
    out.set("last_operation",
            JsonValue::object(
                {{"capability", text_value(facts.last_operation->capability())},
                 {"outcome", text_value(outcome_text(facts.last_operation->outcome()))}}));
  }
  if (!facts.memory.empty()) {
    JsonValue::Array memory;
    for (const MemoryFact& fact : facts.memory) {
      memory.push_back(JsonValue::object({{"content", text_value(fact.content())}}));
    }
    out.set("memory", JsonValue::array(std::move(memory)));
  }
  if (!facts.my_tasks.empty()) {
    JsonValue::Array tasks;
    for (const TaskFact& fact : facts.my_tasks) {
      JsonValue task = JsonValue::object({{"title", text_value(fact.title())}});
      if (fact.due()) task.set("due", text_value(*fact.due()));
      tasks.push_back(std::move(task));
    }
    out.set("my_tasks", JsonValue::array(std::move(tasks)));
  }
  if (facts.now_local) out.set("now_local", text_value(*facts.now_local));
  if (!facts.operations.empty()) {
    JsonValue::Array operations;
    for (const OperationFact& fact : facts.operations) {
      JsonValue operation =
          JsonValue::object({{"label", text_value(fact.label())},
                             {"outcome", text_value(outcome_text(fact.outcome()))}});
      // Presence is tested, not the number, so an operation that took 0 seconds still gets its key
      // with the value 0.
      if (fact.duration_seconds()) {
        operation.set("duration_seconds", JsonValue::u64(*fact.duration_seconds()));
      }
      if (fact.finished_at()) operation.set("finished_at", text_value(*fact.finished_at()));
      if (fact.origin()) operation.set("origin", origin_value(*fact.origin()));
      // The object is moved into the list last, after its optional keys are set; it must not be
      // touched afterwards.
      operations.push_back(std::move(operation));
    }
    out.set("operations", JsonValue::array(std::move(operations)));
  }
  // A project without open tasks is still written, with open_tasks as 0.
  if (facts.project) {
    out.set("project",
            JsonValue::object({{"name", text_value(facts.project->name())},
                               {"open_tasks", JsonValue::u64(facts.project->open_tasks())}}));
  }
  return json::to_json_text(out);
}

}  // namespace kova::core
