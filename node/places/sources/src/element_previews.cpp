#include "kova/place_sources/element_previews.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/planning_context.h"

namespace kova::place_sources {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
using workflows::capture::RefusalReason;

bool same_consumer(const cx::ContextConsumer& a, const cx::ContextConsumer& b) {
  return a == b;
}

}  // namespace

RefusalReason ElementPreviews::capture(const store::SqliteStore& store, const c::Uuid& grant_id,
                                       node_host::SystemRuntime::Clock clock) {
  const auto first = store.context_grant(grant_id);
  if (!first) return RefusalReason::Unavailable;
  if (!*first) return RefusalReason::Denied;
  const store::SqliteStore again_store = store;
  // Read uncut: a grant is void from the first nanosecond of its expiry on.
  const c::Timestamp now = clock();
  const auto second = again_store.context_grant(grant_id);
  if (!second) return RefusalReason::Unavailable;
  if (!*second) return RefusalReason::Denied;
  const cx::ContextGrant& was = **first;
  const cx::ContextGrant& is = **second;
  if (!same_consumer(was.consumer(), is.consumer()) || was.data_kind() != is.data_kind()) {
    return RefusalReason::Denied;
  }
  if (is.revoked_at()) return RefusalReason::Revoked;
  if (!(now < is.expires_at())) return RefusalReason::Denied;
  if (is.revision() != was.revision()) return RefusalReason::Revoked;
  if (const auto* step = std::get_if<cx::WorkflowStep>(&is.consumer().value)) {
    const auto usage = store.run_context_usage(step->run_id);
    if (!usage) return RefusalReason::Unavailable;
    if (*usage && (*usage)->observation_count >= store::context::kRunObservationLimit) {
      return RefusalReason::BudgetExhausted;
    }
  }
  if (std::min(was.byte_limit(), is.byte_limit()) == 0) return RefusalReason::Denied;
  const bool window_text = is.data_kind() == cx::DataKind::VisibleText &&
                           std::holds_alternative<c::machine::WindowRef>(is.source().value);
  return window_text ? RefusalReason::Unavailable : RefusalReason::Denied;
}

std::expected<c::OperationStatusProjection, node_host::JobError> ElementPreviews::prepare(
    const store::SqliteStore& store, const c::Uuid& preview_id, c::machine::ElementAction act,
    node_host::SystemRuntime::Clock clock) {
  std::optional<ElementPreview> taken;
  {
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(previews_.begin(), previews_.end(),
                     [&](const ElementPreview& p) { return p.preview_id == preview_id; });
    if (found == previews_.end()) return std::unexpected(node_host::JobError::Refused);
    taken = std::move(*found);
    previews_.erase(found);
  }
  if (!(clock() < taken->expires_at)) return std::unexpected(node_host::JobError::Refused);
  if (std::find(taken->allowed.begin(), taken->allowed.end(), act) == taken->allowed.end()) {
    return std::unexpected(node_host::JobError::Refused);
  }
  const c::Intent intent{c::machine::Intent{c::machine::ActIntent{
      .intent_id = preview_id,
      .target = taken->target,
      .element_runtime_id = taken->element_runtime_id,
      .expected = c::machine::ElementExpectation{.fingerprint = taken->fingerprint,
                                                 .grant_id = taken->grant_id,
                                                 .grant_revision = taken->grant_revision,
                                                 .expires_at = taken->expires_at},
      .act = act}}};
  const auto context = node_host::host_effects::planning_context(
      preview_id, node_host::host_effects::canonical_host_now(clock),
      node_host::host_effects::NoBinding{});
  auto status = node_host::dispatch_intent(store, intent, context, core::MachineContext{}, clock);
  if (!status) return std::unexpected(status.error().job());
  return *std::move(status);
}

void ElementPreviews::hold(ElementPreview preview) {
  std::lock_guard lock(mutex_);
  previews_.push_back(std::move(preview));
}

std::vector<std::optional<c::Uuid>> ElementPreviews::hold_listed(
    const c::machine::WindowRef& target, std::span<const os::desktop::ElementEntry> elements,
    const c::Uuid& grant_id, std::uint32_t grant_revision, c::Timestamp expires_at) {
  std::vector<std::optional<c::Uuid>> ids;
  for (const os::desktop::ElementEntry& element : elements) {
    auto allowed = os::desktop::element_acts(element);
    auto runtime_id = c::machine::ElementRuntimeId::try_new(element.element_id);
    if (allowed.empty() || !runtime_id) {
      ids.emplace_back();
      continue;
    }
    const c::Uuid id = c::Uuid::new_v4();
    hold(ElementPreview{.preview_id = id,
                        .target = target,
                        .element_runtime_id = *std::move(runtime_id),
                        .fingerprint = element.fingerprint,
                        .grant_id = grant_id,
                        .grant_revision = grant_revision,
                        .expires_at = expires_at,
                        .allowed = std::move(allowed)});
    ids.emplace_back(id);
  }
  return ids;
}

std::size_t ElementPreviews::held() const {
  std::lock_guard lock(mutex_);
  return previews_.size();
}

void ElementPreviews::drop_expired(c::Timestamp now) {
  std::lock_guard lock(mutex_);
  previews_ = without_expired_previews(std::move(previews_), now);
}

std::vector<ElementPreview> without_expired_previews(std::vector<ElementPreview> previews,
                                                     c::Timestamp now) {
  std::erase_if(previews, [&](const ElementPreview& p) { return !(now < p.expires_at); });
  return previews;
}

}  // namespace kova::place_sources
