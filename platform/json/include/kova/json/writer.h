// The compact JSON writer: no white space anywhere, members in the order
// they are written, text escaped byte by byte:
//   "  -> \"     \  -> \\     0x08 -> \b   0x09 -> \t   0x0A -> \n
//   0x0C -> \f   0x0D -> \r   other 0x00..0x1F -> \u00xx (lower-case hex)
// Every other byte ("/", 0x7F, all of UTF-8 from 0x80 up) is copied as is.
//
//   std::string out;
//   JsonWriter w(out);
//   w.begin_object();
//   w.key("title");  w.string("Купить хлеб");
//   w.key("tags");   w.begin_array(); w.u64(1); w.null(); w.end_array();
//   w.end_object();
//   // out == R"({"title":"Купить хлеб","tags":[1,null]})"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova::json {

// Appends the escaped form of `text` (no quotes around it).
void append_escaped(std::string& out, std::string_view text);
// Appends `text` as a JSON string: quote, escaped text, quote.
void append_string(std::string& out, std::string_view text);

// Writes values into `out`, placing the commas. Writing cannot fail; the
// caller keeps the calls well nested (a key before each object member).
// The settings-file layout of a compact JSON text (as JsonWriter writes it):
// every member and element on a line of its own, indented by two spaces per
// level, one space after each colon, the closing bracket on its own line at
// the indentation of the line that opened it, and no line feed at the end.
// An empty object or array stays "{}" or "[]". String contents are copied
// unchanged.
//
//   indented(R"({"a":1,"b":[true]})")  // "{\n  \"a\": 1,\n  \"b\": [\n    true\n  ]\n}"
[[nodiscard]] std::string indented(std::string_view compact);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  // The member key; the next call writes its value.
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

  void null();
  void boolean(bool value);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  // Finite values in the shortest round-trip layout (append_f64); null otherwise.
  void f64(double value);
  void f32(float value);
  void string(std::string_view text);
  // A value already rendered as compact JSON, copied unchanged.
  void raw(std::string_view json);

  [[nodiscard]] std::string& out() noexcept { return out_; }

 private:
  // Writes "," when a value or key follows another in the same container.
  void separate();
  // Writes the bracket that opens or closes a container, and enters or
  // leaves its level.
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  // One entry per open container: true once it holds an element or member.
  // The first 64 levels are bits of `filled_`, the level of bit `depth_ - 1`
  // innermost; deeper ones go to `deeper_`, so that a writer of the usual
  // depths allocates nothing.
  static constexpr std::size_t kInlineLevels = 64;
  std::uint64_t filled_ = 0;
  std::size_t depth_ = 0;
  std::vector<bool> deeper_;
  bool after_key_ = false;
};

}  // namespace kova::json
