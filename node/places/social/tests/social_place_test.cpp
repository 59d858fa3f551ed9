// The social accounts through a real scene host and node over the private
// Secret Service: a typed token connects an account and lives only in the
// keychain; the access is checked, the disconnect asked and carried out
// (the key gone, the draft kept); a connect that fails leaves no token.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/local_domains/notes.h"
#include "kova/media/social.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/voice_backend.h"
#include "kova/node_social/social.h"
#include "kova/node_voice_backends/scene_voice_backend.h"
#include "kova/os/content/package.h"
#include "kova/os/credentials.h"
#include "kova/os/keychain.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/place_social/place.h"
#include "kova/social/text.h"
#include "lane_test_support.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace social_place_test {

namespace cs = contracts::social;
namespace km = contracts::knowledge_memory;
namespace steps = place_social::social_steps;
using place_social::SocialPlace;

// Drives the social place of a real node. A test either dispatches a typed step or presses an
// action by its shown words, then looks at the screen the node settles on. Fields are addressed by
// name: social.N.title, social.N.body and so on, and social.token.N for the token, where N is the
// draft's form_number. N must be read after the draft is opened and again after a new draft is
// started, since an old number no longer fits.
class SocialPlaceTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    // The node's workers take the session's Secret Service: the private one.
    ASSERT_TRUE(os::keychain::testing::use_private_secret_service());
    NodeScreensTest::SetUp();
  }

  // The cast of a null pointer is null as well, so one check covers both a node without the place
  // and a place of another type. It throws because a function that returns a reference cannot use
  // the ASSERT macros. The place belongs to node_, so the reference is taken afresh at each use
  // and not kept.
  [[nodiscard]] SocialPlace& social() const {
    auto* place = dynamic_cast<SocialPlace*>(node_->find_place(place_social::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no social place");
    return *place;
  }

  // For steps the place is expected to accept: a refusal is recorded as a failure, and the settled
  // screen is returned all the same. Tests that expect a refusal, or must act while a job is still
  // running, call dispatch_session_action themselves.
  Show step(place_social::SocialAction action) {
    EXPECT_TRUE(node_->dispatch_session_action(place_social::social_step(std::move(action))));
    return settled();
  }

  // The connection form of `platform` with `account` typed into it.
  Show form_with(cs::Platform platform, const std::string& account) {
    // The way a user takes: the list of platforms, the chosen one, then the account. The form
    // returned is the one shown after the account was typed, because an accepted account changes
    // which fields the form has.
    const Show choice = step(steps::Platforms{});
    const Show form = act(choice, ::kova::social::display_name(platform));
    EXPECT_EQ(form.view.caption, std::string(::kova::social::display_name(platform)));
    const std::uint32_t n = social().draft()->form_number;
    EXPECT_TRUE(fill("social." + std::to_string(n) + ".account", account));
    return settled();
  }

  // The saved connection of `account` in the keychain now.
  static std::expected<media::social::SavedConnection, media::social::SocialError> saved(
      const cs::Account& account) {
    // The keychain is opened for each call, so the result is what the service holds at that moment
    // and not something this fixture or the place remembers.
    const auto keychain = os::secret_service_keychain();
    return media::social::load_connection(*keychain, account, node_host_now());
  }
  // The confirming decision a preparation's screen offers first, left
  // offered there.
  steps::DecideSocialOperation offered_decision(const Show& shown) const {
    // Relies on the confirming action being first on the screen. Taking the offer is the only step
    // here that removes it, so it has to be put back before returning, or the button that the test
    // presses next would lead nowhere.
    const std::string id = shown.view.actions.at(0).id.value();
    auto taken = node_->screen_offers().take(id);
    if (!taken) throw std::runtime_error("no offered decision");
    const auto* action =
        std::get<session::action::PlaceStep>(*taken).get<place_social::SocialAction>();
    if (action == nullptr) throw std::runtime_error("not a social step");
    const auto* decide = std::get_if<steps::DecideSocialOperation>(action);
    if (decide == nullptr) throw std::runtime_error("no decision offered first");
    // A copy, because decide points into the taken offer, which is moved back into the table on
    // the next line. The throws above leave the offer out of the table, which no longer matters as
    // the test has failed by then.
    const steps::DecideSocialOperation offered = *decide;
    node_->screen_offers().restore(id, *std::move(taken));
    return offered;
  }
  // Whether the content lane wrote anything for `operation`.
  [[nodiscard]] bool content_written(const contracts::Uuid& operation) const {
    // The lane's output for an operation lies in content/<operation id> under the data folder, so
    // the folder's existence tells whether that very operation wrote, whatever others did.
    return std::filesystem::exists(dir_.path() / "content" / operation.to_string());
  }
  // Whole seconds with no fraction, from the system clock.
  static contracts::Timestamp node_host_now() {
    return *contracts::Timestamp::from_parts(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count(),
        0);
  }
};

// A brain lane over the scripted model of `bundle`.
std::shared_ptr<const brain_lane::BrainLaneState> scripted_lane(
    const lane_test_support::BrainBundle& bundle) {
  // Built as a changeable object because the bundle folder is set after construction, then handed
  // out as a pointer to const. The cancellation flag starts false and no one else keeps it, so
  // these lanes are never cancelled by a test. The bundle must outlive the use of the lane, which
  // is why the tests keep it as a local of their own.
  auto lane = std::make_shared<brain_lane::BrainLaneState>(
      brain_lane::BrainLaneState::with_cancellation(std::make_shared<std::atomic<bool>>(false)));
  EXPECT_TRUE(lane->set_bundle_dir(bundle.folder()));
  return lane;
}

// No text of `view` holds `secret`.
void expect_not_shown(const wire::NodeView& view, const std::string& secret) {
  // Searches for the secret anywhere inside a text, so a value that merely contains it counts too.
  // The places looked at are the line, the values of facts, the titles of rows and the values of
  // form fields.
  const auto holds = [&secret](const std::string& text) {
    return text.find(secret) != std::string::npos;
  };
  EXPECT_FALSE(holds(view.line.text));
  for (const wire::Fact& fact : view.facts) EXPECT_FALSE(holds(fact.value));
  for (const types::Row& row : view.rows) EXPECT_FALSE(holds(row.title));
  if (view.body) {
    // The body is a variant, and only a form has fields to look through; with another kind of body
    // the check ends at the lines above.
    if (const auto* fields = std::get_if<std::vector<types::Field>>(&view.body->v)) {
      for (const types::Field& field : *fields) EXPECT_FALSE(holds(field.value));
    }
  }
}

// The token's whole way: typed into the place, held there only until the connection is asked for,
// then kept by the keychain alone until the second press of the disconnect button.
TEST_F(SocialPlaceTest, ATypedTokenIsKeptInTheKeychainUntilTheAccountIsDisconnected) {
  const cs::Account account{.platform = cs::Platform::Telegram, .id = "-1001234567"};
  const std::string token = "123456:telegram-bot-token";
  const Show form = form_with(account.platform, account.id);
  ASSERT_TRUE(form.view.body);
  // Two fields, the account and the token: the second one is there because the account typed has
  // the shape Telegram accepts.
  ASSERT_EQ(std::get<std::vector<types::Field>>(form.view.body->v).size(), 2U);
  const std::uint32_t n = social().draft()->form_number;
  ASSERT_TRUE(fill("social.token." + std::to_string(n), token));
  EXPECT_TRUE(social().holds_token());

  const Show connected = act(form, "Подключить");
  // The place lets go of the token as it hands it over, so from here on the keychain is the one
  // place where the test can find it.
  EXPECT_FALSE(social().holds_token());
  EXPECT_EQ(connected.view.line, (wire::Line{"Доступ сохранён.", wire::Mark::Done}));
  EXPECT_EQ(connected.view.name, "Telegram");
  EXPECT_EQ(connected.view.facts, (std::vector<wire::Fact>{{"Аккаунт или канал", account.id}}));
  expect_not_shown(form.view, token);
  expect_not_shown(connected.view, token);
  EXPECT_EQ(social().saved_account(), account);
  ASSERT_TRUE(saved(account));
  // Read from the service itself and not from the screen, which proves that the success line is
  // backed by a stored key.
  EXPECT_EQ(saved(account)->token, token);

  const Show checked = step(steps::CheckAccess{.account = account});
  EXPECT_EQ(checked.view.line, (wire::Line{"Доступ сохранён.", wire::Mark::Done}));

  // "Назад" on the question leaves the key where it is.
  const Show question = act(checked, "Отключить");
  EXPECT_EQ(question.view.kind, wire::NodeView::Kind::Decision);
  const Show back = act(question, "Назад");
  EXPECT_EQ(back.view.line.text, "Какую площадку подключить?");
  EXPECT_TRUE(saved(account));

  const Show asked = act(step(steps::CheckAccess{.account = account}), "Отключить");
  // The same word stands on two screens: on the access screen it only opens the question, and on
  // the question it carries the removal out. That is why it is pressed twice here.
  const Show removed = act(asked, "Отключить");
  EXPECT_EQ(removed.view.line.text, "Отключил.");
  EXPECT_EQ(removed.view.rows.size(), 5U);
  EXPECT_FALSE(saved(account));
  const auto keychain = os::secret_service_keychain();
  // Looks for the raw entry as well. A connection that fails to load could still have left its key
  // behind; NotFound says that the entry itself is gone and is told apart from a keychain that
  // could not be asked.
  EXPECT_EQ(os::credentials::find(*keychain, *os::credentials::account_key(account)).error(),
            os::KeychainError::NotFound);
  EXPECT_FALSE(social().saved_account());
  // The draft stays with what was typed into it.
  ASSERT_TRUE(social().draft());
  // Disconnecting clears the saved account but not the draft, so the account's id stays typed in
  // and can be connected again without retyping.
  EXPECT_EQ(social().draft()->account, account.id);

  // With the key gone the check answers with a bare failed acknowledgement. The whole view is
  // compared, so no action, fact or row may come along with it.
  const Show none = step(steps::CheckAccess{.account = account});
  EXPECT_EQ(none.view, (wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                       .line = {"Сохранённого ключа нет.", wire::Mark::Failed}}));
}

// Follows the token through the ways a connection may fail to happen: typed into an outdated form,
// not typed at all, dropped when the form is opened again, and not asked for when the account is
// wrong.
TEST_F(SocialPlaceTest, AConnectTheKeyDoesNotPassLeavesNoTokenAndAnOlderFormsTokenIsNotTaken) {
  const cs::Account account{.platform = cs::Platform::Vk, .id = "42"};
  const Show form = form_with(account.platform, account.id);
  const std::uint32_t n = social().draft()->form_number;
  // A value typed into an older form is not this form's token.
  EXPECT_FALSE(fill("social.token." + std::to_string(n - 1), "older-token"));
  EXPECT_FALSE(social().holds_token());

  // No token typed: the lane refuses the empty one.
  const Show refused = act(form, "Подключить");
  EXPECT_EQ(refused.view, (wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                          .line = {"Ключ не подошёл.", wire::Mark::Failed}}));
  EXPECT_FALSE(saved(account));
  EXPECT_FALSE(social().saved_account());

  // The typed token goes with a new form too.
  ASSERT_TRUE(fill("social.token." + std::to_string(n), "vk-token"));
  // Opening the form again keeps the account, which may be shown, and clears the token, which may
  // not. The form number does not change, as the later fill under the same n shows.
  const Show again = act(step(steps::Platforms{}), "VK");
  EXPECT_FALSE(social().holds_token());
  ASSERT_TRUE(again.view.body);
  const auto& fields = std::get<std::vector<types::Field>>(again.view.body->v);
  ASSERT_EQ(fields.size(), 2U);
  EXPECT_EQ(fields[0].value, "42");
  EXPECT_EQ(fields[1].value, "");
  // An account the platform refuses takes the token field away.
  ASSERT_TRUE(fill("social." + std::to_string(n) + ".account", "@group"));
  const Show wrong = settled();
  EXPECT_EQ(wrong.view.line, (wire::Line{"Аккаунт не подошёл.", wire::Mark::Failed}));
  // The id @group is not one that VK takes, so the form falls back to the account field alone and
  // a token cannot be typed for an account that could never be connected.
  EXPECT_EQ(std::get<std::vector<types::Field>>(wrong.view.body->v).size(), 1U);
}

