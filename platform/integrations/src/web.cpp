#include "kova/integrations/web.h"

#include <gumbo.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "kova/base/ascii.h"
#include "kova/base/byte_words.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/settings.h"
#include "kova/http/web.h"
#include "kova/json/writer.h"
#include "kova/url/form.h"
#include "markup.h"

namespace kova::integrations::web {
namespace {

namespace utf8 = base::utf8;
using Reason = ContextRefusalReason;

constexpr std::string_view kChallengeMarkers[] = {"anomaly.js", "challenge-form"};
constexpr std::string_view kNoResultMarker = "result--no-result";
constexpr std::string_view kRedirectTarget = "uddg";
constexpr std::string_view kLeftOutTags = "nav,svg,form,head,style,script,footer,noscript";

bool is_left_out(const markup::Node* element) {
  switch (element->v.element.tag) {
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_NOSCRIPT:
      return true;
    case GUMBO_TAG_UNKNOWN: {
      // By the name it was written with.
      static const auto left_out = markup::compile(kLeftOutTags);
      return markup::matches(*left_out, element);
    }
    default:
      return false;
  }
}

// The UTF-8 of each windows-1251 byte, by ICU's converter, whose table maps
// every byte as the WHATWG index does (0x98 included, to U+0098). The code
// page has one character per byte and no state, so bytes convert alone.
struct Cp1251Table {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> lengths{};
};

Cp1251Table cp1251_table() {
  Cp1251Table table;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open("windows-1251", &status),
                                                               &ucnv_close);
  const bool usable = U_SUCCESS(status) && converter;
  for (int byte = 0; byte < 256; ++byte) {
    std::string out;
    const char in = static_cast<char>(byte);
    if (!usable) {
      // No converter: the ASCII half stays, the rest cannot be told apart.
      utf8::append(out, byte < 0x80 ? static_cast<char32_t>(byte) : utf8::kReplacement);
    } else {
      std::array<UChar, 4> units{};
      status = U_ZERO_ERROR;
      const int32_t count =
          ucnv_toUChars(converter.get(), units.data(), units.size(), &in, 1, &status);
      for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) utf8::append(out, units[i]);
    }
    std::copy(out.begin(), out.end(), table.bytes[byte].begin());
    table.lengths[byte] = static_cast<std::uint8_t>(out.size());
  }
  return table;
}

std::string decode_windows_1251(std::string_view body) {
  static const Cp1251Table table = cp1251_table();
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::string out;
  // Three bytes at most for each, and room for the last one's whole entry;
  // the room is not filled beforehand.
  out.resize_and_overwrite(body.size() * 3 + 1, [&](char* const data, std::size_t) {
    char* to = data;
    const auto put = [&](std::uint64_t byte) {
      std::memcpy(to, table.bytes[byte].data(), table.bytes[byte].size());
      to += table.lengths[byte];
    };
    std::size_t pos = 0;
    // Eight bytes a round: the ASCII half maps to itself, so a word of it
    // is copied at once; a word with any other byte goes byte by byte
    // through the table, written out rather than looped over, since under
    // coverage every test of a loop is a call.
    for (; body.size() - pos >= sizeof(std::uint64_t); pos += sizeof(std::uint64_t)) {
      const std::uint64_t word = base::byte_words::load_word(body.data() + pos, 8);
      if ((word & kHighBits) == 0) {
        std::memcpy(to, body.data() + pos, sizeof word);
        to += sizeof word;
        continue;
      }
      put(word & 0xFF);
      put((word >> 8) & 0xFF);
      put((word >> 16) & 0xFF);
      put((word >> 24) & 0xFF);
      put((word >> 32) & 0xFF);
      put((word >> 40) & 0xFF);
      put((word >> 48) & 0xFF);
      put(word >> 56);
    }
    for (; pos < body.size(); ++pos) put(static_cast<unsigned char>(body[pos]));
    return static_cast<std::size_t>(to - data);
  });
  return out;
}

void write_source(json::JsonWriter& w, const Source& source) {
  w.begin_object();
  w.key("id");
  w.u64(source.id);
  w.key("title");
  w.string(source.title);
  w.key("url");
  w.string(source.url);
  w.key("snippet");
  w.string(source.snippet);
  w.key("text");
  if (source.text) {
    w.string(*source.text);
  } else {
    w.null();
  }
  w.key("retrievedAt");
  if (source.retrieved_at) {
    w.string(*source.retrieved_at);
  } else {
    w.null();
  }
  w.key("error");
  if (source.error) {
    w.raw(json::to_json(*source.error));
  } else {
    w.null();
  }
  w.key("truncated");
  w.boolean(source.truncated);
  w.end_object();
}

