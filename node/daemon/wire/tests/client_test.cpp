/*
 * Checks how the client side turns the daemon's JSON into typed values, and that what the daemon's
 * writer produces reads back unchanged. Small helpers wrap a fragment (a view, a device state, the
 * members of a palette) in a fixed event, run it through the reader and pull the typed part out
 * again, with none standing for unreadable. Most tests are tables of named cases, JSON text beside
 * the expected value, compared with the types' own equality. Later tests add the envelope around
 * the body, where a failure becomes a message instead of none, and the round trip through the
 * writer.
 */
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
  // Reading has two stages, JSON text to a tree and the tree to a message, and a failure of either
  // gives the same none. A case expecting none therefore does not tell broken JSON from a rejected
  // message, so a new case needs well-formed JSON to test the message rules.
  auto value = json::parse_json(text);
  if (!value) return std::nullopt;
  auto read = read_incoming(*value);
  if (!read) return std::nullopt;
  return *read;
}

// Wraps a message that was understood. The other values an Incoming takes in these tests are
// Unknown, for a message kind the client does not know, and UnknownEvent, which still carries the
// sequence number.
Incoming message(M m) {
  return Incoming{std::move(m)};
}

// Builds the expected value of a readable event; `seq` has to equal the number in the case's JSON,
// since it takes part in the comparison.
Incoming event(std::uint64_t seq, Event e) {
  return message(M{M::Event{seq, std::move(e)}});
}

// The view of a "show" event holding `view`, or none.
std::optional<NodeView> view_of(std::string_view view) {
  // The fragment is pasted in unescaped, so `view` must be one complete JSON value; the two
  // closing braces end the event and then the message. Size and turn are left out on purpose of
  // the fragment's scope: they are optional, and the message table covers them.
  const auto read = body(R"({"kind":"event","seq":1,"event":{"kind":"show","version":1,"view":)" +
                         std::string(view) + "}}");
  if (!read) return std::nullopt;
  // A message or event read as unknown is not a NodeMessage, so it also comes out as none here
  // rather than throwing.
  const auto* m = std::get_if<NodeMessage>(&read->v);
  if (m == nullptr) return std::nullopt;
  // These two gets rely on the fixed prefix above, which names a "show" event. Changing the prefix
  // to another kind would make the inner one throw std::bad_variant_access.
  return std::get<Event::Show>(std::get<M::Event>(m->v).event.v).view;
}

// Leaves the kind at its default, which is the answer kind: the case "kind alone" below expects a
// plain NodeView{} for {"kind":"answer"}.
NodeView answer_with(std::optional<std::string> hint = std::nullopt) {
  NodeView view;
  view.hint = std::move(hint);
  return view;
}

// Expected for a well-formed message of a kind outside the known ones, and for payloads that
// read_node_frame cannot make sense of. It carries no detail, so the cases cannot tell the causes
// apart.
const Incoming kUnknown{Incoming::Unknown{}};

// A row with its title alone.
types::Row row(std::string title) {
  // The braces value-initialise the row, so its mark is the one that "none" reads as, and its
  // optional parts are empty. Tests also use such a row as the expected result for mark words the
  // reader does not know, such as "odd".
  types::Row r{};
  r.title = std::move(title);
  return r;
}

// Separates three outcomes that are easy to confuse. A known kind with a bad required member is
// unreadable, an unknown message kind is Unknown, and an unknown event kind is UnknownEvent with
// its number kept. Some known events also fall into the last group: "askSystem" with a missing or
// foreign permission and "update" without a text line do, while "stream" without text is
// unreadable.
TEST(ClientReader, ReadsMessagesByTheLenientRules) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::optional<Incoming> expected;  // none: unreadable
  };
  // Numbers are tried one step past their range: 4294967296 is 2^32, one more than a 32-bit
  // protocol holds, and level 256 is one more than 8 bits hold. Words have their own rule: the
  // refusal reason "later" falls back to Closed and the size "huge" to Rest, but a number in
  // either place makes the message unreadable. Persona words have no fallback, so "alice" and the
  // capitalised "Kova" are both rejected. Kinds are compared with letter case, hence "Welcome" is
  // unknown.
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
      {"voice choice",
       R"({"kind":"event","seq":4,"event":{"kind":"voiceChoice","choice":{"cloud":true,"persona":"roderi","x":1}}})",
       event(4, Event{Event::VoiceChoice{VoiceChoice{true, Persona::Roderi}}})},
      {"voice choice default persona, local voice",
       R"({"kind":"event","seq":4,"event":{"kind":"voiceChoice","choice":{"cloud":false,"persona":"default"}}})",
       event(4, Event{Event::VoiceChoice{VoiceChoice{false, Persona::Default}}})},
      {"voice choice persona with a capital",
       R"({"kind":"event","seq":4,"event":{"kind":"voiceChoice","choice":{"cloud":true,"persona":"Kova"}}})",
       std::nullopt},
      {"voice choice persona outside the table",
       R"({"kind":"event","seq":4,"event":{"kind":"voiceChoice","choice":{"cloud":true,"persona":"alice"}}})",
       std::nullopt},
      {"voice choice without cloud",
       R"({"kind":"event","seq":4,"event":{"kind":"voiceChoice","choice":{"persona":"default"}}})",
       std::nullopt},
      {"voice choice cloud 0",
       R"({"kind":"event","seq":4,"event":{"kind":"voiceChoice","choice":{"cloud":0,"persona":"kova"}}})",
       std::nullopt},
      {"voice choice null persona",
       R"({"kind":"event","seq":4,"event":{"kind":"voiceChoice","choice":{"cloud":true,"persona":null}}})",
       std::nullopt},
      {"voice choice without its object",
       R"({"kind":"event","seq":4,"event":{"kind":"voiceChoice"}})", std::nullopt},
      {"palette without its lists", R"({"kind":"event","seq":5,"event":{"kind":"palette"}})",
       std::nullopt},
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
      {"update", R"({"kind":"event","seq":6,"event":{"kind":"update","line":"Есть обновление"}})",
       event(6, Event{Event::Update{"Есть обновление"}})},
      {"update without line", R"({"kind":"event","seq":6,"event":{"kind":"update"}})",
       Incoming{Incoming::UnknownEvent{6}}},
      {"update with a null line",
       R"({"kind":"event","seq":6,"event":{"kind":"update","line":null}})",
       Incoming{Incoming::UnknownEvent{6}}},
      {"update with a numeric line",
       R"({"kind":"event","seq":6,"event":{"kind":"update","line":1}})",
       Incoming{Incoming::UnknownEvent{6}}},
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
    // Adds the case name to any failure reported inside this scope; without it a failure in the
    // loop would show the same source line for every row of the table.
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT lets the loop go on, so one run reports all the failing cases. The
    // comparison is between optionals: none equals only none, and never a default-built message.
    EXPECT_EQ(body(c.text), c.expected);
  }
}

