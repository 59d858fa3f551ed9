// The first-run marker of a data folder, for every test and benchmark that
// starts the node on a folder of its own, and the morning and evening briefs
// of today marked as given there.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "kova/testkit/files.h"

namespace kova::wire::testing {

// Today's date, "YYYY-MM-DD", in the time zone `tz` (a TZ value such as
// "Europe/Moscow"), or in this process's own zone when `tz` is empty; empty
// when it cannot be told.
inline std::string local_date_in(const std::string& tz) {
  if (tz.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return {};
    char text[16];
    if (std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0) return {};
    return text;
  }
  // The zone is a test's own constant; the shell sees it quoted.
  if (tz.find('\'') != std::string::npos) return {};
  FILE* pipe = ::popen(("TZ='" + tz + "' date +%Y-%m-%d").c_str(), "r");
  if (pipe == nullptr) return {};
  char text[16] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  ::pclose(pipe);
  std::string date = read ? std::string(text) : std::string();
  while (!date.empty() && (date.back() == '\n' || date.back() == '\r')) date.pop_back();
  return date.size() == 10 ? date : std::string();
}

// Marks today's morning and evening briefs as given in `data_dir`, today
// being the date in `tz` (see local_date_in): the daemon's due watch then
// says no brief at those hours, which would otherwise cut into whatever a
// test was showing, at some hours of the day only.
inline bool mark_briefs_given(const std::filesystem::path& data_dir, const std::string& tz = {}) {
  const std::string today = local_date_in(tz);
  if (today.empty()) return false;
  return testkit::write_file(data_dir / "kova.brief.json",
                             R"({"morningDecidedOn":")" + today + R"(","eveningDecidedOn":")" +
                                 today + "\"}");
}

// Marks `data_dir` as the data folder of a computer past its first run: the
// daemon opens on its home screen rather than the setup screen, and today's
// briefs (in this process's time zone) were given.
inline bool mark_past_first_run(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  return testkit::write_file(data_dir / "onboarding-permissions.done", "1\n") &&
         mark_briefs_given(data_dir);
}

}  // namespace kova::wire::testing
