// The reading properties the JSON fuzz target checks on every input, shared
// with the test that replays the seed corpus, so that a crash found by the
// fuzzer becomes a corpus file and an ordinary test failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/base/try.h"
#include "kova/json/text_reader.h"
#include "kova/json/value.h"

namespace kova::json::fuzz {

// A description of the first property `text` breaks, or none:
// - an accepted text, written back compactly, reads back as an equal value
//   and writes the same text again;
// - skipping the value accepts exactly the texts that parse, with the same
//   error for the others;
// - the strict reading accepts only texts that parse, to the same value, and
//   refuses a parsed text only for a repeated key.
inline std::optional<std::string> check_text(std::string_view text) {
  const std::expected<JsonValue, Error> parsed = parse_json(text);

  TextReader skipper(text);
  const std::expected<void, Error> skipped = [&]() -> std::expected<void, Error> {
    TRY(skipper.skip_value());
    return skipper.finish();
  }();
  if (parsed.has_value() != skipped.has_value()) {
    return "skip_value and parse_json disagree on acceptance";
  }
  if (!parsed && parsed.error() != skipped.error()) {
    return "skip_value refused with \"" + skipped.error().text() + "\", parse_json with \"" +
           parsed.error().text() + "\"";
  }

  const std::expected<StrictJsonValue, Error> strict = StrictJsonValue::parse(text);
  if (strict && !parsed) return "the strict reading accepted a text that does not parse";
  if (strict && strict->value() != *parsed) return "the strict reading gave another value";
  if (!strict && parsed && strict.error().message() != "duplicate JSON object key") {
    return "the strict reading refused a parsed text with \"" + strict.error().text() + "\"";
  }

  if (!parsed) return std::nullopt;
  const std::string written = to_json_text(*parsed);
  const std::expected<JsonValue, Error> reread = parse_json(written);
  if (!reread) return "the written text \"" + written + "\" is refused: " + reread.error().text();
  if (*reread != *parsed) return "the written text \"" + written + "\" reads as another value";
  if (to_json_text(*reread) != written) return "writing \"" + written + "\" again differs";
  return std::nullopt;
}

}  // namespace kova::json::fuzz