// Shows which parts of a screen may fail alone and which take the whole screen with them. A
// receipt, hint, art or body that cannot be read is dropped and the rest stays; a bad caption,
// line, column, fact, action or row makes the event unreadable.
TEST(ClientReader, ReadsScreensLeniently) {
  // The expected value of the case "everything, unknown keys at every level". The assignments
  // below must follow that JSON member by member, including the places where the JSON holds a word
  // outside the table and this value holds the fallback.
  NodeView full;
  full.kind = NodeView::Kind::List;
  full.caption = "Сегодня";
  full.facts = {{"Когда", "завтра"}};
  types::Row bread = row("Купить хлеб");
  bread.mark = types::RowMark::New;
  bread.open = action_id("task.open");
  bread.check = types::Check{false, action_id("task.done")};
  // The JSON says "later" here, which is no known status kind, so this is the fallback, while the
  // text "нет" is kept as sent.
  bread.status = types::RowStatus{types::StatusKind::Unavailable, "нет"};
  bread.icon = types::IconName::Microphone;
  full.rows = {bread};
  // The column's row is sent with the mark "Selected"; the capital letter makes it an unknown
  // word, so a plain row is expected.
  full.column = Column{"Ещё", {row("b")}};
  full.line = Line{"Записал", Mark::Done};
  // Sent with the role "shy", so Quiet is the fallback for an unknown role and not a word that was
  // read.
  full.actions = {Action{action_id("undo"), "Отменить", Role::Quiet}};
  // Sent with the tone "moved", which falls back to Changed. The last three members are positional
  // optionals: meta, open and undo, in that order. Swapping the last two would still compile, as
  // both hold an id.
  full.receipt = Receipt{Tone::Changed, "Задача",     "Купить хлеб",
                         std::nullopt,  std::nullopt, action_id("undo")};
  full.art = "taskList";
  full.body = types::Body{"x"};

  // Sent with the line mark "odd": an unknown mark keeps the line and reads as None, whereas a
  // line with no mark at all makes the screen unreadable.
  NodeView with_line;
  with_line.line = Line{"t", Mark::None};
  // Its JSON sends null for caption, facts, rows and actions. Only the kind differs from the
  // default, so null has to mean the same as a missing key, for lists as well as for text.
  NodeView kind_only;
  kind_only.kind = NodeView::Kind::Object;
  NodeView with_receipt;
  with_receipt.receipt = Receipt{Tone::Created, "o", "t", std::nullopt, std::nullopt, std::nullopt};

  // Ids no request can carry still read: acting on one fails that act only.
  const std::string long_id(129, 'x');
  // The first row has an empty id and the second one of 129 bytes, one over the limit of 128. The
  // table stores string views, so these joined texts live in named variables that outlast it; a
  // joined temporary written inside the table would leave its view dangling.
  const std::string odd_opens = R"({"kind":"answer","rows":[{"title":"a","mark":"none","open":""},)"
                                R"({"title":"b","mark":"none","open":")" +
                                long_id + R"("}]})";
  NodeView with_odd_opens;
  with_odd_opens.rows = {row("a"), row("b")};
  // An empty string is a present value and differs from no value. The reader must keep it as ""
  // and not turn it into none, or this comparison fails.
  with_odd_opens.rows[0].open = "";
  with_odd_opens.rows[1].open = long_id;
  const std::string odd_undo =
      R"({"kind":"answer","receipt":{"tone":"created","operation":"o","title":"t","undo":")" +
      long_id + R"("}})";
  // The fifth member is the receipt's open id: present and empty here, while the undo id after it
  // is absent.
  NodeView with_empty_open;
  with_empty_open.receipt = Receipt{Tone::Created, "o", "t", std::nullopt, "", std::nullopt};
  NodeView with_odd_undo;
  with_odd_undo.receipt = Receipt{Tone::Created, "o", "t", std::nullopt, std::nullopt, long_id};
  // The same two odd ids, now in the action of a row's check. The done flags differ, true for the
  // first row and false for the second, so a reader that mixed the rows up would also be noticed.
  const std::string odd_checks =
      R"({"kind":"answer","rows":[{"title":"a","mark":"none","check":{"done":true,"action":""}},)"
      R"({"title":"b","mark":"none","check":{"done":false,"action":")" +
      long_id + R"("}}]})";
  NodeView with_odd_checks;
  with_odd_checks.rows = {row("a"), row("b")};
  with_odd_checks.rows[0].check = types::Check{true, ""};
  with_odd_checks.rows[1].check = types::Check{false, long_id};
  const std::string odd_actions =
      R"({"kind":"answer","actions":[{"id":"","verb":"a","role":"quiet"},)"
      R"({"id":")" +
      long_id +
      R"(","verb":"b","role":"quiet"},)"
      R"({"id":"a\u0001b","verb":"c","role":"quiet"}]})";
  NodeView with_odd_actions;
  // The literal is split after \x01 because a hex escape takes as many hex digits as follow it,
  // and 'b' is one. Written as "a\x01b" it would hold 'a' and the single character 0x1b instead of
  // three characters. The compiler joins the two parts only after reading the escapes.
  with_odd_actions.actions = {Action{"", "a", Role::Quiet}, Action{long_id, "b", Role::Quiet},
                              Action{"a\x01"
                                     "b",
                                     "c", Role::Quiet}};

  // Here none means that the whole event was unreadable, while NodeView{} means that the screen
  // was read and the part in question dropped. Many cases differ only in this.
  struct Case {
    std::string_view name;
    std::string_view view;
    std::optional<NodeView> expected;
  };
  // Pairs worth reading together: a caption of 1 is unreadable, a hint of 1 is dropped;
  // "kind":"poem" reads as an answer, "kind":null is unreadable; an unknown art name such as
  // "sunset" is kept as sent, an art of 7 is dropped. Ids follow one rule wherever they occur:
  // text of any length or content is kept, and a number makes the screen unreadable.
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
      {"receipt open empty",
       R"({"kind":"answer","receipt":{"tone":"created","operation":"o","title":"t","open":""}})",
       with_empty_open},
      {"receipt undo over 128 bytes", odd_undo, with_odd_undo},
      {"art outside the daemon's names is kept as sent", R"({"kind":"answer","art":"sunset"})",
       NodeView{.art = "sunset"}},
      {"art empty", R"({"kind":"answer","art":""})", NodeView{.art = ""}},
      {"art a number", R"({"kind":"answer","art":7})", NodeView{}},
      {"an unknown body is dropped", R"({"kind":"answer","body":{"kind":"poem"}})", NodeView{}},
      {"column without rows", R"({"kind":"answer","column":{"title":"t"}})", std::nullopt},
      {"fact without value", R"({"kind":"answer","facts":[{"label":"l"}]})", std::nullopt},
      {"action without role", R"({"kind":"answer","actions":[{"id":"a","verb":"v"}]})",
       std::nullopt},
      {"action ids empty, over 128 bytes or with a control character", odd_actions,
       with_odd_actions},
      {"action id a number", R"({"kind":"answer","actions":[{"id":1,"verb":"v","role":"quiet"}]})",
       std::nullopt},
      {"row without mark", R"({"kind":"answer","rows":[{"title":"t"}]})", std::nullopt},
      {"row with null check",
       R"({"kind":"answer","rows":[{"title":"t","mark":"none","check":null}]})",
       [] {
         // Built in a lambda called on the spot, so that the table entry can hold a view with one
         // plain row. The case shows that a null check equals no check, although a check without
         // its action is unreadable.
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
      {"row open empty or over 128 bytes", odd_opens, with_odd_opens},
      {"row check action empty or over 128 bytes", odd_checks, with_odd_checks},
      {"row open a number", R"({"kind":"answer","rows":[{"title":"t","mark":"none","open":1}]})",
       std::nullopt},
      {"row check action a number",
       R"({"kind":"answer","rows":[{"title":"t","mark":"none","check":{"done":true,"action":1}}]})",
       std::nullopt},
      {"row icon a number", R"({"kind":"answer","rows":[{"title":"t","mark":"none","icon":1}]})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view_of(c.view), c.expected);
  }
}

// The state of a "devices" event holding `state`, or none when the event is
// unreadable.
std::optional<DeviceState> devices_of(std::string_view state) {
  // As with views, `state` is pasted in as a complete JSON value. The number 6 plays no part in
  // the results, since only the state is returned.
  const auto read = body(R"({"kind":"event","seq":6,"event":{"kind":"devices","state":)" +
                         std::string(state) + "}}");
  if (!read) return std::nullopt;
  // Uses get all the way down, so it expects a bad state to make the message unreadable. Were the
  // reader to answer with UnknownEvent instead, this would throw std::bad_variant_access and not
  // return none.
  return std::get<Event::Devices>(std::get<M::Event>(std::get<NodeMessage>(read->v).v).event.v)
      .state;
}

// Unlike screens, a device state has no fallbacks for words: a status or a scope outside its table
// makes the whole event unreadable, and so does one bad peer. Unknown keys are still ignored, and
// a null code or recovery seed counts as missing.
TEST(ClientReader, ReadsDeviceStatesStrictlyIgnoringOtherKeys) {
  using S = DeviceState::Status;
  using P = DeviceState::Peer;
  struct Case {
    std::string_view name;
    std::string_view state;
    std::optional<DeviceState> expected;  // none: the event is unreadable
  };
  // An empty line is accepted but a missing one is not, and the same goes for the list of devices
  // and each peer's scopes. The order of the scopes matters too: ["task","mailDraft"] is expected
  // as Task and then MailDraft.
  const Case cases[] = {
      {"waiting, nothing else", R"({"status":"waiting","line":"Ждём","devices":[]})",
       DeviceState{S::Waiting, "Ждём", std::nullopt, std::nullopt, {}}},
      {"null code and seed",
       R"({"status":"missing","line":"","code":null,"recoverySeed":null,"devices":[]})",
       DeviceState{S::Missing, "", std::nullopt, std::nullopt, {}}},
      {"everything, unknown keys at every level",
       R"({"status":"ready","line":"l","code":"123-456","recoverySeed":"seed","x":[],
           "devices":[{"device":"Ноутбук","scopes":["task","mailDraft"],"y":1},
                      {"device":"Телефон","scopes":[]}]})",
       DeviceState{S::Ready,
                   "l",
                   "123-456",
                   "seed",
                   {P{"Ноутбук", {EntityKind::Task, EntityKind::MailDraft}}, P{"Телефон", {}}}}},
      {"status in other letter case", R"({"status":"Ready","line":"l","devices":[]})",
       std::nullopt},
      {"status outside the table", R"({"status":"paired","line":"l","devices":[]})", std::nullopt},
      {"no status", R"({"line":"l","devices":[]})", std::nullopt},
      {"no line", R"({"status":"failed","devices":[]})", std::nullopt},
      {"no devices", R"({"status":"failed","line":"l"})", std::nullopt},
      {"code a number", R"({"status":"failed","line":"l","code":5,"devices":[]})", std::nullopt},
      {"scope outside the kinds",
       R"({"status":"ready","line":"l","devices":[{"device":"d","scopes":["calendar"]}]})",
       std::nullopt},
      {"peer without scopes", R"({"status":"ready","line":"l","devices":[{"device":"d"}]})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(devices_of(c.state), c.expected);
  }
  // The order of the devices is part of the state.
  EXPECT_NE(devices_of(R"({"status":"ready","line":"l","devices":[
                            {"device":"a","scopes":[]},{"device":"b","scopes":[]}]})"),
            devices_of(R"({"status":"ready","line":"l","devices":[
                            {"device":"b","scopes":[]},{"device":"a","scopes":[]}]})"));
}