// One draft is saved twice, read back, carried through the collaboration section, then connected
// and disconnected. Through all of it there must be a single note, because the draft remembers the
// note it was first saved to.
TEST_F(SocialPlaceTest, ADraftIsSavedAsOneNoteAndKeptWhenTheAccountIsDisconnected) {
  const Show empty = step(steps::OpenDraft{});
  EXPECT_EQ(empty.view.name, "Черновик публикации");
  const std::string n = std::to_string(social().draft()->form_number);
  // Nothing to save yet.
  EXPECT_EQ(act(empty, "Сохранить черновик").view.line.text, "Поля заполнены не полностью.");

  // The blanks around the title are deliberate. Screens and the note show it trimmed, while the
  // draft keeps exactly what was typed, which the last line of the test checks.
  ASSERT_TRUE(fill("social." + n + ".title", "  Анонс выпуска "));
  ASSERT_TRUE(fill("social." + n + ".body", "Завтра в 10:00 новый выпуск."));
  const Show filled = step(steps::OpenDraft{});
  EXPECT_EQ(filled.view.name, "Анонс выпуска");
  // The line complains about the account, since none has been typed, yet saving works: a draft
  // needs its text, and the account only matters for sending.
  EXPECT_EQ(filled.view.line.text, "Аккаунт не подошёл.");
  const Show saved = act(filled, "Сохранить черновик");
  EXPECT_EQ(saved.view.line.text, "Черновик сохранён.");
  ASSERT_TRUE(fill("social." + n + ".body", "Завтра в 11:00 новый выпуск."));
  const Show saved_again = act(saved, "Сохранить черновик");
  EXPECT_EQ(saved_again.view.line.text, "Черновик сохранён.");

  // Reads the notes through a separate Notes object on the node's own store, so the result is what
  // was written and not what the place remembers. The title prefix is what marks a note as a
  // draft.
  const auto notes = [&] {
    auto page = local_domains::Notes(*node_->host().store()).read({});
    std::vector<km::NoteProjection> drafts;
    for (const auto& note : page.value().notes) {
      if (note.title.str().starts_with("Публикация: ")) drafts.push_back(note);
    }
    return drafts;
  };
  // Still one note after two saves, and with the 11:00 text: the second save updated the first
  // note in place of adding another.
  ASSERT_EQ(notes().size(), 1U);
  EXPECT_EQ(notes()[0].title.str(), "Публикация: Анонс выпуска");
  // The note's text is parsed back into a draft, which shows that the stored form can be read
  // again. The 99 is just the form number given to the copy and plays no part in the comparison.
  const auto read_back =
      ::kova::social::Draft::from_note(notes()[0].title.str(), notes()[0].body.str(), 99);
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->body, "Завтра в 11:00 новый выпуск.");

  // The collaboration's stage is the author's mark.
  const Show deal = act(saved_again, "Сотрудничество");
  EXPECT_EQ(deal.view.name, "Сотрудничество");
  // Pressing the stage moves the mark in the draft; no payment is looked up anywhere.
  const Show paid = act(deal, "Оплата отмечена");
  EXPECT_EQ(paid.view.facts.at(0).value, "Оплата отмечена");

  // Connected and disconnected again: the draft and its note stay.
  const cs::Account account{.platform = cs::Platform::Vk, .id = "42"};
  ASSERT_TRUE(fill("social." + n + ".account", account.id));
  const Show form = act(step(steps::Platforms{}), "VK");
  ASSERT_TRUE(fill("social.token." + n, "vk-token"));
  const Show connected = act(form, "Подключить");
  EXPECT_EQ(connected.view.line.text, "Доступ сохранён.");
  // With an account connected the comments section offers to read. Both actions are listed in
  // full, so an extra or absent one fails the test.
  const Show comments = act(step(steps::OpenDraft{}), "Комментарии");
  EXPECT_EQ(action_verbs(comments.view),
            (std::vector<std::string>{"Прочитать комментарии", "Прочитать как источник"}));
  const Show access = step(steps::CheckAccess{.account = account});
  const Show removed = act(act(access, "Отключить"), "Отключить");
  EXPECT_EQ(removed.view.line.text, "Отключил.");
  EXPECT_EQ(notes().size(), 1U);
  // The typed title, blanks included, has come through two saves, a connection and a disconnection
  // unchanged.
  EXPECT_EQ(social().draft()->title, "  Анонс выпуска ");
}

// The question must show the exact text that would go out, and declining it must not look like a
// success.
TEST_F(SocialPlaceTest, APublicationIsAskedForBeforeAnythingIsSentAndDeclinedSendsNothing) {
  const cs::Account account{.platform = cs::Platform::Vk, .id = "42"};
  const Show form = form_with(account.platform, account.id);
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social.token." + n, "vk-token"));
  EXPECT_EQ(act(form, "Подключить").view.line.text, "Доступ сохранён.");
  ASSERT_TRUE(fill("social." + n + ".title", "Анонс"));
  ASSERT_TRUE(fill("social." + n + ".body", "Новый выпуск завтра."));
  const Show draft = step(steps::OpenDraft{});
  // An empty line means that the draft has nothing to complain of: title, body and account are all
  // accepted, unlike the draft without an account, which says so here.
  EXPECT_EQ(draft.view.line.text, "");

  const Show asked = act(draft, "Проверить публикацию");
  EXPECT_EQ(asked.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(asked.view.name, "Анонс");
  EXPECT_EQ(asked.view.line.text, "Опубликую ровно этот текст после подтверждения.");
  EXPECT_EQ(action_verbs(asked.view), (std::vector<std::string>{"Опубликовать", "Не публиковать"}));
  ASSERT_FALSE(asked.view.facts.empty());
  EXPECT_EQ(asked.view.facts[0], (wire::Fact{"Площадка", "VK"}));
  ASSERT_TRUE(asked.view.body);
  // The text shown is the title, a blank line and the body, joined just as here, so the user
  // confirms the very words that will be sent.
  EXPECT_EQ(std::get<types::Change>(asked.view.body->v).after, "Анонс\n\nНовый выпуск завтра.");

  // After a refusal the screen still bears the operation's name, and the one thing ruled out is
  // the mark of completion.
  const Show declined = act(asked, "Не публиковать");
  EXPECT_EQ(declined.view.name, "Опубликовать");
  EXPECT_NE(declined.view.line.mark, wire::Mark::Done);
}

// The file is only described on the question: its name without the folder and its size. It must
// appear once, not both as the draft's media and as the operation's attachment.
TEST_F(SocialPlaceTest, APublicationWithAFileAsksWithTheFileNamedOnce) {
  const std::filesystem::path clip = dir_.path() / "clip.mp4";
  { std::ofstream(clip, std::ios::binary) << "twelve bytes"; }
  const cs::Account account{.platform = cs::Platform::Vk, .id = "42"};
  const Show form = form_with(account.platform, account.id);
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social.token." + n, "vk-token"));
  ASSERT_EQ(act(form, "Подключить").view.line.text, "Доступ сохранён.");
  ASSERT_TRUE(fill("social." + n + ".title", "Ролик"));
  ASSERT_TRUE(fill("social." + n + ".body", "Подпись"));
  ASSERT_TRUE(fill("social." + n + ".media", clip.string()));
  const Show asked = act(step(steps::OpenDraft{}), "Проверить публикацию");
  EXPECT_EQ(asked.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(asked.view.line.text, "Файл проверю и приложу к отправке.");
  EXPECT_EQ(action_verbs(asked.view), (std::vector<std::string>{"Опубликовать", "Не публиковать"}));
  ASSERT_EQ(std::ranges::count(asked.view.facts, std::string("Файл"), &wire::Fact::label), 1);
  // The file holds the 12 characters of "twelve bytes", hence 12 Б; being first, it stands ahead
  // of the platform and the other facts.
  EXPECT_EQ(asked.view.facts[0], (wire::Fact{"Файл", "clip.mp4 · 12 Б"}));
}

// The longest road through the content lane: question, confirmation, progress, a second request
// while the first is running, the finished folder, and a third request afterwards.
TEST_F(SocialPlaceTest, APackageIsPreparedFromTheDraftsFile) {
  const std::string clip = (dir_.path() / "clip.mp4").string();
  { std::ofstream(clip, std::ios::binary) << "bytes of a clip"; }
  const Show empty = step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".title", "Ролик"));
  ASSERT_TRUE(fill("social." + n + ".body", "Подпись"));
  ASSERT_TRUE(fill("social." + n + ".account", "kova_author"));
  ASSERT_TRUE(fill("social." + n + ".media", clip));
  (void)act(step(steps::Platforms{}), "Instagram");
  const Show materials = act(step(steps::OpenDraft{}), "Материалы");
  EXPECT_EQ(action_verbs(materials.view),
            (std::vector<std::string>{"Собрать пакет", "Горизонтально"}));
  // Files are written only after the user's word.
  const Show asked = act(materials, "Собрать пакет");
  EXPECT_EQ(asked.view.kind, wire::NodeView::Kind::Decision);
  // The id of the first operation is kept for the last check. The offer is put back by the helper,
  // so the button pressed below still works.
  const contracts::Uuid made = offered_decision(asked).operation_id;
  // Confirmed: while the worker makes the files, asking for the package
  // again shows that job's progress with its stop and queues nothing.
  ASSERT_EQ(asked.view.actions.at(0).verb, "Собрать пакет");
  // Sent by hand because the usual helper waits until the job is over, and the progress screen in
  // between could then not be acted on. The version ties the press to the screen it was made on.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = asked.view.actions[0].id.checked().value(), .version = asked.version}}));
  const std::size_t making = node_->pending_jobs();
  ASSERT_TRUE(node_->dispatch_session_action(
      place_social::social_step(steps::BuildPackage{.paths = {clip}})));
  // The count is compared with the one taken right after the confirmation: asking for the same
  // package while it is being made may show a screen but must not add a job.
  EXPECT_EQ(node_->pending_jobs(), making);
  std::vector<Show> shows;
  // Runs while a job is pending or no screen has come yet, so it cannot stop before the first
  // result. The limit of 30'000 rounds with a 2 ms sleep gives at least 60 s before a stuck worker
  // fails the test.
  for (int polls = 0; polls < 30'000 && (node_->pending_jobs() != 0 || shows.empty()); ++polls) {
    std::vector<wire::Event> events;
    node_->poll(events);
    for (wire::Event& event : events) {
      if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(std::move(*show));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Every screen was kept in order, so the progress can be looked up even though the result has
  // replaced it. The assertion below also proves that the list is not empty, which shows.back()
  // needs.
  const auto progress = std::ranges::find(shows, wire::NodeView::Kind::Process,
                                          [](const Show& show) { return show.view.kind; });
  ASSERT_NE(progress, shows.end());
  EXPECT_EQ(action_verbs(progress->view), std::vector<std::string>{"Стоп"});
  const Show& prepared = shows.back();
  EXPECT_EQ(prepared.view.line, (wire::Line{"Файлы подготовлены.", wire::Mark::Done}));
  ASSERT_FALSE(prepared.view.facts.empty());
  EXPECT_EQ(prepared.view.facts.back().label, "Папка");
  // The folder named on the screen is looked up on disk: the path shown must be one the user can
  // open.
  EXPECT_TRUE(std::filesystem::is_directory(prepared.view.facts.back().value));
  // Once made, the same package asked again is a new operation waiting for
  // the user's word.
  const Show again = step(steps::BuildPackage{.paths = {clip}});
  EXPECT_EQ(again.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(action_verbs(again.view), (std::vector<std::string>{"Собрать пакет", "Не собирать"}));
  // The running job answered a repeated request, but a finished one does not: the package is
  // prepared anew under another id and asks again.
  EXPECT_NE(offered_decision(again).operation_id, made);
}

// Two ways to spoil an operation between its preparation and its confirmation. In both, the failed
// operation must write nothing and must not stand in the way of the next attempt for the same
// package.
TEST_F(SocialPlaceTest, APackageThatFailedIsMadeWhenAskedAgain) {
  namespace fs = std::filesystem;
  // How the operation waiting for the word is made to fail when confirmed.
  enum class Failing : std::uint8_t { StoppedBeforeItRuns, FileChangedBeforeTheWord };
  struct Case {
    const char* name;
    Failing failing;
  };
  static constexpr Case kCases[] = {
      {"stopped before it runs", Failing::StoppedBeforeItRuns},
      {"its file changed before the word", Failing::FileChangedBeforeTheWord},
  };
  (void)step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".title", "Ролик"));
  ASSERT_TRUE(fill("social." + n + ".body", "Подпись"));
  ASSERT_TRUE(fill("social." + n + ".account", "kova_author"));
  (void)act(step(steps::Platforms{}), "Instagram");
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a file of its own, clip1.mp4 and then clip2.mp4, so the second case is not
    // mistaken for a repeat of the job that the first one finished.
    const fs::path clip = dir_.path() / ("clip" + std::to_string(++number) + ".mp4");
    { std::ofstream(clip, std::ios::binary) << "bytes of a clip"; }
    ASSERT_TRUE(fill("social." + n + ".media", clip.string()));
    const Show asked =
        act(step(steps::OpenSection{.section = steps::Section::Materials}), "Собрать пакет");
    ASSERT_EQ(asked.view.kind, wire::NodeView::Kind::Decision);
    // The decision is copied from the screen and dispatched later as a step. This lets the test
    // put something between the question and the answer, which a press of the button would not.
    const steps::DecideSocialOperation decide = offered_decision(asked);
    const contracts::Uuid first = decide.operation_id;
    // Kept so that the file can be given back its old time as well as its old bytes.
    const fs::file_time_type reviewed = fs::last_write_time(clip);
    if (c.failing == Failing::StoppedBeforeItRuns) {
      // A stop is accepted for an operation that has only been prepared. It is remembered, and the
      // confirmation that follows finds it and fails.
      EXPECT_EQ(step(steps::StopJob{.operation_id = first}).view.line,
                (wire::Line{"Останавливаю…", wire::Mark::Loading}));
    } else {
      std::ofstream(clip, std::ios::binary | std::ios::app) << " and more";
    }
    EXPECT_EQ(step(decide).view.line.mark, wire::Mark::Failed);
    // Failing is not enough: the check on disk shows that no part of a package was left by the
    // operation.
    EXPECT_FALSE(content_written(first));

    // Asked again with the files as they were reviewed: a new operation,
    // which runs once confirmed and shows its own outcome.
    if (c.failing == Failing::FileChangedBeforeTheWord) {
      // Opened without the append flag, so the stream replaces the longer text, and as a temporary
      // it is closed before the time is set below. Setting the time first would be undone by the
      // write.
      std::ofstream(clip, std::ios::binary) << "bytes of a clip";
      fs::last_write_time(clip, reviewed);
    }
    const Show retry =
        act(step(steps::OpenSection{.section = steps::Section::Materials}), "Собрать пакет");
    ASSERT_EQ(retry.view.kind, wire::NodeView::Kind::Decision);
    const contracts::Uuid second = offered_decision(retry).operation_id;
    EXPECT_NE(second, first);
    const Show made = act(retry, "Собрать пакет");
    EXPECT_EQ(made.view.line, (wire::Line{"Файлы подготовлены.", wire::Mark::Done}));
    EXPECT_TRUE(content_written(second));
    // The output belongs to the second operation alone; the first did not come to life when the
    // same package was confirmed again.
    EXPECT_FALSE(content_written(first));
  }
}

