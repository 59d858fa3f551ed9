// Operation records: how an operation is held and reported while it runs
// and after it ends.
//
// PendingOperation and OperationStatusProjection are what callers and
// screens read; Receipt records how an operation ended; PreparedEffect is
// the effect admitted to the journal; ConfirmationDescriptor,
// ConfirmationProjection and ConfirmationIntent carry the user's approval.
// All are plain values; the journal keeps them as JSON text
// (kova/contracts/json/operation.h), every optional member written as null.
//
//   if (auto broken = status.invariant_error()) return integrity_failure(*broken);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/error.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"

namespace kova::contracts {

// Identifier roles of the records (canonical UUID text in JSON).
using IntentId = Uuid;
using OperationId = Uuid;
using PlanId = Uuid;
using EffectId = Uuid;
using EvidenceId = Uuid;
using ReceiptId = Uuid;
using ConfirmationId = Uuid;

// The state of an operation that has not ended, or that just ended.
enum class OperationState : std::uint8_t {
  Received,              // "received"
  Planned,               // "planned"
  AwaitingConfirmation,  // "awaitingConfirmation"
  Prepared,              // "prepared"
  Claimed,               // "claimed"
  Observed,              // "observed"
  Succeeded,             // "succeeded"
  Failed,                // "failed"
  Unknown,               // "unknown"
};
inline constexpr std::size_t kOperationStateCount = 9;
// The JSON texts indexed by the state's value.
inline constexpr std::array<std::string_view, kOperationStateCount> kOperationStateTexts = {
    "received", "planned", "awaitingConfirmation", "prepared", "claimed", "observed", "succeeded",
    "failed",   "unknown"};
[[nodiscard]] constexpr std::string_view text(OperationState state) noexcept {
  return kOperationStateTexts[static_cast<std::size_t>(state)];
}
// Succeeded, Failed or Unknown.
[[nodiscard]] constexpr bool is_ended(OperationState state) noexcept {
  return state == OperationState::Succeeded || state == OperationState::Failed ||
         state == OperationState::Unknown;
}

enum class ReceiptOutcome : std::uint8_t {
  Succeeded,  // "succeeded"
  Failed,     // "failed"
  Unknown,    // "unknown"
};
inline constexpr std::array<std::string_view, 3> kReceiptOutcomeTexts = {"succeeded", "failed",
                                                                         "unknown"};
[[nodiscard]] constexpr std::string_view text(ReceiptOutcome outcome) noexcept {
  return kReceiptOutcomeTexts[static_cast<std::size_t>(outcome)];
}

// The state an operation ends in with this outcome.
[[nodiscard]] constexpr OperationState ended_state(ReceiptOutcome outcome) noexcept {
  switch (outcome) {
    case ReceiptOutcome::Succeeded:
      return OperationState::Succeeded;
    case ReceiptOutcome::Failed:
      return OperationState::Failed;
    case ReceiptOutcome::Unknown:
      break;
  }
  return OperationState::Unknown;
}

enum class ReceiptVerification : std::uint8_t {
  TransactionalProjection,  // "transactionalProjection"
  ProviderReceipt,          // "providerReceipt"
  SemanticState,            // "semanticState"
  Unverified,               // "unverified"
};
inline constexpr std::array<std::string_view, 4> kReceiptVerificationTexts = {
    "transactionalProjection", "providerReceipt", "semanticState", "unverified"};
[[nodiscard]] constexpr std::string_view text(ReceiptVerification verification) noexcept {
  return kReceiptVerificationTexts[static_cast<std::size_t>(verification)];
}

enum class ConfirmationStatus : std::uint8_t {
  Awaiting,   // "awaiting"
  Confirmed,  // "confirmed"
  Cancelled,  // "cancelled"
  Expired,    // "expired"
};
inline constexpr std::array<std::string_view, 4> kConfirmationStatusTexts = {
    "awaiting", "confirmed", "cancelled", "expired"};
[[nodiscard]] constexpr std::string_view text(ConfirmationStatus status) noexcept {
  return kConfirmationStatusTexts[static_cast<std::size_t>(status)];
}

// What the user is asked; one value only.
enum class ConfirmationPrompt : std::uint8_t {
  ApprovePlannedOperation,  // "approvePlannedOperation"
};
inline constexpr std::array<std::string_view, 1> kConfirmationPromptTexts = {
    "approvePlannedOperation"};
[[nodiscard]] constexpr std::string_view text(ConfirmationPrompt prompt) noexcept {
  return kConfirmationPromptTexts[static_cast<std::size_t>(prompt)];
}

// What the user is asked to confirm.
struct ConfirmationDescriptor {
  ConfirmationId confirmation_id;
  OperationId operation_id;
  PlanId plan_id;
  Capability capability = Capability::DayTaskCreate;
  RiskClass risk = RiskClass::ReadOnly;
  Timestamp requested_at;
  Timestamp expires_at;
  ConfirmationPrompt prompt = ConfirmationPrompt::ApprovePlannedOperation;

