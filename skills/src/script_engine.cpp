// The evaluator: runs a compiled program over a scope, counting every step.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kova/base/utf8.h"
#include "script_internal.h"

namespace kova::skills::script {

namespace {

// A variable, named by its symbol in the program's table, in the frame of
// the call that made it (the top level's or a function's). A constant is
// told by a pointer left null where a variable's points to its frame: the
// fuzzing build compares pointers without tracing, and traces the test of
// a flag at every assignment.
struct Slot {
  std::uint32_t symbol = 0;
  const char* frame = nullptr;
  const char* writable_in = nullptr;  // the frame, or null for a constant
  Slot* shadowed = nullptr;           // the slot of the same symbol made before it
  Value value;
  [[nodiscard]] bool constant() const noexcept { return writable_in == nullptr; }
};

// The variables in scope, innermost last. A slot keeps its place while
// others come and go (places hold pointers to their root variable), and the
// memory of slots that go is kept for the next ones: blocks and loops push
// and drop variables at every turn.
//
// Each symbol's innermost slot is kept, so that a lookup (at every step)
// reads one entry instead of walking the scope. A frame is told by the
// address of its mark, which the fuzzing build compares without tracing.
// The chunks and slots are reached through their vectors' data, whose
// checked subscripts the fuzzing build traces at every lookup.
class Scope {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  Slot& operator[](std::size_t i) noexcept { return chunks_.data()[i / kChunk].get()[i % kChunk]; }

  // Makes the scope empty, for a program of `symbols` symbols.
  void reset(std::size_t symbols) {
    clear();
    innermost_.assign(symbols, nullptr);
  }

  // REQUIRES: symbol below the count given to `reset`; constant 0 or 1.
  void push_back(std::uint32_t symbol, std::uint8_t constant, const char* frame, Value&& value) {
    if (size_ == chunks_.size() * kChunk) grow();
    Slot& slot = (*this)[size_++];
    slot.symbol = symbol;
    // Masked by all ones for a variable and by none for a constant (a byte
    // of 1), so that the frame or null is chosen without a comparison.
    const std::uintptr_t mask = static_cast<std::uintptr_t>(constant) - 1;
    slot.writable_in =
        reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(frame) & mask);
    slot.frame = frame;
    Slot*& innermost = innermost_.data()[symbol];
    slot.shadowed = innermost;
    innermost = &slot;
    slot.value = std::move(value);
  }
  // Drops the slots past `mark`, their values dropped in place.
  // REQUIRES: mark <= size().
  void resize(std::size_t mark) noexcept {
    while (size_ > mark) {
      Slot& slot = (*this)[--size_];
      innermost_.data()[slot.symbol] = slot.shadowed;
      std::destroy_at(&slot.value);
      std::construct_at(&slot.value);
    }
  }
  void clear() noexcept { resize(0); }
  // The innermost slot of `symbol` in `frame`, or null. The innermost slot
  // of a symbol in any frame is the one in the innermost frame that has
  // one, and frames nest: when it is not in `frame`, none is.
  [[nodiscard]] Slot* find(std::uint32_t symbol, const char* frame) const noexcept {
    Slot* const slot = innermost_.data()[symbol];
    return slot != nullptr && slot->frame == frame ? slot : nullptr;
  }

 private:
  [[gnu::noinline]] void grow() { chunks_.push_back(std::make_unique<Slot[]>(kChunk)); }

  static constexpr std::size_t kChunk = 32;
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::size_t size_ = 0;
  std::vector<Slot*> innermost_;  // by symbol
};

// A key of a place: an index or a property (a byte of 0 or 1, as a node's
// flags are: see `Node`).
struct Key {
  std::uint8_t is_property = 0;
  std::int64_t index = 0;
  const std::string* name = nullptr;  // a property named in the program,
  Value text = {};                    // or a string index
  [[nodiscard]] const std::string& property() const {
    return name != nullptr ? *name : text.as_string();
  }
};

// The keys of the places being walked, innermost place last. The keys
// past the top stay made, so that a string index computed at a key's
// place is written into the room the last one there had: a loop keying a
// map by a joined text makes no string of its own at every turn.
class KeyStack {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // A key on top, holding what the last key at its place held.
  Key& push() {
    if (size_ == keys_.size()) keys_.emplace_back();
    return keys_[size_++];
  }
  // REQUIRES: mark <= size().
  void resize(std::size_t mark) noexcept { size_ = mark; }
  [[nodiscard]] std::span<Key> from(std::size_t mark) noexcept {
    return std::span<Key>(keys_.data() + mark, size_ - mark);
  }

 private:
  std::vector<Key> keys_;
  std::size_t size_ = 0;
};

}  // namespace

struct Engine::State {
  Limits limits;
  const NativeTable& builtins = builtin_table();
  NativeTable registered;
  // For each built-in group, the registered group adding overloads to it, or -1.
  std::vector<std::int32_t> extends;
  // The progress callable, seen through a function pointer: a callback
  // given as a `ProgressCallback` is kept here and called through it.
  // Without one the pointer is to a function that lets every run go on,
  // so that no step tests for it.
  ProgressCallback progress;
  void* progress_object = nullptr;
  bool (*progress_call)(void* object, const std::uint64_t& operations) = go_on;

  static bool go_on(void*, const std::uint64_t&) { return true; }
  // Calls the progress callable for the count where it is kept. Out of
  // line and without coverage in the fuzzing build, which would otherwise
  // trace at every step the test of the callee's type the undefined-
  // behaviour sanitizer makes (always the same callee, so the same
  // result) and the indirect call itself, whose caller and callee pair
  // only a value profile reads: the type test stays, untraced.
  KOVA_SCRIPT_NO_COVERAGE [[gnu::noinline]] bool report_progress() const {
    return progress_call(progress_object, operations);
  }
  std::uint64_t operations = 0;
  // What added to the count passes the largest count there is exactly when
  // the count passes the operation limit: a step tells the limit passed by
  // the carry of that sum, which the fuzzing build does not trace, instead
  // of by a comparison, which it traces at every step.
  std::uint64_t past_limit_bias = 0;
  std::uint32_t calls = 0;
  Scope scope;
  // One mark for each depth of calls, the top level's first; the mark of
  // the frame that runs.
  std::vector<char> frame_marks;
  const char* frame = nullptr;
  const Program::Body* body = nullptr;
  // The stacks of place keys and call arguments, kept from run to run.
  KeyStack keys;
  std::vector<Value> arg_values;
  std::vector<const Value*> arg_borrowed;
  std::vector<Value> captured;  // by closures of the run, numbered from 1
  std::vector<Value*> arg_pointers;
};

