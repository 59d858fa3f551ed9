/*
 * Runs device commands against a loopback relay, a fake keychain and a store in a temporary
 * folder, and checks the state each one answers. A command reads the relay address from relay.json
 * and the credential from the keychain, so the tests steer it by rewriting the file, editing
 * keychain items or changing how the relay answers. Commands in one test build on each other
 * through the identity, pending recovery key and pins left in the keychain and the directory held
 * by the relay. The last tests leave that fixture: two run without relay setup, one of them
 * through the worker's channels, and one turns a hand-made state into a screen.
 */
#include "kova/place_devices/device_membership.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/node_relay/relay_setup.h"
#include "kova/node_runtime/channel.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/os/machine_identity.h"
#include "kova/place_devices/devices_screen.h"
#include "kova/relay/identity.h"
#include "kova/relay/pair.h"
#include "kova/relay/testing/identities.h"
#include "kova/relay/testing/loopback_relay.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::place_devices {
namespace device_membership_test {

using node_host::kRelayCredentialAccount;
using node_host::kRelayCredentialService;
using Status = DeviceState::Status;
namespace lines = device_lines;

// The relay credential. The fixture hashes it into the account id, so the keychain, the relay and
// the expected keychain names must all start from this one value.
const std::string kToken = "membership-credential";

class DeviceMembership : public ::testing::Test {
 protected:
  // The skip comes first: without a machine id the test body does not run and store_ stays empty.
  // Afterwards the keychain holds exactly one item, the credential, which the founding test counts
  // on.
  void SetUp() override {
    const auto machine = os::machine_identity();
    if (!machine) GTEST_SKIP() << "this machine has no machine id";
    machine_ = *machine;
    store_.emplace(*store::testing::open_new_store(dir_.file("kova.sqlite3")));
    set_address(relay_.address());
    const std::vector<std::uint8_t> token(kToken.begin(), kToken.end());
    keychain_.items[{std::string(kRelayCredentialService), std::string(kRelayCredentialAccount)}] =
        token;
  }

  // Replaces the whole file, so the next command uses the new address. The stream is a temporary,
  // closed at the end of the statement, so the text is written before any command reads it. The
  // address goes in unescaped and must hold no quote or backslash.
  void set_address(const std::string& address) {
    std::ofstream(dir_.path() / "relay.json") << R"({"address":")" << address << R"("})";
  }

  DeviceState run(DeviceCommand command) {
    return run_device_command(*store_, dir_.path(), keychain_, command);
  }

  // Tells whether a recovery key still awaits saving, by looking for its keychain item. Items of a
  // device are named account, colon, machine; the identity uses the same name under another
  // service.
  bool pending_key() {
    return keychain_.items.contains(
        {std::string(relay::kRecoveryService), account_ + ":" + machine_});
  }

