// The interpreter: language, built-ins, failures and the limits of both
// profiles at their edges, through small inline scripts.
#include "kova/skills/script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kova/testkit/text.h"

namespace kova::skills::script {
namespace script_test {

using testkit::repeat;

// Runs small scripts through the interpreter and compares what comes back: the value, the
// failure's kind or message, and often the exact number of operations counted. Tests are largely
// tables of rows fed to one loop, so a new case is usually a new row. This helper gives each
// script a fresh engine and folds compile and run failures into one result; outcome does the same
// but keeps the operation count, which expect_outcome compares. Many tables hold one expectation
// for kSkillLimits and one for the tighter kSelectionLimits, so changing either profile's limits
// moves the failures they expect.
std::expected<Value, Error> run(const Limits& limits, const std::string& source,
                                std::vector<Constant> constants = {}) {
  Engine engine(limits);
  auto program = engine.compile(source);
  if (!program) return std::unexpected(program.error());
  return engine.run(*program, constants);
}

// An empty list gives an empty array, not the unit. Rows rely on that difference for arrays that
// were cleared, drained or never filled.
Value ints(std::vector<std::int64_t> values) {
  Elements elements;
  for (std::int64_t v : values) elements.emplace_back(v);
  return Value(std::move(elements));
}

Value strings(std::vector<std::string> values) {
  Elements elements;
  // The list is taken by value and walked by mutable reference, so each text is moved into its
  // element instead of being copied again.
  for (std::string& v : values) elements.emplace_back(std::move(v));
  return Value(std::move(elements));
}

// Rows run under the skill profile and compare whole values. Several rest on arrays and maps being
// copied when assigned: after let b = a; b.push(2) the array a still has one element, so a.len() *
// 10 + b.len() is 1 * 10 + 2 = 12. A method call changes its receiver, while the function form
// changes a copy, which is why push(a, 3) leaves two elements in a.
TEST(ScriptLanguage, ScriptsComputeTheirValues) {
  struct Case {
    std::string source;
    Value expected;
  };
  // The first rows pin precedence and integer arithmetic. 1 + 2 * 3 - 4 / 2 is 1 + 6 - 2 = 5, and
  // the row of joined assignments takes x through 1, 3, 15, 14, 7 and 3. The rows with 1 / 0 to
  // the right of false && and true || give a value only because that side is not evaluated; a
  // division by zero that was reached would fail the run.
  const Case cases[] = {
      {"1 + 2 * 3 - 4 / 2", Value(std::int64_t{5})},
      {"(1 + 2) * 3 % 4", Value(std::int64_t{1})},
      {"7 / 2.0", Value(3.5)},
      {"-3 - -4", Value(std::int64_t{1})},
      {"1 < 2 && 2 <= 2 && !(3 > 4) || false", Value(true)},
      {"false && (1 / 0 == 0)", Value(false)},
      {"true || (1 / 0 == 0)", Value(true)},
      {"1 == 1.0 && 1 != \"1\" && () == ()", Value(true)},
      {"\"ab\" < \"b\"", Value(true)},
      {"let x = 1; x += 2; x *= 5; x -= 1; x /= 2; x %= 4; x", Value(std::int64_t{3})},
      {"let s = \"a\"; s += \"б\"; s + 1 + true", Value("aб1true")},
      {"let x = if 1 > 2 { 10 } else if 2 > 1 { 20 } else { 30 }; x", Value(std::int64_t{20})},
      {"let x = { let y = 2; y * 3 }; x", Value(std::int64_t{6})},
      {"let x = 1; { let x = 5; x += 1; } x", Value(std::int64_t{1})},
      {"let n = 0; let i = 0; while i < 5 { i += 1; if i == 2 { continue; } n += i; } n",
       Value(std::int64_t{13})},
      {"let n = 0; loop { n += 1; if n >= 4 { break; } } n", Value(std::int64_t{4})},
      {"let t = 0; for i in 1..4 { t += i; } for i in 1..=4 { t += i; } t",
       Value(std::int64_t{16})},
      {"let t = []; for i in range(2, 4) { t.push(i); } t", ints({2, 3})},
      {"let t = 0; for x in [5, 6, 7] { if x == 7 { break; } t += x; } t", Value(std::int64_t{11})},
      {"fn add(a, b) { a + b } fn twice(x) { return add(x, x); 0 } twice(add(1, 2))",
       Value(std::int64_t{6})},
      {"fn f(n) { if n <= 1 { 1 } else { n * f(n - 1) } } f(10)", Value(std::int64_t{3628800})},
      {"let a = [1, 2, 3]; a[0] = 9; a[-1] += 1; a", ints({9, 2, 4})},
      {"let a = [[1], [2]]; a[1].push(3); a[1]", ints({2, 3})},
      {"let m = #{b: 1, \"a c\": [2]}; m.b += 1; m[\"a c\"].push(3); m.z = 4; "
       "[m.b, m[\"a c\"].len(), m.z, m.missing == ()]",
       Value(Elements{Value(std::int64_t{2}), Value(std::int64_t{2}), Value(std::int64_t{4}),
                      Value(true)})},
      {"let a = [1]; let b = a; b.push(2); a.len() * 10 + b.len()", Value(std::int64_t{12})},
      {"let a = [1, 2]; push(a, 3); a.len()", Value(std::int64_t{2})},
      {"let a = [[1]]; let b = a; b[0].push(2); let m = #{x: [1]}; let n = m; n.x.push(2);"
       "n.y = 1; [a[0].len(), b[0].len(), m.x.len(), n.x.len(), m.y == ()]",
       Value(Elements{Value(std::int64_t{1}), Value(std::int64_t{2}), Value(std::int64_t{1}),
                      Value(std::int64_t{2}), Value(true)})},
      {"let a = [1, 2]; for x in a { a.push(x); } a.push(a); a.push(a); a[4].len() * 10 + a.len()",
       Value(std::int64_t{46})},
      {"let a = [3, 1, 2]; let x = a.pop(); a.insert(0, x); a.remove(1); a.reverse(); a",
       ints({1, 2})},
      {"[1, 2] + [3]", ints({1, 2, 3})},
      {"let a = [1, \"x\"]; [a.contains(\"x\"), a.contains(2), a.index_of(\"x\"), a.is_empty()]",
       Value(Elements{Value(true), Value(false), Value(std::int64_t{1}), Value(false)})},
      {"let a = [1]; a.clear(); a.len()", Value(std::int64_t{0})},
      {"\"Привет\".len()", Value(std::int64_t{6})},
      {"let s = \"  Мир Дом \"; s.trim(); [s, s.to_upper(), s.to_lower()]",
       strings({"Мир Дом", "МИР ДОМ", "мир дом"})},
      {"let s = \"abcabc\"; s.replace(\"b\", \"XY\"); s", Value("aXYcaXYc")},
      {"\"a,b,,c\".split(\",\")", strings({"a", "b", "", "c"})},
      {"let s = \"Привет\"; [s.sub_string(1, 3), s.sub_string(-2), s.index_of(\"ве\")]",
       Value(Elements{Value("рив"), Value("ет"), Value(std::int64_t{3})})},
      {"[\"abc\".contains(\"bc\"), \"abc\".starts_with(\"ab\"), \"abc\".ends_with(\"c\"), "
       "\"\".is_empty()]",
       Value(Elements{Value(true), Value(true), Value(true), Value(true)})},
      {"let n = \"\"; for i in 0..20 { n += \"ab\"; } let h = \"x\" + n + \"abc\" + n + \"b\";"
       "let r = \"1\" + n + \"2\"; r.replace(n, \"-\");"
       "[h.contains(n + \"b\"), h.index_of(n + \"b\"), h.index_of(n + \"c\"), "
       "h.contains(n + n), (n + \"|\" + n).split(n), r]",
       Value(Elements{Value(true), Value(std::int64_t{44}), Value(std::int64_t{3}), Value(false),
                      strings({"", "|", ""}), Value("1-2")})},
      {"[type_of(1), type_of(1.5), type_of(\"\"), type_of([]), type_of(#{}), type_of(())]",
       strings({"i64", "f64", "string", "array", "map", "()"})},
      {"[1.5.to_string(), 2.0.to_string(), [1, \"a\"].to_string()]",
       strings({"1.5", "2.0", "[1, \"a\"]"})},
      {"let j = parse_json(\"{\\\"a\\\": [1, -2, 2.5, null, true, \\\"т\\\"]}\"); j.a",
       Value(Elements{Value(std::int64_t{1}), Value(std::int64_t{-2}), Value(2.5), Value(),
                      Value(true), Value("т")})},
      {"print(\"x\"); debug(1); sleep(1); 5", Value(std::int64_t{5})},
      {"let a = [1, 2]; let b = a.take(); [a, b]", [] {
         Elements both;
         // With no argument this adds the unit, which is what take leaves behind in the variable
         // whose value it handed over.
         both.emplace_back();
         both.push_back(ints({1, 2}));
         return Value(std::move(both));
       }()},
      {"let s = \"т\"; s.set_tag(-7); let t = \"a\"; t = s; [tag(t), tag(t + \"\"), tag(1), t == \"т\"]", [] {
         Elements all;
         // Assigning s to t carries the tag -7 along, joining t with an empty string gives a new
         // value tagged 0, and a plain integer reads as 0 too. The tag takes no part in equality,
         // so t == "т" still holds.
         all.emplace_back(std::int64_t{-7});
         all.emplace_back(std::int64_t{0});
         all.emplace_back(std::int64_t{0});
         all.emplace_back(true);
         return Value(std::move(all));
       }()},
      {"fn add(a, b) { a + b } fn one() { 1 } let l = get_fn_metadata_list(); "
       "[l.len(), l[0].name, l[0].params, get_fn_metadata_list(\"one\")[0].params.len(), "
       "get_fn_metadata_list(\"none\").len()]",
       [] {
         Elements all;
         // The list holds one map per script function, with its name and the names of its
         // parameters. A name as argument narrows the list. The two zeros at the end differ in
         // cause: one() has no parameters, and no function is called none, so that list is empty.
         all.emplace_back(std::int64_t{2});
         all.emplace_back("add");
         all.push_back(strings({"a", "b"}));
         all.emplace_back(std::int64_t{0});
         all.emplace_back(std::int64_t{0});
         return Value(std::move(all));
       }()},
      {"let x = 1; return x + 1; x + 10", Value(std::int64_t{2})},
      {"exit(7); 8", Value(std::int64_t{7})},
      {"fn f() { exit(3) } f(); 4", Value(std::int64_t{3})},
      {"/* a /* nested */ comment */ 0x1F + 1_000 + 0b11", Value(std::int64_t{1034})},
      {"\"\\u0416\\t\\\"\\u{1F600}\\x41\"", Value("Ж\t\"\U0001F600A")},
      {"-9223372036854775807 - 1", Value(std::int64_t{INT64_MIN})},
      {"let x;", Value()},
      {"let m = #{b: 1, a: [2], c: \"x\"}; [m.a, m.b, m.c, m.to_string()]",
       Value(Elements{ints({2}), Value(std::int64_t{1}), Value("x"),
                      Value("#{\"a\": [2], \"b\": 1, \"c\": \"x\"}")})},
      {"[\"k\" + 12345678901234, 1.5 + \"x\", () + \"x\", true + \"y\", \"y\" + false, "
       "\"z\" + 2.0, \"\" + -7]",
       strings({"k12345678901234", "1.5x", "x", "truey", "yfalse", "z2.0", "-7"})},
      {"let a = [3]; a.push(a.len()); let s = \"abcabc\"; s.replace(\"b\", s.sub_string(0, 1)); "
       "[a, s]",
       Value(Elements{ints({3, 1}), Value("aacaac")})},
      {"let a = [[1], 2]; a[0].push(a[1]); a[0].insert(0, \"x\"); a[0].remove(2); a",
       Value(
           Elements{Value(Elements{Value("x"), Value(std::int64_t{1})}), Value(std::int64_t{2})})},
      {"let x = 0.0 / 0.0; [x == x, x != x, 1 == 1.0, () == (), \"a\" == \"a\", [1] == [1.0]]",
       Value(Elements{Value(false), Value(true), Value(true), Value(true), Value(true),
                      Value(true)})},
      {"let b = []; b += [1]; b += b; let c = b; c[0] = 9; [b, c]",
       Value(Elements{ints({1, 1}), ints({9, 1})})},
      {"let a = [1]; let b = [a, a]; b[0].push(2); [a, b]",
       Value(Elements{ints({1}), Value(Elements{ints({1, 2}), ints({1})})})},
  };
  for (const Case& c : cases) {
    auto value = run(kSkillLimits, c.source);
    // The assertion leaves the test when a row fails, so *value is not read while it holds an
    // error; rows after the failing one do not run. What follows the << is evaluated only on
    // failure, so error() is not read on a result that holds a value.
    ASSERT_TRUE(value) << c.source << ": " << value.error().message;
    EXPECT_EQ(*value, c.expected) << c.source;
  }
}

// A value keeps its type and content through every copy, move and
// assignment, onto a value of any type, itself and its own element included.
TEST(ScriptValue, CopiesMovesAndAssignmentsKeepTypeAndContent) {
  // The unit, scalars, strings, containers and a range. The two strings differ in length because
  // common std::string implementations keep short text inside the object and put longer text on
  // the heap, and copying or moving takes a different path for each.
  const std::vector<Value> values = {
      Value(),
      Value(true),
      Value(std::int64_t{-7}),
      Value(2.5),
      Value("short"),
      Value(std::string(40, 'z')),
      ints({1, 2}),
      Value(Entries{{"k", Value("v")}}),
      Value(IntRange{1, 4}),
  };
  for (const Value& a : values) {
    const std::string name(type_name(a.type()));
    Value copy(a);
    EXPECT_EQ(copy, a) << name;
    // The type is compared apart from the value, since equality alone need not show that the type
    // was kept: in a script 1 == 1.0 holds although one is an integer and the other a float.
    EXPECT_EQ(copy.type(), a.type()) << name;
    Value moved(std::move(copy));
    EXPECT_EQ(moved, a) << name;
    for (const Value& b : values) {
      const std::string pair = name + " onto " + std::string(type_name(b.type()));
      // The target starts as a copy of b, so the assignment has to let go of whatever b's type
      // held before it takes on a's. With nine values this walks all 81 pairs, those of equal type
      // included, where storage might be kept and overwritten instead.
      Value target(b);
      target = a;
      EXPECT_EQ(target, a) << pair;
      EXPECT_EQ(target.type(), a.type()) << pair;
      // A separate copy is moved from, because a itself has to stay whole for the pairs still to
      // come. The moved-from copy is not read again.
      Value source(a);
      Value other(b);
      other = std::move(source);
      EXPECT_EQ(other, a) << pair;
      EXPECT_EQ(other.type(), a.type()) << pair;
    }
    Value self(a);
    // Going through a reference keeps compilers from flagging the self-assignment; both sides are
    // still one object, so letting go of the old content first would lose the value.
    const Value& same = self;
    self = same;
    EXPECT_EQ(self, a) << name;
  }
  Value nested(Elements{ints({5}), Value("x")});
  // The right side lives inside the left. The element has to be taken out before the array around
  // it is released, or the source would vanish in the middle of the assignment. The copied map
  // entry further down has the same hazard.
  nested = nested.as_array()[0];
  EXPECT_EQ(nested, ints({5}));
  Value holder(Elements{Value(std::string(30, 'q'))});
  // The moving form of the same case. A text of thirty bytes is used so that, with common string
  // implementations, a heap buffer has to change hands while its owner is being replaced.
  holder = std::move(holder.mutable_array()[0]);
  EXPECT_EQ(holder, Value(std::string(30, 'q')));
  // A map takes a value it holds itself, copied or moved.
  Value copied_entry(Entries{{"k", ints({6, 7})}});
  copied_entry = copied_entry.as_map()[0].value;
  EXPECT_EQ(copied_entry, ints({6, 7}));
  Value moved_entry(Entries{{"k", Value(std::string(30, 'r'))}});
  moved_entry = std::move(moved_entry.mutable_map()[0].value);
  EXPECT_EQ(moved_entry, Value(std::string(30, 'r')));
}

// Compares the kind only; the wording is checked by other tests. Parse covers source that does not
// compile, and also parse_json("{"), a well formed call whose text is not JSON. Names are resolved
// when the script runs, so an unknown variable or function is an Execution failure, while the
// reserved word eval is already refused as Parse.
TEST(ScriptLanguage, FailuresHaveTheirKinds) {
  struct Case {
    std::string source;
    ErrorKind expected;
  };
  // Integer edges show where the two kinds part. 9223372036854775808 is one past the largest
  // 64-bit integer, so the literal itself is refused as Parse. 9223372036854775807 + 1 has two
  // valid literals and overflows only when evaluated, which is Execution. -9223372036854775807 - 2
  // passes the smallest value by one in the same way.
  const Case cases[] = {
      {"eval(\"1\")", ErrorKind::Parse},
      {"let eval = 1;", ErrorKind::Parse},
      {"let x = ", ErrorKind::Parse},
      {"let x = 1 let y = 2;", ErrorKind::Parse},
      {"break;", ErrorKind::Parse},
      {"fn f() { fn g() {} }", ErrorKind::Parse},
      {"fn f(a) {} fn f(b) {}", ErrorKind::Parse},
      {"1 < 2 < 3", ErrorKind::Parse},
      {"f() = 1", ErrorKind::Parse},
      {"\"unterminated", ErrorKind::Parse},
      {"/* open", ErrorKind::Parse},
      {"9223372036854775808", ErrorKind::Parse},
      {"'cd'", ErrorKind::Parse},
      {"\"\\u{110000}\"", ErrorKind::Parse},
      {"\"\\u{D800}\"", ErrorKind::Parse},
      {"\"\\x80\"", ErrorKind::Parse},
      {"#{a: 1, a: 2}", ErrorKind::Parse},
      {"for i in 0..2 { #{b: i, a: i, \"b\": i}; }", ErrorKind::Parse},
      {"parse_json(\"{\")", ErrorKind::Parse},
      {"let x = 1; x.set_tag(2147483648)", ErrorKind::Execution},
      {"get_fn_metadata_list(1)", ErrorKind::Execution},
      {"import \"x\" as y;", ErrorKind::Execution},
      {"undefined_variable", ErrorKind::Execution},
      {"nothing_like_this()", ErrorKind::Execution},
      {"\"abc\".len(1)", ErrorKind::Execution},
      {"push(1, 2)", ErrorKind::Execution},
      {"1 + \"a\" - 1", ErrorKind::Execution},
      {"9223372036854775807 + 1", ErrorKind::Execution},
      {"-9223372036854775807 - 2", ErrorKind::Execution},
      {"1 / 0", ErrorKind::Execution},
      {"1 % 0", ErrorKind::Execution},
      {"if 1 { 2 }", ErrorKind::Execution},
      {"[1][1]", ErrorKind::Execution},
      {"let m = 1; m.x", ErrorKind::Execution},
      {"const c = [1]; c.push(2);", ErrorKind::Execution},
      {"const c = [1]; c[0] = 2;", ErrorKind::Execution},
      {"const c = 1; c += 1;", ErrorKind::Execution},
      {"for x in 5 {}", ErrorKind::Execution},
      {"let m = #{}; m.a.b = 1;", ErrorKind::Execution},
      {"let m = #{}; m[\"a\"][0] += 1;", ErrorKind::Execution},
  };
  for (const Case& c : cases) {
    auto value = run(kSkillLimits, c.source);
    ASSERT_FALSE(value) << c.source;
    EXPECT_EQ(value.error().kind, c.expected) << c.source << ": " << value.error().message;
  }
}

// Every punctuation mark, reserved word, literal form and comment form the
// lexer knows, and each failure with the place it names.
TEST(ScriptLanguage, TheLexerAndParserNameEachFailureAndItsPlace) {
  struct Case {
    std::string source;
    std::string failure;  // empty: compiles
  };
  // Places are byte offsets counted from zero. In let eval = 1; the name begins at byte 4, and in
  // 1 < 2 < 3 the second comparison stands at byte 6. Source that stops too soon is named at its
  // end: a[1 is three bytes long and fails at byte 3. A string or comment left open is named where
  // it began, and a duplicate parameter where its function began. Of the 70 parentheses, the
  // sixty-fourth, at byte 63, is the one refused.
  const Case cases[] = {
      {"let a = [1, 2]; let m = #{k: 1}; let r = 0..=2; [a[0] + a[1] * 2 - 1 / 1 % 3, m.k, "
       "1 == 1 && 2 != 3 || !(1 <= 2), 3 >= 2, 1 < 2, 2 > 1, r, 1..3]",
       ""},
      {"let x = 5; x += 1; x -= 2; x *= 3; x /= 2; x %= 4; -x + +x", ""},
      {"// line\n/* block /* nested */ */ \"a\\tb\\\"c\\\\d\\x41\\u{1F600}\\U0001F600\\n\"", ""},
      {"let letter = 1; let iff = 2; let _x9 = 3; letter + iff + _x9", ""},
      {"[1, 2,]; #{a: 1,}; (); 0x1F + 0o17 + 0b11 + 1_000 + 2.5e3", ""},
      {"let eval = 1;", "eval is disabled at byte 4"},
      {"let x = eval;", "eval is disabled at byte 8"},
      {"let in = 1;", "expected a variable name at byte 4"},
      {"let Fn = 2;", "expected a variable name at byte 4"},
      {"x::y", "modules are not available at byte 1"},
      {"1 ^ 2 & 3 | 4; let b = true; b &= false; b |= true; b ^= true;", ""},
      {"1 ~ 2", "expected ';' at byte 2"},
      {"@x", "unexpected '@' at byte 0"},
      {"#x", "unexpected '#' at byte 0"},
      {"`x", "unterminated string at byte 0"},
      {"`${1`", "unterminated string at byte 4"},
      {"`${1", "unterminated string at byte 4"},
      {"''", "malformed character at byte 0"},
      {"'xy'", "malformed character at byte 0"},
      {"let \xD0\x96 = 1;", "unexpected character at byte 4"},
      {"let s = \"abc", "unterminated string at byte 8"},
      {"let s = \"ab\nc\";", "unterminated string at byte 8"},
      {"let s = \"abc\\q\";", "malformed escape at byte 13"},
      {"let s = \"\\u{}\";", "malformed escape at byte 11"},
      {"/* never closed", "unterminated comment at byte 0"},
      {"/* nested /* once */", "unterminated comment at byte 0"},
      {"0x1G", "malformed number at byte 0"},
      {"0b102", "integer out of range at byte 0"},
      {"1.5e", "malformed number at byte 0"},
      {"99999999999999999999", "integer out of range at byte 0"},
      {"1e400", "number too large at byte 0"},
      {"let a = [1, 2;", "expected ']' at byte 13"},
      {"#{a: 1, b: }", "unexpected '}' at byte 11"},
      {"fn f(a, a) {}", "duplicate parameter at byte 0"},
      {"{ let a = 1; } }", "unexpected '}' at byte 15"},
      {"1 + * 2", "unexpected '*' at byte 4"},
      {"if true { 1 } else 2", "expected '{' at byte 19"},
      {"for x 1..2 {}", "expected 'in' at byte 6"},
      {"const c;", "a constant needs a value at byte 7"},
      {"return return", "unexpected 'return' at byte 7"},
      {"x.1", "expected a property or method name at byte 2"},
      {"f(1,,2)", "unexpected ',' at byte 4"},
      {"(1, 2)", "expected ')' at byte 2"},
      {"1 = 2", "cannot assign to this expression at byte 2"},
      {"x += ", "unexpected end of script at byte 5"},
      {"1 < 2 < 3", "this operator does not chain at byte 6"},
      {"1 + 2 3", "expected ';' at byte 6"},
      {"a[1", "expected ']' at byte 3"},
      {"a.b(1", "expected ')' at byte 5"},
      {"a.b[", "unexpected end of script at byte 4"},
      {"-", "unexpected end of script at byte 1"},
      {"{ 1", "expected '}' at byte 3"},
      {"#{a 1}", "expected ':' at byte 4"},
      {"#{1: 2}", "expected a property name at byte 2"},
      {"#{a: 1, a: 2}", "property given twice at byte 9"},
      {"#{a: (}", "unexpected '}' at byte 6"},
      {std::string(70, '(') + "1", "expression nested too deeply at byte 63"},
      {"fn f(a { 1 }", "expected ')' at byte 7"},
      {"let x = 1 let", "expected ';' at byte 10"},
      {"while true { break", "expected '}' at byte 18"},
  };
  // One engine compiles all rows in turn, so a row that fails to compile must leave nothing behind
  // that changes how the next one is read.
  Engine engine(kSkillLimits);
  for (const Case& c : cases) {
    auto program = engine.compile(c.source);
    if (c.failure.empty()) {
      ASSERT_TRUE(program) << c.source << ": " << program.error().message;
      // Rows that compile are run as well, because accepting a form in the parser does not show
      // that the evaluator can carry it out.
      EXPECT_TRUE(engine.run(*program, {})) << c.source;
    } else {
      ASSERT_FALSE(program) << c.source;
      EXPECT_EQ(program.error().kind, ErrorKind::Parse) << c.source;
      // The whole message is compared, so a place that moves by a single byte is noticed as well
      // as a changed wording.
      EXPECT_EQ(program.error().message, c.failure) << c.source;
    }
  }
}

// Constants handed to a run are read by name like variables, but each way of changing one has to
// fail: plain and joined assignment, a string method that changes its receiver, push, and
// assignment to an element inside the constant.
TEST(ScriptLanguage, ConstantsAreReadOnly) {
  const std::vector<Constant> scope = {{"subject", Value("тема")}, {"list", ints({1})}};
  EXPECT_EQ(*run(kSkillLimits, "subject + list.len()", scope), Value("тема1"));
  for (const char* source : {"subject = \"x\";", "subject += \"x\";", "subject.trim();",
                             "list.push(2);", "list[0] = 2;"}) {
    auto value = run(kSkillLimits, source, scope);
    ASSERT_FALSE(value) << source;
    // The kind is Execution because compile takes the source alone. Which names are constants is
    // known only once run is given the scope.
    EXPECT_EQ(value.error().kind, ErrorKind::Execution) << source;
  }
  // A copy may change; the constant does not.
  EXPECT_EQ(*run(kSkillLimits, "let l = list; l.push(2); [l.len(), list.len()]", scope),
            ints({2, 1}));
}

// A registered function sharing a built-in's name adds overloads after the
// built-in ones; one with a new name stands alone; each engine has its own.
TEST(ScriptLanguage, RegisteredFunctionsJoinTheBuiltins) {
  Engine engine(kSkillLimits);
  // Extends a name the built-ins already use with a type they do not take. len(4) giving 40 shows
  // that it is reached, while strings and arrays still go to the built-in overloads.
  engine.register_function("len", {Type::Int}, Effect::Reads, [](std::span<Value* const> a) {
    return std::expected<Value, Error>(Value(a[0]->as_int() * 10));
  });
  // Has the same name and parameter type as a built-in overload. The built-in ones are tried
  // first, so this one is not reached: the row "жук".len() gives 3, the number of characters, and
  // not this text.
  engine.register_function("len", {Type::String}, Effect::Reads, [](std::span<Value* const>) {
    return std::expected<Value, Error>(Value("never chosen"));
  });
  // Changes its first argument, which for a method call is the receiver. s.twice() therefore turns
  // "ab" into "abab" in the variable, while twice("ab") changes a value that nobody holds, and
  // only the returned unit can be seen.
  engine.register_function("twice", {Type::String}, Effect::Changes, [](std::span<Value* const> a) {
    a[0]->as_string() += a[0]->as_string();
    return std::expected<Value, Error>(Value());
  });
  // Overloads match by their count and each parameter's type, `Any` taking
  // every type, however many parameters they have.
  const auto count = [](std::span<Value* const> a) {
    // Gives back how many arguments arrived, so a row can tell the overload of three parameters
    // from those of nine by the number alone.
    return std::expected<Value, Error>(Value(static_cast<std::int64_t>(a.size())));
  };
  engine.register_function("f", {Type::Int, Type::Any, Type::String}, Effect::Reads, count);
  engine.register_function("f", std::vector<Type>(9, Type::Int), Effect::Reads, count);
  std::vector<Type> last_any(9, Type::String);
  // Eight strings and then anything. Eight texts followed by 1.5 or by [] match it. The number 1
  // followed by eight texts also makes nine arguments, but the first is not a string, and the
  // all-integer overload refuses the texts, so the call finds nothing.
  last_any.back() = Type::Any;
  engine.register_function("f", last_any, Effect::Reads, count);
  // Ends in the digit 9 on purpose of the rows that append to it: adding .5 makes the last
  // argument 9.5, a float that the all-integer overload refuses, and adding ", 10" makes ten
  // arguments, which no overload of f takes.
  const std::string nine_ints = "1, 2, 3, 4, 5, 6, 7, 8, 9";
  const std::string eight_texts = "\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\"";
  struct Case {
    std::string source;
    std::optional<Value> expected;  // none: a failure naming the call
  };
  // A receiver counts as the first argument. s.f(1, s) is thus a string, an integer and a string,
  // and the overload that wants an integer first does not fit. For the same overload f(1, 2, 3)
  // fails at the last place, where a string is needed and Any does not apply.
  const Case cases[] = {
      {"len(4)", Value(std::int64_t{40})},
      {"\"жук\".len()", Value(std::int64_t{3})},
      {"[1, 2].len()", Value(std::int64_t{2})},
      {"let s = \"ab\"; s.twice(); s", Value("abab")},
      {"twice(\"ab\")", Value()},
      {"len(1.5)", std::nullopt},
      {"twice(1)", std::nullopt},
      {"f(1, [], \"x\")", Value(std::int64_t{3})},
      {"f(1, (), \"x\")", Value(std::int64_t{3})},
      {"let s = \"x\"; s.f(1, s)", std::nullopt},
      {"f(1, 2, 3)", std::nullopt},
      {"f(" + nine_ints + ")", Value(std::int64_t{9})},
      {"f(" + nine_ints + ".5)", std::nullopt},
      {"f(" + eight_texts + ", 1.5)", Value(std::int64_t{9})},
      {"f(" + eight_texts + ", [])", Value(std::int64_t{9})},
      {"f(1, " + eight_texts + ")", std::nullopt},
      {"f(" + nine_ints + ", 10)", std::nullopt},
  };
  for (const Case& c : cases) {
    auto program = engine.compile(c.source);
    ASSERT_TRUE(program) << c.source;
    auto value = engine.run(*program, {});
    if (c.expected) {
      ASSERT_TRUE(value) << c.source << ": " << value.error().message;
      EXPECT_EQ(*value, *c.expected) << c.source;
    } else {
      ASSERT_FALSE(value) << c.source;
      // Only the start of the message is compared, because the call's argument types follow it and
      // differ from row to row.
      EXPECT_TRUE(value.error().message.starts_with("function not found: ")) << c.source;
    }
  }
  // Past a few groups the registered functions are found by an index.
  Engine many(kSkillLimits);
  for (int i = 0; i < 10; ++i) {
    // The callable captures i by value. It runs after the loop has ended, when a reference to the
    // loop variable would point at nothing.
    many.register_function("f" + std::to_string(i), {}, Effect::Reads,
                           [i](std::span<Value* const>) {
                             return std::expected<Value, Error>(Value(std::int64_t{i}));
                           });
  }
  many.register_function("len", {Type::Int}, Effect::Reads, [](std::span<Value* const> a) {
    return std::expected<Value, Error>(Value(a[0]->as_int() + 1));
  });
  // Each call is given a decimal place of its own, so a wrong function found by the index shows in
  // the sum: 0 + 3 * 10 + 9 * 100 + 6 * 1000 = 6930. The 6 is len(5) through this engine's own
  // overload, which adds one.
  auto sum = many.run(*many.compile("f0() + f3() * 10 + f9() * 100 + len(5) * 1000"), {});
  ASSERT_TRUE(sum) << sum.error().message;
  EXPECT_EQ(*sum, Value(std::int64_t{6930}));
  Engine plain(kSkillLimits);
  auto program = plain.compile("len(4)");
  ASSERT_TRUE(program);
  auto value = plain.run(*program, {});
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, "function not found: len(i64)");
}

// Literals and variables as operands are read in place; the values and
// operation counts are those of any other operand.
TEST(ScriptLanguage, LiteralAndVariableOperandsCountAndCheckLikeOthers) {
  // Exactly as long as the selection profile allows, so joining an empty string passes and a
  // single byte more is refused.
  const std::string longest(kSelectionLimits.max_string_bytes, 'x');
  // Leaves six bytes below the limit of 256. 123456 fills them and 1234567 is one too many. A
  // minus sign takes a byte as well, so -12345 still fits and -123456 does not.
  const std::string x250(250, 'x');
  // Leaves 24 bytes, which is the length of -1.2345678901234568e-300: sign, leading digit, point,
  // sixteen digits and a five-byte exponent. 232 + 24 meets 256, and the row with one more x
  // passes it.
  const std::string x232(232, 'x');
  const std::string x15(15, 'x');
  struct Case {
    std::string source;
    std::optional<Value> expected;  // none: "string too long"
    std::uint64_t operations;
  };
  // The counts follow from one operation per node evaluated. 1 + 2 is the operator and two
  // literals, 3. A minus before a literal belongs to it, so -3 * 2 is 3 as well. A let adds one
  // for itself and a joined assignment counts itself, its target and its right side: let x = 1; x
  // += 2; x is 2 + 3 + 1 = 6. Reading an operand in place must not save an operation, or scripts
  // would meet the operation limit at another point.
  const Case cases[] = {
      {"\"k\" + 5", Value("k5"), 3},
      {"\"ab\" + \"cd\" == \"abcd\"", Value(true), 5},
      {"let x = 1.5; \"k\" + x + \"\"", Value("k1.5"), 7},
      {"let s = \"жук\"; s + s", Value("жукжук"), 5},
      {"\"" + longest + "\" + \"\"", Value(longest), 3},
      {"\"" + longest + "\" + \"y\"", std::nullopt, 3},
      {"1 + \"" + longest + "x\"", std::nullopt, 3},
      {"1 + 2", Value(std::int64_t{3}), 3},
      {"-3 * 2", Value(std::int64_t{-6}), 3},
      {"2.5 - -1.5", Value(4.0), 3},
      {"true == false", Value(false), 3},
      {"1 < 2.5", Value(true), 3},
      {"let x = 3; x * -2 + 1", Value(std::int64_t{-5}), 7},
      {"let x = 3; [x + 1, 2 * x] == [4, 6]", Value(true), 13},
      {"let x = 1; x += 2; x", Value(std::int64_t{3}), 6},
      // The unit beside direct operands, and operators of operators.
      {"let u = (); let s = \"a\"; [u == (), () == u, s + (), () + s, u == u]",
       Value(Elements{Value(true), Value(true), Value("a"), Value("a"), Value(true)}), 20},
      {"let x = 2; let y = 3; (x + y) * (x - y) + -(x * y)", Value(std::int64_t{-11}), 16},
      {"let m = #{}; let k = \"k\"; m[k + 1] = 1; m[k + k] = 2; m[\"k\" + 1] += 5; m.k1",
       Value(std::int64_t{6}), 24},
      {"let x = 5; x -= 7; x *= -1; x", Value(std::int64_t{2}), 9},
      {"let s = \"a\"; s += 1.5; s += \"b\"; s", Value("a1.5b"), 9},
      {"let x = 1; x = \"k\"; x += 2; x", Value("k2"), 9},
      {"let x = 1; x += \"k\"; x", Value("1k"), 6},
      {"let s = \"" + longest + "\"; s += \"y\"", std::nullopt, 5},
      {"let s = \"" + longest + "\"; s += 1", std::nullopt, 5},
      {"let n = -9223372036854775807 - 1; [\"k\" + n, n + \"k\", \"\" + 0, 0 + \"\", "
       "\"a\" + -7 + \"b\", 1234567890123 + \"б\"]",
       strings(
           {"k-9223372036854775808", "-9223372036854775808k", "0", "0", "a-7b", "1234567890123б"}),
       25},
      {"\"" + x250 + "\" + 123456", Value(x250 + "123456"), 3},
      {"\"" + x250 + "\" + 1234567", std::nullopt, 3},
      {"-12345 + \"" + x250 + "\"", Value("-12345" + x250), 3},
      {"-123456 + \"" + x250 + "\"", std::nullopt, 3},
      // The texts of floats, booleans and the unit joined with a string,
      // the longest text of a double just within the limit and one past it.
      {"[\"k\" + 0.1 / 3, -1.2345678901234567e-300 + \"\", \"\" + 1e21, 123456789.0 + \"x\", "
       "\"n\" + 0.0 / 0.0, 1.0 / 0.0 + \"\", \"\" + -1.0 / 0.0, -0.0 + \"z\", false + \"\", "
       "\"\" + ()]",
       strings({"k0.03333333333333333", "-1.2345678901234568e-300", "1e+21", "123456789.0x", "nNaN",
                "inf", "-inf", "-0.0z", "false", ""}),
       39},
      {"\"" + x232 + "\" + -1.2345678901234567e-300", Value(x232 + "-1.2345678901234568e-300"), 3},
      {"-1.2345678901234567e-300 + \"" + x232 + "x\"", std::nullopt, 3},
      // Joined texts just within the room a string holds inline, just past
      // it, and past twice that room, for each kind of the other operand.
      {"\"" + x15 + "\" + \"\"", Value(x15), 3},
      {"\"" + x15 + "\" + \"y\"", Value(x15 + "y"), 3},
      {"\"" + x15 + "\" + \"" + x15 + "y\"", Value(x15 + x15 + "y"), 3},
      {"\"" + x15 + "\" + 1", Value(x15 + "1"), 3},
      {"12345678901234567 + \"" + x15 + "\"", Value("12345678901234567" + x15), 3},
      {"\"" + x15 + "\" + 1.5", Value(x15 + "1.5"), 3},
      {"true + \"" + x15 + x15 + "\"", Value("true" + x15 + x15), 3},
  };
  for (const Case& c : cases) {
    Engine engine(kSelectionLimits);
    auto program = engine.compile(c.source);
    ASSERT_TRUE(program) << c.source;
    auto value = engine.run(*program, {});
    if (c.expected) {
      ASSERT_TRUE(value) << c.source << ": " << value.error().message;
      EXPECT_EQ(*value, *c.expected) << c.source;
    } else {
      ASSERT_FALSE(value) << c.source;
      EXPECT_EQ(value.error().message, "string too long") << c.source;
    }
    // The count is compared for failed rows too, which pins how far evaluation got. A refused join
    // of two literals has counted its operator and both operands, 3, so the size is checked after
    // the operands and not before them.
    EXPECT_EQ(engine.operations(), c.operations) << c.source;
  }
}

// What a run ends with: its value or its failure's message, and the
// operations it counted.
struct Outcome {
  std::optional<Value> value;  // none: the run failed
  // Empty after a success, but also after a bare throw, whose message is empty. Whether the run
  // failed is therefore told by value and not by this text.
  std::string failure;
  std::uint64_t operations = 0;
};

Outcome outcome(const Limits& limits, const std::string& source) {
  Engine engine(limits);
  auto program = engine.compile(source);
  // The prefix keeps a compile failure from matching a run failure that a row expects, and the
  // count stays 0 because nothing was run.
  if (!program) return Outcome{std::nullopt, "compile: " + program.error().message, 0};
  auto value = engine.run(*program, {});
  if (!value) return Outcome{std::nullopt, value.error().message, engine.operations()};
  return Outcome{*value, {}, engine.operations()};
}

// Uses checks that carry on, so one row reports its failure text, value and count together. The
// values are compared only where both exist, since reading an empty optional is undefined; a value
// on one side only is reported by the check before it.
void expect_outcome(const Outcome& actual, const Outcome& expected, const std::string& what) {
  EXPECT_EQ(actual.failure, expected.failure) << what;
  EXPECT_EQ(actual.value.has_value(), expected.value.has_value()) << what;
  if (actual.value && expected.value) {
    EXPECT_EQ(*actual.value, *expected.value) << what;
  }
  EXPECT_EQ(actual.operations, expected.operations) << what;
}

// Shorthand for rows that end in an integer. Rows with another type of value build their Outcome
// in place.
Outcome ok(std::int64_t value, std::uint64_t operations) {
  return Outcome{Value(value), {}, operations};
}
Outcome failed(std::string message, std::uint64_t operations) {
  return Outcome{std::nullopt, std::move(message), operations};
}

// A statement whose value is dropped (a loop's body, a block's statements
// but its last) builds no value where it can do without: variables,
// literals, array literals and joinings of strings or arrays. Calls hold
// their arguments on one stack, and functions their variables in one
// scope. The operations and failures are those of values built and kept,
// in both profiles.
TEST(ScriptLanguage, DroppedValuesArgumentsAndVariablesCountAndFailAsKeptOnes) {
  // One copy of 130 bytes fits the selection profile's 256 and two copies, 260 bytes, do not.
  // [[s]] + [s] therefore passes under the skill profile and fails under the selection one,
  // although its value is dropped.
  const std::string long_text(130, 'x');
  std::string lets;
  // Builds forty variables, each reading the one before: v0 is n, v1 is v0 + 1, and so on, so v39
  // is n + 39. The row that calls f with 0, 1 and 2 adds 39 + 40 + 41 and expects 120.
  for (int i = 0; i < 40; ++i) {
    lets += "let v" + std::to_string(i) + " = " +
            (i == 0 ? "n" : "v" + std::to_string(i - 1) + " + 1") + "; ";
  }
  struct Case {
    std::string source;
    Outcome skill;
    // May stop earlier than the skill run where only this profile's sizes are passed. The map
    // literal of five entries stops after a single operation here: the number of entries is known
    // from the literal, so it is refused before the first of them is evaluated, while the skill
    // run counts 7.
    Outcome selection;
  };
  // Rows end in a plain number wherever the dropped value is the point, so the result says nothing
  // about it and only the count and the failure do. [1] + 2; 1 stops after 4: the operator, the
  // array, its element and the 2. Skipping the building of a value must not skip those counts or
  // the type check behind the message.
  const Case cases[] = {
      {"[x]; 1", failed("variable not found: x", 2), failed("variable not found: x", 2)},
      {"\"ab\"; \"cd\"; 7; 1.5; true; (); 3", ok(3, 7), ok(3, 7)},
      {"let a = [1]; [a, [a, \"xx\"]]; [a] + [[a]]; 5", ok(5, 15), ok(5, 15)},
      {"let s = \"" + long_text + "\"; [[s]] + [s]; 1", ok(1, 9), failed("string too long", 8)},
      {"let s = \"" + long_text + "\"; s + s; 1", ok(1, 6), failed("string too long", 5)},
      {"let a = []; for i in 0..10 { a.push(i); } [a] + a; 1", ok(1, 51),
       failed("array too large", 50)},
      {"let a = []; for i in 0..8 { a.push(i); } [a, [a]]; 1", ok(1, 43),
       failed("array too large", 42)},
      {"[1] + 2; 1", failed("no operator for array and i64", 4),
       failed("no operator for array and i64", 4)},
      {"\"a\" + [1]; 1", failed("no operator for string and array", 4),
       failed("no operator for string and array", 4)},
      {"2 + [1]; 1", failed("no operator for i64 and array", 4),
       failed("no operator for i64 and array", 4)},
      {"[1] == [1]; [1] < [2]; 1", failed("no operator for array and array", 10),
       failed("no operator for array and array", 10)},
      {"9223372036854775807 + 1; 1", failed("overflow", 3), failed("overflow", 3)},
      {"let n = 0; loop { if n > 3 { break; } else { n; } n += 1; } n", ok(4, 51), ok(4, 51)},
      {"let n = 0; while n < 5 { n += 1; if n == 2 { continue; }; [n, [n]]; } n", ok(5, 80),
       ok(5, 80)},
      {"{ let q = 1; q; } q", failed("variable not found: q", 5),
       failed("variable not found: q", 5)},
      {"fn f(n) { " + lets + "v39 } let t = 0; for i in 0..3 { t += f(i); } t", ok(120, 502),
       ok(120, 502)},
      {"fn f(x, y) { x + y.len() } f(f(1, \"a\"), \"bcd\")", ok(5, 15), ok(5, 15)},
      {"fn f(x) { exit(x * 2) } let a = [f(3), 1]; 9", ok(6, 9), ok(6, 9)},
      {"nothing(1, \"a\", [1])", failed("function not found: nothing(i64, string, array)", 5),
       failed("function not found: nothing(i64, string, array)", 5)},
      {"let a = [1, 2]; a.nothing(3)", failed("function not found: nothing(array, i64)", 7),
       failed("function not found: nothing(array, i64)", 7)},
      {"let m = #{}; for i in 0..5 { m[\"k\" + i] = #{v: i}; } m.len()",
       failed("function not found: len(map)", 48), failed("map too large", 30)},
      {"#{a: q}; 1", failed("variable not found: q", 2), failed("variable not found: q", 2)},
      {"#{a: 1, b: 2, c: 3, d: 4, e: 5}; 1", ok(1, 7), failed("map too large", 1)},
      {"let s = \"" + long_text + "\"; #{a: s, b: [s]}; 1", ok(1, 7), failed("string too long", 6)},
      {"let m = #{a: [1, 2, 3]}; #{x: m, y: m, z: [m, [m]]}; 1", ok(1, 14),
       failed("map too large", 13)},
      {"let n = 0; loop { #{v: n, w: [n, #{}]}; n += 1; if n > 9 { break; } } n", ok(10, 136),
       ok(10, 136)},
  };
  for (const Case& c : cases) {
    expect_outcome(outcome(kSkillLimits, c.source), c.skill, "skill profile: " + c.source);
    expect_outcome(outcome(kSelectionLimits, c.source), c.selection,
                   "selection profile: " + c.source);
  }
}

// Pushing, popping, inserting and removing keep the array's figure of
// what it holds, so the size checks after them are those of a fresh count.
// Assignments into places inside arrays and maps (new entries, replaced
// and joined values, copies of the container itself) are checked against
// the limits over the whole root value.
TEST(ScriptLimits, AssignmentsIntoContainersKeepTheSizeChecksExact) {
  const std::string x250(250, 'x');
  const std::string z250(250, 'z');
  struct Case {
    std::string source;
    Outcome skill;
    Outcome selection;
  };
  // Each turn adds one outer entry and one inner entry, and nested entries count towards the same
  // limit: 128 turns hold 256 entries and pass, the next turn does not. The counts show where the
  // check sits. Six operations come before the first turn and each turn takes eight, so 6 + 129 *
  // 8 = 1038 under the skill profile, and 6 + 3 * 8 = 30 under the selection one, whose third turn
  // makes six entries.
  const std::string grow = "let m = #{}; for i in 0..N { m[\"k\" + i] = #{v: i}; } m[\"k5\"].v";
  // Replacing a by "y" before b takes its 250 bytes leaves 251 bytes in the map. If the replaced
  // text were still counted, the second assignment would already be refused. From 251, "abcde"
  // meets 256 and "abcdef" passes it, which also shows that the keys are not part of the sum.
  const std::string swap = "let m = #{a: \"" + x250 + "\"}; m.a = \"y\"; m.b = \"" + z250 + "\"; ";
  // Leaves [[1, 2], [1, 2]] and "xyz", which is eight elements with the nested ones. In the first
  // row that uses it, putting [[], []] in place of a number adds two, and putting 5 in place of
  // [1, 2] takes two away. Pushing a copy of a[0] adds seven, and 15 fits the selection limit of
  // 16. With [7, 8, 9] in place of the 5 the array holds 11, the pushed copy adds 10, and 21 is
  // refused.
  const std::string nest = "let a = [[1, 2], \"x\"]; a[0] = [a[0], a[0]]; a[1] += \"yz\"; ";
  const Case cases[] = {
      {std::string(grow).replace(grow.find('N'), 1, "128"), ok(5, 1033),
       failed("map too large", 30)},
      {std::string(grow).replace(grow.find('N'), 1, "129"), failed("map too large", 1038),
       failed("map too large", 30)},
      {swap + "m.a += \"abcde\"; m.a", Outcome{Value("yabcde"), {}, 14},
       Outcome{Value("yabcde"), {}, 14}},
      {swap + "m.a += \"abcdef\"; m.a", Outcome{Value("yabcdef"), {}, 14},
       failed("string too long", 12)},
      {"let m = #{a: #{}}; m.a.b = 1; m.a[\"c\"] = [1, 2]; m.a.c += [3]; m[\"d\"] = m; m.a.c[2]",
       ok(3, 23), failed("map too large", 20)},
      {nest + "a[0][0][0] = [[], []]; a[0][1] = 5; a.push(a[0]); a.len()", ok(3, 40), ok(3, 40)},
      {nest + "a[0][0][0] = [[], []]; a[0][1] = [7, 8, 9]; a.push(a[0]); a.len()", ok(3, 43),
       failed("array too large", 41)},
      {"let m = #{s: \"ab\"}; m.t = m; m.u = m; m.t.s = \"abc\"; m.u.t.s += 1; m.u.t.s",
       Outcome{Value("ab1"), {}, 17}, failed("map too large", 9)},
  };
  for (const Case& c : cases) {
    expect_outcome(outcome(kSkillLimits, c.source), c.skill, "skill profile: " + c.source);
    expect_outcome(outcome(kSelectionLimits, c.source), c.selection,
                   "selection profile: " + c.source);
  }
}

// A map literal evaluates its entries in the order they are written and
// holds them in key order; its sizes are checked over the whole value, and
// later assignments into it go on from them.
TEST(ScriptLimits, MapLiteralsKeepTheirOrderAndSizeChecks) {
  const std::string x60(60, 'x');
  // Two of these make 260 bytes, so a literal holding both passes under the skill profile and is
  // refused under the selection one once both have been evaluated.
  const std::string x130(130, 'x');
  struct Case {
    std::string source;
    Outcome skill;
    Outcome selection;
  };
  // Leaves four entries when the e inside c is counted, the most the selection profile allows, so
  // adding d is refused there. The long text is held three times, in b, in a and in the copy of a
  // inside e, 180 bytes in all.
  const std::string three =
      "let m = #{b: \"" + x60 + "\", a: [\"" + x60 + "\"], c: #{}}; m.c.e = [m.a]; ";
  // The first row tells evaluation order from key order. As written, z makes i 1, b makes it 11
  // and a doubles it to 22, so a holds 22 even though it is listed before b. The text lists the
  // keys by their bytes: the empty key first, then a, b and z, and é last, because its first byte
  // is above any ASCII letter.
  const Case cases[] = {
      {"let i = 0; let m = #{z: { i += 1; i }, b: { i += 10; i }, \"\xC3\xA9\": 3, a: { i *= 2; i "
       "}, \"\": 0}; [m.to_string(), i]",
       Outcome{Value(Elements{Value("#{\"\": 0, \"a\": 22, \"b\": 11, \"z\": 1, \"\xC3\xA9\": 3}"),
                              Value(std::int64_t{22})}),
               {},
               25},
       failed("map too large", 4)},
      {"let m = #{b: 1, a: nope, c: 2}; m", failed("variable not found: nope", 4),
       failed("variable not found: nope", 4)},
      {"#{b: \"" + x130 + "\", a: \"" + x130 + "\"}.to_string().len()", ok(279, 5),
       failed("string too long", 5)},
      {three + "m.to_string().len()", ok(222, 14), ok(222, 14)},
      {three + "m.d = 1; 0", ok(0, 15), failed("map too large", 14)},
  };
  for (const Case& c : cases) {
    expect_outcome(outcome(kSkillLimits, c.source), c.skill, "skill profile: " + c.source);
    expect_outcome(outcome(kSelectionLimits, c.source), c.selection,
                   "selection profile: " + c.source);
  }
}

// Callers give the entries in key order, the order in which a map holds them. The wide case builds
// its entries out of order and sorts them first.
Value map(Entries entries) {
  return Value(std::move(entries));
}

// Maps made again and again (in loops and calls, kept, changed, nested or
// dropped) hold what each literal gave them, whatever was made and dropped
// before them; copies kept elsewhere keep their own entries.
TEST(ScriptValue, MapsMadeAgainHoldTheirOwnEntries) {
  std::string wide = "#{";
  Entries wide_entries;
  for (int k = 0; k < 40; ++k) {
    // The letter changes fastest and starts again after 26, giving ka0, kb1 up to kz25 and then
    // ka26, so the order written in the literal is not the key order. The literal's values are i +
    // k, and since the script's loop ends with i at 1, the expected entries hold 1 + k.
    const std::string key =
        "k" + std::string(1, static_cast<char>('a' + k % 26)) + std::to_string(k);
    wide += (k == 0 ? "" : ", ") + key + ": i + " + std::to_string(k);
    wide_entries.push_back(MapEntry{key, Value(std::int64_t{1 + k})});
  }
  wide += "}";
  std::sort(wide_entries.begin(), wide_entries.end(),
            [](const MapEntry& a, const MapEntry& b) { return a.key < b.key; });
  const std::string long_key(40, 'q');
  struct Case {
    std::string source;
    Value expected;
  };
  // The first row pushes an empty map and then fills another one in the same turn. If a new map
  // took up the storage of an old one without clearing it, the x would turn up in the kept maps.
  // The second row changes m after pushing it, so 100 and the entry c must appear in none of the
  // kept copies. The row that fills forty keys and drops them does the same on a larger scale
  // before the wide literal is built.
  const Case cases[] = {
      {"let a = []; for i in 0..3 { let e = #{}; a.push(e); let f = #{}; f.x = i; } a",
       Value(Elements{map({}), map({}), map({})})},
      {"let kept = []; for i in 0..6 { let m = #{a: i, b: \"x\" + i}; if i % 2 == 0 { "
       "kept.push(m); } m.a = 100; m.c = i; } kept",
       Value(Elements{map({{"a", Value(std::int64_t{0})}, {"b", Value("x0")}}),
                      map({{"a", Value(std::int64_t{2})}, {"b", Value("x2")}}),
                      map({{"a", Value(std::int64_t{4})}, {"b", Value("x4")}})})},
      {"let last = (); for i in 0..3 { let m = #{one: i}; last = m; m.one = -1; } last",
       map({{"one", Value(std::int64_t{2})}})},
      {"let out = []; for i in 0..3 { let m = #{inner: #{v: i, w: [i]}, s: \"t\"}; m.inner.v += "
       "10; out.push(m.inner); } out",
       Value(Elements{map({{"v", Value(std::int64_t{10})}, {"w", ints({0})}}),
                      map({{"v", Value(std::int64_t{11})}, {"w", ints({1})}}),
                      map({{"v", Value(std::int64_t{12})}, {"w", ints({2})}})})},
      {"let m = (); for i in 0..3 { m = #{u: (), b: i == 1, n: i, f: 1.5, r: 0..i}; } m",
       map({{"b", Value(false)},
            {"f", Value(1.5)},
            {"n", Value(std::int64_t{2})},
            {"r", Value(IntRange{0, 2})},
            {"u", Value()}})},
      {"fn f(n) { if n == 0 { #{} } else { #{d: n, r: f(n - 1)} } } let x = f(1); f(2)",
       map({{"d", Value(std::int64_t{2})},
            {"r", map({{"d", Value(std::int64_t{1})}, {"r", map({})}})}})},
      {"let m = #{}; for i in 0..40 { m[\"k\" + i] = i; } m = (); let w = (); for i in 0..2 { w "
       "= " +
           wide + "; } w",
       map(wide_entries)},
      {"let m = (); for i in 0..3 { m = #{\"" + long_key + "\": i, a: #{\"" + long_key + "\": \"" +
           long_key + "\"}}; } m",
       map({{"a", map({{long_key, Value(long_key)}})}, {long_key, Value(std::int64_t{2})}})},
  };
  for (const Case& c : cases) {
    auto result = run(kSkillLimits, c.source);
    ASSERT_TRUE(result) << c.source << ": " << result.error().message;
    EXPECT_EQ(*result, c.expected) << c.source;
  }
}

// Entries added at keys a script computes take the computed text, while a
// variable given as the key keeps its own; a key set again replaces the
// value in place, both through a script and through `emplace`.
TEST(ScriptValue, EntriesAddedAtComputedKeysKeepTheirKeys) {
  struct Case {
    std::string source;
    Value expected;
  };
  const std::string k = "a key longer than sixteen bytes";
  std::string counted = "#{\"b\": 1";
  // The numbers are in the order in which the keys sort as text, with 10 and 11 between 1 and 2,
  // because a space sorts before a digit. The script stores i at key 11 - i, so key j holds 11 -
  // j, as in the 8 expected for key 3.
  for (const int i : {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9}) {
    counted += ", \"key number " + std::to_string(i) + " of the map\": " + std::to_string(11 - i);
  }
  counted += "}";
  const Case cases[] = {
      {"let m = #{}; let k = \"" + k +
           "\"; m[k + \"1\"] = 1; m[k] = 2; m[\"\" + 12345678901234567] = 3; m[k + \"1\"] += 5; "
           "m.short = 4; [m.to_string(), k, m[k]]",
       Value(Elements{
           Value("#{\"12345678901234567\": 3, \"" + k + "\": 2, \"" + k + "1\": 6, \"short\": 4}"),
           Value(k), Value(std::int64_t{2})})},
      {"let m = #{b: 1}; for i in 0..12 { m[\"key number \" + (11 - i) + \" of the map\"] = i; } "
       "[m[\"key number 3 of the map\"], m.b, m.to_string()]",
       Value(Elements{Value(std::int64_t{8}), Value(std::int64_t{1}), Value(counted)})},
  };
  for (const Case& c : cases) {
    auto result = run(kSkillLimits, c.source);
    ASSERT_TRUE(result) << c.source << ": " << result.error().message;
    EXPECT_EQ(*result, c.expected) << c.source;
  }

  Value map(Entries{});
  map.emplace(k, Value(std::int64_t{1}));
  map.emplace("b", Value(std::int64_t{2}));
  // Setting a key that is already there replaces its value and gives back the entry inside the
  // map, so its address is the one find returns. A second entry for the same key would make the
  // map unequal to the two entries expected next.
  Value& again = map.emplace(k, Value(std::int64_t{3}));
  EXPECT_EQ(&again, map.find(k));
  EXPECT_EQ(map, Value(Entries{{k, Value(std::int64_t{3})}, {"b", Value(std::int64_t{2})}}));
}

// Arrays made again and again hold what each literal gave them, as maps
// do, whatever was made and dropped before them.
// A map finds each of its keys and none other, whether it is searched in
// order (a few entries) or by halves (more): keys of one length, keys that
// begin others, the empty key and keys past both ends.
TEST(ScriptValue, MapsFindEachKeyAndNoOther) {
  // One entry means the empty key alone. The three counts around eight and the larger one make the
  // maps both small and large, so that each way of searching is used.
  for (const std::size_t count : {1, 7, 8, 9, 20}) {
    std::vector<std::string> keys = {""};
    for (std::size_t i = 1; i < count; ++i) {
      // The letters b, c and d take turns and the number follows: c1, d2, b3, c4 and on to c19. In
      // the largest map c1 is therefore also the beginning of c10 and c13, so a search that
      // compared only as far as the shorter key would stop at the wrong entry.
      keys.push_back(std::string(1, static_cast<char>('b' + i % 3)) + std::to_string(i));
    }
    // The values given below are the positions after this sort, so each key's value is its rank,
    // and finding a neighbour by mistake gives a visibly different number.
    std::sort(keys.begin(), keys.end());
    Entries entries;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      entries.push_back(MapEntry{keys[i], Value(static_cast<std::int64_t>(i))});
    }
    Value map(std::move(entries));
    // The const reference selects the const form of find. The other form is called through map
    // itself, and both must lead to the same entry.
    const Value& read = map;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_NE(read.find(keys[i]), nullptr) << count << " entries, key " << keys[i];
      EXPECT_EQ(*read.find(keys[i]), Value(static_cast<std::int64_t>(i))) << keys[i];
      EXPECT_EQ(map.find(keys[i]), read.find(keys[i])) << keys[i];
    }
    // None of these is a key at any of the counts: c is never paired with 0 or 2, and c1x only
    // extends a real key. b begins some keys without being one, a sorts before the letter keys,
    // and zz and ~ sort after them.
    for (const std::string_view missing : {"a", "b", "c0", "c2", "c1x", "zz", "~"}) {
      EXPECT_EQ(read.find(missing), nullptr) << count << " entries, key " << missing;
      EXPECT_EQ(map.find(missing), nullptr) << count << " entries, key " << missing;
    }
  }
}

