#include "kova/places/install_places.h"

#include <mutex>

#include "kova/node_host/open_node.h"
#include "kova/node_host/place.h"
#include "kova/node_host/process_stop.h"
#include "kova/place_desk/place.h"
#include "kova/place_file_move/place.h"

namespace kova::places {
namespace {

using node_host::stop_process;

void register_all() noexcept {
  if (!node_host::register_place(place_file_move::module())) {
    stop_process("file move place not registered");
  }
  // After the file move: a "stop" ends the move before it closes the mail
  // composition, as the node's own stop did.
  if (!node_host::register_place(place_desk::module())) stop_process("desk place not registered");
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
