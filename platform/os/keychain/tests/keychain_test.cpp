#include "kova/os/keychain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/os/keychain/testing/secret_service.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace kova::os {
namespace {

class SecretServiceKeychain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(os::keychain::testing::use_private_secret_service())
        << "the private Secret Service";
    keychain_ = secret_service_keychain();
  }
  std::unique_ptr<Keychain> keychain_;
};

TEST_F(SecretServiceKeychain, StoresFindsReplacesAndRemovesBinaryItems) {
  const std::vector<std::uint8_t> first = {0x00, 0xff, 0x00, 0x7f};
  std::vector<std::uint8_t> second(2560);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 7);

  EXPECT_EQ(keychain_->find("kova.test.a", "one").error(), KeychainError::NotFound);
  ASSERT_TRUE(keychain_->store("kova.test.a", "one", first));
  EXPECT_EQ(keychain_->find("kova.test.a", "one"), first);
  // Items are told apart by service and by account.
  EXPECT_EQ(keychain_->find("kova.test.b", "one").error(), KeychainError::NotFound);
  EXPECT_EQ(keychain_->find("kova.test.a", "two").error(), KeychainError::NotFound);

  ASSERT_TRUE(keychain_->store("kova.test.a", "one", second));
  EXPECT_EQ(keychain_->find("kova.test.a", "one"), second);
  ASSERT_TRUE(keychain_->store("kova.test.b", "one", first));

  EXPECT_TRUE(keychain_->remove("kova.test.a", "one"));
  EXPECT_EQ(keychain_->find("kova.test.a", "one").error(), KeychainError::NotFound);
  EXPECT_EQ(keychain_->remove("kova.test.a", "one").error(), KeychainError::NotFound);
  EXPECT_EQ(keychain_->find("kova.test.b", "one"), first);
  EXPECT_TRUE(keychain_->remove("kova.test.b", "one"));
}

