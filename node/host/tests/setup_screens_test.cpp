// The first run, the settings overview and the profile screens of a node
// whose settings worker runs on a scripted probe and notifier.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/testkit/temp_dir.h"

namespace kova::node_host {
namespace setup_screens_test {

using Show = wire::Event::Show;

// Reads the bytes unchanged. A missing file gives an empty string, so a comparison with the
// expected text fails instead of throwing.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two states are granted and three unavailable; the count in the overview test rests on this
// split.
class GrantingProbe final : public os::PermissionProbe {
 public:
  std::optional<os::PermissionSnapshot> snapshot() override {
    return os::PermissionSnapshot{.microphone = os::PermissionState::Granted,
                                  .calendar = os::PermissionState::Unavailable,
                                  .notifications = os::PermissionState::Granted,
                                  .accessibility = os::PermissionState::Unavailable,
                                  .screen_capture = os::PermissionState::Unavailable};
  }
  os::PermissionState request(os::Permission) override { return os::PermissionState::Granted; }
};

class SilentNotifier final : public os::Notifier {
 public:
  bool available() override { return false; }
  std::expected<std::uint32_t, os::NotifyError> post(const os::Notification&) override {
    return std::unexpected(os::NotifyError::Unavailable);
  }
};

class SetupScreens : public ::testing::Test {
 protected:
  // The marker file tells a later run from the first one, so it is written, and its stream closed,
  // before the host and the node are built on the folder. The settings worker is started while the
  // host is still here, before it moves into the node.
  void open(bool done) {
    if (done) std::ofstream(temp_.path() / "onboarding-permissions.done") << "1\n";
    SceneHost::Parts parts;
    parts.data_dir = temp_.path();
    SceneHost host(std::move(parts));
    ASSERT_TRUE(
        host.start_settings_worker(SettingsPorts{.probe = std::make_unique<GrantingProbe>(),
                                                 .notifier = std::make_unique<SilentNotifier>()}));
    LegacyNode::Options options;
    // Every call gives the same default time, so the screens do not depend on the hour of the run.
    options.clock = [] { return core::LocalNow{}; };
    node_ = LegacyNode::assemble(std::move(host), std::move(options));
  }

  // The screens shown until one named `name` (polling up to ten seconds).
  std::optional<Show> wait_for(std::string_view name) {
    // Returns at the first match and drops the other events polled on the way, so a caller cannot
    // look for an earlier screen afterwards. A timeout gives nullopt, which the tests assert
    // against.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v); show && show->view.name == name) {
          return *show;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  // The last screen of one poll.
  std::optional<Show> shown() {
    // Polls once without waiting, so it suits a screen that is ready as soon as the action
    // returns. With no screen among the events the result is nullopt.
    std::vector<wire::Event> events;
    node_->poll(events);
    std::optional<Show> last;
    for (wire::Event& event : events) {
      if (auto* show = std::get_if<Show>(&event.v)) last = *show;
    }
    return last;
  }

  // The version of the screen travels with the action, which ties the action to the screen that
  // offered it.
  Answer act(const Show& show, const types::ActionId& id) {
    return node_->send(wire::Request{wire::Request::Act{.action = id, .version = show.version}});
  }

  // Declared before the node, so that the folder is destroyed after the node that works in it.
  testkit::TempDir temp_;
  std::unique_ptr<LegacyNode> node_;
};

TEST_F(SetupScreens, ContinueEndsTheFirstRunOnceWithTheGreeting) {
  open(false);
  const std::optional<Show> setup = wait_for("Первый запуск");
  ASSERT_TRUE(setup);
  ASSERT_EQ(setup->view.actions.size(), 1u);
  EXPECT_EQ(setup->view.actions[0].verb, "Без микрофона");
  ASSERT_TRUE(act(*setup, setup->view.actions[0].id));
  const std::optional<Show> greeting = shown();
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->view.line.text, "Я здесь. Готов помочь.");
  // The same bytes that open(true) writes to skip the first run.
  EXPECT_EQ(read_text(temp_.path() / "onboarding-permissions.done"), "1\n");

  // Once more, outside the first run: the settings overview, nothing written.
  std::filesystem::remove(temp_.path() / "onboarding-permissions.done");
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Continue}));
  const std::optional<Show> overview = shown();
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->view.name, "Настройки");
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "onboarding-permissions.done"));
}

TEST_F(SetupScreens, TheOverviewCountsThePermissionsOfThisComputer) {
  open(true);
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::Permissions}));
  // The permissions screen is waited for first because the overview after it is read with a single
  // poll, which leaves no time for an answer from the worker's thread.
  ASSERT_TRUE(wait_for("Разрешения"));
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Settings}));
  const std::optional<Show> overview = shown();
  ASSERT_TRUE(overview);
  const auto& groups = std::get<std::vector<types::RowGroup>>(overview->view.body->v);
  EXPECT_EQ(groups[0].rows[1].meta, "Кова");  // no voice-cloud.json: the cloud voice
  // The microphone and notifications are granted. The three unavailable permissions are left out
  // of the total as well, so the count is 2 of 2, not 2 of 5.
  EXPECT_EQ(groups[1].rows[0].meta, "2 из 2");
  EXPECT_EQ(groups[1].rows[1].meta, "не подключено");
}

