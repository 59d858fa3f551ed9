/*
 * Tests the JSON forms of the relay's wire types in both directions. The reading table runs each
 * text through `from_text` for the type its row names and compares the outcome with "ok" or a part
 * of the error. Later tests check the values read, the exact compact text written, and lists of
 * pins with their error positions. Reading is looser than writing: members may come in another
 * order and a record may be an array, while writing keeps to one form.
 */
#include "kova/relay/wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::relay {
namespace {

// Reduces a read of type T to text, so that the instantiations for different types share one
// signature and fit one table.
template <class T>
std::string read_outcome(std::string_view text) {
  auto read = json::from_text<T>(text);
  return read ? std::string("ok") : read.error().text();
}

// Compact and in declared order, so it serves both as input and as part of the expected output.
const std::string kMember = R"({"device":"d","signing":"s","encryption":"e"})";

// Depth 2 gives `[[]]`; the innermost array is empty.
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(RelayWire, ReadingTable) {
  struct Case {
    std::string_view name;
    // The instantiation put here chooses the type to read.
    std::string (*read)(std::string_view);
    std::string text;
    std::string_view outcome;  // "ok" or a part of the error text
  };
  // Leaves out the braces and `expires`, so that each row adds its own form of that one member.
  const std::string put_fields = R"("recipient":"r","id":"i","enc":"e","ciphertext":"c")";
  // The values before the last are 7: `numbers(3, "256")` gives `[7,7,256]`, so a bad value is met
  // at the last place.
  auto numbers = [](int count, std::string_view last) {
    std::string out = "[";
    for (int i = 0; i + 1 < count; ++i) out += "7,";
    out += last;
    return out + "]";
  };
  // Poll and directory ignore unknown members, while ack refuses them. In array form the kind
  // comes first and the fields follow in declared order, so in `["put","r","i",9,"e","c"]` the 9
  // is `expires`. A member array that is too short reports its length, but one too long reports
  // trailing characters. Version 2 reads and 4294967296, which is 2^32, does not: reading checks
  // the range, not the meaning. Nesting counts objects too: an action and 126 arrays make 127
  // levels, and inside a command one array fewer fits.
  const Case cases[] = {
      {"poll ignores other members", &read_outcome<Action>, R"({"kind":"poll","x":[1,{}]})", "ok"},
      {"directory ignores other members", &read_outcome<Action>, R"({"x":1,"kind":"directory"})",
       "ok"},
      {"ack refuses another member", &read_outcome<Action>, R"({"kind":"ack","ids":[],"x":1})",
       "unknown field `x`"},
      {"kind after the fields", &read_outcome<Action>, R"({"ids":["a"],"kind":"ack"})", "ok"},
      {"kind in another case", &read_outcome<Action>, R"({"kind":"Put"})", "unknown variant"},
      {"kind in capitals", &read_outcome<Action>, R"({"kind":"PUT"})", "unknown variant"},
      {"kind not a string", &read_outcome<Action>, R"({"kind":4})", "invalid type"},
      {"kind twice", &read_outcome<Action>, R"({"kind":"poll","kind":"poll"})",
       "duplicate field `kind`"},
      {"no kind", &read_outcome<Action>, R"({"ids":[]})", "missing field `kind`"},
      {"empty array", &read_outcome<Action>, "[]", "missing field `kind`"},
      {"array form", &read_outcome<Action>, R"(["directory"])", "ok"},
      {"array form with a surplus", &read_outcome<Action>, R"(["directory",1])", "invalid length"},
      {"revoke as an array", &read_outcome<Action>, R"(["revoke",5,"d"])", "ok"},
      {"put as an array", &read_outcome<Action>, R"(["put","r","i",9,"e","c"])", "ok"},
      {"action as a number", &read_outcome<Action>, "7", "invalid type"},
      {"member with a fourth key", &read_outcome<Member>,
       R"({"device":"d","signing":"s","encryption":"e","x":"y"})", "unknown field `x`"},
      {"member key twice", &read_outcome<Member>,
       R"({"device":"d","device":"d","signing":"s","encryption":"e"})", "duplicate field `device`"},
      {"member key missing", &read_outcome<Member>, R"({"device":"d","signing":"s"})",
       "missing field `encryption`"},
      {"member as an array", &read_outcome<Member>, R"(["d","s","e"])", "ok"},
      {"member array too short", &read_outcome<Member>, R"(["d","s"])", "invalid length 2"},
      {"member array too long", &read_outcome<Member>, R"(["d","s","e","f"])",
       "trailing characters"},
      {"member as a string", &read_outcome<Member>, R"("d")", "invalid type"},
      {"number where a string is", &read_outcome<Member>,
       R"({"device":1,"signing":"s","encryption":"e"})", "invalid type"},
      {"trailing white space", &read_outcome<Member>, kMember + " \t\r\n", "ok"},
      {"trailing text", &read_outcome<Member>, kMember + " x", "trailing characters"},
      {"expires with a fraction", &read_outcome<Put>, "{" + put_fields + R"(,"expires":1.5})",
       "invalid type"},
      {"expires with an exponent", &read_outcome<Put>, "{" + put_fields + R"(,"expires":1e3})",
       "invalid type"},
      {"expires as text", &read_outcome<Put>, "{" + put_fields + R"(,"expires":"12"})",
       "invalid type"},
      {"negative expires", &read_outcome<Put>, "{" + put_fields + R"(,"expires":-5})", "ok"},
      {"version above u32", &read_outcome<Command>,
       R"({"version":4294967296,"account":"a","device":"d","nonce":"n","at":1,"action":{"kind":"poll"}})",
       "invalid value"},
      {"version 2", &read_outcome<Command>,
       R"({"version":2,"account":"a","device":"d","nonce":"n","at":1,"action":{"kind":"poll"}})",
       "ok"},
      {"secrets of 32", &read_outcome<Secrets>,
       R"({"signing":)" + numbers(32, "255") + R"(,"encryption":)" + numbers(32, "0") + "}", "ok"},
      {"secrets of 31", &read_outcome<Secrets>,
       R"({"signing":)" + numbers(31, "1") + R"(,"encryption":)" + numbers(32, "0") + "}",
       "invalid length 31"},
      {"secrets of 33", &read_outcome<Secrets>,
       R"({"signing":)" + numbers(33, "1") + R"(,"encryption":)" + numbers(32, "0") + "}",
       "trailing characters"},
      {"secrets with 256", &read_outcome<Secrets>,
       R"({"signing":)" + numbers(32, "256") + R"(,"encryption":)" + numbers(32, "0") + "}",
       "invalid value"},
      {"secrets with -1", &read_outcome<Secrets>,
       R"({"signing":)" + numbers(32, "-1") + R"(,"encryption":)" + numbers(32, "0") + "}",
       "invalid value"},
      {"scope in another case", &read_outcome<EntityKind>, R"("Note")", "unknown variant"},
      {"scope as a unit map", &read_outcome<EntityKind>, R"({"task":null})", "ok"},
      {"scope map with a value", &read_outcome<EntityKind>, R"({"task":0})", "invalid type"},
      {"127 levels", &read_outcome<Action>, R"({"kind":"poll","x":)" + nested_arrays(126) + "}",
       "ok"},
      {"128 levels", &read_outcome<Action>, R"({"kind":"poll","x":)" + nested_arrays(127) + "}",
       "recursion limit exceeded"},
      {"127 levels in a command", &read_outcome<Command>,
       R"({"version":1,"account":"a","device":"d","nonce":"n","at":1,"action":{"kind":"poll","x":)" +
           nested_arrays(125) + "}}",
       "ok"},
      {"128 levels in a command", &read_outcome<Command>,
       R"({"version":1,"account":"a","device":"d","nonce":"n","at":1,"action":{"kind":"poll","x":)" +
           nested_arrays(126) + "}}",
       "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    const std::string outcome = c.read(c.text);
    // Success must match whole; an error is matched by a part of its text, because the full text
    // also holds a position.
    if (c.outcome == "ok") {
      EXPECT_EQ(outcome, "ok") << c.name;
    } else {
      EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.name << ": " << outcome;
    }
  }
}

TEST(RelayWire, ReadValuesComeOutAsWritten) {
  // The ids come before the kind, so the reader meets them before it knows which action they
  // belong to.
  EXPECT_EQ(json::from_text<Action>(R"({"ids":["a","b"],"kind":"ack"})")->v,
            (Action{action::Ack{{"a", "b"}}}.v));
  // By position, 5 is the revision and "d" the device.
  EXPECT_EQ(json::from_text<Action>(R"(["revoke",5,"d"])")->v, (Action{action::Revoke{5, "d"}}.v));
  EXPECT_EQ(json::from_text<Action>(R"(["put","r","i",9,"e","c"])")->v,
            (Action{Put{"r", "i", 9, "e", "c"}}.v));

  // Any UUID text form is read and written back canonical.
  for (std::string_view author :
       {"0123ABCD-89AB-CDEF-0123-456789ABCDEF", "{0123abcd-89ab-cdef-0123-456789abcdef}",
        "urn:uuid:0123abcd-89ab-cdef-0123-456789abcdef", "0123abcd89abcdef0123456789abcdef"}) {
    const std::string text = R"({"member":)" + kMember + R"(,"sync_author":")" +
                             std::string(author) + R"(","scopes":["note","task"]})";
    auto pin = json::from_text<PeerPin>(text);
    // Stops before a failed result would be dereferenced.
    ASSERT_TRUE(pin) << author << ": " << pin.error().text();
    // The four spellings name one UUID, so each must be written as the same lower-case, hyphenated
    // text.
    EXPECT_EQ(
        json::to_json(*pin),
        R"({"member":)" + kMember +
            R"(,"sync_author":"0123abcd-89ab-cdef-0123-456789abcdef","scopes":["note","task"]})")
        << author;
  }
  // 36 characters, as long as the hyphenated form, but grouped 8-8-4-13 with 33 digits, so a check
  // of the length alone would accept it.
  const std::string bad_uuid =
      R"({"member":)" + kMember +
      R"(,"sync_author":"0123abcd-89abcdef-0123-456789abcdef0","scopes":[]})";
  EXPECT_FALSE(json::from_text<PeerPin>(bad_uuid));
}

