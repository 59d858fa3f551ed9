/*
 * Merges a text ranking and a vector ranking into one list by reciprocal rank fusion. Only
 * positions count, so the two searches need no common scale for their own scores. Each list adds
 * its share to a hit found by entity, and the sorted hits are then cut to the limit.
 */
#include "kova/sql/index/fusion.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "kova/sql/index/constants.h"

namespace kova::sql::index {
namespace {

using RankField = std::optional<std::size_t> IndexHit::*;

void add_list(std::vector<IndexHit>& hits, std::unordered_map<std::string_view, std::size_t>& at,
              std::span<const std::string> candidates, RankField field) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& entity = candidates[i];
    auto found = at.find(entity);
    if (found == at.end()) {
      IndexHit fresh;
      fresh.entity = entity;
      hits.push_back(std::move(fresh));
      // The key views the candidate, not the hit's own copy, which moves when `hits` grows.
      found = at.emplace(candidates[i], hits.size() - 1).first;
    }
    IndexHit& hit = hits[found->second];
    // A repeat neither changes the rank nor adds to the score.
    if (hit.*field) continue;  // the entity came earlier in this list
    const std::size_t rank = i + 1;
    hit.*field = rank;
    // Ranks count from 1: first in one list and third in the other gives 1/(1+k) + 1/(3+k), with k
    // as kFusionConstant.
    hit.score += 1.0 / (static_cast<double>(rank) + kFusionConstant);
  }
}

}  // namespace

std::size_t clamp_limit(std::size_t limit) noexcept {
  // A limit of 0 becomes 1.
  return std::clamp<std::size_t>(limit, 1, kMostResults);
}

std::vector<IndexHit> fuse_rankings(std::span<const std::string> text_candidates,
                                    std::span<const std::string> vector_candidates,
                                    std::size_t limit) {
  std::vector<IndexHit> hits;
  // Keys view the candidate lists, which outlive this call.
  std::unordered_map<std::string_view, std::size_t> at;
  add_list(hits, at, text_candidates, &IndexHit::text_rank);
  add_list(hits, at, vector_candidates, &IndexHit::vector_rank);
  // Equal scores are common: the first of each list, if found in that list alone, score the same.
  // The text hit then goes first, and the entity name settles the rest, so the order does not
  // depend on the input order.
  std::stable_sort(hits.begin(), hits.end(), [](const IndexHit& a, const IndexHit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.text_rank != b.text_rank) {
      if (!b.text_rank) return true;
      if (!a.text_rank) return false;
      return *a.text_rank < *b.text_rank;
    }
    return a.entity < b.entity;
  });
  hits.resize(std::min(hits.size(), clamp_limit(limit)));
  return hits;
}

}  // namespace kova::sql::index
