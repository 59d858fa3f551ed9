// The routing documents as the build embeds them (generated sources).
#pragma once

#include <string_view>

namespace kova::llama::ryx::embedded {

[[nodiscard]] std::string_view wire_contract();
[[nodiscard]] std::string_view action_catalog();
[[nodiscard]] std::string_view slot_map();
// The catalog's SHA-256 as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string_view catalog_sha256();

}  // namespace kova::llama::ryx::embedded
