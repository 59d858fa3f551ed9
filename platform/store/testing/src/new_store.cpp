#include "kova/store/testing/new_store.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "kova/contracts/ids.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::store::testing {
namespace {

namespace fs = std::filesystem;

// The store file one first admission left, in a folder of its own that the
// process which made it removes when it ends (a forked child leaves it).
class FirstStore {
 public:
  FirstStore() {
    std::string pattern = (fs::temp_directory_path() / "kova-new-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    const std::string file = (folder_ / "kova.sqlite3").string();
    // The store closes at the end of the statement, folding its log into the file.
    const bool admitted = admission::open(file).has_value();
    if (admitted && !fs::exists(file + "-wal")) path_ = file;
  }
  FirstStore(const FirstStore&) = delete;
  FirstStore& operator=(const FirstStore&) = delete;
  ~FirstStore() {
    std::error_code ignored;
    if (!folder_.empty() && getpid() == owner_) fs::remove_all(folder_, ignored);
  }

  [[nodiscard]] const std::optional<std::string>& path() const { return path_; }

 private:
  pid_t owner_ = getpid();
  fs::path folder_;
  std::optional<std::string> path_;
};

// The first store's file, made on the first call; none when it could not be
// made (the next call tries again, after the folder of the failed one is gone).
std::optional<std::string> first_store_file() {
  static std::mutex mutex;
  static std::optional<FirstStore> first;
  const std::lock_guard lock(mutex);
  if (!first || !first->path()) {
    first.reset();
    first.emplace();
  }
  return first->path();
}

bool copy_with_identity_of_its_own(const std::string& from, const std::string& to) {
  std::error_code error;
  if (!fs::copy_file(from, to, error) || error) return false;
  auto db = sql::Connection::open(
      to, sql::OpenOptions{
              .access = sql::Access::ReadWrite, .uri = false, .full_mutex = false, .vfs = {}});
  if (!db) return false;
  auto update = db->prepare("UPDATE sync_identity SET device_id = ?1");
  return update && update->bind(contracts::Uuid::new_v4().to_string()) && update->execute() &&
         db->changes() == 1;
}

}  // namespace

std::expected<SqliteStore, AdmissionError> open_new_store(const std::string& path) {
  std::error_code error;
  if (!fs::exists(path, error) && !error) {
    const std::optional<std::string> first = first_store_file();
    if (!first || !copy_with_identity_of_its_own(*first, path)) fs::remove(path, error);
  }
  return admission::open(path);
}

}  // namespace kova::store::testing
