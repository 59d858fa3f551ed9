/*
 * Builds the screens for making images and videos: the form, the check before ordering, and the
 * result. A draft goes from the form to the check view, which normalises its prompt and, if a
 * destination is known, offers a generate action. media_outcome_view is the entry point for
 * finished jobs: it matches the job's kind with the result it brought and picks the screen. It
 * shares MediaDrafts with its caller and may create a missing draft there; the other builders only
 * read a draft. Buttons get their ids from the OfferAction callback.
 */
#include "kova/session/media_screens.h"

#include <utility>
#include <vector>

#include "kova/contracts/text.h"
#include "kova/media_domain/presentation.h"
#include "kova/session/session_action.h"

namespace kova::session {

namespace ci = contracts::image;
namespace cv = contracts::video;
namespace ma = media_action;
using wire::NodeView;

namespace {

// Shared by images and videos, which differ in the prompt type and the length limit. It normalises
// the text, then builds the typed prompt, and reduces the failures of both steps to PromptError.
template <class Prompt>
std::expected<Prompt, PromptError> normalized_prompt(std::string text, std::uint32_t max) {
  auto normalized = contracts::normalize_whitespace(std::move(text), max);
  if (!normalized) {
    // Empty and TooLong keep their meaning. NotCanonical leaves the switch and is reported as
    // ControlCharacter.
    switch (normalized.error().kind) {
      case contracts::TextError::Kind::Empty:
        return std::unexpected(PromptError::Empty);
      case contracts::TextError::Kind::TooLong:
        return std::unexpected(PromptError::TooLong);
      case contracts::TextError::Kind::NotCanonical:
        break;
    }
    return std::unexpected(PromptError::ControlCharacter);
  }
  // The contract's own rule is this one; it takes the normalised text as it is.
  auto prompt = Prompt::try_new(std::move(*normalized));
  // The type has the last word: a refusal here becomes an error for the caller, so the dereference
  // below is reached only with a value.
  if (!prompt) return std::unexpected(PromptError::ControlCharacter);
  return std::move(*prompt);
}

// Registers the action through the callback and puts the id it returns on the button. The screen
// thus carries an id, not the action's contents.
wire::Action offered(const OfferAction& offer, ma::MediaAction action, std::string verb,
                     wire::Role role) {
  return wire::Action{
      .id = offer(action::Media{std::move(action)}), .verb = std::move(verb), .role = role};
}

// The prompt field, or no body when the draft's key is no field identifier.
std::optional<types::Body> prompt_body(std::string key, std::string prompt) {
  auto field = media_domain::presentation::prompt_field(std::move(key), std::move(prompt));
  // An empty body does not stop the form: the screen still appears with its buttons, only without
  // the prompt field.
  if (!field) return std::nullopt;
  return types::Body{std::vector<types::Field>{std::move(*field)}};
}

// Joins a setting's name and its current value, so the button that changes a setting also shows
// what is chosen now.
std::string option_verb(std::string_view name, std::string_view label) {
  std::string verb(name);
  verb += media_domain::kNoteSeparator;
  verb += label;
  return verb;
}

NodeView ack(std::string_view line, wire::Mark mark) {
  return NodeView{.kind = NodeView::Kind::Ack, .line = {.text = std::string(line), .mark = mark}};
}

// Used when it is not known how a generation ended. It has no button by itself; callers that know
// the operation add one.
NodeView unknown_generation() {
  return ack(kUnknownGenerationLine, wire::Mark::Unknown);
}

// The screen of a finished generation, by its status and artifact; `done`
// builds the result view of a read artifact.
template <class Done>
NodeView generation_screen(const MediaGenerationResult& result, const OfferAction& offer,
                           const Done& done, std::string_view unreadable, std::string_view made,
                           std::string_view again_verb, ma::MediaAction again,
                           std::string_view failed, ma::MediaAction retry) {
  // The operation is still unconfirmed, so the only step offered is to check it by its id. No
  // button here starts another generation.
  if (const auto* awaiting = std::get_if<AwaitingConfirmation>(&result.status)) {
    NodeView view = unknown_generation();
    view.actions.push_back(offered(offer, ma::CheckOperation{awaiting->operation_id}, "Проверить",
                                   wire::Role::Primary));
    return view;
  }
  // std::get throws if the status holds anything but Ended, so a further alternative in that
  // variant would need its own branch above this line.
  const Ended& ended = std::get<Ended>(result.status);
  switch (ended.outcome) {
    case contracts::ReceiptOutcome::Succeeded: {
      // Success alone does not decide the screen; the artifact does. One that was read goes to
      // `done`, and an unreadable one gets its own view.
      if (const auto* read = std::get_if<artifact::Read>(&result.artifact)) return done(*read);
      if (std::holds_alternative<artifact::Unreadable>(result.artifact)) {
        return media_domain::views::unreadable(std::string(unreadable));
      }
      // The generation succeeded, but the artifact is neither read nor marked unreadable. The
      // success is still acknowledged, with `again` as the way on.
      NodeView view = ack(made, wire::Mark::Done);
      view.actions.push_back(
          offered(offer, std::move(again), std::string(again_verb), wire::Role::Primary));
      return view;
    }
    case contracts::ReceiptOutcome::Failed: {
      // `retry` is kept apart from `again`, because after a failure the caller may want to return
      // to the check of the same draft rather than to the form.
      NodeView view = ack(failed, wire::Mark::Failed);
      view.actions.push_back(
          offered(offer, std::move(retry), "Запросить снова", wire::Role::Primary));
      return view;
    }
    case contracts::ReceiptOutcome::Unknown:
      break;
  }
  // An ended operation can still have an unknown outcome. It is treated like an unconfirmed one:
  // the button checks the recorded operation instead of ordering a new one.
  NodeView view = unknown_generation();
  view.actions.push_back(
      offered(offer, ma::CheckOperation{ended.operation_id}, "Проверить", wire::Role::Primary));
  return view;
}

}  // namespace

// The template argument cannot be deduced from plain text, so it is named here, together with the
// limit that belongs to it.
std::expected<ci::Prompt, PromptError> normalize_image_prompt(std::string text) {
  return normalized_prompt<ci::Prompt>(std::move(text), ci::kPromptMaxChars);
}

std::expected<cv::Prompt, PromptError> normalize_video_prompt(std::string text) {
  return normalized_prompt<cv::Prompt>(std::move(text), cv::kPromptMaxChars);
}

NodeView image_form_view(const media_domain::ImageDraft& draft, const OfferAction& offer,
                         std::string_view line) {
  NodeView view{.kind = NodeView::Kind::Setup,
                .name = "Картинка",
                .body = prompt_body(draft.field_key(), draft.prompt),
                .line = {.text = std::string(line), .mark = wire::Mark::None}};
  // The action holds the whole draft as it was when the screen was built, while the size button
  // below carries no data and only leads to the choice.
  view.actions.push_back(offered(offer, ma::CheckImage{draft}, "Проверить", wire::Role::Primary));
  view.actions.push_back(offered(offer, ma::ChooseImageSize{},
                                 option_verb("Размер", media_domain::size_label(draft.size)),
                                 wire::Role::Quiet));
  return view;
}

// Follows the image form, with two settings, duration and resolution, in place of the size.
NodeView video_form_view(const media_domain::VideoDraft& draft, const OfferAction& offer,
                         std::string_view line) {
  NodeView view{.kind = NodeView::Kind::Setup,
                .name = "Видео",
                .body = prompt_body(draft.field_key(), draft.prompt),
                .line = {.text = std::string(line), .mark = wire::Mark::None}};
  view.actions.push_back(offered(offer, ma::CheckVideo{draft}, "Проверить", wire::Role::Primary));
  view.actions.push_back(
      offered(offer, ma::ChooseVideoDuration{},
              option_verb("Длительность", media_domain::duration_label(draft.duration)),
              wire::Role::Quiet));
  view.actions.push_back(
      offered(offer, ma::ChooseVideoResolution{},
              option_verb("Разрешение", media_domain::resolution_label(draft.resolution)),
              wire::Role::Quiet));
  return view;
}

// The last screen before an image is ordered. Nothing is generated here: the view shows the draft
// and, when possible, offers the action that would do it.
NodeView image_check_view(const media_domain::ImageDraft& draft, const contracts::Uuid& intent_id,
                          const std::optional<std::string>& destination, const OfferAction& offer) {
  // Normalising comes first because the generate action needs a typed prompt. Any failure, be it
  // empty, too long or a control character, returns the form with the same limit line.
  auto prompt = normalize_image_prompt(draft.prompt);
  if (!prompt) return image_form_view(draft, offer, kImagePromptLimitLine);
  const std::string size_part = "Размер " + std::string(media_domain::size_label(draft.size));
  // The change shows the draft's own text, while the generate action below carries the normalised
  // prompt.
  NodeView view{.kind = NodeView::Kind::Decision,
                .name = "Картинка",
                .body = types::Body{types::Change{
                    .before = "Картинки нет",
                    .after = draft.prompt,
                    .note = media_domain::presentation::commission_note({size_part}, destination)}},
                .line = {.text = std::string(kCheckLine), .mark = wire::Mark::None}};
  // The destination shown in the note is also written into the action, so the order goes where the
  // screen said. `intent_id` travels with it and identifies this order.
  if (destination) {
    view.actions.push_back(offered(offer,
                                   ma::GenerateImage{.intent_id = intent_id,
                                                     .prompt = std::move(*prompt),
                                                     .size = draft.size,
                                                     .destination = *destination},
                                   "Нарисовать", wire::Role::Primary));
  } else {
    // Without a destination there is nothing to decide, so the view becomes a plain object with an
    // access mark and has no generate button.
    view.kind = NodeView::Kind::Object;
    view.line = {.text = std::string(kNotConfiguredLine), .mark = wire::Mark::Access};
  }
  // Offered in both cases, so the user can get back to the form even when generation is not
  // configured.
  view.actions.push_back(offered(offer, ma::OpenImage{}, "Изменить", wire::Role::Quiet));
  return view;
}

NodeView video_check_view(const media_domain::VideoDraft& draft, const contracts::Uuid& intent_id,
                          const std::optional<std::string>& destination, const OfferAction& offer) {
  // As with images, a prompt that fails leads back to the form, here with the video limit line.
  auto prompt = normalize_video_prompt(draft.prompt);
  if (!prompt) return video_form_view(draft, offer, kVideoPromptLimitLine);
  const std::vector<std::string> parts{
      "Длительность " + media_domain::duration_label(draft.duration),
      "Разрешение " + std::string(media_domain::resolution_label(draft.resolution))};
  NodeView view{.kind = NodeView::Kind::Decision,
                .name = "Видео",
                .body = types::Body{types::Change{
                    .before = "Видео нет",
                    .after = draft.prompt,
                    .note = media_domain::presentation::commission_note(parts, destination)}},
                .line = {.text = std::string(kCheckLine), .mark = wire::Mark::None}};
  if (destination) {
    // `prompt` is moved into the action, so it must not be read after this point.
    view.actions.push_back(offered(offer,
                                   ma::GenerateVideo{.intent_id = intent_id,
                                                     .prompt = std::move(*prompt),
                                                     .resolution = draft.resolution,
                                                     .duration = draft.duration,
                                                     .destination = *destination},
                                   "Снять", wire::Role::Primary));
  } else {
    view.kind = NodeView::Kind::Object;
    view.line = {.text = std::string(kNotConfiguredLine), .mark = wire::Mark::Access};
  }
  view.actions.push_back(offered(offer, ma::OpenVideo{}, "Изменить", wire::Role::Quiet));
  return view;
}

// `second_text` becomes the body; media_outcome_view passes the prompt read from the artifact. The
// video result has no such text and sets no body.
NodeView image_result_view(const OfferAction& offer, std::string path, ci::ImageSize size,
                           std::string second_text) {
  NodeView view{
      .kind = NodeView::Kind::Object,
      .name = "Картинка",
      .facts = {{.label = "Файл", .value = std::move(path)},
                {.label = "Размер", .value = std::string(media_domain::size_label(size))}},
      .body = types::Body{std::move(second_text)},
      .line = {.text = std::string(kDrewLine), .mark = wire::Mark::Done}};
  view.actions.push_back(offered(offer, ma::OpenImage{}, "Нарисовать ещё", wire::Role::Quiet));
  return view;
}

NodeView video_result_view(const OfferAction& offer, std::string path, cv::VideoDuration duration,
                           cv::VideoResolution resolution) {
  NodeView view{
      .kind = NodeView::Kind::Object,
      .name = "Видео",
      .facts = {{.label = "Файл", .value = std::move(path)},
                {.label = "Длительность", .value = media_domain::duration_label(duration)},
                {.label = "Разрешение",
                 .value = std::string(media_domain::resolution_label(resolution))}},
      .line = {.text = std::string(kFilmedLine), .mark = wire::Mark::Done}};
  view.actions.push_back(offered(offer, ma::OpenVideo{}, "Снять ещё", wire::Role::Quiet));
  return view;
}

// Returns nothing only when a check succeeded but its draft no longer exists, as there is then
// nothing to show. `fresh_id` serves either as the intent of a new order or as the source of a new
// draft's id, depending on the branch.
std::optional<NodeView> media_outcome_view(MediaJobKind kind, const MediaJobResult& result,
                                           MediaDrafts& drafts, const contracts::Uuid& fresh_id,
                                           const OfferAction& offer) {
  // At most one of these pointers is set, since a variant holds one alternative. Both are null for
  // any other result, and the branches below must allow for that.
  const auto* check = std::get_if<MediaCheckResult>(&result);
  const auto* generation = std::get_if<MediaGenerationResult>(&result);
  switch (kind) {
    case MediaJobKind::ImageCheck:
      if (check) {
        if (!drafts.image) return std::nullopt;
        return image_check_view(*drafts.image, fresh_id, check->destination, offer);
      }
      // The check brought no result, so the user returns to the form. A draft is created only if
      // missing; replacing an existing one would lose the typed prompt and settings.
      if (!drafts.image)
        drafts.image = media_domain::ImageDraft{.id = media_domain::draft_id(fresh_id)};
      return image_form_view(*drafts.image, offer, kImageFormLine);
    case MediaJobKind::VideoCheck:
      if (check) {
        if (!drafts.video) return std::nullopt;
        return video_check_view(*drafts.video, fresh_id, check->destination, offer);
      }
      if (!drafts.video)
        drafts.video = media_domain::VideoDraft{.id = media_domain::draft_id(fresh_id)};
      return video_form_view(*drafts.video, offer, kVideoFormLine);
    case MediaJobKind::ImageGeneration: {
      if (!generation) return unknown_generation();
      // The size comes from the current draft, not from the artifact; K1 stands in when there is
      // no draft.
      const ci::ImageSize size = drafts.image ? drafts.image->size : ci::ImageSize::K1;
      const auto done = [&](const artifact::Read& read) {
        return image_result_view(offer, read.path, size, read.prompt);
      };
      // With a draft, a retry goes straight to its check, where the prompt is already filled in.
      // Without one, it can only open the form.
      ma::MediaAction retry = ma::OpenImage{};
      if (drafts.image) retry = ma::CheckImage{*drafts.image};
      return generation_screen(*generation, offer, done, media_domain::kImageUnreadable, kDrewLine,
                               "Нарисовать ещё", ma::OpenImage{}, kDrawFailedLine,
                               std::move(retry));
    }
    case MediaJobKind::VideoGeneration:
      break;
  }
  if (!generation) return unknown_generation();
  // `draft` and the lambda below refer to this object when no video draft exists, so it has to
  // live until generation_screen returns. That call uses `done` at once and does not keep it.
  const media_domain::VideoDraft defaults;
  const media_domain::VideoDraft& draft = drafts.video ? *drafts.video : defaults;
  const auto done = [&](const artifact::Read& read) {
    return video_result_view(offer, read.path, draft.duration, draft.resolution);
  };
  ma::MediaAction retry = ma::OpenVideo{};
  if (drafts.video) retry = ma::CheckVideo{*drafts.video};
  return generation_screen(*generation, offer, done, media_domain::kVideoUnreadable, kFilmedLine,
                           "Снять ещё", ma::OpenVideo{}, kFilmFailedLine, std::move(retry));
}

}  // namespace kova::session
