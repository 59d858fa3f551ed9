#include "kova/core/naming.h"

#include <array>
#include <cstddef>
#include <optional>

#include "kova/base/utf8.h"
#include "kova/core/text.h"

namespace kova::core {
namespace {

// Latin text of the lower-case Cyrillic letters U+0430 "а" to U+0451 "ё".
constexpr char32_t kCyrillicFirst = U'а';
constexpr std::array<std::string_view, 34> kCyrillic = {
    "a",  "b", "v", "g", "d", "e", "zh", "z",   // а б в г д е ж з
    "i",  "i", "k", "l", "m", "n", "o",  "p",   // и й к л м н о п
    "r",  "s", "t", "u", "f", "h", "c",  "ch",  // р с т у ф х ц ч
    "sh", "",  "",  "i", "",  "e", "yu", "ya",  // ш щ ъ ы ь э ю я
    "",   "e",                                  // ѐ ё
};

// Ranks of a match, best first.
constexpr int kRankEqual = 0;
constexpr int kRankContained = 1;
constexpr int kRankSkeleton = 2;

constexpr std::size_t kMinNameLength = 3;

bool is_vowel(char32_t c) {
  return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y';
}

}  // namespace

std::string normalize_name(std::string_view text) {
  const std::string lower = to_lower(text);
  std::string out;
  for (char32_t c : base::utf8::Scalars(lower)) {
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      out.push_back(static_cast<char>(c));
    } else if (c >= kCyrillicFirst && c < kCyrillicFirst + kCyrillic.size()) {
      out.append(kCyrillic[c - kCyrillicFirst]);
    }
  }
  return out;
}

std::string skeleton(std::string_view normalized) {
  std::string out;
  std::optional<char32_t> last;  // the last character written
  auto emit = [&](char32_t c) {
    if (is_vowel(c) || last == c) return;
    base::utf8::append(out, c);
    last = c;
  };
  bool after_c = false;  // a "c" seen and not yet written
  for (char32_t c : base::utf8::Scalars(normalized)) {
    if (after_c) {
      after_c = false;
      if (c == U'h') {
        emit(U'h');
        continue;
      }
      emit(U'k');
    }
    if (c == U'c') {
      after_c = true;
      continue;
    }
    emit(c);
  }
  if (after_c) emit(U'k');
  return out;
}

const std::string* match_name(std::string_view query, std::span<const std::string> candidates) {
  const std::string normalized_query = normalize_name(query);
  if (normalized_query.size() < kMinNameLength) return nullptr;
  const std::string query_skeleton = skeleton(normalized_query);

  const std::string* best = nullptr;
  int best_rank = 0;
  std::size_t best_length = 0;
  for (const std::string& candidate : candidates) {
    const std::string normalized = normalize_name(candidate);
    if (normalized.size() < kMinNameLength) continue;
    int rank;
    if (normalized_query == normalized) {
      rank = kRankEqual;
    } else if (normalized_query.find(normalized) != std::string::npos) {
      rank = kRankContained;
    } else if (const std::string outline = skeleton(normalized);
               !outline.empty() && query_skeleton.find(outline) != std::string::npos) {
      rank = kRankSkeleton;
    } else {
      continue;
    }
    if (best == nullptr || rank < best_rank ||
        (rank == best_rank && normalized.size() > best_length)) {
      best = &candidate;
      best_rank = rank;
      best_length = normalized.size();
    }
  }
  return best;
}

}  // namespace kova::core
