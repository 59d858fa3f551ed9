// The workflow failure of a planner or engine failure. Both report a
// failure code: 0 to 19 a policy refusal, 20 a storage failure, 21 a refusal,
// 22 to 26 a change under the caller (the engine's own: confirmation expired
// 23, stale 24, under way 25, invalid state 26), 27 a receipt invariant.
#pragma once

#include <cstdint>

#include "kova/workflows/vocabulary.h"

namespace kova::engine {
struct EngineError;
}  // namespace kova::engine
namespace kova::types {
struct CoreError;
}  // namespace kova::types

namespace kova::workflows {

// The failure codes that the mappings of these codes name.
inline constexpr std::uint16_t kStorageFailureCode = 20;  // the storage failure
inline constexpr std::uint16_t kEngineOwnFirstCode = 23;  // the first of the engine's own
inline constexpr std::uint16_t kInProgressCode = 25;      // already under way
inline constexpr std::uint16_t kReceiptInvariantCode = 27;
// The code after the receipt invariant, the last kind the node's job codes
// name; engine_failure_code never gives it.
inline constexpr std::uint16_t kLastKindCode = 28;

[[nodiscard]] std::uint16_t core_failure_code(const types::CoreError& error) noexcept;
[[nodiscard]] std::uint16_t engine_failure_code(const engine::EngineError& error) noexcept;
[[nodiscard]] WorkflowFailure failure_of_code(std::uint16_t code) noexcept;
[[nodiscard]] WorkflowFailure failure_of(const engine::EngineError& error) noexcept;

}  // namespace kova::workflows
