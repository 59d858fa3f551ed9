// Reads a streamed chat completion as it arrives: joins the chunks' content
// into the model's whole output and, at the same time, pulls the text of the
// "answer" member out of that partial JSON, escapes decoded, so that it can
// be shown or spoken while the model still writes.
//
//   AnswerExtractor extractor(1800, [&](std::string_view piece) { show(piece); });
//   for (each received slice) extractor.feed(slice);
//   std::string output = std::move(extractor).take_content();
//
// Event lines are "data: " + {"choices":[{"delta":{"content":...}}]}, ended
// by "data: [DONE]". Each data line hands out at most one piece, and all
// pieces together hold at most the answer limit in characters. Only an
// object whose first key is exactly "answer" yields text. The extractor
// never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kova::llama {

class AnswerExtractor {
 public:
  using Sink = std::function<void(std::string_view)>;

  AnswerExtractor(std::size_t answer_limit, Sink sink);

  // One slice of the response body; may call the sink.
  void feed(std::string_view bytes);

  // The joined content of every chunk so far.
  [[nodiscard]] const std::string& content() const noexcept { return content_; }
  [[nodiscard]] std::string take_content() && { return std::move(content_); }
  [[nodiscard]] std::size_t handed_out() const noexcept { return handed_out_; }

 private:
  enum class State : std::uint8_t {
    ExpectObject,
    ExpectKey,
    InKey,
    KeyClosed,
    ExpectColon,
    ExpectValue,
    InValue,
    Done
  };
  enum class Escape : std::uint8_t { Plain, Backslash, Hex, HighBackslash, HighU, LowHex };

  void take_line();
  void parse_delta(std::string_view delta);
  void step(char32_t c);
  void step_value(char32_t c);
  void produce(char32_t c);

  std::size_t answer_limit_;
  Sink sink_;
  std::string line_;
  bool ended_ = false;
  std::string content_;
  State state_ = State::ExpectObject;
  std::size_t key_position_ = 0;
  Escape escape_ = Escape::Plain;
  std::uint32_t digits_ = 0;  // the value of the digits collected so far
  std::uint8_t digit_count_ = 0;
  std::uint32_t high_ = 0;  // a high surrogate waiting for its pair
  std::size_t handed_out_ = 0;
  std::string piece_;  // the characters produced from the current delta
};

}  // namespace kova::llama
