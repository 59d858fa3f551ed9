// Reading the public web: the search engine's HTML results page, the text of
// the pages it finds, the redirect decision of the client that fetches them,
// and the search bundle that carries a search's outcome.
//
//   std::string page = web::decode_body(answer.body, content_type);
//   auto sources = web::parse_results(page);          // at most 10, or a refusal
//   auto text = web::page_text(page, 5000);           // web::DocumentText, or a refusal
//   auto bundle = web::bundle_within_budget(std::move(*sources), searched_at, 8000);
//
// Nothing here performs I/O or keeps state; input from the network is read
// leniently (markup by an HTML5 parser, ill-formed UTF-8 as U+FFFD, an
// address that does not parse or is not public skips its result). These
// read in the calling process: a page from the network is read through
// outside::page_text and outside::results (kova/integrations/outside_reader.h),
// which run them in the reader program within a memory and time budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/settings.h"
#include "kova/http/http.h"
#include "kova/url/url.h"

namespace kova::integrations::web {

using contracts::settings::ContextRefusalReason;

// The engine's hosts: the main host (search links, result redirects) and the
// host of its HTML results endpoint. Settings; tests pass their own.
struct EngineHosts {
  std::string host = "duckduckgo.com";
  std::string html_host = "html.duckduckgo.com";
};

inline constexpr std::size_t kResultsExamined = 30;
inline constexpr std::size_t kResultsAccepted = 10;
inline constexpr std::size_t kTitleLimit = 300;
inline constexpr std::size_t kSnippetLimit = 1000;
inline constexpr std::size_t kRedirectsFollowed = 3;
inline constexpr std::string_view kRedirectDenied = "web.redirect.denied";

// Text of at most a given number of bytes, cut on a character boundary, and
// whether more was there.
struct DocumentText {
  std::string text;
  bool truncated = false;
  friend bool operator==(const DocumentText&, const DocumentText&) = default;
};

// One search result.
struct Source {
  std::uint8_t id = 0;    // 1-based among the accepted results
  std::string title{};    // at most 300 bytes
  std::string url{};      // as public_url normalised it
  std::string snippet{};  // at most 1000 bytes; empty when the result had none
  std::optional<std::string> text{};
  std::optional<std::string> retrieved_at{};  // present with text
  std::optional<ContextRefusalReason> error{};
  bool truncated = false;
  friend bool operator==(const Source&, const Source&) = default;
};

struct SearchBundle {
  std::vector<Source> sources;
  std::string searched_at;
  friend bool operator==(const SearchBundle&, const SearchBundle&) = default;
};

// The longest prefix of `text` of at most `limit` bytes that does not split
// a character.
[[nodiscard]] std::string_view cut_at_boundary(std::string_view text, std::size_t limit) noexcept;

// The body as text by the charset its content type names: windows-1251 (also
// "cp1251") as the WHATWG index maps every byte; anything else as UTF-8 with
// each ill-formed sequence replaced by U+FFFD. Only the first charset
// parameter counts.
[[nodiscard]] std::string decode_body(std::string_view body, std::string_view content_type);

// A failed transfer as a refusal: a time-out is TimedOut, the rest Unavailable.
[[nodiscard]] ContextRefusalReason network_error(const http::HttpError& error) noexcept;

// The results page as at most 10 sources in page order: Denied for the
// engine's bot challenge, an empty list for its page of no results,
// Unavailable when the page holds neither a usable result nor that marker,
// or is nested too deep to parse.
[[nodiscard]] std::expected<std::vector<Source>, ContextRefusalReason> parse_results(
    std::string_view page, const EngineHosts& hosts = {});

// The readable text of a page: the words of the main region ("main",
// "article" or role=main, else the whole document) outside navigation,
// forms, scripts, styles, footers and the head, joined by single spaces and
// cut to `limit` bytes; Unavailable for markup nested too deep to parse.
[[nodiscard]] std::expected<DocumentText, ContextRefusalReason> page_text(std::string_view page,
                                                                          std::size_t limit);

// A page read by the HTML parser once, for both readings above: results()
// is parse_results and text(limit) page_text on the same bytes, which must
// outlive it.
class ParsedPage {
 public:
  explicit ParsedPage(std::string_view page);
  ParsedPage(ParsedPage&&) noexcept;
  ParsedPage& operator=(ParsedPage&&) noexcept;
  ~ParsedPage();

  [[nodiscard]] std::expected<std::vector<Source>, ContextRefusalReason> results(
      const EngineHosts& hosts = {}) const;
  [[nodiscard]] std::expected<DocumentText, ContextRefusalReason> text(std::size_t limit) const;

 private:
  struct Tree;
  std::string_view page_;
  std::unique_ptr<const Tree> tree_;  // null when nested too deep to parse
};

// Whether a redirect to `next` is followed, given the addresses the request
// visited so far (its own first): only to public https addresses, at most
// three times, and from the engine's results host only to that host.
[[nodiscard]] http::RedirectDecision redirect_guard(const url::Url& next,
                                                    std::span<const url::Url> visited,
                                                    const EngineHosts& hosts = {});

// redirect_guard as the client's redirect policy.
[[nodiscard]] http::CustomRedirects redirect_policy(EngineHosts hosts = {});

// The compact JSON of a bundle: {"sources":[{"id","title","url","snippet",
// "text","retrievedAt","error","truncated"}...],"searchedAt"}, absent
// values as null.
[[nodiscard]] std::string bundle_json(const SearchBundle& bundle);
// A bundle read back from its JSON, strictly: the object form (keys in any
// order, none unknown or repeated; "text", "retrievedAt" and "error" may be
// absent) or the array form (every value by position), an "id" of 0 to 255,
// an "error" that is null, a refusal's name or {"<name>": null}, and only
// white space after it. The failure says what was wrong and where.
[[nodiscard]] std::expected<SearchBundle, std::string> read_bundle(std::string_view text);
// The byte length of bundle_json; budgets are compared with it.
[[nodiscard]] std::size_t bundle_json_len(const SearchBundle& bundle);

// The bundle of `sources`, shrunk until its JSON is at most `budget` bytes:
// page texts from the last one back are halved and then removed (each
// source so touched is marked truncated), and only then sources from the
// end; none when even the first source without text does not fit.
[[nodiscard]] std::optional<SearchBundle> bundle_within_budget(std::vector<Source> sources,
                                                               std::string searched_at,
                                                               std::size_t budget);

}  // namespace kova::integrations::web
