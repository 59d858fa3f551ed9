/*
 * Checks which operation error comes out of each core error, the order of the variant's members,
 * and equality. The main table builds errors with the factory functions and sends each through
 * both the free function and the method, which must agree. The other tests show that the numbers
 * in a too-long error count for equality but do not reach the operation error.
 */
#include "kova/types/core_error.h"

#include <gtest/gtest.h>

#include <string_view>

#include "kova/contracts/error.h"

namespace kova::types {
namespace {

using contracts::OperationError;
using contracts::OperationErrorCode;
using contracts::ProtocolError;

TEST(CoreErrorTest, OperationErrorOfEveryMember) {
  struct Case {
    CoreError error;
    CoreError::Kind kind;
    OperationErrorCode code;
  };
  using K = CoreError::Kind;
  using O = OperationErrorCode;
  // The rows cover each CoreError kind, with several for Protocol and two for Operation. Only the
  // task title errors keep codes of their own; those about transcripts, speech and voice design
  // come out as InvalidIntent. The two Operation rows use different codes to show that the code
  // put in comes out unchanged.
  const Case cases[] = {
      {CoreError::protocol(ProtocolError::task_title_empty()), K::Protocol, O::TaskTitleEmpty},
      {CoreError::protocol(ProtocolError::task_title_not_canonical()), K::Protocol,
       O::TaskTitleNotCanonical},
      {CoreError::protocol(ProtocolError::task_title_too_long(300, 301)), K::Protocol,
       O::TaskTitleTooLong},
      {CoreError::protocol(ProtocolError::transcript_empty()), K::Protocol, O::InvalidIntent},
      {CoreError::protocol(ProtocolError::transcript_not_canonical()), K::Protocol,
       O::InvalidIntent},
      {CoreError::protocol(ProtocolError::transcript_too_long(1000, 1001)), K::Protocol,
       O::InvalidIntent},
      {CoreError::protocol(ProtocolError::speech_empty()), K::Protocol, O::InvalidIntent},
      {CoreError::protocol(ProtocolError::speech_not_canonical()), K::Protocol, O::InvalidIntent},
      {CoreError::protocol(ProtocolError::speech_too_long(500, 501)), K::Protocol,
       O::InvalidIntent},
      {CoreError::protocol(ProtocolError::voice_design_empty()), K::Protocol, O::InvalidIntent},
      {CoreError::protocol(ProtocolError::voice_design_unknown_trait()), K::Protocol,
       O::InvalidIntent},
      {CoreError::protocol(ProtocolError::voice_design_repeated_category()), K::Protocol,
       O::InvalidIntent},
      {CoreError::plan_invariant(), K::PlanInvariant, O::PlanInvariantViolation},
      {CoreError::policy_denied(), K::PolicyDenied, O::PolicyDenied},
      {CoreError::confirmation_expired(), K::ConfirmationExpired, O::ConfirmationExpired},
      {CoreError::confirmation_stale(), K::ConfirmationStale, O::ConfirmationStale},
      {CoreError::effect_mismatch(), K::EffectMismatch, O::EffectMismatch},
      {CoreError::entity_already_exists(), K::EntityAlreadyExists, O::EntityAlreadyExists},
      {CoreError::day_mismatch(), K::DayMismatch, O::DayMismatch},
      {CoreError::version_exhausted(), K::VersionExhausted, O::VersionExhausted},
      {CoreError::operation(O::EntityNotFound), K::Operation, O::EntityNotFound},
      {CoreError::operation(O::VersionConflict), K::Operation, O::VersionConflict},
  };
  for (const Case& c : cases) {
    // The second field is expected to be false whatever the kind.
    const OperationError expected{c.code, false};
    // The code's text names the failing row, though the InvalidIntent rows share one text.
    EXPECT_EQ(c.error.kind(), c.kind) << contracts::text(c.code);
    EXPECT_EQ(operation_error(c.error), expected) << contracts::text(c.code);
    EXPECT_EQ(c.error.operation_error(), expected) << contracts::text(c.code);
  }
}

TEST(CoreErrorTest, MemberOrder) {
  // Checks the ends of the run: plan_invariant at 1 and version_exhausted at 8 leave room for
  // exactly six members between them.
  EXPECT_EQ(CoreError::protocol(ProtocolError::speech_empty()).v.index(), 0u);
  EXPECT_EQ(CoreError::plan_invariant().v.index(), 1u);
  EXPECT_EQ(CoreError::version_exhausted().v.index(), 8u);
  // A domain planner's own refusal comes after the members of the core.
  EXPECT_EQ(CoreError::operation(OperationErrorCode::EntityNotFound).v.index(), 9u);
  // With operation at 9, a size of 10 means that nothing follows it. A new member fails here until
  // the count is raised.
  EXPECT_EQ(std::variant_size_v<decltype(CoreError::v)>, 10u);
}

TEST(CoreErrorTest, ProtocolErrorsWithoutTheirLimits) {
  EXPECT_EQ(operation_error(CoreError::protocol(ProtocolError::transcript_empty())),
            (OperationError{OperationErrorCode::InvalidIntent, false}));
  EXPECT_EQ(operation_error(CoreError::confirmation_stale()),
            (OperationError{OperationErrorCode::ConfirmationStale, false}));
  // The limits of a too-long error are not part of the operation error.
  EXPECT_EQ(operation_error(CoreError::protocol(ProtocolError::task_title_too_long(300, 301))),
            operation_error(CoreError::protocol(ProtocolError::task_title_too_long(1, 2))));
}

TEST(CoreErrorTest, Equality) {
  EXPECT_EQ(CoreError::policy_denied(), CoreError::policy_denied());
  EXPECT_NE(CoreError::policy_denied(), CoreError::plan_invariant());
  // Two separately built errors, so equality goes by value and not by identity.
  EXPECT_EQ(CoreError::protocol(ProtocolError::task_title_too_long(300, 301)),
            CoreError::protocol(ProtocolError::task_title_too_long(300, 301)));
  // The kind and the first number match; the second number alone must make them unequal.
  EXPECT_NE(CoreError::protocol(ProtocolError::task_title_too_long(300, 301)),
            CoreError::protocol(ProtocolError::task_title_too_long(300, 302)));
  const CoreError e = CoreError::protocol(ProtocolError::speech_empty());
  // ASSERT ends the test on null, so the dereference below is reached only with a real pointer.
  ASSERT_NE(e.protocol_error(), nullptr);
  EXPECT_EQ(*e.protocol_error(), ProtocolError::speech_empty());
  // Kinds other than Protocol have no protocol error to point to, which is why code_of
  // dereferences the pointer only under Kind::Protocol.
  EXPECT_EQ(CoreError::day_mismatch().protocol_error(), nullptr);
}

}  // namespace
}  // namespace kova::types
