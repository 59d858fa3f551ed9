// The search link of a query: the engine's address with the query in form
// encoding, for the user's browser.
//
//   auto link = search::link::web_search_link("  погода в Москве ");
//   // "https://duckduckgo.com/?q=%D0%BF%D0%BE%D0%B3%D0%BE%D0%B4%D0%B0+..."
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "kova/contracts/web_context.h"

namespace kova::search::link {

// The engine's main host; a setting whose default is the public engine's.
inline constexpr std::string_view kEngineHost = "duckduckgo.com";
inline constexpr std::size_t kMaxQueryChars = 300;

// The link for `query` trimmed of white space, or none when the trimmed
// query is empty, longer than 300 characters, or makes no valid link.
[[nodiscard]] std::optional<contracts::web_context::WebLink> web_search_link(
    std::string_view query, std::string_view engine_host = kEngineHost);

}  // namespace kova::search::link
