#include "kova/json/declare.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/json/number.h"
#include "unwound_frames.h"

namespace kova::json {
namespace {

constexpr std::size_t kSkip = std::numeric_limits<std::size_t>::max();

// A key or name as the error shows it: as given, bad UTF-8 as U+FFFD.
std::string shown(std::string_view text) {
  return base::utf8::to_valid(text);
}

std::string index_range(std::string_view what, std::size_t count) {
  std::string out(what);
  out += " index 0 <= i < ";
  append_u64(out, count);
  return out;
}

std::string qualified(std::string_view prefix, std::string_view enum_name, std::string_view name) {
  std::string out(prefix);
  out += enum_name;
  out += "::";
  out += name;
  return out;
}

// "struct X" or "struct variant E::V"
std::string record_expected(const RecordInfo& record) {
  if (record.enum_name.empty()) return "struct " + std::string(record.name);
  return qualified("struct variant ", record.enum_name, record.name);
}

// "struct X with N elements" or "struct variant E::V with N elements"
std::string record_length_expected(const RecordInfo& record) {
  if (record.enum_name.empty()) return struct_with_elements(record.name, record.fields.size());
  return struct_with_elements(qualified("variant ", record.enum_name, record.name),
                              record.fields.size());
}

TextReader& text_reader(Source& source) {
  return static_cast<TextSource&>(source).reader();
}

// ---- records

// The field a key names. The writer writes the fields in declaration order,
// so the key is first compared with the one expected next (`next`), which
// is its only match when the record's keys are distinct.
std::size_t find_field(const Source& source, const RecordInfo& record, const Key& key,
                       std::size_t next) {
  switch (key.kind) {
    case Key::Kind::Text:
      if (next < record.keys.size() && record.keys[next] == key.text && record.distinct_keys) {
        return next;
      }
      for (std::size_t i = 0; i < record.keys.size(); ++i) {
        if (record.keys[i] == key.text) return i;
      }
      if (record.open) return kSkip;
      source.fail(Error::unknown_field(shown(key.text), record.keys));
    case Key::Kind::Index:
      if (key.index < record.fields.size()) return key.index;
      if (record.open) return kSkip;
      source.fail(Error::invalid_value(Unexpected::unsigned_integer(key.index),
                                       index_range("field", record.fields.size())));
    case Key::Kind::Other:
      break;
  }
  source.fail(Error::invalid_type(key.unexpected(), "field identifier"));
}

void read_field(Source& source, const FieldOps& field, void* slots) {
  nested(source, [&] { field.read(source, slots); });
}

// The fields of one record read so far, on the stack for records of up to
// 128 fields.
class SeenFields {
 public:
  explicit SeenFields(std::size_t count) {
    if (count > kInline) spilled_.resize(count);
  }
  [[nodiscard]] bool operator[](std::size_t i) const noexcept {
    if (!spilled_.empty()) return spilled_[i];
    return ((words_[i / 64] >> (i % 64)) & 1U) != 0;
  }
  void set(std::size_t i) {
    if (!spilled_.empty()) {
      spilled_[i] = true;
    } else {
      words_[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }

 private:
  static constexpr std::size_t kInline = 128;
  std::array<std::uint64_t, kInline / 64> words_{};
  std::vector<bool> spilled_;
};

void read_object_form(Source& source, const RecordInfo& record, void* slots) {
  SeenFields seen(record.fields.size());
  source.begin_map();
  Key key;
  // The writer writes the fields in declaration order; on text, the key it
  // writes next is first looked for where the reader stands.
  std::size_t next_in_order = 0;
  const bool expect = record.distinct_keys && record.plain_keys;
  TextReader* const text = source.path() == Source::Path::Text ? &text_reader(source) : nullptr;
  for (;;) {
    bool matched = false;
    if (expect && next_in_order < record.keys.size()) {
      matched = text != nullptr && text->take_key(record.keys[next_in_order]);
      if (!matched && !source.next_key_expecting(key, record.keys[next_in_order], matched)) break;
    } else if (!source.next_key(key)) {
      break;
    }
    // The expected key names only its field: find_field would answer it.
    const std::size_t i = matched ? next_in_order : find_field(source, record, key, next_in_order);
    if (i == kSkip) {
      source.skip();
      continue;
    }
    if (seen[i]) source.fail(Error::duplicate_field(record.keys[i]));
    seen.set(i);
    if (i < next_in_order) source.not_canonical();
    next_in_order = i + 1;
    read_field(source, record.fields[i], slots);
  }
  // The fields not met take their defaults, in one pass with the canonical
  // note, which ends unless the keys met are those the writer writes of the
  // values read: every field it does not leave out, and no other.
  bool canonical = source.still_canonical();
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const FieldOps& field = record.fields[i];
    const bool met = seen[i];
    if (!met) {
      if (field.presence == Presence::Required) source.fail(Error::missing_field(field.key));
      field.fill_default(slots);
    }
    if (canonical) {
      const bool written = field.omit == Omit::Never || !field.slot_omitted(slots, field.omit);
      if (written != met) {
        source.not_canonical();
        canonical = false;
      }
    }
  }
}

// Refuses the elements of a parsed or buffered array beyond the record's
// fields by the field count, when the record asks for it.
void refuse_counted_surplus(const Source& source, const RecordInfo& record,
                            std::optional<std::size_t> length) {
  const std::size_t count = record.fields.size();
  if (record.surplus_counted && length && *length > count) {
    source.fail(Error::invalid_length(*length, elements_in_sequence(count)));
  }
}

void read_array_form(Source& source, const RecordInfo& record, void* slots) {
  const std::optional<std::size_t> length = source.seq_size();
  source.begin_seq();
  const std::size_t count = record.fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (source.next_element()) {
      read_field(source, record.fields[i], slots);
      continue;
    }
    // The array ended: only defaulted fields may be left off.
    for (std::size_t j = i; j < count; ++j) {
      const FieldOps& field = record.fields[j];
      if (field.presence != Presence::Defaulted) {
        source.fail(Error::invalid_length(j, record_length_expected(record)));
      }
      field.fill_default(slots);
    }
    return;
  }
  refuse_counted_surplus(source, record, length);
  source.end_seq(count);
}

// Keys (or the array's length) first: each value is held, captured, until
// the record's shape is known to be right, then read in declaration order.
void read_keys_first(Source& source, const RecordInfo& record, void* slots, bool array) {
  const std::size_t count = record.fields.size();
  std::vector<BufferedValue> values(count);
  std::vector<bool> seen(count);
  if (array) {
    const std::optional<std::size_t> length = source.seq_size();
    source.begin_seq();
    std::size_t n = 0;
    while (n < count && source.next_element()) {
      values[n] = source.capture();
      seen[n++] = true;
    }
    if (n == count) {
      refuse_counted_surplus(source, record, length);
      source.end_seq(count);
    }
    for (std::size_t j = n; j < count; ++j) {
      if (record.fields[j].presence != Presence::Defaulted) {
        source.fail(Error::invalid_length(j, record_length_expected(record)));
      }
    }
  } else {
    source.begin_map();
    Key key;
    while (source.next_key(key)) {
      const std::size_t i = find_field(source, record, key, record.keys.size());
      if (i == kSkip) {
        source.skip();
        continue;
      }
      if (seen[i]) source.fail(Error::duplicate_field(record.keys[i]));
      seen[i] = true;
      values[i] = source.capture();
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (seen[i]) continue;
    const FieldOps& field = record.fields[i];
    if (field.presence == Presence::Required) source.fail(Error::missing_field(field.key));
    field.fill_default(slots);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!seen[i]) continue;
    nested(source, [&] {
      BufferedSource held(std::move(values[i]));
      record.fields[i].read(held, slots);
    });
  }
}

// ---- enumerations

// Whether two names are the same: their lengths, first bytes, then the
// rest a word at a time (most names of a list differ in one of the first two).
bool same_name(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         (a.empty() || (a[0] == b[0] && detail::same_bytes(a.data(), b.data(), a.size())));
}

std::size_t lookup_name(Source& source, const EnumInfo& info, std::string_view name) {
  for (std::size_t i = 0; i < info.names.size(); ++i) {
    if (!same_name(info.names[i], name)) continue;
    // An alias follows the name of its variant, which the writer writes.
    if (i > 0 && info.targets[i - 1] == info.targets[i]) source.not_canonical();
    return info.targets[i];
  }
  source.fail(Error::unknown_variant(shown(name), info.names));
}

std::size_t lookup_index(const Source& source, const EnumInfo& info, std::uint64_t index) {
  if (index < info.readable.size()) return info.readable[index];
  source.fail(Error::invalid_value(Unexpected::unsigned_integer(index),
                                   index_range("variant", info.readable.size())));
}

// The variant a tag value names: a string, or on a buffered value also an
// unsigned integer counting the readable variants, unless the enum takes
// names only.
std::size_t identify_value(Source& source, const EnumInfo& info) {
  if (std::string_view name; source.take_string(name)) return lookup_name(source, info, name);
  switch (source.peek()) {
    case Shape::String:
    case Shape::Bytes:
      return lookup_name(source, info, source.take_text());
    case Shape::Number:
      if (source.integer_tags() && !info.tagging.names_only) {
        const Number number = source.take_number();
        if (number.kind == Number::Kind::U64) return lookup_index(source, info, number.u64);
        source.fail(Error::invalid_type(number.unexpected(), "variant identifier"));
      }
      break;
    default:
      break;
  }
  source.fail(Error::invalid_type(source.describe(), "variant identifier"));
}

std::size_t identify_key(Source& source, const EnumInfo& info, const Key& key) {
  switch (key.kind) {
    case Key::Kind::Text:
      return lookup_name(source, info, key.text);
    case Key::Kind::Index:
      return lookup_index(source, info, key.index);
    case Key::Kind::Other:
      break;
  }
  source.fail(Error::invalid_type(key.unexpected(), "variant identifier"));
}

// The value beside a name in a one-entry object: null, or on a buffered
// value also an empty object.
void read_unit_value(Source& source) {
  const Shape shape = source.peek();
  if (shape == Shape::Null) {
    source.take_null();
    return;
  }
  if (shape == Shape::Map && source.empty_map_is_unit() && source.map_size() == 0) {
    source.begin_map();
    Key key;
    (void)source.next_key(key);
    return;
  }
  source.fail(Error::invalid_type(source.describe(), "unit"));
}

// The payload of the variant named by the key of a one-entry object.
void read_entry_payload(Source& source, const EnumInfo& info, std::size_t index, void* out,
                        bool name_only) {
  const VariantOps& variant = info.variants[index];
  if (name_only || variant.kind == VariantKind::Unit) {
    read_unit_value(source);
    if (!name_only) variant.read(source, out);
    return;
  }
  variant.read(source, out);
}

// A variant named by a bare string must carry nothing.
void read_bare_name(Source& source, const EnumInfo& info, std::size_t index, void* out,
                    bool name_only) {
  if (name_only) return;
  const VariantOps& variant = info.variants[index];
  switch (variant.kind) {
    case VariantKind::Unit:
      variant.read(source, out);
      return;
    case VariantKind::Newtype:
      source.fail(Error::invalid_type(Unexpected::other("unit variant"), "newtype variant"));
    case VariantKind::Struct:
      break;
  }
  source.fail(Error::invalid_type(Unexpected::other("unit variant"), "struct variant"));
}

// A string naming the variant, or an object whose one key names it and
// whose value is the payload. With `name_only` every variant is read as a
// unit (the tag of an adjacently tagged enumeration) and nothing is made.
std::size_t read_external(Source& source, const EnumInfo& info, void* out, bool name_only) {
  if (std::string_view name; source.take_string(name)) {
    const std::size_t index = lookup_name(source, info, name);
    read_bare_name(source, info, index, out, name_only);
    return index;
  }
  const Shape shape = source.peek();
  if (shape == Shape::String) {
    const std::size_t index = lookup_name(source, info, source.take_text());
    read_bare_name(source, info, index, out, name_only);
    return index;
  }
  if (shape == Shape::Number) {
    if (info.tagging.positions_when_buffered && source.integer_tags()) {
      const Number number = source.take_number();
      if (number.kind != Number::Kind::U64) {
        source.fail(Error::invalid_type(number.unexpected(), "string or map"));
      }
      const std::size_t index = lookup_index(source, info, number.u64);
      read_bare_name(source, info, index, out, name_only);
      return index;
    }
    if (info.tagging.numbers_typed_in_text) {
      source.fail(Error::invalid_type(source.describe(), "string or map"));
    }
  }
  if (source.path() == Source::Path::Text) {
    TextReader& reader = text_reader(source);
    if (shape != Shape::Map) throw ReadFailure{reader.error_at_peek("expected value")};
    source.begin_map();
    Key key;
    if (!source.next_key(key)) source.fail(Error::custom("expected value"));
    const std::size_t index = lookup_name(source, info, key.text);
    // The writer writes a name alone as a string.
    if (name_only || info.variants[index].kind == VariantKind::Unit) source.not_canonical();
    read_entry_payload(source, info, index, out, name_only);
    value_or_raise(reader.end_variant_object());
    return index;
  }
  if (shape == Shape::Map) {
    if (source.map_size() != 1) {
      source.fail(Error::invalid_value(Unexpected::map(), "map with a single key"));
    }
    source.begin_map();
    Key key;
    (void)source.next_key(key);
    const std::size_t index = identify_key(source, info, key);
    read_entry_payload(source, info, index, out, name_only);
    (void)source.next_key(key);
    return index;
  }
  source.fail(Error::invalid_type(source.describe(), "string or map"));
}

void read_internal(Source& source, const EnumInfo& info, void* out) {
  // The variant is read from what was held aside, which keeps no note.
  source.not_canonical();
  const std::string_view tag = info.tagging.tag;
  std::optional<std::size_t> index;
  BufferedValue rest;
  switch (source.peek()) {
    case Shape::Map: {
      std::vector<std::pair<BufferedValue, BufferedValue>> entries;
      source.begin_map();
      Key key;
      while (source.next_key(key)) {
        if (key.kind == Key::Kind::Text && key.text == tag) {
          if (index) source.fail(Error::duplicate_field(tag));
          index = identify_value(source, info);
          continue;
        }
        BufferedValue name = key.to_buffered();
        entries.emplace_back(std::move(name), source.capture());
      }
      if (!index) source.fail(Error::missing_field(tag));
      rest = BufferedValue::mapping(std::move(entries));
      break;
    }
    case Shape::Seq: {
      if (info.tagging.object_only) break;
      source.begin_seq();
      if (!source.next_element()) source.fail(Error::missing_field(tag));
      index = identify_value(source, info);
      std::vector<BufferedValue> elements;
      while (source.next_element()) elements.push_back(source.capture());
      rest = BufferedValue::sequence(std::move(elements));
      break;
    }
    default:
      break;
  }
  if (!index) {
    source.fail(
        Error::invalid_type(source.describe(), "internally tagged enum " + std::string(info.name)));
  }
  // The variant is read from what was held aside, once the tagged value is
  // done: its errors carry no text position of their own.
  const VariantOps& variant = info.variants[*index];
  if (variant.kind == VariantKind::Unit && rest.kind == BufferedValue::Kind::Seq &&
      !rest.seq.empty()) {
    raise(Error::invalid_length(rest.seq.size(), elements_in_sequence(0)));
  }
  BufferedSource held(std::move(rest));
  variant.read(held, out);
}

std::string adjacent_keys(const Tagging& tagging) {
  std::string out = "\"";
  out += tagging.tag;
  out += "\" or \"";
  out += tagging.content;
  out += '"';
  return out;
}

// The payload of an adjacently tagged variant, read from `source`.
void read_adjacent_payload(Source& source, const EnumInfo& info, std::size_t index, void* out) {
  const VariantOps& variant = info.variants[index];
  nested(source, [&] {
    if (variant.kind == VariantKind::Unit) {
      // The writer leaves a unit variant's content out.
      source.not_canonical();
      if (source.peek() != Shape::Null) {
        source.fail(Error::invalid_type(source.describe(),
                                        qualified("unit variant ", info.name, variant.name)));
      }
      source.take_null();
    }
    variant.read(source, out);
  });
}

// The tag of an adjacently tagged value: a name as a string enumeration
// reads it, or with names_only a string alone.
std::size_t read_adjacent_tag(Source& source, const EnumInfo& info) {
  if (!info.tagging.names_only) return read_external(source, info, nullptr, /*name_only=*/true);
  if (std::string_view name; source.take_string(name)) return lookup_name(source, info, name);
  if (source.peek() != Shape::String) {
    source.fail(Error::invalid_type(source.describe(), "variant identifier"));
  }
  return lookup_name(source, info, source.take_text());
}

void read_adjacent(Source& source, const EnumInfo& info, void* out) {
  const Tagging& tagging = info.tagging;
  const Shape shape = source.peek();
  if (shape == Shape::Seq && !tagging.object_only) {
    source.not_canonical();
    const std::string expected = "adjacently tagged enum " + std::string(info.name);
    source.begin_seq();
    if (!source.next_element()) source.fail(Error::invalid_length(0, expected));
    const std::size_t index = identify_value(source, info);
    if (!source.next_element()) source.fail(Error::invalid_length(1, expected));
    read_adjacent_payload(source, info, index, out);
    source.end_seq(2);
    return;
  }
  if (shape != Shape::Map) {
    source.fail(
        Error::invalid_type(source.describe(), "adjacently tagged enum " + std::string(info.name)));
  }
  enum Entry { kEnd, kTag, kContent };
  Key key;
  // The next tag or content entry; other keys are refused or skipped. The
  // writer writes the tag, then the content: the key expected next is told
  // by its bytes when it is plain text.
  const auto next_entry = [&](Entry want = kEnd) -> Entry {
    bool matched = false;
    std::string_view expected = want == kTag       ? tagging.tag
                                : want == kContent ? tagging.content
                                                   : std::string_view();
    if (!plain_key(expected)) expected = {};
    for (bool more = source.next_key_expecting(key, expected, matched); more;
         more = source.next_key(key)) {
      // The key is the one expected: the tag or the content asked for.
      if (matched) return want;
      if (key.kind == Key::Kind::Text && key.text == tagging.tag) return kTag;
      if (key.kind == Key::Kind::Text && key.text == tagging.content) return kContent;
      if (!tagging.ignore_other_keys) {
        source.fail(Error::invalid_value(key.unexpected(), adjacent_keys(tagging)));
      }
      source.skip();
    }
    return kEnd;
  };
  const auto no_more = [&] {
    switch (next_entry()) {
      case kTag:
        source.fail(Error::duplicate_field(tagging.tag));
      case kContent:
        source.fail(Error::duplicate_field(tagging.content));
      case kEnd:
        break;
    }
  };
  source.begin_map();
  switch (next_entry(kTag)) {
    case kEnd:
      source.fail(Error::missing_field(tagging.tag));
    case kTag: {
      const std::size_t index = read_adjacent_tag(source, info);
      switch (next_entry(kContent)) {
        case kTag:
          source.fail(Error::duplicate_field(tagging.tag));
        case kEnd:
          if (info.variants[index].kind != VariantKind::Unit) {
            source.fail(Error::missing_field(tagging.content));
          }
          info.variants[index].read(source, out);
          return;
        case kContent:
          break;
      }
      read_adjacent_payload(source, info, index, out);
      no_more();
      return;
    }
    case kContent:
      break;
  }
  // The content came first: it waits, buffered, for the tag.
  BufferedValue content = source.capture();
  switch (next_entry(kTag)) {
    case kEnd:
      source.fail(Error::missing_field(tagging.tag));
    case kContent:
      source.fail(Error::duplicate_field(tagging.content));
    case kTag:
      break;
  }
  const std::size_t index = read_adjacent_tag(source, info);
  nested(source, [&] {
    BufferedSource held(std::move(content));
    read_adjacent_payload(held, info, index, out);
  });
  no_more();
}

void write_payload(JsonWriter& writer, const VariantOps& variant, const void* object) {
  const void* alternative = variant.alternative(object);
  if (variant.kind == VariantKind::Struct) {
    write_record(writer, *variant.record, alternative);
  } else {
    variant.write_newtype(writer, alternative);
  }
}

}  // namespace

void read_record(Source& source, const RecordInfo& record, void* slots) {
  switch (source.peek()) {
    case Shape::Map:
      if (record.keys_first) {
        // The values are read from copies held aside, which keep no note.
        source.not_canonical();
        read_keys_first(source, record, slots, /*array=*/false);
      } else {
        read_object_form(source, record, slots);
      }
      return;
    case Shape::Seq:
      if (!record.array_form) break;
      // The writer writes a record as an object.
      source.not_canonical();
      if (record.keys_first) {
        read_keys_first(source, record, slots, /*array=*/true);
      } else {
        read_array_form(source, record, slots);
      }
      return;
    default:
      break;
  }
  source.fail(Error::invalid_type(source.describe(), record_expected(record)));
}

void write_record_fields(JsonWriter& writer, const RecordInfo& record, const void* object) {
  for (const FieldOps& field : record.fields) {
    if (field.omit != Omit::Never && field.omitted(object, field.omit)) continue;
    writer.key(field.key);
    field.write(writer, object);
  }
}

void write_record(JsonWriter& writer, const RecordInfo& record, const void* object) {
  writer.begin_object();
  write_record_fields(writer, record, object);
  writer.end_object();
}

void read_enum(Source& source, const EnumInfo& info, void* out) {
  switch (info.tagging.style) {
    case TagStyle::Internal:
      read_internal(source, info, out);
      return;
    case TagStyle::Adjacent:
      read_adjacent(source, info, out);
      return;
    case TagStyle::External:
      break;
  }
  (void)read_external(source, info, out, /*name_only=*/false);
}

std::size_t read_enum_text(Source& source, const EnumInfo& info) {
  if (std::string_view name; source.take_string(name)) return lookup_name(source, info, name);
  if (source.peek() == Shape::String) return lookup_name(source, info, source.take_text());
  source.fail(Error::invalid_type(source.describe(), "enum " + std::string(info.name)));
}

void write_enum(JsonWriter& writer, const EnumInfo& info, const void* object) {
  const VariantOps& variant = info.variants[info.index_of(object)];
  const Tagging& tagging = info.tagging;
  switch (tagging.style) {
    case TagStyle::External:
      if (variant.kind == VariantKind::Unit) {
        writer.string(variant.tag);
        return;
      }
      writer.begin_object();
      writer.key(variant.tag);
      write_payload(writer, variant, object);
      writer.end_object();
      return;
    case TagStyle::Adjacent:
      writer.begin_object();
      writer.key(tagging.tag);
      writer.string(variant.tag);
      if (variant.kind != VariantKind::Unit) {
        writer.key(tagging.content);
        write_payload(writer, variant, object);
      }
      writer.end_object();
      return;
    case TagStyle::Internal:
      break;
  }
  if (variant.kind == VariantKind::Newtype) {
    // The newtype's own object, with the tag put in front of its members.
    std::string inner;
    JsonWriter inner_writer(inner);
    variant.write_newtype(inner_writer, variant.alternative(object));
    std::string text = "{";
    append_string(text, tagging.tag);
    text += ':';
    append_string(text, variant.tag);
    if (inner.size() > 2 && inner.front() == '{') {
      text += ',';
      text.append(inner, 1);
    } else {
      text += '}';
    }
    writer.raw(text);
    return;
  }
  writer.begin_object();
  writer.key(tagging.tag);
  writer.string(variant.tag);
  if (variant.kind == VariantKind::Struct) {
    write_record_fields(writer, *variant.record, variant.alternative(object));
  }
  writer.end_object();
}

namespace {

// The check that the next read from text on this thread answers.
thread_local CanonicalCheck* waiting_check = nullptr;

}  // namespace

CanonicalCheck::CanonicalCheck() noexcept : outer_(waiting_check) {
  waiting_check = this;
}

CanonicalCheck::~CanonicalCheck() {
  waiting_check = outer_;
}

// One read from text under the thread's waiting check, if any: the check
// is taken for the read (reads inside it find none) and answered after it.
class detail::CanonicalRun {
 public:
  explicit CanonicalRun(TextReader& reader) noexcept
      : check_(std::exchange(waiting_check, nullptr)) {
    if (check_ == nullptr) return;
    check_->canonical_ = false;
    reader.track_canonical();
  }
  CanonicalRun(const CanonicalRun&) = delete;
  CanonicalRun& operator=(const CanonicalRun&) = delete;
  ~CanonicalRun() {
    if (check_ != nullptr) waiting_check = check_;
  }

