// The first run, the settings overview and the profile screens of a node
// whose settings worker runs on a scripted probe and notifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/brain/user_profile.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/settings_worker.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/node_voice/listen_contour.h"
#include "kova/node_voice/model_worker.h"
#include "kova/node_voice_backends/node_voice_backend.h"
#include "kova/node_voice_backends/scene_voice_backend.h"
#include "kova/os/audio/fake_audio_backend.h"
#include "kova/os/process.h"
#include "kova/store/admission.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/testing/first_run.h"
#include "settings_place_of.h"
#include "voice_test_support.h"

namespace kova::node_host {
namespace setup_screens_test {

using Show = wire::Event::Show;
using scene::voice::AudioLease;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GrantingProbe final : public os::PermissionProbe {
 public:
  explicit GrantingProbe(std::shared_ptr<std::atomic<int>> reads,
                         os::PermissionState calendar = os::PermissionState::Unavailable)
      : reads_(std::move(reads)), calendar_(calendar) {}
  std::optional<os::PermissionSnapshot> snapshot() override {
    ++*reads_;
    return os::PermissionSnapshot{.microphone = os::PermissionState::Granted,
                                  .calendar = calendar_,
                                  .notifications = os::PermissionState::Granted,
                                  .accessibility = os::PermissionState::Unavailable,
                                  .screen_capture = os::PermissionState::Unavailable};
  }
  os::PermissionState request(os::Permission) override { return os::PermissionState::Granted; }

 private:
  std::shared_ptr<std::atomic<int>> reads_;
  os::PermissionState calendar_;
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
  void open(bool done, std::unique_ptr<VoiceBackend> voice = nullptr,
            std::optional<node_voice::ModelWorkerPorts> models = std::nullopt) {
    if (done) {
      ASSERT_TRUE(kova::wire::testing::mark_past_first_run(temp_.path()));
    }
    SceneHost::Parts parts;
    if (with_data_dir_) parts.data_dir = temp_.path();
    if (with_store_) {
      // A store, so that the node runs its local-domains reader.
      auto store = store::admission::open((temp_.path() / "kova.sqlite3").string());
      ASSERT_TRUE(store.has_value());
      parts.runtime = host_runtime::OwnedRuntime{.store = *std::move(store), .owner = nullptr};
    }
    SceneHost host(std::move(parts));
    SettingsPorts ports{.probe = std::make_unique<GrantingProbe>(permission_reads_, calendar_),
                        .notifier = std::make_unique<SilentNotifier>()};
    if (meminfo_) ports.machine.meminfo = *meminfo_;
    ASSERT_TRUE(host.start_settings_worker(std::move(ports)));
    if (models) {
      ASSERT_TRUE(host.start_model_worker(*std::move(models)));
    }
    LegacyNode::Options options;
    options.clock = [] { return core::LocalNow{}; };
    options.voice = std::move(voice);
    if (microphone_) {
      options.microphone = [access = *microphone_] { return std::optional(access); };
    }
    node_ = LegacyNode::assemble(std::move(host), std::move(options));
  }

  // The screens shown until one named `name`, the last of its poll (polling
  // up to ten seconds): a screen may be built again in the poll that showed it.
  std::optional<Show> wait_for(std::string_view name) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<wire::Event> events;
      node_->poll(events);
      std::optional<Show> last;
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v); show && show->view.name == name) {
          last = *show;
        }
      }
      if (last) return last;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  // The last screen of one poll.
  std::optional<Show> shown() {
    std::vector<wire::Event> events;
    node_->poll(events);
    std::optional<Show> last;
    for (wire::Event& event : events) {
      if (auto* show = std::get_if<Show>(&event.v)) last = *show;
    }
    return last;
  }

  Answer act(const Show& show, const types::ActionText& id) {
    return node_->send(
        wire::Request{wire::Request::Act{.action = id.checked().value(), .version = show.version}});
  }

  // The first run's microphone check row of the next screen shown whose
  // row satisfies `wanted` (polling up to ten seconds).
  std::optional<std::pair<Show, types::Row>> check_row(
      const std::function<bool(const types::Row&)>& wanted) {
    return first_run_row(
        [&](const types::Row& row) { return row.title == "Проверка микрофона" && wanted(row); });
  }

  // The first row satisfying `wanted` of the next first-run screen shown
  // that has one among its row groups (polling up to ten seconds).
  std::optional<std::pair<Show, types::Row>> first_run_row(
      const std::function<bool(const types::Row&)>& wanted) {
    return next_row("Первый запуск", wanted, [](const Show& show) {
      std::vector<types::Row> rows;
      if (!show.view.body) return rows;
      const auto* groups = std::get_if<std::vector<types::RowGroup>>(&show.view.body->v);
      if (groups == nullptr) return rows;
      for (const types::RowGroup& group : *groups) {
        rows.insert(rows.end(), group.rows.begin(), group.rows.end());
      }
      return rows;
    });
  }
  // The first row satisfying `wanted` of the next screen named `name` that
  // has one among its rows (polling up to ten seconds).
  std::optional<types::Row> first_row_on(std::string_view name,
                                         const std::function<bool(const types::Row&)>& wanted) {
    auto found = next_row(name, wanted, [](const Show& show) { return show.view.rows; });
    if (!found) return std::nullopt;
    return std::move(found->second);
  }
  // The first row satisfying `wanted` among `rows_of` the next screen named
  // `name` that has one (polling up to ten seconds), with that screen.
  std::optional<std::pair<Show, types::Row>> next_row(
      std::string_view name, const std::function<bool(const types::Row&)>& wanted,
      const std::function<std::vector<types::Row>(const Show&)>& rows_of) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        auto* show = std::get_if<Show>(&event.v);
        if (show == nullptr || show->view.name != name) continue;
        for (types::Row& row : rows_of(*show)) {
          if (wanted(row)) return std::pair{*show, std::move(row)};
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }
  // No permissions screen is shown over the next 200 ms of polls.
  void expect_no_permissions_screen(std::string_view what) {
    for (int i = 0; i < 40; ++i) {
      const std::optional<Show> later = shown();
      EXPECT_FALSE(later && later->view.name == "Разрешения") << what;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static std::function<bool(const types::Row&)> detail_is(std::string_view detail) {
    return [detail](const types::Row& row) { return row.detail == detail; };
  }

  testkit::TempDir temp_;
  std::optional<MicrophoneAccess> microphone_;
  // The calendar's state as the settings worker reads it, and whether the
  // node runs with a store (and so with its local-domains reader).
  os::PermissionState calendar_ = os::PermissionState::Unavailable;
  bool with_store_ = false;
  // Whether the node knows its data folder.
  bool with_data_dir_ = true;
  // The kernel's memory list the settings worker reads, when not this
  // computer's.
  std::optional<std::filesystem::path> meminfo_;
  // How often the settings worker has read the permissions.
  std::shared_ptr<std::atomic<int>> permission_reads_ = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<LegacyNode> node_;
};

// The read the first run asks for as it opens counts as the last check:
// the poll that shows its snapshot asks for no other within the second.
TEST_F(SetupScreens, TheFirstRunsOwnReadIsNotFollowedByAnotherAtOnce) {
  open(false);
  ASSERT_TRUE(wait_for("Первый запуск"));
  const auto shown_at = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - shown_at < std::chrono::milliseconds(600)) {
    (void)shown();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(permission_reads_->load(), 1);
}

// Today's events are counted once per node: asking for the permissions
// screen again reads the calendar no second time.
TEST_F(SetupScreens, TheFirstRunReadsTodaysCalendarOnceHoweverOftenThePermissionsAreShown) {
  calendar_ = os::PermissionState::Granted;
  with_store_ = true;
  open(false);
  // The opening's read of an empty calendar.
  const auto counted = first_run_row([](const types::Row& row) {
    return row.title == "Календарь" && row.detail == "Сегодня событий нет";
  });
  ASSERT_TRUE(counted);
  // Polls until no job is pending, counting the calendar reads started
  // (each starts while nothing else is pending, so the working line names
  // it) and keeping the calendar rows shown.
  int calendar_reads = 0;
  std::vector<std::string> details;
  const auto settle = [&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (const wire::Event& event : events) {
        const auto* working = std::get_if<wire::Event::Working>(&event.v);
        if (working != nullptr && working->active && working->stage == "Смотрю календарь") {
          ++calendar_reads;
        }
        const auto* show = std::get_if<Show>(&event.v);
        if (show == nullptr || show->view.name != "Первый запуск" || !show->view.body) continue;
        for (const types::RowGroup& group :
             std::get<std::vector<types::RowGroup>>(show->view.body->v)) {
          for (const types::Row& row : group.rows) {
            if (row.title == "Календарь") details.push_back(row.detail.value_or(""));
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (node_->pending_jobs() != 0 && std::chrono::steady_clock::now() < end);
  };
  settle();
  details.clear();
  for (int press = 0; press < 2; ++press) {
    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::Setup{.step = session::SetupStep::Permissions}));
    settle();
  }
  EXPECT_EQ(calendar_reads, 0);
  // Each press shows the screen again with the count read at the opening.
  ASSERT_GE(details.size(), 2u);
  for (const std::string& detail : details) EXPECT_EQ(detail, "Сегодня событий нет");
}

TEST_F(SetupScreens, TheMicrophoneCheckStartsByItselfOnTheFirstRunScreenAndShowsEachState) {
  auto runtimes = std::make_shared<testing::ScriptedRuntimes>();
  SceneVoicePorts ports;
  ports.data_dir = temp_.path();
  ports.listening = {testing::granted_microphone(), runtimes};
  ports.clock = [] { return core::LocalNow{}; };
  const std::string could_not_run =
      "Не удалось проверить микрофон. Проверьте доступ в настройках системы.";

  // The audio devices are taken: the check the first run's screen starts
  // by itself cannot start and says so, once.
  std::optional<std::pair<Show, types::Row>> row;
  {
    auto listening = AudioLease::acquire();
    ASSERT_TRUE(listening);
    open(false, scene_voice_backend(std::move(ports)));
    row = check_row(detail_is(could_not_run));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->second.status->text, "Проверить ещё раз");
    ASSERT_TRUE(row->second.open);
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_FALSE(shown()) << "a check that could not start is not begun again by itself";
  }

  // No listening models: the check runs and ends unable to listen. The
  // check knows it cannot listen a moment before its thread has ended: the
  // screen of that moment already says so, while the check still runs.
  runtimes->has_models = false;
  ASSERT_TRUE(act(row->first, row->second.open->checked().value()));
  row = check_row([&](const types::Row& r) {
    return r.detail == could_not_run && r.status && r.status->kind != types::StatusKind::Working;
  });
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->second.open) << "it can be tried again";
  EXPECT_FALSE(AudioLease::held());

  // Listening: connecting, then asked for the phrase, then heard.
  runtimes->has_models = true;
  ASSERT_TRUE(act(row->first, row->second.open->checked().value()));
  row = check_row(detail_is("Подключаю микрофон…"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->second.status,
            (types::RowStatus{types::StatusKind::Working, "Проверка микрофона"}));
  EXPECT_FALSE(row->second.open) << "no second check while one runs";
  ASSERT_TRUE(runtimes->wait_started(1));
  runtimes->send(testing::event(5));
  ASSERT_TRUE(check_row(detail_is("Скажите: «Ков, всё слышно»")));
  runtimes->send(testing::event(6, 0, "Ков, да — всё слышно!"));
  row = check_row([](const types::Row& r) { return r.status && r.status->text == "Слышу вас"; });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->second.status->kind, types::StatusKind::Granted);
  EXPECT_TRUE(runtimes->latest()->stopped->load());
  EXPECT_FALSE(AudioLease::held());
}