// A stop for an operation that never runs must not stay in the table for good. If it did, a table
// of kMaxRunningJobs places would fill up, and the rounds beyond it would have their stop refused.
TEST_F(SocialPlaceTest, StopsOfDeclinedPreparationsLeaveRoomForLaterStopsAndPackages) {
  namespace fs = std::filesystem;
  (void)step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".title", "Ролик"));
  ASSERT_TRUE(fill("social." + n + ".body", "Подпись"));
  ASSERT_TRUE(fill("social." + n + ".account", "kova_author"));
  (void)act(step(steps::Platforms{}), "Instagram");
  const fs::path clip = dir_.path() / "clip.mp4";
  { std::ofstream(clip, std::ios::binary) << "bytes of a clip"; }
  ASSERT_TRUE(fill("social." + n + ".media", clip.string()));
  // More preparations than the stop table holds, each stopped before the
  // user's word and then declined.
  for (std::size_t round = 0; round < os::content::kMaxRunningJobs + 2; ++round) {
    SCOPED_TRACE(round);
    const Show asked =
        act(step(steps::OpenSection{.section = steps::Section::Materials}), "Собрать пакет");
    ASSERT_EQ(asked.view.kind, wire::NodeView::Kind::Decision);
    steps::DecideSocialOperation decline = offered_decision(asked);
    ASSERT_EQ(step(steps::StopJob{.operation_id = decline.operation_id}).view.line,
              (wire::Line{"Останавливаю…", wire::Mark::Loading}));
    // The same decision, turned into a refusal: the operation id stays, so the answer meets the
    // stop recorded for it a moment ago.
    decline.decline = true;
    (void)step(decline);
    EXPECT_FALSE(content_written(decline.operation_id));
  }
  // A package confirmed afterwards is made.
  const Show asked =
      act(step(steps::OpenSection{.section = steps::Section::Materials}), "Собрать пакет");
  const contracts::Uuid made = offered_decision(asked).operation_id;
  // The table has to be usable for a real job too, and no earlier stop may be taken for one aimed
  // at this operation.
  EXPECT_EQ(act(asked, "Собрать пакет").view.line,
            (wire::Line{"Файлы подготовлены.", wire::Mark::Done}));
  EXPECT_TRUE(content_written(made));
}

