/*
 * Turns slow notification calls into answers with a time limit. BusNotifications runs each request
 * on a detached thread and passes the result to a completion handler; deliver_notification asks
 * for authorization, then posts, and gives up on either step when its limit passes.
 */
#include "native_completion.h"

#include <string>
#include <thread>

#include "kova/node_runtime/spawn_named.h"

namespace kova::node_host::completion {
namespace {

// The session bus answers a request on a thread of the request's own, as
// the system's queue would.
class BusNotifications final : public NotificationService {
 public:
  explicit BusNotifications(std::shared_ptr<os::Notifier> notifier)
      : notifier_(std::move(notifier)) {}

  // The thread gets its own share of the notifier, so the service may be destroyed while a request
  // is still running.
  void request_authorization(Completion<Authorization> done) override {
    // A server on the bus shows what it is sent.
    answer([notifier = notifier_, done = std::move(done)] {
      done(notifier->available() ? Authorization::Granted : Authorization::NoCenter);
    });
  }
  void add(os::Notification notification, Completion<bool> done) override {
    answer([notifier = notifier_, notification = std::move(notification), done = std::move(done)] {
      done(notifier->post(notification).has_value());
    });
  }

 private:
  template <class Body>
  static void answer(Body body) {
    // Without a thread the handler goes unanswered: its asker stops waiting.
    auto thread = node_runtime::spawn_named("kova-notify-ask", std::move(body));
    // Detached because the asker waits on the answer channel, not on the thread, which may outlast
    // the asker's limit.
    if (thread) thread->detach();
  }

  std::shared_ptr<os::Notifier> notifier_;
};

}  // namespace

std::shared_ptr<NotificationService> bus_notifications(std::shared_ptr<os::Notifier> notifier) {
  return std::make_shared<BusNotifications>(std::move(notifier));
}

NotificationDelivery deliver_notification(NotificationService& service, std::string_view title,
                                          std::string_view body) {
  using Authorization = NotificationService::Authorization;
  const std::optional<Authorization> granted = ask_within<Authorization>(
      kNotificationAuthorizationLimit, [&service](Completion<Authorization> done) {
        service.request_authorization(std::move(done));
      });
  if (granted == Authorization::Refused) return NotificationDelivery::NotAuthorised;
  // Covers both NoCenter and no answer in time, since an empty optional differs from Granted.
  if (granted != Authorization::Granted) return NotificationDelivery::Failed;
  os::Notification notification{.title = std::string(title), .body = std::string(body)};
  // The notification is moved out, which works because ask_within calls the request once. A post
  // that finishes after the limit may still be shown although Failed was returned.
  const std::optional<bool> added = ask_within<bool>(
      kNotificationDeliveryLimit,
      [&](Completion<bool> done) { service.add(std::move(notification), std::move(done)); });
  return added.value_or(false) ? NotificationDelivery::Delivered : NotificationDelivery::Failed;
}

}  // namespace kova::node_host::completion
