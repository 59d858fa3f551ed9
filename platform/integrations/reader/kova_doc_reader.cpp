// kova-doc-reader: reads one document from outside for the program that
// started it (kova/integrations/outside_reader.h). The request comes on
// standard input, which is a socket, until its end; the answer goes to
// standard output. Before a byte of the request is read the program holds
// itself to the budget it was given:
//
//   kova-doc-reader --memory <bytes> --cpu-seconds <seconds>
//
// Its address space is limited to the memory (under a sanitizer, whose
// runtime reserves terabytes of address space, the sanitizer's resident
// size limit given in its options stands in), its processor time to the
// seconds: past them the system ends it. A core dump is never written.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "outside_frames.h"

extern "C" void __sanitizer_set_report_path(const char* path) __attribute__((weak));

namespace {

bool number(std::string_view text, unsigned long long& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

bool limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit value{soft, hard};
  return ::setrlimit(resource, &value) == 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long memory = 0;
  unsigned long long cpu_seconds = 0;
  if (argc != 5 || std::string_view(argv[1]) != "--memory" || !number(argv[2], memory) ||
      std::string_view(argv[3]) != "--cpu-seconds" || !number(argv[4], cpu_seconds) ||
      memory == 0 || cpu_seconds == 0) {
    return 2;
  }
  const bool sanitized = &__sanitizer_set_report_path != nullptr;
  if (!limit(RLIMIT_CORE, 0, 0) || !limit(RLIMIT_CPU, cpu_seconds, cpu_seconds + 1) ||
      (!sanitized && !limit(RLIMIT_AS, memory, memory))) {
    return 2;
  }

  std::string request;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 3;
    if (n == 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    if (request.size() > kova::integrations::outside::frames::kRequestLimit) return 3;
  }
  // A reader started ahead whose program ended before asking.
  if (request.empty()) return 0;
  const std::string answer = kova::integrations::outside::frames::answer(request);
  if (answer.empty() || !write_all(1, answer)) return 3;
  return 0;
}
