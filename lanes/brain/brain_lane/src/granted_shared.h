// The steps the granted features share: the grant read from the store, the
// mapping of an observation's status, and the record read back at the end.
#pragma once

#include <expected>

#include "kova/brain_lane/granted_context.h"

namespace kova::brain_lane::granted {

// The stored grant: missing → "desktop.native_unavailable", a row that
// cannot be used → "desktop.invalid_input".
[[nodiscard]] std::expected<cx::ContextGrant, NodeFailure> read_grant(
    const GrantHost& host, const contracts::Uuid& grant_id);

[[nodiscard]] std::expected<void, NodeFailure> status_result(workflows::capture::ReadBack status);

[[nodiscard]] constexpr ContextRefusalReason reason_of(
    workflows::capture::RefusalReason reason) noexcept {
  return static_cast<ContextRefusalReason>(reason);
}

// The grant read again and the stored observation still present and
// unchanged.
[[nodiscard]] std::expected<void, NodeFailure> recheck_record(const GrantHost& host,
                                                              const cx::ObservationRecord& record);

// The picture of the window the grant's `source` names, read within `limit`
// bytes: a source that is no window is denied, a missing reader unavailable.
[[nodiscard]] std::expected<WindowImage, workflows::capture::RefusalReason> read_window_image(
    const WindowImageReader& reader, const cx::ObservationSource& source, std::uint32_t limit);

// The grant's source captured within its byte limit, admitted and valid.
[[nodiscard]] std::expected<cx::Observation, NodeFailure> capture_material(
    const GrantHost& host, const contracts::Uuid& grant_id);

}  // namespace kova::brain_lane::granted
