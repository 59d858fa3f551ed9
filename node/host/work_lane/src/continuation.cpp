// What a thinking step's snapshot says of the processes a work item has
// under way: a candidate that continues each linked coding checkpoint or
// workflow run, and the relations between the entities (an operation that
// is a step of a run, anything of a project).

#include <algorithm>
#include <utility>

#include "kova/contracts/code_queue.h"
#include "kova/contracts/workflow.h"
#include "kova/work_lane/controller.h"
#include "lane_steps.h"

namespace kova::work_lane {
namespace {

namespace w = contracts::work;
namespace cx = contracts::cortex;

constexpr std::size_t kMostContinuations = 6;
constexpr std::size_t kMostRelations = 1024;
constexpr std::size_t kWorkflowRef = 5;
constexpr std::size_t kCodingRef = 6;
constexpr std::size_t kOperationRef = 7;
constexpr std::size_t kProjectRef = 0;

const w::WorkRef* continuation_product_of(const cx::Entity& entity) {
  const auto* product = std::get_if<cx::Origin::Product>(&entity.source.origin.v);
  return product == nullptr ? nullptr : &product->reference;
}

// The first entity whose product is `reference`.
std::optional<std::uint16_t> continuation_entity_naming(const std::vector<cx::Entity>& entities,
                                                        const w::WorkRef& reference) {
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const w::WorkRef* product = continuation_product_of(entities[i]);
    if (product != nullptr && *product == reference) return static_cast<std::uint16_t>(i);
  }
  return std::nullopt;
}

}  // namespace

cx::CandidateState candidate_state_of(contracts::workflow::WorkflowRunState state) noexcept {
  using S = contracts::workflow::WorkflowRunState;
  switch (state) {
    case S::Ready:
    case S::WaitingUser:
      return cx::CandidateState::Ready;
    case S::Running:
    case S::WaitingTime:
      return cx::CandidateState::Waiting;
    case S::BlockedUnknown:
      return cx::CandidateState::Unknown;
    case S::Completed:
      return cx::CandidateState::Succeeded;
    default:
      return cx::CandidateState::Failed;
  }
}

cx::CandidateState candidate_state_of(contracts::coding::CheckpointPhase phase) noexcept {
  using P = contracts::coding::CheckpointPhase;
  switch (phase) {
    case P::ToolPrepared:
      return cx::CandidateState::Unknown;
    case P::Blocked:
      return cx::CandidateState::Failed;
    default:
      return cx::CandidateState::Ready;
  }
}

std::expected<std::vector<cx::Candidate>, WorkLaneFailure> continuation_candidates(
    store::SqliteStore& store, const w::Work& work, const std::vector<cx::Entity>& entities) {
  std::vector<w::WorkRef> references = work.links;
  auto processes = store.work_processes(work.id);
  if (!processes) return std::unexpected(WorkLaneFailure::General);
  for (w::WorkRef& process : *processes) {
    if (std::ranges::find(references, process) == references.end())
      references.push_back(std::move(process));
  }
  std::vector<cx::Candidate> out;
  for (const w::WorkRef& reference : references) {
    if (out.size() == kMostContinuations) break;
    const std::size_t kind = reference.v.index();
    if (kind != kWorkflowRef && kind != kCodingRef) continue;
    const std::optional<std::uint16_t> named = continuation_entity_naming(entities, reference);
    if (!named) continue;
    cx::Candidate candidate{.id = "continue-" + std::to_string(out.size()),
                            .lane = cx::Lane::Daily,
                            .description = {},
                            .action = cx::CandidateAction{cx::CandidateAction::Generate{}},
                            .state = cx::CandidateState::Ready,
                            .requires_ = {*named},
                            .after = {}};
    if (kind == kCodingRef) {
      const std::string& key = std::get<kCodingRef>(reference.v);
      auto loaded = store.load_coding(key);
      if (!loaded) return std::unexpected(WorkLaneFailure::General);
      if (!*loaded) continue;
      if (!valid_work_text((*loaded)->checkpoint.goal))
        return std::unexpected(WorkLaneFailure::General);
      candidate.lane = cx::Lane::Coding;
      candidate.description = (*loaded)->checkpoint.goal;
      candidate.action = cx::CandidateAction{cx::CandidateAction::Coding{key, (*loaded)->revision}};
      candidate.state = candidate_state_of((*loaded)->checkpoint.phase);
    } else {
      const contracts::Uuid& run_id = std::get<kWorkflowRef>(reference.v);
      auto run = store.workflow_run(run_id);
      if (!run) return std::unexpected(WorkLaneFailure::General);
      if (!*run) continue;
      candidate.description = std::string(work.goal.description.str());
      candidate.action =
          cx::CandidateAction{cx::CandidateAction::Workflow{run_id, (*run)->revision()}};
      candidate.state = candidate_state_of((*run)->state());
    }
    out.push_back(std::move(candidate));
  }
  return out;
}

std::expected<std::vector<cx::Relation>, WorkLaneFailure> snapshot_relations(
    store::SqliteStore& store, const std::vector<cx::Entity>& entities) {
  std::vector<cx::Relation> out;
  const auto add = [&](std::size_t from, std::size_t to, cx::RelationKind kind) {
    if (out.size() < kMostRelations) {
      out.push_back(
          cx::Relation{static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to), kind});
    }
  };
  for (std::size_t to = 0; to < entities.size() && out.size() < kMostRelations; ++to) {
    const w::WorkRef* product = continuation_product_of(entities[to]);
    if (product == nullptr) continue;
    if (product->v.index() == kWorkflowRef) {
      auto run = store.workflow_run(std::get<kWorkflowRef>(product->v));
      if (!run) return std::unexpected(WorkLaneFailure::General);
      if (!*run) continue;
      for (std::size_t from = 0; from < entities.size(); ++from) {
        const w::WorkRef* other = continuation_product_of(entities[from]);
        if (other == nullptr || other->v.index() != kOperationRef) continue;
        const contracts::Uuid& operation = std::get<kOperationRef>(other->v);
        if (std::ranges::any_of((*run)->steps(),
                                [&](const contracts::workflow::WorkflowRunStep& step) {
                                  return step.operation_id == operation;
                                })) {
          add(from, to, cx::RelationKind::ResultOf);
        }
      }
    } else if (product->v.index() == kProjectRef) {
      const contracts::Uuid& project = std::get<kProjectRef>(product->v);
      for (std::size_t from = 0; from < entities.size(); ++from) {
        if (from != to && entities[from].source.project == project)
          add(from, to, cx::RelationKind::References);
      }
    }
  }
  return out;
}

std::optional<RefusalReason> lane_steps::processes_still_stand(store::SqliteStore& store,
                                                               const cx::Snapshot& snapshot) {
  for (const cx::Candidate& candidate : snapshot.candidates) {
    if (const auto* workflow = std::get_if<cx::CandidateAction::Workflow>(&candidate.action.v)) {
      auto run = store.workflow_run(workflow->run_id);
      if (!run || !*run || (*run)->revision() != workflow->revision) return RefusalReason::Stale;
    } else if (const auto* coding = std::get_if<cx::CandidateAction::Coding>(&candidate.action.v)) {
      auto loaded = store.load_coding(coding->checkpoint_key);
      if (!loaded || !*loaded || (*loaded)->revision != coding->revision)
        return RefusalReason::Stale;
    }
  }
  return std::nullopt;
}

}  // namespace kova::work_lane
