// The relay's access credential typed into the settings: the form holds it
// in a secret field, and its save puts it into the Secret Service as the
// item the relay setup reads (the README's `secret-tool store` item).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/settings_worker.h"
#include "kova/node_relay/relay_setup.h"
#include "kova/os/keychain.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/os/machine_identity.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/testing/first_run.h"

namespace kova::node_host {
namespace relay_credential_test {

using Show = wire::Event::Show;
namespace keychain_testing = os::keychain::testing;

class NoPermissions final : public os::PermissionProbe {
 public:
  std::optional<os::PermissionSnapshot> snapshot() override { return os::PermissionSnapshot{}; }
  os::PermissionState request(os::Permission) override { return os::PermissionState::Unavailable; }
};

class NoNotifier final : public os::Notifier {
 public:
  bool available() override { return false; }
  std::expected<std::uint32_t, os::NotifyError> post(const os::Notification&) override {
    return std::unexpected(os::NotifyError::Unavailable);
  }
};

// What secret-tool finds for the relay's item on the private Secret Service.
std::string looked_up() {
  const std::string command =
      "env -i DBUS_SESSION_BUS_ADDRESS='" + keychain_testing::private_secret_service().address() +
      "' /usr/bin/secret-tool lookup service " + std::string(kRelayCredentialService) +
      " account " + std::string(kRelayCredentialAccount) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char chunk[256];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  pclose(pipe);
  return out;
}

// A node past its first run on `dir` whose settings worker reads the
// private Secret Service; none when the worker does not start.
std::unique_ptr<LegacyNode> settings_node(const std::filesystem::path& dir) {
  if (!wire::testing::mark_past_first_run(dir)) return nullptr;
  SceneHost::Parts parts;
  parts.data_dir = dir;
  SceneHost host(std::move(parts));
  if (!host.start_settings_worker(
          SettingsPorts{.probe = std::make_unique<NoPermissions>(),
                        .notifier = std::make_unique<NoNotifier>(),
                        .keychain = [] { return os::secret_service_keychain(); }})) {
    return nullptr;
  }
  LegacyNode::Options options;
  options.clock = [] { return core::LocalNow{}; };
  return LegacyNode::assemble(std::move(host), std::move(options));
}

// The settings overview asks the keychain about the relay in the background.
// Its answer, come after the user asked for another screen whose answer is
// not shown yet, leaves that turn to it: the overview is not shown again.
TEST(RelayCredentialSetting, TheKeychainsLateAnswerDoesNotShowTheOverviewInTheNextTurn) {
  ASSERT_TRUE(keychain_testing::use_private_secret_service());
  testkit::TempDir temp;
  const std::unique_ptr<LegacyNode> node = settings_node(temp.path());
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(
      node->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Settings}));
  std::vector<wire::Event> events;
  node->poll(events);
  ASSERT_TRUE(node->send(wire::Request{wire::Request::Open{.place = wire::Place::Talk}}));
  const std::uint64_t next_turn = node->turn();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    node->poll(events);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const wire::Event& event : events) {
    if (const auto* show = std::get_if<Show>(&event.v)) {
      EXPECT_FALSE(show->turn.id == next_turn && show->view.name == "Настройки")
          << "the overview came again in the next turn";
    }
  }
  // The answer was taken all the same: the next overview has it at once.
  ASSERT_TRUE(
      node->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Settings}));
  events.clear();
  node->poll(events);
  const Show* overview = nullptr;
  for (const wire::Event& event : events) {
    if (const auto* show = std::get_if<Show>(&event.v)) overview = show;
  }
  ASSERT_NE(overview, nullptr);
  ASSERT_TRUE(overview->view.body);
  const auto& groups = std::get<std::vector<types::RowGroup>>(overview->view.body->v);
  std::optional<std::string> relay;
  for (const auto& group : groups) {
    for (const auto& row : group.rows) {
      if (row.title == "Связь между устройствами") relay = row.meta.value_or("");
    }
  }
  EXPECT_TRUE(relay == "не настроена" || relay == "настроена") << relay.value_or("(no row)");
}

