// Test material for updates: a release key made from a fixed seed, trust
// files and envelopes signed with it, and TAR packages written with
// libarchive.
//
//   update_testing::ReleaseKey key;
//   std::string ring = key.trust_file();
//   std::string envelope = key.envelope(update_testing::manifest_text({.version = "0.3.0"}));
//   update_testing::write_tar(path, {{"Kova.app/", ""}, {"Kova.app/Contents/MacOS/kovad", "x"}});
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/base64.h"
#include "kova/crypto/ed25519.h"

namespace kova::update_testing {

class ReleaseKey {
 public:
  explicit ReleaseKey(std::uint8_t seed_byte = 7, std::string key_id = "kova-test-release-01")
      : key_(crypto::Ed25519SigningKey::from_seed(seed(seed_byte))), key_id_(std::move(key_id)) {}

  [[nodiscard]] const std::string& key_id() const { return key_id_; }
  [[nodiscard]] std::string public_base64() const { return base::base64_encode(key_.public_key()); }
  [[nodiscard]] std::string trust_file() const {
    return R"({"schemaVersion":1,"keys":[{"keyId":")" + key_id_ + R"(","verifyingKeyBase64":")" +
           public_base64() + R"("}]})";
  }
  // The signature of `signed_bytes`, Base64.
  [[nodiscard]] std::string sign(std::string_view signed_bytes) const {
    return base::base64_encode(key_.sign(signed_bytes));
  }
  // An envelope around `manifest` (written as given), signed over
  // `signed_bytes` (the compact manifest when empty).
  [[nodiscard]] std::string envelope(std::string_view manifest,
                                     std::string_view signed_bytes = {}) const {
    const std::string signature = sign(signed_bytes.empty() ? manifest : signed_bytes);
    return R"({"keyId":")" + key_id_ + R"(","manifest":)" + std::string(manifest) +
           R"(,"signatureBase64":")" + signature + R"("})";
  }

 private:
  static std::array<std::uint8_t, 32> seed(std::uint8_t byte) {
    std::array<std::uint8_t, 32> s{};
    s.fill(byte);
    return s;
  }
  crypto::Ed25519SigningKey key_;
  std::string key_id_;
};

struct ManifestFields {
  std::string version = "0.3.0";
  std::string min_supported = "0.2.0";
  std::string file_name = "Kova-0.3.0.tar";
  std::string sha256 = std::string(64, 'a');
  std::string bytes = "1024";
  std::string format = "tar";
  std::string channel = "stable";
  std::string revision = "r1";
  std::string published_at = "2026-12-01T00:00:00Z";
};

// The manifest, compact, keys in their order.
inline std::string manifest_text(const ManifestFields& f) {
  return R"({"schemaVersion":1,"version":")" + f.version + R"(","revision":")" + f.revision +
         R"(","channel":")" + f.channel + R"(","package":{"fileName":")" + f.file_name +
         R"(","sha256":")" + f.sha256 + R"(","bytes":)" + f.bytes + R"(,"format":")" + f.format +
         R"("},"minSupportedVersion":")" + f.min_supported + R"(","publishedAt":")" +
         f.published_at + R"("})";
}

struct TarEntry {
  std::string path;      // a folder when it ends in "/" (the slash is kept in the name)
  std::string content;   // of a file
  bool symlink = false;  // a symbolic link to `content`
};

// Writes a POSIX (pax) TAR archive; false when libarchive refuses.
inline bool write_tar(const std::filesystem::path& path, const std::vector<TarEntry>& entries) {
  archive* out = archive_write_new();
  archive_write_set_format_pax_restricted(out);
  bool ok = archive_write_open_filename(out, path.c_str()) == ARCHIVE_OK;
  for (const TarEntry& e : entries) {
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    if (e.symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.content.c_str());
      archive_entry_set_perm(entry, 0777);
    } else if (!e.path.empty() && e.path.back() == '/') {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0755);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    ok = archive_write_header(out, entry) == ARCHIVE_OK;
    if (ok && !e.symlink && !e.content.empty()) {
      ok = archive_write_data(out, e.content.data(), e.content.size()) ==
           static_cast<la_ssize_t>(e.content.size());
    }
    archive_entry_free(entry);
  }
  ok = archive_write_close(out) == ARCHIVE_OK && ok;
  archive_write_free(out);
  return ok;
}

}  // namespace kova::update_testing
