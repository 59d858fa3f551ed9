#pragma once

// What the outside reader (outside_reader.cpp) and its program
// (reader/kova_doc_reader.cpp) send each other over their one socket: a
// request of one kind with its fields, then, from the program, the answer;
// each goes with its length first, and more requests may follow. Numbers
// are 8 bytes, little-endian; a text is its length and its bytes.
//
//   request: kind, then per kind
//     Document: extension, bytes
//     Page:     limit, page
//     Results:  host, html host, page
//     Letter:   raw letter
//   answer, after its length and whether the program ends after it (1) or
//   reads on (0): 0 and the value, or 1 and the error's number
//     Document, Page: truncated (0 or 1), text
//     Results:        count, then per source: id, title, url, snippet
//     Letter:         text

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::integrations::outside::frames {

enum class Kind : std::uint8_t { Document = 1, Page = 2, Results = 3, Letter = 4 };

// The longest request the program reads: the largest document and room for
// its fields.
inline constexpr std::size_t kRequestLimit = (std::size_t{8} << 20) + 65536;

class Writer {
 public:
  void number(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  void text(std::string_view value) {
    number(value.size());
    out_.append(value);
  }
  void reserve(std::size_t size) { out_.reserve(size); }
  [[nodiscard]] std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads fields in order; a field past the end leaves the reader failed and
// answers zero or empty text.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  std::uint64_t number() {
    if (in_.size() < 8) {
      failed_ = true;
      in_ = {};
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[i])) << (8 * i);
    }
    in_.remove_prefix(8);
    return value;
  }
  std::string_view text() {
    const std::uint64_t size = number();
    if (failed_ || size > in_.size()) {
      failed_ = true;
      in_ = {};
      return {};
    }
    const std::string_view value = in_.substr(0, size);
    in_.remove_prefix(size);
    return value;
  }
  // Whether every field was there and nothing follows them.
  [[nodiscard]] bool complete() const noexcept { return !failed_ && in_.empty(); }

 private:
  std::string_view in_;
  bool failed_ = false;
};

// The answer to one request, read in this process: the reader program's
// work.
[[nodiscard]] std::string answer(std::string_view request);

}  // namespace kova::integrations::outside::frames
