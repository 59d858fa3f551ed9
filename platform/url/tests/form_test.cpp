#include "kova/url/form.h"

#include <gtest/gtest.h>

namespace kova::url {
namespace {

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
  };
  for (const Case& c : cases) EXPECT_EQ(form_serialize(c.pairs), c.text);
}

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(form_parse(c.text), c.pairs);
  }
}

}  // namespace
}  // namespace kova::url