TEST_F(SetupScreens, TheNodesVoiceBackendRunsTheCheckOnItsOwnPartsAndEndsItWithoutModels) {
  // Fake devices only: nothing here opens this computer's sound server.
  os::audio::FakeAudioBackend audio{
      std::nullopt, os::audio::StreamConfig{16000, 1, os::audio::SampleFormat::S16}};
  node_voice::ListenSlot slot{{.audio = &audio, .engine = {}}};
  open(false, node_voice_backend(
                  temp_.path(), {.permissions = testing::granted_microphone(),
                                 .slot = &slot,
                                 .models = [] { return std::optional<node_voice::ListenConfig>(); },
                                 .speakers = &audio}));
  // The first run's screen starts the check by itself; pressed again, it
  // runs anew and ends the same way.
  const std::string could_not_run =
      "Не удалось проверить микрофон. Проверьте доступ в настройках системы.";
  auto row = check_row(detail_is(could_not_run));
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->second.open);
  EXPECT_FALSE(AudioLease::held());
  ASSERT_TRUE(act(row->first, row->second.open->checked().value()));
  row = check_row(detail_is(could_not_run));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->second.open);
  EXPECT_FALSE(AudioLease::held());
}

// The first run's screen starts a check by itself; a press of the check
// ends the one under way and starts anew; "continue" ends the running check
// with the first run.
TEST_F(SetupScreens, ASecondCheckReplacesTheRunningOneAndContinueEndsIt) {
  auto runtimes = std::make_shared<testing::ScriptedRuntimes>();
  SceneVoicePorts ports;
  ports.data_dir = temp_.path();
  ports.listening = {testing::granted_microphone(), runtimes};
  ports.clock = [] { return core::LocalNow{}; };
  open(false, scene_voice_backend(std::move(ports)));
  ASSERT_TRUE(wait_for("Первый запуск"));
  ASSERT_TRUE(runtimes->wait_started(1)) << "the first run's screen started the check";
  const std::shared_ptr<std::atomic<bool>> first = runtimes->latest()->stopped;
  for (int i = 0; i < 20; ++i) (void)shown();
  EXPECT_EQ(runtimes->latest()->stopped, first) << "one check by itself, not one per poll";
  EXPECT_FALSE(first->load());
  const session::action::Setup check{.step = session::SetupStep::CheckMicrophone};
  ASSERT_TRUE(node_->dispatch_session_action(check));
  EXPECT_TRUE(first->load()) << "the first check ended";
  ASSERT_TRUE(runtimes->wait_started(2));
  const std::shared_ptr<std::atomic<bool>> second = runtimes->latest()->stopped;
  EXPECT_FALSE(second->load());
  EXPECT_TRUE(AudioLease::held());
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Continue}));
  EXPECT_TRUE(second->load()) << "continue ended the second check";
  EXPECT_FALSE(AudioLease::held());
}

