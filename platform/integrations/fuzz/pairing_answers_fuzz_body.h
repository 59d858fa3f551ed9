// The properties the pairing answers fuzz target checks on every input,
// shared with the test that replays the seed corpus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/integrations/pairing.h"

namespace kova::integrations::pairing::fuzz {

// A description of the first property `body` breaks, or none: both readers
// return a value or InvalidAnswer, alive names are never empty, and a
// rotated secret has both parts.
inline std::optional<std::string> check_answer(std::string_view body) {
  const auto alive = alive_clients(body);
  if (alive) {
    for (const std::string& name : *alive) {
      if (name.empty()) return "alive_clients kept an empty user name";
    }
  } else if (!std::holds_alternative<error::InvalidAnswer>(alive.error())) {
    return "alive_clients failed with another error than InvalidAnswer";
  }
  const auto rotated = parse_rotated_secret(body);
  if (rotated) {
    if (rotated->sip_username.empty() || rotated->secret.empty()) {
      return "parse_rotated_secret returned an empty user name or secret";
    }
  } else if (!std::holds_alternative<error::InvalidAnswer>(rotated.error())) {
    return "parse_rotated_secret failed with another error than InvalidAnswer";
  }
  return std::nullopt;
}

}  // namespace kova::integrations::pairing::fuzz
