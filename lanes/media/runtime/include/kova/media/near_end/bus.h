// The session-bound buses of the near-end graph: processed microphone
// frames (NearEndFrameBus) and played-back reference audio
// (PlaybackReferenceBus).
//
//   NearEndFrameBus bus(8);
//   bus.bind(session);
//   auto outcome = bus.publish(frame);   // Published{1}
//   auto next = bus.take();
//   bus.close(session);                  // cleared; refuses until bound again
//
// publish checks, in this order: unbound, another session, closed, full. A
// bus never drops or overwrites a queued frame to make room; a refused or
// full publish leaves the bus and the caller's frame as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>

#include "kova/media/near_end/types.h"
#include "kova/media/types.h"

namespace kova::media::near_end {

enum class RefusedReason : std::uint8_t { Unbound, SessionMismatch, Closed };

struct Published {
  std::size_t depth;  // frames queued after the push
  friend bool operator==(const Published&, const Published&) = default;
};
struct Full {
  std::size_t depth;
  std::size_t capacity;
  friend bool operator==(const Full&, const Full&) = default;
};
struct Refused {
  RefusedReason reason;
  friend bool operator==(const Refused&, const Refused&) = default;
};
using PublishOutcome = std::variant<Published, Full, Refused>;

// The shape both buses share; Frame carries a `session` member.
template <class Frame>
class SessionBus {
 public:
  // A capacity of 0 is taken as 1.
  explicit SessionBus(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Publishes a copy of `frame` (with its own samples).
  [[nodiscard]] PublishOutcome publish(const Frame& frame) {
    if (!session_) return Refused{RefusedReason::Unbound};
    if (frame.session != *session_) return Refused{RefusedReason::SessionMismatch};
    if (closed_) return Refused{RefusedReason::Closed};
    if (frames_.size() >= capacity_) return Full{frames_.size(), capacity_};
    frames_.push_back(frame);
    return Published{frames_.size()};
  }

  // Binds to `session`: clears the ring and reopens the bus.
  void bind(std::uint64_t session) {
    frames_.clear();
    session_ = session;
    closed_ = false;
  }
  // The session `session` ended: when it is the bus's, the ring is cleared
  // and the bus closed; another session's end changes nothing.
  void close(std::uint64_t session) {
    if (session_ != session) return;
    frames_.clear();
    closed_ = true;
  }
  // Drops every queued frame; the binding stays.
  void clear() { frames_.clear(); }
  // The frame at the front, or nothing when empty.
  [[nodiscard]] std::optional<Frame> take() {
    if (frames_.empty()) return std::nullopt;
    Frame front = std::move(frames_.front());
    frames_.pop_front();
    return front;
  }

  [[nodiscard]] std::optional<std::uint64_t> session() const noexcept { return session_; }
  [[nodiscard]] bool is_closed() const noexcept { return closed_; }
  [[nodiscard]] std::size_t depth() const noexcept { return frames_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

 private:
  std::optional<std::uint64_t> session_;
  std::deque<Frame> frames_;
  std::size_t capacity_;
  bool closed_ = false;
};

using NearEndFrameBus = SessionBus<ProcessedNearEndFrame>;
using PlaybackReferenceBus = SessionBus<SessionFrame>;

}  // namespace kova::media::near_end
