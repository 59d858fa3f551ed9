// The built-in routing documents and their readers.
#include <utility>

#include "embedded_documents.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/json/api.h"
#include "kova/json/value.h"
#include "kova/llama/ryx_runtime.h"

// Gives access to the embedded routing documents and turns two of them into typed form. The
// catalog becomes a list of actions and the slot map a lookup by action id, and both readers are
// all or nothing: one entry that does not decode yields none, never a partial result. The digests
// tie a request and its response to these exact documents.
KOVA_JSON_EXTERN(kova::llama::ryx::Action);
KOVA_JSON_EXTERN(kova::llama::ryx::ActionSlots);

namespace kova::llama::ryx {

std::string_view wire_contract() noexcept {
  return embedded::wire_contract();
}
std::string_view action_catalog() noexcept {
  return embedded::action_catalog();
}
std::string_view slot_map() noexcept {
  return embedded::slot_map();
}
std::string_view catalog_sha256() noexcept {
  return embedded::catalog_sha256();
}

// Hashes the wire contract followed directly by the slot map, as one stream. The order is part of
// the result, so swapping the two updates would change the digest that requests and responses must
// carry.
std::string contract_sha256() {
  base::Sha256 hash;
  hash.update(wire_contract());
  hash.update(slot_map());
  return base::hex_encode(std::move(hash).finish());
}

std::optional<std::vector<Action>> read_catalog(std::string_view bytes) {
  auto document = json::parse_json(bytes);
  if (!document || document->kind() != json::JsonValue::Kind::Array) return std::nullopt;
  std::vector<Action> actions;
  actions.reserve(document->as_array().size());
  for (const json::JsonValue& entry : document->as_array()) {
    auto action = json::from_value<Action>(entry);
    if (!action) return std::nullopt;
    actions.push_back(std::move(*action));
  }
  return actions;
}

std::optional<SlotMap> read_slot_map(std::string_view bytes) {
  auto document = json::parse_json(bytes);
  if (!document || document->kind() != json::JsonValue::Kind::Object) return std::nullopt;
  SlotMap map;
  for (const auto& [action_id, entry] : document->as_object()) {
    auto slots = json::from_value<ActionSlots>(entry);
    if (!slots) return std::nullopt;
    map.insert_or_assign(action_id, std::move(*slots));
  }
  return map;
}

}  // namespace kova::llama::ryx
