// The media screens through the real kovad: the palette's «Нарисовать
// картинку» opens the picture form, whose prompt is filled and checked on
// "kova-scene-video"; with no generation service set up the check only
// offers to edit, and the form comes back with what was typed. «Снять
// видео» opens the video form, whose length is chosen from its list.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace kovad_media_e2e_test {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

// The next screen shown on `client`, skipping every other frame.
std::optional<Show> next_media_show(Client& client) {
  for (int i = 0; i < 50; ++i) {
    const std::string frame = client.next(20s);
    if (frame.empty() || frame == "<end of stream>") return std::nullopt;
    auto message = wire::parse_node_message(frame);
    if (!message) continue;
    auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
    if (event == nullptr) continue;
    if (auto* show = std::get_if<Show>(&event->event.v)) return *show;
  }
  return std::nullopt;
}

std::vector<std::string> media_verbs(const Show& screen) {
  std::vector<std::string> verbs;
  for (const wire::Action& action : screen.view.actions) verbs.push_back(action.verb);
  return verbs;
}

class KovadMedia : public DaemonTest {
 protected:
  void SetUp() override { past_first_run(); }

  // Presses the action `label` of `screen`, or else its row titled `label`;
  // the screen that follows.
  std::optional<Show> press(Client& client, const Show& screen, std::string_view label) {
    std::optional<types::ActionId> id;
    for (const wire::Action& action : screen.view.actions) {
      if (action.verb == label) id = action.id.checked().value();
    }
    for (const types::Row& row : screen.view.rows) {
      if (!id && row.title == label && row.open) id = row.open->checked().value();
    }
    EXPECT_TRUE(id.has_value()) << "no action " << label;
    if (!id) return std::nullopt;
    client.send(++request_,
                wire::Request{wire::Request::Act{.action = *id, .version = screen.version}});
    return next_media_show(client);
  }

  std::uint64_t request_ = 10;
};

TEST_F(KovadMedia, APictureIsCheckedWithoutAServiceAndAVideoLengthIsChosen) {
  ASSERT_NO_FATAL_FAILURE(start(kKovad));
  std::vector<std::string> replayed;
  Client client = live(0, &replayed);
  std::optional<wire::Event::Palette> palette;
  palette = replayed_palette(replayed);
  ASSERT_TRUE(palette);
  const auto choose = [&](std::string_view title) -> std::optional<Show> {
    for (const wire::PaletteItem& item : palette->can) {
      if (item.title != title) continue;
      client.send(++request_, wire::Request{wire::Request::Choose{.item = *item.id.checked(),
                                                                  .version = palette->version}});
      return next_media_show(client);
    }
    ADD_FAILURE() << "no palette item " << title;
    return std::nullopt;
  };

  const auto form = choose("Нарисовать картинку");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->view.name, std::optional<std::string>("Картинка"));
  EXPECT_EQ(form->view.line.text, "Что нарисовать?");
  ASSERT_TRUE(form->view.body);
  const auto& fields = std::get<std::vector<types::Field>>(form->view.body->v);
  ASSERT_EQ(fields.size(), 1U);
  client.send(++request_, wire::Request{wire::Request::Fill{.field = fields[0].id.checked().value(),
                                                            .value = "кот на ковре"}});
  const auto check = press(client, *form, "Проверить");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(check->view.line, (wire::Line{"Облако генерации не настроено.", wire::Mark::Access}));
  EXPECT_EQ(media_verbs(*check), std::vector<std::string>{"Изменить"});
  const auto again = press(client, *check, "Изменить");
  ASSERT_TRUE(again && again->view.body);
  EXPECT_EQ(std::get<std::vector<types::Field>>(again->view.body->v).at(0).value, "кот на ковре");

  const auto video = choose("Снять видео");
  ASSERT_TRUE(video);
  EXPECT_EQ(video->view.line.text, "Какое видео снять?");
  const auto lengths = press(client, *video, "Длительность · 5 с");
  ASSERT_TRUE(lengths);
  EXPECT_EQ(lengths->view.line.text, "Длительность видео");
  ASSERT_EQ(lengths->view.rows.size(), 5U);
  const auto longer = press(client, *lengths, "8 с");
  ASSERT_TRUE(longer);
  EXPECT_EQ(media_verbs(*longer),
            (std::vector<std::string>{"Проверить", "Длительность · 8 с", "Разрешение · 720p"}));
}

}  // namespace kovad_media_e2e_test
}  // namespace kova::daemon::testing
