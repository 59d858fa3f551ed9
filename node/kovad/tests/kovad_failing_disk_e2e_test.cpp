// kovad on a disk that stops taking the store's writes while it runs: each
// request that would write answers that it may not have been stored, the
// diagnostics log records every failed commit with its error, and once the
// commits have kept failing standard error and the replies name the disk.
// Reads go on; once the disk takes writes again so does kovad, and nothing
// it acknowledged is lost or doubled.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/testing/fault_disk.h"
#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing::failing_disk {
namespace {

namespace fs = std::filesystem;
namespace fault_disk = ::kova::sql::testing::fault_disk;
using namespace std::chrono_literals;

const std::string kKovadFaultDisk = KOVAD_FAULT_DISK;
constexpr std::string_view kDiskLine = "Диск не принимает записи.";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

std::optional<wire::Event> event_of(const std::string& frame) {
  auto message = wire::parse_node_message(frame);
  if (!message) return std::nullopt;
  auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
  if (event == nullptr) return std::nullopt;
  return event->event;
}

// The next screen on `client` that is not still loading, within 30 s; the
// frames passed over are appended to `seen` when given.
std::optional<wire::Event::Show> next_reply(Client& client, std::string* seen = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string frame = client.next(10s);
    if (seen != nullptr) *seen += frame.substr(0, 300) + "\n";
    if (frame.empty() || frame == "<end of stream>") return std::nullopt;
    auto event = event_of(frame);
    if (!event) continue;
    auto* show = std::get_if<wire::Event::Show>(&event->v);
    if (show != nullptr && show->view.line.mark != wire::Mark::Loading) return *show;
  }
  return std::nullopt;
}

// How many current tasks of the store bear each title.
std::map<std::string, int> titles(const fs::path& store) {
  std::map<std::string, int> seen;
  auto db = sql::Connection::open(store.string());
  if (!db) return seen;
  auto s = db->prepare(
      "SELECT json_extract(v.projection_json, '$.title') FROM task_current AS c "
      "JOIN task_versions AS v USING (task_id, task_revision)");
  if (!s) return seen;
  while (s->step().value_or(false)) ++seen[s->column_text(0).value_or("")];
  return seen;
}

class KovadFailingDisk : public DaemonTest {
 protected:
  void SetUp() override { past_first_run(); }

  // Starts kovad on the fault disk, which fails every write of the store
  // while `fails` exists, its standard error into `errors`.
  void start_on_fault_disk(const fs::path& fails, const fs::path& errors) {
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    start(kKovadFaultDisk, {"KOVA_TEST_DISK_FAULT=fail-while:" + fails.string(),
                            "KOVA_TEST_DISK_STORE=" + fs::weakly_canonical(store_path()).string()});
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
};

TEST_F(KovadFailingDisk, IsNamedWhileReadsGoOnAndNothingAcknowledgedIsLostOrDoubled) {
  const fs::path fails = temp_.path() / "disk-fails";
  const fs::path errors = temp_.path() / "kovad.stderr";
  ASSERT_NO_FATAL_FAILURE(start_on_fault_disk(fails, errors));
  Client client = live(0);
  std::uint64_t request = 10;
  std::string seen;
  const auto ask = [&](const std::string& text) {
    client.send(++request, say(text));
    return next_reply(client, &seen);
  };

  const auto stored = ask("создай задачу купить хлеб на сегодня");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->view.line.text, "Записал.");

  std::ofstream(fails).close();
  std::vector<wire::Line> lines;
  for (const char* title : {"купить молоко", "купить сыр", "купить чай", "купить мёд"}) {
    const auto reply = ask(std::string("создай задачу ") + title + " на сегодня");
    ASSERT_TRUE(reply) << title << "\n" << seen;
    lines.push_back(reply->view.line);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].text);
    EXPECT_TRUE(lines[i].mark == wire::Mark::Unknown || lines[i].mark == wire::Mark::Failed);
    EXPECT_NE(lines[i].text, "Записал.");
    EXPECT_TRUE(lines[i].text.ends_with("Не знаю, записалось ли. Проверю по дню."));
  }
  // From the third refused commit on the reply names the disk.
  EXPECT_TRUE(lines[2].text.starts_with(kDiskLine));
  EXPECT_TRUE(lines[3].text.starts_with(kDiskLine));

  // Reads go on: today, the day of the task stored before, shows it.
  seen.clear();
  client.send(++request, wire::Request{wire::Request::Open{.place = wire::Place::Day}});
  bool bread = false;
  for (int i = 0; i < 5 && !bread; ++i) {
    const auto day = next_reply(client, &seen);
    ASSERT_TRUE(day) << seen;
    if (!day->view.column) continue;
    for (const types::Row& row : day->view.column->rows)
      bread = bread || row.title == "купить хлеб";
  }
  EXPECT_TRUE(bread);

  fs::remove(fails);
  const auto again = ask("создай задачу купить соль на сегодня");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->view.line.text, "Записал.");
  EXPECT_EQ(quit_daemon(), 0);

  const std::string said = read_all(errors);
  EXPECT_EQ(count_of(said, "kovad: the disk of the data folder " + data_dir().string() +
                               " takes no writes; nothing new is stored\n"),
            1U)
      << said;
  EXPECT_EQ(count_of(said, "kovad: the disk of the data folder " + data_dir().string() +
                               " takes writes again\n"),
            1U)
      << said;
  const std::string log = read_all(data_dir() / "diag" / "events.jsonl");
  EXPECT_GE(count_of(log, R"("event":"store.commit_failed","error":"io","code":778)"), 4U) << log;

  const auto tasks = titles(store_path());
  EXPECT_EQ(tasks.count("купить хлеб") ? tasks.at("купить хлеб") : 0, 1);
  EXPECT_EQ(tasks.count("купить соль") ? tasks.at("купить соль") : 0, 1);
  for (const char* title : {"купить молоко", "купить сыр", "купить чай", "купить мёд"}) {
    EXPECT_LE(tasks.count(title) ? tasks.at(title) : 0, 1) << title;
  }
}

