// This machine's identifier from the systemd / D-Bus machine id.
#include "kova/os/machine_identity.h"

#include <array>
#include <fstream>
#include <iterator>

#include "kova/base/hex.h"
#include "kova/base/sha.h"

namespace kova::os {
namespace {

constexpr std::array<const char*, 2> kMachineIdFiles = {"/etc/machine-id",
                                                        "/var/lib/dbus/machine-id"};
// The most a machine-id file is read: the id, a line feed, and one byte to
// tell a longer file.
constexpr std::size_t kMachineIdRead = 34;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::optional<std::string> machine_identity_of(std::string_view text) {
  if (text.size() == 33 && text.back() == '\n') text.remove_suffix(1);
  if (text.size() != 32) return std::nullopt;
  std::string uuid;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_hex_digit(text[i])) return std::nullopt;
    if (i == 8 || i == 12 || i == 16 || i == 20) uuid += '-';
    uuid += upper(text[i]);
  }
  return base::hex_encode(base::sha256(uuid));
}

std::optional<std::string> machine_identity() {
  for (const char* path : kMachineIdFiles) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    std::string text(kMachineIdRead, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) continue;
    text.resize(static_cast<std::size_t>(file.gcount()));
    return machine_identity_of(text);
  }
  return std::nullopt;
}

}  // namespace kova::os
