// The application/x-www-form-urlencoded format: query strings and form
// bodies as lists of name-value pairs.
//
//   kova::url::form_serialize({{"q", "кот и пёс"}});  // "q=%D0%BA%D0%BE%D1%82+%D0%B8+..."
//   kova::url::form_parse("a=1&b=x+y");             // {{"a", "1"}, {"b", "x y"}}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Pairs in order, "name=value" joined by '&': spaces become '+', bytes
// outside ASCII alphanumerics and "*-._" are percent-encoded.
[[nodiscard]] std::string form_serialize(const FormPairs& pairs);

// Splits on '&' (empty pieces skipped) and the first '=', turns '+' into a
// space and percent-decodes; ill-formed UTF-8 after decoding becomes U+FFFD.
[[nodiscard]] FormPairs form_parse(std::string_view text);

// The value of the first pair form_parse gives `name` for, decoded alike;
// none when no pair has that name. Only names are decoded on the way.
[[nodiscard]] std::optional<std::string> form_value(std::string_view text, std::string_view name);

// `bytes` percent-decoded: "%" followed by two hexadecimal digits becomes
// that byte, every other byte stays.
[[nodiscard]] std::string percent_decode(std::string_view bytes);

}  // namespace kova::url
