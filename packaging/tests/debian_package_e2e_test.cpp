// The Debian package: the file KOVA_DEB names (scripts/package's, for one),
// else the one CPack makes of this build tree with the package's own
// settings, in a folder of the suite's. lintian finds no error in it; its
// fields and files; unpacked with dpkg into a root of its own, kovad from
// there starts on a fresh data folder and answers, and a PDF is read through
// its module. KOVA_DEB_CHROOT may name a Debian 12 root (debootstrap) to
// install it into with apt, dependencies and all, and run kovad inside (as
// root only).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "children.h"
#include "kova/daemon/testing/daemon_test.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace kova::packaging {
namespace debian_package_e2e_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using daemon::testing::Client;
using daemon::testing::DaemonProcess;
using daemon::testing::hello;
using daemon::testing::quit;
using testing::run;

class DebianPackage : public ::testing::Test {
 protected:
  // Made once for the suite: packing the tree takes about half a minute.
  static void SetUpTestSuite() {
    if (const char* named = std::getenv("KOVA_DEB"); named != nullptr && *named != '\0') {
      deb_ = new fs::path(named);
      return;
    }
    packed_ = new testkit::TempDir();
    const fs::path cpack = fs::path(KOVA_CMAKE).parent_path() / "cpack";
    const auto made = run({cpack.string(), "-G", "DEB", "--config",
                           (fs::path(KOVA_BUILD_TREE) / "CPackConfig.cmake").string(), "-B",
                           packed_->path().string()});
    pack_log_ = new std::string(made.out);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(packed_->path(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("kova_") && name.ends_with("_amd64.deb"))
        deb_ = new fs::path(entry.path());
    }
  }
  static void TearDownTestSuite() {
    delete deb_;
    delete pack_log_;
    delete packed_;
    deb_ = nullptr;
    pack_log_ = nullptr;
    packed_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(testing::has_tool("command -v dpkg-deb && command -v dpkg-shlibdeps"))
        << "dpkg-dev is needed (scripts/packages.txt)";
    ASSERT_NE(deb_, nullptr) << "CPack made no package:\n" << (pack_log_ ? *pack_log_ : "");
  }
  // Starts `kovad` on a fresh data folder, greets it and asks it to quit.
  static void greet(const std::string& kovad, const fs::path& data, const fs::path& outside = {}) {
    DaemonProcess process(kovad, data);
    ASSERT_TRUE(process.started());
    // A path of the program's as this process sees it.
    const auto seen = [&outside](const fs::path& path) {
      return outside.empty() ? path : outside / path.relative_path();
    };
    const auto door =
        process.wait_for_door(seen(data / "kovad/door.json"), daemon::testing::kStartWait);
    ASSERT_TRUE(door) << "no door; exit status " << process.wait_exit(0ms).value_or(-1);
    Client client(seen(door->address).string());
    client.send(1, hello(door->token));
    const std::string welcome = client.next();
    EXPECT_TRUE(welcome.starts_with(R"({"kind":"welcome","protocol":2,"node":")")) << welcome;
    client.send(2, quit());
    EXPECT_EQ(client.next(), R"({"kind":"accepted","request":2})");
    EXPECT_EQ(process.wait_exit(), 0);
  }
  static inline fs::path* deb_ = nullptr;
  static inline std::string* pack_log_ = nullptr;
  static inline testkit::TempDir* packed_ = nullptr;
};

// lintian reports no error: Debian's policy for where a package puts its
// files (programs only in usr/bin), its documents, scripts and libraries.
// Its warnings are listed. The check of the programs' strings for common
// misspellings is left out: it only ever gives information, never an error,
// and reading the sanitized daemon's 170 MB took a third of lintian's time.
TEST_F(DebianPackage, LintianFindsNoError) {
  ASSERT_TRUE(testing::has_tool("command -v lintian"))
      << "lintian is needed (scripts/packages.txt)";
  const auto checked = run({"lintian", "--fail-on", "error", "--tag-display-limit", "0",
                            "--dont-check-part", "binaries/spelling", deb_->string()});
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.out.find("E: "), std::string::npos) << checked.out;
  if (!HasFailure()) std::cout << checked.out;
}

