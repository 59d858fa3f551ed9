// The node over a scene host whose workers are the test's own channel ends:
// the opening, screens and offers, turns and requests without their subsystem.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "legacy_node_test_support.h"
#include "native_glue.h"

namespace kova::node_host {
namespace {

using namespace legacy_node_testing;

// Each case reopens the node on the same temporary folder and reads its three opening events by
// position: the voice choice, the palette, then the home screen. A new opening event or a changed
// order breaks the indexes used below.
TEST_F(LegacyNodeTest, OpeningSendsTheVoiceChoiceThePaletteAndTheHomeLine) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // voice-cloud.json; none: missing
    wire::VoiceChoice choice;
  };
  // A missing file and an unusable one give different results: missing means cloud on with Kova,
  // unusable means cloud off with Kova. The file is taken or rejected as a whole: {"cloud":true}
  // without a persona still yields cloud = false, so the readable half is not kept. The padded
  // case is valid JSON followed by 5000 spaces, and its persona must still come through.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, {.cloud = true, .persona = wire::Persona::Kova}},
      {"valid",
       "{\n  \"cloud\": false,\n  \"persona\": \"roderi\"\n}",
       {.cloud = false, .persona = wire::Persona::Roderi}},
      {"damaged", "{\"cloud\": true", {.cloud = false, .persona = wire::Persona::Kova}},
      {"unknown persona",
       R"({"cloud":true,"persona":"jarvis"})",
       {.cloud = false, .persona = wire::Persona::Kova}},
      {"persona missing", R"({"cloud":true})", {.cloud = false, .persona = wire::Persona::Kova}},
      {"persona as an object of its one name",
       R"({"cloud":true,"persona":{"roderi":null}})",
       {.cloud = false, .persona = wire::Persona::Kova}},
      {"padded past 4096 bytes",
       R"({"cloud":false,"persona":"ridizodo"})" + std::string(5000, ' '),
       {.cloud = false, .persona = wire::Persona::Ridizodo}},
      {"null persona",
       R"({"cloud":true,"persona":null})",
       {.cloud = false, .persona = wire::Persona::Kova}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder outlives one pass of the loop, so the previous case's file is removed first.
    // Otherwise a case without a file would read its predecessor's choice wherever it stood in the
    // list.
    std::filesystem::remove(temp_.path() / "voice-cloud.json");
    // The stream is a temporary, closed and flushed at the end of this statement, so the whole
    // text is on disk before open() reads it.
    if (c.file) std::ofstream(temp_.path() / "voice-cloud.json") << *c.file;
    open();
    ASSERT_EQ(opening_.size(), 3u);
    EXPECT_EQ(opening_[0], wire::Event{wire::Event::VoiceChoice{.choice = c.choice}});
    // std::get throws when the event holds another alternative, so a wrong order fails the test
    // here rather than at a field comparison.
    const auto& palette = std::get<wire::Event::Palette>(opening_[1].v);
    EXPECT_EQ(palette.version, 1u);
    EXPECT_TRUE(palette.now.empty());
    // This count goes with the ids used further down: entries are chosen as p0, p2 and p38, and 39
    // entries numbered from p0 end at p38. Adding or moving an entry means checking those ids too.
    EXPECT_EQ(palette.can.size(), 39u);
    // The opening screen is version 0 and belongs to turn 0 with nothing said, since no request
    // has been made yet. The later tests count up from these two zeros.
    EXPECT_EQ(opening_[2], (wire::Event{Show{.view = line_view("Я здесь. Готов помочь."),
                                             .version = 0,
                                             .size = wire::Size::Rest,
                                             .turn = {.id = 0, .said = std::nullopt}}}));
    // SetUp() marks the folder as past its first run, so opening must not leave the "seen" mark.
    // The next test covers the opposite state.
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "onboarding-permissions.seen"));
  }
}

