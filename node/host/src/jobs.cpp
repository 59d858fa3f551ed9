// Job kinds, their stage captions and the pending replies' copies, moves and
// comparisons.
#include <array>

#include "kova/node_host/job_key.h"
#include "kova/node_host/pending_job.h"

namespace kova::node_host {
namespace {

// Stage captions by kind number.
constexpr std::array<std::string_view, kJobKindCount> kCaptions = [] {
  // Value initialisation leaves every entry an empty view, so a kind that no call below names
  // would have an empty caption.
  std::array<std::string_view, kJobKindCount> c{};
  // The list is evaluated at compile time, so a kind number at or past kJobKindCount is an
  // out-of-bounds access that stops the build. A number named twice would silently keep the later
  // text.
  const auto set = [&c](std::initializer_list<int> kinds, std::string_view text) {
    for (const int k : kinds) c[static_cast<std::size_t>(k)] = text;
  };
  set({0, 6, 22}, "Читаю почту");
  set({1, 2, 3, 4, 59}, "Смотрю календарь");
  set({5, 7}, "Пишу письмо");
  set({8, 12}, "Вспоминаю");
  set({9, 10, 11}, "Запоминаю");
  set({13, 14, 31, 32, 35, 40, 51, 56, 57}, "Работаю");
  set({15, 16}, "Думаю");
  set({17, 53, 62}, "Читаю день");
  set({18}, "Записываю задачу");
  set({19, 61}, "Меняю задачу");
  set({20}, "Удаляю задачу");
  set({21}, "Удаляю заметку");
  set({23, 24, 25, 26}, "Ищу в интернете");
  set({27, 28}, "Читаю заметки");
  set({29, 30, 60}, "Сохраняю заметку");
  set({33, 34}, "Рисую");
  set({36, 63, 67}, "Читаю историю");
  set({37, 38, 39}, "Смотрю людей");
  set({41, 42, 43, 44, 45, 46, 47, 48, 49}, "Ищу файлы");
  set({50}, "Смотрю проекты");
  set({52, 54, 55}, "Связываюсь с телефоном");
  set({58}, "Читаю задачи");
  set({64, 65, 66}, "Смотрю компьютер");
  return c;
}();

}  // namespace

// A kind outside the table, for example a number cast from elsewhere, gives an empty view instead
// of a read past the end. The views point at string literals and stay valid for the whole run.
std::string_view stage_caption(JobKind kind) noexcept {
  const auto number = static_cast<std::size_t>(kind);
  return number < kCaptions.size() ? kCaptions[number] : std::string_view{};
}

// The keys come out in the order of `pending`, and the result is empty when no entry has the
// cancellable kind.
std::vector<JobKey> cancellable_job_keys(std::span<const PendingEntry> pending) {
  std::vector<JobKey> keys;
  for (const PendingEntry& entry : pending) {
    if (entry.job.kind == kCancellableJobKind) keys.push_back(entry.key);
  }
  return keys;
}

}  // namespace kova::node_host
