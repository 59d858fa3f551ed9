#include <type_traits>
#include <utility>
#include <variant>

#include "granted_shared.h"
#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/brain_lane/granted_context.h"
#include "kova/json/writer.h"

namespace kova::brain_lane::answer_authorization {
namespace {

using brain::DesktopError;

// The material captured under its grant and checked; a refused capture
// becomes "desktop.native_unavailable" keeping the reason in detail.
std::expected<cx::Observation, NodeFailure> checked_material(const GrantHost& host,
                                                             const contracts::Uuid& grant_id) {
  auto material = granted::capture_material(host, grant_id);
  if (!material) {
    NodeFailure failure = material.error();
    if (failure.kind == static_cast<std::uint8_t>(NodeFailure::Kind::Context)) {
      failure = {static_cast<std::uint8_t>(NodeFailure::Kind::Desktop), failure.detail,
                 static_cast<std::uint8_t>(DesktopError::NativeUnavailable)};
    }
    return std::unexpected(failure);
  }
  TRY(check_observation(host, *material));
  if (!base::utf8::is_valid(material->payload().bytes)) {
    return std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput));
  }
  return std::move(*material);
}

std::expected<std::vector<std::string>, NodeFailure> checklist_items(const GrantHost& host,
                                                                     const BrainLaneState& lane,
                                                                     std::string_view text) {
  if (host.model.checklist) return host.model.checklist(text);
  auto answer = checklist_from_material(lane, text);
  if (!answer) return std::unexpected(answer.error());
  return answer->items();
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += '\n';
    text += items[i];
  }
  return text;
}

std::expected<std::string, NodeFailure> answer_of(const GrantHost& host, const BrainLaneState& lane,
                                                  const MaterialAnalysis& request,
                                                  std::string_view text) {
  const GrantedModel& model = host.model;
  return std::visit(
      [&](const auto& kind) -> std::expected<std::string, NodeFailure> {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Summary>) {
          return model.summarize ? model.summarize(text) : summarize_material(lane, text);
        } else if constexpr (std::is_same_v<Kind, Explanation>) {
          return model.explain ? model.explain(text) : explain_material(lane, text);
        } else if constexpr (std::is_same_v<Kind, Checklist>) {
          return joined(TRY(checklist_items(host, lane, text)));
        } else {
          std::string both = R"({"criteria":)";
          json::append_string(both, kind.criteria);
          both += R"(,"material":)";
          json::append_string(both, text);
          both += '}';
          return model.compare ? model.compare(both) : compare_material(lane, both);
        }
      },
      request);
}

}  // namespace

std::expected<ChecklistResult, NodeFailure> analyze_checklist(const GrantHost& host,
                                                              const BrainLaneState& lane,
                                                              const contracts::Uuid& grant_id) {
  const cx::Observation material = TRY(checked_material(host, grant_id));
  std::vector<std::string> items = TRY(checklist_items(host, lane, material.payload().bytes));
  cx::ObservationRecord record = material.record();
  TRY(granted::recheck_record(host, record));
  std::string text = joined(items);
  return ChecklistResult{std::move(text), std::move(items), std::move(record)};
}

std::expected<AnalysisResult, NodeFailure> analyze_observation(const GrantHost& host,
                                                               const BrainLaneState& lane,
                                                               const contracts::Uuid& grant_id,
                                                               const MaterialAnalysis& request) {
  if (const auto* comparison = std::get_if<Comparison>(&request)) {
    if (base::unicode::trim(comparison->criteria).empty() ||
        base::utf8::count_up_to(comparison->criteria, kCriteriaMaxChars) > kCriteriaMaxChars) {
      return std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput));
    }
  }
  const cx::Observation material = TRY(checked_material(host, grant_id));
  std::string answer = TRY(answer_of(host, lane, request, material.payload().bytes));
  cx::ObservationRecord record = material.record();
  TRY(granted::recheck_record(host, record));
  return AnalysisResult{std::move(answer), std::move(record)};
}

}  // namespace kova::brain_lane::answer_authorization
