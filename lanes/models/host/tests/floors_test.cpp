// Version floors in a real floors file.
#include "kova/models/floors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bundle_fixture.h"
#include "kova/testkit/temp_dir.h"

namespace floors_test {

using namespace model_bundle_fixture;
using kova::models::VersionFloorError;
using kova::testkit::file_names;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;

// Runs the version floor store against real files: it compares versions and digests with a stored
// floor, creates and raises floors, refuses damaged or overfull tables, and survives a failed
// write. Tests write the floors file as text, open a store on it, ask check_verified and
// accept_verified, and then read the file back. The exact text matters, since an unchanged file is
// how a refusal or a no-op is recognized.
m::ModelFloorKey key(std::string id) {
  return {std::move(id),
          m::ModelKind::SpeechRecognition,
          m::ModelPlatform::Any,
          m::ModelArchitecture::Any,
          m::RuntimeAbi::KovaLocalV1,
          m::ReleaseChannel::Stable};
}

// One byte repeated, so its hex form is easy to spot: 0xAA matches the 64 letters A in the stored
// entry.
m::Digest digest(std::uint8_t n) {
  m::Digest d{};
  d.fill(n);
  return d;
}

// The key fields equal those that key("silero-vad") builds, so a lookup with that key finds this
// entry.
const std::string kEntryA =
    "{\"key\":{\"modelId\":\"silero-vad\",\"kind\":\"speechRecognition\",\"platform\":\"any\","
    "\"architecture\":\"any\",\"abi\":\"kovaLocalV1\",\"channel\":\"stable\"},"
    "\"version\":{\"major\":1,\"minor\":2,\"patch\":4},\"digest\":\"" +
    std::string(64, 'A') + "\"}";

std::string floors_text(const std::string& entries) {
  return "{\"schemaVersion\":1,\"floors\":[" + entries + "]}";
}

TEST(VersionFloors, ComparisonTable) {
  // An error is expected below the stored 1.2.4 or for another digest at the same version; a
  // higher version may bring any digest. 1.10.0 must count as higher than 1.2.4, though "10" sorts
  // before "2" as text.
  struct Case {
    const char* name;
    m::ModelVersion version;
    std::uint8_t digest;
    std::optional<VersionFloorError> error;
  };
  // Stored: silero-vad 1.2.4 with digest AA..AA written in upper case.
  const Case cases[] = {
      {"same version and digest", {1, 2, 4}, 0xAA, std::nullopt},
      {"same version, other digest", {1, 2, 4}, 0xAB, VersionFloorError::DigestConflict},
      {"lower patch", {1, 2, 3}, 0xAA, VersionFloorError::Rollback},
      {"higher minor", {1, 3, 0}, 0xBB, std::nullopt},
      {"higher major", {2, 0, 0}, 0xBB, std::nullopt},
      {"minor compared as a number", {1, 10, 0}, 0xBB, std::nullopt},
  };
  for (const Case& c : cases) {
    const TempDir temp;
    const fs::path path = m::version_floor_file(temp.path());
    fs::create_directories(path.parent_path());
    write_file(path, floors_text(kEntryA));
    m::FileVersionFloorStore store(path);
    EXPECT_EQ(error_of(store.check_verified(key("silero-vad"), {}, c.version, digest(c.digest))),
              c.error)
        << c.name;
    // Accepting must reach the same verdict as checking. The file is read only after both calls,
    // so a refused row shows that neither of them wrote.
    EXPECT_EQ(error_of(store.accept_verified(key("silero-vad"), {}, c.version, digest(c.digest))),
              c.error)
        << c.name;
    const std::string after = read_file(path);
    // Accepting the stored version again succeeds without a rewrite. A rewrite would show, because
    // the store writes digests in lower case and this file has upper case.
    if (c.error || c.version == m::ModelVersion{1, 2, 4}) {
      EXPECT_EQ(after, floors_text(kEntryA)) << c.name << ": the file is untouched";
    } else {
      EXPECT_NE(after.find("\"digest\":\"bbbb"), std::string::npos) << c.name << after;
    }
  }
  // The caller's minimum counts too.
  const TempDir temp;
  // No floors file exists here, so only the caller's minimum of 1.0.0 can refuse 0.9.9.
  m::FileVersionFloorStore store(m::version_floor_file(temp.path()));
  EXPECT_EQ(error_of(store.check_verified(key("a"), {1, 0, 0}, {0, 9, 9}, digest(1))),
            VersionFloorError::Rollback);
}

TEST(VersionFloors, FirstAcceptCreatesTheFileAndWritesInKeyOrder) {
  const TempDir temp;
  const fs::path path = m::version_floor_file(temp.path());
  EXPECT_EQ(path, temp.path() / "admissions" / ".version-floors.json");
  m::FileVersionFloorStore store(path);
  // With no file there is no floor, and even 0.0.0 passes. A check must not create the folder;
  // only an accept does.
  EXPECT_TRUE(store.check_verified(key("zeta"), {}, {0, 0, 0}, digest(1)));
  EXPECT_FALSE(fs::exists(path.parent_path()));
  // Accepted in reverse alphabetical order, so that the order in the file must come from sorting
  // and not from insertion.
  ASSERT_TRUE(store.accept_verified(key("zeta"), {}, {1, 0, 0}, digest(0xCD)));
  ASSERT_TRUE(store.accept_verified(key("alpha"), {}, {3, 0, 0}, digest(0xEF)));
  m::ModelFloorKey preview = key("alpha");
  // The channel is part of the key: preview gets a floor of its own, and 1.0.0 is accepted
  // although stable alpha already stands at 3.0.0.
  preview.channel = m::ReleaseChannel::Preview;
  ASSERT_TRUE(store.accept_verified(preview, {}, {1, 0, 0}, digest(0x01)));
  const std::string text = read_file(path);
  const auto alpha = text.find("\"alpha\"");
  // If the second alpha were missing, this would be npos, the largest value, and the comparison
  // with zeta below would fail.
  const auto alpha_preview = text.find("\"alpha\"", alpha + 1);
  const auto zeta = text.find("\"zeta\"");
  EXPECT_LT(alpha, alpha_preview);
  EXPECT_LT(alpha_preview, zeta);
  EXPECT_NE(text.find("\"digest\":\"" + kova::base::hex_encode(digest(0xEF)) + "\""),
            std::string::npos);
  EXPECT_EQ(text.find(' '), std::string::npos);
  // Also shows that a successful write leaves no temporary file behind.
  EXPECT_EQ(file_names(path.parent_path()), std::vector<std::string>{".version-floors.json"});
}

TEST(VersionFloors, DamagedFileIsNeverOverwritten) {
  const std::string good_key =
      "{\"modelId\":\"silero-vad\",\"kind\":\"speechRecognition\",\"platform\":\"any\","
      "\"architecture\":\"any\",\"abi\":\"kovaLocalV1\",\"channel\":\"stable\"}";
  std::string padded = floors_text(kEntryA);
  // Spaces after the JSON keep it readable, so only the size is wrong: 262,145 is one byte above
  // 256 KiB. The last row cuts off a single space and is accepted.
  padded += std::string(262'145 - padded.size(), ' ');
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: a folder stands there
    bool corrupt;
  };
  // The edited entries remain valid JSON, so they are refused for their content: an unknown key at
  // either level, a short digest, a model id in the wrong case or a repeated key.
  const Case cases[] = {
      {"a folder", std::nullopt, true},
      {"schema 2", "{\"schemaVersion\":2,\"floors\":[]}", true},
      {"extra key in an entry", floors_text(kEntryA.substr(0, kEntryA.size() - 1) + ",\"x\":1}"),
       true},
      {"extra key in a floor key", floors_text([&] {
         std::string e = kEntryA;
         return e.replace(e.find("\"channel\""), 0, "\"note\":1,");
       }()),
       true},
      {"63-digit digest", floors_text([&] {
         std::string e = kEntryA;
         return e.erase(e.find("AAAA"), 1);
       }()),
       true},
      {"upper-case model id", floors_text([&] {
         std::string e = kEntryA;
         return e.replace(e.find("silero"), 1, "S");
       }()),
       true},
      {"the same key twice", floors_text(kEntryA + "," + kEntryA), true},
      {"not JSON", "{", true},
      {"262,145 bytes", padded, true},
      {"262,144 bytes", padded.substr(0, 262'144), false},
  };
  for (const Case& c : cases) {
    const TempDir temp;
    const fs::path path = m::version_floor_file(temp.path());
    fs::create_directories(path.parent_path());
    if (c.text) {
      write_file(path, *c.text);
    } else {
      // Something that exists but can't be read as a file must count as Corrupt, not as a missing
      // file with no floors.
      fs::create_directory(path);
    }
    m::FileVersionFloorStore store(path);
    const auto expected =
        c.corrupt ? std::optional(VersionFloorError::Corrupt) : std::optional<VersionFloorError>();
    // The key asked for isn't in the table. One bad entry therefore spoils the whole file, not
    // just lookups of its own key.
    EXPECT_EQ(error_of(store.check_verified(key("other"), {}, {1, 0, 0}, digest(1))), expected)
        << c.name;
    EXPECT_EQ(error_of(store.accept_verified(key("other"), {}, {1, 0, 0}, digest(1))), expected)
        << c.name;
    // The folder row has no text to compare, and the row at the size limit is rightly rewritten by
    // the accept.
    if (c.corrupt && c.text) {
      EXPECT_EQ(read_file(path), *c.text) << c.name;
    }
  }
}

TEST(VersionFloors, ATableOf1024FloorsTakesNoNewKeyButRaisesAnOldOne) {
  const TempDir temp;
  const fs::path path = m::version_floor_file(temp.path());
  fs::create_directories(path.parent_path());
  std::string entries;
  for (int i = 0; i < 1024; ++i) {
    std::string e = kEntryA;
    // Gives ids m10000 to m11023, all of one width, so their text order is also their number order
    // and no key repeats.
    e.replace(e.find("silero-vad"), 10, "m" + std::to_string(10000 + i));
    entries += (i ? "," : "") + e;
  }
  write_file(path, floors_text(entries));
  m::FileVersionFloorStore store(path);
  // A full table is readable, but a 1,025th key can't be stored, so the error is Storage and not
  // Corrupt.
  EXPECT_EQ(error_of(store.accept_verified(key("new-model"), {}, {1, 0, 0}, digest(1))),
            VersionFloorError::Storage);
  // Raises a floor from 1.2.4 to 1.2.5 in place, which keeps the count at 1,024.
  EXPECT_TRUE(store.accept_verified(key("m10500"), {}, {1, 2, 5}, digest(2)));
  // The added key is a new one, and the text of about 257,000 bytes is still under the size limit,
  // so the count of 1,025 is what makes the file corrupt.
  write_file(path, floors_text(entries + "," + kEntryA));
  EXPECT_EQ(error_of(store.check_verified(key("m10500"), {}, {9, 0, 0}, digest(2))),
            VersionFloorError::Corrupt);
}

// A write that fails leaves the floors file as it was and its temporary
// file where it is; /dev/full behind the temporary name makes the write fail.
TEST(VersionFloors, AFailedWriteLeavesTheFileAndItsTemporary) {
  const TempDir temp;
  const fs::path path = m::version_floor_file(temp.path());
  fs::create_directories(path.parent_path());
  write_file(path, floors_text(kEntryA));
  // Must match the name the store gives its temporary file, process id included; otherwise the
  // store would write elsewhere and succeed.
  const fs::path temporary =
      path.parent_path() / ("..version-floors.json.tmp-" + std::to_string(::getpid()));
  fs::create_symlink("/dev/full", temporary);
  m::FileVersionFloorStore store(path);
  // 2.0.0 is above the stored 1.2.4, so the version is acceptable and only the write can fail.
  EXPECT_EQ(error_of(store.accept_verified(key("silero-vad"), {}, {2, 0, 0}, digest(1))),
            VersionFloorError::Storage);
  EXPECT_EQ(read_file(path), floors_text(kEntryA));
  // Looks at the link itself, not its target: it was neither removed nor renamed over the floors
  // file.
  EXPECT_TRUE(fs::is_symlink(temporary));
}

}  // namespace floors_test
