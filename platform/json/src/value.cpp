#include "kova/json/value.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_set>

#include "kova/base/byte_words.h"
#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/json/buffered.h"
#include "kova/json/number.h"
#include "kova/json/text_reader.h"
#include "kova/json/writer.h"

namespace kova::json {
namespace value_order {

// A member's place in the sort: its position and the first eight bytes of
// its key as a big-endian number (zero-padded), which order keys as their
// bytes do whenever they differ, so most comparisons touch no string.
struct SortEntry {
  std::uint64_t prefix;
  std::uint32_t position;
};

}  // namespace value_order

namespace {

using value_order::SortEntry;
using Member = JsonValue::Member;
using Object = JsonValue::Object;

constexpr std::string_view kDuplicateKey = "duplicate JSON object key";
constexpr std::string_view kNonFinite = "non-finite JSON number";
constexpr std::string_view kStringKey = "a string key";

// Byte order of keys. Keys of one record mostly differ in their first byte,
// which is compared before the library call.
bool key_less(std::string_view a, std::string_view b) noexcept {
  if (!a.empty() && !b.empty() && a.front() != b.front()) {
    return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
  }
  return a < b;
}

bool strictly_sorted(const Object& members) noexcept {
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (!key_less(members[i - 1].first, members[i].first)) return false;
  }
  return true;
}

// Records hold a dozen keys or so: an insertion sort needs no scratch
// buffer (a stable sort allocates one per call); larger objects take the
// stable sort and stay O(n log n).
constexpr std::size_t kInsertionSortLimit = 24;

// The bytes are loaded as a word (a copy into a buffer would be read back
// before its stores reach it).
std::uint64_t key_prefix(std::string_view key) noexcept {
  const std::uint64_t prefix =
      base::byte_words::load_word(key.data(), std::min<std::size_t>(key.size(), 8));
  return std::byteswap(prefix);
}

// Whether `order`, the places of an earlier object's members in their
// sorted order, sorts members[0..count) too, its keys then strictly
// ascending; its prefixes are those of these keys afterwards, up to the
// first place that does not.
bool order_sorts(const Member* members, std::size_t count, std::vector<SortEntry>& order) {
  if (order.size() != count) return false;
  for (std::size_t k = 0; k < count; ++k) {
    SortEntry& entry = order[k];
    entry.prefix = key_prefix(members[entry.position].first);
    if (k == 0 || order[k - 1].prefix < entry.prefix) continue;
    if (order[k - 1].prefix > entry.prefix ||
        std::string_view(members[order[k - 1].position].first) >= members[entry.position].first) {
      return false;
    }
  }
  return true;
}

// Moves members[0..count) into a new object sorted by key where, of equal
// keys, the member given last stays. Places are sorted rather than the
// members themselves, so each member moves once. `order` is scratch space
// that keeps the places after the call: an object laid out as the one
// before (the records of one list mostly are) takes them after one check.
Object sorted_keeping_last(Member* members, std::size_t count, std::vector<SortEntry>& order) {
  if (order_sorts(members, count, order)) {
    Object sorted;
    sorted.reserve(count);
    for (const SortEntry& entry : order) sorted.push_back(std::move(members[entry.position]));
    return sorted;
  }
  order.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    order[i] = {key_prefix(members[i].first), static_cast<std::uint32_t>(i)};
  }
  const auto less = [members](const SortEntry& a, const SortEntry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return std::string_view(members[a.position].first) < members[b.position].first;
  };
  if (count <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < count; ++i) {
      const SortEntry moving = order[i];
      std::size_t j = i;
      for (; j > 0 && less(moving, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = moving;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), less);
  }
  Object sorted;
  sorted.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    Member& member = members[order[k].position];
    if (k > 0 && order[k].prefix == order[k - 1].prefix && sorted.back().first == member.first) {
      sorted.back().second = std::move(member.second);
    } else {
      sorted.push_back(std::move(member));
    }
  }
  return sorted;
}

