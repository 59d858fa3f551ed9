// One app per user and data folder. The first start holds an exclusive lock
// on "app/lock" in the data folder for as long as it runs and listens on
// "app/socket" beside it; a later start finds the lock held, hands its
// arguments to the running app over that socket and ends.
//
//   auto claim = SingleInstance::claim(folder, arguments);
//   if (claim.outcome == SingleInstance::Outcome::HandedOver) return 0;
//   ...
//   claim.instance->listen([&](std::vector<std::string> args) { app.open_window(); });
//
// The lock is the kernel's (flock): it goes with the process however that
// ends, and the daemon the app starts does not inherit it. Only a peer of
// the same user is heard.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QSocketNotifier;

namespace kova::shell {

class SingleInstance {
 public:
  enum class Outcome : std::uint8_t {
    First,       // this start holds the lock: it is the app
    HandedOver,  // another app holds it and has the arguments (or is starting)
    Unlocked,    // the lock could not be taken or asked about: run without it
  };
  struct Claim {
    Outcome outcome = Outcome::Unlocked;
    std::unique_ptr<SingleInstance> instance;  // with First
  };

  // Takes the folder's lock, or hands `arguments` to the app that holds it,
  // waiting at most `wait` for that app to listen.
  [[nodiscard]] static Claim claim(const std::filesystem::path& data_folder,
                                   std::span<const std::string> arguments,
                                   std::chrono::milliseconds wait = std::chrono::milliseconds(800));

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Listens on the event loop's thread: `arrived` gets each later start's
  // arguments. False when the socket could not be made (later starts then
  // still end, without being heard).
  bool listen(std::function<void(std::vector<std::string>)> arrived);

  // The socket's path, for tests.
  [[nodiscard]] const std::filesystem::path& socket_path() const { return socket_; }

 private:
  struct Peer;
  SingleInstance(int lock, std::filesystem::path socket);
  void accept_peer();
  void read_peer(Peer* peer);
  void drop_peer(Peer* peer);

  int lock_ = -1;
  int listener_ = -1;
  std::filesystem::path socket_;
  std::unique_ptr<QSocketNotifier> accepting_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::function<void(std::vector<std::string>)> arrived_;
};

}  // namespace kova::shell
