/*
 * Pins down the outward form of two error types: the short codes of OperationErrorCode and the
 * kinds, codes and diagnostics of ProtocolError. Both tables run in enumerator order, so one pass
 * checks the text of a value and its number together. The remaining tests cover near-miss
 * spellings, the counts carried by too-long errors, and which fields take part in equality. The
 * tests share no state and can run in any order.
 */
#include "kova/contracts/error.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace kova::contracts {
namespace {

// Takes each code to its text and back, so the two directions cannot drift apart.
TEST(ErrorTest, OperationErrorCodesBothWays) {
  struct Case {
    OperationErrorCode code;
    std::string_view text;
  };
  using O = OperationErrorCode;
  // Row order matters: the loop compares each enumerator's numeric value with its row index, so
  // InvalidIntent must be 0 and PolicyDenied, the sixth row, must be 5.
  const Case cases[] = {
      {O::InvalidIntent, "invalidIntent"},
      {O::TaskTitleEmpty, "taskTitleEmpty"},
      {O::TaskTitleNotCanonical, "taskTitleNotCanonical"},
      {O::TaskTitleTooLong, "taskTitleTooLong"},
      {O::PlanInvariantViolation, "planInvariantViolation"},
      {O::PolicyDenied, "policyDenied"},
      {O::ConfirmationCancelled, "confirmationCancelled"},
      {O::ConfirmationExpired, "confirmationExpired"},
      {O::ConfirmationStale, "confirmationStale"},
      {O::InvalidStateTransition, "invalidStateTransition"},
      {O::IdempotencyCollision, "idempotencyCollision"},
      {O::EntityAlreadyExists, "entityAlreadyExists"},
      {O::EntityNotFound, "entityNotFound"},
      {O::VersionConflict, "versionConflict"},
      {O::VersionExhausted, "versionExhausted"},
      {O::EffectMismatch, "effectMismatch"},
      {O::EvidenceMismatch, "evidenceMismatch"},
      {O::DuplicateTask, "duplicateTask"},
      {O::DayMismatch, "dayMismatch"},
      {O::ProjectionRevisionExhausted, "projectionRevisionExhausted"},
      {O::StorageUnavailable, "storageUnavailable"},
      {O::ExecutionFailed, "executionFailed"},
      {O::ScheduleWindowExpired, "scheduleWindowExpired"},
  };
  // Stops the build when the declared count and the table differ, so a new code cannot be counted
  // without also getting a row here.
  static_assert(std::size(cases) == kOperationErrorCodeCount);
  std::size_t index = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::size_t>(c.code), index++) << c.text;
    EXPECT_EQ(text(c.code), c.text);
    // The lookup gives an optional, and an empty one is unequal to a code, so an unknown text
    // fails here without a separate check.
    EXPECT_EQ(operation_error_code_from_text(c.text), c.code) << c.text;
  }
  EXPECT_EQ(sizeof(OperationErrorCode), 1u);
}

TEST(ErrorTest, OperationErrorCodeRefusals) {
  // Mostly near misses of "policyDenied": other letter case, another separator, a space at either
  // end. Together they require an exact match, with no trimming or case folding.
  const std::string_view refused[] = {
      "PolicyDenied", "policy_denied", "policydenied", " policyDenied", "policyDenied ", "none", "",
      "POLICYDENIED", "policy.denied",
  };
  for (const std::string_view text : refused) {
    // The quotes in the failure message make a leading or trailing space visible.
    EXPECT_EQ(operation_error_code_from_text(text), std::nullopt) << '"' << text << '"';
  }
}

// Here b differs from a only in the flag and c only in the code, so a comparison that ignored
// either field would fail.
TEST(ErrorTest, OperationErrorComparesFieldByField) {
  const OperationError a{OperationErrorCode::ExecutionFailed, true};
  const OperationError b{OperationErrorCode::ExecutionFailed, false};
  const OperationError c{OperationErrorCode::EvidenceMismatch, true};
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(a, (OperationError{OperationErrorCode::ExecutionFailed, true}));
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
}

