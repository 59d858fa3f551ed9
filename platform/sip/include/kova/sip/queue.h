// A bounded queue between tasks of one Asio executor: producers put without
// waiting (a full queue refuses) or wait for room; one consumer awaits the
// next item. Closing ends the consumer's wait once the queue is empty.
//
//   BoundedQueue<Incoming> queue(io.get_executor(), 256);
//   if (!queue.try_push(item)) count_drop();
//   while (std::optional<Incoming> next = co_await queue.pop()) handle(*next);
//
// Every call is made on the executor's thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "kova/sip/wake.h"

namespace kova::sip {

enum class PushError : std::uint8_t { Full, Closed };

[[nodiscard]] constexpr std::string_view push_error_name(PushError e) noexcept {
  return e == PushError::Full ? "full" : "closed";
}

template <class T>
class BoundedQueue {
 public:
  BoundedQueue(asio::any_io_executor executor, std::size_t capacity)
      : capacity_(capacity), readable_(executor), writable_(executor) {
    readable_.expires_at(asio::steady_timer::time_point::max());
    writable_.expires_at(asio::steady_timer::time_point::max());
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Puts `value` at the end unless the queue is full or closed.
  std::expected<void, PushError> try_push(T value) {
    if (closed_) return std::unexpected(PushError::Closed);
    if (items_.size() >= capacity_) return std::unexpected(PushError::Full);
    items_.push_back(std::move(value));
    readable_.cancel();
    notify_listener();
    return {};
  }

  // Waits for room, then puts `value`; false when the queue is closed.
  asio::awaitable<bool> push(T value) {
    while (!closed_ && items_.size() >= capacity_) {
      co_await writable_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    if (closed_) co_return false;
    items_.push_back(std::move(value));
    readable_.cancel();
    notify_listener();
    co_return true;
  }

  // The first item, or none when the queue is empty.
  std::optional<T> try_pop() {
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    writable_.cancel();
    return value;
  }

  // Waits for the first item; none once the queue is closed and empty.
  asio::awaitable<std::optional<T>> pop() {
    while (items_.empty() && !closed_) {
      co_await readable_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    co_return try_pop();
  }

  // Refuses further items; what is queued can still be taken.
  void close() {
    closed_ = true;
    readable_.cancel();
    writable_.cancel();
    notify_listener();
  }

  // A task that watches this queue among other sources (see wake.h): it is
  // notified of every new item and of the closing.
  void set_listener(std::weak_ptr<Notifier> listener) { listener_ = std::move(listener); }

  [[nodiscard]] bool closed() const noexcept { return closed_; }
  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::size_t free_slots() const noexcept {
    return closed_ ? 0 : capacity_ - items_.size();
  }

 private:
  std::size_t capacity_;
  bool closed_ = false;
  std::deque<T> items_;
  asio::steady_timer readable_;  // never expires; cancelled to wake the consumer
  asio::steady_timer writable_;  // likewise for producers waiting for room
  std::weak_ptr<Notifier> listener_;

  void notify_listener() {
    if (auto listener = listener_.lock()) listener->notify();
  }
};

// A sending end of a queue that counts its copies: when the last copy is
// gone the queue is closed and its reader woken, as for a channel whose
// senders are all gone.
template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<BoundedQueue<T>> queue)
      : queue_(queue), token_(std::make_shared<Token>(queue)) {}

  [[nodiscard]] explicit operator bool() const noexcept { return queue_ != nullptr; }
  std::expected<void, PushError> try_push(T value) const {
    if (!queue_) return std::unexpected(PushError::Closed);
    return queue_->try_push(std::move(value));
  }
  asio::awaitable<bool> push(T value) const {
    if (!queue_) co_return false;
    co_return co_await queue_->push(std::move(value));
  }
  [[nodiscard]] const std::shared_ptr<BoundedQueue<T>>& queue() const noexcept { return queue_; }
  // True when both are copies of one sending end.
  [[nodiscard]] bool same_channel(const Sender& other) const noexcept {
    return token_ == other.token_;
  }

 private:
  struct Token {
    explicit Token(std::weak_ptr<BoundedQueue<T>> q) : queue(std::move(q)) {}
    ~Token() {
      if (auto q = queue.lock()) q->close();
    }
    std::weak_ptr<BoundedQueue<T>> queue;
  };
  std::shared_ptr<BoundedQueue<T>> queue_;
  std::shared_ptr<Token> token_;
};

// A queue and its first sending end.
template <class T>
std::pair<Sender<T>, std::shared_ptr<BoundedQueue<T>>> make_channel(asio::any_io_executor executor,
                                                                    std::size_t capacity) {
  auto queue = std::make_shared<BoundedQueue<T>>(std::move(executor), capacity);
  return {Sender<T>(queue), queue};
}

}  // namespace kova::sip