// A voice whose check runs until it is stopped and that hears one request
// when told to.
class CheckingVoice final : public VoiceBackend {
 public:
  CheckingVoice(std::shared_ptr<int> stops, intake::Understood heard, bool hears = true)
      : stops_(std::move(stops)), understood_(std::move(heard)), hears_(hears) {}
  PollOutcome poll() override {
    if (!heard_) return Nothing{};
    heard_ = false;
    return Heard{.text = "привет", .understood = understood_};
  }
  std::optional<std::string> speak(std::string_view) override { return std::nullopt; }
  std::optional<std::string> listen() override {
    // The check holds the microphone: a listen beside it cannot start.
    if (checking_) return std::string("Не удалось запустить голосовой ввод.");
    heard_ = hears_;
    return std::nullopt;
  }
  void set_tone(std::uint8_t) override {}
  bool end_turn() override { return false; }
  bool stop_speaking() override { return false; }
  bool active() override { return false; }
  daemon::VoiceFrame frame() override { return {}; }
  std::string heard_text() override { return {}; }
  bool start_microphone_check() override {
    checking_ = true;
    return true;
  }
  void stop_microphone_check() override {
    if (std::exchange(checking_, false)) ++*stops_;
  }
  std::optional<CheckProgress> microphone_check() override {
    if (!checking_) return std::nullopt;
    return CheckProgress{.state = 1, .finished = false};
  }

 private:
  std::shared_ptr<int> stops_;
  intake::Understood understood_;
  bool hears_ = true;
  bool heard_ = false;
  bool checking_ = false;
};