// Works on a real video, since a cut needs frames and not just bytes. The same bounds are asked
// for twice, once stopped and once confirmed, and then different bounds are cut.
TEST_F(SocialPlaceTest, AFragmentIsCutAfterTheUsersWordAndAStopAskedBeforeItRunsCutsNothing) {
  const std::filesystem::path video = dir_.path() / "talk.mp4";
  // Makes a three-second test picture with ffmpeg, which must be installed where the test runs;
  // any exit code but 0 ends the test here. The path is quoted for the shell.
  ASSERT_EQ(
      std::system(("ffmpeg -loglevel error -f lavfi -i testsrc=duration=3:size=160x120:rate=10 "
                   "-pix_fmt yuv420p -y '" +
                   video.string() + "'")
                      .c_str()),
      0);
  (void)step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  // The place has one list of media files and two bounds in seconds; 0 to 2 lies inside the three
  // seconds of the clip.
  ASSERT_TRUE(fill("social." + n + ".media", video.string()));
  ASSERT_TRUE(fill("social." + n + ".clip_start", "0"));
  ASSERT_TRUE(fill("social." + n + ".clip_end", "2"));
  (void)act(step(steps::Platforms{}), "VK");

  // Stopped before it runs: the fragment is not cut.
  const Show first =
      act(step(steps::OpenSection{.section = steps::Section::Materials}), "Вырезать фрагмент");
  EXPECT_EQ(first.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(first.view.line.text, "Вырежу фрагмент после подтверждения.");
  const steps::DecideSocialOperation decide = offered_decision(first);
  // A stop names the operation this place dispatched, no other.
  EXPECT_EQ(step(steps::StopJob{.operation_id = contracts::Uuid::new_v4()}).view.line,
            (wire::Line{"Остановка недоступна.", wire::Mark::Failed}));
  EXPECT_EQ(step(steps::StopJob{.operation_id = decide.operation_id}).view.line,
            (wire::Line{"Останавливаю…", wire::Mark::Loading}));
  // The stop was asked for before the confirmation, so the confirmed job ends as failed without
  // having made its folder.
  EXPECT_EQ(step(decide).view.line.mark, wire::Mark::Failed);
  EXPECT_FALSE(content_written(decide.operation_id));
  // The same cut asked again is a new operation, cut once confirmed.
  const Show again =
      act(step(steps::OpenSection{.section = steps::Section::Materials}), "Вырезать фрагмент");
  EXPECT_EQ(again.view.kind, wire::NodeView::Kind::Decision);
  // A stopped operation is spent. The new request gets an id of its own, which the earlier stop
  // does not cover.
  EXPECT_NE(offered_decision(again).operation_id, decide.operation_id);
  EXPECT_EQ(act(again, "Вырезать фрагмент").view.line,
            (wire::Line{"Файлы подготовлены.", wire::Mark::Done}));

  // Other bounds are another job, cut once confirmed.
  ASSERT_TRUE(fill("social." + n + ".clip_end", "1"));
  const Show asked =
      act(step(steps::OpenSection{.section = steps::Section::Materials}), "Вырезать фрагмент");
  const Show cut = act(asked, "Вырезать фрагмент");
  EXPECT_EQ(cut.view.line, (wire::Line{"Файлы подготовлены.", wire::Mark::Done}));
  // A finished cut names the file first and its folder last, so at least two facts are needed
  // before the first and the last are read.
  ASSERT_GE(cut.view.facts.size(), 2U);
  EXPECT_EQ(cut.view.facts.back().label, "Папка");
  EXPECT_TRUE(std::filesystem::is_regular_file(cut.view.facts.front().value));
}

// A reading knows the account and the post it was made for, but the button to read again belongs
// to the open draft. The test changes the draft while a reading is under way, so the result comes
// back to a place that has moved on.
TEST_F(SocialPlaceTest, TheMetricsScreenOffersToReadAgainOnlyThePublicationOfTheOpenDraft) {
  http::testing::LoopbackServer server{http::testing::LoopbackServer::Tls{{"api.test"}}};
  integrations::social::Endpoints endpoints;
  endpoints.vk = "https://api.test";
  endpoints.seams.extra_trust_anchor_pem = http::testing::TestCa::shared().certificate_pem();
  endpoints.seams.loopback_ports = {{"api.test", server.port()}};
  endpoints.seams.resolver = std::make_shared<http::testing::TableResolver>(
      std::map<std::string, std::vector<std::string>>{{"api.test", {"93.184.216.34"}}});
  // The place has to be pointed at the loopback server before any reading starts, or the request
  // would go to the real platform.
  social().use_endpoints(endpoints);
  const cs::Account account{.platform = cs::Platform::Vk, .id = "-123"};
  const Show form = form_with(account.platform, account.id);
  ASSERT_TRUE(fill("social.token." + std::to_string(social().draft()->form_number), "vk-token"));
  ASSERT_EQ(act(form, "Подключить").view.line.text, "Доступ сохранён.");
  // Queues the reply for one reading. Each ReadMetrics below needs its own, queued beforehand.
  const auto post = [&server] {
    server.answer({.body =
                       R"({"response":[{"id":42,"owner_id":-123,"views":{"count":5},)"
                       R"("likes":{"count":2},"comments":{"count":1},"reposts":{"count":0}}]})"});
  };
  // Starts a new draft and gives it the same platform and account. The steps are dispatched
  // without waiting for the screen to settle, so that the reading asked for just before is taken
  // up only afterwards. An ASSERT that fails here leaves the lambda, not the test.
  const auto draft_of_account = [&] {
    ASSERT_TRUE(node_->dispatch_session_action(place_social::social_step(steps::NewDraft{})));
    ASSERT_TRUE(node_->dispatch_session_action(
        place_social::social_step(steps::ChoosePlatform{.platform = account.platform})));
    ASSERT_TRUE(
        fill("social." + std::to_string(social().draft()->form_number) + ".account", account.id));
  };
  const std::vector<std::string> again{"Прочитать метрики", "Сохранить отчёт"};

  post();
  EXPECT_EQ(action_verbs(step(steps::ReadMetrics{.account = account, .resource = "42"}).view),
            again);
  // A reading that comes back once another draft is open is not that
  // draft's publication, even for a draft of the same account.
  post();
  ASSERT_TRUE(node_->dispatch_session_action(
      place_social::social_step(steps::ReadMetrics{.account = account, .resource = "42"})));
  // The account is the same on purpose: what must tell the drafts apart is the draft itself, not
  // its account.
  draft_of_account();
  const Show elsewhere = settled();
  EXPECT_EQ(elsewhere.view.name, "Метрики");
  // The reading is still worth saving as a report, so only the action that would repeat it is
  // gone.
  EXPECT_EQ(action_verbs(elsewhere.view), (std::vector<std::string>{"Сохранить отчёт"}));
  // Read for the new draft, it is the draft's own.
  post();
  EXPECT_EQ(action_verbs(step(steps::ReadMetrics{.account = account, .resource = "42"}).view),
            again);
}

// The button of the reader shows the speed in force, and pressing it moves to the next one, while
// a ScriptSpeed step sets a given speed. Speed and scrolling are kept apart: changing one must
// leave the other alone.
TEST_F(SocialPlaceTest, TheScriptReaderScrollsTheDraftsTextAtTheChosenSpeedAndClosesToTheDraft) {
  (void)step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".title", "Выпуск"));
  ASSERT_TRUE(fill("social." + n + ".body", "Первая строка\nВторая строка"));
  const Show reader = act(step(steps::OpenDraft{}), "Читать сценарий");
  EXPECT_EQ(reader.view.kind, wire::NodeView::Kind::Scene);
  // The reader shows the body of the draft with its line break and without the title.
  EXPECT_EQ(reader.view.body, types::Body{std::string("Первая строка\nВторая строка")});
  EXPECT_EQ(action_verbs(reader.view),
            (std::vector<std::string>{"Прокручивать", "Скорость: Медленно", "Закрыть"}));
  const Show scrolling = act(reader, "Прокручивать");
  EXPECT_EQ(scrolling.view.line.text, "Прокручиваю");
  const Show faster = act(scrolling, "Скорость: Медленно");
  // One press goes from Медленно to Обычно, and the text goes on scrolling, as the word for
  // pausing shows.
  EXPECT_EQ(action_verbs(faster.view),
            (std::vector<std::string>{"Приостановить", "Скорость: Обычно", "Закрыть"}));
  const Show closed = act(faster, "Закрыть");
  // Closing leads back to the draft, which is known by its own title, whereas the reader's screen
  // has a fixed name in the cases below.
  EXPECT_EQ(closed.view.name, "Выпуск");
  // Opened again it stands still at the speed last chosen.
  const Show again = act(closed, "Читать сценарий");
  EXPECT_EQ(action_verbs(again.view),
            (std::vector<std::string>{"Прокручивать", "Скорость: Обычно", "Закрыть"}));

  // A speed step sets the speed it carries; stop leaves the reader standing
  // still, paused or not.
  struct ReaderCase {
    const char* name;
    place_social::SocialAction step;
    std::string line;
    std::vector<std::string> verbs;
  };
  // The cases are run in this order on one reader, each starting from where the last one left it.
  // The first toggle starts the standing reader, the speeds 0 and 2 follow while it scrolls, and
  // the two stops come last: the second shows that a stop, unlike a toggle, never sets a standing
  // reader going.
  const std::vector<ReaderCase> cases{
      {"scrolls",
       steps::ScriptToggle{},
       "Прокручиваю",
       {"Приостановить", "Скорость: Обычно", "Закрыть"}},
      {"slowest",
       steps::ScriptSpeed{.speed = 0},
       "Прокручиваю",
       {"Приостановить", "Скорость: Медленно", "Закрыть"}},
      {"fastest",
       steps::ScriptSpeed{.speed = 2},
       "Прокручиваю",
       {"Приостановить", "Скорость: Быстро", "Закрыть"}},
      {"the same speed again",
       steps::ScriptSpeed{.speed = 2},
       "Прокручиваю",
       {"Приостановить", "Скорость: Быстро", "Закрыть"}},
      {"stopped", steps::ScriptStop{}, "", {"Прокручивать", "Скорость: Быстро", "Закрыть"}},
      {"stopped again", steps::ScriptStop{}, "", {"Прокручивать", "Скорость: Быстро", "Закрыть"}},
  };
  // After the loop the reader stands still at speed 2. Setting 2 again does not start it, and the
  // button then goes round from the fastest to the slowest.
  for (const ReaderCase& c : cases) {
    const Show shown = step(c.step);
    EXPECT_EQ(shown.view.name, "Черновик публикации") << c.name;
    EXPECT_EQ(shown.view.line.text, c.line) << c.name;
    EXPECT_EQ(action_verbs(shown.view), c.verbs) << c.name;
  }
  // The button still moves on to the next speed.
  EXPECT_EQ(action_verbs(act(step(steps::ScriptSpeed{.speed = 2}), "Скорость: Быстро").view),
            (std::vector<std::string>{"Прокручивать", "Скорость: Медленно", "Закрыть"}));
  // No speed past the fastest.
  EXPECT_FALSE(
      node_->dispatch_session_action(place_social::social_step(steps::ScriptSpeed{.speed = 3})));
}

// The cover is made by another place, so the test looks at the form that opens and finds the
// prompt by how it begins, not by the position of its field.
TEST_F(SocialPlaceTest, TheCoverIsOrderedFromTheMediaPlaceWithTheDraftsPrompt) {
  (void)step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".title", "Выпуск"));
  // Longer than the prompt may be, so that the cut is tested: the text alone would take 5000
  // characters.
  ASSERT_TRUE(fill("social." + n + ".body", std::string(5000, 'x')));
  const Show form = step(steps::PrepareCover{});
  ASSERT_TRUE(form.view.body.has_value());
  const auto* fields = std::get_if<std::vector<types::Field>>(&form.view.body->v);
  ASSERT_NE(fields, nullptr);
  const auto prompt = std::ranges::find_if(
      fields->begin(), fields->end(),
      [](const types::Field& f) { return f.value.starts_with("Обложка для публикации."); });
  ASSERT_NE(prompt, fields->end());
  EXPECT_NE(prompt->value.find("Заголовок: Выпуск\n"), std::string::npos);
  // Counted in characters and not in bytes, since the Russian letters take two bytes each in
  // UTF-8. The heading stands before the text, so it is the tail of the 5000 letters that is cut
  // off.
  EXPECT_EQ(base::utf8::count(prompt->value), 4000U);
}

