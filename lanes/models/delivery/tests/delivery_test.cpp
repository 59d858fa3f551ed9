// Model delivery against a loopback origin: the locator, the release
// document and resumable file downloads.
#include "kova/models/delivery/delivery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kova/http/testing/loopback_server.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace delivery_test {

namespace fs = std::filesystem;
namespace d = kova::models::delivery;
using d::DeliveryError;
using kova::http::testing::LoopbackServer;
using kova::http::testing::ScriptedAnswer;
using kova::models::ReleaseFile;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;

// No value means success, so a single EXPECT_EQ covers the cases that pass and those that fail.
template <class T>
std::optional<DeliveryError> error_of(const std::expected<T, DeliveryError>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// What url_stem appends to the origin for "vad" with the default platform and architecture;
// changing those defaults breaks the target checks.
const std::string kStem = "/updates/models/v1/macos/aarch64/vad/";

// Neither argument is escaped, so they must hold no quotes or backslashes.
std::string locator_json(std::string_view manifest_path, std::string_view digest) {
  return "{\"schemaVersion\":1,\"component\":\"vad\",\"platform\":\"macos\","
         "\"architecture\":\"aarch64\",\"bundleId\":\"silero-vad\",\"bundleVersion\":\"1.0.0\","
         "\"manifestPath\":\"" +
         std::string(manifest_path) + "\",\"manifestSha256\":\"" + std::string(digest) + "\"}";
}

// download_bundle reads only manifest_path from the locator, so the other fields can stay empty.
// By default the files are requested below "releases/7/".
d::BundleLocator locator(std::string manifest_path = "releases/7/manifest.json") {
  d::BundleLocator out;
  out.manifest_path = std::move(manifest_path);
  return out;
}

// Size and digest come from `content`, so an origin that serves those same bytes passes both
// checks, and one that serves others fails at one of them.
ReleaseFile release_file(std::string path, const std::string& content) {
  return {std::move(path), "vad", content.size(), d::hex_digest(content)};
}

// The alphabet repeats every 26 bytes, which makes offsets visible: byte 100 is 'w', not 'a', so a
// tail written at the wrong place changes the digest. A shorter content is a prefix of a longer
// one, thus content(999) + "!" differs from content(1000) in the last byte alone.
std::string content(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

struct Origin {
  // Has to be declared before `where`, whose initializer asks the server for its URL; members are
  // initialized in the order of declaration.
  LoopbackServer server{LoopbackServer::Plain{}};
  // The appended "/" makes the origin end in a slash, which url_stem has to remove for the targets
  // to match kStem.
  d::DeliveryAddress where = kova::models::address::address(server.url("/") + "/", "vad");
  // Grows over all downloads of this Origin, so a test that looks at a later call by index has to
  // clear it first.
  std::vector<d::DownloadProgress> reports;

  std::expected<void, DeliveryError> download(const std::vector<ReleaseFile>& files,
                                              const fs::path& target,
                                              const d::BundleLocator& at = locator()) {
    return d::download_bundle(where, at, files, target,
                              [this](const d::DownloadProgress& p) { reports.push_back(p); });
  }
};

TEST(ModelDelivery, LocatorAndDocument) {
  Origin origin;
  const std::string document = "{\"keyId\":\"k\"}";
  const std::string digest = d::hex_digest(document);
  // The locator carries the digest in capitals, which fetch_manifest_document has to accept.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string at_limit = locator_json("/releases/7/manifest.json", upper);
  // Spaces after the closing brace are valid JSON, so the padding brings the locator to exactly
  // 16,384 bytes without changing its meaning. That is the longest one accepted; the first case
  // below adds one more space.
  at_limit += std::string(d::kLocatorByteLimit - at_limit.size(), ' ');

  origin.server.answer({.body = at_limit});
  const auto found = d::fetch_locator(origin.where);
  ASSERT_TRUE(found);
  origin.server.answer({.body = document});
  EXPECT_EQ(d::fetch_manifest_document(origin.where, *found).value_or(""), document);
  const auto requests = origin.server.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].target, kStem + "current.json");
  // The locator's path began with "/"; the target shows that it was stripped and the slash not
  // doubled.
  EXPECT_EQ(requests[1].target, kStem + "releases/7/manifest.json");
  EXPECT_FALSE(requests[0].header("User-Agent"));
  EXPECT_FALSE(requests[0].header("Range"));

  const std::string good = locator_json("m/x.json", digest);
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::optional<DeliveryError> error;
  };
  // good.substr(1) is `good` without its opening brace, so a key can be put in front. The array
  // form has no names and is read by position. The long 404 body is over the locator's limit, yet
  // the status has to win over the size.
  const Case cases[] = {
      {"16,385 bytes", {.body = at_limit + " "}, DeliveryError::TooLarge},
      {"an extra key", {.body = "{\"extra\":[1]," + good.substr(1)}, std::nullopt},
      {"array form",
       {.body = "[1,\"vad\",\"macos\",\"aarch64\",\"silero-vad\",\"1\",\"m/x.json\",\"ab\"]"},
       std::nullopt},
      {"schema 2", {.body = "{\"schemaVersion\":2," + good.substr(18)}, DeliveryError::InvalidLocator},
      {"a key missing", {.body = "{\"schemaVersion\":1}"}, DeliveryError::InvalidLocator},
      {"a key twice", {.body = "{\"component\":\"x\"," + good.substr(1)},
       DeliveryError::InvalidLocator},
      {"trailing text", {.body = good + "x"}, DeliveryError::InvalidLocator},
      {"not found", {.status = 404}, DeliveryError::Transport},
      {"not found, with a long body", {.status = 404, .body = std::string(20'000, 'x')},
       DeliveryError::Transport},
  };
  for (const Case& c : cases) {
    origin.server.answer(c.answer);
    EXPECT_EQ(error_of(d::fetch_locator(origin.where)), c.error) << c.name;
  }

  // These 4,194,304 spaces are no JSON document. They pass at the end once the digest fits,
  // because the fetch judges only length and digest and hands the bytes on unparsed.
  std::string big(d::kDocumentByteLimit, ' ');
  origin.server.answer({.body = "x"});
  EXPECT_EQ(error_of(d::fetch_manifest_document(origin.where, *found)),
            DeliveryError::DigestMismatch);
  // One byte over the limit. The digest would not match either, so TooLarge shows that the size is
  // judged first.
  origin.server.answer({.body = big + " "});
  EXPECT_EQ(error_of(d::fetch_manifest_document(origin.where, *found)), DeliveryError::TooLarge);
  d::BundleLocator at_big = *found;
  at_big.manifest_sha256 = d::hex_digest(big);
  origin.server.answer({.body = big});
  EXPECT_TRUE(d::fetch_manifest_document(origin.where, at_big));
}

TEST(ModelDelivery, PathsAndLocatorsRefusedBeforeAnyRequest) {
  Origin origin;
  const TempDir temp;
  // Without a "/" in manifest_path there is no folder to fetch from. The refusal comes before
  // create_directories, hence no "t" afterwards.
  EXPECT_EQ(error_of(origin.download({release_file("a", "x")}, temp.path() / "t",
                                     locator("manifest.json"))),
            DeliveryError::InvalidLocator);
  EXPECT_FALSE(fs::exists(temp.path() / "t"));
  // Nothing to fetch is success, and the target is still created along with its missing parents.
  EXPECT_TRUE(origin.download({}, temp.path() / "empty/deeper"));
  EXPECT_TRUE(fs::is_directory(temp.path() / "empty/deeper"));
  // Covers the empty path, a backslash, an absolute path and dot parts. A leading "./" is refused,
  // although the inner "/./" further down passes.
  for (const char* path : {"", "a\\b", "/etc/x", "../x", "a/../b", "./a"}) {
    EXPECT_EQ(error_of(origin.download({release_file(path, "x")}, temp.path() / "t")),
              DeliveryError::UnsafePath)
        << path;
  }
  // The list is still empty here, so the two requests expected below belong to the download that
  // follows.
  EXPECT_TRUE(origin.server.requests().empty());
  // Doubled slashes and inner dot parts land at the plain path; a manifest
  // at the top of the stem puts the files there too.
  origin.server.answer({.body = "one"});
  origin.server.answer({.body = "two"});
  ASSERT_TRUE(origin.download({release_file("a//b", "one"), release_file("c/./d", "two")},
                              temp.path() / "t", locator("/manifest.json")));
  EXPECT_EQ(read_file(temp.path() / "t/a/b"), "one");
  EXPECT_EQ(read_file(temp.path() / "t/c/d"), "two");
  const auto requests = origin.server.requests();
  ASSERT_EQ(requests.size(), 2U);
  // The origin sees the double slash as listed; only the path on disk folds it.
  EXPECT_EQ(requests[0].target, kStem + "a//b");
}

TEST(ModelDelivery, ResumeTable) {
  const std::string body = content(1000);
  struct Case {
    const char* name;
    std::size_t partial;  // bytes already in the ".partial" file
    std::vector<ScriptedAnswer> answers;
    std::vector<std::optional<std::string>> ranges;  // the Range of each request
    std::optional<DeliveryError> error;
    std::optional<std::size_t> partial_after;  // none: no ".partial" remains
  };
  const std::string tail = body.substr(100);
  // In the third row the second answer is again a 206 without Content-Range but holds all 1000
  // bytes, and the repeated plain request takes it whole. A body that ends early leaves its 600
  // bytes for a later resume, while the right length with wrong bytes leaves nothing worth
  // resuming. The over-long body is chunked, so its head states no length and the excess shows
  // only as it arrives; exactly 1000 bytes stay. The 404 is turned away before a file is opened.
  const Case cases[] = {
      {"206 continuing at 100",
       100,
       {{.status = 206, .headers = {{"Content-Range", "bytes 100-999/1000"}}, .body = tail}},
       {"bytes=100-"},
       std::nullopt,
       std::nullopt},
      {"206 from another start, then a plain GET",
       100,
       {{.status = 206, .headers = {{"Content-Range", "bytes 0-999/1000"}}, .body = body},
        {.body = body}},
       {"bytes=100-", std::nullopt},
       std::nullopt,
       std::nullopt},
      {"206 without Content-Range, then a plain GET",
       100,
       {{.status = 206, .body = tail}, {.status = 206, .body = body}},
       {"bytes=100-", std::nullopt},
       std::nullopt,
       std::nullopt},
      {"206 to a plain GET without Content-Range, then a second plain GET",
       0,
       {{.status = 206, .body = body.substr(0, 500)}, {.body = body}},
       {std::nullopt, std::nullopt},
       std::nullopt,
       std::nullopt},
      {"206 to a plain GET from byte 0",
       0,
       {{.status = 206, .headers = {{"Content-Range", "bytes 0-999/1000"}}, .body = body}},
       {std::nullopt},
       std::nullopt,
       std::nullopt},
      {"200 rewrites from byte 0",
       100,
       {{.body = body}},
       {"bytes=100-"},
       std::nullopt,
       std::nullopt},
      {"a partial as long as the file is fetched afresh",
       1000,
       {{.body = body}},
       {std::nullopt},
       std::nullopt,
       std::nullopt},
      {"a body that ends early",
       0,
       {{.body = body.substr(0, 600)}},
       {std::nullopt},
       DeliveryError::SizeMismatch,
       600},
      {"right length, wrong bytes",
       0,
       {{.body = content(999) + "!"}},
       {std::nullopt},
       DeliveryError::DigestMismatch,
       std::nullopt},
      {"an over-long body stops at the file's size",
       0,
       {{.body = body + std::string(4 << 20, 'x'), .chunked = true}},
       {std::nullopt},
       DeliveryError::SizeMismatch,
       1000},
      {"not found",
       0,
       {{.status = 404, .body = "gone"}},
       {std::nullopt},
       DeliveryError::Transport,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // A new server and folder for each row, so request counts start at 0 and no ".partial" carries
    // over.
    Origin origin;
    const TempDir temp;
    const fs::path target = temp.path() / "t";
    fs::create_directories(target / "voices");
    // The planted bytes are the true beginning of `body`; with others, even a correct resume would
    // end in DigestMismatch.
    if (c.partial > 0) write_file(target / "voices/a.bin.partial", body.substr(0, c.partial));
    for (const ScriptedAnswer& answer : c.answers) origin.server.answer(answer);
    const auto done = origin.download({release_file("voices/a.bin", body)}, target);
    EXPECT_EQ(error_of(done), c.error) << c.name;
    const auto requests = origin.server.requests();
    // Has to be an ASSERT, as the loop below indexes c.ranges by request number.
    ASSERT_EQ(requests.size(), c.ranges.size()) << c.name;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].target, kStem + "releases/7/voices/a.bin") << c.name;
      EXPECT_EQ(requests[i].header("Range"), c.ranges[i]) << c.name << " request " << i;
    }
    if (!c.error) {
      EXPECT_EQ(read_file(target / "voices/a.bin"), body) << c.name;
    }
    const fs::path partial = target / "voices/a.bin.partial";
    if (c.partial_after) {
      ASSERT_TRUE(fs::exists(partial)) << c.name;
      EXPECT_EQ(fs::file_size(partial), *c.partial_after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(partial)) << c.name;
    }
  }
}

