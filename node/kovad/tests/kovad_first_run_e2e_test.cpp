// The first start on a fresh data folder through the real kovad: the setup
// screen with this computer's permission states, the test notification to a
// notification server on a private session bus, and "continue".
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace kovad_first_run_e2e_test {

using wire::Event;

std::optional<Event::Show> show_in(const std::string& frame) {
  const auto message = wire::parse_node_message(frame);
  if (!message) return std::nullopt;
  const auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
  if (event == nullptr) return std::nullopt;
  if (const auto* show = std::get_if<Event::Show>(&event->event.v)) return *show;
  return std::nullopt;
}

// The next "show" event's screen and version, skipping other frames.
std::optional<Event::Show> next_show(Client& client) {
  for (int i = 0; i < 200; ++i) {
    const std::string frame = client.next();
    if (frame == "<end of stream>") return std::nullopt;
    if (auto show = show_in(frame)) return show;
  }
  return std::nullopt;
}

// The last screen named `name` among the replayed frames, else the next one
// shown.
std::optional<Event::Show> screen_named(Client& client, const std::vector<std::string>& replayed,
                                        std::string_view name) {
  std::optional<Event::Show> found;
  for (const std::string& frame : replayed) {
    if (auto show = show_in(frame); show && show->view.name == name) found = show;
  }
  while (!found) {
    auto show = next_show(client);
    if (!show) return std::nullopt;
    if (show->view.name == name) found = show;
  }
  return found;
}

const std::vector<types::Row>& permission_rows(const wire::NodeView& view) {
  return std::get<std::vector<types::RowGroup>>(view.body->v).at(0).rows;
}

// Acts on the setup screen until a show passes `done`, which it returns. The
// model worker's list can build the screen again after it was read: an act on
// the older version is refused as stale and is sent again, with the action
// `action_of` picks, on the newest setup screen seen.
template <typename ActionOf, typename Done>
std::optional<Event::Show> act_until(Client& client, Event::Show screen, std::uint64_t request,
                                     ActionOf action_of, Done done) {
  const auto act = [&] {
    client.send(request, wire::Request{wire::Request::Act{.action = action_of(screen.view),
                                                          .version = screen.version}});
  };
  act();
  for (int i = 0; i < 400; ++i) {
    const std::string frame = client.next();
    if (frame == "<end of stream>") return std::nullopt;
    const auto message = wire::parse_node_message(frame);
    if (!message) continue;
    if (const auto* refused = std::get_if<wire::NodeMessage::Refused>(&message->v);
        refused != nullptr && refused->request == request) {
      if (refused->reason != wire::Refusal::Stale) return std::nullopt;
      request += 10;
      act();
      continue;
    }
    if (auto show = show_in(frame)) {
      if (done(*show)) return show;
      if (show->view.name == "Первый запуск") screen = *std::move(show);
    }
  }
  return std::nullopt;
}

TEST_F(DaemonTest, KovadFirstRunShowsTheSetupScreenSendsTheTestNotificationAndContinues) {
  const NotificationBus bus;
  ASSERT_TRUE(bus.ready());
  const std::filesystem::path posted = bus.posted();
  const std::filesystem::path cards = bus.dir() / "pcm";
  std::ofstream(cards) << "00-00: Fake Analog : Fake Analog : playback 1 : capture 1\n";
  // The check of the microphone reaches for a sound server where none
  // listens: never this computer's own microphone.
  const std::vector<std::string> env = {
      "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "KOVA_SOUND_DEVICES=" + cards.string(),
      "PULSE_SERVER=unix:" + (bus.dir() / "no-sound-server").string()};

  std::filesystem::create_directories(data_dir());
  ASSERT_NO_FATAL_FAILURE(start(kKovad, env));
  std::vector<std::string> replayed;
  Client client = live(0, &replayed);
  const std::optional<Event::Show> setup = screen_named(client, replayed, "Первый запуск");
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->view.kind, wire::NodeView::Kind::Setup);
  // The microphone from the sound card list, its check, and notifications
  // from the server on the bus; no system calendar and no accessibility bus.
  const auto& rows = permission_rows(setup->view);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "Микрофон");
  EXPECT_EQ(rows[0].status->text, "Разрешено");
  EXPECT_EQ(rows[1].title, "Проверка микрофона");
  EXPECT_EQ(rows[2].title, "Уведомления");
  EXPECT_EQ(rows[2].detail, "Прислать пробное");
  ASSERT_TRUE(rows[2].open);
  ASSERT_EQ(setup->view.facts.size(), 1u);
  EXPECT_EQ(setup->view.facts[0].label, "Ваш компьютер");
  EXPECT_NE(setup->view.facts[0].value.find(" ГБ памяти"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "onboarding-permissions.seen"));

  // The granted microphone is checked without a press; with no sound server
  // the check cannot listen and says so.
  const std::string could_not_check =
      "Не удалось проверить микрофон. Проверьте доступ в настройках системы.";
  std::optional<Event::Show> checked;
  const auto check_detail = [&checked] { return permission_rows(checked->view).at(1).detail; };
  for (const std::string& frame : replayed) {
    if (auto show = show_in(frame); show && show->view.name == "Первый запуск") checked = show;
  }
  while (!checked || check_detail() != could_not_check) {
    const std::string frame = client.next();
    ASSERT_TRUE(frame.starts_with('{')) << frame << " before the check ended";
    if (auto show = show_in(frame); show && show->view.name == "Первый запуск") checked = show;
  }
  ASSERT_TRUE(checked);
  ASSERT_EQ(permission_rows(checked->view).size(), 3u);
  EXPECT_EQ(permission_rows(checked->view).at(1).detail, could_not_check);
  EXPECT_EQ(permission_rows(checked->view).at(1).status->text, "Проверить ещё раз");

  // The screen is built again once the server took the notification.
  const std::optional<Event::Show> sent = act_until(
      client, *checked, 3,
      [](const wire::NodeView& view) {
        return permission_rows(view).at(2).open->checked().value();
      },
      [](const Event::Show& show) {
        return show.view.name == "Первый запуск" &&
               permission_rows(show.view).at(2).detail == "Прислал пробное";
      });
  ASSERT_TRUE(sent);
  EXPECT_EQ(permission_rows(sent->view).at(2).detail, "Прислал пробное");
  EXPECT_EQ(testkit::read_file(posted),
            "Кова\tКова\tТак будут выглядеть напоминания\tsound-name,suppress-sound,transient\n");

  ASSERT_EQ(sent->view.actions.size(), 1u);
  const std::optional<Event::Show> greeted = act_until(
      client, *sent, 4,
      [](const wire::NodeView& view) { return view.actions.at(0).id.checked().value(); },
      [](const Event::Show& show) { return show.view.name != "Первый запуск"; });
  ASSERT_TRUE(greeted);
  EXPECT_EQ(greeted->view.line,
            (wire::Line{.text = "Я здесь. Готов помочь.", .mark = wire::Mark::None}));
  EXPECT_EQ(testkit::read_file(data_dir() / "onboarding-permissions.done"), "1\n");
  client.send(5, quit());
  EXPECT_EQ(daemon_->wait_exit(), 0);

  // The next start opens on the home screen.
  ASSERT_NO_FATAL_FAILURE(start(kKovad, env));
  std::vector<std::string> opening;
  Client again = live(0, &opening);
  std::optional<Event::Show> home;
  for (const std::string& frame : opening) {
    if (auto show = show_in(frame)) home = show;
  }
  if (!home) home = next_show(again);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->view.line.text, "Я здесь. Готов помочь.");
  EXPECT_FALSE(home->view.name);
  EXPECT_EQ(testkit::read_file(data_dir() / "onboarding-permissions.done"), "1\n");
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace kovad_first_run_e2e_test
}  // namespace kova::daemon::testing
