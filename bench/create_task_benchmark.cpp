// The first typed request, "создай задачу <title> на завтра", on a store that
// already holds 10,000 tasks spread over 300 earlier days:
//
// - BM_TypedCreateTaskEndToEnd: a client sends the "say" request (origin
//   typed) over the real socket to a daemon whose node is the real
//   LegacyNode, and waits for the "show" event with the line "Записал.". The
//   daemon runs in this process on a thread of its own, on a temporary data
//   folder with the first-run permissions marked as done. Besides the whole
//   round trip it reports the time to the "accepted" reply.
// - BM_CreateTaskJob: the worker's share, `run_create_task_job` from start
//   to result, on a store seeded the same way. Beside it, untimed, the day
//   read back as a dispatch reads it.
// - BM_CreateTaskJobOnAFullDay: the same job on a day that already holds
//   0, 333 or 1000 tasks.
// - BM_KovadTypedCreateTask: the typed round trip to the real kovad program
//   over its socket, on stores of 1,000, 10,000 and 100,000 ended task
//   operations, the first sent as soon as kovad has greeted ("first_ms")
//   and the others once its start-up work is over; BM_KovadTypedBirthdayTask
//   the same for a birthday, after which the core pack's skill proposes a
//   task of its own.
// - BM_DispatchCreateTaskOnADay: the create road with the day read back on
//   a day of 3, 33 or 333 tasks, on a copy of the seeded store.
//
// Every one takes the road as kovad takes it: the core skill pack is
// admitted (from the build's pack folder here, from beside the program in
// kovad), so the after-task skills read what they are given.
//
// The seeded store is built through the real creation road
// (`dispatch_create_task` on the store file) into a template folder kept
// beside the program, and each benchmark runs on a fresh copy of it. All
// measured tasks go to one day (tomorrow) that holds none of the seeded ones.
//
// The daemon pumps its node on a timer, so a request that arrives in step
// with the pump would always wait a whole pause; each round trip therefore
// starts after a random untimed pause, as a person typing would.
//
// Targets: worker share p50 under 10 ms; end to end p50 under 100 ms and p99
// under 200 ms, in kovad at 100,000 tasks as well, where the p50 is within
// 1.5 times the p50 at 1,000, and the first request within twice that p50;
// the dispatch on a day of 333 tasks within 1.3 times the one on a day of 3.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_daemon.h"
#include "bench_folder.h"
#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/daemon/daemon.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/open_node.h"
#include "kova/node_skills/pack.h"
#include "kova/places/install_places.h"
#include "kova/store/admission.h"
#include "kova/types/origin.h"
#include "kova/wire/envelope.h"
#include "kova/wire/message.h"
#include "kova/wire/testing/daemon_client.h"
#include "kova_test_paths.h"
#include "seeded_store.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The smoke run (bench_smoke.h) seeds 30 tasks into a folder of its own.
const int kSeededTasks = kova::bench::sized(10'000, 30);
constexpr int kSeededDays = 300;
const int kRoundTrips = kova::bench::sized(200, 2);
const int kJobs = kova::bench::sized(200, 2);
constexpr std::string_view kDoneLine = "Записал.";

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using kova::bench::Folder;
using kova::bench::fresh_folder;
using kova::bench::use_data_folder;

std::string canonical_millis(std::int64_t unix_millis) {
  return kova::contracts::format_timestamp(
      *kova::contracts::Timestamp::from_unix_millis(unix_millis),
      kova::contracts::TimestampForm::Millis);
}

std::int64_t now_unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A title no other task of the run has: "купить хлеб" and a made-up word
// spelling `n` in syllables (digits could be read as a time).
std::string unique_title(std::string_view stem, int n) {
  static constexpr const char* kSyllables[] = {"ба", "ве", "ги", "до", "жу", "зо", "ка", "ле",
                                               "ми", "но", "пу", "ро", "са", "ту", "фи", "ше"};
  std::string word;
  do {
    word += kSyllables[n % 16];
    n /= 16;
  } while (n > 0);
  return std::string(stem) + " " + word;
}

// A new task titled `stem` with the run's `n`-th word on `day`, submitted now.
kova::node_host::CreateTaskRequest day_request(const std::string& day, std::string_view stem,
                                               int n) {
  return kova::node_host::CreateTaskRequest{
      .intent_id = kova::contracts::Uuid::new_v4().to_string(),
      .title = unique_title(stem, n),
      .day_id = day,
      .submitted_at = canonical_millis(now_unix_millis()),
      .due_at = std::nullopt,
      .project_id = std::nullopt,
      .recurrence = std::nullopt,
  };
}

// Puts `held` tasks on `day` through the create road; false when one fails.
bool fill_day(kova::store::SqliteStore& store, const std::string& day, std::string_view stem,
              int& n, int held, kova::types::OperationOrigin origin) {
  for (int i = 0; i < held; ++i) {
    if (!kova::node_host::dispatch_create_task(store, day_request(day, stem, n++), origin)) {
      return false;
    }
  }
  return true;
}

// The store file with 10,000 tasks in a template folder that each run
// copies. Seeding through the engine takes a minute or more (each creation
// costs more as the store grows), so the template is kept beside the program
// ("<program>.seed") and built again only when the program is newer than it:
// a rebuild, and with it any change of the store's layout, seeds afresh. The
// smoke run's small seed goes to a temporary folder and is not kept.
class SeededTemplate {
 public:
  static SeededTemplate& get() {
    static SeededTemplate seeded;
    return seeded;
  }

  [[nodiscard]] bool ready() const { return ready_; }
  // Seconds the seeding took in this run; 0 when a kept template was used.
  [[nodiscard]] double seconds() const { return seconds_; }

  // A new data folder holding a copy of the seeded store; null on failure.
  [[nodiscard]] Folder copy() const {
    Folder folder = fresh_folder();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
      if (!entry.path().filename().string().starts_with(kStore)) continue;
      fs::copy_file(entry.path(), folder->path() / entry.path().filename(), error);
      if (error) return nullptr;
    }
    return error ? nullptr : std::move(folder);
  }

  SeededTemplate(const SeededTemplate&) = delete;
  SeededTemplate& operator=(const SeededTemplate&) = delete;

 private:
  static constexpr std::string_view kStore = kova::node_host::host_runtime::kStoreFileName;
  static constexpr const char* kSeededMarker = "seeded";

  SeededTemplate() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error && !kova::bench::smoke_run()) {
      folder_ = program.parent_path() / (program.filename().string() + ".seed");
      const auto seeded_at = fs::last_write_time(folder_ / kSeededMarker, error);
      if (!error && seeded_at > fs::last_write_time(program, error) && !error) {
        ready_ = true;
        return;
      }
      fs::remove_all(folder_, error);
      fs::create_directories(folder_, error);
      if (error) return;
    } else {
      temporary_ = fresh_folder();
      folder_ = temporary_->path();
    }
    if (seed()) {
      std::ofstream(folder_ / kSeededMarker) << kSeededTasks << "\n";
      ready_ = true;
    }
  }

  bool seed() {
    use_data_folder(folder_);
    (void)kova::node_host::host_core::services();
    const auto start = Clock::now();
    double first_block = 0;
    {
      auto store = kova::store::admission::open((folder_ / kStore).string());
      if (!store) return false;
      const auto first_day = kova::contracts::CivilDate::from_ymd(2025, 1, 1)->days_since_epoch();
      // 2025-01-01T09:00:00Z, one second further for each task.
      constexpr std::int64_t kFirstSubmission = 1'735'722'000'000;
      auto block = Clock::now();
      for (int i = 0; i < kSeededTasks; ++i) {
        if (i == 1000) first_block = millis_since(block) / 1000;
        if (i == kSeededTasks - 1000) block = Clock::now();
        const auto day =
            kova::contracts::CivilDate::from_days_since_epoch(first_day + i % kSeededDays);
        const kova::node_host::CreateTaskRequest request{
            .intent_id = kova::contracts::Uuid::new_v4().to_string(),
            .title = unique_title("разобрать почту", i),
            .day_id = kova::contracts::format_date(*day),
            .submitted_at = canonical_millis(kFirstSubmission + i * 1000LL),
            .due_at = std::nullopt,
            .project_id = std::nullopt,
            .recurrence = std::nullopt,
        };
        if (!kova::node_host::dispatch_create_task(*store, request,
                                                   kova::types::OperationOrigin::spoken())) {
          std::fprintf(stderr, "seeding failed at task %d\n", i);
          return false;
        }
      }
      std::fprintf(stderr, "seeding: %.1f ms per task for the first 1000, %.1f ms for the last\n",
                   first_block, millis_since(block) / 1000);
    }  // the store closes here: its file is whole before it is copied
    seconds_ = millis_since(start) / 1000.0;
    std::fprintf(stderr, "seeded %d tasks in %.1f s into %s\n", kSeededTasks, seconds_,
                 folder_.c_str());
    return true;
  }

  Folder temporary_;  // the smoke run's seed, not kept
  fs::path folder_;
  double seconds_ = 0;
  bool ready_ = false;
};

