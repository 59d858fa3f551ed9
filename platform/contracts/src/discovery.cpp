/*
 * Checks a discovery query against size limits and ordering rules. Query::valid runs the checks in
 * turn, stops at the first failure and does not say which field failed; optional fields that are
 * absent pass.
 */
#include "kova/contracts/discovery.h"

#include <string_view>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::contracts::discovery {

namespace {

bool path_fits(const std::string& path) noexcept {
  return path.size() <= kMaxPathBytes;
}

bool cursor_valid(const DiscoveryCursor& cursor) noexcept {
  return std::visit(
      [](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, NameCursor>) {
          return path_fits(c.name) && path_fits(c.path);
        } else if constexpr (std::is_same_v<T, RelevanceCursor>) {
          // A relevance cursor also carries a rank, which must not exceed the largest allowed.
          return path_fits(c.path) && c.rank <= kMaxRank;
        } else {
          return path_fits(c.path);
        }
      },
      cursor.value);
}

bool extension_valid(std::string_view extension) noexcept {
  if (extension.size() > kMaxExtensionBytes) return false;
  std::size_t pos = 0;
  while (pos < extension.size()) {
    const base::utf8::Decoded d = base::utf8::decode(extension, pos);
    // Length is counted in bytes, but characters are checked as decoded scalars, so non-ASCII
    // letters pass while a dot or broken UTF-8 fails. An empty extension passes.
    if (!d.valid) return false;
    const char32_t c = d.scalar;
    const bool ascii_alnum =
        (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    if (!ascii_alnum && !base::unicode::is_alphabetic(c) && !base::unicode::is_numeric(c)) {
      return false;
    }
    pos += d.length;
  }
  return true;
}

}  // namespace

bool Query::valid() const noexcept {
  if (text.size() > kMaxTextBytes) return false;
  if (cursor && !cursor_valid(*cursor)) return false;
  // Equal times are refused, whereas equal sizes below are accepted: 5 to 5 is a valid size range.
  if (modified_from && modified_to && !(*modified_from < *modified_to)) return false;
  if (extension && !extension_valid(*extension)) return false;
  if (folder && folder->size() > kMaxPathBytes) return false;
  if (min_size && max_size && *min_size > *max_size) return false;
  return true;
}

}  // namespace kova::contracts::discovery
