// Starting a child program, and the table that says which program stands
// for a tool the code names by its macOS path or bare name.
//
//   std::vector<std::string> argv = os::tool_command({"/usr/sbin/lsof", "-nP"});
//   pid_t pid = TRY(os::spawn_process(argv, {.out = pipe_write_end}));
//
// A child gets the daemon's environment and working directory, a cleared
// signal mask and default dispositions, and no descriptor but its three
// standard streams.
#pragma once

#include <sys/types.h>

#include <expected>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/os/file.h"

namespace kova::os {

// The standard streams of a child: a descriptor of the caller (duplicated
// into the child), or -1 for the null device.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// How a child starts besides its streams: by default with the daemon's
// environment, in the caller's process group and session.
struct SpawnOptions {
  // The child's whole environment as "NAME=value" texts; null gives it the
  // daemon's environment.
  const std::vector<std::string>* environment = nullptr;
  // The leader of a new process group whose id is the child's pid, so that
  // one signal to the group reaches everything the child starts.
  bool own_group = false;
  // The leader of a new session (and so of a new group), as a terminal's
  // program is.
  bool own_session = false;
  // The folder the child starts in (a relative program path is looked up
  // from there); null keeps the caller's.
  const std::string* working_directory = nullptr;
};

// Starts argv[0] with the other texts as its arguments (no shell). A bare
// name is looked up along the search path; a path is used unchanged. A
// program that cannot be started (missing, not executable, no resources)
// fails with its errno. REQUIRES: argv is not empty.
[[nodiscard]] std::expected<pid_t, OsError> spawn_process(std::span<const std::string> argv,
                                                          ChildStreams streams = {},
                                                          SpawnOptions options = {});

// Starts a program the daemon does not wait for (a settings pane, a link
// handed to the desktop): a detached thread reaps it when it ends, so it
// never stays a zombie. Fails as spawn_process does.
[[nodiscard]] std::expected<void, OsError> start_unawaited(std::span<const std::string> argv);

// The program that runs for `name` on this system:
//   "/usr/sbin/lsof"                          -> "/usr/bin/lsof"
//   "/Applications/<name>.app/Contents/MacOS/<name>" for "Microsoft Edge",
//   "Google Chrome" and "Chromium"            -> "/usr/bin/microsoft-edge",
//                                                "/usr/bin/google-chrome",
//                                                "/usr/bin/chromium"
//   "/usr/sbin/networksetup", "networksetup",
//   "route"                                   -> "kova-netsetup" beside the running program,
//                                                else in its installed lib/kova
// and every other name unchanged. A name set with set_tool_program wins.
[[nodiscard]] std::string tool_program(std::string_view name);

// `argv` with its program taken from the table; the macOS network settings
// opened through "/usr/bin/open" become "gnome-control-center network".
[[nodiscard]] std::vector<std::string> tool_command(std::vector<std::string> argv);

// The first regular file named `file` in the folders of "PATH", in their
// order; an empty entry stands for the working folder. With
// `absolute_only`, entries that are not absolute folders are skipped.
[[nodiscard]] std::optional<std::string> find_on_path(std::string_view file,
                                                      bool absolute_only = false);

// Points `name` at `program` for the whole process (tests point the tools
// at fakes; an empty program removes the entry).
void set_tool_program(std::string_view name, std::string program);

}  // namespace kova::os
