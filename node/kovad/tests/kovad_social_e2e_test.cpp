// The social place end to end: the real kovad on a temporary data folder
// opens "Публикации" from the palette, makes a draft, saves it as a note and,
// after a restart, lists it on the home and opens it with what was typed.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace kovad_social_e2e_test {

class KovadSocial : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }

  // kovad started, with the palette it sends first.
  void start_kovad() {
    ASSERT_NO_FATAL_FAILURE(start(kKovad));
    std::vector<std::string> replayed;
    client_.emplace(live(0, &replayed));
    palette_.reset();
    for (const std::string& frame : replayed) {
      auto message = wire::parse_node_message(frame);
      if (!message) continue;
      const auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
      if (event == nullptr) continue;
      if (const auto* p = std::get_if<wire::Event::Palette>(&event->event.v)) palette_ = *p;
    }
    ASSERT_TRUE(palette_);
  }

  // The next screen that is not a job still under way.
  Show settled_show() {
    for (int i = 0; i < 10; ++i) {
      Show show = shown();
      if (show.view.kind != wire::NodeView::Kind::Process) return show;
    }
    throw std::runtime_error("nothing settled");
  }

  // Acts on `verb` of `on`; the screen after the job it starts, if any.
  Show act_settled(const Show& on, std::string_view verb) {
    Show show = act(on, verb);
    return show.view.kind == wire::NodeView::Kind::Process ? settled_show() : show;
  }

  // The social home, chosen from the palette.
  Show publications() {
    for (const wire::PaletteItem& item : palette_->can) {
      if (item.title != "Публикации") continue;
      send(wire::Request{
          wire::Request::Choose{.item = *item.id.checked(), .version = palette_->version}});
      return settled_show();
    }
    throw std::runtime_error("no palette item Публикации");
  }

  // Types `value` into the field of `on` whose id ends with `suffix`.
  void fill_ending(const Show& on, std::string_view suffix, std::string value) {
    ASSERT_TRUE(on.view.body);
    for (const types::Field& field : std::get<std::vector<types::Field>>(on.view.body->v)) {
      if (!field.id.value().ends_with(suffix)) continue;
      send(wire::Request{
          wire::Request::Fill{.field = field.id.checked().value(), .value = std::move(value)}});
      return;
    }
    FAIL() << "no field " << suffix;
  }

  // The value of the field of `on` whose id ends with `suffix`.
  static std::string field_ending(const Show& on, std::string_view suffix) {
    if (!on.view.body) return {};
    const auto* fields = std::get_if<std::vector<types::Field>>(&on.view.body->v);
    if (fields == nullptr) return {};
    for (const types::Field& field : *fields) {
      if (field.id.value().ends_with(suffix)) return field.value;
    }
    return {};
  }

  std::optional<wire::Event::Palette> palette_;
};

TEST_F(KovadSocial, ADraftSavedFromThePaletteIsListedAndOpenedAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show home = publications();
  EXPECT_EQ(home.view.name, "Публикации");
  EXPECT_EQ(home.view.line.text, "Черновиков и незавершённых публикаций нет.");
  EXPECT_TRUE(home.view.rows.empty());

  const Show draft = act_settled(home, "Новый черновик");
  EXPECT_EQ(draft.view.name, "Черновик публикации");
  fill_ending(draft, ".title", "Анонс выпуска");
  fill_ending(draft, ".body", "Новый выпуск в пятницу.");
  const Show saved = act_settled(draft, "Сохранить черновик");
  EXPECT_EQ(saved.view.line.text, "Черновик сохранён.");
  EXPECT_EQ(saved.view.name, "Анонс выпуска");
  EXPECT_EQ(quit_daemon(), 0);

  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show again = publications();
  ASSERT_EQ(again.view.rows.size(), 1U);
  EXPECT_EQ(again.view.rows[0].title, "Анонс выпуска");
  EXPECT_EQ(again.view.rows[0].meta, "Черновик");
  const Show opened = act_settled(again, "Анонс выпуска");
  EXPECT_EQ(opened.view.name, "Анонс выпуска");
  EXPECT_EQ(field_ending(opened, ".body"), "Новый выпуск в пятницу.");
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace kovad_social_e2e_test
}  // namespace kova::daemon::testing
