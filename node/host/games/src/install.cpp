#include "kova/node_games/install.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "kova/node_games/games_runtime.h"
#include "kova/node_host/games_slot.h"

namespace kova::node_games {

bool install() noexcept {
  using node_host::GamesRuntime;
  using node_host::GamesRuntimeOptions;
  return node_host::register_games(node_host::GamesStarter{
      .start = +[](std::filesystem::path data_dir,
                   node_runtime::Sender<node_host::Announcement> announcements,
                   const GamesRuntimeOptions* options) -> std::shared_ptr<GamesRuntime> {
        return GamesRuntime::start(std::move(data_dir), std::move(announcements),
                                   options != nullptr ? *options : GamesRuntimeOptions{});
      },
      .stop = +[](GamesRuntime& runtime) { runtime.stop(); },
  });
}

}  // namespace kova::node_games
