#include "kova/node_workflows/workflow_wakeups.h"

#include <chrono>
#include <utility>
#include <variant>
#include <vector>

#include "kova/brain_lane/brain_calls.h"
#include "kova/contracts/json/social.h"
#include "kova/contracts/social.h"
#include "kova/json/api.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_runtime/diag_event.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/node_workflows/social_read_provider.h"
#include "kova/node_workflows/summary_ports.h"
#include "kova/os/keychain.h"
#include "kova/workflows/coordinator.h"

namespace kova::node_host {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace wf = kova::contracts::workflow;

// A run whose first step observes a social account: its completion is
// worth one spoken line.
bool observes_social_account(const wf::WorkflowRun& run) {
  const auto& steps = run.definition().steps();
  if (steps.empty()) return false;
  const auto* observe = std::get_if<wf::WorkflowStepDefinition::Observe>(&steps.front().value);
  return observe != nullptr && std::holds_alternative<cx::SocialSource>(observe->source.value);
}

// Advances one run under the coordinator lock; false when it failed.
bool advance_one(const store::SqliteStore& store, workflows::StepPorts& ports,
                 const c::Uuid& run_id, c::Timestamp now) {
  auto held = workflows::coordinator::lock();
  if (!held) return false;
  return workflows::advance_run_inner(store, ports, run_id, now).has_value();
}

}  // namespace

std::vector<c::Uuid> social_observation_run_ids(const store::SqliteStore& store,
                                                std::span<const c::Uuid> ids) {
  std::vector<c::Uuid> kept;
  for (const c::Uuid& id : ids) {
    auto run = store.workflow_run(id);
    if (run && *run && observes_social_account(**run)) kept.push_back(id);
  }
  return kept;
}

WakeupPass NativeWorkflowWakeups::pass(const store::SqliteStore& store, workflows::StepPorts& ports,
                                       c::Timestamp now, const std::filesystem::path& data_dir,
                                       const std::function<bool(std::string)>& offer) {
  WakeupPass report;
  std::vector<c::Uuid> watched;
  if (auto open = store.nonterminal_workflow_runs(kWakeupWatchLimit)) {
    watched = social_observation_run_ids(store, *open);
  }

  bool due_failed = false;
  if (auto due = store.workflow_waits_due(now, kWakeupDueLimit)) {
    for (const c::Uuid& id : *due) {
      ++report.advanced;
      if (!advance_one(store, ports, id, now)) ++report.failures;
    }
  } else {
    due_failed = true;
  }
  // The waits could not be read: the rest of the pass waits for the next.
  bool runs_failed = due_failed;
  if (!due_failed) {
    auto open = store.nonterminal_workflow_runs(kWakeupRunLimit);
    if (open) {
      for (const c::Uuid& id : *open) {
        ++report.advanced;
        if (!advance_one(store, ports, id, now)) ++report.failures;
      }
      if (report.failures > 0) {
        node_runtime::diag::ryx_outcome::write(data_dir,
                                               node_runtime::diag::WorkflowWakeupRunFailed{});
      }
    } else {
      runs_failed = true;
    }
  }
  report.read_failed = runs_failed;

  for (const c::Uuid& id : watched) {
    auto run = store.workflow_run(id);
    if (!run || !*run || (*run)->state() != wf::WorkflowRunState::Completed) continue;
    if (offer(std::string(kObservationDoneLine))) ++report.announced;
  }
  return report;
}

void NativeWorkflowWakeups::run(Announcer& announcer, store::SqliteStore store,
                                std::filesystem::path data_dir,
                                std::shared_ptr<std::atomic<bool>> health) {
  const auto offer = [&announcer](std::string line) { return announcer.offer(std::move(line)); };
  // With nothing to advance the thread waits for a run or a wait to be
  // written rather than for the period.
  // The count is shared with the listener, which a writer may still be
  // running as this thread ends.
  const auto writes = std::make_shared<std::atomic<std::uint64_t>>(0);
  const std::function<void()> wake = announcer.waker();
  const std::shared_ptr<const void> listening =
      store.on_table_writes({"workflow_runs", "workflow_waits"}, [writes, wake] {
        writes->fetch_add(1, std::memory_order_acq_rel);
        wake();
      });
  while (!announcer.stopping()) {
    const std::uint64_t seen = writes->load(std::memory_order_acquire);
    WakeupPass done;
    {
      HostStepPorts ports(store);
      done = pass(store, ports, host_effects::canonical_host_now(), data_dir, offer);
      health->store(done.read_failed, std::memory_order_relaxed);
    }
    const auto now = std::chrono::system_clock::now();
    if (done.advanced > 0 || done.read_failed) {
      // Runs under way advance every period, whatever they write meanwhile.
      if (announcer.sleep_until(now + kWakeupPeriod)) break;
    } else if (announcer.sleep_until(now + kWakeupIdleLimit, [&writes, seen] {
                 return writes->load(std::memory_order_acquire) != seen;
               })) {
      break;
    }
  }
}