TEST(ScriptValue, ArraysMadeAgainHoldTheirOwnElements) {
  std::string wide = "[";
  std::vector<std::int64_t> wide_values;
  for (int k = 0; k < 40; ++k) {
    // Element k is written as i + k. The script builds the array three times and keeps the last,
    // when i is 2, so the expected element is 2 + k.
    wide += (k == 0 ? "i + " : ", i + ") + std::to_string(k);
    wide_values.push_back(2 + k);
  }
  wide += "]";
  struct Case {
    std::string source;
    Value expected;
  };
  // As with the maps, storage that is taken up again must not show what it held. The first row
  // keeps empty arrays while others are filled, and the last one pushes forty numbers and drops
  // them before building arrays of forty elements. In the third row the two arrays kept from each
  // turn, such as [1, 9] and [1, 1], come out of a larger one that is then dropped.
  const Case cases[] = {
      {"let a = []; for i in 0..3 { let e = []; a.push(e); let f = []; f.push(i); } a",
       Value(Elements{ints({}), ints({}), ints({})})},
      {"let kept = []; for i in 0..6 { let a = [i, \"s\" + i]; if i % 2 == 0 { kept.push(a); } "
       "a[0] = -1; a.push(i); } kept",
       Value(Elements{Value(Elements{Value(std::int64_t{0}), Value("s0")}),
                      Value(Elements{Value(std::int64_t{2}), Value("s2")}),
                      Value(Elements{Value(std::int64_t{4}), Value("s4")})})},
      {"let out = []; for i in 0..3 { let a = [[i], [], #{v: [i, i]}]; a[0].push(9); "
       "out.push(a[0]); out.push(a[2].v); } out",
       Value(Elements{ints({0, 9}), ints({0, 0}), ints({1, 9}), ints({1, 1}), ints({2, 9}),
                      ints({2, 2})})},
      {"let a = (); for i in 0..3 { a = [(), i == 1, i, 1.5, 0..i]; } a",
       Value(Elements{Value(), Value(false), Value(std::int64_t{2}), Value(1.5),
                      Value(IntRange{0, 2})})},
      {"let g = []; for i in 0..40 { g.push(i); } g = (); let w = (); for i in 0..3 { w = " + wide +
           "; } w",
       ints(wide_values)},
  };
  for (const Case& c : cases) {
    auto result = run(kSkillLimits, c.source);
    ASSERT_TRUE(result) << c.source << ": " << result.error().message;
    EXPECT_EQ(*result, c.expected) << c.source;
  }
}

