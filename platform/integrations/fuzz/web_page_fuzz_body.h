// The properties the web page fuzz target checks on every input, shared
// with the test that replays the seed corpus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/base/utf8.h"
#include "kova/http/web.h"
#include "kova/integrations/web.h"
#include "markup.h"

namespace kova::integrations::web::fuzz {

inline std::optional<std::string> check_text(const DocumentText& text, std::size_t limit) {
  if (text.text.size() > limit) return "page_text passed its limit";
  if (!base::utf8::is_valid(text.text)) return "page_text gave ill-formed UTF-8";
  if (text.text.starts_with(' ') || (!text.truncated && text.text.ends_with(' '))) {
    return "page_text left a space at an end";
  }
  if (text.text.find("  ") != std::string::npos) return "page_text joined words by two spaces";
  return std::nullopt;
}

// The nesting limit at a depth short inputs reach: the fuzzer's inputs stay
// shorter than the markup that passes the real limit, so the scan is also
// run against a low one, stopping early and then starting over on the same
// memory, and must keep its verdicts ordered.
inline std::optional<std::string> check_nesting(std::string_view page) {
  const bool shallow = markup::nesting_within(page, 8);
  if (shallow && !markup::nesting_within(page)) {
    return "nesting_within passed a low limit but not the real one";
  }
  return std::nullopt;
}

// A description of the first property `bytes` breaks, or none: decoded
// bodies are well-formed UTF-8; the nesting scan orders its verdicts;
// results are at most ten, numbered from 1, bounded, public and distinct;
// page text keeps its limit and single spaces; a fitted bundle keeps its
// budget.
inline std::optional<std::string> check_page(std::string_view bytes) {
  const std::string cp1251 = decode_body(bytes, "text/html; charset=windows-1251");
  if (!base::utf8::is_valid(cp1251)) return "decode_body gave ill-formed windows-1251 text";
  const std::string page = decode_body(bytes, "text/html");
  if (!base::utf8::is_valid(page)) return "decode_body gave ill-formed UTF-8";
  if (auto failure = check_nesting(page)) return failure;

  const EngineHosts hosts{.host = "engine.example.net", .html_host = "html.engine.example.net"};
  // One parse serves every reading below; parse_results and page_text are
  // the same readings of a tree of their own.
  const ParsedPage parsed(page);
  auto sources = parsed.results(hosts);
  if (sources) {
    if (sources->size() > kResultsAccepted) return "parse_results kept more than ten results";
    for (std::size_t i = 0; i < sources->size(); ++i) {
      const Source& source = (*sources)[i];
      if (source.id != i + 1) return "parse_results numbered its results out of order";
      if (source.title.size() > kTitleLimit || source.snippet.size() > kSnippetLimit) {
        return "parse_results kept a title or snippet over its limit";
      }
      if (!base::utf8::is_valid(source.title) || !base::utf8::is_valid(source.snippet)) {
        return "parse_results cut a title or snippet inside a character";
      }
      const auto checked = http::public_url(source.url);
      if (!checked || checked->href() != source.url)
        return "parse_results kept an unchecked address";
      for (std::size_t j = 0; j < i; ++j) {
        if ((*sources)[j].url == source.url) return "parse_results kept a duplicate address";
      }
      if (source.text || source.retrieved_at || source.error || source.truncated) {
        return "parse_results filled a field the search run fills";
      }
    }
    auto bundle = bundle_within_budget(*sources, "2026-01-01T00:00:00+00:00", 600);
    if (bundle && bundle_json_len(*bundle) > 600) return "bundle_within_budget passed its budget";
  } else if (sources.error() != ContextRefusalReason::Denied &&
             sources.error() != ContextRefusalReason::Unavailable) {
    return "parse_results refused with another reason";
  }
  for (const std::size_t limit : {std::size_t{16}, std::size_t{5000}}) {
    const auto text = parsed.text(limit);
    if (!text) {
      if (text.error() != ContextRefusalReason::Unavailable)
        return "page_text refused with another reason";
      continue;
    }
    if (auto failure = check_text(*text, limit)) return failure;
  }
  return std::nullopt;
}

}  // namespace kova::integrations::web::fuzz