// A listen asked while the first run's microphone check holds the
// microphone ends the check and listens; the check's row says why it ended
// and offers it again.
TEST_F(SetupScreens, AListenDuringTheMicrophoneCheckEndsTheCheckAndListens) {
  const auto stops = std::make_shared<int>(0);
  open(false, std::make_unique<CheckingVoice>(
                  stops, intake::Understood{intake::Understood::NotHere{}}, false));
  ASSERT_TRUE(wait_for("Первый запуск"));
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::CheckMicrophone}));
  ASSERT_TRUE(check_row([](const types::Row& row) {
    return row.status && row.status->kind == types::StatusKind::Working;
  }));
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Listen{}}));
  EXPECT_EQ(*stops, 1);
  // No failure is shown; the first-run screen comes again with the row.
  std::optional<types::Row> ended;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < end) {
    std::vector<wire::Event> events;
    node_->poll(events);
    for (const wire::Event& event : events) {
      const auto* show = std::get_if<Show>(&event.v);
      if (show == nullptr) continue;
      EXPECT_NE(show->view.line.mark, wire::Mark::Failed) << show->view.line.text;
      if (show->view.name != "Первый запуск" || !show->view.body) continue;
      for (const types::RowGroup& group :
           std::get<std::vector<types::RowGroup>>(show->view.body->v)) {
        for (const types::Row& row : group.rows) {
          if (row.title == "Проверка микрофона") ended = row;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->detail, "Проверку прервал голосовой ввод. Можно проверить ещё раз.");
  EXPECT_EQ(ended->status, (types::RowStatus{types::StatusKind::Ask, "Проверить ещё раз"}));
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "onboarding-permissions.done"))
      << "a listen that heard nothing leaves the first run on";
}

// The first spoken request ends the first run as "continue" does: the
// microphone check of its screen is stopped and the permissions are no
// longer read again, also while the first run's screen stays on display.
TEST_F(SetupScreens, TheFirstSpokenRequestEndsTheFirstRunAndItsMicrophoneCheck) {
  struct Case {
    const char* name;
    intake::Understood heard;
  };
  const Case cases[] = {
      {"a request this node cannot do", intake::Understood{intake::Understood::NotHere{}}},
      // "stop" shows nothing: the first run's screen stays.
      {"stop", intake::Understood{intake::Understood::Stop{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    std::filesystem::remove(temp_.path() / "onboarding-permissions.done");
    const auto stops = std::make_shared<int>(0);
    open(false, std::make_unique<CheckingVoice>(stops, c.heard));
    ASSERT_TRUE(wait_for("Первый запуск"));
    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::Setup{.step = session::SetupStep::CheckMicrophone}));
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Listen{}}));
    std::vector<wire::Event> events;
    node_->poll(events);
    EXPECT_EQ(read_text(temp_.path() / "onboarding-permissions.done"), "1\n");
    EXPECT_EQ(*stops, 1);
    EXPECT_EQ(place_settings::testing::settings_place(*node_).next_poll_due(), std::nullopt)
        << "the permission re-check window is closed";
  }
}

// Every snapshot of the permissions shows on the screen on display, the
// machine's facts with the states.
TEST_F(SetupScreens, EachSnapshotRebuildsThePermissionsScreenOnDisplay) {
  testkit::TempDir machine;
  meminfo_ = machine.path() / "meminfo";
  const auto memory = [&](std::string_view kib) {
    std::ofstream(*meminfo_, std::ios::trunc) << "MemTotal:       " << kib << " kB\n";
  };
  // The screen's fact on the computer, once shown with `wanted` in it.
  const auto computer_shown = [this](std::string_view wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (const wire::Event& event : events) {
        const auto* show = std::get_if<Show>(&event.v);
        if (show == nullptr || show->view.name != "Первый запуск") continue;
        for (const wire::Fact& fact : show->view.facts) {
          if (fact.label == session::kComputerLabel && fact.value.find(wanted) != std::string::npos)
            return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  memory("8388608");
  open(false);
  ASSERT_TRUE(computer_shown("8 ГБ памяти"));
  // What the opening's screen starts by itself has ended.
  for (int i = 0; i < 60; ++i) {
    (void)shown();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  memory("16777216");
  EXPECT_TRUE(computer_shown("16 ГБ памяти"));
}

// The mail access row of the overview opens the mail's connection form
// with how long access lasts; "back" returns to the overview.
TEST_F(SetupScreens, MailAccessOpensTheMailFormWithItsAccessLine) {
  open(true);
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::MailAccess}));
  const std::optional<Show> form = shown();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->view.name, "Подключите почту");
  EXPECT_EQ(form->view.line.text,
            "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти.");
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Back{}}));
  const std::optional<Show> overview = shown();
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->view.name, "Настройки");
}

// "listen" without microphone access offers the permission's own setup
// step: "Разрешить" asks the system through the settings worker, whose
// snapshot the settings overview then counts.
TEST_F(SetupScreens, ListenWithoutMicrophoneAccessAsksForItThroughTheSettingsWorker) {
  microphone_ = MicrophoneAccess::NotAsked;
  open(true);
  (void)shown();
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Listen{}}));
  const std::optional<Show> asked = shown();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->view.line.text, "Нужен доступ к микрофону, чтобы слышать вас.");
  ASSERT_EQ(asked->view.actions.size(), 1u);
  EXPECT_EQ(asked->view.actions[0].verb, "Разрешить");
  ASSERT_TRUE(act(*asked, asked->view.actions[0].id));
  const std::optional<Show> after = shown();
  EXPECT_FALSE(after && after->view.line.text == "Здесь этого пока не умею.");

  std::optional<std::string> counted;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!counted && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    (void)shown();
    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::Setup{.step = session::SetupStep::Settings}));
    const std::optional<Show> overview = shown();
    ASSERT_TRUE(overview);
    const auto& groups = std::get<std::vector<types::RowGroup>>(overview->view.body->v);
    counted = groups[1].rows[0].meta;
  }
  EXPECT_EQ(counted, "2 из 2");
}

// Once the system's settings pane is open the permissions screen on display
// is built again, so the states the user changes there show as they come.
TEST_F(SetupScreens, AnOpenedSettingsPaneRebuildsThePermissionsScreen) {
  // The settings panes open through a program that starts and ends.
  struct PaneProgram {
    PaneProgram() { os::set_tool_program("gnome-control-center", "/bin/true"); }
    ~PaneProgram() { os::set_tool_program("gnome-control-center", ""); }
  } pane_program;
  open(true);
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::Permissions}));
  const std::optional<Show> first = wait_for("Разрешения");
  ASSERT_TRUE(first);
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::OpenMicrophoneSettings}));
  const std::optional<Show> again = wait_for("Разрешения");
  ASSERT_TRUE(again);
  EXPECT_GT(again->version, first->version);
}

