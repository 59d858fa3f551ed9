// A thinking step: what the next step of a work item is. The user's turn
// is recorded, a bounded snapshot of the item's context is taken from the
// store and the cortex worker prepares it and proposes a decision, which
// is checked against the current records before the user may accept it.

#include <algorithm>
#include <cstring>
#include <utility>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/contracts/json/cortex.h"
#include "kova/json/api.h"
#include "kova/node_host/host_effects.h"
#include "kova/session/rows.h"
#include "kova/work_lane/code_context.h"
#include "kova/work_lane/controller.h"
#include "kova/work_storage/context.h"
#include "lane_steps.h"
#include "mutation.h"
#include "work_lane_text.h"

namespace kova::work_lane {
namespace {

namespace w = contracts::work;
namespace cx = contracts::cortex;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMaterialLimit = 32;
constexpr std::uint32_t kChoiceLimit = 32;
constexpr int kExpansionLimit = 2;

using lane_steps::failed;

std::uint32_t tokens_of(std::string_view text) {
  return static_cast<std::uint32_t>(text.size() / 4 + 1);
}

cx::Entity entity_of(work_storage::context::WorkMaterial material) {
  const std::uint32_t tokens = tokens_of(material.text);
  return cx::Entity{std::move(material.source), std::move(material.text), tokens};
}

std::string hex_sha256(std::string_view text) {
  return base::hex_encode(base::sha256(text));
}

std::vector<std::string> descriptions(const cx::Snapshot& snapshot) {
  std::vector<std::string> texts;
  texts.reserve(snapshot.candidates.size());
  for (const cx::Candidate& candidate : snapshot.candidates) texts.push_back(candidate.description);
  return texts;
}

cx::WorkerRequest prepare_request(const cx::Snapshot& snapshot) {
  return cx::WorkerRequest{cx::WorkerRequest::Prepare{snapshot}};
}

cx::WorkerRequest infer_request(const cx::Snapshot& snapshot,
                                const std::optional<std::vector<float>>& memory) {
  return cx::WorkerRequest{cx::WorkerRequest::Infer{snapshot, memory}};
}

std::vector<float> floats_of(std::span<const std::uint8_t> bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

std::vector<std::uint8_t> bytes_of(std::span<const float> values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(float));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// The prepared snapshot keeps what the worker may not change: the work,
// sequence, query, events and choices, candidates that agree, and no
// entity that was not sent.
bool keeps_fixed_parts(const cx::Snapshot& sent, const cx::Snapshot& prepared) {
  if (prepared.work != sent.work || prepared.sequence != sent.sequence ||
      prepared.query != sent.query || prepared.events != sent.events ||
      prepared.work_choices != sent.work_choices ||
      prepared.candidates.size() != sent.candidates.size() || !candidates_agree(sent, prepared)) {
    return false;
  }
  return std::ranges::all_of(prepared.entities, [&](const cx::Entity& entity) {
    return std::ranges::find(sent.entities, entity) != sent.entities.end();
  });
}

bool keeps_every_key(const cx::Snapshot& sent, const cx::Snapshot& prepared) {
  return std::ranges::all_of(sent.entities, [&](const cx::Entity& entity) {
    return std::ranges::any_of(prepared.entities, [&](const cx::Entity& kept) {
      return kept.source.key == entity.source.key;
    });
  });
}

// Why a code excerpt could not be read again, as a refusal.
RefusalReason think_refusal_of(code_context::ExcerptFailure failure) {
  return failure == code_context::ExcerptFailure::NotAllowed ? RefusalReason::Scope
                                                             : RefusalReason::Stale;
}

code_context::WorkContext think_code_work(const cx::Snapshot& snapshot) {
  return {snapshot.work.id, snapshot.work.revision, snapshot.work.goal.project};
}

// Windows cut from one origin: the same product, or the same code file
// (whose windows differ in their lines).
bool think_same_origin(const cx::Source& a, const cx::Source& b) {
  const auto* code_a = std::get_if<cx::Origin::Code>(&a.origin.v);
  const auto* code_b = std::get_if<cx::Origin::Code>(&b.origin.v);
  if (code_a != nullptr || code_b != nullptr) {
    return code_a != nullptr && code_b != nullptr && code_a->path == code_b->path;
  }
  return a.origin == b.origin;
}

// The window of `length` from `start` of the source's origin.
std::expected<cx::Entity, RefusalReason> think_next_window(store::SqliteStore& store,
                                                           const cx::Snapshot& snapshot,
                                                           const cx::Source& source,
                                                           std::uint32_t start,
                                                           std::uint64_t length) {
  if (const auto* code = std::get_if<cx::Origin::Code>(&source.origin.v)) {
    auto read = code_context::code_context_window(store, think_code_work(snapshot), code->path,
                                                  start, length, std::nullopt);
    if (!read) return std::unexpected(think_refusal_of(read.error()));
    return *std::move(read);
  }
  const auto* product = std::get_if<cx::Origin::Product>(&source.origin.v);
  if (product == nullptr) return std::unexpected(RefusalReason::Scope);
  const contracts::Timestamp now = node_host::host_effects::canonical_host_now();
  auto next = store.with_connection([&](sql::Connection& db) {
    return work_storage::context::cache::work_material_window(
        db, snapshot.work.id, product->reference, now, start, length);
  });
  if (!next || !*next) return std::unexpected(RefusalReason::Stale);
  return entity_of(**std::move(next));
}

}  // namespace

std::expected<cx::Entity, RefusalReason> revalidate_source(store::SqliteStore& store,
                                                           const cx::Snapshot& snapshot,
                                                           const cx::Entity& entity) {
  const cx::Source& old = entity.source;
  const cx::SourceWindow& window = old.window;
  if (const auto* code = std::get_if<cx::Origin::Code>(&old.origin.v)) {
    auto read =
        code_context::code_context_window(store, think_code_work(snapshot), code->path,
                                          window.start, window.end - window.start, std::nullopt);
    if (!read) return std::unexpected(think_refusal_of(read.error()));
    const cx::Source& fresh = read->source;
    if (fresh.key != old.key || fresh.origin != old.origin || fresh.authority != old.authority ||
        fresh.digest != old.digest || fresh.window != old.window || read->text != entity.text ||
        !(node_host::host_effects::canonical_host_now() < old.expires_at)) {
      return std::unexpected(RefusalReason::Stale);
    }
    return *std::move(read);
  }
  const auto* product = std::get_if<cx::Origin::Product>(&old.origin.v);
  if (product == nullptr) return std::unexpected(RefusalReason::Scope);
  const contracts::Timestamp now = node_host::host_effects::canonical_host_now();
  auto read = store.with_connection([&](sql::Connection& db) {
    return work_storage::context::cache::work_material_window(
        db, snapshot.work.id, product->reference, now, window.start, window.end - window.start);
  });
  if (!read || !*read) return std::unexpected(RefusalReason::Stale);
  const cx::Source& fresh = (*read)->source;
  if (fresh.key != old.key || fresh.origin != old.origin || fresh.authority != old.authority ||
      fresh.digest != old.digest || fresh.window != old.window || fresh.project != old.project ||
      (*read)->text != entity.text || !(now < old.expires_at)) {
    return std::unexpected(RefusalReason::Stale);
  }
  return entity_of(**std::move(read));
}

std::expected<cx::Snapshot, RefusalReason> read_more_sources(
    store::SqliteStore& store, const cx::Snapshot& snapshot,
    std::span<const std::uint16_t> indices) {
  constexpr std::size_t kMostIndices = 8;
  constexpr std::size_t kMostEntities = 256;
  constexpr std::uint64_t kWindow = 384;
  if (indices.empty() || indices.size() > kMostIndices) {
    return std::unexpected(RefusalReason::Budget);
  }
  cx::Snapshot grown = snapshot;
  for (const std::uint16_t at : indices) {
    if (at >= snapshot.entities.size()) return std::unexpected(RefusalReason::Invalid);
    auto fresh = revalidate_source(store, snapshot, snapshot.entities[at]);
    if (!fresh) return std::unexpected(fresh.error());
    const cx::Source& source = fresh->source;
    std::uint32_t end = source.window.end;
    for (bool moved = true; moved;) {
      moved = false;
      for (const cx::Entity& loaded : grown.entities) {
        const cx::Source& other = loaded.source;
        if (think_same_origin(other, source) && other.authority == source.authority &&
            other.digest == source.digest && other.window.start == end && other.window.end > end) {
          end = other.window.end;
          moved = true;
        }
      }
    }
    if (end >= source.window.total) return std::unexpected(RefusalReason::Uncertain);
    auto next = think_next_window(store, snapshot, source, end, kWindow);
    if (!next) return std::unexpected(next.error());
    if (!think_same_origin(next->source, source) || next->source.digest != source.digest) {
      return std::unexpected(RefusalReason::Stale);
    }
    if (grown.entities.size() >= kMostEntities) return std::unexpected(RefusalReason::Budget);
    grown.entities.push_back(*std::move(next));
    grown.relations.push_back(cx::Relation{static_cast<std::uint16_t>(grown.entities.size() - 1),
                                           at, cx::RelationKind::References});
  }
  if (!grown.binding()) return std::unexpected(RefusalReason::Budget);
  return grown;
}

bool lane_steps::consents_current(store::SqliteStore& store,
                                  const models::cortex::Lineage& lineage) {
  for (const models::cortex::ConsentSource& consent : lineage.local_consent) {
    auto current = store.with_connection([&](sql::Connection& db) {
      return work_storage::context::cache::work_training_consent_current(db, consent.work_id_sha256,
                                                                         consent.consent_revision);
    });
    if (!current || !*current) return false;
  }
  return true;
}

// The conversation with the cortex worker over one snapshot.
struct Thinking {
  Controller& lane;
  store::SqliteStore& store;
  const std::atomic<bool>& cancel;
  Clock::time_point deadline;
  std::uint64_t sequence_before_turn = 0;

