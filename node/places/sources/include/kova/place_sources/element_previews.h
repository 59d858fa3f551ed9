// Element previews: prepared, single-use offers to act on one control of
// another application's window (press, toggle, select, expand, collapse),
// each tied to the context grant its window was read under and void after
// its expiry.
//
//   ElementPreviews previews;
//   auto refused = previews.capture(store, grant_id);     // no provider: a refusal
//   auto status = previews.prepare(store, preview_id, ElementAction::Invoke);
//
// A preview leaves the registry the moment prepare looks it up, whatever
// follows: it is used at most once. The previews of a window come from its
// listed elements (hold_listed); capture alone, with no reader of controls
// behind it, ends after its grant checks with the refusal that says why
// none could be made.
#pragma once

#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/system_runtime.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/capture.h"

namespace kova::place_sources {

struct ElementPreview {
  contracts::Uuid preview_id;  // also the intent id of the act it leads to
  contracts::machine::WindowRef target;
  contracts::machine::ElementRuntimeId element_runtime_id;
  contracts::context::Sha256Bytes fingerprint{};
  contracts::Uuid grant_id;
  std::uint32_t grant_revision = 0;
  contracts::Timestamp expires_at;
  std::vector<contracts::machine::ElementAction> allowed;
};

class ElementPreviews {
 public:
  // The grant read twice and checked as a capture checks it (in force only
  // while `clock`, uncut, reads before its expiry); then the refusal of a
  // capture without a provider: Unavailable for visible text of a window,
  // Denied for any other grant.
  [[nodiscard]] workflows::capture::RefusalReason capture(
      const store::SqliteStore& store, const contracts::Uuid& grant_id,
      node_host::SystemRuntime::Clock clock = &node_host::SystemRuntime::system_now);

  // Takes the preview out and, when it is unexpired (`clock`, uncut, reads
  // before its expiry) and offers `act`, runs the act through the engine as
  // "automationElementAct", planned at the clock's time cut to milliseconds.
  [[nodiscard]] std::expected<contracts::OperationStatusProjection, node_host::JobError> prepare(
      const store::SqliteStore& store, const contracts::Uuid& preview_id,
      contracts::machine::ElementAction act,
      node_host::SystemRuntime::Clock clock = &node_host::SystemRuntime::system_now);

  // Holds a preview a reader of controls made.
  void hold(ElementPreview preview);
  // Holds one preview per element of `elements` (as the readers listed them
  // in `target`, read under `grant_id` at `grant_revision`) that offers an
  // act, each expecting the element's fingerprint; their ids in the order
  // of `elements`, none for an element without acts.
  std::vector<std::optional<contracts::Uuid>> hold_listed(
      const contracts::machine::WindowRef& target,
      std::span<const os::desktop::ElementEntry> elements, const contracts::Uuid& grant_id,
      std::uint32_t grant_revision, contracts::Timestamp expires_at);
  [[nodiscard]] std::size_t held() const;
  // Lets go of the previews whose expiry is at or before `now`.
  void drop_expired(contracts::Timestamp now);

 private:
  mutable std::mutex mutex_;
  std::vector<ElementPreview> previews_;
};

// `previews` without those whose expiry is at or before `now`.
[[nodiscard]] std::vector<ElementPreview> without_expired_previews(
    std::vector<ElementPreview> previews, contracts::Timestamp now);

}  // namespace kova::place_sources
