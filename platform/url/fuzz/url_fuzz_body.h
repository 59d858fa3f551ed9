// The properties the URL fuzz target checks on every input, shared with the
// test that replays the seed corpus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/url/form.h"
#include "kova/url/url.h"

namespace kova::url::fuzz {

namespace detail {

inline std::optional<std::string> check_round_trip(const std::expected<Url, ParseError>& parsed,
                                                   std::string_view what) {
  if (!parsed) return std::nullopt;
  const std::string href = parsed->href();
  const std::expected<Url, ParseError> again = Url::parse(href);
  if (!again) {
    return std::string(what) + ": the serialisation \"" + href + "\" does not parse (" +
           std::string(message(again.error())) + ")";
  }
  if (again->href() != href) {
    return std::string(what) + ": \"" + href + "\" parses to \"" + again->href() + "\"";
  }
  if (*again != *parsed) return std::string(what) + ": \"" + href + "\" parses to another URL";
  return std::nullopt;
}

}  // namespace detail

// A description of the first property `text` breaks, or none:
// - a URL parsed from the text, alone or against a fixed base, serialises
//   to a text that parses back to the same URL and the same text;
// - the form-urlencoded pairs of the text serialise to a text whose pairs
//   are the same.
inline std::optional<std::string> check_text(std::string_view text) {
  if (auto failure = detail::check_round_trip(Url::parse(text), "alone")) return failure;
  static const Url base = *Url::parse("https://user:pw@example.com:8443/a/b/c?q=1#f");
  if (auto failure = detail::check_round_trip(Url::parse(text, &base), "against a base")) {
    return failure;
  }
  const FormPairs pairs = form_parse(text);
  if (form_parse(form_serialize(pairs)) != pairs) return "form pairs change after a round trip";
  return std::nullopt;
}

}  // namespace kova::url::fuzz
