/*
 * Turns a core error into the operation error reported for it. code_of picks the code by kind and
 * leaves protocol errors to protocol_code. The free function wraps that code with false as the
 * second field, and the method forwards to the free function.
 */
#include "kova/types/core_error.h"

#include "kova/contracts/error.h"

namespace kova::types {
namespace {

using contracts::OperationErrorCode;
using contracts::ProtocolError;

OperationErrorCode protocol_code(const ProtocolError& error) noexcept {
  switch (error.kind()) {
    case ProtocolError::Kind::TaskTitleEmpty:
      return OperationErrorCode::TaskTitleEmpty;
    case ProtocolError::Kind::TaskTitleNotCanonical:
      return OperationErrorCode::TaskTitleNotCanonical;
    case ProtocolError::Kind::TaskTitleTooLong:
      return OperationErrorCode::TaskTitleTooLong;
    // The remaining protocol errors share one code; because of this default, a newly added kind
    // lands here without a compiler warning.
    default:
      return OperationErrorCode::InvalidIntent;
  }
}

OperationErrorCode code_of(const CoreError& error) noexcept {
  switch (error.kind()) {
    case CoreError::Kind::Protocol:
      // Relies on protocol_error() being non-null for this kind.
      return protocol_code(*error.protocol_error());
    case CoreError::Kind::PlanInvariant:
      return OperationErrorCode::PlanInvariantViolation;
    case CoreError::Kind::PolicyDenied:
      return OperationErrorCode::PolicyDenied;
    case CoreError::Kind::ConfirmationExpired:
      return OperationErrorCode::ConfirmationExpired;
    case CoreError::Kind::ConfirmationStale:
      return OperationErrorCode::ConfirmationStale;
    case CoreError::Kind::EffectMismatch:
      return OperationErrorCode::EffectMismatch;
    case CoreError::Kind::EntityAlreadyExists:
      return OperationErrorCode::EntityAlreadyExists;
    case CoreError::Kind::DayMismatch:
      return OperationErrorCode::DayMismatch;
    case CoreError::Kind::VersionExhausted:
      return OperationErrorCode::VersionExhausted;
    case CoreError::Kind::Operation:
      // The error carries its own code. std::get would throw, and end the program inside noexcept,
      // if kind() and the held alternative disagreed.
      return std::get<CoreError::Operation>(error.v).code;
  }
  return OperationErrorCode::InvalidIntent;  // unreachable: every member is handled above
}

}  // namespace

contracts::OperationError operation_error(const CoreError& error) noexcept {
  return contracts::OperationError{code_of(error), false};
}

contracts::OperationError CoreError::operation_error() const noexcept {
  return types::operation_error(*this);
}

}  // namespace kova::types
