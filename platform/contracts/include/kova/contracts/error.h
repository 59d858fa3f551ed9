// Operation and protocol errors.
//
// OperationError is the error of an operation inside the engine, the journal
// and the receipts: a camelCase code and whether trying again can help.
// ProtocolError is the error of the shared text validators (task titles,
// voice transcripts, spoken lines, voice designs); its text form is its
// dotted code.
//
//   OperationError e{OperationErrorCode::PolicyDenied, false};
//   text(e.code);                                    // "policyDenied"
//   auto p = ProtocolError::task_title_too_long(300, 301);
//   code(p);                                         // "day.task.title_too_long"
//   diagnostic(p);  // "TaskTitleTooLong { max_chars: 300, actual_chars: 301 }"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::contracts {

// The 23 operation error codes, held 0 to 22 in this order.
enum class OperationErrorCode : std::uint8_t {
  InvalidIntent,                // "invalidIntent"
  TaskTitleEmpty,               // "taskTitleEmpty"
  TaskTitleNotCanonical,        // "taskTitleNotCanonical"
  TaskTitleTooLong,             // "taskTitleTooLong"
  PlanInvariantViolation,       // "planInvariantViolation"
  PolicyDenied,                 // "policyDenied"
  ConfirmationCancelled,        // "confirmationCancelled"
  ConfirmationExpired,          // "confirmationExpired"
  ConfirmationStale,            // "confirmationStale"
  InvalidStateTransition,       // "invalidStateTransition"
  IdempotencyCollision,         // "idempotencyCollision"
  EntityAlreadyExists,          // "entityAlreadyExists"
  EntityNotFound,               // "entityNotFound"
  VersionConflict,              // "versionConflict"
  VersionExhausted,             // "versionExhausted"
  EffectMismatch,               // "effectMismatch"
  EvidenceMismatch,             // "evidenceMismatch"
  DuplicateTask,                // "duplicateTask"
  DayMismatch,                  // "dayMismatch"
  ProjectionRevisionExhausted,  // "projectionRevisionExhausted"
  StorageUnavailable,           // "storageUnavailable"
  ExecutionFailed,              // "executionFailed"
  ScheduleWindowExpired,        // "scheduleWindowExpired"
};

inline constexpr std::size_t kOperationErrorCodeCount = 23;

// The code texts indexed by the code's value (for the JSON string enum).
inline constexpr std::array<std::string_view, kOperationErrorCodeCount> kOperationErrorCodeTexts = {
    "invalidIntent",
    "taskTitleEmpty",
    "taskTitleNotCanonical",
    "taskTitleTooLong",
    "planInvariantViolation",
    "policyDenied",
    "confirmationCancelled",
    "confirmationExpired",
    "confirmationStale",
    "invalidStateTransition",
    "idempotencyCollision",
    "entityAlreadyExists",
    "entityNotFound",
    "versionConflict",
    "versionExhausted",
    "effectMismatch",
    "evidenceMismatch",
    "duplicateTask",
    "dayMismatch",
    "projectionRevisionExhausted",
    "storageUnavailable",
    "executionFailed",
    "scheduleWindowExpired",
};

// The camelCase text of the code.
[[nodiscard]] constexpr std::string_view text(OperationErrorCode code) noexcept {
  return kOperationErrorCodeTexts[static_cast<std::size_t>(code)];
}

// The code whose text is exactly `text` (byte for byte); none otherwise.
[[nodiscard]] std::optional<OperationErrorCode> operation_error_code_from_text(
    std::string_view text) noexcept;

// The error of an operation. Compared field by field: the same code with a
// different `recoverable` is a different error. The flag belongs to the
// report, not to the code.
struct OperationError {
  OperationErrorCode code = OperationErrorCode::InvalidIntent;
  bool recoverable = false;

  friend bool operator==(const OperationError&, const OperationError&) = default;
};

// The error of the shared text validators. The three TooLong kinds carry the
// limit and the count that broke it (always limit + 1); the other kinds carry
// zero in both.
class ProtocolError {
 public:
  // The twelve variants, held with a 16-bit tag in this order.
  enum class Kind : std::uint16_t {
    TaskTitleEmpty,               // "day.task.title_empty"
    TaskTitleNotCanonical,        // "day.task.title_not_canonical"
    TaskTitleTooLong,             // "day.task.title_too_long"
    TranscriptEmpty,              // "voice.transcript.empty"
    TranscriptNotCanonical,       // "voice.transcript.not_canonical"
    TranscriptTooLong,            // "voice.transcript.too_long"
    SpeechEmpty,                  // "voice.speech.empty"
    SpeechNotCanonical,           // "voice.speech.not_canonical"
    SpeechTooLong,                // "voice.speech.too_long"
    VoiceDesignEmpty,             // "voice.design.empty"
    VoiceDesignUnknownTrait,      // "voice.design.unknown_trait"
    VoiceDesignRepeatedCategory,  // "voice.design.repeated_category"
  };
  static constexpr std::size_t kKindCount = 12;