TEST(ModelDelivery, LaterCallsResumeOrRefetchAndSkipCompleteFiles) {
  Origin origin;
  const TempDir temp;
  const fs::path target = temp.path() / "t";
  const std::string first = content(300);
  const std::string second = content(1000);
  const std::vector<ReleaseFile> files{release_file("first.bin", first),
                                       release_file("second.bin", second)};
  // The second file breaks off after 400 bytes; the next call keeps the
  // first file, resumes the second.
  origin.server.answer({.body = first});
  origin.server.answer({.body = second.substr(0, 400)});
  // The call as a whole fails although first.bin is complete; that file stays in place.
  EXPECT_EQ(error_of(origin.download(files, target)), DeliveryError::SizeMismatch);
  EXPECT_EQ(read_file(target / "first.bin"), first);
  // Only the 600 missing bytes are served. The range has to start at 400, where the ".partial"
  // ended, or a plain request would follow.
  origin.server.answer({.status = 206,
                        .headers = {{"Content-Range", "bytes 400-999/1000"}},
                        .body = second.substr(400)});
  // Drops the first call's reports, so that reports[0] below is the first one of the second call.
  origin.reports.clear();
  ASSERT_TRUE(origin.download(files, target));
  EXPECT_EQ(read_file(target / "second.bin"), second);
  const auto requests = origin.server.requests();
  // Two requests from the first call and one resume: first.bin was recognized by size and digest
  // without asking the origin.
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[2].header("Range"), "bytes=400-");
  // The complete first file was reported once, both counters at its size.
  ASSERT_FALSE(origin.reports.empty());
  EXPECT_EQ(origin.reports[0].relative_path, "first.bin");
  EXPECT_EQ(origin.reports[0].file_bytes_done, 300U);
  EXPECT_EQ(origin.reports[0].file_bytes_total, 300U);
  EXPECT_EQ(origin.reports[0].bytes_done, 300U);
  // 300 bytes kept plus 1000 for the second file, whose count includes the 400 already on disk.
  EXPECT_EQ(origin.reports.back().bytes_done, 1300U);
  EXPECT_EQ(origin.reports.back().bytes_total, 1300U);
  // A third call needs no request at all.
  ASSERT_TRUE(origin.download(files, target));
  EXPECT_EQ(origin.server.requests().size(), 3U);
}

