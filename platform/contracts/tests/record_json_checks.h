// Checks shared by the JSON tests of the contract records: a read on one
// input path reported as text, the exact-text round trip, and refusal tables.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json_paths.h"
#include "kova/testkit/text.h"

namespace kova::contracts::json_test {

// Reads T from `text` along `path`: "= <written>" or the error's message
// (without the text position).
template <class T>
std::string read(Path path, std::string_view text) {
  return read_on(path, text, false, &outcome_of<T>);
}

// Reads T from the JSON text `text`: "= <written>" or the error's whole
// text, its line and column included.
template <class T>
std::string read_text(std::string_view text) {
  return read_on(Path::Text, text, true, &outcome_of<T>);
}

// Reading the JSON text `text` with `outcome` fails with `message`, stamped
// with the line-1 column just past the first `mark` in the text (where the
// reader stood when it met the fault), or with no position when `mark` is
// empty (a fault met once the text reader had handed over a buffered copy).
inline void expect_text_error_of(OutcomeFn outcome, std::string_view text, std::string_view mark,
                                 std::string_view message) {
  std::string expected(message);
  if (!mark.empty()) {
    const std::size_t at = text.find(mark);
    ASSERT_NE(at, std::string_view::npos) << mark;
    expected += " at line 1 column " + std::to_string(at + mark.size());
  }
  EXPECT_EQ(read_on(Path::Text, text, true, outcome), expected) << text;
}

// expect_text_error_of for a read of T.
template <class T>
void expect_text_error(std::string_view text, std::string_view mark, std::string_view message) {
  expect_text_error_of(&outcome_of<T>, text, mark, message);
}

// The checks of expect_round_trip once the value is written (`written`) and
// its text read back (`read_back`: none when the read failed, else whether
// the value read equals it), written once for every type.
inline void expect_round_trip_of(const std::string& written, std::optional<bool> read_back,
                                 std::string (*reader)(Path, std::string_view),
                                 std::string_view text, std::string_view name) {
  EXPECT_EQ(written, text) << name;
  for (const Path path : kPaths) {
    EXPECT_EQ(reader(path, text), "= " + std::string(text)) << name << " on " << path_name(path);
  }
  ASSERT_TRUE(read_back.has_value()) << name << ": the text does not read back";
  EXPECT_TRUE(*read_back) << name << ": the value read back differs";
}

// `value` is written as exactly `text`, and `text` reads back, on every
// path, as a value equal to `value`.
template <class T>
void expect_round_trip(const T& value, std::string_view text, std::string_view name) {
  const auto back = json::from_text<T>(text);
  expect_round_trip_of(json::to_json(value),
                       back ? std::optional<bool>(*back == value) : std::nullopt, &read<T>, text,
                       name);
}

// The record inside a tagged value's text: the value of "payload" when the
// text has one ({"kind":"k","payload":{...}}), else the members beside the
// tag ({"kind":"k",...} gives {...}).
inline std::string record_text(std::string_view tagged) {
  constexpr std::string_view kPayload = ",\"payload\":";
  if (const auto at = tagged.find(kPayload); at != std::string_view::npos) {
    const std::string_view rest = tagged.substr(at + kPayload.size());
    return std::string(rest.substr(0, rest.size() - 1));
  }
  const auto comma = tagged.find(',');
  if (comma == std::string_view::npos) return "{}";
  return "{" + std::string(tagged.substr(comma + 1));
}

// A tagged domain value round-trips (expect_round_trip), and so does the
// record its variant holds, through that record's own JSON form.
template <class E>
void expect_tagged_round_trip(const E& value, std::string_view text, std::string_view name) {
  expect_round_trip(value, text, name);
  std::visit(
      [&](const auto& record) {
        expect_round_trip(record, record_text(text), std::string(name) + " (record)");
      },
      value.v);
}

struct Refusal {
  const char* name;
  std::string (*reader)(Path, std::string_view);
  std::string input;
  std::string expected;
};

// Each case read on each of `paths` gives its expected outcome.
inline void expect_refusals_of(std::span<const Refusal> cases, std::initializer_list<Path> paths) {
  for (const Refusal& c : cases) {
    for (const Path path : paths) {
      EXPECT_EQ(c.reader(path, c.input), c.expected) << c.name << " on " << path_name(path);
    }
  }
}

// A table written in the call is read where it lies, not copied into a
// vector first.
inline void expect_refusals(std::initializer_list<Refusal> cases,
                            std::initializer_list<Path> paths = {Path::Text, Path::Value,
                                                                 Path::Buffered}) {
  expect_refusals_of(std::span<const Refusal>(cases.begin(), cases.size()), paths);
}

inline void expect_refusals(const std::vector<Refusal>& cases,
                            std::initializer_list<Path> paths = {Path::Text, Path::Value,
                                                                 Path::Buffered}) {
  expect_refusals_of(cases, paths);
}

// The refusal of the key "~" (which sorts after every record key) by a
// closed record whose keys, in declaration order, are `keys`.
inline std::string unknown_key_refusal(const std::vector<std::string_view>& keys) {
  std::string listed;
  std::size_t at = 0;
  for (const std::string_view key : keys) {
    if (at > 0) listed += at + 1 == keys.size() && keys.size() == 2 ? " or " : ", ";
    listed += "`" + std::string(key) + "`";
    ++at;
  }
  return "unknown field `~`, expected " + std::string(keys.size() > 2 ? "one of " : "") + listed;
}

struct KeyList {
  const char* name;
  std::string (*reader)(Path, std::string_view);
  std::vector<std::string_view> keys;
  // The tag beside the record's keys when it is read inside an internally
  // tagged value; empty for a record read on its own.
  std::string_view kind = {};
};

// Each record refuses a key outside its list, naming its keys in order, on
// every path.
inline void expect_key_lists(std::initializer_list<KeyList> records) {
  for (const KeyList& record : records) {
    const std::string input = record.kind.empty()
                                  ? std::string(R"({"~":1})")
                                  : R"({"kind":")" + std::string(record.kind) + R"(","~":1})";
    for (const Path path : kPaths) {
      EXPECT_EQ(record.reader(path, input), unknown_key_refusal(record.keys))
          << record.name << " on " << path_name(path);
    }
  }
}

// A JSON string holding `piece` written `n` times.
inline std::string quoted_repeat(std::string_view piece, std::size_t n) {
  return "\"" + testkit::repeat(piece, n) + "\"";
}

// `pattern` with every mark replaced by its value.
inline std::string fill(std::string pattern,
                        std::initializer_list<std::pair<std::string_view, std::string>> marks) {
  for (const auto& [mark, value] : marks) {
    for (std::size_t at = pattern.find(mark); at != std::string::npos;
         at = pattern.find(mark, at + value.size())) {
      pattern.replace(at, mark.size(), value);
    }
  }
  return pattern;
}

}  // namespace kova::contracts::json_test
