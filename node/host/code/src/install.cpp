/*
 * Registers two function pointers, the coding worker's start and the effect executor, as the node
 * host's coding hooks.
 */
#include "kova/node_code/install.h"

#include "code_effects.h"
#include "code_lane.h"
#include "kova/node_host/coding_hooks.h"

namespace kova::node_code {

bool install() noexcept {
  return node_host::register_coding_hooks(node_host::CodingHooks{
      .start_worker = &node_host::coding_lane::start_worker,
      .execute_effect = &node_host::code_effects::execute,
  });
}

}  // namespace kova::node_code
