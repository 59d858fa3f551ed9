// libFuzzer entry: every input must keep the properties of check_text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "relay_records_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> failure = kova::relay::fuzz::check_text(text)) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    std::abort();
  }
  return 0;
}
