// The external file move through a real scene host and node on a data
// folder and store file: the draft, the check on the worker, the operation
// file written before the dispatch, the confirmation, a restart and a
// cancel.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kova/engine/engine.h"
#include "kova/node_chooser/selection.h"
#include "kova/node_chooser/testing/fake_portal.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_host.h"
#include "kova/place_file_move/place.h"
#include "kova/testkit/scoped_env.h"
#include "kova/wire/testing/first_run.h"
#include "kova_test_paths.h"
#include "worker_test_support.h"

namespace file_move_screen_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace c = kova::contracts;
namespace nh = kova::node_host;
namespace wire = kova::wire;
using Show = wire::Event::Show;
using nh::testing::Clock;
using nh::testing::kPatience;
using nh::testing::read_text;
using nh::testing::write_text;

// Polls until the node has no pending job; the screens shown meanwhile.
std::vector<Show> settle(nh::LegacyNode& node) {
  std::vector<Show> shows;
  const auto deadline = Clock::now() + kPatience;
  // The body runs at least once, so screens already queued are collected even when no job is
  // pending.
  do {
    std::vector<wire::Event> events;
    node.poll(events);
    for (wire::Event& event : events) {
      if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(std::move(*show));
    }
    // Tested after the poll, so the events of that last round are already in `shows`. Running out
    // of patience is not reported: the screens seen so far are returned and the caller's own
    // checks have to notice.
    if (node.pending_jobs() == 0) break;
    std::this_thread::sleep_for(2ms);
  } while (Clock::now() < deadline);
  return shows;
}

// The verbs keep the order of the screen, so comparing them with a list also checks the order of
// the buttons.
std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// Gives each test a data folder with two files and drives a node through requests. `last_` holds
// the screen whose actions are pressed next; send() and pick() update it, and tests that talk to
// the node directly set it themselves.
class FileMoveScreens : public nh::testing::WorkerStore {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    fs::create_directories(files());
    write_text(files() / "report.txt", "отчёт");
    write_text(files() / "taken.txt", "taken");
    store_.reset();  // the host opens the file itself
  }

  [[nodiscard]] fs::path files() const { return dir_.path() / "files"; }
  // Its absence is how the tests see that no move is on record; one test also writes it beforehand
  // to plant a record.
  [[nodiscard]] fs::path operation_file() const { return dir_.path() / "external-operation.json"; }

  // Calling this a second time plays a restart on the same data folder. It fills `opening_` but
  // leaves `last_` on the old node's screen, so a test must send a request before it presses
  // anything on the new node.
  void start_node() {
    // The old node goes away before the new host starts, so the two do not have the same data
    // folder in use at once.
    node_.reset();
    nh::SceneHost::Start started = nh::SceneHost::start();
    auto* host = std::get_if<nh::SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    node_ = nh::LegacyNode::assemble(std::move(*host));
    opening_ = settle(*node_);
  }

  // Sends `request` and polls; the last screen shown, if any.
  std::optional<Show> send(wire::Request request, bool expect_accepted = true) {
    const auto answer = node_->send(std::move(request));
    EXPECT_EQ(answer.has_value(), expect_accepted);
    auto shows = settle(*node_);
    // With no new screen `last_` stays as it was, so a later press still refers to the screen
    // shown before.
    if (shows.empty()) return std::nullopt;
    last_ = shows.back();
    return shows.back();
  }

  // Presses the action `verb` of the last screen.
  std::optional<Show> press(std::string_view verb) {
    // The action id and the version both come from `last_`, because an action belongs to one
    // version of a screen. The first action with a matching verb is used.
    for (const wire::Action& action : last_.view.actions) {
      if (action.verb == verb) {
        return send(wire::Request{
            wire::Request::Act{.action = action.id.checked().value(), .version = last_.version}});
      }
    }
    ADD_FAILURE() << "no action " << verb;
    return std::nullopt;
  }

  // Sends the value without polling, so `last_` does not move and the next press still carries the
  // version of the screen already held.
  void fill(const std::string& field, const std::string& value) {
    EXPECT_TRUE(node_->send(wire::Request{
        wire::Request::Fill{.field = *kova::types::FieldId::try_from(field), .value = value}}));
  }

  // Opens the draft and types the two paths.
  void draft(const std::string& source, const std::string& destination) {
    // Leaves `last_` on the draft screen. The order of verbs checked below matters to the tests
    // that press `actions.front()` and expect it to be the check.
    const auto shown = send(wire::Request{wire::Request::FileMove{}});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->view.line.text, "Укажу точное изменение перед перемещением.");
    EXPECT_EQ(verbs(shown->view),
              (std::vector<std::string>{"Проверить", "Выбрать файл", "Выбрать папку назначения"}));
    fill(moves().move_source_field(), source);
    fill(moves().move_destination_field(), destination);
  }

  // Polls until at most `left` jobs are pending (the others held on a
  // worker); the jobs pending then.
  std::size_t poll_down_to(std::size_t left) {
    // The events polled here are thrown away, so a later settle() will not return those screens. A
    // result above `left` means that the time ran out.
    const auto deadline = Clock::now() + kPatience;
    while (node_->pending_jobs() > left && Clock::now() < deadline) {
      std::vector<wire::Event> events;
      node_->poll(events);
      std::this_thread::sleep_for(2ms);
    }
    return node_->pending_jobs();
  }

  // The node's file move place.
  [[nodiscard]] kova::place_file_move::FileMovePlace& moves() const {
    auto* place = dynamic_cast<kova::place_file_move::FileMovePlace*>(
        node_->find_place(kova::place_file_move::kPlaceName));
    // dynamic_cast of a null pointer is null, so a missing place and a place of another type both
    // end here.
    if (place == nullptr) throw std::runtime_error("no file move place");
    return *place;
  }

  // Set up from the base fixture's folder and declared before `node_`, so it is destroyed after
  // the node.
  nh::testing::ScopedDataDir data_{dir_.path()};
  std::unique_ptr<nh::LegacyNode> node_;
  std::vector<Show> opening_;
  Show last_;
};

