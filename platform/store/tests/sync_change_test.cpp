// The change record's JSON form, the rules of a change, recording changes
// with their heads, the sync part of admission, and the start-up check of
// the log, on real store files.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/json/day.h"
#include "kova/json/api.h"
#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"
#include "kova/json/value.h"
#include "kova/store/admission.h"
#include "kova/store/integrity.h"
#include "kova/store/sync.h"
#include "sync_test_support.h"

namespace kova::store::testing {
namespace {

using sync::Change;
using sync::Entity;
using sync::SyncEntityKind;

// The first argument of fixed_id shows as the leading byte and the second as the trailing one, so
// this id is written 0e000000-0000-4000-8000-000000000001. Texts and SQL further down spell such
// ids out by hand.
const Entity kNote{SyncEntityKind::Note, fixed_id(0x0e, 1)};

// The prefix c0 marks changes and a0 the author, which keeps ids in failure messages readable.
// Schema and deletion flag are left at their defaults, 1 and false, and several tests edit the
// written text on that assumption.
Change change_of(std::uint8_t n, std::vector<Uuid> bases = {}, Entity entity = kNote) {
  return Change{.change_id = fixed_id(0xc0, n),
                .entity = entity,
                .author = fixed_id(0xa0, 1),
                .bases = std::move(bases),
                .value = R"({"title":"t"})"};
}

TEST(SyncChangeJson, IsWrittenExactlyAndReadInAnyUuidForm) {
  Change change = change_of(3, {fixed_id(0xc0, 1), fixed_id(0xc0, 2)});
  change.deleted = true;
  change.entity.kind = SyncEntityKind::MailDraft;
  const std::string text =
      R"({"changeId":"c0000000-0000-4000-8000-000000000003",)"
      R"("entity":{"kind":"mailDraft","id":"0e000000-0000-4000-8000-000000000001"},)"
      R"("author":"a0000000-0000-4000-8000-000000000001",)"
      R"("bases":["c0000000-0000-4000-8000-000000000001","c0000000-0000-4000-8000-000000000002"],)"
      R"("schema":1,"deleted":true,"value":"{\"title\":\"t\"}"})";
  EXPECT_EQ(must(sync::write_change(change)), text);
  EXPECT_EQ(parsed_change(text), change);
  Change not_utf8 = change;
  // The byte 0xff occurs nowhere in UTF-8, so the value cannot be written as JSON text and the
  // writer must refuse it.
  not_utf8.value = "\xff";
  EXPECT_EQ(sync::write_change(not_utf8).error(), StoreFailure::InvalidInput);

  // The same change with its identifiers in other spellings: capitals without hyphens, braces and
  // the URN form. Reading brings them to one value, so the result equals the change that was
  // written canonically.
  const std::string loose =
      R"({"changeId":"C0000000000040008000000000000003",)"
      R"("entity":{"kind":"mailDraft","id":"{0e000000-0000-4000-8000-000000000001}"},)"
      R"("author":"urn:uuid:a0000000-0000-4000-8000-000000000001",)"
      R"("bases":["c0000000-0000-4000-8000-000000000001","c0000000-0000-4000-8000-000000000002"],)"
      R"("schema":1,"deleted":true,"value":"{\"title\":\"t\"}"})";
  EXPECT_EQ(parsed_change(loose), change);

  // The members are the entity, the heads the writer saw and the deletion flag. In the text, the
  // alternative is named by "kind" beside those members instead of by an object around them.
  const sync::SyncInput input{sync::SyncInput::Local{kNote, {fixed_id(0xc0, 1)}, false}};
  const std::string input_text =
      R"({"kind":"local","entity":{"kind":"note","id":"0e000000-0000-4000-8000-000000000001"},)"
      R"("heads":["c0000000-0000-4000-8000-000000000001"],"deleted":false})";
  EXPECT_EQ(must(sync::write_sync_input(input)), input_text);
  EXPECT_EQ(parsed_input(input_text), input);
}

TEST(SyncChangeJson, RefusesMalformedBodies) {
  const std::string base = must(sync::write_change(change_of(1)));
  // `from` must occur in the base text: find would otherwise give npos, and replace throws on that
  // position.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = base;
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  // Each text differs from a readable one in a single place, so a refusal can be put down to that
  // place. 4294967296 is 2^32, one more than a u32 can hold.
  const std::string cases[] = {
      replaced(R"("schema":1,)", ""),                              // missing key
      replaced(R"("schema":1,)", R"("schema":1,"extra":0,)"),      // unknown key
      replaced(R"("schema":1,)", R"("schema":1,"schema":1,)"),     // repeated key
      replaced(R"("kind":"note")", R"("kind":"event")"),           // unknown kind
      replaced(R"("schema":1)", R"("schema":4294967296)"),         // beyond 32 bits
      replaced(R"("deleted":false)", R"("deleted":0)"),            // not a boolean
      replaced(R"("author":"a0000000)", R"("author":"x0000000)"),  // not a UUID
  };
  for (const std::string& text : cases) EXPECT_FALSE(sync::read_change(text)) << text;
}

