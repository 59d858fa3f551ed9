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
#include "kova/os/agent/providers.h"
#include "kova/os/git/candidate.h"
#include "kova/os/git/worktree.h"

namespace kova::node_host::coding_lane {
namespace {

namespace coding = contracts::coding;
using Answer = job_results::Code::Answer;
using AnswerResult = CodeResult<Answer>;

constexpr DesktopFailure kLaneInvalid{DesktopFailureKind::InvalidInput};
constexpr DesktopFailure kLaneStorage{DesktopFailureKind::StorageUnavailable};
constexpr DesktopFailure kLaneNoStatus{DesktopFailureKind::NativeUnavailable};

template <class T>
AnswerResult answer_of(CodeResult<T> result) {
  if (!result) return std::unexpected(result.error());
  return Answer{std::move(*result)};
}

AnswerResult queue_change(CodeResult<coding::Task> task) {
  if (!task) return std::unexpected(task.error());
  return Answer{job_results::Code::QueueChange{std::move(*task)}};
}

AnswerResult status_answer(CodeResult<contracts::OperationStatusProjection> status) {
  if (!status) return std::unexpected(status.error());
  return Answer{job_results::Code::Status{std::move(*status)}};
}

// A decision no queued task took goes to the engine as it is.
AnswerResult apply_decision(store::SqliteStore& store,
                            const contracts::ConfirmationIntent& decision) {
  return with_host_engine(store, [&](const engine::OperationEngine& engine) -> AnswerResult {
    if (auto applied = engine.handle_confirmation(decision); !applied) {
      return std::unexpected(DesktopFailure::from_engine(applied.error()));
    }
    auto status = engine.operation_status(engine::ByOperation{decision.operation_id()});
    if (!status) return std::unexpected(DesktopFailure::from_engine(status.error()));
    if (!*status) return std::unexpected(kLaneNoStatus);
    return Answer{job_results::Code::Status{std::move(**status)}};
  });
}

AnswerResult answer(store::SqliteStore& store, const NativeCodeState& state,
                    const scene_jobs::Code& job) {
  using Job = scene_jobs::Code;
  using Result = job_results::Code;
  return std::visit(
      base::Overloaded{
          [&](const Job::List&) -> AnswerResult {
            auto checkpoints = store.list_coding();
            auto tasks = store.coding_queue();
            if (!checkpoints || !tasks) return std::unexpected(kLaneInvalid);
            return Answer{Result::Listed{std::move(*checkpoints), std::move(*tasks)}};
          },
          [&](const Job::LoadCheckpoint& j) -> AnswerResult {
            auto loaded = store.load_coding(j.key);
            if (!loaded) return std::unexpected(kLaneStorage);
            if (!*loaded || (j.expected_revision && *j.expected_revision != (*loaded)->revision)) {
              return std::unexpected(kLaneInvalid);
            }
            return Answer{Result::Loaded{j.key, std::move(**loaded)}};
          },
          [&](const Job::Prioritize& j) {
            return queue_change(queue::prioritize(store, j.task_id, j.priority));
          },
          [&](const Job::Cancel& j) { return queue_change(queue::cancel(store, j.task_id)); },
          [&](const Job::ListWorktrees& j) {
            return answer_of(list_worktrees(std::filesystem::path(j.repository)));
          },
          [&](const Job::ReadChanges& j) -> AnswerResult {
            auto changes =
                os::git::read_candidate_diff(std::filesystem::path(j.repository), j.name);
            if (!changes) return std::unexpected(kLaneInvalid);
            return Answer{Result::Changes{j.repository, j.name, std::move(changes->candidate),
                                          std::move(changes->diff.text), changes->diff.truncated}};
          },
          [&](const Job::Run& j) -> AnswerResult {
            if (std::holds_alternative<coding::OpenTerminalIntent>(j.intent.v) ||
                std::holds_alternative<coding::CloseTerminalIntent>(j.intent.v)) {
              return status_answer(state.dispatch(store, j.intent));
            }
            return queue_change(queue::enqueue(store, j.intent));
          },
          [&](const Job::Decide& j) -> AnswerResult {
            auto taken = queue::decide(store, j.decision, host_effects::canonical_host_now());
            if (!taken) return std::unexpected(taken.error());
            if (*taken) return Answer{Result::QueueChange{std::move(**taken)}};
            return apply_decision(store, j.decision);
          },
          [&](const Job::TerminalWrite& j) -> AnswerResult {
            if (j.text.size() > kMaxTerminalJobInputBytes) return std::unexpected(kLaneInvalid);
            if (auto written = state.write(j.session_id, j.text); !written) {
              return std::unexpected(written.error());
            }
            return Answer{Result::Done{}};
          },
          [&](const Job::TerminalRead& j) -> AnswerResult {
            auto output = state.read(j.session_id, j.cursor);
            if (!output) return std::unexpected(output.error());
            return Answer{Result::TerminalOutput{j.session_id, std::move(output->bytes),
                                                 output->exit_code, output->next_cursor,
                                                 output->truncated, output->exited}};
          },
          [&](const Job::ProviderStatus& j) -> AnswerResult {
            const os::agent::ProviderStatus status = os::agent::provider_status(j.provider);
            return Answer{Result::Provider{j.provider, status.available && status.logged_in}};
          },
          [&](const Job::ProviderLogin& j) -> AnswerResult {
            (void)os::agent::provider_login(j.provider);
            return Answer{Result::Done{}};
          },
      },
      job.v);
}

class ServingLane final : public CodeLane {
 public:
  explicit ServingLane(store::SqliteStore store) : store_(std::move(store)) {}

  bool recover() override { return queue::recover(store_).has_value(); }
  bool work_one() override {
    auto worked = queue::work_one(store_, state_);
    return worked && *worked;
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

CodeResult<job_results::Code::Worktrees> list_worktrees(const std::filesystem::path& repository) {
  auto entries = os::git::list_worktrees(repository);
  if (!entries) return std::unexpected(kLaneInvalid);
  job_results::Code::Worktrees listing;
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

job_results::Code run_code_job(store::SqliteStore& store, const NativeCodeState& state,
                               const SceneJob& job) {
  const auto& code = std::get<scene_jobs::Code>(job.v);
  if (code.work_id) {
    store::SqliteStore bound = store.for_work(*code.work_id);
    return {.key = job.key, .outcome = answer(bound, state, code)};
  }
  return {.key = job.key, .outcome = answer(store, state, code)};
}

std::shared_ptr<CodeLane> serving_lane(store::SqliteStore store) {
  return std::make_shared<ServingLane>(std::move(store));
}

}  // namespace kova::node_host::coding_lane
