// The evaluator: runs a compiled program over a scope, counting every step.
#include <charconv>
#include <cmath>
#include <deque>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "script_internal.h"

namespace kova::skills::script {

namespace {

struct Slot {
  std::uint32_t name = 0;
  bool constant = false;
  Value value;
};

// Why evaluation left a node early: a failure, or a jump. The failure's
// error and the value a return or exit carries wait in the evaluator, so
// that every node's result stays small on the evaluator's deep stack.
enum class Jump : std::uint8_t { Fail, Break, Continue, Return, Exit };

using Result = std::expected<Value, Jump>;

}  // namespace

struct Engine::State {
  Limits limits;
  const NativeTable& builtins = builtin_table();
  NativeTable registered;
  // For each built-in group, the registered group adding overloads to it, or -1.
  std::vector<std::int32_t> extends;
  ProgressCallback progress;
  std::uint64_t operations = 0;
  std::uint32_t calls = 0;
  std::deque<Slot> scope;
  std::size_t frame = 0;
  const Program::Body* body = nullptr;
};

namespace {

// Failures are built out of line, so that the hot paths keep small frames.
[[gnu::noinline, gnu::cold]] std::unexpected<Error> failure(const char* message) {
  return std::unexpected(execution_error(message));
}

[[gnu::noinline, gnu::cold]] std::unexpected<Error> no_operator(Type a, Type b) {
  return std::unexpected(execution_error(std::string("no operator for ") +
                                         std::string(type_name(a)) + " and " +
                                         std::string(type_name(b))));
}

std::expected<Value, Error> checked(Value value, const Limits& limits) {
  if (auto fits = check_sizes(value, limits); !fits) return std::unexpected(fits.error());
  return value;
}

// A comparison of two values of one kind; an error for other operators.
template <class T>
std::expected<Value, Error> compare(Op op, const T& x, const T& y) {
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
      return failure("no such operator");
  }
  return std::expected<Value, Error>(std::in_place, r);
}

// The operators on strings and arrays, and equality across types: out of
// line, so that the number cases keep a small frame.
[[gnu::noinline]] std::expected<Value, Error> other_arithmetic(Op op, const Value& a,
                                                               const Value& b,
                                                               const Limits& limits) {
  const Type ta = a.type();
  const Type tb = b.type();
  if (op == Op::Eq) return Value(a == b);
  if (op == Op::Ne) return Value(!(a == b));
  if (ta == Type::String && tb == Type::String) {
    const std::string& x = a.as_string();
    const std::string& y = b.as_string();
    switch (op) {
      case Op::Add: {
        if (x.size() + y.size() > limits.max_string_bytes) return failure("string too long");
        return Value(x + y);
      }
      default:
        return compare(op, x, y);
    }
  }
  if (op == Op::Add && (ta == Type::String || tb == Type::String)) {
    const bool scalar_a = ta != Type::Array && ta != Type::Map && ta != Type::Range;
    const bool scalar_b = tb != Type::Array && tb != Type::Map && tb != Type::Range;
    if (scalar_a && scalar_b) {
      std::string text;
      text.reserve((ta == Type::String ? a.as_string().size() : 0) +
                   (tb == Type::String ? b.as_string().size() : 0) + 32);
      append_display_text(text, a);
      append_display_text(text, b);
      if (text.size() > limits.max_string_bytes) return failure("string too long");
      return Value(std::move(text));
    }
  }
  if (op == Op::Add && ta == Type::Array && tb == Type::Array) {
    if (a.as_array().size() + b.as_array().size() > limits.max_array_elements) {
      return failure("array too large");
    }
    Elements joined = a.as_array();
    joined.insert(joined.end(), b.as_array().begin(), b.as_array().end());
    return checked(Value(std::move(joined)), limits);
  }
  return no_operator(ta, tb);
}

// Each case computes a plain number that becomes the one value built at
// its end, so that the frame holds few values.
std::expected<Value, Error> arithmetic(Op op, const Value& a, const Value& b,
                                       const Limits& limits) {
  const Type ta = a.type();
  const Type tb = b.type();
  if (ta == Type::Int && tb == Type::Int) {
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
        if (y == 0) return failure("division by zero");
        overflow = x == INT64_MIN && y == -1;
        if (!overflow) r = op == Op::Div ? x / y : x % y;
        break;
      default:
        return compare(op, x, y);
    }
    if (overflow) return failure("overflow");
    return std::expected<Value, Error>(std::in_place, r);
  }
  const bool numbers =
      (ta == Type::Int || ta == Type::Float) && (tb == Type::Int || tb == Type::Float);
  if (numbers) {
    const double x = ta == Type::Int ? static_cast<double>(a.as_int()) : a.as_float();
    const double y = tb == Type::Int ? static_cast<double>(b.as_int()) : b.as_float();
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
      default:
        return compare(op, x, y);
    }
    return std::expected<Value, Error>(std::in_place, r);
  }
  return other_arithmetic(op, a, b, limits);
}

