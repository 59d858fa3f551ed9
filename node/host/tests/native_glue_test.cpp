#include "native_glue.h"

#include <gtest/gtest.h>

#include "kova/json/value.h"
#include "kova/os/notifier.h"
#include "voice_test_support.h"

namespace native_glue_test {

using kova::node_host::NativePermission;
using kova::node_host::testing::ScriptedMicrophone;
using kova::os::PermissionState;
namespace nh = kova::node_host;

TEST(NativeGlue, TheMicrophoneIsAskedForOnlyWhenUndecidedAndDeclared) {
  const kova::os::UsageSource declared = [](std::string_view) {
    return std::optional<std::string>("Кова слушает голосовые запросы.");
  };
  const kova::os::UsageSource missing = [](std::string_view) {
    return std::optional<std::string>();
  };
  struct Case {
    const char* name;
    std::deque<PermissionState> microphone;
    bool declared;
    NativePermission answer;
    int requests;
  };
  const Case cases[] = {
      {"granted, undeclared", {PermissionState::Granted}, false, NativePermission::Granted, 0},
      {"denied, undeclared", {PermissionState::Denied}, false, NativePermission::Denied, 0},
      {"restricted", {PermissionState::Restricted}, true, NativePermission::Restricted, 0},
      {"no device", {PermissionState::Unavailable}, true, NativePermission::Unavailable, 0},
      {"undecided, undeclared",
       {PermissionState::NotDetermined},
       false,
       NativePermission::Undeclared,
       0},
      {"undecided, then granted",
       {PermissionState::NotDetermined, PermissionState::Granted},
       true,
       NativePermission::Granted,
       1},
  };
  for (const Case& c : cases) {
    ScriptedMicrophone probe(c.microphone);
    EXPECT_EQ(nh::microphone_request_access(probe, c.declared ? declared : missing), c.answer)
        << c.name;
    EXPECT_EQ(probe.requests.load(), c.requests) << c.name;
  }
}

class FixedProbe final : public kova::os::PermissionProbe {
 public:
  std::optional<kova::os::PermissionSnapshot> now;
  std::optional<kova::os::PermissionSnapshot> snapshot() override { return now; }
  PermissionState request(kova::os::Permission) override { return PermissionState::Denied; }
};

TEST(NativeGlue, TheSnapshotIsFourBytes) {
  FixedProbe probe;
  EXPECT_EQ(nh::permission_snapshot(probe), (std::array<std::uint8_t, 4>{5, 5, 5, 5}));
  probe.now = kova::os::PermissionSnapshot{.microphone = PermissionState::NotDetermined,
                                           .calendar = PermissionState::Unavailable,
                                           .notifications = PermissionState::Granted,
                                           .accessibility = PermissionState::Granted,
                                           .screen_capture = PermissionState::Denied};
  EXPECT_EQ(nh::permission_snapshot(probe), (std::array<std::uint8_t, 4>{0, 5, 2, 0}));
  probe.now->notifications = PermissionState::Unavailable;
  probe.now->microphone = PermissionState::Denied;
  EXPECT_EQ(nh::permission_snapshot(probe), (std::array<std::uint8_t, 4>{0, 5, 1, 5}));
}

class FakeNotifier final : public kova::os::Notifier {
 public:
  bool server = true;
  bool takes = true;
  std::vector<kova::os::Notification> posted;
  bool available() override { return server; }
  std::expected<std::uint32_t, kova::os::NotifyError> post(
      const kova::os::Notification& notification) override {
    if (!server) return std::unexpected(kova::os::NotifyError::Unavailable);
    if (!takes) return std::unexpected(kova::os::NotifyError::Failed);
    posted.push_back(notification);
    return 7;
  }
};

TEST(NativeGlue, NotificationsAreDeliveredWhereAServerTakesThem) {
  FakeNotifier notifier;
  EXPECT_EQ(nh::deliver_notification(notifier, "Кова", "Пора"),
            nh::NotificationDelivery::Delivered);
  ASSERT_EQ(notifier.posted.size(), 1U);
  EXPECT_EQ(notifier.posted[0].title, "Кова");
  EXPECT_EQ(notifier.posted[0].body, "Пора");
  notifier.takes = false;
  EXPECT_EQ(nh::deliver_notification(notifier, "Кова", "Пора"), nh::NotificationDelivery::Failed);
  notifier.server = false;
  EXPECT_EQ(nh::deliver_notification(notifier, "Кова", "Пора"), nh::NotificationDelivery::Failed);
  EXPECT_EQ(notifier.posted.size(), 1U);
  EXPECT_FALSE(nh::display_services()) << "no brightness binding on this system";
}

TEST(NativeGlue, TheFirstPageTargetIsCopied) {
  struct Case {
    const char* name;
    const char* targets;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"the first page", R"([{"type":"page","id":"a"},{"type":"page","id":"b"}])", "a"},
      {"others skipped",
       R"([1,"page",{"type":"worker","id":"w"},{"type":["page"]},{"id":"x"},{"type":"page","id":"p"}])",
       "p"},
      {"no page", R"([{"type":"service_worker"},null])", std::nullopt},
      {"empty", "[]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto value = kova::json::parse_json(c.targets);
    ASSERT_TRUE(value) << c.name;
    const auto& list = value->as_array();
    const auto page = nh::first_page_target(list);
    ASSERT_EQ(page.has_value(), c.id.has_value()) << c.name;
    if (page) {
      EXPECT_EQ(page->find("id")->as_string(), *c.id) << c.name;
    }
  }
}

}  // namespace native_glue_test
