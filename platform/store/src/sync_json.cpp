// JSON forms of the sync records: the change as it is stored and carried
// between devices, and the sync input an operation is admitted with.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/declare.h"
#include "kova/json/escapes.h"
#include "kova/store/sync.h"

namespace store_sync = kova::store::sync;
namespace codec = kova::contracts::codec;

namespace kova::json {

template <>
struct Describe<store_sync::SyncEntityKind> {
  static constexpr std::string_view name = "SyncEntityKind";
  static constexpr auto names =
      std::to_array<std::string_view>({"task", "note", "memory", "person", "mailDraft"});
};

template <>
struct Describe<store_sync::Entity> {
  static constexpr std::string_view name = "Entity";
  static constexpr auto fields = json::fields(req<&store_sync::Entity::kind>("kind"),
                                              req<&store_sync::Entity::id, codec::LenientUuid>("id"));
};

template <>
struct Describe<store_sync::Change> {
  static constexpr std::string_view name = "Change";
  static constexpr auto fields =
      json::fields(req<&store_sync::Change::change_id, codec::LenientUuid>("changeId"),
                   req<&store_sync::Change::entity>("entity"),
                   req<&store_sync::Change::author, codec::LenientUuid>("author"),
                   req<&store_sync::Change::bases, codec::List<codec::LenientUuid>>("bases"),
                   req<&store_sync::Change::schema>("schema"), req<&store_sync::Change::deleted>("deleted"),
                   req<&store_sync::Change::value>("value"));
};

template <>
struct Describe<store_sync::SyncInput> {
  static constexpr std::string_view name = "SyncInput";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&store_sync::SyncInput::v>(
      struct_variant<0>(
          "incoming", "Incoming", req<&store_sync::SyncInput::Incoming::change>("change"),
          req<&store_sync::SyncInput::Incoming::heads, codec::List<codec::LenientUuid>>("heads"),
          req<&store_sync::SyncInput::Incoming::selected>("selected")),
      struct_variant<1>(
          "local", "Local", req<&store_sync::SyncInput::Local::entity>("entity"),
          req<&store_sync::SyncInput::Local::heads, codec::List<codec::LenientUuid>>("heads"),
          req<&store_sync::SyncInput::Local::deleted>("deleted")));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(store_sync::SyncEntityKind);
KOVA_JSON_DECLARE(store_sync::Entity);
KOVA_JSON_DECLARE(store_sync::Change);
KOVA_JSON_DECLARE(store_sync::SyncInput);

namespace kova::store::sync {

namespace {

constexpr std::array<std::string_view, kEntityKindCount> kKindNames = {"task", "note", "memory",
                                                                       "person", "mailDraft"};

// Every text a record holds must be UTF-8 for its JSON form to exist.
bool texts_are_utf8(const Change& change) {
  return base::utf8::is_valid(change.value);
}

// A reader of the one layout write_change gives a change: the seven keys
// in their declared order, no white space, identifiers in canonical text,
// the schema as plain digits and the value's escapes among the two-letter
// ones. Whatever it accepts, the declared reader reads as the same change;
// any other text (another order or spacing, other identifier forms, a
// hexadecimal escape, a control byte, trailing white space) it leaves to that
// reader, whose answer and error text stand. The log check at start-up
// reads every stored change: there the declared reader's field look-ups and
// byte-wise copy of the value's escapes cost more than the rest of the row.
class WrittenChange {
 public:
  explicit WrittenChange(std::string_view text) noexcept : text_(text) {}

  std::optional<Change> read() {
    Change change;
    if (!literal(R"({"changeId":)") || !uuid(change.change_id) ||
        !literal(R"(,"entity":{"kind":")") || !kind(change.entity.kind) || !literal(R"(,"id":)") ||
        !uuid(change.entity.id) || !literal(R"(},"author":)") || !uuid(change.author) ||
        !literal(R"(,"bases":[)") || !bases(change.bases) || !literal(R"(,"schema":)") ||
        !schema(change.schema) || !literal(R"(,"deleted":)") || !boolean(change.deleted) ||
        !literal(R"(,"value":")") || !string(change.value) || !literal("}") ||
        at_ != text_.size()) {
      return std::nullopt;
    }
    return change;
  }

 private:
  bool literal(std::string_view expected) noexcept {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }

  // A quoted identifier in canonical text.
  bool uuid(Uuid& out) noexcept {
    constexpr std::size_t kQuoted = 38;
    if (text_.size() - at_ < kQuoted || text_[at_] != '"' || text_[at_ + kQuoted - 1] != '"') {
      return false;
    }
    const std::optional<Uuid> id = Uuid::parse_canonical(text_.substr(at_ + 1, kQuoted - 2));
    if (!id) return false;
    out = *id;
    at_ += kQuoted;
    return true;
  }

  // A kind's name and its closing quote.
  bool kind(SyncEntityKind& out) noexcept {
    const std::size_t end = text_.find_first_of(R"("\)", at_);
    if (end == std::string_view::npos || text_[end] != '"') return false;
    const std::optional<SyncEntityKind> named = kind_from_name(text_.substr(at_, end - at_));
    if (!named) return false;
    out = *named;
    at_ = end + 1;
    return true;
  }