TEST_F(FileMoveScreens, BadPathsAndATakenDestinationAreRefusedAndNothingIsRecorded) {
  start_node();
  const auto none = send(wire::Request{wire::Request::CheckExternal{}});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->view.line.text, "Нет перемещений для проверки.");

  // The source is relative, which is enough for a refusal although the destination is a good
  // absolute path.
  draft("files/report.txt", (files() / "moved.txt").string());
  // Refused at once: no job is started.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = last_.view.actions.front().id.checked().value(), .version = last_.version}}));
  // The press above goes straight to the node because press() would settle first, and a job that
  // had started and finished would go unseen.
  EXPECT_EQ(node_->pending_jobs(), 0U);
  const auto refused = settle(*node_);
  ASSERT_FALSE(refused.empty());
  last_ = refused.back();
  EXPECT_EQ(last_.view.line.text, "Не переместил файл. Проверьте путь и доступ.");
  EXPECT_EQ(last_.view.line.mark, wire::Mark::Failed);
  // The refused draft stays open with the check as its one action, so the fields can be filled
  // again and checked without a new draft.
  EXPECT_EQ(verbs(last_.view), std::vector<std::string>{"Проверить"});

  fill(moves().move_source_field(), (files() / "report.txt").string());
  fill(moves().move_destination_field(), (files() / "taken.txt").string());
  // Both paths are absolute this time; the destination names a file that SetUp created, and its
  // text must survive.
  const auto taken = press("Проверить");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->view.line.text, "Не переместил файл. Проверьте путь и доступ.");
  EXPECT_FALSE(fs::exists(operation_file()));
  EXPECT_EQ(read_text(files() / "taken.txt"), "taken");
}

