// Finding the outside coding agents' programs, starting their own login
// flows and asking them whether the user is logged in. Nothing is cached:
// every call looks the program up again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/os/agent/run_state.h"

namespace kova::os::agent {

inline constexpr std::size_t kStatusOutputMaxBytes = 65'536;

// The program for the provider: its bare name along "PATH" first, then its
// fixed absolute locations; none for the built-in agent.
[[nodiscard]] std::optional<std::string> resolve_provider(CodeAgentProvider provider);

// Starts the provider's login flow on a pseudo-terminal of its own (its
// output discarded); a "kova-agent-login" thread reaps it. True once
// started.
[[nodiscard]] bool provider_login(CodeAgentProvider provider);

struct ProviderStatus {
  bool available = false;
  bool logged_in = false;
  friend bool operator==(const ProviderStatus&, const ProviderStatus&) = default;
};

// Runs the provider's status command (at most 5 s, at most 65,536 bytes of
// UTF-8 output) and reads the login from its lower-cased output.
[[nodiscard]] ProviderStatus provider_status(CodeAgentProvider provider);

// Whether a line of opencode's lower-cased credential list counts one or
// more credentials.
[[nodiscard]] bool has_stored_credentials(std::string_view lowered);

}  // namespace kova::os::agent