// The points of a fault disk's log.
std::vector<fault_disk::Point> log_points(const fs::path& log) {
  return fault_disk::read_log(log.string());
}

// A point as the log wrote it.
std::string line_of(const fault_disk::Point& point) {
  return std::to_string(point.at) + " " + point.operation + " " + point.file;
}

// Copies the regular files under `from` to `to`, which is emptied first.
void copy_folder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), target);
    }
  }
}

// The crash and failing-disk sweep of the start and of the typed road: a
// data folder whose store holds one acknowledged task; at each point of a
// start that takes a second typed task and quits (every write, truncation,
// sync and removal of the store's files), kovad is killed there, or the
// disk fails from there on. The next start, on a sound disk, opens the
// store; the task acknowledged before is there once, the second once when
// it was acknowledged and at most once when it was not. It starts kovad
// twice per point and kind (minutes in all): KOVA_FAULT_SWEEP=1 runs it,
// KOVA_FULL_FAULT_SWEEP=1 at every point rather than at the last of each
// run of one operation on one file; KOVA_FAULT_SWEEP_TABLE=1 prints the
// table.
class KovadFaultSweep : public KovadFailingDisk {
 protected:
  // Starts kovad on the fault disk with `env`; whether its door opened.
  bool begin(std::vector<std::string> env) {
    daemon_ = std::make_unique<DaemonProcess>(kKovadFaultDisk, data_dir(), std::move(env));
    auto found = daemon_->wait_for_door(door_path(), kStartWait);
    if (found) door_ = *found;
    return found.has_value();
  }
  // Asks a kovad still running to quit, and kills it when it does not.
  void end() {
    if (!daemon_->wait_exit(std::chrono::milliseconds(0))) {
      Client client(door_.address);
      client.send(1, hello(door_.token));
      client.next(5s);
      client.send(2, quit());
      client.next(5s);
      if (!daemon_->wait_exit()) daemon_->kill();
    }
  }
};

