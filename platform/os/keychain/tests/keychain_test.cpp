#include "kova/os/keychain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kova/os/keychain/testing/secret_service.h"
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
  for (const auto& entry : std::filesystem::recursive_directory_iterator(service.bus().dir())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(content.find(marker), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(keychain_->remove("kova.test.clear", "acct"));
}

std::string probe(const std::string& bus_address, const std::string& op) {
  const std::string command = "env -i DBUS_SESSION_BUS_ADDRESS='" + bus_address + "' " +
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

}  // namespace
}  // namespace kova::os
