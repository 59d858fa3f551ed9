#include "kova/wire/envelope.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"

namespace kova::wire {

using json::Error;
using json::TextReader;
using json::TokenKind;

namespace {

// A client's unsigned integer: a JSON integer from 0 to `max`, without
// fraction or exponent. The text "-0" counts as 0 (the reader classifies it
// as floating point, so its lexeme is looked at).
std::expected<std::uint64_t, Error> read_client_unsigned(TextReader& r, std::uint64_t max,
                                                         std::string_view what) {
  if (TRY(r.peek()) != TokenKind::Number) {
    return std::unexpected(Error::invalid_type(TRY(r.describe_next()), what).at(r.position()));
  }
  const std::size_t start = r.offset();
  const json::Number number = TRY(r.read_number());
  if (number.kind == json::Number::Kind::U64 && number.u64 <= max) return number.u64;
  if (r.text().substr(start, r.offset() - start) == "-0") return 0;
  return std::unexpected(Error::invalid_value(number.unexpected(), what).at(r.position()));
}

std::expected<Request, Error> read_client_request(TextReader& r) {
  const json::BufferedValue value = TRY(json::BufferedValue::read(r));
  return read_request(value);
}

// {"id":...,"request":...} with no other key, or [id, request].
std::expected<ClientMessage, Error> read_client_message(TextReader& r) {
  const TokenKind token = TRY(r.peek());
  if (token == TokenKind::Array) {
    TRY(r.begin_array());
    if (!TRY(r.next_element())) {
      return std::unexpected(Error::invalid_length(0, "struct ClientMessage with 2 elements"));
    }
    const std::uint64_t id =
        TRY(read_client_unsigned(r, std::numeric_limits<std::uint64_t>::max(), "u64"));
    if (!TRY(r.next_element())) {
      return std::unexpected(Error::invalid_length(1, "struct ClientMessage with 2 elements"));
    }
    Request request = TRY(read_client_request(r));
    TRY(r.end_array());
    return ClientMessage{id, std::move(request)};
  }
  if (token != TokenKind::Object) {
    return std::unexpected(
        Error::invalid_type(TRY(r.describe_next()), "struct ClientMessage").at(r.position()));
  }
  TRY(r.begin_object());
  std::optional<std::uint64_t> id;
  std::optional<Request> request;
  static constexpr std::string_view kKeys[] = {"id", "request"};
  while (const auto key = TRY(r.next_key())) {
    if (*key == "id") {
      if (id) return std::unexpected(Error::duplicate_field("id").at(r.position()));
      id = TRY(read_client_unsigned(r, std::numeric_limits<std::uint64_t>::max(), "u64"));
    } else if (*key == "request") {
      if (request) return std::unexpected(Error::duplicate_field("request").at(r.position()));
      request = TRY(read_client_request(r));
    } else {
      return std::unexpected(Error::unknown_field(*key, kKeys).at(r.position()));
    }
  }
  if (!id) return std::unexpected(Error::missing_field("id"));
  if (!request) return std::unexpected(Error::missing_field("request"));
  return ClientMessage{*id, std::move(*request)};
}

// {"version":...,"body":...} with any other key skipped, or [version, body];
// then only white space.
std::expected<Envelope<ClientMessage>, Error> read_client_envelope(std::string_view text) {
  TextReader r(text);
  std::optional<std::uint64_t> version;
  std::optional<ClientMessage> body;
  const TokenKind token = TRY(r.peek());
  if (token == TokenKind::Array) {
    TRY(r.begin_array());
    if (!TRY(r.next_element())) {
      return std::unexpected(Error::invalid_length(0, "struct Envelope with 2 elements"));
    }
    version = TRY(read_client_unsigned(r, std::numeric_limits<std::uint32_t>::max(), "u32"));
    if (!TRY(r.next_element())) {
      return std::unexpected(Error::invalid_length(1, "struct Envelope with 2 elements"));
    }
    body = TRY(read_client_message(r));
    TRY(r.end_array());
  } else if (token == TokenKind::Object) {
    TRY(r.begin_object());
    while (const auto key = TRY(r.next_key())) {
      if (*key == "version") {
        if (version) return std::unexpected(Error::duplicate_field("version").at(r.position()));
        version = TRY(read_client_unsigned(r, std::numeric_limits<std::uint32_t>::max(), "u32"));
      } else if (*key == "body") {
        if (body) return std::unexpected(Error::duplicate_field("body").at(r.position()));
        body = TRY(read_client_message(r));
      } else {
        TRY(r.skip_value());
      }
    }
    if (!version) return std::unexpected(Error::missing_field("version"));
    if (!body) return std::unexpected(Error::missing_field("body"));
  } else {
    return std::unexpected(
        Error::invalid_type(TRY(r.describe_next()), "struct Envelope").at(r.position()));
  }
  TRY(r.finish());
  return Envelope<ClientMessage>{static_cast<std::uint32_t>(*version), std::move(*body)};
}

std::string write_envelope_text(std::uint32_t version, auto write_body) {
  std::string out;
  out.reserve(128);
  json::JsonWriter w(out);
  w.begin_object();
  w.key("version");
  w.u64(version);
  w.key("body");
  write_body(w);
  w.end_object();
  return out;
}

}  // namespace

std::expected<ClientMessage, EnvelopeError> parse_envelope(std::string_view text) {
  auto envelope = read_client_envelope(text);
  if (!envelope) return std::unexpected(EnvelopeError{EnvelopeError::Malformed{}});
  if (envelope->version != 1 && envelope->version != 2) {
    return std::unexpected(EnvelopeError{EnvelopeError::UnsupportedVersion{envelope->version}});
  }
  return std::move(envelope->body);
}

std::expected<ClientMessage, EnvelopeError> decode_client_frame(std::string_view payload) {
  // The reader refuses ill-formed UTF-8 inside strings as well; checking the
  // whole payload first keeps that guarantee independent of where the bytes sit.
  if (!base::utf8::is_valid(payload)) {
    return std::unexpected(EnvelopeError{EnvelopeError::Malformed{}});
  }
  return parse_envelope(payload);
}

std::string write_envelope(const NodeMessage& message) {
  return write_envelope_text(kEnvelopeVersion,
                             [&](json::JsonWriter& w) { write_node_message(w, message); });
}

std::string write_client_envelope(const ClientMessage& message, std::uint32_t version) {
  return write_envelope_text(version,
                             [&](json::JsonWriter& w) { write_client_message(w, message); });
}

std::expected<Envelope<NodeMessage>, Error> parse_node_envelope(std::string_view text) {
  TextReader r(text);
  std::optional<std::uint64_t> version;
  std::optional<NodeMessage> body;
  TRY(r.begin_object());
  while (const auto key = TRY(r.next_key())) {
    if (*key == "version") {
      if (version) return std::unexpected(Error::duplicate_field("version").at(r.position()));
      version = TRY(read_client_unsigned(r, std::numeric_limits<std::uint32_t>::max(), "u32"));
    } else if (*key == "body") {
      if (body) return std::unexpected(Error::duplicate_field("body").at(r.position()));
      const json::StrictJsonValue value = TRY(json::StrictJsonValue::read(r));
      body = TRY(read_node_message(value.value()));
    } else {
      TRY(r.skip_value());
    }
  }
  if (!version) return std::unexpected(Error::missing_field("version"));
  if (!body) return std::unexpected(Error::missing_field("body"));
  TRY(r.finish());
  return Envelope<NodeMessage>{static_cast<std::uint32_t>(*version), std::move(*body)};
}

}  // namespace kova::wire