// A key of a place: an index or a property.
struct Key {
  bool is_property = false;
  std::int64_t index = 0;
  std::string name;
};

class Evaluator {
 public:
  explicit Evaluator(Engine::State& state) : st_(state), body_(*state.body) {}

  Result eval(const Node& node) {
    if (!tick()) return std::unexpected(Jump::Fail);
    switch (node.kind) {
      // Values built in place: a temporary would widen the frame.
      case NodeKind::Unit:
        return Result(std::in_place);
      case NodeKind::Bool:
        return Result(std::in_place, node.flag);
      case NodeKind::Int:
        return Result(std::in_place, node.i);
      case NodeKind::Float:
        return Result(std::in_place, node.f);
      case NodeKind::String: {
        const Value& literal = body_.strings[static_cast<std::size_t>(node.i)];
        if (literal.as_string().size() > st_.limits.max_string_bytes) {
          return raise("string too long");
        }
        return Result(std::in_place, literal);
      }
      case NodeKind::Var:
        return variable(node.sym);
      case NodeKind::ArrayLit:
        return array_literal(node);
      case NodeKind::MapLit:
        return map_literal(node);
      case NodeKind::Index:
      case NodeKind::Property:
        return access(node);
      case NodeKind::Call:
        return call(node);
      case NodeKind::MethodCall:
        return method_call(node);
      case NodeKind::Unary:
        return unary(node);
      case NodeKind::Binary:
        return binary(node);
      case NodeKind::And:
      case NodeKind::Or:
        return logic(node);
      case NodeKind::Range:
        return range(node);
      case NodeKind::Block:
        return block(node);
      case NodeKind::If:
        return if_(node);
      case NodeKind::Let:
        return let(node);
      case NodeKind::Assign:
      case NodeKind::OpAssign:
        return assign(node);
      case NodeKind::While:
      case NodeKind::Loop:
        return loop(node);
      case NodeKind::For:
        return for_(node);
      case NodeKind::Break:
        return std::unexpected(Jump::Break);
      case NodeKind::Continue:
        return std::unexpected(Jump::Continue);
      case NodeKind::Return:
        return return_(node);
      case NodeKind::Import:
        return import(node);
    }
    return raise("unknown node");
  }

  // The statements of a block in the current scope (the top level).
  Result statements(const Node& block_node) {
    Value last;
    for (const Node& statement : block_node.kids) last = TRY(eval(statement));
    return last;
  }

  // What a run that left early ends with: its failure, or the value a
  // return or exit gave.
  std::expected<Value, Error> outcome(Jump jump) {
    if (jump == Jump::Fail) return std::unexpected(std::move(error_));
    if (jump == Jump::Return || jump == Jump::Exit) return std::exchange(carried_, Value());
    return Value();
  }

 private:
  // False when the run stops here; the failure is then set.
  bool tick() {
    ++st_.operations;
    if (st_.operations > st_.limits.max_operations) [[unlikely]] {
      return stop("too many operations");
    }
    if (st_.progress && !st_.progress(st_.operations)) [[unlikely]] {
      return stop("stopped");
    }
    return true;
  }

