// The text of the release trust file over one release key, as the programs
// carry it: the object on lines of its own indented by two spaces, ": "
// after each key, the one key entry on a single line inside "{ " and " }"
// with ", " between its members, and a line feed at the end:
//
//   {
//     "schemaVersion": 1,
//     "keys": [
//       { "keyId": "kova-release-2026-09", "verifyingKeyBase64": "...=" }
//     ]
//   }
//
// Empty when the key id or the key is empty, so that a build without a
// release key trusts nothing.
//
//   const std::string text = update::release_trust_text("kova-release-2026-09", key_base64);
#pragma once

#include <string>
#include <string_view>

namespace kova::update {

[[nodiscard]] inline std::string release_trust_text(std::string_view key_id,
                                                    std::string_view key_base64) {
  if (key_id.empty() || key_base64.empty()) return {};
  std::string text = "{\n  \"schemaVersion\": 1,\n  \"keys\": [\n    { \"keyId\": \"";
  text += key_id;
  text += "\", \"verifyingKeyBase64\": \"";
  text += key_base64;
  text += "\" }\n  ]\n}\n";
  return text;
}

}  // namespace kova::update
