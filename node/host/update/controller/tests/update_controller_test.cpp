// The update worker on a temporary "Kova.app" layout against a loopback
// HTTPS update server: check, download, digest, unpack, swap, take-over
// marker, the relaunched program's first two seconds and the way out.
#include "kova/node_update/update_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/test_ca.h"
#include "kova/node_models/trust.h"
#include "kova/update/testing/fixtures.h"

namespace update_controller_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kova::http::testing::LoopbackServer;
using kova::http::testing::ScriptedAnswer;
using kova::node_host::UpdateController;
using kova::node_host::UpdateSettings;
using kova::node_host::UpdateState;
namespace states = kova::node_host::update_states;
using kova::node_host::testing::read_text;

constexpr const char* kFeed = "/updates/app/v1/linux/x86_64";

// Events of the data folder's diagnostics log, by name, in order.
std::vector<std::string> events(const fs::path& data_dir) {
  std::vector<std::string> names;
  const std::string log = read_text(data_dir / "diag" / "events.jsonl");
  const std::string key = R"("event":")";
  for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at)) {
    at += key.size();
    names.push_back(log.substr(at, log.find('"', at) - at));
  }
  return names;
}

// The names in a folder, sorted; none for a folder that is not there.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class UpdateRoad : public ::testing::Test {
 protected:
  // The running program and the package of 0.3.0 whose program is `script`.
  // `served`, when given, replaces the package the server hands out (the
  // manifest still announces the package of `script`).
  void prepare(const std::string& script, std::int64_t bytes_offset = 0,
               std::optional<std::string> served = std::nullopt,
               const kova::update_testing::ReleaseKey* signer = nullptr) {
    executable_ = dir_.path() / "apps" / "Kova.app" / "Contents" / "MacOS" / "kovad";
    fs::create_directories(executable_.parent_path());
    kova::node_host::testing::write_text(executable_, "#!/bin/sh\nexit 0\n");
    const fs::path tar = dir_.path() / "package.tar";
    ASSERT_TRUE(kova::update_testing::write_tar(tar, {{"Kova.app/", ""},
                                                      {"Kova.app/Contents/", ""},
                                                      {"Kova.app/Contents/MacOS/", ""},
                                                      {"Kova.app/Contents/MacOS/kovad", script}}));
    package_ = read_text(tar);
    kova::update_testing::ManifestFields fields;
    fields.sha256 = kova::base::hex_encode(kova::base::sha256(package_));
    fields.bytes = std::to_string(static_cast<std::int64_t>(package_.size()) + bytes_offset);
    const kova::update_testing::ReleaseKey& key = signer ? *signer : key_;
    server_.answer({.body = key.envelope(kova::update_testing::manifest_text(fields))});
    server_.answer({.body = served.value_or(package_)});
  }

  UpdateSettings settings() {
    UpdateSettings s;
    s.origin = "https://localhost:" + std::to_string(server_.port());
    s.trust_file = key_.trust_file();
    s.platform = "linux";
    s.arch = "x86_64";
    s.executable = executable_;
    s.model_home = dir_.path() / "models";
    s.first_wait = 1h;
    s.leave = [this] { left_ = true; };
    s.extra_trust_anchor_pem = kova::http::testing::TestCa::shared().certificate_pem();
    return s;
  }

  UpdateState state_of(const UpdateController& updates) { return updates.state(); }

  kova::testkit::TempDir dir_;
  fs::path data_ = dir_.path() / "data";
  fs::path executable_;
  std::string package_;
  kova::update_testing::ReleaseKey key_;
  LoopbackServer server_{LoopbackServer::Tls{}};
  std::atomic<bool> left_ = false;
};

