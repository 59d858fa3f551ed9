// Delivery of a worker's answer to the node: waits while the channel is full,
// in short slices, for as long as the node holds the receiving end.
#pragma once

#include <chrono>

#include "kova/node_runtime/channel.h"

namespace kova::node_host::worker {

// How long one wait for room lasts before the receiver is looked at again.
inline constexpr std::chrono::milliseconds kSendSlice{200};

// True once `value` is queued; false when the receiver is gone (the value is
// dropped).
template <class T>
[[nodiscard]] bool deliver(node_runtime::Sender<T>& to, const T& value) {
  for (;;) {
    switch (to.send_until(value, node_runtime::Sender<T>::Clock::now() + kSendSlice)) {
      case node_runtime::SendResult::Sent:
        return true;
      case node_runtime::SendResult::Closed:
        return false;
      case node_runtime::SendResult::TimedOut:
        break;
    }
  }
}

}  // namespace kova::node_host::worker
