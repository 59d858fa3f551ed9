#include "kova/node_phone/install.h"

#include <utility>

#include "kova/node_host/phone_notify.h"
#include "phone_notify_ports.h"

namespace kova::node_phone {

bool install() noexcept {
  namespace notify = node_host::phone_notify;
  return notify::register_wiring(notify::Wiring{
      .ports =
          +[](store::SqliteStore store, std::filesystem::path data_dir) {
            return notify::ports(std::move(store), std::move(data_dir));
          },
      .morning_plan_line = &notify::morning_plan_line,
  });
}

}  // namespace kova::node_phone
