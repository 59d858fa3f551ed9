/*
 * Supplies the short Russian lines the assistant speaks and makes sure free text meets the speech
 * contract. Fixed lines for completions and social feedback are read from tables by enum value.
 * spoken_feedback builds a line from a planned command and passes it through canonical_speech, the
 * gate that turns a string into a SpeechLine or a ProtocolError. Plural helpers choose the word
 * form that agrees with a number.
 */
#include "kova/core/speech.h"

#include <array>
#include <limits>
#include <variant>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/voice.h"
#include "kova/core/command.h"

namespace kova::core {
namespace {

using contracts::ProtocolError;
namespace voice = contracts::voice;

// `closed` is kept beside the text so that is_closed and the line lookups read the same row and
// cannot drift apart.
struct FixedSpeechLine {
  std::string_view text;
  bool closed;
};

// Rows stand in CompletionLine order. Equal texts such as "Запомнил." belong to different values,
// so merging them would shift every row after them.
constexpr std::array<FixedSpeechLine, kCompletionLineCount> kCompletionLines = {{
    {"Создал.", true},          {"Поставил. Напомню.", true}, {"Закрыл.", true},
    {"Срок обновил.", true},    {"Запомнил.", true},          {"Запомнил.", true},
    {"Создал проект.", true},   {"Выбрал проект.", true},     {"Записал.", true},
    {"Закрыл.", true},          {"Переименовал.", true},      {"В архив.", true},
    {"Вернул.", true},          {"Файл готов.", true},        {"Запустил.", true},
    {"Позвонил.", false},       {"Картинка готова.", false},  {"Не получилось.", true},
    {"Не подтверждено.", true}, {"Отменил.", true},           {"Время подтверждения вышло.", true},
}};

// Rows stand in SocialFeedbackLine order, for lookup by position.
constexpr std::array<FixedSpeechLine, kSocialFeedbackLineCount> kSocialLines = {{
    {"Нужно подтверждение.", true},
    {"Запланировано. Для отправки приложение должно работать.", true},
    {"Площадка подтвердила.", true},
    {"Обновил.", false},
    {"Ответ отправлен.", false},
    {"Удалил.", false},
    {"Файлы подготовлены.", true},
    {"Черновик подготовлен. Факты требуют проверки.", true},
    {"Метрики получены.", true},
    {"Комментарии получены.", true},
    {"Черновик сохранён.", true},
    {"Наблюдение завершено. Метрики сохранены.", true},
    {"Не выполнено.", true},
    {"Исход неизвестен. Перед повтором нужна проверка на площадке.", true},
}};

// Place words of the sections, in Section order.
constexpr std::array<std::string_view, kSectionCount> kSpeechPlaceWords = {
    "макет",   "календарь",  "память", "связь", "агенты",  "настройки",
    "проекты", "публикацию", "почта",  "файлы", "историю", "настройки VPN",
};

// Reply lines in ReplyKind order; Silent says nothing.
constexpr std::array<std::string_view, 19> kSpeechReplyLines = {
    "",
    "Привет! Я слушаю.",
    "Пожалуйста.",
    "Не понял.",
    "Не расслышал название задачи.",
    "Такое название не подходит.",
    "Не расслышал, что запомнить.",
    "Такая запись не подходит.",
    "Не расслышал название заметки.",
    "Такое название не подходит.",
    "Не расслышал название проекта.",
    "Такое название не подходит.",
    "Не расслышал название записи.",
    "Такое название не подходит.",
    "На сколько поставить?",
    "На какое время поставить встречу?",
    "Не расслышал, что вспомнить.",
    "Не расслышал, что найти.",
    "Не расслышал, что нарисовать.",
};

// Indexed by the unsupported feature's value; each phrase completes "Пока не умею: ".
constexpr std::array<std::string_view, 3> kSpeechUnsupportedPhrases = {
    "поиск по встречам", "отправка сообщений", "управление экраном"};

// For callers that would stay silent rather than report why a line was refused.
std::optional<SpeechLine> speech_or_none(std::string text) {
  auto line = canonical_speech(std::move(text));
  if (!line) return std::nullopt;
  return std::move(*line);
}

}  // namespace

// The contract's own check comes first, so a good line takes one test and the rest only chooses
// the error. Blank comes before too long: a long run of spaces is reported as empty.
std::expected<SpeechLine, ProtocolError> canonical_speech(std::string text) {
  if (voice::is_canonical_speech(text)) return SpeechLine(std::move(text));
  if (base::unicode::is_blank(text)) return std::unexpected(ProtocolError::speech_empty());
  const std::uint64_t limit = voice::kMaxSpeechChars;
  // Counting stops at limit + 1, so the error carries that number for every longer text, not its
  // true length.
  if (base::utf8::count_up_to(text, limit + 1) > limit) {
    return std::unexpected(ProtocolError::speech_too_long(voice::kMaxSpeechChars,
                                                          static_cast<std::uint32_t>(limit + 1)));
  }
  return std::unexpected(ProtocolError::speech_not_canonical());
}

std::expected<SpeechLine, ProtocolError> canonical_speech(std::string_view text) {
  return canonical_speech(std::string(text));
}

// A string literal converts equally well to std::string and std::string_view, so without this
// overload such a call would be ambiguous. The pointer must not be null.
std::expected<SpeechLine, ProtocolError> canonical_speech(const char* text) {
  return canonical_speech(std::string(text));
}

// Russian picks the form by the last digit, except that numbers ending in 11 to 14 take `many`. So
// 21 gives `one` and 11 gives `many`; 22 gives `few`, while 12 and 112 give `many`.
std::string_view plural_form(std::uint64_t n, const PluralForms& forms) noexcept {
  const std::uint64_t m = std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max());
  const std::uint64_t tens = m % 100;
  const std::uint64_t units = m % 10;
  if (units == 1 && tens != 11) return forms.one;
  if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) return forms.few;
  return forms.many;
}

