#include "kova/wire/request.h"

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "kova/base/try.h"
#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"
#include "kova/json/writer.h"
#include "names.h"

namespace kova::wire {

using internal::kRequestKinds;
using internal::name_of;
using internal::Names;
using json::BufferedValue;
using json::Error;
using json::Unexpected;

std::string_view to_text(ClientKind value) noexcept {
  return name_of(value);
}
std::string_view to_text(Origin value) noexcept {
  return name_of(value);
}
std::string_view to_text(Place value) noexcept {
  return name_of(value);
}
std::string_view to_text(Persona value) noexcept {
  return name_of(value);
}
std::string_view to_text(EntityKind value) noexcept {
  return name_of(value);
}

std::string_view kind_text(const Request& request) noexcept {
  return kRequestKinds[request.v.index()];
}

namespace {

// ---- Values of the fields ----
// The request was buffered from text, so its objects keep document order and
// repeated keys, and "-0", fractions and exponents are floating point.

template <class T>
std::expected<T, Error> buffered_unsigned(const BufferedValue& value, std::string_view what) {
  if (value.kind == BufferedValue::Kind::U64) {
    if (value.u64 <= std::numeric_limits<T>::max()) return static_cast<T>(value.u64);
    return std::unexpected(Error::invalid_value(Unexpected::unsigned_integer(value.u64), what));
  }
  if (value.kind == BufferedValue::Kind::I64) {
    return std::unexpected(Error::invalid_value(Unexpected::signed_integer(value.i64), what));
  }
  return std::unexpected(Error::invalid_type(value.unexpected(), what));
}

std::expected<bool, Error> buffered_bool(const BufferedValue& value) {
  if (value.kind == BufferedValue::Kind::Bool) return value.boolean;
  return std::unexpected(Error::invalid_type(value.unexpected(), "a boolean"));
}

std::expected<std::string, Error> buffered_text(const BufferedValue& value) {
  if (value.kind == BufferedValue::Kind::String) return value.text;
  return std::unexpected(Error::invalid_type(value.unexpected(), "a string"));
}

template <class Id>
std::expected<Id, Error> buffered_id(const BufferedValue& value) {
  auto id = Id::try_from(TRY(buffered_text(value)));
  if (!id) return std::unexpected(Error::custom(std::string(message(id.error()))));
  return std::move(*id);
}

// An enumeration value: its text, or {"<text>":null} / {"<text>":{}}.
template <class E>
std::expected<E, Error> buffered_enum(const BufferedValue& value) {
  const auto named = [](std::string_view text) -> std::expected<E, Error> {
    if (const auto found = internal::value_of<E>(text)) return *found;
    return std::unexpected(Error::unknown_variant(text, Names<E>::list));
  };
  if (value.kind == BufferedValue::Kind::String) return named(value.text);
  if (value.kind != BufferedValue::Kind::Map) {
    return std::unexpected(Error::invalid_type(value.unexpected(), "string or map"));
  }
  if (value.map.size() != 1) {
    return std::unexpected(Error::invalid_value(Unexpected::map(), "map with a single key"));
  }
  const auto& [key, content] = value.map.front();
  if (key.kind != BufferedValue::Kind::String) {
    return std::unexpected(Error::invalid_type(key.unexpected(), "variant identifier"));
  }
  const E result = TRY(named(key.text));
  const bool empty_map = content.kind == BufferedValue::Kind::Map && content.map.empty();
  if (content.kind != BufferedValue::Kind::Unit && !empty_map) {
    return std::unexpected(Error::invalid_type(content.unexpected(), "unit"));
  }
  return result;
}

std::expected<std::vector<EntityKind>, Error> buffered_scopes(const BufferedValue& value) {
  if (value.kind != BufferedValue::Kind::Seq) {
    return std::unexpected(Error::invalid_type(value.unexpected(), "a sequence"));
  }
  std::vector<EntityKind> scopes;
  scopes.reserve(value.seq.size());
  for (const BufferedValue& element : value.seq) {
    scopes.push_back(TRY(buffered_enum<EntityKind>(element)));
  }
  return scopes;
}

// ---- The fields of one kind ----

// What follows the tag: the other entries of the object, or the other
// elements of the array.
struct Rest {
  std::vector<const std::pair<BufferedValue, BufferedValue>*> entries;
  std::span<const BufferedValue> elements;
  bool is_array = false;
};

// The value of each of the kind's fields, in declared order: each named
// exactly once and nothing else (object), or exactly N elements (array).
template <std::size_t N>
std::expected<std::array<const BufferedValue*, N>, Error> bind_fields(
    const Rest& rest, std::size_t kind, const std::array<std::string_view, N>& names) {
  std::array<const BufferedValue*, N> slots{};
  if (rest.is_array) {
    const std::size_t count = rest.elements.size();
    if (count < N) {
      // The variant's name in code: the kind's text with a capital first letter.
      std::string name(kRequestKinds[kind]);
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      return std::unexpected(
          Error::invalid_length(count, json::struct_with_elements("variant Request::" + name, N)));
    }
    if (count > N) {
      return std::unexpected(Error::invalid_length(count, json::elements_in_sequence(N)));
    }
    for (std::size_t i = 0; i < N; ++i) slots[i] = &rest.elements[i];
    return slots;
  }
  for (const auto* entry : rest.entries) {
    const auto& [key, value] = *entry;
    if (key.kind != BufferedValue::Kind::String) {
      return std::unexpected(Error::invalid_type(key.unexpected(), "field identifier"));
    }
    const auto index = internal::find_name(names, key.text);
    if (!index) return std::unexpected(Error::unknown_field(key.text, names));
    if (slots[*index] != nullptr) return std::unexpected(Error::duplicate_field(key.text));
    slots[*index] = &value;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (slots[i] == nullptr) return std::unexpected(Error::missing_field(names[i]));
  }
  return slots;
}

template <class... Names>
constexpr auto fields(Names... names) {
  return std::array<std::string_view, sizeof...(Names)>{names...};
}

// A kind without fields ignores every further key, but takes no further
// array element.
std::expected<Request, Error> fieldless(const Rest& rest, Request request) {
  if (rest.is_array && !rest.elements.empty()) {
    return std::unexpected(
        Error::invalid_length(rest.elements.size(), json::elements_in_sequence(0)));
  }
  return request;
}

// REQUIRES: kind < kRequestKinds.size().
std::expected<Request, Error> read_kind(std::size_t kind, const Rest& rest) {
  using R = Request;
  switch (kind) {
    case 0: {
      const auto f = TRY(bind_fields(rest, kind, fields("protocol", "client", "token")));
      return R{R::Hello{TRY(buffered_unsigned<std::uint32_t>(*f[0], "u32")),
                        TRY(buffered_enum<ClientKind>(*f[1])), TRY(buffered_text(*f[2]))}};
    }
    case 1: {
      const auto f = TRY(bind_fields(rest, kind, fields("after")));
      return R{R::Resume{TRY(buffered_unsigned<std::uint64_t>(*f[0], "u64"))}};
    }
    case 2: {
      const auto f = TRY(bind_fields(rest, kind, fields("text", "origin")));
      return R{R::Say{TRY(buffered_text(*f[0])), TRY(buffered_enum<Origin>(*f[1]))}};
    }
    case 3: {
      const auto f = TRY(bind_fields(rest, kind, fields("action", "version")));
      return R{R::Act{TRY(buffered_id<types::ActionId>(*f[0])),
                      TRY(buffered_unsigned<std::uint64_t>(*f[1], "u64"))}};
    }
    case 4: {
      const auto f = TRY(bind_fields(rest, kind, fields("field", "value")));
      return R{R::Fill{TRY(buffered_id<types::FieldId>(*f[0])), TRY(buffered_text(*f[1]))}};
    }
    case 5: {
      const auto f = TRY(bind_fields(rest, kind, fields("place")));
      return R{R::Open{TRY(buffered_enum<Place>(*f[0]))}};
    }
    case 9: {
      const auto f = TRY(bind_fields(rest, kind, fields("cloud", "persona")));
      return R{R::SetVoice{TRY(buffered_bool(*f[0])), TRY(buffered_enum<Persona>(*f[1]))}};
    }
    case 13: {
      const auto f = TRY(bind_fields(rest, kind, fields("code", "scopes")));
      return R{R::PairDevice{TRY(buffered_text(*f[0])), TRY(buffered_scopes(*f[1]))}};
    }
    case 14: {
      const auto f = TRY(bind_fields(rest, kind, fields("device")));
      return R{R::RevokeDevice{TRY(buffered_text(*f[0]))}};
    }
    case 15: {
      const auto f = TRY(bind_fields(rest, kind, fields("item", "version")));
      return R{R::Choose{TRY(buffered_id<types::ActionId>(*f[0])),
                         TRY(buffered_unsigned<std::uint64_t>(*f[1], "u64"))}};
    }
    case 6:
      return fieldless(rest, R{R::FileMove{}});
    case 7:
      return fieldless(rest, R{R::CheckExternal{}});
    case 8:
      return fieldless(rest, R{R::VoiceSettings{}});
    case 10:
      return fieldless(rest, R{R::Devices{}});
    case 11:
      return fieldless(rest, R{R::PairingCode{}});
    case 12:
      return fieldless(rest, R{R::SaveRecovery{}});
    case 16:
      return fieldless(rest, R{R::Back{}});
    case 17:
      return fieldless(rest, R{R::Listen{}});
    case 18:
      return fieldless(rest, R{R::Stop{}});
    case 19:
      return fieldless(rest, R{R::Repeat{}});
    default:  // 20, "quit"
      return fieldless(rest, R{R::Quit{}});
  }
}

std::expected<std::size_t, Error> read_tag(const BufferedValue& tag) {
  if (tag.kind != BufferedValue::Kind::String) {
    return std::unexpected(Error::invalid_type(tag.unexpected(), "variant identifier"));
  }
  if (const auto kind = internal::find_name(kRequestKinds, tag.text)) return *kind;
  return std::unexpected(Error::unknown_variant(tag.text, kRequestKinds));
}

// ---- Writing ----

void write_fields(json::JsonWriter& w, const Request::Hello& r) {
  w.key("protocol");
  w.u64(r.protocol);
  w.key("client");
  w.string(to_text(r.client));
  w.key("token");
  w.string(r.token);
}
void write_fields(json::JsonWriter& w, const Request::Resume& r) {
  w.key("after");
  w.u64(r.after);
}
void write_fields(json::JsonWriter& w, const Request::Say& r) {
  w.key("text");
  w.string(r.text);
  w.key("origin");
  w.string(to_text(r.origin));
}
void write_fields(json::JsonWriter& w, const Request::Act& r) {
  w.key("action");
  w.string(r.action.value());
  w.key("version");
  w.u64(r.version);
}
void write_fields(json::JsonWriter& w, const Request::Fill& r) {
  w.key("field");
  w.string(r.field.value());
  w.key("value");
  w.string(r.value);
}
void write_fields(json::JsonWriter& w, const Request::Open& r) {
  w.key("place");
  w.string(to_text(r.place));
}
void write_fields(json::JsonWriter& w, const Request::SetVoice& r) {
  w.key("cloud");
  w.boolean(r.cloud);
  w.key("persona");
  write_persona(w, r.persona);
}
void write_fields(json::JsonWriter& w, const Request::PairDevice& r) {
  w.key("code");
  w.string(r.code);
  w.key("scopes");
  w.begin_array();
  for (const EntityKind scope : r.scopes) write_entity_kind(w, scope);
  w.end_array();
}
void write_fields(json::JsonWriter& w, const Request::RevokeDevice& r) {
  w.key("device");
  w.string(r.device);
}
void write_fields(json::JsonWriter& w, const Request::Choose& r) {
  w.key("item");
  w.string(r.item.value());
  w.key("version");
  w.u64(r.version);
}
// The kinds without fields.
template <class Fieldless>
void write_fields(json::JsonWriter&, const Fieldless&) {}

}  // namespace

std::expected<Request, Error> read_request(const BufferedValue& value) {
  Rest rest;
  std::optional<std::size_t> kind;
  if (value.kind == BufferedValue::Kind::Map) {
    // "kind" may stand anywhere: the other entries wait until the object ends.
    rest.entries.reserve(value.map.size());
    for (const auto& entry : value.map) {
      const BufferedValue& key = entry.first;
      if (key.kind != BufferedValue::Kind::String || key.text != "kind") {
        rest.entries.push_back(&entry);
        continue;
      }
      if (kind) return std::unexpected(Error::duplicate_field("kind"));
      kind = TRY(read_tag(entry.second));
    }
    if (!kind) return std::unexpected(Error::missing_field("kind"));
  } else if (value.kind == BufferedValue::Kind::Seq) {
    if (value.seq.empty()) return std::unexpected(Error::missing_field("kind"));
    kind = TRY(read_tag(value.seq.front()));
    rest.is_array = true;
    rest.elements = std::span(value.seq).subspan(1);
  } else {
    return std::unexpected(
        Error::invalid_type(value.unexpected(), "internally tagged enum Request"));
  }
  return read_kind(*kind, rest);
}

std::expected<Request, Error> parse_request(std::string_view text) {
  json::TextReader reader(text);
  const BufferedValue value = TRY(BufferedValue::read(reader));
  TRY(reader.finish());
  return read_request(value);
}

void write_request(json::JsonWriter& out, const Request& request) {
  out.begin_object();
  out.key("kind");
  out.string(kind_text(request));
  std::visit([&](const auto& kind) { write_fields(out, kind); }, request.v);
  out.end_object();
}

void write_client_message(json::JsonWriter& out, const ClientMessage& message) {
  out.begin_object();
  out.key("id");
  out.u64(message.id);
  out.key("request");
  write_request(out, message.request);
  out.end_object();
}

void write_voice_choice(json::JsonWriter& out, const VoiceChoice& choice) {
  out.begin_object();
  out.key("cloud");
  out.boolean(choice.cloud);
  out.key("persona");
  write_persona(out, choice.persona);
  out.end_object();
}

void write_persona(json::JsonWriter& out, Persona persona) {
  out.string(to_text(persona));
}

void write_entity_kind(json::JsonWriter& out, EntityKind kind) {
  out.string(to_text(kind));
}

}  // namespace kova::wire