// The home puts together saved drafts and planned publications. The test goes from an empty home
// to two drafts, changes one of them, and then adds a planned publication behind the place's back.
TEST_F(SocialPlaceTest, TheHomeListsTheSavedDraftsAndASavedDraftOpensToUpdateItsNote) {
  const Show empty = step(steps::PublicationsHome{});
  EXPECT_EQ(empty.view.line.text, "Черновиков и незавершённых публикаций нет.");

  for (const std::string title : {"Первый", "Второй"}) {
    const Show fresh = act(step(steps::PublicationsHome{}), "Новый черновик");
    EXPECT_EQ(fresh.view.name, "Черновик публикации");
    // Read inside the loop, because each new draft has a number of its own and the fields of the
    // one before no longer fit.
    const std::string n = std::to_string(social().draft()->form_number);
    ASSERT_TRUE(fill("social." + n + ".title", title));
    ASSERT_TRUE(fill("social." + n + ".body", "Текст: " + title));
    EXPECT_EQ(act(step(steps::OpenDraft{}), "Сохранить черновик").view.line.text,
              "Черновик сохранён.");
  }
  const Show home = step(steps::PublicationsHome{});
  ASSERT_EQ(home.view.rows.size(), 2U);
  std::vector<std::string> titles{home.view.rows[0].title, home.view.rows[1].title};
  // Sorted before comparing, so the order in which the home lists its drafts is left open. By
  // bytes Второй comes before Первый.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Второй", "Первый"}));

  const Show opened = act(home, "Первый");
  EXPECT_EQ(opened.view.name, "Первый");
  // The body is read back from the note, as the draft open before the press was the second one.
  EXPECT_EQ(social().draft()->body, "Текст: Первый");
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".body", "Текст правлен"));
  EXPECT_EQ(act(step(steps::OpenDraft{}), "Сохранить черновик").view.line.text,
            "Черновик сохранён.");
  // The same note took the change: still two drafts, one with the new text.
  auto page = local_domains::Notes(*node_->host().store()).read({});
  ASSERT_TRUE(page);
  // Bodies are gathered from every draft note, so the comparison below checks both the number of
  // notes and their text: a save that added a note would give three.
  std::vector<std::string> bodies;
  for (const auto& note : page->notes) {
    if (!note.title.str().starts_with("Публикация: ")) continue;
    const auto draft = ::kova::social::Draft::from_note(note.title.str(), note.body.str(), 1);
    ASSERT_TRUE(draft);
    bodies.push_back(draft->body);
  }
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"Текст правлен", "Текст: Второй"}));

  // A publication planned for later is listed after the drafts until its
  // run ends, and opens where it stands.
  const auto now = host_effects::canonical_host_now();
  // An hour ahead, so the run cannot fall due while the test is going on.
  const auto not_before = *contracts::Timestamp::from_parts(now.seconds() + 3600, 0);
  const cs::PublishIntent planned{
      .intent_id = contracts::Uuid::new_v4(),
      .payload = cs::Payload{
          .publication = cs::Publication{.account = {cs::Platform::Telegram, "-1001"},
                                         .title = *cs::Title::try_new("Анонс"),
                                         .body = *cs::Body::try_new("Завтра новый выпуск."),
                                         .visibility = cs::Visibility::Public,
                                         .revision = 1},
          .target = std::nullopt,
          .connection_revision = contracts::Uuid::new_v4(),
          .schedule = cs::PublicationWindow{.not_before = not_before,
                                            .expires_at = *contracts::Timestamp::from_parts(
                                                not_before.seconds() + 300, 0)},
          .media = std::nullopt}};
  // Planned directly in the store, past the place. The place has therefore never seen this
  // publication, which the next step depends on.
  ASSERT_TRUE(social::publish(*node_->host().store(), planned, now));
  // The run's view brings its publication: it opens to the decision before
  // the home has listed it.
  const Show direct = step(steps::OpenRun{.run_id = social::schedule_run_id(planned.intent_id)});
  EXPECT_EQ(direct.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(direct.view.name, "Анонс");
  const Show listed = step(steps::PublicationsHome{});
  // Two drafts and the planned publication, which is the third row. The drafts come first,
  // whatever their order.
  ASSERT_EQ(listed.view.rows.size(), 3U);
  EXPECT_EQ(listed.view.rows[2].title, "Анонс");
  EXPECT_EQ(listed.view.rows[2].detail, "Telegram");
  // Its operation waits for the user's word before anything is sent.
  EXPECT_EQ(listed.view.rows[2].meta, "Ждёт подтверждения");
  const Show run = act(listed, "Анонс");
  EXPECT_EQ(run.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(run.view.name, "Анонс");
  // Opened from the home, the run shows the same decision as when opened by its id, with both
  // answers still there.
  EXPECT_EQ(action_verbs(run.view), (std::vector<std::string>{"Опубликовать", "Не публиковать"}));
}

// Reading a publication as a source takes two requests, the post and then its comments, and turns
// them into one text. A failure of the platform must come back as an ordinary screen, and the
// grant must be closed in either case.
TEST_F(SocialPlaceTest, APublicationReadAsASourceBecomesTheReadThroughTheSocialApi) {
  http::testing::LoopbackServer server{http::testing::LoopbackServer::Tls{{"api.test"}}};
  integrations::social::Endpoints endpoints;
  endpoints.vk = "https://api.test";
  endpoints.seams.extra_trust_anchor_pem = http::testing::TestCa::shared().certificate_pem();
  endpoints.seams.loopback_ports = {{"api.test", server.port()}};
  endpoints.seams.resolver = std::make_shared<http::testing::TableResolver>(
      std::map<std::string, std::vector<std::string>>{{"api.test", {"93.184.216.34"}}});
  social().use_endpoints(endpoints);
  const cs::Account account{.platform = cs::Platform::Vk, .id = "-123"};
  const Show form = form_with(account.platform, account.id);
  ASSERT_TRUE(fill("social.token." + std::to_string(social().draft()->form_number), "vk-token"));
  ASSERT_EQ(act(form, "Подключить").view.line.text, "Доступ сохранён.");

  struct Case {
    const char* name;
    std::uint16_t status;  // of the platform's answer to the post
    wire::Line line;
  };
  const Case cases[] = {
      {"read", 200, {"Прочитал источник.", wire::Mark::None}},
      {"the platform fails", 500, {"Источник недоступен.", wire::Mark::Failed}},
  };
  // The replies are queued to suit the case: two for a reading that succeeds, and a single one for
  // the failing case, where the post itself is answered with an error.
  for (const Case& c : cases) {
    if (c.status == 200) {
      server.answer({.body =
                         R"({"response":[{"id":42,"owner_id":-123,"views":{"count":5},)"
                         R"("likes":{"count":2},"comments":{"count":1},"reposts":{"count":0}}]})"});
      server.answer({.body = R"({"response":{"count":1,"items":[{"id":7,"date":1700000000,)"
                             R"("text":"Отличный пост","from_id":3}]}})"});
    } else {
      server.answer({.status = c.status, .body = "{}"});
    }
    const Show read = step(steps::ReadSource{.account = account, .resource = "42"});
    EXPECT_EQ(read.view.line, c.line) << c.name;
    // The failing case has no source to describe, so the checks of name, facts and body are for
    // the successful one.
    if (c.status != 200) continue;
    EXPECT_EQ(read.view.name, "VK");
    ASSERT_EQ(read.view.facts.size(), 4U);
    EXPECT_EQ(read.view.facts[0], (wire::Fact{"Источник", "VK"}));
    EXPECT_EQ(read.view.facts[3], (wire::Fact{"Как прочитано", "Социальный API"}));
    // The comment appears as its author's id, a colon and the text: from_id 3 gives "3: Отличный
    // пост".
    EXPECT_EQ(read.view.body, types::Body{std::string("3: Отличный пост")});
    // Nothing on it acts on a window.
    EXPECT_TRUE(read.view.actions.empty());
  }
  // Each reading had a grant of its own, and none is left open.
  const auto grants = node_->host().store()->recent_context_grants(16);
  ASSERT_TRUE(grants);
  // Two readings, two grants: the one that failed had a grant as well, and it is revoked just like
  // the other.
  EXPECT_EQ(grants->size(), 2U);
  for (const auto& grant : *grants) EXPECT_TRUE(grant.revoked_at().has_value());
}

// The home's rows are a picture of the notes at the time it was shown. Opening a row must go back
// to the note, so the test changes one note and deletes the other after they were listed.
TEST_F(SocialPlaceTest, ASavedDraftOpensAsItsNoteStandsWhenItIsOpened) {
  for (const std::string title : {"Изменённый", "Удалённый"}) {
    (void)act(step(steps::PublicationsHome{}), "Новый черновик");
    const std::string n = std::to_string(social().draft()->form_number);
    ASSERT_TRUE(fill("social." + n + ".title", title));
    ASSERT_TRUE(fill("social." + n + ".body", "Текст: " + title));
    ASSERT_EQ(act(step(steps::OpenDraft{}), "Сохранить черновик").view.line.text,
              "Черновик сохранён.");
  }
  // Finds the note by its full title, prefix included, and gives back a copy with the version it
  // has now. The lambda returns a value, so a title that is not found ends in an exception.
  const auto note_of = [this](const std::string& title) {
    auto page = local_domains::Notes(*node_->host().store()).read({});
    EXPECT_TRUE(page);
    for (const km::NoteProjection& note : page->notes) {
      if (note.title.str() == "Публикация: " + title) return note;
    }
    throw std::runtime_error("no note " + title);
  };
  // True only for an operation that ran to its end with a receipt of success. One that was
  // refused, or that still waits for something, counts as not done, and the test stops there.
  const auto submitted = [this](km::Intent intent) {
    auto ran = local_domains::Notes(*node_->host().store())
                   .submit(intent, types::OperationOrigin::manual());
    const auto* ended = ran ? std::get_if<engine::TerminalOutcome>(&ran->v) : nullptr;
    return ended != nullptr && ended->receipt.outcome == contracts::ReceiptOutcome::Succeeded;
  };
  const Show before = step(steps::PublicationsHome{});
  // The open draft's number plus the two rows listed. If the open draft were 7, this would be 9,
  // and the draft read back from its note would have to be 10 or more.
  const std::uint32_t last_listed = social().draft()->form_number + 2;
  ASSERT_EQ(before.view.rows.size(), 2U);

  // Changed after the home listed it (in the notes, or by a paired device):
  // it opens with the change and saves over it.
  const km::NoteProjection stored = note_of("Изменённый");
  auto changed = ::kova::social::Draft::from_note(stored.title.str(), stored.body.str(), 1);
  ASSERT_TRUE(changed);
  // Only the body is changed; the title and the rest of the note are written back as they were
  // parsed, so the row on the older home screen still bears the right title.
  changed->body = "Текст правлен в заметках";
  ASSERT_TRUE(submitted(
      km::Intent{km::UpdateNoteIntent{.intent_id = contracts::Uuid::new_v4(),
                                      .note_id = stored.note_id,
                                      .expected_version = stored.version,
                                      .title = *km::NoteTitle::try_new(changed->note_title()),
                                      .body = *km::MemoryText::try_new(changed->note_body())}}));
  // Pressed on the screen taken before the change. The row is old, the draft it opens is not.
  const Show opened = act(before, "Изменённый");
  EXPECT_EQ(opened.view.name, "Изменённый");
  EXPECT_EQ(social().draft()->body, "Текст правлен в заметках");
  // Read back, it is a draft of its own number.
  EXPECT_GT(social().draft()->form_number, last_listed);
  ASSERT_TRUE(opened.view.body);
  EXPECT_EQ(std::get<std::vector<types::Field>>(opened.view.body->v).at(1).value,
            "Текст правлен в заметках");
  EXPECT_EQ(act(opened, "Сохранить черновик").view.line.text, "Черновик сохранён.");
  // Two steps up: one for the update made directly in the notes, one for the save from the place.
  // The save can only succeed if the place took over the version of the changed note.
  EXPECT_EQ(note_of("Изменённый").version, stored.version + 2);

  // Removed after the home listed it: it does not open, and the draft open
  // stays.
  const Show listed = step(steps::PublicationsHome{});
  const km::NoteProjection removed = note_of("Удалённый");
  ASSERT_TRUE(submitted(km::Intent{km::DeleteNoteIntent{.intent_id = contracts::Uuid::new_v4(),
                                                        .note_id = removed.note_id,
                                                        .expected_version = removed.version}}));
  // The row was listed while the note existed. With the note gone the press gives a failure, not
  // an empty draft.
  const Show gone = act(listed, "Удалённый");
  EXPECT_EQ(gone.view, (wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                       .line = {"Не выполнил.", wire::Mark::Failed}}));
  // The draft opened before is still there with its title, so a failed opening loses nothing that
  // the user had at hand.
  EXPECT_EQ(social().draft()->title, "Изменённый");
}

