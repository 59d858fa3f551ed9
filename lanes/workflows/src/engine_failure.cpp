/*
 * Maps engine errors to 16-bit codes and those codes to a WorkflowFailure. failure_of goes through
 * the code as well, so an error and its bare code are classified alike.
 */
#include "kova/workflows/engine_failure.h"

#include <type_traits>
#include <variant>

#include "kova/engine/ports.h"
#include "kova/types/core_error.h"

namespace kova::workflows {
// The visitor below writes the offsets 0, 1 and 3 by hand; these checks pin 2 and 4, keeping the
// five codes distinct.
static_assert(kEngineOwnFirstCode + 2 == kInProgressCode);
static_assert(kEngineOwnFirstCode + 4 == kReceiptInvariantCode);

std::uint16_t core_failure_code(const types::CoreError& error) noexcept {
  return static_cast<std::uint16_t>(error.operation_error().code);
}

std::uint16_t engine_failure_code(const engine::EngineError& error) noexcept {
  return std::visit(
      [](const auto& member) -> std::uint16_t {
        using Member = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<Member, engine::EngineErrorCore>) {
          return core_failure_code(member.error);
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorJournal>) {
          return kStorageFailureCode;
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorConfirmationExpired>) {
          return kEngineOwnFirstCode;
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorConfirmationStale>) {
          return kEngineOwnFirstCode + 1;
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorInFlight>) {
          return kInProgressCode;
        } else if constexpr (std::is_same_v<Member, engine::EngineErrorInvalidState>) {
          return kEngineOwnFirstCode + 3;
        } else {
          // A new error type added to the variant stops the build here instead of silently taking
          // the receipt code.
          static_assert(std::is_same_v<Member, engine::EngineErrorReceiptInvariant>);
          return kReceiptInvariantCode;
        }
      },
      error.v);
}

// The order of tests matters. With N as kStorageFailureCode and the receipt code above N + 2, N -
// 1 is Refused, N is Storage, N + 1 is Refused and N + 2 is Conflict; from the receipt code up it
// is Storage again.
WorkflowFailure failure_of_code(std::uint16_t code) noexcept {
  if (code < kStorageFailureCode || code == kStorageFailureCode + 1)
    return WorkflowFailure::Refused;
  if (code == kStorageFailureCode || code >= kReceiptInvariantCode) return WorkflowFailure::Storage;
  return WorkflowFailure::Conflict;
}

WorkflowFailure failure_of(const engine::EngineError& error) noexcept {
  return failure_of_code(engine_failure_code(error));
}

}  // namespace kova::workflows