// The palette of a "palette" event with the members `event`, or none when
// the message is unreadable.
std::optional<Event::Palette> palette_of(std::string_view event) {
  // Takes the members of the event and not an object. The prefix ends with a comma, so `event`
  // must hold at least one member and have no braces of its own; an empty text would give
  // malformed JSON and look like a rejected palette.
  const auto read = body(R"({"kind":"event","seq":3,"event":{"kind":"palette",)" +
                         std::string(event) + "}}");
  if (!read) return std::nullopt;
  // Keeps an event that was read as unknown apart from the typed case, returning none for it; the
  // gets below then depend only on the kind fixed in the prefix.
  const auto* message = std::get_if<NodeMessage>(&read->v);
  if (message == nullptr) return std::nullopt;
  return std::get<Event::Palette>(std::get<M::Event>(message->v).event.v);
}

// The members not named here keep their defaults, so the item equals one read with its optional
// keys missing or null.
PaletteItem item(const std::string& id, std::string title) {
  return PaletteItem{.id = id, .title = std::move(title)};
}

// One unreadable item, in either list, makes the whole palette unreadable, so the client is never
// handed a shortened list as if it were complete. Odd ids and unknown icon words do not count as
// unreadable and are kept.
TEST(ClientReader, ReadsThePaletteWithAllOrNothingOfItsItems) {
  // Expected for the case that sends every key. That JSON also holds "x" and "y", which no record
  // names, so a match shows that they are ignored both beside the lists and inside an item.
  PaletteItem full = item("go.tasks", "Задачи");
  full.detail = "3 на сегодня";
  full.group = "Переход";
  full.shortcut = "⌘1";
  full.icon = types::IconName::Event;
  // A word outside the icon table is stored in its own form rather than replaced by a default
  // icon, so the expected value has to be built through other().
  PaletteItem foreign_icon = item("a", "b");
  foreign_icon.icon = types::IconWord::other("rocket");
  const std::string long_id(129, 'x');
  // The event is an owned string here because the case with the long id is joined at run time. A
  // view of that temporary would dangle as soon as the table was built.
  struct Case {
    std::string_view name;
    std::string event;
    std::optional<Event::Palette> expected;  // none: the message is unreadable
  };
  // The greatest version, 18446744073709551615, is 2^64 - 1. It catches a reader that passes
  // numbers through a double, which has 53 bits of precision and would round this one to 2^64.
  // Empty lists are fine, but a missing or null list is not: null stands for absence only where
  // the key is optional.
  const Case cases[] = {
      {"two empty lists", R"("version":0,"now":[],"can":[])", Event::Palette{0, {}, {}}},
      {"an item with only id and title", R"("version":4,"now":[{"id":"a","title":"b"}],"can":[])",
       Event::Palette{4, {item("a", "b")}, {}}},
      {"every key, and keys no record names",
       R"("version":5,"x":1,"now":[],"can":[{"id":"go.tasks","title":"Задачи","detail":"3 на сегодня",
          "group":"Переход","shortcut":"⌘1","icon":"event","y":null}])",
       Event::Palette{5, {}, {full}}},
      {"null optional keys",
       R"("version":1,"now":[{"id":"a","title":"b","detail":null,"group":null,"shortcut":null,"icon":null}],"can":[])",
       Event::Palette{1, {item("a", "b")}, {}}},
      {"an icon word outside the list is kept as sent",
       R"("version":1,"now":[{"id":"a","title":"b","icon":"rocket"}],"can":[])",
       Event::Palette{1, {foreign_icon}, {}}},
      {"an empty id is kept", R"("version":1,"now":[{"id":"","title":"b"}],"can":[])",
       Event::Palette{1, {item("", "b")}, {}}},
      {"an id over 128 bytes is kept",
       R"("version":1,"now":[{"id":")" + long_id + R"(","title":"b"}],"can":[])",
       Event::Palette{1, {item(long_id, "b")}, {}}},
      {"an id with a control character is kept",
       R"("version":1,"now":[],"can":[{"id":"a\u0001b","title":"b"}])",
       Event::Palette{1, {}, {item(std::string("a\x01") + "b", "b")}}},
      {"an id that is no text", R"("version":1,"now":[{"id":7,"title":"b"}],"can":[])",
       std::nullopt},
      {"the greatest version", R"("version":18446744073709551615,"now":[],"can":[])",
       Event::Palette{18446744073709551615u, {}, {}}},
      {"no version", R"("now":[],"can":[])", std::nullopt},
      {"no can list", R"("version":1,"now":[])", std::nullopt},
      {"null now list", R"("version":1,"now":null,"can":[])", std::nullopt},
      {"one item without a title spoils the rest",
       R"("version":1,"now":[{"id":"a","title":"b"}],"can":[{"id":"c"}])", std::nullopt},
      {"an item without an id", R"("version":1,"now":[{"title":"b"}],"can":[])", std::nullopt},
      {"a null title", R"("version":1,"now":[{"id":"a","title":null}],"can":[])", std::nullopt},
      {"a group that is no text",
       R"("version":1,"now":[],"can":[{"id":"a","title":"b","group":3}])", std::nullopt},
      {"a shortcut that is no text",
       R"("version":1,"now":[],"can":[{"id":"a","title":"b","shortcut":true}])", std::nullopt},
      {"an icon that is no text",
       R"("version":1,"now":[],"can":[{"id":"a","title":"b","icon":[]}])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(palette_of(c.event), c.expected);
  }
  // Equal items under another version make another palette.
  EXPECT_NE(palette_of(R"("version":1,"now":[{"id":"a","title":"b"}],"can":[])"),
            palette_of(R"("version":2,"now":[{"id":"a","title":"b"}],"can":[])"));
}

