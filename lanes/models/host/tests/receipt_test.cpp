// Admission receipts: written beside a verified bundle, read back, and used
// to reopen the bundle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "bundle_fixture.h"
#include "kova/models/receipt.h"
#include "kova/testkit/temp_dir.h"

namespace receipt_test {

using namespace model_bundle_fixture;
using kova::models::BundleError;
using kova::testkit::file_names;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;

// The same expectation is used when the bundle is first verified and when it is reopened, so a
// refusal in these tests comes from the files or the receipt and not from a differing request.
const m::BundleExpectation kExpect = m::host_expectation("kova-test", m::ModelKind::Language);

// Looks at the names directly in `folder`; a leftover in a subfolder would go unseen.
bool no_temporary_left(const fs::path& folder) {
  for (const std::string& name : file_names(folder)) {
    if (name.starts_with(".bundle-admission-")) return false;
  }
  return true;
}

// Sets the access time as well as the modification time, both to a whole second. A failed
// assertion leaves this helper but not the calling test, which runs on and still fails.
void set_mtime(const fs::path& path, long seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A bundle on disk that has passed full verification, with its receipt written beside it. The
// order of the members matters: `folder` and `receipt_path` are built from `temp`, and `store`
// from `spec`, so those two must be declared first.
struct Admitted {
  TempDir temp;
  Spec spec;
  fs::path folder = temp.path() / "bundle";
  fs::path receipt_path = temp.path() / "receipts" / "kova-test.json";
  m::StaticTrustedKeyStore store = store_for(spec);

  Admitted() {
    write_bundle(folder, spec);
    const auto bundle = m::verify_bundle_directory(folder, kExpect, store);
    EXPECT_TRUE(bundle);
    EXPECT_TRUE(m::write_bundle_admission_receipt(receipt_path, m::admission_receipt(*bundle)));
  }
  // Reads the receipt from disk on each call, so a reopen goes through the written text and not
  // through values kept in memory. A read error and a reopen error come back in the same type,
  // which lets the table compare them alike.
  std::expected<m::VerifiedModelBundle, BundleError> reopen() const {
    const auto receipt = m::read_bundle_admission_receipt(receipt_path);
    if (!receipt) return std::unexpected(receipt.error());
    return m::reopen_admitted_bundle_directory(folder, *receipt, kExpect, store);
  }
};

// Covers the round trip: the text on disk is checked first, then the reopened bundle must carry
// the digest computed afresh from the signed manifest.
TEST(AdmissionReceipt, WrittenReceiptReopensTheBundle) {
  const Admitted admitted;
  EXPECT_TRUE(no_temporary_left(admitted.receipt_path.parent_path()));
  const std::string text = read_file(admitted.receipt_path);
  EXPECT_TRUE(text.starts_with("{\"schemaVersion\":2,\"manifestSha256\":\"")) << text;
  EXPECT_NE(text.find("\"relativePath\":\"model.bin\",\"sizeBytes\":20,\"modifiedUnixNanos\":"),
            std::string::npos)
      << text;
  const auto reopened = admitted.reopen();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->manifest_digest, *signed_manifest(admitted.spec).digest());
}

// Each row changes the admitted folder in one way and names the error the reopen must give, or
// none. Changed times or permissions over the same content are accepted; changed content is
// refused whatever the times say.
TEST(AdmissionReceipt, ReopenAfterChangesTable) {
  struct Case {
    const char* name;
    std::function<void(const Admitted&)> change;
    std::optional<BundleError> error;
  };
  const Case cases[] = {
      {"untouched", [](const Admitted&) {}, std::nullopt},
      {"modification time touched, content intact",
       [](const Admitted& a) { set_mtime(a.folder / "model.bin", 1'000'000); }, std::nullopt},
      {"made read-only", [](const Admitted& a) { fs::permissions(a.folder / "model.bin", fs::perms::owner_read); },
       std::nullopt},
      {"one byte changed, times kept",
       [](const Admitted& a) {
         // The times must be taken before the write, since writing moves the modification time.
         struct stat before {};
         ::stat((a.folder / "model.bin").c_str(), &before);
         // The new text is 20 bytes long, the size held in the receipt, so the size cannot give
         // the change away.
         write_file(a.folder / "model.bin", "weights of the modeL");
         // Puts back the access and modification times. The file's status change time cannot be
         // set through this call, so that one still moves.
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, (a.folder / "model.bin").c_str(), times, 0);
       },
       BundleError::DigestMismatch},
      {"one byte changed and touched",
       [](const Admitted& a) {
         // Same length again, but here the modification time moves too; the outcome must still be
         // a digest mismatch and not a complaint about the receipt.
         write_file(a.folder / "model.bin", "weights of the modeL");
         set_mtime(a.folder / "model.bin", 2'000'000);
       },
       BundleError::DigestMismatch},
      {"manifest re-signed with other content",
       [](const Admitted& a) {
         // The row's `Admitted` is const, so a copy of its spec is changed. The receipt still
         // holds the digest of the earlier manifest, which is why the error names the receipt.
         Spec next = a.spec;
         next.version = {1, 0, 1};
         write_file(a.folder / m::kManifestFileName, manifest_text(next));
       },
       BundleError::ReceiptInvalid},
      {"extra file", [](const Admitted& a) { write_file(a.folder / "extra", "x"); },
       BundleError::UnlistedEntry},
  };
  for (const Case& c : cases) {
    // Built anew for each row, because a change stays in the folder and would spill into the next
    // row.
    const Admitted admitted;
    c.change(admitted);
    // `error_of` gives an empty optional for success, so rows that must reopen and rows that must
    // fail share one comparison.
    EXPECT_EQ(error_of(admitted.reopen()), c.error) << c.name;
  }
}

