// The image and video screens: the order forms, the check screens before a
// generation, the prompt rules, the result views and the screen that a
// finished media job turns into.
//
//   auto prompt = normalize_image_prompt(draft.prompt);   // "a  b\n" -> "a b"
//   wire::NodeView form = image_form_view(draft, offer, kImageFormLine);
//   wire::NodeView check = image_check_view(draft, intent_id, destination, offer);
//   auto shown = media_outcome_view(MediaJobKind::ImageGeneration, result, drafts, fresh, offer);
//
// The screens only read the drafts, except where a finished job opens a form
// that has no draft yet (as opening the form does).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/content.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/media_domain/drafts.h"
#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

inline constexpr std::string_view kImageFormLine = "Что нарисовать?";
inline constexpr std::string_view kVideoFormLine = "Какое видео снять?";
inline constexpr std::string_view kImagePromptLimitLine = "Нужен запрос до 4000 знаков.";
inline constexpr std::string_view kVideoPromptLimitLine = "Нужен запрос до 256 знаков.";
inline constexpr std::string_view kCheckLine = "Проверка перед генерацией.";
inline constexpr std::string_view kNotConfiguredLine = "Облако генерации не настроено.";
inline constexpr std::string_view kDrewLine = "Нарисовал.";
inline constexpr std::string_view kFilmedLine = "Снял.";
inline constexpr std::string_view kDrawFailedLine = "Нарисовать не получилось.";
inline constexpr std::string_view kFilmFailedLine = "Снять не получилось.";
inline constexpr std::string_view kUnknownGenerationLine =
    "Не знаю, прошла ли генерация. Сам не повторю.";

// All three are shown alike, with the form's limit line.
enum class PromptError : std::uint8_t { Empty, TooLong, ControlCharacter };

// White-space runs folded to one space, ends trimmed; then empty, more than
// 4000 (a picture) or 256 (a video) characters, or a control character
// (below U+0020, U+007F to U+009F) is refused.
[[nodiscard]] std::expected<contracts::image::Prompt, PromptError> normalize_image_prompt(
    std::string text);
[[nodiscard]] std::expected<contracts::video::Prompt, PromptError> normalize_video_prompt(
    std::string text);

// "setup" screens with the draft's prompt field and the actions "Проверить"
// and the options ("Размер · 1K"; "Длительность · 5 с", "Разрешение · 720p").
[[nodiscard]] wire::NodeView image_form_view(const media_domain::ImageDraft& draft,
                                             const OfferAction& offer, std::string_view line);
[[nodiscard]] wire::NodeView video_form_view(const media_domain::VideoDraft& draft,
                                             const OfferAction& offer, std::string_view line);

// The decision before a generation ("Нарисовать" or "Снять", then
// "Изменить"); without a destination an "object" screen that offers only
// "Изменить"; with a prompt the rules refuse, the form with the limit line.
[[nodiscard]] wire::NodeView image_check_view(const media_domain::ImageDraft& draft,
                                              const contracts::Uuid& intent_id,
                                              const std::optional<std::string>& destination,
                                              const OfferAction& offer);
[[nodiscard]] wire::NodeView video_check_view(const media_domain::VideoDraft& draft,
                                              const contracts::Uuid& intent_id,
                                              const std::optional<std::string>& destination,
                                              const OfferAction& offer);

// The replies after a saved result: "Нарисовал." with "Файл" and "Размер",
// the second text (the recorded prompt) and "Нарисовать ещё"; "Снял." with "Файл",
// "Длительность" and "Разрешение" and "Снять ещё".
[[nodiscard]] wire::NodeView image_result_view(const OfferAction& offer, std::string path,
                                               contracts::image::ImageSize size,
                                               std::string second_text);
[[nodiscard]] wire::NodeView video_result_view(const OfferAction& offer, std::string path,
                                               contracts::video::VideoDuration duration,
                                               contracts::video::VideoResolution resolution);

// ---- Finished media jobs ----

enum class MediaJobKind : std::uint8_t { ImageCheck, VideoCheck, ImageGeneration, VideoGeneration };

// A check's result: the configured destination of the generation service.
struct MediaCheckResult {
  std::optional<std::string> destination;
};

namespace artifact {
struct NotRead {};
struct Unreadable {};
struct Read {
  std::string path;       // the stored file
  std::string prompt;     // the recorded prompt
  std::string picture{};  // a picture's rows drawn as text; empty for a clip
};
}  // namespace artifact
using ArtifactReading = std::variant<artifact::NotRead, artifact::Unreadable, artifact::Read>;

// The engine's status of a generation: still awaiting the user's word, or
// ended with its receipt's outcome.
struct AwaitingConfirmation {
  contracts::Uuid operation_id;
};
struct Ended {
  contracts::ReceiptOutcome outcome = contracts::ReceiptOutcome::Unknown;
  contracts::Uuid operation_id;
};
struct MediaGenerationResult {
  std::variant<AwaitingConfirmation, Ended> status;
  ArtifactReading artifact;  // read only for a succeeded operation
};

// A result of another job than the media screens asked for.
struct OtherJobResult {};

using MediaJobResult = std::variant<MediaCheckResult, MediaGenerationResult, OtherJobResult>;

struct MediaDrafts {
  std::optional<media_domain::ImageDraft> image;
  std::optional<media_domain::VideoDraft> video;
};

// The screen a finished media job turns into, or none (a check whose draft
// was dropped). A check's odd result opens its form, with a new draft when
// there is none (its id from `fresh_id`); `fresh_id` is also the intent id a
// new decision screen carries.
[[nodiscard]] std::optional<wire::NodeView> media_outcome_view(MediaJobKind kind,
                                                               const MediaJobResult& result,
                                                               MediaDrafts& drafts,
                                                               const contracts::Uuid& fresh_id,
                                                               const OfferAction& offer);

}  // namespace kova::session
