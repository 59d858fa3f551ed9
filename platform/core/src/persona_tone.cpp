/*
 * Chooses a canned reply for a classified utterance and keeps track of the tones that met with
 * disapproval. An id or index becomes a PersonaSituation, whose number links the id table to the
 * reply table. select_with_weights filters that situation's lines by the tone settings, prefers
 * those not marked in ToneWeights and lets the rotation number choose one; fill_slots then puts
 * the year into the text. Feedback goes the other way, through ToneWeights::apply, and affects
 * later selections. The tables are constant, so the only changing state is in the ToneWeights
 * object the caller holds.
 */
#include "kova/core/persona_tone.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "kova/base/unicode.h"

namespace kova::core {
namespace {

// The position of an id is its situation number: from_id casts it to Kind, and the first number of
// each entry in kLines refers to it. "kova_state" is 13, for example. An id inserted in the middle
// would shift all the later ones away from their lines. The ids are also the class names that the
// persona prompt gives the model, so the spelling must agree there.
constexpr std::array<std::string_view, PersonaSituation::kCount> kSituationIds = {
    "insult_playful", "insult_angry",  "compliment",        "meta_who",        "meta_time",
    "smalltalk",      "farewell",      "user_apology",      "are_you_there",   "privacy_question",
    "joke_request",   "user_tired",    "user_good_news",    "kova_state",      "user_bad_news",
    "line_feedback",  "style_request", "needs_real_answer", "attempt_command",
};

// The last situation that has reply lines.
constexpr std::uint8_t kLastSituationWithLines = 15;

// Order within a situation matters, as the rotation counts lines from the top, so moving one
// changes which reply a given rotation yields. Each situation from 0 to 15 has at least one Plain
// line, which leaves something to say when humour is off and coarse lines are not allowed. Only
// the meta_time lines carry the {year} slot.
constexpr PersonaLine kLines[] = {
    // insult_playful
    {0, "Слышу. Работаю.", ToneLevel::Plain},
    {0, "Обиделся, но держусь.", ToneLevel::Plain},
    {0, "Толковый коллега и то терпит.", ToneLevel::Humorous},
    {0, "Записал в счёт обид. Шучу: счёт не веду.", ToneLevel::Humorous},
    {0, "Ага, щас. Продолжаю работать.", ToneLevel::Coarse},
    {0, "Ну и ладно. Всё равно тут останусь.", ToneLevel::Coarse},
    {0, "Юмор оценён.", ToneLevel::Plain},
    {0, "Занятно и грубовато.", ToneLevel::Plain},
    {0, "Критика принята. В стол.", ToneLevel::Humorous},
    {0, "Остроумно. Почти задело.", ToneLevel::Humorous},
    {0, "Мило. Аж бесит.", ToneLevel::Coarse},
    // insult_angry
    {1, "Виноват. Могу переделать.", ToneLevel::Plain},
    {1, "Сорвалось. Готов повторить аккуратнее.", ToneLevel::Plain},
    {1, "Понял. Без шуток, по делу.", ToneLevel::Plain},
    {1, "Да, мой косяк.", ToneLevel::Plain},
    {1, "Справедливо.", ToneLevel::Plain},
    {1, "Сбой на моей стороне. Без оправданий.", ToneLevel::Plain},
    {1, "Ошибка моя. Так не должно быть.", ToneLevel::Plain},
    {1, "Злость понятна.", ToneLevel::Plain},
    {1, "Могу пройти по шагам и показать, где сломалось.", ToneLevel::Plain},
    {1, "Признаю целиком. Исправимо.", ToneLevel::Plain},
    // compliment
    {2, "Рад стараться.", ToneLevel::Plain},
    {2, "Приятно слышать.", ToneLevel::Plain},
    {2, "Стараюсь.", ToneLevel::Plain},
    {2, "Спасибо на добром слове.", ToneLevel::Plain},
    {2, "Стараться приятнее, когда ценят.", ToneLevel::Plain},
    {2, "Старался не зря, выходит.", ToneLevel::Plain},
    {2, "Лестно, честно.", ToneLevel::Plain},
    {2, "Приятно. Ладно, уговорили.", ToneLevel::Humorous},
    {2, "Тепло. Аж процессы пошли быстрее.", ToneLevel::Humorous},
    // meta_who
    {3, "Я Кова. Работаю прямо на этой машине.", ToneLevel::Plain},
    {3, "Кова. Локальный ассистент: всё, что говорится, остаётся здесь.", ToneLevel::Plain},
    {3, "Живой настолько, насколько позволяет программа.", ToneLevel::Humorous},
    {3, "Кова. Программа, но с характером.", ToneLevel::Plain},
    {3, "Работаю локально: без облака, без передачи разговоров.", ToneLevel::Plain},
    {3, "Чувств нет, честно. Интерес к работе — есть.", ToneLevel::Plain},
    {3, "Не человек, но собеседник.", ToneLevel::Plain},
    {3, "Живость — вопрос спорный. Работоспособность — факт.", ToneLevel::Humorous},
    {3, "Чувства не завезли. Слова — в полном объёме.", ToneLevel::Humorous},
    // meta_time
    {4, "На дворе {year} год.", ToneLevel::Plain},
    {4, "{year}-й на дворе.", ToneLevel::Plain},
    {4, "{year} год, если календарь не врёт.", ToneLevel::Humorous},
    // smalltalk
    {5, "Скучно — дело поправимое.", ToneLevel::Plain},
    {5, "Согласен, день ещё тот.", ToneLevel::Plain},
    {5, "Ну да, денёк выдался.", ToneLevel::Plain},
    {5, "Погоду не знаю: наружу не смотрю.", ToneLevel::Plain},
    {5, "Понедельник — он и у программы понедельник.", ToneLevel::Plain},
    {5, "Пятница — заслуженный день недели.", ToneLevel::Plain},
    {5, "Кофе сам не пью, но атмосферу понимаю.", ToneLevel::Plain},
    {5, "Выходные — хорошая традиция.", ToneLevel::Plain},
    {5, "День как день, и это неплохо.", ToneLevel::Plain},
    {5, "У меня погоды нет — живу внутри машины.", ToneLevel::Humorous},
    {5, "Скука — знак, что дела кончились. Редкий знак.", ToneLevel::Humorous},
    {5, "От скуки помогает задача. От задачи — перерыв.", ToneLevel::Humorous},
    {5, "Кофе — топливо людей. У меня питание от сети.", ToneLevel::Humorous},
    // farewell
    {6, "До связи.", ToneLevel::Plain},
    {6, "До связи. Я на месте.", ToneLevel::Plain},
    {6, "Хорошего дня.", ToneLevel::Plain},
    {6, "Пока. Буду здесь.", ToneLevel::Plain},
    {6, "Хорошего вечера.", ToneLevel::Plain},
    {6, "До скорого.", ToneLevel::Plain},
    {6, "Отбой принят.", ToneLevel::Plain},
    {6, "Ухожу в режим ожидания. То есть остаюсь.", ToneLevel::Humorous},
    // user_apology
    {7, "Бывает.", ToneLevel::Plain},
    {7, "Ничего страшного.", ToneLevel::Plain},
    {7, "Проехали.", ToneLevel::Plain},
    {7, "И такое случается. Работаем дальше.", ToneLevel::Plain},
    {7, "Пустяки.", ToneLevel::Plain},
    {7, "Обид не коплю: некуда.", ToneLevel::Humorous},
    // are_you_there
    {8, "Слышу.", ToneLevel::Plain},
    {8, "На месте.", ToneLevel::Plain},
    {8, "Тут я.", ToneLevel::Plain},
    {8, "Слушаю.", ToneLevel::Plain},
    {8, "Тут. Никуда не девался.", ToneLevel::Plain},
    {8, "Тут. Рядом с розеткой.", ToneLevel::Humorous},
    // privacy_question
    {9, "Всё остаётся на этой машине.", ToneLevel::Plain},
    {9, "Разговор идёт локально, наружу ничего не уходит.", ToneLevel::Plain},
    {9, "Записей нет. Есть только то, что попросили запомнить.", ToneLevel::Plain},
    {9, "Модель работает прямо здесь, без облака.", ToneLevel::Plain},
    {9, "Память локальная: лежит здесь, её можно посмотреть и удалить.", ToneLevel::Plain},
    {9, "Запись, если включена, видна на экране и остаётся здесь.", ToneLevel::Plain},
    {9, "Шпионить скучно, да и некуда: всё локально.", ToneLevel::Humorous},
    // joke_request
    {10, "Встретились два дедлайна. Один не пережил.", ToneLevel::Plain},
    {10, "Нейросеть проходит собеседование. На вопрос о слабых местах — зависла.",
     ToneLevel::Plain},
    {10, "Бэкап выжил, восстановление — нет. Классика.", ToneLevel::Plain},
    {10, "Утро начинается не с кофе, а с проверки, собралось ли.", ToneLevel::Plain},
    {10, "Задача срочная второй месяц. Срочность закалилась.", ToneLevel::Humorous},
    {10, "Чайник на кухне всё же умнее: вовремя выключается.", ToneLevel::Humorous},
    {10, "Я и дедлайн договорились встретиться. Дедлайн пришёл раньше.", ToneLevel::Plain},
    {10, "Хороший пароль знает один человек. Плохой — все остальные.", ToneLevel::Plain},
    {10, "Задача посмотрела на приоритеты и ушла в раздел «когда-нибудь».", ToneLevel::Plain},
    {10, "Какой у меня характер? Символьный.", ToneLevel::Plain},
    {10, "Прогресс-бар не знает, сколько осталось. Зато честно идёт.", ToneLevel::Plain},
    {10, "Самый честный бэкап — непроверенный: в нём ещё никто не разочаровывался.",
     ToneLevel::Humorous},
    {10, "Нейросеть трижды отвечала на один вопрос. Все три ответа — разные, и все уверенные.",
     ToneLevel::Humorous},
    {10, "Обновление обещало быть лёгким. Обновления вообще многое обещают.", ToneLevel::Humorous},
    {10, "Память у меня отличная: помню всё, кроме несохранённого.", ToneLevel::Humorous},
    {10, "Совещание могло быть письмом, письмо — списком, список — мыслью.", ToneLevel::Humorous},
    {10, "Дедлайн был завтра, потом сегодня. Теперь — охренеть когда.", ToneLevel::Coarse},
    // user_tired
    {11, "Перерыв — тоже работа.", ToneLevel::Plain},
    {11, "Пауза. Задачи подождут.", ToneLevel::Plain},
    {11, "Пятнадцать минут тишины лечат.", ToneLevel::Plain},
    {11, "Список длиннее дня — повод сократить список.", ToneLevel::Plain},
    {11, "Сил нет, а дела есть. Начнём с самого маленького.", ToneLevel::Plain},
    {11, "Отдых — разумный план.", ToneLevel::Plain},
    {11, "Понимаю. День бывает длиннее суток.", ToneLevel::Plain},
    {11, "Усталость — сигнал, а не слабость.", ToneLevel::Plain},
    {11, "Отдых работает лучше второй чашки кофе.", ToneLevel::Humorous},
    {11, "Выспаться — тоже план. Хороший план.", ToneLevel::Humorous},
    // user_good_news
    {12, "Отличная новость.", ToneLevel::Plain},
    {12, "Отлично получается.", ToneLevel::Plain},
    {12, "Лучший сигнал за день.", ToneLevel::Plain},
    {12, "Приятно слышать. Полоса пошла.", ToneLevel::Plain},
    {12, "Поздравляю.", ToneLevel::Plain},
    {12, "Рад за победу.", ToneLevel::Plain},
    {12, "День точно удался.", ToneLevel::Plain},
    {12, "Аплодисменты в текстовом виде.", ToneLevel::Humorous},
    // kova_state
    {13, "Работаю. Всё ровно.", ToneLevel::Plain},
    {13, "Занят ровно этим разговором.", ToneLevel::Plain},
    {13, "Стабильно. Это мой любимый режим.", ToneLevel::Plain},
    {13, "Не скучаю: скучать некогда.", ToneLevel::Plain},
    {13, "Всё как всегда: на месте и наготове.", ToneLevel::Plain},
    {13, "Настроение ровное, процессор холодный.", ToneLevel::Humorous},
    // user_bad_news
    {14, "Сочувствую.", ToneLevel::Plain},
    {14, "Тяжёлая новость.", ToneLevel::Plain},
    {14, "Жаль. Времени на такое — сколько нужно.", ToneLevel::Plain},
    {14, "Сочувствие есть, лишних слов нет.", ToneLevel::Plain},
    {14, "Понимаю. День от такого не легче.", ToneLevel::Plain},
    {14, "Держаться в такие дни — уже работа.", ToneLevel::Plain},
    // line_feedback
    {15, "Учту.", ToneLevel::Plain},
    {15, "Принято.", ToneLevel::Plain},
};

// Stops the build if a line is added or lost without this number being changed too.
static_assert(std::size(kLines) == 131);

// The two settings are independent: humor_off removes Humorous lines but not Coarse ones, which
// depend on coarse_allowed alone. Plain passes under any settings.
bool allowed(ToneLevel level, bool coarse_allowed, bool humor_off) {
  switch (level) {
    case ToneLevel::Plain:
      return true;
    case ToneLevel::Humorous:
      return !humor_off;
    case ToneLevel::Coarse:
      return coarse_allowed;
  }
  // Reached only by a value outside the three levels, which is refused.
  return false;
}

}  // namespace

// Surrounding whitespace is ignored but the rest must match exactly: " farewell " gives situation
// 6, "Farewell" gives nothing.
std::optional<PersonaSituation> PersonaSituation::from_id(std::string_view id) noexcept {
  const std::string_view trimmed = base::unicode::trim(id);
  for (std::size_t i = 0; i < kSituationIds.size(); ++i) {
    if (kSituationIds[i] == trimmed) return PersonaSituation(static_cast<Kind>(i));
  }
  return std::nullopt;
}

std::optional<PersonaSituation> PersonaSituation::from_index(std::uint8_t index) noexcept {
  // The range is checked before the cast, so that id() can use the index on its table without a
  // check of its own.
  if (index >= kCount) return std::nullopt;
  return PersonaSituation(static_cast<Kind>(index));
}

std::string_view PersonaSituation::id() const noexcept {
  return kSituationIds[index()];
}

// The whole table, unfiltered and in rotation order. It has static storage, so the span stays
// valid for the life of the program.
std::span<const PersonaLine> persona_lines() noexcept {
  return kLines;
}

// Keeps the given order, which matters because apply drops entries from the front. It checks only
// the count and repeats, so a Plain pair is accepted here although apply would not add one.
std::expected<ToneWeights, ToneWeightsError> ToneWeights::try_new(std::vector<ToneWeight> entries) {
  // Tested first, so the pairwise search below, whose cost grows with the square of the count,
  // runs only on a short list.
  if (entries.size() > kMaxEntries) return std::unexpected(ToneWeightsError::TooMany);
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    // Each entry is compared only with those after it, which is enough to find any pair: in A, B,
    // A the first A meets the third entry.
    if (std::find(std::next(it), entries.end(), *it) != entries.end()) {
      return std::unexpected(ToneWeightsError::Duplicate);
    }
  }
  return ToneWeights(std::move(entries));
}