namespace {

// Failures are built out of line, so that the hot paths keep small frames.
[[gnu::noinline, gnu::cold]] bool failure(Error& error, const char* message) {
  error = execution_error(message);
  return false;
}

[[gnu::noinline, gnu::cold]] bool no_operator(Error& error, Type a, Type b) {
  error = execution_error(std::string("no operator for ") + std::string(type_name(a)) + " and " +
                          std::string(type_name(b)));
  return false;
}

// Gives `out` a plain value (the unit, a boolean, a number, a range),
// built where it stands: no temporary widens the frame of the step that
// makes it.
template <class... Plain>
void put(Value& out, Plain... plain) {
  static_assert((std::is_trivially_copyable_v<Plain> && ...));
  out.~Value();
  new (&out) Value(plain...);
}

// The operators write their value to `out` and are true, or set `error`
// and are false.

// A comparison of two values of one kind; an error for other operators.
template <class T>
bool compare(Op op, const T& x, const T& y, Value& out, Error& error) {
  bool r = false;
  switch (op) {
    case Op::Eq:
      r = x == y;
      break;
    case Op::Ne:
      r = x != y;
      break;
    case Op::Lt:
      r = x < y;
      break;
    case Op::Le:
      r = x <= y;
      break;
    case Op::Gt:
      r = x > y;
      break;
    case Op::Ge:
      r = x >= y;
      break;
    default:
      return failure(error, "no such operator");
  }
  put(out, r);
  return true;
}

// `x` then `y`, made at its exact size and written in one step: no
// appending, whose tests of room and of the text's size the fuzzing build
// traces at a cost. REQUIRES: neither view's data is null.
std::string joined(std::string_view x, std::string_view y) {
  std::string text;
  // The size is given again at the end: the room handed over may be more
  // than asked for.
  const std::size_t size = x.size() + y.size();
  text.resize_and_overwrite(size, [x, y, size](char* to, std::size_t) {
    std::memcpy(to, x.data(), x.size());
    std::memcpy(to + x.size(), y.data(), y.size());
    return size;
  });
  return text;
}

// Gives `out` the text `x` then `y`. A string there that has the room
// for it and is neither of them takes it in place, so that a key computed
// again and again into the same place keeps one string.
void set_joined(Value& out, std::string_view x, std::string_view y) {
  const std::size_t size = x.size() + y.size();
  if (out.is(Type::String)) {
    std::string& text = out.as_string();
    if (size <= text.capacity() && x.data() != text.data() && y.data() != text.data()) {
      text.resize_and_overwrite(size, [x, y, size](char* to, std::size_t) {
        std::memcpy(to, x.data(), x.size());
        std::memcpy(to + x.size(), y.data(), y.size());
        return size;
      });
      return;
    }
  }
  out = Value(joined(x, y));
}

// Two strings compared or joined.
[[gnu::noinline]] bool string_arithmetic(Op op, const std::string& x, const std::string& y,
                                         const Limits& limits, Value& out, Error& error) {
  if (op == Op::Sub) {
    std::string kept = without_text(x, y);  // `out` may be `x`
    out = Value(std::move(kept));
    return true;
  }
  if (op != Op::Add) return compare(op, x, y, out, error);
  if (passes(x.size() + y.size(), limits.max_string_bytes))
    return failure(error, "string too long");
  set_joined(out, x, y);
  return true;
}

// A string joined with the text of a scalar, on either side.
[[gnu::noinline]] bool joined_text(const Value& a, const Value& b, const Limits& limits, Value& out,
                                   Error& error) {
  // The other operand's text is short and written into a buffer here; the
  // joined text is built at its exact size, so that a short one needs no
  // memory of its own.
  ScalarText scratch;
  const auto text_of = [&scratch](const Value& v) -> std::string_view {
    if (v.is(Type::String)) return v.as_string();
    return scalar_display_text(v, scratch);
  };
  const std::string_view x = text_of(a);
  const std::string_view y = text_of(b);
  if (passes(x.size() + y.size(), limits.max_string_bytes))
    return failure(error, "string too long");
  set_joined(out, x, y);
  return true;
}

// A string joined with an integer's text, as `joined_text` joins them: the
// digits are written last first into a buffer of their own, one test of
// the rest for each, and the joined text is built at its exact size.
[[gnu::noinline]] bool joined_integer(const std::string& text, std::int64_t n, bool integer_first,
                                      const Limits& limits, Value& out, Error& error) {
  char buffer[20];  // a sign and the nineteen digits of the longest
  char* const buffer_end = buffer + sizeof buffer;
  char* digits = buffer_end;
  std::uint64_t rest = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  do {
    *--digits = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (n < 0) *--digits = '-';
  const std::string_view number(digits, static_cast<std::size_t>(buffer_end - digits));
  if (passes(text.size() + number.size(), limits.max_string_bytes)) {
    return failure(error, "string too long");
  }
  if (integer_first) {
    set_joined(out, number, text);
  } else {
    set_joined(out, text, number);
  }
  return true;
}

[[gnu::noinline]] bool joined_arrays(const Value& a, const Value& b, const Limits& limits,
                                     Value& out, Error& error) {
  if (passes(a.as_array().size() + b.as_array().size(), limits.max_array_elements)) {
    return failure(error, "array too large");
  }
  Elements joined = a.as_array();
  joined.insert(joined.end(), b.as_array().begin(), b.as_array().end());
  Value value(std::move(joined));
  if (const char* failure = size_failure(value, limits)) {
    error = execution_error(failure);
    return false;
  }
  out = std::move(value);
  return true;
}

// The types of two operands as one small number, so that a pair is told
// by a switch: the fuzzing build traces a switch on small values at almost
// no cost, and each comparison of a type at a cost.
constexpr unsigned type_pair(Type a, Type b) {
  return (static_cast<unsigned>(a) << 4) | static_cast<unsigned>(b);
}

// The operators on strings and arrays, and equality across types: out of
// line, so that the number cases keep a small frame, and each case out of
// line again, so that none of them gives the others' locals a frame.
[[gnu::noinline]] bool other_arithmetic(Op op, const Value& a, const Value& b, const Limits& limits,
                                        Value& out, Error& error) {
  const Type ta = a.type();
  const Type tb = b.type();
  switch (op) {
    case Op::Eq:
      put(out, a == b);
      return true;
    case Op::Ne:
      put(out, !(a == b));
      return true;
    case Op::Add:
      break;
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
      if (ta != Type::Bool || tb != Type::Bool) return no_operator(error, ta, tb);
      put(out, op == Op::BitAnd  ? a.as_bool() && b.as_bool()
               : op == Op::BitOr ? a.as_bool() || b.as_bool()
                                 : a.as_bool() != b.as_bool());
      return true;
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge:
      // Values of different types are never in order.
      if (ta != tb) {
        put(out, false);
        return true;
      }
      [[fallthrough]];
    default:
      // Two strings compare, or one has another taken out of it; any other
      // pair has no other operator.
      switch (type_pair(ta, tb)) {
        case type_pair(Type::String, Type::String):
          return string_arithmetic(op, a.as_string(), b.as_string(), limits, out, error);
        default:
          return no_operator(error, ta, tb);
      }
  }
  switch (type_pair(ta, tb)) {
    case type_pair(Type::String, Type::String):
      return string_arithmetic(op, a.as_string(), b.as_string(), limits, out, error);
    case type_pair(Type::String, Type::Int):
      return joined_integer(a.as_string(), b.as_int(), false, limits, out, error);
    case type_pair(Type::Int, Type::String):
      return joined_integer(b.as_string(), a.as_int(), true, limits, out, error);
    case type_pair(Type::Array, Type::Array):
      return joined_arrays(a, b, limits, out, error);
    default:
      break;
  }
  if (ta == Type::String || tb == Type::String) {
    const bool scalar_a = ta != Type::Array && ta != Type::Map && ta != Type::Range;
    const bool scalar_b = tb != Type::Array && tb != Type::Map && tb != Type::Range;
    if (scalar_a && scalar_b) return joined_text(a, b, limits, out, error);
  }
  return no_operator(error, ta, tb);
}

// A power or a bit shift of integers. A shift by a negative count shifts
// the other way; a count of 64 bits or more fails, as does a power that
// overflows or has a negative exponent.
[[gnu::noinline]] bool integer_bits(Op op, std::int64_t x, std::int64_t y, Value& out,
                                    Error& error) {
  if (op == Op::Pow) {
    if (y < 0) return failure(error, "negative exponent");
    std::int64_t r = 1;
    if (x == 0 || x == 1 || x == -1) {
      r = x == -1 ? (y % 2 == 0 ? 1 : -1) : (y == 0 ? 1 : x);
    } else {
      // |x| >= 2 overflows within 64 factors.
      for (std::int64_t k = 0; k < y; ++k) {
        if (__builtin_mul_overflow(r, x, &r)) return failure(error, "overflow");
      }
    }
    put(out, r);
    return true;
  }
  bool left = op == Op::Shl;
  if (y < 0) {
    if (y == INT64_MIN) return failure(error, "shift out of range");
    y = -y;
    left = !left;
  }
  if (y >= 64) return failure(error, "shift out of range");
  const std::int64_t r =
      left ? static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << y) : x >> y;
  put(out, r);
  return true;
}

// Each case computes a plain number that becomes the one value built at
// its end, so that the frame holds few values.
bool arithmetic(Op op, const Value& a, const Value& b, const Limits& limits, Value& out,
                Error& error) {
  switch (type_pair(a.type(), b.type())) {
    case type_pair(Type::Int, Type::Int): {
      const std::int64_t x = a.as_int();
      const std::int64_t y = b.as_int();
      std::int64_t r = 0;
      bool overflow = false;
      switch (op) {
        case Op::Add:
          overflow = __builtin_add_overflow(x, y, &r);
          break;
        case Op::Sub:
          overflow = __builtin_sub_overflow(x, y, &r);
          break;
        case Op::Mul:
          overflow = __builtin_mul_overflow(x, y, &r);
          break;
        case Op::Div:
        case Op::Rem:
          if (y == 0) return failure(error, "division by zero");
          overflow = x == INT64_MIN && y == -1;
          if (!overflow) r = op == Op::Div ? x / y : x % y;
          break;
        case Op::Pow:
        case Op::Shl:
        case Op::Shr:
          return integer_bits(op, x, y, out, error);
        case Op::BitAnd:
          r = x & y;
          break;
        case Op::BitOr:
          r = x | y;
          break;
        case Op::BitXor:
          r = x ^ y;
          break;
        default:
          return compare(op, x, y, out, error);
      }
      if (overflow) return failure(error, "overflow");
      put(out, r);
      return true;
    }
    case type_pair(Type::Int, Type::Float):
    case type_pair(Type::Float, Type::Int):
    case type_pair(Type::Float, Type::Float): {
      const double x = a.is(Type::Int) ? static_cast<double>(a.as_int()) : a.as_float();
      const double y = b.is(Type::Int) ? static_cast<double>(b.as_int()) : b.as_float();
      double r = 0;
      switch (op) {
        case Op::Add:
          r = x + y;
          break;
        case Op::Sub:
          r = x - y;
          break;
        case Op::Mul:
          r = x * y;
          break;
        case Op::Div:
          r = x / y;
          break;
        case Op::Rem:
          r = std::fmod(x, y);
          break;
        case Op::Pow:
          r = std::pow(x, y);
          break;
        case Op::Shl:
        case Op::Shr:
        case Op::BitAnd:
        case Op::BitOr:
        case Op::BitXor:
          return no_operator(error, a.type(), b.type());
        default:
          return compare(op, x, y, out, error);
      }
      put(out, r);
      return true;
    }
    default:
      return other_arithmetic(op, a, b, limits, out, error);
  }
}

// Why evaluation left a node early.
enum class Jump : std::uint8_t { Fail, Break, Continue, Return, Exit };

// Every evaluation writes the node's value to `out` and is true, or is
// false when the run leaves the node early: `jump_` then says why, and the
// failure's error or the value a return or exit carries waits in the
// evaluator. The result is a plain flag and each value is written once
// where its user wants it, so that a step moves no value through layers of
// results. `out` is never a place the evaluation itself may reach.
class Evaluator {
 public:
  explicit Evaluator(Engine::State& state) : st_(state), body_(*state.body) {}

  [[nodiscard]] bool eval(const Node& node, Value& out) {
    if (!tick()) return false;
    switch (node.kind) {
      case NodeKind::Unit:
        put(out);
        return true;
      case NodeKind::Bool:
        put(out, node.flag != 0);
        return true;
      case NodeKind::Int:
        put(out, node.i);
        return true;
      case NodeKind::Float:
        put(out, node.f);
        return true;
      case NodeKind::String:
        return string_literal(node, out);
      case NodeKind::Var:
        return variable(node.sym, out);
      case NodeKind::ArrayLit:
        return array_literal(node, out);
      case NodeKind::MapLit:
        return map_literal(node, out);
      case NodeKind::Index:
      case NodeKind::Property:
        return access(node, out);
      case NodeKind::Call:
        return call(node, out);
      case NodeKind::MethodCall:
        return method_call(node, out);
      case NodeKind::DirectCall:
        if (runs_direct(node)) return call_direct(node, out);
        return call(node, out);
      case NodeKind::DirectMethodCall:
        if (runs_direct(node)) return method_call_direct(node, out);
        return method_call(node, out);
      case NodeKind::Unary:
        return unary(node, out);
      case NodeKind::Binary:
        return binary_built(node, out);
      case NodeKind::DirectBinary:
        return binary_direct(node, out);
      case NodeKind::And:
      case NodeKind::Or:
        return logic(node, out);
      case NodeKind::Range:
        return range(node, out);
      case NodeKind::Block:
        return statements(node, out);
      case NodeKind::ScopeBlock:
        return block(node, out);
      case NodeKind::If:
        return if_(node, out);
      case NodeKind::Let:
        return let(node) && unit(out);
      case NodeKind::Assign:
      case NodeKind::OpAssign:
        return assign_built(node) && unit(out);
      case NodeKind::SetVariable:
        return set_variable(node) && unit(out);
      case NodeKind::UpdateVariable:
        return update_variable(node) && unit(out);
      case NodeKind::While:
      case NodeKind::Loop:
        return loop(node, out);
      case NodeKind::For:
        return for_(node, out);
      case NodeKind::Break:
        return leave(Jump::Break);
      case NodeKind::Continue:
        return leave(Jump::Continue);
      case NodeKind::Return:
        return return_(node);
      case NodeKind::Import:
        return import(node);
      case NodeKind::Do:
        return do_loop(node, out);
      case NodeKind::Throw:
        return throw_(node);
      case NodeKind::Switch:
        return switch_(node, out);
      case NodeKind::Template:
        return template_string(node, out);
      case NodeKind::Closure:
        return closure(node, out);
      case NodeKind::Case:
        break;
    }
    return raise("unknown node");
  }

  // The statements of a block in the current scope (the top level); the
  // value is the last one's, and the others' are dropped as they come.
  [[nodiscard]] bool statements(const Node& block_node, Value& out) {
    const Node* statement = block_node.kids.data();
    const Node* const last = statement + block_node.kids.size();
    if (statement == last) {
      put(out);
      return true;
    }
    for (; statement + 1 != last; ++statement) {
      if (!discard(*statement)) return false;
    }
    return eval(*statement, out);
  }

