// A stand-in for the cortex worker program in the client's tests. It takes
// the worker's arguments ("--cortex-worker", the bundle folder, the trust
// file) and plays the script in "<trust file>.script", one step a line:
//   reply <json>   send a reply frame
//   serve <json>   answer every request with <json> until standard input ends
//   read           read one request frame
//   sleep <ms>     sleep
//   hang           read until standard input ends, answering nothing
// The JSON of every request read is appended to "<trust file>.requests",
// one a line.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "kova/models/worker_pipes.h"

namespace {

std::uint64_t sequence = 0;
std::string requests_path;

bool read_exact(char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(0, out + done, size - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool read_request() {
  unsigned char length[4];
  if (!read_exact(reinterpret_cast<char*>(length), 4)) return false;
  const std::size_t size = (std::size_t{length[0]} << 24) | (std::size_t{length[1]} << 16) |
                           (std::size_t{length[2]} << 8) | length[3];
  std::string rest(size, '\0');
  if (!read_exact(rest.data(), size)) return false;
  std::ofstream(requests_path, std::ios::app)
      << rest.substr(std::min<std::size_t>(11, size)) << '\n';
  return true;
}

void reply(const std::string& json) {
  const std::string frame = kova::models::encode_frame(sequence++, 1, json);
  (void)kova::os::write_all(1, frame);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "--cortex-worker") return 2;
  std::ifstream script(std::string(argv[3]) + ".script");
  requests_path = std::string(argv[3]) + ".requests";
  std::string line;
  while (std::getline(script, line)) {
    const std::string verb = line.substr(0, line.find(' '));
    const std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
    if (verb == "reply") {
      reply(rest);
    } else if (verb == "serve") {
      while (read_request()) reply(rest);
      return 0;
    } else if (verb == "read") {
      if (!read_request()) return 0;
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(rest)));
    } else if (verb == "hang") {
      while (read_request()) {
      }
      return 0;
    }
  }
  return 0;
}