// A step of a permissions screen no longer on display (its offers outlive
// it) does its work but does not bring that screen back over the one shown.
TEST_F(SetupScreens, AStepOfAPermissionsScreenNoLongerShownLeavesTheScreenShown) {
  open(true);
  using session::SetupStep;
  struct Case {
    const char* name;
    session::action::Setup step;
  };
  const Case cases[] = {
      {"download model", {.step = SetupStep::DownloadModel, .model = "vad"}},
      {"download all", {.step = SetupStep::DownloadAll}},
      {"check microphone", {.step = SetupStep::CheckMicrophone}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(
        node_->dispatch_session_action(session::action::Setup{.step = SetupStep::Permissions}))
        << c.name;
    ASSERT_TRUE(wait_for("Разрешения")) << c.name;
    ASSERT_TRUE(node_->dispatch_session_action(session::action::Setup{.step = SetupStep::Settings}))
        << c.name;
    ASSERT_TRUE(wait_for("Настройки")) << c.name;
    ASSERT_TRUE(node_->dispatch_session_action(c.step)) << c.name;
    expect_no_permissions_screen(c.name);
  }
}

// The snapshot the permissions step asks for, when it comes after the user
// has moved on to another screen, leaves that screen in place.
TEST_F(SetupScreens, TheSnapshotAskedForAfterTheUserMovedOnLeavesTheScreenShown) {
  open(true);
  using session::SetupStep;
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = SetupStep::Permissions}));
  ASSERT_TRUE(wait_for("Разрешения"));
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = SetupStep::Permissions}));
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Setup{.step = SetupStep::Settings}));
  expect_no_permissions_screen("the second permissions step");
}

TEST_F(SetupScreens, TheFirstRunsProfileRowSaysHowTheSavedProfileAddressesTheUser) {
  open(false);
  ASSERT_TRUE(wait_for("Первый запуск"));
  struct Case {
    const char* name;
    std::optional<core::UserProfile> saved;
    std::optional<types::RowStatus> status;
    std::optional<std::string> meta;
  };
  const Case cases[] = {
      {"no saved profile", std::nullopt, std::nullopt, std::nullopt},
      {"a name, polite",
       core::UserProfile{.name = "Анна", .register_ = core::UserProfile::Register::Polite},
       types::RowStatus{types::StatusKind::Granted, "Анна · на вы"}, std::nullopt},
      {"no name", core::UserProfile{.name = "", .register_ = core::UserProfile::Register::Familiar},
       std::nullopt, "на ты"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(temp_.path() / brain::user_profile::kFileName);
    if (c.saved) {
      ASSERT_TRUE(brain::user_profile::save(temp_.path(), *c.saved)) << c.name;
    }
    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::Setup{.step = session::SetupStep::Permissions}))
        << c.name;
    const auto found = first_run_row([&](const types::Row& row) {
      return row.title == "Как ко мне обращаться" && row.status == c.status && row.meta == c.meta;
    });
    EXPECT_TRUE(found) << c.name;
  }
}

// A first run whose screen an earlier start had shown already (its marker
// was there when the node opened) leaves out of the permissions and the
// profile what is granted: the probe grants the microphone and the
// notifications. Shown for the first time, the screen lists them.
TEST_F(SetupScreens, AFirstRunShownBeforeLeavesOutTheGrantedRows) {
  struct Case {
    const char* name;
    bool seen;
    std::vector<std::string> granted;
  };
  const Case cases[] = {
      {"shown before", true, {}},
      {"shown for the first time", false, {"Микрофон", "Уведомления"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    const std::filesystem::path seen = temp_.path() / "onboarding-permissions.seen";
    std::filesystem::remove(seen);
    if (c.seen) std::ofstream(seen, std::ios::binary) << "1\n";
    open(false);
    const std::optional<Show> setup = wait_for("Первый запуск");
    ASSERT_TRUE(setup);
    ASSERT_TRUE(setup->view.body);
    const auto& groups = std::get<std::vector<types::RowGroup>>(setup->view.body->v);
    ASSERT_EQ(groups.size(), 3u);
    std::vector<std::string> granted;
    // The permissions and the profile; the models' rows always show.
    for (const types::RowGroup* group : {&groups[0], &groups[2]}) {
      for (const types::Row& row : group->rows) {
        if (row.status && row.status->kind == types::StatusKind::Granted) {
          granted.push_back(row.title);
        }
      }
    }
    EXPECT_EQ(granted, c.granted);
    EXPECT_TRUE(std::ranges::any_of(groups[0].rows, [](const types::Row& row) {
      return row.title == "Проверка микрофона";
    })) << "the check not yet passed stays";
  }
}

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
  EXPECT_EQ(read_text(temp_.path() / "onboarding-permissions.done"), "1\n");
  // As after every setup step, "back" leads to the settings overview.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Back{}}));
  const std::optional<Show> back = shown();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->view.name, "Настройки");

  // Once more, outside the first run: the settings overview, nothing written.
  std::filesystem::remove(temp_.path() / "onboarding-permissions.done");
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Continue}));
  const std::optional<Show> overview = shown();
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->view.name, "Настройки");
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "onboarding-permissions.done"));
}