  WorkLaneOutcome run(cx::Snapshot snapshot) {
    if (lane.client_ == nullptr) {
      if (!lane.setup_) return failed(lane.setup_failure_);
      auto started = models::cortex::Client::start_before(lane.setup_->paths, cancel, deadline);
      if (!started) return failed();
      lane.client_ = *std::move(started);
    }
    models::cortex::Client& client = *lane.client_;
    const models::cortex::AdmittedCortex& admitted = client.admitted();
    if (!lane_steps::consents_current(store, admitted.lineage)) return failed();
    const std::string latent_key =
        hex_sha256(mutation::closed_versions(snapshot) + ":" + admitted.quality.model_digest + ":" +
                   admitted.quality.tokenizer_digest);
    auto cached = store.with_connection([&](sql::Connection& db) {
      return work_storage::context::cache::read_work_latent(
          db, snapshot.work.id, snapshot.work.revision, sequence_before_turn, latent_key);
    });
    if (!cached) return failed();
    std::optional<std::vector<float>> memory;
    if (*cached) memory = floats_of(**cached);

    int expansions = 0;
    bool after_expansion = false;
    for (;;) {
      auto prepared = client.request_before(prepare_request(snapshot), cancel, deadline);
      if (!prepared) return failed();
      if (const auto* refused = std::get_if<cx::WorkerReply::Refused>(&prepared->v)) {
        return {Refused{refused->reason}};
      }
      auto* ready = std::get_if<cx::WorkerReply::Prepared>(&prepared->v);
      if (ready == nullptr || !keeps_fixed_parts(snapshot, ready->snapshot)) return failed();
      if (after_expansion && !keeps_every_key(snapshot, ready->snapshot)) {
        return {Refused{RefusalReason::Budget}};
      }
      cx::Snapshot used = std::move(ready->snapshot);

      auto inferred = client.request_before(infer_request(used, memory), cancel, deadline);
      if (!inferred) return failed();
      if (const auto* refused = std::get_if<cx::WorkerReply::Refused>(&inferred->v)) {
        return {Refused{refused->reason}};
      }
      auto* proposed = std::get_if<cx::WorkerReply::Proposed>(&inferred->v);
      if (proposed == nullptr) return failed();
      if (auto refused = lane_steps::validate_proposal(store, used, proposed->proposal,
                                                       admitted.quality.calibration)) {
        return {Refused{*refused}};
      }
      if (const auto* more = std::get_if<cx::Decision::ReadMore>(&proposed->proposal.decision.v)) {
        if (expansions == kExpansionLimit) return {Refused{RefusalReason::Budget}};
        auto wider = read_more_sources(store, used, more->sources);
        if (!wider) return {Refused{wider.error()}};
        ++expansions;
        after_expansion = true;
        snapshot = *std::move(wider);
        continue;
      }
      return propose(std::move(used), std::move(*proposed), latent_key, descriptions(snapshot));
    }
  }