  [[nodiscard]] static constexpr ProtocolError task_title_empty() noexcept {
    return ProtocolError(Kind::TaskTitleEmpty);
  }
  [[nodiscard]] static constexpr ProtocolError task_title_not_canonical() noexcept {
    return ProtocolError(Kind::TaskTitleNotCanonical);
  }
  [[nodiscard]] static constexpr ProtocolError task_title_too_long(
      std::uint16_t max_chars, std::uint32_t actual_chars) noexcept {
    return ProtocolError(Kind::TaskTitleTooLong, max_chars, actual_chars);
  }
  [[nodiscard]] static constexpr ProtocolError transcript_empty() noexcept {
    return ProtocolError(Kind::TranscriptEmpty);
  }
  [[nodiscard]] static constexpr ProtocolError transcript_not_canonical() noexcept {
    return ProtocolError(Kind::TranscriptNotCanonical);
  }
  [[nodiscard]] static constexpr ProtocolError transcript_too_long(
      std::uint16_t max_chars, std::uint32_t actual_chars) noexcept {
    return ProtocolError(Kind::TranscriptTooLong, max_chars, actual_chars);
  }
  [[nodiscard]] static constexpr ProtocolError speech_empty() noexcept {
    return ProtocolError(Kind::SpeechEmpty);
  }
  [[nodiscard]] static constexpr ProtocolError speech_not_canonical() noexcept {
    return ProtocolError(Kind::SpeechNotCanonical);
  }
  [[nodiscard]] static constexpr ProtocolError speech_too_long(
      std::uint16_t max_chars, std::uint32_t actual_chars) noexcept {
    return ProtocolError(Kind::SpeechTooLong, max_chars, actual_chars);
  }
  [[nodiscard]] static constexpr ProtocolError voice_design_empty() noexcept {
    return ProtocolError(Kind::VoiceDesignEmpty);
  }
  [[nodiscard]] static constexpr ProtocolError voice_design_unknown_trait() noexcept {
    return ProtocolError(Kind::VoiceDesignUnknownTrait);
  }
  [[nodiscard]] static constexpr ProtocolError voice_design_repeated_category() noexcept {
    return ProtocolError(Kind::VoiceDesignRepeatedCategory);
  }

  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
  // True for the three TooLong kinds, the only ones that carry counts.
  [[nodiscard]] constexpr bool is_too_long() const noexcept { return is_too_long(kind_); }
  // The limit (TooLong kinds only; zero otherwise).
  [[nodiscard]] constexpr std::uint16_t max_chars() const noexcept { return max_chars_; }
  // The count that broke the limit (TooLong kinds only; zero otherwise).
  [[nodiscard]] constexpr std::uint32_t actual_chars() const noexcept { return actual_chars_; }

  [[nodiscard]] static constexpr bool is_too_long(Kind kind) noexcept {
    return kind == Kind::TaskTitleTooLong || kind == Kind::TranscriptTooLong ||
           kind == Kind::SpeechTooLong;
  }

  friend constexpr bool operator==(const ProtocolError&, const ProtocolError&) = default;

 private:
  constexpr explicit ProtocolError(Kind kind, std::uint16_t max_chars = 0,
                                   std::uint32_t actual_chars = 0) noexcept
      : kind_(kind), max_chars_(max_chars), actual_chars_(actual_chars) {}

  Kind kind_;
  std::uint16_t max_chars_;
  std::uint32_t actual_chars_;
};

// The dotted code of a kind, e.g. "voice.speech.too_long".
[[nodiscard]] std::string_view code(ProtocolError::Kind kind) noexcept;
// The text form of the error: exactly its dotted code, never with numbers.
[[nodiscard]] std::string_view code(const ProtocolError& error) noexcept;
// The variant name, e.g. "TranscriptEmpty".
[[nodiscard]] std::string_view variant_name(ProtocolError::Kind kind) noexcept;
// The diagnostic form: the variant name, and for the TooLong kinds the
// fields, e.g. "TaskTitleTooLong { max_chars: 300, actual_chars: 301 }".
[[nodiscard]] std::string diagnostic(const ProtocolError& error);

// The validation code of the error (kova/contracts/validation.h): its code.
[[nodiscard]] inline std::string_view validation_code(const ProtocolError& error) noexcept {
  return code(error);
}

}  // namespace kova::contracts
