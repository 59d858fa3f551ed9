// Costs of the shared search index at the sizes a long-used store reaches:
// writing one memory episode into it, new or written again (a revoke that
// finds the entity's rows through their keys, then an insert, committed as
// memory storage commits it), and searching for a rare and for a common
// word. The text table is filled through the index's own rebuild, as the
// store fills it when it first creates the index.
//
// Query times are reported as p50_ms and p99_ms counters; the target is a
// rare-word p99 of at most 5 ms at 100,000 episodes. Each search runs in
// alternating turns with the bare anchor (the same match on the same table,
// ranked by bm25 alone; bare_p50_ms, and x_bare the ratio of the medians),
// on files of its own: the write cases grow theirs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "kova/sql/connection.h"
#include "kova/sql/index.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/testkit/temp_dir.h"

namespace {

using namespace kova::sql;

// Everyday words in several forms; earlier ones are drawn more often.
const char* const kWords[] = {
    "и",           "в",         "на",        "не",         "что",         "с",        "по",
    "я",           "к",         "за",        "купить",     "завтра",      "утром",    "вечером",
    "позвонить",   "маме",      "работа",    "встреча",    "проект",      "нужно",    "обязательно",
    "хлеб",        "молоко",    "магазин",   "врач",       "записаться",  "отчёт",    "отправить",
    "письмо",      "коллеге",   "прочитать", "книгу",      "дочери",      "сыну",     "день",
    "рождения",    "подарок",   "выбрать",   "поездка",    "билеты",      "поезд",    "самолёт",
    "отпуск",      "море",      "горы",      "дача",       "ремонт",      "кухня",    "ванная",
    "кран",        "сантехник", "счёт",      "оплатить",   "квартира",    "интернет", "телефон",
    "зарядка",     "ноутбук",   "обновить",  "программа",  "погода",      "дождь",    "снег",
    "зонт",        "куртка",    "ботинки",   "прогулка",   "парк",        "собака",   "кошка",
    "корм",        "ветеринар", "спортзал",  "тренировка", "бег",         "йога",     "плавание",
    "бассейн",     "рецепт",    "борщ",      "пирог",      "гости",       "праздник", "ёлка",
    "игрушки",     "новый",     "год",       "друзья",     "кино",        "театр",    "концерт",
    "музей",       "выставка",  "лекция",    "курс",       "английский",  "урок",     "школа",
    "учитель",     "родители",  "собрание",  "договор",    "банк",        "кредит",   "налог",
    "декларация",  "документы", "паспорт",   "виза",       "посольство",  "анкета",   "фотография",
    "альбом",      "память",    "старый",    "друг",       "детство",     "лето",     "бабушка",
    "деревня",     "речка",     "рыбалка",   "грибы",      "лес",         "костёр",   "палатка",
    "гитара",      "песня",     "мечта",     "план",       "цель",        "неделя",   "месяц",
    "понедельник", "пятница",   "выходные",  "суббота",    "воскресенье",
};
constexpr std::size_t kWordCount = std::size(kWords);

// One episode in about 10,000 holds the rare word; about half the common one.
constexpr const char* kRareWord = "пылесос";
constexpr const char* kCommonWord = "сегодня";

std::string entity_of(std::size_t i) {
  char text[48];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zx", i);
  return text;
}

std::string document(std::mt19937_64& rng, std::size_t i) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string text;
  if (unit(rng) < 0.5) text = "Сегодня ";
  if (i % 10'000 == 7) text += std::string(kRareWord) + " ";
  while (text.size() < 380) {  // about 200 Cyrillic characters
    const auto w = static_cast<std::size_t>(std::pow(unit(rng), 2.0) * kWordCount);
    text += kWords[std::min(w, kWordCount - 1)];
    text += unit(rng) < 0.1 ? ". " : " ";
  }
  text.pop_back();
  return text;
}

template <class T, class E>
T must(std::expected<T, E>&& result, const char* what) {
  if (!result) throw std::runtime_error(std::string(what) + " failed");
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A store file holding the index tables filled with `size` episodes (at
// most 200 in the smoke run).
class IndexFile {
 public:
  IndexFile(const std::filesystem::path& folder, std::size_t size)
      : db_(must(
            Connection::open((folder / ("index-" + std::to_string(size) + ".sqlite3")).string()),
            "open")),
        rng_(size) {
    const std::size_t rows = kova::bench::sized(size, std::min<std::size_t>(size, 200));
    // The store's own connection settings.
    must(db_.execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"), "pragmas");
    must(db_.execute_batch(index::kTablesSql), "tables");
    must(db_.execute_batch(index::kKeysSql), "keys");
    must(db_.execute_batch(index::kRowsSql), "rows");
    std::vector<std::string> entities;
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < rows; ++i) {
      entities.push_back(entity_of(i));
      bodies.push_back(document(rng_, i));
    }
    std::vector<index::IndexEntry> entries;
    for (std::size_t i = 0; i < rows; ++i) entries.push_back({entities[i], bodies[i]});
    Transaction tx = must(Transaction::begin(db_, TransactionKind::Immediate), "begin");
    must(index::rebuild(db_, std::nullopt, entries), "rebuild");
    must(tx.commit(), "commit");
    next_ = rows;
  }

  Connection& db() { return db_; }
  std::string next_entity() { return entity_of(next_++); }
  // One of the entities already indexed, a different one each time.
  std::string indexed_entity() { return entity_of((reindexed_++ * 7919) % next_); }
  std::string next_document() { return document(rng_, next_); }

 private:
  Connection db_;
  std::mt19937_64 rng_;
  std::size_t next_ = 0;
  std::size_t reindexed_ = 0;
};

// The files of one group of cases; the write cases grow theirs, so the
// searches keep files of their own that hold exactly the rows they name.
class Files {
 public:
  explicit Files(std::string name) : name_(std::move(name)) {
    if (folder_.path().empty()) throw std::runtime_error("mkdtemp failed");
  }
  IndexFile& at(std::size_t rows) {
    auto& file = files_[rows];
    if (!file) {
      std::filesystem::create_directories(folder_.path() / name_);
      file = std::make_unique<IndexFile>(folder_.path() / name_, rows);
    }
    return *file;
  }

 private:
  std::string name_;
  kova::testkit::TempDir folder_;  // goes after the files it holds
  std::map<std::size_t, std::unique_ptr<IndexFile>> files_;
};

Files& files() {
  static Files instance("writes");
  return instance;
}
Files& search_files() {
  static Files instance("searches");
  return instance;
}

// One entity indexed in its own transaction per iteration; `entity` picks
// which (a new one, or one already indexed).
template <class PickEntity>
void index_one(benchmark::State& state, PickEntity entity_of) {
  IndexFile& file = files().at(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string entity = entity_of(file);
    const std::string body = file.next_document();
    state.ResumeTiming();
    Transaction tx = must(Transaction::begin(file.db(), TransactionKind::Immediate), "begin");
    must(index::index(file.db(), entity, body, std::nullopt), "index");
    must(tx.commit(), "commit");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_IndexSingleInsert(benchmark::State& state) {
  index_one(state, [](IndexFile& file) { return file.next_entity(); });
}
BENCHMARK(BM_IndexSingleInsert)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kova::bench::sized(2.0, 0.001));

// One episode written again, its text replaced: the revoke removes the one
// row it had.
void BM_IndexReindex(benchmark::State& state) {
  index_one(state, [](IndexFile& file) { return file.indexed_entity(); });
}
BENCHMARK(BM_IndexReindex)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kova::bench::sized(2.0, 0.001));

// The bare anchor: the same match expression on the same full-text table,
// ranked by bm25 alone, row ids only.
constexpr std::string_view kBareSearch =
    "SELECT rowid FROM index_text WHERE index_text MATCH ?1 ORDER BY bm25(index_text) LIMIT ?2";

double percentile(std::vector<double> ms, double q) {
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, static_cast<std::size_t>(std::ceil(q * ms.size())) - 1)];
}

// The index's search and the bare anchor in alternating turns (which runs
// first alternates too), on a file that holds exactly the named rows.
void BM_Search(benchmark::State& state, const char* query) {
  IndexFile& file = search_files().at(static_cast<std::size_t>(state.range(0)));
  const std::string expression = index::match_expression(index::fold::terms(query));
  std::vector<double> ours;
  std::vector<double> bare;
  std::size_t hits = 0;
  std::size_t bare_hits = 0;
  bool ours_first = true;
  const auto run_ours = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto found = must(index::search(file.db(), query, std::nullopt, 50), "search");
    ours.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    hits = found.size();
    benchmark::DoNotOptimize(found.data());
  };
  const auto run_bare = [&] {
    const auto start = std::chrono::steady_clock::now();
    Statement select = must(file.db().prepare(kBareSearch), "prepare");
    must(select.bind(expression, std::int64_t{50}), "bind");
    std::size_t rows = 0;
    while (must(select.step(), "step")) ++rows;
    bare.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    bare_hits = rows;
  };
  for (auto _ : state) {
    if (ours_first) {
      run_ours();
      run_bare();
    } else {
      run_bare();
      run_ours();
    }
    ours_first = !ours_first;
  }
  state.counters["p50_ms"] = percentile(ours, 0.50);
  state.counters["p99_ms"] = percentile(ours, 0.99);
  state.counters["bare_p50_ms"] = percentile(bare, 0.50);
  state.counters["x_bare"] = percentile(ours, 0.50) / std::max(percentile(bare, 0.50), 1e-6);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["bare_hits"] = static_cast<double>(bare_hits);
}
BENCHMARK_CAPTURE(BM_Search, rare_word, kRareWord)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(500, 2));
BENCHMARK_CAPTURE(BM_Search, common_word, kCommonWord)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(100, 2));
// A recall of three everyday words, as a spoken "что я говорил про ..." asks.
BENCHMARK_CAPTURE(BM_Search, three_words, "купить молоко магазин")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(60, 2));

}  // namespace

BENCHMARK_MAIN();
