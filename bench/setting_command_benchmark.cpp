// Cost of the setting, session and quit recognisers, which the node runs on
// its event loop for every utterance before anything else. The corpus of 300
// utterances mixes setting commands, session and quit phrases, ordinary
// commands that are none of them, and a few over the length limit; the
// figure to watch is the time per utterance of all four calls together.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/machine.h"
#include "kova/core/setting_command.h"

namespace {

using namespace kova::core;

constexpr std::string_view kUtterances[] = {
    "сделай яркость 40",
    "яркость на максимум",
    "убавь яркость наполовину",
    "яркость восемьдесят",
    "сделай экран темнее",
    "ярче",
    "подсветка клавиатуры на минимум",
    "включи тёмную тему",
    "включи светлую тему",
    "переключи тему",
    "смени оформление на ночное",
    "выключи вайфай",
    "включи wi-fi",
    "включи блютуз",
    "отключи bluetooth",
    "включи режим не беспокоить",
    "выключи dnd",
    "выключи звук",
    "верни звук",
    "без звука",
    "переключи раскладку на английский",
    "смени раскладку",
    "язык ввода русский",
    "заблокируй экран",
    "отправь компьютер в сон",
    "усыпи мак",
    "закрой телеграм",
    "выйди из сафари",
    "закрой вкладку",
    "заверши заметки",
    "сделай громче",
    "громкость 30",
    "напомни мне завтра в 9 купить хлеб",
    "поставь таймер на 10 минут",
    "создай задачу полить цветы",
    "запомни что ключи лежат в куртке",
    "что по проекту Дача",
    "найди рецепт борща",
    "открой почту",
    "какая сегодня погода в Москве",
    "расскажи анекдот про программистов",
    "привет",
    "спасибо!",
    "итоги дня",
    "нарисуй кота в шляпе",
    "перенеси встречу Планёрка на 15:00",
    "Кова",
    "что на экране?",
    "включи vpn",
    "закрой задачу отчёт",
};
static_assert(std::size(kUtterances) == 50);

constexpr std::string_view kForms[] = {"", "Кова, ", "пожалуйста, "};

std::vector<std::string> corpus() {
  std::vector<std::string> utterances;
  for (const std::string_view form : kForms) {
    for (const std::string_view text : kUtterances) {
      utterances.push_back(std::string(form) + std::string(text));
      // The same with a long tail: over the 120-character limit for most.
      std::string longer = utterances.back() + " — и ещё кое-что, что я хотел сказать про";
      longer += " вчерашний вечер и про планы на следующую неделю";
      utterances.push_back(std::move(longer));
    }
  }
  return utterances;
}

void BM_SettingRecognisers(benchmark::State& state) {
  const std::vector<std::string> utterances = corpus();
  SettingContext context;
  context.input_sources = {{"com.apple.keylayout.Russian", "ru"}, {"com.apple.keylayout.US", "en"}};
  context.current_input_source = "com.apple.keylayout.US";
  context.brightness = 50;
  context.muted = false;
  context.dark_mode = false;
  context.wifi = true;
  context.bluetooth = true;
  context.do_not_disturb = false;
  const std::vector<std::string> applications = {"Telegram", "Safari", "Notes", "Mail",
                                                 "Calendar", "Finder", "Music", "Xcode"};
  for (auto _ : state) {
    for (const std::string& utterance : utterances) {
      benchmark::DoNotOptimize(mentions_setting(utterance));
      benchmark::DoNotOptimize(parse_setting(utterance, context));
      benchmark::DoNotOptimize(parse_session_action(utterance));
      benchmark::DoNotOptimize(parse_quit(utterance, applications));
    }
  }
  state.counters["per_utterance"] = benchmark::Counter(
      static_cast<double>(utterances.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SettingRecognisers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
