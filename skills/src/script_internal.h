// The interpreter's insides, shared by its parser, evaluator and built-ins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kova/skills/script.h"

// Keeps a function out of the fuzzing build's coverage instrumentation
// (edge counters and traced comparisons); other builds have none.
#if defined(__clang__)
#define KOVA_SCRIPT_NO_COVERAGE [[clang::no_sanitize("coverage")]]
#else
#define KOVA_SCRIPT_NO_COVERAGE
#endif

namespace kova::skills::script {

enum class Op : std::uint8_t {
  None,
  Add,
  Sub,
  Mul,
  Div,
  Rem,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Neg,
  Not,
  Plus,
  Pow,
  Shl,
  Shr,
  BitAnd,  // also the logical and of booleans, both sides evaluated
  BitOr,
  BitXor
};

enum class NodeKind : std::uint8_t {
  // Expressions.
  Unit,
  Bool,
  Int,
  Float,
  String,    // i: the literal's number in the program's strings
  Var,       // sym
  ArrayLit,  // kids: elements
  MapLit,    // kids: values; i: the first of their keys in the program's map keys
  Index,     // kids: base, index
  Property,  // kids: base; sym: the property
  // sym: name; target: native group or -1; kids: arguments; flag: the
  // arguments past the first may be read where they are (see
  // `mark_calls_that_borrow`)
  Call,
  MethodCall,  // as Call, kids[0] the receiver
  // As Call and MethodCall, every argument a variable or a literal, so
  // that none nests (see `mark_calls_that_borrow`): told apart when
  // compiled, so that a run needs no test to find them.
  DirectCall,
  DirectMethodCall,
  Unary,   // op; kids: operand
  Binary,  // op; kids: left, right, not both variables or literals
  // As Binary, both kids variables or literals other than the unit: told
  // apart when compiled, so that a run reads them where they are without
  // testing their kinds.
  DirectBinary,
  And,
  Or,
  Range,       // flag: inclusive; kids: start, end
  Block,       // kids: statements, none of them a declaration
  ScopeBlock,  // as Block, some statements declarations: their variables go at its end
  If,          // kids: condition, then block[, else]
  // Statements.
  Let,       // sym; flag: constant; kids: [value]
  Assign,    // kids: target, value
  OpAssign,  // op; kids: target, value
  // An Assign whose target is a variable and whose value a variable or a
  // literal other than the unit, and an OpAssign whose target is a
  // variable and whose value such a literal: told apart when compiled, so
  // that a run looks at neither kid's kind.
  SetVariable,     // kids: variable, value
  UpdateVariable,  // op; kids: variable, value
  While,           // kids: condition, body
  Loop,            // kids: body
  For,             // sym: variable; kids: iterable, body
  Break,
  Continue,
  Return,    // kids: [value]
  Import,    // kids: path
  Do,        // flag: until; kids: body, condition
  Throw,     // kids: [value]
  Switch,    // kids: value, then its Case nodes
  Case,      // i: patterns; flag: a condition; kids: the patterns[, condition], result
  Template,  // kids: the pieces, joined as text
  Closure,   // sym: the name of its function; i: its number among the functions
};

struct Node;

// A node's kids, side by side among the program's nodes: while the program
// is parsed by their place there, then (once the nodes move no more) by
// pointer.
struct NodeKids {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  const Node* begin_ = nullptr;
  const Node* end_ = nullptr;

