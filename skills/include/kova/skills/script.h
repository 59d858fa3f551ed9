// The script engine of skills and web source selection: a small interpreter
// of the Rhai language subset our scripts use.
//
//   script::Engine engine(script::kSkillLimits);
//   engine.register_function("say", {script::Type::String}, false, say_fn);
//   auto program = engine.compile(source);          // Parse error or a program
//   if (program) auto value = engine.run(*program, {{"subject", script::Value("text")}});
//
// Language: `let`/`const`, `if`/`else`, `while`, `loop`, `for x in` (arrays,
// ranges, the characters of strings), `break`,
// `continue`, `return`, top-level `fn`, blocks as expressions, integers
// (checked 64-bit), floats, strings, arrays, object maps (`#{k: v}`),
// ranges (`a..b`, `a..=b`), indexing, properties (a map's entries, and
// `len`, `bytes`, `is_empty`, `chars`, `is_odd`, `is_even`, `is_zero` read
// as the functions), calls and method calls
// (`x.f(a)` is `f(x, a)` with `x` changed in place), `x in c`, `switch`,
// `do ... while`/`until`, `throw`, `**`, `<<`, `>>`, `&`, `|`, `^` (bits of
// integers, booleans without short cut), back-tick strings with
// `${...}`, character literals (strings of one character), function values
// (`Fn("name")`, closures `|x| ...` capturing copies of the variables they use, `call`,
// `is_def_fn`, and the array functions given one: `map`, `filter`, `reduce`,
// `reduce_rev`, `sort`, `some`, `all`, `find`, `find_map`, `index_of`,
// `drain`, `retain`, `dedup`, `zip`, the element's position passed as well
// to a function that takes one more argument). Built-in groups: core
// (`type_of`, `parse_json`, `exit`, `sleep`, `print`, `debug`, `to_string`;
// `sleep` pauses the run for the seconds given, within the profile's pause),
// arithmetic, comparison and logic, strings, arrays and ranges; no map,
// maths, time or module functions. "eval" does not compile.
//
// Every evaluation step is one operation; a run fails past the profile's
// operation limit, and the progress callback sees every operation's number
// (from 1) and may stop the run. Call depth, expression nesting and value
// sizes are bounded by the profile; sizes are measured over a whole value
// (the string limit sums the bytes of every string inside it, the array and
// map limits count nested elements and entries) and checked whenever a call,
// an operator, a literal or an assignment makes or changes a value.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::skills::script {

struct Limits {
  std::uint64_t max_operations = 0;
  std::uint32_t max_call_depth = 0;
  std::uint32_t max_expr_depth = 0;           // top level
  std::uint32_t max_function_expr_depth = 0;  // inside functions
  std::uint64_t max_string_bytes = 0;
  std::uint64_t max_array_elements = 0;
  std::uint64_t max_map_entries = 0;
  // How long the pauses of one run may last together, in microseconds:
  // past it a pause returns at once, so that no script holds its thread
  // for as long as it asks.
  std::uint64_t max_pause_us = 0;
};

// The skill scripts' profile.
inline constexpr Limits kSkillLimits{100000, 16, 64, 32, 8192, 1024, 256, 1'000'000};
// The web source selection's profile: it never waits.
inline constexpr Limits kSelectionLimits{10000, 8, 16, 16, 256, 16, 4, 0};

class Value;
struct MapEntry;
using Elements = std::vector<Value>;
// Entries sorted by key (byte order), keys unique.
using Entries = std::vector<MapEntry>;

// A function value: the symbol of its name in the program that made it,
// and for a closure that captured variables the number (from 1) of their
// values among those its run keeps.
struct FunctionRef {
  std::uint32_t symbol = 0;
  std::uint32_t captured = 0;
  friend bool operator==(const FunctionRef&, const FunctionRef&) = default;
};

struct IntRange {
  std::int64_t start = 0;
  std::int64_t end = 0;  // exclusive
  friend bool operator==(const IntRange&, const IntRange&) = default;
};

// What a value holds, as the limits measure it: the bytes of all its
// strings, and its elements and entries counted through nested values.
struct Sizes {
  std::uint64_t string_bytes = 0;
  std::uint64_t array_elements = 0;
  std::uint64_t map_entries = 0;
};

struct ArrayData;
struct MapData;

// A function value (`Fn`) names one of its program's functions.
enum class Type : std::uint8_t { Unit, Bool, Int, Float, String, Array, Map, Range, Function, Any };
// The types that own memory come one after another, arrays and maps last:
// a value tells them by one comparison of its type.
static_assert(static_cast<int>(Type::Array) == static_cast<int>(Type::String) + 1 &&
              static_cast<int>(Type::Map) == static_cast<int>(Type::Array) + 1);

