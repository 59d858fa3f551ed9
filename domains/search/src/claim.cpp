/*
 * Judges a claim from its arguments alone, without reading the store or a clock, in a fixed order:
 * missing, revoked, different, then out of scope or time.
 */
#include "kova/search/claim.h"

#include <variant>

namespace kova::search::claim {

namespace cx = kova::contracts::context;

std::expected<void, ContextRefusalReason> admit_claim(const cx::ContextGrant& expected,
                                                      const std::optional<cx::ContextGrant>& stored,
                                                      contracts::Timestamp now) {
  const auto denied = std::unexpected(ContextRefusalReason::Denied);
  if (!stored) return denied;
  // Tested before the comparison, so a revoked grant whose revision also changed reports Revoked,
  // not Denied.
  if (stored->revoked_at()) return std::unexpected(ContextRefusalReason::Revoked);
  const bool same =
      stored->revision() == expected.revision() && stored->byte_limit() == expected.byte_limit() &&
      stored->grant_id() == expected.grant_id() && stored->consumer() == expected.consumer() &&
      stored->source() == expected.source() && stored->data_kind() == expected.data_kind() &&
      stored->purpose() == expected.purpose() && stored->destination() == expected.destination() &&
      stored->issued_at() == expected.issued_at() && stored->expires_at() == expected.expires_at();
  if (!same || expected.revoked_at() || now < stored->issued_at()) return denied;
  // The fields are known to match by now, so testing the stored grant covers the caller's copy as
  // well.
  if (stored->purpose() != cx::ContextPurpose::ReadSummary ||
      stored->destination() != cx::ContextDestination::LocalOnly ||
      !std::holds_alternative<cx::WebSearch>(stored->source().value) ||
      now >= stored->expires_at()) {
    return denied;
  }
  if (stored->byte_limit() < kMinByteLimit) return denied;
  return {};
}

}  // namespace kova::search::claim