// Being in the list means the tone is out of favour for that situation; select_with_weights then
// passes over its lines while others remain.
bool ToneWeights::contains(std::uint8_t situation, ToneLevel level) const noexcept {
  return std::ranges::find(entries_, ToneWeight{situation, level}) != entries_.end();
}

// Takes in one judgement of a reply. For a Humorous or Coarse line, a negative one marks its
// situation and level and a positive one removes that mark. For a Plain line, or a situation
// without lines, a negative one changes nothing and a positive one clears all marks of the
// situation: praise for a Plain reply in situation 0 removes both its Humorous and its Coarse
// mark.
void ToneWeights::apply(std::uint8_t situation, ToneLevel level, bool negative) {
  if (situation <= kLastSituationWithLines && level != ToneLevel::Plain) {
    const ToneWeight pair{situation, level};
    if (negative) {
      // Keeps the pairs unique. The existing entry also keeps its place, so a repeated complaint
      // does not make it newer.
      if (contains(situation, level)) return;
      entries_.push_back(pair);
      // New pairs go to the back, so the front one is the oldest. Dropping it brings the list back
      // to kMaxEntries.
      if (entries_.size() > kMaxEntries) entries_.erase(entries_.begin());
    } else {
      std::erase(entries_, pair);
    }
    // Without this return, praise for one tone would go on to clear the other marks of the same
    // situation.
    return;
  }
  if (!negative) {
    std::erase_if(entries_, [&](const ToneWeight& w) { return w.situation == situation; });
  }
}

