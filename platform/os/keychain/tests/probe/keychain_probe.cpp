// Runs keychain operations against the session bus of its environment and
// prints each outcome on a line of its own: "found", "ok", "not-found" or
// "failed". The operations are its arguments, or else the lines of its
// standard input, each answered before the next is read. A leading
// "deadline=<ms>" sets the deadline of every operation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kova/os/keychain.h"

namespace {

const char* run(kova::os::Keychain& keychain, std::string_view op) {
  std::expected<void, kova::os::KeychainError> outcome;
  if (op == "store") {
    const std::vector<std::uint8_t> data = {1, 2, 3};
    outcome = keychain.store("kova.probe", "probe", data);
  } else if (op == "remove") {
    outcome = keychain.remove("kova.probe", "probe");
  } else {
    auto found = keychain.find("kova.probe", "probe");
    if (!found) outcome = std::unexpected(found.error());
  }
  if (outcome) return op == "find" ? "found" : "ok";
  return outcome.error() == kova::os::KeychainError::NotFound ? "not-found" : "failed";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> ops(argv + 1, argv + argc);
  kova::os::KeychainDeadlines deadlines;
  if (!ops.empty() && ops.front().starts_with("deadline=")) {
    const std::chrono::milliseconds ms(std::atol(ops.front().substr(9).data()));
    deadlines.lookup = ms;
    deadlines.store = ms;
    ops.erase(ops.begin());
  }
  auto keychain = kova::os::secret_service_keychain(deadlines);
  if (!ops.empty()) {
    for (const std::string_view op : ops) std::puts(run(*keychain, op));
    return 0;
  }
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::string op(line);
    while (!op.empty() && (op.back() == '\n' || op.back() == '\r')) op.pop_back();
    std::puts(run(*keychain, op));
    std::fflush(stdout);
  }
  return 0;
}
