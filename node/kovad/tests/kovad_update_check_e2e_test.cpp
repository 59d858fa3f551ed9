// The real kovad of a build that names no update service (this one): no
// background check runs 30 s after the start, so a form left open past it
// stays the screen with nothing shown over it and nothing written; a check
// the user asks for fails and says so, on the update screen and on the
// settings' update row. The daemon has no way to shorten its 30 s wait (its
// timed wait on a condition is not one libfaketime can speed up), so the
// test waits it out.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace update_check_test {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

class KovadUpdateCheck : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }
  [[nodiscard]] bool check_failed() const {
    const std::filesystem::path log = data_dir() / "diag" / "events.jsonl";
    return std::filesystem::exists(log) &&
           testkit::read_file(log).find(R"("event":"update.check_failed")") != std::string::npos;
  }
};

// The settings overview's "Обновление Ковы" row.
const types::Row* update_row(const Show& overview) {
  if (!overview.view.body) return nullptr;
  const auto* groups = std::get_if<std::vector<types::RowGroup>>(&overview.view.body->v);
  if (groups == nullptr) return nullptr;
  for (const types::RowGroup& group : *groups) {
    for (const types::Row& row : group.rows) {
      if (row.title == "Обновление Ковы") return &row;
    }
  }
  return nullptr;
}

TEST_F(KovadUpdateCheck, WithoutAnUpdateServiceOnlyAnAskedCheckRunsAndItSaysItFailed) {
  ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow"}));
  const auto started = std::chrono::steady_clock::now();
  client_.emplace(live(0));
  client_->send(5, say("Списки"));
  const Show none = shown();
  const Show form = act(none, "Создать список");
  ASSERT_EQ(form.view.name, "Создать список");
  fill(form, "list.name.", "покупки");

  // Past the first wait and a few seconds more, nothing is shown over the
  // form and no check is written.
  const auto end = started + 33s;
  while (std::chrono::steady_clock::now() < end) {
    const std::string frame = client_->next(200ms);
    if (frame.empty() || frame == "<nothing within the wait>") continue;
    ASSERT_FALSE(frame.starts_with("<")) << frame;
    auto message = wire::parse_node_message(frame);
    ASSERT_TRUE(message) << frame;
    const auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
    if (event == nullptr) continue;
    const auto* show = std::get_if<Show>(&event->event.v);
    EXPECT_EQ(show, nullptr) << "shown over the form: " << frame;
  }
  EXPECT_FALSE(check_failed());

  // The form's own buttons still act, on what was typed into it.
  const Show created = act(act(form, "Проверить"), "Сохранить");
  EXPECT_EQ(created.view.line, (wire::Line{"Создал список.", wire::Mark::Done}));

  // The check asked for on the update screen fails, with its reason.
  client_->send(++request_, say("Настройки"));
  const Show overview = shown();
  ASSERT_EQ(overview.view.name, "Настройки");
  // The overview is shown anew as its background reads come back, and an
  // act on an older one is refused: the row is opened on the newest.
  std::optional<Show> update;
  Show newest = overview;
  for (int tries = 0; tries < 5 && !update; ++tries) {
    const types::Row* row = update_row(newest);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->open);
    send(act_request(newest, row->open->checked().value()));
    std::string refusal;
    while (std::optional<Show> next = next_show(&refusal)) {
      if (next->view.name == std::optional<std::string>("Настройки")) newest = *next;
      if (next->view.name == std::optional<std::string>("Обновление Ковы")) {
        update = std::move(next);
        break;
      }
    }
    ASSERT_TRUE(update || !refusal.empty()) << "the update row opened nothing";
  }
  ASSERT_TRUE(update);
  Show seen = act(*update, "Проверить обновление");
  for (int i = 0; i < 10 && seen.view.line.text != "Обновление не получилось."; ++i) {
    const std::optional<Show> next = next_show();
    ASSERT_TRUE(next) << "no answer to the check";
    seen = *next;
  }
  EXPECT_EQ(seen.view.line, (wire::Line{"Обновление не получилось.", wire::Mark::Failed}));
  ASSERT_EQ(seen.view.facts.size(), 1u);
  EXPECT_EQ(seen.view.facts[0].label, "Причина");
  EXPECT_TRUE(check_failed());

  client_->send(++request_, say("Настройки"));
  Show again = shown();
  while (again.view.name != std::optional<std::string>("Настройки")) again = shown();
  const types::Row* failed = update_row(again);
  ASSERT_NE(failed, nullptr);
  ASSERT_TRUE(failed->meta);
  EXPECT_TRUE(failed->meta->ends_with(" · проверка не удалась")) << *failed->meta;
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace update_check_test
}  // namespace kova::daemon::testing
