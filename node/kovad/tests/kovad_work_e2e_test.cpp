// The work screens through the real kovad: the palette's "Работа" lists
// the works, a goal is drafted in the form and started after its
// confirmation, and the work is shown, given a constraint, paused and
// resumed, each change confirmed first, then asked for its next step and asked a question.
#include <chrono>
#include <optional>
#include <string>

#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace kovad_work_e2e_test {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

// The next screen shown on `client`, skipping every other frame.
std::optional<Show> next_show(Client& client) {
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

// The action of `screen` whose label is `label`.
std::optional<types::ActionId> action_named(const Show& screen, std::string_view label) {
  for (const wire::Action& action : screen.view.actions) {
    if (action.verb == label) return action.id.checked().value();
  }
  return std::nullopt;
}

class KovadWork : public DaemonTest {
 protected:
  void SetUp() override { past_first_run(); }

  std::uint64_t request = 10;

  // Presses `label` on `screen`; the screen that follows.
  std::optional<Show> press(Client& client, const Show& screen, std::string_view label) {
    const auto id = action_named(screen, label);
    EXPECT_TRUE(id.has_value()) << "no action " << label;
    if (!id) return std::nullopt;
    client.send(++request, wire::Request{wire::Request::Act{.action = *id, .version = screen.version}});
    return next_show(client);
  }
};

TEST_F(KovadWork, AGoalIsStartedShownPausedAndResumedEachChangeConfirmed) {
  ASSERT_NO_FATAL_FAILURE(start(kKovad));
  std::vector<std::string> replayed;
  Client client = live(0, &replayed);
  std::optional<wire::Event::Palette> palette;
  palette = replayed_palette(replayed);
  ASSERT_TRUE(palette);
  std::optional<types::ActionId> work_entry;
  for (const wire::PaletteItem& item : palette->can) {
    if (item.title == "Работа") work_entry = *item.id.checked();
  }
  ASSERT_TRUE(work_entry);
  const auto open_works = [&] {
    client.send(++request, wire::Request{wire::Request::Choose{.item = *work_entry,
                                                               .version = palette->version}});
    return next_show(client);
  };

  auto list = open_works();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(list->view.line.text, "Пусто");

  auto form = press(client, *list, "Начать работу");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->view.line.text, "Какая цель работы?");
  ASSERT_TRUE(form->view.body);
  const auto& fields = std::get<std::vector<types::Field>>(form->view.body->v);
  ASSERT_EQ(fields.size(), 1U);
  client.send(++request,
              wire::Request{wire::Request::Fill{.field = fields[0].id.checked().value(),
                                                .value = "  Переезд в новую квартиру "}});
  auto decision = press(client, *form, "Начать работу");
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(decision->view.line.text, "Начну работу по этой цели.");

  auto item = press(client, *decision, "Начать работу");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(item->view.name, std::optional<std::string>("Переезд в новую квартиру"));
  EXPECT_EQ(item->view.line, (wire::Line{"Работа идёт.", wire::Mark::Done}));

  // The work is listed and opens from its row.
  list = open_works();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->view.rows.size(), 1U);
  ASSERT_TRUE(list->view.rows[0].open);
  client.send(++request,
              wire::Request{wire::Request::Act{.action = list->view.rows[0].open->checked().value(),
                                               .version = list->version}});
  item = next_show(client);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->view.caption, std::optional<std::string>("Идёт"));

  // A constraint typed on the work's screen revises its goal once confirmed.
  auto constraint = press(client, *item, "Добавить ограничение");
  ASSERT_TRUE(constraint);
  EXPECT_EQ(constraint->view.line.text, "Какое ограничение добавить?");
  ASSERT_TRUE(constraint->view.body);
  const auto& typed = std::get<std::vector<types::Field>>(constraint->view.body->v);
  ASSERT_EQ(typed.size(), 1U);
  client.send(++request, wire::Request{wire::Request::Fill{.field = typed[0].id.checked().value(),
                                                           .value = " Без долгов "}});
  decision = press(client, *constraint, "Добавить");
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->view.line.text, "Внесу это изменение в работу.");
  item = press(client, *decision, "Подтвердить");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->view.line, (wire::Line{"Работа идёт.", wire::Mark::Done}));
  ASSERT_TRUE(item->view.body);
  EXPECT_EQ(std::get<std::string>(item->view.body->v), "Переезд в новую квартиру\n\n- Без долгов");

  decision = press(client, *item, "Приостановить");
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->view.kind, wire::NodeView::Kind::Decision);
  item = press(client, *decision, "Приостановить");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->view.line.text, "Работа на паузе.");
  EXPECT_EQ(item->view.caption, std::optional<std::string>("Приостановлено"));

  decision = press(client, *item, "Возобновить");
  ASSERT_TRUE(decision);
  item = press(client, *decision, "Возобновить");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->view.line.text, "Работа идёт.");
  EXPECT_TRUE(action_named(*item, "Приостановить"));

  // Asked for the next step with neither the cortex worker nor a local
  // model installed, the work says the model is not there.
  auto step = press(client, *item, "Продолжить");
  while (step && step->view.line.mark == wire::Mark::Loading) step = next_show(client);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->view.line, (wire::Line{"Модель сейчас недоступна.", wire::Mark::Failed}));

  // A question typed about the work goes the same way; a blank one is
  // asked for again.
  list = open_works();
  ASSERT_TRUE(list && list->view.rows.size() == 1 && list->view.rows[0].open);
  client.send(++request,
              wire::Request{wire::Request::Act{.action = list->view.rows[0].open->checked().value(),
                                               .version = list->version}});
  item = next_show(client);
  ASSERT_TRUE(item);
  auto question = press(client, *item, "Спросить");
  ASSERT_TRUE(question);
  EXPECT_EQ(question->view.line.text, "Что спросить о работе?");
  ASSERT_TRUE(question->view.body);
  const auto& asked = std::get<std::vector<types::Field>>(question->view.body->v);
  ASSERT_EQ(asked.size(), 1U);
  question = press(client, *question, "Спросить");
  ASSERT_TRUE(question);
  EXPECT_EQ(question->view.line.text, "Нужен вопрос до 16384 байт.");
  client.send(++request, wire::Request{wire::Request::Fill{.field = asked[0].id.checked().value(),
                                                           .value = " С чего начать? "}});
  step = press(client, *question, "Спросить");
  while (step && step->view.line.mark == wire::Mark::Loading) step = next_show(client);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->view.line, (wire::Line{"Модель сейчас недоступна.", wire::Mark::Failed}));
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace kovad_work_e2e_test
}  // namespace kova::daemon::testing