using kova::wire::testing::Client;

// The message a frame's envelope carries; none for an unreadable frame.
std::optional<kova::wire::NodeMessage> message_of(const std::string& frame) {
  auto envelope = kova::wire::parse_node_envelope(frame);
  if (!envelope) return std::nullopt;
  return std::move(envelope->body);
}

// The real daemon with the real node on a copy of the seeded store, on a
// thread of this process; stopped with "quit" when it goes.
class LiveDaemon {
 public:
  // REQUIRES: `folder` is not null.
  explicit LiveDaemon(Folder folder)
      : folder_(past_first_run(std::move(folder))),
        daemon_(folder_->path(),
                kova::daemon::NodeProgram{
                    .open = kova::places::open_node,
                    .start_relay = {},
                    .shutdown_final_asr = {},
                    .shutdown_resident_speech = {},
                },
                std::chrono::seconds(30)) {}

  [[nodiscard]] bool running() const { return daemon_.running(); }

  // A greeted connection, resumed for live events when `live`.
  std::unique_ptr<Client> client(bool live) {
    auto socket = daemon_.greeted(std::chrono::seconds(10));
    if (socket && live) socket->send(2, kova::wire::testing::resume(UINT64_MAX));
    return socket;
  }

 private:
  // The daemon opens on its home screen rather than the setup screen.
  static Folder past_first_run(Folder folder) {
    (void)kova::wire::testing::mark_past_first_run(folder->path());
    return folder;
  }