// Answers "was this key already given in the object being built?" for the
// members members[start..]. A plain scan serves the usual small object; past
// kScanLimit keys a hash index of member positions keeps the check O(1), so
// a huge object stays linear. Positions, not views, are indexed because the
// member vector may move its (short, inline) key strings when it grows.
class SeenKeys {
 public:
  SeenKeys(const Object& members, std::size_t start) : members_(members), start_(start) {}

  [[nodiscard]] bool contains(std::string_view key) const {
    if (index_) return index_->contains(key);
    for (std::size_t i = start_; i < members_.size(); ++i) {
      if (members_[i].first == key) return true;
    }
    return false;
  }

  // Records the member just appended.
  void added() {
    const std::size_t count = members_.size() - start_;
    if (index_) {
      index_->insert(members_.size() - 1);
    } else if (count > kScanLimit) {
      index_.emplace(2 * count, Hash{&members_}, Equal{&members_});
      for (std::size_t i = start_; i < members_.size(); ++i) index_->insert(i);
    }
  }

 private:
  static constexpr std::size_t kScanLimit = 16;

  struct Hash {
    using is_transparent = void;
    const Object* members;
    std::size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
    std::size_t operator()(std::size_t position) const noexcept {
      return (*this)(std::string_view((*members)[position].first));
    }
  };
  struct Equal {
    using is_transparent = void;
    const Object* members;
    std::string_view key(std::size_t position) const noexcept { return (*members)[position].first; }
    std::string_view key(std::string_view key) const noexcept { return key; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return key(a) == key(b);
    }
  };

  const Object& members_;
  std::size_t start_;
  std::optional<std::unordered_set<std::size_t, Hash, Equal>> index_;
};

