// The VPN screens: as tables over the lane's facts, and through a real node
// whose VPN lane runs the stand-in proxy core against the fake network tool.
#include "kova/place_vpn/vpn_screens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kova/place_vpn/place.h"
#include "kova/testkit/files.h"
#include "kova/testkit/scoped_env.h"
#include "kova/vpn_native/orphan.h"
#include "kova/vpn_native/testing/fake_network_setup.h"
#include "kova_test_paths.h"
#include "node_screens_test_support.h"

namespace kova::place_vpn {
namespace vpn_screens_test {

using node_host::vpn::VpnScreenFacts;
using vpn_rules::VpnRefusal;

VpnScreenFacts facts(std::optional<std::string> server, std::optional<std::string> label,
                     bool enabled, bool running, std::optional<VpnRefusal> refusal = {}) {
  VpnScreenFacts f;
  f.server = std::move(server);
  f.server_label = std::move(label);
  f.enabled = enabled;
  f.running = running;
  f.refusal = refusal;
  return f;
}

std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

TEST(VpnScreens, TheTunnelShowsItsStateWordServerAndToggle) {
  struct Case {
    VpnScreenFacts facts;
    std::string line;
    std::string word;
    std::optional<std::string> server;
    std::string toggle;
  };
  const std::vector<Case> cases{
      {facts({}, {}, false, false), "Туннель выключен.", "выключен", std::nullopt, "Включить"},
      {facts("a.example", {}, true, true), "Туннель работает.", "работает", "a.example",
       "Выключить"},
      {facts("a.example", "Первый", true, false),
       "Не знаю, работает ли туннель. Сам повторять не буду.", "не знаю", "Первый", "Включить"},
  };
  for (const Case& c : cases) {
    session::Offers offers;
    const wire::NodeView view = vpn_screen(c.facts, offers);
    EXPECT_EQ(view.name, "VPN");
    EXPECT_EQ(view.line.text, c.line);
    ASSERT_GE(view.facts.size(), 1U);
    EXPECT_EQ(view.facts[0], (wire::Fact{"Состояние", c.word}));
    if (c.server) {
      ASSERT_EQ(view.facts.size(), 2U);
      EXPECT_EQ(view.facts[1], (wire::Fact{"Сервер", *c.server}));
    } else {
      EXPECT_EQ(view.facts.size(), 1U);
    }
    EXPECT_EQ(verbs(view), (std::vector<std::string>{c.toggle, "Проверить"}));
  }
}

TEST(VpnScreens, ARefusalSaysItsReasonAndAnUnknownCodeIsNotSure) {
  session::Offers offers;
  const wire::NodeView foreign = vpn_answer_view(std::string("vpn.port_busy_foreign"), offers);
  EXPECT_EQ(foreign.line, (wire::Line{"Порт занят чужим процессом.", wire::Mark::Failed}));
  EXPECT_EQ(verbs(foreign), (std::vector<std::string>{"Открыть настройки сети", "Проверить"}));
  const wire::NodeView cancelled =
      vpn_answer_view(facts({}, {}, false, false, VpnRefusal::Cancelled), offers);
  EXPECT_EQ(cancelled.line.text, "Включение отменено.");
  EXPECT_EQ(verbs(cancelled), (std::vector<std::string>{"Проверить"}));
  const wire::NodeView unsure = vpn_answer_view(std::string("vpn.unavailable"), offers);
  EXPECT_EQ(unsure.line, (wire::Line{"Не знаю, работает ли туннель. Сам повторять не буду.",
                                     wire::Mark::Unknown}));
  EXPECT_EQ(verbs(unsure), (std::vector<std::string>{"Проверить"}));

  const wire::NodeView off = vpn_switch_view(facts({}, {}, true, true), offers);
  EXPECT_EQ(off.line.text, "Выключаю туннель и возвращаю прокси как было.");
  EXPECT_EQ(off.body,
            (types::Body{types::Change{"работает", "выключен", "Состояние прочитаю с машины."}}));
  EXPECT_EQ(verbs(off), (std::vector<std::string>{"Выключить", "Отмена"}));
  const auto cancel = offers.take(off.actions[1].id.value());
  ASSERT_TRUE(cancel);
  EXPECT_EQ(*cancel, vpn_step(VpnStep::Arg::Check));
}

}  // namespace vpn_screens_test
}  // namespace kova::place_vpn

