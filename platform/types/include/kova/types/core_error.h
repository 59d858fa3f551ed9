// CoreError: the error of planning, policy and the domain aggregates, and the
// OperationError under which it is reported.
//
//   CoreError e = CoreError::policy_denied();
//   operation_error(e);   // {PolicyDenied, recoverable false}
//   operation_error(CoreError::protocol(ProtocolError::transcript_empty()));
//                         // {InvalidIntent, recoverable false}
#pragma once

#include <cstdint>
#include <variant>

#include "kova/contracts/error.h"

namespace kova::types {

struct CoreError {
  // The members without data.
  struct PlanInvariant {
    friend bool operator==(const PlanInvariant&, const PlanInvariant&) = default;
  };
  struct PolicyDenied {
    friend bool operator==(const PolicyDenied&, const PolicyDenied&) = default;
  };
  struct ConfirmationExpired {
    friend bool operator==(const ConfirmationExpired&, const ConfirmationExpired&) = default;
  };
  struct ConfirmationStale {
    friend bool operator==(const ConfirmationStale&, const ConfirmationStale&) = default;
  };
  struct EffectMismatch {
    friend bool operator==(const EffectMismatch&, const EffectMismatch&) = default;
  };
  struct EntityAlreadyExists {
    friend bool operator==(const EntityAlreadyExists&, const EntityAlreadyExists&) = default;
  };
  struct DayMismatch {
    friend bool operator==(const DayMismatch&, const DayMismatch&) = default;
  };
  struct VersionExhausted {
    friend bool operator==(const VersionExhausted&, const VersionExhausted&) = default;
  };
  // A domain planner's own refusal, reported under its code (the calendar
  // planner refuses an event it will not save as entityNotFound).
  struct Operation {
    contracts::OperationErrorCode code = contracts::OperationErrorCode::InvalidIntent;
    friend bool operator==(const Operation&, const Operation&) = default;
  };

  // The members, in this order; v.index() is the member's number.
  enum class Kind : std::uint8_t {
    Protocol,
    PlanInvariant,
    PolicyDenied,
    ConfirmationExpired,
    ConfirmationStale,
    EffectMismatch,
    EntityAlreadyExists,
    DayMismatch,
    VersionExhausted,
    Operation,
  };

  std::variant<contracts::ProtocolError, PlanInvariant, PolicyDenied, ConfirmationExpired,
               ConfirmationStale, EffectMismatch, EntityAlreadyExists, DayMismatch,
               VersionExhausted, Operation>
      v;

  [[nodiscard]] static CoreError protocol(contracts::ProtocolError error) noexcept {
    return CoreError{error};
  }
  [[nodiscard]] static CoreError plan_invariant() noexcept { return CoreError{PlanInvariant{}}; }
  [[nodiscard]] static CoreError policy_denied() noexcept { return CoreError{PolicyDenied{}}; }
  [[nodiscard]] static CoreError confirmation_expired() noexcept {
    return CoreError{ConfirmationExpired{}};
  }
  [[nodiscard]] static CoreError confirmation_stale() noexcept {
    return CoreError{ConfirmationStale{}};
  }
  [[nodiscard]] static CoreError effect_mismatch() noexcept { return CoreError{EffectMismatch{}}; }
  [[nodiscard]] static CoreError entity_already_exists() noexcept {
    return CoreError{EntityAlreadyExists{}};
  }
  [[nodiscard]] static CoreError day_mismatch() noexcept { return CoreError{DayMismatch{}}; }
  [[nodiscard]] static CoreError version_exhausted() noexcept {
    return CoreError{VersionExhausted{}};
  }

  [[nodiscard]] static CoreError operation(contracts::OperationErrorCode code) noexcept {
    return CoreError{Operation{code}};
  }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(v.index()); }
  // The protocol error of a Protocol member; nullptr for the others.
  [[nodiscard]] const contracts::ProtocolError* protocol_error() const noexcept {
    return std::get_if<contracts::ProtocolError>(&v);
  }

  // The OperationError under which the error is reported (see below).
  [[nodiscard]] contracts::OperationError operation_error() const noexcept;

  friend bool operator==(const CoreError&, const CoreError&) = default;
};

// The OperationError under which a core error is reported; recoverable is
// always false. Protocol with a task-title error keeps its own code
// (taskTitleEmpty, taskTitleNotCanonical, taskTitleTooLong, without the
// limits); any other protocol error is invalidIntent; PlanInvariant is
// planInvariantViolation; Operation has the code it carries; every other
// member has the code of its own name.
[[nodiscard]] contracts::OperationError operation_error(const CoreError& error) noexcept;

}  // namespace kova::types
