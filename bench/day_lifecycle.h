// Day-task operations for the benchmarks that fill a store: numbered
// identifiers and claim tokens, and the whole life of one sample operation
// (or of any plan of a store-local domain) through a store's journal and
// the domain's route, as the engine drives it.
//
//   kova::bench::DayLifecycle life{0x7b, [](std::int64_t s) { return at_second(s); }};
//   life.run(journal, seed);   // admitted, claimed, executed, verified, ended
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/engine/testing/kit.h"
#include "kova/store/journal_record.h"
#include "kova/store/sqlite_store.h"

namespace kova::bench {

template <class T, class E>
T must(std::expected<T, E>&& result, const char* what) {
  if (!result) throw std::runtime_error(what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Identifier `n` of a role (1 effect, 2 evidence, 3 receipt) under a
// benchmark's own first byte, so that no two benchmarks' ids meet.
[[nodiscard]] inline contracts::Uuid numbered_id(std::uint8_t prefix, std::uint8_t role,
                                                 std::uint32_t n) {
  contracts::Uuid::Bytes bytes{};
  bytes[0] = prefix;
  bytes[1] = role;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  for (int i = 0; i < 4; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return contracts::Uuid(bytes);
}

[[nodiscard]] inline engine::ClaimToken numbered_token(std::uint32_t n) {
  engine::ClaimToken token;
  for (int i = 0; i < 4; ++i) token.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return token;
}

struct DayLifecycle {
  std::uint8_t prefix;
  // The time `step` seconds into the life of operation `seed`.
  std::function<contracts::Timestamp(std::uint32_t seed, std::int64_t step)> at;

  void run(store::SqliteStore& journal, std::uint32_t seed) const {
    run_plan(journal, engine::testing::Samples::day_create(seed, at(seed, 0)), seed);
  }

  // The same life for any plan whose effect the store executes (a project
  // operation, for one), numbered `seed`.
  void run_plan(store::SqliteStore& journal, const contracts::Plan& plan,
                std::uint32_t seed) const {
    const contracts::PreparedEffect prepared{
        numbered_id(prefix, 1, seed), plan.operation_id(),
        plan.plan_id(),               plan.capability(),
        plan.risk(),                  plan.confirmation(),
        at(seed, 1),                  store::journal::system_core().effect_for_plan(plan)};
    must(journal.admit(plan, prepared, std::nullopt), "admit");
    must(journal.claim(plan.operation_id(), numbered_token(seed), at(seed, 2)), "claim");
    engine::ExecutionOutcome executed = journal.execute(
        prepared, numbered_token(seed), numbered_id(prefix, 2, seed), at(seed, 3));
    auto* observed = std::get_if<engine::ExecutionObserved>(&executed.v);
    if (observed == nullptr) throw std::runtime_error("execute");
    engine::VerificationOutcome checked = journal.verify(prepared.effect, *observed->evidence);
    auto* proven = std::get_if<engine::VerificationVerified>(&checked.v);
    if (proven == nullptr) throw std::runtime_error("verify");
    const engine::VerifiedEffect& verified = *proven->effect;
    const engine::TerminalTransition done{
        contracts::Receipt{numbered_id(prefix, 3, seed), plan.operation_id(), prepared.effect_id,
                           plan.capability(), contracts::ReceiptOutcome::Succeeded,
                           verified.verification, verified.observed, std::nullopt, at(seed, 4)},
        engine::Claimed{numbered_token(seed)}, verified.projection};
    must(journal.finish(done), "finish");
  }
};

}  // namespace kova::bench
