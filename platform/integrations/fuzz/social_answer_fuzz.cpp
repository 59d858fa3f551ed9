// libFuzzer entry: every input must keep the properties of check_answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "social_answer_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> failure =
          kova::integrations::social::fuzz::check_answer(body)) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    std::abort();
  }
  return 0;
}
