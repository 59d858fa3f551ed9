// A private Secret Service for tests: a dbus-daemon of our own (no service
// activation, so nothing starts on the bus unless a test starts it) and
// gnome-keyring-daemon on it, unlocked, in a temporary HOME.
//
//   kova::os::keychain::testing::use_private_secret_service();   // once per process, first
//   auto keychain = kova::os::secret_service_keychain();
//
// GLib keeps the first session bus a process connects to, so the process
// shares one private bus and keyring for all its tests; they stop when the
// process exits.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kova::os::keychain::testing {

// A started child process, stopped (SIGTERM, then reaped) when dropped.
class Child {
 public:
  Child() = default;
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const std::string& stdin_text = {});
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  [[nodiscard]] bool running() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Waits for the child to exit; its exit status (or -1).
  int wait();

 private:
  pid_t pid_ = -1;
};

// A message bus of our own on a socket in a temporary folder, taking
// connections once made (the start is waited for up to five seconds).
class PrivateBus {
 public:
  PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus();

  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  // True once `name` has an owner on the bus (waits up to ten seconds).
  [[nodiscard]] bool wait_for_name(const std::string& name) const;

 private:
  std::filesystem::path dir_;
  std::string address_;
  Child daemon_;
};

// A private bus with an unlocked gnome-keyring on it; or, given a bus
// address, the keyring alone on that bus.
class SecretService {
 public:
  SecretService();
  explicit SecretService(std::string on_bus);
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;
  ~SecretService();
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] bool ready() const { return ready_; }
  // The folder of the keyring's files (its HOME is "home" in it).
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  [[nodiscard]] std::filesystem::path home() const { return dir_ / "home"; }
  // The keyring daemon's process (to stop and resume it).
  [[nodiscard]] pid_t keyring_pid() const { return keyring_.pid(); }

 private:
  void start_keyring();

  std::optional<PrivateBus> own_bus_;
  std::filesystem::path dir_;  // removed when dropped, unless it is the bus's
  std::string address_;
  Child keyring_;
  bool ready_ = false;
};

// A program that owns the Secret Service's name on the bus at `address`
// and answers nothing, as a service that hangs: it counts the calls it
// gets. Dropping it gives the name up.
class SilentService {
 public:
  explicit SilentService(const std::string& address);
  SilentService(const SilentService&) = delete;
  SilentService& operator=(const SilentService&) = delete;
  ~SilentService();
  // Whether it owns the name.
  [[nodiscard]] bool ready() const { return ready_; }
  // The calls it has got so far.
  [[nodiscard]] int calls() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  bool ready_ = false;
};

// Starts the process-wide private Secret Service (once) and points this
// process's session bus at it; when a test kit's private session bus (the
// calendar kit's) already is the process's, the keyring starts on that.
// False when it could not be started.
[[nodiscard]] bool use_private_secret_service();
// The process-wide Secret Service; REQUIRES: use_private_secret_service().
[[nodiscard]] const SecretService& private_secret_service();

}  // namespace kova::os::keychain::testing
