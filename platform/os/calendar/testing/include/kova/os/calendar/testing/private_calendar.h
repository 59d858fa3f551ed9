// A private Evolution Data Server for tests: a message bus of our own with
// the source registry and the calendar factory on it, their configuration,
// data and cache in a temporary folder holding one local calendar ("Кова
// тест", uid "kova-test") beside the registry's built-in personal calendar.
//
//   kova::os::calendar::testing::PrivateCalendar eds;
//   ASSERT_TRUE(eds.ready());
//   child_env = eds.environment();          // a daemon started on it
//   kova::os::calendar::testing::use_private_calendar();   // this process, once
//
// GLib keeps the first session bus a process connects to, so a process
// that uses the service itself shares one for all its tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kova::os::calendar::testing {

inline constexpr const char* kTestCalendar = "kova-test";

// A program started in a process group of its own, which is ended (TERM,
// then KILL) and reaped when dropped.
class Group {
 public:
  Group() = default;
  Group(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env);
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  Group(Group&& other) noexcept;
  Group& operator=(Group&& other) noexcept;
  ~Group();
  [[nodiscard]] bool running() const { return pid_ > 0; }
  void stop();
  // Ends the group at once (KILL), as a crash would, and reaps it.
  void kill();
  // Sends `signal` to the group; false when it runs no more.
  bool signal(int signal) const;

 private:
  pid_t pid_ = -1;
};

class PrivateCalendar {
 public:
  // `with_services` false: the bus alone, without the registry and the
  // factory (a desktop without EDS). With `on_bus`, the services run on
  // that bus instead of one of their own.
  explicit PrivateCalendar(bool with_services = true, std::string on_bus = {});
  PrivateCalendar(const PrivateCalendar&) = delete;
  PrivateCalendar& operator=(const PrivateCalendar&) = delete;
  ~PrivateCalendar();

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  // The bus address and the XDG folders, for a program started on it.
  [[nodiscard]] std::vector<std::string> environment() const;
  // True once `name` has an owner on the bus (waits up to ten seconds).
  [[nodiscard]] bool wait_for_name(const std::string& name) const;
  // Starts the registry and the factory again (after stop_services()).
  bool start_services();
  void stop_services();
  // Kills the calendar factory as a crash would, and starts it again: the
  // registry stays.
  void kill_factory();
  bool start_factory();
  // Stops the calendar factory (SIGSTOP), as a service stuck on its network
  // would hang: alive on the bus, answering nothing; and lets it go on.
  bool pause_factory();
  bool resume_factory();
  // The same for the source registry.
  bool pause_registry();
  bool resume_registry();
  [[nodiscard]] bool services_running() const { return registry_.running(); }

 private:
  [[nodiscard]] std::vector<std::string> service_environment() const;

  std::filesystem::path dir_;
  std::string address_;
  Group bus_;
  Group registry_;
  Group factory_;
  bool ready_ = false;
};

// Starts the process-wide private service (once) and points this process's
// session bus and XDG folders at it; when a test kit's private session bus
// (the keychain kit's) already is the process's, the services start on
// that. False when it could not be started; starts the services again when
// they were stopped.
[[nodiscard]] bool use_private_calendar();
// While it lives, the process finds no desktop calendar, whatever an
// earlier test or the machine's desktop runs: the process's private service
// is stopped (the next use_private_calendar() starts it again), or else the
// session bus is not named.
class WithoutDesktopCalendar {
 public:
  WithoutDesktopCalendar();
  WithoutDesktopCalendar(const WithoutDesktopCalendar&) = delete;
  WithoutDesktopCalendar& operator=(const WithoutDesktopCalendar&) = delete;
  ~WithoutDesktopCalendar();

 private:
  std::vector<std::pair<std::string, std::string>> taken_;  // variables put back
};
[[nodiscard]] PrivateCalendar& private_calendar();

// While it lives, the process's calendar factory hangs (pause_factory); it
// goes on when this is dropped, whatever the test did meanwhile.
class FactoryPaused {
 public:
  FactoryPaused() : paused_(private_calendar().pause_factory()) {}
  FactoryPaused(const FactoryPaused&) = delete;
  FactoryPaused& operator=(const FactoryPaused&) = delete;
  ~FactoryPaused() { resume(); }
  [[nodiscard]] bool paused() const { return paused_; }
  void resume() {
    if (paused_) (void)private_calendar().resume_factory();
    paused_ = false;
  }

 private:
  bool paused_;
};

// Straight through libecal on this process's session bus, as another
// program would: creates one VEVENT (iCalendar text) in the test calendar
// and gives the store's identifier of it ("kova-test/<uid>"), empty on
// failure; and the iCalendar text the test calendar holds for an
// identifier, empty when there is none.
[[nodiscard]] std::string create_raw_event(const std::string& vevent);
[[nodiscard]] std::string stored_ical(const std::string& identifier);
// Removes the event of a store identifier ("kova-test/<uid>") from the test
// calendar, as another program would; false on failure.
[[nodiscard]] bool remove_raw_event(const std::string& identifier);
// Gives the test calendar another title through the source registry, as
// the desktop's settings would; false on failure.
[[nodiscard]] bool retitle_test_calendar(const std::string& title);
// Adds a local calendar `uid` titled `title` to the registry, and removes
// it again, as the desktop's settings would; false on failure.
[[nodiscard]] bool add_local_calendar(const std::string& uid, const std::string& title);
[[nodiscard]] bool remove_local_calendar(const std::string& uid);
// Creates every VEVENT of `vevents` in the test calendar in one call; false
// on failure.
[[nodiscard]] bool create_raw_events(const std::vector<std::string>& vevents);
// The bare read of the test calendar that the store's read stands on: the
// components whose occurrences fall in [from, to] (seconds since 1970), as
// e_cal_client_get_object_list_as_comps_sync gives them; how many, or none
// on failure. The client is opened once and kept.
[[nodiscard]] std::optional<std::size_t> bare_read(std::int64_t from, std::int64_t to);

}  // namespace kova::os::calendar::testing
