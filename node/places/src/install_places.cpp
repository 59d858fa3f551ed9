#include "kova/places/install_places.h"

#include <mutex>

#include "kova/node_host/open_node.h"
#include "kova/node_host/place.h"
#include "kova/node_host/process_stop.h"
#include "kova/place_devices/place.h"
#include "kova/place_file_move/place.h"
#include "kova/place_meetings/place.h"
#include "kova/place_settings/place.h"
#include "kova/place_tasks/place.h"

namespace kova::places {
namespace {

using node_host::stop_process;

void register_all() noexcept {
  if (!node_host::register_place(place_file_move::module())) {
    stop_process("file move place not registered");
  }
  if (!node_host::register_place(place_devices::module())) {
    stop_process("devices place not registered");
  }
  if (!node_host::register_place(place_tasks::module())) stop_process("tasks place not registered");
  if (!node_host::register_place(place_meetings::module())) {
    stop_process("meetings place not registered");
  }
  // Last: the node polls its places in this order, and the settings
  // worker's replies have always come after the other places' channels.
  if (!node_host::register_place(place_settings::module())) {
    stop_process("settings place not registered");
  }
}

}  // namespace

void install_places() noexcept {
  static std::once_flag installed;
  std::call_once(installed, register_all);
}

daemon::NodeOpening open_node() {
  install_places();
  return node_host::open_node();
}

}  // namespace kova::places
