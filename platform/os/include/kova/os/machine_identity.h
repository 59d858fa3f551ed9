// This machine's identifier, the same on every start and for every user of
// the machine: 64 lower-case hexadecimal digits, the SHA-256 of the system's
// machine identifier written as an upper-case hyphenated UUID text. The
// machine identifier itself is never handed out.
//
//   std::optional<std::string> me = kova::os::machine_identity();
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::os {

// From "/etc/machine-id", or "/var/lib/dbus/machine-id" when the first
// cannot be read; none when neither can be read or the one read is not
// 32 hexadecimal digits (a final line feed allowed).
[[nodiscard]] std::optional<std::string> machine_identity();

// The identifier of one machine-id file's text; none unless it is 32
// hexadecimal digits, optionally followed by one line feed.
[[nodiscard]] std::optional<std::string> machine_identity_of(std::string_view machine_id_text);

}  // namespace kova::os
