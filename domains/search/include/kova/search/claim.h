// Whether one web search may consume a context grant: the grant stored now
// must be the one the caller holds, unrevoked, current, for a local summary
// of a raw web query, with room for a search's bundle.
//
//   auto admitted = search::claim::admit_claim(expected, stored, now);
//   if (!admitted) return admitted.error();  // Denied or Revoked
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "kova/contracts/context.h"
#include "kova/contracts/settings.h"
#include "kova/contracts/timestamp.h"

namespace kova::search::claim {

using contracts::settings::ContextRefusalReason;

inline constexpr std::uint32_t kMinByteLimit = 32768;

// Admitted, or Revoked when the stored grant is revoked (whatever else
// differs), or Denied: no stored grant, a stored grant that differs from
// `expected` in any field but the revocation, an expected grant marked
// revoked, `now` outside [issued, expires), another purpose, destination or
// source than a local summary of a web query, or a byte limit below 32768.
[[nodiscard]] std::expected<void, ContextRefusalReason> admit_claim(
    const contracts::context::ContextGrant& expected,
    const std::optional<contracts::context::ContextGrant>& stored, contracts::Timestamp now);

}  // namespace kova::search::claim
