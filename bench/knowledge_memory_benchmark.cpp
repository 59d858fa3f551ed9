// Cost of knowledge notes and memory episodes in the store, each beside the
// bare work it cannot avoid, measured in the same run on the same files:
//
// - recall: SqliteStore::memory_recall (limit 50) of a rare and a common
//   term on 1,000, 10,000 and 100,000 episodes of Russian text, beside
//   sql::index::search of the same query; p50 and p99 per call as counters.
//   Target: within 1.3 times the bare search.
// - remember and update: materialising one episode (remember; update of an
//   episode's content) inside a transaction that is rolled back, in
//   alternating turns with the keyed deletes the writes must make: the text
//   index's revoke through its keys and, for an update, the work materials
//   mirror's delete through the material keys. Target: within 1.5 times
//   those deletes.
// - title prefix: SqliteStore::knowledge_notes_with_title_prefix beside the
//   bare json_extract scan that selects the same notes. Target: 1.5 times.
// - opening: admission::open of a store with 100,000 journal rows of which
//   10,000 delete episodes, beside the same number of rows without
//   deletions. Target: within 2 times.
//
// The stores are filled directly (journal rows as the engine writes them,
// the domain rows through the store's knowledge route), once per size. The
// smoke run (bench_smoke.h) fills at most 200 of everything.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_folder.h"
#include "bench_smoke.h"
#include "bench_timing.h"
#include "day_lifecycle.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/core/policy.h"
#include "kova/memory/episode.h"
#include "kova/memory/planning.h"
#include "kova/memory_module/module.h"
#include "kova/memory_storage/episodes.h"
#include "kova/note_storage/reads.h"
#include "kova/sql/connection.h"
#include "kova/sql/index.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/admission.h"
#include "kova/store/journal_columns.h"
#include "kova/store/journal_record.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/sqlite_store.h"
#include "kova/testkit/temp_dir.h"

