// The real kovad with relay synchronisation: a task made on it reaches a
// paired device through the loopback relay, and "quit" does not wait out a
// relay that holds every request.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/contracts/ids.h"
#include "kova/local_domains/relay_sync.h"
#include "kova/local_domains/tasks.h"
#include "kova/node_host/host_core.h"
#include "kova/node_relay/relay_setup.h"
#include "kova/os/keychain.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/os/machine_identity.h"
#include "kova/relay/identity.h"
#include "kova/relay/pair.h"
#include "kova/relay/testing/identities.h"
#include "kova/relay/testing/loopback_relay.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/wire/message.h"
#include "kova/wire/request.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace kovad_relay_e2e_test {

using namespace std::chrono_literals;

class KovadRelay : public DaemonTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(os::keychain::testing::use_private_secret_service());
    keychain_ = os::secret_service_keychain();
    const auto machine = os::machine_identity();
    if (!machine) GTEST_SKIP() << "this machine has no machine id";
    machine_ = *machine;
    past_first_run();

    // The relay setup as the user makes it: the address in "relay.json",
    // the credential in the Secret Service; the account follows from it.
    std::ofstream(data_dir() / "relay.json") << R"({"address":")" << relay_.address() << R"("})";
    const std::vector<std::uint8_t> token(token_.begin(), token_.end());
    ASSERT_TRUE(keychain_->store(node_host::kRelayCredentialService,
                                 node_host::kRelayCredentialAccount, token));
  }

  // The next "devices" event on `client` and the screen shown with it,
  // skipping every other frame.
  struct DevicesShown {
    wire::Event::Show screen;
    wire::DeviceState state;
  };
  static std::optional<DevicesShown> next_devices_shown(Client& client) {
    std::optional<wire::Event::Show> screen;
    for (int i = 0; i < 50; ++i) {
      const std::string frame = client.next(10s);
      if (!frame.starts_with("{")) return std::nullopt;
      auto message = wire::parse_node_message(frame);
      if (!message) continue;
      auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
      if (event == nullptr) continue;
      if (auto* show = std::get_if<wire::Event::Show>(&event->event.v)) screen = *show;
      auto* devices = std::get_if<wire::Event::Devices>(&event->event.v);
      if (devices != nullptr && screen) return DevicesShown{*screen, devices->state};
    }
    return std::nullopt;
  }
  static std::optional<wire::DeviceState> next_devices(Client& client) {
    auto shown = next_devices_shown(client);
    if (!shown) return std::nullopt;
    return shown->state;
  }

  // The next screen on `client`, skipping every other frame.
  static std::optional<wire::Event::Show> next_show(Client& client) {
    for (int i = 0; i < 50; ++i) {
      const std::string frame = client.next(10s);
      if (!frame.starts_with("{")) return std::nullopt;
      auto message = wire::parse_node_message(frame);
      if (!message) continue;
      auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
      if (event == nullptr) continue;
      if (auto* show = std::get_if<wire::Event::Show>(&event->event.v)) return *show;
    }
    return std::nullopt;
  }

  // Acts on the button `verb` of `screen`.
  static bool act(Client& client, std::uint64_t id, const wire::Event::Show& screen,
                  std::string_view verb) {
    for (const wire::Action& action : screen.view.actions) {
      if (action.verb == verb) {
        return client.send(id,
                           wire::Request{wire::Request::Act{.action = action.id.checked().value(),
                                                            .version = screen.version}});
      }
    }
    ADD_FAILURE() << "no button " << verb;
    return false;
  }

  relay::RelayClient client_of(relay::DeviceIdentity identity) {
    return relay::RelayClient::new_(relay_.address(), {token_, account_}, std::move(identity))
        .value();
  }
  relay::DeviceIdentity kovad_identity() {
    return relay::DeviceIdentity::load(*keychain_, account_, machine_).value();
  }

  std::vector<std::string> bus_env() const {
    return {std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS")};
  }

  std::unique_ptr<os::Keychain> keychain_;
  std::string machine_;
  std::string token_ = "credential-" + contracts::Uuid::new_v4().to_string();
  std::string account_ = base::hex_encode(base::sha256(token_));
  relay::testing::LoopbackRelay relay_{token_, account_};
};

