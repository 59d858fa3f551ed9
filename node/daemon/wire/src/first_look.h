// First looks: what a reader would refuse at its very first step, told
// without running it. A refused JSON read unwinds an exception, which the
// sanitizer builds pay for dearly; a payload whose shape already settles
// the answer (an array where only an object is read, a bare string, a
// request object without "kind") is answered here instead, with the result
// the reader gives: the same error text and position where the caller
// returns the error.
#pragma once

#include <optional>
#include <string_view>

#include "kova/json/buffered.h"
#include "kova/json/error.h"
#include "kova/json/text_reader.h"

namespace kova::wire::internal {

// The kind of the value `text` starts with (after white space); none when
// no value starts there (the text is empty or white space, or its first
// byte starts no value).
[[nodiscard]] std::optional<json::TokenKind> first_token(std::string_view text);

// Whether reading `text` as a client envelope certainly fails, as far as a
// walk of its keys up to the body's first key tells: a value neither an
// object nor an array; an array whose first element (the version) is not
// a number; an object with a syntax error before the body, a second
// "version" or a version that is not a number before it, no body at all,
// or a body that is neither an object nor an array, or an object that is
// empty or opens with a key other than "id" and "request". False says
// nothing: the reader must run.
[[nodiscard]] bool client_envelope_fails(std::string_view text);

// What reading a daemon envelope (an open record of "version" and "body",
// no array form) from `text` gives when the reader's walk of the
// envelope's keys meets neither of them: the syntax error it meets on the
// way, or at the closing brace "missing field `version`". None when the
// text is not an object (from_text refuses it at its first step without
// running the reader) or when the reader must run (a "version" or "body"
// key comes first).
[[nodiscard]] std::optional<json::Error> node_envelope_refusal(std::string_view text);

// What reading a Request from `value` (buffered from JSON text) gives when
// the value cannot hold its "kind": an object without that key, an empty
// array or one whose first element is not a string, any other value. None
// when the reader must run.
[[nodiscard]] std::optional<json::Error> request_shape_refusal(const json::BufferedValue& value);

}  // namespace kova::wire::internal
