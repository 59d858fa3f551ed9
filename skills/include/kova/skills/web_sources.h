// Which web search results to read: at most five of at most ten, preferring
// results from different hosts, then filling the remaining slots in search
// order. A fixed script makes the choice in a sandboxed engine of its own
// that sees only each result's position and host.
//
//   std::vector<std::size_t> chosen = web_sources::select(hosts);
//   for (std::size_t i : chosen) read(results[i]);
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::skills::web_sources {

// The selection script, byte for byte.
extern const std::string_view kSelectionScript;

// The positions of the results to read, in reading order: at most five,
// all different, each below hosts.size(). `hosts` holds one host text per
// result in result order (empty when a link has no host). Every failure
// (more than ten results, a host over 253 bytes, a script error or limit,
// an answer that is not a valid list) gives the empty list.
[[nodiscard]] std::vector<std::size_t> select(std::span<const std::string> hosts);

}  // namespace kova::skills::web_sources
