// A publication's package prepared from a file: the file is pinned by its
// fingerprint before anything is planned, the package goes through the
// node's intent road into the content lane, and the same job twice is two
// operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "effects_test_support.h"
#include "kova/contracts/content.h"
#include "kova/node_social/content_dispatch.h"
#include "kova/node_social/social_jobs.h"
#include "kova/os/keychain/testing/fake_keychain.h"

namespace kova::node_host::testing {
namespace social_content_test {

namespace cs = contracts::social;
namespace jobs = social::domain_jobs;
namespace answers = social::domain_answers;
using content_dispatch::MediaFileRefusal;

class SocialContentTest : public HostStoreTest {
 protected:
  [[nodiscard]] std::string clip() const {
    const std::string path = dir_.file("clip.mp4");
    std::ofstream(path, std::ios::binary) << "not really a video, but bytes";
    return path;
  }
  [[nodiscard]] static cs::Publication publication() {
    return cs::Publication{.account = {cs::Platform::Instagram, "kova_author"},
                           .title = *cs::Title::try_new("Ролик"),
                           .body = *cs::Body::try_new("Подпись к ролику"),
                           .visibility = cs::Visibility::Public,
                           .revision = 1};
  }
  social::DomainJobResult run(const social::DomainJob& job) {
    return social::run_domain_job(
        *store_, social::DomainPorts{.keychain = keychain_, .clock = [] { return now(); }}, job);
  }
  [[nodiscard]] std::size_t operations() {
    return std::stoul(texts("SELECT CAST(count(*) AS TEXT) FROM operation_journal").at(0));
  }

  ScopedDataDir data_{dir_.path()};
  os::keychain::testing::FakeKeychain keychain_;
};

TEST_F(SocialContentTest, AFileIsPinnedByItsFingerprintOrRefusedBeforeItIsTouched) {
  const std::string path = clip();
  const auto file = content_dispatch::media_file(path);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->path.str(), path);
  EXPECT_EQ(file->fingerprint.size_bytes, std::filesystem::file_size(path));
  EXPECT_EQ(file->fingerprint.content_hash.size(), 64U);
  EXPECT_TRUE(file->valid());

  // A path is taken as it is: white space at either end is refused, not trimmed away.
  EXPECT_EQ(content_dispatch::media_file("  " + path).error(), MediaFileRefusal::Refused);
  EXPECT_EQ(content_dispatch::media_file(path + "\n").error(), MediaFileRefusal::Refused);
  EXPECT_EQ(content_dispatch::media_file("clip.mp4").error(), MediaFileRefusal::Refused);
  EXPECT_EQ(content_dispatch::media_file(dir_.file("x/../clip.mp4")).error(),
            MediaFileRefusal::Refused);
  EXPECT_EQ(content_dispatch::media_file("/" + std::string(1024, 'a')).error(),
            MediaFileRefusal::Refused);
  EXPECT_EQ(content_dispatch::media_file(dir_.file("missing.mp4")).error(),
            MediaFileRefusal::Unavailable);
}

TEST_F(SocialContentTest, ThePackageOfOneFileSentTwiceIsTwoOperations) {
  const std::string path = clip();
  const auto first = run(jobs::ContentPackage{publication(), {path}});
  ASSERT_TRUE(first.has_value()) << first.error().code();
  const auto& prepared = std::get<answers::Prepared>(*first).prepared;
  const auto* package = std::get_if<contracts::content::Package>(&prepared.job.v);
  ASSERT_NE(package, nullptr);
  ASSERT_EQ(package->files.size(), 1U);
  EXPECT_EQ(package->files[0].path.str(), path);
  EXPECT_EQ(prepared.status.intent_id().version(), 4U);
  EXPECT_EQ(operations(), 1U);

  // The same job again (a retry of one that failed or was stopped) is an
  // operation of its own, waiting for its own word.
  const auto again = run(jobs::ContentPackage{publication(), {path}});
  ASSERT_TRUE(again.has_value()) << again.error().code();
  const auto& second = std::get<answers::Prepared>(*again).prepared;
  EXPECT_EQ(second.job, prepared.job);
  EXPECT_EQ(second.status.intent_id().version(), 4U);
  EXPECT_NE(second.status.intent_id(), prepared.status.intent_id());
  EXPECT_NE(second.status.operation_id(), prepared.status.operation_id());
  EXPECT_TRUE(second.status.is_pending());
  EXPECT_EQ(operations(), 2U);

  // A file that changed since is another job.
  std::ofstream(path, std::ios::binary | std::ios::app) << " and more";
  const auto changed = run(jobs::ContentPackage{publication(), {path}});
  ASSERT_TRUE(changed.has_value()) << changed.error().code();
  EXPECT_NE(std::get<answers::Prepared>(*changed).prepared.status.operation_id(),
            prepared.status.operation_id());

  EXPECT_EQ(run(jobs::ContentPackage{publication(), {"relative.mp4"}}).error().kind,
            DesktopFailureKind::InvalidInput);
  EXPECT_EQ(run(jobs::ContentPackage{publication(), {dir_.file("gone.mp4")}}).error().kind,
            DesktopFailureKind::NativeUnavailable);
  EXPECT_EQ(run(jobs::ContentPackage{publication(), {path, path, path, path, path}}).error().kind,
            DesktopFailureKind::InvalidInput);
}

}  // namespace social_content_test
}  // namespace kova::node_host::testing
