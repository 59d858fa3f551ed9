// Cost of understanding one utterance by the command phrase rules, which run
// on the node's event loop for every typed or spoken command. The corpus
// mixes every command family with titles of everyday length; the figure to
// watch is the time per utterance.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/timestamp.h"
#include "kova/core/command.h"
#include "kova/core/quick_command.h"

namespace {

using namespace kova::core;

// `corpus` crosses these 50 phrases with every form of address. Phrases with relative days or
// times are read against `kNow`, so changing either one can change which work is measured.
constexpr std::string_view kCommands[] = {
    "поставь таймер на 10 минут",
    "таймер на час и двадцать минут",
    "напомни мне завтра в 9 купить хлеб",
    "напомни позвонить маме через 15 минут",
    "напомни сдать отчёт во вторник в 15:00",
    "создай задачу сегодня: полить цветы",
    "Задача: Купить подарок",
    "напомни 2026-04-01 в 9:30 оплатить счёт",
    "создай событие обед завтра в 13 на полчаса",
    "встреча с Олей завтра в 10 на 2 часа",
    "созвон с командой в 16 до 17:30",
    "закрой задачу отчёт",
    "верни задачу в работу отчёт",
    "готово",
    "убери срок у задачи отчёт",
    "перенеси задачу отчёт на завтра в 10",
    "перенеси встречу Планёрка на 15:00",
    "перенеси всё",
    "запомни что ключи лежат в куртке",
    "заметка: купить краску для забора",
    "что я знаю о Марсе",
    "вспомни пароль от роутера",
    "нарисуй кота в шляпе",
    "загугли погоду в Казани",
    "найди рецепт борща",
    "найди во встречах бюджет",
    "отправь сообщение Оле",
    "какой проект сейчас?",
    "что по проекту Дача",
    "создай проект Ремонт кухни",
    "открой проект Дача",
    "переименуй проект Дача в Дом у озера",
    "убери проект Дача в архив",
    "экспортируй проект",
    "добавь этап смета к пятнице",
    "закрой решение подрядчик",
    "запусти рабочий набор",
    "итоги дня",
    "как прошла неделя?",
    "бриф",
    "открой почту",
    "включи vpn",
    "не выключи впн",
    "нажми кнопку Отправить",
    "что на экране?",
    "привет",
    "спасибо!",
    "какая сегодня погода в Москве",
    "расскажи анекдот про программистов",
    "Кова",
};

// The empty entry keeps each bare command in the corpus; the others put a prefix before it, with
// and without a comma and in either letter case.
constexpr std::string_view kAddress[] = {"", "Кова, ", "ну ", "кова "};

// Builds 4 addresses x 50 commands x 2 endings = 400 utterances. The strings own their text, and
// both benchmarks build them before their timed loop, so the concatenation is not measured.
std::vector<std::string> corpus() {
  std::vector<std::string> utterances;
  for (const std::string_view address : kAddress) {
    for (const std::string_view command : kCommands) {
      utterances.push_back(std::string(address) + std::string(command));
      utterances.push_back(std::string(address) + std::string(command) + ", пожалуйста");
    }
  }
  return utterances;
}

// A fixed clock keeps the planning work the same from run to run: 2026-03-11T07:15:30Z, with an
// offset of 10800 seconds, is 10:15:30 local time on a Wednesday. The explicit date 2026-04-01 in
// the corpus lies after it.
const LocalNow kNow{*kova::contracts::Timestamp::from_parts(1773213330, 0), 3 * 3600};

// One iteration plans the whole corpus, so the reported iteration time covers 400 calls; the
// counter gives the time of one.
void BM_PlanCommand(benchmark::State& state) {
  const std::vector<std::string> utterances = corpus();
  for (auto _ : state) {
    for (const std::string& utterance : utterances) {
      benchmark::DoNotOptimize(plan_command(utterance, kNow));
    }
  }
  // The rate flag multiplies the corpus size by the iterations and divides by the elapsed time;
  // the invert flag turns utterances per second into seconds per utterance. If a pass over 400
  // takes 800 µs, the counter shows 2 µs.
  state.counters["per_utterance"] = benchmark::Counter(
      static_cast<double>(utterances.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlanCommand)->Unit(benchmark::kMicrosecond);

// Runs over the same 400 utterances as BM_PlanCommand, so the two per-utterance figures can be
// compared directly. This check takes only the text, without the clock.
void BM_IncompleteCommand(benchmark::State& state) {
  const std::vector<std::string> utterances = corpus();
  for (auto _ : state) {
    for (const std::string& utterance : utterances) {
      benchmark::DoNotOptimize(is_incomplete_command(utterance));
    }
  }
  state.counters["per_utterance"] = benchmark::Counter(
      static_cast<double>(utterances.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The unit applies to the time of a whole pass; the `per_utterance` counter stays in seconds,
// whatever is set here.
BENCHMARK(BM_IncompleteCommand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