// The first run asks for its readings (the permissions, the model list) at
// the node's first poll, which in kovad comes once the door is open. A first
// run that a request ended before that poll asks for neither: the next
// permissions step's readings are the workers' first.
TEST_F(SetupScreens, AFirstRunEndedBeforeTheFirstPollAsksForNoReading) {
  auto lists = std::make_shared<std::atomic<int>>(0);
  node_voice::ModelWorkerPorts ports;
  ports.home = [dir = temp_.path()] { return dir / "models"; };
  ports.origin = [lists] {
    ++*lists;
    return std::string("https://127.0.0.1:1");  // nothing answers
  };
  open(false, nullptr, std::move(ports));
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Continue}));
  const std::optional<Show> greeting = shown();
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->view.line.text, "Я здесь. Готов помочь.");
  EXPECT_EQ(read_text(temp_.path() / "onboarding-permissions.done"), "1\n");

  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::Permissions}));
  const auto listed = first_row_on(
      "Разрешения", [](const types::Row& row) { return row.title == "Мозг" && row.status; });
  ASSERT_TRUE(listed) << "the permissions step never showed the model list";
  EXPECT_EQ(permission_reads_->load(), 1);
  EXPECT_EQ(lists->load(), 1);
}

TEST_F(SetupScreens, TheOverviewCountsThePermissionsOfThisComputer) {
  open(true);
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::Permissions}));
  ASSERT_TRUE(wait_for("Разрешения"));
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Settings}));
  const std::optional<Show> overview = shown();
  ASSERT_TRUE(overview);
  const auto& groups = std::get<std::vector<types::RowGroup>>(overview->view.body->v);
  EXPECT_EQ(groups[0].rows[1].meta, "Кова");  // no voice-cloud.json: the cloud voice
  EXPECT_EQ(groups[1].rows[0].meta, "2 из 2");
  EXPECT_EQ(groups[1].rows[1].meta, "не подключено");
}

// The voice row reads the choice from its file each time the overview is
// built: a choice written since the node opened is the one shown.
TEST_F(SetupScreens, TheOverviewReadsTheVoiceChoiceFromItsFile) {
  struct Case {
    std::string_view file;  // the content of voice-cloud.json
    std::string_view meta;
  };
  open(true);
  for (const Case& c : {Case{R"({"cloud": true, "persona": "ridizodo"})", "Мориарти"},
                        Case{R"({"cloud": false, "persona": "kova"})", "локально"},
                        Case{R"({"cloud": false})", "локально"}}) {
    {
      std::ofstream out(temp_.path() / "voice-cloud.json", std::ios::binary | std::ios::trunc);
      out << c.file;
    }
    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::Setup{.step = session::SetupStep::Settings}));
    const std::optional<Show> overview = shown();
    ASSERT_TRUE(overview) << c.file;
    const auto& groups = std::get<std::vector<types::RowGroup>>(overview->view.body->v);
    EXPECT_EQ(groups[0].rows[1].meta, c.meta) << c.file;
  }
}

// The permissions screen lists the models the model worker reports and
// shows a download from its request through its percentage to its end;
// one the worker cannot fetch is offered again.
TEST_F(SetupScreens, ThePermissionsScreenFollowsAModelsDownload) {
  // The download waits for the test; a test that ends early lets it go.
  struct ModelRelease {
    std::promise<void> promise;
    bool given = false;
    void give() {
      if (!std::exchange(given, true)) promise.set_value();
    }
    ~ModelRelease() { give(); }
  } release;
  std::shared_future<void> released = release.promise.get_future().share();
  node_voice::ModelWorkerPorts ports;
  ports.home = [dir = temp_.path()] { return dir / "models"; };
  ports.origin = [] { return std::string("https://127.0.0.1:1"); };  // nothing answers
  ports.install = [released](std::string_view kind, const std::filesystem::path& where,
                             const node_models::InstallProgress& progress)
      -> std::expected<std::filesystem::path, node_models::ModelError> {
    if (kind != "vad") return std::unexpected(node_models::ModelError{});
    progress(0, 0);
    released.wait();
    progress(10, 10);
    return where / "bundles";
  };
  open(true, nullptr, std::move(ports));
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::Permissions}));
  // The status of the model row titled `title` on the next permissions
  // screen whose status of it is `status`.
  const auto model_status = [&](std::string_view title,
                                std::string_view status) -> std::optional<Show> {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        auto* show = std::get_if<Show>(&event.v);
        if (show == nullptr || show->view.name != "Разрешения") continue;
        for (const types::Row& row : show->view.rows) {
          if (row.title == title && row.status && row.status->text == status) return *show;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  };
  const std::optional<Show> listed = model_status("Определение голоса", "Скачать");
  ASSERT_TRUE(listed);
  // Every kind the worker lists, in its order, after the permissions.
  std::vector<std::string> titles;
  for (const types::Row& row : listed->view.rows) titles.push_back(row.title);
  ASSERT_GE(titles.size(), 5U);
  EXPECT_EQ(std::vector<std::string>(titles.end() - 5, titles.end()),
            (std::vector<std::string>{"Слово «Кова»", "Распознавание речи", "Определение голоса",
                                      "Голос Ковы", "Мозг"}));
  const auto vad =
      std::find_if(listed->view.rows.begin(), listed->view.rows.end(),
                   [](const types::Row& row) { return row.title == "Определение голоса"; });
  ASSERT_TRUE(vad->open);
  ASSERT_TRUE(act(*listed, vad->open->checked().value()));
  // A total of 0 bytes is 0 %.
  ASSERT_TRUE(model_status("Определение голоса", "Скачиваю 0%"));
  release.give();
  const std::optional<Show> installed = model_status("Определение голоса", "Установлено");
  ASSERT_TRUE(installed);
  const auto brain = std::find_if(installed->view.rows.begin(), installed->view.rows.end(),
                                  [](const types::Row& row) { return row.title == "Мозг"; });
  ASSERT_TRUE(brain->open);
  ASSERT_TRUE(act(*installed, brain->open->checked().value()));
  // Nothing answers at the origin: the list found no release, and the row
  // says the catalogue is not reached.
  EXPECT_TRUE(model_status("Мозг", "Каталог недоступен · повторить"));
}