// The body `text` reads as, or none when it is unreadable.
std::optional<types::Body> body_of(std::string_view text) {
  // Calls the body reader directly. Read through a screen, a bad body would simply be dropped, and
  // these cases could not tell it from a body that was never sent.
  auto read = read_client_body(test_support::tree(text));
  if (!read) return std::nullopt;
  // Moving out is fine, as `read` is a local that ends here; the body may own whole lists of rows
  // or days.
  return std::move(*read);
}

// Names the list type, so that a braced list in the table becomes the steps alternative of a body
// and not one of the other list kinds.
types::Body steps(std::vector<types::Step> list) {
  return types::Body{std::move(list)};
}

// Within a body, leniency covers only the words for states and marks and the optional keys.
// Required members, number ranges and the kind itself are strict, and one bad record spoils the
// whole body.
TEST(ClientReader, ReadsBodiesLenientlyWhereTheyAllowIt) {
  using types::Body;
  using types::SlotState;
  using types::StepState;
  // The members are id, label, value, placeholder, secret and multiline. The last two are both
  // flags, so swapping them would compile. The matching JSON leaves multiline out, which must read
  // as false, while leaving secret out is unreadable.
  const types::Field pin{test_support::field_id("pin"), "ПИН", "12", "Введите", true, false};
  types::Field text_field = pin;
  text_field.multiline = true;
  text_field.secret = false;
  // Has neither title nor rows. It is expected twice in one case, for a group without a title key
  // and for one with a null title.
  types::RowGroup untitled{};
  // Reads as day, outside, today, events, more, open. The cell is used twice: the JSON leaves
  // "open" out the first time and sends null the second, and both must give none.
  types::MonthDay cell{31, true, false, {}, 0, std::nullopt};
  // Deliberately implausible: day 0, and 12 more events beside two listed ones. The reader checks
  // that a number fits its type, not that it makes sense in a calendar, so day 0 reads while day
  // 256 does not.
  types::MonthDay odd{0, false, true, {"a", "b"}, 12, "day.open"};
  const std::string long_open(129, 'x');
  // Closed by hand after the joined id: the braces and brackets end the event, the events, the
  // day, the days, the value and the body, in that order. A slip here would show up as an
  // unreadable body and not as a problem with the id.
  const std::string long_open_week =
      R"({"kind":"week","value":{"days":[{"label":"Пн","today":true,"events":[)"
      R"({"title":"a","start":0,"end":60,"open":""},)"
      R"({"title":"b","start":0,"end":60,"open":")" +
      long_open + R"("}]}]}})";
  // The empty and the 129-byte id are repeated for form fields, because a field's id is a required
  // member, unlike the optional open ids. Required means present as text; its content is not
  // judged.
  const std::string odd_fields =
      R"({"kind":"fields","value":[{"id":"","label":"l","value":"","placeholder":"","secret":false},)"
      R"({"id":")" +
      long_open + R"(","label":"m","value":"","placeholder":"","secret":false}]})";

  struct Case {
    std::string_view name;
    std::string_view text;
    std::optional<Body> expected;  // none: the body is unreadable
  };
  // Step states show the fallback: "later", "NOW" and the empty word all become Next, just as the
  // real word "next" does, but a state of 1 or no state is unreadable. Event times must be whole
  // numbers from 0 to 65535, so -1, 9.5 and 65536 fail. Beyond that they are not compared: 600 to
  // 540 runs backwards and 1440 is already 24 hours, and both are kept as sent for whoever draws
  // the week to handle.
  const Case cases[] = {
      {"text, other keys", R"({"kind":"text","value":"Привет","x":1})", Body{"Привет"}},
      {"kind in other letter case", R"({"kind":"Text","value":"a"})", std::nullopt},
      {"no kind", R"({"value":"a"})", std::nullopt},
      {"kind a number", R"({"kind":1,"value":"a"})", std::nullopt},
      {"text without value", R"({"kind":"text"})", std::nullopt},
      {"text with null value", R"({"kind":"text","value":null})", std::nullopt},
      {"text with a list value", R"({"kind":"text","value":[]})", std::nullopt},
      {"empty steps", R"({"kind":"steps","value":[]})", steps({})},
      {"steps without value", R"({"kind":"steps"})", std::nullopt},
      {"step states, unknown ones next",
       R"({"kind":"steps","value":[{"text":"a","state":"done"},{"text":"b","state":"now"},
           {"text":"c","state":"later"},{"text":"d","state":"NOW"},{"text":"e","state":""},
           {"text":"f","state":"next"},{"text":"g","state":"failed"}]})",
       steps({{"a", StepState::Done},
              {"b", StepState::Now},
              {"c", StepState::Next},
              {"d", StepState::Next},
              {"e", StepState::Next},
              {"f", StepState::Next},
              {"g", StepState::Failed}})},
      {"step state a number", R"({"kind":"steps","value":[{"text":"a","state":1}]})", std::nullopt},
      {"step without state", R"({"kind":"steps","value":[{"text":"a"}]})", std::nullopt},
      {"change without note", R"({"kind":"change","value":{"before":"a","after":"b"}})",
       Body{types::Change{"a", "b", std::nullopt}}},
      {"change with null note",
       R"({"kind":"change","value":{"before":"a","after":"b","note":null}})",
       Body{types::Change{"a", "b", std::nullopt}}},
      {"change with note", R"({"kind":"change","value":{"before":"a","after":"b","note":"n"}})",
       Body{types::Change{"a", "b", "n"}}},
      {"change without after", R"({"kind":"change","value":{"before":"a"}})", std::nullopt},
      {"field without multiline",
       R"({"kind":"fields","value":[{"id":"pin","label":"ПИН","value":"12","placeholder":"Введите","secret":true}]})",
       Body{std::vector<types::Field>{pin}}},
      {"field multiline",
       R"({"kind":"fields","value":[{"id":"pin","label":"ПИН","value":"12","placeholder":"Введите","secret":false,"multiline":true}]})",
       Body{std::vector<types::Field>{text_field}}},
      {"field without secret",
       R"({"kind":"fields","value":[{"id":"pin","label":"ПИН","value":"12","placeholder":"Введите"}]})",
       std::nullopt},
      {"fields with an empty id and one over 128 bytes", odd_fields,
       Body{std::vector<types::Field>{{"", "l", "", "", false, false},
                                      {long_open, "m", "", "", false, false}}}},
      {"field id a number",
       R"({"kind":"fields","value":[{"id":1,"label":"l","value":"","placeholder":"","secret":false}]})",
       std::nullopt},
      {"slot states and details",
       R"({"kind":"timeline","value":[{"time":"9:00","title":"a","state":"past"},
           {"time":"10:00","title":"b","detail":null,"state":"Past"},
           {"time":"11:00","title":"c","detail":"d","state":"now"}]})",
       Body{std::vector<types::Slot>{{"9:00", "a", std::nullopt, SlotState::Past},
                                     {"10:00", "b", std::nullopt, SlotState::Next},
                                     {"11:00", "c", "d", SlotState::Now}}}},
      {"slot without time", R"({"kind":"timeline","value":[{"title":"a","state":"past"}]})",
       std::nullopt},
      {"groups, title missing or null",
       R"({"kind":"groups","value":[{"rows":[]},{"title":null,"rows":[]}]})",
       Body{std::vector<types::RowGroup>{untitled, untitled}}},
      {"group with a titled row",
       R"({"kind":"groups","value":[{"title":"Сегодня","rows":[{"title":"r","mark":"odd"}]}]})",
       Body{std::vector<types::RowGroup>{{"Сегодня", {row("r")}}}}},
      {"group without rows", R"({"kind":"groups","value":[{"title":"t"}]})", std::nullopt},
      {"empty week", R"({"kind":"week","value":{"days":[]}})", Body{types::Week{}}},
      {"week events past midnight and backwards",
       R"({"kind":"week","value":{"days":[{"label":"Пн","today":true,"events":[
           {"title":"a","start":1440,"end":1500,"open":"ev.open"},
           {"title":"b","start":600,"end":540,"open":null}]}]}})",
       Body{types::Week{
           {{"Пн", true, {{"a", 1440, 1500, "ev.open"}, {"b", 600, 540, std::nullopt}}}}}}},
      {"week event open empty or over 128 bytes", long_open_week,
       Body{types::Week{{{"Пн", true, {{"a", 0, 60, ""}, {"b", 0, 60, long_open}}}}}}},
      {"week event open a number",
       R"({"kind":"week","value":{"days":[{"label":"Пн","today":true,"events":[{"title":"a","start":0,"end":60,"open":7}]}]}})",
       std::nullopt},
      {"month cell open empty or with a tab",
       R"({"kind":"month","value":{"title":"Май","weeks":[[
           {"day":1,"outside":false,"today":false,"events":[],"more":0,"open":""},
           {"day":2,"outside":false,"today":false,"events":[],"more":0,"open":"d\t2"}]]}})",
       Body{types::Month{"Май",
                         {{{1, false, false, {}, 0, ""}, {2, false, false, {}, 0, "d\t2"}}}}}},
      {"week start -1",
       R"({"kind":"week","value":{"days":[{"label":"Пн","today":true,"events":[{"title":"a","start":-1,"end":0}]}]}})",
       std::nullopt},
      {"week start 65536",
       R"({"kind":"week","value":{"days":[{"label":"Пн","today":true,"events":[{"title":"a","start":65536,"end":0}]}]}})",
       std::nullopt},
      {"week start 9.5",
       R"({"kind":"week","value":{"days":[{"label":"Пн","today":true,"events":[{"title":"a","start":9.5,"end":0}]}]}})",
       std::nullopt},
      {"week start a string",
       R"({"kind":"week","value":{"days":[{"label":"Пн","today":true,"events":[{"title":"a","start":"9","end":0}]}]}})",
       std::nullopt},
      {"week day without events",
       R"({"kind":"week","value":{"days":[{"label":"Пн","today":true}]}})", std::nullopt},
      {"week as a list", R"({"kind":"week","value":[]})", std::nullopt},
      {"month of one empty row", R"({"kind":"month","value":{"title":"Май","weeks":[[]]}})",
       Body{types::Month{"Май", {{}}}}},
      {"month rows of unequal length, day 0",
       R"({"kind":"month","value":{"title":"Май","weeks":[
           [{"day":31,"outside":true,"today":false,"events":[],"more":0}],
           [{"day":0,"outside":false,"today":true,"events":["a","b"],"more":12,"open":"day.open"},
            {"day":31,"outside":true,"today":false,"events":[],"more":0,"open":null}]]}})",
       Body{types::Month{"Май", {{cell}, {odd, cell}}}}},
      {"month cell without more",
       R"({"kind":"month","value":{"title":"Май","weeks":[[{"day":1,"outside":false,"today":false,"events":[]}]]}})",
       std::nullopt},
      {"month cell day 256",
       R"({"kind":"month","value":{"title":"Май","weeks":[[{"day":256,"outside":false,"today":false,"events":[],"more":0}]]}})",
       std::nullopt},
      {"month without title", R"({"kind":"month","value":{"weeks":[]}})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_of(c.text), c.expected);
  }
}

