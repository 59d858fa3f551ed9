/*
 * Tests the conversation history through remember, turns, to_json and from_json. The limits pinned
 * here are three exchanges, meaning six turns, and 32768 text bytes in all; older exchanges leave
 * as whole pairs to make room. The JSON tests write a history, read it back and compare the two,
 * and feed hand-written JSON to the reader to fix what it accepts.
 */
#include "kova/conversation/history.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace history_test {

using kova::conversation::ConversationHistory;
using kova::conversation::ConversationRole;
using kova::conversation::ConversationTurn;

// The numbered texts show which exchanges are still there after older ones were dropped. They are
// a few bytes each, so with small counts the limit on exchanges acts before the byte limit.
ConversationHistory with_exchanges(int count) {
  ConversationHistory history;
  for (int i = 1; i <= count; ++i) {
    EXPECT_TRUE(history.remember("вопрос " + std::to_string(i), "ответ " + std::to_string(i)));
  }
  return history;
}

// A refused exchange must neither be added nor push out older ones, so each case starts from two
// exchanges and compares with a copy.
TEST(ConversationHistory, RememberRefusesBlankOrOversizedExchangesUnchanged) {
  struct Case {
    const char* name;
    std::string user;
    std::string assistant;
    bool accepted;
  };
  // Blank includes Unicode spaces such as U+3000 and U+00A0, not just ASCII ones. The size limit
  // applies to both texts together: 16384 + 16384 = 32768 is accepted, one byte more is refused.
  const std::vector<Case> cases = {
      {"blank user", " \n\t\u3000", "ответ", false},
      {"empty assistant", "вопрос", "", false},
      {"blank assistant", "вопрос", "\u00a0\r\n", false},
      {"16384 and 16384 bytes", std::string(16'384, 'u'), std::string(16'384, 'a'), true},
      {"16384 and 16385 bytes", std::string(16'384, 'u'), std::string(16'385, 'a'), false},
  };
  for (const auto& c : cases) {
    ConversationHistory history = with_exchanges(2);
    const ConversationHistory before = history;
    EXPECT_EQ(history.remember(c.user, c.assistant), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(history, before) << c.name;
    }
  }
}

TEST(ConversationHistory, KeepsTheNewestExchangesWithinTheLimits) {
  // Four exchanges would be eight turns; the oldest pair goes, so the list starts at the second
  // question.
  const ConversationHistory four = with_exchanges(4);
  ASSERT_EQ(four.turns().size(), 6u);
  EXPECT_EQ(four.turns().front(), (ConversationTurn{ConversationRole::User, "вопрос 2"}));
  EXPECT_EQ(four.turns().back(), (ConversationTurn{ConversationRole::Assistant, "ответ 4"}));

  ConversationHistory full = with_exchanges(2);
  // 16,000 + 16,768 = 32768 bytes fill the whole limit, so both earlier exchanges have to leave.
  ASSERT_TRUE(full.remember(std::string(16'000, 'u'), std::string(16'768, 'a')));
  ASSERT_EQ(full.turns().size(), 2u);  // the exchange of exactly 32768 bytes stands alone
  EXPECT_EQ(full.turns()[0].text.size(), 16'000u);

  ConversationHistory large = with_exchanges(1);
  ASSERT_TRUE(large.remember(std::string(10'000, 'u'), std::string(10'000, 'a')));
  ASSERT_TRUE(large.remember(std::string(6'000, 'u'), std::string(6'000, 'a')));
  EXPECT_EQ(large.turns().size(), 6u);  // 32,000 bytes with the first exchange
  // The first exchange is 26 bytes (14 + 12 in UTF-8), so all four would total 26 + 20,000 +
  // 12,000 + 701 = 32,727 bytes and still fit. It leaves because a fourth exchange is one too
  // many.
  ASSERT_TRUE(large.remember("x", std::string(700, 'y')));
  EXPECT_EQ(large.turns().size(), 6u);  // 32,701 bytes: only the first exchange had to go
  EXPECT_EQ(large.turns()[0].text.size(), 10'000u);
}

TEST(ConversationHistory, JsonKeepsTextsByteForByte) {
  ConversationHistory history;
  // Holds what an encoder could easily change: outer spaces, quotes, a slash, a backslash, control
  // characters and Cyrillic.
  ASSERT_TRUE(history.remember("  Привет, \"Кова\"/ \\ \x01\x1f\x7f ", "\tЗдравствуй!\n\b\f\r"));
  const auto text = history.to_json();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"([{"role":"user","text":"  Привет, \"Кова\"/ \\ \u0001\u001f)"
                   "\x7f"
                   R"( "},{"role":"assistant","text":"\tЗдравствуй!\n\b\f\r"}])");
  EXPECT_EQ(ConversationHistory::from_json(*text), history);
  EXPECT_EQ(ConversationHistory{}.to_json(), "[]");
}

