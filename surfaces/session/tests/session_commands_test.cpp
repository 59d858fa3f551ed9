// The user's commands: which requests go out, in which order, and what they
// leave in the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/surface_session/session.h"
#include "session_fakes.h"

namespace kova::surface_session {
namespace session_commands_test {

using fakes::Rig;
using wire::Request;

// Drives a Session through its user commands against scripted links and compares the recorded
// requests and the session state left behind. Table-driven tests build a new Rig per case, so
// drafts, palettes and request ids do not leak between cases. Apart from the last test, a rig must
// be made live first: that sends the greeting, which after_greeting later cuts off. The id and
// field helpers dereference the parse result unchecked, so they take well-formed identifiers;
// malformed ones appear in the tables as plain strings.
types::ActionId id(const char* text) {
  return *types::ActionId::try_from(text);
}
types::FieldId field(const char* text) {
  return *types::FieldId::try_from(text);
}

// The requests sent after the greeting.
std::vector<Request> after_greeting(Rig& rig) {
  // Reads the newest link, so after a reconnect the earlier link's requests are not in the result.
  const auto all = rig.link().requests();
  // The greeting is two requests, so a link with fewer would put begin() + 2 past the end; call
  // this on a rig that went live.
  return {all.begin() + 2, all.end()};
}

TEST(SessionCommands, SubmitSendsTheTextAsTypedOncePerPendingRequest) {
  Rig rig;
  rig.live();
  rig.session.set_input("  купить хлеб \n");
  rig.session.submit();
  rig.session.submit();  // one typed request in flight at a time
  // Spaces and the newline survive in the expected request: typed text is not trimmed, unlike the
  // spoken text in the next test.
  const std::vector<Request> typed{Request{Request::Say{"  купить хлеб \n", wire::Origin::Typed}}};
  EXPECT_EQ(after_greeting(rig), typed);
  // The scripted link numbers requests from 1 and the greeting takes 1 and 2, so the first command
  // gets id 3.
  EXPECT_EQ(rig.session.pending_input(), (PendingInput{3, "  купить хлеб \n"}));
  // Acceptance has to name the pending id, 3; that is what empties the input field, which
  // submitting alone is not shown to do.
  rig.session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Accepted{3}}});
  EXPECT_EQ(rig.session.input(), "");
}

TEST(SessionCommands, BlankTextIsNeverSent) {
  Rig rig;
  rig.live();
  // Blank covers more than ASCII: this text ends in a no-break space, and the spoken one below
  // holds an em space.
  rig.session.set_input(" \n\t\u00a0");
  rig.session.submit();
  EXPECT_FALSE(rig.session.say("  \u2003", wire::Origin::Spoken));
  // say() reports whether a request went out and trims the text first, so "\n привет  " leaves as
  // "привет".
  EXPECT_TRUE(rig.session.say("\n привет  ", wire::Origin::Spoken));
  const std::vector<Request> spoken{Request{Request::Say{"привет", wire::Origin::Spoken}}};
  EXPECT_EQ(after_greeting(rig), spoken);
  // Spoken text does not take the pending slot, which belongs to typed input.
  EXPECT_FALSE(rig.session.pending_input());
}

TEST(SessionCommands, ActSendsTheDraftsInTheOrderOfTheirLastEditThenTheAction) {
  Rig rig;
  rig.live();
  rig.session.receive(Rig::show(1, fakes::view(wire::NodeView::Kind::Object), 1));
  rig.session.draft("a", "1");
  rig.session.draft("b", "2");
  rig.session.draft("a", "3");
  // Editing "a" again moves it behind "b" and replaces its text: a=1, b=2, a=3 leaves b=2, a=3.
  EXPECT_EQ(rig.session.drafts(), (std::vector<Draft>{{"b", "2"}, {"a", "3"}}));
  rig.session.act("save");
  EXPECT_EQ(after_greeting(rig), (std::vector<Request>{Request{Request::Fill{field("b"), "2"}},
                                                       Request{Request::Fill{field("a"), "3"}},
                                                       Request{Request::Act{id("save"), 1}}}));
  EXPECT_TRUE(rig.session.drafts().empty());
  EXPECT_FALSE(rig.session.unconfirmed());
}

