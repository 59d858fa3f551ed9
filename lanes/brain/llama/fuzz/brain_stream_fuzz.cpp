// libFuzzer entry: every input must keep the properties of check_stream_input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "brain_stream_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> failure = kova::llama::fuzz::check_stream_input(input)) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    std::abort();
  }
  return 0;
}
