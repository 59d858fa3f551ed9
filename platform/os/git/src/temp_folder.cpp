/*
 * Creates a randomly named folder that its owner alone can enter, and deletes it with all its
 * content when the TempFolder ends. mkdir tests and claims a name in one step, so two creators
 * cannot end up with the same folder.
 */
#include "kova/os/git/temp_folder.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace kova::os::git {
namespace {

constexpr std::string_view kTempAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempAttempts = 64;

}  // namespace

std::expected<TempFolder, OsError> TempFolder::create(const std::filesystem::path& parent) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      return std::unexpected(OsError{errno != 0 ? errno : EIO});
    }
    std::string name = ".tmp";
    // Byte 200 gives 200 % 62 = 14, the letter 'O'.
    for (const unsigned char byte : random) name.push_back(kTempAlphabet[byte % kTempAlphabet.size()]);
    std::filesystem::path path = parent / name;
    if (::mkdir(path.c_str(), 0700) == 0) return TempFolder(std::move(path));
    // Just a taken name is worth another try; a missing parent, say, would fail the same way each
    // time.
    if (errno != EEXIST) return std::unexpected(OsError{errno});
  }
  return std::unexpected(OsError{EEXIST});
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path has no specified value. Clearing it keeps the old object's destructor from
  // deleting the folder the new one owns.
  other.path_.clear();
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kova::os::git