TEST_F(LegacyNodeTest, AFirstRunMarksThePermissionsAsSeen) {
  // Undoes the part of SetUp() that matters here. It has to happen before open(), because the mark
  // is written during the opening.
  std::filesystem::remove(temp_.path() / "onboarding-permissions.done");
  open();
  std::ifstream seen(temp_.path() / "onboarding-permissions.seen", std::ios::binary);
  // The extra parentheses around the first iterator keep this a variable definition; without them
  // it could be parsed as a function declaration. Together with the binary mode above, the
  // comparison sees the exact bytes, newline included.
  std::string text((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1\n");
}

// Follows the screen version through the requests: 0 at the opening, 1 after "back", 2 after
// "listen". An action is accepted with the id and the version of the screen that offered it, and
// that pair works a single time.
TEST_F(LegacyNodeTest, AnOfferIsUsedOnceAndOnlyOnItsOwnScreen) {
  microphone_ = MicrophoneAccess::Denied;
  open();
  // "back" without a target: the home screen, one version up.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Back{}}));
  // shows() takes what one poll delivers, so calling it after each request keeps the screens of
  // different requests apart. A skipped call would add its screen to the next count.
  const std::vector<Show> home = shows();
  ASSERT_EQ(home.size(), 1u);
  EXPECT_EQ(home[0].view, line_view("Я здесь. Готов помочь."));
  EXPECT_EQ(home[0].version, 1u);

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Listen{}}));
  const std::vector<Show> listen = shows();
  ASSERT_EQ(listen.size(), 1u);
  EXPECT_EQ(listen[0].view.line, (wire::Line{.text = "Нужен доступ к микрофону, чтобы слышать вас.",
                                             .mark = Mark::Access}));
  ASSERT_EQ(listen[0].view.actions.size(), 1u);
  const wire::Action settings = listen[0].view.actions[0];
  EXPECT_EQ(settings.verb, "Открыть настройки");
  EXPECT_EQ(listen[0].version, 2u);

  // Returns the node's answer unchecked, so the same helper serves the accepted call and the
  // refused ones.
  const auto act = [&](const types::ActionId& id, std::uint64_t version) {
    return node_->send(wire::Request{wire::Request::Act{.action = id, .version = version}});
  };
  // The id is right but the version belongs to the home screen before it: 1 against the current 2.
  // The next check is the reverse, the right version with an id that was not offered. Neither
  // refusal may use up the offer, since the real press after them has to succeed.
  EXPECT_EQ(act(settings.id.checked().value(), 1),
            std::unexpected(Refusal::Stale));  // an older version
  EXPECT_EQ(act(action_id("o99"), 2), std::unexpected(Refusal::Stale));
  // The button is the settings step, which needs the settings worker this
  // node runs without.
  EXPECT_TRUE(act(settings.id.checked().value(), 2));
  EXPECT_EQ(shows().at(0).view.line,
            (wire::Line{.text = "Не удалось прочитать настройки.", .mark = Mark::Failed}));
  // The very id and version that were accepted a moment ago are now refused, so a double press
  // cannot run the step twice.
  EXPECT_EQ(act(settings.id.checked().value(), 2), std::unexpected(Refusal::Stale));  // used
}

// An unreadable state (no value) is treated like Granted: listening is tried instead of asking for
// a permission. Denied leads to the system settings, while NotAsked and Undetermined lead to the
// request itself.
TEST_F(LegacyNodeTest, ListenOffersTheSetupStepOfItsPermission) {
  struct Case {
    std::optional<MicrophoneAccess> access;
    std::optional<std::string> verb;  // none: listening starts
  };
  for (const Case& c :
       {Case{MicrophoneAccess::Denied, "Открыть настройки"},
        Case{MicrophoneAccess::NotAsked, "Разрешить"},
        Case{MicrophoneAccess::Undetermined, "Разрешить"},
        Case{MicrophoneAccess::Granted, std::nullopt}, Case{std::nullopt, std::nullopt}}) {
    microphone_ = c.access;
    // Builds a new node for each case, which is why the turn below is 1 every time instead of
    // counting up over the loop.
    open();
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Listen{}}));
    const std::vector<Show> got = shows();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].turn.id, 1u);
    if (c.verb) {
      ASSERT_EQ(got[0].view.actions.size(), 1u);
      EXPECT_EQ(got[0].view.actions[0].verb, *c.verb);
      EXPECT_EQ(got[0].view.line.mark, Mark::Access);
    } else {
      // Without a speech stack listening fails with its line.
      EXPECT_EQ(got[0].view,
                (wire::NodeView{.kind = Kind::Ack,
                                .line = {.text = std::string(kNotHere), .mark = Mark::Failed}}));
    }
  }
}

