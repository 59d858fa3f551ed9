// The app's lenient reader of daemon frames beside the strict reader, on one
// "show" of 300 rows, in the same run. Target: the client reader at most 1.5
// times the strict reader (the counter "ratio" of BM_ClientOverStrict).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench_smoke.h"
#include "kova/wire/client.h"
#include "kova/wire/envelope.h"

namespace {

using kova::wire::Event;
using kova::wire::NodeMessage;

std::string show_frame(std::size_t rows) {
  kova::wire::NodeView view;
  view.kind = kova::wire::NodeView::Kind::List;
  view.name = "Задачи";
  view.line = kova::wire::Line{"Вот что на завтра.", kova::wire::Mark::Done};
  for (std::size_t i = 0; i < rows; ++i) {
    kova::types::Row row{};
    row.title = "Купить хлеб и молоко, номер " + std::to_string(i);
    row.detail = "завтра, 09:30";
    row.meta = "дом";
    row.open = *kova::types::ActionId::try_from("task.open." + std::to_string(i));
    row.check = kova::types::Check{
        i % 2 == 0, *kova::types::ActionId::try_from("task.done." + std::to_string(i))};
    row.icon = kova::types::IconName::Note;
    view.rows.push_back(std::move(row));
  }
  view.actions = {kova::wire::Action{*kova::types::ActionId::try_from("back"), "Назад",
                                     kova::wire::Role::Quiet}};
  return kova::wire::write_envelope(NodeMessage{
      NodeMessage::Event{7, Event{Event::Show{view, 3, kova::wire::Size::Screen, {4}}}}});
}

std::size_t rows() {
  return kova::bench::sized<std::size_t>(300, 10);
}

void BM_StrictReader(benchmark::State& state) {
  const std::string frame = show_frame(rows());
  for (auto _ : state) benchmark::DoNotOptimize(kova::wire::parse_node_envelope(frame));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_StrictReader);

void BM_ClientReader(benchmark::State& state) {
  const std::string frame = show_frame(rows());
  for (auto _ : state) benchmark::DoNotOptimize(kova::wire::read_node_frame(frame));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ClientReader);

// Both readers in turn on the same frame; "ratio" is the client reader's
// time over the strict reader's.
void BM_ClientOverStrict(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string frame = show_frame(rows());
  Clock::duration strict{};
  Clock::duration client{};
  for (auto _ : state) {
    const auto a = Clock::now();
    benchmark::DoNotOptimize(kova::wire::parse_node_envelope(frame));
    const auto b = Clock::now();
    benchmark::DoNotOptimize(kova::wire::read_node_frame(frame));
    const auto c = Clock::now();
    strict += b - a;
    client += c - b;
  }
  state.counters["ratio"] =
      strict.count() > 0 ? static_cast<double>(client.count()) / static_cast<double>(strict.count())
                         : 0.0;
}
BENCHMARK(BM_ClientOverStrict);

}  // namespace

BENCHMARK_MAIN();