// Every text, the writer's own and near ones, reads through read_change as
// the declared reader reads it: the same change, or a refusal with the same
// error text.
TEST(SyncChangeJson, ReadsEveryTextAsTheDeclaredReader) {
  Change wide = change_of(7, {fixed_id(0xc0, 1), fixed_id(0xc0, 2), fixed_id(0xc0, 3)});
  // A different kind and id from the default, so a reader that filled in fixed values for the
  // entity would be noticed.
  wide.entity = Entity{SyncEntityKind::Task, fixed_id(0x5a, 9)};
  wide.deleted = true;
  // The largest u32, 2^32 - 1; the edited text one higher has to be refused.
  wide.schema = 4294967295;
  // Every two-letter escape the writer makes, a byte it leaves as it is,
  // and text of two, three and four bytes a character; "MARK" is replaced
  // below.
  wide.value =
      "{\"title\":\"\u0417\u0430\u0434\u0430\u0447\u0430 "
      "\xf0\x9f\x93\x8c\"}\n\t\r\b\f\x7f/\\\u20acMARK";
  // The other extreme: nil ids, schema 0, no bases and an empty value. Reading accepts it,
  // although the shape rules tested below refuse nil ids. The two checks are separate.
  Change nil = change_of(0);
  nil.change_id = Uuid{};
  nil.author = Uuid{};
  nil.schema = 0;
  nil.value = "";
  const std::string written = must(sync::write_change(wide));
  // A pattern that is not found is reported, and the text is returned unedited. EXPECT is used
  // because ASSERT cannot stand in a function that returns a value.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = written;
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
  };
  // The second entry is read again at the end as texts[1], so it must keep its place. The written
  // text ends in MARK"}, so dropping three characters and adding "} gives a whole change whose
  // value ends in MAR. The last bytes put for MARK are an overlong form, an encoded surrogate and
  // a character cut short, none of them valid UTF-8. Before them come a surrogate pair and a lone
  // half as escapes.
  std::vector<std::string> texts = {
      written,
      must(sync::write_change(nil)),
      must(sync::write_change(change_of(1))),
      written + " ",
      " " + written,
      written.substr(0, written.size() - 1),
      written.substr(0, written.size() - 3) + "\"}",
      replaced(R"({"changeId")", R"({ "changeId")"),
      replaced(R"("schema":4294967295)", R"("schema":4294967296)"),
      replaced(R"("schema":4294967295)", R"("schema":01)"),
      replaced(R"("schema":4294967295)", R"("schema":0)"),
      replaced(R"("schema":4294967295)", R"("schema":1.0)"),
      replaced(R"("schema":4294967295)", R"("schema":-1)"),
      replaced(R"("deleted":true)", R"("deleted":false)"),
      replaced(R"("deleted":true)", R"("deleted":tru)"),
      replaced(R"("kind":"task")", R"("kind":"tas\u006b")"),
      replaced(R"("kind":"task")", R"("kind":"Task")"),
      replaced(R"("kind":"task")", R"("kind":"mailDraft")"),
      replaced(R"("changeId":"c0000000)", R"("changeId":"C0000000)"),
      replaced(R"("author":"a0000000-0000-4000-8000-000000000001")",
               R"("author":"a0000000000040008000000000000001")"),
      replaced(R"(,"c0000000-0000-4000-8000-000000000003"])", "]"),
      replaced(R"(,"c0000000-0000-4000-8000-000000000003"])", ",]"),
      replaced(R"("bases":["c0000000-0000-4000-8000-000000000001",)", R"("bases":[)"),
      replaced(R"("schema":4294967295,)", ""),
      replaced(R"("schema":4294967295,)", R"("schema":1,"schema":1,)"),
      replaced(R"("schema":4294967295,)", R"("extra":0,"schema":1,)"),
      replaced(R"(,"deleted":true)", "") + R"(,"deleted":true})",
      replaced("MARK", "\\/"),
      replaced("MARK", "\\u00e9"),
      replaced("MARK", "\\x"),
      replaced("MARK", "\\ud83d\\udccc"),
      replaced("MARK", "\\udccc"),
      replaced("MARK", "\\"),
      written.substr(0, written.find("MARK")) + "\\",
      replaced("MARK", "\t"),
      replaced("MARK", "\xc0\x80"),
      replaced("MARK", "\xed\xa0\x80"),
      replaced("MARK", "\xe2\x82"),
  };
  // Both readers must first agree on whether the text is readable at all; the ASSERT also keeps
  // the comparison below from using a result that is not there.
  for (const std::string& text : texts) {
    const auto declared = json::from_text<Change>(text);
    const auto read = sync::read_change(text);
    ASSERT_EQ(read.has_value(), declared.has_value()) << text;
    if (read) {
      EXPECT_EQ(*read, *declared) << text;
    } else {
      // The error text includes line and column, so the two readers must stop at the same place
      // and not merely for the same reason.
      EXPECT_EQ(read.error(), declared.error().text()) << text;
    }
  }
  // Agreement alone would also hold if both readers were wrong in the same way, so two results are
  // compared with the changes they were written from.
  EXPECT_EQ(parsed_change(written), wide);
  EXPECT_EQ(parsed_change(texts[1]), nil);
}

namespace sync_change_test {

// Reads T from `text` as JSON text, as a parsed value and as a buffered copy
// of the text: "= <written>" or the error's message, one line per path.
template <class T>
std::vector<std::string> read_each_way(std::string_view text) {
  // The order is fixed as text, parsed value, buffered copy; callers that expect different words
  // from each path list them in this order.
  std::vector<std::expected<T, json::Error>> reads;
  reads.push_back(json::from_text<T>(text));
  auto value = json::parse_json(text);
  // If the text does not even parse, the parser's error takes the place of this path's result, so
  // there are three entries either way.
  reads.push_back(value ? json::from_value<T>(*value) : std::unexpected(value.error()));
  json::TextReader reader(text);
  auto buffered = json::BufferedValue::read(reader);
  reads.push_back(buffered ? json::from_buffered<T>(std::move(*buffered))
                           : std::unexpected(buffered.error()));
  // message() leaves out the position that text() adds, which lets one expected string serve all
  // three paths.
  std::vector<std::string> out;
  for (const auto& read : reads) {
    out.push_back(read ? "= " + json::to_json(*read) : read.error().message());
  }
  return out;
}

// `expected` starts with "= " when the input must be read, followed by the text it is written back
// as; otherwise it is the error message.
struct Row {
  const char* name;
  std::string input;
  std::string expected;  // a trailing '*' matches any rest of the message
};

// A row holds for all three paths at once. Inputs on which the paths differ in their wording
// cannot be rows and are checked through read_each_way instead.
template <class T>
void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    for (const std::string& got : read_each_way<T>(row.input)) {
      if (row.expected.ends_with('*')) {
        // The view leaves out the trailing '*': "UUID parsing failed: *" accepts any message that
        // begins with "UUID parsing failed: ".
        const std::string_view head(row.expected.data(), row.expected.size() - 1);
        EXPECT_TRUE(got.starts_with(head)) << row.name << ": " << got;
      } else {
        EXPECT_EQ(got, row.expected) << row.name;
      }
    }
  }
}

}  // namespace sync_change_test