// Arrays and maps made on a thread and dropped on another, which then
// ends, leave nothing behind (the leak checker of the sanitized build sees to it) and
// keep their entries.
TEST(ScriptValue, MapsDroppedOnAnEndingThreadAreFreed) {
  Engine engine(kSkillLimits);
  auto program = engine.compile("let a = []; for i in 0..20 { a.push(#{i: i, s: \"x\" + i}); } a");
  ASSERT_TRUE(program);
  auto made = engine.run(*program, {});
  ASSERT_TRUE(made);
  std::int64_t sum = 0;
  // The array is moved into the closure, so the worker is its only owner, and mutable lets the
  // closure assign over it. It was built by the engine on the thread that started the test.
  std::thread worker([&sum, value = std::move(*made)]() mutable {
    for (const Value& element : value.as_array()) sum += element.find("i")->as_int();
    // Releases the twenty maps here, on a thread that did not make them. The map and array made
    // next may then be given the storage just released, and have to hold their own content.
    value = Value();
    Value again(Entries{{"k", Value("v")}});
    EXPECT_EQ(again.find("k")->as_string(), "v");
    Value pair(Elements{Value("a"), again});
    EXPECT_EQ(pair.as_array()[1], again);
  });
  // The sum is captured by reference and written by the worker, so it may be read only after this
  // join. Its value is 0 + 1 + ... + 19 = 190.
  worker.join();
  EXPECT_EQ(sum, 190);
}