  // Evaluates a node whose value is dropped, counting and failing as
  // `eval` does; the common kinds of such a node build no value (a loop's
  // body, a block's statements but the last, a variable, a literal, an
  // array or map literal or a joining standing alone, a declaration or an
  // assignment).
  [[nodiscard]] bool discard(const Node& node) {
    // One switch, each case counting its own step: the fuzzing build traces
    // a switch at almost no cost, and the test of a range of kinds that a
    // second switch would need at a cost.
    switch (node.kind) {
      case NodeKind::Unit:
      case NodeKind::Bool:
      case NodeKind::Int:
      case NodeKind::Float:
        return tick();  // a plain literal
      case NodeKind::String:
        return tick() && literal(node) != nullptr;
      case NodeKind::Var:
        return tick() && lookup(node.sym) != nullptr;
      case NodeKind::ArrayLit:
        return tick() && array_literal_discarded(node);
      case NodeKind::MapLit:
        return tick() && map_literal_discarded(node);
      case NodeKind::Binary:
      case NodeKind::DirectBinary:
        return tick() && binary_discarded(node);
      case NodeKind::Block:
        return tick() && statements_discarded(node);
      case NodeKind::ScopeBlock:
        return tick() && block_discarded(node);
      case NodeKind::If:
        return tick() && if_discarded(node);
      case NodeKind::Let:
        return tick() && let(node);
      case NodeKind::Assign:
      case NodeKind::OpAssign:
        return tick() && assign_built(node);
      case NodeKind::SetVariable:
        return tick() && set_variable(node);
      case NodeKind::UpdateVariable:
        return tick() && update_variable(node);
      case NodeKind::DirectCall:
      case NodeKind::DirectMethodCall:
        return call_discarded(node);
      default:
        return discard_built(node);
    }
  }

  // What a run that left early ends with: its failure, or the value a
  // return or exit gave.
  std::expected<Value, Error> outcome() {
    if (jump_ == Jump::Fail) return std::unexpected(std::move(error_));
    if (jump_ == Jump::Return || jump_ == Jump::Exit) return std::exchange(carried_, Value());
    return Value();
  }

 private:
  // False when the run stops here; the failure is then set.
  bool tick() {
    ++st_.operations;
    std::uint64_t past = 0;
    if (__builtin_add_overflow(st_.operations, st_.past_limit_bias, &past)) [[unlikely]] {
      return stop("too many operations");
    }
    // The callback is given the count where it is kept: a copy to pass
    // would give every step that counts a frame on the sanitizer's stack.
    if (!st_.report_progress()) [[unlikely]] {
      return stop("stopped");
    }
    return true;
  }

  [[gnu::noinline, gnu::cold]] bool stop(const char* message) {
    error_ = execution_error(message);
    jump_ = Jump::Fail;
    return false;
  }

  bool leave(Jump jump) {
    jump_ = jump;
    return false;
  }

  [[gnu::noinline, gnu::cold]] bool raise(Error error) {
    error_ = std::move(error);
    jump_ = Jump::Fail;
    return false;
  }
  [[gnu::noinline, gnu::cold]] bool raise(const char* message) {
    return raise(execution_error(message));
  }
  // A failure naming a value's type, or a symbol.
  [[gnu::noinline, gnu::cold]] bool raise(const char* message, Type type) {
    return raise(execution_error(message + std::string(type_name(type))));
  }
  [[gnu::noinline, gnu::cold]] bool raise(const char* message, std::uint32_t symbol) {
    return raise(message, body_.symbols[symbol]);
  }
  [[gnu::noinline, gnu::cold]] bool raise(const char* message, const std::string& name) {
    return raise(execution_error(message + name));
  }
  // The failure the operators or a built-in left in `error_`.
  bool failed() {
    jump_ = Jump::Fail;
    return false;
  }

  // The variable `name`'s slot, or null after a failure.
  Slot* lookup(std::uint32_t name) {
    if (Slot* slot = st_.scope.find(name, st_.frame)) return slot;
    raise("variable not found: ", name);
    return nullptr;
  }

  // The variable `name`'s value, or null after a failure.
  const Value* slot_value(std::uint32_t name) {
    const Slot* slot = lookup(name);
    return slot == nullptr ? nullptr : &slot->value;
  }

  bool variable(std::uint32_t name, Value& out) {
    const Slot* slot = lookup(name);
    if (slot == nullptr) return false;
    out = slot->value;
    return true;
  }

  // The literal, or null after a failure.
  const Value* literal(const Node& node) {
    const Value& literal = body_.strings[static_cast<std::size_t>(node.i)];
    if (passes(literal.as_string().size(), st_.limits.max_string_bytes)) {
      raise("string too long");
      return nullptr;
    }
    return &literal;
  }

  bool string_literal(const Node& node, Value& out) {
    const Value* value = literal(node);
    if (value == nullptr) return false;
    out = *value;
    return true;
  }

  bool fits(const Value& value) {
    if (const char* failure = size_failure(value, st_.limits)) return raise(failure);
    return true;
  }
  bool fits(const Sizes& sizes) {
    if (const char* failure = size_failure(sizes, st_.limits)) return raise(failure);
    return true;
  }
  static void add(Sizes& total, const Sizes& more) {
    total.string_bytes += more.string_bytes;
    total.array_elements += more.array_elements;
    total.map_entries += more.map_entries;
  }
  static void subtract(Sizes& total, const Sizes& less) {
    total.string_bytes -= less.string_bytes;
    total.array_elements -= less.array_elements;
    total.map_entries -= less.map_entries;
  }

  // Each kind of node is evaluated out of line: `eval` recurses for every
  // nested node, so its frame stays small.
  [[gnu::noinline]] bool return_(const Node& node) {
    Value value;
    if (!node.kids.empty() && !eval(node.kids[0], value)) return false;
    carried_ = std::move(value);
    return leave(Jump::Return);
  }

  [[gnu::noinline]] bool import(const Node& node) {
    Value path;
    if (!eval(node.kids[0], path)) return false;
    return raise("modules are not available");
  }

  // The array is made first, empty, and its elements are written in place:
  // an array made empty may keep the room of one dropped before.
  [[gnu::noinline]] bool array_literal(const Node& node, Value& out) {
    if (passes(node.kids.size(), st_.limits.max_array_elements)) return raise("array too large");
    Value value{Elements{}};
    Elements& elements = value.mutable_array();
    elements.resize(node.kids.size());
    for (std::size_t i = 0; i < node.kids.size(); ++i) {
      if (!eval(node.kids[i], elements[i])) return false;
    }
    if (!fits(value)) return false;
    out = std::move(value);
    return true;
  }

  // A direct call whose value is dropped: built in `dropped_`, which
  // nothing it evaluates reaches, and dropped.
  [[gnu::noinline]] bool call_discarded(const Node& node) {
    if (!runs_direct(node)) return discard_built(node);
    if (!tick()) return false;
    switch (node.kind) {
      case NodeKind::DirectCall:
        if (!call_direct(node, dropped_)) return drop_failed();
        break;
      default:
        if (!method_call_direct(node, dropped_)) return drop_failed();
        break;
    }
    put(dropped_);
    return true;
  }

  // Drops what a failed direct call left in `dropped_`.
  bool drop_failed() {
    put(dropped_);
    return false;
  }

  // Any other node whose value is dropped: its value is built and dropped.
  [[gnu::noinline]] bool discard_built(const Node& node) {
    Value dropped;
    return eval(node, dropped);
  }

  [[gnu::noinline]] bool array_literal_discarded(const Node& node) {
    Sizes sizes;
    return array_literal_sizes(node, sizes);
  }

  // What an array literal's value would hold, checked as building it
  // checks it, without building it or the array literals inside it: the
  // value of an array is its elements' sizes and their number.
  [[gnu::noinline]] bool array_literal_sizes(const Node& node, Sizes& sizes) {
    if (passes(node.kids.size(), st_.limits.max_array_elements)) return raise("array too large");
    Sizes total{0, node.kids.size(), 0};
    for (const Node& kid : node.kids) {
      Sizes element;
      if (!element_sizes(kid, element)) return false;
      add(total, element);
    }
    if (!fits(total)) return false;
    sizes = total;
    return true;
  }

  // What an element of an array or map literal whose value is dropped
  // would hold: an array literal's sizes unbuilt, any other value's own.
  // A variable, a literal or an array literal is measured where it is,
  // counted as evaluating it counts; only other nodes build a value.
  bool element_sizes(const Node& kid, Sizes& sizes) {
    switch (kid.kind) {
      case NodeKind::ArrayLit:
        return tick() && array_literal_sizes(kid, sizes);
      case NodeKind::Unit:
      case NodeKind::Bool:
      case NodeKind::Int:
      case NodeKind::Float:
        if (!tick()) return false;
        sizes = Sizes{};
        return true;
      case NodeKind::Var: {
        if (!tick()) return false;
        const Slot* slot = lookup(kid.sym);
        if (slot == nullptr) return false;
        sizes = slot->value.sizes();
        return true;
      }
      case NodeKind::String: {
        if (!tick()) return false;
        const Value* text = literal(kid);
        if (text == nullptr) return false;
        sizes = text->sizes();
        return true;
      }
      default: {
        Value temporary;
        const Value* value = operand(kid, temporary);
        if (value == nullptr) return false;
        sizes = value->sizes();
        return true;
      }
    }
  }

  // The same for a map literal: a map holds its entries' number and their
  // values' sizes.
  [[gnu::noinline]] bool map_literal_discarded(const Node& node) {
    if (passes(node.kids.size(), st_.limits.max_map_entries)) return raise("map too large");
    Sizes total{0, 0, node.kids.size()};
    for (const Node& kid : node.kids) {
      Sizes entry;
      if (!element_sizes(kid, entry)) return false;
      add(total, entry);
    }
    return fits(total);
  }

  // The entries are evaluated in the order they are written and placed in
  // key order as they come; what the map holds is summed on the way. The
  // map is made first, empty, and its entries are written in place: a map
  // made empty may keep the room of one dropped before.
  [[gnu::noinline]] bool map_literal(const Node& node, Value& out) {
    if (passes(node.kids.size(), st_.limits.max_map_entries)) return raise("map too large");
    const auto first = static_cast<std::size_t>(node.i);
    const std::string* const keys = body_.map_keys.data() + first;
    const std::uint32_t* const places = body_.map_places.data() + first;
    Value value{Entries{}};
    Entries& entries = value.mutable_map();
    entries.resize(node.kids.size());
    Sizes total{0, 0, node.kids.size()};
    for (std::size_t i = 0; i < node.kids.size(); ++i) {
      MapEntry& entry = entries[places[i]];
      if (!eval(node.kids[i], entry.value)) return false;
      add(total, entry.value.sizes());
      entry.key = keys[i];
    }
    if (!fits(total)) return false;
    value.keep_sizes(total);
    out = std::move(value);
    return true;
  }

  // The keys of a place, pushed on `keys_` past the mark this takes and
  // dropped again when it ends: places nest (an index may hold a block that
  // assigns), and no place needs a vector of its own.
  class Keys {
   public:
    explicit Keys(KeyStack& keys) : keys_(keys), mark_(keys.size()) {}
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() { keys_.resize(mark_); }
    // REQUIRES: no nested place pushes keys while the span is in use.
    [[nodiscard]] std::span<Key> view() const { return keys_.from(mark_); }
    [[nodiscard]] bool empty() const { return keys_.size() == mark_; }

   private:
    KeyStack& keys_;
    std::size_t mark_;
  };