TEST_F(UpdateRoad, InstallsAndLeavesOnceTheNewProgramRuns) {
  prepare("#!/bin/sh\nexec sleep 4\n");
  auto updates = kova::update::apply_outcome::start(data_, settings());
  ASSERT_TRUE(updates.has_value());
  EXPECT_FALSE(updates->request_download());  // nothing offered yet
  ASSERT_TRUE(updates->request_check());
  ASSERT_TRUE(eventually([&] {
    return !std::holds_alternative<states::Checking>(updates->state()) &&
           !std::holds_alternative<states::Idle>(updates->state());
  }));
  EXPECT_EQ(updates->state(), UpdateState(states::Available{"0.3.0"}));
  ASSERT_TRUE(updates->request_download());
  ASSERT_TRUE(eventually([&] { return left_.load(); }));

  const fs::path apps = dir_.path() / "apps";
  EXPECT_EQ(read_text(executable_), "#!/bin/sh\nexec sleep 4\n");
  EXPECT_EQ(read_text(apps / "Kova.app.old" / "Contents" / "MacOS" / "kovad"),
            "#!/bin/sh\nexit 0\n");
  EXPECT_FALSE(fs::exists(apps / ".kova-update-0.3.0"));
  EXPECT_EQ(read_text(data_ / "update" / "takeover.json"),
            R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.4","toVersion":"0.3.0",)"
            R"("attempts":0,"migrationsRan":false})");
  EXPECT_FALSE(fs::exists(data_ / "update" / "Kova-0.3.0.tar"));
  EXPECT_FALSE(fs::exists(data_ / "update" / "Kova-0.3.0.tar.partial"));
  EXPECT_EQ(events(data_), (std::vector<std::string>{"update.verified", "update.applied"}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, std::string(kFeed) + "/manifest.json");
  EXPECT_EQ(requests[1].target, std::string(kFeed) + "/Kova-0.3.0.tar");
}

TEST_F(UpdateRoad, AProgramThatEndsWithinTwoSecondsIsRolledBack) {
  prepare("#!/bin/sh\nsleep 1\nexit 1\n");
  auto updates = kova::update::apply_outcome::start(data_, settings());
  ASSERT_TRUE(updates.has_value());
  ASSERT_TRUE(updates->request_check());
  ASSERT_TRUE(
      eventually([&] { return updates->state() == UpdateState(states::Available{"0.3.0"}); }));
  ASSERT_TRUE(updates->request_download());
  ASSERT_TRUE(eventually([&] { return updates->state() == UpdateState(states::Failed{4}); }));
  EXPECT_FALSE(left_.load());
  EXPECT_EQ(read_text(executable_), "#!/bin/sh\nexit 0\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "apps" / "Kova.app.old"));
  EXPECT_FALSE(fs::exists(data_ / "update" / "takeover.json"));
  EXPECT_EQ(events(data_), (std::vector<std::string>{"update.verified", "update.applied",
                                                     "update.rollback", "update.apply_failed"}));
}

TEST_F(UpdateRoad, APackageOneByteShortFailsTheDownload) {
  prepare("#!/bin/sh\nexit 0\n", /*bytes_offset=*/1);
  auto updates = kova::update::apply_outcome::start(data_, settings());
  ASSERT_TRUE(updates.has_value());
  ASSERT_TRUE(updates->request_check());
  ASSERT_TRUE(
      eventually([&] { return updates->state() == UpdateState(states::Available{"0.3.0"}); }));
  ASSERT_TRUE(updates->request_download());
  ASSERT_TRUE(eventually([&] { return updates->state() == UpdateState(states::Failed{2}); }));
  EXPECT_FALSE(fs::exists(data_ / "update" / "Kova-0.3.0.tar.partial"));
  EXPECT_FALSE(fs::exists(data_ / "update" / "Kova-0.3.0.tar"));
  EXPECT_FALSE(fs::exists(dir_.path() / "apps" / "Kova.app.old"));
  EXPECT_EQ(events(data_), (std::vector<std::string>{"update.verified", "update.download_failed"}));
}

// A server that hands out another package of exactly the announced size:
// the digest of the signed manifest refuses it, nothing is unpacked or
// swapped in and the running program stays.
TEST_F(UpdateRoad, AnotherPackageOfTheAnnouncedSizeIsRefusedByItsDigest) {
  const std::string script = "#!/bin/sh\nexec sleep 4\n";
  std::string other = script;
  other[other.size() - 2] = '5';  // "sleep 5": same length, another program
  const fs::path tar = dir_.path() / "other.tar";
  ASSERT_TRUE(kova::update_testing::write_tar(tar, {{"Kova.app/", ""},
                                                    {"Kova.app/Contents/", ""},
                                                    {"Kova.app/Contents/MacOS/", ""},
                                                    {"Kova.app/Contents/MacOS/kovad", other}}));
  const std::string tampered = read_text(tar);
  prepare(script, 0, tampered);
  ASSERT_EQ(tampered.size(), package_.size());
  ASSERT_NE(tampered, package_);
  auto updates = kova::update::apply_outcome::start(data_, settings());
  ASSERT_TRUE(updates.has_value());
  ASSERT_TRUE(updates->request_check());
  ASSERT_TRUE(
      eventually([&] { return updates->state() == UpdateState(states::Available{"0.3.0"}); }));
  ASSERT_TRUE(updates->request_download());
  ASSERT_TRUE(eventually([&] { return updates->state() == UpdateState(states::Failed{3}); }));
  EXPECT_FALSE(left_.load());
  EXPECT_EQ(read_text(executable_), "#!/bin/sh\nexit 0\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "apps" / "Kova.app.old"));
  EXPECT_FALSE(fs::exists(dir_.path() / "apps" / ".kova-update-0.3.0"));
  EXPECT_FALSE(fs::exists(data_ / "update" / "Kova-0.3.0.tar"));
  EXPECT_FALSE(fs::exists(data_ / "update" / "Kova-0.3.0.tar.partial"));
  EXPECT_FALSE(fs::exists(data_ / "update" / "takeover.json"));
  EXPECT_EQ(events(data_), (std::vector<std::string>{"update.verified", "update.digest_mismatch"}));
}

// A manifest signed by a key the ring does not hold offers nothing: the
// package is never asked for.
TEST_F(UpdateRoad, AManifestSignedByAnotherKeyOffersNothing) {
  const kova::update_testing::ReleaseKey stranger(9);
  prepare("#!/bin/sh\nexec sleep 4\n", 0, std::nullopt, &stranger);
  auto updates = kova::update::apply_outcome::start(data_, settings());
  ASSERT_TRUE(updates.has_value());
  ASSERT_TRUE(updates->request_check());
  ASSERT_TRUE(eventually([&] { return updates->state() == UpdateState(states::Failed{0}); }));
  EXPECT_FALSE(updates->request_download());
  EXPECT_FALSE(left_.load());
  EXPECT_EQ(read_text(executable_), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(events(data_), (std::vector<std::string>{"update.check_failed"}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, std::string(kFeed) + "/manifest.json");
}

TEST_F(UpdateRoad, AProgramOutsideAnyBundleEndsApplyFailed) {
  prepare("#!/bin/sh\nexit 0\n");
  // Installed as on Linux: no "<name>.app" above the program.
  executable_ = dir_.path() / "bin" / "kovad";
  auto updates = kova::update::apply_outcome::start(data_, settings());
  ASSERT_TRUE(updates.has_value());
  ASSERT_TRUE(updates->request_check());
  ASSERT_TRUE(
      eventually([&] { return updates->state() == UpdateState(states::Available{"0.3.0"}); }));
  ASSERT_TRUE(updates->request_download());
  ASSERT_TRUE(eventually([&] { return updates->state() == UpdateState(states::Failed{4}); }));
  EXPECT_FALSE(left_.load());
  EXPECT_FALSE(fs::exists(data_ / "update" / "Kova-0.3.0.tar"));
  EXPECT_FALSE(fs::exists(data_ / "update" / "takeover.json"));
  EXPECT_EQ(events(data_), (std::vector<std::string>{"update.verified", "update.apply_failed"}));
}

// The first wait ends in a background check only in a build that names an
// update service; without one the worker checks only when asked, and every
// check fails there.
TEST_F(UpdateRoad, TheBackgroundCheckRunsOnlyWithAnOriginAndWithoutOneEveryCheckFails) {
  struct Case {
    const char* name;
    bool origin;
  };
  const Case cases[] = {{"an update service", true}, {"no update service", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kova::testkit::TempDir folder;
    const fs::path data = folder.path() / "data";
    executable_ = "/usr/bin/kovad";
    UpdateSettings s = settings();
    if (!c.origin) s.origin.clear();
    s.first_wait = 50ms;
    const int connections_before = server_.connections();
    auto updates = kova::update::apply_outcome::start(data, std::move(s));
    ASSERT_TRUE(updates.has_value());
    // Other threads watch the data folder for files of their own: the
    // outcomes written later make no new entry there.
    const std::vector<std::string> at_start = entries(data);
    // Each change wakes the node's loop, which then reads the new state.
    std::mutex seen_mutex;
    std::vector<UpdateState> seen;
    updates->on_change([&] {
      const std::lock_guard lock(seen_mutex);
      seen.push_back(updates->state());
    });
    if (c.origin) {
      // The served feed has no manifest: the background check fails, and
      // its state says so.
      ASSERT_TRUE(eventually([&] { return events(data).size() == 1; }));
      ASSERT_TRUE(eventually([&] { return updates->state() == UpdateState(states::Failed{0}); }));
      EXPECT_EQ(server_.connections(), connections_before + 1);
    } else {
      // Ten times the first wait: no check of its own.
      std::this_thread::sleep_for(500ms);
      EXPECT_TRUE(events(data).empty());
      EXPECT_EQ(updates->state(), UpdateState(states::Idle{}));
    }
    ASSERT_TRUE(updates->request_check());
    const std::size_t checks = c.origin ? 2 : 1;
    ASSERT_TRUE(eventually([&] {
      return events(data).size() == checks && updates->state() == UpdateState(states::Failed{0});
    }));
    EXPECT_EQ(events(data), std::vector<std::string>(checks, "update.check_failed"));
    EXPECT_EQ(entries(data), at_start);
    EXPECT_FALSE(updates->request_download());
    EXPECT_EQ(server_.connections(), connections_before + (c.origin ? 2 : 0));
    {
      const std::lock_guard lock(seen_mutex);
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), UpdateState(states::Failed{0}));
    }
    updates->on_change({});
  }
}

// The update check and the model release check trust one release key: the
// program's model release trust is the update's trust file, text for text.
TEST(ReleaseTrust, TheModelReleaseCheckTrustsTheUpdatesTrustFile) {
  EXPECT_EQ(UpdateSettings::built_in().trust_file,
            kova::node_models::program_model_trust().release_file);
}

}  // namespace update_controller_test