TEST(ScriptLimits, ArrayChangesKeepTheSizeChecksExact) {
  const std::string x250(250, 'x');
  const std::string y240(240, 'y');
  struct Case {
    std::string source;
    Outcome skill;
    Outcome selection;
  };
  // Sixteen pushes, one pop and one push, then the front taken off and replaced: the array ends
  // with sixteen elements and holds no more than that on the way. The push in the second row is
  // therefore the first to pass the selection limit. A figure that missed the pop or the removal
  // would refuse the first row as well.
  const std::string sixteen =
      "let a = []; for i in 0..16 { a.push(i); } a.pop(); a.push(\"x\"); "
      "a.remove(0); a.insert(0, \"yy\"); ";
  // In the rows with 250 bytes, popping "abcde" has to give its five bytes back: "abcdef" then
  // meets 256 and "abcdefg" passes it. Nested elements count too: 1 + 14 pushed - 1 popped + 2 for
  // [1] is 16, just allowed. In the row that pushes b and then sets b = a, the total goes 1, 3, 7,
  // 15, 31, so the selection run fails in the fifth turn.
  const Case cases[] = {
      {sixteen + "a.len()", ok(16, 84), ok(16, 84)},
      {sixteen + "a.push(1); a.len()", ok(17, 87), failed("array too large", 85)},
      {"let a = [\"" + x250 + "\"]; a.push(\"abcde\"); a.pop(); a.push(\"abcdef\"); a.len()",
       ok(2, 13), ok(2, 13)},
      {"let a = [\"" + x250 + "\"]; a.push(\"abcde\"); a.pop(); a.push(\"abcdefg\"); a.len()",
       ok(2, 13), failed("string too long", 11)},
      {"let a = [\"" + x250 + "\"]; a.insert(0, \"abcdef\"); a.remove(-1); a.push(\"" + y240 +
           "\"); a.len()",
       ok(2, 15), ok(2, 15)},
      {"let a = [[]]; for i in 0..14 { a[0].push(i); } a[0].pop(); a[0].push([1]); a.len()",
       ok(1, 87), ok(1, 87)},
      {"let a = []; let b = a; for i in 0..10 { a.push(b); b = a; } a.len()", ok(10, 80),
       failed("array too large", 40)},
      {"let a = [1]; a.push(a); a.push(a); a.insert(1, a); a.remove(0); a.len()", ok(3, 18),
       ok(3, 18)},
  };
  for (const Case& c : cases) {
    expect_outcome(outcome(kSkillLimits, c.source), c.skill, "skill profile: " + c.source);
    expect_outcome(outcome(kSelectionLimits, c.source), c.selection,
                   "selection profile: " + c.source);
  }
  // Positions outside the array do not fail. pop and remove leave an empty array as it is, insert
  // at -5 goes to the front and insert at 9 to the end. The last call pops the 2 as its own
  // argument before pushing it back, so the array must be in order again between the two steps.
  auto value = run(kSkillLimits,
                   "let a = []; a.pop(); a.remove(0); a.insert(-5, 1); a.insert(9, 2); "
                   "a.push(a.pop()); a");
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(*value, ints({1, 2}));
}

// A replacement that finds nothing leaves the text as it is, and still
// refuses a text past the limit (a constant may be longer); map literals
// keep their keys in order, nested ones too, and a property may be named
// like a constant.
TEST(ScriptLanguage, ReplacementsAndMapLiteralsKeepTheirResults) {
  // Longer than the selection profile's 256 bytes. Constants are not refused for their size, so a
  // script can hold such a text until it makes a new one from it.
  const std::vector<Constant> scope = {{"subject", Value(std::string(300, 'x'))}};
  struct Case {
    std::string source;
    std::uint64_t operations;  // in both profiles, unless the selection one fails
    std::optional<Value> skill;
    std::optional<Value> selection;  // none: "string too long" or "map too large"
  };
  // Copying the constant into t passes in both profiles; it is the replacement that checks its
  // result. Taking out the x's leaves 0 bytes and passes, while the ones that change nothing still
  // give 300 and fail. In the row that starts from "abc", the empty text is found before, between
  // and after the characters, giving -a-b-c-, and then b becomes BB. The last row reads m.subject
  // as 1 although a constant named subject is 300 bytes long.
  const Case cases[] = {
      {"let t = subject; t.replace(\"zz\", \"y\"); t.len()", 8, Value(std::int64_t{300}),
       std::nullopt},
      {"let t = subject; t.replace(\"x\", \"\"); t.len()", 8, Value(std::int64_t{0}),
       Value(std::int64_t{0})},
      {"let t = subject; t.replace(\"\", \"\"); t.len()", 8, Value(std::int64_t{300}),
       std::nullopt},
      {"let t = \"a\xFF\xD0\"; t.replace(\"\", \"\"); t == \"a\xFF\xD0\"", 9, Value(true),
       Value(true)},
      {"let t = \"abc\"; t.replace(\"zz\", \"y\"); t.replace(\"\", \"-\"); t.replace(\"b\", "
       "\"BB\"); t",
       15, Value("-a-BB-c-"), Value("-a-BB-c-")},
      {"let m = #{subject: 1, b: #{d: 1, c: 2}, a: 3}; [m.subject, subject.len(), m.b.c, "
       "m.to_string()]",
       16,
       Value(Elements{Value(std::int64_t{1}), Value(std::int64_t{300}), Value(std::int64_t{2}),
                      Value("#{\"a\": 3, \"b\": #{\"c\": 2, \"d\": 1}, \"subject\": 1}")}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    for (const bool skill : {true, false}) {
      const std::optional<Value>& expected = skill ? c.skill : c.selection;
      Engine engine(skill ? kSkillLimits : kSelectionLimits);
      auto program = engine.compile(c.source);
      ASSERT_TRUE(program) << c.source;
      auto value = engine.run(*program, scope);
      if (expected) {
        ASSERT_TRUE(value) << c.source << ": " << value.error().message;
        EXPECT_EQ(*value, *expected) << c.source;
        EXPECT_EQ(engine.operations(), c.operations) << c.source;
      } else {
        ASSERT_FALSE(value) << c.source;
        EXPECT_TRUE(value.error().message == "string too long" ||
                    value.error().message == "map too large")
            << c.source << ": " << value.error().message;
      }
    }
  }
}

// Case mapping and a replacement of the empty text walk every character:
// each ASCII byte, a letter of two bytes, an invalid byte and a sequence
// cut short at the end.
TEST(ScriptLanguage, CaseMappingAndEmptyReplacementsWalkEveryCharacter) {
  std::string ascii;
  // Begins with the zero byte, so the text is built one character at a time; a plain C string
  // would end there.
  for (int c = 0; c < 128; ++c) ascii += static_cast<char>(c);
  // The literal is split before ab, because a hex escape takes in all the hex digits that follow
  // it, and \xD0ab would be read as one escape too large for a byte.
  const std::string tail =
      "\xD0\xB6\xD0\x96\xC3\x9F\xC4\xB0\xFF\xD0"
      "ab";  // жЖßİ, FF, D0, ab
  std::string upper;
  std::string lower;
  // Starts with the dash that stands before the first character. Each further character then adds
  // itself and the dash after it, which is the result of replacing the empty text.
  std::string dashed = "-";
  for (char c : ascii) {
    upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    dashed += std::string(1, c) + "-";
  }
  // ß and İ stay as they are: the mapping gives one character for one, so ß does not become two
  // letters. The ill-formed bytes pass through unchanged.
  upper +=
      "\xD0\x96\xD0\x96\xC3\x9F\xC4\xB0\xFF\xD0"
      "AB";
  // İ becomes a plain i here, so the lower-case text is one byte shorter than the original at that
  // place.
  lower +=
      "\xD0\xB6\xD0\xB6\xC3\x9Fi\xFF\xD0"
      "ab";
  dashed += "\xD0\xB6-\xD0\x96-\xC3\x9F-\xC4\xB0-\xFF-\xD0-a-b-";
  // The text is handed over as a constant because it contains quotes, backslashes and line breaks,
  // which a string literal in the source would have to escape.
  const std::vector<Constant> scope = {{"subject", Value(ascii + tail)}};
  auto value = run(kSkillLimits,
                   "let t = subject; t.replace(\"\", \"-\"); "
                   "[subject.to_upper(), subject.to_lower(), t, subject.sub_string(126, 5), "
                   "subject.len()]",
                   scope);
  ASSERT_TRUE(value) << value.error().message;
  // Character 126 is ~ and 127 is the delete byte, so five characters from there reach to ß. The
  // length is 128 ASCII characters plus eight: four letters of two bytes, the two ill-formed bytes
  // counted as one each, and a and b.
  EXPECT_EQ(*value,
            Value(Elements{Value(upper), Value(lower), Value(dashed),
                           Value("\x7E\x7F\xD0\xB6\xD0\x96\xC3\x9F"), Value(std::int64_t{136})}));
}

// ASCII runs of every length about a word's, cut by a character past
// ASCII or by ill-formed bytes, map as each byte alone maps, and the cut
// as ICU maps it; the bytes next to both ranges of letters come round in
// every place.
TEST(ScriptLanguage, CaseMappingKeepsAsciiRunsOfEveryLength) {
  const std::string bytes = "@AZ[`az{Mm0_~\x7F \x01";
  // Cuts a run of the wanted length out of the sixteen bytes above, starting at shift and going
  // round. Changing the shift moves each byte to another place within a word, where a mapping of
  // several bytes at once might treat it differently.
  const auto ascii = [&bytes](std::size_t length, std::size_t shift) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += bytes[(i + shift) % bytes.size()];
    return text;
  };
  // A plain mapping of one byte at a time, used as the measure for the ASCII parts. It is written
  // out here rather than taken from the C library, whose result depends on the locale.
  const auto mapped = [](const std::string& text, bool upper) {
    std::string out;
    for (char c : text) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out += c;
    }
    return out;
  };
  struct Cut {
    std::string text, upper, lower;
  };
  const Cut cuts[] = {
      {"\xD0\x96", "\xD0\x96", "\xD0\xB6"},          // Ж
      {"\xC4\xB0", "\xC4\xB0", "i"},                 // İ, whose lower case is ASCII
      {"\xC8\xBA", "\xC8\xBA", "\xE2\xB1\xA5"},      // Ⱥ, whose lower case is longer
      {"\xE2\xB1\xA5", "\xC8\xBA", "\xE2\xB1\xA5"},  // ⱥ, whose upper case is shorter
      {"\xFF", "\xFF", "\xFF"},                      // a byte that begins nothing
      {"\xD0", "\xD0", "\xD0"},                      // a lead without its continuation
  };
  for (const Cut& cut : cuts) {
    // Lengths on both sides of 8 and 16 place the cut before, at and after the edge of a word. Six
    // cuts, 18 lengths before and seven after make 756 scripts.
    for (std::size_t before = 0; before <= 17; ++before) {
      for (const std::size_t after : {0, 1, 7, 8, 9, 16, 17}) {
        const std::string head = ascii(before, before);
        const std::string tail = ascii(after, after + 3);
        const std::vector<Constant> scope = {{"subject", Value(head + cut.text + tail)}};
        auto value = run(kSkillLimits, "[subject.to_upper(), subject.to_lower()]", scope);
        ASSERT_TRUE(value) << value.error().message;
        // The parts around the cut are mapped on their own and joined, so the expected text stays
        // right where the cut changes its length, as when İ becomes i.
        EXPECT_EQ(*value, strings({mapped(head, true) + cut.upper + mapped(tail, true),
                                   mapped(head, false) + cut.lower + mapped(tail, false)}))
            << before << " bytes, then " << after;
      }
    }
  }
  // A text past every limit maps (and is refused) as well, and a short one
  // after it maps as before.
  const std::vector<Constant> long_text = {
      {"subject", Value(std::string(30000, 'a') + "\xD0\xB6")}};
  auto refused = run(kSkillLimits, "subject.to_upper()", long_text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "string too long");
  // Each run has an engine of its own, so what could carry over from the long text to this one is
  // state kept outside the engine, such as a buffer used again.
  auto short_text = run(kSkillLimits, "\"a\xD0\xB6\".to_upper()");
  ASSERT_TRUE(short_text) << short_text.error().message;
  EXPECT_EQ(*short_text, Value("A\xD0\x96"));
}

