// libFuzzer entry: every input must keep the properties of check_route_response.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "route_response_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> failure =
          kova::llama::ryx::fuzz::check_route_response(input)) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    std::abort();
  }
  return 0;
}