// Readings pile up in one history that several screens share: the metrics table with its changes,
// the report note and its PDF, the analysis by the local model. The later steps depend on the
// values 5 and 9 read early on, so the order of the test cannot be changed freely.
TEST_F(SocialPlaceTest, CommentsAndMetricsAreReadThroughTheNodeFromTheConnectedPlatform) {
  http::testing::LoopbackServer server{http::testing::LoopbackServer::Tls{{"api.test"}}};
  integrations::social::Endpoints endpoints;
  endpoints.vk = "https://api.test";
  endpoints.seams.extra_trust_anchor_pem = http::testing::TestCa::shared().certificate_pem();
  endpoints.seams.loopback_ports = {{"api.test", server.port()}};
  endpoints.seams.resolver = std::make_shared<http::testing::TableResolver>(
      std::map<std::string, std::vector<std::string>>{{"api.test", {"93.184.216.34"}}});
  social().use_endpoints(endpoints);

  const cs::Account account{.platform = cs::Platform::Vk, .id = "-123"};
  const Show form = form_with(account.platform, account.id);
  ASSERT_TRUE(fill("social.token." + std::to_string(social().draft()->form_number), "vk-token"));
  ASSERT_EQ(act(form, "Подключить").view.line.text, "Доступ сохранён.");

  const auto post = [&server](int views) {
    server.answer(
        {.body = R"({"response":[{"id":42,"owner_id":-123,"views":{"count":)" +
                 std::to_string(views) +
                 R"(},"likes":{"count":2},"comments":{"count":1},"reposts":{"count":0}}]})"});
  };
  // Reading comments asks for the post first and for the list of comments second, so the two
  // replies are queued in that order.
  post(5);
  server.answer({.body = R"({"response":{"count":1,"items":[{"id":7,"date":1700000000,)"
                         R"("text":"Отличный пост","from_id":3}]}})"});
  const Show comments = step(steps::ReadComments{.account = account, .resource = "42"});
  ASSERT_EQ(comments.view.rows.size(), 1U);
  EXPECT_EQ(comments.view.rows[0].title, "Отличный пост");

  post(5);
  const Show first = step(steps::ReadMetrics{.account = account, .resource = "42"});
  EXPECT_EQ(first.view.name, "Метрики");
  post(9);
  const Show second = step(steps::ReadMetrics{.account = account, .resource = "42"});
  // Found by its value and not by its place in the table. The change is worked out against the
  // reading before: 9 views after 5 gives +4.
  const auto views =
      std::ranges::find(second.view.rows, std::optional<std::string>("9"), &types::Row::meta);
  ASSERT_NE(views, second.view.rows.end());
  EXPECT_EQ(views->detail, "Изменение +4");
  EXPECT_EQ(action_verbs(second.view),
            (std::vector<std::string>{"Прочитать метрики", "Сохранить отчёт"}));

  // The history is kept as one report note, nothing of the key in it, and
  // its printable report is made after the user's word, the PDF first.
  const Show report = act(second, "Сохранить отчёт");
  EXPECT_EQ(report.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(report.view.name, "Отчёт о публикации");
  const Show printed = act(report, "Собрать отчёт");
  EXPECT_EQ(printed.view.name, "Отчёт о публикации");
  EXPECT_EQ(printed.view.line, (wire::Line{"Отчёт готов.", wire::Mark::Done}));
  ASSERT_EQ(printed.view.facts.size(), 1U);
  EXPECT_EQ(printed.view.facts[0].label, "Папка");
  // The folder on the screen is checked on disk, and the row below must name the same file first.
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(printed.view.facts[0].value) / "report.pdf"));
  ASSERT_FALSE(printed.view.rows.empty());
  EXPECT_EQ(printed.view.rows[0].title, "report.pdf");
  EXPECT_EQ(action_verbs(printed.view), (std::vector<std::string>{"Скопировать путь"}));
  auto page = local_domains::Notes(*node_->host().store()).read({});
  ASSERT_TRUE(page);
  const auto note = std::ranges::find(page->notes, std::string("Отчёт о публикации"),
                                      [](const km::NoteProjection& n) { return n.title.str(); });
  ASSERT_NE(note, page->notes.end());
  // The note must hold both readings, not only the last, along with the id of the post. The search
  // for the token makes sure that the connection's key has not found its way into a text that the
  // user may pass on.
  const std::string body = note->body.str();
  EXPECT_TRUE(
      body.starts_with("Сохранённые метрики одной публикации: источник, время и значения."));
  EXPECT_NE(body.find("Идентификатор публикации: 42"), std::string::npos);
  EXPECT_NE(body.find("Просмотры 9"), std::string::npos);
  EXPECT_NE(body.find("Просмотры 5"), std::string::npos);
  EXPECT_EQ(body.find("vk-token"), std::string::npos);

  // The analysis reads the saved readings to the local model and offers
  // only the way back to the menu.
  const lane_test_support::BrainBundle bundle("", "Просмотры растут.");
  social().use_text_lane(scripted_lane(bundle));
  const Show analysed = step(steps::AnalyseResults{.account = account, .resource = "42"});
  EXPECT_EQ(analysed.view.name, "Разобрать результаты");
  EXPECT_EQ(analysed.view.body, types::Body{std::string("Просмотры растут.")});
  EXPECT_EQ(action_verbs(analysed.view), (std::vector<std::string>{"К меню"}));
  // The request that the model received is looked at, not just its answer: the saved numbers are
  // in it and the key is not.
  EXPECT_NE(bundle.last_body().find("Просмотры 9"), std::string::npos);
  EXPECT_EQ(bundle.last_body().find("vk-token"), std::string::npos);

  // Each reading had a grant of its own, and none is left open.
  const auto grants = node_->host().store()->recent_context_grants(16);
  ASSERT_TRUE(grants);
  // Three grants, for the comments and the two metric readings. The report and the analysis worked
  // from what was already saved and so took none.
  EXPECT_EQ(grants->size(), 3U);
  for (const auto& grant : *grants) EXPECT_TRUE(grant.revoked_at().has_value());

  // The hour's monitor, shown again by its own step.
  post(9);
  const Show observing = step(steps::Observe{.account = account, .resource = "42"});
  EXPECT_EQ(observing.view.line.text, "Продолжается");
  // No reply is queued for this step: the screen comes from the run already started, and its line,
  // facts and actions must be those shown at the start.
  const Show observed = step(steps::ObservationScreen{});
  EXPECT_EQ(observed.view.line, observing.view.line);
  EXPECT_EQ(observed.view.facts, observing.view.facts);
  EXPECT_EQ(action_verbs(observed.view), action_verbs(observing.view));

  // A reading without likes leaves their change to the reading before it.
  server.answer({.body = R"({"response":[{"id":42,"owner_id":-123,"views":{"count":10}}]})"});
  // This reply has views but no likes. The reading is kept, with a gap where the likes would be,
  // and must not be counted as zero likes.
  const Show without_likes = step(steps::ReadMetrics{.account = account, .resource = "42"});
  ASSERT_EQ(without_likes.view.name, "Метрики");
  server.answer(
      {.body =
           R"({"response":[{"id":42,"owner_id":-123,"views":{"count":11},"likes":{"count":7}}]})"});
  const Show with_likes = step(steps::ReadMetrics{.account = account, .resource = "42"});
  const auto likes =
      std::ranges::find(with_likes.view.rows, std::string("Отметки нравится"), &types::Row::title);
  ASSERT_NE(likes, with_likes.view.rows.end());
  EXPECT_EQ(likes->meta, "7");
  // The last known count before this was 2, so 7 gives +5. Had the gap been read as zero, the
  // change would have been +7.
  EXPECT_EQ(likes->detail, "Изменение +5");
}

// Steps that work on something must be refused while that thing is not there, and ranges are
// checked before anything changes. The test begins with nothing chosen and adds what is needed bit
// by bit.
TEST_F(SocialPlaceTest, TheAccountNameTheFilterAndTheMonitorStepsNeedWhatTheyWorkOn) {
  // Dispatches without waiting for a screen, since a refused step brings none.
  const auto refused = [this](place_social::SocialAction action) {
    return !node_->dispatch_session_action(place_social::social_step(std::move(action)));
  };
  // Nothing chosen yet: no platform, no reading, no monitor.
  EXPECT_TRUE(refused(steps::ConnectionStep{}));
  EXPECT_TRUE(refused(steps::SaveAccountName{.account = "-1001234567"}));
  EXPECT_TRUE(refused(steps::CommentsFilter{.filter = 1}));
  EXPECT_TRUE(refused(steps::ObservationScreen{}));

  (void)step(steps::ChoosePlatform{.platform = cs::Platform::Telegram});
  // Saving the name puts it into the draft and shows the form anew, as typing it into the field
  // would do. The step was refused a moment ago for want of a platform.
  const Show named = step(steps::SaveAccountName{.account = "-1001234567"});
  EXPECT_EQ(social().draft()->account, "-1001234567");
  EXPECT_EQ(named.view.caption, "Telegram");
  // The account accepted, the form asks for the token too.
  ASSERT_TRUE(named.view.body);
  EXPECT_EQ(std::get<std::vector<types::Field>>(named.view.body->v).size(), 2U);
  const Show again = step(steps::ConnectionStep{});
  EXPECT_EQ(again.view.caption, "Telegram");
  // Going back to the connection form brings the same fields with the same values, so the account
  // did not have to be given again.
  EXPECT_EQ(again.view.body, named.view.body);

  EXPECT_TRUE(refused(steps::CommentsFilter{.filter = 4}));
  // Without a reading the filter is kept and the comments section shown.
  const Show comments = step(steps::CommentsFilter{.filter = 2});
  EXPECT_EQ(comments.view.name, "Комментарии");
  const Show filters = step(steps::FilterMenu{});
  // Four rows stand for the filters 0 to 3, which is why 4 was refused above. The filter set to 2
  // is the third row, and it is marked though no comments have been read.
  ASSERT_EQ(filters.view.rows.size(), 4U);
  EXPECT_EQ(filters.view.rows[2].mark, types::RowMark::Selected);
}

// An account id only means something on its own platform. Choosing another platform therefore
// clears it, while choosing the same one again leaves it alone.
TEST_F(SocialPlaceTest, AnotherPlatformsConnectionFormOpensEmpty) {
  const auto account_field = [](const Show& form) {
    return std::get<std::vector<types::Field>>(form.view.body.value().v).at(0);
  };
  (void)step(steps::ChoosePlatform{.platform = cs::Platform::Telegram});
  const Show named = step(steps::SaveAccountName{.account = "-1001234567"});
  EXPECT_EQ(account_field(named).value, "-1001234567");
  // The same platform chosen again keeps what was typed for it.
  EXPECT_EQ(account_field(step(steps::ChoosePlatform{.platform = cs::Platform::Telegram})).value,
            "-1001234567");
  const Show vk = step(steps::ChoosePlatform{.platform = cs::Platform::Vk});
  EXPECT_EQ(vk.view.caption, "VK");
  EXPECT_EQ(account_field(vk).value, "");
  // The draft itself is checked as well as the form: the old id must be gone and not just hidden.
  EXPECT_EQ(social().draft()->account, "");
}

// The limit applies only to a file that will be sent. The same large file passes when for_sending
// is 0 and is turned down when it is 1.
TEST_F(SocialPlaceTest, AMediaFileIsFingerprintedAndCheckedAgainstTheSizeItMayHave) {
  const std::string small = (dir_.path() / "abc.mp4").string();
  { std::ofstream(small, std::ios::binary) << "abc"; }
  const std::string large = (dir_.path() / "large.mp4").string();
  { std::ofstream(large, std::ios::binary) << ""; }
  // One byte over the limit: 50 times 1024 times 1024 is 52'428'800. The file is made large by
  // resizing, so nothing of that size is written through the stream.
  std::filesystem::resize_file(large, 52'428'801);
  struct FingerprintCase {
    std::string path;
    std::uint8_t for_sending;
    wire::Line line;
  };
  const std::vector<FingerprintCase> cases{
      {small, 1, {"Файл проверен.", wire::Mark::Done}},
      {large, 1, {"Файл больше допустимого.", wire::Mark::Failed}},
      {large, 0, {"Файл проверен.", wire::Mark::Done}},
      {(dir_.path() / "missing.mp4").string(), 0, {"Не выполнил.", wire::Mark::Failed}},
  };
  for (const FingerprintCase& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.for_sending));
    const Show shown = step(steps::FingerprintMedia{.path = c.path, .for_sending = c.for_sending});
    EXPECT_EQ(shown.view.line, c.line);
  }
  const Show seen = step(steps::FingerprintMedia{.path = small, .for_sending = 1});
  // The digest is that of the three bytes abc, so the test checks the hash itself and not just its
  // length. The size is shown beside the name, without the folder.
  EXPECT_EQ(seen.view.facts,
            (std::vector<wire::Fact>{
                {"Файл", "abc.mp4 · 3 Б"},
                {"SHA-256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}));
}

// The materials form has a check for each file and picks the limit by the draft's platform. The
// user does not choose whether the file is for sending.
TEST_F(SocialPlaceTest, TheMaterialsFormChecksEachFileAgainstTheLimitOfItsPlatform) {
  const std::string large = (dir_.path() / "large.mp4").string();
  { std::ofstream(large, std::ios::binary) << ""; }
  std::filesystem::resize_file(large, 52'428'801);
  const std::string small = (dir_.path() / "small.mp4").string();
  { std::ofstream(small, std::ios::binary) << "abc"; }
  struct Case {
    const char* platform;
    std::string media;
    std::size_t row;  // among the form's "Проверить файл" rows
    wire::Line line;
  };
  const std::vector<Case> cases{
      // Sent to VK, a file over 50 MiB cannot go.
      {"VK", large, 0, {"Файл больше допустимого.", wire::Mark::Failed}},
      {"VK", small, 0, {"Файл проверен.", wire::Mark::Done}},
      // Copied into an Instagram package, the same file may.
      {"Instagram", large + "\n" + small, 0, {"Файл проверен.", wire::Mark::Done}},
      {"Instagram",
       large + "\n" + (dir_.path() / "gone.mp4").string(),
       1,
       {"Не выполнил.", wire::Mark::Failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + " " + c.media);
    (void)step(steps::OpenDraft{});
    // The media field takes one path per line, so two files are typed as two lines with a break
    // between them.
    const std::string n = std::to_string(social().draft()->form_number);
    ASSERT_TRUE(fill("social." + n + ".media", c.media));
    (void)act(step(steps::Platforms{}), c.platform);
    const Show materials = act(step(steps::OpenDraft{}), "Материалы");
    // The pointers refer to the rows of the screen held in materials, which stays unchanged until
    // the end of the round.
    std::vector<const types::Row*> checks;
    for (const types::Row& row : materials.view.rows) {
      if (row.title == "Проверить файл") checks.push_back(&row);
    }
    // One check for each line that is not empty. The row number of the case then counts among
    // these checks: row 1 is the second file, the one that does not exist.
    ASSERT_EQ(checks.size(), ::kova::social::non_empty_lines(c.media).size());
    ASSERT_TRUE(checks[c.row]->open.has_value());
    // The rows share one title, so a press by words could not tell them apart. The action of the
    // chosen row is sent instead, with the version of the screen it came from.
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
        .action = checks[c.row]->open->checked().value(), .version = materials.version}}));
    const Show checked = settled();
    EXPECT_EQ(checked.view.line, c.line);
  }
}

