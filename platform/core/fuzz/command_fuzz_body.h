// The properties the command planning fuzz target checks on every input,
// shared with the test that replays its seed corpus.
//
// The whole input is the utterance. Its first two bytes also pick the
// caller's clock, so that inputs reach every day boundary and offset: the
// instant moves up to a year from a fixed Wednesday and the offset runs from
// UTC-13 to UTC+13 in quarter hours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/command.h"
#include "kova/core/quick_command.h"

namespace kova::core::fuzz {

inline LocalNow command_fuzz_now(std::string_view input) {
  const std::uint8_t first = input.empty() ? 0 : static_cast<std::uint8_t>(input[0]);
  const std::uint8_t second = input.size() < 2 ? 0 : static_cast<std::uint8_t>(input[1]);
  const std::int64_t seconds = 1773213330 + (std::int64_t{first} * 7919 * 17) % (366 * 86400);
  const std::int32_t offset = (static_cast<std::int32_t>(second % 105) - 52) * 900;
  return LocalNow{*contracts::Timestamp::from_parts(seconds, 0), offset};
}

// A text a command carries: within its limits, and well-formed when the
// utterance was.
inline std::optional<std::string> check_text(std::string_view what, std::string_view text,
                                             std::size_t max_chars, bool valid_input) {
  const std::uint64_t chars = base::utf8::count_up_to(text, max_chars);
  if (chars == 0) return std::string(what) + ": empty";
  if (chars > max_chars) return std::string(what) + ": too long";
  if (valid_input && !base::utf8::is_valid(text)) return std::string(what) + ": cut a character";
  return std::nullopt;
}

inline std::optional<std::string> check_command(const PlannedCommand& command, bool valid_input) {
  using C = PlannedCommand;
  std::optional<std::string> failure;
  const auto text = [&](std::string_view what, std::string_view value, std::size_t max) {
    if (!failure) failure = check_text(what, value, max, valid_input);
  };
  if (const auto* label = std::get_if<C::PressControl>(&command.v)) {
    text("label", label->label, kControlLabelMaxChars);
    if (!base::unicode::is_trimmed(label->label)) return "label: untrimmed";
  } else if (const auto* task = std::get_if<C::CreateTask>(&command.v)) {
    text("task title", task->title.str(), 300);
  } else if (const auto* note = std::get_if<C::CreateNote>(&command.v)) {
    if (note->title.str() != note->body.str()) return "note: title and body differ";
    text("note title", note->title.str(), 300);
  } else if (const auto* memory = std::get_if<C::RememberEpisode>(&command.v)) {
    text("memory", memory->content.str(), 65536);
  } else if (const auto* recall = std::get_if<C::Recall>(&command.v)) {
    text("recall query", recall->query, kRecallQueryMaxChars);
    if (base::unicode::contains_control(recall->query)) return "recall query: control character";
  } else if (const auto* search = std::get_if<C::WebSearch>(&command.v)) {
    text("search query", search->query, kSearchQueryMaxChars);
  } else if (const auto* image = std::get_if<C::GenerateImage>(&command.v)) {
    text("image prompt", image->prompt, kImagePromptMaxChars);
  } else if (const auto* event = std::get_if<C::CreateEvent>(&command.v)) {
    text("event title", event->title.str(), 300);
    if (!(event->start.utc < event->end.utc)) return "event: the end is not after the start";
    if (event->start.offset_seconds != event->end.offset_seconds) return "event: two offsets";
  } else if (const auto* record = std::get_if<C::CreateProjectRecord>(&command.v)) {
    text("record title", record->title.str(), 120);
  } else if (const auto* rename = std::get_if<C::RenameProject>(&command.v)) {
    text("old name", rename->from.str(), 120);
    text("new name", rename->to.str(), 120);
  } else if (std::holds_alternative<C::Reserved>(command.v)) {
    return "a command nothing should produce";
  }
  return failure;
}

// A description of the first property `input` breaks, or none.
inline std::optional<std::string> check_command_input(std::string_view input) {
  const LocalNow now = command_fuzz_now(input);
  const PlannedCommand command = plan_command(input, now);
  if (std::optional<std::string> failure = check_command(command, base::utf8::is_valid(input))) {
    return failure;
  }
  if (!(plan_command(input, now) == command)) return "plan_command: two answers for one input";
  (void)looks_like_command(input);
  (void)is_incomplete_command(input);
  return std::nullopt;
}

}  // namespace kova::core::fuzz
