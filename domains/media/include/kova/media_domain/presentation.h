// The small screen pieces of an image or video order: the prompt field, the
// order note, the progress screen and the screen for a file that could not
// be read back.
//
//   auto field = presentation::prompt_field(draft.field_key(), draft.prompt);
//   if (!field) ...   // the key breaks the field identifier rule: never shown
//   presentation::commission_note({"Размер 1K"}, "Галерея");   // "Размер 1K · Куда: Галерея"
//   views::in_progress(kDrawing);                               // "Рисую…" with three steps
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/types/action.h"
#include "kova/types/body.h"
#include "kova/wire/view.h"

namespace kova::media_domain {

inline constexpr std::string_view kPromptLabel = "Запрос";
inline constexpr std::string_view kStepAccepted = "Запрос принят";
inline constexpr std::string_view kStepCloudWorks = "Облако работает";
inline constexpr std::string_view kStepSaving = "Сохраняю файл";
inline constexpr std::string_view kNoteSeparator = " · ";
inline constexpr std::string_view kDestinationLabel = "Куда";

// The progress lines and the unreadable lines the node passes in.
inline constexpr std::string_view kDrawing = "Рисую…";
inline constexpr std::string_view kFilming = "Снимаю…";
inline constexpr std::string_view kImageUnreadable =
    "Облако нарисовало, файл прочитать не удалось.";
inline constexpr std::string_view kVideoUnreadable = "Облако сняло, файл прочитать не удалось.";

namespace presentation {

// The draft's editable prompt: label "Запрос", the prompt as value, no
// placeholder, multi-line, not secret. A key that is not a field identifier
// (1 to 128 bytes, no control character) is refused.
[[nodiscard]] std::expected<types::Field, types::IdError> prompt_field(std::string key,
                                                                       std::string prompt);

// The parts joined with " · ", then " · Куда: " and the destination when
// there is one (also after no parts).
[[nodiscard]] std::string commission_note(const std::vector<std::string>& parts,
                                          const std::optional<std::string>& destination);

}  // namespace presentation

namespace views {

// "process": the line with the mark "loading" and the steps "Запрос принят"
// (done), "Облако работает" (now), "Сохраняю файл" (next).
[[nodiscard]] wire::NodeView in_progress(std::string text);

// "ack": the line with the mark "failed", nothing else.
[[nodiscard]] wire::NodeView unreadable(std::string text);

}  // namespace views
}  // namespace kova::media_domain
