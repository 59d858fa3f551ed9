// The image and video screens: prompt rules, forms, check screens, result
// views and the screens of finished media jobs.
#include "kova/session/media_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/session/session_action.h"
#include "session_test_support.h"

namespace media_screens_test {

using namespace kova::session;
using kova::session::testing::Offered;
namespace ci = kova::contracts::image;
namespace cv = kova::contracts::video;
namespace ma = kova::session::media_action;
using kova::contracts::ReceiptOutcome;
using kova::contracts::Uuid;
using kova::wire::Mark;
using kova::wire::NodeView;

// The parse result is dereferenced without a check, so the literal must stay a canonical UUID. Its
// first eight digits matter too: CheckScreens expects a newly made draft to take "a1b2c3d4" as its
// id, so changing this value means changing that expectation as well.
const Uuid kFresh = *Uuid::parse_canonical("a1b2c3d4-0000-4000-8000-000000000001");
// Differs from kFresh in every group, so an action that carried the fresh intent id in place of
// the operation's id would not compare equal.
const Uuid kOperation = *Uuid::parse_canonical("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");

// std::string's count constructor repeats one char, but a Cyrillic letter takes two bytes in
// UTF-8, so whole pieces are appended instead. With "ж" and 4000 the result is 4000 letters in
// 8000 bytes; zero times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// std::get throws when the session action holds another alternative, so a wrong kind of action
// fails the test here instead of reaching the comparison. The media action is returned by value
// and does not depend on the list it was read from.
ma::MediaAction media_of(const SessionAction& action) {
  return std::get<action::Media>(action).action;
}

// Keeps the order of the view's actions, so comparing the result checks the number and order of
// the buttons as well as their words.
std::vector<std::string> verbs(const NodeView& view) {
  std::vector<std::string> out;
  for (const auto& a : view.actions) out.push_back(a.verb);
  return out;
}

// The limits count characters after decoding, not bytes: 4000 letters "ж" fill 8000 bytes and
// still pass. The same 257 letters are refused for a video and accepted for a picture, which shows
// that each medium applies its own limit.
TEST(MediaPrompts, FoldWhiteSpaceAndKeepTheirLimits) {
  struct Case {
    std::string name;
    std::string text;
    bool video;
    // Holds either the normalized text or the refusal, so a single comparison covers accepted and
    // refused prompts alike.
    std::expected<std::string, PromptError> expected;
  };
  using std::unexpected;
  // In the "folded" row the outer spaces go and the run of tab, newline and two spaces shrinks to
  // one space, giving "кот в шляпе". U+0085 lies in the same control range as U+0090, yet it folds
  // to a space while U+0090 is refused, so white space has to be recognised before control
  // characters are rejected.
  const Case cases[] = {
      {"4000 characters", std::string(4000, 'a'), false, std::string(4000, 'a')},
      {"4001 characters", std::string(4001, 'a'), false, unexpected(PromptError::TooLong)},
      {"4000 Cyrillic letters", repeat("ж", 4000), false, repeat("ж", 4000)},
      {"256 for a video", std::string(256, 'b'), true, std::string(256, 'b')},
      {"257 for a video", std::string(257, 'b'), true, unexpected(PromptError::TooLong)},
      {"257 for a picture", std::string(257, 'b'), false, std::string(257, 'b')},
      {"only white space", "  \n \t ", false, unexpected(PromptError::Empty)},
      {"folded", "  кот\t\n  в шляпе ", false, std::string("кот в шляпе")},
      {"U+0007", "кот\u0007", false, unexpected(PromptError::ControlCharacter)},
      {"U+0090", "кот\u0090", true, unexpected(PromptError::ControlCharacter)},
      {"U+0085 is white space", "кот\u0085пёс", false, std::string("кот пёс")},
  };
  for (const Case& c : cases) {
    // Starts out as an empty accepted text and is overwritten in both branches. Each branch
    // reduces its own prompt object to plain text or an error, so the two media can share one
    // table.
    std::expected<std::string, PromptError> got;
    if (c.video) {
      auto prompt = normalize_video_prompt(c.text);
      got = prompt ? std::expected<std::string, PromptError>(prompt->str())
                   : unexpected(prompt.error());
    } else {
      auto prompt = normalize_image_prompt(c.text);
      got = prompt ? std::expected<std::string, PromptError>(prompt->str())
                   : unexpected(prompt.error());
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Only the id is set in these drafts, so the labels "1K", "5 с" and "720p" stand for what a draft
// shows before anything has been chosen. The line comes from the caller, which lets the same form
// appear later with a different message.
TEST(MediaForms, NewDraftsShowTheirDefaults) {
  Offered offered;
  const NodeView image = image_form_view({.id = "ab12cd34"}, offered.fn(), kImageFormLine);
  EXPECT_EQ(image.kind, NodeView::Kind::Setup);
  EXPECT_EQ(image.name, "Картинка");
  EXPECT_EQ(image.line, (kova::wire::Line{"Что нарисовать?", Mark::None}));
  EXPECT_EQ(verbs(image), (std::vector<std::string>{"Проверить", "Размер · 1K"}));
  const auto& fields = std::get<std::vector<kova::types::Field>>(image.body->v);
  ASSERT_EQ(fields.size(), 1U);
  // The field id is built from the medium and the draft's id, "media.image." plus "ab12cd34", so
  // typed text can be matched to one draft of one medium.
  EXPECT_EQ(fields[0].id.value(), "media.image.ab12cd34");
  EXPECT_EQ(fields[0].label, "Запрос");
  // The check action carries the whole draft and not just its id. The comparison therefore covers
  // the default size and the empty prompt too.
  EXPECT_EQ(media_of(offered.actions[0]),
            ma::MediaAction{ma::CheckImage{kova::media_domain::ImageDraft{.id = "ab12cd34"}}});
  // Both offered actions are read before the video form uses the same collector, so indexes 0 and
  // 1 belong to the image form.
  EXPECT_EQ(media_of(offered.actions[1]), ma::MediaAction{ma::ChooseImageSize{}});

  const NodeView video = video_form_view({.id = "ab12cd34"}, offered.fn(), kVideoFormLine);
  EXPECT_EQ(video.name, "Видео");
  EXPECT_EQ(verbs(video),
            (std::vector<std::string>{"Проверить", "Длительность · 5 с", "Разрешение · 720p"}));
  EXPECT_EQ(std::get<std::vector<kova::types::Field>>(video.body->v)[0].id.value(),
            "media.video.ab12cd34");

  // A draft whose key is no field identifier shows no field at all.
  const NodeView broken = image_form_view({.id = "a\x01"}, offered.fn(), kImageFormLine);
  // The control character makes the key unusable as a field identifier. The body is then absent
  // altogether, not present with an empty list of fields.
  EXPECT_FALSE(broken.body.has_value());
}

TEST(MediaChecks, WithAndWithoutADestination) {
  // The prompt holds outer spaces, a tab and a newline on purpose: the screen must show it as
  // typed, while the generation action must carry the folded text.
  const kova::media_domain::ImageDraft draft{
      .id = "d1", .prompt = "  кот\t\nв шляпе", .size = ci::ImageSize::K3};
  Offered offered;
  const NodeView ready = image_check_view(draft, kFresh, "Галерея", offered.fn());
  EXPECT_EQ(ready.kind, NodeView::Kind::Decision);
  EXPECT_EQ(ready.name, "Картинка");
  EXPECT_EQ(ready.line, (kova::wire::Line{"Проверка перед генерацией.", Mark::None}));
  // The text under "after" is the raw draft, with its white space untouched. Only the action below
  // holds the normalized form, so the two expectations differ deliberately.
  EXPECT_EQ(std::get<kova::types::Change>(ready.body->v),
            (kova::types::Change{.before = "Картинки нет",
                                 .after = "  кот\t\nв шляпе",
                                 .note = "Размер 3K · Куда: Галерея"}));
  EXPECT_EQ(verbs(ready), (std::vector<std::string>{"Нарисовать", "Изменить"}));
  // This is what pressing "Нарисовать" would send: the intent id handed to the view, the folded
  // prompt, and the draft's size and destination. Comparing the whole action catches any one of
  // them being dropped or replaced.
  const ma::MediaAction generate{ma::GenerateImage{.intent_id = kFresh,
                                                   .prompt = *ci::Prompt::try_new("кот в шляпе"),
                                                   .size = ci::ImageSize::K3,
                                                   .destination = "Галерея"}};
  EXPECT_EQ(media_of(offered.actions[0]), generate);
  EXPECT_EQ(media_of(offered.actions[1]), ma::MediaAction{ma::OpenImage{}});

  // Without a destination the screen stops being a decision: its kind becomes Object, the generate
  // verb disappears and only the way back to editing remains. The note also loses its last part,
  // going from "Размер 3K · Куда: Галерея" to "Размер 3K".
  const NodeView unconfigured = image_check_view(draft, kFresh, std::nullopt, offered.fn());
  EXPECT_EQ(unconfigured.kind, NodeView::Kind::Object);
  EXPECT_EQ(unconfigured.line, (kova::wire::Line{"Облако генерации не настроено.", Mark::Access}));
  EXPECT_EQ(verbs(unconfigured), std::vector<std::string>{"Изменить"});
  EXPECT_EQ(std::get<kova::types::Change>(unconfigured.body->v).note, "Размер 3K");

  // Neither the resolution nor the duration is the one a new draft shows (720p and 5 seconds), so
  // the note below can only be right if the view reads the draft.
  const kova::media_domain::VideoDraft clip{.id = "v1",
                                            .prompt = "море",
                                            .resolution = cv::VideoResolution::P1080,
                                            .duration = cv::VideoDuration::S10};
  const NodeView video = video_check_view(clip, kFresh, "Галерея", offered.fn());
  EXPECT_EQ(std::get<kova::types::Change>(video.body->v).note,
            "Длительность 10 с · Разрешение 1080p · Куда: Галерея");
  EXPECT_EQ(std::get<kova::types::Change>(video.body->v).before, "Видео нет");
  EXPECT_EQ(verbs(video), (std::vector<std::string>{"Снять", "Изменить"}));
  const NodeView video_unconfigured = video_check_view(clip, kFresh, std::nullopt, offered.fn());
  EXPECT_EQ(std::get<kova::types::Change>(video_unconfigured.body->v).note,
            "Длительность 10 с · Разрешение 1080p");
  EXPECT_EQ(verbs(video_unconfigured), std::vector<std::string>{"Изменить"});

  // A prompt the rules refuse brings the form back with the limit line.
  const NodeView refused =
      image_check_view({.id = "d1", .prompt = std::string(4001, 'a')}, kFresh, "Г", offered.fn());
  // The destination is given here, so the refusal comes from the prompt alone: 4001 letters are
  // one over the picture limit.
  EXPECT_EQ(refused.kind, NodeView::Kind::Setup);
  EXPECT_EQ(refused.line.text, "Нужен запрос до 4000 знаков.");
  // This prompt is blank once folded, whereas the image prompt above was too long. Both kinds of
  // refusal lead to a line that names the limit, 256 for a video and 4000 for a picture.
  const NodeView refused_video =
      video_check_view({.id = "v1", .prompt = " \n"}, kFresh, "Г", offered.fn());
  EXPECT_EQ(refused_video.line.text, "Нужен запрос до 256 знаков.");
}

TEST(MediaResults, ResultViews) {
  Offered offered;
  // The path is 317 characters long: 13 for the directory, 300 for the name and 4 for the
  // extension. It must reach the "Файл" fact whole, without being shortened.
  const std::string long_path = "/data/images/" + std::string(300, 'x') + ".png";
  const NodeView image = image_result_view(offered.fn(), long_path, ci::ImageSize::K2, "кот");
  EXPECT_EQ(image.line, (kova::wire::Line{"Нарисовал.", Mark::Done}));
  EXPECT_EQ(image.name, "Картинка");
  EXPECT_EQ(image.facts, (std::vector<kova::wire::Fact>{{"Файл", long_path}, {"Размер", "2K"}}));
  EXPECT_EQ(std::get<std::string>(image.body->v), "кот");
  EXPECT_EQ(verbs(image), std::vector<std::string>{"Нарисовать ещё"});
  EXPECT_EQ(image.kind, NodeView::Kind::Object);
  EXPECT_EQ(image.actions[0].role, kova::wire::Role::Quiet);

  // Runs through four durations with the resolution held at 480p, so a wrong label points to the
  // duration alone.
  const std::pair<cv::VideoDuration, std::string> durations[] = {{cv::VideoDuration::S4, "4 с"},
                                                                 {cv::VideoDuration::S6, "6 с"},
                                                                 {cv::VideoDuration::S8, "8 с"},
                                                                 {cv::VideoDuration::S10, "10 с"}};
  for (const auto& [duration, label] : durations) {
    const NodeView video =
        video_result_view(offered.fn(), "/v.mp4", duration, cv::VideoResolution::P480);
    EXPECT_EQ(video.facts,
              (std::vector<kova::wire::Fact>{
                  {"Файл", "/v.mp4"}, {"Длительность", label}, {"Разрешение", "480p"}}));
    EXPECT_EQ(video.line.text, "Снял.");
    // The video view receives no prompt, so it has no body, unlike the picture view, which shows
    // its prompt there.
    EXPECT_FALSE(video.body.has_value());
    EXPECT_EQ(verbs(video), std::vector<std::string>{"Снять ещё"});
    EXPECT_EQ(video.kind, NodeView::Kind::Object);
    EXPECT_EQ(video.actions[0].role, kova::wire::Role::Quiet);
  }
}

TEST(MediaOutcomes, GenerationScreens) {
  // A generation result pairs how the operation ended with what became of its file. The first
  // three share the Succeeded ending and differ only in the artifact, so the differences between
  // their screens come from the artifact alone.
  const MediaGenerationResult read{Ended{ReceiptOutcome::Succeeded, kOperation},
                                   artifact::Read{"/data/images/x.png", "кот"}};
  const MediaGenerationResult unreadable{Ended{ReceiptOutcome::Succeeded, kOperation},
                                         artifact::Unreadable{}};
  const MediaGenerationResult not_read{Ended{ReceiptOutcome::Succeeded, kOperation},
                                       artifact::NotRead{}};
  const MediaGenerationResult failed{Ended{ReceiptOutcome::Failed, kOperation},
                                     artifact::NotRead{}};
  const MediaGenerationResult unknown{Ended{ReceiptOutcome::Unknown, kOperation},
                                      artifact::NotRead{}};
  // Holds the operation id but no outcome, since the operation has not been confirmed yet. It must
  // look the same as an unknown outcome.
  const MediaGenerationResult awaiting{AwaitingConfirmation{kOperation}, artifact::NotRead{}};
  const kova::media_domain::ImageDraft draft{
      .id = "d1", .prompt = "кот", .size = ci::ImageSize::K4};
  struct Case {
    std::string name;
    // Wider than a generation result: the last two rows use it to pass results that do not belong
    // to this job.
    MediaJobResult result;
    bool with_draft;
    NodeView::Kind kind;
    std::string line;
    Mark mark;
    std::vector<std::string> verbs;
    // Empty in the rows that expect no verbs, where there is no action to compare.
    std::optional<ma::MediaAction> first_action;
  };
  // A known failure offers another request: with a draft it goes through the check of that draft,
  // without one it opens the form. An unknown or unconfirmed ending offers only a look at the
  // operation, because a repeat could generate the picture twice. The two results that do not fit
  // the job carry no operation id, so they show the same uncertain line with nothing to press.
  const Case cases[] = {
      {"read",
       read,
       true,
       NodeView::Kind::Object,
       "Нарисовал.",
       Mark::Done,
       {"Нарисовать ещё"},
       ma::OpenImage{}},
      {"unreadable",
       unreadable,
       true,
       NodeView::Kind::Ack,
       "Облако нарисовало, файл прочитать не удалось.",
       Mark::Failed,
       {},
       std::nullopt},
      {"not read",
       not_read,
       true,
       NodeView::Kind::Ack,
       "Нарисовал.",
       Mark::Done,
       {"Нарисовать ещё"},
       ma::OpenImage{}},
      {"failed with a draft",
       failed,
       true,
       NodeView::Kind::Ack,
       "Нарисовать не получилось.",
       Mark::Failed,
       {"Запросить снова"},
       ma::CheckImage{draft}},
      {"failed without a draft",
       failed,
       false,
       NodeView::Kind::Ack,
       "Нарисовать не получилось.",
       Mark::Failed,
       {"Запросить снова"},
       ma::OpenImage{}},
      {"unknown",
       unknown,
       true,
       NodeView::Kind::Ack,
       "Не знаю, прошла ли генерация. Сам не повторю.",
       Mark::Unknown,
       {"Проверить"},
       ma::CheckOperation{kOperation}},
      {"awaiting confirmation",
       awaiting,
       true,
       NodeView::Kind::Ack,
       "Не знаю, прошла ли генерация. Сам не повторю.",
       Mark::Unknown,
       {"Проверить"},
       ma::CheckOperation{kOperation}},
      {"a result of the wrong kind",
       MediaCheckResult{"Галерея"},
       true,
       NodeView::Kind::Ack,
       "Не знаю, прошла ли генерация. Сам не повторю.",
       Mark::Unknown,
       {},
       std::nullopt},
      {"another job's result",
       OtherJobResult{},
       false,
       NodeView::Kind::Ack,
       "Не знаю, прошла ли генерация. Сам не повторю.",
       Mark::Unknown,
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Made anew for each case because media_outcome_view can write to the drafts it is given, as
    // CheckScreens shows when a missing video draft is filled in. A shared object could carry one
    // case's state into the next.
    MediaDrafts drafts;
    if (c.with_draft) drafts.image = draft;
    Offered offered;
    const auto view =
        media_outcome_view(MediaJobKind::ImageGeneration, c.result, drafts, kFresh, offered.fn());
    ASSERT_TRUE(view.has_value()) << c.name;
    EXPECT_EQ(view->kind, c.kind) << c.name;
    EXPECT_EQ(view->line, (kova::wire::Line{c.line, c.mark})) << c.name;
    EXPECT_EQ(verbs(*view), c.verbs) << c.name;
    if (c.first_action) {
      ASSERT_FALSE(offered.actions.empty()) << c.name;
      EXPECT_EQ(media_of(offered.actions[0]), *c.first_action) << c.name;
    }
  }
  // A read picture shows the session draft's size, "1K" without one.
  MediaDrafts with{.image = draft, .video = std::nullopt};
  Offered offered;
  // The generation result holds a path and a text but no size, so the second fact has to come from
  // the session draft: K4 gives "4K".
  EXPECT_EQ(media_outcome_view(MediaJobKind::ImageGeneration, read, with, kFresh, offered.fn())
                ->facts[1]
                .value,
            "4K");
  MediaDrafts without;
  EXPECT_EQ(media_outcome_view(MediaJobKind::ImageGeneration, read, without, kFresh, offered.fn())
                ->facts[1]
                .value,
            "1K");
  // A read clip without a draft: five seconds at 720p.
  const auto clip =
      media_outcome_view(MediaJobKind::VideoGeneration, read, without, kFresh, offered.fn());
  // The same result serves as a clip, picture path included. The job kind passed in decides which
  // facts and words appear, not the file's extension.
  EXPECT_EQ(clip->facts,
            (std::vector<kova::wire::Fact>{
                {"Файл", "/data/images/x.png"}, {"Длительность", "5 с"}, {"Разрешение", "720p"}}));
  EXPECT_EQ(
      media_outcome_view(MediaJobKind::VideoGeneration, unreadable, without, kFresh, offered.fn())
          ->line.text,
      "Облако сняло, файл прочитать не удалось.");
  EXPECT_EQ(media_outcome_view(MediaJobKind::VideoGeneration, failed, without, kFresh, offered.fn())
                ->line.text,
            "Снять не получилось.");
}

// Check jobs have three endings: a matching result with a draft gives its check screen, a matching
// result without one gives no view, and any other result gives the form.
TEST(MediaOutcomes, CheckScreens) {
  const kova::media_domain::ImageDraft draft{
      .id = "d1", .prompt = "кот", .size = ci::ImageSize::K1};
  // A check result with the session's draft: its decision screen with the fresh intent id.
  MediaDrafts drafts{.image = draft, .video = std::nullopt};
  Offered offered;
  const auto decided = media_outcome_view(MediaJobKind::ImageCheck, MediaCheckResult{"Галерея"},
                                          drafts, kFresh, offered.fn());
  ASSERT_TRUE(decided);
  EXPECT_EQ(decided->kind, NodeView::Kind::Decision);
  // Shows that the id passed to media_outcome_view travels through the check screen into the
  // generation action. std::get throws if the first action offered is anything else.
  EXPECT_EQ(std::get<ma::GenerateImage>(media_of(offered.actions[0])).intent_id, kFresh);
  // Without the draft nothing is shown.
  MediaDrafts none;
  // No draft means no screen, whether the check found a destination, as here, or none, as in the
  // video case below. This differs from a result of another kind, which opens the form.
  EXPECT_FALSE(media_outcome_view(MediaJobKind::ImageCheck, MediaCheckResult{"Галерея"}, none,
                                  kFresh, offered.fn()));
  EXPECT_FALSE(media_outcome_view(MediaJobKind::VideoCheck, MediaCheckResult{std::nullopt}, none,
                                  kFresh, offered.fn()));
  // Any other result opens the form, with a new draft when there is none.
  const auto form =
      media_outcome_view(MediaJobKind::VideoCheck, OtherJobResult{}, none, kFresh, offered.fn());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->kind, NodeView::Kind::Setup);
  EXPECT_EQ(form->line.text, "Какое видео снять?");
  // The view creates the missing draft in the caller's object, so the field on the form belongs to
  // a draft the session now holds. Its id is the first eight digits of kFresh.
  ASSERT_TRUE(none.video.has_value());
  EXPECT_EQ(none.video->id, "a1b2c3d4");
  // A generation result does not answer a check, so the image form opens. Here a draft already
  // exists, and the last comparison makes sure it is kept and not replaced by a new one.
  const auto image_form = media_outcome_view(
      MediaJobKind::ImageCheck, MediaGenerationResult{AwaitingConfirmation{kOperation}, {}}, drafts,
      kFresh, offered.fn());
  EXPECT_EQ(image_form->line.text, "Что нарисовать?");
  EXPECT_EQ(drafts.image, draft);
}

}  // namespace media_screens_test