// A script value. Copies of an array or map share its elements until one
// of them changes; a value is therefore used by one thread at a time.
class Value {
 public:
  Value() noexcept : type_(Type::Unit), plain_{0, kUnusedSecond} {}
  explicit Value(bool b) noexcept : type_(Type::Bool), plain_{b ? 1U : 0U, kUnusedSecond} {}
  explicit Value(std::int64_t i) noexcept
      : type_(Type::Int), plain_{std::bit_cast<std::uint64_t>(i), kUnusedSecond} {}
  explicit Value(double f) noexcept
      : type_(Type::Float), plain_{std::bit_cast<std::uint64_t>(f), kUnusedSecond} {}
  explicit Value(std::string s) : type_(Type::String) { new (&string_) std::string(std::move(s)); }
  explicit Value(const char* s) : Value(std::string(s)) {}
  explicit Value(Elements a);
  explicit Value(Entries m);
  explicit Value(IntRange r) noexcept
      : type_(Type::Range),
        plain_{std::bit_cast<std::uint64_t>(r.start), std::bit_cast<std::uint64_t>(r.end)} {}
  explicit Value(FunctionRef f) noexcept : type_(Type::Function), plain_{f.symbol, f.captured} {}
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  [[nodiscard]] Type type() const noexcept { return type_; }
  // A number the script may keep on a value (0 unless set): copies and
  // moves keep it, a value computed from others has 0, and equality does
  // not look at it.
  [[nodiscard]] std::int32_t tag() const noexcept { return tag_; }
  void set_tag(std::int32_t tag) noexcept { tag_ = tag; }
  [[nodiscard]] bool is(Type t) const noexcept { return type_ == t; }
  // REQUIRES: the matching type.
  [[nodiscard]] bool as_bool() const noexcept { return plain_.first != 0; }
  [[nodiscard]] std::int64_t as_int() const noexcept {
    return std::bit_cast<std::int64_t>(plain_.first);
  }
  [[nodiscard]] double as_float() const noexcept { return std::bit_cast<double>(plain_.first); }
  [[nodiscard]] const std::string& as_string() const noexcept { return string_; }
  [[nodiscard]] std::string& as_string() noexcept { return string_; }
  [[nodiscard]] const Elements& as_array() const noexcept;
  [[nodiscard]] const Entries& as_map() const noexcept;
  // The array or map to change in place: a copy of its own first when its
  // elements are shared with another value.
  [[nodiscard]] Elements& mutable_array();
  [[nodiscard]] Entries& mutable_map();
  // Inserts `element` before the array's element `at`, or removes and
  // gives back the element `at`, keeping the array's figure of what it
  // holds (see `sizes`) where it has one, instead of dropping it.
  // REQUIRES: an array, `at` at most its size (below it for `remove`).
  void insert(std::size_t at, Value element);
  Value remove(std::size_t at);
  [[nodiscard]] FunctionRef as_function() const noexcept {
    return FunctionRef{static_cast<std::uint32_t>(plain_.first),
                       static_cast<std::uint32_t>(plain_.second)};
  }
  [[nodiscard]] IntRange as_range() const noexcept {
    return IntRange{std::bit_cast<std::int64_t>(plain_.first),
                    std::bit_cast<std::int64_t>(plain_.second)};
  }

  // The map's entry `key`, or null. REQUIRES: a map.
  [[nodiscard]] const Value* find(std::string_view key) const noexcept;
  [[nodiscard]] Value* find(std::string_view key);
  // Sets entry `key` of a map (inserted in key order or replaced).
  void set(std::string_view key, Value value);
  // The same, the key's text taken; the entry's value.
  Value& emplace(std::string key, Value value);

  // What the value holds; an array or map keeps its figure until it changes.
  [[nodiscard]] Sizes sizes() const {
    switch (type_) {
      case Type::String:
        return Sizes{string_.size(), 0, 0};
      case Type::Array:
      case Type::Map:
        return container_sizes();
      default:
        return Sizes{};
    }
  }
  // Whether `sizes` needs no measuring: false for an array or map without
  // a figure kept.
  [[nodiscard]] bool sizes_kept() const noexcept;
  // Keeps `sizes` as the figure of an array or map known to hold them, so
  // that `sizes` need not measure it again. REQUIRES: an array or a map
  // holding exactly `sizes`.
  void keep_sizes(const Sizes& sizes) const noexcept;

  // Script equality: numbers compare across integer and float, values of
  // other different types are unequal, containers compare element-wise.
  friend bool operator==(const Value&, const Value&);

