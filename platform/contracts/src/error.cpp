/*
 * Turns protocol errors into text and operation error texts back into their enum values. Both
 * directions rely on position: an enumerator's numeric value is its index in the table, so enum
 * and table must be reordered together.
 */
#include "kova/contracts/error.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kova::contracts {
namespace {

struct ErrorKindEntry {
  std::string_view code;
  std::string_view name;
};

// Indexed by ProtocolError::Kind.
constexpr std::array<ErrorKindEntry, ProtocolError::kKindCount> kErrorKinds = {{
    {"day.task.title_empty", "TaskTitleEmpty"},
    {"day.task.title_not_canonical", "TaskTitleNotCanonical"},
    {"day.task.title_too_long", "TaskTitleTooLong"},
    {"voice.transcript.empty", "TranscriptEmpty"},
    {"voice.transcript.not_canonical", "TranscriptNotCanonical"},
    {"voice.transcript.too_long", "TranscriptTooLong"},
    {"voice.speech.empty", "SpeechEmpty"},
    {"voice.speech.not_canonical", "SpeechNotCanonical"},
    {"voice.speech.too_long", "SpeechTooLong"},
    {"voice.design.empty", "VoiceDesignEmpty"},
    {"voice.design.unknown_trait", "VoiceDesignUnknownTrait"},
    {"voice.design.repeated_category", "VoiceDesignRepeatedCategory"},
}};

// The kind is used as an index unchecked, so it must be a declared enumerator.
const ErrorKindEntry& entry(ProtocolError::Kind kind) noexcept {
  return kErrorKinds[static_cast<std::size_t>(kind)];
}

}  // namespace

// Compares whole texts exactly, case included; an unknown text gives an empty optional. A match at
// position 3 becomes the enumerator with value 3.
std::optional<OperationErrorCode> operation_error_code_from_text(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kOperationErrorCodeTexts.size(); ++i) {
    if (kOperationErrorCodeTexts[i] == text) return static_cast<OperationErrorCode>(i);
  }
  return std::nullopt;
}

std::string_view code(ProtocolError::Kind kind) noexcept {
  return entry(kind).code;
}

std::string_view code(const ProtocolError& error) noexcept {
  return code(error.kind());
}

std::string_view variant_name(ProtocolError::Kind kind) noexcept {
  return entry(kind).name;
}

std::string diagnostic(const ProtocolError& error) {
  std::string out(variant_name(error.kind()));
  // Only the too-long kinds print lengths: a limit of 200 and a title of 201 give
  // `TaskTitleTooLong { max_chars: 200, actual_chars: 201 }`, other kinds just their name.
  if (error.is_too_long()) {
    out += " { max_chars: ";
    out += std::to_string(error.max_chars());
    out += ", actual_chars: ";
    out += std::to_string(error.actual_chars());
    out += " }";
  }
  return out;
}

}  // namespace kova::contracts