// A part of a text is cut at the same characters whether its start and
// end fall in a run of short characters (ASCII, two-byte ones, ill-formed
// bytes), at its edges or past the text, counted from either end.
TEST(ScriptLanguage, SubStringsCutAtTheirCharacters) {
  // 19 characters: eight ASCII, six two-byte, an ill-formed byte, a
  // three-byte one and three ASCII again.
  const std::string text =
      "abcdefgh\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xFF\xE2\xB1\xA5xyz";
  struct Case {
    std::string call;
    std::string expected;
  };
  // Positions count characters, and an ill-formed byte counts as one. Character 9 stands at byte
  // 10, after eight ASCII letters and one letter of two bytes, hence text.substr(10). A length
  // that runs past the end is cut, a start past the end gives an empty text, and so does a length
  // of zero or less. A negative start counts from the end, and one before the beginning, such as
  // -40, starts at the first character.
  const Case cases[] = {
      {"sub_string(0, 19)", text},
      {"sub_string(0)", text},
      {"sub_string(3, 2)", "de"},
      {"sub_string(7, 2)", "h\xD0\x9F"},
      {"sub_string(8, 6)", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"sub_string(9, 100)", text.substr(10)},
      {"sub_string(13, 1)", "\xD1\x82"},
      {"sub_string(14, 2)", "\xFF\xE2\xB1\xA5"},
      {"sub_string(18, 5)", "z"},
      {"sub_string(19, 1)", ""},
      {"sub_string(25)", ""},
      {"sub_string(-3, 2)", "xy"},
      {"sub_string(-40, 3)", "abc"},
      {"sub_string(3, 0)", ""},
      {"sub_string(3, -1)", ""},
  };
  for (const Case& c : cases) {
    const std::vector<Constant> scope = {{"subject", Value(text)}};
    auto value = run(kSkillLimits, "subject." + c.call, scope);
    ASSERT_TRUE(value) << c.call << ": " << value.error().message;
    EXPECT_EQ(*value, Value(c.expected)) << c.call;
  }
  auto empty = run(kSkillLimits, "[\"\".sub_string(0), \"\".sub_string(-1, 1)]");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, strings({"", ""}));
}

// Each operator is chosen by both operands' types: numbers of either kind,
// strings joined with scalars on either side, arrays joined, equality
// across any types, and a failure naming the pair for every other.
TEST(ScriptLanguage, OperatorsAreChosenByBothOperandTypes) {
  struct Case {
    std::string source;
    std::optional<Value> expected;  // none: the failure below
    // The default lets rows that expect a value leave this out.
    std::string failure = {};
  };
  // 7 % 4 - 2 * 3 is 3 - 6 = -3. Subtracting a string removes all its occurrences, so "aba" - "a"
  // leaves b, while a number cannot be subtracted from a string. The unit joined with a string
  // adds no text, but two units have no operator at all. Messages name the operand types in the
  // order written.
  const Case cases[] = {
      {"7 % 4 - 2 * 3", Value(std::int64_t{-3})},
      {"1 + 2.5", Value(3.5)},
      {"2.5 % 2", Value(0.5)},
      {"1.5 < 2", Value(true)},
      {"2 == 2.0 && 2.0 != 3", Value(true)},
      {"\"a\" + \"b\"", Value("ab")},
      {"\"ab\" >= \"b\"", Value(false)},
      {"\"a\" + 12", Value("a12")},
      {"-12 + \"a\"", Value("-12a")},
      {"\"a\" + 0", Value("a0")},
      {"(-9223372036854775807 - 1) + \"a\"", Value("-9223372036854775808a")},
      {"\"a\" + 9223372036854775807", Value("a9223372036854775807")},
      {"\"a\" + 1.5", Value("a1.5")},
      {"() + \"a\" + true", Value("atrue")},
      {"[1] + [\"x\"]", Value(Elements{Value(std::int64_t{1}), Value("x")})},
      {"1 != \"1\" && [1] != [2] && #{a: 1} == #{a: 1}", Value(true)},
      {"\"aba\" - \"a\"", Value("b")},
      {"\"a\" - 1", std::nullopt, "no operator for string and i64"},
      {"\"a\" * 2", std::nullopt, "no operator for string and i64"},
      {"\"a\" + (1..2)", std::nullopt, "no operator for string and range"},
      {"[1] - [2]", std::nullopt, "no operator for array and array"},
      {"#{a: 1} + \"a\"", std::nullopt, "no operator for map and string"},
      {"() + ()", std::nullopt, "no operator for () and ()"},
      {"true < false", std::nullopt, "no operator for bool and bool"},
      {"1.5 + true", std::nullopt, "no operator for f64 and bool"},
      {"1 / 0", std::nullopt, "division by zero"},
  };
  // A string joined with an integer's digits at the string limit and one past.
  const std::string x253(253, 'x');
  // 253 bytes leave room for three. 100 and 999 fill it from either side and meet 256.
  for (const auto& [join, joined] :
       {std::pair{"s + 100", x253 + "100"}, {"999 + s", "999" + x253}}) {
    auto value = run(kSelectionLimits, "let s = \"" + x253 + "\"; " + join);
    ASSERT_TRUE(value) << join << ": " << value.error().message;
    EXPECT_EQ(*value, Value(joined)) << join;
  }
  // Four characters each, counting the minus sign, so both pass the limit by one byte.
  for (const std::string past : {"s + 1000", "-100 + s"}) {
    auto value = run(kSelectionLimits, "let s = \"" + x253 + "\"; " + past);
    ASSERT_FALSE(value) << past;
    EXPECT_EQ(value.error().message, "string too long") << past;
  }
  for (const Case& c : cases) {
    auto value = run(kSkillLimits, c.source);
    if (c.expected) {
      ASSERT_TRUE(value) << c.source << ": " << value.error().message;
      EXPECT_EQ(*value, *c.expected) << c.source;
    } else {
      ASSERT_FALSE(value) << c.source;
      EXPECT_EQ(value.error().message, c.failure) << c.source;
    }
  }
}

// Arguments that are variables or string literals are read where they are
// when the callee changes none past the first; the results are those of
// copies, when an argument is the receiver itself, when the function form
// changes its copy of the first, and when a script function shares the name.
TEST(ScriptLanguage, ArgumentsReadInPlaceGiveTheResultsOfCopies) {
  struct Case {
    std::string source;
    Value expected;
    std::uint64_t operations;
  };
  // In the first row s is both the text searched and the replacement. Each b of abcab becomes the
  // whole old text, a + abcab + ca + abcab, so the replacement must not be read from the text
  // while it is being rewritten. Likewise a.insert(0, a) puts in the array as it was before the
  // call: [1, [1]] goes to the front, which gives the lengths 3, 2 and 1. The last row counts how
  // often an argument with a side effect is evaluated: once.
  const Case cases[] = {
      {"let s = \"abcab\"; s.replace(\"b\", s); let t = \"abcab\"; t.replace(t, \"x\"); [s, t]",
       strings({"aabcabcaabcab", "x"}), 15},
      {"let a = [1]; [a.contains(a), a.index_of(a), a.contains(1)]",
       Value(Elements{Value(false), Value(std::int64_t{-1}), Value(true)}), 13},
      {"let a = [1]; a.push(a); a.insert(0, a); [a.len(), a[0].len(), a[2].len()]", ints({3, 2, 1}),
       19},
      {"let s = \"ab\"; replace(s, \"a\", s); let a = [1]; push(a, a); [s, a.len()]",
       Value(Elements{Value("ab"), Value(std::int64_t{1})}), 16},
      {"fn contains(v, w) { 99 } let s = \"ab\"; [s.contains(s), contains(s, \"a\")]",
       Value(Elements{Value(true), Value(std::int64_t{99})}), 11},
      {"let s = \"ab\"; let q = [s, \"b\"]; [q[0].contains(s), q[1].split(q[1]), "
       "s.sub_string(1, 1)]",
       Value(Elements{Value(true), strings({"", ""}), Value("b")}), 21},
      {"let n = 0; let s = \"aXbXc\"; let parts = s.split({ n += 1; \"X\" }); [parts, n]",
       Value(Elements{strings({"a", "b", "c"}), Value(std::int64_t{1})}), 15},
  };
  for (const Case& c : cases) {
    expect_outcome(outcome(kSkillLimits, c.source), Outcome{c.expected, {}, c.operations},
                   c.source);
  }
}

// Calls and method calls whose arguments are all variables or literals
// (a method's receiver a variable) read them where they are, copying the
// first of a call; the values, failures and operations are those of any
// other call, script functions of the name included, in both profiles.
TEST(ScriptLanguage, CallsOfVariablesAndLiteralsRunAsOtherCalls) {
  const std::string x200(200, 'x');
  // Fits the skill profile but passes the selection one's 256 bytes, so there the literal is
  // refused before the method runs. The 200-byte text passes both until each x is doubled to 400
  // bytes.
  const std::string x300(300, 'x');
  // For rows that end alike in both profiles; it uses one outcome for both expectations.
  const auto same = [](Outcome o) { return std::pair{o, o}; };
  const auto value = [](Value v, std::uint64_t operations) {
    return Outcome{std::move(v), {}, operations};
  };
  // Several rows settle which function a shared name reaches. s.len() stays with the built-in
  // although the script defines len, while len(s) takes the script's function, giving 3 and 5.
  // n.trim() on an integer has no built-in, so the script's trim runs. Arguments are evaluated
  // before the receiver is counted: s.contains(q) stops at 4, which is two for the let, one for
  // the call and one for q. In the loop row the a's double three times, from one to eight.
  const std::pair<std::string, std::pair<Outcome, Outcome>> cases[] = {
      {"let s = \"ab\"; s.replace(\"a\", \"x\"); let t = s.replace(\"b\", s); [s, t]",
       same(value(Value(Elements{Value("xxb"), Value()}), 14))},
      {"const c = \" a \"; c.trim(); c", same(failed("cannot change a constant: c", 4))},
      {"const c = \"ab\"; [c.len(), c.contains(c), c.sub_string(1)]",
       same(value(Value(Elements{Value(std::int64_t{2}), Value(true), Value("b")}), 11))},
      {"fn len(x) { 5 } let s = \"abc\"; [s.len(), len(s)]", same(value(ints({3, 5}), 9))},
      {"fn trim(x) { 7 } let n = 1; n.trim()", same(ok(7, 6))},
      {"let n = 1; n.trim()", same(failed("function not found: trim(i64)", 4))},
      {"let s = \"q\"; exit(s); 1", same(value(Value("q"), 4))},
      {"let s = \"a-b\"; [s.split(\"-\"), s.sub_string(1, 1), s.sub_string(1), type_of(s), "
       "len(\"abc\")]",
       same(value(Value(Elements{strings({"a", "b"}), Value("-"), Value("-b"), Value("string"),
                                 Value(std::int64_t{3})}),
                  17))},
      {"let s = \"a\"; s.contains(q)", same(failed("variable not found: q", 4))},
      {"q.len()", same(failed("variable not found: q", 2))},
      {"let s = \"a\"; s.contains(\"" + x300 + "\")",
       {value(Value(false), 5), failed("string too long", 4)}},
      {"let s = \"" + x200 + "\"; s.replace(\"x\", \"yy\"); 1",
       {ok(1, 7), failed("string too long", 6)}},
      {"let a = [1, 2]; let two = 2; [contains(a, two), a.contains(two), a.index_of(2.0), "
       "a.contains(())]",
       same(value(Value(Elements{Value(true), Value(true), Value(std::int64_t{1}), Value(false)}),
                  19))},
      {"let s = \" a \"; trim(s); s", same(value(Value(" a "), 5))},
      {"let s = \"ab\"; let n = 0; while n < 3 { s.replace(\"a\", \"aa\"); n += 1; } s",
       same(value(Value("aaaaaaaab"), 42))},
      {"let s = \"ab\"; for i in 0..3 { s.len(); trim(s); s.sub_string(i); } s.contains(true)",
       same(failed("function not found: contains(string, bool)", 33))},
      {"let a = []; sleep(1); print(a); debug(a); to_string(a)", same(value(Value("[]"), 10))},
      {"nothing()", same(failed("function not found: nothing()", 1))},
      {"let s = \"x\"; nothing(s, \"y\")",
       same(failed("function not found: nothing(string, string)", 5))},
      // Dropped calls that fail, alone and in a loop's turn.
      {"let s = \"x\"; nothing(s, \"y\"); 1",
       same(failed("function not found: nothing(string, string)", 5))},
      {"let a = [1, 2]; for x in a { a.len(); a.contains(q); } 1",
       same(failed("variable not found: q", 11))},
  };
  for (const auto& [source, expected] : cases) {
    expect_outcome(outcome(kSkillLimits, source), expected.first, "skill profile: " + source);
    expect_outcome(outcome(kSelectionLimits, source), expected.second,
                   "selection profile: " + source);
  }
}

// A registered function joining a built-in group after the program was
// compiled may change its later arguments: they are copied for it.
TEST(ScriptLanguage, ArgumentsOfAJoinedBuiltinAreCopiesAgain) {
  Engine engine(kSkillLimits);
  // Compiled before split gets its new overload. Whatever the compiled program settled about that
  // name has to be looked at again when it runs.
  auto program = engine.compile("let a = [1]; let s = \"x\"; [s.split(a), a.len(), s.split(s)]");
  ASSERT_TRUE(program);
  engine.register_function("split", {Type::String, Type::Array}, Effect::Reads,
                           [](std::span<Value* const> args) {
                             // Writes to its second argument, although it was registered with
                             // Effect::Reads. The script then reads a.len(), and the expected 1
                             // shows that the callable was given a copy and that the variable kept
                             // its single element.
                             args[1]->mutable_array().push_back(Value(std::int64_t{2}));
                             return std::expected<Value, Error>(Value(std::int64_t{7}));
                           });
  auto value = engine.run(*program, {});
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(*value,
            Value(Elements{Value(std::int64_t{7}), Value(std::int64_t{1}), strings({"", ""})}));
}

// Adding a number, a flag or the unit to a string variable or element
// appends its text in place; the text, the size check and the failures
// are those of joining the two.
TEST(ScriptLanguage, AddingPlainValuesToAStringAppendsTheirText) {
  // Two bytes below the selection limit: adding 10 makes 256 and passes, adding 100 makes 257 and
  // is refused. The skill profile takes both.
  const std::string near_limit(254, 'y');
  struct Case {
    std::string source;
    Outcome skill;
    Outcome selection;
  };
  const auto text = [](std::string value, std::uint64_t operations) {
    return Outcome{Value(std::move(value)), {}, operations};
  };
  // The first row lists the texts one after another: 7, -12, 2.5, 1.0, true, false, nothing for
  // the unit, and 0.1. A float with a whole value keeps its .0. In the second row t is a copy of
  // s, so appending to t must leave s as n, or s + 1e300 would differ from t. A range has no text
  // to append, and the failure comes after its three operations are counted.
  const Case cases[] = {
      {"let s = \"ab\"; s += 7; s += -12; s += 2.5; s += 1.0; s += true; s += false; s += (); "
       "s += 0.1; s",
       text("ab7-122.51.0truefalse0.1", 27), text("ab7-122.51.0truefalse0.1", 27)},
      {"let s = \"n\"; let t = s; t += 1e300; [t, s + 1e300, t == s + 1e300]",
       Outcome{Value(Elements{Value("n1e+300"), Value("n1e+300"), Value(true)}), {}, 17},
       Outcome{Value(Elements{Value("n1e+300"), Value("n1e+300"), Value(true)}), {}, 17}},
      {"let m = #{s: \"k\"}; m.s += 3; m[\"s\"] += 4.5; let a = [\"x\"]; a[0] += false; [m.s, "
       "a[0]]",
       Outcome{strings({"k34.5", "xfalse"}), {}, 23},
       Outcome{strings({"k34.5", "xfalse"}), {}, 23}},
      {"let s = \"\"; s += 9223372036854775807; s += -9223372036854775807 - 1; s += 0; "
       "[s, \"\" + (-5), 10 + \"\"]",
       Outcome{strings({"9223372036854775807-92233720368547758080", "-5", "10"}), {}, 21},
       Outcome{strings({"9223372036854775807-92233720368547758080", "-5", "10"}), {}, 21}},
      {"let s = \"" + near_limit + "\"; s += 10; s.len()", ok(256, 7), ok(256, 7)},
      {"let s = \"" + near_limit + "\"; s += 100; s.len()", ok(257, 7),
       failed("string too long", 5)},
      {"let s = \"ab\"; s += 1..3; s", failed("no operator for string and range", 7),
       failed("no operator for string and range", 7)},
      {"let s = \"ab\"; s -= 1; s", failed("no operator for string and i64", 5),
       failed("no operator for string and i64", 5)},
  };
  for (const Case& c : cases) {
    expect_outcome(outcome(kSkillLimits, c.source), c.skill, "skill profile: " + c.source);
    expect_outcome(outcome(kSelectionLimits, c.source), c.selection,
                   "selection profile: " + c.source);
  }
}

// A string literal indexing a place and a variable assigned to another
// count, fail and copy as any other value there: the literal's key stays
// the literal's, within the size limit or past it, and the copy is the
// copied value's alone, over a shorter or a longer string, a container, a
// constant or a missing variable.
TEST(ScriptLanguage, LiteralKeysAndAssignedVariablesCountAndCopyAsOtherValues) {
  const std::string key = "a literal key longer than sixteen";
  std::string eight_keys;
  // Eight times 33 bytes is 264, past the selection limit of 256 and within the skill one. Used as
  // an index it shows that a literal key is checked for its size like any other string.
  for (int i = 0; i < 8; ++i) eight_keys += key;
  const std::string s = "a string longer than sixteen bytes";
  const auto same = [](Outcome outcome) { return std::pair{outcome, outcome}; };
  // The right side is evaluated before the target is counted. x = nope stops at 4: two for the
  // let, one for the assignment and one for nope. Assigning to the constant c from v stops at 7,
  // after v and the target have been counted. The chain of s, t and u gives each variable a text
  // of its own: t takes s before the y is added, u takes t before t becomes z, so u still holds
  // the first text.
  const std::pair<std::string, std::pair<Outcome, Outcome>> cases[] = {
      {"let m = #{}; m[\"" + key + "\"] = 1; m[\"" + key +
           "\"] += 2; m[\"b\"] = 3; "
           "[m.to_string(), m[\"" +
           key + "\"]]",
       same(Outcome{
           Value(Elements{Value("#{\"" + key + "\": 3, \"b\": 3}"), Value(std::int64_t{3})}),
           {},
           20})},
      {"let m = #{a: 1}; m[\"" + eight_keys + "\"] = 1; m.a",
       {ok(1, 9), failed("string too long", 7)}},
      {"let a = [1]; a[\"" + key + "\"] = 1;", same(failed("property of a array", 7))},
      {"let s = \"" + s +
           "\"; let t = \"x\"; t = s; s += \"y\"; let u = \"a much longer string than the one "
           "before it\"; u = t; t = \"z\"; [s, t, u]",
       same(Outcome{strings({s + "y", "z", s}), {}, 22})},
      {"let a = [1]; let b = [2]; b = a; a.push(2); [a, b]",
       same(Outcome{Value(Elements{ints({1, 2}), ints({1})}), {}, 15})},
      {"const c = 1; let v = 2; c = v;", same(failed("cannot change a constant: c", 7))},
      {"let x = 1; x = nope;", same(failed("variable not found: nope", 4))},
      {"let s = \"" + s + "\"; s = s; s", same(Outcome{Value(s), {}, 6})},
      // Assignments of each kind of value to a variable, and of a literal
      // or a variable joined to it, beside ones to other places.
      {"let x = 1; let y = 2; x += y; x -= 1; x *= 3.0; let z = x; x = (); [x, y, z]",
       same(Outcome{Value(Elements{Value(), Value(std::int64_t{2}), Value(6.0)}), {}, 22})},
      {"let x = \"a\"; x += 1; x += 2.5; x += true; x += \"b\"; let y = x; x = false; [x, y]",
       same(Outcome{Value(Elements{Value(false), Value("a12.5trueb")}), {}, 22})},
      {"const c = 1; c += 1;", same(failed("cannot change a constant: c", 5))},
      {"const c = 1; c = ();", same(failed("cannot change a constant: c", 5))},
      {"let a = [1]; a[0] = 2; a[0] += 1; a", same(Outcome{ints({3}), {}, 12})},
      {"let x = 1; x += nope;", same(failed("variable not found: nope", 4))},
      {"let x = 1; x /= 0;", same(failed("division by zero", 5))},
      {"let x = 1; x = x; x += x; x", same(ok(2, 9))},
  };
  for (const auto& [source, expected] : cases) {
    expect_outcome(outcome(kSkillLimits, source), expected.first, "skill profile: " + source);
    expect_outcome(outcome(kSelectionLimits, source), expected.second,
                   "selection profile: " + source);
  }
}