TEST(ErrorTest, ProtocolErrorCodesAndDiagnostics) {
  struct Case {
    ProtocolError error;
    ProtocolError::Kind kind;
    std::string_view code;
    std::string_view diagnostic;
  };
  using K = ProtocolError::Kind;
  using P = ProtocolError;
  // Rows follow the numeric order of Kind. The too-long rows pass the limit first and the actual
  // count second, with unequal numbers such as 300 and 301, so swapped arguments would show in the
  // diagnostic.
  const Case cases[] = {
      {P::task_title_empty(), K::TaskTitleEmpty, "day.task.title_empty", "TaskTitleEmpty"},
      {P::task_title_not_canonical(), K::TaskTitleNotCanonical, "day.task.title_not_canonical",
       "TaskTitleNotCanonical"},
      {P::task_title_too_long(300, 301), K::TaskTitleTooLong, "day.task.title_too_long",
       "TaskTitleTooLong { max_chars: 300, actual_chars: 301 }"},
      {P::transcript_empty(), K::TranscriptEmpty, "voice.transcript.empty", "TranscriptEmpty"},
      {P::transcript_not_canonical(), K::TranscriptNotCanonical, "voice.transcript.not_canonical",
       "TranscriptNotCanonical"},
      {P::transcript_too_long(1000, 1001), K::TranscriptTooLong, "voice.transcript.too_long",
       "TranscriptTooLong { max_chars: 1000, actual_chars: 1001 }"},
      {P::speech_empty(), K::SpeechEmpty, "voice.speech.empty", "SpeechEmpty"},
      {P::speech_not_canonical(), K::SpeechNotCanonical, "voice.speech.not_canonical",
       "SpeechNotCanonical"},
      {P::speech_too_long(500, 501), K::SpeechTooLong, "voice.speech.too_long",
       "SpeechTooLong { max_chars: 500, actual_chars: 501 }"},
      {P::voice_design_empty(), K::VoiceDesignEmpty, "voice.design.empty", "VoiceDesignEmpty"},
      {P::voice_design_unknown_trait(), K::VoiceDesignUnknownTrait, "voice.design.unknown_trait",
       "VoiceDesignUnknownTrait"},
      {P::voice_design_repeated_category(), K::VoiceDesignRepeatedCategory,
       "voice.design.repeated_category", "VoiceDesignRepeatedCategory"},
  };
  static_assert(std::size(cases) == ProtocolError::kKindCount);
  std::size_t index = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::size_t>(c.kind), index++) << c.code;
    EXPECT_EQ(c.error.kind(), c.kind);
    // The code can be reached from the error, from its kind alone and through validation_code; the
    // three must give the same text.
    EXPECT_EQ(code(c.error), c.code);
    EXPECT_EQ(code(c.kind), c.code);
    EXPECT_EQ(validation_code(c.error), c.code);
    EXPECT_EQ(diagnostic(c.error), c.diagnostic);
    EXPECT_EQ(c.error.is_too_long(), ProtocolError::is_too_long(c.kind));
    // Kinds without counts must read as zero from both getters instead of leaving them unset.
    if (!c.error.is_too_long()) {
      EXPECT_EQ(c.error.max_chars(), 0u) << c.code;
      EXPECT_EQ(c.error.actual_chars(), 0u) << c.code;
    }
  }
  EXPECT_EQ(sizeof(ProtocolError::Kind), 2u);
}

TEST(ErrorTest, ProtocolErrorTooLongCarriesCountsButCodeHasNoNumbers) {
  const ProtocolError e = ProtocolError::task_title_too_long(300, 301);
  EXPECT_EQ(e.max_chars(), 300u);
  EXPECT_EQ(e.actual_chars(), 301u);
  EXPECT_EQ(code(e), "day.task.title_too_long");
  // 65535 and 4294967295 are the largest unsigned 16-bit and 32-bit values; both must be printed
  // in full, without wrapping or turning negative.
  const ProtocolError big = ProtocolError::speech_too_long(65535, 4294967295u);
  EXPECT_EQ(diagnostic(big), "SpeechTooLong { max_chars: 65535, actual_chars: 4294967295 }");
}

// Equality covers the kind as well as the counts: 301 against 302 differs, and so does the same
// 300 and 301 under another kind.
TEST(ErrorTest, ProtocolErrorEquality) {
  EXPECT_EQ(ProtocolError::task_title_too_long(300, 301),
            ProtocolError::task_title_too_long(300, 301));
  EXPECT_NE(ProtocolError::task_title_too_long(300, 301),
            ProtocolError::task_title_too_long(300, 302));
  EXPECT_NE(ProtocolError::task_title_too_long(300, 301),
            ProtocolError::transcript_too_long(300, 301));
  EXPECT_NE(ProtocolError::speech_empty(), ProtocolError::transcript_empty());
  EXPECT_EQ(ProtocolError::voice_design_empty(), ProtocolError::voice_design_empty());
}

}  // namespace
}  // namespace kova::contracts
