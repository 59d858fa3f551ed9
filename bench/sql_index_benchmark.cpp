// Costs of the shared search index at the sizes a long-used store reaches:
// writing one memory episode into it, new or written again (a revoke that
// finds the entity's rows through their keys, then an insert, committed as
// memory storage commits it), and searching for a rare and for a common
// word. The text table is filled through the index's own rebuild, as the
// store fills it when it first creates the index.
//
// Query times are reported as p50_ms and p99_ms counters; the target is a
// rare-word p99 of at most 5 ms at 100,000 episodes.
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

class Files {
 public:
  Files() {
    if (folder_.path().empty()) throw std::runtime_error("mkdtemp failed");
  }
  IndexFile& at(std::size_t rows) {
    auto& file = files_[rows];
    if (!file) file = std::make_unique<IndexFile>(folder_.path(), rows);
    return *file;
  }

 private:
  kova::testkit::TempDir folder_;  // goes after the files it holds
  std::map<std::size_t, std::unique_ptr<IndexFile>> files_;
};

Files& files() {
  static Files instance;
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

void BM_Search(benchmark::State& state, const char* query) {
  IndexFile& file = files().at(static_cast<std::size_t>(state.range(0)));
  std::vector<double> ms;
  std::size_t hits = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto found = must(index::search(file.db(), query, std::nullopt, 50), "search");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    hits = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(std::ceil(q * ms.size())) - 1)];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["hits"] = static_cast<double>(hits);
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
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(200, 2));

}  // namespace

BENCHMARK_MAIN();