TEST_F(SetupScreens, ProfileNameIsSavedOnlyFromTheOpenEditor) {
  open(true);
  ASSERT_TRUE(node_->dispatch_session_action(session::action::EditProfileName{}));
  std::optional<Show> editor = shown();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->view.name, "Имя");
  const auto fill = [&](std::string field, std::string value) {
    return node_->send(wire::Request{wire::Request::Fill{
        .field = *types::FieldId::try_from(std::move(field)), .value = std::move(value)}});
  };
  std::string long_name;
  // One letter over the limit of 48. Each takes two bytes in UTF-8, so the name has 49 letters in
  // 98 bytes.
  for (int i = 0; i < 49; ++i) long_name += "я";
  ASSERT_TRUE(fill("profile.name.1", long_name));
  // The field took the long text; the length is checked here, on saving. The refusal shows the
  // editor again with a new field, so profile.name.1 gives way to profile.name.2.
  ASSERT_TRUE(node_->dispatch_session_action(session::action::SaveProfileName{}));
  editor = shown();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->view.line, (wire::Line{.text = "До 48 букв, пробелы, дефис или апостроф.",
                                           .mark = wire::Mark::Failed}));
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "user-profile.json"));
  // The first editor's field is not taken any more.
  EXPECT_EQ(fill("profile.name.1", "Аня"), std::unexpected(wire::Refusal::Stale));
  ASSERT_TRUE(fill("profile.name.2", " Аня "));
  ASSERT_TRUE(node_->dispatch_session_action(session::action::SaveProfileName{}));
  const std::optional<Show> saved = shown();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->view.line, (wire::Line{.text = "Запомнил.", .mark = wire::Mark::Done}));
  // The name was filled in as " Аня ": the spaces around it are trimmed, not refused.
  EXPECT_EQ(saved->view.rows.at(0).meta, "Аня");
  // The profile screen ended the editing: "Сохранить" now is stale.
  EXPECT_EQ(node_->dispatch_session_action(session::action::SaveProfileName{}),
            std::unexpected(wire::Refusal::Stale));
}

TEST_F(SetupScreens, AChosenVoiceIsSavedAndAFailedSaveKeepsThePreviousChoice) {
  open(true);
  std::vector<wire::Event> opening;
  // Takes the events of the opening, so that the exact counts below cover the voice change alone.
  node_->poll(opening);
  ASSERT_TRUE(node_->send(
      wire::Request{wire::Request::SetVoice{.cloud = true, .persona = wire::Persona::Roderi}}));
  std::vector<wire::Event> events;
  node_->poll(events);
  ASSERT_EQ(events.size(), 2u);
  // The choice comes before the screen that shows it, and the order is part of the check.
  EXPECT_EQ(events[0], (wire::Event{wire::Event::VoiceChoice{
                           .choice = {.cloud = true, .persona = wire::Persona::Roderi}}}));
  const auto& screen = std::get<Show>(events[1].v).view;
  EXPECT_EQ(screen.name, "Голос");
  EXPECT_EQ(screen.rows.at(1).meta, "Выбран");
  EXPECT_EQ(read_text(temp_.path() / "voice-cloud.json"),
            "{\n  \"cloud\": true,\n  \"persona\": \"roderi\"\n}");

  // A folder in the file's place: the save fails, no "voiceChoice" is sent.
  std::filesystem::remove(temp_.path() / "voice-cloud.json");
  // The inner folder keeps voice-cloud.json from being an empty directory that a plain remove
  // could clear out of the way of the save.
  std::filesystem::create_directories(temp_.path() / "voice-cloud.json" / "held");
  // The action itself is accepted even though the save fails; the failure is told by the line of
  // the screen that follows.
  ASSERT_TRUE(node_->dispatch_session_action(session::action::ChooseVoice{.cloud = false}));
  events.clear();
  node_->poll(events);
  ASSERT_EQ(events.size(), 1u);
  const auto& failed = std::get<Show>(events[0].v).view;
  EXPECT_EQ(failed.line, (wire::Line{.text = "Не смог сохранить голос. Прежний выбор сохранён.",
                                     .mark = wire::Mark::Failed}));
  // The failed save left what stood in the file's place untouched.
  EXPECT_TRUE(std::filesystem::is_directory(temp_.path() / "voice-cloud.json"));
}

}  // namespace setup_screens_test
}  // namespace kova::node_host