  Folder folder_;  // outlives the daemon
  kova::bench::InProcessDaemon daemon_;
};

// Reads and drops frames until none has come for `quiet`.
void drain(Client& client, std::chrono::milliseconds quiet) {
  while (client.payload(quiet)) {
  }
}

void report_percentiles(benchmark::State& state, const char* name,
                        const std::vector<double>& millis) {
  if (millis.empty()) return;
  const kova::bench::Percentiles at = kova::bench::percentiles(millis);
  state.counters[std::string(name) + "_p50_ms"] = at.p50;
  state.counters[std::string(name) + "_p99_ms"] = at.p99;
}

// One typed creation of a task titled `title` through `client` (a greeted
// connection resumed for live events) under request `id`: the time from the
// "say" request to the "show" of "Записал." naming the new task, and to its
// "accepted" reply; an error text when it did not come within 10 s.
struct CreateTimes {
  double whole = 0;
  std::optional<double> accepted;
};
std::expected<CreateTimes, const char*> typed_create(Client& client, const std::string& title,
                                                     std::uint64_t id) {
  const std::string frame = kova::wire::testing::frame_bytes(kova::wire::testing::envelope(
      id, kova::wire::testing::say("создай задачу " + title + " на завтра")));
  const auto start = Clock::now();
  client.send_raw(frame);
  const auto deadline = start + std::chrono::seconds(10);
  CreateTimes times;
  for (;;) {
    auto next = client.payload(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!next) return std::unexpected("no \"Записал.\" within 10 s");
    const double at = millis_since(start);
    auto message = message_of(*next);
    if (!message) continue;
    if (const auto* taken = std::get_if<kova::wire::NodeMessage::Accepted>(&message->v)) {
      if (taken->request == id) times.accepted = at;
      continue;
    }
    const auto* event = std::get_if<kova::wire::NodeMessage::Event>(&message->v);
    const auto* show =
        event != nullptr ? std::get_if<kova::wire::Event::Show>(&event->event.v) : nullptr;
    if (show == nullptr || show->view.line.text != kDoneLine) continue;
    if (!show->view.receipt || show->view.receipt->title != title) {
      return std::unexpected("the reply names another task");
    }
    times.whole = at;
    return times;
  }
}