// A sync input as the store keeps it: heads in any UUID form, written back
// canonical; closed payloads; a text tag only.
TEST(SyncChangeJson, SyncInputForms) {
  using sync_change_test::expect_rows;
  const std::string id = "0e000000-0000-4000-8000-000000000001";
  const std::string entity = R"({"kind":"note","id":")" + id + R"("})";
  // Heads and flag are pasted in as raw JSON, so a row can put something of the wrong type in
  // their place.
  const auto local = [&](const std::string& heads, const std::string& deleted) {
    return R"({"kind":"local","entity":)" + entity + R"(,"heads":)" + heads + R"(,"deleted":)" +
           deleted + "}";
  };
  const std::string change = must(sync::write_change(change_of(1)));
  // `rest` follows the heads directly and has to bring its own leading comma; left empty, it makes
  // the text without a selection.
  const auto incoming = [&](const std::string& rest) {
    return R"({"kind":"incoming","change":)" + change + R"(,"heads":[])" + rest + "}";
  };
  // Ends in the letter a so that a capital spelling really differs from the canonical one.
  const std::string head = "c0000000-0000-4000-8000-00000000000a";
  // The two heads in other forms are the same UUID, and both are written back: reading neither
  // merges nor refuses repeats. In the array form the tag comes first and the members follow by
  // position. The length in the error leaves the tag out, so a tag with an entity alone counts as
  // 1 of 3.
  expect_rows<sync::SyncInput>({
      {"no heads", local("[]", "false"), "= " + local("[]", "false")},
      {"heads in other forms",
       local(R"(["C0000000-0000-4000-8000-00000000000A","c000000000004000800000000000000a"])",
             "true"),
       "= " + local(R"([")" + head + R"(",")" + head + R"("])", "true")},
      {"head that is no UUID", local(R"(["c0000000-0000"])", "false"), "UUID parsing failed: *"},
      {"numeric head", local("[7]", "false"),
       "invalid type: integer `7`, expected a formatted UUID string"},
      {"numeric deletion", local("[]", "0"), "invalid type: integer `0`, expected a boolean"},
      {"no deletion flag", R"({"kind":"local","entity":)" + entity + R"(,"heads":[]})",
       "missing field `deleted`"},
      {"empty selection", incoming(R"(,"selected":"")"), "= " + incoming(R"(,"selected":"")")},
      {"no selection", incoming(""), "missing field `selected`"},
      {"extra key", incoming(R"(,"selected":"","extra":1)"),
       "unknown field `extra`, expected one of `change`, `heads`, `selected`"},
      {"capitalised tag", R"({"kind":"Incoming"})",
       "unknown variant `Incoming`, expected `incoming` or `local`"},
      {"array form", R"(["local",)" + entity + R"(,[],false])", "= " + local("[]", "false")},
      {"short array form", R"(["local",)" + entity + "]",
       "invalid length 1, expected struct variant SyncInput::Local with 3 elements"},
  });
  // A tag read from JSON is a text; only a buffered copy may give a position.
  EXPECT_EQ(json::from_text<sync::SyncInput>(R"({"kind":0})").error().message(),
            "invalid type: integer `0`, expected variant identifier");
  // The entity names its identifier in any UUID form, but only its own keys.
  const std::string note = R"(= {"kind":"note","id":")" + id + R"("})";
  // The readable rows share one expected text, since every accepted spelling is written back with
  // lower-case letters and hyphens, and the array form as an object.
  expect_rows<sync::Entity>({
      {"upper case", R"({"kind":"note","id":"0E000000-0000-4000-8000-000000000001"})", note},
      {"no hyphens", R"({"kind":"note","id":"0e000000000040008000000000000001"})", note},
      {"braced", R"({"kind":"note","id":"{0e000000-0000-4000-8000-000000000001}"})", note},
      {"URN", R"({"kind":"note","id":"urn:uuid:0e000000-0000-4000-8000-000000000001"})", note},
      {"35 characters", R"({"kind":"note","id":"0e000000-0000-4000-8000-00000000000"})",
       "UUID parsing failed: *"},
      {"numeric id", R"({"kind":"note","id":1})",
       "invalid type: integer `1`, expected a formatted UUID string"},
      {"snake_case kind", R"({"kind":"mail_draft","id":")" + id + R"("})",
       "unknown variant `mail_draft`, expected one of `task`, `note`, `memory`, `person`, "
       "`mailDraft`"},
      {"array form", R"(["note",")" + id + R"("])", note},
      {"extra key", R"({"kind":"note","id":")" + id + R"(","deleted":false})",
       "unknown field `deleted`, expected `kind` or `id`"},
  });
}

// A change as the store reads it back: its own UUIDs in any form, the nil one
// too, any u32 schema, a text value, and the first missing key in field order.
TEST(SyncChangeJson, ChangeFieldForms) {
  using sync_change_test::expect_rows;
  const std::string entity = R"({"kind":"task","id":"0e000000-0000-4000-8000-000000000001"})";
  // The author is put in quotes here, while bases, schema and value are raw JSON. A value of
  // "","origin":"x" therefore adds a further key to the object.
  const auto change = [&](std::string_view author, std::string_view bases, std::string_view schema,
                          std::string_view value) {
    return R"({"changeId":"c0000000-0000-4000-8000-000000000003","entity":)" + entity +
           R"(,"author":")" + std::string(author) + R"(","bases":)" + std::string(bases) +
           R"(,"schema":)" + std::string(schema) + R"(,"deleted":false,"value":)" +
           std::string(value) + "}";
  };
  const std::string author = "a0000000-0000-4000-8000-000000000001";
  const auto schema = [&](std::string_view number) {
    return change(author, "[]", number, R"("")");
  };
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  // Reading checks types and ranges, not the rules of a change: a repeated base is kept twice
  // here, while check_change_shape refuses it. 1.0 is no u32 although it is a whole number. With
  // both entity and value missing, the error names entity, the earlier of the two in field order.
  expect_rows<Change>({
      {"nil author, no bases, empty value", change(nil, "[]", "0", R"("")"),
       "= " + change(nil, "[]", "0", R"("")")},
      {"a base twice",
       change(author,
              R"(["C0000000-0000-4000-8000-000000000003","c0000000-0000-4000-8000-000000000003"])",
              "1", R"("")"),
       "= " +
           change(
               author,
               R"(["c0000000-0000-4000-8000-000000000003","c0000000-0000-4000-8000-000000000003"])",
               "1", R"("")")},
      {"bases as text", change(author, R"("c0000000-0000-4000-8000-000000000003")", "1", R"("")"),
       R"(invalid type: string "c0000000-0000-4000-8000-000000000003", expected a sequence)"},
      {"schema of u32", schema("4294967295"), "= " + schema("4294967295")},
      {"schema past u32", schema("4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"negative schema", schema("-1"), "invalid value: integer `-1`, expected u32"},
      {"schema of 1.0", schema("1.0"), "invalid type: floating point `1.0`, expected u32"},
      {"value as a map", change(author, "[]", "1", "{}"), "invalid type: map, expected a string"},
      {"no value",
       R"({"changeId":"c0000000-0000-4000-8000-000000000003","entity":)" + entity +
           R"(,"author":")" + author + R"(","bases":[],"schema":1,"deleted":true})",
       "missing field `value`"},
      {"neither entity nor value",
       R"({"changeId":"c0000000-0000-4000-8000-000000000003","author":")" + author +
           R"(","bases":[],"schema":1,"deleted":true})",
       "missing field `entity`"},
      {"six values",
       R"(["c0000000-0000-4000-8000-000000000003",)" + entity + R"(,")" + author +
           R"(",[],1,false])",
       "invalid length 6, expected struct Change with 7 elements"},
      {"a further key", change(author, "[]", "1", R"("","origin":"x")"),
       "unknown field `origin`, expected one of `changeId`, `entity`, `author`, `bases`, "
       "`schema`, `deleted`, `value`"},
  });
}