  [[gnu::noinline, gnu::cold]] bool stop(const char* message) {
    error_ = execution_error(message);
    return false;
  }

  [[gnu::noinline, gnu::cold]] std::unexpected<Jump> raise(Error error) {
    error_ = std::move(error);
    return std::unexpected(Jump::Fail);
  }
  [[gnu::noinline, gnu::cold]] std::unexpected<Jump> raise(const char* message) {
    return raise(execution_error(message));
  }
  // A failure naming a value's type, or a symbol.
  [[gnu::noinline, gnu::cold]] std::unexpected<Jump> raise(const char* message, Type type) {
    return raise(execution_error(message + std::string(type_name(type))));
  }
  [[gnu::noinline, gnu::cold]] std::unexpected<Jump> raise(const char* message,
                                                           std::uint32_t symbol) {
    return raise(execution_error(message + body_.symbols[symbol]));
  }

  std::expected<Slot*, Jump> lookup(std::uint32_t name) {
    for (std::size_t i = st_.scope.size(); i > st_.frame; --i) {
      Slot& slot = st_.scope[i - 1];
      if (slot.name == name) return &slot;
    }
    return raise("variable not found: ", name);
  }

  Result variable(std::uint32_t name) {
    for (std::size_t i = st_.scope.size(); i > st_.frame; --i) {
      const Slot& slot = st_.scope[i - 1];
      if (slot.name == name) return Result(std::in_place, slot.value);
    }
    return raise("variable not found: ", name);
  }

  std::expected<void, Jump> fits(const Value& value) {
    if (auto ok = check_sizes(value, st_.limits); !ok) return raise(std::move(ok.error()));
    return {};
  }

  // Each kind of node is evaluated out of line: `eval` recurses for every
  // nested node, so its frame stays small.
  [[gnu::noinline]] Result return_(const Node& node) {
    Value value;
    if (!node.kids.empty()) value = TRY(eval(node.kids[0]));
    carried_ = std::move(value);
    return std::unexpected(Jump::Return);
  }

  [[gnu::noinline]] Result import(const Node& node) {
    TRY(eval(node.kids[0]));
    return raise("modules are not available");
  }

  [[gnu::noinline]] Result array_literal(const Node& node) {
    if (node.kids.size() > st_.limits.max_array_elements) return raise("array too large");
    Elements elements;
    elements.reserve(node.kids.size());
    for (const Node& kid : node.kids) elements.push_back(TRY(eval(kid)));
    Value value(std::move(elements));
    TRY(fits(value));
    return value;
  }

  [[gnu::noinline]] Result map_literal(const Node& node) {
    if (node.kids.size() > st_.limits.max_map_entries) return raise("map too large");
    Value value{Entries()};
    for (std::size_t i = 0; i < node.kids.size(); ++i) {
      value.set(node.keys[i], TRY(eval(node.kids[i])));
    }
    TRY(fits(value));
    return value;
  }

  // The keys of a place, pushed on `keys_` past the mark this takes and
  // dropped again when it ends: places nest (an index may hold a block that
  // assigns), and no place needs a vector of its own.
  class Keys {
   public:
    explicit Keys(std::vector<Key>& keys) : keys_(keys), mark_(keys.size()) {}
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() { keys_.resize(mark_); }
    // REQUIRES: no nested place pushes keys while the span is in use.
    [[nodiscard]] std::span<const Key> view() const {
      return std::span<const Key>(keys_).subspan(mark_);
    }
    [[nodiscard]] bool empty() const { return keys_.size() == mark_; }

   private:
    std::vector<Key>& keys_;
    std::size_t mark_;
  };

