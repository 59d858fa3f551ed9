// kova-doc-reader: reads documents from outside for the program that
// started it (kova/integrations/outside_reader.h), one after another. Each
// request comes on standard input, which is a socket, its length first; the
// answer goes to standard output the same way; the end of the requests ends
// the program. Before a byte of a request is read the program holds itself
// to the budget it was given:
//
//   kova-doc-reader --memory <bytes> --cpu-seconds <seconds>
//
// Its address space is limited to the memory (under a sanitizer, whose
// runtime reserves terabytes of address space, the sanitizer's resident
// size limit given in its options stands in), and the processor time of
// each reading to the seconds: past them the system ends it. A core dump
// is never written.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "outside_frames.h"

extern "C" void __sanitizer_set_report_path(const char* path) __attribute__((weak));

namespace {

// The memory made ready before a request, in chunks the heap keeps, and
// the heap kept from one reading to the next.
constexpr std::size_t kPrefaulted = std::size_t{32} << 20;
constexpr int kPrefaultChunk = 4 << 20;
constexpr std::size_t kKeptHeap = std::size_t{96} << 20;

enum class ReadEnd : std::uint8_t { Whole, Closed, Failed };

// Reads `size` bytes; Closed when the other side ended before the first.
ReadEnd read_exactly(int fd, char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadEnd::Failed;
    if (n == 0) return got == 0 ? ReadEnd::Closed : ReadEnd::Failed;
    got += static_cast<std::size_t>(n);
  }
  return ReadEnd::Whole;
}

bool number(std::string_view text, unsigned long long& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// A reader holding more than this after a reading ends with it.
constexpr std::size_t kKeptResident = std::size_t{256} << 20;

// This process's resident size; zero when it cannot be read.
std::size_t resident_bytes() {
  char text[128] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  const std::string_view fields(text, static_cast<std::size_t>(n));
  const std::size_t space = fields.find(' ');
  if (space == std::string_view::npos) return 0;
  unsigned long long pages = 0;
  const std::string_view second = fields.substr(space + 1, fields.find(' ', space + 1) - space - 1);
  if (!number(second, pages)) return 0;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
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
  namespace frames = kova::integrations::outside::frames;
  unsigned long long memory = 0;
  unsigned long long cpu_seconds = 0;
  if (argc != 5 || std::string_view(argv[1]) != "--memory" || !number(argv[2], memory) ||
      std::string_view(argv[3]) != "--cpu-seconds" || !number(argv[4], cpu_seconds) ||
      memory == 0 || cpu_seconds == 0) {
    return 2;
  }
  const bool sanitized = &__sanitizer_set_report_path != nullptr;
  if (!limit(RLIMIT_CORE, 0, 0) || !limit(RLIMIT_CPU, cpu_seconds, RLIM_INFINITY) ||
      (!sanitized && !limit(RLIMIT_AS, memory, memory))) {
    return 2;
  }

  // While the reader waits for its first request: memory a reading takes
  // made ready (a fresh process takes a page fault and a zeroed page for
  // every 4 kB it touches, some twenty milliseconds for the tree of a 1 MiB
  // page; these pages stay with the heap when freed), and a small page of
  // our own read once, so that the code and tables a reading first touches
  // are in place when the document arrives.
  if (!sanitized) {
    ::mallopt(M_MMAP_THRESHOLD, kPrefaultChunk * 2);
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptHeap));
    std::vector<void*> chunks;
    for (std::size_t done = 0; done < kPrefaulted; done += kPrefaultChunk) {
      void* chunk = std::malloc(kPrefaultChunk);
      if (chunk == nullptr) break;
      // Written through a volatile pointer: a plain fill of memory freed
      // unread is code the compiler may drop.
      auto* volatile bytes = static_cast<volatile char*>(chunk);
      for (int at = 0; at < kPrefaultChunk; at += 4096) bytes[at] = 0;
      chunks.push_back(chunk);
    }
    for (void* chunk : chunks) std::free(chunk);
  }
  {
    std::string page = "<html><head><title>t</title></head><body><nav>n</nav><main>";
    for (int i = 0; i < 64; ++i) page += "<p>Слово <b>word</b> <a href=\"/x\">ссылка</a>.</p>\n";
    page += "</main></body></html>";
    frames::Writer w;
    w.number(2);  // a page's text
    w.number(page.size());
    w.text(page);
    (void)frames::answer(w.take());
  }

  // Requests one after another, each its length and its bytes, until their
  // end. Before each the processor time left is the budget again.
  std::string request;
  while (true) {
    char length_bytes[8];
    const ReadEnd head = read_exactly(0, length_bytes, sizeof length_bytes);
    if (head == ReadEnd::Closed) return 0;
    if (head != ReadEnd::Whole) return 3;
    const std::uint64_t length = frames::Reader(std::string_view(length_bytes, 8)).number();
    if (length == 0 || length > frames::kRequestLimit) return 3;
    request.resize(static_cast<std::size_t>(length));
    if (read_exactly(0, request.data(), request.size()) != ReadEnd::Whole) return 3;

    rusage used{};
    if (::getrusage(RUSAGE_SELF, &used) != 0) return 3;
    const auto spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
    if (!limit(RLIMIT_CPU, spent + cpu_seconds, RLIM_INFINITY)) return 3;

    const std::string answer = frames::answer(request);
    if (answer.empty()) return 3;
    // A large reading's memory goes back to the system; an ordinary one's
    // stays ready for the next. A reader that still holds much (under a
    // sanitizer, whose freed memory waits in quarantine, it grows with each
    // reading) reads no more: it says so with its answer and ends.
    if (!sanitized && ::mallinfo2().arena > kKeptHeap) ::malloc_trim(0);
    const bool last = resident_bytes() > kKeptResident;
    frames::Writer w;
    w.number(answer.size());
    w.number(last ? 1 : 0);
    if (!write_all(1, w.take()) || !write_all(1, answer)) return 3;
    if (last) return 0;
  }
}