  testkit::TempDir dir_;
  std::string machine_;
  // Must stay above relay_, whose initializer reads it: members are built in declaration order.
  std::string account_ = base::hex_encode(base::sha256(kToken));
  os::keychain::testing::FakeKeychain keychain_;
  relay::testing::LoopbackRelay relay_{kToken, account_};
  // Filled in SetUp. Declared after dir_, it is destroyed first, so the database is closed before
  // its folder goes.
  std::optional<store::SqliteStore> store_;
};

TEST_F(DeviceMembership, FoundingShowsTheRecoveryKeyUntilItIsSaved) {
  // With only the credential present, a refresh reports the lack of an identity and does not make
  // one; founding takes PairingCode.
  const DeviceState fresh = run({DeviceCommand::Refresh{}});
  EXPECT_EQ(fresh, DeviceState::with_line(Status::Missing, std::string(lines::kNoIdentity)));
  EXPECT_TRUE(keychain_.items.size() == 1);  // nothing created

  const DeviceState founded = run({DeviceCommand::PairingCode{}});
  EXPECT_EQ(founded.status, Status::Ready);
  EXPECT_EQ(founded.line, lines::kSaveRecovery);
  ASSERT_TRUE(founded.code && founded.recovery_seed);
  // 64 hex digits, that is a 32-byte seed.
  EXPECT_EQ(founded.recovery_seed->size(), 64U);
  EXPECT_TRUE(relay::is_hex_id(*founded.recovery_seed));
  EXPECT_EQ(relay_.directory().devices.size(), 1U);
  EXPECT_EQ(relay_.directory().devices.front().device, machine_);

  const DeviceState saved = run({DeviceCommand::SaveRecovery{}});
  EXPECT_EQ(saved, DeviceState::with_line(Status::Ready, std::string(lines::kAlone)));
  EXPECT_FALSE(pending_key());
  // Saving again, with nothing pending, still answers the membership.
  EXPECT_EQ(run({DeviceCommand::SaveRecovery{}}), saved);
}

TEST_F(DeviceMembership, AnAccountThatRefusesTheFoundingMeansWaitingForAdmission) {
  for (int status : {401, 403}) {
    // Both items go so that the 403 round starts without an identity, as the 401 round did, and
    // attempts a founding of its own.
    keychain_.items.erase({std::string(relay::kIdentityService), account_ + ":" + machine_});
    keychain_.items.erase({std::string(relay::kRecoveryService), account_ + ":" + machine_});
    relay_.answer_status(status, "{}", /*after=*/1);  // the directory read passes first
    const DeviceState state = run({DeviceCommand::PairingCode{}});
    relay_.normal();
    EXPECT_EQ(state.status, Status::Waiting) << status;
    EXPECT_EQ(state.line, lines::kAwaiting);
    EXPECT_TRUE(state.code);
    // A refusal leaves no recovery key, neither shown nor pending, since this device founded
    // nothing. The code is still given, because another device needs it to admit this one.
    EXPECT_FALSE(state.recovery_seed);
    EXPECT_FALSE(pending_key());
  }
}

TEST_F(DeviceMembership, AConflictingFoundingReadsTheDirectoryAgain) {
  // This device's identity with its pending key, already listed by an
  // account founded elsewhere; the first directory read fails.
  const auto created = relay::DeviceIdentity::create(keychain_, account_, machine_);
  // The pair holds the identity first and the raw recovery seed second; the state shows that seed
  // in hex.
  ASSERT_TRUE(created);
  relay_.set_directory(relay::Directory{3, {relay::testing::listed(created->first.member())}});
  // Only the first request fails. Not knowing that the account exists, the command goes on to
  // found it, and that is what brings the 409.
  relay_.answer_status_once(500);

  const DeviceState state = run({DeviceCommand::PairingCode{}});
  // The founding was refused with 409 and the directory read again.
  const auto requests = relay_.requests();
  ASSERT_EQ(requests.size(), 4U);  // directory, bootstrap, directory, and the state's own
  EXPECT_EQ(requests[1].status, 409);
  EXPECT_EQ(state.status, Status::Ready);
  // The second read lists this device, so it is Ready, yet its key is still pending and the line
  // keeps asking to save it. A 401 or 403 drops the key instead.
  EXPECT_EQ(state.line, lines::kSaveRecovery);
  EXPECT_EQ(state.recovery_seed, base::hex_encode(created->second));
  EXPECT_TRUE(pending_key());
}

TEST_F(DeviceMembership, ARelayDownKeepsTheKeyShownAndTriesAgainLater) {
  // A loopback port where no relay listens, so the connection itself fails.
  set_address("http://127.0.0.1:1/v1/relay");
  const DeviceState state = run({DeviceCommand::PairingCode{}});
  EXPECT_EQ(state.status, Status::Waiting);
  EXPECT_EQ(state.line, lines::kRelayDown);
  EXPECT_TRUE(state.code);
  ASSERT_TRUE(state.recovery_seed);
  EXPECT_EQ(state.recovery_seed->size(), 64U);
  // Unlike a 401 or 403, an unreachable relay says nothing about the account, so the key has to
  // survive for a later founding.
  EXPECT_TRUE(pending_key());
}

// The screen opened again reads the directory anew: a relay out of reach
// is said as such; only a relay that does not admit this device yet means
// waiting for the other device.
TEST_F(DeviceMembership, AReopenedScreenSaysWhetherTheRelayWasReached) {
  ASSERT_EQ(run({DeviceCommand::PairingCode{}}).line, lines::kSaveRecovery);
  set_address("http://127.0.0.1:1/v1/relay");
  const DeviceState down = run({DeviceCommand::Refresh{}});
  // The same dead address gives Waiting after PairingCode but Failed after a refresh.
  EXPECT_EQ(down.status, Status::Failed);
  EXPECT_EQ(down.line, lines::kRelayDown);

  set_address(relay_.address());
  for (const int status : {401, 403}) {
    relay_.answer_status(status);
    const DeviceState waiting = run({DeviceCommand::Refresh{}});
    relay_.normal();
    EXPECT_EQ(waiting.status, Status::Waiting) << status;
    EXPECT_EQ(waiting.line, lines::kAwaiting) << status;
  }
  // The relay answers here, but a 500 is reported like no connection; only 401 and 403 mean
  // waiting for admission.
  relay_.answer_status(500);
  const DeviceState failing = run({DeviceCommand::Refresh{}});
  relay_.normal();
  EXPECT_EQ(failing.line, lines::kRelayDown);
  // The founding's key was never saved, yet a refresh answers with the membership line, not with
  // kSaveRecovery.
  EXPECT_EQ(run({DeviceCommand::Refresh{}}).line, lines::kAlone);
}

TEST_F(DeviceMembership, MembershipByTheDirectoryAndThePins) {
  ASSERT_EQ(run({DeviceCommand::PairingCode{}}).line, lines::kSaveRecovery);
  // Takes this device's real keys from the directory it has just founded, so that the replacement
  // directory below still lists it with keys matching its identity.
  const relay::Member self =
      relay_.directory().devices.front().device == machine_
          ? relay::Member{machine_, relay_.directory().devices.front().signing,
                          relay_.directory().devices.front().encryption}
          : relay::Member{};
  const relay::Member peer =
      relay::testing::fixed_identity(account_, std::string(64, 'b'), 2).member();
  // Its signing key must differ from the peer's, since it serves below as the wrong key in the
  // peer's pin.
  const relay::Member other =
      relay::testing::fixed_identity(account_, std::string(64, 'c'), 3).member();
  // The "c" device stands before the "b" device on purpose: the later check of the list would fail
  // if the peers came sorted by id.
  relay_.set_directory(relay::Directory{
      5,
      {relay::testing::listed(self), relay::testing::listed(other), relay::testing::listed(peer)}});

  // A member without a pin: admitted, waiting for its code.
  const relay::Pairing pins(keychain_, account_, machine_);
  DeviceState state = run({DeviceCommand::Refresh{}});
  EXPECT_EQ(state.status, Status::Waiting);
  EXPECT_EQ(state.line, lines::kAdmitted);

  // The second member pinned with another key than the directory's.
  relay::Member changed = peer;
  changed.signing = other.signing;
  // The pin goes into the same keychain and account that the commands read, so the next refresh
  // sees it.
  ASSERT_TRUE(
      pins.pin(relay::PeerPin{changed, contracts::Uuid::new_v4(), {relay::EntityKind::Task}}));
  state = run({DeviceCommand::Refresh{}});
  EXPECT_EQ(state.status, Status::Failed);
  // The other member still has no pin, which alone would give kAdmitted; a changed key takes
  // precedence over that.
  EXPECT_EQ(state.line, lines::kKeyChanged);
  // The failed state still lists the other members in directory order.
  const std::vector<DevicePeer> listed = {{other.device, {}},
                                          {peer.device, {relay::EntityKind::Task}}};
  // Kinds come from the pin, so the unpinned member has none. This device itself is left out.
  EXPECT_EQ(state.devices, listed);

  // Pairing refusals, and this device cannot revoke itself.
  const DeviceState twice =
      run({DeviceCommand::Pair{"code", {relay::EntityKind::Task, relay::EntityKind::Task}}});
  EXPECT_EQ(twice, DeviceState::with_line(Status::Failed, std::string(lines::kCodeRejected)));
  EXPECT_EQ(run({DeviceCommand::Revoke{machine_}}),
            DeviceState::with_line(Status::Failed, std::string(lines::kRelayDown)));
}

TEST(DeviceMembershipSetUp, WithoutTheRelaySetupTheStateIsMissing) {
  testkit::TempDir dir;
  store::SqliteStore store = *store::admission::open(dir.file("kova.sqlite3"));
  os::keychain::testing::FakeKeychain keychain;
  EXPECT_EQ(run_device_command(store, dir.path(), keychain, {DeviceCommand::PairingCode{}}),
            DeviceState::with_line(Status::Missing, std::string(lines::kNotSetUp)));
  // The missing setup is noticed before an identity is created, even for the command that would
  // found an account.
  EXPECT_TRUE(keychain.items.empty());
}

TEST(DeviceMembershipSetUp, WithoutAReachableKeychainTheWorkerAnswersMissing) {
  using Keychain = os::keychain::testing::FakeKeychain;
  struct Case {
    const char* name;
    bool keychain;
    bool reads_fail;
  };
  const Case cases[] = {
      {"no keychain at all", false, false},
      {"an empty keychain", true, false},
      {"a keychain whose every read fails", true, true},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    store::SqliteStore store = *store::admission::open(dir.file("kova.sqlite3"));
    const node_host::KeychainSource source = [&c]() -> std::unique_ptr<os::Keychain> {
      if (!c.keychain) return nullptr;
      auto keychain = std::make_unique<Keychain>();
      if (c.reads_fail) keychain->inject({Keychain::Op::Find, "", os::KeychainError::Failed});
      return keychain;
    };
    auto [commands, worker_commands] = node_runtime::make_channel<DeviceCommand>(4);
    auto [worker_states, states] = node_runtime::make_channel<DeviceState>(4);
    // Queued before the worker starts, because the worker runs on this same thread. The next line
    // destroys the sender, which closes the channel and lets the worker return once the command is
    // handled.
    ASSERT_EQ(commands.try_send({DeviceCommand::Refresh{}}), node_runtime::SendResult::Sent);
    { auto closed = std::move(commands); }
    run_device_worker(std::move(worker_commands), std::move(worker_states), store, dir.path(),
                      source);
    // The worker has already returned, so its answer is waiting and no blocking receive is needed.
    EXPECT_EQ(states.try_recv(),
              std::optional(DeviceState::with_line(Status::Missing, std::string(lines::kNotSetUp))))
        << c.name;
  }
}

}  // namespace device_membership_test
}  // namespace kova::place_devices

