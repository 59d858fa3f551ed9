/*
 * Runs a web search and gathers the results, with the text of a chosen few pages, into one bundle.
 * The results page is fetched and parsed first, then a hook picks sources by their hosts, and the
 * picked pages are read one after another through the same read_page. A single deadline, set
 * before the client is built, covers all of it. A page that cannot be read leaves its reason in
 * its own source, while a revoked grant, a bad choice or the passed deadline ends the whole search
 * without a bundle.
 */
#include "kova/integrations/web_search.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/wall_clock.h"
#include "kova/http/web.h"
#include "kova/integrations/outside_reader.h"

namespace kova::integrations::web {
namespace {

using Reason = ContextRefusalReason;
using Clock = std::chrono::steady_clock;

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded, so the prefix must be given in lower case. "Text/HTML; charset=utf-8"
// starts with "text/html".
bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower_ascii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// A header value of visible ASCII and tabs only.
bool visible_header(std::string_view value) {
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7e.
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

// Encodes byte by byte, so a UTF-8 character becomes several escapes: "c++ й" gives
// "c%2B%2B+%D0%B9".
void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // Without the unsigned type, a byte such as 0xD0 could be negative and index kHex out of its
    // range.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

std::string now_rfc3339() { return contracts::format_utc_rfc3339(contracts::wall_clock_now()); }

// The search's running state: its client, its deadline and its hooks.
class WebSearchRun {
 public:
  // Keeps references to the runtime, client and hooks, so all three must outlive the run.
  WebSearchRun(http::Runtime& runtime, const http::Client& client, const SearchHooks& hooks,
               Clock::time_point deadline)
      : runtime_(runtime), client_(client), hooks_(hooks), deadline_(deadline) {}

  std::expected<SearchBundle, Reason> run(std::string_view query, const EngineHosts& hosts) {
    if (!live()) return std::unexpected(Reason::Revoked);
    const auto address = http::public_url(results_url(query, hosts));
    if (!address) return std::unexpected(Reason::Unavailable);
    const auto results = fetch(address->href());
    if (!results) return std::unexpected(results.error());
    if (!results->html) return std::unexpected(Reason::Unavailable);
    auto parsed = outside::results(results->text, hosts);
    if (!parsed) return std::unexpected(parsed.error());
    std::vector<Source> sources = std::move(*parsed);

    // One entry for each source, in the same order, since the hook answers with indexes. A source
    // without a host gets an empty string to keep the places aligned.
    std::vector<std::string> source_hosts;
    source_hosts.reserve(sources.size());
    for (const Source& source : sources) {
      const auto url = url::Url::parse(source.url);
      source_hosts.push_back(url && url->host() ? *url->host() : std::string());
    }
    // Without a select hook no page is read, and the bundle holds the results alone.
    const std::vector<std::size_t> chosen = hooks_.select ? hooks_.select(source_hosts)
                                                          : std::vector<std::size_t>{};
    // The whole choice is checked before the first page is fetched. With five sources, {5} is out
    // of range and {1, 1} is refused at the second 1.
    if (chosen.size() > kSourcesRead) return std::unexpected(Reason::Denied);
    std::set<std::size_t> seen;
    for (const std::size_t index : chosen) {
      if (index >= sources.size() || !seen.insert(index).second) {
        return std::unexpected(Reason::Denied);
      }
    }

    for (const std::size_t index : chosen) {
      // The grant can be withdrawn while a page is being read, so it is asked again before each
      // page and once more after the last.
      if (!live()) return std::unexpected(Reason::Revoked);
      if (Clock::now() >= deadline_) return std::unexpected(Reason::TimedOut);
      read_source(sources[index]);
      // Looks at the flag, not the source's error, because one slow page may time out while the
      // search still has time.
      if (timed_out_) return std::unexpected(Reason::TimedOut);
    }
    if (!live()) return std::unexpected(Reason::Revoked);
    return SearchBundle{std::move(sources), now()};
  }

 private:
  bool live() const { return !hooks_.grant_live || hooks_.grant_live(); }
  std::string now() const { return hooks_.now_text ? hooks_.now_text() : now_rfc3339(); }

  std::expected<Page, Reason> fetch(const std::string& url) {
    // Rounds down to whole milliseconds, so 0.6 ms left counts as none and no request is made.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) {
      timed_out_ = true;
      return std::unexpected(Reason::TimedOut);
    }
    auto page = read_page(runtime_, client_, url, left);
    // A timeout ends the search only if the deadline has really passed; otherwise it stays the
    // error of this one page.
    if (!page && page.error() == Reason::TimedOut && Clock::now() >= deadline_) timed_out_ = true;
    return page;
  }

  // Fills the source only after every step has succeeded. On failure it sets the error alone, and
  // the address and snippet from the results page remain.
  void read_source(Source& source) {
    const auto address = http::public_url(source.url);
    if (!address) {
      source.error = Reason::Denied;
      return;
    }
    auto page = fetch(address->href());
    if (!page) {
      source.error = page.error();
      return;
    }
    auto text = page_source_text(*page);
    if (!text) {
      source.error = text.error();
      return;
    }
    if (text->text.empty()) {
      source.error = Reason::Unavailable;
      return;
    }
    // The address after redirects replaces the one from the results page, so the source names the
    // page the text came from.
    source.url = std::move(page->url);
    source.text = std::move(text->text);
    source.retrieved_at = now();
    source.truncated = text->truncated;
  }

  http::Runtime& runtime_;
  const http::Client& client_;
  const SearchHooks& hooks_;
  Clock::time_point deadline_;
  bool timed_out_ = false;
};

}  // namespace

// Fetches one page and returns its decoded text with its final address. The checks run from the
// status to the type, size and address, and the body is decoded only after them.
std::expected<Page, ContextRefusalReason> read_page(
    http::Runtime& runtime, const http::Client& client, const std::string& url,
    std::optional<std::chrono::milliseconds> time_limit) {
  http::Request request{.url = url,
                        .headers = {{"Accept", std::string(kPageAccept)}},
                        .body_limit = kPageBodyLimit,
                        .time_limit = time_limit};
  auto answer = client.send(runtime, request);
  if (!answer) {
    // Taken out first, because network_error would turn it into Unavailable.
    if (answer.error().kind == http::HttpErrorKind::BodyTooLarge) {
      return std::unexpected(Reason::TooLarge);
    }
    return std::unexpected(network_error(answer.error()));
  }
  const std::uint16_t status = answer->status;
  if (status == 401 || status == 403 || status == 429) return std::unexpected(Reason::Denied);
  if (status < 200 || status > 299) return std::unexpected(Reason::Unavailable);

  const std::optional<std::string> type = answer->header("Content-Type");
  if (!type || !visible_header(*type)) return std::unexpected(Reason::Denied);
  // Matching by prefix lets parameters follow the type. The full header goes to decode_body later,
  // which finds the charset in it.
  const bool html = starts_with_folded(*type, "text/html");
  const bool pdf = starts_with_folded(*type, "application/pdf");
  if (!html && !pdf && !starts_with_folded(*type, "text/plain")) {
    return std::unexpected(Reason::Denied);
  }
  if (answer->body.size() > kPageBodyLimit) return std::unexpected(Reason::TooLarge);
  // Redirects may have led elsewhere, so the address that answered is checked too, not just the
  // one requested.
  const auto final_url = http::public_url(answer->url);
  if (!final_url) return std::unexpected(Reason::Denied);

  std::string text;
  if (pdf) {
    auto read = outside::document_text(answer->body, "pdf");
    if (!read) return std::unexpected(Reason::Unavailable);
    text = std::move(read->text);
  } else {
    text = decode_body(answer->body, *type);
  }
  // Either marker refuses the page even with a 2xx status, and this holds for plain text and PDF
  // as well as HTML.
  if (text.find("anomaly.js") != std::string::npos ||
      text.find("challenge-form") != std::string::npos) {
    return std::unexpected(Reason::Denied);
  }
  return Page{std::move(text), final_url->href(), html};
}

std::expected<DocumentText, ContextRefusalReason> page_source_text(const Page& page,
                                                                    std::size_t limit) {
  if (page.html) return outside::page_text(page.text, limit);
  // The limit counts bytes, and the cut moves back to a whole character: "ййй" is 6 bytes, so a
  // limit of 5 keeps 4 and sets truncated.
  const std::string_view kept = cut_at_boundary(page.text, limit);
  return DocumentText{std::string(kept), kept.size() < page.text.size()};
}

std::string results_url(std::string_view query, const EngineHosts& hosts) {
  std::string out = "https://" + hosts.html_host + "/html/?q=";
  append_form_encoded(out, query);
  return out;
}

std::expected<SearchBundle, ContextRefusalReason> search(std::string_view query,
                                                         const SearchHooks& hooks,
                                                         const SearchSettings& settings) {
  const Clock::time_point deadline = Clock::now() + settings.whole_limit;
  // The redirect policy keeps the results page on the engine's own host, while source pages may
  // move to other public addresses.
  const auto client = http::bounded_gateway_client(
      {.redirect = redirect_policy(settings.hosts),
       .timeout = std::chrono::seconds(10),
       .connect_timeout = std::chrono::seconds(5),
       .user_agent = std::string(kPageUserAgent),
       .system_resolver = false,
       .https_only = true},
      settings.seams);
  if (!client) return std::unexpected(Reason::Unavailable);
  // The caller's hooks are const, so a copy takes the clock from the settings, and only where the
  // hooks have none.
  SearchHooks used = hooks;
  if (!used.now_text) used.now_text = settings.now_text;
  return http::run_blocking(
      [&](http::Runtime& runtime) {
        return WebSearchRun(runtime, *client, used, deadline).run(query, settings.hosts);
      },
      Reason::Unavailable);
}

}  // namespace kova::integrations::web
