// Migrating a store from before the task version tables: a version-3 store
// holding 1,000 and 10,000 legacy day tasks (25 a day, each created by a
// succeeded operation whose evidence and day projection are in the legacy
// form) brought to the latest version by the store's migration runner, with
// the tasks module registered as the daemon registers it. The run converts
// every task and creation proof and then runs every start-up check.
//
// Each run migrates a fresh copy of the store in a child process, which
// reports the run's time and how far its resident memory rose above what it
// held when the run began (the peak is reset first). The store is filled
// once per size and process, straight through SQL in the legacy forms.
//
// Beside it, the conversion alone: the same stores taken only to version 4,
// which checks the legacy rows, converts every task and proof, and proves
// the version tables it wrote; the whole migration adds the later steps
// (the sync log's back-fill at version 28, for one) and the start-up
// checks, which hold nothing per row either: inside the migration's
// transaction the change log is checked one change at a time.
//
// Targets: the time per task at 10,000 within 1.3 times that at 1,000, and
// the memory growth at 10,000 within 1.1 times that at 1,000 (the
// conversion holds nothing per task). The full-text table's pending terms
// while version 25 fills the work mirror (up to SQLite's fixed limit) take
// the room of the page cache, which the runner holds small for that fill.
// So do the sorts that build the indexes over every task version (versions
// 9, 34 and 35: in memory up to 250 pages' worth, then in temporary files
// SQLite maps to read back), for which the runner also hands the dropped
// pages' memory back to the system first. What still grows with the store
// is SQLite's own and bounded: the WAL index of the one transaction the
// migration writes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "bench_smoke.h"
#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/testing/kit.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/journal_columns.h"
#include "kova/store/journal_record.h"
#include "kova/store/migration.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/tasks_module/module.h"