// A first run asks the model worker for its list at the node's first poll, and for
// each listed model that is not there yet, without a step being chosen:
// the first-run screen shows the brain's download asked for (here it fails,
// since nothing answers at the origin, and says so).
TEST_F(SetupScreens, TheFirstRunScreenListsTheModelsFromTheStartAndAsksForEach) {
  node_voice::ModelWorkerPorts ports;
  ports.home = [dir = temp_.path()] { return dir / "models"; };
  ports.origin = [] { return std::string("https://127.0.0.1:1"); };  // nothing answers
  open(false, nullptr, std::move(ports));
  // The download asked for fails, and the row says why and what to do.
  const auto brain = first_run_row([](const types::Row& row) {
    return row.title == "Мозг · Qwen 4B" && row.status &&
           row.status->text == "Каталог недоступен · повторить";
  });
  ASSERT_TRUE(brain) << "the first run never asked for the brain's model";
  EXPECT_EQ(brain->second.detail,
            "Каталог моделей не отвечает. Проверьте интернет и нажмите «повторить».");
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
  for (int i = 0; i < 49; ++i) long_name += "я";
  ASSERT_TRUE(fill("profile.name.1", long_name));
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
  EXPECT_EQ(saved->view.rows.at(0).meta, "Аня");
  // The profile screen ended the editing: "Сохранить" now is stale.
  EXPECT_EQ(node_->dispatch_session_action(session::action::SaveProfileName{}),
            std::unexpected(wire::Refusal::Stale));
}

// A voice that listens, hears one request and cannot say its answer: the
// error waits for the next poll.
class SpeakingVoice final : public VoiceBackend {
 public:
  struct Calls {
    int turns_ended = 0;
    int speech_stopped = 0;
    bool listening = false;
    bool speaking = false;
  };
  explicit SpeakingVoice(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  PollOutcome poll() override {
    if (!std::exchange(heard_, false)) return Nothing{};
    return Heard{.text = "привет", .understood = intake::Understood{intake::Understood::NotHere{}}};
  }
  std::optional<std::string> speak(std::string_view) override {
    calls_->speaking = true;
    return std::string(kUnsaid);
  }
  std::optional<std::string> listen() override {
    calls_->listening = heard_ = true;
    return std::nullopt;
  }
  void set_tone(std::uint8_t) override {}
  bool end_turn() override {
    ++calls_->turns_ended;
    calls_->listening = calls_->speaking = false;
    return true;
  }
  bool stop_speaking() override {
    ++calls_->speech_stopped;
    return std::exchange(calls_->speaking, false);
  }
  bool active() override { return calls_->listening || calls_->speaking; }
  daemon::VoiceFrame frame() override { return {}; }
  std::string heard_text() override { return {}; }
  static constexpr std::string_view kUnsaid = "Не смог произнести ответ.";

 private:
  std::shared_ptr<Calls> calls_;
  bool heard_ = false;
};

// Choosing a voice stops what is being said and drops its error that no
// poll has shown yet; the listening goes on.
TEST_F(SetupScreens, AChosenVoiceStopsOnlyTheSpeechAndDropsItsUnshownError) {
  const auto calls = std::make_shared<SpeakingVoice::Calls>();
  open(true, std::make_unique<SpeakingVoice>(calls));
  std::vector<wire::Event> events;
  node_->poll(events);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Listen{}}));
  node_->poll(events);
  ASSERT_TRUE(calls->speaking) << "the heard request's answer was not spoken";
  ASSERT_TRUE(node_->send(
      wire::Request{wire::Request::SetVoice{.cloud = false, .persona = wire::Persona::Roderi}}));
  EXPECT_EQ(calls->speech_stopped, 1);
  EXPECT_EQ(calls->turns_ended, 0);
  EXPECT_TRUE(calls->listening);
  EXPECT_FALSE(calls->speaking);
  events.clear();
  node_->poll(events);
  ASSERT_FALSE(events.empty());
  for (const wire::Event& event : events) {
    if (const auto* show = std::get_if<Show>(&event.v)) {
      EXPECT_NE(show->view.line.text, SpeakingVoice::kUnsaid);
    }
  }
  const auto* last = std::get_if<Show>(&events.back().v);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->view.name, "Голос");
}

TEST_F(SetupScreens, AChosenVoiceIsSavedAndAFailedSaveKeepsThePreviousChoice) {
  open(true);
  std::vector<wire::Event> opening;
  node_->poll(opening);
  ASSERT_TRUE(node_->send(
      wire::Request{wire::Request::SetVoice{.cloud = true, .persona = wire::Persona::Roderi}}));
  std::vector<wire::Event> events;
  node_->poll(events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (wire::Event{wire::Event::VoiceChoice{
                           .choice = {.cloud = true, .persona = wire::Persona::Roderi}}}));
  const auto& screen = std::get<Show>(events[1].v).view;
  EXPECT_EQ(screen.name, "Голос");
  EXPECT_EQ(screen.rows.at(1).meta, "Выбран");
  EXPECT_EQ(screen.rows.at(4).meta, "");
  EXPECT_EQ(read_text(temp_.path() / "voice-cloud.json"),
            "{\n  \"cloud\": true,\n  \"persona\": \"roderi\"\n}");

  // A folder in the file's place: the save fails, no "voiceChoice" is sent.
  std::filesystem::remove(temp_.path() / "voice-cloud.json");
  std::filesystem::create_directories(temp_.path() / "voice-cloud.json" / "held");
  ASSERT_TRUE(node_->dispatch_session_action(session::action::ChooseVoice{.cloud = false}));
  events.clear();
  node_->poll(events);
  ASSERT_EQ(events.size(), 1u);
  const auto& failed = std::get<Show>(events[0].v).view;
  EXPECT_EQ(failed.line, (wire::Line{.text = "Не смог сохранить голос. Прежний выбор сохранён.",
                                     .mark = wire::Mark::Failed}));
  EXPECT_TRUE(std::filesystem::is_directory(temp_.path() / "voice-cloud.json"));
}