  // The bases after "[", up to and with "]".
  bool bases(std::vector<Uuid>& out) {
    if (literal("]")) return true;
    do {
      if (!uuid(out.emplace_back())) return false;
    } while (literal(","));
    return literal("]");
  }

  // Digits with no leading zero, fewer than ten: every such number fits.
  bool schema(std::uint32_t& out) noexcept {
    std::size_t end = at_;
    while (end < text_.size() && end - at_ < 10 && text_[end] >= '0' && text_[end] <= '9') ++end;
    const std::size_t digits = end - at_;
    if (digits == 0 || digits == 10 || (digits > 1 && text_[at_] == '0')) return false;
    std::uint32_t value = 0;
    for (std::size_t i = at_; i < end; ++i)
      value = value * 10 + static_cast<std::uint32_t>(text_[i] - '0');
    out = value;
    at_ = end;
    return true;
  }

  bool boolean(bool& out) noexcept {
    if (literal("true")) {
      out = true;
      return true;
    }
    out = false;
    return literal("false");
  }

  // A string's bytes after its opening quote, up to and with its closing
  // one, unescaped.
  bool string(std::string& out) {
    const std::size_t start = at_;
    bool wide = false;
    bool closed = false;
    // The value is the rest of the text but its closing quote and brace,
    // less a byte for each escape: room for it at once, each byte written
    // in place rather than each plain run appended at an escape.
    out.resize_and_overwrite(text_.size() - at_, [&](char* to, std::size_t) {
      char* const first = to;
      for (std::size_t i = start; i < text_.size(); ++i) {
        const char c = text_[i];
        switch (kStringByte[static_cast<unsigned char>(c)]) {
          case StringByte::Plain:
            *to++ = c;
            continue;
          case StringByte::Wide:
            wide = true;
            *to++ = c;
            continue;
          case StringByte::Control:
            return std::size_t{0};
          case StringByte::Quote:
            // Escapes are single bytes: the plain runs are well-formed
            // UTF-8 when the whole span is.
            if (wide && !base::utf8::is_valid(text_.substr(start, i - start))) {
              return std::size_t{0};
            }
            at_ = i + 1;
            closed = true;
            return static_cast<std::size_t>(to - first);
          case StringByte::Escape: {
            if (i + 1 == text_.size()) return std::size_t{0};
            // Hexadecimal escapes, and invalid ones, are the declared reader's.
            const char plain = json::simple_escape(text_[i + 1]);
            if (plain == 0) return std::size_t{0};
            *to++ = plain;
            ++i;
            continue;
          }
        }
      }
      return std::size_t{0};
    });
    return closed;
  }

  // What a byte inside a string is to string(): copied, copied from a
  // character beyond ASCII, refused, the closing quote or an escape's start.
  enum class StringByte : std::uint8_t { Plain, Wide, Control, Quote, Escape };
  static constexpr std::array<StringByte, 256> kStringByte = [] {
    std::array<StringByte, 256> bytes{};
    for (std::size_t c = 0; c < 0x20; ++c) bytes[c] = StringByte::Control;
    for (std::size_t c = 0x80; c < 0x100; ++c) bytes[c] = StringByte::Wide;
    bytes['"'] = StringByte::Quote;
    bytes['\\'] = StringByte::Escape;
    return bytes;
  }();

  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<Change> read_written_change(std::string_view text) {
  return WrittenChange(text).read();
}

}  // namespace

std::string_view kind_name(SyncEntityKind kind) noexcept {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<SyncEntityKind> kind_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<SyncEntityKind>(i);
  }
  return std::nullopt;
}

std::string Entity::key() const {
  std::string out(kind_name(kind));
  out += ':';
  id.append_to(out);
  return out;
}

bool Entity::has_key(std::string_view text) const noexcept {
  const std::string_view name = kind_name(kind);
  return text.size() > name.size() && text.starts_with(name) && text[name.size()] == ':' &&
         Uuid::parse_canonical(text.substr(name.size() + 1)) == id;
}

Uuid local_change_id(const contracts::OperationId& operation_id) noexcept {
  return Uuid::new_v5(operation_id, "sync-change");
}

std::expected<std::string, sql::StoreFailure> write_change(const Change& change) {
  if (!texts_are_utf8(change)) return std::unexpected(sql::StoreFailure::InvalidInput);
  return json::to_json(change);
}

std::expected<Change, std::string> read_change(std::string_view text) {
  if (std::optional<Change> written = read_written_change(text)) return std::move(*written);
  auto change = json::from_text<Change>(text);
  if (!change) return std::unexpected(change.error().text());
  return std::move(*change);
}

std::expected<std::string, sql::StoreFailure> write_sync_input(const SyncInput& input) {
  const bool utf8 = std::visit(
      [](const auto& v) {
        if constexpr (requires { v.selected; }) {
          return texts_are_utf8(v.change) && base::utf8::is_valid(v.selected);
        } else {
          return true;
        }
      },
      input.v);
  if (!utf8) return std::unexpected(sql::StoreFailure::InvalidInput);
  return json::to_json(input);
}

std::expected<SyncInput, std::string> read_sync_input(std::string_view text) {
  auto input = json::from_text<SyncInput>(text);
  if (!input) return std::unexpected(input.error().text());
  return std::move(*input);
}

}  // namespace kova::store::sync