namespace {

using namespace kova;
namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using bench::must;
using bench::numbered_id;
using bench::numbered_token;

constexpr std::uint8_t kPrefix = 0x6b;
// Roles of numbered identifiers.
enum Role : std::uint8_t {
  kEffect = 1,
  kEvidence,
  kReceipt,
  kOperation,
  kPlan,
  kIntent,
  kEpisode,
  kNote,
  kConfirmation
};

const bool kRegistered = core::register_domain(memory_module::module());

c::Timestamp at_second(std::int64_t seconds) {
  static const c::Timestamp t0 = engine::testing::at("2025-03-01T09:00:00Z");
  return *c::Timestamp::from_parts(t0.seconds() + seconds, 0);
}

// ---- Russian text: words from a fixed list, one rare word per episode.

const std::vector<std::string>& words() {
  static const std::vector<std::string> list = {
      "сегодня",  "встретил", "друга",     "около",      "вокзала",   "купил",  "хлеб",
      "молоко",   "вечером",  "позвонила", "мама",       "обсудили",  "отпуск", "море",
      "поездку",  "работа",   "проект",    "собрание",   "начальник", "премия", "читал",
      "книгу",    "фильм",    "кино",      "погода",     "дождь",     "солнце", "парк",
      "прогулка", "собака",   "кошка",     "ужин",       "ресторан",  "кафе",   "кофе",
      "утром",    "спортзал", "бегал",     "километров", "врач",
  };
  return list;
}

// A made-up word of episode `n` alone: "щ" (which no other word holds) and
// four letters that spell `n`, so that the five letters the search reads
// occur in this episode only.
std::string rare_word(std::uint32_t n) {
  static const char* letters[] = {"а", "б", "в", "г", "д", "е", "ж", "з", "и", "й", "к",
                                  "л", "м", "н", "о", "п", "р", "с", "т", "у", "ф", "х",
                                  "ц", "ч", "ш", "ъ", "ы", "ь", "э", "ю", "я"};
  std::string word = "щ";
  for (int i = 0; i < 4; ++i) {
    word += letters[n % 31];
    n /= 31;
  }
  return word + "ка";
}

std::string episode_text(std::uint32_t n) {
  std::mt19937 random(n);
  std::string text = "Сегодня";
  for (int i = 0; i < 14; ++i) {
    text += ' ';
    text += words()[random() % words().size()];
  }
  return text + " " + rare_word(n) + ".";
}

// ---- filling a store

// Writes operations as the engine and the knowledge route leave them: the
// journal row, and the note or episode rows. Episodes go in without their
// index entries, which `finish` builds in one pass (the route's write of
// one entry scans the index once, which would make filling quadratic); an
// episode that a later operation deletes is not written at all, as the
// route's two writes would leave nothing either.
class Filler {
 public:
  // Remembers episode `n` as operation `op`; `kept` writes its row.
  void remember(sql::Connection& db, std::uint32_t n, std::uint32_t op, bool kept) {
    const c::PreparedEffect prepared =
        write_plan(km::Intent{km::RememberEpisodeIntent{numbered_id(kPrefix, kIntent, op),
                                                        *km::MemoryText::try_new(episode_text(n)),
                                                        at_second(0), std::nullopt}},
                   numbered_id(kPrefix, kEpisode, n), op);
    memory::EpisodeAggregate aggregate;
    const km::Evidence evidence =
        must(aggregate.apply_prepared_effect(prepared, numbered_id(kPrefix, kEvidence, op),
                                             at_second(3)),
             "remember");
    const km::EpisodeProjection& episode = *aggregate.episode();
    if (kept) {
      auto insert = must(db.prepare_cached("INSERT INTO memory_episodes (episode_id, operation_id, "
                                           "occurred_at, remembered_at, projection_json) VALUES "
                                           "(?1, ?2, ?3, ?4, ?5)"),
                         "prepare");
      must(insert->bind(episode.episode_id.to_string(), prepared.operation_id.to_string(),
                        store::journal::column_time_text(episode.occurred_at),
                        store::journal::column_time_text(episode.remembered_at),
                        must(memory_storage::episode_to_text(episode), "text")),
           "bind");
      must(insert->execute(), "insert");
      entries_.emplace_back(episode.episode_id.to_string(), episode.content.str());
    }
    remembered_.insert_or_assign(n, episode);
    write_journal(
        db, prepared, c::Evidence{evidence},
        engine::VerifiedEffect{c::Projection{km::Projection{episode}},
                               c::ObservedEntity{km::ObservedEntity::episode(episode.episode_id)},
                               c::ReceiptVerification::TransactionalProjection},
        op);
  }

  void remove(sql::Connection& db, std::uint32_t n, std::uint32_t op) {
    const c::Uuid episode_id = numbered_id(kPrefix, kEpisode, n);
    const c::PreparedEffect prepared = write_plan(
        km::Intent{km::DeleteEpisodeIntent{numbered_id(kPrefix, kIntent, op), episode_id}},
        c::Uuid{}, op);
    auto aggregate = must(memory::EpisodeAggregate::from_stored(remembered_.at(n)), "stored");
    const km::Evidence evidence =
        must(aggregate.apply_prepared_effect(prepared, numbered_id(kPrefix, kEvidence, op),
                                             at_second(3)),
             "delete");
    write_journal(db, prepared, c::Evidence{evidence},
                  engine::VerifiedEffect{
                      c::Projection{km::Projection{km::EpisodeDeletedProjection{episode_id}}},
                      c::ObservedEntity{km::ObservedEntity::episode(episode_id)},
                      c::ReceiptVerification::TransactionalProjection},
                  op);
  }

  void note(sql::Connection& db, std::uint32_t n, std::uint32_t op, const std::string& title) {
    const c::PreparedEffect prepared =
        write_plan(km::Intent{km::CreateNoteIntent{numbered_id(kPrefix, kIntent, op),
                                                   *km::NoteTitle::try_new(title),
                                                   *km::MemoryText::try_new(episode_text(n))}},
                   numbered_id(kPrefix, kNote, n), op);
    // The engine writes the operation's row before the effect runs: the
    // materialiser reads from it whether the change came from a paired device.
    write_prepared(db, prepared);
    const c::Evidence evidence =
        must(store::knowledge_memory::materialize_knowledge_effect(
                 db, prepared, numbered_id(kPrefix, kEvidence, op), at_second(3)),
             "materialise");
    write_journal(
        db, prepared, evidence,
        must(store::knowledge_memory::verify_knowledge_memory_evidence(db, prepared, evidence),
             "verify"),
        op);
  }

