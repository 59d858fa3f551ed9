// One request to the pairing service, shared by the three operations.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kova/integrations/pairing.h"

namespace kova::integrations::pairing::detail {

struct Call {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Authorization
  std::string body;
};

// Sends `call` with the token and returns the answer body of a 2xx answer.
[[nodiscard]] std::expected<std::string, PairingError> exchange(Call call, std::string_view token,
                                                                bool allow_insecure_http);

}  // namespace kova::integrations::pairing::detail
