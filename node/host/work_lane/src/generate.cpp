// Generation: the content of an accepted step that the cortex worker left
// to be made, and the answer when the worker could not propose anything.

#include <algorithm>
#include <utility>

#include "kova/contracts/code.h"
#include "kova/node_host/escape_control_chars.h"
#include "kova/work_lane/controller.h"
#include "work_lane_text.h"

namespace kova::work_lane {
namespace {

namespace w = contracts::work;
namespace cx = contracts::cortex;

std::string in_guillemets(std::string_view text) {
  return "«" + node_host::escape_control_chars(text) + "»";
}

// Keys of the required entities of a candidate that are within range and,
// for the sent side, still among the prepared entities.
std::vector<std::string_view> required_keys(const cx::Candidate& candidate,
                                            const std::vector<cx::Entity>& entities,
                                            const std::vector<cx::Entity>* kept_in) {
  // Order and repeats of requires_ are kept, since callers compare two such lists with !=. The
  // views point into `entities`, so a result must not outlive that vector. With requires_ [0, 2,
  // 9], entities keyed a, b, c and a kept_in holding only a, the result is [a]: c is gone and 9 is
  // out of range.
  std::vector<std::string_view> keys;
  for (const std::uint16_t at : candidate.requires_) {
    if (at >= entities.size()) continue;
    const std::string& key = entities[at].source.key;
    if (kept_in != nullptr &&
        std::ranges::none_of(*kept_in, [&](const cx::Entity& e) { return e.source.key == key; })) {
      continue;
    }
    keys.push_back(key);
  }
  return keys;
}

}  // namespace

// Pairs candidates by position, so the same candidates in another order disagree.
bool candidates_agree(const cx::Snapshot& sent, const cx::Snapshot& prepared) {
  if (sent.candidates.size() != prepared.candidates.size()) return false;
  for (std::size_t i = 0; i < sent.candidates.size(); ++i) {
    const cx::Candidate& s = sent.candidates[i];
    const cx::Candidate& p = prepared.candidates[i];
    if (s.id != p.id || s.action != p.action || s.lane != p.lane || s.after != p.after ||
        s.description != p.description) {
      return false;
    }
    // A candidate may drop from Ready to Waiting between the snapshots, but one sent as Waiting
    // that is now Ready disagrees.
    const bool state_kept = s.state == p.state || (s.state == cx::CandidateState::Ready &&
                                                   p.state == cx::CandidateState::Waiting);
    if (!state_kept) return false;
    // Compared by key because an entity's index can differ between the snapshots: index 1 in one
    // and 0 in the other match when both lead to the same key.
    if (required_keys(s, sent.entities, &prepared.entities) !=
        required_keys(p, prepared.entities, nullptr)) {
      return false;
    }
  }
  return true;
}

// A part is added only when it says something new. With goal A, step A and query B the text starts
// Цель: «A»; Запрос: «B», and when all three are equal only the goal is written.
std::string coding_goal_text(const w::Work& work, std::string_view step, std::string_view query) {
  const std::string_view goal = work.goal.description.str();
  std::string text = "Цель: " + in_guillemets(goal);
  if (step != goal) text += "; Следующий шаг: " + in_guillemets(step);
  if (query != step && query != goal) text += "; Запрос: " + in_guillemets(query);
  const auto list = [&](std::string_view label, const auto& items, auto text_of) {
    // Returning here keeps an empty list from leaving a bare label in the text.
    if (items.empty()) return;
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const auto& item : items) texts.emplace_back(text_of(item));
    text += "; ";
    text += label;
    text += ": ";
    const std::vector<std::string> quoted = node_host::work_lane_text::quoted_items(texts);
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      if (i > 0) text += "; ";
      text += quoted[i];
    }
  };
  list("Ограничения", work.goal.constraints, [](const w::WorkText& c) { return c.str(); });
  list("Критерии готовности", work.goal.criteria,
       [](const w::Criterion& c) { return c.description.str(); });
  return text;
}

// Builds the contract type and drops it, so the limits tested are the ones AgentGoal itself
// enforces.
bool coding_goal_fits(std::string_view text) {
  return contracts::coding::AgentGoal::try_new(std::string(text)).has_value();
}

WorkLaneOutcome generate(store::SqliteStore& store, const BrainStep& brain, WorkLaneOutcome outcome,
                         const std::atomic<bool>& cancel) {
  // `snapshot` and `work` will point into `outcome`, so it must not be moved or reassigned while
  // they are in use. `lane` and `query` are copies and outlive the action they are read from,
  // which the coding branch replaces.
  const cx::Snapshot* snapshot = nullptr;
  const w::Work* work = nullptr;
  std::optional<cx::Lane> lane;
  std::string query;
  std::optional<std::size_t> index;
  if (auto* delegated = std::get_if<Delegated>(&outcome.v)) {
    const auto* make = std::get_if<cx::CandidateAction::Generate>(&delegated->action.v);
    if (make == nullptr) return outcome;
    snapshot = &delegated->snapshot;
    work = &delegated->work;
    lane = make->lane;
    query = make->query;
    index = delegated->candidate;
  } else if (auto* unproposed = std::get_if<Unproposed>(&outcome.v)) {
    snapshot = &unproposed->snapshot;
    work = &unproposed->snapshot.work;
    query = unproposed->snapshot.query;
  } else {
    return outcome;
  }
  if (*work != snapshot->work) return {Refused{RefusalReason::Invalid}};
  if (index) {
    if (*index >= snapshot->candidates.size()) return {Refused{RefusalReason::Invalid}};
    const cx::Candidate& candidate = snapshot->candidates[*index];
    const auto* make = std::get_if<cx::CandidateAction::Generate>(&candidate.action.v);
    // The outcome's action has to repeat the lane and query of a candidate that is Ready; any
    // difference between the two copies refuses the step.
    if (candidate.state != cx::CandidateState::Ready || make == nullptr ||
        make->lane != candidate.lane || make->lane != *lane || make->query != query) {
      return {Refused{RefusalReason::Invalid}};
    }
  }
  // Runs before the brain, so no call is spent on an outdated snapshot, and again after it,
  // because records can change while it works.
  if (auto stale = still_current(store, *snapshot)) return {Refused{*stale}};
  if (cancel.load(std::memory_order_acquire)) return {Stopped{}};

  // A coding step never reaches the brain: the assembled goal replaces the query, and the outcome
  // stays Delegated.
  if (index && lane == cx::Lane::Coding) {
    const std::string text =
        coding_goal_text(*work, snapshot->candidates[*index].description, query);
    if (!coding_goal_fits(text)) return {Refused{RefusalReason::Budget}};
    if (!valid_work_text(text)) return {Failed{}};
    auto& delegated = std::get<Delegated>(outcome.v);
    delegated.action = cx::CandidateAction{cx::CandidateAction::Generate{cx::Lane::Coding, text}};
    return outcome;
  }

  // `index` is empty when the outcome came in as Unproposed.
  auto proposed = brain(query, *snapshot, index);
  if (!proposed) return {Failed{proposed.error()}};
  // A cancel during the call discards the brain's result and is reported ahead of staleness; a
  // brain error above comes before both.
  if (cancel.load(std::memory_order_acquire)) return {Stopped{}};
  if (auto stale = still_current(store, *snapshot)) return {Refused{*stale}};
  if (!*proposed) return {Failed{}};
  if (auto* ask = std::get_if<core::Ask>(&(*proposed)->v)) return {BrainReply{*work, ask->answer}};
  return {BrainAction{*work, **std::move(proposed)}};
}

}  // namespace kova::work_lane