// Joins the two levels: the body reader reports an error, and the screen reader turns that error
// into a screen with no body while keeping everything else.
TEST(ClientReader, AnUnreadableBodyLeavesTheScreenWithoutIt) {
  const auto unknown = read_client_body(test_support::tree(R"({"kind":"poem","value":"x"})"));
  // ASSERT is needed here, because the next line asks for the error, and that is undefined when a
  // body was read after all.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown body poem");

  NodeView with_caption;
  with_caption.caption = "c";
  // Copied from the screen with the caption alone, so the two expected values differ in the body
  // and nothing else. The caption is what shows that the rest of the screen survives a dropped
  // body.
  NodeView with_body = with_caption;
  with_body.body = types::Body{"x"};
  struct Case {
    std::string_view name;
    std::string_view view;
    NodeView expected;
  };
  // Two different failures end alike: a kind that is not known, here only through its capital
  // letter, and a known kind with a bad record inside. A null body is the ordinary way to send
  // none.
  const Case cases[] = {
      {"readable body", R"({"kind":"answer","caption":"c","body":{"kind":"text","value":"x"}})",
       with_body},
      {"unknown kind", R"({"kind":"answer","caption":"c","body":{"kind":"Text","value":"x"}})",
       with_caption},
      {"bad record inside",
       R"({"kind":"answer","caption":"c","body":{"kind":"steps","value":[{"text":"a"}]}})",
       with_caption},
      {"null body", R"({"kind":"answer","caption":"c","body":null})", with_caption},
      {"body a string", R"({"kind":"answer","caption":"c","body":"x"})", with_caption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view_of(c.view), c.expected);
  }
}