  // The key an index value gives, or false after a failure.
  // Written field by field, so that no key is built in the frame.
  bool index_key(Value& index, Key& key) {
    if (index.is(Type::Int)) {
      key.is_property = false;
      key.index = index.as_int();
      key.name = nullptr;
    } else if (index.is(Type::String)) {
      key.is_property = true;
      key.index = 0;
      key.name = nullptr;
      key.text = std::move(index);
    } else {
      return raise("an index must be an integer or a string");
    }
    return true;
  }

  // A string literal's key names the literal itself, as a property names
  // its symbol: counted and checked as evaluating the literal is, without
  // a copy of its text.
  [[gnu::noinline]] bool literal_key(const Node& node) {
    if (!tick()) return false;
    const Value* text = literal(node);
    if (text == nullptr) return false;
    Key& key = keys_.push();
    key.is_property = true;
    key.name = &text->as_string();
    return true;
  }

  // An index computed from two variables or literals, such as a text
  // joined with a number, is computed into the key's own text: nothing it
  // evaluates nests or pushes keys, and a string written there keeps the
  // room the last key at its place had.
  [[gnu::noinline]] bool direct_key(const Node& node) {
    Key& key = keys_.push();
    if (!eval(node, key.text)) return false;
    switch (key.text.type()) {
      case Type::Int:
        key.is_property = false;
        key.index = key.text.as_int();
        key.name = nullptr;
        return true;
      case Type::String:
        key.is_property = true;
        key.index = 0;
        key.name = nullptr;
        return true;
      default:
        return raise("an index must be an integer or a string");
    }
  }

  // Evaluates the keys of a place, outermost last, onto `keys_`; the root
  // variable's slot, or null after a failure.
  // The kinds are told by a switch, which the fuzzing build traces at
  // almost no cost.
  Slot* place_keys(const Node& node) {
    switch (node.kind) {
      case NodeKind::Var:
        if (!tick()) return nullptr;
        return lookup(node.sym);
      case NodeKind::Property: {
        Slot* root = place_keys(node.kids[0]);
        if (root == nullptr) return nullptr;
        Key& key = keys_.push();
        key.is_property = true;
        key.name = &body_.symbols[node.sym];
        return root;
      }
      default:
        break;
    }
    Slot* root = place_keys(node.kids[0]);
    if (root == nullptr) return nullptr;
    const Node& index_node = node.kids[1];
    switch (index_node.kind) {
      case NodeKind::String:
        return literal_key(index_node) ? root : nullptr;
      case NodeKind::DirectBinary:
        return direct_key(index_node) ? root : nullptr;
      default:
        break;
    }
    Value index;
    if (!eval(node.kids[1], index)) return nullptr;
    // The index is evaluated first: it may push keys of its own. A key
    // left unset by a failure goes with the place's other keys.
    return index_key(index, keys_.push()) ? root : nullptr;
  }

  // The element `key` of `value`, or null: for a missing map entry unless
  // `insert`, which adds it, and after a failure (`found` then false).
  // Through a const value nothing is copied; through a mutable one, shared
  // elements along the way get their own copy.
  template <class V>
  V* step(V& value, Key& key, bool insert, bool& found) {
    constexpr bool kReading = std::is_const_v<V>;
    if (key.is_property) {
      if (!value.is(Type::Map)) {
        if constexpr (kReading) {
          if (const Value* read = property_function(value, key.property(), found)) return read;
          if (!found) return nullptr;
        }
        found = raise("property of a ", value.type());
        return nullptr;
      }
      if (V* entry = value.find(key.property())) return entry;
      if constexpr (!kReading) {
        if (insert) return insert_entry(value, key);
      }
      return nullptr;
    }
    if (!value.is(Type::Array)) {
      found = raise("index into a ", value.type());
      return nullptr;
    }
    const auto size = static_cast<std::int64_t>(value.as_array().size());
    const std::int64_t at = key.index < 0 ? size + key.index : key.index;
    if (at < 0 || at >= size) {
      found = raise("index out of bounds");
      return nullptr;
    }
    if constexpr (kReading) {
      return &value.as_array()[static_cast<std::size_t>(at)];
    } else {
      return &value.mutable_array()[static_cast<std::size_t>(at)];
    }
  }

  // The value of a function that reads a value and may be named as its
  // property (`s.len` is `s.len()`), held until the next one; null for
  // other names, and after a failure (`ok` then false).
  [[gnu::noinline]] const Value* property_function(const Value& value, const std::string& name,
                                                   bool& ok) {
    static constexpr std::string_view kProperties[] = {"len",    "bytes",   "is_empty", "chars",
                                                       "is_odd", "is_even", "is_zero"};
    if (std::find(std::begin(kProperties), std::end(kProperties), name) == std::end(kProperties)) {
      return nullptr;
    }
    const std::int32_t group = st_.builtins.find(name);
    if (group < 0) return nullptr;
    const std::array<Value*, 1> args{const_cast<Value*>(&value)};
    const auto packed = static_cast<std::uint32_t>(value.type());
    const NativeOverload* overload =
        first_match(st_.builtins.groups[static_cast<std::size_t>(group)], args, packed);
    if (overload == nullptr) return nullptr;
    if (!call_native(*overload, args, property_)) {
      ok = false;
      return nullptr;
    }
    return &property_;
  }

  // Adds the entry `key` to a map that lacks it; the new entry. A key
  // the script computed is the last of its place: its text is taken.
  [[gnu::noinline]] Value* insert_entry(Value& map, Key& key) {
    inserted_ = true;
    if (key.name != nullptr) return &map.emplace(std::string(*key.name), Value());
    return &map.emplace(std::move(key.text.as_string()), Value());
  }

  // Walks a place; null when a map entry along it is missing (and not
  // inserted at its end), or after a failure (`ok` then false).
  template <class V>
  V* walk(V& root, std::span<Key> keys, bool insert, bool& ok) {
    V* value = &root;
    for (std::size_t i = 0; i < keys.size() && value != nullptr; ++i) {
      value = step(*value, keys[i], insert && i + 1 == keys.size(), ok);
    }
    return value;
  }

  static bool is_place(const Node& node) {
    if (node.kind == NodeKind::Var) return true;
    if (node.kind == NodeKind::Index || node.kind == NodeKind::Property) {
      return is_place(node.kids[0]);
    }
    return false;
  }

  [[gnu::noinline]] bool access(const Node& node, Value& out) {
    bool ok = true;
    if (is_place(node)) {
      const Keys keys(keys_);
      const Slot* root = place_keys(node);
      if (root == nullptr) return false;
      const Value* value = walk(root->value, keys.view(), false, ok);
      if (!ok) return false;
      out = value == nullptr ? Value() : *value;
      return true;
    }
    Value base;
    if (!eval(node.kids[0], base)) return false;
    Key key;
    if (node.kind == NodeKind::Property) {
      key = Key{true, 0, &body_.symbols[node.sym]};
    } else {
      Value index;
      if (!eval(node.kids[1], index)) return false;
      if (!index_key(index, key)) return false;
    }
    const Value* value = step(std::as_const(base), key, false, ok);
    if (!ok) return false;
    // `base` may hold the element: copy it out before `out` changes.
    Value element = value == nullptr ? Value() : *value;
    out = std::move(element);
    return true;
  }

  // A value that joins a string as its display text: the unit, a boolean
  // or a number.
  static bool plain_text(const Value& value) {
    switch (value.type()) {
      case Type::Unit:
      case Type::Bool:
      case Type::Int:
      case Type::Float:
        return true;
      default:
        return false;
    }
  }

