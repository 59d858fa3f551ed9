// The real kovad's background update check (this build has no update
// origin, so it fails): a form left open past it is still the screen, with
// its buttons working, and the settings' update row says the check failed.
// The daemon has no way to shorten its 30 s wait before that check (its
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

TEST_F(KovadUpdateCheck, AFormOpenPastTheBackgroundCheckStaysAndTheRowSaysItFailed) {
  ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow"}));
  client_.emplace(live(0));
  client_->send(5, say("Списки"));
  const Show none = shown();
  const Show form = act(none, "Создать список");
  ASSERT_EQ(form.view.name, "Создать список");
  fill(form, "list.name.", "покупки");

  // Until the check has run and failed, and a few seconds past it, nothing
  // is shown over the form.
  const auto limit = std::chrono::steady_clock::now() + 60s;
  std::optional<std::chrono::steady_clock::time_point> end;
  while (!end || std::chrono::steady_clock::now() < *end) {
    if (!end && check_failed()) end = std::chrono::steady_clock::now() + 3s;
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "no update check within a minute";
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
  ASSERT_TRUE(check_failed());

  // The form's own buttons still act, on what was typed into it.
  const Show created = act(act(form, "Проверить"), "Сохранить");
  EXPECT_EQ(created.view.line, (wire::Line{"Создал список.", wire::Mark::Done}));

  client_->send(++request_, say("Настройки"));
  const Show overview = shown();
  ASSERT_EQ(overview.view.name, "Настройки");
  ASSERT_TRUE(overview.view.body);
  std::optional<std::string> meta;
  for (const types::RowGroup& group :
       std::get<std::vector<types::RowGroup>>(overview.view.body->v)) {
    for (const types::Row& row : group.rows) {
      if (row.title == "Обновление Ковы") meta = row.meta;
    }
  }
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->ends_with(" · проверка не удалась")) << *meta;
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace update_check_test
}  // namespace kova::daemon::testing