// An index joined from two variables or literals is computed into the
// key at its place, whose text the keys there before it leave behind:
// keys long and short, strings and integers, literal keys and properties
// at one place turn after turn, two such keys in one place, and the
// failures of such an index.
TEST(ScriptLanguage, KeysComputedAtOnePlaceHoldTheirOwnText) {
  const std::string k = "a key longer than sixteen bytes ";
  const std::string let_k = "let m = #{}; let k = \"" + k + "\"; ";
  const auto text = [](std::string s, std::uint64_t operations) {
    return Outcome{Value(std::move(s)), {}, operations};
  };
  const auto same = [](Outcome outcome) { return std::pair{outcome, outcome}; };
  // In the row with two arrays, the first turn stores 1 at key 0, sets a[0][0] to 11 and adds it,
  // giving 12; the second goes 3, 13, 16. A key text left over from the other turn or from the
  // other index in the statement would mix these up. a[1 - 2] is a[-1], the last element, just set
  // to 5. A boolean or float index is refused even for a map, and a failing index stops the run
  // before the assignment takes effect.
  const std::pair<std::string, std::pair<Outcome, Outcome>> cases[] = {
      {let_k + "for i in 0..6 { if i % 2 == 0 { m[k + i] = i; } else { m[\"s\" + i] = i * 10; } } "
               "[m, m[k + 0], m[k + 4], m[\"s\" + 5], m[k + 9] == ()].to_string()",
       {text("[#{\"" + k + "0\": 0, \"" + k + "2\": 2, \"" + k +
                 "4\": 4, \"s1\": 10, \"s3\": 30, \"s5\": 50}, 0, 4, 50, true]",
             123),
        failed("map too large", 82)}},
      {let_k +
           "for i in 0..3 { m[k + i] = #{}; m[k + i][\"an inner key longer than sixteen \" + i] = "
           "i; m[k + i][\"s\" + i] = -i; } m.to_string()",
       {text("#{\"" + k + "0\": #{\"an inner key longer than sixteen 0\": 0, \"s0\": 0}, \"" + k +
                 "1\": #{\"an inner key longer than sixteen 1\": 1, \"s1\": -1}, \"" + k +
                 "2\": #{\"an inner key longer than sixteen 2\": 2, \"s2\": -2}}",
             88),
        failed("map too large", 50)}},
      {let_k + "let a = [[1, 2], [3]]; for i in 0..2 { m[k + i] = a[i + 0][0]; "
               "a[0 + i][0] = m[k + i] + 10; m[k + i] += a[i - 0][0]; } [a, m].to_string()",
       same(text("[[[11, 2], [13]], #{\"" + k + "0\": 12, \"" + k + "1\": 16}]", 91))},
      {let_k + "for i in 0..2 { m[\"lit\"] = i; m.p = i; m[k + i] = i; } m.to_string()",
       same(text("#{\"" + k + "0\": 0, \"" + k + "1\": 1, \"lit\": 1, \"p\": 1}", 38))},
      {"let a = [1, 2]; let m = #{b: 1}; a[0 + 1] = 5; [a[1 - 2], m[\"b\" + \"\"], a].to_string()",
       same(text("[5, 1, [1, 5]]", 26))},
      {"let m = #{a: 1}; let k = \"a\"; m[k + \"\"] + m[\"\" + k]", same(ok(2, 16))},
      {"let m = #{}; m[1 < 2] = 1;", same(failed("an index must be an integer or a string", 8))},
      {"let m = #{}; m[1.5 + 1] = 1;", same(failed("an index must be an integer or a string", 8))},
      {"let m = #{}; m[x + 1] = 1;", same(failed("variable not found: x", 7))},
      {"let a = [1]; a[9223372036854775807 + 1] = 1;", same(failed("overflow", 9))},
  };
  for (const auto& [source, expected] : cases) {
    expect_outcome(outcome(kSkillLimits, source), expected.first, "skill profile: " + source);
    expect_outcome(outcome(kSelectionLimits, source), expected.second,
                   "selection profile: " + source);
  }
}

// A string joined with a scalar's text whose value is dropped is checked
// against the string limit as a kept one is, on either side, just within
// the selection profile's limit and one past it.
TEST(ScriptLimits, DroppedJoinsOfAStringAndAScalarKeepTheStringLimit) {
  const std::string let_s = "let s = \"" + std::string(250, 'x') + "\"; ";
  // From 250 bytes, 1.2345 adds six and meets the limit, and 1.23456 adds seven. t is 252 bytes
  // and true brings it to 256, while at 253 bytes false makes 258. The unit and an empty join add
  // nothing. Since the statement's value is dropped, only the check itself can refuse it; the
  // result is 1 either way.
  const std::pair<std::string, std::pair<Outcome, Outcome>> cases[] = {
      {"s + 123456; 1", {ok(1, 6), ok(1, 6)}},
      {"s + 1234567; 1", {ok(1, 6), failed("string too long", 5)}},
      {"-12345 + s; 1", {ok(1, 6), ok(1, 6)}},
      {"-123456 + s; 1", {ok(1, 6), failed("string too long", 5)}},
      {"s + 1.2345; 1", {ok(1, 6), ok(1, 6)}},
      {"1.23456 + s; 1", {ok(1, 6), failed("string too long", 5)}},
      {"s + true; () + s; s + true + (); 1", {ok(1, 14), ok(1, 14)}},
      {"let t = s + \"xx\"; t + true; 1", {ok(1, 10), ok(1, 10)}},
      {"let t = s + \"xxx\"; t + false; 1", {ok(1, 10), failed("string too long", 9)}},
      {"\"ab\" + 1 + 2.5 + true + (); 1", {ok(1, 12), ok(1, 12)}},
  };
  for (const auto& [statements, expected] : cases) {
    // The 250-byte beginning is the same for all rows, so failures are reported with the
    // statements alone.
    const std::string source = let_s + statements;
    expect_outcome(outcome(kSkillLimits, source), expected.first, "skill profile: " + statements);
    expect_outcome(outcome(kSelectionLimits, source), expected.second,
                   "selection profile: " + statements);
  }
}

// Variables are found innermost first across the scope's chunks of 32
// slots; a function sees only its own, wherever in a chunk its frame
// begins.
TEST(ScriptLanguage, VariablesAreFoundAcrossAWideScope) {
  // Writes a run of numbered declarations. lets("v", 3, "") gives let v0 = 0; let v1 = 1; let v2 =
  // 2; and with the base "x + " the first would be let v0 = x + 0; so the values can depend on a
  // parameter.
  const auto lets = [](const std::string& name, int count, const std::string& base) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      out += "let " + name + std::to_string(i) + " = " + base + std::to_string(i) + "; ";
    }
    return out;
  };
  // Seventy variables fill two chunks and reach into a third. The row reads those on both sides of
  // each chunk's edge: 31 and 32, 63 and 64.
  const std::string wide = lets("v", 70, "");
  // Forty variables make a function's frame begin in the middle of the second chunk. The function
  // with forty variables of its own then crosses into the next one. Its w39 is x + 39, so it
  // returns 2 * x + 39, and the three calls add 39 + 41 + 43 = 123.
  const std::string outer = lets("v", 40, "");
  struct Case {
    std::string source;
    Outcome expected;
  };
  // Failures show what a function may not see: neither the top level's variables nor those of the
  // function that called it, as in g() reading y. The recursive row gives 6 + 4 + 2 + 0 = 12 only
  // if each call keeps its own x while the inner ones run. In the row with two loops, t is the sum
  // of i * 10 + j over four turns, 22, and the outer i is 100 again afterwards. A constant in a
  // block is refused changes even where an outer variable of that name could be changed.
  const Case cases[] = {
      {wide + "[v0, v31, v32, v33, v63, v64, v69]",
       Outcome{ints({0, 31, 32, 33, 63, 64, 69}), {}, 148}},
      {outer + "{ let v5 = 100; for i in 0..30 { let v5 = i; v5; } v5 } + v5", ok(105, 210)},
      {outer + "fn f(x) { x + v1 } f(1)", failed("variable not found: v1", 86)},
      {outer + "fn f(x) { " + lets("w", 40, "x + ") +
           "w39 + x } let t = 0; for i in 0..3 { t += f(i); } [t, v39, v0]",
       Outcome{ints({123, 39, 0}), {}, 597}},
      {wide + "q", failed("variable not found: q", 141)},
      // Each call sees its own variables only, its caller's come back after it.
      {"fn f(n) { let x = n * 2; if n > 0 { f(n - 1) + x } else { x } } let x = 100; [f(3), x]",
       Outcome{ints({12, 100}), {}, 65}},
      {"fn g() { y } fn f() { let y = 1; g() } f()", failed("variable not found: y", 7)},
      {"let a = 1; fn f(b) { if b > 0 { f(b - 1) } else { a } } f(2)",
       failed("variable not found: a", 31)},
      {"let x = 1; fn f(x) { x * 10 } let y = f(5); [x, y, { let x = 7; x }, x]",
       Outcome{ints({1, 50, 7, 1}), {}, 17}},
      {"let i = 100; for i in 0..3 { let i = i + 1; } let t = 0; "
       "for j in 0..2 { for i in 0..2 { t += i * 10 + j; } } [i, t]",
       Outcome{ints({100, 22}), {}, 72}},
      {"const c = 3; { let c = 4; c = 5; } c = 4;", failed("cannot change a constant: c", 11)},
      // Constants in blocks, loops and functions, beside variables of their
      // names and copies of their values, changed by each kind of step.
      {"let v = 1; { const v = 2; v += 1; }", failed("cannot change a constant: v", 8)},
      {"fn f(x) { const k = x; x += k; x } let t = 0; for i in 0..3 { const j = i; t += f(j); } t",
       ok(6, 49)},
      {"fn f(x) { const k = x; k = 1; } f(2)", failed("cannot change a constant: k", 8)},
      {"const a = [1]; let b = a; b.push(2); a.push(3);",
       failed("cannot change a constant: a", 11)},
      {"let s = \" ab\"; const t = s; s.trim(); [s, t.len()]; t.trim();",
       failed("cannot change a constant: t", 12)},
      // Blocks that declare nothing of their own, beside and around ones
      // that do, as values, as dropped statements, in loops and in
      // functions; a block's variables go with it however it ends.
      {"let n = 0; for i in 0..3 { { n += i; } { let m = i; n += m; } } n", ok(6, 40)},
      {"let a = 1; { { let a = 2; } a } + { let b = a; { b } }", ok(2, 13)},
      {"let t = 0; for i in 0..4 { if i > 1 { let d = i; t += d; } else { t += 10; } }; t",
       ok(25, 47)},
      {"let k = 0; loop { let z = k; k += 1; if k > 2 { z.nothing(); } }",
       failed("function not found: nothing(i64)", 36)},
      {"let k = 0; while k < 3 { { let z = k; } k += 1; } z", failed("variable not found: z", 37)},
      {"{ ; let q = 2; ; q }", ok(2, 6)},
      {"{ q; let q = 1; }", failed("variable not found: q", 2)},
      {"fn f(x) { { x + 1 } } fn g(x) { let y = x; y * 2 } f(1) + g(2)", ok(6, 16)},
  };
  for (const Case& c : cases) {
    expect_outcome(outcome(kSkillLimits, c.source), c.expected, c.source);
  }
}

// One engine runs programs of different symbols one after the other; the
// scope's constants are seen at the top level only.
TEST(ScriptLanguage, OneEngineRunsProgramsOfDifferentSymbols) {
  Engine engine(kSkillLimits);
  const std::vector<Constant> scope = {{"subject", Value("abc")}, {"n", Value(std::int64_t{4})}};
  struct Case {
    std::string source;
    std::optional<Value> expected;  // none: the run fails with `failure`
    std::string failure;
  };
  // In the first row the block's own subject hides the constant: 5 + 1 + 2 + 3 is 11, and outside
  // the block subject is the text again, whose length 3 makes 14. In the fourth row x is a
  // variable of the top level and a parameter of f, and the call leaves the outer one at 4.
  const Case cases[] = {
      {"let a = 1; let b = 2; let c = 3; { let subject = 5; subject + a + b + c } + subject.len()",
       Value(std::int64_t{14}),
       {}},
      {"n + subject.len()", Value(std::int64_t{7}), {}},
      {"fn f() { subject } f()", std::nullopt, "variable not found: subject"},
      {"let x = n; fn f(x) { x + 1 } [f(x), x, n]", ints({5, 4, 4}), {}},
      {"subject = \"x\";", std::nullopt, "cannot change a constant: subject"},
      {"n", Value(std::int64_t{4}), {}},
  };
  // The second round puts the first program after the last, and compiles the same sources once
  // more on an engine that has already seen their names.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      auto program = engine.compile(c.source);
      ASSERT_TRUE(program) << c.source;
      auto value = engine.run(*program, scope);
      if (c.expected) {
        ASSERT_TRUE(value) << c.source << ": " << value.error().message;
        EXPECT_EQ(*value, *c.expected) << c.source;
      } else {
        ASSERT_FALSE(value) << c.source;
        EXPECT_EQ(value.error().message, c.failure) << c.source;
      }
    }
  }
}

// Source that passes a limit by one, and the same with the limit met.
struct Edge {
  std::string name;
  std::string at_limit;
  std::string past_limit;
};

// The scripts are written from the profile's own numbers, so both profiles get edges of their own
// and a changed limit moves them. The letter ж takes two bytes, so half the byte limit of them
// fills it. This needs an even limit: with an odd one the x added past it would only meet the
// limit.
std::vector<Edge> edges(const Limits& limits) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  const std::string depth = n(limits.max_call_depth);
  // f calls itself down to 1, so f(5) nests five calls. In the nested array the inner array is an
  // element itself, hence the loop from 1 at the limit and from 0 past it. The JSON text begins
  // with one zero and gets one more each turn; N zeros take 2 * N + 1 bytes, so the text has to
  // fit the string limit for the element limit to be the one that refuses. The map row uses keys
  // made from numbers, one new entry each turn.
  return {
      {"call depth", "fn f(n) { if n > 1 { f(n - 1) } } f(" + depth + ")",
       "fn f(n) { if n > 1 { f(n - 1) } } f(" + depth + " + 1)"},
      {"string bytes", "let s = \"" + repeat("ж", limits.max_string_bytes / 2) + "\"; s.len()",
       "let s = \"" + repeat("ж", limits.max_string_bytes / 2) + "\"; s += \"x\";"},
      {"string literal", "\"" + repeat("x", limits.max_string_bytes) + "\"",
       "\"" + repeat("x", limits.max_string_bytes + 1) + "\""},
      {"string bytes summed",
       "let a = [\"" + repeat("x", limits.max_string_bytes - 1) + "\"]; a.push(\"y\");",
       "let a = [\"" + repeat("x", limits.max_string_bytes - 1) + "\"]; a.push(\"yz\");"},
      {"array elements",
       "let a = []; for i in 0.." + n(limits.max_array_elements) + " { a.push(i); } a.len()",
       "let a = []; for i in 0..=" + n(limits.max_array_elements) + " { a.push(i); }"},
      {"array elements nested",
       "let a = [[]]; for i in 1.." + n(limits.max_array_elements) + " { a[0].push(i); }",
       "let a = [[]]; for i in 0.." + n(limits.max_array_elements) + " { a[0].push(i); }"},
      {"elements from JSON",
       "let t = \"[0\"; for i in 1.." + n(limits.max_array_elements) +
           " { t += \",0\"; } "
           "parse_json(t + \"]\")",
       "let t = \"[0\"; for i in 0.." + n(limits.max_array_elements) +
           " { t += \",0\"; } "
           "parse_json(t + \"]\")"},
      {"map entries",
       "let m = #{}; for i in 0.." + n(limits.max_map_entries) + " { m[i.to_string()] = i; }",
       "let m = #{}; for i in 0..=" + n(limits.max_map_entries) + " { m[i.to_string()] = i; }"},
  };
}

TEST(ScriptLimits, EachLimitHoldsAtItsEdgeInBothProfiles) {
  for (const Limits& limits : {kSkillLimits, kSelectionLimits}) {
    for (const Edge& edge : edges(limits)) {
      SCOPED_TRACE(edge.name + " at string limit " + std::to_string(limits.max_string_bytes));
      auto at = run(limits, edge.at_limit);
      EXPECT_TRUE(at) << at.error().message;
      auto past = run(limits, edge.past_limit);
      ASSERT_FALSE(past);
      // Execution holds for the too long literal as well: it compiles, and its size is checked
      // when it is evaluated.
      EXPECT_EQ(past.error().kind, ErrorKind::Execution) << past.error().message;
    }
  }
}

// The size limits hold at their extremes: none allowed refuses the first
// byte, element or entry, and the largest count there is refuses nothing.
TEST(ScriptLimits, SizeLimitsHoldAtTheirExtremes) {
  struct Case {
    const char* source;
    const char* at_none;  // the failure with no size allowed, or null
  };
  // An empty string, array or map has size 0 and passes even where nothing is allowed. The rest
  // hold one byte, element or entry, made by a literal in some rows and by a change in others,
  // since these are checked in different places.
  const Case cases[] = {
      {"\"\"", nullptr},
      {"\"a\"", "string too long"},
      {"let s = \"\"; s += 1; s", "string too long"},
      {"[]", nullptr},
      {"[1]", "array too large"},
      {"let a = []; a.push(1); a", "array too large"},
      {"#{}", nullptr},
      {"#{a: 1}", "map too large"},
      {"let m = #{}; m.a = 1; m", "map too large"},
  };
  // Starts from the skill profile and changes only the sizes, so a refused row cannot be put down
  // to the operation or depth limits.
  Limits none = kSkillLimits;
  none.max_string_bytes = 0;
  none.max_array_elements = 0;
  none.max_map_entries = 0;
  Limits all = kSkillLimits;
  // A check that added one to the limit would wrap round to zero here and refuse everything, and
  // one that took the difference in a signed type could go wrong in the same way.
  all.max_string_bytes = UINT64_MAX;
  all.max_array_elements = UINT64_MAX;
  all.max_map_entries = UINT64_MAX;
  for (const Case& c : cases) {
    auto refused = run(none, c.source);
    EXPECT_EQ(refused.has_value(), c.at_none == nullptr) << c.source;
    if (!refused && c.at_none != nullptr) {
      EXPECT_EQ(refused.error().message, c.at_none) << c.source;
    }
    EXPECT_TRUE(run(all, c.source)) << c.source;
  }
}