// The target of one result's title link, or none when the result is skipped.
std::optional<std::string> result_address(std::string_view href, const EngineHosts& hosts) {
  std::string absolute = href.starts_with("//") ? "https:" + std::string(href) : std::string(href);
  auto parsed = url::Url::parse(absolute);
  if (!parsed) return std::nullopt;
  if (parsed->host() && (*parsed->host() == hosts.host || *parsed->host() == hosts.html_host)) {
    if (!parsed->query()) return std::nullopt;
    const std::optional<std::string> target = url::form_value(*parsed->query(), kRedirectTarget);
    if (!target) return std::nullopt;
    parsed = url::Url::parse(*target);
    if (!parsed) return std::nullopt;
  }
  auto checked = http::public_url(std::move(*parsed));
  if (!checked) return std::nullopt;
  return checked->href();
}

struct ResultSelectors {
  markup::Selector result;
  markup::Selector title;
  markup::Selector snippet;
};

std::optional<ResultSelectors> result_selectors() {
  auto result = markup::compile(".result");
  auto title = markup::compile(".result__a");
  auto snippet = markup::compile(".result__snippet");
  if (!result || !title || !snippet) return std::nullopt;
  return ResultSelectors{std::move(*result), std::move(*title), std::move(*snippet)};
}

// `text` cut as cut_at_boundary cuts it, in place.
std::string cut_text(std::string text, std::size_t limit) {
  text.resize(cut_at_boundary(text, limit).size());
  return text;
}

bool is_challenge(std::string_view page) {
  for (std::string_view marker : kChallengeMarkers) {
    if (utf8::find_text(page, marker) != std::string_view::npos) return true;
  }
  return false;
}

// The results of a page that is no challenge, from its tree (none when it
// was nested too deep to parse).
std::expected<std::vector<Source>, Reason> results_of(std::string_view page,
                                                      const markup::Document* document,
                                                      const EngineHosts& hosts) {
  static const auto selectors = result_selectors();
  if (document == nullptr || !selectors) return std::unexpected(Reason::Unavailable);

  std::vector<Source> accepted;
  // The title links of the results examined: a link met again names an
  // address skipped or kept already, and is skipped unread. One for each
  // result examined at most, held in place.
  std::array<std::string_view, kResultsExamined> links;
  std::size_t link_count = 0;
  std::size_t examined = 0;
  markup::walk(document->root(), [&](const markup::Node* node) {
    if (examined == kResultsExamined || accepted.size() == kResultsAccepted) return false;
    if (!markup::is_element(node) || !markup::matches(selectors->result, node)) return true;
    ++examined;
    const markup::Node* link = markup::first_match(node, selectors->title);
    if (link == nullptr) return true;
    auto href = markup::attribute(link, "href");
    const auto links_end = links.begin() + static_cast<std::ptrdiff_t>(link_count);
    if (!href || std::find(links.begin(), links_end, *href) != links_end) return true;
    links[link_count++] = *href;
    auto address = result_address(*href, hosts);
    if (!address) return true;
    for (const auto& source : accepted) {
      if (source.url == *address) return true;
    }
    if (accepted.empty()) accepted.reserve(kResultsAccepted);
    Source& source = accepted.emplace_back();
    source.id = static_cast<std::uint8_t>(accepted.size());
    source.title = cut_text(markup::concatenated_text(link), kTitleLimit);
    source.url = std::move(*address);
    if (const markup::Node* snippet = markup::first_match(node, selectors->snippet)) {
      source.snippet = cut_text(markup::concatenated_text(snippet), kSnippetLimit);
    }
    return true;
  });
  if (accepted.empty() && utf8::find_text(page, kNoResultMarker) == std::string_view::npos) {
    return std::unexpected(Reason::Unavailable);
  }
  return accepted;
}

// The ASCII characters base::unicode::is_white_space takes, and the others.
constexpr base::byte_words::AsciiSet kAsciiWhite = [] {
  base::byte_words::AsciiSet white = 0;
  for (char32_t c = 0; c < 0x80; ++c) {
    if (base::unicode::is_white_space(c)) {
      white = base::byte_words::with_byte(white, static_cast<unsigned char>(c));
    }
  }
  return white;
}();
constexpr base::byte_words::AsciiSet kAsciiWord = ~kAsciiWhite;

