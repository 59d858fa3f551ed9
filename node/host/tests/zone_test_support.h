// Test helper: the process's local time zone set for a while.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kova::node_host::testing {

// Sets the local time zone to `zone` (a POSIX TZ text such as "<+03>-3")
// and gives the former one back when it goes. Set it before any thread that
// reads local time starts, and let it go after they end.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", zone, 1);
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;
  ~LocalZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace kova::node_host::testing