// A change's own identifier in any UUID form, the list and flag types, and
// its entity in either key order or by position, inside the change's array.
TEST(SyncChangeJson, ChangeIdentifierEntityAndArrayForms) {
  using sync_change_test::expect_rows;
  const std::string id = "0e000000-0000-4000-8000-000000000001";
  const std::string author = "a0000000-0000-4000-8000-000000000001";
  // Everything after the author is passed as raw JSON, so a row can alter any of the last four
  // members; the entity is raw too, which allows its other forms.
  const auto change = [&](std::string_view change_id, std::string_view entity,
                          std::string_view rest) {
    return R"({"changeId":")" + std::string(change_id) + R"(","entity":)" + std::string(entity) +
           R"(,"author":")" + author + "\"," + std::string(rest) + "}";
  };
  const std::string draft = R"({"kind":"mailDraft","id":")" + id + R"("})";
  const std::string plain = R"("bases":[],"schema":0,"deleted":false,"value":"")";
  const std::string canonical = "c0000000-0000-4000-8000-000000000003";
  // The expected result of all the accepted rows: whatever the spelling, the key order or the use
  // of arrays, the change is written back in this one form.
  const std::string written = "= " + change(canonical, draft, plain);
  const auto with = [&](std::string_view rest) { return change(canonical, draft, rest); };
  // The array is left open after six values. Adding ,""] closes it with the seventh, and ,"",1]
  // makes it one too long.
  const std::string array_head =
      R"([")" + canonical + R"(",["mailDraft",")" + id + R"("],")" + author + R"(",[],0,false)";
  // The numeric change id is refused as soon as it is met, so the row needs no other member. The
  // exponent form 1e2 counts as floating point and is reported as 100.0, although its value would
  // fit a u32.
  expect_rows<Change>({
      {"upper-case change", change("C0000000-0000-4000-8000-000000000003", draft, plain), written},
      {"change of 32 digits", change("c0000000000040008000000000000003", draft, plain), written},
      {"change that is no UUID", change("change-3", draft, plain), "UUID parsing failed: *"},
      {"numeric change", R"({"changeId":3})",
       "invalid type: integer `3`, expected a formatted UUID string"},
      {"null bases", with(R"("bases":null,"schema":0,"deleted":false,"value":"")"),
       "invalid type: null, expected a sequence"},
      {"deletion as text", with(R"("bases":[],"schema":0,"deleted":"false","value":"")"),
       R"(invalid type: string "false", expected a boolean)"},
      {"value as a list", with(R"("bases":[],"schema":0,"deleted":false,"value":[])"),
       "invalid type: sequence, expected a string"},
      {"schema with an exponent", with(R"("bases":[],"schema":1e2,"deleted":false,"value":"")"),
       "invalid type: floating point `100.0`, expected u32"},
      {"entity keys in the other order",
       change(canonical, R"({"id":")" + id + R"(","kind":"mailDraft"})", plain), written},
      {"entity by position", change(canonical, R"(["mailDraft",")" + id + R"("])", plain), written},
      {"entity without keys", change(canonical, "{}", plain), "missing field `kind`"},
      {"entity without kind", change(canonical, R"({"id":")" + id + R"("})", plain),
       "missing field `kind`"},
      {"seven values", array_head + R"(,""])", written},
  });
  // A surplus element is refused on each path in its own words; the text
  // reader names the column of the surplus element.
  const std::string eight = array_head + R"(,"",1])";
  EXPECT_EQ(sync_change_test::read_each_way<Change>(eight),
            (std::vector<std::string>{"trailing characters",
                                      "invalid length 8, expected fewer elements in array",
                                      "invalid length 8, expected 7 elements in sequence"}));
  // Columns count from 1. The text ends in 1], so the bracket is at column size() and the surplus
  // 1 at size() - 1.
  EXPECT_EQ(json::from_text<Change>(eight).error().text(),
            "trailing characters at line 1 column " + std::to_string(eight.size() - 1));
  // The same surplus one level down, in the entity's own array. The three paths keep their
  // wording, now with 3 elements found against 2 expected.
  EXPECT_EQ(sync_change_test::read_each_way<Change>(
                change(canonical, R"(["note",")" + id + R"(",1])", plain)),
            (std::vector<std::string>{"trailing characters",
                                      "invalid length 3, expected fewer elements in array",
                                      "invalid length 3, expected 2 elements in sequence"}));
  // A list of bases must close, and without a comma before its end.
  const std::string open_bases = with(
      R"("bases":["c0000000-0000-4000-8000-000000000001",],"schema":0,"deleted":false,"value":"")");
  EXPECT_EQ(json::from_text<Change>(open_bases).error().message(), "trailing comma");
  // Stops right after the first base, so the input ends inside the list, before either a comma or
  // a bracket.
  const std::string unclosed = R"({"changeId":")" + canonical + R"(","entity":)" + draft +
                               R"(,"author":")" + author +
                               R"(","bases":["c0000000-0000-4000-8000-000000000001")";
  EXPECT_EQ(json::from_text<Change>(unclosed).error().message(), "EOF while parsing a list");
  // The text reader meets a repeated entity key where it stands.
  const std::string twice =
      change(canonical, R"({"kind":"note","kind":"task","id":")" + id + R"("})", plain);
  EXPECT_EQ(json::from_text<Change>(twice).error().message(), "duplicate field `kind`");
}

TEST(SyncChangeRules, ShapeRulesRefuseWithStale) {
  struct Case {
    const char* name;
    Change change;
    bool accepted;
  };
  // Starts from a change that the rules accept and applies one edit, so a refused case is refused
  // for that edit. The number 0x99 lies outside the range of bases made below, so none of them is
  // the change itself by accident.
  auto with = [](auto edit) {
    Change c = change_of(0x99, {fixed_id(0xc0, 1)});
    edit(c);
    return c;
  };
  std::vector<Uuid> many;
  // Ids 1 to 65 in ascending order without repeats: the full list breaks the limit on the count
  // and no other rule.
  for (int i = 1; i <= 65; ++i) many.push_back(fixed_id(0xc0, static_cast<std::uint8_t>(i)));
  // The limits are tested on both sides: 64 bases and a value of kMaxValueBytes pass, one more of
  // either does not. The long value is a run of 'v', which is not JSON, so the shape check does
  // not look into the value.
  const Case cases[] = {
      {"plain", with([](Change&) {}), true},
      {"nil change", with([](Change& c) { c.change_id = Uuid(); }), false},
      {"nil author", with([](Change& c) { c.author = Uuid(); }), false},
      {"nil entity", with([](Change& c) { c.entity.id = Uuid(); }), false},
      {"64 bases", with([&](Change& c) { c.bases.assign(many.begin(), many.end() - 1); }), true},
      {"65 bases", with([&](Change& c) { c.bases = many; }), false},
      {"longest value", with([](Change& c) { c.value.assign(sync::kMaxValueBytes, 'v'); }), true},
      {"value too long", with([](Change& c) { c.value.assign(sync::kMaxValueBytes + 1, 'v'); }),
       false},
      {"base is the change", with([](Change& c) { c.bases = {c.change_id}; }), false},
      {"nil base", with([](Change& c) { c.bases = {Uuid()}; }), false},
      {"descending bases", with([](Change& c) {
         c.bases = {fixed_id(0xc0, 2), fixed_id(0xc0, 1)};
       }),
       false},
      {"repeated base", with([](Change& c) {
         c.bases = {fixed_id(0xc0, 1), fixed_id(0xc0, 1)};
       }),
       false},
      {"schema 2", with([](Change& c) { c.schema = 2; }), false},
  };
  for (const Case& c : cases) {
    const auto result = sync::check_change_shape(c.change);
    EXPECT_EQ(result.has_value(), c.accepted) << c.name;
    // error() may be read only when there is no value; a case that was wrongly accepted has
    // already been reported by the line above.
    if (!c.accepted && !result) {
      EXPECT_EQ(result.error(), StoreFailure::Stale) << c.name;
    }
  }
}