TEST_F(KovadRelay, QuitDoesNotWaitOutAStalledRelay) {
  ASSERT_TRUE(relay::DeviceIdentity::create(*keychain_, account_, machine_));
  ASSERT_TRUE(client_of(kovad_identity()).bootstrap(std::array<std::uint8_t, 32>{7}));
  relay_.stall();
  ASSERT_NO_FATAL_FAILURE(start(kKovad, bus_env()));
  // The relay thread's first cycle reaches the relay and is held there.
  for (int i = 0; i < 300 && relay_.held() == 0; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(relay_.held(), 1);

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(quit_daemon(), 0);
  // A stalled request alone would hold the thread for 15 s.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  relay_.normal();
}

TEST_F(KovadRelay, ATaskMadeOnKovadReachesThePairedDevice) {
  (void)node_host::host_core::services();
  ASSERT_NO_FATAL_FAILURE(start(kKovad, bus_env()));
  Client client = live(0);

  // A shows its code and founds the account: the recovery key is shown.
  client.send(3, wire::Request{wire::Request::PairingCode{}});
  const auto founding = next_devices_shown(client);
  ASSERT_TRUE(founding);
  const wire::DeviceState& founded = founding->state;
  EXPECT_EQ(founded.line, "Сохраните ключ восстановления отдельно от устройства.");
  ASSERT_TRUE(founded.code && founded.recovery_seed);
  EXPECT_EQ(founded.recovery_seed->size(), 64u);
  ASSERT_EQ(relay_.directory().devices.size(), 1u);

  // Device B in this process, with its own store file and device identifier.
  const std::string b_device = base::hex_encode(base::sha256(std::string("device b")));
  store::SqliteStore b_store = *store::admission::open((temp_.path() / "b.sqlite3").string());
  const contracts::Uuid b_author = *b_store.sync_identity();
  const auto b_identity = [&] { return relay::testing::fixed_identity(account_, b_device, 2); };
  auto b = local_domains::RelaySync::open(client_of(b_identity()), b_store,
                                          temp_.path() / "b-relay-envelopes.sqlite", *keychain_)
               .value();

  // On A's devices screen: the key is saved, then the pairing form takes
  // B's code, "Задачи" is chosen and "Связать" pairs (B joins the
  // directory); B pins A from A's code.
  const std::string b_code =
      relay::Pairing(*keychain_, account_, b_device).code(b_identity(), b_author).value();
  ASSERT_TRUE(act(client, 4, founding->screen, "Ключ сохранён"));
  const auto saved = next_devices_shown(client);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->state.recovery_seed);
  std::optional<wire::Event::Show> screen = saved->screen;
  ASSERT_TRUE(act(client, 6, *screen, "Добавить устройство"));
  screen = next_show(client);
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->view.rows.size(), 5u);
  ASSERT_EQ(screen->view.rows[0].title, "Задачи");
  client.send(7, wire::Request{wire::Request::Fill{
                     .field = *types::FieldId::try_from("devices.code"), .value = b_code}});
  client.send(8, wire::Request{wire::Request::Act{
                     .action = screen->view.rows[0].check->action.checked().value(),
                     .version = screen->version}});
  screen = next_show(client);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->view.rows[0].check->done);
  ASSERT_TRUE(act(client, 9, *screen, "Связать"));
  const auto paired = next_devices(client);
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->line, "Устройства связаны для выбранных данных.");
  ASSERT_EQ(paired->devices.size(), 1u);
  EXPECT_EQ(paired->devices.front().device, b_device);
  EXPECT_EQ(paired->devices.front().scopes, std::vector<wire::EntityKind>{wire::EntityKind::Task});
  EXPECT_EQ(relay_.directory().devices.size(), 2u);
  ASSERT_TRUE(b.add(*founded.code, {relay::EntityKind::Task}));

  client.send(10, say("создай задачу купить хлеб на завтра"));
  // The creation's screen: its receipt's undo deletes the task again.
  std::optional<wire::Event::Show> created;
  for (int i = 0; i < 20 && !created; ++i) {
    auto shown = next_show(client);
    ASSERT_TRUE(shown);
    if (shown->view.receipt && shown->view.receipt->undo) created = shown;
  }
  ASSERT_TRUE(created);

  // B receives it from the relay (kovad sends every 5 s).
  bool received = false;
  for (int i = 0; i < 60 && !received; ++i) {
    auto got = b.receive_one();
    received = got && *got;
    if (!received) std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(received);
  const auto tasks = local_domains::Tasks(b_store).read().value();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks.front().title.str(), "купить хлеб");
  const std::string origin = b_store.with_connection([](sql::Connection& db) {
    auto s = db.prepare(
                   "SELECT j.origin FROM sync_inbox i JOIN operation_journal j "
                   "USING (operation_id)")
                 .value();
    EXPECT_TRUE(s.step_row());
    return s.column_text(0).value_or("");
  });
  EXPECT_EQ(origin, "sync");

  // kovad takes B's word: it drops its envelope of the change. kovad may
  // be writing its outbox while the test looks, so a busy read is only
  // asked again.
  std::int64_t waiting = -1;
  for (int i = 0; i < 60 && waiting != 0; ++i) {
    std::this_thread::sleep_for(500ms);
    auto outbox = sql::Connection::open((data_dir() / "relay-envelopes.sqlite").string());
    if (!outbox) continue;
    auto count = outbox->prepare("SELECT count(*) FROM envelopes WHERE stable_key LIKE 'data:%'");
    if (count && count->step_row()) waiting = count->column_int64(0).value_or(-1);
  }
  EXPECT_EQ(waiting, 0);

  // Deleting the task on kovad removes it on B.
  ASSERT_TRUE(client.send(
      11, wire::Request{wire::Request::Act{.action = created->view.receipt->undo->checked().value(),
                                           .version = created->version}}));
  bool removed = false;
  for (int i = 0; i < 60 && !removed; ++i) {
    (void)b.receive_one();
    removed = local_domains::Tasks(b_store).read().value().empty();
    if (!removed) std::this_thread::sleep_for(500ms);
  }
  EXPECT_TRUE(removed);
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace kovad_relay_e2e_test
}  // namespace kova::daemon::testing