  // The index entries of the kept episodes, in one pass.
  void finish(sql::Connection& db) {
    std::vector<sql::index::IndexEntry> entries;
    entries.reserve(entries_.size());
    for (const auto& [entity, body] : entries_) entries.push_back({entity, body});
    must(sql::index::rebuild(db, std::nullopt, entries), "index");
  }

 private:
  c::PreparedEffect write_plan(km::Intent intent, const c::Uuid& allocated, std::uint32_t op) {
    const auto kind = static_cast<std::uint8_t>(intent.v.index());
    const c::Uuid operation = numbered_id(kPrefix, kOperation, op);
    const memory::PlanContext context{.planned_at = at_second(0),
                                      .operation_id = operation,
                                      .plan_id = numbered_id(kPrefix, kPlan, op)};
    plan_.emplace(c::Plan{
        must(memory::plan(std::move(intent), memory::EntityAllocation{kind, allocated}, context),
             "plan")});
    return c::PreparedEffect{numbered_id(kPrefix, kEffect, op),
                             operation,
                             plan_->plan_id(),
                             plan_->capability(),
                             plan_->risk(),
                             plan_->confirmation(),
                             at_second(1),
                             store::journal::system_core().effect_for_plan(*plan_)};
  }

  // The prepared row of the operation planned last, which write_journal
  // then replaces with its ended form.
  void write_prepared(sql::Connection& db, const c::PreparedEffect& prepared) {
    const c::Plan& plan = *plan_;
    namespace j = store::journal;
    auto insert = must(db.prepare_cached("INSERT INTO operation_journal (operation_id, intent_id, "
                                         "plan_json, effect_json, state) VALUES "
                                         "(?1, ?2, ?3, ?4, 'prepared')"),
                       "prepare");
    must(insert->bind(plan.operation_id().to_string(), plan.intent_id().to_string(),
                      j::column_text(plan), j::column_text(prepared)),
         "bind");
    must(insert->execute(), "insert");
  }

  // The journal row of the operation planned last, ended with success.
  void write_journal(sql::Connection& db, const c::PreparedEffect& prepared,
                     const c::Evidence& evidence, const engine::VerifiedEffect& verified,
                     std::uint32_t op) {
    const c::Plan& plan = *plan_;
    std::optional<std::string> confirmation;
    namespace j = store::journal;
    if (plan.confirmation() == c::ConfirmationRequirement::Required) {
      confirmation = j::column_text(c::ConfirmationProjection{
          c::ConfirmationDescriptor{.confirmation_id = numbered_id(kPrefix, kConfirmation, op),
                                    .operation_id = plan.operation_id(),
                                    .plan_id = plan.plan_id(),
                                    .capability = plan.capability(),
                                    .risk = plan.risk(),
                                    .requested_at = at_second(1),
                                    .expires_at = at_second(301),
                                    .prompt = c::ConfirmationPrompt::ApprovePlannedOperation},
          c::ConfirmationStatus::Confirmed});
    }
    const c::Receipt receipt{numbered_id(kPrefix, kReceipt, op),
                             plan.operation_id(),
                             prepared.effect_id,
                             plan.capability(),
                             c::ReceiptOutcome::Succeeded,
                             verified.verification,
                             verified.observed,
                             std::nullopt,
                             at_second(4)};
    auto insert =
        must(db.prepare_cached(
                 "INSERT OR REPLACE INTO operation_journal (operation_id, intent_id, plan_json, "
                 "effect_json, state, confirmation_json, claim_token, evidence_json, "
                 "receipt_json, projection_json, claimed_at, observed_at, terminal_at) "
                 "VALUES (?1, ?2, ?3, ?4, 'succeeded', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"),
             "prepare");
    must(insert->bind(plan.operation_id().to_string(), plan.intent_id().to_string(),
                      j::column_text(plan), j::column_text(prepared), confirmation,
                      j::claim_token_text(numbered_token(op)), j::column_text(evidence),
                      j::column_text(receipt), j::column_text(verified.projection),
                      j::column_time_text(at_second(2)), j::column_time_text(at_second(3)),
                      j::column_time_text(at_second(4))),
         "bind");
    must(insert->execute(), "insert");
  }

