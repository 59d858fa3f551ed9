#include "speech_text.h"

#include <cstddef>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/voice.h"
#include "kova/node_host/host_ops.h"

namespace kova::node_host {

std::optional<std::string> prepare_speech_text(std::string_view text) {
  using contracts::voice::is_canonical_speech;
  using contracts::voice::kMaxSpeechChars;
  if (is_canonical_speech(text)) return std::string(text);

  // Words split at every control and white-space character, each of which
  // the flattening made one space.
  const std::string flat = flatten_control_whitespace(base::utf8::to_valid(text));
  std::string words;
  bool gap = false;
  for (const char c : flat) {
    if (c == ' ') {
      gap = true;
      continue;
    }
    if (gap && !words.empty()) words.push_back(' ');
    gap = false;
    words.push_back(c);
  }
  if (base::utf8::count_up_to(words, kMaxSpeechChars) <= kMaxSpeechChars) {
    if (is_canonical_speech(words)) return words;
  } else {
    std::string_view cut = base::utf8::first_chars(words, kMaxSpeechChars);
    const std::size_t space = cut.rfind(' ');
    if (space != std::string_view::npos && space > 0) cut = cut.substr(0, space);
    cut = base::unicode::trim_end(cut);
    if (is_canonical_speech(cut)) return std::string(cut);
  }
  const std::string_view plain =
      base::unicode::trim(base::utf8::first_chars(words, kMaxSpeechChars));
  if (is_canonical_speech(plain)) return std::string(plain);
  return std::nullopt;
}

}  // namespace kova::node_host