std::optional<std::shared_ptr<std::atomic<bool>>> NativeWorkflowWakeups::start(
    SceneHost& host, store::SqliteStore store, std::filesystem::path data_dir) {
  auto health = std::make_shared<std::atomic<bool>>(false);
  const bool started = host.start_service_thread(
      "kova-workflow-wakeup",
      [store = std::move(store), data_dir = std::move(data_dir), health](Announcer& announcer) {
        run(announcer, store, data_dir, health);
      });
  if (!started) return std::nullopt;
  return health;
}

}  // namespace kova::node_host

namespace kova::node_host {

std::optional<std::string> HostSummaryPorts::window_title(std::uint32_t process_id,
                                                          std::uint64_t window_number) {
  if (!titles_) titles_ = node_observation::desktop_window_title();
  return titles_(process_id, window_number);
}

workflows::capture::ObservationPort* HostSummaryPorts::window_text() {
  if (!provider_) {
    if (reader_) {
      provider_.emplace(reader_);
    } else {
      provider_.emplace();
    }
  }
  return &*provider_;
}

std::expected<std::string, workflows::start_summary::SummaryFailure> HostSummaryPorts::summarize(
    std::string_view text) {
  if (!brain_) return std::unexpected(workflows::start_summary::SummaryFailure::failed());
  auto summary = brain_lane::summarize_for_composition(*brain_, text);
  if (!summary) {
    // The lane's three codes travel as they are.
    const brain::NodeFailure failure = summary.error();
    return std::unexpected(
        workflows::start_summary::SummaryFailure{{failure.kind, failure.detail, failure.code}});
  }
  return std::move(*summary);
}

HostStepPorts::HostStepPorts(store::SqliteStore store)
    : store_(std::move(store)), effects_(HostEffects::create(store_)) {}

HostStepPorts::HostStepPorts(store::SqliteStore store, std::shared_ptr<os::Keychain> keychain,
                             std::shared_ptr<const integrations::social::Endpoints> endpoints)
    : store_(std::move(store)),
      effects_(HostEffects::create(store_)),
      keychain_(std::move(keychain)),
      endpoints_(std::move(endpoints)) {}

HostStepPorts::~HostStepPorts() = default;

workflows::capture::ObservationPort* HostStepPorts::observer(
    const contracts::context::ObservationSource& source, bool,
    const std::function<contracts::Timestamp()>& clock) {
  if (std::holds_alternative<contracts::context::SocialSource>(source.value)) {
    if (!keychain_) keychain_ = os::secret_service_keychain();
    if (!endpoints_) endpoints_ = std::make_shared<const integrations::social::Endpoints>();
    // Made anew for each capture: its snapshot is stamped on that capture's clock.
    social_ = std::make_unique<SocialReadProvider>(store_, *keychain_, clock, *endpoints_);
    provider_.emplace(social_.get(), nullptr);
  } else {
    if (!native_) native_.emplace();
    provider_.emplace(nullptr, &*native_);
  }
  return &*provider_;
}

bool HostStepPorts::retain_social_observation(const contracts::context::Observation& observation,
                                              contracts::Timestamp at) {
  return social_retention::retain_observation(store_, observation, at).has_value();
}

namespace social_retention {

std::expected<void, sql::StoreFailure> retain_observation(
    const store::SqliteStore& store, const contracts::context::Observation& observation,
    contracts::Timestamp now) {
  auto snapshot = json::from_text<contracts::social::Snapshot>(observation.payload().bytes);
  if (!snapshot) return std::unexpected(sql::StoreFailure::Invalid);
  return sql::converted<sql::StoreFailure>(
      store.retain_social_metrics(observation, *snapshot, now));
}

}  // namespace social_retention

}  // namespace kova::node_host

namespace kova::node_host::node_summary {

std::expected<contracts::Uuid, workflows::start_summary::SummaryFailure> start(
    const store::SqliteStore& store, const workflows::start_summary::SummaryRequest& request,
    HostSummaryPorts* ports) {
  HostStepPorts steps(store);
  HostSummaryPorts desktop;
  return workflows::start_summary::start_summary(store, steps, ports ? *ports : desktop, request,
                                                 workflows::capture::system_clock());
}

}  // namespace kova::node_host::node_summary