// Without a data folder there is no voice to change: a choice, asked for
// or picked on the screen, is refused "closed" and writes nothing, and the
// voice settings show no screen.
TEST_F(SetupScreens, WithoutADataFolderTheVoiceIsNeitherChangedNorShown) {
  // What the node would write without its folder lands in the working
  // folder: the test's own while it runs.
  struct WorkingFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit WorkingFolder(const std::filesystem::path& to) { std::filesystem::current_path(to); }
    ~WorkingFolder() { std::filesystem::current_path(before); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
  };
  const WorkingFolder here(temp_.path());
  with_data_dir_ = false;
  open(true);
  std::vector<wire::Event> opening;
  node_->poll(opening);
  struct Case {
    const char* name;
    std::function<Answer()> ask;
    Answer answer;
  };
  const Case cases[] = {
      {"a setVoice request",
       [this] {
         return node_->send(wire::Request{
             wire::Request::SetVoice{.cloud = true, .persona = wire::Persona::Ridizodo}});
       },
       std::unexpected(wire::Refusal::Closed)},
      {"a row of the voice screen",
       [this] {
         return node_->dispatch_session_action(session::action::ChooseVoice{.cloud = false});
       },
       std::unexpected(wire::Refusal::Closed)},
      {"the voice settings",
       [this] { return node_->send(wire::Request{wire::Request::VoiceSettings{}}); }, Answer{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ask(), c.answer);
    std::vector<wire::Event> events;
    node_->poll(events);
    for (const wire::Event& event : events) {
      EXPECT_FALSE(std::holds_alternative<Show>(event.v));
      EXPECT_FALSE(std::holds_alternative<wire::Event::VoiceChoice>(event.v));
    }
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "voice-cloud.json"));
  }
  node_.reset();
}

// The local voice's row is its title alone: whether its model is installed
// is the permissions screen's to say.
TEST_F(SetupScreens, TheLocalVoiceRowHasNoDetailWithOrWithoutItsModel) {
  struct Case {
    const char* name;
    bool model;
  };
  const Case cases[] = {{"without a model", false}, {"with one", true}};
  for (const Case& c : cases) {
    const testkit::TempDir models;
    if (c.model) std::filesystem::create_directories(models.path() / "bundles" / "macos" / "tts");
    const testkit::ScopedEnv home("KOVA_MODEL_HOME", models.path().string());
    open(true);
    std::vector<wire::Event> events;
    node_->poll(events);
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::VoiceSettings{}})) << c.name;
    events.clear();
    node_->poll(events);
    const Show* shown = nullptr;
    for (const wire::Event& event : events) {
      if (const auto* show = std::get_if<Show>(&event.v)) shown = show;
    }
    ASSERT_NE(shown, nullptr) << c.name;
    ASSERT_EQ(shown->view.name, "Голос") << c.name;
    const types::Row& local = shown->view.rows.back();
    EXPECT_EQ(local.title, "Только на этом компьютере") << c.name;
    EXPECT_EQ(local.detail, std::nullopt) << c.name;
  }
}

// The voice screen ends the editing it replaces, whichever way it comes:
// the profile name editor open before it takes no more fills. A failed save
// shows the same screen with its failure line.
TEST_F(SetupScreens, TheVoiceScreenEndsTheEditorItReplaces) {
  struct Case {
    const char* name;
    wire::Request request;
    bool unwritable;
    wire::Mark mark;
  };
  const Case cases[] = {
      {"the voice settings", wire::Request{wire::Request::VoiceSettings{}}, false,
       wire::Mark::None},
      {"a saved choice",
       wire::Request{wire::Request::SetVoice{.cloud = true, .persona = wire::Persona::Roderi}},
       false, wire::Mark::None},
      {"a failed save",
       wire::Request{wire::Request::SetVoice{.cloud = false, .persona = wire::Persona::Kova}}, true,
       wire::Mark::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(temp_.path() / "voice-cloud.json");
    if (c.unwritable) {
      std::filesystem::create_directories(temp_.path() / "voice-cloud.json" / "held");
    }
    open(true);
    ASSERT_TRUE(node_->dispatch_session_action(session::action::EditProfileName{}));
    const std::optional<Show> editor = shown();
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->view.name, "Имя");
    ASSERT_TRUE(node_->send(c.request));
    const std::optional<Show> voice = shown();
    ASSERT_TRUE(voice);
    ASSERT_EQ(voice->view.name, "Голос");
    EXPECT_EQ(voice->view.line.mark, c.mark);
    EXPECT_EQ(node_->send(wire::Request{wire::Request::Fill{
                  .field = *types::FieldId::try_from("profile.name.1"), .value = "Аня"}}),
              std::unexpected(wire::Refusal::Stale));
    EXPECT_EQ(node_->dispatch_session_action(session::action::SaveProfileName{}),
              std::unexpected(wire::Refusal::Stale));
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "user-profile.json"));
  }
}

}  // namespace setup_screens_test
}  // namespace kova::node_host