namespace kova::node_host::testing {
namespace vpn_place_test {

namespace fs = std::filesystem;
using vpn_native::ProxyKind;
using vpn_native::testing::FakeNetworkSetup;
using vpn_native::testing::ProxyKindName;

constexpr std::string_view kSubscription =
    "vless://"
    "id@a.example:443?security=reality&pbk=K&flow=xtls-rprx-vision#%D0%9F%D0%B5%D1%80%D0%B2%D1%8B%"
    "D0%B9\n"
    "vless://id@b.example:443?security=reality&pbk=K&type=grpc#Second\n";
// The lane's port in the node.
constexpr std::uint16_t kPort = 2080;

class VpnPlaceTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    const auto held = vpn_native::orphan::listening_pids(kPort);
    if (!held || !held->empty()) GTEST_SKIP() << "port 2080 is in use here";
    NodeScreensTest::SetUp();
    fs::create_directories(dir_.path() / "vpn");
    kova::testkit::write_file(dir_.path() / "vpn" / "subscription.txt", kSubscription);
  }

  // The node goes, and its VPN lane's shutdown runs, while the fake network
  // tool still stands in for the system's.
  void TearDown() override {
    node_.reset();
    NodeScreensTest::TearDown();
  }

  void install_core() { fs::copy_file(KOVA_FAKE_VPN_CORE, dir_.path() / "vpn" / "sing-box"); }
  Show check() {
    EXPECT_TRUE(
        node_->dispatch_session_action(place_vpn::vpn_step(place_vpn::VpnStep::Arg::Check)));
    return settled();
  }

  kova::testkit::TempDir tools_;
  kova::testkit::ScopedEnv core_path_{"KOVA_SINGBOX_PATH", std::nullopt};
  kova::testkit::ScopedEnv core_log_{"KOVA_FAKE_CORE_LOG", (tools_.path() / "core.log").string()};
  kova::testkit::ScopedEnv core_mode_{"KOVA_FAKE_CORE_MODE", "listen"};
  FakeNetworkSetup net_{tools_.path()};
};

TEST_F(VpnPlaceTest, TheTunnelIsSwitchedOnAndOffThroughItsDecisionsWithTheServers) {
  install_core();
  EXPECT_EQ(node_->dispatch_session_action(place_vpn::vpn_step(place_vpn::VpnStep::Arg::Ask)),
            Answer(std::unexpected(wire::Refusal::Stale)));
  const Show off = check();
  EXPECT_EQ(off.view.line.text, "Туннель выключен.");
  const Show ask = act(off, "Включить");
  EXPECT_EQ(ask.view.line.text, "Включаю туннель и переключаю системный прокси.");
  const Show on = act(ask, "Включить");
  EXPECT_EQ(on.view.line.text, "Туннель работает.");
  EXPECT_EQ(on.view.facts,
            (std::vector<wire::Fact>{{"Состояние", "работает"}, {"Сервер", "Первый"}}));
  const std::string loopback = "127.0.0.1:" + std::to_string(kPort);
  EXPECT_EQ(net_.kind(ProxyKindName::Web), (ProxyKind{true, loopback}));
  // The record keeps a summary of every server of the subscription.
  EXPECT_NE(
      kova::testkit::read_file(dir_.path() / "vpn.json")
          .find(R"("servers":[{"label":"Первый","host":"a.example","vision":true,"grpc":false},)"
                R"({"label":"Second","host":"b.example","vision":false,"grpc":true}])"),
      std::string::npos);

  const Show stop = act(on, "Выключить");
  EXPECT_EQ(stop.view.line.text, "Выключаю туннель и возвращаю прокси как было.");
  const Show stopped = act(stop, "Выключить");
  EXPECT_EQ(stopped.view.line.text, "Туннель выключен.");
  EXPECT_FALSE(net_.kind(ProxyKindName::Web).enabled);
  EXPECT_FALSE(net_.kind(ProxyKindName::Secure).enabled);
}

TEST_F(VpnPlaceTest, ASwitchWithoutTheCoreSaysWhy) {
  const Show ask = act(check(), "Включить");
  const Show refused = act(ask, "Включить");
  EXPECT_EQ(refused.view.line, (wire::Line{"Ядро туннеля не найдено.", wire::Mark::Failed}));
  EXPECT_EQ(action_verbs(refused.view), (std::vector<std::string>{"Проверить"}));
  EXPECT_TRUE(net_.calls().empty());
  // Read again, the refusal stays until a switch succeeds.
  EXPECT_EQ(act(refused, "Проверить").view.line.text, "Ядро туннеля не найдено.");
}

}  // namespace vpn_place_test
}  // namespace kova::node_host::testing