TEST_F(DebianPackage, NamesItsDependenciesAndHoldsTheLayout) {
  const auto depends = run({"dpkg-deb", "--field", deb_->string(), "Depends"});
  ASSERT_EQ(depends.status, 0) << depends.out;
  // From the shared libraries, and what the programs load by name.
  for (const char* package :
       {"libc6", "libqt6core6", "libqt6quick6", "libpoppler-cpp0v5", "libsqlite3-0", "libcurl4",
        "libpulse0", "libecal-2.0-2", "libarchive13", "libatspi2.0-0", "libx11-6", "libsystemd0",
        "libglib2.0-0", "libsecret-1-0", "libpng16-16", "libjpeg62-turbo", "libwebp7",
        "libfreetype6", "libwebrtc-audio-processing1", "libssl3", "libstemmer0d",
        "qt6-qpa-plugins", "qml6-module-qtquick"}) {
    EXPECT_NE(depends.out.find(package), std::string::npos) << package << " in " << depends.out;
  }
  const auto files = run({"dpkg-deb", "--contents", deb_->string()});
  for (const char* file :
       {"./usr/bin/Kova", "./usr/bin/kovad", "./usr/lib/kova/libkova_pdf_text.so",
        "./usr/lib/kova/kova-netsetup", "./usr/share/kova/character/yeah.kovarig",
        "./usr/lib/kova/kova-doc-reader", "./usr/lib/kova/kova-file-chooser",
        "./usr/share/kova/skills/core/bundle.manifest.json",
        "./usr/share/applications/kova.desktop", "./usr/share/icons/hicolor/48x48/apps/kova.png",
        "./usr/share/doc/kova/copyright", "./usr/share/man/man1/kovad.1.gz"}) {
    EXPECT_NE(files.out.find(std::string(file) + "\n"), std::string::npos) << file;
  }
}

TEST_F(DebianPackage, InstalledIntoARootOfItsOwnKovadAnswersAndReadsAPdf) {
  const testkit::TempDir root;
  const fs::path dpkg = root.path() / "var/lib/dpkg";
  fs::create_directories(dpkg / "info");
  fs::create_directories(dpkg / "updates");
  for (const char* file : {"status", "available"}) std::ofstream(dpkg / file).flush();
  // Unpacked only: the root has no shell to run the package's scripts in
  // (the Debian root below runs them). The libraries it needs are this
  // system's (the same Debian), not in the new root's database.
  const auto installed = run({"dpkg", "--root=" + root.path().string(), "--force-not-root",
                              "--force-depends", "--log=/dev/null", "--unpack", deb_->string()});
  ASSERT_EQ(installed.status, 0) << installed.out;
  const auto listed = run({"dpkg", "--root=" + root.path().string(), "-s", "kova"});
  EXPECT_NE(listed.out.find("Status: install ok unpacked"), std::string::npos) << listed.out;

  const fs::path kovad = root.path() / "usr/bin/kovad";
  ASSERT_TRUE(fs::is_regular_file(kovad));
  const testkit::TempDir data;
  ASSERT_NO_FATAL_FAILURE(greet(kovad.string(), data.path() / "data"));

  const fs::path probe = root.path() / "usr/bin/kova-pdf-probe";
  fs::copy_file(KOVA_PDF_PROBE, probe);
  const auto read = run({probe.string(), KOVA_PDF_SAMPLE});
  EXPECT_EQ(read.status, 0) << read.out;
  EXPECT_TRUE(read.out.starts_with("Hello PDF")) << read.out;
  EXPECT_NE(read.out.find("module: " + (root.path() / "usr/lib/kova/libkova_pdf_text.so").string()),
            std::string::npos)
      << read.out;
}

TEST_F(DebianPackage, InstalledWithAptIntoADebianRootKovadAnswersThere) {
  const char* named = std::getenv("KOVA_DEB_CHROOT");
  if (named == nullptr || *named == '\0') GTEST_SKIP() << "KOVA_DEB_CHROOT names no Debian root";
  if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root";
  const fs::path root = named;
  fs::copy_file(*deb_, root / "tmp/kova.deb", fs::copy_options::overwrite_existing);
  const auto installed =
      run({"chroot", root.string(), "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install",
           "-y", "--no-install-recommends", "/tmp/kova.deb"});
  ASSERT_EQ(installed.status, 0) << installed.out;
  // kovad runs inside the root: its data folder and socket are paths there.
  const fs::path script = root / "tmp/run-kovad";
  std::ofstream(script) << "#!/bin/sh\nexec /usr/sbin/chroot '" << root.string()
                        << "' /usr/bin/kovad\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::remove_all(root / "tmp/kova-data");
  ASSERT_NO_FATAL_FAILURE(greet(script.string(), "/tmp/kova-data", root));
}

}  // namespace debian_package_e2e_test
}  // namespace kova::packaging
