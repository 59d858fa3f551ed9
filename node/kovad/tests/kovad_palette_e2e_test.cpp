// The palette through the real kovad: every entry of the catalogue chosen in
// turn is taken and shows a screen, and an item the palette does not hold,
// or one of another version, is stale.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "kova/testkit/temp_dir.h"
#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace kovad_palette_e2e_test {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

class KovadPalette : public DaemonTest {
 protected:
  // What kovad answered to request `id`, and whether a screen came with it
  // (before or after the answer, within 20 s).
  struct Answered {
    std::optional<wire::Refusal> refused;
    std::optional<Show> shown;
  };

  std::uint64_t choose(const wire::PaletteItem& item, std::uint64_t version) {
    client_->send(++request_, wire::Request{wire::Request::Choose{.item = *item.id.checked(),
                                                                  .version = version}});
    return request_;
  }

  // Reads frames until the answer to `id` came and, when `want_screen`, a
  // screen too.
  Answered answer_to(std::uint64_t id, bool want_screen) {
    Answered out;
    bool answered = false;
    for (int i = 0; i < 400; ++i) {
      if (answered && (!want_screen || out.shown || out.refused)) break;
      const std::string frame = client_->next(20s);
      if (frame.empty() || frame.starts_with("<")) break;
      auto message = wire::parse_node_message(frame);
      if (!message) continue;
      if (const auto* ok = std::get_if<wire::NodeMessage::Accepted>(&message->v)) {
        if (ok->request == id) answered = true;
      } else if (const auto* no = std::get_if<wire::NodeMessage::Refused>(&message->v)) {
        if (no->request == id) {
          answered = true;
          out.refused = no->reason;
        }
      } else if (const auto* event = std::get_if<wire::NodeMessage::Event>(&message->v)) {
        if (const auto* show = std::get_if<Show>(&event->event.v)) {
          if (show->view.kind != wire::NodeView::Kind::Process) out.shown = *show;
        }
      }
    }
    if (!answered) throw std::runtime_error("no answer to " + std::to_string(id));
    return out;
  }

  [[nodiscard]] const wire::PaletteItem& item(std::string_view title) const {
    for (const wire::PaletteItem& each : palette_->can) {
      if (each.title == title) return each;
    }
    throw std::runtime_error("no palette item " + std::string(title));
  }

  // kovad with a browser that records the links it is handed.
  void start_with_browser(std::vector<std::string> env = {}) {
    std::filesystem::create_directories(tools_.path() / "bin");
    const auto browser = tools_.path() / "bin" / "xdg-open";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                           << (tools_.path() / "opened.txt").string() << "'\n";
    ::chmod(browser.c_str(), 0755);
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + (tools_.path() / "bin").string() + ":" +
                  (path ? path : "/usr/bin:/bin"));
    ASSERT_NO_FATAL_FAILURE(start(kKovad, env));
  }
  [[nodiscard]] std::vector<std::string> opened() const {
    std::vector<std::string> links;
    std::ifstream in(tools_.path() / "opened.txt");
    for (std::string line; std::getline(in, line);) links.push_back(line);
    return links;
  }

  testkit::TempDir tools_;
  std::optional<wire::testing::Client> client_;
  std::optional<wire::Event::Palette> palette_;
  std::uint64_t request_ = 10;
};

