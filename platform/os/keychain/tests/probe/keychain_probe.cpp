// Runs one keychain operation against the session bus of its environment
// and prints the outcome: "found", "not-found" or "failed".
#include <cstdio>
#include <string_view>
#include <vector>

#include "kova/os/keychain.h"

int main(int argc, char** argv) {
  const std::string_view op = argc > 1 ? argv[1] : "find";
  auto keychain = kova::os::secret_service_keychain();
  std::expected<void, kova::os::KeychainError> outcome;
  if (op == "store") {
    const std::vector<std::uint8_t> data = {1, 2, 3};
    outcome = keychain->store("kova.probe", "probe", data);
  } else if (op == "remove") {
    outcome = keychain->remove("kova.probe", "probe");
  } else {
    auto found = keychain->find("kova.probe", "probe");
    if (!found) outcome = std::unexpected(found.error());
  }
  if (outcome) {
    std::puts(op == "find" ? "found" : "ok");
  } else {
    std::puts(outcome.error() == kova::os::KeychainError::NotFound ? "not-found" : "failed");
  }
  return 0;
}