  // Evaluates the keys of a place, outermost last, onto `keys_`; returns
  // the root variable's slot.
  std::expected<Slot*, Jump> place_keys(const Node& node) {
    if (node.kind == NodeKind::Var) {
      if (!tick()) return std::unexpected(Jump::Fail);
      return lookup(node.sym);
    }
    Slot* root = TRY(place_keys(node.kids[0]));
    if (node.kind == NodeKind::Property) {
      keys_.push_back(Key{true, 0, node.s});
      return root;
    }
    Value index = TRY(eval(node.kids[1]));
    if (index.is(Type::Int)) {
      keys_.push_back(Key{false, index.as_int(), {}});
    } else if (index.is(Type::String)) {
      keys_.push_back(Key{true, 0, std::move(index.as_string())});
    } else {
      return raise("an index must be an integer or a string");
    }
    return root;
  }

  // The element `key` of `value`: null for a missing map entry unless
  // `insert`, which adds it. Through a const value nothing is copied;
  // through a mutable one, shared elements along the way get their own copy.
  template <class V>
  std::expected<V*, Jump> step(V& value, const Key& key, bool insert) {
    constexpr bool kReading = std::is_const_v<V>;
    if (key.is_property) {
      if (!value.is(Type::Map)) return raise("property of a ", value.type());
      if (V* found = value.find(key.name)) return found;
      if constexpr (!kReading) {
        if (insert) {
          inserted_ = true;
          value.set(key.name, Value());
          return value.find(key.name);
        }
      }
      return nullptr;
    }
    if (!value.is(Type::Array)) return raise("index into a ", value.type());
    const auto size = static_cast<std::int64_t>(value.as_array().size());
    const std::int64_t at = key.index < 0 ? size + key.index : key.index;
    if (at < 0 || at >= size) return raise("index out of bounds");
    if constexpr (kReading) {
      return &value.as_array()[static_cast<std::size_t>(at)];
    } else {
      return &value.mutable_array()[static_cast<std::size_t>(at)];
    }
  }

