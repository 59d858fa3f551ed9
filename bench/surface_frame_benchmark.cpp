// From a "show" reaching the app to its next frame: the session applies the
// event, the views take the new screen in and the main window draws it with
// the software scene graph (offscreen platform), at the screen size over a
// feed of 12 turns. Two screens: a groups body of 200 rows and one of 20
// rows. Targets: "p95_ms" under 50 for 200 rows and under 16.7 for 20 rows.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/link/node_start.h"
#include "kova/shell/main_window.h"
#include "kova/shell/qt_scheduler.h"
#include "kova/surface_session/session.h"
#include "kova/testkit/qt_leak_suppressions.h"
#include "kova/testkit/temp_dir.h"
#include "kova/views/session_model.h"
#include "kova/views/theme.h"

namespace {

using kova::wire::Event;
using kova::wire::Incoming;
using kova::wire::NodeMessage;

QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "surface_frame_benchmark";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("KOVA_REDUCE_MOTION", "1");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

kova::types::Row row(std::size_t i, std::uint64_t round) {
  kova::types::Row r{};
  r.title = "Купить хлеб и молоко, номер " + std::to_string(i) + "." + std::to_string(round);
  r.detail = "завтра, 09:30";
  r.meta = "дом";
  r.open = *kova::types::ActionId::try_from("task.open." + std::to_string(i));
  r.check = kova::types::Check{i % 2 == 0,
                               *kova::types::ActionId::try_from("task.done." + std::to_string(i))};
  return r;
}

// A list screen of turn `turn` whose body holds `rows` rows in groups of 20.
Incoming show(std::uint64_t seq, std::uint64_t turn, std::size_t rows, kova::wire::Size size) {
  kova::wire::NodeView view;
  view.kind = kova::wire::NodeView::Kind::List;
  view.name = "Задачи";
  view.line = kova::wire::Line{"Вот ваши задачи.", kova::wire::Mark::Done};
  std::vector<kova::types::RowGroup> groups;
  for (std::size_t i = 0; i < rows; ++i) {
    if (i % 20 == 0) groups.push_back({"Группа " + std::to_string(i / 20), {}});
    groups.back().rows.push_back(row(i, seq));
  }
  if (rows > 0) view.body = kova::types::Body{std::move(groups)};
  return Incoming{NodeMessage{NodeMessage::Event{
      seq, Event{Event::Show{view, seq, size, {turn, "покажи задачи " + std::to_string(turn)}}}}}};
}

struct Window {
  kova::testkit::TempDir dir;
  kova::shell::QtScheduler scheduler;
  kova::surface_session::SystemNodePorts ports{dir.path()};
  kova::link::BundledNode starter{std::nullopt};  // no daemon: events are fed in
  kova::surface_session::Session session{scheduler, ports, starter};
  kova::views::EnvironmentLook look;
  kova::views::Theme theme{look};
  kova::views::SessionModel model{session};
  kova::shell::MainWindow window{model, theme};
};

void BM_ShowToFrame(benchmark::State& state) {
  application();
  const auto rows = kova::bench::sized<std::size_t>(static_cast<std::size_t>(state.range(0)), 5);
  Window w;
  w.window.present();
  // Twelve earlier turns, each with a short answer.
  std::uint64_t seq = 0;
  for (std::uint64_t turn = 1; turn <= 12; ++turn) {
    w.session.receive(show(++seq, turn, 0, kova::wire::Size::Reply));
  }
  w.session.receive(show(++seq, 12, rows, kova::wire::Size::Screen));
  w.window.resize(1040, 720);
  QCoreApplication::processEvents();
  benchmark::DoNotOptimize(w.window.grabWindow());

  std::vector<double> times;
  for (auto _ : state) {
    // The same turn again with other row titles: the feed's newest turn and
    // its object are made anew.
    const Incoming next = show(++seq, 12, rows, kova::wire::Size::Screen);
    times.push_back(kova::bench::micros_of([&] {
      w.session.receive(next);
      QCoreApplication::processEvents();
      benchmark::DoNotOptimize(w.window.grabWindow());
    }));
  }
  state.counters["p95_ms"] = kova::bench::percentile(times, 95) / 1000;
  state.counters["p50_ms"] = kova::bench::percentile(times, 50) / 1000;
}
BENCHMARK(BM_ShowToFrame)
    ->Arg(200)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(60, 2));

}  // namespace

BENCHMARK_MAIN();
