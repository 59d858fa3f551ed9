// What the listener shares with its two threads: the running flag, the work
// queue of accepted connections and the done queue.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/games_native/listener.h"
#include "kova/os/file.h"

namespace kova::games_native {

// A bounded first-in first-out queue of connections with counted sending
// ends: once every sender is released the receiver takes what is left and
// then finds it closed; once the receiver is released offers find it closed.
class WorkQueue {
 public:
  explicit WorkQueue(std::size_t capacity, int senders) : capacity_(capacity), senders_(senders) {}

  enum class Offer : std::uint8_t { Taken, Full, Closed };
  // Never waits; on Full or Closed the connection stays with the caller.
  Offer offer(os::UniqueFd& connection);
  // Waits for the next connection; none once the queue is closed and empty.
  std::optional<os::UniqueFd> take();
  void release_sender();
  void release_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<os::UniqueFd> items_;
  std::size_t capacity_;
  int senders_;
  bool receiver_ = true;
};

// One empty message from each thread as it ends.
class DoneQueue {
 public:
  explicit DoneQueue(int senders) : senders_(senders) {}
  // Sends one message (ignored once the receiver is gone) and releases the
  // sender's end.
  void finish();
  // A message before `deadline`; false when the deadline passed or no
  // sender is left to send one.
  bool wait(std::chrono::steady_clock::time_point deadline);
  void release_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  int messages_ = 0;
  int senders_;
  bool receiver_ = true;
};

struct LoopbackGsiListener::State {
  sockaddr_storage addr{};
  socklen_t addr_len = 0;
  std::string path;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<WorkQueue> work;
  bool holds_sender = false;
  std::shared_ptr<DoneQueue> done;
  std::vector<std::thread> handles;  // worker, then acceptor
  std::size_t finished = 0;
  std::chrono::milliseconds stop_timeout{3000};
};

}  // namespace kova::games_native
