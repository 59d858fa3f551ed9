// The first-run marker of a data folder, for every test and benchmark that
// starts the node on a folder of its own, and the morning and evening briefs
// of today marked as given there.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kova/testkit/files.h"

namespace kova::wire::testing {

// Today's date, "YYYY-MM-DD", as this process sees it; empty when it
// cannot be told.
inline std::string local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return {};
  char text[16];
  if (std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0) return {};
  return text;
}

// Today's date as a program started with nothing in its environment but
// `env` ("TZ=Europe/Moscow", a faked clock's settings) sees it, as a daemon
// under test is started; empty when it cannot be told.
inline std::string local_date_in(const std::vector<std::string>& env) {
  // The settings are a test's own constants; the shell sees each quoted.
  std::string command = "env -i";
  for (const std::string& setting : env) {
    if (setting.find('\'') != std::string::npos) return {};
    command += " '" + setting + "'";
  }
  command += " /usr/bin/date +%Y-%m-%d";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char text[16] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  ::pclose(pipe);
  std::string date = read ? std::string(text) : std::string();
  while (!date.empty() && (date.back() == '\n' || date.back() == '\r')) date.pop_back();
  return date.size() == 10 ? date : std::string();
}

// Marks the morning and evening briefs of `today` as given in `data_dir`:
// the daemon's due watch then says no brief that day, which would otherwise
// cut into whatever a test was showing, at some hours only.
inline bool mark_briefs_given_on(const std::filesystem::path& data_dir, const std::string& today) {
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
         mark_briefs_given_on(data_dir, local_date());
}

}  // namespace kova::wire::testing
