// The window reading place end to end: the real kovad on a temporary data
// folder lists the windows it can read, offers the screen capture and the
// captures folder, holds the capture for the user's decision and makes no
// capture once it is declined; the grants in force stay empty.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/wall_clock.h"
#include "kova/store/admission.h"
#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace kovad_sources_e2e_test {

using Show = wire::Event::Show;

class KovadSources : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }

  void start_kovad() {
    ASSERT_NO_FATAL_FAILURE(start(kKovad));
    std::vector<std::string> replayed;
    client_.emplace(live(0, &replayed));
    palette_ = replayed_palette(replayed);
  }

  Show open_entry(std::string_view title) {
    if (!palette_) throw std::runtime_error("no palette");
    for (const wire::PaletteItem& item : palette_->can) {
      if (item.title == title) {
        send(wire::Request{wire::Request::Choose{.item = item.id, .version = palette_->version}});
        return shown();
      }
    }
    throw std::runtime_error("no palette entry " + std::string(title));
  }

  std::optional<wire::Event::Palette> palette_;
};

TEST_F(KovadSources, AScreenCaptureWaitsForTheUsersDecisionAndADeclinedOneIsNotMade) {
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  const Show sources = open_entry("Прочитать окно");
  EXPECT_EQ(sources.view.name, "Источники");
  const Show captured = act(sources, "Снимок экрана");
  EXPECT_EQ(captured.view.name, "Снимок экрана");
  EXPECT_EQ(captured.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(captured.view.line.text, "Выполню ровно это действие.");
  const Show declined = act(captured, "Не выполнять");
  EXPECT_EQ(declined.view.line, (wire::Line{"Не выполнил.", wire::Mark::Failed}));
  const Show again = act(declined, "К источникам");
  EXPECT_EQ(again.view.name, "Источники");

  std::vector<std::filesystem::path> pictures;
  if (std::filesystem::is_directory(data_dir() / "screens")) {
    for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "screens")) {
      pictures.push_back(entry.path());
    }
  }
  EXPECT_TRUE(pictures.empty());
  EXPECT_EQ(quit_daemon(), 0);

  auto store = store::admission::open(store_path().string());
  ASSERT_TRUE(store);
  const auto active = store->active_context_grants(contracts::wall_clock_now(), 64);
  ASSERT_TRUE(active);
  EXPECT_TRUE(active->empty());
}

}  // namespace kovad_sources_e2e_test
}  // namespace kova::daemon::testing
