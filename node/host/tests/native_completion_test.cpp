// The completion handlers between the native services and the threads that
// ask them: an answer in time, one too late, one that never comes, and the
// notifications' deliveries over scripted services.
#include "native_completion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace kova::node_host::completion {
namespace native_completion_test {

using namespace std::chrono_literals;

TEST(NativeCompletion, AnAnswerInTimeIsTakenALateOneDroppedAndNoneEndsAtTheLimit) {
  // In time, from another thread.
  std::thread answering;
  EXPECT_EQ(ask_within<bool>(2s,
                             [&](Completion<bool> done) {
                               answering = std::thread([done = std::move(done)] { done(true); });
                             }),
            std::optional<bool>(true));
  answering.join();

  // Too late: the asker has gone at its limit; the handler's call changes
  // nothing and does not wait.
  Completion<bool> kept;
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(ask_within<bool>(50ms, [&](Completion<bool> done) { kept = std::move(done); }),
            std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 50ms);
  kept(true);
  kept(false);

  // Never called but dropped: the asker learns at once.
  began = std::chrono::steady_clock::now();
  EXPECT_EQ(ask_within<bool>(10s, [](Completion<bool> done) { done = nullptr; }), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);

  // A second answer is not taken for the first.
  PendingAnswer<int> pending = make_completion<int>();
  pending.handler(1);
  pending.handler(2);
  EXPECT_EQ(pending.answer.try_recv(), std::optional<int>(1));
  EXPECT_EQ(pending.answer.try_recv(), std::nullopt);
}

// Notifications that answer as the test scripts: at once, after a delay,
// or never (the handler kept and not called).
class ScriptedNotifications final : public NotificationService {
 public:
  enum class Answer : std::uint8_t { AtOnce, Late, Never };
  Answer authorization = Answer::AtOnce;
  Answer delivery = Answer::AtOnce;
  bool granted = true;
  bool taken = true;
  std::atomic<int> added{0};

  ~ScriptedNotifications() override {
    for (std::thread& t : late_) t.join();
  }
  void request_authorization(Completion<Authorization> done) override {
    answer(authorization, std::move(done),
           granted ? Authorization::Granted : Authorization::Refused);
  }
  void add(os::Notification, Completion<bool> done) override {
    ++added;
    answer(delivery, std::move(done), taken);
  }

 private:
  template <class T>
  void answer(Answer how, Completion<T> done, T value) {
    switch (how) {
      case Answer::AtOnce:
        done(value);
        return;
      case Answer::Late:
        late_.emplace_back([done = std::move(done), value] {
          std::this_thread::sleep_for(kNotificationAuthorizationLimit + 200ms);
          done(value);
        });
        return;
      case Answer::Never:
        never_.emplace_back([done = std::move(done)] {});
        return;
    }
  }
  std::vector<std::thread> late_;
  std::vector<std::function<void()>> never_;  // the handlers kept, never called
};

TEST(NativeCompletion, ANotificationIsDeliveredOnlyOnAnswersInTime) {
  ScriptedNotifications service;
  EXPECT_EQ(deliver_notification(service, "Кова", "Пора"), NotificationDelivery::Delivered);
  service.taken = false;
  EXPECT_EQ(deliver_notification(service, "Кова", "Пора"), NotificationDelivery::Failed);
  service.taken = true;
  service.delivery = ScriptedNotifications::Answer::Never;
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(deliver_notification(service, "Кова", "Пора"), NotificationDelivery::Failed);
  EXPECT_GE(std::chrono::steady_clock::now() - began, kNotificationDeliveryLimit);
  service.granted = false;
  EXPECT_EQ(deliver_notification(service, "Кова", "Пора"), NotificationDelivery::NotAuthorised);
  service.granted = true;
  // An authorization that does not come in time is no refusal: the
  // delivery failed.
  service.authorization = ScriptedNotifications::Answer::Late;
  const int added_before = service.added.load();
  EXPECT_EQ(deliver_notification(service, "Кова", "Пора"), NotificationDelivery::Failed);
  EXPECT_EQ(service.added.load(), added_before) << "nothing posted without the authorization";
  service.authorization = ScriptedNotifications::Answer::Never;
  EXPECT_EQ(deliver_notification(service, "Кова", "Пора"), NotificationDelivery::Failed);
  EXPECT_EQ(service.added.load(), added_before) << "nothing posted without the authorization";
}

class CountingNotifier final : public os::Notifier {
 public:
  bool server = true;
  std::atomic<int> posted{0};
  bool available() override { return server; }
  std::expected<std::uint32_t, os::NotifyError> post(const os::Notification&) override {
    if (!server) return std::unexpected(os::NotifyError::Unavailable);
    return static_cast<std::uint32_t>(++posted);
  }
};

TEST(NativeCompletion, TheBusAnswersOnItsOwnThreads) {
  auto notifier = std::make_shared<CountingNotifier>();
  std::shared_ptr<NotificationService> bus = bus_notifications(notifier);
  EXPECT_EQ(deliver_notification(*bus, "Кова", "Пора"), NotificationDelivery::Delivered);
  EXPECT_EQ(notifier->posted.load(), 1);
  // Without a server nothing is asked and nothing posted.
  notifier->server = false;
  EXPECT_EQ(deliver_notification(*bus, "Кова", "Пора"), NotificationDelivery::Failed);
  EXPECT_EQ(notifier->posted.load(), 1);
}

}  // namespace native_completion_test
}  // namespace kova::node_host::completion