TEST(ScriptLimits, TheOperationLimitStopsAtItsNumber) {
  const std::string source = "let n = 0; while n < 20 { n += 1; } n";
  // Measures what the script needs with operations to spare, so the test holds no count of its own
  // that would have to follow changes in counting.
  Engine counting(Limits{1000000, 16, 64, 32, 8192, 1024, 256});
  ASSERT_TRUE(counting.run(*counting.compile(source), {}));
  const std::uint64_t needed = counting.operations();
  // Twenty turns have to cost more than twenty operations. A counter that stood still would
  // otherwise make the limits below meaningless.
  ASSERT_GT(needed, 20U);
  for (const Limits& base : {kSkillLimits, kSelectionLimits}) {
    Limits limits = base;
    limits.max_operations = needed;
    EXPECT_TRUE(run(limits, source));
    // One fewer than needed must fail, so the limit is met exactly at its number and not a step
    // later.
    limits.max_operations = needed - 1;
    EXPECT_FALSE(run(limits, source));
  }
  Engine endless(kSkillLimits);
  auto result = endless.run(*endless.compile("loop {}"), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Execution);
  // The operation that passes the limit is counted before the run is stopped, which is why the
  // count ends one above it.
  EXPECT_EQ(endless.operations(), kSkillLimits.max_operations + 1);
}

// The limit holds at its extremes: none allowed stops the first step, and
// the largest count there is stops nothing.
TEST(ScriptLimits, TheOperationLimitHoldsAtItsExtremes) {
  struct Case {
    std::uint64_t limit;
    const char* source;
    bool runs;
    std::uint64_t operations;
  };
  // The rows below hold pointers into this text, so it has to outlive them and stay unchanged.
  const std::string loop = "let n = 0; while n < 20 { n += 1; } n";
  Engine counting(Limits{1000000, 16, 64, 32, 8192, 1024, 256});
  ASSERT_TRUE(counting.run(*counting.compile(loop), {}));
  const std::uint64_t needed = counting.operations();
  // With a limit of 0 the literal 1 is counted and then refused, leaving 1. With a limit of 1 it
  // runs, while "1; 2" stops at its second operation and leaves 2. The two largest limits run the
  // loop to its end: a check made against the limit plus one would wrap to zero at UINT64_MAX and
  // stop the run at once.
  for (const Case& c : {
           Case{0, "1", false, 1},
           Case{1, "1", true, 1},
           Case{1, "1; 2", false, 2},
           Case{2, "1; 2", true, 2},
           Case{UINT64_MAX - 1, loop.c_str(), true, needed},
           Case{UINT64_MAX, loop.c_str(), true, needed},
       }) {
    Limits limits = kSkillLimits;
    limits.max_operations = c.limit;
    Engine engine(limits);
    auto value = engine.run(*engine.compile(c.source), {});
    EXPECT_EQ(value.has_value(), c.runs) << c.limit << ": " << c.source;
    if (!value) {
      EXPECT_EQ(value.error().message, "too many operations") << c.source;
    }
    EXPECT_EQ(engine.operations(), c.operations) << c.limit << ": " << c.source;
  }
}

TEST(ScriptLimits, TheProgressCallbackSeesEveryOperationAndMayStop) {
  Engine engine(kSkillLimits);
  std::vector<std::uint64_t> seen;
  engine.on_progress([&](std::uint64_t n) {
    seen.push_back(n);
    // Returning false asks the run to stop. That first happens at n = 50, and the call that says
    // so has already stored its number, so 50 are seen and not 49.
    return n < 50;
  });
  auto result = engine.run(*engine.compile("let n = 0; loop { n += 1; }"), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Execution);
  ASSERT_EQ(seen.size(), 50U);
  // Numbers without a gap from 1 show that no operation goes unreported, including those that a
  // faster path might count several at a time.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);
  // An empty callback takes the callback away: the run goes on to its limit.
  engine.on_progress(ProgressCallback{});
  result = engine.run(*engine.compile("let n = 0; loop { n += 1; }"), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "too many operations");
  EXPECT_EQ(seen.size(), 50U);
}

// A callable given through a view is called as a callback is, and either
// form given later replaces the other.
TEST(ScriptLimits, AProgressViewSeesEveryOperationAndMayStop) {
  Engine engine(kSkillLimits);
  auto program = engine.compile("let n = 0; loop { n += 1; if n == 100 { break; } } n");
  ASSERT_TRUE(program);
  std::vector<std::uint64_t> seen;
  // Takes its argument by const reference where the callback above takes it by value, so the view
  // has to accept a callable whose parameter is not spelled the same. It is a named variable that
  // outlives the runs using it.
  auto record = [&seen](const std::uint64_t& n) {
    seen.push_back(n);
    return n < 50;
  };
  engine.on_progress(ProgressView(record));
  auto stopped = engine.run(*program, {});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "stopped");
  ASSERT_EQ(seen.size(), 50U);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);

  // Clearing with an empty callback takes a view away too. The same program then runs through to
  // 100, and nothing more is recorded.
  engine.on_progress(ProgressCallback{});
  auto unwatched = engine.run(*program, {});
  ASSERT_TRUE(unwatched);
  EXPECT_EQ(*unwatched, Value(std::int64_t{100}));
  EXPECT_EQ(seen.size(), 50U);

  std::uint64_t calls = 0;
  // Stops by its own tally and not by the number passed in: the seventh call returns false and has
  // to be the last one.
  engine.on_progress([&calls](std::uint64_t) { return ++calls < 7; });
  EXPECT_FALSE(engine.run(*program, {}));
  EXPECT_EQ(calls, 7U);
  auto count = [&calls](std::uint64_t n) {
    calls = n;
    return true;
  };
  engine.on_progress(ProgressView(count));
  ASSERT_TRUE(engine.run(*program, {}));
  // The view stores the latest number it was given, so equality means that it was also called for
  // the run's final operation.
  EXPECT_EQ(calls, engine.operations());
}

TEST(ScriptLimits, ExpressionNestingIsBoundedAtTopLevelAndInFunctions) {
  // One statement level and one expression level wrap the parentheses.
  const auto nested = [](std::uint32_t parens) {
    return repeat("(", parens) + "1" + repeat(")", parens);
  };
  for (const Limits& limits : {kSkillLimits, kSelectionLimits}) {
    // With a limit of 64 this allows 62 parentheses, and 63 are refused. The failure is a Parse
    // one, so the script is turned away before anything is evaluated.
    const std::uint32_t top = limits.max_expr_depth - 2;
    EXPECT_TRUE(run(limits, nested(top)));
    auto deep = run(limits, nested(top + 1));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().kind, ErrorKind::Parse);
    // Inside a function the body's block adds one more level.
    const std::uint32_t inner = limits.max_function_expr_depth - 3;
    EXPECT_TRUE(run(limits, "fn f() { " + nested(inner) + " } f()"));
    EXPECT_FALSE(run(limits, "fn f() { " + nested(inner + 1) + " } f()"));
  }
  // Long chains count too, so no source nests the evaluator deeper than the limit.
  EXPECT_FALSE(run(kSkillLimits, "1" + repeat(" + 1", 200)));
  EXPECT_FALSE(run(kSkillLimits, "let a = [1]; a" + repeat("[0]", 200)));
  EXPECT_FALSE(run(kSkillLimits, repeat("!", 200) + "true"));
}

TEST(ScriptLimits, GrowingBuiltinsRefuseBeforeBuilding) {
  // The loops have no end of their own, and each turn builds on the size the last one reached.
  // With s = s + s the text starts at 2 bytes, meets 8192 after twelve doublings and passes it at
  // the thirteenth. Growth like this needs few operations, so the operation limit alone would let
  // memory run out first.
  for (const char* source : {
           "let s = \"ab\"; loop { s.replace(\"\", s); }",
           "let s = \"ab\"; loop { s = s + s; }",
           "let a = [1]; loop { a = a + a; }",
           "let a = [1]; loop { a += a; }",
           "let a = []; loop { a = [a, a]; }",
           "let m = #{}; loop { m = #{a: m, b: m}; }",
           "let s = \""
           "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
           "\"; "
           "loop { s += s; s.split(\"\"); }",
           "let s = \"ab\"; loop { s.pad(s.len() * 2, s); }",
           "let a = [1]; loop { a.pad(a.len() * 2, a); }",
       }) {
    auto value = run(kSkillLimits, source);
    ASSERT_FALSE(value) << source;
    // The message must be some other failure than the operation limit, which shows that a size
    // check ended the loop. Which size was passed depends on the row, so it is not named.
    EXPECT_NE(value.error().message, "too many operations") << source;
  }
}

// Containment, switch, do loops, throw, powers and shifts, back-tick
// strings, character literals and the further string and array
// functions.
TEST(ScriptLanguage, FurtherConstructsAndBuiltinsComputeTheirValues) {
  struct Case {
    std::string source;
    Value expected;
  };
  // Builds arrays of mixed types, for which ints and strings do not serve.
  const auto values = [](std::vector<Value> items) { return Value(Elements(std::move(items))); };
  // Powers group from the right, so 2 ** 3 ** 2 is 2 ** 9 = 512, and the minus of -2 ** 2 belongs
  // to the literal, giving 4. Shifts bind tighter than addition: 1 + 2 << 1 is 1 + 4. A negative
  // count shifts the other way, so 4 >> -1 is 8. A switch tells 1 from 1.0 although == does not,
  // and gives the unit when no case fits. continue in a do loop goes on to the condition. A
  // back-tick string drops a line break right after its opening mark. Padding adds whole pieces
  // and may overshoot, as жabab does.
  const Case cases[] = {
      {"2 in [1, 2, 3]", Value(true)},
      {"[4 in [1, 2], \"b\" in \"abc\", 'z' in \"abc\", 3 in 1..4, 4 in 1..4]",
       values({Value(false), Value(true), Value(false), Value(true), Value(false)})},
      {"1 + 1 in [2] == true", Value(true)},
      {"switch 3 { 1 => \"one\", 2 | 3 => \"few\", _ => \"many\" }", Value("few")},
      {"[switch 15 { 0..10 => 1, 10..=20 => 2, _ => 3 }, switch 20 { 0..20 => 1, _ => 3 }]",
       ints({2, 3})},
      {"let n = 5; switch n { 5 if n > 9 => \"big\", 5 => \"five\", _ => \"other\" }",
       Value("five")},
      {"switch \"b\" { \"a\" => 1 }", Value()},
      {"switch 1.0 { 1 => \"integer\", 1.0 => \"float\" }", Value("float")},
      {"switch 'x' { 'x' => 1, _ => 2 }", Value(std::int64_t{1})},
      {"let t = 0; switch 2 { 2 => { t = 5; } } t + 1", Value(std::int64_t{6})},
      {"let n = 0; do { n += 1; } while n < 3; n", Value(std::int64_t{3})},
      {"let n = 10; do { n += 1; } until true; n", Value(std::int64_t{11})},
      {"let n = 0; do { n += 1; if n == 5 { break; } } while true; n", Value(std::int64_t{5})},
      {"let n = 0; do { n += 1; if n < 3 { continue; } n += 10; } until n > 10; n",
       Value(std::int64_t{13})},
      {"[2 ** 10, 2 ** 3 ** 2, -2 ** 2, (-1) ** 3, (-1) ** 4, 0 ** 0, 1 << 4, 256 >> 2, "
       "-16 >> 2, 1 << -1, 4 >> -1, 1 + 2 << 1, 1 << 63]",
       ints({1024, 512, 4, -1, 1, 1, 16, 64, -4, 0, 8, 5, INT64_MIN})},
      {"[2.0 ** 0.5 > 1.41, 2 ** 0.5 < 1.42, 4.0 ** 2 == 16.0]",
       values({Value(true), Value(true), Value(true)})},
      {"let x = 3; x **= 2; x <<= 1; x >>= 2; x", Value(std::int64_t{4})},
      {"let name = \"Кова\"; let n = 2; `Привет, ${name}! ${n + 1} ${[1, 2]} ${()}.`",
       Value("Привет, Кова! 3 [1, 2] .")},
      {"`a``b${ `in${1}` }c`", Value("a`bin1c")},
      {"`\nline\n two`", Value("line\n two")},
      {"`${ #{a: 1}.a }${ { 2 } }\\n${\"}\"}`", Value("12\\n}")},
      {"``", Value("")},
      {"['a', '\\n', 'ж', '\\u{1F600}', '\\'']",
       strings({"a", "\n", "ж", "\xF0\x9F\x98\x80", "'"})},
      {"[\"abc\".contains('b'), \"abc\".index_of('c')]",
       values({Value(true), Value(std::int64_t{2})})},
      {"[abs(-5), abs(5), 7.abs()]", ints({5, 5, 7})},
      {"abs(-2.5)", Value(2.5)},
      {"let a = [3, 1, 2]; a.sort(); let s = [\"b\", \"a\", \"ab\"]; s.sort(); "
       "let f = [2.5, -1.0]; f.sort(); let e = []; e.sort(); [a, s, f, e]",
       values({ints({1, 2, 3}), strings({"a", "ab", "b"}), values({Value(-1.0), Value(2.5)}),
               ints({})})},
      {"let a = [1]; a.pad(3, 0); a.pad(2, 9); let s = \"ab\"; s.pad(5, \"-\"); "
       "let t = \"ж\"; t.pad(4, \"ab\"); [a, s, t]",
       values({ints({1, 0, 0}), Value("ab---"), Value("жabab")})},
      {"let a = [1, 2, 3]; a.truncate(1); let b = [1]; b.truncate(5); let s = \"привет\"; "
       "s.truncate(3); let z = \"ab\"; z.truncate(-1); [a, b, s, z]",
       values({ints({1}), ints({1}), Value("при"), Value("")})},
      {"let s = \"a-b--c\"; s.remove(\"-\"); let t = \"жXжX\"; t.remove('X'); "
       "let a = [1, 2]; [s, t, a.remove(0), a]",
       values({Value("abc"), Value("жж"), Value(std::int64_t{1}), ints({2})})},
      {"[\"да!\".chars(), \"\".chars()]", values({strings({"д", "а", "!"}), strings({})})},
      {"let a = [1, 2, 3, 4]; [a.extract(1), a.extract(1, 2), a.extract(-1), a.extract(1..3), "
       "a.extract(1..=3), a.extract(5), a.extract(0, 0), a]",
       values({ints({2, 3, 4}), ints({2, 3}), ints({4}), ints({2, 3}), ints({2, 3, 4}), ints({}),
               ints({}), ints({1, 2, 3, 4})})},
  };
  for (const Case& c : cases) {
    auto value = run(kSkillLimits, c.source);
    ASSERT_TRUE(value) << c.source << ": " << value.error().message;
    EXPECT_EQ(*value, c.expected) << c.source;
  }
}

TEST(ScriptLanguage, FurtherConstructsFailWithTheirKindAndText) {
  std::string nested_templates = "1";
  // Each turn wraps the text in three opening bytes, so seventeen levels open at bytes 0, 3, 6 and
  // so on. The seventeenth stands at 16 * 3 = 48, the place the failure names.
  for (int i = 0; i < 17; ++i) nested_templates = "`${" + nested_templates + "}`";
  struct Case {
    std::string source;
    ErrorKind kind;
    std::string message;
  };
  // A thrown value becomes the failure's message as text, so [1] reads as it would in a string and
  // a bare throw leaves the message empty. 2 ** 63 is one past the largest integer. Padding checks
  // both sizes: 1025 elements pass the array limit, while 600 elements fit it and fail because the
  // strings in them add up past the byte limit. Two texts of 5000 bytes are each allowed, but the
  // template joining them is not. The mistakes in a switch are found while compiling and name
  // their place.
  const Case cases[] = {
      {"throw;", ErrorKind::Execution, ""},
      {"throw \"нет связи\"; 1", ErrorKind::Execution, "нет связи"},
      {"throw `код ${40 + 2}`;", ErrorKind::Execution, "код 42"},
      {"fn f() { throw [1]; } f()", ErrorKind::Execution, "[1]"},
      {"2 ** -1", ErrorKind::Execution, "negative exponent"},
      {"2 ** 63", ErrorKind::Execution, "overflow"},
      {"1 << 64", ErrorKind::Execution, "shift out of range"},
      {"1 >> -64", ErrorKind::Execution, "shift out of range"},
      {"1.5 << 1", ErrorKind::Execution, "no operator for f64 and i64"},
      {"abs(-9223372036854775807 - 1)", ErrorKind::Execution, "overflow"},
      {"[1, \"a\"].sort()", ErrorKind::Execution, "cannot sort elements of different types"},
      {"[[1]].sort()", ErrorKind::Execution, "cannot sort these elements"},
      {"let a = [1]; a.pad(1025, 0)", ErrorKind::Execution, "array too large"},
      {"let a = []; a.pad(600, \"xxxxxxxxxxxxxxxxxxxx\")", ErrorKind::Execution, "string too long"},
      {"let s = \"\"; s.pad(9000, \"x\")", ErrorKind::Execution, "string too long"},
      {"let s = \"\"; s.pad(5000, \"x\"); `${s}${s}`", ErrorKind::Execution, "string too long"},
      {"do { } while 1;", ErrorKind::Execution, "a condition must be a boolean"},
      {"switch 1 { _ => 1, 2 => 2 }", ErrorKind::Parse,
       "the default case must be the last at byte 19"},
      {"switch 1 { x => 1 }", ErrorKind::Parse, "a case must be a literal at byte 13"},
      {"switch 1 { 1.5..2 => 1 }", ErrorKind::Parse, "a range case needs integers at byte 18"},
      {"do { } loop;", ErrorKind::Parse, "expected 'while' or 'until' at byte 7"},
      {nested_templates, ErrorKind::Parse, "strings nested too deeply at byte 48"},
  };
  for (const Case& c : cases) {
    auto value = run(kSkillLimits, c.source);
    ASSERT_FALSE(value) << c.source;
    EXPECT_EQ(value.error().kind, c.kind) << c.source;
    EXPECT_EQ(value.error().message, c.message) << c.source;
  }
  // A loop of each new form is counted as every other: one that never
  // ends stops at the operation limit.
  for (const char* source : {"do { } while true;", "do { } until false;",
                             "let n = 0; do { n = switch n { 0 => 1, _ => 0 }; } while true;"}) {
    Engine engine(kSkillLimits);
    auto program = engine.compile(source);
    ASSERT_TRUE(program) << source << ": " << program.error().message;
    auto value = engine.run(*program, {});
    ASSERT_FALSE(value) << source;
    EXPECT_EQ(value.error().message, "too many operations") << source;
    // As for other loops, the operation that goes past the limit is the last one counted, even
    // though these bodies hold nothing or next to nothing.
    EXPECT_EQ(engine.operations(), kSkillLimits.max_operations + 1) << source;
  }
}

