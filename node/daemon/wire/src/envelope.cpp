#include "kova/wire/envelope.h"

#include <utility>

#include "first_look.h"
#include "kova/base/utf8.h"
#include "kova/json/api.h"
#include "kova/json/writer.h"

namespace kova::wire {

namespace {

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
  // Every failed read is Malformed: a text that a first look shows to fail
  // is refused before the reader runs.
  if (internal::client_envelope_fails(text)) {
    return std::unexpected(EnvelopeError{EnvelopeError::Malformed{}});
  }
  auto envelope = json::from_text<Envelope<ClientMessage>>(text);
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

std::expected<Envelope<NodeMessage>, json::Error> parse_node_envelope(std::string_view text) {
  if (auto refused = internal::node_envelope_refusal(text)) {
    return std::unexpected(std::move(*refused));
  }
  return json::from_text<Envelope<NodeMessage>>(text);
}

}  // namespace kova::wire