  [[nodiscard]] const Node* begin() const noexcept { return begin_; }
  [[nodiscard]] const Node* end() const noexcept { return end_; }
  [[nodiscard]] const Node* data() const noexcept { return begin_; }
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept { return begin_ == end_; }
  [[nodiscard]] const Node& operator[](std::size_t i) const noexcept;
  [[nodiscard]] const Node& back() const noexcept;
};

// Plain data: nodes are copied whole as the parser builds them. The flags
// are bytes of 0 or 1 rather than booleans: the fuzzing build checks that
// a boolean read from memory holds 0 or 1 and traces the check, and the
// evaluator reads them at every step.
struct Node {
  NodeKind kind = NodeKind::Unit;
  Op op = Op::None;
  std::uint8_t flag = 0;
  std::uint32_t sym = 0;
  std::int32_t target = -1;
  std::int64_t i = 0;
  double f = 0;
  NodeKids kids = {};
};

inline std::size_t NodeKids::size() const noexcept {
  return static_cast<std::size_t>(end_ - begin_);
}
inline const Node& NodeKids::operator[](std::size_t i) const noexcept {
  return begin_[i];
}
inline const Node& NodeKids::back() const noexcept {
  return end_[-1];
}

struct ScriptFunction {
  std::uint32_t name = 0;
  // A closure's first `captures` parameters take the values of the
  // variables it uses from where it is made.
  std::vector<std::uint32_t> params;
  std::uint32_t captures = 0;
  Node body;  // a Block or a ScopeBlock
};

// A built-in function: a plain function of the run's limits, so that the
// built-ins are made once for every engine.
using BuiltinFunction = std::expected<Value, Error> (*)(std::span<Value* const> args,
                                                        const Limits& limits);

// What is left of the pause the run on this thread may take, in
// microseconds; `Engine::run` sets it from the profile for its run.
std::uint64_t& pause_left() noexcept;

struct NativeOverload {
  std::vector<Type> params;
  Effect effect = Effect::Reads;
  NativeFunction function;            // a registered function,
  BuiltinFunction builtin = nullptr;  // or a built-in one
  // The function changes no argument past the first (a registered one may).
  bool keeps_later_arguments = false;
  // Set by `NativeTable::add` for at most `kPackedParams` parameters: their
  // types other than `Any` four bits each from the lowest, and a mask of
  // those bits, so that matching a call's arguments is one comparison.
  std::uint32_t packed_params = 0;
  std::uint32_t packed_mask = 0;
};

inline constexpr std::size_t kPackedParams = 8;

struct NativeGroup {
  std::string name;
  std::vector<NativeOverload> overloads;
  // Every overload keeps its arguments past the first.
  [[nodiscard]] bool keeps_later_arguments() const {
    for (const NativeOverload& overload : overloads) {
      if (!overload.keeps_later_arguments) return false;
    }
    return true;
  }
};

// Functions by name; a group's overloads in the order they were added. A
// few groups (an engine's registered functions) are searched in order,
// more (the built-ins) by a hash index: an engine is made for every run of
// a skill, and an index costs it memory of its own.
struct NativeTable {
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  static constexpr std::size_t kIndexedFrom = 8;  // groups

  std::vector<NativeGroup> groups;
  std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> index;

  // The number of `name`'s group.
  std::int32_t add(std::string name, NativeOverload overload) {
    std::int32_t group = find(name);
    if (group < 0) {
      group = static_cast<std::int32_t>(groups.size());
      groups.push_back(NativeGroup{std::move(name), {}});
      if (groups.size() == kIndexedFrom) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
          index.emplace(groups[i].name, static_cast<std::int32_t>(i));
        }
      } else if (groups.size() > kIndexedFrom) {
        index.emplace(groups.back().name, group);
      }
    }
    if (overload.params.size() <= kPackedParams) {
      for (std::size_t i = 0; i < overload.params.size(); ++i) {
        if (overload.params[i] == Type::Any) continue;
        overload.packed_params |= static_cast<std::uint32_t>(overload.params[i]) << (4 * i);
        overload.packed_mask |= 0xFU << (4 * i);
      }
    }
    groups[static_cast<std::size_t>(group)].overloads.push_back(std::move(overload));
    return group;
  }
  [[nodiscard]] std::int32_t find(std::string_view name) const {
    if (groups.size() < kIndexedFrom) {
      for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].name == name) return static_cast<std::int32_t>(i);
      }
      return -1;
    }
    const auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
  }
};