// Function values name a function of the script or a closure; a closure
// takes copies of the variables it uses where it is made, and sees no
// others, as a function sees none.
TEST(ScriptLanguage, FunctionValuesAndClosuresComputeTheirValues) {
  struct Case {
    std::string source;
    Value expected;
  };
  const auto values = [](std::vector<Value> items) { return Value(Elements(std::move(items))); };
  // With n = 1 when f is made, setting n = 2 later changes nothing for f, which gives 1. A closure
  // that changes its copy starts again from the captured value, so n += 5 gives 6 on both calls
  // and the outer n stays 1. A comparer answers with the sign of an integer, and equal elements
  // keep their order: among the pairs, b stays before d and a before c. sort(a, ...) as a function
  // sorts a copy. Without a starting value reduce begins with the unit, which the closure has to
  // handle.
  const Case cases[] = {
      {"fn double(x) { x * 2 } let f = Fn(\"double\"); [f.call(4), call(f, 5), type_of(f), "
       "is_def_fn(\"double\", 1), is_def_fn(\"double\", 2), is_def_fn(\"none\", 0), "
       "f == Fn(\"double\")]",
       values({Value(std::int64_t{8}), Value(std::int64_t{10}), Value("Fn"), Value(true),
               Value(false), Value(false), Value(true)})},
      {"let add = |a, b| a + b; let f = || 42; [add.call(2, 3), f.call()]", ints({5, 42})},
      {"[1, 2, 3].map(|x| x * x)", ints({1, 4, 9})},
      {"fn inc(x) { x + 1 } [1, 2].map(Fn(\"inc\"))", ints({2, 3})},
      {"[1, 2, 3, 4].filter(|x| x % 2 == 0)", ints({2, 4})},
      {"[1, 2, 3].reduce(|sum, x| sum + x, 10)", Value(std::int64_t{16})},
      {"[1, 2, 3, 4].reduce(|acc, x| if acc == () { x } else { acc * x })",
       Value(std::int64_t{24})},
      {"let a = [3, 1, 2, 5, 4]; a.sort(|x, y| y - x); a", ints({5, 4, 3, 2, 1})},
      {"let a = [[2, \"a\"], [1, \"b\"], [2, \"c\"], [1, \"d\"], [0, \"e\"]]; "
       "a.sort(|x, y| x[0] - y[0]); a.map(|p| p[1])",
       strings({"e", "b", "d", "a", "c"})},
      {"let m = #{a: [3, 1, 2]}; m.a.sort(|x, y| x - y); m.a", ints({1, 2, 3})},
      {"let a = [2, 1]; sort(a, |x, y| x - y); a", ints({2, 1})},
      {"let fs = [|x| x + 1, |x| x * 10]; fs.map(|f| f.call(5))", ints({6, 50})},
      {"let make = |n| |x| x + n; make.call(1).call(41)", Value(std::int64_t{42})},
      {"let n = 1; let f = || n; n = 2; [f.call(), n]", ints({1, 2})},
      {"let a = []; for i in 0..1024 { a.push(i); } let m = #{k: a}; let f = |x| a.len() + "
       "m.k.len() + x; f.call(1)",
       Value(std::int64_t{2049})},
      {"let n = 1; let f = || { n += 5; n }; [f.call(), f.call(), n]", ints({6, 6, 1})},
      {"let base = 10; let k = 2; [1, 2].map(|x| { let y = x * k; y + base })", ints({12, 14})},
      {"let fs = []; for i in 0..3 { fs.push(|x| x + i); } fs.map(|f| f.call(10))",
       ints({10, 11, 12})},
      {"`${|x| x}`", Value("Fn")},
      {"fn f() {} let g = || 1; get_fn_metadata_list().len()", Value(std::int64_t{1})},
  };
  for (const Case& c : cases) {
    auto value = run(kSkillLimits, c.source);
    ASSERT_TRUE(value) << c.source << ": " << value.error().message;
    EXPECT_EQ(*value, c.expected) << c.source;
  }
}

TEST(ScriptLanguage, FunctionValuesFailWithinTheLimits) {
  // Each level takes three bytes, so the failure at byte 51 names the eighteenth closure. The text
  // is built by repetition, and the levels beyond that one are not reached.
  std::string nested_closures = repeat("|| ", 40) + "1";
  struct Case {
    std::string source;
    ErrorKind kind;
    std::string message;
  };
  // Captured copies count towards the sizes: s and t are 5000 bytes each, and a closure holding
  // both passes the byte limit. So do the results of map, where 1024 texts of nine bytes make
  // 9216. A function value that calls itself without end is stopped by the nesting of calls, and
  // an endless loop inside a closure by the operation limit of the run around it. A captured
  // variable is looked up when the closure is made, so secret fails although f is not called.
  const Case cases[] = {
      {"Fn(\"missing\")", ErrorKind::Execution, "function not found: missing"},
      {"let f = |x| x; f.call()", ErrorKind::Execution, "function not found for a function value"},
      {"let f = || secret;", ErrorKind::Execution, "variable not found: secret"},
      {"fn g() { || subject } g()", ErrorKind::Execution, "variable not found: subject"},
      {"for i in 0..1025 { let f = || i; }", ErrorKind::Execution, "too many closures"},
      {"let s = \"\"; s.pad(5000, \"x\"); let t = s; let f = || s + t;", ErrorKind::Execution,
       "string too long"},
      {"[1].filter(|x| 1)", ErrorKind::Execution, "a filter must give a boolean"},
      {"[2, 1].sort(|x, y| \"a\")", ErrorKind::Execution, "a comparer must give an integer"},
      {"const c = [2, 1]; c.sort(|x, y| x - y);", ErrorKind::Execution,
       "cannot change a constant: c"},
      {"let f = |g| g.call(g); f.call(f)", ErrorKind::Execution, "functions nested too deeply"},
      {"let a = []; for i in 0..1024 { a.push(i); } a.map(|x| \"123456789\")", ErrorKind::Execution,
       "string too long"},
      {"[1].map(|x| { loop {} })", ErrorKind::Execution, "too many operations"},
      {"|x, x| x", ErrorKind::Parse, "duplicate parameter at byte 4"},
      {"|x x", ErrorKind::Parse, "expected '|' at byte 3"},
      {"Fn", ErrorKind::Parse, "expected '(' at byte 2"},
      {nested_closures, ErrorKind::Parse, "expression nested too deeply at byte 51"},
  };
  for (const Case& c : cases) {
    auto value = run(kSkillLimits, c.source);
    ASSERT_FALSE(value) << c.source;
    EXPECT_EQ(value.error().kind, c.kind) << c.source;
    EXPECT_EQ(value.error().message, c.message) << c.source;
  }
  // Calls through function values count as every other call.
  for (const char* source :
       {"let f = |x| x; loop { [1, 2].map(f); }", "loop { [3, 1, 2].sort(|x, y| x - y); }"}) {
    Engine engine(kSkillLimits);
    auto program = engine.compile(source);
    ASSERT_TRUE(program) << source << ": " << program.error().message;
    auto value = engine.run(*program, {});
    ASSERT_FALSE(value) << source;
    EXPECT_EQ(value.error().message, "too many operations") << source;
    EXPECT_EQ(engine.operations(), kSkillLimits.max_operations + 1) << source;
  }
}

// The standard string, array, range, arithmetic and logic functions and
// operators, one row each, with the values their documentation gives:
// positions count from the end when negative, a missing position gives
// the unit or changes nothing.
TEST(ScriptLanguage, StandardFunctionsGiveTheirDocumentedValues) {
  struct Case {
    std::string source;
    // Rows often collect the receiver and the results in one array, so both what a function
    // returns and what it leaves behind are compared.
    Value expected;
  };
  const auto values = [](std::vector<Value> items) { return Value(Elements(std::move(items))); };
  const auto i64 = [](std::int64_t n) { return Value(n); };
  // Functions that split an array differ in which part they return. drain(1, 2) takes 2 and 3 out
  // and returns them; retain(1, 2) keeps those two and returns the rest. chop(3) keeps the last
  // three. dedup drops only equal neighbours, so the later 1 stays, and with a function it
  // compares with the last element kept: from 1, 2, 5, 6, 10 that leaves 1, 5, 10. A search
  // includes its starting position. & evaluates both sides, unlike &&, so n becomes 1.
  const Case cases[] = {
      // Strings.
      {"\"Привет\".bytes()", i64(12)},
      {"\"да!\".to_chars()", strings({"д", "а", "!"})},
      {"let s = \"Привет\"; [s.get(0), s.get(-1), s.get(6), s.get(-7)]",
       values({Value("П"), Value("т"), Value(), Value()})},
      {"let s = \"abc\"; s.set(1, \"Ж\"); s.set(-1, 'z'); s.set(3, 'q'); s", Value("aЖz")},
      {"let s = \"a\"; s.append(1); s.append([1, \"b\"]); s.append(\"ц\"); s.append(()); s",
       Value("a1[1, \"b\"]ц")},
      {"let s = \"abвг\"; let p = s.pop(); let e = \"\"; [p, s, e.pop()]",
       values({Value("г"), Value("abв"), Value()})},
      {"let s = \"abвг\"; let t = \"ab\"; let u = \"ab\"; [s.pop(2), s, t.pop(0), t, u.pop(9), u]",
       strings({"вг", "ab", "", "ab", "ab", ""})},
      {"let s = \"abc\"; s.clear(); s", Value("")},
      {"let s = \"John C.\"; s.crop(5); let t = \"C.\"; t.crop(0, 1); let u = \"abcdef\"; "
       "u.crop(-2); let v = \"abc\"; v.crop(1, 0); [s, t, u, v]",
       strings({"C.", "C", "ef", ""})},
      {"let s = \"abcdef\"; s.crop(1..=3); let t = \"abcdef\"; t.crop(-10..2); [s, t]",
       strings({"bcd", "ab"})},
      {"[\"abcdef\".sub_string(1..3), \"abcdef\".sub_string(-5..100)]", strings({"bc", "abcdef"})},
      {"let n = \"Bob C. Davis$$$\"; [n.index_of(\"$$\", 13), n.index_of(\"B\", 1), "
       "n.index_of(\"s\", -4), n.index_of(\"B\", -100), n.index_of(\"$\", 99)]",
       ints({13, -1, 11, 0, -1})},
      {"let s = \"Мир\"; s.make_upper(); let t = \"ДОМ\"; t.make_lower(); [s, t]",
       strings({"МИР", "дом"})},
      {"[\"  a  b\\tc\\n\".split(), \"\".split()]",
       values({strings({"a", "b", "c"}), strings({})})},
      {"[\"abcdef\".split(2), \"abcdef\".split(-2), \"abc\".split(10)]",
       values({strings({"ab", "cdef"}), strings({"abcd", "ef"}), strings({"abc", ""})})},
      {"[\"a,b,c\".split(\",\", 2), \"a,b,c\".split(\",\", 0), \"ab\".split(\"\", 2)]",
       values({strings({"a", "b,c"}), strings({"a,b,c"}), strings({"", "ab"})})},
      {"[\"a,b,c\".split_rev(\",\"), \"a,b,c\".split_rev(\",\", 2), \"ab\".split_rev(\"\")]",
       values({strings({"c", "b", "a"}), strings({"c", "a,b"}), strings({"", "b", "a", ""})})},
      {"[\"hello\".chars(1), \"hello\".chars(-2), \"hello\".chars(1, 2), \"hello\".chars(1, 0)]",
       values(
           {strings({"e", "l", "l", "o"}), strings({"l", "o"}), strings({"e", "l"}), strings({})})},
      {"let s = \"abc\"; [s.len, s.bytes, s.is_empty, s.chars, [1].len, [].is_empty]",
       values({i64(3), i64(3), Value(false), strings({"a", "b", "c"}), i64(1), Value(true)})},
      {"let s = \"a-b-c\"; s -= \"-\"; [s, \"abcb\" - \"b\", \"ab\" - \"\"]",
       strings({"abc", "ac", "ab"})},
      {"let t = []; for c in \"aбв\" { t.push(c); } for c in \"\" { t.push(c); } t",
       strings({"a", "б", "в"})},
      // Arrays.
      {"let a = [1, 2, 3]; [a.get(0), a.get(-1), a.get(3), a.get(-4)]",
       values({i64(1), i64(3), Value(), Value()})},
      {"let a = [1, 2, 3]; a.set(0, 9); a.set(-1, 8); a.set(5, 7); a", ints({9, 2, 8})},
      {"let a = [1]; a.append([2, 3]); a.append(a); a", ints({1, 2, 3, 1, 2, 3})},
      {"let a = [1]; a += 5; a += \"x\"; a += [2]; let m = #{a: [1]}; m.a += 2; [a, m.a]",
       values({values({i64(1), i64(5), Value("x"), i64(2)}), ints({1, 2})})},
      {"let a = [1, 2]; [a.shift(), a, [].shift()]", values({i64(1), ints({2}), Value()})},
      {"let y = [1, 42, 4, 4, 5]; y.chop(3); let z = [1]; z.chop(-1); [y, z]",
       values({ints({4, 4, 5}), ints({})})},
      {"let a = [1, 2, 3, 4]; let b = a.split(1); let c = [1, 2, 3]; let d = c.split(-1); "
       "[a, b, c, d]",
       values({ints({1}), ints({2, 3, 4}), ints({1, 2}), ints({3})})},
      {"let a = [1, 2, 3, 4, 5]; let b = a.drain(1, 2); let c = [1, 2, 3, 4, 5]; "
       "let d = c.drain(1..=2); [a, b, c, d]",
       values({ints({1, 4, 5}), ints({2, 3}), ints({1, 4, 5}), ints({2, 3})})},
      {"let a = [1, 2, 3, 4, 5]; let b = a.retain(1, 2); let c = [1, 2, 3, 4, 5]; "
       "let d = c.retain(3..10); [a, b, c, d]",
       values({ints({2, 3}), ints({1, 4, 5}), ints({4, 5}), ints({1, 2, 3})})},
      {"let a = [42, 123, 99]; a.splice(1..=1, [1, 3, 2]); let b = [1, 2, 3]; "
       "b.splice(1, 0, [9]); [a, b]",
       values({ints({42, 1, 3, 2, 99}), ints({1, 9, 2, 3})})},
      {"let a = [1, 2, 1, 2]; [a.index_of(1, 1), a.index_of(2, -1), a.index_of(1, 9)]",
       ints({2, 3, -1})},
      {"let a = [1, 1, 2, 2, 1, 3, 3]; a.dedup(); a", ints({1, 2, 1, 3})},
      {"[1, 2, 3, 4].extract(-2..3)", ints({1, 2, 3})},
      {"let a = [42, 123, 99]; [a.map(|v, i| v + i), a.filter(|v, i| i == 1)]",
       values({ints({42, 124, 101}), ints({123})})},
      {"let a = [42, 123, 99]; [a.some(|v| v > 50), a.some(|v, i| v < i), a.all(|v| v > 50), "
       "a.all(|v, i| v > i)]",
       values({Value(true), Value(false), Value(false), Value(true)})},
      {"let a = [42, 123, 99]; [a.reduce(|s, v, i| if i == 0 { v } else { s + v }), "
       "a.reduce_rev(|s, v| s + v, 0), a.reduce_rev(|s, v, i| if i == 2 { v } else { s + v })]",
       ints({264, 264, 264})},
      {"let a = [42, 123, 99]; [a.find(|v| v > 50), a.find(|v| v > 500), a.find(|v| v > 50, 2), "
       "a.find_map(|v| if v > 50 { v * 2 })]",
       values({i64(123), Value(), i64(99), i64(246)})},
      {"let a = [42, 123, 99]; [a.index_of(|v| v > 50), a.index_of(|v| v > 50, -1), "
       "a.index_of(|v| v > 500)]",
       ints({1, 2, -1})},
      {"let a = [1, 2, 3, 42, 99]; let d = a.drain(|v| v <= 1); let e = a.drain(|v, i| i >= 3); "
       "[a, d, e]",
       values({ints({2, 3, 42}), ints({1}), ints({99})})},
      {"let a = [1, 2, 3, 42, 99]; let r = a.retain(|v| v > 10); [a, r]",
       values({ints({42, 99}), ints({1, 2, 3})})},
      {"let a = [1, 2, 5, 6, 10]; a.dedup(|kept, next| next - kept == 1); a", ints({1, 5, 10})},
      {"[[1, 2, 3].zip([10, 20], |x, y| x + y), [1, 2].zip([3, 4], |x, y, i| x * y + i)]",
       values({ints({11, 22}), ints({3, 9})})},
      // Ranges.
      {"[range(0, 10, 3), range(10, 0, -3), range(0, 10, -1)]",
       values({ints({0, 3, 6, 9}), ints({10, 7, 4, 1}), ints({})})},
      {"let t = 0; for x in range(1, 7, 2) { t += x; } t", i64(9)},
      // Arithmetic and logic.
      {"[sign(-3), sign(0), sign(7), sign(-2.5), sign(0.0)]", ints({-1, 0, 1, -1, 0})},
      {"[is_zero(0), is_zero(0.5), 3.is_odd(), 4.is_odd, is_even(-2), 0.0.is_zero]",
       values({Value(true), Value(false), Value(true), Value(false), Value(true), Value(true)})},
      {"[min(3, -1), max(3, -1)]", ints({-1, 3})},
      {"[6 & 3, 6 | 3, 6 ^ 3]", ints({2, 7, 5})},
      {"[true & false, true | false, true ^ true, false ^ true]",
       values({Value(false), Value(true), Value(false), Value(true)})},
      {"let x = 6; x &= 3; let y = 6; y |= 1; let z = 6; z ^= 2; let b = true; b &= false; "
       "[x, y, z, b]",
       values({i64(2), i64(7), i64(4), Value(false)})},
      {"let n = 0; let b = false & { n += 1; true }; [b, n]", values({Value(false), i64(1)})},
      {"[42 > \"42\", 42 <= \"42\", \"a\" < 1, 1 < 2.5]",
       values({Value(false), Value(false), Value(false), Value(true)})},
  };
  for (const Case& c : cases) {
    auto value = run(kSkillLimits, c.source);
    ASSERT_TRUE(value) << c.source << ": " << value.error().message;
    EXPECT_EQ(*value, c.expected) << c.source;
  }
}

// The standard functions keep the size limits and fail where their
// arguments cannot be used.
TEST(ScriptLanguage, StandardFunctionsFailWithinTheLimits) {
  struct Case {
    std::string source;
    std::string message;
  };
  // The same number can pass as a range and fail as an array: a for loop may walk 0..1025, but
  // range(0, 1025, 1) builds its elements and is refused. Sizes are in bytes even where a function
  // counts characters, so 5000 of the two-byte ж are 10,000 bytes. Setting one such letter in a
  // full text of 8192 bytes adds a byte and is refused, although the number of characters stays
  // the same. The split on white space finds 1025 words in 2050 characters.
  const Case cases[] = {
      {"range(0, 10, 0)", "a range cannot step by zero"},
      {"range(0, 1025, 1)", "array too large"},
      {"let s = \"abc\"; s.set(0, \"xy\")", "a character is needed"},
      {"let a = []; a.pad(1000, 0); a.append(a)", "array too large"},
      {"let a = []; a.pad(1024, 0); a += 1", "array too large"},
      {"let a = []; a.pad(1000, 0); a.splice(0, 0, a)", "array too large"},
      {"let s = \"\"; s.pad(8000, \"x\"); s.append(s)", "string too long"},
      {"let s = \"\"; s.pad(8192, \"x\"); s.set(0, 'ж')", "string too long"},
      {"let s = \"\"; s.pad(5000, \"ж\"); s.make_upper()", "string too long"},
      {"let s = \"\"; s.pad(1025, \"x\"); s.to_chars()", "array too large"},
      {"let s = \"\"; s.pad(1025, \"x\"); s.split_rev(\"\")", "array too large"},
      {"let s = \"\"; s.pad(2050, \"x \"); s.split()", "array too large"},
      {"[1].some(|v| 1)", "a predicate must give a boolean"},
      {"const c = [1, 2]; c.drain(|v| v == 1)", "cannot change a constant: c"},
      {"1.5 & 1", "no operator for f64 and i64"},
  };
  for (const Case& c : cases) {
    auto value = run(kSkillLimits, c.source);
    ASSERT_FALSE(value) << c.source;
    // All of these are Execution failures: the sources are well formed, and what is wrong shows
    // only with the values at hand.
    EXPECT_EQ(value.error().kind, ErrorKind::Execution) << c.source;
    EXPECT_EQ(value.error().message, c.message) << c.source;
  }
}

}  // namespace script_test
}  // namespace kova::skills::script