TEST_F(SecretServiceKeychain, NoSecretReachesAFileInTheClear) {
  const std::string marker = "kova-marker-7f3a9c0e51d2";
  const std::vector<std::uint8_t> data(marker.begin(), marker.end());
  ASSERT_TRUE(keychain_->store("kova.test.clear", "acct", data));
  const auto& service = os::keychain::testing::private_secret_service();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(service.dir())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(content.find(marker), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(keychain_->remove("kova.test.clear", "acct"));
}

// Runs secret-tool on the private Secret Service with `input` on its
// standard input; what it printed.
std::string secret_tool(const std::string& args, const std::string& input = {}) {
  const std::string command = "env -i DBUS_SESSION_BUS_ADDRESS='" +
                              os::keychain::testing::private_secret_service().address() +
                              "' /usr/bin/secret-tool " + args +
                              (input.empty() ? " 2>/dev/null" : " >/dev/null 2>&1");
  FILE* pipe = popen(command.c_str(), input.empty() ? "r" : "w");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  if (input.empty()) {
    char chunk[256];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  } else {
    std::fwrite(input.data(), 1, input.size(), pipe);
  }
  pclose(pipe);
  return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Items made by hand as the README tells (secret-tool names no schema), and
// items of the keychain's earlier form (which named its own), are found,
// replaced and removed like the keychain's own.
TEST_F(SecretServiceKeychain, ItemsWithoutTheSchemaNameAreTheSameItems) {
  struct Case {
    const char* name;
    std::string attributes;
  };
  const Case cases[] = {
      {"stored by hand", "service ru.ubra.kova.relay.credential.v1 account relay"},
      {"stored with the earlier schema name",
       "xdg:schema ru.ubra.kova.GenericItem service kova.test.named account relay"},
  };
  for (const Case& c : cases) {
    const std::string service =
        c.attributes.substr(c.attributes.find("service ") + 8,
                            c.attributes.find(" account") - c.attributes.find("service ") - 8);
    secret_tool("store --label=\"Kova relay\" " + c.attributes, "relay-credential");
    ASSERT_EQ(secret_tool("lookup " + c.attributes), "relay-credential") << c.name;

    const std::string text = "relay-credential";
    EXPECT_EQ(keychain_->find(service, "relay"),
              std::vector<std::uint8_t>(text.begin(), text.end()))
        << c.name;
    const std::vector<std::uint8_t> replaced = {0x01, 0x02};
    ASSERT_TRUE(keychain_->store(service, "relay", replaced)) << c.name;
    EXPECT_EQ(keychain_->find(service, "relay"), replaced) << c.name;
    EXPECT_EQ(
        count_of(secret_tool("search --all service " + service + " account relay"), "label = "), 1U)
        << c.name;
    EXPECT_TRUE(keychain_->remove(service, "relay")) << c.name;
    EXPECT_EQ(keychain_->find(service, "relay").error(), KeychainError::NotFound) << c.name;
    EXPECT_EQ(secret_tool("search --all service " + service + " account relay"), "") << c.name;
  }
}

// A Secret Service that is alive but answers nothing (stopped here; a
// keyring stuck on a prompt or a swapped-out daemon alike) holds no call
// past its deadline: each answers `Failed`, as when no Secret Service
// runs, well before the message bus's own 25 s timeout, and the keychain
// works again once the service answers.
TEST_F(SecretServiceKeychain, AStoppedServiceFailsEachCallByItsDeadline) {
  const std::vector<std::uint8_t> data = {0x2a};
  ASSERT_TRUE(keychain_->store("kova.test.stopped", "acct", data));
  // Not remembered, so that each call is waited for.
  const auto short_deadline = secret_service_keychain({.lookup = std::chrono::milliseconds(300),
                                                       .store = std::chrono::milliseconds(300),
                                                       .unanswered_hold = {}});
  ASSERT_EQ(short_deadline->find("kova.test.stopped", "acct"), data);
  const pid_t keyring = os::keychain::testing::private_secret_service().keyring_pid();
  ASSERT_GT(keyring, 0);
  ASSERT_EQ(kill(keyring, SIGSTOP), 0);
  struct Case {
    const char* op;
    std::function<std::expected<void, KeychainError>()> run;
  };
  const Case cases[] = {
      {"find",
       [&]() -> std::expected<void, KeychainError> {
         auto found = short_deadline->find("kova.test.stopped", "acct");
         if (!found) return std::unexpected(found.error());
         return {};
       }},
      {"remove", [&] { return short_deadline->remove("kova.test.stopped", "acct"); }},
      {"store", [&] { return short_deadline->store("kova.test.stopped", "acct", data); }},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = c.run();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome, std::unexpected(KeychainError::Failed)) << c.op;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.op;
  }
  ASSERT_EQ(kill(keyring, SIGCONT), 0);
  EXPECT_EQ(keychain_->find("kova.test.stopped", "acct"), data);
  EXPECT_TRUE(keychain_->remove("kova.test.stopped", "acct"));
}

// The probe's answer to `op` on the bus at `bus_address`, with the further
// environment `env` ("NAME='value' ").
std::string probe(const std::string& bus_address, const std::string& op,
                  const std::string& env = "") {
  const std::string command = "env -i DBUS_SESSION_BUS_ADDRESS='" + bus_address + "' " + env +
                              KOVA_KEYCHAIN_PROBE + " " + op + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char line[64] = {};
  const std::string out = std::fgets(line, sizeof line, pipe) != nullptr ? line : "";
  pclose(pipe);
  return out;
}

// Without a Secret Service every operation fails, and none says "not found".
TEST(KeychainWithoutService, EveryOperationFails) {
  os::keychain::testing::PrivateBus bare;
  ASSERT_FALSE(bare.address().empty());
  for (const std::string& address : {bare.address(), std::string("unix:path=/nonexistent/bus")}) {
    for (const char* op : {"find", "store", "remove"}) {
      EXPECT_EQ(probe(address, op), "failed\n") << address << " " << op;
    }
  }
}

// The keychain loads libsecret and GLib's libraries when it is first asked:
// where either is not the library it needs (here a stand-in of that name,
// found first on the library path), every operation fails as without a
// service, though one runs, and the program answers rather than crash.
TEST(KeychainWithoutItsLibraries, EveryOperationFails) {
  const os::keychain::testing::SecretService service;
  ASSERT_TRUE(service.ready());
  ASSERT_EQ(probe(service.address(), "find"), "not-found\n");
  for (const char* library : {"libsecret-1.so.0", "libgio-2.0.so.0"}) {
    const testkit::TempDir folder;
    std::filesystem::copy_file(KOVA_STANDIN_LIBRARY, folder.path() / library);
    const std::string path = "LD_LIBRARY_PATH='" + folder.path().string() + "' ";
    for (const char* op : {"find", "store", "remove"}) {
      EXPECT_EQ(probe(service.address(), op, path), "failed\n") << library << " " << op;
    }
  }
}

// The probe on the bus at `address`, asked one operation at a time.
class ProbeSession {
 public:
  ProbeSession(const std::string& address, const std::string& deadline_ms) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = KOVA_KEYCHAIN_PROBE;
    std::string deadline = "deadline=" + deadline_ms;
    std::string bus = "DBUS_SESSION_BUS_ADDRESS=" + address;
    char* argv[] = {program.data(), deadline.data(), nullptr};
    char* envp[] = {bus.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ProbeSession(const ProbeSession&) = delete;
  ProbeSession& operator=(const ProbeSession&) = delete;
  ~ProbeSession() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  std::string ask(const std::string& op) {
    if (to_ == nullptr || from_ == nullptr) return "no probe";
    std::fputs((op + "\n").c_str(), to_);
    std::fflush(to_);
    char line[64] = {};
    if (std::fgets(line, sizeof line, from_) == nullptr) return "no answer";
    std::string answer(line);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// A Secret Service that owns its name and answers nothing is asked once:
// the look-ups after the one that passed its deadline fail at once, without
// a call reaching it, while a store is still tried. Once another program
// owns the name, the keychain uses it again.
TEST(KeychainWithoutService, AServiceThatDoesNotAnswerIsWaitedForOnce) {
  os::keychain::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  std::optional<os::keychain::testing::SilentService> silent(std::in_place, bus.address());
  ASSERT_TRUE(silent->ready());
  ProbeSession probe(bus.address(), "300");

  EXPECT_EQ(probe.ask("find"), "failed");
  const int asked = silent->calls();
  EXPECT_GE(asked, 1);
  for (const char* op : {"find", "remove", "find"}) EXPECT_EQ(probe.ask(op), "failed") << op;
  EXPECT_EQ(silent->calls(), asked);
  EXPECT_EQ(probe.ask("store"), "failed");
  EXPECT_GT(silent->calls(), asked);

  silent.reset();
  EXPECT_EQ(probe.ask("find"), "failed");
  const os::keychain::testing::SecretService keyring(bus.address());
  ASSERT_TRUE(keyring.ready());
  EXPECT_EQ(probe.ask("find"), "not-found");
  EXPECT_EQ(probe.ask("store"), "ok");
  EXPECT_EQ(probe.ask("find"), "found");
}

}  // namespace
}  // namespace kova::os