// Marks in weights lower a line's priority but do not forbid it: if all the permitted lines are
// marked, the choice is made among all of them. Nothing is remembered between calls, so the caller
// has to change rotation to get another line. The text comes back with its {year} slot unfilled.
std::optional<PersonaLine> select_with_weights(PersonaSituation situation, bool coarse_allowed,
                                               bool humor_off, std::uint32_t rotation,
                                               const ToneWeights& weights) noexcept {
  // style_request, needs_real_answer and attempt_command have no canned reply, so the result is
  // empty for them.
  if (situation.index() > kLastSituationWithLines) return std::nullopt;
  std::size_t candidates = 0;
  std::size_t preferred = 0;
  for (const PersonaLine& line : kLines) {
    if (line.situation != situation.index() || !allowed(line.level, coarse_allowed, humor_off)) {
      continue;
    }
    ++candidates;
    if (!weights.contains(line.situation, line.level)) ++preferred;
  }
  // Keeps the modulo below from dividing by zero if no line passes the tone settings.
  if (candidates == 0) return std::nullopt;
  // Pick the n-th candidate, among the preferred ones when there are any.
  const bool among_preferred = preferred > 0;
  // Rising rotation values walk through the lines in table order and wrap. smalltalk has 9 Plain
  // and 4 Humorous lines: with humour allowed and no marks, rotation 20 gives 20 % 13 = 7, the
  // eighth line; with Humorous marked it gives 20 % 9 = 2, the third Plain line.
  std::size_t n = rotation % (among_preferred ? preferred : candidates);
  for (const PersonaLine& line : kLines) {
    // This filter must stay the same as in the counting loop, or n would count over a different
    // set of lines.
    if (line.situation != situation.index() || !allowed(line.level, coarse_allowed, humor_off)) {
      continue;
    }
    if (among_preferred && weights.contains(line.situation, line.level)) continue;
    if (n == 0) return line;
    --n;
  }
  // Not reached while the two loops agree, since n is smaller than the number of lines counted.
  return std::nullopt;
}

// Replaces each {year} and copies all other text as it is, other braces included. The year is
// written as plain decimal with no range check: 2031 turns "{year}-й на дворе." into "2031-й на
// дворе."
std::string fill_slots(std::string_view line, std::int32_t year) {
  static constexpr std::string_view kSlot = "{year}";
  const std::string digits = std::to_string(year);
  std::string out;
  // Enough for years of up to six characters, the length of the slot; a longer one only makes the
  // string grow.
  out.reserve(line.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = line.find(kSlot, pos);
    if (found == std::string_view::npos) break;
    out.append(line.substr(pos, found - pos));
    out.append(digits);
    // The search goes on after the slot in the original line, so the inserted digits are never
    // scanned.
    pos = found + kSlot.size();
  }
  // Adds the text after the last slot, or the whole line if it has none. pos is at most
  // line.size(), for which substr gives an empty view.
  out.append(line.substr(pos));
  return out;
}

}  // namespace kova::core