TEST_F(FileMoveScreens, PathsOutsideTheRuleAreRefusedBeforeAnyJob) {
  start_node();
  const std::string good = (files() / "report.txt").string();
  struct Case {
    const char* name;
    std::string source;
    std::string destination;
  };
  // Each row has one bad path, and the other is absolute, so the refusal can be traced to the
  // named fault. U+0085 is a control character that UTF-8 encodes as two bytes above 0x7F, so a
  // test for bytes below 0x20 would miss it. The last row is one slash plus 1024 letters, 1025
  // characters in all.
  const Case cases[] = {
      {"an empty source", "", good},
      {"a relative destination", good, "files/moved.txt"},
      {"white space around", " " + good, good + ".moved"},
      {"a \"..\" between slashes", good, dir_.path().string() + "/files/../moved.txt"},
      {"a \"..\" between backslashes", good, dir_.path().string() + "/files\\..\\moved.txt"},
      {"a control character", good, dir_.path().string() + "/moved\u0085.txt"},
      {"1025 characters", good, "/" + std::string(1024, 'a')},
  };
  for (const Case& c : cases) {
    draft(c.source, c.destination);
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
        .action = last_.view.actions.front().id.checked().value(), .version = last_.version}}))
        << c.name;
    // Looked at before settle(), while a job started by the press would still be counted.
    EXPECT_EQ(node_->pending_jobs(), 0U) << c.name;
    const auto shown = settle(*node_);
    ASSERT_FALSE(shown.empty()) << c.name;
    last_ = shown.back();
    EXPECT_EQ(last_.view.line,
              (wire::Line{"Не переместил файл. Проверьте путь и доступ.", wire::Mark::Failed}))
        << c.name;
    // Ends this row's draft so that the next row opens a new one from the start.
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}})) << c.name;
    settle(*node_);
  }
  EXPECT_FALSE(fs::exists(operation_file()));
}

// Holds the scene host's worker until the test lets it go.
class WorkerGate {
 public:
  explicit WorkerGate(nh::LegacyNode& node) {
    // The job captures its own copy of the shared future, so it waits on the shared state and
    // holds no reference to the gate object.
    auto opened = opened_;
    EXPECT_TRUE(node.start_job(nh::JobKind::Projects, nh::Worker::Host,
                               nh::place_job(
                                   [opened](nh::PlaceWork&) {
                                     // Blocks the worker's thread, so later jobs for the host
                                     // worker queue up behind this one. The gate's job itself
                                     // counts as pending until it is opened.
                                     opened.wait();
                                     return 0;
                                   },
                                   [](int) {})));
  }
  WorkerGate(const WorkerGate&) = delete;
  WorkerGate& operator=(const WorkerGate&) = delete;
  // Opening on destruction releases the worker even when a failed ASSERT leaves the test's block
  // early.
  ~WorkerGate() { open(); }
  void open() {
    // A promise can be set once and throws on a second try; the flag lets open() be called by hand
    // and again by the destructor.
    if (!done_) gate_.set_value();
    done_ = true;
  }

 private:
  std::promise<void> gate_;
  // Taken from `gate_`, which must therefore be declared, and so constructed, first.
  std::shared_future<void> opened_ = gate_.get_future().share();
  bool done_ = false;
};

TEST_F(FileMoveScreens, ReadingTheRecordedMoveLeavesACheckUnderWay) {
  // A recorded move the engine does not know.
  write_text(operation_file(), "\"" + c::Uuid::new_v4().to_string() + "\"");
  start_node();
  draft((files() / "report.txt").string(), (files() / "moved.txt").string());
  {
    // Three jobs are pending once both requests below are sent: the gate's own, the check queued
    // behind it, and the read of the recorded move. Getting down to two shows that the read has
    // finished while the check still waits.
    WorkerGate gate(*node_);
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
        .action = last_.view.actions.front().id.checked().value(), .version = last_.version}}));
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::CheckExternal{}}));
    // The read answers on the local-domains reader while the check waits.
    ASSERT_EQ(poll_down_to(2), 2U);
    // Another draft waits for the check that is still under way.
    EXPECT_EQ(node_->send(wire::Request{wire::Request::FileMove{}}),
              nh::Answer(std::unexpected(wire::Refusal::Busy)));
  }
  // The block's end has opened the gate, so the check can now run to its answer.
  const auto shows = settle(*node_);
  ASSERT_FALSE(shows.empty());
  // The last screen is the check's decision, so the read that answered earlier did not end or
  // replace the check.
  EXPECT_EQ(shows.back().view.kind, wire::NodeView::Kind::Decision);
}

