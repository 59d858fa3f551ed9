// The native lane's project export: the export's bytes written under the
// data folder, read back and described by their digest and size.
#include "project_export.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "kova/core/domain_registry.h"
#include "kova/os/file.h"

namespace kova::node_host::project_export {
namespace {

namespace c = kova::contracts;
namespace p = kova::contracts::projects;
using c::OperationError;
using c::OperationErrorCode;

engine::ExecutionOutcome export_not_written() {
  return engine::ExecutionOutcome::failed(
      OperationError{OperationErrorCode::ExecutionFailed, false});
}

engine::ExecutionOutcome export_maybe_written(OperationErrorCode code) {
  return engine::ExecutionOutcome::unknown(OperationError{code, true});
}

std::optional<std::string> export_read_back(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

bool is_export(const c::Effect& effect) noexcept {
  const auto* project = effect.as<p::Effect>();
  return project != nullptr && std::holds_alternative<p::ExportProjectEffect>(project->v);
}

engine::ExecutionOutcome execute(const std::optional<std::filesystem::path>& data_dir,
                                 const c::PreparedEffect& prepared,
                                 const c::EvidenceId& evidence_id, c::Timestamp observed_at) {
  const auto& effect = std::get<p::ExportProjectEffect>(prepared.effect.as<p::Effect>()->v);
  if (!data_dir) return export_not_written();
  std::error_code error;
  std::filesystem::create_directories(*data_dir / "exports", error);
  if (error) return export_not_written();
  const std::vector<std::uint8_t>& bytes = effect.payload.bytes();
  const std::string content(bytes.begin(), bytes.end());
  const std::filesystem::path file = *data_dir / effect.path.str();
  if (!os::replace_file(file, content, 0644)) {
    return export_maybe_written(OperationErrorCode::ExecutionFailed);
  }
  const auto written = export_read_back(file);
  if (!written) return export_maybe_written(OperationErrorCode::ExecutionFailed);
  if (*written != content) return export_maybe_written(OperationErrorCode::EvidenceMismatch);
  return engine::ExecutionOutcome::observed(c::Evidence{p::Evidence{p::ProjectExportedEvidence{
      evidence_id, prepared.operation_id, prepared.effect_id, observed_at, effect.project_id,
      effect.path, bytes.size(), effect.payload.sha256_hex()}}});
}

engine::VerificationOutcome verify(const c::Effect& effect, const c::Evidence& evidence) {
  const auto* exported = evidence.as<p::Evidence>();
  if (exported == nullptr || !effect.matches_evidence(evidence)) {
    return engine::VerificationOutcome::unknown(
        OperationError{OperationErrorCode::EvidenceMismatch, false});
  }
  const auto* file = std::get_if<p::ProjectExportedEvidence>(&exported->v);
  if (file == nullptr) {
    return engine::VerificationOutcome::unknown(
        OperationError{OperationErrorCode::EffectMismatch, false});
  }
  return engine::VerificationOutcome::verified(engine::VerifiedEffect{
      c::Projection{p::Projection{p::ProjectExportProjection{
          file->project_id, file->path.str(), file->byte_len, file->digest, file->observed_at}}},
      c::ObservedEntity{p::ObservedEntity{decltype(p::ObservedEntity::v){
          std::in_place_index<p::ObservedEntity::kProjectExport>, file->project_id}}},
      core::domain_module(c::ContractDomain::Projects).verification(evidence)});
}

}  // namespace kova::node_host::project_export
