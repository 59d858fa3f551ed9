/*
 * Checks the form format in both directions with tables of inputs and exact results: pairs to
 * text, text to pairs, plain percent-decoding, and the lookup of one value by name. The lookup is
 * also compared with a search through the parsed pairs, so the two ways of reading a form can't
 * drift apart.
 */
#include "kova/url/form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kova::url {
namespace {

// Of the punctuation, "*-._" stays as it is. The ill-formed byte 0xFF is written as the encoded
// U+FFFD.
TEST(FormUrlencoded, SerialisesPairs) {
  struct Case {
    FormPairs pairs;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"q", "a b"}}, "q=a+b"},
      {{{"a", "1"}, {"b", ""}}, "a=1&b="},
      {{{"k", "*-._~!'()+&=%/"}}, "k=*-._%7E%21%27%28%29%2B%26%3D%25%2F"},
      {{{"кот", "пёс"}}, "%D0%BA%D0%BE%D1%82=%D0%BF%D1%91%D1%81"},
      {{{"abcdefgh ijklmnop~qrstuvwx\xFFyz", "1 2"}},
       "abcdefgh+ijklmnop%7Eqrstuvwx%EF%BF%BDyz=1+2"},
  };
  for (const Case& c : cases) EXPECT_EQ(form_serialize(c.pairs), c.text);
}

// Empty pieces between '&' are skipped, and a piece splits at its first '='. A '+' becomes a space
// but "%2B" a plus, and incomplete or non-hex escapes stay as typed.
TEST(FormUrlencoded, ParsesPairs) {
  struct Case {
    const char* text;
    FormPairs pairs;
  };
  const Case cases[] = {
      {"", {}},
      {"a=1&b=x+y", {{"a", "1"}, {"b", "x y"}}},
      {"&&a&=b&c=d=e", {{"a", ""}, {"", "b"}, {"c", "d=e"}}},
      {"%41%zz%4=%e2%82%ac", {{"A%zz%4", "€"}}},
      {"bad=%ff", {{"bad", "\xEF\xBF\xBD"}}},
      {"p=%2B+", {{"p", "+ "}}},
      {"a+b%2Bc%%41%4g+%41%", {{"a b+c%A%4g A%", ""}}},
      {"++=%", {{"  ", "%"}}},
      {"x=%E2%82&y=%e2%82%ac%e2%82%ac%e2%82%ac", {{"x", "\xEF\xBF\xBD"}, {"y", "€€€"}}},
      {"abcdefghijklmnop%41%4", {{"abcdefghijklmnopA%4", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(form_parse(c.text), c.pairs);
  }
}

// Only "%" and two hexadecimal digits change; '+' and ill-formed UTF-8 stay.
TEST(FormUrlencoded, PercentDecodesBytes) {
  struct Case {
    const char* bytes;
    const char* decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"a+b%2Bc%%41%4g+%41%", "a+b+c%A%4g+A%"},
      {"%", "%"},
      {"%4", "%4"},
      {"%e2%82%AC%ff", "\xE2\x82\xAC\xFF"},
      {"abcdefghijklmnop%41%4", "abcdefghijklmnopA%4"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.bytes), c.decoded) << c.bytes;
}

// The value of the first pair of the name, as form_parse gives it.
TEST(FormUrlencoded, FindsTheFirstValueOfAName) {
  struct Case {
    const char* text;
    const char* name;
    std::optional<std::string> value;
  };
  // Names are compared decoded and with regard to case. A name without '=' has an empty value,
  // which differs from nullopt for a missing name.
  const Case cases[] = {
      {"", "a", std::nullopt},
      {"a=1&a=2", "a", "1"},
      {"b=1&a=x+y%21", "a", "x y!"},
      {"ab=1&a", "a", ""},
      {"&&a&=b", "", "b"},
      {"%61=1&a=2", "a", "1"},
      {"a+b=1&a%20b=2", "a b", "1"},
      {"u=%ff&v=%e2%82%ac", "v", "€"},
      {"u=%ff", "u", "\xEF\xBF\xBD"},
      {"a=1", "A", std::nullopt},
      {"c=d=e", "c", "d=e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.name);
    EXPECT_EQ(form_value(c.text, c.name), c.value);
    std::optional<std::string> parsed;
    for (const auto& [name, value] : form_parse(c.text)) {
      if (name == c.name) {
        parsed = value;
        // Stops at the first match, since a name may occur more than once.
        break;
      }
    }
    EXPECT_EQ(form_value(c.text, c.name), parsed);
  }
}

}  // namespace
}  // namespace kova::url