  // Walks a place; null when a map entry along it is missing (and not
  // inserted at its end).
  template <class V>
  std::expected<V*, Jump> walk(V& root, std::span<const Key> keys, bool insert) {
    V* value = &root;
    for (std::size_t i = 0; i < keys.size() && value != nullptr; ++i) {
      value = TRY(step(*value, keys[i], insert && i + 1 == keys.size()));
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

  [[gnu::noinline]] Result access(const Node& node) {
    if (is_place(node)) {
      const Keys keys(keys_);
      Slot* root = TRY(place_keys(node));
      const Value* value = TRY(walk(std::as_const(root->value), keys.view(), false));
      return value == nullptr ? Value() : *value;
    }
    Value base = TRY(eval(node.kids[0]));
    Key key;
    if (node.kind == NodeKind::Property) {
      key = Key{true, 0, node.s};
    } else {
      Value index = TRY(eval(node.kids[1]));
      if (index.is(Type::Int)) {
        key = Key{false, index.as_int(), {}};
      } else if (index.is(Type::String)) {
        key = Key{true, 0, std::move(index.as_string())};
      } else {
        return raise("an index must be an integer or a string");
      }
    }
    const Value* value = TRY(step(std::as_const(base), key, false));
    return value == nullptr ? Value() : *value;
  }

  [[gnu::noinline]] Result assign(const Node& node) {
    Value value = TRY(eval(node.kids[1]));
    const Keys keys(keys_);
    Slot* root = TRY(place_keys(node.kids[0]));
    if (root->constant) return raise("cannot change a constant: ", root->name);
    inserted_ = false;
    Value* target = TRY(walk(root->value, keys.view(), true));
    if (target == nullptr) return raise("no such property on the way to the assigned place");
    // Totals change only where an entry, a string or a container comes or goes.
    const auto scalar = [](const Value& v) {
      return !v.is(Type::String) && !v.is(Type::Array) && !v.is(Type::Map);
    };
    const bool same_sizes = !inserted_ && scalar(*target) && scalar(value);
    if (node.kind == NodeKind::Assign) {
      *target = std::move(value);
    } else if (node.op == Op::Add && target->is(Type::String) && value.is(Type::String)) {
      if (target->as_string().size() + value.as_string().size() > st_.limits.max_string_bytes) {
        return raise("string too long");
      }
      target->as_string() += value.as_string();
    } else if (node.op == Op::Add && target->is(Type::Array) && value.is(Type::Array)) {
      if (target->as_array().size() + value.as_array().size() > st_.limits.max_array_elements) {
        return raise("array too large");
      }
      Elements& array = target->mutable_array();
      for (const Value& element : value.as_array()) array.push_back(element);
    } else {
      auto combined = arithmetic(node.op, *target, value, st_.limits);
      if (!combined) return raise(std::move(combined.error()));
      *target = std::move(*combined);
    }
    if (!same_sizes && (!keys.empty() || node.kind == NodeKind::OpAssign)) TRY(fits(root->value));
    return Value();
  }

  [[gnu::noinline]] Result unary(const Node& node) {
    Value value = TRY(eval(node.kids[0]));
    switch (node.op) {
      case Op::Neg:
        if (value.is(Type::Int)) {
          if (value.as_int() == INT64_MIN) return raise("overflow");
          return Value(-value.as_int());
        }
        if (value.is(Type::Float)) return Value(-value.as_float());
        break;
      case Op::Not:
        if (value.is(Type::Bool)) return Value(!value.as_bool());
        break;
      case Op::Plus:
        if (value.is(Type::Int) || value.is(Type::Float)) return value;
        break;
      default:
        break;
    }
    return raise("no operator for ", value.type());
  }

  // A variable's or a string literal's value without a copy, or the value
  // of any other node.
  std::expected<const Value*, Jump> operand(const Node& node, Value& temporary) {
    if (node.kind == NodeKind::Var) {
      if (!tick()) return std::unexpected(Jump::Fail);
      Slot* slot = TRY(lookup(node.sym));
      return &slot->value;
    }
    if (node.kind == NodeKind::String) {
      if (!tick()) return std::unexpected(Jump::Fail);
      const Value& literal = body_.strings[static_cast<std::size_t>(node.i)];
      if (literal.as_string().size() > st_.limits.max_string_bytes) {
        return raise("string too long");
      }
      return &literal;
    }
    temporary = TRY(eval(node));
    return &temporary;
  }

  [[gnu::noinline]] Result binary(const Node& node) {
    Value left_temporary;
    Value right_temporary;
    const Value* left = TRY(operand(node.kids[0], left_temporary));
    const Value* right = TRY(operand(node.kids[1], right_temporary));
    auto value = arithmetic(node.op, *left, *right, st_.limits);
    if (!value) return raise(std::move(value.error()));
    return std::move(*value);
  }

  std::expected<bool, Jump> condition(const Node& node) {
    Value value = TRY(eval(node));
    if (!value.is(Type::Bool)) return raise("a condition must be a boolean");
    return value.as_bool();
  }

  [[gnu::noinline]] Result logic(const Node& node) {
    const bool left = TRY(condition(node.kids[0]));
    if (node.kind == NodeKind::And ? !left : left) return Value(left);
    return Value(TRY(condition(node.kids[1])));
  }

  [[gnu::noinline]] Result range(const Node& node) {
    const Value start = TRY(eval(node.kids[0]));
    const Value end = TRY(eval(node.kids[1]));
    if (!start.is(Type::Int) || !end.is(Type::Int)) return raise("a range needs integers");
    std::int64_t stop = end.as_int();
    if (node.flag && __builtin_add_overflow(stop, 1, &stop)) return raise("overflow");
    return Value(IntRange{start.as_int(), stop});
  }

  [[gnu::noinline]] Result block(const Node& node) {
    const std::size_t mark = st_.scope.size();
    Result result = statements(node);
    st_.scope.resize(mark);
    return result;
  }

  [[gnu::noinline]] Result if_(const Node& node) {
    if (TRY(condition(node.kids[0]))) return eval(node.kids[1]);
    if (node.kids.size() > 2) return eval(node.kids[2]);
    return Value();
  }

  [[gnu::noinline]] Result let(const Node& node) {
    Value value;
    if (!node.kids.empty()) value = TRY(eval(node.kids[0]));
    st_.scope.push_back(Slot{node.sym, node.flag, std::move(value)});
    return Value();
  }

  // Runs a loop body once; true when the loop ends.
  std::expected<bool, Jump> iteration(const Node& body) {
    Result result = eval(body);
    if (result) return false;
    if (result.error() == Jump::Break) return true;
    if (result.error() == Jump::Continue) return false;
    return std::unexpected(result.error());
  }

  [[gnu::noinline]] Result loop(const Node& node) {
    while (true) {
      if (node.kind == NodeKind::While && !TRY(condition(node.kids[0]))) break;
      if (TRY(iteration(node.kids.back()))) break;
    }
    return Value();
  }

  [[gnu::noinline]] Result for_(const Node& node) {
    Value source = TRY(eval(node.kids[0]));
    const std::size_t mark = st_.scope.size();
    auto run = [&](Value element) -> std::expected<bool, Jump> {
      st_.scope.push_back(Slot{node.sym, false, std::move(element)});
      auto done = iteration(node.kids[1]);
      st_.scope.resize(mark);
      return done;
    };
    if (source.is(Type::Array)) {
      for (const Value& element : source.as_array()) {
        if (TRY(run(element))) break;
      }
    } else if (source.is(Type::Range)) {
      const IntRange r = source.as_range();
      for (std::int64_t i = r.start; i < r.end; ++i) {
        if (TRY(run(Value(i)))) break;
      }
    } else {
      return raise("cannot iterate over a ", source.type());
    }
    return Value();
  }

  const ScriptFunction* script_function(std::uint32_t name, std::size_t arity) const {
    for (const ScriptFunction& fn : body_.functions) {
      if (fn.name == name && fn.params.size() == arity) return &fn;
    }
    return nullptr;
  }

  static bool matches(const NativeOverload& overload, std::span<Value* const> args) {
    if (overload.params.size() != args.size()) return false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (overload.params[i] != Type::Any && overload.params[i] != args[i]->type()) return false;
    }
    return true;
  }

  static const NativeOverload* first_match(const NativeGroup& group, std::span<Value* const> args) {
    for (const NativeOverload& overload : group.overloads) {
      if (matches(overload, args)) return &overload;
    }
    return nullptr;
  }

  const NativeOverload* native(const Node& node, std::span<Value* const> args) const {
    if (node.target < 0) return nullptr;
    const auto group = static_cast<std::size_t>(node.target);
    const std::size_t builtins = st_.builtins.groups.size();
    if (group >= builtins) return first_match(st_.registered.groups[group - builtins], args);
    if (const NativeOverload* overload = first_match(st_.builtins.groups[group], args)) {
      return overload;
    }
    if (group < st_.extends.size() && st_.extends[group] >= 0) {
      return first_match(st_.registered.groups[static_cast<std::size_t>(st_.extends[group])], args);
    }
    return nullptr;
  }

  [[gnu::noinline, gnu::cold]] Result no_function(const Node& node, std::span<Value* const> args) {
    std::string message = "function not found: " + body_.symbols[node.sym] + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
      message += (i > 0 ? ", " : "") + std::string(type_name(args[i]->type()));
    }
    return raise(execution_error(message + ")"));
  }

