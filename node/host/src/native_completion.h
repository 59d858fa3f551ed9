// Answers that native services give later, on a thread of their own,
// handed to the thread that asked within its limit.
//
//   std::optional<bool> added = completion::ask_within<bool>(
//       completion::kNotificationDeliveryLimit,
//       [&](completion::Completion<bool> done) { service.add(notification, std::move(done)); });
//   // none: no answer within 500 ms (a later one is dropped)
//
// A completion handler holds nothing but the sending end of one answer
// channel of capacity 1: it sends at most one value and never waits. When
// the last copy of the handler goes, the channel closes, so an asker whose
// service dropped the request without answering stops waiting at once. An
// answer that comes after the asker gave up finds the channel closed and is
// dropped without trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "kova/node_runtime/channel.h"
#include "kova/os/notifier.h"
#include "native_glue.h"

namespace kova::node_host::completion {

template <class T>
using Completion = std::function<void(T)>;

// The limits of the asking operations.
inline constexpr std::chrono::milliseconds kMicrophoneAccessLimit{120000};
inline constexpr std::chrono::milliseconds kNotificationAuthorizationLimit{2000};
inline constexpr std::chrono::milliseconds kNotificationDeliveryLimit{500};
inline constexpr std::chrono::milliseconds kCalendarAccessLimit{120000};

// The handler of one request and the asker's end of its answer.
template <class T>
struct PendingAnswer {
  Completion<T> handler;
  node_runtime::Receiver<T> answer;
};

template <class T>
[[nodiscard]] PendingAnswer<T> make_completion() {
  auto [sender, receiver] = node_runtime::make_channel<T>(1);
  auto held = std::make_shared<node_runtime::Sender<T>>(std::move(sender));
  return PendingAnswer<T>{[held](T value) { (void)held->try_send(std::move(value)); },
                          std::move(receiver)};
}

// Hands a new handler to `request` and waits up to `limit` for its answer;
// none when none came in time or the handler went unanswered.
template <class T, class Request>
[[nodiscard]] std::optional<T> ask_within(std::chrono::milliseconds limit, Request&& request) {
  PendingAnswer<T> pending = make_completion<T>();
  std::forward<Request>(request)(std::move(pending.handler));
  return pending.answer.recv_until(std::chrono::steady_clock::now() + limit);
}

// The notifications as a service that answers later, or never.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // Whether notifications with alert and sound may be shown, or whether
  // nothing could show one (no server on the bus).
  enum class Authorization : std::uint8_t { NoCenter, Refused, Granted };
  virtual void request_authorization(Completion<Authorization> done) = 0;
  // Posts one notification; true when the server took it.
  virtual void add(os::Notification notification, Completion<bool> done) = 0;
};

// The notifications of the session bus: each request is carried out on a
// thread of its own, which holds the notifier until the bus answers.
[[nodiscard]] std::shared_ptr<NotificationService> bus_notifications(
    std::shared_ptr<os::Notifier> notifier);

// Asks for the authorization (2 s), then posts (500 ms): not authorised
// when the authorization is refused; failed when nothing can show it, when
// the authorization's answer does not come, when the post fails or its
// answer does not come.
[[nodiscard]] NotificationDelivery deliver_notification(NotificationService& service,
                                                        std::string_view title,
                                                        std::string_view body);

}  // namespace kova::node_host::completion
