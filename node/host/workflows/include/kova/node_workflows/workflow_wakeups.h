// The node's side of workflow runs: the step ports over the node's effect
// ports, and the wake-ups. A thread "kova-workflow-wakeup" runs a pass at
// once and then every 5 s: it advances the runs whose time wait has come
// (at most 16) and the 32 oldest unfinished runs, each under the workflow
// coordinator lock taken per run, and once announces that a social
// feedback observation run has completed.
//
//   HostStepPorts ports(store);      // one per call, on the thread that runs it
//   auto outcome = workflows::advance_run(store, ports, run_id, now);
//
//   auto health = NativeWorkflowWakeups::start(host, store, data_dir);  // at the scene host's
//   start
//
// The spoken line goes to the announcements without waiting; a full queue
// drops it.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kova/contracts/timestamp.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_observation/native_provider.h"
#include "kova/node_observation/workflow_provider.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/runs.h"

namespace kova::os {
class Keychain;
}
namespace kova::integrations::social {
struct Endpoints;
}

namespace kova::node_host {

class Announcer;
class SceneHost;
class SocialReadProvider;

// The engine over the node's effect ports. Observe steps read windows of
// this computer through the desktop's readers (started when first asked)
// and social accounts through their platforms' APIs with the saved
// connections of the keychain (the session's secret store unless given);
// any other source (a web search) goes to the window reader, which refuses
// it. A social statistics reading is kept in the social metric history.
class HostStepPorts final : public workflows::StepPorts {
 public:
  explicit HostStepPorts(store::SqliteStore store);
  // Social readings through `keychain` and `endpoints` (tests).
  HostStepPorts(store::SqliteStore store, std::shared_ptr<os::Keychain> keychain,
                std::shared_ptr<const integrations::social::Endpoints> endpoints);
  ~HostStepPorts() override;

  engine::OperationJournal& journal() override { return store_; }
  engine::EffectExecutor& executor() override { return effects_; }
  engine::EffectVerifier& verifier() override { return effects_; }
  engine::EngineRuntime& runtime() override { return runtime_; }
  const engine::CoreServices& core() override { return host_core::services(); }
  workflows::capture::ObservationPort* observer(
      const contracts::context::ObservationSource& source, bool native,
      const std::function<contracts::Timestamp()>& clock) override;
  bool retain_social_observation(const contracts::context::Observation& observation,
                                 contracts::Timestamp at) override;

 private:
  store::SqliteStore store_;
  HostEffects effects_;
  HostEngineRuntime runtime_;
  std::optional<node_observation::NativeProvider> native_;
  std::shared_ptr<os::Keychain> keychain_;
  std::shared_ptr<const integrations::social::Endpoints> endpoints_;
  // The social reader of the latest social capture, on its clock.
  std::unique_ptr<SocialReadProvider> social_;
  std::optional<node_observation::WorkflowObservationProvider> provider_;
};

namespace social_retention {

// Keeps a social statistics observation in the metric history: its payload
// read as a metrics snapshot (Invalid, nothing written, when it is not
// one), then retained under the store's lock.
[[nodiscard]] std::expected<void, sql::StoreFailure> retain_observation(
    const store::SqliteStore& store, const contracts::context::Observation& observation,
    contracts::Timestamp now);

}  // namespace social_retention

inline constexpr std::uint32_t kWakeupDueLimit = 16;
inline constexpr std::uint32_t kWakeupRunLimit = 32;
inline constexpr std::uint32_t kWakeupWatchLimit = 64;
inline constexpr std::chrono::seconds kWakeupPeriod{5};
// The longest pause with no run to advance; a written run or wait ends it.
inline constexpr std::chrono::hours kWakeupIdleLimit{1};
inline constexpr std::string_view kObservationDoneLine = "Наблюдение завершено. Метрики сохранены.";

// The runs among `ids`, in order, whose definition begins with an
// observation of a social account; an id whose run cannot be read or is
// gone is left out.
[[nodiscard]] std::vector<contracts::Uuid> social_observation_run_ids(
    const store::SqliteStore& store, std::span<const contracts::Uuid> ids);

struct WakeupPass {
  std::size_t advanced = 0;
  std::size_t failures = 0;
  bool read_failed = false;  // a read of the due waits or of the unfinished runs failed
  std::size_t announced = 0;
};

class NativeWorkflowWakeups {
 public:
  // One pass at `now`; `offer` queues a spoken line without waiting. Writes
  // "workflow.wakeup_run_failed" to the data folder's diagnostics log when
  // an advance failed.
  [[nodiscard]] static WakeupPass pass(const store::SqliteStore& store, workflows::StepPorts& ports,
                                       contracts::Timestamp now,
                                       const std::filesystem::path& data_dir,
                                       const std::function<bool(std::string)>& offer);
  // The thread's body: a pass at once, then one every 5 s while a pass
  // found runs or due waits to advance (or could not read them); after a
  // pass that found none, the next comes when a workflow run or wait is
  // written (an hour at most). The announcer's stop ends it at once.
  // `health` is true after a pass whose reads failed.
  static void run(Announcer& announcer, store::SqliteStore store, std::filesystem::path data_dir,
                  std::shared_ptr<std::atomic<bool>> health);
  // Starts the thread through the scene host; the health flag, or none when
  // the thread could not be started.
  [[nodiscard]] static std::optional<std::shared_ptr<std::atomic<bool>>> start(
      SceneHost& host, store::SqliteStore store, std::filesystem::path data_dir);
};

}  // namespace kova::node_host