  Result call_native(const NativeOverload& overload, std::span<Value* const> args) {
    auto value =
        overload.builtin != nullptr ? overload.builtin(args, st_.limits) : overload.function(args);
    if (!value) return raise(std::move(value.error()));
    TRY(fits(*value));
    return std::move(*value);
  }

  std::expected<std::vector<Value>, Jump> arguments(const Node& node, std::size_t first) {
    std::vector<Value> values;
    values.reserve(node.kids.size() - first + 1);
    if (first == 1) values.emplace_back();  // the receiver's place
    for (std::size_t i = first; i < node.kids.size(); ++i)
      values.push_back(TRY(eval(node.kids[i])));
    return values;
  }

  [[gnu::noinline]] Result call(const Node& node) {
    std::vector<Value> values = TRY(arguments(node, 0));
    if (const ScriptFunction* fn = script_function(node.sym, values.size())) {
      return call_script(*fn, std::move(values));
    }
    std::vector<Value*> args;
    args.reserve(values.size());
    for (Value& value : values) args.push_back(&value);
    if (const NativeOverload* overload = native(node, args)) return call_native(*overload, args);
    if (body_.symbols[node.sym] == "exit" && values.size() <= 1) {
      carried_ = values.empty() ? Value() : std::move(values[0]);
      return std::unexpected(Jump::Exit);
    }
    return no_function(node, args);
  }