// An icon word is matched exactly or kept as it came. There is no alias and no folding of case, so
// "mic" is not Microphone and "Mail" stays a foreign word, as does the empty one.
TEST(ClientReader, IconWordsReadIntoTheSharedWordsAndOthersAreKeptAsSent) {
  using types::IconWord;
  struct Case {
    std::string_view word;
    IconWord expected;
  };
  const Case cases[] = {
      {"microphone", types::IconName::Microphone},
      {"user", types::IconName::User},
      {"person", types::IconName::Person},
      {"memory", types::IconName::Memory},
      {"mic", IconWord::other("mic")},
      {"Mail", IconWord::other("Mail")},
      {"", IconWord::other("")},
      {"calendar", IconWord::other("calendar")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The word is pasted between quotes without escaping, so the words in the table must not
    // contain a quote, a backslash or a control character.
    const auto view = view_of(R"({"kind":"answer","rows":[{"title":"t","mark":"none","icon":")" +
                              std::string(c.word) + R"("}]})");
    // Guards the dereference below. A failure ends the whole test and not just this word, so the
    // words after it go unchecked in that run.
    ASSERT_TRUE(view);
    // at() throws when the screen has no rows, where the index operator would read past the end.
    EXPECT_EQ(view->rows.at(0).icon, c.expected);
  }
}

