// The node's screens around observed sources.
#include "kova/node_host/legacy_node.h"

namespace kova::node_host {

// Builds the confirmation view for a source action, passing title, target, verb and key through
// unchanged; the callback stores each offered action in the caller's offers, which it holds by
// reference.
wire::NodeView LegacyNode::show_action_confirmation(std::string_view title, std::string_view target,
                                                    session::SourceVerb verb,
                                                    const std::array<std::uint8_t, 32>& key,
                                                    session::Offers& offers) {
  return session::source_action_confirmation(
      title, target, verb, key,
      [&offers](session::SessionAction action) { return offers.offer(std::move(action)); });
}

}  // namespace kova::node_host
