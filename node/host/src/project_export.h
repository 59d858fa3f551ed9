// The native lane's project export (see host_effects.h for the routing).
#pragma once

#include <filesystem>
#include <optional>

#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/projects.h"
#include "kova/engine/ports.h"

namespace kova::node_host::project_export {

// Whether the effect is a project export.
[[nodiscard]] bool is_export(const contracts::Effect& effect) noexcept;

// Writes the export under `data_dir` (its "exports" folder made first) and
// reads it back: observed with its path, size and SHA-256; without a data
// folder, or when the folder cannot be made, "failed" with
// "executionFailed"; when the write or the read back fails "unknown" with
// "executionFailed", and when the bytes read differ "unknown" with
// "evidenceMismatch", both recoverable.
[[nodiscard]] engine::ExecutionOutcome execute(const std::optional<std::filesystem::path>& data_dir,
                                               const contracts::PreparedEffect& prepared,
                                               const contracts::EvidenceId& evidence_id,
                                               contracts::Timestamp observed_at);

// The export projection of export evidence that proves the effect;
// "evidenceMismatch" for evidence that does not, "effectMismatch" for
// other project evidence.
[[nodiscard]] engine::VerificationOutcome verify(const contracts::Effect& effect,
                                                 const contracts::Evidence& evidence);

}  // namespace kova::node_host::project_export