// The element whose text a page gives: its main content, or the whole
// page when it marks none; null when that lies in a part left out.
const markup::Node* content_of(const markup::Document& document) {
  const markup::Node* root = document.root();
  static const auto content = markup::compile("main,article,[role=main]");
  if (const markup::Node* found = markup::first_match(document.root(), *content)) root = found;

  for (const markup::Node* above = root; above != nullptr; above = above->parent) {
    if (markup::is_element(above) && is_left_out(above)) return nullptr;
  }
  return root;
}

// The most room a page's text takes at once.
constexpr std::size_t kTextRoom = std::size_t{64} << 10;

// The text below `root` (from content_of), at most `limit` bytes.
DocumentText text_of(const markup::Node* root, std::size_t limit) {
  if (root == nullptr) return DocumentText{};
  DocumentText out;
  bool full = false;
  markup::walk(root, [&](const markup::Node* node) {
    if (full) return false;
    if (markup::is_element(node)) return !is_left_out(node);
    if (!markup::is_text(node)) return false;
    const std::string_view text = markup::text(node);
    using base::byte_words::find_in_set;
    // Scalar by scalar, as utf8::Scalars steps, but ASCII runs of white
    // space and of word go a word of bytes at a time: only a scalar past
    // ASCII is decoded to tell whether it is white space.
    const auto white_at = [&](std::size_t at, std::size_t& length) {
      const utf8::Decoded decoded = utf8::decode(text, at);
      length = decoded.length;
      return base::unicode::is_white_space(decoded.scalar);
    };
    std::size_t pos = 0;
    while (!full) {
      pos = find_in_set(text, pos, kAsciiWord, 1);
      if (pos == text.size()) break;
      std::size_t length = 1;
      if (static_cast<unsigned char>(text[pos]) >= 0x80 && white_at(pos, length)) {
        pos += length;
        continue;
      }
      const std::size_t start = pos;
      while (true) {
        pos = find_in_set(text, pos, kAsciiWhite, 1);
        if (pos == text.size() || static_cast<unsigned char>(text[pos]) < 0x80 ||
            white_at(pos, length)) {
          break;
        }
        pos += length;
      }
      if (out.text.empty()) {
        // Room for the text up to its limit at once, rather than room grown
        // and copied some ten times over.
        out.text.reserve(std::min(limit, kTextRoom) + 1);
      } else {
        out.text += ' ';
      }
      out.text += text.substr(start, pos - start);
      if (out.text.size() > limit) {
        out.text.resize(cut_at_boundary(out.text, limit).size());
        out.truncated = true;
        full = true;
      }
    }
    return false;
  });
  return out;
}

}  // namespace

std::string_view cut_at_boundary(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && !utf8::is_char_boundary(text, cut)) --cut;
  return text.substr(0, cut);
}