 private:
  // The assignments that may find the new value inside the old one (an
  // array or a map), or may fail while copying: out of line, so that the
  // common assignments inline without a temporary value of their own.
  void assign_moved(Value&& other) noexcept;
  void assign_copied(const Value& other);
  void assign_over_string(const Value& other);
  // `sizes` of an array or a map, out of line: the common values are plain.
  [[nodiscard]] Sizes container_sizes() const;
  // Whether the value holds memory of its own to drop: a string, an array
  // or a map. The others are plain bytes.
  [[nodiscard]] bool owns() const noexcept {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(type_) -
                                     static_cast<std::uint8_t>(Type::String)) < 3;
  }
  // Drop what a string holds, and what an array or a map holds: out of
  // line, so that dropping a plain value (at every step of a run) is one
  // switch where it stands.
  void drop_string() noexcept;
  void drop_shared() noexcept;

  // The unit, a boolean, a number and a range are plain bytes, copied and
  // dropped without a look at what they hold.
  struct Plain {
    std::uint64_t first;
    std::uint64_t second;  // a range's end
  };
  // The second word of a plain value other than a range, never read. Not
  // zero: sixteen zero bytes are written by a memset, which under the
  // address sanitizer is a call into its runtime, and every step of a
  // script makes such values.
  static constexpr std::uint64_t kUnusedSecond = 0x5555555555555555U;

  // Arrays and maps are shared between copies until one of them changes, so
  // a copy costs the same whatever the value holds. Their data counts its
  // owners itself (null once moved from), so that the data of a dropped
  // array or map can be kept for the next one made.
  Type type_;
  std::int32_t tag_ = 0;  // in the room the type leaves before the union
  union {
    Plain plain_;
    std::string string_;
    ArrayData* array_;
    MapData* map_;
  };
};

// The figure an array or a map keeps of what its items hold, or none: an
// optional whose flag is a byte of 0 or 1 rather than a boolean, since the
// fuzzing build checks that a boolean read from memory holds 0 or 1 and
// traces the check, and a figure is read whenever a value is measured.
class SizesFigure {
 public:
  SizesFigure& operator=(const Sizes& sizes) noexcept {
    sizes_ = sizes;
    kept_ = 1;
    return *this;
  }
  void reset() noexcept { kept_ = 0; }
  [[nodiscard]] bool has_value() const noexcept { return kept_ != 0; }
  explicit operator bool() const noexcept { return kept_ != 0; }
  [[nodiscard]] Sizes& operator*() noexcept { return sizes_; }
  [[nodiscard]] const Sizes& operator*() const noexcept { return sizes_; }
  [[nodiscard]] Sizes* operator->() noexcept { return &sizes_; }

 private:
  Sizes sizes_;
  std::uint8_t kept_ = 0;
};

struct ArrayData {
  Elements items;
  mutable SizesFigure sizes;  // reset whenever items may change
  // The values sharing the data, counted as a shared pointer counts its
  // owners: values sharing it may be copied and dropped on other threads.
  std::atomic<std::size_t> owners{1};
};

struct MapEntry {
  std::string key;
  Value value;
  friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

struct MapData {
  Entries items;
  mutable SizesFigure sizes;  // reset whenever items may change
  // The values sharing the data, counted as a shared pointer counts its
  // owners: values sharing it may be copied and dropped on other threads.
  std::atomic<std::size_t> owners{1};
};

// Inline, since values are copied, moved and dropped at every step of a
// run. What a value holds is told by a switch on its type: the fuzzing build
// traces every comparison at a cost, and a switch on a small value at
// almost none.
inline Value::Value(const Value& other) : type_(other.type_), tag_(other.tag_) {
  switch (type_) {
    case Type::String:
      new (&string_) std::string(other.string_);
      break;
    case Type::Array:
      array_ = other.array_;
      if (array_ != nullptr) array_->owners.fetch_add(1, std::memory_order_relaxed);
      break;
    case Type::Map:
      map_ = other.map_;
      if (map_ != nullptr) map_->owners.fetch_add(1, std::memory_order_relaxed);
      break;
    default:
      new (&plain_) Plain{other.plain_.first, other.plain_.second};
      break;
  }
}

inline Value::Value(Value&& other) noexcept : type_(other.type_), tag_(other.tag_) {
  switch (type_) {
    case Type::String:
      new (&string_) std::string(std::move(other.string_));
      break;
    case Type::Array:
      array_ = std::exchange(other.array_, nullptr);
      break;
    case Type::Map:
      map_ = std::exchange(other.map_, nullptr);
      break;
    default:
      new (&plain_) Plain{other.plain_.first, other.plain_.second};
      break;
  }
}

// A switch on the type, whose cases lead to different places: the fuzzing
// build traces it at almost no cost, and the test of a range of types at a
// cost.
inline Value::~Value() {
  switch (type_) {
    case Type::String:
      drop_string();
      break;
    case Type::Array:
    case Type::Map:
      drop_shared();
      break;
    default:
      break;
  }
}

// A string or a plain value cannot hold `other`: it is dropped first.
// The cases are told by a switch, as a value is dropped.
inline Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  switch (type_) {
    case Type::Array:
    case Type::Map:
      assign_moved(std::move(other));
      return *this;
    case Type::String:
      drop_string();
      break;
    default:
      break;
  }
  new (this) Value(std::move(other));
  return *this;
}

