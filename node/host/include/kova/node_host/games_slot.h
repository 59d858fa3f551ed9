// How the scene host starts the games coach "kova-games-link": the games
// runtime (kova/node_games/install.h) registers its start and stop once, at
// composition, before a scene host starts. Without a registration the host
// runs without a coach (SceneHost::games() is null).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "kova/node_host/announcement.h"
#include "kova/node_runtime/channel.h"

namespace kova::node_host {

class GamesRuntime;
struct GamesRuntimeOptions;

struct GamesStarter {
  // Starts the coach over the data folder, its cues sent to `announcements`
  // without waiting; `options` none: the coach's defaults.
  std::shared_ptr<GamesRuntime> (*start)(std::filesystem::path data_dir,
                                         node_runtime::Sender<Announcement> announcements,
                                         const GamesRuntimeOptions* options) = nullptr;
  // Stops its session and joins its thread.
  void (*stop)(GamesRuntime& runtime) = nullptr;
};

// False when the starter is incomplete or one was registered before.
bool register_games(GamesStarter starter) noexcept;
// The registered starter; none before a registration.
[[nodiscard]] const GamesStarter* registered_games() noexcept;

}  // namespace kova::node_host
