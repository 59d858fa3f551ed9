// The answer to each code job and the lane the code worker serves (code_lane.h).
#include "code_lane.h"

#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/os/agent/atlas.h"
#include "kova/os/git/worktree.h"

namespace kova::node_host::coding_lane {
namespace {

constexpr JobError kLaneRefused = JobError::Refused;
constexpr DesktopFailure kLaneNoStatus{DesktopFailureKind::NativeUnavailable};

class ServingLane final : public CodeLane {
 public:
  explicit ServingLane(store::SqliteStore store) : store_(std::move(store)) {}

  bool recover() override { return queue::recover(store_).has_value(); }
  QueueLook work_one() override {
    auto worked = queue::work_one(store_, state_);
    if (!worked) return QueueLook::Failed;
    return *worked ? QueueLook::Ran : QueueLook::Empty;
  }
  std::optional<JobResult> run_code_job(const SceneJob& job) override {
    if (!std::holds_alternative<scene_jobs::Code>(job.v)) return std::nullopt;
    return JobResult{coding_lane::run_code_job(store_, state_, job)};
  }
  JobResult unsupported(const SceneJob& job) override { return unsupported_code_request(job); }

 private:
  store::SqliteStore store_;
  NativeCodeState state_;
};

}  // namespace

namespace surface {

CodeResult<Worktrees> list_worktrees(const std::filesystem::path& repository) {
  auto entries = os::git::list_worktrees(repository);
  if (!entries) return std::unexpected(kLaneRefused);
  Worktrees listing;
  listing.repository = repository.string();
  listing.more = entries->size() > os::git::kMaxListedWorktrees - 1;
  for (os::git::WorktreeEntry& entry : *entries) {
    listing.entries.push_back({std::move(entry.name), std::move(entry.path)});
  }
  if (auto atlas = os::agent::read_atlas_snapshot(repository)) {
    listing.summary = std::move(atlas->digest);
  }
  return listing;
}

}  // namespace surface

CodeDispatchResult apply_decision(store::SqliteStore& store,
                                  const contracts::ConfirmationIntent& decision) {
  return with_host_engine(store, [&](const engine::OperationEngine& engine) -> CodeDispatchResult {
    if (auto applied = engine.handle_confirmation(decision); !applied) {
      return std::unexpected(DesktopFailure::from_engine(applied.error()));
    }
    auto status = engine.operation_status(engine::ByOperation{decision.operation_id()});
    if (!status) return std::unexpected(DesktopFailure::from_engine(status.error()));
    if (!*status) return std::unexpected(kLaneNoStatus);
    return std::move(**status);
  });
}

job_results::Code run_code_job(store::SqliteStore& store, const NativeCodeState& state,
                               const SceneJob& job) {
  const auto& code = std::get<scene_jobs::Code>(job.v);
  if (code.job) {
    store::SqliteStore job_store = store.for_work(code.work_id);
    CodeWork work{.store = job_store, .state = state};
    code.job->run(work);
  }
  return {.key = job.key, .job = code.job};
}

std::shared_ptr<CodeLane> serving_lane(store::SqliteStore store) {
  return std::make_shared<ServingLane>(std::move(store));
}

std::expected<CodeWorkerStart, std::error_code> start_worker(
    node_runtime::Receiver<SceneJob> jobs, node_runtime::Sender<JobResult> results,
    store::SqliteStore store, const std::filesystem::path& data_dir) {
  return start_code_worker(CodeWorkerInputs{.jobs = std::move(jobs),
                                            .results = std::move(results),
                                            .lane = serving_lane(std::move(store))},
                           data_dir);
}

}  // namespace kova::node_host::coding_lane