// A form of a title and a secret key with the node's values.
wire::NodeView form(std::string title, std::string key = "") {
  wire::NodeView v = fakes::view(wire::NodeView::Kind::Object, "", "Заметка");
  const auto made = [](const char* id, std::string value, bool secret) {
    return types::Field{.id = types::FieldText(id),
                        .label = id,
                        .value = std::move(value),
                        .placeholder = "",
                        .secret = secret,
                        .multiline = false};
  };
  // Title comes before key, and values() keeps that order, so expected pairs in the tests read
  // {title, key}.
  v.body = types::Body{std::vector<types::Field>{made("title", std::move(title), false),
                                                 made("key", std::move(key), true)}};
  return v;
}

std::vector<std::string> values(const std::optional<wire::NodeView>& screen) {
  std::vector<std::string> shown;
  // No screen and a screen without a body both give an empty list; a body of another kind makes
  // std::get throw.
  if (!screen || !screen->body) return shown;
  for (const types::Field& f : std::get<std::vector<types::Field>>(screen->body->v)) {
    shown.push_back(f.value);
  }
  return shown;
}

TEST(SessionCommands, TypedTextStaysUntilSentOrTheNodeChangesItsValue) {
  struct Case {
    const char* name;
    bool act;                          // the user acts after typing
    std::vector<wire::NodeView> next;  // shown after typing, in order
    std::vector<std::string> values;   // the last form's values
    std::vector<Draft> drafts;         // the drafts then
  };
  // Once the form is shown again, the title draft is laid over the node's unchanged value while
  // the secret key's draft is dropped, hence {"хлеб", ""}. A node value that differs from the
  // earlier one wins and discards the draft. Text already sent is no longer a draft, so it must
  // not reappear when the node later clears the field.
  const Case cases[] = {
      {"a new version", false, {form("")}, {"хлеб", ""}, {{"title", "хлеб"}}},
      {"another screen, then the form again",
       false,
       {fakes::view(wire::NodeView::Kind::List, "", "День"), form("")},
       {"хлеб", ""},
       {{"title", "хлеб"}}},
      // The form on show keeps its own texts; the screen is not shown again.
      {"an ack",
       false,
       {fakes::view(wire::NodeView::Kind::Ack, "Ок")},
       {"", ""},
       {{"key", "тайна"}, {"title", "хлеб"}}},
      {"the node's value changed", false, {form("молоко")}, {"молоко", ""}, {}},
      {"sent by an act", true, {form("")}, {"", ""}, {}},
      {"sent, then cleared by the node", true, {form("хлеб"), form("")}, {"", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.live();
    // Sequence numbers rise by one with every show, starting with the form the user types into.
    std::uint64_t seq = 1;
    rig.session.receive(Rig::show(seq++, form(""), 1));
    // Typed over "хлеб" again after "хлебу": one text, the last.
    rig.session.draft("key", "тайна");
    rig.session.draft("title", "хлебу");
    rig.session.draft("title", "хлеб");
    // The act falls between typing and the later shows, so those shows meet a session whose drafts
    // were already sent.
    if (c.act) rig.session.act("save");
    for (const wire::NodeView& v : c.next) rig.session.receive(Rig::show(seq++, v, 1));
    EXPECT_EQ(values(rig.session.screen()), c.values);
    EXPECT_EQ(rig.session.drafts(), c.drafts);
  }

  // Typed back to the node's value, nothing is kept; the oldest of too many
  // typed fields goes first.
  Rig rig;
  rig.live();
  rig.session.receive(Rig::show(1, form("хлеб"), 1));
  // The node's value is "хлеб": "хле" differs and is a draft, and typing the last letter back
  // removes it.
  rig.session.draft("title", "хле");
  rig.session.draft("title", "хлеб");
  EXPECT_TRUE(rig.session.typed().empty());
  wire::NodeView many = fakes::view(wire::NodeView::Kind::Object);
  std::vector<types::Field> fields;
  // The bound is inclusive, giving kTypedFields + 1 fields, f0 upward. Typing in all of them
  // exceeds the limit by one, so f0 is dropped and f1 becomes the oldest.
  for (std::size_t i = 0; i <= kTypedFields; ++i) {
    fields.push_back(types::Field{.id = types::FieldText("f" + std::to_string(i)),
                                  .label = "",
                                  .value = "",
                                  .placeholder = "",
                                  .secret = false,
                                  .multiline = false});
  }
  many.body = types::Body{fields};
  rig.session.receive(Rig::show(2, many, 1));
  for (const types::Field& f : fields) rig.session.draft(f.id.value(), "x");
  // ASSERT ends the test on a wrong size, before front() could be read from an empty list.
  ASSERT_EQ(rig.session.typed().size(), kTypedFields);
  EXPECT_EQ(rig.session.typed().front().field, "f1");
}

TEST(SessionCommands, AnActOnAnIdNoRequestCanCarryFailsThatActAlone) {
  // One byte over the 128 that an identifier may have.
  const std::string long_id(129, 'x');
  const Request fill_b{Request::Fill{field("b"), "2"}};
  const Request fill_a{Request::Fill{field("a"), "1"}};
  const Request save{Request::Act{id("save"), 1}};
  struct Case {
    const char* name;
    std::string action;
    std::string field;
    std::vector<Request> sent;  // by the act on `action`
    std::vector<Request> then;  // by a later act on "save"
  };
  // A bad action fails after the fills have gone out, and the drafts stay, so the later act sends
  // both fills again. A bad field stops the act before anything is sent, even the valid "b" typed
  // earlier; that draft alone is discarded, so the later act sends b and the action.
  const Case cases[] = {
      {"empty action", "", "a", {fill_b, fill_a}, {fill_b, fill_a, save}},
      {"action over 128 bytes", long_id, "a", {fill_b, fill_a}, {fill_b, fill_a, save}},
      {"action with a tab", "sa\tve", "a", {fill_b, fill_a}, {fill_b, fill_a, save}},
      {"empty field", "save", "", {}, {fill_b, save}},
      {"field over 128 bytes", "save", long_id, {}, {fill_b, save}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.live();
    rig.session.receive(Rig::show(1, fakes::view(wire::NodeView::Kind::Object), 1));
    rig.session.draft("b", "2");
    rig.session.draft(c.field, "1");
    rig.session.act(c.action);
    EXPECT_EQ(after_greeting(rig), c.sent);
    EXPECT_TRUE(rig.session.unconfirmed());
    // The failure is local to the act: the link stays open, unlike when a send itself is refused.
    EXPECT_FALSE(rig.link().closed);

    // after_greeting returns everything since the greeting, so the second check needs both acts'
    // requests joined: for a bad action, 2 + 3 = 5.
    std::vector<Request> all = c.sent;
    all.insert(all.end(), c.then.begin(), c.then.end());
    rig.session.act("save");
    EXPECT_EQ(after_greeting(rig), all);
    EXPECT_TRUE(rig.session.drafts().empty());
  }
}

TEST(SessionCommands, AnActThatCannotGoOutIsUnconfirmedOnlyWhenLive) {
  Rig rig;
  rig.live();
  rig.link().refuse_sends = true;  // as with 16 frames already waiting
  rig.session.act("save");
  EXPECT_TRUE(rig.session.unconfirmed());
  // A refused send also makes the session close the link.
  EXPECT_TRUE(rig.link().closed);

  Rig away;
  away.live();
  away.link().end();
  // Set before the scheduler runs, so that a link made during that run gets no welcome and the
  // session cannot become live again.
  away.answer_hello = false;
  away.scheduler.run();
  ASSERT_NE(away.session.presence(), Presence::Live);
  away.session.act("save");
  EXPECT_FALSE(away.session.unconfirmed());
}

TEST(SessionCommands, EachCommandSendsItsRequest) {
  struct Case {
    const char* name;
    std::function<void(Session&)> command;
    std::vector<Request> sent;
  };
  const wire::PaletteItem item{.id = id("open.day"), .title = "День"};
  const wire::PaletteItem unusable{.id = "", .title = "Пусто"};
  const Case cases[] = {
      {"open",
       [](Session& s) { s.open(wire::Place::Day); },
       {Request{Request::Open{wire::Place::Day}}}},
      {"choose without a palette", [&](Session& s) { s.choose(item); }, {}},
      {"choose with the palette's version",
       [&](Session& s) {
         s.receive(Rig::event(1, wire::Event{wire::Event::Palette{17, {item}, {}}}));
         // A screen arriving after the palette does not retire it: the choice still carries the
         // palette's version, 17.
         s.receive(Rig::show(2, fakes::view(wire::NodeView::Kind::Answer), 0));
         s.choose(item);
       },
       {Request{Request::Choose{id("open.day"), 17}}}},
      {"choose an item whose id is no usable identifier",
       [&](Session& s) {
         // The palette does offer this item, so it is the empty id that keeps the request from
         // going out.
         s.receive(Rig::event(1, wire::Event{wire::Event::Palette{17, {unusable, item}, {}}}));
         s.choose(unusable);
       },
       {}},
      {"back", [](Session& s) { s.back(); }, {Request{Request::Back{}}}},
      {"stop", [](Session& s) { s.stop(); }, {Request{Request::Stop{}}}},
      {"listen", [](Session& s) { s.listen(); }, {Request{Request::Listen{}}}},
      {"repeat", [](Session& s) { s.repeat_answer(); }, {Request{Request::Repeat{}}}},
      {"call while idle", [](Session& s) { s.call(); }, {Request{Request::Listen{}}}},
      {"call while listening",
       [](Session& s) {
         s.receive(wire::Incoming{
             wire::NodeMessage{wire::NodeMessage::Voice{wire::Voice{.listening = true}}}});
         s.call();
       },
       {Request{Request::Stop{}}}},
      {"call while speaking",
       [](Session& s) {
         // A viseme of 0 still counts as speaking: its presence matters, not its value.
         s.receive(
             wire::Incoming{wire::NodeMessage{wire::NodeMessage::Voice{wire::Voice{.viseme = 0}}}});
         s.call();
       },
       {Request{Request::Stop{}}}},
      {"settings",
       [](Session& s) {
         // Six commands share one case, so their relative order is checked too.
         s.move_file();
         s.check_external();
         s.open_voice();
         s.open_devices();
         s.show_pairing_code();
         s.save_recovery();
       },
       {Request{Request::FileMove{}}, Request{Request::CheckExternal{}},
        Request{Request::VoiceSettings{}}, Request{Request::Devices{}},
        Request{Request::PairingCode{}}, Request{Request::SaveRecovery{}}}},
      {"set voice",
       [](Session& s) {
         s.set_voice(wire::VoiceChoice{true, wire::Persona::Roderi});
       },
       {Request{Request::SetVoice{true, wire::Persona::Roderi}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.live();
    int clicks = 0;
    rig.session.on_character_click([&] { ++clicks; });
    c.command(rig.session);
    EXPECT_EQ(after_greeting(rig), c.sent);
    // Of all the commands here, just a call while idle reports a character click; a call that
    // stops listening or speaking does not. The case is picked by its name, so renaming it changes
    // the expected count.
    EXPECT_EQ(clicks, std::string(c.name) == "call while idle" ? 1 : 0);
  }
}

TEST(SessionCommands, BackShrinksTheWindowEvenWithoutALink) {
  // The session is not started, so no link exists and rig.link() must not be used here.
  Rig rig;
  rig.session.expand();
  rig.session.back();
  EXPECT_EQ(rig.session.size(), wire::Size::Rest);
  // Going back must not open a connection merely to deliver its request.
  EXPECT_TRUE(rig.ports.links.empty());
}

}  // namespace session_commands_test
}  // namespace kova::surface_session
