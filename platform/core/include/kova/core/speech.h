// Lines the assistant speaks: the spoken line check, the Russian plural rule,
// and the fixed short lines the core owns.
//
//   auto line = canonical_speech("Создал.");          // a SpeechLine
//   canonical_speech(" Создал.").error().kind();      // SpeechNotCanonical
//   count_phrase(3, kMinuteForms);                    // "3 минуты"
//   completion_line(CompletionLine::Remembered);      // "Запомнил."
//   spoken_feedback(command);                         // "Открываю календарь." or none
//
// Every text that reaches the speech synthesiser is a SpeechLine: not empty,
// without white space at either end, at most 500 characters and without a
// control character. The check never changes a text. Pure; safe on any
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/contracts/error.h"

namespace kova::core {

struct PlannedCommand;

// A text that passed the spoken line check; made only by canonical_speech.
class SpeechLine {
 public:
  [[nodiscard]] const std::string& str() const noexcept { return text_; }
  [[nodiscard]] std::string into_string() && noexcept { return std::move(text_); }
  friend bool operator==(const SpeechLine&, const SpeechLine&) = default;

 private:
  friend std::expected<SpeechLine, contracts::ProtocolError> canonical_speech(std::string text);
  explicit SpeechLine(std::string text) noexcept : text_(std::move(text)) {}
  std::string text_;
};

// The text unchanged as a SpeechLine, or why it may not be spoken: a blank
// text is SpeechEmpty; over 500 characters SpeechTooLong with 500 and 501
// (counting stops there), even when an end is white space; otherwise white
// space at an end or a control character is SpeechNotCanonical.
[[nodiscard]] std::expected<SpeechLine, contracts::ProtocolError> canonical_speech(
    std::string text);
[[nodiscard]] std::expected<SpeechLine, contracts::ProtocolError> canonical_speech(
    std::string_view text);
[[nodiscard]] std::expected<SpeechLine, contracts::ProtocolError> canonical_speech(
    const char* text);

// A noun in its three counted forms: for one, for a few, for many.
struct PluralForms {
  std::string_view one;
  std::string_view few;
  std::string_view many;
};

// The Russian form for `n`: one for 1, 21, 101; few for 2..4, 22, 104; many
// for 0, 5..20, 111..114. Counts past 32 bits choose as 4294967295.
[[nodiscard]] std::string_view plural_form(std::uint64_t n, const PluralForms& forms) noexcept;
// "{n} {form}" with n in plain digits.
[[nodiscard]] std::string count_phrase(std::uint64_t n, const PluralForms& forms);

// The line spoken when an operation ends. Values with equal texts (Remembered
// and RememberedEpisode, Closed and ClosedRecord) stay distinct.
enum class CompletionLine : std::uint8_t {
  Created = 0,               // "Создал."
  ReminderSet = 1,           // "Поставил. Напомню."
  Closed = 2,                // "Закрыл."
  DueUpdated = 3,            // "Срок обновил."
  Remembered = 4,            // "Запомнил."
  RememberedEpisode = 5,     // "Запомнил."
  ProjectCreated = 6,        // "Создал проект."
  ProjectSelected = 7,       // "Выбрал проект."
  Recorded = 8,              // "Записал."
  ClosedRecord = 9,          // "Закрыл."
  Renamed = 10,              // "Переименовал."
  Archived = 11,             // "В архив."
  Restored = 12,             // "Вернул."
  FileReady = 13,            // "Файл готов."
  Started = 14,              // "Запустил."
  Called = 15,               // "Позвонил."
  ImageReady = 16,           // "Картинка готова."
  Failed = 17,               // "Не получилось."
  NotConfirmed = 18,         // "Не подтверждено."
  Cancelled = 19,            // "Отменил."
  ConfirmationExpired = 20,  // "Время подтверждения вышло."
};
inline constexpr std::size_t kCompletionLineCount = 21;

// The line spoken about a social-publishing operation.
enum class SocialFeedbackLine : std::uint8_t {
  ConfirmationNeeded = 0,
  Scheduled = 1,
  PlatformConfirmed = 2,
  Updated = 3,
  ReplySent = 4,
  Deleted = 5,
  FilesPrepared = 6,
  DraftPrepared = 7,
  MetricsReceived = 8,
  CommentsReceived = 9,
  DraftSaved = 10,
  WatchFinished = 11,
  NotDone = 12,
  OutcomeUnknown = 13,
};
inline constexpr std::size_t kSocialFeedbackLineCount = 14;

[[nodiscard]] std::string_view completion_line(CompletionLine line) noexcept;
[[nodiscard]] std::string_view social_feedback_line(SocialFeedbackLine line) noexcept;
// Whether the line is one of the pre-approved lines served from the speech
// cache ("Позвонил." and "Картинка готова." are not).
[[nodiscard]] bool is_closed(CompletionLine line) noexcept;
// Whether the line is pre-approved ("Обновил.", "Ответ отправлен." and
// "Удалил." are not).
[[nodiscard]] bool is_closed(SocialFeedbackLine line) noexcept;

// What the assistant says for a command answered by opening a screen, by a
// fixed reply or not at all; none for Reply(Silent) and for every command
// carried out as an operation, which is answered by its own result.
[[nodiscard]] std::optional<SpeechLine> spoken_feedback(const PlannedCommand& command);

}  // namespace kova::core