TEST(ModelDelivery, RedirectsEmptyFilesAndAFailingFile) {
  Origin origin;
  const TempDir temp;
  const fs::path target = temp.path() / "t";
  // The redirect has a body of its own, "moved", which must not end up in the file: "a" has to
  // read "abc" afterwards.
  origin.server.answer({.status = 302, .headers = {{"Location", "/cdn/a"}}, .body = "moved"});
  origin.server.answer({.body = "abc"});
  // With no piece to write, the file comes into being only because run() still calls decide() on
  // the answer's head; 0 of 0 bytes then counts as complete.
  origin.server.answer({});  // the empty file
  origin.server.answer({.status = 404});
  EXPECT_EQ(error_of(origin.download({release_file("a", "abc"), release_file("empty", ""),
                                      release_file("missing", "m")},
                                     target)),
            DeliveryError::Transport);
  // The 404 for the last file ends the call, but the two files before it were already renamed into
  // place and stay.
  EXPECT_EQ(read_file(target / "a"), "abc");
  EXPECT_TRUE(fs::exists(target / "empty"));
  EXPECT_EQ(fs::file_size(target / "empty"), 0U);
  EXPECT_FALSE(fs::exists(target / "missing"));
  // Request 0 went to the path of "a" itself; request 1 follows the Location header.
  EXPECT_EQ(origin.server.requests().at(1).target, "/cdn/a");
  // Six redirects in a row are one too many.
  for (int i = 0; i < 6; ++i) {
    origin.server.answer({.status = 302, .headers = {{"Location", "/again"}}});
  }
  // The client gives up with an error of its own, which run() reports as Transport just like an
  // error status.
  EXPECT_EQ(error_of(origin.download({release_file("b", "b")}, target)), DeliveryError::Transport);
}

}  // namespace delivery_test
