// A notification service for tests: org.freedesktop.Notifications served
// on a given bus (a PrivateBus) by a thread of the test process, recording
// the summary and body of every Notify call.
//
//   kova::os_testing::PrivateBus bus;
//   kova::os_testing::NotificationService service(bus.address());
//   ASSERT_TRUE(service.serving());
//   ... service.notifications() == {"Напоминание|купить хлеб"}
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kova::os_testing {

class NotificationService {
 public:
  explicit NotificationService(const std::string& bus_address);
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;
  ~NotificationService();

  // True once the service owns its name on the bus.
  [[nodiscard]] bool serving() const { return serving_.load(); }
  // "summary|body" of each notification so far, in order.
  [[nodiscard]] std::vector<std::string> notifications() const;

 private:
  void serve(std::string address);

  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::atomic<bool> serving_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kova::os_testing