// A probe whose microphone answers the states given, one a read, the last
// one from then on.
class MicrophoneStates final : public os::PermissionProbe {
 public:
  // The list needs at least one state. For an empty one the last index wraps around, and at()
  // throws on the first read.
  explicit MicrophoneStates(std::vector<os::PermissionState> states) : states_(std::move(states)) {}
  std::optional<os::PermissionSnapshot> snapshot() override {
    os::PermissionSnapshot now;
    // The index stops at the last state. With three states the reads take 0, 1, 2 and then 2
    // again, because min(3, 2) is 2. The counter itself keeps growing.
    now.microphone = states_.at(std::min(reads_++, states_.size() - 1));
    return now;
  }
  // Answers Unknown without advancing reads_, so asking for a permission cannot shift which state
  // the next snapshot reports.
  os::PermissionState request(os::Permission) override { return os::PermissionState::Unknown; }

 private:
  std::vector<os::PermissionState> states_;
  // Has the type of states_.size(), as std::min needs both arguments to be of one type.
  std::size_t reads_ = 0;
};

// The probe changes its answer at each read, so the order of the three results proves two things.
// The state is not cached: a remembered Denied would offer the settings button twice. It is also
// read once for each request: a read during the opening, or a second one in a request, would shift
// the sequence.
TEST_F(LegacyNodeTest, ListenReadsTheMicrophoneFromThePermissionProbeAtEachRequest) {
  auto probe = std::make_shared<MicrophoneStates>(std::vector{
      os::PermissionState::Denied, os::PermissionState::Unavailable, os::PermissionState::Granted});
  LegacyNode::Options options;
  options.clock = [] { return core::LocalNow{}; };
  // The fixture's open() is bypassed because it answers from microphone_. The lambda holds a share
  // of the probe, so the probe lives as long as the node can call it.
  options.microphone = [probe] { return microphone_access(*probe); };
  node_ = assemble_over_test_workers(temp_.path(), std::move(options), jobs_, results_, chunks_);
  (void)poll();
  // An ASSERT macro returns without a value and cannot be used in a lambda that returns a view.
  // The count is therefore only expected, and an empty result becomes a default view instead of an
  // access past the end.
  const auto listen = [&] {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Listen{}}));
    const std::vector<Show> got = shows();
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? wire::NodeView{} : got[0].view;
  };
  // Denied: the system's settings; nothing to grant: asking for it.
  for (const std::string verb : {"Открыть настройки", "Разрешить"}) {
    const wire::NodeView asked = listen();
    EXPECT_EQ(asked.line, (wire::Line{.text = "Нужен доступ к микрофону, чтобы слышать вас.",
                                      .mark = Mark::Access}));
    ASSERT_EQ(asked.actions.size(), 1u);
    EXPECT_EQ(asked.actions[0].verb, verb);
  }
  // Granted: listening starts, and without a speech stack fails with its line.
  EXPECT_EQ(listen(),
            (wire::NodeView{.kind = Kind::Ack,
                            .line = {.text = std::string(kNotHere), .mark = Mark::Failed}}));
}

TEST(MicrophoneAccessOfTheProbe, EachStateAsListenTakesIt) {
  using os::PermissionState;
  struct Case {
    std::optional<PermissionState> state;  // none: the probe cannot read it
    std::optional<MicrophoneAccess> access;
  };
  // Restricted is joined with Denied, so it leads to the settings button and not to a request.
  // Unavailable and Unknown both become Undetermined, which still offers to ask. A failed read
  // stays without a value, and listening then simply starts.
  const Case cases[] = {
      {PermissionState::Granted, MicrophoneAccess::Granted},
      {PermissionState::Denied, MicrophoneAccess::Denied},
      {PermissionState::Restricted, MicrophoneAccess::Denied},
      {PermissionState::NotDetermined, MicrophoneAccess::NotAsked},
      {PermissionState::Unavailable, MicrophoneAccess::Undetermined},
      {PermissionState::Unknown, MicrophoneAccess::Undetermined},
      {std::nullopt, std::nullopt},
  };
  class Fixed final : public os::PermissionProbe {
   public:
    explicit Fixed(std::optional<PermissionState> state) : state_(state) {}
    std::optional<os::PermissionSnapshot> snapshot() override {
      // A failed read is kept distinct from a snapshot that says Unknown: the first must give no
      // access value, the second Undetermined.
      if (!state_) return std::nullopt;
      os::PermissionSnapshot now;
      now.microphone = *state_;
      return now;
    }
    PermissionState request(os::Permission) override { return PermissionState::Unknown; }

   private:
    std::optional<PermissionState> state_;
  };
  for (const Case& c : cases) {
    Fixed probe(c.state);
    // The state's number is printed on failure, with -1 for the case that has no state, since the
    // loop sets no trace name.
    EXPECT_EQ(microphone_access(probe), c.access) << (c.state ? static_cast<int>(*c.state) : -1);
  }
}

