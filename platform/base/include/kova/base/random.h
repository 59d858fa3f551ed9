// Bytes from the system entropy source.
#pragma once

#include <cstdint>
#include <span>

namespace kova::base {

// Fills `out` from the kernel's entropy source (getrandom). The call blocks
// only until the kernel's pool is first initialised; a failure of the source
// itself is not recoverable and stops the process.
void fill_random(std::span<std::uint8_t> out) noexcept;

// The same fill for a caller that has an answer of its own for a failed
// source: false when the source fails (`out` is then zeroed).
[[nodiscard]] bool try_fill_random(std::span<std::uint8_t> out) noexcept;

}  // namespace kova::base