  [[gnu::noinline]] Result method_call(const Node& node) {
    std::vector<Value> values = TRY(arguments(node, 1));
    const Node& receiver = node.kids[0];
    Slot* root = nullptr;
    const Keys keys(keys_);
    const Value* found = nullptr;
    if (is_place(receiver)) {
      root = TRY(place_keys(receiver));
      found = TRY(walk(std::as_const(root->value), keys.view(), false));
    } else {
      values[0] = TRY(eval(receiver));
    }
    // A function that only reads gets the place itself; one that changes
    // it gets it through a mutable walk below.
    Value* target = found == nullptr ? &values[0] : const_cast<Value*>(found);
    std::vector<Value*> args;
    args.reserve(values.size());
    args.push_back(target);
    for (std::size_t i = 1; i < values.size(); ++i) args.push_back(&values[i]);
    const NativeOverload* overload = native(node, args);
    if (overload == nullptr) {
      if (const ScriptFunction* fn = script_function(node.sym, values.size())) {
        values[0] = *target;
        return call_script(*fn, std::move(values));
      }
      return no_function(node, args);
    }
    const bool in_place = overload->effect != Effect::Reads && found != nullptr;
    if (in_place) {
      if (root->constant) return raise("cannot change a constant: ", root->name);
      args[0] = TRY(walk(root->value, keys.view(), false));
    }
    Value value = TRY(call_native(*overload, args));
    if (in_place && overload->effect == Effect::Changes) TRY(fits(root->value));
    return value;
  }

  Result call_script(const ScriptFunction& fn, std::vector<Value> values) {
    if (st_.calls >= st_.limits.max_call_depth) return raise("functions nested too deeply");
    ++st_.calls;
    const std::size_t saved_frame = st_.frame;
    const std::size_t mark = st_.scope.size();
    st_.frame = mark;
    for (std::size_t i = 0; i < values.size(); ++i) {
      st_.scope.push_back(Slot{fn.params[i], false, std::move(values[i])});
    }
    Result result = eval(fn.body);
    st_.scope.resize(mark);
    st_.frame = saved_frame;
    --st_.calls;
    if (!result && result.error() == Jump::Return) return std::exchange(carried_, Value());
    return result;
  }

  Engine::State& st_;
  const Program::Body& body_;
  bool inserted_ = false;  // the last walk added a map entry
  std::vector<Key> keys_;
  Error error_;    // the failure that stopped the run
  Value carried_;  // the value of a return or exit on its way out
};

}  // namespace

Engine::Engine(const Limits& limits) : state_(std::make_unique<State>()) {
  state_->limits = limits;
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
  state_->progress = std::move(callback);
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
  st.scope.clear();
  st.frame = 0;
  st.body = program.body_.get();
  for (const Constant& constant : constants) {
    const auto& symbols = st.body->symbols;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (symbols[i] == constant.name) {
        st.scope.push_back(Slot{static_cast<std::uint32_t>(i), true, constant.value});
        break;
      }
    }
  }
  Evaluator evaluator(st);
  Result result = evaluator.statements(st.body->main);
  st.scope.clear();
  st.body = nullptr;
  if (result) return std::move(*result);
  return evaluator.outcome(result.error());
}

std::uint64_t Engine::operations() const noexcept {
  return state_->operations;
}

Program::Program(std::unique_ptr<Body> body) : body_(std::move(body)) {}
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;
Program::~Program() = default;

}  // namespace kova::skills::script