// At this level there is no none: read_node_frame always gives a message. A payload it cannot read
// becomes Unknown, and a readable body under a version it does not accept becomes a refusal, so
// the caller has one type to handle.
TEST(ClientReader, DecodesEnvelopesAndTurnsFailuresIntoMessages) {
  const std::string welcome = R"({"kind":"welcome","protocol":2,"node":"n","last":4})";
  const Incoming greeted = message(M{M::Welcome{2, "n", 4}});
  // Made by the client itself and not sent by the daemon, as the payloads below hold a welcome. It
  // names request 0, whatever the body contained.
  const Incoming refused = message(M{M::Refused{0, Refusal::Protocol}});
  struct Case {
    std::string_view name;
    std::string payload;
    Incoming expected;
  };
  // Versions 1 and 2 are accepted, with the keys in any order, and 0 and 3 are not. The body
  // counts even when the version is wrong: version 3 around a readable welcome is refused, but
  // around a welcome without its members it is Unknown. The byte 0xff can never occur in UTF-8, so
  // that payload fails as text before any kind is looked at.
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
  // The layer below keeps what the message form loses: decode_node_frame returns an error that
  // carries the version it met, here 3, even though the body is readable.
  EXPECT_EQ(decode_node_frame(R"({"version":3,"body":{"kind":"accepted","request":1}})"),
            std::unexpected(NodeFrameError{NodeFrameError::Version{3}}));
}