  // A string, an array or a map: the types that come one after another,
  // told by one comparison. Every other value is plain and keeps its sizes.
  static bool owns_memory(const Value& value) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(value.type()) -
                                     static_cast<std::uint8_t>(Type::String)) < 3;
  }

  // A value that `+=` on a string appends in place: a string, or a value
  // whose display text it takes.
  static bool joins_string(const Value& value) {
    return value.is(Type::String) || plain_text(value);
  }

  // `text += value` in place, as joining the two would give it; the text
  // is left as it was when the result would be too long.
  // REQUIRES: joins_string(value).
  bool append_to(std::string& text, const Value& value) {
    if (value.is(Type::String)) {
      if (passes(text.size() + value.as_string().size(), st_.limits.max_string_bytes)) {
        return raise("string too long");
      }
      text += value.as_string();
      return true;
    }
    const std::size_t size = text.size();
    append_display_text(text, value);
    if (passes(text.size(), st_.limits.max_string_bytes)) {
      text.resize(size);
      return raise("string too long");
    }
    return true;
  }

  // Declarations and assignments have the unit value, which their user
  // puts where it wants it.
  static bool unit(Value& out) {
    put(out);
    return true;
  }

  // A literal or a variable assigned to a variable, or a literal joined to
  // it, needs no value of its own: the assignment as `assign_built` would
  // run it, without a frame. A variable assigned is copied over the old
  // value, whose room a string may keep. Nothing is evaluated between
  // reading the value and using it: the variable has no keys.
  [[gnu::noinline]] bool set_variable(const Node& node) {
    const Value* value = direct(node.kids[1], left_number_);
    if (value == nullptr) return false;
    if (!tick()) return false;
    Slot* root = lookup(node.kids[0].sym);
    if (root == nullptr) return false;
    if (root->constant()) return raise("cannot change a constant: ", root->symbol);
    root->value = *value;
    return true;
  }

  [[gnu::noinline]] bool update_variable(const Node& node) {
    const Value* value = direct(node.kids[1], left_number_);
    if (value == nullptr) return false;
    if (!tick()) return false;
    Slot* root = lookup(node.kids[0].sym);
    if (root == nullptr) return false;
    if (root->constant()) return raise("cannot change a constant: ", root->symbol);
    Value& target = root->value;
    // The operators read both operands before they write their value, and
    // write nothing when they fail. A plain value's new one is plain, or a
    // text joined with a string.
    switch (target.type()) {
      case Type::String:
        if (node.op == Op::Add && joins_string(*value)) {
          return append_to(target.as_string(), *value) && fits(target);
        }
        break;
      case Type::Array:
        if (node.op == Op::Add && !value->is(Type::Array)) {
          return pushed(target, *value) && fits(target);
        }
        break;
      case Type::Map:
        break;
      default:
        if (!arithmetic(node.op, target, *value, st_.limits, target, error_)) return failed();
        return !value->is(Type::String) || fits(target);
    }
    if (!arithmetic(node.op, target, *value, st_.limits, target, error_)) return failed();
    return fits(target);
  }

  // `+=` of an element other than an array appends it.
  bool pushed(Value& array, Value element) {
    const std::size_t size = array.as_array().size();
    if (passes(size + 1, st_.limits.max_array_elements)) return raise("array too large");
    array.insert(size, std::move(element));
    return true;
  }

  [[gnu::noinline]] bool assign_built(const Node& node) {
    Value value;
    if (!eval(node.kids[1], value)) return false;
    const Keys keys(keys_);
    Slot* root = place_keys(node.kids[0]);
    if (root == nullptr) return false;
    if (root->constant()) return raise("cannot change a constant: ", root->symbol);
    // A place inside a container whose figure is kept: the walk drops the
    // figures along the way, and the root's new one is its old one changed
    // by what the place held and holds, instead of a measure of it all.
    const bool tracked = !keys.empty() && root->value.sizes_kept();
    Sizes root_sizes;
    if (tracked) root_sizes = root->value.sizes();
    inserted_ = false;
    bool ok = true;
    Value* target = walk(root->value, keys.view(), true, ok);
    if (!ok) return false;
    if (target == nullptr) return raise("no such property on the way to the assigned place");
    if (tracked) {
      subtract(root_sizes, target->sizes());
      if (inserted_) ++root_sizes.map_entries;
    }
    // Totals change only where an entry, a string or a container comes or goes.
    const bool same_sizes = !inserted_ && !owns_memory(*target) && !owns_memory(value);
    if (node.kind == NodeKind::Assign) {
      *target = std::move(value);
    } else if (node.op == Op::Add && target->is(Type::String) && joins_string(value)) {
      if (!append_to(target->as_string(), value)) return false;
    } else if (node.op == Op::Add && target->is(Type::Array) && !value.is(Type::Array)) {
      if (!pushed(*target, std::move(value))) return false;
    } else if (node.op == Op::Add && target->is(Type::Array) && value.is(Type::Array)) {
      if (passes(target->as_array().size() + value.as_array().size(),
                 st_.limits.max_array_elements)) {
        return raise("array too large");
      }
      Elements& array = target->mutable_array();
      for (const Value& element : value.as_array()) array.push_back(element);
    } else {
      Value combined;
      if (!arithmetic(node.op, *target, value, st_.limits, combined, error_)) return failed();
      *target = std::move(combined);
    }
    if (tracked) {
      add(root_sizes, target->sizes());
      root->value.keep_sizes(root_sizes);
    }
    return same_sizes || (keys.empty() && node.kind != NodeKind::OpAssign) || fits(root->value);
  }

  [[gnu::noinline]] bool unary(const Node& node, Value& out) {
    Value value;
    if (!eval(node.kids[0], value)) return false;
    switch (node.op) {
      case Op::Neg:
        if (value.is(Type::Int)) {
          if (value.as_int() == INT64_MIN) return raise("overflow");
          put(out, -value.as_int());
          return true;
        }
        if (value.is(Type::Float)) {
          put(out, -value.as_float());
          return true;
        }
        break;
      case Op::Not:
        if (value.is(Type::Bool)) {
          put(out, !value.as_bool());
          return true;
        }
        break;
      case Op::Plus:
        if (value.is(Type::Int) || value.is(Type::Float)) {
          out = std::move(value);
          return true;
        }
        break;
      default:
        break;
    }
    return raise("no operator for ", value.type());
  }

  // A variable's or a string literal's value without a copy, or the value
  // of any other node in `temporary`; null after a failure.
  // The kinds are told by a switch, which the fuzzing build traces at
  // almost no cost.
  const Value* operand(const Node& node, Value& temporary) {
    switch (node.kind) {
      case NodeKind::Var: {
        if (!tick()) return nullptr;
        const Slot* slot = lookup(node.sym);
        return slot == nullptr ? nullptr : &slot->value;
      }
      case NodeKind::String:
        if (!tick()) return nullptr;
        return literal(node);
      default:
        if (!eval(node, temporary)) return nullptr;
        return &temporary;
    }
  }

  // A direct operand's value, counted as `operand` counts it: a variable's
  // or a string literal's where it is, a number's or a flag's in `number`;
  // null after a failure. REQUIRES: a variable or a literal other than the
  // unit (a kid of a DirectBinary, the value of a SetVariable or an
  // UpdateVariable).
  const Value* direct(const Node& node, Value& number) {
    if (!tick()) return nullptr;
    switch (node.kind) {
      case NodeKind::Var: {
        const Slot* slot = lookup(node.sym);
        return slot == nullptr ? nullptr : &slot->value;
      }
      case NodeKind::String:
        return literal(node);
      case NodeKind::Int:
        put(number, node.i);
        return &number;
      case NodeKind::Float:
        put(number, node.f);
        return &number;
      default:
        put(number, node.flag != 0);
        return &number;
    }
  }

  // An operator of either kind.
  bool binary(const Node& node, Value& out) {
    if (node.kind == NodeKind::DirectBinary) return binary_direct(node, out);
    return binary_built(node, out);
  }

  // Two direct operands need no temporary, and so no frame: their numbers
  // wait in the evaluator, since nothing is evaluated between reading them
  // and using them.
  [[gnu::noinline]] bool binary_direct(const Node& node, Value& out) {
    const Value* left = direct(node.kids[0], left_number_);
    if (left == nullptr) return false;
    const Value* right = direct(node.kids[1], right_number_);
    if (right == nullptr) return false;
    if (!arithmetic(node.op, *left, *right, st_.limits, out, error_)) return failed();
    return true;
  }

  [[gnu::noinline]] bool binary_built(const Node& node, Value& out) {
    Value left_temporary;
    Value right_temporary;
    const Value* left = operand(node.kids[0], left_temporary);
    if (left == nullptr) return false;
    const Value* right = operand(node.kids[1], right_temporary);
    if (right == nullptr) return false;
    if (!arithmetic(node.op, *left, *right, st_.limits, out, error_)) return failed();
    return true;
  }

  // An operand of an addition whose value is dropped: a value, or for an
  // array literal only what its value would hold.
  struct Addend {
    const Value* value = nullptr;  // null for an array literal
    std::size_t elements = 0;      // an array literal's
    Sizes sizes;                   // an array literal's
    [[nodiscard]] Type type() const { return value == nullptr ? Type::Array : value->type(); }
    [[nodiscard]] std::size_t length() const {
      return value == nullptr ? elements : value->as_array().size();
    }
    [[nodiscard]] Sizes holds() const { return value == nullptr ? sizes : value->sizes(); }
  };

  bool addend(const Node& node, Value& temporary, Addend& addend) {
    if (node.kind == NodeKind::ArrayLit) {
      addend.elements = node.kids.size();
      return tick() && array_literal_sizes(node, addend.sizes);
    }
    addend.value = operand(node, temporary);
    return addend.value != nullptr;
  }

  // An addition of two strings or two arrays whose value is dropped checks
  // the sizes the joined value would have, and one of an array to another
  // kind fails as it fails built; any other operator computes its value.
  bool binary_discarded(const Node& node) {
    return node.op == Op::Add ? sum_discarded(node) : operation_discarded(node);
  }

  [[gnu::noinline]] bool operation_discarded(const Node& node) {
    Value dropped;
    return binary(node, dropped);
  }

  [[gnu::noinline]] bool sum_discarded(const Node& node) {
    Value left_temporary;
    Value right_temporary;
    Addend left;
    Addend right;
    if (!addend(node.kids[0], left_temporary, left)) return false;
    if (!addend(node.kids[1], right_temporary, right)) return false;
    const Type tl = left.type();
    const Type tr = right.type();
    if (tl == Type::String && tr == Type::String) {
      if (left.value->as_string().size() + right.value->as_string().size() >
          st_.limits.max_string_bytes) {
        return raise("string too long");
      }
      return true;
    }
    if (tl == Type::Array && tr == Type::Array) {
      if (passes(left.length() + right.length(), st_.limits.max_array_elements)) {
        return raise("array too large");
      }
      Sizes joined = left.holds();
      add(joined, right.holds());
      return fits(joined);
    }
    if (left.value == nullptr || right.value == nullptr) {
      no_operator(error_, tl, tr);
      return failed();
    }
    // A string joined with the text of a scalar fails only when too long:
    // its length is found without the text.
    if (tl == Type::String && plain_text(*right.value)) {
      return joined_length_fits(left.value->as_string(), *right.value);
    }
    if (tr == Type::String && plain_text(*left.value)) {
      return joined_length_fits(right.value->as_string(), *left.value);
    }
    Value dropped;
    if (!arithmetic(node.op, *left.value, *right.value, st_.limits, dropped, error_)) {
      return failed();
    }
    return true;
  }

  // Whether `text` joined with the display text of `scalar` keeps the
  // string limit, failing as joining them fails. REQUIRES: plain_text(scalar).
  [[gnu::noinline]] bool joined_length_fits(const std::string& text, const Value& scalar) {
    ScalarText scratch;
    const std::size_t size = text.size() + scalar_display_text(scalar, scratch).size();
    if (passes(size, st_.limits.max_string_bytes)) return raise("string too long");
    return true;
  }

  bool condition(const Node& node, bool& holds) {
    Value value;
    if (!eval(node, value)) return false;
    if (!value.is(Type::Bool)) return raise("a condition must be a boolean");
    holds = value.as_bool();
    return true;
  }

  [[gnu::noinline]] bool logic(const Node& node, Value& out) {
    bool left = false;
    if (!condition(node.kids[0], left)) return false;
    if (node.kind == NodeKind::And ? !left : left) {
      put(out, left);
      return true;
    }
    bool right = false;
    if (!condition(node.kids[1], right)) return false;
    put(out, right);
    return true;
  }

  [[gnu::noinline]] bool range(const Node& node, Value& out) {
    Value start;
    if (!eval(node.kids[0], start)) return false;
    Value end;
    if (!eval(node.kids[1], end)) return false;
    if (!start.is(Type::Int) || !end.is(Type::Int)) return raise("a range needs integers");
    std::int64_t stop = end.as_int();
    if (node.flag && __builtin_add_overflow(stop, 1, &stop)) return raise("overflow");
    put(out, IntRange{start.as_int(), stop});
    return true;
  }

  // Each way out returns its own constant: the fuzzing build traces the
  // test of a flag kept for the end, and these steps run at every turn of
  // a loop.
  [[gnu::noinline]] bool block(const Node& node, Value& out) {
    const std::size_t mark = st_.scope.size();
    if (!statements(node, out)) {
      st_.scope.resize(mark);
      return false;
    }
    st_.scope.resize(mark);
    return true;
  }

  [[gnu::noinline]] bool block_discarded(const Node& node) {
    const std::size_t mark = st_.scope.size();
    if (!statements_discarded(node)) {
      st_.scope.resize(mark);
      return false;
    }
    st_.scope.resize(mark);
    return true;
  }

  // The statements of a block whose value is dropped, in the current scope:
  // a block that declares nothing leaves the scope as it found it.
  [[gnu::noinline]] bool statements_discarded(const Node& node) {
    for (const Node& statement : node.kids) {
      if (!discard(statement)) return false;
    }
    return true;
  }

  [[gnu::noinline]] bool if_discarded(const Node& node) {
    bool holds = false;
    if (!condition(node.kids[0], holds)) return false;
    if (holds) return discard(node.kids[1]);
    if (node.kids.size() > 2) return discard(node.kids[2]);
    return true;
  }

  [[gnu::noinline]] bool if_(const Node& node, Value& out) {
    bool holds = false;
    if (!condition(node.kids[0], holds)) return false;
    if (holds) return eval(node.kids[1], out);
    if (node.kids.size() > 2) return eval(node.kids[2], out);
    put(out);
    return true;
  }

  [[gnu::noinline]] bool let(const Node& node) {
    Value value;
    if (!node.kids.empty() && !eval(node.kids[0], value)) return false;
    st_.scope.push_back(node.sym, node.flag, st_.frame, std::move(value));
    return true;
  }

  // Runs a loop body once: true to go on, false when the loop ends; the
  // loop ends by a break (`jump_` Break) or by leaving early otherwise.
  bool iteration(const Node& body) {
    if (discard(body)) return true;
    return jump_ == Jump::Continue;
  }

  // The end of a loop: its unit value after a break, or the jump or
  // failure that leaves it.
  bool loop_end(Value& out) {
    if (jump_ != Jump::Break) return false;
    put(out);
    return true;
  }

  [[gnu::noinline]] bool loop(const Node& node, Value& out) {
    const bool is_while = node.kind == NodeKind::While;
    const Node& body = node.kids.back();
    while (true) {
      if (is_while) {
        bool holds = false;
        if (!condition(node.kids[0], holds)) return false;
        if (!holds) break;
      }
      if (!iteration(body)) return loop_end(out);
    }
    put(out);
    return true;
  }

  [[gnu::noinline]] bool do_loop(const Node& node, Value& out) {
    const bool until = node.flag != 0;
    while (true) {
      if (!iteration(node.kids[0])) return loop_end(out);
      bool holds = false;
      if (!condition(node.kids[1], holds)) return false;
      if (holds == until) break;
    }
    put(out);
    return true;
  }

  // A thrown value fails the run with its text.
  [[gnu::noinline]] bool throw_(const Node& node) {
    Value value;
    if (!node.kids.empty() && !eval(node.kids[0], value)) return false;
    return raise(execution_error(display_text(value)));
  }

  // A case matches a value of its own type equal to it, or an integer
  // within its range.
  [[gnu::noinline]] bool switch_(const Node& node, Value& out) {
    Value value;
    if (!eval(node.kids[0], value)) return false;
    for (std::size_t arm = 1; arm < node.kids.size(); ++arm) {
      const Node& case_node = node.kids[arm];
      const auto patterns = static_cast<std::size_t>(case_node.i);
      bool matches = patterns == 0;
      for (std::size_t p = 0; p < patterns && !matches; ++p) {
        Value pattern;
        if (!eval(case_node.kids[p], pattern)) return false;
        if (pattern.is(Type::Range)) {
          const IntRange r = pattern.as_range();
          matches = value.is(Type::Int) && value.as_int() >= r.start && value.as_int() < r.end;
        } else {
          matches = pattern.type() == value.type() && pattern == value;
        }
      }
      if (!matches) continue;
      if (case_node.flag != 0) {
        bool holds = false;
        if (!condition(case_node.kids[patterns], holds)) return false;
        if (!holds) continue;
      }
      return eval(case_node.kids.back(), out);
    }
    put(out);
    return true;
  }

  [[gnu::noinline]] bool template_string(const Node& node, Value& out) {
    std::string text;
    for (const Node& piece : node.kids) {
      Value value;
      if (!eval(piece, value)) return false;
      if (!append_to(text, value)) return false;
    }
    out = Value(std::move(text));
    return true;
  }

  [[gnu::noinline]] bool for_(const Node& node, Value& out) {
    Value source;
    if (!eval(node.kids[0], source)) return false;
    const std::size_t mark = st_.scope.size();
    const Node& body = node.kids[1];
    const auto run = [&](Value element) {
      st_.scope.push_back(node.sym, false, st_.frame, std::move(element));
      if (!iteration(body)) {
        st_.scope.resize(mark);
        return false;
      }
      st_.scope.resize(mark);
      return true;
    };
    if (source.is(Type::Array)) {
      for (const Value& element : source.as_array()) {
        if (!run(element)) return loop_end(out);
      }
    } else if (source.is(Type::Range)) {
      const IntRange r = source.as_range();
      for (std::int64_t i = r.start; i < r.end; ++i) {
        if (!run(Value(i))) return loop_end(out);
      }
    } else if (source.is(Type::String)) {
      // Character by character, each a string of its own.
      const std::string& text = source.as_string();
      for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = base::utf8::decode(text, pos).length;
        if (!run(Value(text.substr(pos, length)))) return loop_end(out);
        pos += length;
      }
    } else {
      return raise("cannot iterate over a ", source.type());
    }
    put(out);
    return true;
  }

  const ScriptFunction* script_function(std::uint32_t name, std::size_t arity) const {
    for (const ScriptFunction& fn : body_.functions) {
      if (fn.name == name && fn.params.size() == arity) return &fn;
    }
    return nullptr;
  }

  // Whether the arguments, whose types are packed in `packed` as the
  // overload's parameters are (see `packed_params`), match them.
  static bool matches(const NativeOverload& overload, std::span<Value* const> args,
                      std::uint32_t packed) {
    if (overload.params.size() != args.size()) return false;
    if (args.size() <= kPackedParams)
      return (packed & overload.packed_mask) == overload.packed_params;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (overload.params[i] != Type::Any && overload.params[i] != args[i]->type()) return false;
    }
    return true;
  }

  static const NativeOverload* first_match(const NativeGroup& group, std::span<Value* const> args,
                                           std::uint32_t packed) {
    for (const NativeOverload& overload : group.overloads) {
      if (matches(overload, args, packed)) return &overload;
    }
    return nullptr;
  }

  const NativeOverload* native(const Node& node, std::span<Value* const> args) const {
    if (node.target < 0) return nullptr;
    std::uint32_t packed = 0;
    if (args.size() <= kPackedParams) {
      unsigned shift = 0;
      for (const Value* arg : args) {
        packed |= static_cast<std::uint32_t>(arg->type()) << shift;
        shift += 4;
      }
    }
    const auto group = static_cast<std::size_t>(node.target);
    const std::size_t builtins = st_.builtins.groups.size();
    if (group >= builtins) {
      return first_match(st_.registered.groups[group - builtins], args, packed);
    }
    if (const NativeOverload* overload = first_match(st_.builtins.groups[group], args, packed)) {
      return overload;
    }
    if (group < st_.extends.size() && st_.extends[group] >= 0) {
      return first_match(st_.registered.groups[static_cast<std::size_t>(st_.extends[group])], args,
                         packed);
    }
    return nullptr;
  }

  [[gnu::noinline, gnu::cold]] bool no_function(const Node& node, std::span<Value* const> args) {
    std::string message = "function not found: " + body_.symbols[node.sym] + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
      message += (i > 0 ? ", " : "") + std::string(type_name(args[i]->type()));
    }
    return raise(execution_error(message + ")"));
  }

  bool call_native(const NativeOverload& overload, std::span<Value* const> args, Value& out) {
    auto value =
        overload.builtin != nullptr ? overload.builtin(args, st_.limits) : overload.function(args);
    if (!value) return raise(std::move(value.error()));
    if (!fits(*value)) return false;
    out = std::move(*value);
    return true;
  }

  // The values of a call's arguments, held on the evaluator's stack of
  // them past the mark this takes and dropped again when it ends: calls
  // nest (an argument may itself call), and no call needs vectors of its
  // own. Pointers to the values are taken only once every argument is in,
  // since a nested call may move the stack.
  class Arguments {
   public:
    explicit Arguments(Evaluator& evaluator)
        : values_(evaluator.arg_values_),
          borrowed_(evaluator.arg_borrowed_),
          pointers_(evaluator.arg_pointers_),
          mark_(values_.size()),
          pointer_mark_(pointers_.size()) {}
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    ~Arguments() {
      values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(mark_), values_.end());
      borrowed_.resize(mark_);
      pointers_.resize(pointer_mark_);
    }
    void push(Value value) {
      values_.push_back(std::move(value));
      borrowed_.push_back(nullptr);
    }
    // An argument read where it is (see `borrows`).
    void borrow(const Value& value) {
      values_.emplace_back();
      borrowed_.push_back(&value);
    }
    [[nodiscard]] std::size_t size() const { return values_.size() - mark_; }
    // REQUIRES: an argument not borrowed.
    Value& operator[](std::size_t i) { return values_[mark_ + i]; }
    // REQUIRES: every argument is in, and no call runs while the span is in use.
    [[nodiscard]] std::span<Value*> pointers() {
      pointers_.resize(pointer_mark_ + size());
      Value** pointer = pointers_.data() + pointer_mark_;
      for (std::size_t i = mark_; i < values_.size(); ++i, ++pointer) {
        // A borrowed argument is never changed: see `borrows`.
        *pointer = borrowed_[i] != nullptr ? const_cast<Value*>(borrowed_[i]) : &values_[i];
      }
      return std::span<Value*>(pointers_).subspan(pointer_mark_);
    }

   private:
    std::vector<Value>& values_;
    std::vector<const Value*>& borrowed_;  // beside `values_`, null where owned
    std::vector<Value*>& pointers_;
    std::size_t mark_;
    std::size_t pointer_mark_;
  };

  // Whether a call's arguments past the first may be read where they are
  // (variables and string literals) instead of copied to the stack: the
  // program found that they may (see `flag` of a call), and no registered
  // function joins the built-in group since.
  bool borrows(const Node& node) const {
    if (!node.flag) return false;
    const auto group = static_cast<std::size_t>(node.target);
    return group >= st_.extends.size() || st_.extends[group] < 0;
  }

  // The arguments from `first` on; a method's receiver gets its place first.
  bool arguments(const Node& node, std::size_t first, Arguments& values) {
    if (first == 1) values.push(Value());  // the receiver's place
    const bool borrow = borrows(node);
    for (std::size_t i = first; i < node.kids.size(); ++i) {
      const Node& kid = node.kids[i];
      if (borrow && i >= 1 && kid.kind == NodeKind::Var) {
        if (!tick()) return false;
        const Slot* slot = lookup(kid.sym);
        if (slot == nullptr) return false;
        values.borrow(slot->value);
        continue;
      }
      if (borrow && i >= 1 && kid.kind == NodeKind::String) {
        if (!tick()) return false;
        const Value* text = literal(kid);
        if (text == nullptr) return false;
        values.borrow(*text);
        continue;
      }
      Value value;
      if (!eval(kid, value)) return false;
      values.push(std::move(value));
    }
    return true;
  }

  // Whether a direct call runs as such: its arguments past the first are
  // still read where they are.
  bool runs_direct(const Node& node) const { return node.kids.size() < 2 || borrows(node); }

  // The arguments past the first of a direct call, read where they are into
  // `direct_args_` (the literal numbers in `direct_numbers_`), counted as
  // `arguments` counts them.
  bool direct_arguments(const Node& node) {
    if (node.kids.size() < 2) return true;
    Value** arg = direct_args_.data() + 1;
    Value* number = direct_numbers_.data() + 1;
    for (const Node* kid = node.kids.begin() + 1; kid != node.kids.end(); ++kid, ++arg, ++number) {
      const Value* value = nullptr;
      // A switch: the fuzzing build traces it at almost no cost, and each
      // comparison of the kind at a cost.
      switch (kid->kind) {
        case NodeKind::Var:
          if (!tick()) return false;
          value = slot_value(kid->sym);
          break;
        case NodeKind::String:
          if (!tick()) return false;
          value = literal(*kid);
          break;
        default:
          if (!eval(*kid, *number)) return false;
          value = number;
          break;
      }
      if (value == nullptr) return false;
      // Never changed: see `borrows`.
      *arg = const_cast<Value*>(value);
    }
    return true;
  }

  // A call as `call` runs it, for one that `runs_direct`: no stack of
  // arguments, since nothing it evaluates nests and no script function is
  // called. The first argument is copied to `first_argument_`, the others
  // are read where they are.
  [[gnu::noinline]] bool call_direct(const Node& node, Value& out) {
    const std::size_t count = node.kids.size();
    if (count > 0 && !eval(node.kids[0], first_argument_)) return false;
    if (!direct_arguments(node)) return false;
    direct_args_[0] = &first_argument_;
    const std::span<Value* const> args(direct_args_.data(), count);
    if (const NativeOverload* overload = native(node, args)) {
      if (!call_native(*overload, args, out)) return drop_first_failed();
      put(first_argument_);
      return true;
    }
    if (lists_functions(node, args)) {
      const bool listed = function_list(args, out);
      put(first_argument_);
      return listed;
    }
    if (body_.symbols[node.sym] == "exit" && count <= 1) {
      carried_ = count == 0 ? Value() : std::move(first_argument_);
      leave(Jump::Exit);
    } else {
      no_function(node, args);
    }
    return drop_first_failed();
  }

  // A call of "get_fn_metadata_list" with no argument or a name.
  [[nodiscard]] bool lists_functions(const Node& node, std::span<Value* const> args) const {
    return body_.symbols[node.sym] == "get_fn_metadata_list" &&
           (args.empty() || (args.size() == 1 && args[0]->is(Type::String)));
  }

  // The script's functions (those of the name given), in the order they
  // are written: a map of each one's "name" and "params".
  [[gnu::noinline]] bool function_list(std::span<Value* const> args, Value& out) {
    Elements listed;
    for (const ScriptFunction& fn : body_.functions) {
      const std::string& name = body_.symbols[fn.name];
      if (name.starts_with('$')) continue;  // a closure
      if (!args.empty() && name != args[0]->as_string()) continue;
      Elements params;
      for (const std::uint32_t param : fn.params) params.emplace_back(body_.symbols[param]);
      Value entry{Entries{}};
      entry.set("name", Value(name));
      entry.set("params", Value(std::move(params)));
      listed.push_back(std::move(entry));
    }
    Value list(std::move(listed));
    if (const char* failure = size_failure(list, st_.limits)) return raise(failure);
    out = std::move(list);
    return true;
  }

  // Drops the first argument a direct call that left early had copied.
  bool drop_first_failed() {
    put(first_argument_);
    return false;
  }

  [[gnu::noinline]] bool call(const Node& node, Value& out) {
    Arguments values(*this);
    if (!arguments(node, 0, values)) return false;
    if (const ScriptFunction* fn = script_function(node.sym, values.size())) {
      return call_script(*fn, values, out);
    }
    const std::span<Value*> args = values.pointers();
    const bool given_functions = holds_function(args) && function_values(node, args);
    if (!given_functions) {
      if (const NativeOverload* overload = native(node, args)) {
        return call_native(*overload, args, out);
      }
    }
    if (lists_functions(node, args)) return function_list(args, out);
    if (body_.symbols[node.sym] == "exit" && values.size() <= 1) {
      carried_ = values.size() == 0 ? Value() : std::move(values[0]);
      return leave(Jump::Exit);
    }
    if (given_functions || function_values(node, args)) {
      Elements given(args.size());
      for (std::size_t i = 0; i < args.size(); ++i) given[i] = *args[i];
      // Called as a function, one that changes its array changes a copy.
      Value value;
      std::optional<Value> changed;
      if (!function_value_call(node, given, value, changed)) return false;
      out = std::move(value);
      return true;
    }
    return no_function(node, args);
  }

  static bool holds_function(std::span<Value* const> args) {
    return std::any_of(args.begin(), args.end(),
                       [](const Value* arg) { return arg->is(Type::Function); });
  }

  // Whether the call makes, tests or calls a function value.
  [[nodiscard]] bool function_values(const Node& node, std::span<Value* const> args) const {
    const std::string& name = body_.symbols[node.sym];
    if (!takes_function_values(name)) return false;
    const auto is = [&args](std::size_t i, Type type) {
      return i < args.size() && args[i]->is(type);
    };
    if (name == "Fn") return args.size() == 1 && is(0, Type::String);
    if (name == "is_def_fn") return args.size() == 2 && is(0, Type::String) && is(1, Type::Int);
    if (name == "call") return is(0, Type::Function);
    if (!is(0, Type::Array)) return false;
    if (name == "zip") return args.size() == 3 && is(1, Type::Array) && is(2, Type::Function);
    if (!is(1, Type::Function)) return false;
    // An initial value, or a start.
    if (name == "reduce" || name == "reduce_rev") return args.size() == 2 || args.size() == 3;
    if (name == "find" || name == "find_map" || name == "index_of") {
      return args.size() == 2 || (args.size() == 3 && is(2, Type::Int));
    }
    return args.size() == 2;
  }

  // Whether a function value takes `count` arguments.
  [[nodiscard]] bool takes(FunctionRef f, std::size_t count) const {
    const bool known = f.symbol < body_.symbols.size() && f.captured <= st_.captured.size();
    if (!known) return false;
    const std::size_t captured =
        f.captured > 0 ? st_.captured[f.captured - 1].as_array().size() : 0;
    return script_function(f.symbol, count + captured) != nullptr;
  }

  // Calls `f` with `given`, and with the element's position after them
  // when it takes one more argument.
  bool invoke_at(FunctionRef f, std::span<Value> given, std::size_t at, Value& out) {
    if (!takes(f, given.size() + 1)) return invoke(f, given, out);
    Elements with(given.begin(), given.end());
    with.emplace_back(to_count(at));
    return invoke(f, with, out);
  }

  // The predicate's answer for `item` at `at`.
  bool holds_for(FunctionRef f, const Value& item, std::size_t at, bool& holds,
                 const char* must = "a predicate must give a boolean") {
    std::array<Value, 1> given{item};
    Value answer;
    if (!invoke_at(f, given, at, answer)) return false;
    if (!answer.is(Type::Bool)) return raise(must);
    holds = answer.as_bool();
    return true;
  }

  // Runs such a call on copies of its arguments: the functions it calls
  // may move the argument stack. One that changes its array (a sort, a
  // drain, a retain, a dedup) leaves the array's new value in `changed`.
  [[gnu::noinline]] bool function_value_call(const Node& node, Elements& args, Value& out,
                                             std::optional<Value>& changed) {
    const std::string& name = body_.symbols[node.sym];
    if (name == "Fn" || name == "is_def_fn") {
      const std::string& wanted = args[0].as_string();
      for (const ScriptFunction& fn : body_.functions) {
        if (body_.symbols[fn.name] != wanted) continue;
        if (name == "Fn") {
          put(out, FunctionRef{fn.name});
          return true;
        }
        if (to_count(fn.params.size()) == args[1].as_int()) {
          put(out, true);
          return true;
        }
      }
      if (name == "Fn") return raise("function not found: ", wanted);
      put(out, false);
      return true;
    }
    if (name == "call") {
      return invoke(args[0].as_function(), std::span<Value>(args).subspan(1), out);
    }
    if (name == "zip") return zipped(args, out);
    const FunctionRef f = args[1].as_function();
    const Elements& items = args[0].as_array();
    Value result;
    if (name == "reduce" || name == "reduce_rev") {
      Value acc = args.size() == 3 ? std::move(args[2]) : Value();
      const bool rev = name == "reduce_rev";
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (!tick()) return false;
        const std::size_t i = rev ? items.size() - 1 - k : k;
        std::array<Value, 2> given{std::move(acc), items[i]};
        if (!invoke_at(f, given, i, acc)) return false;
      }
      result = std::move(acc);
    } else if (name == "sort") {
      Elements sorted = items;
      if (!merge_sort(f, sorted)) return false;
      changed = Value(std::move(sorted));
      put(out);
      return true;
    } else if (name == "find" || name == "find_map" || name == "index_of") {
      const std::int64_t n = to_count(items.size());
      std::int64_t start = args.size() == 3 ? args[2].as_int() : 0;
      if (start < 0) start = std::max<std::int64_t>(0, start + n);
      if (name == "index_of") put(result, std::int64_t{-1});
      for (auto i = static_cast<std::size_t>(std::min(start, n)); i < items.size(); ++i) {
        if (!tick()) return false;
        if (name == "find_map") {
          std::array<Value, 1> given{items[i]};
          Value mapped;
          if (!invoke_at(f, given, i, mapped)) return false;
          if (mapped.is(Type::Unit)) continue;
          result = std::move(mapped);
          break;
        }
        bool holds = false;
        if (!holds_for(f, items[i], i, holds)) return false;
        if (!holds) continue;
        if (name == "index_of") {
          put(result, to_count(i));
        } else {
          result = items[i];
        }
        break;
      }
    } else if (name == "some" || name == "all") {
      const bool all = name == "all";
      bool answer = all;
      for (std::size_t i = 0; i < items.size() && answer == all; ++i) {
        if (!tick()) return false;
        bool holds = false;
        if (!holds_for(f, items[i], i, holds)) return false;
        answer = holds;
      }
      put(result, answer);
    } else if (name == "drain" || name == "retain") {
      // The elements the predicate takes out, and the array without them.
      const bool keep_holding = name == "retain";
      Elements kept;
      Elements taken;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!tick()) return false;
        bool holds = false;
        if (!holds_for(f, items[i], i, holds)) return false;
        (holds == keep_holding ? kept : taken).push_back(items[i]);
      }
      changed = Value(std::move(kept));
      result = Value(std::move(taken));
    } else if (name == "dedup") {
      // An element the predicate finds a copy of the one kept before it goes.
      Elements kept;
      for (const Value& item : items) {
        if (!tick()) return false;
        if (!kept.empty()) {
          std::array<Value, 2> given{kept.back(), item};
          Value same;
          if (!invoke(f, given, same)) return false;
          if (!same.is(Type::Bool)) return raise("a predicate must give a boolean");
          if (same.as_bool()) continue;
        }
        kept.push_back(item);
      }
      changed = Value(std::move(kept));
      put(out);
      return true;
    } else {
      Elements kept;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!tick()) return false;
        if (name == "map") {
          std::array<Value, 1> given{items[i]};
          Value value;
          if (!invoke_at(f, given, i, value)) return false;
          kept.push_back(std::move(value));
          continue;
        }
        bool holds = false;
        if (!holds_for(f, items[i], i, holds, "a filter must give a boolean")) return false;
        if (holds) kept.push_back(items[i]);
      }
      result = Value(std::move(kept));
    }
    if (!fits(result)) return false;
    out = std::move(result);
    return true;
  }

  // The pairs of two arrays' elements, as far as the shorter goes, each
  // given to the function.
  bool zipped(Elements& args, Value& out) {
    const FunctionRef f = args[2].as_function();
    const Elements& first = args[0].as_array();
    const Elements& second = args[1].as_array();
    Elements joined;
    for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
      if (!tick()) return false;
      std::array<Value, 2> given{first[i], second[i]};
      Value value;
      if (!invoke_at(f, given, i, value)) return false;
      joined.push_back(std::move(value));
    }
    Value result(std::move(joined));
    if (!fits(result)) return false;
    out = std::move(result);
    return true;
  }

  static std::int64_t to_count(std::size_t n) { return static_cast<std::int64_t>(n); }

  // A closure's value, holding copies of the variables it captures, taken
  // now: it changes nothing of them, and nothing of its run outlives the run.
  // Each captured value keeps the limits already; the strings among them,
  // copied where arrays and maps are shared, keep the string limit together.
  [[gnu::noinline]] bool closure(const Node& node, Value& out) {
    const ScriptFunction& fn = body_.functions[static_cast<std::size_t>(node.i)];
    if (fn.captures == 0) {
      put(out, FunctionRef{node.sym, 0});
      return true;
    }
    if (passes(st_.captured.size() + 1, st_.limits.max_array_elements)) {
      return raise("too many closures");
    }
    Elements values;
    std::uint64_t copied = 0;
    for (std::uint32_t i = 0; i < fn.captures; ++i) {
      const Slot* slot = lookup(fn.params[i]);
      if (slot == nullptr) return false;
      if (slot->value.is(Type::String)) copied += slot->value.as_string().size();
      if (passes(copied, st_.limits.max_string_bytes)) return raise("string too long");
      values.push_back(slot->value);
    }
    st_.captured.emplace_back(std::move(values));
    put(out, FunctionRef{node.sym, static_cast<std::uint32_t>(st_.captured.size())});
    return true;
  }

  // Calls the script function a function value names with these arguments,
  // after the values a closure captured.
  bool invoke(FunctionRef f, std::span<Value> given, Value& out) {
    const bool known = f.symbol < body_.symbols.size() && f.captured <= st_.captured.size();
    const Elements* captured =
        known && f.captured > 0 ? &st_.captured[f.captured - 1].as_array() : nullptr;
    const std::size_t count = given.size() + (captured == nullptr ? 0 : captured->size());
    const ScriptFunction* fn = known ? script_function(f.symbol, count) : nullptr;
    if (fn == nullptr) return raise("function not found for a function value");
    Arguments values(*this);
    if (captured != nullptr) {
      for (const Value& value : *captured) values.push(value);
    }
    for (Value& value : given) values.push(std::move(value));
    return call_script(*fn, values, out);
  }

  // A stable merge sort by a comparer's integer (below 0: the first comes
  // first): any comparer, consistent or not, leaves every element once.
  [[gnu::noinline]] bool merge_sort(FunctionRef f, Elements& items) {
    const std::size_t n = items.size();
    Elements merged(n);
    for (std::size_t width = 1; width < n; width *= 2) {
      for (std::size_t lo = 0; lo < n; lo += 2 * width) {
        const std::size_t mid = std::min(lo + width, n);
        const std::size_t hi = std::min(lo + 2 * width, n);
        std::size_t i = lo;
        std::size_t j = mid;
        std::size_t k = lo;
        while (i < mid && j < hi) {
          if (!tick()) return false;
          std::array<Value, 2> given{items[j], items[i]};
          Value order;
          if (!invoke(f, given, order)) return false;
          if (!order.is(Type::Int)) return raise("a comparer must give an integer");
          merged[k++] = order.as_int() < 0 ? items[j++] : items[i++];
        }
        while (i < mid) merged[k++] = items[i++];
        while (j < hi) merged[k++] = items[j++];
      }
      items.swap(merged);
    }
    return true;
  }

  // A method call as `method_call` runs it, for one that `runs_direct`: the
  // receiver is a variable, changed in place, and the other arguments are
  // read where they are.
  [[gnu::noinline]] bool method_call_direct(const Node& node, Value& out) {
    if (!direct_arguments(node)) return false;
    if (!tick()) return false;
    Slot* root = lookup(node.kids[0].sym);
    if (root == nullptr) return false;
    direct_args_[0] = &root->value;
    const std::span<Value* const> args(direct_args_.data(), node.kids.size());
    const NativeOverload* overload = native(node, args);
    if (overload == nullptr) return no_function(node, args);
    // The effects are told by a switch, which the fuzzing build traces at
    // almost no cost, and a comparison of the effect at a cost.
    switch (overload->effect) {
      case Effect::Reads:
        return call_native(*overload, args, out);
      case Effect::Shrinks:
        if (root->constant()) return raise("cannot change a constant: ", root->symbol);
        return call_native(*overload, args, out);
      case Effect::Changes:
        if (root->constant()) return raise("cannot change a constant: ", root->symbol);
        return call_native(*overload, args, out) && fits(root->value);
    }
    return raise("unknown effect");
  }

  [[gnu::noinline]] bool method_call(const Node& node, Value& out) {
    Arguments values(*this);
    if (!arguments(node, 1, values)) return false;
    const Node& receiver = node.kids[0];
    Slot* root = nullptr;
    const Keys keys(keys_);
    const Value* found = nullptr;
    if (is_place(receiver)) {
      root = place_keys(receiver);
      if (root == nullptr) return false;
      bool ok = true;
      found = walk(std::as_const(root->value), keys.view(), false, ok);
      if (!ok) return false;
    } else {
      Value value;
      if (!eval(receiver, value)) return false;
      values[0] = std::move(value);
    }
    // A function that only reads gets the place itself; one that changes
    // it gets it through a mutable walk below.
    Value* target = found == nullptr ? &values[0] : const_cast<Value*>(found);
    const std::span<Value*> args = values.pointers();
    args[0] = target;
    const bool given_functions = holds_function(args) && function_values(node, args);
    const NativeOverload* overload = given_functions ? nullptr : native(node, args);
    if (overload == nullptr) {
      if (const ScriptFunction* fn = script_function(node.sym, values.size())) {
        values[0] = *target;
        return call_script(*fn, values, out);
      }
      if (!given_functions && !function_values(node, args)) return no_function(node, args);
      Elements given(args.size());
      for (std::size_t i = 0; i < args.size(); ++i) given[i] = *args[i];
      Value value;
      std::optional<Value> changed;
      if (!function_value_call(node, given, value, changed)) return false;
      // The changed array goes back to the receiver's place.
      if (changed && root != nullptr) {
        if (root->constant()) return raise("cannot change a constant: ", root->symbol);
        bool ok = true;
        Value* place = walk(root->value, keys.view(), false, ok);
        if (!ok) return false;
        *place = std::move(*changed);
      }
      out = std::move(value);
      return true;
    }
    const bool in_place = overload->effect != Effect::Reads && found != nullptr;
    if (in_place) {
      if (root->constant()) return raise("cannot change a constant: ", root->symbol);
      bool ok = true;
      args[0] = walk(root->value, keys.view(), false, ok);
      if (!ok) return false;
    }
    Value value;
    if (!call_native(*overload, args, value)) return false;
    if (in_place && overload->effect == Effect::Changes && !fits(root->value)) return false;
    out = std::move(value);
    return true;
  }

  // Moves the arguments into the function's frame.
  bool call_script(const ScriptFunction& fn, Arguments& values, Value& out) {
    if (st_.calls >= st_.limits.max_call_depth) return raise("functions nested too deeply");
    ++st_.calls;
    const char* const saved_frame = st_.frame;
    const std::size_t mark = st_.scope.size();
    st_.frame = st_.frame_marks.data() + st_.calls;
    for (std::size_t i = 0; i < values.size(); ++i) {
      st_.scope.push_back(fn.params[i], false, st_.frame, std::move(values[i]));
    }
    const bool done = eval(fn.body, out);
    st_.scope.resize(mark);
    st_.frame = saved_frame;
    --st_.calls;
    if (done) return true;
    if (jump_ != Jump::Return) return false;
    out = std::exchange(carried_, Value());
    return true;
  }

  Engine::State& st_;
  const Program::Body& body_;
  Value property_;         // the last one `property_function` read
  bool inserted_ = false;  // the last walk added a map entry
  KeyStack& keys_ = st_.keys;
  std::vector<Value>& arg_values_ = st_.arg_values;
  std::vector<const Value*>& arg_borrowed_ = st_.arg_borrowed;
  std::vector<Value*>& arg_pointers_ = st_.arg_pointers;
  Jump jump_ = Jump::Fail;  // why the last evaluation that was false left
  Error error_;             // the failure that stopped the run
  Value carried_;           // the value of a return or exit on its way out
  Value left_number_;       // the literal operands of `binary`
  Value right_number_;
  // The arguments of a direct call (see `call_direct`), and a dropped value
  // of one.
  std::array<Value*, kDirectArguments> direct_args_{};
  std::array<Value, kDirectArguments> direct_numbers_;
  Value first_argument_;
  Value dropped_;
};

}  // namespace

