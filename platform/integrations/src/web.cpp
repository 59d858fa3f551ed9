#include "kova/integrations/web.h"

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

namespace kova::integrations::web {
namespace {

namespace utf8 = base::utf8;
using Reason = ContextRefusalReason;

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