// A std::string holding `text`, built at its final size: a key or a short
// text is copied in two overlapping loads rather than by a library call.
void assign_text(std::string& out, std::string_view text) {
  // The size is taken from `text`: this library's resize_and_overwrite may
  // pass the grown capacity for it.
  out.resize_and_overwrite(text.size(), [text](char* to, std::size_t) {
    const char* from = text.data();
    const std::size_t n = text.size();
    if (n >= 8 && n <= 16) {
      const std::uint64_t head = base::byte_words::load_word(from, 8);
      const std::uint64_t tail = base::byte_words::load_word(from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t head;
      std::uint32_t tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
    return n;
  });
}

}  // namespace

// Builds a value tree from text. The elements and members of every open
// container wait on two shared stacks, each value built in its place
// there, and move into an exactly sized vector when the container closes,
// so a parse allocates once per container and once per long string, and
// the tree carries no spare capacity. An object whose keys came in
// ascending order (as the writer writes them) is taken as it is; only
// others are sorted.
template <bool kStrict>
class ValueTreeBuilder {
 public:
  explicit ValueTreeBuilder(TextReader& reader) : reader_(reader) {}

  std::expected<JsonValue, Error> read_value() {
    TextReader::Scalar scalar;
    const TokenKind kind = TRY(reader_.read_token(scalar));
    JsonValue value;
    switch (kind) {
      case TokenKind::Array:
        set(value, TRY(read_array()));
        break;
      case TokenKind::Object:
        set(value, TRY(read_object()));
        break;
      default:
        TRY(set_scalar(value, kind, scalar));
    }
    return value;
  }

 private:
  using Array = JsonValue::Array;

  // `slot` is null: its alternative is replaced without a visit.
  template <class T>
  static void set(JsonValue& slot, T&& value) {
    std::construct_at(&slot.data_, std::in_place_type<std::remove_cvref_t<T>>,
                      std::forward<T>(value));
  }

  std::expected<void, Error> set_scalar(JsonValue& slot, TokenKind kind,
                                        const TextReader::Scalar& scalar) const {
    switch (kind) {
      case TokenKind::String:
        std::construct_at(&slot.data_, std::in_place_type<std::string>);
        assign_text(*std::get_if<std::string>(&slot.data_), scalar.text);
        return {};
      case TokenKind::Number:
        return set_number(slot, scalar.number);
      case TokenKind::True:
        set(slot, true);
        return {};
      case TokenKind::False:
        set(slot, false);
        return {};
      default:
        return {};
    }
  }

  std::expected<void, Error> set_number(JsonValue& slot, const Number& number) const {
    switch (number.kind) {
      case Number::Kind::U64:
        set(slot, number.u64);
        return {};
      case Number::Kind::I64:
        set(slot, number.i64);
        return {};
      case Number::Kind::F64:
        break;
    }
    // The reader refuses overflow already; the strict check stays as a
    // guard of the invariant.
    if (kStrict && !std::isfinite(number.f64)) {
      return std::unexpected(reader_.error_here(std::string(kNonFinite)));
    }
    set(slot, number.f64);
    return {};
  }

  // After the "[": the elements up to and including the "]".
  std::expected<Array, Error> read_array() {
    const std::size_t start = elements_.size();
    TextReader::Scalar scalar;
    while (TRY(reader_.next_element())) {
      const TokenKind kind = TRY(reader_.read_token(scalar));
      switch (kind) {
        case TokenKind::Array: {
          Array inner = TRY(read_array());
          set(elements_.emplace_back(), std::move(inner));
          break;
        }
        case TokenKind::Object: {
          Object inner = TRY(read_object());
          set(elements_.emplace_back(), std::move(inner));
          break;
        }
        default:
          TRY(set_scalar(elements_.emplace_back(), kind, scalar));
      }
    }
    const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(start);
    Array array(std::make_move_iterator(first), std::make_move_iterator(elements_.end()));
    elements_.erase(first, elements_.end());
    return array;
  }

  // After the "{": the members up to and including the "}".
  std::expected<Object, Error> read_object() {
    const std::size_t start = members_.size();
    // Whether every key so far came after the one before it: then no key
    // repeats and the members need no sort.
    bool ascending = true;
    // The greatest key so far (strict reads): a key after it is new without
    // a search. Past the first key that is not, every key is looked up.
    std::size_t greatest = start;
    std::optional<SeenKeys> seen;
    TextReader::Scalar scalar;
    for (;;) {
      std::string_view plain_key;
      const std::optional<std::string_view> key =
          reader_.take_plain_key(plain_key) ? plain_key : TRY(reader_.next_key());
      if (!key) break;
      const std::size_t index = members_.size();
      if (index > start) {
        if (ascending && !key_less(members_[index - 1].first, *key)) ascending = false;
        if constexpr (kStrict) {
          if (!seen && key_less(members_[greatest].first, *key)) {
            greatest = index;
          } else {
            if (!seen) seen.emplace(members_, start);
            if (seen->contains(*key)) {
              return std::unexpected(reader_.error_here(std::string(kDuplicateKey)));
            }
          }
        }
      }
      // The key view dies with the next reader call.
      assign_text(members_.emplace_back().first, *key);
      const TokenKind kind = TRY(reader_.read_token(scalar));
      switch (kind) {
        case TokenKind::Array: {
          Array inner = TRY(read_array());
          set(members_[index].second, std::move(inner));
          break;
        }
        case TokenKind::Object: {
          Object inner = TRY(read_object());
          set(members_[index].second, std::move(inner));
          break;
        }
        default:
          TRY(set_scalar(members_[index].second, kind, scalar));
      }
      if constexpr (kStrict) {
        if (seen) seen->added();
      }
    }
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
    Object object =
        ascending ? Object(std::make_move_iterator(first), std::make_move_iterator(members_.end()))
                  : sorted_keeping_last(members_.data() + start, members_.size() - start,
                                        order_for(members_.size() - start));
    members_.erase(first, members_.end());
    return object;
  }

  // The places of the last object sorted with `count` members: objects of
  // one size are mostly records of one kind, nested in each other's lists.
  std::vector<value_order::SortEntry>& order_for(std::size_t count) {
    return count < orders_.size() ? orders_[count] : order_;
  }

  TextReader& reader_;
  std::vector<JsonValue> elements_;
  Object members_;
  std::array<std::vector<value_order::SortEntry>, 32> orders_;
  std::vector<value_order::SortEntry> order_;
};

namespace {

std::expected<JsonValue, Error> strict_from_content(BufferedValue&& value) {
  using Kind = BufferedValue::Kind;
  switch (value.kind) {
    case Kind::Unit:
    case Kind::None:
      return JsonValue();
    case Kind::Some:
      if (value.seq.empty()) return JsonValue();
      return strict_from_content(std::move(value.seq.front()));
    case Kind::Bool:
      return JsonValue::boolean(value.boolean);
    case Kind::U64:
      return JsonValue::u64(value.u64);
    case Kind::I64:
      return JsonValue::i64(value.i64);
    case Kind::F64:
      if (!std::isfinite(value.f64)) return std::unexpected(Error::custom(std::string(kNonFinite)));
      return JsonValue::f64(value.f64);
    case Kind::Char:
    case Kind::String:
      return JsonValue::string(std::move(value.text));
    case Kind::Bytes:
      return std::unexpected(Error::invalid_type(Unexpected::bytes(), StrictJsonValue::kExpected));
    case Kind::Newtype:
      return std::unexpected(
          Error::invalid_type(Unexpected::other("newtype struct"), StrictJsonValue::kExpected));
    case Kind::Seq: {
      JsonValue::Array array;
      array.reserve(value.seq.size());
      for (BufferedValue& element : value.seq) {
        array.push_back(TRY(strict_from_content(std::move(element))));
      }
      return JsonValue::array(std::move(array));
    }
    case Kind::Map:
      break;
  }
  Object members;
  members.reserve(value.map.size());
  SeenKeys seen(members, 0);
  for (auto& [key, member] : value.map) {
    if (key.kind == Kind::Bytes && !base::utf8::is_valid(key.text)) {
      return std::unexpected(Error::invalid_value(Unexpected::bytes(), kStringKey));
    }
    if (key.kind != Kind::String && key.kind != Kind::Bytes) {
      return std::unexpected(Error::invalid_type(key.unexpected(), kStringKey));
    }
    if (seen.contains(key.text)) return std::unexpected(Error::custom(std::string(kDuplicateKey)));
    JsonValue converted = TRY(strict_from_content(std::move(member)));
    members.emplace_back(std::move(key.text), std::move(converted));
    seen.added();
  }
  return JsonValue::object(std::move(members));
}

// About the length of the compact text (exact but for escapes and number
// digits). Growing the text by doubling instead copies it a dozen times for
// a large document and, past the allocator's mapping threshold, touches
// fresh pages on every call.
std::size_t written_size_hint(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::String:
      return value.as_string().size() + 2;
    case JsonValue::Kind::Array: {
      std::size_t size = 2 + value.as_array().size();
      for (const JsonValue& element : value.as_array()) size += written_size_hint(element);
      return size;
    }
    case JsonValue::Kind::Object: {
      std::size_t size = 2 + value.as_object().size() * 4;
      for (const auto& [key, member] : value.as_object()) {
        size += key.size() + written_size_hint(member);
      }
      return size;
    }
    default:
      return 5;
  }
}

}  // namespace