namespace kova::place_devices {
namespace device_membership_test {

TEST(DevicesScreen, TheStateAsAListOfPairedDevices) {
  DeviceState state = DeviceState::with_line(Status::Waiting, std::string(lines::kAdmitted));
  state.code = "{\"version\":1}";
  state.recovery_seed = std::string(64, 'a');
  // One identifier longer than the 12 characters a row title shows and one shorter: 64 letters are
  // cut to 12, "short" stays whole.
  state.devices = {{std::string(64, 'b'), {relay::EntityKind::Task, relay::EntityKind::MailDraft}},
                   {"short", {}}};
  session::Offers offers;
  const wire::NodeView view = devices_view(state, offers);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.name, std::optional<std::string>("Устройства"));
  EXPECT_EQ(view.line.text, lines::kAdmitted);
  EXPECT_EQ(view.line.mark, wire::Mark::Loading);
  ASSERT_EQ(view.rows.size(), 2U);
  EXPECT_EQ(view.rows[0].title, std::string(12, 'b'));
  EXPECT_EQ(view.rows[0].detail, std::optional<std::string>("Задачи, Письма"));
  EXPECT_EQ(view.rows[1].title, "short");
  // A device without kinds has an empty detail, not an absent one.
  EXPECT_EQ(view.rows[1].detail, std::optional<std::string>(""));
  ASSERT_TRUE(view.body);
  EXPECT_EQ(std::get<std::string>(view.body->v), *state.code);
  // The recovery key stays off the screen.
  EXPECT_EQ(std::get<std::string>(view.body->v).find(*state.recovery_seed), std::string::npos);

  // The three statuses left over; Waiting was matched with Loading above.
  const std::pair<Status, wire::Mark> marks[] = {{Status::Missing, wire::Mark::Access},
                                                 {Status::Ready, wire::Mark::Done},
                                                 {Status::Failed, wire::Mark::Failed}};
  for (const auto& [status, mark] : marks) {
    EXPECT_EQ(devices_view(DeviceState::with_line(status, "x"), offers).line.mark, mark);
  }
  // The body exists only to carry the code, so a state without one has none.
  EXPECT_FALSE(devices_view(DeviceState::with_line(Status::Ready, "x"), offers).body);
}

}  // namespace device_membership_test
}  // namespace kova::place_devices
