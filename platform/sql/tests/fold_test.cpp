#include "kova/sql/index/fold.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/sql/index/stem.h"

namespace kova::sql::index {
namespace {

TEST(FoldIndexText, FullLowerCasePerCharacterThenYo) {
  struct Case {
    const char* name;
    std::string text;
    std::string folded;
  };
  const Case cases[] = {
      {"ё becomes е", "Ёлка ЁЛКА ёлка", "елка елка елка"},
      {"Russian capitals", "Привет, МИР!", "привет, мир!"},
      {"white space and punctuation stay", "  a\t«Б»\n", "  a\t«б»\n"},
      {"a lone capital sigma is σ", "Σ", "σ"},
      {"a final capital sigma is still σ (no context)", "ΟΔΟΣ ΟΔΟΣ.", "οδοσ οδοσ."},
      {"a small final sigma stays", "οδός", "οδός"},
      {"dotted capital I maps to two characters", "İstanbul", "i\u0307stanbul"},
      {"dotless i is kept", "ı", "ı"},
      {"plain I is i in every locale", "I", "i"},
      {"capital sharp s", "\u1E9E", "ß"},
      {"sharp s is not expanded", "Straße", "straße"},
      {"title-case digraph", "\u01C5", "\u01C6"},
      {"combining marks are kept, not composed", "Е\u0308лка", "е\u0308лка"},
      {"precomposed accents are kept", "ÉTÉ", "été"},
      {"a character outside the basic plane", "\U00010400", "\U00010428"},
      {"ill-formed bytes become U+FFFD",
       "a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fold_index_text(c.text), c.folded);
  }
}

// The mapping is the root locale's whatever the process's default locale is:
// Turkish would drop the dot of İ, Lithuanian would keep one over ì.
TEST(FoldIndexText, IgnoresTheDefaultLocale) {
  const std::string saved = uloc_getDefault();
  for (const char* locale : {"tr_TR", "lt_LT", "el_GR"}) {
    SCOPED_TRACE(locale);
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale, &status);
    ASSERT_FALSE(U_FAILURE(status));
    EXPECT_EQ(fold_index_text("İI\u00CCΣ"), "i\u0307iìσ");
  }
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault(saved.c_str(), &status);
}

TEST(FoldTerms, WordsPrefixesAndLimits) {
  std::string twenty;
  std::vector<std::string> first_sixteen;
  for (int i = 0; i < 20; ++i) {
    // Seven letters whose first five differ from word to word.
    const std::string word = std::string("ab") + static_cast<char>('a' + i) + "cdef";
    twenty += word + " ";
    if (i < 16) first_sixteen.push_back(word.substr(0, 5));
  }
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"the worked example", "Купил ёлку и игрушки к Новому году", {"купил", "игруш", "новом"}},
      {"only short words", "я и ты", {}},
      {"one stem for three forms", "работа работы работе", {"работ"}},
      {"ё in a query", "Ёжик", {"ежик"}},
      {"short words kept when no long one", "дом Дома кот дом", {"дом", "дома", "кот"}},
      {"a long word drops the short ones", "кот дом собака ель", {"собак"}},
      {"at most sixteen", twenty, first_sixteen},
      {"digits are word characters", "2024 год", {"2024", "год"}},
      {"a long number is cut", "1234567 ab", {"12345"}},
      {"underscore separates", "снег_дождь", {"дождь"}},
      {"punctuation separates", "e-mail,сайт", {"mail", "сайт"}},
      {"combining marks separate words", "Е\u0308лка", {"лка"}},
      {"dotted capital I splits off", "İstanbul", {"stanb"}},
      {"letters of any script", "ΟΔΟΣ 東京タワ", {"οδοσ", "東京タワ"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fold::terms(c.query), c.terms);
  }
}

// With Snowball's stemmer a word is searched by its stem, which its other
// endings hold too; a stem is cut as a word is, and a stem of fewer than
// three letters searches the word.
TEST(FoldTerms, WordsBySnowballStems) {
  struct Case {
    std::string query;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"ключах", {"ключ"}},
      {"ключей", {"ключ"}},
      {"Ключом", {"ключ"}},
      {"ключи", {"ключ"}},
      {"куртке", {"куртк"}},
      {"игрушками", {"игруш"}},
      {"ёлку", {"елк"}},
      {"дачей", {"дач"}},
      {"еды", {"еды"}},
      {"кот", {"кот"}},
      {"keys", {"keys"}},
      {"2024", {"2024"}},
      {"ключах в куртке", {"ключ", "куртк"}},
      {"ключи ключах ключом", {"ключ"}},
      {"кот дом собакой", {"собак"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(fold::terms(c.query, russian_stem), c.terms);
  }
}

// A stemmer that gives nothing (as when the library is missing), a stem too
// short or one that does not begin the word: the word is searched as before.
TEST(FoldTerms, AStemOnlyReplacesTheWordItBegins) {
  const fold::WordStem odd = [](std::string_view word) -> std::optional<std::string> {
    if (word == "ключах") return "кл";
    if (word == "ключом") return "замок";
    if (word == "куртке") return "курт";
    return std::nullopt;
  };
  struct Case {
    fold::WordStem stem;
    std::string query;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {nullptr, "ключах в куртке", {"ключа", "куртк"}},
      {odd, "ключах", {"ключа"}},
      {odd, "ключом", {"ключо"}},
      {odd, "Куртке", {"курт"}},
      {odd, "ключей", {"ключе"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(fold::terms(c.query, c.stem), c.terms);
  }
}

// Whatever the user typed, the expression is quoted terms joined by OR.
TEST(MatchExpression, QuotesEveryTerm) {
  struct Case {
    std::vector<std::string> terms;
    std::string expression;
  };
  const Case cases[] = {
      {{}, ""},
      {{"купил"}, "\"купил\""},
      {{"купил", "игруш", "новом"}, "\"купил\" OR \"игруш\" OR \"новом\""},
      {{"a\"b"}, "\"a\"\"b\""},
      {{"\""}, "\"\"\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(match_expression(c.terms), c.expression);
  }
}

}  // namespace
}  // namespace kova::sql::index
