#include "work_lane_text.h"

#include <algorithm>
#include <cstdio>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"
#include "kova/node_host/escape_control_chars.h"

namespace kova::node_host {

std::string escape_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const base::utf8::Decoded decoded = base::utf8::decode(text, at);
    const char32_t c = decoded.scalar;
    const bool control = decoded.valid && (c < 0x20 || (c >= 0x7F && c <= 0x9F));
    if (!control) {
      out.append(text.substr(at, decoded.length));
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else {
      char code[16];
      std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
      out += code;
    }
    at += decoded.length;
  }
  return out;
}

}  // namespace kova::node_host

namespace kova::node_host::work_lane_text {
namespace {

bool word_character(char32_t c) noexcept {
  return c == U'_' ||
         (c < 0x80 &&
          ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))) ||
         base::unicode::is_alphabetic(c) || base::unicode::is_numeric(c);
}

}  // namespace

std::optional<std::vector<std::string>> item_texts(std::span<const std::uint16_t> indexes,
                                                   std::span<const std::string> items) {
  std::vector<std::string> texts;
  texts.reserve(indexes.size());
  for (const std::uint16_t index : indexes) {
    if (index >= items.size()) return std::nullopt;
    texts.push_back(items[index]);
  }
  return texts;
}

std::vector<const std::string*> candidate_items(std::span<const std::uint16_t> indexes,
                                                std::span<const std::string> items,
                                                std::span<const std::string> candidates) {
  std::vector<const std::string*> found;
  for (const std::uint16_t index : indexes) {
    if (index >= items.size()) continue;
    if (std::ranges::find(candidates, items[index]) != candidates.end()) {
      found.push_back(&items[index]);
    }
  }
  return found;
}

std::vector<std::string> quoted_items(std::span<const std::string> items) {
  std::vector<std::string> quoted;
  quoted.reserve(items.size());
  for (const std::string& item : items) {
    quoted.push_back("«" + escape_control_chars(item) + "»");
  }
  return quoted;
}

std::vector<std::string> search_words(std::string_view text) {
  constexpr std::size_t kWords = 3;
  constexpr std::size_t kShortestWordBytes = 3;
  std::vector<std::string> words;
  std::size_t start = 0;
  const auto close_word = [&](std::size_t end) {
    if (words.size() < kWords && end - start >= kShortestWordBytes) {
      words.push_back(core::to_lower(text.substr(start, end - start)));
    }
  };
  std::size_t at = 0;
  while (at < text.size() && words.size() < kWords) {
    const base::utf8::Decoded decoded = base::utf8::decode(text, at);
    if (!decoded.valid || !word_character(decoded.scalar)) {
      close_word(at);
      start = at + decoded.length;
    }
    at += decoded.length;
  }
  close_word(at);
  return words;
}

std::string display_path(std::string_view relative) {
  std::string path(relative);
  std::ranges::replace(path, '\\', '/');
  return path;
}

}  // namespace kova::node_host::work_lane_text
