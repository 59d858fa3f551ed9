// The first step of a record's read, taken without the reader's throw.
//
// A refused read unwinds an exception, which costs little in a release
// build but a fake-stack sweep under the address sanitizer. Callers that
// are mostly given texts of another form ask here first: where the
// record reader's first step (the value's kind, an object's first key, the
// first element of the array form) already refuses the text, the answer is
// the error that reader gives, with the same text at the same place; the
// full read runs otherwise. Besides its error, a refused read only answers
// a waiting CanonicalCheck, under which such callers read nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kova/json/error.h"
#include "kova/json/text_reader.h"

namespace kova::json {

// What the first value of a record's array form reads, as far as the first
// step tells it apart; Any leaves the element to the reader.
enum class FirstValue : std::uint8_t { Any, String, List, U16 };

// A top-level record as its declaration states it (json::record_look in
// declare.h reads it from the declaration).
struct RecordLook {
  std::string_view name;                   // "X" of "struct X"
  std::span<const std::string_view> keys;  // in declaration order
  bool open = false;                       // unknown keys are skipped
  bool array_form = true;
  FirstValue first = FirstValue::Any;  // the first field's kind
};

// The "invalid type" refusal a reader expecting `expected` gives the value
// next in `reader`: the value described (TextReader::describe_next) and the
// error placed where the description left the reader, or the syntax error
// met on the way.
[[nodiscard]] Error refuse_next(TextReader& reader, std::string_view expected);

// The error reading `text` as `record` gives at the reader's first step:
// a value that is neither an object nor (with an array form) an array, a
// first key a closed record does not declare, or a first element of the
// array form of another kind than `record.first`, or a syntax error met on
// the way there. None when the read goes on past that step.
[[nodiscard]] std::optional<Error> first_step_refusal(std::string_view text,
                                                      const RecordLook& record);

}  // namespace kova::json