TEST_F(FileMoveScreens, TheConfirmedMoveIsCarriedOutOnTheSceneHostsWorker) {
  start_node();
  const fs::path moved = files() / "moved.txt";
  draft((files() / "report.txt").string(), moved.string());
  ASSERT_TRUE(press("Проверить"));
  {
    // The gate is taken after the check has answered, so of the two steps only the confirmed move
    // is held back.
    WorkerGate gate(*node_);
    const auto confirm = last_.view.actions.front();
    ASSERT_EQ(confirm.verb, "Переместить");
    ASSERT_TRUE(node_->send(wire::Request{
        wire::Request::Act{.action = confirm.id.checked().value(), .version = last_.version}}));
    // The local-domains reader answers while the held worker keeps the move.
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::CheckExternal{}}));
    // The two left are the gate's job and the move. The destination is still absent, which shows
    // that the move was not carried out on some other thread.
    ASSERT_EQ(poll_down_to(2), 2U);
    EXPECT_FALSE(fs::exists(moved));
  }
  const auto shows = settle(*node_);
  ASSERT_FALSE(shows.empty());
  EXPECT_EQ(shows.back().view.line, (wire::Line{"Переместил файл.", wire::Mark::Done}));
  // The text is compared as well, so the file must arrive whole and not merely exist under the new
  // name.
  EXPECT_EQ(read_text(moved), "отчёт");
}

TEST_F(FileMoveScreens, ACheckedMoveIsRecordedAwaitsConfirmationAndSurvivesARestart) {
  start_node();
  const std::string source = (files() / "report.txt").string();
  const std::string destination = (files() / "moved.txt").string();
  draft(source, destination);
  const auto decision = press("Проверить");
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(decision->view.line.text, "Перемещу только этот файл после подтверждения.");
  ASSERT_TRUE(decision->view.body);
  EXPECT_EQ(std::get<kova::types::Change>(decision->view.body->v),
            (kova::types::Change{.before = source, .after = destination, .note = std::nullopt}));
  EXPECT_EQ(verbs(decision->view), (std::vector<std::string>{"Переместить", "Отменить"}));

  // The file names the operation, derived from the move's intent.
  const std::string recorded = read_text(operation_file());
  // A canonical UUID has 36 characters and the file wraps it in two quotes, which makes 38;
  // substr(1, 36) takes the part between them.
  ASSERT_EQ(recorded.size(), 38U);
  const auto operation = c::Uuid::parse_canonical(recorded.substr(1, 36));
  ASSERT_TRUE(operation);
  {
    // Opens the store a second time, apart from the running node, to see what was really recorded.
    // The block closes this store and its engine before the restart below.
    auto store = kova::store::admission::open(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(store);
    nh::HostEffects effects = nh::HostEffects::create(*store);
    nh::HostEngineRuntime runtime;
    const kova::engine::OperationEngine engine(effects.store(), effects, effects, runtime,
                                               nh::host_core::services());
    const auto status = engine.operation_status(kova::engine::ByOperation{*operation});
    // In order: the query succeeded, it found an operation, and that operation is pending. Each
    // step must hold before the next dereference.
    ASSERT_TRUE(status && *status && (*status)->is_pending());
    // A version 5 UUID is computed from a namespace and a name, so the same intent id and
    // "operation" give the same id each time and the recorded one can be recomputed here.
    EXPECT_EQ(c::Uuid::new_v5((*status)->intent_id(), "operation"), *operation);
  }

  // After a restart the opening looks at the recorded move, which can only
  // be cancelled.
  start_node();
  ASSERT_FALSE(opening_.empty());
  EXPECT_EQ(opening_.back().view.line.text,
            "Перемещение ждёт решения. Можно отменить; заново не запускаю.");
  // Also needed for the press below: it brings `last_` to a screen of the new node, since the
  // restart left it on the old node's decision.
  const auto waiting = send(wire::Request{wire::Request::CheckExternal{}});
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(waiting->view.line.text,
            "Перемещение ждёт решения. Можно отменить; заново не запускаю.");
  EXPECT_EQ(verbs(waiting->view), std::vector<std::string>{"Отменить"});
  EXPECT_FALSE(node_->send(wire::Request{wire::Request::FileMove{}}));  // busy while it waits

  const auto cancelled = press("Отменить");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->view.line.text, "Отменил перемещение.");
  // Cancelling leaves the source in place with its text, and the destination is not created.
  EXPECT_EQ(read_text(files() / "report.txt"), "отчёт");
  EXPECT_FALSE(fs::exists(files() / "moved.txt"));
}