  friend bool operator==(const ConfirmationDescriptor&, const ConfirmationDescriptor&) = default;
};

// The descriptor and where the decision stands.
struct ConfirmationProjection {
  ConfirmationDescriptor descriptor;
  ConfirmationStatus status = ConfirmationStatus::Awaiting;

  friend bool operator==(const ConfirmationProjection&, const ConfirmationProjection&) = default;
};

struct ConfirmIntent {
  ConfirmationId confirmation_id;
  OperationId operation_id;
  friend bool operator==(const ConfirmIntent&, const ConfirmIntent&) = default;
};
struct CancelIntent {
  ConfirmationId confirmation_id;
  OperationId operation_id;
  friend bool operator==(const CancelIntent&, const CancelIntent&) = default;
};

// The user's decision: {"decision": "confirm" | "cancel", "payload": {...}}.
struct ConfirmationIntent {
  std::variant<ConfirmIntent, CancelIntent> v;

  [[nodiscard]] bool is_confirm() const noexcept { return v.index() == 0; }
  [[nodiscard]] const ConfirmationId& confirmation_id() const noexcept;
  [[nodiscard]] const OperationId& operation_id() const noexcept;
  friend bool operator==(const ConfirmationIntent&, const ConfirmationIntent&) = default;
};

// An operation that has not ended.
struct PendingOperation {
  IntentId intent_id;
  OperationId operation_id;
  PlanId plan_id;
  EffectId effect_id;
  RequestBinding request_binding;
  Capability capability = Capability::DayTaskCreate;
  OperationState state = OperationState::Received;
  std::optional<ConfirmationProjection> confirmation;

  // None when consistent, else the code of the first broken rule:
  // an ended state, a zero binding, a confirmation that does not fit the
  // state or the capability's requirement.
  [[nodiscard]] std::optional<OperationErrorCode> invariant_error() const;

  friend bool operator==(const PendingOperation&, const PendingOperation&) = default;
};

// How an operation ended. A success carries an observed entity and one of
// the first three verifications; a failure or unknown end carries an error,
// no entity and "unverified".
struct Receipt {
  ReceiptId receipt_id;
  OperationId operation_id;
  EffectId effect_id;
  Capability capability = Capability::DayTaskCreate;
  ReceiptOutcome outcome = ReceiptOutcome::Succeeded;
  ReceiptVerification verification = ReceiptVerification::Unverified;
  std::optional<ObservedEntity> observed;
  std::optional<OperationError> error;
  Timestamp created_at;

  friend bool operator==(const Receipt&, const Receipt&) = default;
};

// The status of an operation that has ended.
struct TerminalOperation {
  IntentId intent_id;
  OperationId operation_id;
  PlanId plan_id;
  EffectId effect_id;
  RequestBinding request_binding;
  Capability capability = Capability::DayTaskCreate;
  Receipt receipt;
  std::optional<Projection> projection;
  std::optional<ConfirmationProjection> confirmation;

  friend bool operator==(const TerminalOperation&, const TerminalOperation&) = default;
};

// What a caller reads about an operation:
// {"status": "pending" | "terminal", "payload": {...}}.
struct OperationStatusProjection {
  std::variant<PendingOperation, TerminalOperation> v;

  [[nodiscard]] bool is_pending() const noexcept { return v.index() == 0; }
  [[nodiscard]] const IntentId& intent_id() const noexcept;
  [[nodiscard]] const OperationId& operation_id() const noexcept;
  [[nodiscard]] const std::optional<ConfirmationProjection>& confirmation() const noexcept;

  // None when consistent, else the code of the first broken rule; for a
  // pending status the pending operation's check. A terminal status is
  // checked in this order: the outcome against the receipt's entity,
  // verification and error (a success without entity or verified
  // "evidenceMismatch", the rest "planInvariantViolation"); the binding and
  // the receipt's identifiers and capability; the projection (present and
  // holding the observed entity after a success, absent otherwise); the
  // confirmation ("invalidStateTransition" unless it was confirmed, or it was
  // cancelled or expired and the operation failed with the matching
  // non-recoverable error).
  [[nodiscard]] std::optional<OperationErrorCode> invariant_error() const;

  friend bool operator==(const OperationStatusProjection&,
                         const OperationStatusProjection&) = default;
};

// An effect admitted to the journal, ready to be executed.
struct PreparedEffect {
  EffectId effect_id;
  OperationId operation_id;
  PlanId plan_id;
  Capability capability = Capability::DayTaskCreate;
  RiskClass risk = RiskClass::ReadOnly;
  ConfirmationRequirement confirmation = ConfirmationRequirement::NotRequired;
  Timestamp prepared_at;
  Effect effect;

  friend bool operator==(const PreparedEffect&, const PreparedEffect&) = default;
};

}  // namespace kova::contracts