// The task is made only when the deadline can be read as a date and time. A word such as завтра is
// not turned into a date, and the user stays in the section to correct it.
TEST_F(SocialPlaceTest, ACollaborationBecomesADayTaskDueAtItsDeadlineOnlyWhenTheDeadlineReads) {
  (void)step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".title", " Обзор "));
  ASSERT_TRUE(fill("social." + n + ".counterparty", " Бренд "));
  ASSERT_TRUE(fill("social." + n + ".deadline", "завтра"));
  const Show deal = step(steps::OpenSection{.section = steps::Section::Collaboration});
  const Show refused = act(deal, "Создать задачу");
  EXPECT_EQ(refused.view.name, "Сотрудничество");

  ASSERT_TRUE(fill("social." + n + ".deadline", "01.01.2099 10:00"));
  const Show created =
      act(step(steps::OpenSection{.section = steps::Section::Collaboration}), "Создать задачу");
  EXPECT_EQ(created.view.line.text, "Задача создана.");
  EXPECT_EQ(created.view.name, "Обзор");
  // The task is looked for on the deadline's day and on the day before, 31.12.2098 and 01.01.2099,
  // so the test does not depend on which of the two it is listed under.
  bool found = false;
  for (const std::int64_t day : {31, 1}) {
    const auto date =
        contracts::CivilDate::from_ymd(day == 31 ? 2098 : 2099, day == 31 ? 12 : 1, day);
    auto snapshot = dispatch_snapshot(*node_->host().store(), *date, std::nullopt);
    ASSERT_TRUE(snapshot);
    for (const TaskRow& task : snapshot->tasks) {
      // The name is made of the counterparty, a colon and the title, both without the blanks typed
      // around them.
      if (task.title != "Бренд: Обзор") continue;
      found = true;
      EXPECT_TRUE(task.due_at.has_value());
    }
  }
  EXPECT_TRUE(found);
}

// The place sends the draft to the local model and shows the answer as a suggestion. The draft
// changes only when the suggestion is applied, which is why the body is checked at the end and not
// before.
TEST_F(SocialPlaceTest, ATextTaskAsksTheLocalModelWithTheDraftAndItsSuggestionBecomesTheText) {
  (void)step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".title", "Анонс"));
  // A blank text asks the model nothing.
  const Show blank = step(steps::RunTextTask{.task = 0});
  EXPECT_EQ(blank.view.line.text, "Поля заполнены не полностью.");
  ASSERT_TRUE(fill("social." + n + ".body", "Старый текст"));
  // Without a local model the task is not done.
  EXPECT_EQ(step(steps::RunTextTask{.task = 1}).view.line,
            (wire::Line{"Не выполнил.", wire::Mark::Failed}));

  // The scripted model answers every request with the same words and keeps the last request, so
  // the test can look at both ends of the exchange.
  const lane_test_support::BrainBundle bundle("", "Новый текст");
  social().use_text_lane(scripted_lane(bundle));
  const Show menu = act(step(steps::OpenDraft{}), "Текст");
  EXPECT_EQ(menu.view.name, "Текст");
  const Show suggested = act(menu, "Отредактировать текст");
  EXPECT_EQ(suggested.view.name, "Отредактировать текст");
  EXPECT_EQ(suggested.view.body, types::Body{std::string("Новый текст")});
  EXPECT_EQ(action_verbs(suggested.view), (std::vector<std::string>{"Применить", "К меню"}));
  // Kept before the next task overwrites it. Title and text both have to reach the model.
  const std::string asked = bundle.last_body();
  EXPECT_NE(asked.find("Анонс"), std::string::npos);
  EXPECT_NE(asked.find("Старый текст"), std::string::npos);
  const Show applied = act(suggested, "Применить");
  EXPECT_EQ(applied.view.name, "Анонс");
  // The applied text replaces the old one in the draft, and the letter below is then asked for
  // with this new text.
  EXPECT_EQ(social().draft()->body, "Новый текст");

  // The letter to the brand asks with the draft's title and text, as the
  // other text tasks do, and nothing of the deal.
  ASSERT_TRUE(fill("social." + n + ".counterparty", "Бренд Икс"));
  ASSERT_TRUE(fill("social." + n + ".terms", "Два ролика за 5000"));
  const Show deal = step(steps::OpenSection{.section = steps::Section::Collaboration});
  EXPECT_EQ(act(deal, "Подготовить предложение бренду").view.name,
            "Подготовить предложение бренду");
  const std::string letter = bundle.last_body();
  // The material is a JSON text inside a JSON request, so its quotes are escaped once more and the
  // line break between title and body appears as two backslashes and an n. The literal is raw,
  // hence it shows exactly the bytes looked for.
  EXPECT_NE(letter.find(R"({\"material\":\"Анонс\\nНовый текст\"})"), std::string::npos) << letter;
  // The counterparty and the terms were typed into the draft, yet neither may reach the model.
  EXPECT_EQ(letter.find("Бренд Икс"), std::string::npos);
  EXPECT_EQ(letter.find("Два ролика за 5000"), std::string::npos);
  // The analysis needs the platform's connection.
  EXPECT_FALSE(
      node_->dispatch_session_action(place_social::social_step(steps::RunTextTask{.task = 3})));
}

// The analysis is tied to two things at once: an account that is connected and an open draft on
// the platform of that account. The draft is moved away and back, and both ways of asking for the
// analysis must agree at each stop.
TEST_F(SocialPlaceTest, TheResultsAnalysisGoesOnOnlyForTheConnectedAccountOfTheDraftsPlatform) {
  const cs::Account account{.platform = cs::Platform::Telegram, .id = "-1001234567"};
  const Show form = form_with(account.platform, account.id);
  ASSERT_TRUE(fill("social.token." + std::to_string(social().draft()->form_number),
                   "123456:telegram-bot-token"));
  ASSERT_EQ(act(form, "Подключить").view.line.text, "Доступ сохранён.");
  // Every screen shown until the node has no job left, in order.
  const auto shown_until_settled = [this] {
    std::vector<Show> shown;
    const auto deadline = Clock::now() + kPatience;
    do {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) shown.push_back(std::move(*show));
      }
      if (node_->pending_jobs() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < deadline);
    return shown;
  };
  struct Case {
    const char* what;
    std::optional<place_social::SocialAction> before;
    bool goes_on;
  };
  // The cases build on one another: each step before is applied to the draft left by the previous
  // case, so they cannot be reordered. The connection stays the same through all four.
  const std::vector<Case> cases{
      {"the draft of the connected platform", std::nullopt, true},
      {"the draft moved to another platform", steps::ChoosePlatform{.platform = cs::Platform::Vk},
       false},
      {"a new draft of its own platform", steps::NewDraft{}, false},
      {"the new draft moved to the connected platform",
       steps::ChoosePlatform{.platform = cs::Platform::Telegram}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) (void)step(*c.before);
    // From the metrics section and as the text task alike.
    for (const place_social::SocialAction& analyse :
         {place_social::SocialAction{steps::AnalyseResults{.account = account, .resource = "42"}},
          place_social::SocialAction{steps::RunTextTask{.task = 3}}}) {
      // Dispatched directly because the answer itself is tested. A refused step must say Stale and
      // leave no screen at all, not even the progress.
      const Answer taken = node_->dispatch_session_action(place_social::social_step(analyse));
      const std::vector<Show> shown = shown_until_settled();
      if (!c.goes_on) {
        EXPECT_EQ(taken, std::unexpected(wire::Refusal::Stale));
        EXPECT_TRUE(shown.empty());
        continue;
      }
      EXPECT_TRUE(taken);
      // Exactly two screens: the notice that only the local model is used, then the outcome. The
      // step is accepted because the connection fits, and it fails later for want of readings, so
      // the two reasons are kept apart.
      ASSERT_EQ(shown.size(), 2U);
      EXPECT_EQ(shown[0].view,
                (wire::NodeView{.kind = wire::NodeView::Kind::Process,
                                .line = {"Только локальная модель.", wire::Mark::Loading}}));
      // No reading of the publication is saved: nothing to analyse.
      EXPECT_EQ(shown[1].view.line, (wire::Line{"Не выполнил.", wire::Mark::Failed}));
    }
  }
}

// The tasks of one local day.
std::vector<TaskRow> social_tasks_on(const store::SqliteStore& store,
                                     const contracts::CivilDate& day) {
  auto snapshot = dispatch_snapshot(store, day, std::nullopt);
  EXPECT_TRUE(snapshot);
  // After a failed reading an empty list is returned, so the caller reports a task not found and
  // nothing is read from a snapshot that is not there.
  return snapshot ? snapshot->tasks : std::vector<TaskRow>{};
}