std::string decode_body(std::string_view body, std::string_view content_type) {
  // Names in any case, compared without a lowered copy.
  std::string_view charset = "utf-8";
  std::string_view rest = content_type;
  constexpr std::string_view kCharset = "charset=";
  while (true) {
    const std::size_t semicolon = rest.find(';');
    std::string_view part = base::unicode::trim(rest.substr(0, semicolon));
    if (base::iequals_ascii(part.substr(0, kCharset.size()), kCharset)) {
      part.remove_prefix(kCharset.size());
      while (!part.empty() && (part.front() == '\'' || part.front() == '"')) part.remove_prefix(1);
      while (!part.empty() && (part.back() == '\'' || part.back() == '"')) part.remove_suffix(1);
      charset = part;
      break;
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  if (base::iequals_ascii(charset, "windows-1251") || base::iequals_ascii(charset, "cp1251")) {
    return decode_windows_1251(body);
  }
  // Well-formed runs are copied whole, their ASCII checked by words.
  return utf8::to_valid(body);
}

ContextRefusalReason network_error(const http::HttpError& error) noexcept {
  return error.kind == http::HttpErrorKind::Timeout ? Reason::TimedOut : Reason::Unavailable;
}

std::expected<std::vector<Source>, ContextRefusalReason> parse_results(std::string_view page,
                                                                       const EngineHosts& hosts) {
  if (is_challenge(page)) return std::unexpected(Reason::Denied);
  const auto document = markup::Document::parse(page);
  return results_of(page, document ? &*document : nullptr, hosts);
}

std::expected<DocumentText, ContextRefusalReason> page_text(std::string_view page,
                                                            std::size_t limit) {
  const auto document = markup::Document::parse(page);
  if (!document) return std::unexpected(Reason::Unavailable);
  return text_of(content_of(*document), limit);
}

struct ParsedPage::Tree {
  markup::Document document;
  const markup::Node* content;  // content_of(document), found once for every limit
};

ParsedPage::ParsedPage(std::string_view page) : page_(page) {
  if (auto document = markup::Document::parse(page)) {
    const markup::Node* content = content_of(*document);
    tree_ = std::make_unique<const Tree>(Tree{std::move(*document), content});
  }
}

ParsedPage::ParsedPage(ParsedPage&&) noexcept = default;
ParsedPage& ParsedPage::operator=(ParsedPage&&) noexcept = default;
ParsedPage::~ParsedPage() = default;

std::expected<std::vector<Source>, ContextRefusalReason> ParsedPage::results(
    const EngineHosts& hosts) const {
  if (is_challenge(page_)) return std::unexpected(Reason::Denied);
  return results_of(page_, tree_ ? &tree_->document : nullptr, hosts);
}

std::expected<DocumentText, ContextRefusalReason> ParsedPage::text(std::size_t limit) const {
  if (!tree_) return std::unexpected(Reason::Unavailable);
  return text_of(tree_->content, limit);
}

http::RedirectDecision redirect_guard(const url::Url& next, std::span<const url::Url> visited,
                                      const EngineHosts& hosts) {
  const http::RedirectDecision follow{http::RedirectDecision::Action::Follow, {}};
  const http::RedirectDecision refuse{http::RedirectDecision::Action::Fail,
                                      std::string(kRedirectDenied)};
  auto target = http::public_url(next.href());
  if (visited.empty()) return target ? follow : refuse;
  if (visited.size() > kRedirectsFollowed || !target) return refuse;
  const auto& first_host = visited.front().host();
  if (first_host && *first_host == hosts.html_host && target->host() != first_host) return refuse;
  return follow;
}

http::CustomRedirects redirect_policy(EngineHosts hosts) {
  return http::CustomRedirects{std::make_shared<const http::RedirectDecider>(
      [hosts = std::move(hosts)](const http::RedirectStep& step) {
        return redirect_guard(step.target, step.visited, hosts);
      })};
}

std::string bundle_json(const SearchBundle& bundle) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("sources");
  w.begin_array();
  for (const auto& source : bundle.sources) write_source(w, source);
  w.end_array();
  w.key("searchedAt");
  w.string(bundle.searched_at);
  w.end_object();
  return out;
}

std::size_t bundle_json_len(const SearchBundle& bundle) {
  return bundle_json(bundle).size();
}

std::optional<SearchBundle> bundle_within_budget(std::vector<Source> sources,
                                                 std::string searched_at, std::size_t budget) {
  SearchBundle bundle{std::move(sources), std::move(searched_at)};
  auto fits = [&] { return bundle_json_len(bundle) <= budget; };
  bool fit = fits();
  while (!fit) {
    auto last = std::find_if(bundle.sources.rbegin(), bundle.sources.rend(),
                             [](const Source& source) { return source.text.has_value(); });
    if (last == bundle.sources.rend()) break;
    std::string taken = std::move(*last->text);
    last->text.reset();
    std::size_t n = taken.size();
    while (n >= 2) {
      n /= 2;
      while (n > 0 && !utf8::is_char_boundary(taken, n)) --n;
      last->text = taken.substr(0, n);
      last->truncated = true;
      if (fits()) break;
    }
    if (last->text && last->text->empty()) last->text.reset();
    last->truncated = true;
    fit = fits();
  }
  if (fit) return bundle;
  // Sources go from the end. The JSON of the first `kept` is that of none,
  // each of theirs and a comma between two: each source is written once.
  std::size_t length = bundle_json_len(SearchBundle{{}, bundle.searched_at});
  std::vector<std::size_t> upto{length};  // upto[n]: the length with the first n
  for (const Source& source : bundle.sources) {
    std::string one;
    json::JsonWriter w(one);
    write_source(w, source);
    length += one.size() + (upto.size() > 1 ? 1 : 0);
    upto.push_back(length);
  }
  std::size_t kept = bundle.sources.size();
  while (upto[kept] > budget) {
    if (kept < 2) return std::nullopt;
    --kept;
  }
  bundle.sources.erase(bundle.sources.begin() + static_cast<std::ptrdiff_t>(kept),
                       bundle.sources.end());
  return bundle;
}

}  // namespace kova::integrations::web