  std::optional<c::Plan> plan_;
  std::vector<std::pair<std::string, std::string>> entries_;
  std::map<std::uint32_t, km::EpisodeProjection> remembered_;
};

std::uint32_t smoke_sized(std::uint32_t wanted) {
  return bench::sized(wanted, std::min<std::uint32_t>(wanted, 200));
}

// A routine title for one note in a hundred, plain titles for the rest.
std::string note_title(std::uint32_t n) {
  return n % 100 == 0 ? "Рутина: " + std::to_string(n) : "Заметка " + std::to_string(n);
}

// `episodes` episodes and as many notes, then `deleted` of the episodes
// deleted; made once per shape and kept open.
struct Filled {
  std::string path;
  std::unique_ptr<store::SqliteStore> store;
};

Filled& filled(std::uint32_t episodes, std::uint32_t notes, std::uint32_t deleted) {
  static std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, Filled> made;
  if (!kRegistered) throw std::runtime_error("memory module");
  Filled& slot = made[{episodes, notes, deleted}];
  if (slot.store) return slot;
  slot.path = bench::run_folder().file("store-" + std::to_string(episodes) + "-" +
                                       std::to_string(notes) + "-" + std::to_string(deleted));
  slot.store =
      std::make_unique<store::SqliteStore>(must(store::admission::open(slot.path), "open"));
  Filler filler;
  // Episodes 1, 8, 15, ... (every seventh, wrapping) are the deleted ones.
  std::vector<bool> gone(episodes + 1, false);
  for (std::uint32_t n = 1; n <= deleted; ++n) gone[n * 7 % episodes + 1] = true;
  slot.store->with_connection([&](sql::Connection& db) {
    must(db.execute_batch("PRAGMA synchronous = OFF; PRAGMA foreign_keys = OFF;"), "pragmas");
    auto transaction = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate), "begin");
    std::uint32_t op = 0;
    for (std::uint32_t n = 1; n <= episodes; ++n) filler.remember(db, n, ++op, !gone[n]);
    for (std::uint32_t n = 1; n <= notes; ++n) filler.note(db, n, ++op, note_title(n));
    for (std::uint32_t n = 1; n <= deleted; ++n) filler.remove(db, n * 7 % episodes + 1, ++op);
    filler.finish(db);
    must(transaction.commit(), "commit");
    must(db.execute_batch("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; "
                          "PRAGMA wal_checkpoint(TRUNCATE);"),
         "checkpoint");
  });
  return slot;
}

std::string query_of(std::uint32_t episodes, bool rare) {
  return rare ? rare_word(episodes / 2) : "сегодня встретил друга";
}

// ---- timing in turns

using bench::micros_of;
using bench::Percentiles;
using bench::percentiles;

// p50 and p99 of a measured call and of its bare counterpart, and the ratios.
void report(benchmark::State& state, const std::string& name, std::vector<double> measured,
            const std::string& bare_name, std::vector<double> bare) {
  const Percentiles m = percentiles(std::move(measured));
  const Percentiles b = percentiles(std::move(bare));
  state.counters[name + "_p50_us"] = m.p50;
  state.counters[name + "_p99_us"] = m.p99;
  state.counters[bare_name + "_p50_us"] = b.p50;
  state.counters[bare_name + "_p99_us"] = b.p99;
  if (b.p50 > 0 && b.p99 > 0) {
    state.counters["ratio_p50"] = m.p50 / b.p50;
    state.counters["ratio_p99"] = m.p99 / b.p99;
  }
}

// ---- recall