TEST(RelayCredentialSetting, TheTypedCredentialGoesToTheSecretServiceAsTheRelaySetupReadsIt) {
  ASSERT_TRUE(keychain_testing::use_private_secret_service());
  if (!os::machine_identity()) GTEST_SKIP() << "this machine has no machine id";
  testkit::TempDir temp;
  const std::unique_ptr<LegacyNode> node = settings_node(temp.path());
  ASSERT_NE(node, nullptr);

  // The screens shown until one that `wanted` takes (up to ten seconds).
  const auto wait_for = [&](const std::function<bool(const wire::NodeView&)>& wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<wire::Event> events;
      node->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v); show && wanted(show->view)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  const auto relay_row_says = [](std::string_view meta) {
    return [meta](const wire::NodeView& view) {
      if (view.name != "Настройки" || !view.body) return false;
      const auto* groups = std::get_if<std::vector<types::RowGroup>>(&view.body->v);
      if (groups == nullptr) return false;
      for (const auto& group : *groups) {
        for (const auto& row : group.rows) {
          if (row.title == "Связь между устройствами") return row.meta == meta;
        }
      }
      return false;
    };
  };
  const auto fill = [&](std::string value) {
    return node->send(wire::Request{wire::Request::Fill{
        .field = *types::FieldId::try_from("relay.credential.1"), .value = std::move(value)}});
  };
  using session::SetupStep;
  namespace act = session::action;

  ASSERT_TRUE(node->dispatch_session_action(act::Setup{.step = SetupStep::Settings}));
  EXPECT_TRUE(wait_for(relay_row_says("не настроена")));

  ASSERT_TRUE(node->dispatch_session_action(act::Setup{.step = SetupStep::RelayCredential}));
  EXPECT_TRUE(wait_for([](const wire::NodeView& view) {
    if (view.name != "Связь между устройствами" || !view.body) return false;
    const auto& fields = std::get<std::vector<types::Field>>(view.body->v);
    // Its words are Russian: no "relay" of the code's on the screen.
    return fields.size() == 1 && fields[0].secret && fields[0].value.empty() &&
           fields[0].id.value() == "relay.credential.1" &&
           fields[0].placeholder == "Ключ доступа к серверу синхронизации" &&
           view.line.text.find("relay") == std::string::npos;
  }));
  ASSERT_TRUE(fill("  "));
  ASSERT_TRUE(node->dispatch_session_action(act::Setup{.step = SetupStep::SaveRelayCredential}));
  EXPECT_TRUE(wait_for([](const wire::NodeView& view) {
    return view.line == wire::Line{.text = "Введите ключ доступа.", .mark = wire::Mark::Failed};
  }));
  EXPECT_EQ(looked_up(), "");

  const std::string credential = "relay-credential-Ключ";
  ASSERT_TRUE(fill(credential));
  ASSERT_TRUE(node->dispatch_session_action(act::Setup{.step = SetupStep::SaveRelayCredential}));
  EXPECT_TRUE(wait_for([&](const wire::NodeView& view) {
    return relay_row_says("настроена")(view) &&
           view.line.text == "Ключ доступа сохранён. Связь между устройствами настроена.";
  }));
  EXPECT_EQ(looked_up(), credential);
  // The form ended with the save.
  EXPECT_EQ(fill("x"), std::unexpected(wire::Refusal::Stale));

  std::ofstream(temp.path() / kRelaySettingsFile)
      << R"({"address":"https://relay.example/v1/relay"})";
  const auto keychain = os::secret_service_keychain();
  const auto setup = relay_setup(temp.path(), *keychain);
  ASSERT_TRUE(setup.has_value());
  EXPECT_EQ(setup->credentials.token, credential);
}

}  // namespace relay_credential_test
}  // namespace kova::node_host
