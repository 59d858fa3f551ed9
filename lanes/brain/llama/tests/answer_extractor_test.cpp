// The streamed answer extractor over event streams sliced as they may arrive.
#include "kova/llama/answer_extractor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace answer_extractor_test {

using kova::llama::AnswerExtractor;

// A data line carrying `content` (already JSON-encoded, or null).
std::string data(const std::string& content, const std::string& after_colon = " ") {
  // The line ends in a single LF, so a caller that wants the blank line between events adds it.
  // `content` goes in verbatim and must already be valid JSON: data("null") gives data:
  // {"choices":[{"delta":{"content":null}}]}. An empty `after_colon` makes the form with no space
  // after the colon.
  return "data:" + after_colon + R"({"choices":[{"delta":{"content":)" + content + "}}]}\n";
}

struct Result {
  std::vector<std::string> pieces;
  std::string content;
};

// A `slice` of 0 feeds the whole stream in one call; any other value cuts it into that many bytes
// per call, which may fall inside a key, an escape or a UTF-8 sequence.
Result run(const std::string& stream, std::size_t limit = 1800, std::size_t slice = 0) {
  Result result;
  // Each piece is copied into a string of its own, so the vector records where the extractor cut
  // the answer as well as its text.
  AnswerExtractor extractor(limit,
                            [&](std::string_view piece) { result.pieces.emplace_back(piece); });
  if (slice == 0) {
    extractor.feed(stream);
  } else {
    // substr clamps at the end of the stream, so the last slice may be shorter.
    for (std::size_t at = 0; at < stream.size(); at += slice)
      extractor.feed(stream.substr(at, slice));
  }
  result.content = extractor.content();
  return result;
}

TEST(AnswerExtractor, HandsOutTheAnswerPieceByPieceWhateverTheSlicing) {
  // Two layers of JSON are in play. The last delta decodes to lo\n"} with the backslash still in
  // it, and only decoding the answer string turns that escape into a line feed.
  const std::string stream = data(R"("{")") + "\n" + data(R"("\"ans")") +
                             data(R"("wer\": \"Hel")") + data(R"("lo\\n\"}")") + "data: [DONE]\n";
  for (std::size_t slice : {0U, 1U, 7U}) {
    SCOPED_TRACE(slice);
    const Result result = run(stream, 1800, slice);
    // The first two deltas give no piece because the key is still incomplete. At every slicing the
    // pieces follow the data lines, not the feed calls.
    EXPECT_EQ(result.pieces, (std::vector<std::string>{"Hel", "lo\n"}));
    // The content keeps the escape as it was written, while the piece above has it decoded.
    EXPECT_EQ(result.content, "{\"answer\": \"Hello\\n\"}");
  }
}

TEST(AnswerExtractor, Cases) {
  struct Case {
    const char* name;
    std::string stream;
    // Counted in characters, not bytes: a limit of 5 lets through five Cyrillic letters, which are
    // ten bytes in UTF-8.
    std::size_t limit;
    std::vector<std::string> pieces;
    // Content goes on growing after the answer has ended or reached its limit, as "more" shows,
    // but not after the end marker, and an unreadable line adds nothing to it.
    std::string content;
  };
  const Case cases[] = {
      {"another first key",
       data(R"("{\"reply\":\"hi\",\"answer\":\"x\"}")"),
       1800,
       {},
       R"({"reply":"hi","answer":"x"})"},
      {"escaped e acute",
       data(R"("{\"answer\":\"caf\\u00e9\"}")"),
       1800,
       {"café"},
       R"({"answer":"caf\u00e9"})"},
      {"surrogate pair split over lines",
       data(R"("{\"answer\":\"a\\ud83d")") + data(R"("\\ude00b\"}")"),
       1800,
       {"a", "😀b"},
       R"({"answer":"a\ud83d\ude00b"})"},
      {"lone low surrogate ends the answer",
       data(R"("{\"answer\":\"a\\ude00b\"}")"),
       1800,
       {"a"},
       R"({"answer":"a\ude00b"})"},
      {"unknown escape ends the answer",
       data(R"("{\"answer\":\"a\\xb\"}")"),
       1800,
       {"a"},
       R"({"answer":"a\xb"})"},
      {"answer limit",
       data(R"("{\"answer\":\"абвгдежз\"}")") + data(R"("more")"),
       5,
       {"абвгд"},
       R"({"answer":"абвгдежз"}more)"},
      {"CR LF line ends",
       "data: " + std::string(R"({"choices":[{"delta":{"content":"{\"answer\":\"ok\"}"}}]})") +
           "\r\n\r\ndata: [DONE]\r\n",
       1800,
       {"ok"},
       R"({"answer":"ok"})"},
      {"end marker without a space",
       data(R"("{\"answer\":\"a")") + "data:[DONE]\n" + data(R"("b\"}")"),
       1800,
       {"a"},
       R"({"answer":"a)"},
      {"ignored lines",
       "event: delta\n: keep-alive\ndata\ndata: not json\n" + data("null") +
           data(R"("{\"answer\":\"x\"}")", ""),
       1800,
       {"x"},
       R"({"answer":"x"})"},
      {"first choice only",
       R"(data: {"choices":[{"delta":{"content":"{\"answer\":\"1"}},{"delta":{"content":"2"}}]})"
       "\n",
       1800,
       {"1"},
       R"({"answer":"1)"},
      {"a later choice that is no choice object makes the line unreadable",
       R"(data: {"choices":[{"delta":{"content":"{\"answer\":\"1"}},7]})"
       "\n" +
           data(R"("{\"answer\":\"2\"}")"),
       1800,
       {"2"},
       R"({"answer":"2"})"},
      {"a later delta content that is no text makes the line unreadable",
       R"(data: {"choices":[{"delta":{"content":"{\"answer\":\"1"}},{"delta":{"content":2}}]})"
       "\n",
       1800,
       {},
       ""},
      {"a choice without a delta or with null content adds nothing",
       R"(data: {"choices":[{"index":0}]})"
       "\n" +
           data("null") + data(R"("{\"answer\":\"x\"}")"),
       1800,
       {"x"},
       R"({"answer":"x"})"},
      {"final line without LF is not read",
       data(R"("{\"answer\":\"a\"}")") + data(R"("zz")").substr(0, 30),
       1800,
       {"a"},
       R"({"answer":"a"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = run(c.stream, c.limit);
    EXPECT_EQ(result.pieces, c.pieces);
    EXPECT_EQ(result.content, c.content);
  }
}

}  // namespace answer_extractor_test