TEST_F(FileMoveScreens, AStopDuringTheCheckCancelsTheMoveWhenTheCheckAnswers) {
  start_node();
  draft((files() / "report.txt").string(), (files() / "moved.txt").string());
  // Sent without polling in between, so the stop reaches the node before the test has taken in any
  // answer from the check.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = last_.view.actions.front().id.checked().value(), .version = last_.version}}));
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  const auto shows = settle(*node_);
  ASSERT_FALSE(shows.empty());
  // Neither request was polled for, so this one settle() returns the progress screen first and the
  // cancellation last.
  EXPECT_EQ(shows.front().view.line.text, "Проверяю файл…");
  EXPECT_EQ(shows.back().view.line.text, "Отменил перемещение.");
  EXPECT_FALSE(fs::exists(operation_file()));
}

// The draft's picks through the node's chooser, which asks the fake desktop
// portal on a private bus.
class FileMovePicks : public FileMoveScreens {
 protected:
  void SetUp() override {
    // Checked before the base set-up, so a portal that did not come up ends the test before any
    // files are prepared.
    ASSERT_TRUE(portal_.ready());
    FileMoveScreens::SetUp();
  }
  // Presses `verb` on the last screen and polls until the next one; the
  // chooser's end is no pending job of the node.
  std::optional<Show> pick(std::string_view verb) {
    for (const wire::Action& action : last_.view.actions) {
      if (action.verb != verb) continue;
      EXPECT_TRUE(node_->send(wire::Request{
          wire::Request::Act{.action = action.id.checked().value(), .version = last_.version}}));
      const auto deadline = Clock::now() + kPatience;
      // settle() returns as soon as no job is pending, and an open chooser is not a job, so one
      // call may come back empty. The loop repeats it until a screen arrives or the time runs out.
      while (Clock::now() < deadline) {
        const std::vector<Show> shows = settle(*node_);
        if (!shows.empty()) {
          last_ = shows.back();
          return last_;
        }
        std::this_thread::sleep_for(5ms);
      }
      return std::nullopt;
    }
    ADD_FAILURE() << "no action " << verb;
    return std::nullopt;
  }
  // Gives the source first and the destination second. A screen without exactly two fields yields
  // two empty strings, the same as an empty draft.
  static std::pair<std::string, std::string> paths(const Show& shown) {
    if (!shown.view.body) return {};
    const auto* fields = std::get_if<std::vector<kova::types::Field>>(&shown.view.body->v);
    if (fields == nullptr || fields->size() != 2) return {};
    return {(*fields)[0].value, (*fields)[1].value};
  }

  // Must stay above `bus_`, whose initializer asks the portal for its address.
  kova::node_host::chooser::testing::FakePortal portal_{KOVA_FAKE_FILE_PORTAL};
  kova::testkit::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", portal_.address()};
};

