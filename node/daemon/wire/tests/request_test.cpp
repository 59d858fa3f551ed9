#include "kova/wire/request.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"
#include "kova/json/writer.h"
#include "wire_test_support.h"

namespace kova::wire {
namespace {

using test_support::action_id;
using test_support::field_id;
using test_support::written;
using R = Request;

// Every kind in its written form: the writer gives exactly this text, and
// the reader gives the request back.
TEST(RequestTest, EachKindIsWrittenAndReadBack) {
  struct Case {
    Request request;
    std::string_view text;
  };
  const Case cases[] = {
      {{R::Hello{2, ClientKind::Mac, "ab12"}},
       R"({"kind":"hello","protocol":2,"client":"mac","token":"ab12"})"},
      {{R::Resume{18446744073709551615u}}, R"({"kind":"resume","after":18446744073709551615})"},
      {{R::Say{"Привет \"мир\"\n", Origin::Spoken}},
       R"({"kind":"say","text":"Привет \"мир\"\n","origin":"spoken"})"},
      {{R::Act{action_id("task.open"), 7}}, R"({"kind":"act","action":"task.open","version":7})"},
      {{R::Fill{field_id("title"), ""}}, R"({"kind":"fill","field":"title","value":""})"},
      {{R::Open{Place::Mail}}, R"({"kind":"open","place":"mail"})"},
      {{R::FileMove{}}, R"({"kind":"fileMove"})"},
      {{R::CheckExternal{}}, R"({"kind":"checkExternal"})"},
      {{R::VoiceSettings{}}, R"({"kind":"voiceSettings"})"},
      {{R::SetVoice{false, Persona::Ridizodo}},
       R"({"kind":"setVoice","cloud":false,"persona":"ridizodo"})"},
      {{R::Devices{}}, R"({"kind":"devices"})"},
      {{R::PairingCode{}}, R"({"kind":"pairingCode"})"},
      {{R::SaveRecovery{}}, R"({"kind":"saveRecovery"})"},
      {{R::PairDevice{"123-456", {EntityKind::MailDraft, EntityKind::Task}}},
       R"({"kind":"pairDevice","code":"123-456","scopes":["mailDraft","task"]})"},
      {{R::PairDevice{"", {}}}, R"({"kind":"pairDevice","code":"","scopes":[]})"},
      {{R::RevokeDevice{"phone-1"}}, R"({"kind":"revokeDevice","device":"phone-1"})"},
      {{R::Choose{action_id("palette.stop"), 18446744073709551615u}},
       R"({"kind":"choose","item":"palette.stop","version":18446744073709551615})"},
      {{R::Back{}}, R"({"kind":"back"})"},
      {{R::Listen{}}, R"({"kind":"listen"})"},
      {{R::Stop{}}, R"({"kind":"stop"})"},
      {{R::Repeat{}}, R"({"kind":"repeat"})"},
      {{R::Quit{}}, R"({"kind":"quit"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written(write_request, c.request), c.text);
    const auto read = parse_request(c.text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, c.request);
  }
}

TEST(RequestTest, ReadsTheAcceptedForms) {
  const Request say{R::Say{"Привет", Origin::Typed}};
  const std::string id128(128, 'a');
  struct Case {
    std::string text;
    Request expected;
  };
  const Case cases[] = {
      {R"({"kind":"say","text":"Привет","origin":"typed"})", say},
      {R"({"origin":"typed","kind":"say","text":"Привет"})", say},
      {R"({"text":"Привет","origin":"typed","kind":"say"})", say},
      {R"( {"kind" : "say", "text":"\u041f\u0440\u0438\u0432\u0435\u0442", "origin":"typed"} )",
       say},
      {R"(["say","Привет","typed"])", say},
      {R"({"kind":"say","text":"Привет","origin":{"typed":null}})", say},
      {R"({"kind":"say","text":"Привет","origin":{"typed":{}}})", say},
      // Kinds without fields ignore whatever else the object holds.
      {R"({"kind":"back","text":1,"x":[{"y":null}]})", {R::Back{}}},
      {R"({"x":1,"kind":"quit","x":2})", {R::Quit{}}},
      {R"(["back"])", {R::Back{}}},
      // Identifiers: 128 bytes, spaces and Cyrillic letters are fine.
      {R"({"kind":"act","action":")" + id128 + R"(","version":0})", {R::Act{action_id(id128), 0}}},
      {R"({"kind":"act","action":"открыть задачу","version":3})",
       {R::Act{action_id("открыть задачу"), 3}}},
      {R"(["act","a",1])", {R::Act{action_id("a"), 1}}},
      {R"({"kind":"resume","after":18446744073709551615})", {R::Resume{18446744073709551615u}}},
      // A protocol the daemon does not speak still reads; admission refuses it.
      {R"({"kind":"hello","protocol":7,"client":"test","token":""})",
       {R::Hello{7, ClientKind::Test, ""}}},
      {R"({"kind":"hello","protocol":4294967295,"client":{"phone":null},"token":"t"})",
       {R::Hello{4294967295u, ClientKind::Phone, "t"}}},
      {R"({"kind":"pairDevice","code":"1","scopes":["task","task",{"note":null}]})",
       {R::PairDevice{"1", {EntityKind::Task, EntityKind::Task, EntityKind::Note}}}},
      {R"({"persona":"default","cloud":true,"kind":"setVoice"})",
       {R::SetVoice{true, Persona::Default}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = parse_request(c.text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(RequestTest, RefusesEveryBrokenRule) {
  struct Case {
    std::string text;
    std::string_view message;  // checked when not empty
  };
  const Case cases[] = {
      // The shape and the tag.
      {R"("back")", "invalid type: string \"back\", expected internally tagged enum Request"},
      {"null", ""},
      {"7", ""},
      {"{}", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"([1])", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":2})", "invalid type: integer `2`, expected variant identifier"},
      {R"({"kind":null})", ""},
      {R"({"kind":"Say","text":"x","origin":"typed"})", ""},
      {R"({"kind":"hello2"})", ""},
      {R"({"kind":"back","kind":"back"})", "duplicate field `kind`"},
      // Fields: missing, repeated, unknown.
      {R"({"kind":"say","text":"x"})", "missing field `origin`"},
      {R"({"kind":"say","text":"x","origin":"typed","extra":1})",
       "unknown field `extra`, expected `text` or `origin`"},
      {R"({"kind":"say","text":"x","text":"y","origin":"typed"})", "duplicate field `text`"},
      {R"({"kind":"say","text":null,"origin":"typed"})", ""},
      {R"({"kind":"say","text":1,"origin":"typed"})", ""},
      // The array form takes exactly the kind's fields.
      {R"(["say","x"])", "invalid length 1, expected struct variant Request::Say with 2 elements"},
      {R"(["say","x","typed",1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["back",null])", "invalid length 1, expected 0 elements in sequence"},
      // Enumerations: exact text, or a one-key object holding null or {}.
      {R"({"kind":"say","text":"x","origin":"Typed"})", ""},
      {R"({"kind":"hello","protocol":2,"client":"linux","token":"t"})", ""},
      {R"({"kind":"hello","protocol":2,"client":{"phone":1},"token":"t"})", ""},
      {R"({"kind":"hello","protocol":2,"client":{},"token":"t"})", ""},
      {R"({"kind":"say","text":"x","origin":{"typed":{"a":null}}})",
       "invalid type: map, expected unit"},
      {R"({"kind":"say","text":"x","origin":{"typed":[]}})", ""},
      {R"({"kind":"hello","protocol":2,"client":{"phone":null,"mac":null},"token":"t"})", ""},
      {R"({"kind":"hello","protocol":2,"client":null,"token":"t"})", ""},
      {R"({"kind":"hello","protocol":2,"client":["phone"],"token":"t"})", ""},
      {R"({"kind":"pairDevice","code":"1","scopes":"task"})", ""},
      {R"({"kind":"pairDevice","code":"1","scopes":["Task"]})", ""},
      // Integers: whole, non-negative, in range, not in a string.
      {R"({"kind":"hello","protocol":4294967296,"client":"mac","token":"t"})", ""},
      {R"({"kind":"resume","after":-1})", ""},
      {R"({"kind":"resume","after":-0})", ""},
      {R"({"kind":"resume","after":1.0})", ""},
      {R"({"kind":"resume","after":1e2})", ""},
      {R"({"kind":"resume","after":"5"})", ""},
      {R"({"kind":"resume","after":18446744073709551616})", ""},
      {R"({"kind":"act","action":"a","version":-1})", ""},
      // Booleans.
      {R"({"kind":"setVoice","cloud":0,"persona":"kova"})", ""},
      {R"({"kind":"setVoice","cloud":"true","persona":"kova"})", ""},
      // Identifiers.
      {R"({"kind":"act","action":"","version":1})", "invalid id"},
      {R"({"kind":"act","action":")" + std::string(129, 'a') + R"(","version":1})", "invalid id"},
      {R"({"kind":"act","action":"a\nb","version":1})", "invalid id"},
      {R"({"kind":"choose","item":"a\u0085b","version":1})", "invalid id"},
      {R"({"kind":"fill","field":"\u007f","value":""})", "invalid id"},
      // Not JSON, or something after the value.
      {R"({"kind":"back"} x)", ""},
      {R"({"kind":"back",})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = parse_request(c.text);
    ASSERT_FALSE(read);
    if (!c.message.empty()) {
      EXPECT_EQ(read.error().message(), c.message);
    }
  }
}

// A value that cannot hold a "kind" is refused before the request reader
// runs, with the error that reader gives the buffered value.
TEST(RequestTest, RefusesShapesWithoutAKindAsTheReaderDoes) {
  const std::string_view texts[] = {
      "{}",
      R"({"version":2,"body":{"id":1,"request":{"kind":"back"}}})",
      R"({"Kind":"back","kinds":1})",
      "[]",
      R"([2,{"id":1,"request":["back"]}])",
      "[null]",
      "[-1.5]",
      R"([["back"]])",
      R"([{"kind":"back"}])",
      R"("back")",
      "null",
      "true",
      "7",
      "-7",
      "-0",
      // The reader runs: its own answer stands.
      R"({"x":1,"kind":2})",
      R"({"kind":"back"})",
      R"(["nope"])",
      R"(["back"])",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    json::TextReader reader(text);
    const auto value = json::BufferedValue::read(reader);
    ASSERT_TRUE(value && reader.finish());
    EXPECT_EQ(parse_request(text), read_request(*value));
  }
}

TEST(RequestTest, WritesClientMessagesAndVoiceChoices) {
  EXPECT_EQ(written(write_client_message, ClientMessage{1, {R::Listen{}}}),
            R"({"id":1,"request":{"kind":"listen"}})");
  EXPECT_EQ(written(write_client_message, ClientMessage{3, {R::SetVoice{false, Persona::Roderi}}}),
            R"({"id":3,"request":{"kind":"setVoice","cloud":false,"persona":"roderi"}})");
  EXPECT_EQ(written(write_voice_choice, VoiceChoice{true, Persona::Kova}),
            R"({"cloud":true,"persona":"kova"})");
}

TEST(RequestTest, EnumerationTextsFollowTheDeclarationOrder) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {to_text(ClientKind::Windows), "windows"},
      {to_text(Origin::Spoken), "spoken"},
      {to_text(Place::Day), "day"},
      {to_text(Persona::Roderi), "roderi"},
      {to_text(EntityKind::Memory), "memory"},
      {to_text(EntityKind::Person), "person"},
      {kind_text({R::Quit{}}), "quit"},
      {kind_text({R::VoiceSettings{}}), "voiceSettings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
}  // namespace kova::wire