Engine::Engine(const Limits& limits) : state_(std::make_unique<State>()) {
  state_->limits = limits;
  state_->past_limit_bias = UINT64_MAX - limits.max_operations;
  state_->frame_marks.resize(std::size_t{limits.max_call_depth} + 1);
}

Engine::~Engine() = default;

const Limits& Engine::limits() const noexcept {
  return state_->limits;
}

void Engine::register_function(std::string name, std::vector<Type> params, Effect effect,
                               NativeFunction function) {
  State& st = *state_;
  const std::int32_t builtin = st.builtins.find(name);
  const std::int32_t group = st.registered.add(
      std::move(name), NativeOverload{std::move(params), effect, std::move(function), nullptr});
  if (builtin >= 0) {
    st.extends.resize(st.builtins.groups.size(), -1);
    st.extends[static_cast<std::size_t>(builtin)] = group;
  }
}

void Engine::on_progress(ProgressCallback callback) {
  State& st = *state_;
  st.progress = std::move(callback);
  if (!st.progress) {
    st.progress_object = nullptr;
    st.progress_call = State::go_on;
    return;
  }
  st.progress_object = &st.progress;
  st.progress_call = [](void* object, const std::uint64_t& operations) -> bool {
    return (*static_cast<ProgressCallback*>(object))(operations);
  };
}

