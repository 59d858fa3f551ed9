#include "kova/wire/message.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "wire_test_support.h"

namespace kova::wire {
namespace {

using test_support::action_id;
using test_support::written;
using M = NodeMessage;

constexpr std::string_view kEmptyView =
    R"({"kind":"answer","caption":null,"name":null,"facts":[],"rows":[],"body":null,)"
    R"("column":null,"line":{"text":"","mark":"none"},"actions":[]})";

M event(std::uint64_t seq, Event e) {
  return M{M::Event{seq, std::move(e)}};
}

TEST(MessageTest, WritesEachMessageAndEventAndReadsItBack) {
  struct Case {
    std::string_view name;
    NodeMessage message;
    std::string expected;
  };
  const Case cases[] = {
      {"welcome", M{M::Welcome{2, "node-1", 0}},
       R"({"kind":"welcome","protocol":2,"node":"node-1","last":0})"},
      {"accepted", M{M::Accepted{18446744073709551615u}},
       R"({"kind":"accepted","request":18446744073709551615})"},
      {"refused busy", M{M::Refused{0, Refusal::Busy}},
       R"({"kind":"refused","request":0,"reason":"busy"})"},
      {"refused stale", M{M::Refused{4, Refusal::Stale}},
       R"({"kind":"refused","request":4,"reason":"stale"})"},
      {"refused unauthorized", M{M::Refused{7, Refusal::Unauthorized}},
       R"({"kind":"refused","request":7,"reason":"unauthorized"})"},
      {"refused protocol", M{M::Refused{0, Refusal::Protocol}},
       R"({"kind":"refused","request":0,"reason":"protocol"})"},
      {"refused closed", M{M::Refused{9, Refusal::Closed}},
       R"({"kind":"refused","request":9,"reason":"closed"})"},
      {"show with a turn without words", event(5, {Event::Show{NodeView{}, 12, Size::Rest, {3}}}),
       R"({"kind":"event","seq":5,"event":{"kind":"show","view":)" + std::string(kEmptyView) +
           R"(,"version":12,"size":"rest","turn":{"id":3}}})"},
      {"show with words",
       event(6, {Event::Show{NodeView{}, 0, Size::Screen, {4, "Что на завтра?"}}}),
       R"({"kind":"event","seq":6,"event":{"kind":"show","view":)" + std::string(kEmptyView) +
           R"(,"version":0,"size":"screen","turn":{"id":4,"said":"Что на завтра?"}}})"},
      {"stream", event(7, {Event::Stream{"Завтра \"три\" дела"}}),
       R"({"kind":"event","seq":7,"event":{"kind":"stream","text":"Завтра \"три\" дела"}})"},
      {"working alone", event(8, {Event::Working{true, 3, std::nullopt, std::nullopt}}),
       R"({"kind":"event","seq":8,"event":{"kind":"working","active":true,"turn":3}})"},
      {"working with words and stage", event(9, {Event::Working{false, 3, "привет", "думаю"}}),
       R"({"kind":"event","seq":9,"event":{"kind":"working","active":false,"turn":3,"said":"привет","stage":"думаю"}})"},
      {"working with a stage only", event(10, {Event::Working{true, 0, std::nullopt, "s"}}),
       R"({"kind":"event","seq":10,"event":{"kind":"working","active":true,"turn":0,"stage":"s"}})"},
      {"voice choice", event(11, {Event::VoiceChoice{{true, Persona::Roderi}}}),
       R"({"kind":"event","seq":11,"event":{"kind":"voiceChoice","choice":{"cloud":true,"persona":"roderi"}}})"},
      {"devices with nothing to show",
       event(12, {Event::Devices{{DeviceState::Status::Missing, "Нет устройств"}}}),
       R"({"kind":"event","seq":12,"event":{"kind":"devices","state":{"status":"missing","line":"Нет устройств","code":null,"recoverySeed":null,"devices":[]}}})"},
      {"devices with code, seed and peers",
       event(13, {Event::Devices{
                     {DeviceState::Status::Ready,
                      "Готово",
                      "123 456",
                      "seed words",
                      {{"Телефон", {EntityKind::Task, EntityKind::MailDraft}}, {"Планшет", {}}}}}}),
       R"({"kind":"event","seq":13,"event":{"kind":"devices","state":{"status":"ready","line":"Готово","code":"123 456","recoverySeed":"seed words","devices":[)"
       R"({"device":"Телефон","scopes":["task","mailDraft"]},{"device":"Планшет","scopes":[]}]}}})"},
      {"palette",
       event(14, {Event::Palette{2,
                                 {{action_id("p.stop"), "Стоп"}},
                                 {{action_id("p.mail"), "Почта", "3 новых", "Разделы", "⌘M",
                                   types::IconName::Mail}}}}),
       R"({"kind":"event","seq":14,"event":{"kind":"palette","version":2,"now":[{"id":"p.stop","title":"Стоп"}],)"
       R"("can":[{"id":"p.mail","title":"Почта","detail":"3 новых","group":"Разделы","shortcut":"⌘M","icon":"mail"}]}})"},
      {"empty palette", event(15, {Event::Palette{0, {}, {}}}),
       R"({"kind":"event","seq":15,"event":{"kind":"palette","version":0,"now":[],"can":[]}})"},
      {"ask for the calendar", event(41, {Event::AskSystem{SystemAsk::Calendar}}),
       R"({"kind":"event","seq":41,"event":{"kind":"askSystem","permission":"calendar"}})"},
      {"ask for notifications", event(42, {Event::AskSystem{SystemAsk::Notifications}}),
       R"({"kind":"event","seq":42,"event":{"kind":"askSystem","permission":"notifications"}})"},
      {"update state", event(43, {Event::Update{"Обновление Ковы: проверка не удалась"}}),
       R"({"kind":"event","seq":43,"event":{"kind":"update","line":"Обновление Ковы: проверка не удалась"}})"},
      {"voice without viseme or words",
       M{M::Voice{{true, false, std::nullopt, 12, false, false, ""}}},
       R"({"kind":"voice","voice":{"listening":true,"hearing":false,"viseme":null,"level":12,"pausing":false,"unclear":false}})"},
      {"voice with viseme and words", M{M::Voice{{false, true, 0, 255, true, true, "кова"}}},
       R"({"kind":"voice","voice":{"listening":false,"hearing":true,"viseme":0,"level":255,"pausing":true,"unclear":true,"heard":"кова"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(write_node_message, c.message), c.expected);
    const auto read = parse_node_message(c.expected);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, c.message);
  }
}