JsonValue JsonValue::boolean(bool value) {
  return JsonValue(std::in_place_type<bool>, value);
}

JsonValue JsonValue::u64(std::uint64_t value) {
  return JsonValue(std::in_place_type<std::uint64_t>, value);
}

JsonValue JsonValue::i64(std::int64_t value) {
  if (value >= 0) return u64(static_cast<std::uint64_t>(value));
  return JsonValue(std::in_place_type<std::int64_t>, value);
}

JsonValue JsonValue::f64(double value) {
  return JsonValue(std::in_place_type<double>, value);
}

JsonValue JsonValue::string(std::string value) {
  return JsonValue(std::in_place_type<std::string>, std::move(value));
}

JsonValue JsonValue::array(Array elements) {
  return JsonValue(std::in_place_type<Array>, std::move(elements));
}

JsonValue JsonValue::object(std::vector<Member> members) {
  if (!strictly_sorted(members)) {
    std::vector<SortEntry> order;
    members = sorted_keeping_last(members.data(), members.size(), order);
  }
  return JsonValue(std::in_place_type<Object>, std::move(members));
}

const JsonValue* JsonValue::find(std::string_view key) const noexcept {
  const Object* members = std::get_if<Object>(&data_);
  if (members == nullptr) return nullptr;
  const auto it = std::lower_bound(
      members->begin(), members->end(), key,
      [](const Member& member, std::string_view k) { return key_less(member.first, k); });
  if (it == members->end() || it->first != key) return nullptr;
  return &it->second;
}