// The reader is flexible about the form of a turn but strict about its content. One bad turn
// refuses the whole text, even when the other turn is valid.
TEST(ConversationHistory, FromJsonRefusesEveryFault) {
  const std::string user = R"({"role":"user","text":"a"})";
  const std::string assistant = R"({"role":"assistant","text":"b"})";
  const std::string pair = user + "," + assistant;
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  const std::vector<Case> cases = {
      {"empty array", " [ ] \n", true},
      {"one exchange", "[" + pair + "]", true},
      {"array turns and variant roles",
       R"([["user","a"],{"x":1,"text":"b","role":{"assistant":null}}])", true},
      {"three exchanges", "[" + pair + "," + pair + "," + pair + "]", true},
      {"wrong order", "[" + assistant + "," + user + "]", false},
      {"one turn", "[" + user + "]", false},
      {"eight turns", "[" + pair + "," + pair + "," + pair + "," + pair + "]", false},
      {"trailing character", "[" + pair + "]x", false},
      {"not an array", "{}", false},
      {"not JSON", "[" + pair, false},
      {"other role", R"([{"role":"system","text":"a"},)" + assistant + "]", false},
      {"role of another case", R"([{"role":"User","text":"a"},)" + assistant + "]", false},
      {"repeated role", R"([{"role":"user","role":"user","text":"a"},)" + assistant + "]", false},
      {"repeated text", R"([{"role":"user","text":"a","text":"a"},)" + assistant + "]", false},
      {"missing text", R"([{"role":"user"},)" + assistant + "]", false},
      {"text not a string", R"([{"role":"user","text":1},)" + assistant + "]", false},
      {"array turn of three", R"([["user","a",1],)" + assistant + "]", false},
      {"variant role with a value", R"([{"role":{"user":1},"text":"a"},)" + assistant + "]", false},
      {"blank text", R"([{"role":"user","text":" \n"},)" + assistant + "]", false},
      {"blank by escape", R"([{"role":"user","text":"\u3000"},)" + assistant + "]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConversationHistory::from_json(c.text).has_value(), c.read) << c.name;
  }
  // Index 2 is the case with array turns and variant roles; a case inserted above it would shift
  // the index.
  const auto variant = ConversationHistory::from_json(cases[2].text);
  ASSERT_TRUE(variant.has_value());
  EXPECT_EQ(variant->turns()[1], (ConversationTurn{ConversationRole::Assistant, "b"}));
}

// The text goes in without escaping, so callers must pass characters that are already valid inside
// a JSON string. The escape test below depends on this.
std::string turn_json(std::string_view role, const std::string& text) {
  return R"({"role":")" + std::string(role) + R"(","text":")" + text + R"("})";
}

TEST(ConversationHistory, FromJsonTakesTheByteLimitsOfTheTexts) {
  // 32768 text bytes in all pass, one more does not; one text alone likewise.
  const auto history_of = [](std::size_t first, std::size_t second) {
    return "[" + turn_json("user", std::string(first, 'u')) + "," +
           turn_json("assistant", std::string(second, 'a')) + "]";
  };
  EXPECT_TRUE(ConversationHistory::from_json(history_of(16'384, 16'384)).has_value());
  EXPECT_FALSE(ConversationHistory::from_json(history_of(16'384, 16'385)).has_value());
  EXPECT_FALSE(ConversationHistory::from_json(history_of(1, 32'768)).has_value());
  // A text written with escapes counts its decoded bytes.
  std::string escaped;
  // Each round adds six characters of JSON that decode to one byte. With the leading x the user
  // text is 8,193 bytes decoded but 49,153 as written; adding 24,575 for the assistant gives
  // exactly 32768, so counting the written form would refuse it.
  for (int i = 0; i < 8'192; ++i) escaped += "\\u0001";
  const std::string padded = "[" + turn_json("user", "x" + escaped) + "," +
                             turn_json("assistant", std::string(24'575, 'a')) + "]";
  EXPECT_TRUE(ConversationHistory::from_json(padded).has_value());
  // A text above the longest that the writer could produce is not read.
  std::string too_long = history_of(1, 1);
  // The spaces go in just after the opening bracket, where JSON allows them, so the length is the
  // one thing wrong with this text.
  too_long.insert(1, std::string(kova::conversation::kMaxJsonBytes, ' '));
  EXPECT_FALSE(ConversationHistory::from_json(too_long).has_value());
}

TEST(ConversationHistory, AFullHistoryWrittenWithEscapesIsReadBack) {
  // Three exchanges totalling 32,700 bytes of quotes, line feeds and
  // Cyrillic: their JSON is well over 32768 bytes and must still be restored.
  ConversationHistory history;
  const std::string quotes(5'000, '"');
  const std::string feeds(5'900, '\n');
  std::string cyrillic;
  for (int i = 0; i < 2'725; ++i) cyrillic += "ж";  // 5,450 bytes
  // The dots and the exclamation mark are needed because a text of nothing but line feeds is blank
  // and would be refused. The three exchanges hold 10,902, 10,451 and 11,347 bytes.
  ASSERT_TRUE(history.remember(quotes, feeds + ".."));
  ASSERT_TRUE(history.remember(cyrillic, quotes + "\x01"));
  // The cut is at an even byte count, so it does not split a two-byte letter.
  ASSERT_TRUE(history.remember(feeds + "!", cyrillic.substr(0, 5'446)));
  std::size_t total = 0;
  for (const auto& turn : history.turns()) total += turn.text.size();
  ASSERT_EQ(history.turns().size(), 6u);
  ASSERT_EQ(total, 32'700u);
  const auto text = history.to_json();
  ASSERT_TRUE(text.has_value());
  EXPECT_GT(text->size(), 32'768u);
  EXPECT_EQ(ConversationHistory::from_json(*text), history);

  // The worst case: every byte written as a six-byte escape.
  ConversationHistory worst;
  // The exchanges hold 10,922, 10,922 and 10,924 bytes, exactly 32768 together, so none is
  // dropped. All but three bytes are control characters, which take 32,765 × 6 = 196,590 bytes of
  // JSON before keys and brackets. Reading this back shows that kMaxJsonBytes leaves room for it.
  ASSERT_TRUE(worst.remember("a" + std::string(5'460, '\x01'), std::string(5'461, '\x02')));
  ASSERT_TRUE(worst.remember("b" + std::string(5'460, '\x03'), std::string(5'461, '\x04')));
  ASSERT_TRUE(worst.remember("c" + std::string(5'460, '\x05'), std::string(5'463, '\x06')));
  ASSERT_EQ(worst.turns().size(), 6u);
  const auto worst_text = worst.to_json();
  ASSERT_TRUE(worst_text.has_value());
  EXPECT_EQ(ConversationHistory::from_json(*worst_text), worst);
}

TEST(ConversationHistory, RandomRememberedHistoriesComeBackFromTheirJson) {
  // A fixed seed repeats the same histories on each run of the same build, so a failing round can
  // be run again.
  std::mt19937 rng(28);
  // Characters of one to four UTF-8 bytes, appended whole so the text stays valid, and some that
  // need a JSON escape.
  const std::vector<std::string> pieces = {"a", " ", "\"", "\\", "\n", "ё", "\x01", "/", "€", "𝄞"};
  for (int round = 0; round < 200; ++round) {
    ConversationHistory history;
    // Five exchanges exceed the limit of three, so dropping is exercised as well.
    for (int exchange = 0; exchange < 5; ++exchange) {
      auto text = [&] {
        // The leading x keeps a text from being blank or empty when the random pieces are all
        // spaces or there are none.
        std::string out = "x";
        // Mostly up to 39 pieces, but about one text in eight gets 400 times as many, up to
        // 15,600, which can pass the byte limit. A refused exchange is fine here; what was kept
        // must still survive the JSON.
        const int n = static_cast<int>(rng() % 40) * (rng() % 8 == 0 ? 400 : 1);
        for (int i = 0; i < n; ++i) out += pieces[rng() % pieces.size()];
        return out;
      };
      (void)history.remember(text(), text());
    }
    const auto json = history.to_json();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(ConversationHistory::from_json(*json), history) << round;
  }
}

}  // namespace history_test
