#include "kova/node_due/install.h"

#include "kova/node_due/due_watch.h"

namespace kova::node_due {

bool install() noexcept {
  return node_host::due_watch::register_run(&node_host::due_watch::run);
}

}  // namespace kova::node_due