TEST_F(KovadFaultSweep, NothingAcknowledgedIsLostOrDoubledByACrashOrAFailingDiskAtAnyPoint) {
  if (std::getenv("KOVA_FAULT_SWEEP") == nullptr) {
    GTEST_SKIP() << "the sweep starts kovad twice at each of about a hundred points, which takes "
                    "minutes; KOVA_FAULT_SWEEP=1 runs it";
  }
  const std::string first = "купить хлеб";
  const std::string second = "купить молоко";
  const auto ask = [&](Client& client, const std::string& title) {
    client.send(21, say("создай задачу " + title + " на сегодня"));
    const auto reply = next_reply(client);
    return reply && reply->view.line.text == "Записал.";
  };

  ASSERT_TRUE(wire::testing::mark_briefs_given_on(data_dir(), wire::testing::local_date_in({})));
  ASSERT_TRUE(begin({}));
  {
    Client client = live(0);
    ASSERT_TRUE(ask(client, first));
  }
  end();
  const fs::path model = temp_.path() / "model";
  copy_folder(data_dir(), model);

  const fs::path log = temp_.path() / "points.log";
  const std::string store = "KOVA_TEST_DISK_STORE=" + fs::weakly_canonical(store_path()).string();
  ASSERT_TRUE(begin({"KOVA_TEST_DISK_LOG=" + log.string(), store}));
  const std::size_t started = log_points(log).size();
  {
    Client client = live(0);
    ASSERT_TRUE(ask(client, second));
  }
  const std::size_t answered = log_points(log).size();
  end();
  const std::vector<fault_disk::Point> points = log_points(log);
  copy_folder(model, data_dir());
  ASSERT_GT(points.size(), answered);

  const std::vector<fault_disk::Point> chosen = fault_disk::points_to_strike(points);
  const bool print = std::getenv("KOVA_FAULT_SWEEP_TABLE") != nullptr;
  if (print) {
    std::cout << "start points 1-" << started << ", typed task " << started + 1 << "-" << answered
              << ", quit " << answered + 1 << "-" << points.size() << "\n"
              << "point\toperation file\tfault\tstarted\tacknowledged\treopened\t" << first << "\t"
              << second << "\n";
  }
  for (const fault_disk::Point& point : chosen) {
    const std::uint64_t at = point.at;
    for (const char* fault : {"crash", "fail"}) {
      copy_folder(model, data_dir());
      const bool up =
          begin({"KOVA_TEST_DISK_FAULT=" + std::string(fault) + ":" + std::to_string(at), store});
      bool acknowledged = false;
      if (up) {
        Client client = live(0);
        acknowledged = ask(client, second);
      }
      end();
      const bool reopened = begin({});
      if (reopened) end();
      const auto tasks = titles(store_path());
      const int firsts = tasks.count(first) != 0 ? tasks.at(first) : 0;
      const int seconds = tasks.count(second) != 0 ? tasks.at(second) : 0;
      const std::string name = std::string(fault) + " at " + line_of(point);
      EXPECT_TRUE(reopened) << name;
      EXPECT_EQ(firsts, 1) << name;
      if (acknowledged) {
        EXPECT_EQ(seconds, 1) << name;
      } else {
        EXPECT_LE(seconds, 1) << name;
      }
      if (print) {
        std::cout << line_of(point) << "\t" << fault << "\t" << (up ? "yes" : "no") << "\t"
                  << (acknowledged ? "yes" : "no") << "\t" << (reopened ? "yes" : "NO") << "\t"
                  << firsts << "\t" << seconds << std::endl;
      }
    }
  }
}

// The first start on a fresh data folder makes the store: at each of its
// points (every write, truncation, sync and removal of the store's files up
// to the door) kovad is killed there, or the disk fails from there on; the
// next start, on a sound disk, makes or opens a sound store and serves it.
// Run as the sweep above.
TEST_F(KovadFaultSweep, AFirstStartReopensAfterACrashOrAFailingDiskAtAnyPoint) {
  if (std::getenv("KOVA_FAULT_SWEEP") == nullptr) {
    GTEST_SKIP() << "the sweep starts kovad twice at each of its points, which takes minutes; "
                    "KOVA_FAULT_SWEEP=1 runs it";
  }
  const auto migrations = [&] {
    auto db = sql::Connection::open(store_path().string());
    if (!db) return std::int64_t{-1};
    auto s = db->prepare("SELECT count(*) FROM schema_migrations");
    if (!s || !s->step_row()) return std::int64_t{-1};
    return s->column_int64(0).value_or(-1);
  };
  ASSERT_TRUE(wire::testing::mark_briefs_given_on(data_dir(), wire::testing::local_date_in({})));
  const fs::path model = temp_.path() / "model";
  copy_folder(data_dir(), model);
  const fs::path log = temp_.path() / "points.log";
  const std::string store = "KOVA_TEST_DISK_STORE=" + fs::weakly_canonical(store_path()).string();
  ASSERT_TRUE(begin({"KOVA_TEST_DISK_LOG=" + log.string(), store}));
  const std::vector<fault_disk::Point> points = log_points(log);
  end();
  ASSERT_FALSE(points.empty());

  const std::vector<fault_disk::Point> chosen = fault_disk::points_to_strike(points);
  const bool print = std::getenv("KOVA_FAULT_SWEEP_TABLE") != nullptr;
  if (print) {
    std::cout << "start points 1-" << points.size() << "\n"
              << "point\toperation file\tfault\tstarted\treopened\tmigrations\n";
  }
  for (const fault_disk::Point& point : chosen) {
    const std::uint64_t at = point.at;
    for (const char* fault : {"crash", "fail"}) {
      copy_folder(model, data_dir());
      const bool up =
          begin({"KOVA_TEST_DISK_FAULT=" + std::string(fault) + ":" + std::to_string(at), store});
      end();
      const bool reopened = begin({});
      if (reopened) end();
      const std::int64_t count = migrations();
      const std::string name = std::string(fault) + " at " + line_of(point);
      EXPECT_TRUE(reopened) << name;
      EXPECT_EQ(count, 35) << name;
      if (print) {
        std::cout << line_of(point) << "\t" << fault << "\t" << (up ? "yes" : "no") << "\t"
                  << (reopened ? "yes" : "NO") << "\t" << count << std::endl;
      }
    }
  }
}

}  // namespace
}  // namespace kova::daemon::testing::failing_disk