  WorkLaneOutcome propose(cx::Snapshot snapshot, cx::WorkerReply::Proposed proposed,
                          const std::string& latent_key, std::span<const std::string> offered) {
    const std::vector<std::uint8_t> latent = bytes_of(proposed.memory);
    auto stored = store.cache_work_latent(snapshot.work.id, snapshot.work.revision,
                                          snapshot.sequence, latent_key, latent);
    if (!stored) return failed();
    std::vector<std::string> lines;
    using D = cx::Decision;
    const cx::Decision& decision = proposed.proposal.decision;
    if (const auto* select = std::get_if<D::SelectWork>(&decision.v)) {
      const cx::WorkChoice& choice = snapshot.work_choices.at(select->choice);
      std::string line = choice.project_name ? *choice.project_name + ": " : std::string();
      line += choice.work.goal.description.str();
      if (!valid_work_text(line)) return failed();
      lines.push_back(std::move(line));
    } else if (const auto* delegate = std::get_if<D::Delegate>(&decision.v)) {
      const std::uint16_t at[] = {delegate->candidate};
      auto texts = node_host::work_lane_text::item_texts(at, descriptions(snapshot));
      if (!texts) return failed();
      lines = *std::move(texts);
    } else if (const auto* steps = std::get_if<D::ProposeSteps>(&decision.v)) {
      // Only steps the node itself offered are shown, never a text the
      // worker's prepared snapshot brought in.
      const std::vector<std::string> shown = descriptions(snapshot);
      for (const std::string* text :
           node_host::work_lane_text::candidate_items(steps->candidates, shown, offered)) {
        lines.push_back(*text);
      }
    }
    const contracts::Uuid proposal_id = contracts::Uuid::new_v4();
    const w::Work work = snapshot.work;
    std::erase_if(lane.history_,
                  [&](const ProposalRecord& r) { return r.snapshot.work.id == work.id; });
    if (lane.history_.size() >= kHistoryLimit) lane.history_.pop_front();
    lane.history_.push_back(
        ProposalRecord{std::move(snapshot), proposed.proposal, lines, latent_key, proposal_id});
    return {Proposed{work, decision, std::move(lines), proposal_id}};
  }
};

std::expected<std::vector<cx::WorkChoice>, WorkLaneFailure> work_choices_for(
    store::SqliteStore& store, std::span<const w::Work> works) {
  std::vector<cx::WorkChoice> choices;
  for (const w::Work& other : works) {
    auto choice = store.work_choice(other.id);
    if (!choice) return std::unexpected(WorkLaneFailure::General);
    if (*choice) choices.push_back(cx::WorkChoice{(*choice)->work, (*choice)->project_name});
  }
  return choices;
}

std::expected<GatheredContext, WorkLaneOutcome> gather_context(store::SqliteStore& store,
                                                               const contracts::WorkId& work_id,
                                                               const std::string& query,
                                                               const contracts::Uuid& request_id,
                                                               Clock::time_point deadline,
                                                               const std::atomic<bool>& cancel) {
  const auto fail = [](WorkLaneFailure reason = WorkLaneFailure::General) {
    return std::unexpected(WorkLaneOutcome{Failed{reason}});
  };
  const auto refuse = [](RefusalReason reason) {
    return std::unexpected(WorkLaneOutcome{Refused{reason}});
  };
  auto head = store.read_work(work_id);
  if (!head || !*head) return fail();
  const w::Work work = **head;
  if (auto mismatch = lane_steps::project_mismatch(store, work)) {
    if (*mismatch == RefusalReason::Stale) return fail();
    return refuse(*mismatch);
  }
  if (work.state == w::WorkState::Completed) return refuse(RefusalReason::Completed);
  if (work.state == w::WorkState::Paused) return refuse(RefusalReason::Paused);
  bool running = false;
  switch (lane_steps::operations_state(store, work_id)) {
    case lane_steps::OperationsState::Unreadable:
      // Nothing is recorded of a step over operations that cannot be read.
      return fail();
    case lane_steps::OperationsState::UnknownOutcome:
      return refuse(RefusalReason::UnknownOutcome);
    case lane_steps::OperationsState::Running:
      running = true;
      break;
    case lane_steps::OperationsState::Settled:
      break;
  }
  auto before = store.work_sequence(work_id);
  if (!before) return fail();
  auto materials = store.search_work_materials(work_id, query, kMaterialLimit,
                                               node_host::host_effects::canonical_host_now());
  if (!materials) return fail();
  std::vector<cx::Entity> entities;
  for (auto& material : *materials) entities.push_back(entity_of(std::move(material)));
  auto project = code_context::gather(store, {work.id, work.revision, work.goal.project}, query,
                                      deadline, cancel);
  if (!project) return refuse(project.error());
  for (cx::Entity& excerpt : project->entities) entities.push_back(std::move(excerpt));

  if (!record_event(store, work_id, request_id, w::EventKind{w::EventKind::UserTurn{query}})) {
    return fail();
  }
  auto sequence = store.work_sequence(work_id);
  if (!sequence) return fail();
  auto events = store.work_context_events(work_id, *sequence);
  if (!events) return fail();
  if (!*events) return refuse(RefusalReason::Budget);

  auto listed = store.list_work(kChoiceLimit);
  if (!listed) return fail();
  auto choices = work_choices_for(store, *listed);
  if (!choices) return fail(choices.error());

  auto continuations = continuation_candidates(store, work, entities);
  if (!continuations) return fail();
  std::vector<cx::Candidate> candidates = *std::move(continuations);
  for (cx::Candidate& generator : session::generator_candidates(query, 0, running)) {
    candidates.push_back(std::move(generator));
  }
  auto relations = snapshot_relations(store, entities);
  if (!relations) return fail();
  cx::Snapshot snapshot{
      .version = cx::kSnapshotVersion,
      .work = work,
      .sequence = *sequence,
      .query = query,
      .entities = std::move(entities),
      .relations = *std::move(relations),
      .events = **std::move(events),
      .candidates = std::move(candidates),
      .work_choices = *std::move(choices),
      .omissions = std::move(project->omissions),
      .budget = cx::Budget{2048, 1, 1},
  };
  if (!snapshot.valid()) return refuse(RefusalReason::Invalid);
  if (!snapshot.binding()) return refuse(RefusalReason::Budget);

  return GatheredContext{std::move(snapshot), *before};
}

WorkLaneOutcome Controller::think(store::SqliteStore& store, const contracts::WorkId& work_id,
                                  std::string query, const contracts::Uuid& request_id,
                                  const std::atomic<bool>& cancel) {
  const Clock::time_point deadline = Clock::now() + kStepDeadline;
  auto gathered = gather_context(store, work_id, query, request_id, deadline, cancel);
  if (!gathered) return std::move(gathered.error());
  cx::Snapshot snapshot = std::move(gathered->snapshot);
  const std::uint64_t before = gathered->sequence_before_turn;
  Thinking thinking{*this, store, cancel, deadline, before};
  WorkLaneOutcome outcome = thinking.run(snapshot);
  const bool thought_failed = std::holds_alternative<Failed>(outcome.v);
  if (thought_failed) stop_worker();
  if (cancel.load(std::memory_order_acquire)) {
    if (!store.read_work(work_id)) return failed();
    (void)record_event(store, work_id, request_id, w::EventKind{w::Bare{}});
    stop_worker();
    return {Stopped{}};
  }
  if (thought_failed) return {Unproposed{std::move(snapshot)}};
  return outcome;
}

}  // namespace kova::work_lane
