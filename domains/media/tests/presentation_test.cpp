// The order drafts' field keys and fills, the prompt field, the order note,
// the option labels and the two fixed screens.
#include "kova/media_domain/presentation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/json/writer.h"
#include "kova/media_domain/drafts.h"

namespace presentation_test {

using namespace kova::media_domain;
namespace image = kova::contracts::image;
namespace video = kova::contracts::video;

// The parts are joined with " · ", and a destination adds " · Куда: " and its name after them. The
// separator before the destination does not depend on the parts, so an empty list with "Галерея"
// gives " · Куда: Галерея". An absent destination adds nothing, while a present but empty one
// still adds the label.
TEST(CommissionNote, JoinsPartsAndTheDestination) {
  struct Case {
    std::vector<std::string> parts;
    std::optional<std::string> destination;
    std::string expected;
  };
  const Case cases[] = {
      {{"Размер 1K"}, "Галерея", "Размер 1K · Куда: Галерея"},
      {{"Размер 1K"}, std::nullopt, "Размер 1K"},
      {{"Длительность 5 с", "Разрешение 720p"}, std::nullopt, "Длительность 5 с · Разрешение 720p"},
      {{}, "Галерея", " · Куда: Галерея"},
      {{}, std::nullopt, ""},
      {{"a", "b", "c"}, "", "a · b · c · Куда: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(presentation::commission_note(c.parts, c.destination), c.expected) << c.expected;
  }
}

// Both drafts get the same id, so the "media.image." or "media.video." part of the key alone
// decides which draft takes the text. The near misses pin an exact, case-sensitive match: one
// character less, one more, or capitals are all refused.
TEST(OrderDrafts, FillTakesOnlyItsOwnKeyExactly) {
  struct Case {
    std::string key;
    bool image_takes;
    bool video_takes;
  };
  const Case cases[] = {
      {"media.image.ab12cd34", true, false},
      {"media.video.ab12cd34", false, true},
      {"media.image.ab12cd3", false, false},    // a prefix
      {"media.image.ab12cd345", false, false},  // longer
      {"media.image.AB12CD34", false, false},   // case counts
      {"Media.Image.ab12cd34", false, false},
      {"media.image.", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    ImageDraft image_draft{.id = "ab12cd34", .prompt = "прежний"};
    VideoDraft video_draft{.id = "ab12cd34", .prompt = "прежний"};
    // The node offers the edit to the picture first, then to the video.
    const bool image_took = image_draft.fill(c.key, "новый");
    // The video draft is asked after the picture draft has refused, because && stops at a false
    // left side. For an image key the video draft is therefore not called at all.
    const bool video_took = !image_took && video_draft.fill(c.key, "новый");
    EXPECT_EQ(image_took, c.image_takes) << c.key;
    EXPECT_EQ(video_took, c.video_takes) << c.key;
    // A refused fill must leave the old prompt in place, so the text is checked as well as the
    // returned flag.
    EXPECT_EQ(image_draft.prompt, c.image_takes ? "новый" : "прежний") << c.key;
    EXPECT_EQ(video_draft.prompt, c.video_takes ? "новый" : "прежний") << c.key;
  }
  // The result of fill tells whether the key matched, not whether there was text: an empty string
  // is accepted and clears the prompt.
  ImageDraft emptied{.id = "x", .prompt = "текст"};
  EXPECT_TRUE(emptied.fill("media.image.x", ""));
  EXPECT_EQ(emptied.prompt, "");
}

// The field comes back as an optional that is empty when the key cannot serve as a field id. An
// empty prompt is no reason to refuse.
TEST(PromptField, CarriesThePromptAndRefusesKeysThatAreNoIdentifiers) {
  const auto empty = presentation::prompt_field("media.image.ab12cd34", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->id.value(), "media.image.ab12cd34");
  EXPECT_EQ(empty->label, "Запрос");
  EXPECT_EQ(empty->value, "");
  EXPECT_EQ(empty->placeholder, "");
  EXPECT_TRUE(empty->multiline);
  EXPECT_FALSE(empty->secret);
  EXPECT_EQ(presentation::prompt_field("media.video.x", "кот\nна ковре")->value, "кот\nна ковре");

  // The ids are tried through a draft's own key, so the limits apply to prefix and id together.
  struct Case {
    std::string id;
    bool shown;
  };
  // "media.image." takes 12 bytes, so 116 letters make a key of 128, the longest accepted here,
  // and 117 make 129. Non-ASCII letters pass. The control characters U+001F, U+007F and U+0085 are
  // refused, U+00A0 just past that range is accepted, and the lone byte 0xFF is refused because it
  // is not UTF-8.
  const Case cases[] = {
      {std::string(116, 'a'), true},
      {std::string(117, 'a'), false},  // 129 bytes with the prefix
      {"черн", true},
      {"a\x1f", false},
      {"a\u007f", false},
      {"a\u0085", false},
      {"a\u00a0", true},
      {"\xff", false},
  };
  for (const Case& c : cases) {
    const ImageDraft draft{.id = c.id};
    const auto field = presentation::prompt_field(draft.field_key(), "p");
    EXPECT_EQ(field.has_value(), c.shown) << c.id;
  }
}

// Default-constructed drafts are checked through their labels, so changing a default size,
// duration or resolution fails here.
TEST(OrderDrafts, NewDraftsAndOptionLabels) {
  EXPECT_EQ(size_label(ImageDraft{}.size), "1K");
  EXPECT_EQ(duration_label(VideoDraft{}.duration), "5 с");
  EXPECT_EQ(resolution_label(VideoDraft{}.resolution), "720p");
  const std::pair<video::VideoDuration, std::string> durations[] = {
      {video::VideoDuration::S4, "4 с"},   {video::VideoDuration::S5, "5 с"},
      {video::VideoDuration::S6, "6 с"},   {video::VideoDuration::S8, "8 с"},
      {video::VideoDuration::S10, "10 с"},
  };
  for (const auto& [duration, label] : durations) EXPECT_EQ(duration_label(duration), label);
  EXPECT_EQ(size_label(image::ImageSize::K4), "4K");
  EXPECT_EQ(resolution_label(video::VideoResolution::P1080), "1080p");
  // The draft id is the first eight hexadecimal digits of the UUID, the group before the first
  // hyphen.
  const auto uuid = *kova::contracts::Uuid::parse_canonical("0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b");
  EXPECT_EQ(draft_id(uuid), "0f1e2d3c");
}

std::string json_of(const kova::wire::NodeView& view) {
  std::string out;
  kova::json::JsonWriter writer(out);
  kova::wire::write_node_view(writer, view);
  return out;
}

// The whole JSON text is compared, so the order of the members, the explicit nulls and the empty
// arrays are part of what is fixed, not just the visible copy.
TEST(MediaViews, ProgressAndUnreadableScreens) {
  EXPECT_EQ(json_of(views::in_progress(std::string(kDrawing))),
            R"({"kind":"process","caption":null,"name":null,"facts":[],"rows":[],)"
            R"("body":{"kind":"steps","value":[{"text":"Запрос принят","state":"done"},)"
            R"({"text":"Облако работает","state":"now"},{"text":"Сохраняю файл","state":"next"}]},)"
            R"("column":null,"line":{"text":"Рисую…","mark":"loading"},"actions":[]})");
  EXPECT_EQ(json_of(views::unreadable(std::string(kVideoUnreadable))),
            R"({"kind":"ack","caption":null,"name":null,"facts":[],"rows":[],"body":null,)"
            R"("column":null,"line":{"text":"Облако сняло, файл прочитать не удалось.",)"
            R"("mark":"failed"},"actions":[]})");
}

}  // namespace presentation_test