// What a parse needs of the engine. A call's group number is the built-in
// group's, or past those the number of a group of registered functions.
struct ParseContext {
  const Limits& limits;
  const NativeTable& builtins;
  const NativeTable& registered;
};

}  // namespace kova::skills::script

namespace kova::skills::script {

struct Program::Body {
  std::vector<std::string> symbols;
  std::vector<ScriptFunction> functions;
  std::vector<Value> strings;         // the string literals, numbered by their nodes' `i`
  std::vector<std::string> map_keys;  // the keys of the map literals, in order
  // Beside each key, its place among its literal's keys in byte order.
  std::vector<std::uint32_t> map_places;
  std::vector<Node> nodes;  // every node but `main` and the functions' bodies
  Node main;                // a Block or a ScopeBlock
};

// Marks (by `flag`) the calls whose arguments past the first may be read
// where they are (variables and string literals) instead of copied: the
// callee is a built-in group whose functions change no argument past the
// first, no script function of the name and count can be called instead,
// and nothing evaluated after such an argument (a later one, a method's
// receiver and its indexes) can change it. The first argument, which the
// callee may change, is always copied; a registered function joining the
// group later is seen by the run. Makes direct too (DirectCall or
// DirectMethodCall) the calls of at most `kDirectArguments` arguments, all variables or literals (a
// method's receiver a variable), whose arguments past the first are marked to be read where they
// are or that have none, and that no script function of the name and count can take: nothing such a
// call evaluates nests. REQUIRES: the nodes reach their kids.
inline constexpr std::size_t kDirectArguments = 4;
// The names of the calls the evaluator runs itself, since they make,
// test or call function values: none of them runs as a direct call.
[[nodiscard]] inline bool takes_function_values(std::string_view name) {
  return name == "Fn" || name == "call" || name == "is_def_fn" || name == "map" ||
         name == "filter" || name == "reduce" || name == "sort" || name == "reduce_rev" ||
         name == "some" || name == "all" || name == "find" || name == "find_map" ||
         name == "index_of" || name == "drain" || name == "retain" || name == "dedup" ||
         name == "zip";
}
void mark_calls_that_borrow(Program::Body& body, const NativeTable& builtins);

// Parses a source into a program body; every failure is a Parse error.
[[nodiscard]] std::expected<std::unique_ptr<Program::Body>, Error> parse_program(
    std::string_view source, const ParseContext& context);

// The built-in function groups, shared by every engine.
[[nodiscard]] const NativeTable& builtin_table();

// Whether `count` passes `limit`, told by the carry of the count added to
// what the limit leaves of the largest count there is: the fuzzing build
// traces every comparison at a cost and such a carry at none, and sizes are
// checked whenever a value is made or changed.
[[nodiscard]] inline bool passes(std::uint64_t count, std::uint64_t limit) noexcept {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(count, UINT64_MAX - limit, &sum);
}

// The message of the Execution error naming the limit `value` passes, or
// null when it keeps them all.
[[nodiscard]] const char* size_failure(const Value& value, const Limits& limits);
// The same for what a value would hold.
[[nodiscard]] const char* size_failure(const Sizes& sizes, const Limits& limits);

// `text` with every occurrence of `find` taken out (all of it when `find`
// is empty).
[[nodiscard]] std::string without_text(std::string_view text, std::string_view find);

// The text `to_string` and string concatenation give a value.
[[nodiscard]] std::string display_text(const Value& value);
void append_display_text(std::string& out, const Value& value);

// The display text of the unit, a boolean or a number, written into a
// buffer of the caller's (a boolean's and the unit's are constants): a
// string joined with it needs no string of the text of its own.
inline constexpr std::size_t kScalarTextRoom = 32;  // a number's conversion
using ScalarText = std::array<char, kScalarTextRoom + 2>;
[[nodiscard]] std::string_view scalar_display_text(const Value& value, ScalarText& buffer);

[[nodiscard]] inline Error execution_error(std::string message) {
  return Error{ErrorKind::Execution, std::move(message)};
}

}  // namespace kova::skills::script
