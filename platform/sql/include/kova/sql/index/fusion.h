// Reciprocal-rank fusion of the text and the vector candidates.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kova::sql::index {

struct IndexHit {
  std::optional<std::size_t> text_rank;    // 1-based place among the text candidates
  std::optional<std::size_t> vector_rank;  // 1-based place among the vector candidates
  std::string entity;
  double score = 0;  // the sum of 1 / (rank + 60) over the lists that rank the entity

  friend bool operator==(const IndexHit&, const IndexHit&) = default;
};

// `limit` within 1..50: 0 is taken as 1, more than 50 as 50.
[[nodiscard]] std::size_t clamp_limit(std::size_t limit) noexcept;

// The hits of both lists, best first: by score, then by text rank (hits
// without one after those with one), then by entity in byte order; cut to
// clamp_limit(limit). An entity repeated within one list keeps its first rank.
[[nodiscard]] std::vector<IndexHit> fuse_rankings(std::span<const std::string> text_candidates,
                                                  std::span<const std::string> vector_candidates,
                                                  std::size_t limit);

}  // namespace kova::sql::index
