// Script values: copies, equality and map entries.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "kova/skills/script.h"

namespace kova::skills::script {

namespace {

// The data of arrays and maps dropped on this thread, kept empty for the
// next ones made: scripts make and drop small arrays and maps at every turn
// of a loop, and each would otherwise cost the data and its items' memory.
// A few are kept, none with room for more than a few items.
constexpr std::size_t kSpareData = 16;
constexpr std::size_t kSpareItems = 32;

template <class Data>
struct Spares {
  Data* data[kSpareData];
  std::size_t count;
};

struct SpareData {
  Spares<ArrayData> arrays;
  Spares<MapData> maps;
  bool gone;  // the thread ends: data dropped from now on is deleted
};
constinit thread_local SpareData spare_data{};

template <class Data>
Spares<Data>& spares_of(SpareData& spare);
template <>
Spares<ArrayData>& spares_of(SpareData& spare) {
  return spare.arrays;
}
template <>
Spares<MapData>& spares_of(SpareData& spare) {
  return spare.maps;
}

// Deletes the thread's spare data as the thread ends; made by the first
// data kept.
struct SpareDataCleanup {
  bool armed = false;
  SpareDataCleanup() = default;
  SpareDataCleanup(const SpareDataCleanup&) = delete;
  SpareDataCleanup& operator=(const SpareDataCleanup&) = delete;
  ~SpareDataCleanup() {
    SpareData& spare = spare_data;
    spare.gone = true;
    while (spare.arrays.count != 0) delete spare.arrays.data[--spare.arrays.count];
    while (spare.maps.count != 0) delete spare.maps.data[--spare.maps.count];
  }
};
thread_local SpareDataCleanup spare_data_cleanup;

// Data with no items and one owner.
template <class Data>
Data* new_data() {
  Spares<Data>& spares = spares_of<Data>(spare_data);
  if (spares.count != 0) return spares.data[--spares.count];
  return new Data;
}

// Deletes or keeps the data its last owner dropped.
template <class Data>
[[gnu::noinline]] void drop_data(Data* data) noexcept {
  // The items go first: they may drop data of their own.
  data->items.clear();
  SpareData& spare = spare_data;
  Spares<Data>& spares = spares_of<Data>(spare);
  if (spare.gone || spares.count == kSpareData || data->items.capacity() > kSpareItems) {
    delete data;
    return;
  }
  if (spare.arrays.count == 0 && spare.maps.count == 0) spare_data_cleanup.armed = true;
  data->sizes.reset();
  data->owners.store(1, std::memory_order_relaxed);
  spares.data[spares.count++] = data;
}

template <class Data>
void release(Data* data) noexcept {
  if (data != nullptr && data->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    drop_data(data);
  }
}

struct Releaser {
  template <class Data>
  void operator()(Data* data) const noexcept {
    release(data);
  }
};

}  // namespace

// The items move into data made empty, so that no data is built in the
// frame on the way. An array or a map given no room of its own keeps the
// room of the spare data it gets.
Value::Value(Elements a) : type_(Type::Array), array_(new_data<ArrayData>()) {
  if (a.capacity() != 0) array_->items = std::move(a);
}
Value::Value(Entries m) : type_(Type::Map), map_(new_data<MapData>()) {
  if (m.capacity() != 0) map_->items = std::move(m);
}

void Value::drop_string() noexcept {
  string_.~basic_string();
}

void Value::drop_shared() noexcept {
  if (type_ == Type::Array) {
    release(array_);
  } else {
    release(map_);
  }
}

void Value::assign_moved(Value&& other) noexcept {
  // `other` may live inside this value: take it out before dropping.
  Value taken(std::move(other));
  this->~Value();
  new (this) Value(std::move(taken));
}

void Value::assign_copied(const Value& other) {
  Value copy(other);
  this->~Value();
  new (this) Value(std::move(copy));
}

void Value::assign_over_string(const Value& other) {
  // A string copied over a string keeps its room where the copy fits.
  if (other.type_ == Type::String) {
    string_ = other.string_;
    tag_ = other.tag_;
    return;
  }
  assign_copied(other);
}

namespace {

// Gives `shared` a copy of the data's items of its own.
template <class Data>
[[gnu::noinline]] void unshare(Data*& shared) {
  std::unique_ptr<Data, Releaser> copy(new_data<Data>());
  copy->items = shared->items;
  release(std::exchange(shared, copy.release()));
}

// The data to change in place: a copy of its own when shared, its
// measured sizes forgotten.
template <class Data>
Data& own(Data*& shared) {
  if (shared->owners.load(std::memory_order_acquire) > 1) unshare(shared);
  shared->sizes.reset();
  return *shared;
}

}  // namespace

Elements& Value::mutable_array() {
  return own(array_).items;
}

Entries& Value::mutable_map() {
  return own(map_).items;
}

namespace {

void add(Sizes& total, const Sizes& more) {
  total.string_bytes += more.string_bytes;
  total.array_elements += more.array_elements;
  total.map_entries += more.map_entries;
}

void subtract(Sizes& total, const Sizes& less) {
  total.string_bytes -= less.string_bytes;
  total.array_elements -= less.array_elements;
  total.map_entries -= less.map_entries;
}

}  // namespace

void Value::insert(std::size_t at, Value element) {
  SizesFigure figure = array_->sizes;
  if (figure) {
    add(*figure, element.sizes());
    ++figure->array_elements;
  }
  ArrayData& data = own(array_);
  data.items.insert(data.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(element));
  data.sizes = figure;
}

Value Value::remove(std::size_t at) {
  SizesFigure figure = array_->sizes;
  ArrayData& data = own(array_);
  Value element = std::move(data.items[at]);
  data.items.erase(data.items.begin() + static_cast<std::ptrdiff_t>(at));
  if (figure) {
    subtract(*figure, element.sizes());
    --figure->array_elements;
  }
  data.sizes = figure;
  return element;
}

namespace {

// What an array's or a map's items hold, measured and kept: out of line,
// so that reading a kept figure needs no frame for the measuring.
[[gnu::noinline]] Sizes measure(const ArrayData& data) {
  Sizes total{0, data.items.size(), 0};
  for (const Value& element : data.items) {
    if (element.type() >= Type::String && element.type() <= Type::Map) {
      add(total, element.sizes());
    }
  }
  data.sizes = total;
  return total;
}

[[gnu::noinline]] Sizes measure(const MapData& data) {
  Sizes total{0, 0, data.items.size()};
  for (const MapEntry& entry : data.items) add(total, entry.value.sizes());
  data.sizes = total;
  return total;
}

}  // namespace

Sizes Value::container_sizes() const {
  if (type() == Type::Array) return array_->sizes ? *array_->sizes : measure(*array_);
  return map_->sizes ? *map_->sizes : measure(*map_);
}

bool Value::sizes_kept() const noexcept {
  switch (type()) {
    case Type::Array:
      return array_->sizes.has_value();
    case Type::Map:
      return map_->sizes.has_value();
    default:
      return true;
  }
}

void Value::keep_sizes(const Sizes& sizes) const noexcept {
  if (type() == Type::Array) {
    array_->sizes = sizes;
  } else {
    map_->sizes = sizes;
  }
}

namespace {

template <class M>
auto entry_position(M& map, std::string_view key) {
  return std::lower_bound(map.begin(), map.end(), key,
                          [](const MapEntry& entry, std::string_view k) { return entry.key < k; });
}

// The maps of up to this many entries are searched in order.
constexpr std::size_t kScannedEntries = 8;

// The value of the entry `key` of a map, or null. A few entries are
// searched in order, each key's length compared first, which tells most
// keys apart by one comparison; more are searched by halves.
template <class M>
auto entry_value(M& map, std::string_view key) -> decltype(&map.front().value) {
  if (map.size() <= kScannedEntries) {
    for (auto& entry : map) {
      if (entry.key.size() == key.size() && std::string_view(entry.key) == key) {
        return &entry.value;
      }
    }
    return nullptr;
  }
  const auto it = entry_position(map, key);
  return it != map.end() && it->key == key ? &it->value : nullptr;
}

}  // namespace

const Value* Value::find(std::string_view key) const noexcept {
  return entry_value(as_map(), key);
}

Value* Value::find(std::string_view key) {
  return entry_value(mutable_map(), key);
}

void Value::set(std::string_view key, Value value) {
  Entries& map = mutable_map();
  const auto it = entry_position(map, key);
  if (it != map.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    map.insert(it, MapEntry{std::string(key), std::move(value)});
  }
}

Value& Value::emplace(std::string key, Value value) {
  Entries& map = mutable_map();
  auto it = entry_position(map, key);
  if (it != map.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    it = map.insert(it, MapEntry{std::move(key), std::move(value)});
  }
  return it->value;
}

bool operator==(const Value& a, const Value& b) {
  const Type ta = a.type();
  const Type tb = b.type();
  if (ta == Type::Int && tb == Type::Float) return static_cast<double>(a.as_int()) == b.as_float();
  if (ta == Type::Float && tb == Type::Int) return a.as_float() == static_cast<double>(b.as_int());
  if (ta != tb) return false;
  switch (ta) {
    case Type::Array:
      return a.as_array() == b.as_array();
    case Type::Map:
      return a.as_map() == b.as_map();
    case Type::Unit:
      return true;
    case Type::Bool:
      return a.as_bool() == b.as_bool();
    case Type::Int:
      return a.as_int() == b.as_int();
    case Type::Float:
      return a.as_float() == b.as_float();
    case Type::String:
      return a.as_string() == b.as_string();
    case Type::Range:
      return a.as_range() == b.as_range();
    case Type::Function:
      return a.as_function() == b.as_function();
    case Type::Any:
      break;
  }
  return true;
}

std::string_view type_name(Type type) noexcept {
  switch (type) {
    case Type::Unit:
      return "()";
    case Type::Bool:
      return "bool";
    case Type::Int:
      return "i64";
    case Type::Float:
      return "f64";
    case Type::String:
      return "string";
    case Type::Array:
      return "array";
    case Type::Map:
      return "map";
    case Type::Range:
      return "range";
    case Type::Function:
      return "Fn";
    case Type::Any:
      return "?";
  }
  return "?";
}

}  // namespace kova::skills::script