namespace {

using namespace kova;
namespace cd = contracts::day;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTasksPerDay = 25;
constexpr std::uint8_t kPrefix = 0x6c;

template <class T, class E>
T must(std::expected<T, E>&& result, const char* what) {
  if (!result) throw std::runtime_error(what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Identifier `n` of a role: 1 task, 2 operation, 3 plan, 4 intent, 5 effect,
// 6 evidence, 7 receipt.
contracts::Uuid id(std::uint8_t role, std::uint32_t n) {
  contracts::Uuid::Bytes bytes{};
  bytes[0] = kPrefix;
  bytes[1] = role;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  for (int i = 0; i < 4; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return contracts::Uuid(bytes);
}

// Task `n` (from 0) is created on day n / 25 after 2021-01-01, ten seconds
// after the one before it on that day.
contracts::Timestamp created_at(std::uint32_t n) {
  static const contracts::Timestamp t0 = engine::testing::at("2021-01-01T08:00:00Z");
  return *contracts::Timestamp::from_parts(
      t0.seconds() + (n / kTasksPerDay) * 86'400 + (n % kTasksPerDay) * 10, 0);
}

contracts::Timestamp later(contracts::Timestamp at, std::int64_t seconds) {
  return *contracts::Timestamp::from_parts(at.seconds() + seconds, at.nanos());
}

std::string legacy_task(std::uint32_t n) {
  return "{\"taskId\":\"" + id(1, n).to_string() + "\",\"dayId\":\"" +
         contracts::format_date(created_at(n).utc_date()) + "\",\"title\":\"Задача " +
         std::to_string(n) + "\",\"dueAt\":null,\"state\":\"open\",\"createdAt\":\"" +
         contracts::format_timestamp(created_at(n), contracts::TimestampForm::Automatic) + "\"}";
}

// Seeds a version-3 store at `path` with `tasks` legacy creations.
void seed_store(const std::string& path, std::uint32_t tasks) {
  static const bool registered = core::register_domain(tasks_module::module());
  if (!registered) throw std::runtime_error("tasks module");
  sql::Connection db = must(sql::Connection::open(path), "open");
  must(db.execute_batch("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;"), "pragmas");
  must(store::run_migrations(db, store::catalogue().first(3)), "version 3");
  // The measured runs build the expected schemas of their own catalogue.
  store::forget_expected_schemas();
  must(db.execute_batch("BEGIN;"), "begin");
  sql::Statement journal = must(
      db.prepare("INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, "
                 "state, claim_token, evidence_json, receipt_json, projection_json, claimed_at, "
                 "observed_at, terminal_at) VALUES (?1, ?2, ?3, ?4, 'succeeded', ?5, ?6, ?7, ?8, "
                 "?9, ?10, ?11)"),
      "journal insert");
  sql::Statement task = must(
      db.prepare("INSERT INTO tasks (task_id, operation_id, day_id, created_at, projection_json) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)"),
      "task insert");
  sql::Statement day =
      must(db.prepare("INSERT INTO day_projections (day_id, revision) VALUES (?1, ?2) ON CONFLICT "
                      "(day_id) DO UPDATE SET revision = excluded.revision"),
           "day upsert");
  std::string day_tasks;
  for (std::uint32_t n = 0; n < tasks; ++n) {
    const contracts::Timestamp created = created_at(n);
    const std::string day_id = contracts::format_date(created.utc_date());
    const std::uint32_t revision = n % kTasksPerDay + 1;
    if (revision == 1) day_tasks.clear();
    day_tasks += (day_tasks.empty() ? "" : ",") + legacy_task(n);
    const std::string legacy_day = "{\"dayId\":\"" + day_id +
                                   "\",\"revision\":" + std::to_string(revision) + ",\"tasks\":[" +
                                   day_tasks + "]}";
    const contracts::Plan plan(cd::Plan{cd::CreateTaskPlan{
        .operation_id = id(2, n),
        .plan_id = id(3, n),
        .intent_id = id(4, n),
        .capability = contracts::Capability::DayTaskCreate,
        .task_id = contracts::TaskId(id(1, n)),
        .day_id = created.utc_date(),
        .title = must(cd::TaskTitle::try_new("Задача " + std::to_string(n)), "title"),
        .due_at = std::nullopt,
        .recurrence = std::nullopt,
        .project_id = std::nullopt,
        .risk = contracts::RiskClass::LocalReversible,
        .confirmation = contracts::ConfirmationRequirement::NotRequired,
        .planned_at = later(created, -3),
    }});
    const contracts::PreparedEffect prepared{
        .effect_id = id(5, n),
        .operation_id = id(2, n),
        .plan_id = id(3, n),
        .capability = contracts::Capability::DayTaskCreate,
        .risk = contracts::RiskClass::LocalReversible,
        .confirmation = contracts::ConfirmationRequirement::NotRequired,
        .prepared_at = later(created, -2),
        .effect = store::journal::system_core().effect_for_plan(plan),
    };
    const contracts::Receipt receipt{
        .receipt_id = id(7, n),
        .operation_id = id(2, n),
        .effect_id = id(5, n),
        .capability = contracts::Capability::DayTaskCreate,
        .outcome = contracts::ReceiptOutcome::Succeeded,
        .verification = contracts::ReceiptVerification::TransactionalProjection,
        .observed = contracts::ObservedEntity(cd::ObservedEntity{contracts::TaskId(id(1, n))}),
        .error = std::nullopt,
        .created_at = later(created, 1),
    };
    engine::ClaimToken token;
    token.bytes[12] = static_cast<std::uint8_t>(n >> 24);
    token.bytes[13] = static_cast<std::uint8_t>(n >> 16);
    token.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    token.bytes[15] = static_cast<std::uint8_t>(n);
    const std::string evidence =
        "{\"kind\":\"dayTaskCreated\",\"payload\":{\"evidenceId\":\"" + id(6, n).to_string() +
        "\",\"operationId\":\"" + id(2, n).to_string() + "\",\"effectId\":\"" +
        id(5, n).to_string() + "\",\"observedAt\":\"" +
        contracts::format_timestamp(created, contracts::TimestampForm::Automatic) +
        "\",\"task\":" + legacy_task(n) + ",\"day\":" + legacy_day + "}}";
    const std::string projection = "{\"kind\":\"day\",\"payload\":" + legacy_day + "}";
    must(
        journal.bind(id(2, n).to_string(), id(4, n).to_string(), store::journal::column_text(plan),
                     store::journal::column_text(prepared), store::journal::claim_token_text(token),
                     evidence, store::journal::column_text(receipt), projection,
                     store::journal::column_time_text(later(created, -1)),
                     store::journal::column_time_text(created),
                     store::journal::column_time_text(later(created, 1))),
        "journal bind");
    must(journal.execute(), "journal row");
    journal.reset();
    must(task.bind(id(1, n).to_string(), id(2, n).to_string(), day_id,
                   store::journal::column_time_text(created), legacy_task(n)),
         "task bind");
    must(task.execute(), "task row");
    task.reset();
    must(day.bind(day_id, static_cast<std::int64_t>(revision)), "day bind");
    must(day.execute(), "day row");
    day.reset();
  }
  must(db.execute_batch("COMMIT;"), "commit");
}

// A seeded store per size, in a folder removed when the process ends.
class SeededStore {
 public:
  explicit SeededStore(std::uint32_t tasks) : folder_(kova::bench::fresh_folder()) {
    const auto start = Clock::now();
    seed_store((folder_->path() / "kova.sqlite3").string(), tasks);
    std::fprintf(stderr, "seeded %u legacy tasks in %.1f s\n", tasks,
                 std::chrono::duration<double>(Clock::now() - start).count());
  }
  SeededStore(const SeededStore&) = delete;
  SeededStore& operator=(const SeededStore&) = delete;

  // A fresh folder holding a copy of the store file.
  [[nodiscard]] kova::bench::Folder copy() const {
    kova::bench::Folder folder = kova::bench::fresh_folder();
    fs::copy_file(folder_->path() / "kova.sqlite3", folder->path() / "kova.sqlite3");
    return folder;
  }

 private:
  kova::bench::Folder folder_;
};

const SeededStore& seeded(std::uint32_t tasks) {
  static std::map<std::uint32_t, std::unique_ptr<SeededStore>> stores;
  auto& slot = stores[tasks];
  if (!slot) slot = std::make_unique<SeededStore>(tasks);
  return *slot;
}

// One line of /proc/self/status, in KiB.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.starts_with(prefix)) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

struct Run {
  double seconds = -1;
  long growth_kib = -1;
};

// Migrates the store at `path` to `version` in a child process: the time of
// the run and the rise of the child's peak resident memory over what it
// held before.
Run migrate_in_child(const std::string& path, std::uint32_t version) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(pipe_ends[0]);
    Run run;
    {
      // What the parent left free in its heap goes back to the system first,
      // so that the growth is the run's own, not what the parent's history
      // left to reuse.
      ::malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
      const long before = status_kib("VmRSS");
      auto db = sql::Connection::open(path);
      const auto start = Clock::now();
      const bool migrated =
          db && db->execute_batch("PRAGMA foreign_keys = ON;") &&
          store::run_migrations(*db, store::catalogue().first(version)).value_or(false);
      run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      run.growth_kib = status_kib("VmHWM") - before;
      if (!migrated) run.seconds = -1;
    }
    const bool written = ::write(pipe_ends[1], &run, sizeof run) == sizeof run;
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  Run run;
  const bool read = ::read(pipe_ends[0], &run, sizeof run) == sizeof run;
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || run.seconds < 0) {
    throw std::runtime_error("migration failed");
  }
  return run;
}

void migrate(benchmark::State& state, std::uint32_t version) {
  const auto tasks =
      kova::bench::sized(static_cast<std::uint32_t>(state.range(0)), std::uint32_t{30});
  const SeededStore& store = seeded(tasks);
  double total = 0;
  long growth = 0;
  for (auto _ : state) {
    const kova::bench::Folder folder = store.copy();
    const Run run = migrate_in_child((folder->path() / "kova.sqlite3").string(), version);
    state.SetIterationTime(run.seconds);
    total += run.seconds;
    growth = std::max(growth, run.growth_kib);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["us_per_task"] = total / runs / tasks * 1e6;
  state.counters["rss_growth_kib"] = static_cast<double>(growth);
}

// To the latest version.
void BM_MigrateLegacyStore(benchmark::State& state) {
  migrate(state, store::kLatestVersion);
}
// To version 4: the conversion alone.
void BM_ConvertLegacyStore(benchmark::State& state) {
  migrate(state, 4);
}

BENCHMARK(BM_MigrateLegacyStore)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(5, 1));
BENCHMARK(BM_ConvertLegacyStore)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(5, 1));

}  // namespace

BENCHMARK_MAIN();