TEST(SyncValues, TaskValuesIgnoreCompletionTimesOnly) {
  struct Case {
    SyncEntityKind kind;
    const char* a;
    const char* b;
    bool agree;
  };
  // The first pair differs in key order as well as in the two times and still agrees, so tasks are
  // compared by their members. A pair of notes that differs in key order alone does not agree.
  const Case cases[] = {
      {SyncEntityKind::Task, R"({"completedAt":null,"dueFiredAt":null,"title":"t"})",
       R"({"title":"t","completedAt":"2026-01-01T00:00:00Z","dueFiredAt":"2026-01-01T00:00:00Z"})",
       true},
      {SyncEntityKind::Task, R"({"state":"open","title":"t"})", R"({"state":"done","title":"t"})",
       false},
      {SyncEntityKind::Note, R"({"body":"b","title":"t"})", R"({"title":"t","body":"b"})", false},
      {SyncEntityKind::Note, R"({"body":"b","title":"t"})", R"({"body":"b","title":"t"})", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(must(sync::sync_values_agree(c.kind, c.a, c.b)), c.agree) << c.a << " / " << c.b;
  }
  // A task value has to be an object; a list is reported as Invalid instead of counting as a
  // disagreement.
  EXPECT_EQ(sync::sync_values_agree(SyncEntityKind::Task, "[]", "{}").error(),
            StoreFailure::Invalid);
}

TEST(SyncValues, ProjectionsLoseTheirBookkeepingKeys) {
  const auto task = must(sync::sync_value_from_projection(
      SyncEntityKind::Task,
      R"({"taskId":"0e000000-0000-4000-8000-000000000001","title":"t","createdAt":"x",)"
      R"("updatedAt":"y","taskRevision":3,"dueAt":null,"removedAt":null,"completedAt":null})"));
  EXPECT_EQ(task.entity, (Entity{SyncEntityKind::Task, fixed_id(0x0e, 1)}));
  // The keys come out sorted. The null dueAt and completedAt stay: a key is dropped for being
  // bookkeeping, not for being null.
  EXPECT_EQ(task.value, R"({"completedAt":null,"dueAt":null,"title":"t"})");
  const auto note = must(sync::sync_value_from_projection(
      SyncEntityKind::Note, R"({"noteId":"0e000000-0000-4000-8000-000000000001","version":2,)"
                            R"("title":"t","body":{"z":1,"a":2},"removedAt":null})"));
  // Sorting reaches into nested objects too: the body {"z":1,"a":2} becomes {"a":2,"z":1}.
  EXPECT_EQ(note.value, R"({"body":{"a":2,"z":1},"title":"t"})");
  // In turn: not an object, an object without the note's id, and an id that is no UUID. Without a
  // readable id there is no entity to give the value to.
  for (const char* refused : {R"([])", R"({"title":"t"})", R"({"noteId":"nope"})"}) {
    EXPECT_EQ(sync::sync_value_from_projection(SyncEntityKind::Note, refused).error(),
              StoreFailure::Invalid)
        << refused;
  }
  EXPECT_FALSE(sync::sync_value_from_projection(SyncEntityKind::Memory, "{}"));

  // A deleted episode leaves the value null and counts as a deletion.
  const contracts::Evidence deleted{km::Evidence{km::EpisodeDeletedEvidence{
      Uuid::new_v4(), fixed_id(0x10, 1), Uuid::new_v4(), at(1'700'000'000), fixed_id(0x0e, 9)}}};
  // The value is the four-letter JSON text null, not an empty string, and the entity is still
  // named so that the deletion can be recorded against the episode.
  EXPECT_EQ(must(sync::sync_projection_of_evidence(deleted)),
            (sync::SyncedRecord{{SyncEntityKind::Memory, fixed_id(0x0e, 9)}, "null"}));
  EXPECT_TRUE(sync::evidence_is_deletion(deleted));
}

// A task's value from its evidence is the one its projection's text gives,
// whichever optional members it holds and whatever its title needs escaped.
TEST(SyncValues, ATaskFromItsEvidenceHasTheValueOfItsProjectionText) {
  namespace day = contracts::day;
  // The base case has none of the optional members; the other three are copies of it with some or
  // all of them set.
  const day::TaskProjection plain{
      .task_id = contracts::TaskId(fixed_id(0x0e, 2)),
      .day_id = *contracts::CivilDate::from_ymd(2025, 3, 1),
      .title = *day::TaskTitle::try_new("t"),
      .due_at = std::nullopt,
      .state = day::TaskState::Open,
      .task_revision = 4,
      .created_at = at(1'740'000'000),
      .updated_at = at(1'740'000'004),
      .completed_at = std::nullopt,
      .due_fired_at = std::nullopt,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .removed_at = std::nullopt,
  };
  day::TaskProjection full = plain;
  // Mixes characters that JSON must escape, the quote and the backslash, with a slash and
  // non-ASCII letters, which may stand as they are. If the two ways to a value escaped
  // differently, this title would show it.
  auto title = day::TaskTitle::try_new("Купить \"молоко\" \\ ½/");
  ASSERT_TRUE(title.has_value());
  full.title = *title;
  // Half a second past the full second, so the fraction must be written alike on both ways as
  // well.
  full.due_at = *contracts::Timestamp::from_parts(1'740'003'600, 500'000'000);
  full.state = day::TaskState::Completed;
  full.completed_at = at(1'740'000'100);
  full.due_fired_at = at(1'740'003'600);
  full.recurrence = day::TaskRecurrence::Weekly;
  full.project_id = fixed_id(0x70, 1);
  full.removed_at = at(1'740'000'200);
  day::TaskProjection daily = plain;
  daily.recurrence = day::TaskRecurrence::Daily;
  day::TaskProjection in_project = plain;
  in_project.project_id = fixed_id(0x70, 2);

  for (const day::TaskProjection& task : {plain, full, daily, in_project}) {
    // `plain` is the state before and `task` the state after. Taking the value from the wrong side
    // would go unnoticed for the first task, where both are the same, but not for the other three.
    const contracts::Evidence evidence{day::Evidence{decltype(day::Evidence::v)(
        std::in_place_index<day::Evidence::kEdit>,
        day::TaskMutationEvidence{Uuid::new_v4(), fixed_id(0x10, 1), Uuid::new_v4(),
                                  at(1'740'000'004), plain, task, 5})}};
    // must unwraps the outcome of the call; what remains is optional, so its presence is checked
    // before it is used.
    const auto from_evidence = must(sync::sync_projection_of_evidence(evidence));
    ASSERT_TRUE(from_evidence.has_value());
    EXPECT_EQ(*from_evidence,
              must(sync::sync_value_from_projection(SyncEntityKind::Task, json::to_json(task))))
        << json::to_json(task);
  }
}

// Changes recorded straight into a real store's log.
class SyncLog : public ::testing::Test {
 protected:
  // Each call makes a journal row of its own under a random operation id, even when the change has
  // been recorded before. On a refusal it returns ahead of the commit, so that the journal row
  // goes too.
  std::expected<void, StoreFailure> record(const Change& change) {
    return store.with_connection([&](sql::Connection& db) -> std::expected<void, StoreFailure> {
      // Immediate takes SQLite's write lock at the start instead of at the first write.
      auto tx = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
      const std::string op = Uuid::new_v4().to_string();
      sql::Statement row = must(db.prepare(
          "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state) "
          "VALUES (?1, ?2, '{}', '{}', 'prepared')"));
      must(row.bind(op, Uuid::new_v4().to_string()));
      must(row.execute());
      if (auto r = sync::record_change(db, change, op, sync::ChangeOrigin::Local); !r) return r;
      return sql::mapped(tx.commit());
    });
  }
  std::vector<Uuid> heads(const Entity& entity = kNote) {
    return must(
        store.with_connection([&](sql::Connection& db) { return sync::read_heads(db, entity); }));
  }
  std::string contents() {
    return store.with_connection([](sql::Connection& db) { return dump(db); });
  }

  // Must be declared before the store: the store's path comes from it, and since members are
  // destroyed in reverse order, the store is closed before the directory goes.
  TempDir dir;
  SqliteStore store = must(open_new_store(dir.file("kova.sqlite3")), "open");
};

// The heads run {1}, then {2}, then {2, 3} after two changes on the same base, {2, 3, 4} after a
// late change on base 1, and {5} once a change names all three as its bases. A change thus removes
// those of its bases that are still heads and adds itself.
TEST_F(SyncLog, HeadsFollowBasesAndRefusalsWriteNothing) {
  must(record(change_of(1)));
  must(record(change_of(2, {fixed_id(0xc0, 1)})));
  must(record(change_of(3, {fixed_id(0xc0, 1)})));  // concurrent with 2
  EXPECT_EQ(heads(), (std::vector{fixed_id(0xc0, 2), fixed_id(0xc0, 3)}));
  // A base that is no longer a head: the change joins the heads beside them.
  must(record(change_of(4, {fixed_id(0xc0, 1)})));
  EXPECT_EQ(heads().size(), 3u);
  must(record(change_of(5, {fixed_id(0xc0, 2), fixed_id(0xc0, 3), fixed_id(0xc0, 4)})));
  EXPECT_EQ(heads(), std::vector{fixed_id(0xc0, 5)});

  // Recording the same change again succeeds and adds nothing to the log.
  must(record(change_of(5, {fixed_id(0xc0, 2), fixed_id(0xc0, 3), fixed_id(0xc0, 4)})));
  // Taken after the repeated change, not before it: record has committed one more journal row for
  // the repeat, which would otherwise count as a difference.
  const std::string before = contents();
  // Identifier and bases are those of the recorded change, and the value alone differs, so a check
  // by identifier would mistake it for a repeat.
  Change altered = change_of(5, {fixed_id(0xc0, 2), fixed_id(0xc0, 3), fixed_id(0xc0, 4)});
  altered.value = R"({"title":"u"})";
  // The same id as the note's under another kind: the conflict below shows that the kind is part
  // of what makes two entities the same.
  const Entity task{SyncEntityKind::Task, fixed_id(0x0e, 1)};
  struct Case {
    const char* name;
    Change change;
    StoreFailure failure;
  };
  // Change 6 is never recorded, so its number can serve several cases. In the last one both bases
  // exist, which leaves their order as the reason for the refusal.
  const Case cases[] = {
      {"same identifier, other change", altered, StoreFailure::Conflict},
      {"unknown base", change_of(6, {fixed_id(0xc0, 0x42)}), StoreFailure::NotFound},
      {"base of another entity", change_of(6, {fixed_id(0xc0, 1)}, task), StoreFailure::Conflict},
      {"bases out of order", change_of(6, {fixed_id(0xc0, 5), fixed_id(0xc0, 1)}),
       StoreFailure::Stale},
  };
  for (const Case& c : cases) {
    const auto result = record(c.change);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.failure) << c.name;
  }
  EXPECT_EQ(store.with_connection([](sql::Connection& db) {
    return query_int(db, "SELECT count(*) FROM sync_changes");
  }),
            5);
  // The whole dump is compared, so journal rows, heads and outbox left behind by a refused change
  // would be noticed, not just rows of the log.
  EXPECT_EQ(contents(), before);
}

TEST_F(SyncLog, AdmissionMatchesOriginContextAndEffect) {
  const Uuid note = fixed_id(0x0e, 2);
  const NoteEdit create{.note_id = note};
  must(run_note(store, fixed_id(0x10, 1), create));
  // The change id follows from the operation id, so the test can name the note's head without
  // asking the store for it.
  const Uuid head = sync::local_change_id(fixed_id(0x10, 1));

  // An origin "sync" without an incoming change.
  EXPECT_EQ(admit_note(store, fixed_id(0x10, 2), create, types::OperationOrigin::sync()).error(),
            StoreFailure::Stale);
  // The origin is weighed before the operation's row is read: no row is needed to refuse it.
  store.with_connection([&](sql::Connection& db) {
    EXPECT_EQ(
        sync::admit_sync_input(db, fixed_id(0x10, 9), std::nullopt, types::OperationOrigin::sync())
            .error(),
        StoreFailure::Stale);
  });
  // An import without a sync context.
  store.with_connection([&](sql::Connection& db) {
    // Starts from the effect of a note and changes both the capability and the effect, which have
    // to tell the same story: an episode import.
    contracts::PreparedEffect prepared = note_effect(fixed_id(0x10, 4), create);
    prepared.capability = Capability::MemoryEpisodeImport;
    prepared.effect = contracts::Effect{
        km::Effect{km::ImportEpisodeEffect{fixed_id(0x0e, 4), std::nullopt, std::nullopt}}};
    // Written straight into the journal to get past admission, which is the step under test. The
    // JSON is pasted into the SQL text unescaped, so it must not contain a single quote.
    exec(db,
         "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, "
         "state) VALUES ('" +
             fixed_id(0x10, 4).to_string() + "', '" + Uuid::new_v4().to_string() + "', '{}', '" +
             json::to_json(prepared) + "', 'prepared')");
    EXPECT_EQ(sync::admit_sync_input(db, fixed_id(0x10, 4), std::nullopt, std::nullopt).error(),
              StoreFailure::Stale);
    // The import changes a synced record; an operation without a row has no effect to weigh.
    EXPECT_TRUE(sync::check_sync_effect(db, fixed_id(0x10, 4)));
    EXPECT_EQ(sync::check_sync_effect(db, fixed_id(0x10, 9)),
              std::unexpected(StoreFailure::Unavailable));
  });

  // A local context is stored once; a different one for the same operation conflicts.
  const NoteEdit update{
      .capability = Capability::KnowledgeNoteUpdate, .note_id = note, .version = 2};
  const Uuid op = fixed_id(0x10, 3);
  const std::optional<sync::SyncInput> local =
      sync::SyncInput{sync::SyncInput::Local{{SyncEntityKind::Note, note}, {head}, false}};
  must(admit_note(store, op, update, types::OperationOrigin::manual()));
  // Repeats only the sync part of admission for an operation whose journal row already exists,
  // with the context as the one thing that varies.
  const auto again = [&](const std::optional<sync::SyncInput>& context) {
    return store.with_connection([&](sql::Connection& db) {
      return sync::admit_sync_input(db, op, context, types::OperationOrigin::manual());
    });
  };
  must(again(local));
  must(again(local));
  // Heads and entity are unchanged and still current, so the flag is what makes this a different
  // context.
  sync::SyncInput deleting = *local;
  std::get<sync::SyncInput::Local>(deleting.v).deleted = true;
  EXPECT_EQ(again(deleting).error(), StoreFailure::Conflict);
  // This context differs from the stored one as well, yet the answer is Stale and not Conflict:
  // heads that do not match the store's are refused ahead of the comparison with what was stored.
  sync::SyncInput stale = *local;
  std::get<sync::SyncInput::Local>(stale.v).heads = {};
  EXPECT_EQ(again(stale).error(), StoreFailure::Stale);
}

TEST_F(SyncLog, TheStartupCheckFindsBrokenHeads) {
  // A create and a delete of the same note leave two changes in the log and one head, the second
  // change, which names the first as its base. The statements below are written for exactly this
  // state.
  must(run_note(store, fixed_id(0x10, 1), NoteEdit{.note_id = fixed_id(0x0e, 3)}));
  must(run_note(store, fixed_id(0x10, 2),
                NoteEdit{.capability = Capability::KnowledgeNoteDelete,
                         .note_id = fixed_id(0x0e, 3),
                         .version = 2}));
  const auto check = [&] {
    return store.with_connection([](sql::Connection& db) { return sync::verify_sync_log(db); });
  };
  // The log has to pass first; otherwise the refusals below would prove nothing about the breaks.
  must(check());
  const std::vector<Change> changes =
      must(store.sync_heads({SyncEntityKind::Note, fixed_id(0x0e, 3)}));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].deleted);

  const std::string head = changes[0].change_id.to_string();
  const std::string first = sync::local_change_id(fixed_id(0x10, 1)).to_string();
  // The updates of sync_heads need no WHERE because there is a single head. The updates of
  // sync_changes hit both rows.
  const std::string breaks[] = {
      "DELETE FROM sync_heads",  // a head is missing
      "INSERT INTO sync_heads VALUES ('note:0e000000-0000-4000-8000-000000000003', '" + first +
          "')",  // an extra head
      // The first change, which the second names as its base, in place of the head.
      "UPDATE sync_heads SET change_id = '" + first + "'",
      // The head under another entity.
      "UPDATE sync_heads SET entity_key = 'note:0e000000-0000-4000-8000-000000000004'",
      // A head naming no change, and one naming its change in capitals.
      "UPDATE sync_heads SET change_id = '0f000000-0000-4000-8000-000000000009'",
      "UPDATE sync_heads SET change_id = upper(change_id)",
      "DELETE FROM sync_outbox WHERE change_id = '" + head + "'",  // not in the outbox
      // Outbox rows naming no change, and one naming a change in capitals.
      "INSERT INTO sync_outbox VALUES ('0f000000-0000-4000-8000-000000000009')",
      "INSERT INTO sync_outbox VALUES ('not a change')",
      "INSERT INTO sync_outbox SELECT upper(change_id) FROM sync_outbox",
      // A change row whose columns are not its body's texts.
      "UPDATE sync_changes SET author = upper(author)",
      "UPDATE sync_changes SET entity_key = upper(entity_key)",
      "UPDATE sync_changes SET entity_key = 'note:0e000000-0000-4000-8000-000000000004'",
      "UPDATE sync_changes SET entity_key = 'task:0e000000-0000-4000-8000-000000000003'",
      // A change naming no operation of the journal.
      "UPDATE sync_changes SET operation_id = '0f000000-0000-4000-8000-000000000009'",
  };
  for (const std::string& statement : breaks) {
    store.with_connection([&](sql::Connection& db) {
      exec(db, "SAVEPOINT probe");
      // Puts off the foreign key check to the commit, so that a statement can leave a dangling
      // reference for the routines under test to find. The rollback comes before any commit.
      exec(db, "PRAGMA defer_foreign_keys = ON");
      exec(db, statement);
      const auto result = sync::verify_sync_log(db);
      // The start-up pass, whose key check leaves the log's references to it.
      const auto pass = startup_checks(db);
      // Done before the assertions: a failing ASSERT leaves the lambda at once and would leave the
      // savepoint open with the damage in it. ROLLBACK TO undoes the changes but keeps the
      // savepoint, and RELEASE then ends it.
      exec(db, "ROLLBACK TO probe; RELEASE probe");
      ASSERT_FALSE(result) << statement;
      EXPECT_EQ(result.error(), StoreFailure::Invalid) << statement;
      EXPECT_EQ(pass, std::unexpected(StoreFailure::Invalid)) << statement;
    });
  }
  // Shows that the rounds above left no trace, so a later failure cannot stem from an earlier
  // break.
  must(check());

  // A change whose operation's row has no evidence is not held against it,
  // whatever the row's state: the read finds no evidence to read.
  const std::string missing[] = {
      "DROP TRIGGER operation_journal_shape_update; "
      "UPDATE operation_journal SET state = 'prepared', evidence_json = NULL",
  };
  for (const std::string& statement : missing) {
    store.with_connection([&](sql::Connection& db) {
      exec(db, "SAVEPOINT probe");
      exec(db, "PRAGMA defer_foreign_keys = ON");
      // The trigger is dropped first so that it does not act on the UPDATE. Schema changes are
      // transactional in SQLite, so the rollback brings the trigger back with the rows.
      exec(db, statement);
      const auto result = sync::verify_sync_log(db);
      exec(db, "ROLLBACK TO probe; RELEASE probe");
      // Missing evidence answers Unavailable, unlike the broken logs above, which answer Invalid.
      EXPECT_EQ(result, std::unexpected(StoreFailure::Unavailable)) << statement;
    });
  }
  must(check());
}

// The outbox and the heads are read in their tables' order, which is the
// log's as the store writes them: in any other order the check answers the
// same, passing the log and refusing each break of it.
TEST_F(SyncLog, TheStartupCheckAnswersAlikeWhateverTheOrderOfTheOutboxAndHeads) {
  // With the update below, the log holds five changes for four notes. Note 4 has two of them, so
  // its head is the change of operation 9, and that of operation 4 is only a base.
  for (std::uint32_t n = 3; n <= 6; ++n) {
    must(run_note(store, fixed_id(0x10, n), NoteEdit{.note_id = fixed_id(0x0e, n)}));
  }
  must(run_note(store, fixed_id(0x10, 9),
                NoteEdit{.capability = Capability::KnowledgeNoteUpdate,
                         .note_id = fixed_id(0x0e, 4),
                         .version = 2}));
  // The change that the update built on. Putting it back among the heads gives note 4 an extra
  // head that exists, belongs to the right entity and is wrong only for having a successor.
  const std::string based = sync::local_change_id(fixed_id(0x10, 4)).to_string();
  // Reordering means deleting the rows and inserting them again, which gives them new rowids. A
  // temporary table holds them meanwhile and is dropped, so the next order can use its name.
  const std::string orders[] = {
      "SELECT 1",  // as written
      "CREATE TEMP TABLE kept AS SELECT change_id FROM sync_outbox ORDER BY rowid DESC; "
      "DELETE FROM sync_outbox; INSERT INTO sync_outbox SELECT change_id FROM kept; "
      "DROP TABLE kept",
      "CREATE TEMP TABLE kept AS SELECT entity_key, change_id FROM sync_heads ORDER BY rowid DESC; "
      "DELETE FROM sync_heads; INSERT INTO sync_heads SELECT entity_key, change_id FROM kept; "
      "DROP TABLE kept",
      // The first head and the last outbox row moved to the end.
      "CREATE TEMP TABLE kept AS SELECT * FROM sync_heads ORDER BY rowid LIMIT 1; "
      "DELETE FROM sync_heads WHERE rowid = (SELECT min(rowid) FROM sync_heads); "
      "INSERT INTO sync_heads SELECT * FROM kept; DROP TABLE kept",
  };
  // Rows are picked by smallest or largest rowid, so the row that is hit changes with the order in
  // force.
  const std::string breaks[] = {
      "DELETE FROM sync_outbox WHERE rowid = (SELECT min(rowid) FROM sync_outbox)",
      "INSERT INTO sync_outbox VALUES ('0f000000-0000-4000-8000-000000000009')",
      "UPDATE sync_heads SET entity_key = 'note:0e000000-0000-4000-8000-000000000009' "
      "WHERE rowid = (SELECT max(rowid) FROM sync_heads)",
      "INSERT INTO sync_heads VALUES ('note:0e000000-0000-4000-8000-000000000004', '" + based +
          "')",
  };
  store.with_connection([&](sql::Connection& db) {
    for (const std::string& order : orders) {
      SCOPED_TRACE(order);
      // Runs outside the savepoints, so the orders add up: the later ones rearrange tables that
      // earlier ones have already rearranged.
      exec(db, order);
      // The reordered log must pass before it is broken, or a refusal below might be due to the
      // order itself.
      EXPECT_TRUE(sync::verify_sync_log(db));
      for (const std::string& statement : breaks) {
        exec(db, "SAVEPOINT probe");
        exec(db, "PRAGMA defer_foreign_keys = ON");
        exec(db, statement);
        const auto result = sync::verify_sync_log(db);
        const auto pass = startup_checks(db);
        exec(db, "ROLLBACK TO probe; RELEASE probe");
        EXPECT_EQ(result, std::unexpected(StoreFailure::Invalid)) << statement;
        EXPECT_EQ(pass, std::unexpected(StoreFailure::Invalid)) << statement;
      }
      // A change missing from the outbox, first or last in the log's order.
      for (const char* end : {"", " DESC"}) {
        // The change is picked by its place in sync_changes, not in the outbox, whose order may be
        // reversed by now. An empty suffix sorts upwards and gives the first change, DESC the
        // last.
        const std::string change =
            query_text(db, std::string("SELECT change_id FROM sync_changes ORDER BY rowid") + end +
                               " LIMIT 1");
        exec(db, "SAVEPOINT probe; DELETE FROM sync_outbox WHERE change_id = '" + change + "'");
        // The result is kept and the savepoint undone before the check, so both ends are tried
        // against a complete outbox.
        const auto result = sync::verify_sync_log(db);
        exec(db, "ROLLBACK TO probe; RELEASE probe");
        EXPECT_EQ(result, std::unexpected(StoreFailure::Invalid)) << end;
      }
    }
  });
}

TEST(SyncVersionGate, StoresBeforeTheSyncTablesAreLeftAlone) {
  // A store without the sync tables, stamped as each row says: the gated
  // routines answer as the row says before they touch any table.
  struct Case {
    // `stamp` is a complete SQL statement that is run on the new database; an `answer` of {} means
    // success.
    std::string_view stamp;
    std::expected<void, StoreFailure> answer;
  };
  // 27 is the last version without the sync tables, so the routines have nothing to do there. Even
  // an origin of sync without a context succeeds, which a store with the tables refuses as Stale.
  const Case cases[] = {
      {"PRAGMA user_version = 27", {}},
      // A negative stamp is a damaged one, never a store before the tables.
      {"PRAGMA user_version = -1", std::unexpected(StoreFailure::Invalid)},
  };
  const contracts::Evidence evidence =
      note_evidence(fixed_id(0x10, 1), NoteEdit{.note_id = fixed_id(0x0e, 1)});
  for (const Case& c : cases) {
    // A new database in memory for each row has no tables at all, so a routine that went past the
    // stamp to a query would fail instead of giving the expected answer.
    sql::Connection db = must(sql::Connection::open_in_memory());
    exec(db, c.stamp);
    EXPECT_EQ(
        sync::admit_sync_input(db, fixed_id(0x10, 1), std::nullopt, types::OperationOrigin::sync()),
        c.answer)
        << c.stamp;
    EXPECT_EQ(sync::record_operation_change(db, fixed_id(0x10, 1), evidence), c.answer) << c.stamp;
    EXPECT_EQ(sync::verify_sync_log(db), c.answer) << c.stamp;
    EXPECT_EQ(sync::verify_sync_log_beside_journal_walk(db), c.answer) << c.stamp;
  }
  sql::Connection db = must(sql::Connection::open_in_memory());
  // The counterpart to the rows above: at the first version with the tables their absence is an
  // error, so the earlier successes came from the stamp and not from overlooking the tables.
  exec(db, "PRAGMA user_version = 28");  // now the missing tables are noticed
  EXPECT_FALSE(sync::verify_sync_log(db));
}

}  // namespace
}  // namespace kova::store::testing