  void answer(const TextReader& reader) noexcept {
    if (check_ != nullptr) check_->canonical_ = reader.canonical();
  }
  // A read refused before it began answers the waiting check, if any.
  static void answer_refused() noexcept {
    if (waiting_check != nullptr) waiting_check->canonical_ = false;
  }

 private:
  CanonicalCheck* check_;
};

namespace {

// The reads of the entry points below. They are kept out of line so that
// after_refused_read() runs in a frame above all of theirs.
[[gnu::noinline]] std::optional<Error> read_from_text(std::string_view text, DecodeFn decode,
                                                      void* out, std::uint32_t depth_allowance) {
  TextReader reader(text, depth_allowance);
  TextSource source(reader);
  detail::CanonicalRun run(reader);
  const detail::PlacingScope scope;
  try {
    decode(source, out);
  } catch (ReadFailure& failure) {
    return std::move(failure.error);
  }
  if (auto end = reader.finish(); !end) return std::move(end.error());
  run.answer(reader);
  return std::nullopt;
}

[[gnu::noinline]] std::optional<Error> read_from_value(const JsonValue& value, DecodeFn decode,
                                                       void* out) {
  ValueSource source(value);
  const detail::PlacingScope scope;
  try {
    decode(source, out);
  } catch (ReadFailure& failure) {
    return std::move(failure.error);
  }
  return std::nullopt;
}

[[gnu::noinline]] std::optional<Error> read_from_buffered(BufferedValue value, DecodeFn decode,
                                                          void* out) {
  BufferedSource source(std::move(value));
  const detail::PlacingScope scope;
  try {
    decode(source, out);
  } catch (ReadFailure& failure) {
    return std::move(failure.error);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Error> run_text(std::string_view text, DecodeFn decode, void* out,
                              const RecordLook* look, std::uint32_t depth_allowance) {
  // Most texts of another form are refused at the record's first step;
  // the answer is the same without the reader's throw, and leaves nothing
  // for the fake-stack sweep. A waiting check keeps its false answer.
  if (look != nullptr) {
    if (std::optional<Error> refused = first_step_refusal(text, *look)) {
      detail::CanonicalRun::answer_refused();
      return refused;
    }
  }
  std::optional<Error> error = read_from_text(text, decode, out, depth_allowance);
  if (error) detail::after_refused_read();
  return error;
}

std::optional<Error> run_value(const JsonValue& value, DecodeFn decode, void* out) {
  std::optional<Error> error = read_from_value(value, decode, out);
  if (error) detail::after_refused_read();
  return error;
}

std::optional<Error> run_buffered(BufferedValue value, DecodeFn decode, void* out) {
  std::optional<Error> error = read_from_buffered(std::move(value), decode, out);
  if (error) detail::after_refused_read();
  return error;
}

}  // namespace kova::json