TEST(RelayWire, WritesCompactInDeclaredOrder) {
  // Each value is turned into text while the table is built, so one loop can compare rows of
  // different types.
  struct Case {
    std::string_view name;
    std::string written;
    std::string_view expected;
  };
  Secrets secrets;
  secrets.signing.fill(1);
  secrets.encryption.fill(255);
  // The first number is put in by hand and the loop adds 31 more, each with its comma, to make the
  // 32 decimal numbers.
  std::string secrets_text = R"({"signing":[1)";
  for (int i = 1; i < 32; ++i) secrets_text += ",1";
  secrets_text += R"(],"encryption":[255)";
  for (int i = 1; i < 32; ++i) secrets_text += ",255";
  secrets_text += "]}";

  const Member member{"d", "s", "e"};
  const Case cases[] = {
      {"directory command",
       json::to_json(Command{1, "a", "d", "n", -3, Action{action::Directory{}}}),
       R"({"version":1,"account":"a","device":"d","nonce":"n","at":-3,"action":{"kind":"directory"}})"},
      {"poll", json::to_json(Action{action::Poll{}}), R"({"kind":"poll"})"},
      {"empty ack", json::to_json(Action{action::Ack{}}), R"({"kind":"ack","ids":[]})"},
      {"put action", json::to_json(Action{Put{"r", "i", 9, "e", "c"}}),
       R"({"kind":"put","recipient":"r","id":"i","expires":9,"enc":"e","ciphertext":"c"})"},
      {"bootstrap", json::to_json(Action{action::Bootstrap{member, "k"}}),
       R"({"kind":"bootstrap","member":{"device":"d","signing":"s","encryption":"e"},"recovery":"k"})"},
      {"add", json::to_json(Action{action::Add{7, member}}),
       R"({"kind":"add","revision":7,"member":{"device":"d","signing":"s","encryption":"e"}})"},
      {"revoke", json::to_json(Action{action::Revoke{7, "x"}}),
       R"({"kind":"revoke","revision":7,"device":"x"})"},
      {"escapes", json::to_json(Member{"a\nb\x01\x1f\"\\/", "\b\t\f\r", "\xc3\xa9"}),
       "{\"device\":\"a\\nb\\u0001\\u001f\\\"\\\\/\",\"signing\":\"\\b\\t\\f\\r\","
       "\"encryption\":\"\xc3\xa9\"}"},
      {"pair code", json::to_json(PairCode{1, "a", member, "u"}),
       R"({"version":1,"account":"a","member":{"device":"d","signing":"s","encryption":"e"},"sync_author":"u"})"},
      {"secrets", json::to_json(secrets), secrets_text},
      {"signed request", json::to_json(SignedRequest{"p", "s"}),
       R"({"payload":"p","signature":"s"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;

  EXPECT_EQ(write_pins({}), "[]");
  const std::vector<PeerPin> pins = {
      PeerPin{member, contracts::Uuid({1}), {EntityKind::MailDraft, EntityKind::Task}}};
  // The list read back must equal the one written, including the order of the scopes.
  EXPECT_EQ(read_pins(write_pins(pins)), pins);
  // An unknown member is refused here, while the array form below is taken by position.
  EXPECT_FALSE(json::from_text<SignedRequest>(R"({"payload":"p","signature":"s","x":1})"));
  EXPECT_TRUE(json::from_text<SignedRequest>(R"(["p","s"])"));
}

// A text that is not an array, or whose first element is not a record's
// object or array, is refused before the list reader runs, with the error
// that reader gives, position included; the others it reads.
TEST(RelayWire, PinsRefuseOtherValuesAsTheListReaderDoes) {
  // Holds the whole error text, not a part as in ReadingTable, so that wording and position are
  // both fixed.
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"member":{}})", "invalid type: map, expected a sequence at line 1 column 0"},
      {"\n  {\"a\":1}", "invalid type: map, expected a sequence at line 2 column 2"},
      {R"("pins")", "invalid type: string \"pins\", expected a sequence at line 1 column 6"},
      {R"( "bad \u00")", "invalid escape at line 1 column 11"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"-0", "invalid type: floating point `-0.0`, expected a sequence at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n", "EOF while parsing a value at line 2 column 0"},
      {"}", "expected value at line 1 column 1"},
      // An element that is neither an object nor an array.
      {R"(["1",{"a":1}])",
       "invalid type: string \"1\", expected struct PeerPin at line 1 column 4"},
      {"[ 7 ]", "invalid type: integer `7`, expected struct PeerPin at line 1 column 3"},
      {"[\n null", "invalid type: null, expected struct PeerPin at line 2 column 5"},
      {R"(["\u00"])", "invalid escape at line 1 column 7"},
      {"[,]", "expected value at line 1 column 2"},
      {"[  ", "EOF while parsing a list at line 1 column 3"},
      // The others go to the list reader.
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[[]]", "invalid length 0, expected struct PeerPin with 3 elements at line 1 column 3"},
      {"[{}]", "missing field `member` at line 1 column 3"},
      {"[] x", "trailing characters at line 1 column 4"},
  };
  for (const Case& c : cases) {
    const auto read = read_pins(c.text);
    // A text that reads has no error to compare, so the test stops there.
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().text(), c.error) << c.text;
  }
  // White space around the list is allowed, and an empty list is a valid result, not an error.
  EXPECT_EQ(read_pins(" [] "), std::vector<PeerPin>{});
}

}  // namespace
}  // namespace kova::relay