// Recall and the bare search of the same query, taken in turns so that both
// see the same machine; per-call p50 and p99 of each, and their ratios.
void BM_Recall(benchmark::State& state) {
  const auto episodes = smoke_sized(static_cast<std::uint32_t>(state.range(0)));
  const std::string query = query_of(episodes, state.range(1) != 0);
  store::SqliteStore& store = *filled(episodes, 0, 0).store;
  std::vector<double> recall;
  std::vector<double> bare;
  for (auto _ : state) {
    recall.push_back(micros_of(
        [&] { benchmark::DoNotOptimize(must(store.memory_recall(query, 50), "recall")); }));
    bare.push_back(micros_of([&] {
      store.with_connection([&](sql::Connection& db) {
        benchmark::DoNotOptimize(must(sql::index::search(db, query, std::nullopt, 50), "search"));
      });
    }));
  }
  report(state, "recall", std::move(recall), "search", std::move(bare));
}

// ---- remember and update, rolled back after each call

c::PreparedEffect prepared_of(const km::Plan& plan, std::uint32_t op) {
  const c::Plan envelope{plan};
  return c::PreparedEffect{numbered_id(kPrefix, kEffect, op),
                           envelope.operation_id(),
                           envelope.plan_id(),
                           envelope.capability(),
                           envelope.risk(),
                           envelope.confirmation(),
                           at_second(1),
                           c::Effect{km::effect_for_plan(plan)}};
}

// The keyed deletes a write of episode `entity` must make, alone: the
// index's revoke (its text rows found through their keys, by row id) and,
// for an update, the materials mirror's delete (through the material keys).
void write_scans(sql::Connection& db, const std::string& entity, bool update) {
  for (const std::string_view text :
       {std::string_view("DELETE FROM index_text WHERE rowid IN (SELECT text_row FROM "
                         "index_text_keys WHERE source = 'memory' AND entity = ?1)"),
        std::string_view("DELETE FROM index_text_keys WHERE source = 'memory' AND entity = ?1")}) {
    auto statement = must(db.prepare_cached(text), "prepare");
    must(statement->bind(entity), "bind");
    must(statement->execute(), "revoke");
  }
  if (!update) return;
  for (const std::string_view text :
       {std::string_view("DELETE FROM work_materials WHERE rowid IN (SELECT material FROM "
                         "work_material_keys WHERE kind = 'episode' AND identity = ?1)"),
        std::string_view(
            "DELETE FROM work_material_keys WHERE kind = 'episode' AND identity = ?1")}) {
    auto statement = must(db.prepare_cached(text), "prepare");
    must(statement->bind(entity), "bind");
    must(statement->execute(), "mirror");
  }
}

// One episode write (range 1: 0 remember, 1 update) and its scans alone,
// taken in turns, each inside a transaction that is rolled back.
void BM_EpisodeWrite(benchmark::State& state) {
  const auto episodes = smoke_sized(static_cast<std::uint32_t>(state.range(0)));
  const bool update = state.range(1) != 0;
  store::SqliteStore& store = *filled(episodes, 0, 0).store;
  const std::uint32_t op = 900'000'000;
  const c::Uuid episode = numbered_id(kPrefix, kEpisode, update ? 1 : op);
  const memory::PlanContext context{at_second(0), numbered_id(kPrefix, kOperation, op),
                                    numbered_id(kPrefix, kPlan, op)};
  const km::Plan plan =
      update
          ? must(memory::plan(km::Intent{km::UpdateEpisodeIntent{
                                  numbered_id(kPrefix, kIntent, op), episode, std::nullopt,
                                  *km::MemoryText::try_new("Исправленный текст")}},
                              memory::EntityAllocation{4, c::Uuid{}}, context),
                 "plan")
          : must(memory::plan(
                     km::Intent{km::RememberEpisodeIntent{
                         numbered_id(kPrefix, kIntent, op),
                         *km::MemoryText::try_new(episode_text(op)), at_second(0), std::nullopt}},
                     memory::EntityAllocation{3, episode}, context),
                 "plan");
  const c::PreparedEffect prepared = prepared_of(plan, op);
  std::vector<double> write;
  std::vector<double> scans;
  store.with_connection([&](sql::Connection& db) {
    must(db.execute_batch("PRAGMA foreign_keys = OFF;"), "keys");
    bool write_first = true;
    const auto run_write = [&] {
      write.push_back(micros_of([&] {
        auto transaction =
            must(sql::Transaction::begin(db, sql::TransactionKind::Deferred), "begin");
        benchmark::DoNotOptimize(
            must(store::knowledge_memory::materialize_knowledge_effect(
                     db, prepared, numbered_id(kPrefix, kEvidence, op), at_second(3)),
                 "write"));
        must(transaction.rollback(), "rollback");
      }));
    };
    const auto run_scans = [&] {
      scans.push_back(micros_of([&] {
        auto transaction =
            must(sql::Transaction::begin(db, sql::TransactionKind::Deferred), "begin");
        write_scans(db, episode.to_string(), update);
        must(transaction.rollback(), "rollback");
      }));
    };
    for (auto _ : state) {
      if (write_first) {
        run_write();
        run_scans();
      } else {
        run_scans();
        run_write();
      }
      write_first = !write_first;
    }
    must(db.execute_batch("PRAGMA foreign_keys = ON;"), "keys");
  });
  report(state, "write", std::move(write), "scans", std::move(scans));
}