// Pins both sides of each limit. Three rows are a Reply and four a Screen; four lines of text are
// a Reply and five a Screen. A name or a fact lifts a bare line from Rest to Reply, while fields,
// a column or a scene take the Screen at once.
TEST_F(LegacyNodeTest, TheSizeFollowsTheContent) {
  open();
  const auto rows = [](std::size_t n) {
    types::Row row;
    row.title = "Строка";
    return std::vector<types::Row>(n, row);
  };
  struct Case {
    std::string name;
    wire::NodeView view;
    wire::Size size;
  };
  wire::NodeView four_rows = line_view("Список");
  four_rows.rows = rows(4);
  wire::NodeView three_rows = line_view("Список");
  three_rows.rows = rows(3);
  wire::NodeView named = line_view("Имя");
  named.name = "Задача";
  wire::NodeView long_text = line_view("Текст");
  // Four newlines make five lines. It is the lines that count, not the newline characters or the
  // length of the text.
  long_text.body = types::Body{std::string("1\n2\n3\n4\n5")};
  wire::NodeView short_text = line_view("Текст");
  short_text.body = types::Body{std::string("1\n2\n3\n4")};
  wire::NodeView fields = line_view("Форма");
  // The list of fields is empty on purpose: the kind of body decides the size, not how many fields
  // it holds.
  fields.body = types::Body{std::vector<types::Field>{}};
  wire::NodeView column = line_view("Столбец");
  column.column = wire::Column{.title = "Ещё"};
  wire::NodeView scene = line_view("Сцена");
  scene.kind = Kind::Scene;
  wire::NodeView fact = line_view("Факт");
  fact.facts = {{.label = "Срок", .value = "завтра"}};
  const std::vector<Case> cases = {
      {"four rows", four_rows, wire::Size::Screen},
      {"three rows", three_rows, wire::Size::Reply},
      {"only a line", line_view("Готово"), wire::Size::Rest},
      {"a name", named, wire::Size::Reply},
      {"five lines of text", long_text, wire::Size::Screen},
      {"four lines of text", short_text, wire::Size::Reply},
      {"fields", fields, wire::Size::Screen},
      {"a column", column, wire::Size::Screen},
      {"a scene", scene, wire::Size::Screen},
      {"a fact", fact, wire::Size::Reply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_->present(c.view);
    const std::vector<Show> got = shows();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size, c.size);
    // The view must arrive exactly as it was given; choosing a size may not alter the content.
    EXPECT_EQ(got[0].view, c.view);
  }
}

TEST_F(LegacyNodeTest, ALoadingLineIsNotRememberedForRepeat) {
  open();
  EXPECT_EQ(node_->last_spoken(), "Я здесь. Готов помочь.");
  node_->say(Kind::Process, "Проверяю…", Mark::Loading);
  // Still the home line: repeating should give the last real reply, not a passing progress note.
  EXPECT_EQ(node_->last_spoken(), "Я здесь. Готов помочь.");
  wire::NodeView text = line_view("Вот ответ");
  text.body = types::Body{std::string("Полный ответ")};
  node_->present(text);
  // When a view has a text body, that body is what gets remembered, not its shorter line "Вот
  // ответ".
  EXPECT_EQ(node_->last_spoken(), "Полный ответ");
  EXPECT_TRUE(node_->send(wire::Request{wire::Request::Repeat{}}));
}

TEST_F(LegacyNodeTest, AScreenStillLoadingGetsNoPictureAndNoEmptyText) {
  open();
  struct Case {
    std::string name;
    Kind kind;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"the notes", Kind::List, "Заметки"},
      {"the calendar", Kind::Answer, "Календарь"},
      {"the people", Kind::List, "Люди"},
      {"the first start", Kind::Setup, "Первый запуск"},
      {"the update", Kind::Process, "Обновление Ковы"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire::NodeView view{.kind = c.kind, .name = c.title, .line = {.text = "Смотрю…"}};
    view.line.mark = Mark::Loading;
    node_->present(view);
    std::vector<Show> got = shows();
    ASSERT_EQ(got.size(), 1u);
    // Comparing the whole view catches anything filled in while loading, be it a picture or a
    // placeholder body. The second half presents the same view with just the mark changed, so the
    // mark alone makes the difference.
    EXPECT_EQ(got[0].view, view);

    // The same screen once loaded gets its picture.
    view.line.mark = Mark::None;
    node_->present(view);
    got = shows();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].view.art);
  }
}