// Builds receipts as raw text, so shapes the writer would not produce can be tried on the reader.
TEST(AdmissionReceipt, ReadRefusesMalformedReceipts) {
  const TempDir temp;
  // 64 hex digits make 32 bytes; the pair "AA" gives the 0xAA checked below.
  const std::string digest(64, 'A');
  // Leaves out all three time members but is otherwise complete, so it serves both as the accepted
  // entry and as the base of the refused ones.
  const std::string entry = "{\"relativePath\":\"a\",\"sizeBytes\":1,\"readonly\":false}";
  const auto receipt = [&](std::string_view schema, std::string_view files) {
    return "{\"schemaVersion\":" + std::string(schema) + ",\"manifestSha256\":\"" + digest +
           "\",\"files\":[" + std::string(files) + "]}";
  };
  // Times left out read as none; digest in upper case reads.
  write_file(temp.path() / "good.json", receipt("2", entry));
  const auto good = m::read_bundle_admission_receipt(temp.path() / "good.json");
  ASSERT_TRUE(good);
  EXPECT_FALSE(good->files[0].modified_unix_nanos);
  EXPECT_FALSE(good->files[0].created_unix_nanos);
  EXPECT_FALSE(good->files[0].changed_unix_secs);
  EXPECT_EQ(good->manifest_sha256.bytes[0], 0xAA);

  std::string large = receipt("2", entry);
  // Pads to 1,048,577 bytes, one above 1 MiB. Spaces after a JSON value are allowed, so the length
  // is the one thing wrong with this text.
  large += std::string(1'048'577 - large.size(), ' ');
  // Drops a single space, which leaves the longest text that must still read.
  std::string largest = large.substr(0, 1'048'576);
  const std::pair<const char*, std::string> refused[] = {
      {"schema 1", receipt("1", entry)},
      {"no files", receipt("2", "")},
      {"empty", ""},
      {"above 1 MiB", large},
      {"extra key in a file",
       receipt("2", "{\"relativePath\":\"a\",\"sizeBytes\":1,\"readonly\":false,\"owner\":1}")},
      {"63-digit digest", [&] {
         std::string text = receipt("2", entry);
         // Removes the first of the 64 digits and leaves the closing quote and the rest of the
         // receipt intact.
         text.erase(text.find(digest), 1);
         return text;
       }()},
  };
  for (const auto& [name, text] : refused) {
    write_file(temp.path() / "r.json", text);
    EXPECT_EQ(error_of(m::read_bundle_admission_receipt(temp.path() / "r.json")),
              BundleError::ReceiptInvalid)
        << name;
  }
  write_file(temp.path() / "r.json", largest);
  EXPECT_TRUE(m::read_bundle_admission_receipt(temp.path() / "r.json")) << "exactly 1 MiB";
  // The link points at the receipt that read well above, so the refusal comes from its being a
  // link and not from the content.
  fs::create_symlink(temp.path() / "good.json", temp.path() / "link.json");
  EXPECT_EQ(error_of(m::read_bundle_admission_receipt(temp.path() / "link.json")),
            BundleError::ReceiptInvalid);
}

TEST(AdmissionReceipt, FailedWriteLeavesNoTemporaryFileAndUnreadableFilesHaveNoTimes) {
  const TempDir temp;
  // A directory stands where the receipt should go. A plain file cannot take its name, so the
  // write has to fail and then clear up after itself.
  fs::create_directories(temp.path() / "receipts" / "taken.json");
  m::BundleAdmissionReceipt receipt;
  receipt.files.push_back({"a", 1, std::nullopt, std::nullopt, std::nullopt, false});
  EXPECT_EQ(error_of(m::write_bundle_admission_receipt(temp.path() / "receipts" / "taken.json",
                                                       receipt)),
            BundleError::Io);
  EXPECT_TRUE(no_temporary_left(temp.path() / "receipts"));

  // Collecting a file that does not exist is no error: the entry keeps the path and the size of 7
  // given for it, with no times and not read-only.
  const auto collected =
      m::collect_admission_files(temp.path(), {{"missing", 7, {}, m::BundleFileRole::Vad}});
  ASSERT_EQ(collected.size(), 1U);
  EXPECT_EQ(collected[0], (m::BundleAdmissionFile{"missing", 7, std::nullopt, std::nullopt,
                                                  std::nullopt, false}));
}

}  // namespace receipt_test