TEST(MessageTest, ReaderRefusesWhatTheWriterNeverWrites) {
  struct Case {
    std::string_view text;
  };
  const Case cases[] = {
      {R"({"kind":"Welcome","protocol":2,"node":"n","last":0})"},
      {R"({"kind":"welcome","protocol":2,"node":"n"})"},
      {R"({"kind":"welcome","protocol":4294967296,"node":"n","last":0})"},
      {R"({"kind":"accepted","request":-1})"},
      {R"({"kind":"accepted","request":1,"request":2})"},
      {R"({"kind":"accepted","request":1,"extra":2})"},
      {R"({"kind":"refused","request":1,"reason":"other"})"},
      {R"({"kind":"refused","request":1,"reason":3})"},
      {R"({"kind":"event","seq":1,"event":{"kind":"working","active":true,"turn":1,"said":null}})"},
      {R"({"kind":"event","seq":1,"event":{"kind":"working","active":true}})"},
      {R"({"kind":"event","seq":1,"event":{"kind":"palette","version":1,"now":[]}})"},
      {R"({"kind":"event","seq":1,"event":{"kind":"askSystem","permission":"camera"}})"},
      {R"({"kind":"event","seq":1,"event":{"kind":"unknown"}})"},
      {R"({"kind":"voice","voice":{"listening":true,"hearing":false,"viseme":null,"level":256,"pausing":false,"unclear":false}})"},
      {R"({"kind":"voice","voice":{"listening":true,"hearing":false,"level":1,"pausing":false,"unclear":false}})"},
      {R"({"kind":"voice"})"},
      // Only the object form, and enumerations only by their text.
      {R"(["accepted",7])"},
      {R"({"kind":"event","seq":1,"event":["stream","x"]})"},
      {R"({"kind":"event","seq":1,"event":{"kind":1,"text":"x"}})"},
      {R"({"kind":"refused","request":1,"reason":{"busy":null}})"},
      {R"({"kind":"event","seq":1,"event":{"kind":"askSystem","permission":{"calendar":{}}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(parse_node_message(c.text));
  }
}

TEST(MessageTest, KindTextsFollowTheVariantOrder) {
  EXPECT_EQ(kind_text(M{M::Voice{}}), "voice");
  EXPECT_EQ(kind_text(Event{Event::AskSystem{}}), "askSystem");
  EXPECT_EQ(to_text(Refusal::Closed), "closed");
  EXPECT_EQ(to_text(DeviceState::Status::Waiting), "waiting");
  EXPECT_EQ(to_text(Size::Reply), "reply");
}

}  // namespace
}  // namespace kova::wire
