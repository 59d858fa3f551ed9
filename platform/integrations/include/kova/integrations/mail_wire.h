// The IMAP wire of the mail reader: quoting of command arguments, the scan
// that every response buffer passes before it is parsed, and our own
// incremental reader of the responses the reader's commands draw (status
// responses with their codes, continuation requests, EXISTS and the other
// numbered data, LIST, FETCH with UID, FLAGS, RFC822.SIZE and body sections,
// literals).
//
//   std::string line = "a1 LOGIN " + wire::quote(address) + " " + wire::quote(password);
//   if (auto scanned = wire::scan_response(buffer); scanned != wire::Scan::Pass) fail(scanned);
//   auto parsed = wire::parse_response(buffer);   // a response, NeedMore or Malformed
//
// Pure functions over the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kova::integrations::mail::wire {

// The deepest nesting of parentheses a response may have.
inline constexpr std::size_t kMaxDepth = 32;
// The largest literal a response may announce.
inline constexpr std::uint64_t kMaxLiteral = 65536;

// A quoted string: backslashes doubled, then double quotes escaped.
[[nodiscard]] std::string quote(std::string_view text);

enum class Scan : std::uint8_t { Pass, Protocol, Limit };

// Walks the buffer once: parentheses outside quotes nested deeper than 32,
// or a literal above 65536 bytes, are `Limit`; a closed literal marker that
// is not a decimal count (an optional "+" allowed) followed by CR LF is
// `Protocol`. An unfinished marker or literal at the end passes.
[[nodiscard]] Scan scan_response(std::string_view buffer) noexcept;

// One value of a response: an atom (NIL included, as an atom), a quoted or
// literal string, or a parenthesised list.
struct Value {
  enum class Kind : std::uint8_t { Atom, String, List };
  Kind kind = Kind::Atom;
  std::string text;          // atom or string
  std::vector<Value> items;  // list
  friend bool operator==(const Value&, const Value&) = default;
};

enum class Status : std::uint8_t { Ok, No, Bad, Preauth, Bye };

// A status response: tagged, or untagged ("*").
struct StatusResponse {
  std::optional<std::string> tag;  // none: untagged
  Status status = Status::Ok;
  std::string code;  // inside the brackets, without them; empty without one
  std::string text;
  friend bool operator==(const StatusResponse&, const StatusResponse&) = default;
};

struct Continuation {
  std::string text;
  friend bool operator==(const Continuation&, const Continuation&) = default;
};

// "* <number> <keyword>" (EXISTS, RECENT, EXPUNGE).
struct NumberData {
  std::uint32_t number = 0;
  std::string keyword;  // upper case
  friend bool operator==(const NumberData&, const NumberData&) = default;
};

// A body section of a FETCH: "BODY[<section>]<<origin>>" and its data.
struct BodySection {
  std::string section;  // upper case; empty for the whole message
  std::optional<std::uint32_t> origin;
  std::optional<std::string> data;  // none for NIL
  friend bool operator==(const BodySection&, const BodySection&) = default;
};

// One attribute of a FETCH, in the order the server sent it.
struct FetchAttribute {
  std::string name;  // upper case: "UID", "FLAGS", "RFC822.SIZE", "BODY[...]", ...
  std::variant<std::uint32_t, std::vector<std::string>, BodySection, Value> value;
  friend bool operator==(const FetchAttribute&, const FetchAttribute&) = default;
};

struct Fetch {
  std::uint32_t sequence = 0;
  std::vector<FetchAttribute> attributes;
  friend bool operator==(const Fetch&, const Fetch&) = default;
};

struct List {
  std::vector<std::string> attributes;  // as sent, e.g. "\Noselect"
  std::optional<std::string> delimiter;
  std::string name;
  friend bool operator==(const List&, const List&) = default;
};

// Any other untagged data ("* FLAGS (...)", "* CAPABILITY ...").
struct OtherData {
  std::string keyword;  // upper case
  std::vector<Value> values;
  friend bool operator==(const OtherData&, const OtherData&) = default;
};

struct Response {
  std::variant<StatusResponse, Continuation, NumberData, Fetch, List, OtherData> v;
  friend bool operator==(const Response&, const Response&) = default;
};

struct NeedMore {
  // The buffer stays short of a response until it holds this many bytes
  // (a literal's data still to come); 0 when no length is known.
  std::size_t until = 0;
};
struct Malformed {};

// Reads one response that must fill the buffer exactly: the response;
// NeedMore when the buffer ends before it does (a line or a literal cut
// short); Malformed for anything else, bytes after the response included.
[[nodiscard]] std::variant<Response, NeedMore, Malformed> parse_response(std::string_view buffer);

}  // namespace kova::integrations::mail::wire