void Engine::on_progress(ProgressView view) {
  State& st = *state_;
  st.progress = nullptr;
  st.progress_object = view.object_;
  st.progress_call = view.call_;
}

std::expected<Program, Error> Engine::compile(std::string_view source) const {
  const ParseContext context{state_->limits, state_->builtins, state_->registered};
  auto body = parse_program(source, context);
  if (!body) return std::unexpected(std::move(body.error()));
  return Program(std::move(*body));
}

std::expected<Value, Error> Engine::run(const Program& program,
                                        std::span<const Constant> constants) {
  State& st = *state_;
  st.operations = 0;
  st.calls = 0;
  st.captured.clear();
  st.body = program.body_.get();
  st.scope.reset(st.body->symbols.size());
  st.frame = st.frame_marks.data();
  for (const Constant& constant : constants) {
    const auto& symbols = st.body->symbols;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (symbols[i] == constant.name) {
        st.scope.push_back(static_cast<std::uint32_t>(i), true, st.frame, Value(constant.value));
        break;
      }
    }
  }
  // A run inside a registered function (on this thread) gets a pause of
  // its own and leaves the outer run's as it was.
  const std::uint64_t outer_pause = std::exchange(pause_left(), st.limits.max_pause_us);
  Evaluator evaluator(st);
  Value value;
  const bool done = evaluator.statements(st.body->main, value);
  pause_left() = outer_pause;
  st.scope.clear();
  st.captured.clear();
  st.body = nullptr;
  if (done) return value;
  return evaluator.outcome();
}

std::uint64_t Engine::operations() const noexcept {
  return state_->operations;
}

Program::Program(std::unique_ptr<Body> body) : body_(std::move(body)) {}
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;
Program::~Program() = default;

}  // namespace kova::skills::script
