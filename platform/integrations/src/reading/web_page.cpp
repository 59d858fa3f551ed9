// The web pages' readers, in the reader program: a results page's sources
// and a page's text, through the HTML parser.
#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "kova/base/byte_words.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/http/web.h"
#include "kova/integrations/web.h"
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

}  // namespace kova::integrations::web