// Fills every optional member, in contrast to the bare item beside it in the round trip, so that
// both the written and the absent form of each key are covered.
PaletteItem full_palette_item() {
  PaletteItem full = item("go.notes", "Заметки");
  full.detail = "d";
  full.group = "g";
  full.shortcut = "⌘2";
  full.icon = types::IconName::Note;
  return full;
}

// Guards the agreement between the writer and the reader, which the hand-written JSON above cannot
// do: a key renamed on one side only would leave those tables passing and fail here.
TEST(ClientReader, ReadsWhatTheDaemonWrites) {
  NodeView view;
  view.kind = NodeView::Kind::Ack;
  view.name = "n";
  view.rows = {row("r")};
  view.rows[0].icon = types::IconName::Shield;
  view.line = Line{"Записал", Mark::Done};
  view.hint = "h";
  view.art = "done";
  // Bodies as the daemon writes them, null optional keys included.
  NodeView month_view;
  // The missing open id matters here, as do the missing optional members of the other bodies:
  // whatever the writer puts for them, the reader has to bring back none and not an empty string.
  month_view.body = types::Body{types::Month{"Май", {{{1, false, true, {"a"}, 2, std::nullopt}}}}};
  NodeView form_view;
  form_view.body = types::Body{
      std::vector<types::Field>{{test_support::field_id("name"), "Имя", "Анна", "", false, true}}};
  NodeView week_view;
  // Starts at 5 and ends at 1, so the round trip also shows that neither side reorders or rejects
  // a backwards event.
  week_view.body = types::Body{types::Week{{{"Пн", false, {{"a", 5, 1, std::nullopt}}}}}};
  // Only values that survive unchanged belong here. A foreign word that the reader replaces with a
  // fallback could not be compared this way. The last number of the welcome is 2^64 - 1, which has
  // to pass through the text without rounding.
  const NodeMessage messages[] = {
      M{M::Event{12, Event{Event::Show{month_view, 1, Size::Screen, Turn{}}}}},
      M{M::Event{13, Event{Event::Show{form_view, 1, Size::Screen, Turn{}}}}},
      M{M::Event{14, Event{Event::Show{week_view, 1, Size::Screen, Turn{}}}}},
      M{M::Welcome{2, "node", 18446744073709551615u}},
      M{M::Refused{3, Refusal::Stale}},
      M{M::Event{7, Event{Event::Show{view, 9, Size::Reply, Turn{4, "слово"}}}}},
      M{M::Event{8, Event{Event::Working{true, 4, "слово", std::nullopt}}}},
      M{M::Voice{Voice{true, false, 12, 40, false, true, "кова"}}},
      M{M::Event{10, Event{Event::VoiceChoice{VoiceChoice{true, Persona::Ridizodo}}}}},
      M{M::Event{15, Event{Event::Palette{3, {item("p.stop", "Стоп")}, {full_palette_item()}}}}},
      M{
          M::Event{11, Event{Event::Devices{DeviceState{DeviceState::Status::Ready,
                                                        "l",
                                                        "123",
                                                        std::nullopt,
                                                        {{"d", {EntityKind::Person}}}}}}}},
  };
  for (const NodeMessage& m : messages) {
    // Written once and used twice: as the input of the reader and as the trace, so a failure
    // prints the exact JSON that did not come back.
    const std::string written = write_envelope(m);
    SCOPED_TRACE(written);
    // Goes through the whole frame reader, so the version that the writer puts in the envelope
    // must also be one the reader accepts; otherwise each message would come back as a refusal.
    EXPECT_EQ(read_node_frame(written), Incoming{m});
  }
}

}  // namespace client_test
}  // namespace kova::wire
