// One web search: the engine's HTML results page for the query, at most five
// of its results read as pages, and their text gathered into one bundle.
//
//   web::SearchHooks hooks{.grant_live = [&] { return live(store, grant); },
//                          .select = &skills::web_sources::select};
//   auto bundle = web::search("погода в Москве", hooks);   // or a refusal
//
// The search reads only public https addresses through the bounded client
// (the public-address resolver at every hop, no proxy, the web module's
// redirect rule), asks `grant_live` before it starts, before each page and
// before it ends, and stops with Revoked once that answers false. It blocks
// the calling thread on a runtime of its own for at most the whole-search
// limit (60 s), which ends it with TimedOut. A page that cannot be read marks
// its source and the others are still read; a results page that cannot be
// read ends the search.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/http/http.h"
#include "kova/integrations/web.h"

namespace kova::integrations::web {

inline constexpr std::string_view kPageUserAgent = "Kova/0.1 (public-source-reader)";
inline constexpr std::string_view kPageAccept = "text/html, text/plain;q=0.9, application/pdf;q=0.8";
inline constexpr std::size_t kPageBodyLimit = 1048576;
inline constexpr std::size_t kSourceTextLimit = 5000;
inline constexpr std::size_t kSourcesRead = 5;

// One page as the reader gives it.
struct Page {
  std::string text;
  std::string url;  // the address finally read, after redirects
  bool html = false;
};

// Reads one page with `client`: Denied for a refused status (401, 403,
// 429), a content type other than HTML, plain text or PDF, or a bot
// challenge; TooLarge past 1 MiB (declared or read); Unavailable for any
// other status or an unreadable PDF; a failed transfer as network_error.
// `time_limit`, when set, bounds the request.
[[nodiscard]] std::expected<Page, ContextRefusalReason> read_page(
    http::Runtime& runtime, const http::Client& client, const std::string& url,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// The text kept of a page: the readable text of HTML, the first bytes of
// anything else, both at most `limit` bytes on a character boundary.
[[nodiscard]] std::expected<DocumentText, ContextRefusalReason> page_source_text(
    const Page& page, std::size_t limit = kSourceTextLimit);

// The results page address of `query`: the engine's "/html/" with "q".
[[nodiscard]] std::string results_url(std::string_view query, const EngineHosts& hosts = {});

struct SearchHooks {
  // Whether the grant the search runs under is still usable.
  std::function<bool()> grant_live;
  // The positions of the results to read, from the results' hosts.
  std::function<std::vector<std::size_t>(std::span<const std::string>)> select;
  // The current time as the bundle writes it (UTC with +00:00).
  std::function<std::string()> now_text{};
};

struct SearchSettings {
  EngineHosts hosts{};
  std::chrono::milliseconds whole_limit{60000};
  // Tests only: production passes none.
  http::ClientTestSeams seams{};
  // Tests only: the time the bundle writes when the hooks give none.
  std::function<std::string()> now_text{};
};

[[nodiscard]] std::expected<SearchBundle, ContextRefusalReason> search(
    std::string_view query, const SearchHooks& hooks, const SearchSettings& settings = {});

}  // namespace kova::integrations::web