// ---- title prefix

// The prefix read and the bare json_extract scan that selects the same
// notes, taken in turns.
void BM_TitlePrefix(benchmark::State& state) {
  const auto notes = smoke_sized(static_cast<std::uint32_t>(state.range(0)));
  store::SqliteStore& store = *filled(0, notes, 0).store;
  std::vector<double> read;
  std::vector<double> scan;
  for (auto _ : state) {
    read.push_back(micros_of([&] {
      benchmark::DoNotOptimize(
          must(store.knowledge_notes_with_title_prefix("Рутина: ", 101), "prefix"));
    }));
    scan.push_back(micros_of([&] {
      store.with_connection([&](sql::Connection& db) {
        auto rows = must(
            db.prepare_cached("SELECT note_id FROM knowledge_notes WHERE "
                              "substr(json_extract(projection_json, '$.title'), 1, length(?1)) = "
                              "?1 AND json_extract(projection_json, '$.removedAt') IS NULL "
                              "ORDER BY updated_at DESC, note_id LIMIT ?2"),
            "prepare");
        must(rows->bind(std::string_view("Рутина: "), 101), "bind");
        std::size_t count = 0;
        while (must(rows->step(), "step")) ++count;
        benchmark::DoNotOptimize(count);
      });
    }));
  }
  report(state, "prefix", std::move(read), "scan", std::move(scan));
}

// ---- opening

// Opening the store whose 100,000 journal rows include 10,000 deletions of
// episodes and the store of as many rows without deletions, in turns.
void BM_Open(benchmark::State& state) {
  const std::uint32_t rows = smoke_sized(100'000);
  Filled& with = filled(rows - rows / 10, 0, rows / 10);
  Filled& without = filled(rows, 0, 0);
  // The files alone: every opening reads them afresh.
  with.store.reset();
  without.store.reset();
  std::vector<double> deleting;
  std::vector<double> plain;
  for (auto _ : state) {
    deleting.push_back(micros_of(
        [&] { benchmark::DoNotOptimize(must(store::admission::open(with.path), "open")); }));
    plain.push_back(micros_of(
        [&] { benchmark::DoNotOptimize(must(store::admission::open(without.path), "open")); }));
  }
  report(state, "deletions", std::move(deleting), "none", std::move(plain));
  with.store =
      std::make_unique<store::SqliteStore>(must(store::admission::open(with.path), "open"));
  without.store =
      std::make_unique<store::SqliteStore>(must(store::admission::open(without.path), "open"));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t n : {1'000, 10'000, 100'000}) {
    for (const std::int64_t rare : {1, 0}) b->Args({n, rare});
  }
}

const auto kIterations = bench::sized<benchmark::IterationCount>(200, 2);
// A rare term's call takes about a tenth of a millisecond: its p99 needs
// more calls than 200 to stand above the machine's noise.
BENCHMARK(BM_Recall)
    ->ArgsProduct({{1'000, 10'000, 100'000}, {1}})
    ->Iterations(bench::sized<benchmark::IterationCount>(2'000, 2))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Recall)
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0}})
    ->Iterations(kIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EpisodeWrite)->Apply(sizes)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TitlePrefix)
    ->RangeMultiplier(10)
    ->Range(1'000, 100'000)
    ->Iterations(kIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open)
    ->Iterations(bench::sized<benchmark::IterationCount>(3, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