// Typed creations of tasks titled `stem` and a word of their own through
// `client` (a greeted connection resumed for live events) until the state's
// iterations are done, each from the "say" request to the "show" of
// "Записал." naming the new task. `first` tasks were made before.
void typed_round_trips(benchmark::State& state, Client& client,
                       std::string_view stem = "купить хлеб", int first = 0) {
  // The opening's screens and day read settle before the first request.
  drain(client, std::chrono::milliseconds(500));

  std::mt19937 random(42);
  std::uniform_int_distribution<int> pause_ms(
      0, static_cast<int>(kova::daemon::kPumpSlowInterval.count()));
  std::vector<double> whole;
  std::vector<double> accepted;
  std::uint64_t id = 10 + static_cast<std::uint64_t>(first);
  int n = first;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    const std::string title = unique_title(stem, n++);
    state.ResumeTiming();

    const auto times = typed_create(client, title, ++id);
    if (!times) {
      state.SkipWithError(times.error());
      return;
    }
    whole.push_back(times->whole);
    if (times->accepted) accepted.push_back(*times->accepted);

    // The working line going out, and anything else of this turn, before
    // the next request.
    state.PauseTiming();
    drain(client, std::chrono::milliseconds(20));
    state.ResumeTiming();
  }
  report_percentiles(state, "e2e", whole);
  report_percentiles(state, "accepted", accepted);
}

void BM_TypedCreateTaskEndToEnd(benchmark::State& state) {
  const SeededTemplate& seeded = SeededTemplate::get();
  if (!seeded.ready()) {
    state.SkipWithError("the store could not be seeded");
    return;
  }
  Folder copied = seeded.copy();
  if (!copied) {
    state.SkipWithError("the seeded store could not be copied");
    return;
  }
  LiveDaemon daemon(std::move(copied));
  auto client = daemon.running() ? daemon.client(true) : nullptr;
  if (!client) {
    state.SkipWithError("the daemon did not start");
    return;
  }
  typed_round_trips(state, *client);
}
BENCHMARK(BM_TypedCreateTaskEndToEnd)->Iterations(kRoundTrips)->Unit(benchmark::kMillisecond);

// Starts the real `kovad` program as a user starts it (its own environment,
// its core skill pack beside it) on a copy of a store of `state.range(0)`
// ended task operations (seeded_store.h, shared with the start-up
// benchmark), waits out what it does after its start and runs the typed
// round trips of `stem`; false when it did not start or greet.
bool kovad_round_trips(benchmark::State& state, std::string_view stem) {
  const auto tasks =
      kova::bench::sized(static_cast<std::uint32_t>(state.range(0)), std::uint32_t{20});
  Folder copied = kova::bench::seeded_store(tasks).copy();
  kova::bench::KovadProcess daemon(KOVAD, copied->path(), std::chrono::minutes(2));
  if (!daemon.running()) {
    state.SkipWithError("kovad did not open its door");
    return false;
  }
  const auto greeted = daemon.greeted(std::chrono::seconds(10));
  if (!greeted) {
    state.SkipWithError("kovad did not greet");
    return false;
  }
  Client& client = *greeted;
  client.send(2, kova::wire::testing::resume(UINT64_MAX));
  // The first request comes as soon as the daemon has greeted, as a user's
  // first line typed into the app that started it does: "first_ms", and
  // beside it its ratio to the later ones' median.
  const auto first = typed_create(client, unique_title(stem, 0), 10);
  if (!first) {
    state.SkipWithError(first.error());
    return false;
  }
  // What kovad does once after its start is over before the others: their
  // figures are those of a daemon at work, not of its first seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(kova::bench::sized(10'000, 0)));
  typed_round_trips(state, client, stem, 1);
  state.counters["first_ms"] = first->whole;
  if (const auto found = state.counters.find("e2e_p50_ms");
      found != state.counters.end() && found->second > 0) {
    state.counters["first_times_p50"] = first->whole / found->second;
  }
  daemon.stop();
  return true;
}

