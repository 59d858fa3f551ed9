// The work lane's requests other than a thinking step: commands that read
// or change work items, opening one, the decision on a change awaiting
// confirmation, and accepting a proposal.

#include "kova/work_lane/controller.h"

#include <algorithm>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/engine/engine.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/planning_context.h"
#include "kova/project_storage/reads.h"
#include "kova/store/work_memory.h"
#include "kova/types/core_error.h"
#include "kova/work/event_identity.h"
#include "kova/work/state.h"
#include "kova/work_lane/text_lookups.h"
#include "kova/work_storage/memory.h"
#include "lane_steps.h"

namespace kova::work_lane {
namespace {

namespace w = contracts::work;

constexpr std::uint32_t kListLimit = 256;

using lane_steps::failed;

template <std::size_t Kind, class... Payload>
w::Change change_of(Payload&&... payload) {
  return w::Change{decltype(w::Change::v){std::in_place_index<Kind>,
                                          std::forward<Payload>(payload)...}};
}

WorkLaneFailure failure_of(const engine::EngineError& error) {
  return lane_steps::failure_of_engine_code(node_host::engine_failure_code(error));
}

// Plans the change of the item (none: to be created) and runs it through
// the engine under identifiers derived from the request.
WorkLaneOutcome propose_change(store::SqliteStore& store, const contracts::Uuid& request_id,
                               const contracts::WorkId& work_id,
                               const std::optional<w::Work>& current, w::Change change) {
  const w::ChangeEffect dry{work_id, current ? current->revision : 0, change};
  auto next = work::state::apply(current, dry);
  if (!next) return failed();
  const contracts::Intent intent{w::Intent{w::ChangeIntent{request_id, work_id, dry.expected_revision,
                                                           std::move(change)}}};
  auto status =
      node_host::dispatch_intent(store, intent,
                                 node_host::host_effects::planning_context(
                                     request_id, node_host::host_effects::canonical_host_now(),
                                     node_host::host_effects::NoBinding{}),
                                 core::WorkContext{});
  if (!status) return failed(lane_steps::failure_of_engine_code(status.error().engine_code));
  return WorkLaneOutcome{Changed{*std::move(next), *std::move(status)}};
}

// The goal with one more criterion; none past the largest id.
std::optional<w::Goal> with_criterion(w::Goal goal, w::WorkText description) {
  std::uint16_t largest = 0;
  for (const w::Criterion& criterion : goal.criteria) largest = std::max(largest, criterion.id);
  if (largest == 65535) return std::nullopt;
  goal.criteria.push_back(w::Criterion{static_cast<std::uint16_t>(goal.criteria.empty() ? 1 : largest + 1),
                                       std::move(description), w::CriterionVerification{w::OwnerVerifies{}}});
  return goal;
}

}  // namespace

std::vector<w::Work> work_items_matching(std::vector<w::Work> works, std::string_view query) {
  const std::string wanted = lane_steps::lower(query);
  std::erase_if(works, [&](const w::Work& work) {
    return lane_steps::lower(work.goal.description.str()) != wanted;
  });
  return works;
}

bool valid_work_text(std::string_view text) noexcept {
  return w::is_work_text(text);
}

const w::Criterion* first_unassessed_criterion(const w::Work& work) noexcept {
  for (const w::Criterion& criterion : work.goal.criteria) {
    const bool assessed = std::ranges::any_of(
        work.assessments, [&](const w::Assessment& a) { return a.criterion_id == criterion.id; });
    if (!assessed) return &criterion;
  }
  return nullptr;
}

bool record_event(store::SqliteStore& store, const contracts::WorkId& work_id,
                  const contracts::Uuid& request_id, w::EventKind event) {
  auto sequence = store.work_sequence(work_id);
  if (!sequence) return false;
  const std::string identity = work::event_identity(work_id, request_id.to_string(), event);
  const bool known = store.with_connection([&](sql::Connection& db) {
    const std::uint64_t from = *sequence > 128 ? *sequence - 128 : 0;
    auto events = work_storage::memory::read_work_events(db, work_id, from, 128);
    if (!events) return false;
    return std::ranges::any_of(*events, [&](const w::Event& e) { return e.identity == identity; });
  });
  if (known) return true;
  auto head = store.read_work(work_id);
  if (!head || !*head || *sequence == UINT64_MAX) return false;
  w::Event record{work_id, (*head)->revision, *sequence + 1, identity,
                  node_host::host_effects::canonical_host_now(), std::move(event)};
  if (!record.valid()) return false;
  return store.with_connection([&](sql::Connection& db) {
           return store::work_memory::append_work_event(db, *sequence, record);
         }) == store::work_memory::EventAppendOutcome::Appended;
}

std::expected<WorkerSetup, WorkLaneFailure> WorkerSetup::installed() {
  return lane_steps::installed_worker();
}

WorkLaneOutcome Controller::execute(store::SqliteStore& store, WorkRequest request,
                                    const std::atomic<bool>& cancel) {
  if (cancel.load(std::memory_order_acquire)) return {Stopped{}};
  return std::visit(
      base::Overloaded{
          [&](CommandRequest& command) { return this->command(store, std::move(command), cancel); },
          [&](const OpenRequest& open) -> WorkLaneOutcome {
            auto head = store.read_work(open.work_id);
            if (!head || !*head) return failed();
            return lane_steps::focus(store, **head);
          },
          [&](const ConfirmRequest& confirm) -> WorkLaneOutcome {
            return node_host::with_host_engine(store, [&](const engine::OperationEngine& engine) {
              auto plan = engine.operation_plan(confirm.operation_id);
              if (!plan || !*plan) return failed();
              const auto* domain = (*plan)->as<w::Plan>();
              const auto* change = domain ? std::get_if<w::ChangePlan>(&domain->v) : nullptr;
              if (change == nullptr || change->work_id != confirm.work_id) return failed();
              const contracts::ConfirmationIntent decision =
                  confirm.confirm
                      ? contracts::ConfirmationIntent{contracts::ConfirmIntent{confirm.confirmation_id,
                                                                               confirm.operation_id}}
                      : contracts::ConfirmationIntent{
                            contracts::CancelIntent{confirm.confirmation_id, confirm.operation_id}};
              auto handled = engine.handle_confirmation(decision);
              if (!handled) return failed(failure_of(handled.error()));
              if (confirm.confirm) {
                auto status = engine.operation_status(engine::ByOperation{confirm.operation_id});
                if (!status || !*status) return failed();
                const auto* ended = std::get_if<contracts::TerminalOperation>(&(*status)->v);
                if (ended == nullptr ||
                    ended->receipt.outcome != contracts::ReceiptOutcome::Succeeded) {
                  return failed();
                }
              }
              auto work = store.read_work(confirm.work_id);
              if (!work) return failed();
              if (*work) return WorkLaneOutcome{Work{**work}};
              auto works = store.list_work(kListLimit);
              if (!works) return failed();
              return WorkLaneOutcome{Works{*std::move(works)}};
            });
          },
          [&](AskRequest& ask) {
            return think(store, ask.work_id, std::move(ask.query), ask.request_id, cancel);
          },
          [&](const AcceptRequest& accepted) { return accept(store, accepted); },
      },
      request.v);
}

WorkLaneOutcome Controller::command(store::SqliteStore& store, CommandRequest request,
                                    const std::atomic<bool>& cancel) {
  using C = WorkCommand;
  const C kind = request.command;
  const bool takes_text = kind == C::Create || kind == C::OpenByGoal || kind == C::AddConstraint ||
                          kind == C::AddCriterion || kind == C::Correct || kind == C::Assess;
  if (takes_text && !valid_work_text(request.text)) return failed();

  if (kind == C::List) {
    auto works = store.list_work(kListLimit);
    if (!works) return failed();
    return {Works{*std::move(works)}};
  }
  if (kind == C::OpenByGoal) {
    auto works = store.list_work(kListLimit);
    if (!works) return failed();
    std::vector<w::Work> matches = work_items_matching(*std::move(works), request.text);
    if (matches.size() == 1) return lane_steps::focus(store, matches.front());
    return {Works{std::move(matches)}};
  }
  if (kind == C::Create) {
    auto text = w::WorkText::try_new(request.text);
    if (!text) return failed();
    w::Goal goal{*text, request.project_id, {},
                 {w::Criterion{0, *text, w::CriterionVerification{w::OwnerVerifies{}}}}};
    const contracts::WorkId work_id{node_host::host_effects::derived_id(request.request_id, "work")};
    return propose_change(store, request.request_id, work_id, std::nullopt,
                          change_of<0>(w::Change::WithGoal{std::move(goal)}));
  }

  if (!request.work_id) return failed();
  const contracts::WorkId work_id = *request.work_id;
  auto read = store.read_work(work_id);
  if (!read || !*read) return failed();
  const w::Work current = **read;
  switch (kind) {
    case C::Continue:
      return think(store, work_id, std::string(current.goal.description.str()),
                   request.request_id, cancel);
    case C::AddConstraint: {
      w::Goal goal = current.goal;
      goal.constraints.push_back(*w::WorkText::try_new(request.text));
      return propose_change(store, request.request_id, work_id, current,
                            change_of<1>(w::Change::WithGoal{std::move(goal)}));
    }
    case C::AddCriterion: {
      auto goal = with_criterion(current.goal, *w::WorkText::try_new(request.text));
      if (!goal) return failed();
      return propose_change(store, request.request_id, work_id, current,
                            change_of<1>(w::Change::WithGoal{*std::move(goal)}));
    }
    case C::Correct: {
      const ProposalRecord* answered =
          !history_.empty() && history_.back().snapshot.work.id == work_id ? &history_.back()
                                                                            : nullptr;
      const std::string owner = owner_label(answered);
      if (!record_event(store, work_id, request.request_id,
                        w::EventKind{w::EventKind::Correction{owner, request.text}})) {
        return failed();
      }
      std::erase_if(history_, [&](const ProposalRecord& r) { return r.snapshot.work.id == work_id; });
      return think(store, work_id, std::move(request.text), request.request_id, cancel);
    }
    case C::Pause:
      return propose_change(store, request.request_id, work_id, current, change_of<4>(w::Bare{}));
    case C::Resume:
      return propose_change(store, request.request_id, work_id, current, change_of<5>(w::Bare{}));
    case C::ClearHistory:
      return propose_change(store, request.request_id, work_id, current, change_of<8>(w::Bare{}));
    case C::TrainingConsent:
      return propose_change(store, request.request_id, work_id, current,
                            change_of<7>(w::Change::TrainingConsent{request.consent}));
    case C::Assess: {
      const w::Criterion* criterion = first_unassessed_criterion(current);
      if (criterion == nullptr) return failed();
      w::Assessment assessment{
          criterion->id,
          w::CriterionProof{w::CriterionProof::Owner{*w::WorkText::try_new(request.text)}}};
      return propose_change(store, request.request_id, work_id, current,
                            change_of<6>(w::Change::Assess{std::move(assessment)}));
    }
    default:
      return failed();
  }
}

WorkLaneOutcome Controller::accept(store::SqliteStore& store, const AcceptRequest& request) {
  const auto found = std::ranges::find_if(
      history_, [&](const ProposalRecord& r) { return r.proposal_id == request.proposal_id; });
  if (found == history_.end()) return failed();
  ProposalRecord record = std::move(*found);
  history_.erase(found);
  if (client_ == nullptr) return {Stopped{}};
  if (!client_->authorized() || !lane_steps::consents_current(store, client_->admitted().lineage) ||
      record.proposal.model_digest != client_->admitted().quality.model_digest) {
    return {Stopped{}};
  }
  if (auto refused = lane_steps::validate_proposal(store, record.snapshot, record.proposal,
                                                   client_->admitted().quality.calibration)) {
    return {Refused{*refused}};
  }
  std::vector<std::string> cited;
  for (const std::uint16_t at : record.proposal.cited_refs) {
    if (at < record.snapshot.entities.size()) cited.push_back(record.snapshot.entities[at].source.key);
  }
  if (!record_event(store, record.snapshot.work.id, record.proposal_id,
                    w::EventKind{w::EventKind::Decision{record.proposal_id.to_string(), cited}})) {
    return failed();
  }
  // The decision is the lane's own event: the snapshot handed on stands at
  // the sequence after it, so that generation finds it current unless
  // something else was recorded since.
  auto sequence = store.work_sequence(record.snapshot.work.id);
  if (!sequence) return failed();
  record.snapshot.sequence = *sequence;
  auto head = store.read_work(record.snapshot.work.id);
  if (!head || !*head) return failed();
  using D = contracts::cortex::Decision;
  return std::visit(
      base::Overloaded{
          [&](const D::SelectWork& select) -> WorkLaneOutcome {
            const auto& choice = record.snapshot.work_choices.at(select.choice);
            auto chosen = store.read_work(choice.work.id);
            if (!chosen || !*chosen) return failed();
            return lane_steps::focus(store, **chosen);
          },
          [&](const D::Delegate& delegate) -> WorkLaneOutcome {
            const auto& candidate = record.snapshot.candidates.at(delegate.candidate);
            return {Delegated{**head, candidate.action, record.snapshot, delegate.candidate}};
          },
          [&](const D::ProposeSteps& steps) -> WorkLaneOutcome {
            const std::uint16_t first = steps.candidates.at(0);
            const auto& candidate = record.snapshot.candidates.at(first);
            return {Delegated{**head, candidate.action, record.snapshot, first}};
          },
          [&](const auto&) -> WorkLaneOutcome { return {Work{**head}}; },
      },
      record.proposal.decision.v);
}

void Controller::stop_worker() {
  if (client_) client_->stop();
  client_.reset();
}

}  // namespace kova::work_lane