// With the forms of "задача", 3 gives "3 задачи".
std::string count_phrase(std::uint64_t n, const PluralForms& forms) {
  std::string out = std::to_string(n);
  out += ' ';
  out += plural_form(n, forms);
  return out;
}

// The view refers to a constant table and stays valid for the whole run. The enum value is used as
// an index unchecked, here and in the three functions below.
std::string_view completion_line(CompletionLine line) noexcept {
  return kCompletionLines[static_cast<std::size_t>(line)].text;
}

std::string_view social_feedback_line(SocialFeedbackLine line) noexcept {
  return kSocialLines[static_cast<std::size_t>(line)].text;
}

bool is_closed(CompletionLine line) noexcept {
  return kCompletionLines[static_cast<std::size_t>(line)].closed;
}

bool is_closed(SocialFeedbackLine line) noexcept {
  return kSocialLines[static_cast<std::size_t>(line)].closed;
}

// Gives none for a command with no line here, for a value beyond its table, and for a line that
// canonical_speech refuses. Navigating to the first section says "Открываю макет."
std::optional<SpeechLine> spoken_feedback(const PlannedCommand& command) {
  using C = PlannedCommand;
  if (std::holds_alternative<C::SetVpn>(command.v)) {
    // Entry 11 is the last place word, so this says "Открываю настройки VPN.", the same as
    // navigating to that section.
    return speech_or_none(std::string("Открываю ") + std::string(kSpeechPlaceWords[11]) + ".");
  }
  if (const auto* navigate = std::get_if<C::Navigate>(&command.v)) {
    const auto index = static_cast<std::size_t>(navigate->target);
    if (index >= kSpeechPlaceWords.size()) return std::nullopt;
    return speech_or_none(std::string("Открываю ") + std::string(kSpeechPlaceWords[index]) + ".");
  }
  if (const auto* reply = std::get_if<C::Reply>(&command.v)) {
    const auto index = static_cast<std::size_t>(reply->kind);
    // The empty first line stands for Silent and must give none before canonical_speech sees it.
    if (index >= kSpeechReplyLines.size() || kSpeechReplyLines[index].empty()) return std::nullopt;
    return speech_or_none(std::string(kSpeechReplyLines[index]));
  }
  if (const auto* unsupported = std::get_if<C::Unsupported>(&command.v)) {
    const auto index = static_cast<std::size_t>(unsupported->feature);
    if (index >= kSpeechUnsupportedPhrases.size()) return std::nullopt;
    return speech_or_none(std::string("Пока не умею: ") +
                          std::string(kSpeechUnsupportedPhrases[index]) + ".");
  }
  return std::nullopt;
}

}  // namespace kova::core