// The typed round trips to the real kovad; beside the figures, the ratio of
// this size's median to the median at 1,000 tasks when that ran first.
void BM_KovadTypedCreateTask(benchmark::State& state) {
  if (!kovad_round_trips(state, "купить хлеб")) return;
  static double p50_at_1k = 0;
  if (const auto found = state.counters.find("e2e_p50_ms"); found != state.counters.end()) {
    if (state.range(0) == 1000) p50_at_1k = found->second;
    if (p50_at_1k > 0) state.counters["e2e_p50_times_1k"] = found->second / p50_at_1k;
  }
}
BENCHMARK(BM_KovadTypedCreateTask)
    ->Arg(1000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(kRoundTrips)
    ->Unit(benchmark::kMillisecond);

// A birthday: the reply comes before the task the skill proposes is made.
void BM_KovadTypedBirthdayTask(benchmark::State& state) {
  (void)kovad_round_trips(state, "день рождения мамы");
}
BENCHMARK(BM_KovadTypedBirthdayTask)
    ->Arg(10'000)
    ->Iterations(kRoundTrips)
    ->Unit(benchmark::kMillisecond);

void BM_CreateTaskJob(benchmark::State& state) {
  const SeededTemplate& seeded = SeededTemplate::get();
  if (!seeded.ready()) {
    state.SkipWithError("the store could not be seeded");
    return;
  }
  const Folder copied = seeded.copy();
  if (!copied) {
    state.SkipWithError("the seeded store could not be copied");
    return;
  }
  const fs::path& folder = copied->path();
  use_data_folder(folder);
  std::vector<double> job;
  std::vector<double> day_read;
  {
    auto store = kova::store::admission::open(
        (folder / kova::node_host::host_runtime::kStoreFileName).string());
    if (!store) {
      state.SkipWithError("the store copy was not admitted");
      return;
    }
    // A day none of the seeded tasks is on.
    const std::string day = kova::contracts::format_date(
        kova::contracts::Timestamp::from_unix_millis(now_unix_millis() + 86'400'000)->utc_date());
    int n = 0;
    for (auto _ : state) {
      state.PauseTiming();
      const kova::node_host::CreateTaskRequest request = day_request(day, "купить хлеб", n++);
      state.ResumeTiming();

      const auto start = Clock::now();
      auto result = kova::node_host::run_create_task_job(*store, request);
      job.push_back(millis_since(start));
      if (!result || !result->created) {
        state.SkipWithError("the job did not create the task");
        break;
      }
      state.PauseTiming();
      {
        const auto t1 = Clock::now();
        auto read = kova::node_host::dispatch_snapshot(
            *store, *kova::node_host::canonical_day_id(day), std::nullopt);
        day_read.push_back(millis_since(t1));
        benchmark::DoNotOptimize(read);
      }
      state.ResumeTiming();
    }
  }
  report_percentiles(state, "job", job);
  report_percentiles(state, "day_read", day_read);
}
BENCHMARK(BM_CreateTaskJob)->Iterations(kJobs)->Unit(benchmark::kMillisecond);

// The job on a day that already holds `state.range(0)` tasks (put there
// untimed, through the same creation road), so that its cost can be read
// against the day's size: it should not grow with it.
void BM_CreateTaskJobOnAFullDay(benchmark::State& state) {
  const SeededTemplate& seeded = SeededTemplate::get();
  const Folder copied = seeded.ready() ? seeded.copy() : nullptr;
  if (!copied) {
    state.SkipWithError("the seeded store could not be copied");
    return;
  }
  use_data_folder(copied->path());
  auto store = kova::store::admission::open(
      (copied->path() / kova::node_host::host_runtime::kStoreFileName).string());
  if (!store) {
    state.SkipWithError("the store copy was not admitted");
    return;
  }
  const std::string day = kova::contracts::format_date(
      kova::contracts::Timestamp::from_unix_millis(now_unix_millis() + 2 * 86'400'000)->utc_date());
  int n = 0;
  const auto request = [&] { return day_request(day, "полить цветы", n++); };
  const int held = kova::bench::sized(static_cast<int>(state.range(0)), 3);
  if (!fill_day(*store, day, "полить цветы", n, held, kova::types::OperationOrigin::spoken())) {
    state.SkipWithError("the day could not be filled");
    return;
  }
  std::vector<double> job;
  for (auto _ : state) {
    state.PauseTiming();
    const kova::node_host::CreateTaskRequest next = request();
    state.ResumeTiming();
    const auto start = Clock::now();
    auto result = kova::node_host::run_create_task_job(*store, next);
    job.push_back(millis_since(start));
    if (!result || !result->created) {
      state.SkipWithError("the job did not create the task");
      break;
    }
  }
  report_percentiles(state, "job", job);
}
BENCHMARK(BM_CreateTaskJobOnAFullDay)
    ->Arg(0)
    ->Arg(333)
    ->Arg(1000)
    ->Iterations(kova::bench::sized(40, 2))
    ->Unit(benchmark::kMillisecond);

// The create road with the day read back (`dispatch_create_task`, as the
// skills' proposals and the work lane's drafts take it) on a day that
// already holds `state.range(0)` tasks, in a store that holds many other
// days as a long-used one does (the seeded store): it should not grow with
// the day.
void BM_DispatchCreateTaskOnADay(benchmark::State& state) {
  const SeededTemplate& seeded = SeededTemplate::get();
  const Folder folder = seeded.ready() ? seeded.copy() : nullptr;
  if (!folder) {
    state.SkipWithError("the seeded store could not be copied");
    return;
  }
  use_data_folder(folder->path());
  auto store = kova::store::admission::open(
      (folder->path() / kova::node_host::host_runtime::kStoreFileName).string());
  if (!store) {
    state.SkipWithError("the store copy was not admitted");
    return;
  }
  const std::string day = kova::contracts::format_date(
      kova::contracts::Timestamp::from_unix_millis(now_unix_millis() + 2 * 86'400'000)->utc_date());
  int n = 0;
  const auto request = [&] { return day_request(day, "позвонить маме", n++); };
  const int held = kova::bench::sized(static_cast<int>(state.range(0)), 3);
  if (!fill_day(*store, day, "позвонить маме", n, held, kova::types::OperationOrigin::manual())) {
    state.SkipWithError("the day could not be filled");
    return;
  }
  const auto date = kova::node_host::canonical_day_id(day);
  std::vector<double> dispatch;
  std::vector<double> day_read;
  for (auto _ : state) {
    state.PauseTiming();
    const kova::node_host::CreateTaskRequest next = request();
    state.ResumeTiming();
    const auto start = Clock::now();
    auto result =
        kova::node_host::dispatch_create_task(*store, next, kova::types::OperationOrigin::manual());
    dispatch.push_back(millis_since(start));
    if (!result || result->tasks.empty()) {
      state.SkipWithError("the dispatch did not create the task");
      break;
    }
    benchmark::DoNotOptimize(result);
    // The day's read on its own, untimed, to tell its share from the write's.
    state.PauseTiming();
    const auto read_start = Clock::now();
    auto read = kova::node_host::dispatch_snapshot(*store, *date, std::nullopt);
    day_read.push_back(millis_since(read_start));
    benchmark::DoNotOptimize(read);
    state.ResumeTiming();
  }
  report_percentiles(state, "dispatch", dispatch);
  report_percentiles(state, "day_read", day_read);
}
BENCHMARK(BM_DispatchCreateTaskOnADay)
    ->Arg(3)
    ->Arg(33)
    ->Arg(333)
    ->Iterations(kova::bench::sized(40, 2))
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The core skill pack as kovad admits it from beside its program: this
// program's folder holds none, so it is admitted from the build's, before
// any benchmark asks for it; a run without it stops, since it would time
// another road.
int main(int argc, char** argv) {
  kova::node_skills::prime_with(KOVA_CORE_SKILLS_PACK, kova::node_skills::core_trust_ring());
  if (!kova::node_host::skills::pack_admitted()) {
    std::fprintf(stderr, "the core skill pack at %s was not admitted\n", KOVA_CORE_SKILLS_PACK);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
