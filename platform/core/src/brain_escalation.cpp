/*
 * Asks the model to choose a tool for a request and turns its reply into a planned command.
 * build_escalation_request assembles the catalogue, local time and quoted request, shortening the
 * request until the prompt fits. brain_escalate sends it, validates the completion, and falls back
 * to plan_command when the model calls "unsupported" with a feature the phrase rules know. Other
 * invalid replies end as Rejected, while planner errors pass through lane_failure.
 */
#include "kova/core/brain_escalation.h"

#include <array>
#include <string>
#include <utility>

#include "escalation_prompts.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/brain_reply.h"
#include "kova/core/brain_validation.h"
#include "kova/json/writer.h"

namespace kova::core {

namespace utf8 = base::utf8;

namespace {

// The shortest request the length bound still cuts.
constexpr std::size_t kUncutRequestChars = 16;

// The unsupported features of earlier prompts that the phrase rules handle.
constexpr std::array<std::string_view, 5> kRuleFeatures = {"time", "reminder", "memory_recall",
                                                           "calendar_event", "knowledge_search"};

// Expects 0 to 99: 5 gives "05", but a larger value would put a character that is no digit in the
// tens place.
void append_two(std::string& out, std::int64_t value) {
  out.push_back(static_cast<char>('0' + value / 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// "2026-09-03 14:05 (UTC+0300)": the local wall time and the offset.
void append_local_time(std::string& out, LocalNow now) {
  const std::int64_t local = now.utc.seconds() + now.offset_seconds;
  std::int64_t days = local / 86400;
  std::int64_t second_of_day = local % 86400;
  // Division rounds toward zero, so times before the epoch need a step back: -1 gives day 0 and
  // second -1, corrected to day -1 and second 86399, or 23:59.
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  // A day outside the range of CivilDate leaves the date out, and the time still follows.
  if (const auto date = contracts::CivilDate::from_days_since_epoch(days)) {
    contracts::append_date(out, *date);
  }
  out.push_back(' ');
  append_two(out, second_of_day / 3600);
  out.push_back(':');
  append_two(out, second_of_day / 60 % 60);
  out.append(" (UTC");
  const std::int64_t offset = now.offset_seconds;
  out.push_back(offset < 0 ? '-' : '+');
  // The sign is already written, so the digits come from the magnitude: -12600 seconds gives
  // "-0330".
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  append_two(out, magnitude / 3600 % 100);
  append_two(out, magnitude / 60 % 60);
  out.push_back(')');
}

std::string user_text(std::string_view request, LocalNow now, std::string_view extra_tools) {
  std::string out;
  for (const std::string_view line : prompts::kCatalogueHead) {
    out.append(line);
    out.push_back('\n');
  }
  out.append(extra_tools);
  // The line feed goes before each tail line, not after it, so the time continues the last one.
  for (const std::string_view line : prompts::kCatalogueTail) {
    out.push_back('\n');
    out.append(line);
  }
  append_local_time(out, now);
  out.append(". Реплика пользователя: ");
  // Bytes that are not valid UTF-8 are replaced by an empty quoted string, which keeps the prompt
  // itself valid.
  if (utf8::is_valid(request)) {
    json::append_string(out, request);
  } else {
    out.append("\"\"");
  }
  out.append(". Выбери инструмент для этой реплики.\n");
  return out;
}

// The request's first characters: ⌊n × 11 / 12⌋ of its n.
std::string_view shortened(std::string_view request) {
  // For any non-empty request the result is shorter, so the caller's loop makes progress: 24
  // characters become 22, and 17 become 15.
  return utf8::first_chars(request, utf8::count(request) * 11 / 12);
}

// True when `completion` calls "unsupported" with a feature the phrase rules
// know; the envelope's version is not looked at.
bool names_rule_feature(std::string_view completion) {
  const auto envelope = read_wire_envelope(completion);
  if (!envelope || envelope->tool.name != "unsupported") return false;
  const auto input = read_tool_input<UnsupportedInput>(envelope->tool.input);
  if (!input) return false;
  for (const std::string_view feature : kRuleFeatures) {
    if (input->feature == feature) return true;
  }
  return false;
}

}  // namespace

BrainRequest build_escalation_request(std::string_view request, LocalNow now,
                                      std::string_view extra_tools) {
  const std::string_view extra = base::unicode::trim(extra_tools);
  std::string user = user_text(request, now, extra);
  std::string_view used = request;
  // The whole prompt is measured, since escaping can lengthen the request. Cutting stops at 16
  // characters or fewer even if the prompt is still over the bound, because the fixed text alone
  // may fill it.
  while (utf8::count_up_to(user, kEscalationUserMaxChars) > kEscalationUserMaxChars &&
         utf8::count_up_to(used, kUncutRequestChars) > kUncutRequestChars) {
    used = shortened(used);
    user = user_text(used, now, extra);
  }
  return BrainRequest{.answer_limit = std::nullopt,
                      .system = std::string(prompts::kEscalationSystem),
                      .user = std::move(user),
                      .max_tokens = 256};
}

std::expected<PlannedCommand, BrainError> brain_escalate(std::string_view request, LocalNow now,
                                                         BrainPlanner& planner) {
  const BrainRequest ask = build_escalation_request(request, now, prompts::kPlainNoteTool);
  auto completion = planner.complete(ask);
  if (!completion) return std::unexpected(lane_failure(completion.error()));
  auto command = validate_brain_completion(completion->text(), now);
  if (command) return std::move(*command);
  // Checked after validation has failed, so a valid command wins. The rules get the full request,
  // not the shortened copy from the prompt.
  if (names_rule_feature(completion->text())) return plan_command(request, now);
  return std::unexpected(BrainError::Rejected);
}

}  // namespace kova::core