// A receipt waits for the next reply that is not loading, within the turn that recorded it. A new
// turn discards it, so it cannot turn up under an unrelated answer.
TEST_F(LegacyNodeTest, AReceiptGoesWithTheNextReplyOfItsOwnTurnOnly) {
  open();
  const wire::Receipt receipt{
      .tone = wire::Tone::Created, .operation = "Задача создана", .title = "Купить хлеб"};
  node_->record_receipt(receipt, session::action::Home{.place = wire::Place::Day});
  node_->say(Kind::Process, "Записываю…", Mark::Loading);  // a loading line leaves it pending
  node_->say(Kind::Ack, "Записал.", Mark::Done);
  std::vector<Show> got = shows();
  // Both lines were said before this poll, so it returns two screens in the order they were said:
  // the loading one without the receipt, then the reply that carries it.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].view.receipt);
  ASSERT_TRUE(got[1].view.receipt);
  EXPECT_EQ(got[1].view.receipt->title, "Купить хлеб");
  ASSERT_TRUE(got[1].view.receipt->undo);
  // The undo action given with the receipt reaches the screen as an id, here o1; the receipt
  // passed in had none.
  EXPECT_EQ(got[1].view.receipt->undo->value(), "o1");

  // Recorded in one turn, presented in the next: dropped.
  node_->record_receipt(receipt);
  ASSERT_TRUE(
      node_->handle_understood("что-то", intake::Understood{intake::Understood::NotHere{}}));
  got = shows();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].view.receipt);
  node_->say(Kind::Ack, "Ещё", Mark::None);
  // The dropped receipt is gone for good, not just held back for one reply.
  EXPECT_FALSE(shows().at(0).view.receipt);
}

TEST_F(LegacyNodeTest, UnderstoodInputStartsATurnAndTitlesOpenPaletteEntries) {
  open();
  const std::string long_text(600, 'a');
  // Spaces are trimmed before the text is cut to 500. In the other order the two leading spaces
  // would count, and only 498 letters would be left.
  ASSERT_TRUE(node_->handle_understood("  " + long_text + "  ",
                                       intake::Understood{intake::Understood::NotHere{}}));
  EXPECT_EQ(node_->turn(), 1u);
  EXPECT_EQ(node_->said(), std::string(500, 'a'));
  std::vector<Show> got = shows();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].turn, (wire::Turn{.id = 1, .said = std::string(500, 'a')}));
  EXPECT_EQ(got[0].view, line_view(std::string(kNotHere)));

  // Five hundred characters, not bytes.
  const std::string cyrillic = [] {
    std::string s;
    for (int i = 0; i < 600; ++i) s += "я";
    return s;
  }();
  ASSERT_TRUE(
      node_->handle_understood(cyrillic, intake::Understood{intake::Understood::NotHere{}}));
  // Each "я" takes two bytes in UTF-8, so 500 characters are 1000 bytes. A limit in bytes would
  // have kept 250 letters.
  EXPECT_EQ(node_->said()->size(), 1000u);
  (void)shows();

  // A palette title wins over the intake's reading: "открой разговор."
  // opens the talk place (a new screen), whatever the intake said.
  const std::uint64_t version = node_->offers().generation();
  ASSERT_TRUE(node_->handle_understood("Открой разговор.",
                                       intake::Understood{intake::Understood::NotHere{}}));
  got = shows();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].view.line.text, "Я здесь. Готов помочь.");
  EXPECT_EQ(got[0].version, version + 1);
  // Turn 3, after the two long texts above. The words are kept as they were said, with the capital
  // and the full stop, although the match with the palette title ignores both.
  EXPECT_EQ(got[0].turn, (wire::Turn{.id = 3, .said = "Открой разговор."}));

  // "открой настройки." names the settings entry: the settings overview.
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Say{.text = "открой настройки.", .origin = wire::Origin::Typed}}));
  EXPECT_EQ(shows().at(0).view.line.text, "Как Кова настроен сейчас.");

  // Text nothing can place keeps the current offers and version.
  microphone_ = MicrophoneAccess::Denied;
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Listen{}}));
  (void)shows();
  const std::uint64_t listen_version = node_->offers().generation();
  ASSERT_TRUE(node_->handle_understood("абв", intake::Understood{intake::Understood::NotHere{}}));
  // A miss must leave the listening screen's button usable. Had the version moved on, pressing
  // that button would be answered with Stale.
  EXPECT_EQ(node_->offers().generation(), listen_version);
  EXPECT_EQ(node_->offers().size(), 1u);
}