TEST_F(FileMovePicks, APickedFileAndFolderFillTheDraft) {
  namespace chooser = kova::node_host::chooser;
  start_node();
  fs::create_directories(files() / "архив");
  const std::string source = (files() / "report.txt").string();
  const std::string folder = (files() / "архив").string();
  draft("", "");
  struct Case {
    const char* name;
    const char* verb;
    std::string answer;
    std::string_view line;
    std::pair<std::string, std::string> paths;  // the draft's after the pick
    const char* call;                           // what the portal was asked
  };
  // The rows run in order on one draft, so each row's expected paths build on the one before. The
  // second answer is "архив" percent-encoded, two UTF-8 bytes per letter (%D0%B0 is "а"), and the
  // source's file name is added to the decoded folder. The cancelled and failed rows must leave
  // both paths alone. In the expected call the first number is 1 for a folder and 0 for a file.
  const Case cases[] = {
      {"a file chosen",
       "Выбрать файл",
       "chosen file://" + source,
       chooser::kChosenLine,
       {source, ""},
       "Выбрать файл\t0\t0\n"},
      {"a folder chosen: the file's name joins it",
       "Выбрать папку назначения",
       "chosen file://" + (files() / "%D0%B0%D1%80%D1%85%D0%B8%D0%B2").string(),
       chooser::kChosenLine,
       {source, folder + "/report.txt"},
       "Выбрать папку назначения\t1\t0\n"},
      {"cancelled",
       "Выбрать файл",
       "cancelled",
       chooser::kCancelledLine,
       {source, folder + "/report.txt"},
       "Выбрать файл\t0\t0\n"},
      {"failed",
       "Выбрать папку назначения",
       "failed",
       chooser::kFailedLine,
       {source, folder + "/report.txt"},
       "Выбрать папку назначения\t1\t0\n"},
  };
  for (const Case& c : cases) {
    // The answer is set before the pick asks for it, and earlier calls are dropped so that calls()
    // holds this row's request alone.
    portal_.answer(c.answer);
    portal_.forget_calls();
    const auto shown = pick(c.verb);
    ASSERT_TRUE(shown) << c.name;
    EXPECT_EQ(shown->view.name, "Перемещение файла") << c.name;
    EXPECT_EQ(shown->view.line.text, c.line) << c.name;
    EXPECT_EQ(paths(*shown), c.paths) << c.name;
    EXPECT_EQ(portal_.calls(), c.call) << c.name;
  }
  // The picked paths are what the check takes.
  const auto decision = press("Проверить");
  ASSERT_TRUE(decision);
  ASSERT_TRUE(decision->view.body);
  const auto& change = std::get<kova::types::Change>(decision->view.body->v);
  EXPECT_EQ(change.before, source);
  EXPECT_EQ(change.after, folder + "/report.txt");
}

TEST_F(FileMovePicks, AStopWhileTheChooserIsOpenEndsItAndShowsTheDraftAgain) {
  start_node();
  draft("/home/u/a.txt", "");
  // Looks the chooser up afresh on each call, so it gives the process id while one is open and -1
  // once it has ended.
  const auto pid_of = [this] { return kova::node_host::chooser::node_selection(*node_)->pid(); };
  // Pressed by hand because pick() would wait for a next screen, and here the chooser has to stay
  // open.
  for (const wire::Action& action : last_.view.actions) {
    if (action.verb == "Выбрать файл") {
      EXPECT_TRUE(node_->send(wire::Request{
          wire::Request::Act{.action = action.id.checked().value(), .version = last_.version}}));
    }
  }
  const auto deadline = Clock::now() + kPatience;
  // The portal's record of the call is the sign that the chooser is up; settle() keeps the node
  // polled meanwhile.
  while (portal_.calls().empty() && Clock::now() < deadline) {
    (void)settle(*node_);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(portal_.calls(), "Выбрать файл\t0\t0\n");
  const pid_t pid = pid_of();
  // kill() treats 0 and negative ids as groups of processes, so the probe below makes sense only
  // for a positive id.
  ASSERT_GT(pid, 0);
  // Another pick while it is open is stale.
  EXPECT_EQ(node_->send(wire::Request{wire::Request::Act{
                .action = last_.view.actions[2].id.checked().value(), .version = last_.version}}),
            (nh::Answer{std::unexpected(wire::Refusal::Stale)}));

  const auto stopped = send(wire::Request{wire::Request::Stop{}});
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->view.name, "Перемещение файла");
  EXPECT_EQ(stopped->view.line.text, kova::node_host::chooser::kCancelledLine);
  // The typed source is kept: the first stop ends the chooser and not the draft.
  EXPECT_EQ(paths(*stopped), (std::pair<std::string, std::string>{"/home/u/a.txt", ""}));
  errno = 0;
  // Signal 0 delivers nothing and just tests whether the process exists. An exited child that
  // nobody has waited for still exists, so ESRCH shows that it was reaped too.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(pid_of(), -1);
  // The draft stays: the next stop ends it as before.
  const auto ended = send(wire::Request{wire::Request::Stop{}});
  ASSERT_TRUE(ended);
  // With no chooser open, the same request now cancels the move itself.
  EXPECT_EQ(ended->view.line.text, "Отменил перемещение.");
}

}  // namespace file_move_screen_test