void JsonValue::set(std::string key, JsonValue value) {
  Object& members = *std::get_if<Object>(&data_);
  const auto it = std::lower_bound(
      members.begin(), members.end(), key,
      [](const Member& member, const std::string& k) { return key_less(member.first, k); });
  if (it != members.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    members.emplace(it, std::move(key), std::move(value));
  }
}

Unexpected JsonValue::unexpected() const {
  switch (kind()) {
    case Kind::Null:
      break;
    case Kind::Bool:
      return Unexpected::boolean(as_bool());
    case Kind::U64:
      return Unexpected::unsigned_integer(as_u64());
    case Kind::I64:
      return Unexpected::signed_integer(as_i64());
    case Kind::F64:
      return Unexpected::floating(as_f64());
    case Kind::String:
      return Unexpected::str(as_string());
    case Kind::Array:
      return Unexpected::seq();
    case Kind::Object:
      return Unexpected::map();
  }
  return Unexpected::null();
}

std::expected<JsonValue, Error> read_json_value(TextReader& reader) {
  return ValueTreeBuilder<false>(reader).read_value();
}

std::expected<JsonValue, Error> parse_json(std::string_view text) {
  TextReader reader(text);
  JsonValue value = TRY(read_json_value(reader));
  TRY(reader.finish());
  return value;
}

void append_json(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      out += "null";
      return;
    case JsonValue::Kind::Bool:
      out += value.as_bool() ? "true" : "false";
      return;
    case JsonValue::Kind::U64:
      append_u64(out, value.as_u64());
      return;
    case JsonValue::Kind::I64:
      append_i64(out, value.as_i64());
      return;
    case JsonValue::Kind::F64:
      append_json_f64(out, value.as_f64());
      return;
    case JsonValue::Kind::String:
      append_string(out, value.as_string());
      return;
    case JsonValue::Kind::Array: {
      out += '[';
      bool first = true;
      for (const JsonValue& element : value.as_array()) {
        if (!first) out += ',';
        first = false;
        append_json(out, element);
      }
      out += ']';
      return;
    }
    case JsonValue::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.as_object()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_json(out, member);
      }
      out += '}';
      return;
    }
  }
}

std::string to_json_text(const JsonValue& value) {
  std::string out;
  out.reserve(written_size_hint(value));
  append_json(out, value);
  return out;
}

std::expected<StrictJsonValue, Error> StrictJsonValue::read(TextReader& reader) {
  return StrictJsonValue(TRY(ValueTreeBuilder<true>(reader).read_value()));
}

std::expected<StrictJsonValue, Error> StrictJsonValue::parse(std::string_view text) {
  TextReader reader(text, TextReader::kDefaultDepth);
  StrictJsonValue value = TRY(read(reader));
  TRY(reader.finish());
  return value;
}

std::expected<StrictJsonValue, Error> StrictJsonValue::from_content(BufferedValue value) {
  return StrictJsonValue(TRY(strict_from_content(std::move(value))));
}

}  // namespace kova::json
