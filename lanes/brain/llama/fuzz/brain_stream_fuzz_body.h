// The properties the brain stream fuzz target checks for every input: the
// answer extractor and the loopback head reader never crash, the pieces the
// extractor hands out are valid UTF-8 and never exceed the answer limit, and
// the content does not depend on how the body was sliced.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/utf8.h"
#include "kova/llama/answer_extractor.h"
#include "kova/llama/loopback_http.h"

namespace kova::llama::fuzz {

inline std::optional<std::string> check_stream_input(std::string_view input) {
  (void)parse_response_head(input);
  if (input.empty()) return std::nullopt;
  // The first byte picks the answer limit and the slice length.
  const auto control = static_cast<unsigned char>(input.front());
  const std::size_t limit = control % 64;
  const std::size_t slice = 1 + control / 64 * 7;
  const std::string_view body = input.substr(1);

  std::size_t chars = 0;
  std::string joined;
  bool invalid_piece = false;
  AnswerExtractor sliced(limit, [&](std::string_view piece) {
    if (piece.empty() || !base::utf8::is_valid(piece)) invalid_piece = true;
    chars += base::utf8::count(piece);
    joined.append(piece);
  });
  for (std::size_t at = 0; at < body.size(); at += slice) sliced.feed(body.substr(at, slice));

  std::string whole_pieces;
  AnswerExtractor whole(limit, [&](std::string_view piece) { whole_pieces.append(piece); });
  whole.feed(body);

  if (invalid_piece) return "a piece was empty or not valid UTF-8";
  if (chars > limit) return "the pieces exceed the answer limit";
  if (chars != sliced.handed_out()) return "the handed-out count differs from the pieces";
  if (sliced.content() != whole.content()) return "the content depends on the slicing";
  if (joined != whole_pieces) return "the pieces depend on the slicing";
  return std::nullopt;
}

}  // namespace kova::llama::fuzz