// One node serves the whole table, so the cases must not disturb each other: a refusal shows
// nothing and leaves the palette at version 1, which the later choices rely on.
TEST_F(LegacyNodeTest, RequestsWhoseSubsystemIsAbsentAnswerAsTheNodeDoesWithoutIt) {
  open();
  const auto fill = [] {
    return wire::Request{
        wire::Request::Fill{.field = *types::FieldId::try_from("mail.address"), .value = "a@b.c"}};
  };
  struct Case {
    std::string name;
    wire::Request request;
    std::optional<Refusal> refusal;
    bool not_here_line;
  };
  // Choices are checked against the palette's version, which is 1 from the opening. Entry p0 with
  // version 7 is Stale, yet the same entry with version 1 is accepted further down. The devices
  // and notes entries have the right version and are refused as Closed.
  const std::vector<Case> cases = {
      {"devices", {wire::Request::Devices{}}, Refusal::Closed, false},
      {"pairing code", {wire::Request::PairingCode{}}, Refusal::Closed, false},
      {"save recovery", {wire::Request::SaveRecovery{}}, Refusal::Closed, false},
      {"pair device", {wire::Request::PairDevice{.code = "1234"}}, Refusal::Closed, false},
      {"revoke device", {wire::Request::RevokeDevice{.device = "d"}}, Refusal::Closed, false},
      {"fill", fill(), Refusal::Stale, false},
      {"open day", {wire::Request::Open{.place = wire::Place::Day}}, Refusal::Closed, false},
      {"choose of another version",
       {wire::Request::Choose{.item = action_id("p0"), .version = 7}},
       Refusal::Stale,
       false},
      {"choose devices",
       {wire::Request::Choose{.item = action_id("p38"), .version = 1}},
       Refusal::Closed,
       false},
      {"choose notes",
       {wire::Request::Choose{.item = action_id("p2"), .version = 1}},
       Refusal::Closed,
       false},
      {"stop with nothing running", {wire::Request::Stop{}}, std::nullopt, false},
      {"repeat", {wire::Request::Repeat{}}, std::nullopt, false},
      {"hello", {wire::Request::Hello{}}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = node_->send(c.request);
    if (c.refusal) {
      EXPECT_EQ(answer, std::unexpected(*c.refusal));
    } else {
      EXPECT_TRUE(answer);
    }
    const std::vector<wire::Event> events = poll();
    if (c.not_here_line) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(std::get<Show>(events[0].v).view.line.text, kNotHere);
    } else {
      // Neither a refusal nor a request accepted with nothing to do may put a screen up; the
      // caller learns the outcome from the answer alone.
      EXPECT_TRUE(events.empty());
    }
  }
  // The mail is a place of its own: without an account its connection form.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Mail}}));
  const std::vector<Show> mail = shows();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].view.name, "Подключите почту");
  EXPECT_EQ(mail[0].view.line.text,
            "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти.");
  // "choose" of the talk place shows the home screen.
  ASSERT_TRUE(
      node_->send(wire::Request{wire::Request::Choose{.item = action_id("p0"), .version = 1}}));
  // Version 1 is still accepted although the mail screen has been shown since, because the
  // palette's version is separate from the screen's. At the opening they already differ, 1 against
  // 0.
  EXPECT_EQ(shows().at(0).view.line.text, "Я здесь. Готов помочь.");
  // The external file move is the node's own: its draft opens, "stop"
  // cancels it, and without a recorded move there is nothing to check.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::FileMove{}}));
  EXPECT_EQ(shows().at(0).view.line.text, "Укажу точное изменение перед перемещением.");
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  // The same "stop" that showed nothing in the table now has a line to show, because a draft is
  // open. The file move must therefore come before it.
  EXPECT_EQ(shows().at(0).view.line.text, "Отменил перемещение.");
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::CheckExternal{}}));
  EXPECT_EQ(shows().at(0).view.line.text, "Нет перемещений для проверки.");
}

}  // namespace
}  // namespace kova::node_host
