// The cortex worker's pipes: frames in both directions and the two detached
// threads that move them between the worker and the client.
//
// A frame is a 4-byte length (11 + payload), the version 1 (2 bytes), the
// sender's sequence number (8 bytes, from 0 without gaps), the kind (0
// request, 1 reply) and a payload of 1 to 524,288 bytes of JSON; integers
// big-endian. The reader ends at the first fault, at the end of the stream,
// or when the client is gone; either thread's end shows as one PipeClosed.
//
//   auto [requests, request_out] = slot_channel<WorkerRequestItem>();
//   start_writer_thread(std::move(stdin_fd), std::move(request_out), replies);
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/contracts/cortex.h"
#include "kova/os/file.h"

namespace kova::models {

inline constexpr std::size_t kFramePayloadLimit = 524'288;

// A channel of one item between threads. The sender side may be copied;
// the channel is closed for the receiver once every sender is gone, and for
// senders once the receiver is gone.
template <class T>
struct SlotState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> item;
  int senders = 0;
  bool receiver = true;
};

template <class T>
class SlotSender {
 public:
  explicit SlotSender(std::shared_ptr<SlotState<T>> state) : state_(std::move(state)) { add(); }
  SlotSender(const SlotSender& other) : state_(other.state_) { add(); }
  SlotSender& operator=(const SlotSender&) = delete;
  SlotSender(SlotSender&& other) noexcept : state_(std::move(other.state_)) {}
  ~SlotSender() {
    if (!state_) return;
    const std::lock_guard lock(state_->mutex);
    --state_->senders;
    state_->changed.notify_all();
  }
  // Without waiting; false when the slot is taken or the receiver is gone.
  bool try_send(T item) {
    const std::lock_guard lock(state_->mutex);
    if (!state_->receiver || state_->item) return false;
    state_->item = std::move(item);
    state_->changed.notify_all();
    return true;
  }
  // Waits while the slot is taken; false when the receiver is gone.
  bool send(T item) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->receiver || !state_->item; });
    if (!state_->receiver) return false;
    state_->item = std::move(item);
    state_->changed.notify_all();
    return true;
  }

 private:
  void add() {
    const std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  std::shared_ptr<SlotState<T>> state_;
};

template <class T>
class SlotReceiver {
 public:
  struct Empty {};
  struct Closed {};

  explicit SlotReceiver(std::shared_ptr<SlotState<T>> state) : state_(std::move(state)) {}
  SlotReceiver(SlotReceiver&&) noexcept = default;
  SlotReceiver& operator=(SlotReceiver&&) noexcept = default;
  ~SlotReceiver() {
    if (!state_) return;
    const std::lock_guard lock(state_->mutex);
    state_->receiver = false;
    state_->item.reset();
    state_->changed.notify_all();
  }
  std::variant<T, Empty, Closed> try_receive() {
    const std::lock_guard lock(state_->mutex);
    return take();
  }
  // Waits for an item; none once every sender is gone.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->item || state_->senders == 0; });
    auto taken = take();
    if (auto* item = std::get_if<T>(&taken)) return std::move(*item);
    return std::nullopt;
  }

 private:
  std::variant<T, Empty, Closed> take() {
    if (state_->item) {
      T out = std::move(*state_->item);
      state_->item.reset();
      state_->changed.notify_all();
      return out;
    }
    if (state_->senders == 0) return Closed{};
    return Empty{};
  }
  std::shared_ptr<SlotState<T>> state_;
};

template <class T>
std::pair<SlotReceiver<T>, SlotSender<T>> slot_channel() {
  auto state = std::make_shared<SlotState<T>>();
  SlotSender<T> sender(state);
  return {SlotReceiver<T>(std::move(state)), std::move(sender)};
}

// A request and its frame number.
struct WorkerRequestItem {
  std::uint64_t sequence = 0;
  contracts::cortex::WorkerRequest request;
};
struct PipeClosed {};
using WorkerReplyItem = std::variant<contracts::cortex::WorkerReply, PipeClosed>;

// The bytes of one frame.
[[nodiscard]] std::string encode_frame(std::uint64_t sequence, std::uint8_t kind,
                                       std::string_view payload);

// Frames the requests, each encoded as compact JSON, onto the worker's
// standard input until the request channel closes, a request's JSON is
// empty or over the payload limit, or a write fails (then PipeClosed is
// offered without waiting). Owns and closes the descriptor; detached. The process must
// ignore SIGPIPE (the daemon does), as the worker may be gone.
void start_writer_thread(os::UniqueFd input, SlotReceiver<WorkerRequestItem> requests,
                         SlotSender<WorkerReplyItem> replies);
// Reads reply frames from the worker's standard output until the stream
// ends or a frame is at fault, then delivers PipeClosed. Detached. The
// worker numbers its frames from `first_sequence` (0 for a new worker); a
// frame whose successor would be the largest number is at fault.
void start_reader_thread(os::UniqueFd output, SlotSender<WorkerReplyItem> replies,
                         std::uint64_t first_sequence = 0);

}  // namespace kova::models
