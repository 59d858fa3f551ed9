// The fixed numbers of the shared index.
#pragma once

#include <cstddef>
#include <string_view>

namespace kova::sql::index {

// The source name that every index row and statement carries. Memory episodes
// are the only source; callers never pass it.
inline constexpr std::string_view kSource = "memory";

// Query words shorter than this (in characters) are dropped.
inline constexpr std::size_t kShortestWord = 3;
// When a query has a word at least this long, its shorter words are dropped.
inline constexpr std::size_t kLongWord = 5;
// A query term is a word cut to this many characters.
inline constexpr std::size_t kTermLength = 5;
inline constexpr std::size_t kMostTerms = 16;

inline constexpr std::size_t kTextCandidates = 50;
inline constexpr std::size_t kVectorCandidates = 50;
// Results of a search: at least 1, at most 50 (see clamp_limit).
inline constexpr std::size_t kMostResults = 50;

inline constexpr std::size_t kMostDimensions = 1024;
// Added to each rank in reciprocal-rank fusion.
inline constexpr double kFusionConstant = 60.0;

}  // namespace kova::sql::index