// A date without a year is taken in the current year unless that moment has already gone by. The
// expected days are worked out from the node's own clock and offset, so the test can be run on any
// day.
TEST_F(SocialPlaceTest, ADeadlineWithoutAYearFallsInTheNextYearOnceItsMomentHasPassed) {
  const core::LocalNow now = node_->now();
  const auto day_of = [&now](std::int64_t days_on) {
    const std::int64_t local = now.utc.seconds() + now.offset_seconds;
    // Division rounds towards zero, so times before 1970 need the correction: local time -1 gives
    // (-1 - 86'399) / 86'400 = -1, the day before the epoch, where plain division would give 0.
    // The offset is added first, because the day meant is the local one.
    return *contracts::CivilDate::from_days_since_epoch(
        (local >= 0 ? local / 86'400 : (local - 86'399) / 86'400) + days_on);
  };
  const contracts::CivilDate today = day_of(0);
  const contracts::CivilDate tomorrow = day_of(1);
  const auto day_month = [](const contracts::CivilDate& day) {
    // Day and month are written with two digits: 5 becomes 05.
    const auto two = [](unsigned value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    return two(day.day()) + "." + two(day.month());
  };
  struct DeadlineCase {
    std::string deadline;
    std::string counterparty;
    std::string task;                             // the task made, or empty for none
    std::optional<contracts::CivilDate> due_day;  // none: no due time, on today
  };
  // The first deadline names a day that does not exist, so no task is made. Midnight today has
  // passed and moves to next year, while tomorrow at 10:00 is still ahead. Should tomorrow be the
  // first of January, the date has passed in the current year and the next one is meant, which is
  // again tomorrow. An empty deadline is allowed and gives a task without a time.
  const std::vector<DeadlineCase> cases{
      {"31.02.2027 10:00", "Бренд", "", std::nullopt},
      {" " + day_month(today) + " 00:00 ", "Бренд", "Бренд: Обзор 1",
       contracts::CivilDate::from_ymd(today.year() + 1, today.month(), today.day())},
      {day_month(tomorrow) + " 10:00", "  ", "Обзор 2", tomorrow},
      {"", "Бренд", "Бренд: Обзор 3", std::nullopt},
  };
  (void)step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DeadlineCase& c = cases[i];
    SCOPED_TRACE(c.deadline);
    // The number in the title keeps the tasks of the rounds apart, so a task left by an earlier
    // case cannot pass for the one looked for.
    ASSERT_TRUE(fill("social." + n + ".title", "Обзор " + std::to_string(i)));
    ASSERT_TRUE(fill("social." + n + ".counterparty", c.counterparty));
    ASSERT_TRUE(fill("social." + n + ".deadline", c.deadline));
    // The collaboration offers the task only with a counterparty; the draft
    // screen offers it for a draft without one.
    const Show done = c.counterparty.find_first_not_of(' ') == std::string::npos
                          ? act(step(steps::OpenDraft{}), "Создать задачу")
                          : step(steps::DealTask{});
    // Without a valid deadline the collaboration stays open and there is no task to look for.
    if (c.task.empty()) {
      EXPECT_EQ(done.view.name, "Сотрудничество");
      continue;
    }
    EXPECT_EQ(done.view.line.text, "Задача создана.");
    // A task without a due time is expected on the current day; one with a deadline on the day of
    // the deadline, which for the second case is a year ahead.
    const auto tasks = social_tasks_on(*node_->host().store(), c.due_day.value_or(today));
    const auto made = std::ranges::find(tasks, c.task, &TaskRow::title);
    ASSERT_NE(made, tasks.end());
    EXPECT_EQ(made->due_at.has_value(), c.due_day.has_value());
  }
}


// The node with a voice that keeps what it speaks.
class SocialSpokenTest : public SocialPlaceTest {
 protected:
  // Replaces the set-up of both classes above: it goes straight to WorkerStore, because the node
  // has to be put together here with a voice of its own. The steps that the others would have
  // taken, such as the private Secret Service, are therefore repeated.
  void SetUp() override {
    ASSERT_TRUE(os::keychain::testing::use_private_secret_service());
    WorkerStore::SetUp();
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    // The fixture's own handle on the store is let go before the scene host starts, as the host
    // works with a store of its own.
    store_.reset();
    SceneHost::Start started = SceneHost::start();
    // Starting may end in something other than a host. The pointer is null then, and the test
    // stops before moving from it.
    auto* host = std::get_if<SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    LegacyNode::Options options;
    options.voice = std::make_unique<SpokenLines>(spoken_);
    // The host moves into the node, so the pointer above must not be used after this; later tests
    // reach it through node_->host().
    node_ = LegacyNode::assemble(std::move(*host), std::move(options));
    (void)settle();
  }

  // Shared between the test and the voice owned by the node, so the lines can be read and cleared
  // here while the node goes on adding to them.
  std::shared_ptr<std::vector<std::string>> spoken_ = std::make_shared<std::vector<std::string>>();
};

// What is said and what is shown are separate: the spoken line is a fixed one for the kind of
// result, the screen has its own words. A saved connection is the case where the screen alone
// speaks.
TEST_F(SocialSpokenTest, AClosedSocialJobSpeaksItsLineBeforeItsScreenAndAConnectionSpeaksNone) {
  // A refused key: the failure is said.
  const Show form = form_with(cs::Platform::Vk, "42");
  (void)act(form, "Подключить");
  // The whole list is compared, so a second line would fail the test as well.
  EXPECT_EQ(*spoken_, (std::vector<std::string>{"Не выполнено."}));
  EXPECT_EQ(social().last_feedback(), "Не выполнено.");

  // A saved connection says nothing of its own.
  spoken_->clear();
  const Show again = act(step(steps::Platforms{}), "VK");
  ASSERT_TRUE(fill("social.token." + std::to_string(social().draft()->form_number), "vk-token"));
  EXPECT_EQ(act(again, "Подключить").view.line.text, "Доступ сохранён.");
  EXPECT_TRUE(spoken_->empty());

  // A package waits for the user's word, then its files are said ready.
  const std::string clip = (dir_.path() / "clip.mp4").string();
  { std::ofstream(clip, std::ios::binary) << "bytes of a clip"; }
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".title", "Ролик"));
  ASSERT_TRUE(fill("social." + n + ".body", "Подпись"));
  ASSERT_TRUE(fill("social." + n + ".media", clip));
  const Show asked = act(act(step(steps::OpenDraft{}), "Материалы"), "Собрать пакет");
  EXPECT_EQ(*spoken_, (std::vector<std::string>{"Нужно подтверждение."}));
  const Show prepared = act(asked, "Собрать пакет");
  EXPECT_EQ(prepared.view.line.text, "Файлы подготовлены.");
  // Nothing was cleared between the two checks: the list holds the question first and the outcome
  // after it, each said once.
  EXPECT_EQ(*spoken_, (std::vector<std::string>{"Нужно подтверждение.", "Файлы подготовлены."}));
}

// A closed social job's line travels ahead of its result: once the result
// has reached the node, the line is already waiting among the
// announcements, as a line said over the screen.
TEST_F(SocialSpokenTest, AClosedSocialJobsLineIsAnnouncedBeforeItsResultArrives) {
  const Show form = form_with(cs::Platform::Vk, "42");
  // The action is looked up by its words, and its id is then sent by hand together with the form's
  // version.
  const auto connect = std::ranges::find(form.view.actions, "Подключить", &wire::Action::verb);
  ASSERT_NE(connect, form.view.actions.end());
  // Pressed with the node left unpolled: what reaches it is taken here.
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = connect->id.checked().value(), .version = form.version}}));
  SceneHost& host = node_->host();
  // The result is taken from the host's channel, where the node would have picked it up on its
  // next poll. Up to 30 s are allowed for the worker, and the wait ends as soon as the result is
  // there.
  const auto result =
      host.results()->recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(result.has_value()) << "the connect's result";
  // Taken without waiting. Were the line sent after the result, the channel could still be empty
  // at this moment.
  EXPECT_EQ(
      host.announcements()->try_recv(),
      std::optional(Announcement{.kind = Announcement::Kind::Spoken, .text = "Не выполнено."}));
}

// The line said ahead of the result leaves the result's screen standing:
// its own line and its offered actions stay, and no later poll shows
// anything over it.
TEST_F(SocialSpokenTest, AClosedSocialJobsLineIsSaidOverItsScreenWhichStays) {
  // Polls three times and looks for any new screen. Other events are allowed, since only a screen
  // could replace the one standing.
  const auto nothing_shown_over = [this] {
    for (int round = 0; round < 3; ++round) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (const wire::Event& event : events) {
        const auto* show = std::get_if<Show>(&event.v);
        if (show != nullptr) return false;
      }
    }
    return true;
  };

  // A refused key: the failure is said; the screen keeps its own line.
  const Show refused = act(form_with(cs::Platform::Vk, "42"), "Подключить");
  EXPECT_EQ(*spoken_, (std::vector<std::string>{"Не выполнено."}));
  // Two different texts for one failure: the voice gives the general line, the screen gives the
  // reason.
  EXPECT_EQ(refused.view.line.text, "Ключ не подошёл.");
  EXPECT_TRUE(nothing_shown_over());

  // A package asks for the user's word: the question is said, and the
  // screen keeps the answers it offers.
  const Show again = act(step(steps::Platforms{}), "VK");
  ASSERT_TRUE(fill("social.token." + std::to_string(social().draft()->form_number), "vk-token"));
  EXPECT_EQ(act(again, "Подключить").view.line.text, "Доступ сохранён.");
  const std::string clip = (dir_.path() / "clip.mp4").string();
  { std::ofstream(clip, std::ios::binary) << "bytes of a clip"; }
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".title", "Ролик"));
  ASSERT_TRUE(fill("social." + n + ".body", "Подпись"));
  ASSERT_TRUE(fill("social." + n + ".media", clip));
  // The connection above was prepared while the earlier failure was still in the list, so it is
  // emptied before the package is asked for.
  spoken_->clear();
  const Show asked = act(act(step(steps::OpenDraft{}), "Материалы"), "Собрать пакет");
  EXPECT_EQ(*spoken_, (std::vector<std::string>{"Нужно подтверждение."}));
  EXPECT_NE(asked.view.kind, wire::NodeView::Kind::Ack);
  // The button has to be on the screen that stays after the line was said; an acknowledgement in
  // its place would have left the question without an answer.
  EXPECT_TRUE(std::ranges::any_of(asked.view.actions, [](const wire::Action& action) {
    return action.verb == "Собрать пакет";
  }));
  EXPECT_TRUE(nothing_shown_over());
}

// The draft has a body and no title, which is enough for a text task. Each round checks the line
// twice, as spoken and as kept by the place.
TEST_F(SocialSpokenTest, ATextTaskSaysItsDraftIsReadyOrThatItWasNotDone) {
  (void)step(steps::OpenDraft{});
  const std::string n = std::to_string(social().draft()->form_number);
  ASSERT_TRUE(fill("social." + n + ".body", "Старый текст"));
  struct Case {
    const char* what;
    bool model;
    const char* said;
  };
  // The order matters: a lane once given to the place stays there, so the case without a model has
  // to come first.
  for (const Case& c :
       {Case{"without a local model", false, "Не выполнено."},
        Case{"with a local model", true, "Черновик подготовлен. Факты требуют проверки."}}) {
    // Declared inside the loop, so that it lives as long as the step that uses it.
    const lane_test_support::BrainBundle bundle("", "Новый текст");
    if (c.model) social().use_text_lane(scripted_lane(bundle));
    spoken_->clear();
    (void)step(steps::RunTextTask{.task = 1});
    EXPECT_EQ(*spoken_, (std::vector<std::string>{c.said})) << c.what;
    EXPECT_EQ(social().last_feedback(), c.said) << c.what;
  }
}

// A local read-aloud that ends at once, failed with `line`.
class FailedReadAloud final : public ReadAloud {
 public:
  explicit FailedReadAloud(std::string line) : line_(std::move(line)) {}
  // Ends on the first poll, with the line given at construction. Speech thus fails at once and in
  // the same way every time, with no thread or sound behind it.
  std::optional<Status> poll() override { return Status{3, line_}; }
  voice::host::ReadAloudControl& control() override { return control_; }
  void abandon() override {}

 private:
  std::string line_;
  // Handed out by reference, so it has to live as long as the reader itself.
  voice::host::ReadAloudControl control_;
};

// The node with the scene's voice, whose local voice has no model.
class SocialWithoutVoiceModel : public SocialPlaceTest {
 protected:
  // The same steps as for the node that keeps its spoken lines, but here the voice is the scene's
  // real backend, and only the local read-aloud underneath it is replaced.
  void SetUp() override {
    ASSERT_TRUE(os::keychain::testing::use_private_secret_service());
    WorkerStore::SetUp();
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    store_.reset();
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    SceneVoicePorts ports;
    ports.data_dir = dir_.path();
    // Called with the text to be spoken, which is not used: whatever is to be said fails for want
    // of a model.
    ports.start_read_aloud = [](std::string) -> std::unique_ptr<ReadAloud> {
      return std::make_unique<FailedReadAloud>(std::string(voice::host::kSpeechModelMissing));
    };
    LegacyNode::Options options;
    // The ports are moved in, so they have to be complete before this line.
    options.voice = scene_voice_backend(std::move(ports));
    node_ = LegacyNode::assemble(std::move(*host), std::move(options));
    (void)settle();
  }
};

// Here the spoken line meets a voice that fails. The failure concerns the voice only and must not
// be shown over the result, which the user still needs to read.
TEST_F(SocialWithoutVoiceModel, AResultThatCannotBeSpokenKeepsItsScreen) {
  const Show form = form_with(cs::Platform::Vk, "42");
  const Show refused = act(form, "Подключить");
  // The place records its line whether or not it could be said aloud.
  EXPECT_EQ(social().last_feedback(), "Не выполнено.");
  // The polls after it show nothing in place of the result.
  for (int round = 0; round < 10; ++round) {
    std::vector<wire::Event> events;
    node_->poll(events);
    for (const wire::Event& event : events) {
      const auto* show = std::get_if<Show>(&event.v);
      // The pointer is read in the message only when the check has failed, that is when it is not
      // null, because the macro builds its message on failure alone.
      EXPECT_EQ(show, nullptr) << "shown over the result: " << show->view.line.text;
    }
    // Ten rounds of 5 ms give a late failure of the voice some 50 ms to reach the node.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The failure must not have taken the place of the result before it was shown either.
  EXPECT_NE(refused.view.line.text, voice::host::kSpeechModelMissing);
}

}  // namespace social_place_test
}  // namespace kova::node_host::testing
