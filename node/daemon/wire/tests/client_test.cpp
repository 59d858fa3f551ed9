#include "kova/wire/client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "kova/json/value.h"
#include "kova/wire/envelope.h"
#include "wire_test_support.h"

namespace kova::wire {
namespace client_test {

using test_support::action_id;
using M = NodeMessage;

// The message body `text` reads as, or none when it is unreadable.
std::optional<Incoming> body(std::string_view text) {
  auto value = json::parse_json(text);
  if (!value) return std::nullopt;
  auto read = read_incoming(*value);
  if (!read) return std::nullopt;
  return *read;
}

Incoming message(M m) {
  return Incoming{std::move(m)};
}

Incoming event(std::uint64_t seq, Event e) {
  return message(M{M::Event{seq, std::move(e)}});
}

// The view of a "show" event holding `view`, or none.
std::optional<NodeView> view_of(std::string_view view) {
  const auto read = body(R"({"kind":"event","seq":1,"event":{"kind":"show","version":1,"view":)" +
                         std::string(view) + "}}");
  if (!read) return std::nullopt;
  const auto* m = std::get_if<NodeMessage>(&read->v);
  if (m == nullptr) return std::nullopt;
  return std::get<Event::Show>(std::get<M::Event>(m->v).event.v).view;
}

NodeView answer_with(std::optional<std::string> hint = std::nullopt) {
  NodeView view;
  view.hint = std::move(hint);
  return view;
}

const Incoming kUnknown{Incoming::Unknown{}};

// A row with its title alone.
types::Row row(std::string title) {
  types::Row r{};
  r.title = std::move(title);
  return r;
}

TEST(ClientReader, ReadsMessagesByTheLenientRules) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::optional<Incoming> expected;  // none: unreadable
  };
  const Case cases[] = {
      {"welcome", R"({"kind":"welcome","protocol":2,"node":"n","last":0})",
       message(M{M::Welcome{2, "n", 0}})},
      {"welcome without last", R"({"kind":"welcome","protocol":2,"node":"n"})", std::nullopt},
      {"welcome protocol beyond 32 bits",
       R"({"kind":"welcome","protocol":4294967296,"node":"n","last":0})", std::nullopt},
      {"accepted with extra keys", R"({"kind":"accepted","request":7,"x":[1,{}]})",
       message(M{M::Accepted{7}})},
      {"accepted with a fraction", R"({"kind":"accepted","request":7.5})", std::nullopt},
      {"accepted negative", R"({"kind":"accepted","request":-1})", std::nullopt},
      {"refused busy", R"({"kind":"refused","request":5,"reason":"busy"})",
       message(M{M::Refused{5, Refusal::Busy}})},
      {"refused with an unknown reason", R"({"kind":"refused","request":5,"reason":"later"})",
       message(M{M::Refused{5, Refusal::Closed}})},
      {"refused with a numeric reason", R"({"kind":"refused","request":5,"reason":1})",
       std::nullopt},
      {"unknown kind with any keys", R"({"kind":"hint","seq":"x"})", kUnknown},
      {"kind in other letter case", R"({"kind":"Welcome","protocol":2,"node":"n","last":0})",
       kUnknown},
      {"no kind", R"({"request":1})", std::nullopt},
      {"unknown event keeps its number", R"({"kind":"event","seq":9,"event":{"kind":"sparkle"}})",
       Incoming{Incoming::UnknownEvent{9}}},
      {"event without seq", R"({"kind":"event","event":{"kind":"stream","text":"a"}})",
       std::nullopt},
      {"event kind in other letter case", R"({"kind":"event","seq":3,"event":{"kind":"Stream"}})",
       Incoming{Incoming::UnknownEvent{3}}},
      {"voice choice reads as unknown",
       R"({"kind":"event","seq":4,"event":{"kind":"voiceChoice","choice":{"cloud":true,"persona":"kova"}}})",
       Incoming{Incoming::UnknownEvent{4}}},
      {"palette reads as unknown", R"({"kind":"event","seq":5,"event":{"kind":"palette"}})",
       Incoming{Incoming::UnknownEvent{5}}},
      {"stream", R"({"kind":"event","seq":2,"event":{"kind":"stream","text":"За"}})",
       event(2, Event{Event::Stream{"За"}})},
      {"stream without text", R"({"kind":"event","seq":2,"event":{"kind":"stream"}})",
       std::nullopt},
      {"working with only active",
       R"({"kind":"event","seq":2,"event":{"kind":"working","active":true}})",
       event(2, Event{Event::Working{true, 0, std::nullopt, std::nullopt}})},
      {"working with nulls",
       R"({"kind":"event","seq":2,"event":{"kind":"working","active":false,"turn":null,"said":null,"stage":"s"}})",
       event(2, Event{Event::Working{false, 0, std::nullopt, "s"}})},
      {"working without active", R"({"kind":"event","seq":2,"event":{"kind":"working","turn":1}})",
       std::nullopt},
      {"ask calendar",
       R"({"kind":"event","seq":2,"event":{"kind":"askSystem","permission":"calendar"}})",
       event(2, Event{Event::AskSystem{SystemAsk::Calendar}})},
      {"ask for another permission",
       R"({"kind":"event","seq":2,"event":{"kind":"askSystem","permission":"camera"}})",
       Incoming{Incoming::UnknownEvent{2}}},
      {"ask with null",
       R"({"kind":"event","seq":2,"event":{"kind":"askSystem","permission":null}})",
       Incoming{Incoming::UnknownEvent{2}}},
      {"ask without permission", R"({"kind":"event","seq":2,"event":{"kind":"askSystem"}})",
       Incoming{Incoming::UnknownEvent{2}}},
      {"show without size and turn",
       R"({"kind":"event","seq":3,"event":{"kind":"show","view":{"kind":"answer"},"version":4}})",
       event(3, Event{Event::Show{NodeView{}, 4, Size::Rest, Turn{}}})},
      {"show with an unknown size and words",
       R"({"kind":"event","seq":3,"event":{"kind":"show","view":{"kind":"answer"},"version":4,"size":"huge","turn":{"id":2,"said":"hi"}}})",
       event(3, Event{Event::Show{NodeView{}, 4, Size::Rest, Turn{2, "hi"}}})},
      {"show screen",
       R"({"kind":"event","seq":3,"event":{"kind":"show","view":{"kind":"answer"},"version":4,"size":"screen","turn":null}})",
       event(3, Event{Event::Show{NodeView{}, 4, Size::Screen, Turn{}}})},
      {"show with a numeric size",
       R"({"kind":"event","seq":3,"event":{"kind":"show","view":{"kind":"answer"},"version":4,"size":2}})",
       std::nullopt},
      {"show without version",
       R"({"kind":"event","seq":3,"event":{"kind":"show","view":{"kind":"answer"}}})",
       std::nullopt},
      {"show with a turn without id",
       R"({"kind":"event","seq":3,"event":{"kind":"show","view":{"kind":"answer"},"version":1,"turn":{"said":"x"}}})",
       std::nullopt},
      {"empty voice", R"({"kind":"voice","voice":{}})", message(M{M::Voice{Voice{}}})},
      {"voice viseme and level",
       R"({"kind":"voice","voice":{"viseme":3,"level":200,"heard":null}})",
       message(M{M::Voice{Voice{.viseme = 3, .level = 200}}})},
      {"voice null viseme", R"({"kind":"voice","voice":{"viseme":null,"listening":true}})",
       message(M{M::Voice{Voice{.listening = true}}})},
      {"voice level 256", R"({"kind":"voice","voice":{"level":256}})", std::nullopt},
      {"voice viseme -1", R"({"kind":"voice","voice":{"viseme":-1}})", std::nullopt},
      {"voice flag as number", R"({"kind":"voice","voice":{"pausing":1}})", std::nullopt},
      {"voice without its object", R"({"kind":"voice"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body(c.text), c.expected);
  }
}

TEST(ClientReader, ReadsScreensLeniently) {
  NodeView full;
  full.kind = NodeView::Kind::List;
  full.caption = "Сегодня";
  full.facts = {{"Когда", "завтра"}};
  types::Row bread = row("Купить хлеб");
  bread.mark = types::RowMark::New;
  bread.open = action_id("task.open");
  bread.check = types::Check{false, action_id("task.done")};
  bread.status = types::RowStatus{types::StatusKind::Unavailable, "нет"};
  bread.icon = types::IconName::Microphone;
  full.rows = {bread};
  full.column = Column{"Ещё", {row("b")}};
  full.line = Line{"Записал", Mark::Done};
  full.actions = {Action{action_id("undo"), "Отменить", Role::Quiet}};
  full.receipt = Receipt{Tone::Changed, "Задача",     "Купить хлеб",
                         std::nullopt,  std::nullopt, action_id("undo")};
  full.art = Art::TaskList;

  NodeView with_line;
  with_line.line = Line{"t", Mark::None};
  NodeView kind_only;
  kind_only.kind = NodeView::Kind::Object;
  NodeView with_receipt;
  with_receipt.receipt = Receipt{Tone::Created, "o", "t", std::nullopt, std::nullopt, std::nullopt};

  struct Case {
    std::string_view name;
    std::string_view view;
    std::optional<NodeView> expected;
  };
  const Case cases[] = {
      {"kind alone", R"({"kind":"answer"})", NodeView{}},
      {"unknown kind", R"({"kind":"poem"})", NodeView{}},
      {"kind null", R"({"kind":null})", std::nullopt},
      {"kind a number", R"({"kind":3})", std::nullopt},
      {"no kind", R"({"line":null})", std::nullopt},
      {"object kind", R"({"kind":"object","caption":null,"facts":null,"rows":null,"actions":null})",
       kind_only},
      {"everything, unknown keys at every level",
       R"({"kind":"list","caption":"Сегодня","name":null,"x":1,
           "facts":[{"label":"Когда","value":"завтра","y":2}],
           "rows":[{"title":"Купить хлеб","mark":"new","open":"task.open",
                    "check":{"done":false,"action":"task.done"},
                    "status":{"kind":"later","text":"нет"},"icon":"microphone","z":null}],
           "body":{"kind":"text","value":"x"},
           "column":{"title":"Ещё","rows":[{"title":"b","mark":"Selected"}]},
           "line":{"text":"Записал","mark":"done"},
           "actions":[{"id":"undo","verb":"Отменить","role":"shy"}],
           "receipt":{"tone":"moved","operation":"Задача","title":"Купить хлеб","meta":null,"undo":"undo"},
           "hint":null,"art":"taskList"})",
       full},
      {"line null", R"({"kind":"answer","line":null})", NodeView{}},
      {"line without mark", R"({"kind":"answer","line":{"text":"t"}})", std::nullopt},
      {"line with an unknown mark", R"({"kind":"answer","line":{"text":"t","mark":"odd"}})",
       with_line},
      {"caption a number", R"({"kind":"answer","caption":1})", std::nullopt},
      {"hint a number", R"({"kind":"answer","hint":1})", NodeView{}},
      {"hint text", R"({"kind":"answer","hint":"h"})", answer_with("h")},
      {"receipt a string", R"({"kind":"answer","receipt":"r"})", NodeView{}},
      {"receipt tone null",
       R"({"kind":"answer","receipt":{"tone":null,"operation":"o","title":"t"}})", NodeView{}},
      {"receipt tone created",
       R"({"kind":"answer","receipt":{"tone":"created","operation":"o","title":"t"}})",
       with_receipt},
      {"art outside the names", R"({"kind":"answer","art":"sunset"})", NodeView{}},
      {"art a number", R"({"kind":"answer","art":7})", NodeView{}},
      {"any body is dropped", R"({"kind":"answer","body":{"kind":"poem"}})", NodeView{}},
      {"column without rows", R"({"kind":"answer","column":{"title":"t"}})", std::nullopt},
      {"fact without value", R"({"kind":"answer","facts":[{"label":"l"}]})", std::nullopt},
      {"action without role", R"({"kind":"answer","actions":[{"id":"a","verb":"v"}]})",
       std::nullopt},
      {"action with an empty id",
       R"({"kind":"answer","actions":[{"id":"","verb":"v","role":"quiet"}]})", std::nullopt},
      {"row without mark", R"({"kind":"answer","rows":[{"title":"t"}]})", std::nullopt},
      {"row with null check",
       R"({"kind":"answer","rows":[{"title":"t","mark":"none","check":null}]})",
       [] {
         NodeView v;
         v.rows = {row("t")};
         return v;
       }()},
      {"row check without action",
       R"({"kind":"answer","rows":[{"title":"t","mark":"none","check":{"done":true}}]})",
       std::nullopt},
      {"row status without text",
       R"({"kind":"answer","rows":[{"title":"t","mark":"none","status":{"kind":"ask"}}]})",
       std::nullopt},
      {"row detail a number",
       R"({"kind":"answer","rows":[{"title":"t","mark":"none","detail":1}]})", std::nullopt},
      {"row icon a number", R"({"kind":"answer","rows":[{"title":"t","mark":"none","icon":1}]})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view_of(c.view), c.expected);
  }
}