TEST_F(KovadPalette, EveryEntryIsTakenAndTheRefusalsChangeNothing) {
  past_first_run();
  ASSERT_NO_FATAL_FAILURE(start_with_browser());
  std::vector<std::string> replayed;
  client_.emplace(live(0, &replayed));
  palette_ = replayed_palette(replayed);
  ASSERT_TRUE(palette_);
  // The catalogue's 39, "p0" to "p38", "Устройства" last; no entry opens a
  // page of a service this program does not run.
  ASSERT_EQ(palette_->can.size(), 39u);
  EXPECT_TRUE(palette_->now.empty());
  for (std::size_t i = 0; i < palette_->can.size(); ++i) {
    EXPECT_EQ(palette_->can[i].id.value(), "p" + std::to_string(i));
  }
  EXPECT_EQ(palette_->can.back().title, "Устройства");

  for (const wire::PaletteItem& entry : palette_->can) {
    SCOPED_TRACE(entry.title);
    const Answered answered = answer_to(choose(entry, palette_->version), true);
    EXPECT_EQ(answered.refused, std::nullopt);
    EXPECT_TRUE(answered.shown.has_value());
  }

  // No due task is listed: its item, and any item of another version, is
  // stale.
  wire::PaletteItem due = palette_->can.front();
  due.id = *types::ActionId::try_from("n0");
  EXPECT_EQ(answer_to(choose(due, palette_->version), false).refused,
            std::optional(wire::Refusal::Stale));
  EXPECT_EQ(answer_to(choose(item("Настройки"), palette_->version + 1), false).refused,
            std::optional(wire::Refusal::Stale));
}

// The overview is no palette entry: typing its title opens the overview by
// its phrase, not the morning review whose title holds the word.
TEST_F(KovadPalette, TheOverviewIsReachedByItsPhrase) {
  past_first_run();
  ASSERT_NO_FATAL_FAILURE(start_with_browser());
  std::vector<std::string> replayed;
  client_.emplace(live(0, &replayed));
  palette_ = replayed_palette(replayed);
  ASSERT_TRUE(palette_);
  for (const wire::PaletteItem& each : palette_->can) EXPECT_NE(each.title, "Обзор");
  client_->send(++request_, wire::Request{wire::Request::Say{.text = "Обзор"}});
  const Answered answered = answer_to(request_, true);
  EXPECT_EQ(answered.refused, std::nullopt);
  ASSERT_TRUE(answered.shown.has_value());
  EXPECT_EQ(answered.shown->view.name, std::optional<std::string>("Обзор"));
  EXPECT_TRUE(opened().empty());
}

// On the day, a task made due tomorrow is listed with the day read that
// follows its creation.
TEST_F(KovadPalette, ATaskDueTomorrowIsListedNowAndOpensTheTaskEditor) {
  past_first_run();
  ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow"}));
  std::vector<std::string> replayed;
  client_.emplace(live(0, &replayed));
  palette_ = replayed_palette(replayed);
  ASSERT_TRUE(palette_);
  EXPECT_TRUE(answer_to(choose(item("День"), palette_->version), true).shown.has_value());
  client_->send(++request_,
                wire::Request{wire::Request::Say{.text = "создай задачу купить хлеб завтра в 9"}});
  // The day read after the creation lists the task, and the day shows it.
  palette_.reset();
  bool day_shown = false;
  for (int i = 0; i < 200 && !(day_shown && palette_ && !palette_->now.empty()); ++i) {
    const std::string frame = client_->next(20s);
    if (frame.empty() || frame.starts_with("<")) break;
    auto message = wire::parse_node_message(frame);
    if (!message) continue;
    const auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
    if (event == nullptr) continue;
    if (const auto* p = std::get_if<wire::Event::Palette>(&event->event.v)) palette_ = *p;
    if (const auto* show = std::get_if<Show>(&event->event.v)) {
      day_shown = day_shown || show->view.line.text == "Записал.";
    }
  }
  EXPECT_TRUE(day_shown);
  ASSERT_TRUE(palette_ && palette_->now.size() == 1u);
  EXPECT_EQ(palette_->now[0].title, "Срок: купить хлеб");
  EXPECT_EQ(palette_->now[0].icon, types::IconName::Bell);

  const Answered editor = answer_to(choose(palette_->now[0], palette_->version), true);
  EXPECT_EQ(editor.refused, std::nullopt);
  ASSERT_TRUE(editor.shown.has_value());
  EXPECT_EQ(editor.shown->view.line.text, "Изменения пока не сохранены.");
  EXPECT_EQ(editor.shown->view.name, std::optional<std::string>("купить хлеб"));
}

}  // namespace kovad_palette_e2e_test
}  // namespace kova::daemon::testing
