// What the scene host's phone notifier reads and does on the node (the
// day's tasks and events, the phone's actions and media commands, the
// morning plan) is the phone runtime's (kova/node_phone/install.h), which
// registers it once, at composition, before a scene host starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kova/phone_host/notify.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::phone_notify {

struct Wiring {
  // The notifier's ports over the store and the data folder.
  phone_host::NotifyPorts (*ports)(store::SqliteStore store,
                                   std::filesystem::path data_dir) = nullptr;
  // The spoken morning plan of the notifier's published snapshot; none when
  // there is nothing to say.
  std::optional<std::string> (*morning_plan_line)(const phone_host::NotifierStatus& status) =
      nullptr;
};

// False when the wiring is incomplete or one was registered before.
bool register_wiring(Wiring wiring) noexcept;
// The registered wiring; none before a registration.
[[nodiscard]] const Wiring* wiring() noexcept;

}  // namespace kova::node_host::phone_notify