// A plain value has nothing to drop, and a copy of anything but a string
// cannot fail: it is copied in place. The cases are told by switches, as a
// value is dropped.
inline Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  switch (type_) {
    case Type::String:
      assign_over_string(other);
      return *this;
    case Type::Array:
    case Type::Map:
      assign_copied(other);
      return *this;
    default:
      break;
  }
  switch (other.type_) {
    case Type::String:
      assign_copied(other);
      break;
    default:
      new (this) Value(other);
      break;
  }
  return *this;
}

inline const Elements& Value::as_array() const noexcept {
  return array_->items;
}
inline const Entries& Value::as_map() const noexcept {
  return map_->items;
}

// The name type_of gives a value's type.
[[nodiscard]] std::string_view type_name(Type type) noexcept;

enum class ErrorKind : std::uint8_t {
  // The source did not compile, or JSON text the script had parsed did not.
  Parse = 1,
  // Every other failure of a run, every breach of a limit included.
  Execution = 2,
};

struct Error {
  ErrorKind kind = ErrorKind::Execution;
  std::string message;
};

// A function that scripts call. The arguments match the registered types.
using NativeFunction = std::function<std::expected<Value, Error>(std::span<Value* const> args)>;

// What a function does to its first argument, which is the caller's value
// when the function is called as a method (`x.f()`).
enum class Effect : std::uint8_t {
  Reads,    // leaves it as it is
  Shrinks,  // may change it, never making it larger
  Changes,  // may change it in any way: its size is checked afterwards
};

// Called with every operation's number; false stops the run. The number is
// given by reference to the engine's own count, so that no step copies it
// to a place of its own (a function taking it by value is as good).
using ProgressCallback = std::function<bool(const std::uint64_t& operations)>;

// A progress callable seen through a plain function pointer, as a
// `ProgressCallback` minus its wrapping: the engine calls it at every
// operation. The callable is not copied; it must outlive every run of the
// engine it is given to.
class ProgressView {
 public:
  template <class F>
  explicit ProgressView(F& callable) noexcept
      : object_(&callable), call_([](void* object, const std::uint64_t& operations) -> bool {
          return (*static_cast<F*>(object))(operations);
        }) {}

 private:
  friend class Engine;
  void* object_;
  bool (*call_)(void* object, const std::uint64_t& operations);
};

class Program;
class Engine;

// A constant in the scope of a run.
struct Constant {
  std::string name;
  Value value;
};

class Engine {
 public:
  explicit Engine(const Limits& limits);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  [[nodiscard]] const Limits& limits() const noexcept;

  // Registers `name` with exactly these parameter types. A call whose
  // arguments match no registered function fails the run.
  void register_function(std::string name, std::vector<Type> params, Effect effect,
                         NativeFunction function);
  void on_progress(ProgressCallback callback);
  void on_progress(ProgressView view);

  // Compiles a source; every failure is a Parse error.
  [[nodiscard]] std::expected<Program, Error> compile(std::string_view source) const;

  // Runs a compiled program in a fresh scope holding `constants` (read-only
  // to the script). The value is the one of the last statement, or the one
  // given to a top-level `return` or to `exit`.
  [[nodiscard]] std::expected<Value, Error> run(const Program& program,
                                                std::span<const Constant> constants);

  // Operations counted by the last run.
  [[nodiscard]] std::uint64_t operations() const noexcept;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// A compiled script; it may outlive neither the engine nor be shared
// between engines.
class Program {
 public:
  Program(Program&&) noexcept;
  Program& operator=(Program&&) noexcept;
  ~Program();

  struct Body;

 private:
  friend class Engine;
  explicit Program(std::unique_ptr<Body> body);
  std::unique_ptr<Body> body_;
};

}  // namespace kova::skills::script