TEST(ClientReader, IconWordsReadIntoTheSharedWordsAndOthersAreAbsent) {
  struct Case {
    std::string_view word;
    std::optional<types::IconName> expected;
  };
  const Case cases[] = {
      {"microphone", types::IconName::Microphone},
      {"user", types::IconName::User},
      {"person", types::IconName::Person},
      {"memory", types::IconName::Memory},
      {"mic", std::nullopt},
      {"Mail", std::nullopt},
      {"", std::nullopt},
      {"calendar", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto view = view_of(R"({"kind":"answer","rows":[{"title":"t","mark":"none","icon":")" +
                              std::string(c.word) + R"("}]})");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->rows.at(0).icon, c.expected);
  }
}

TEST(ClientReader, DecodesEnvelopesAndTurnsFailuresIntoMessages) {
  const std::string welcome = R"({"kind":"welcome","protocol":2,"node":"n","last":4})";
  const Incoming greeted = message(M{M::Welcome{2, "n", 4}});
  const Incoming refused = message(M{M::Refused{0, Refusal::Protocol}});
  struct Case {
    std::string_view name;
    std::string payload;
    Incoming expected;
  };
  const Case cases[] = {
      {"version 2", R"({"version":2,"body":)" + welcome + "}", greeted},
      {"version 1, body first, extra key", R"({"body":)" + welcome + R"(,"version":1,"x":[]})",
       greeted},
      {"version 0", R"({"version":0,"body":)" + welcome + "}", refused},
      {"version 3", R"({"version":3,"body":)" + welcome + "}", refused},
      {"version 3 with an unreadable body", R"({"version":3,"body":{"kind":"welcome"}})", kUnknown},
      {"version as text", R"({"version":"2","body":)" + welcome + "}", kUnknown},
      {"no body", R"({"version":2})", kUnknown},
      {"empty payload", "", kUnknown},
      {"not JSON", "{", kUnknown},
      {"ill-formed UTF-8", "{\"version\":2,\"body\":{\"kind\":\"\xff\"}}", kUnknown},
      {"an array", "[2,{}]", kUnknown},
      {"an unknown kind", R"({"version":2,"body":{"kind":"later"}})", kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_node_frame(c.payload), c.expected);
  }
  EXPECT_EQ(decode_node_frame(R"({"version":3,"body":{"kind":"accepted","request":1}})"),
            std::unexpected(NodeFrameError{NodeFrameError::Version{3}}));
}

TEST(ClientReader, ReadsWhatTheDaemonWrites) {
  NodeView view;
  view.kind = NodeView::Kind::Ack;
  view.name = "n";
  view.rows = {row("r")};
  view.rows[0].icon = types::IconName::Shield;
  view.line = Line{"Записал", Mark::Done};
  view.hint = "h";
  view.art = Art::Done;
  const NodeMessage messages[] = {
      M{M::Welcome{2, "node", 18446744073709551615u}},
      M{M::Refused{3, Refusal::Stale}},
      M{M::Event{7, Event{Event::Show{view, 9, Size::Reply, Turn{4, "слово"}}}}},
      M{M::Event{8, Event{Event::Working{true, 4, "слово", std::nullopt}}}},
      M{M::Voice{Voice{true, false, 12, 40, false, true, "кова"}}},
  };
  for (const NodeMessage& m : messages) {
    const std::string written = write_envelope(m);
    SCOPED_TRACE(written);
    EXPECT_EQ(read_node_frame(written), Incoming{m});
  }
}

}  // namespace client_test
}  // namespace kova::wire
