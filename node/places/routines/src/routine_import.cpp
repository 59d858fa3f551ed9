// The one-time move of the old routines file into routine notes. All file
// work goes through one handle on the data folder, so a folder renamed
// meanwhile cannot send a read or a rename elsewhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "kova/contracts/request_binding.h"
#include "kova/os/file.h"
#include "kova/place_routines/routine_store.h"

namespace kova::place_routines::routine_store {
namespace legacy_import {

namespace c = kova::contracts;

constexpr std::uint32_t kCorruptNames = 4096;

// The name under which a legacy routine's note is stored.
c::Uuid import_seed(const c::Uuid& legacy_id) {
  return c::Uuid::new_v5(legacy_id, "routine-legacy-import-v1");
}

// Whether the whole file may be imported: every rule, in file order.
bool file_acceptable(const routines::LegacyRoutines& file, c::Timestamp now) {
  if (file.routines.size() > kMaxRoutines) return false;
  std::set<std::string> seen;
  for (const routines::SavedRoutine& routine : file.routines) {
    if (!seen.insert(routine.id).second) return false;
    if (!routine_id_from_text(routine.id)) return false;
    if (!routines::valid(routine.name, routine.steps)) return false;
    if (!routine_note_body(routine.name, routine.steps)) return false;
    // The time is passed on cut to whole milliseconds; finer digits an older
    // writer kept are dropped, but a year that form cannot write breaks the file.
    const std::string text = c::format_timestamp(routine.created_at, c::TimestampForm::Millis);
    if (!c::parse_canonical_submitted_at(text)) return false;
    if (routine.created_at > now) return false;
  }
  return true;
}

// Renames the file to the first free ".corrupt-<n>" name.
std::expected<void, JobError> move_aside(int folder) {
  for (std::uint32_t n = 1; n <= kCorruptNames; ++n) {
    const std::string aside = std::string(kLegacyFileName) + ".corrupt-" + std::to_string(n);
    struct stat examined {};
    if (::fstatat(folder, aside.c_str(), &examined, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::renameat(folder, std::string(kLegacyFileName).c_str(), folder, aside.c_str()) != 0) {
      return std::unexpected(JobError::Storage);
    }
    return {};
  }
  return std::unexpected(JobError::Storage);
}

}  // namespace legacy_import

std::expected<void, JobError> import_legacy_routines(const store::SqliteStore& store,
                                                     const std::filesystem::path& data_dir,
                                                     contracts::Timestamp now) {
  namespace c = kova::contracts;
  namespace li = legacy_import;
  const os::UniqueFd folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(JobError::Storage);
  const os::UniqueFd file(
      ::openat(folder.get(), std::string(kLegacyFileName).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return {};
    return std::unexpected(JobError::Storage);
  }
  // One byte past the limit tells a file that is too large.
  std::string text(kLegacyFileMaxBytes + 1, '\0');
  std::size_t read = 0;
  while (read < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + read, text.size() - read);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(JobError::Storage);
    }
    if (got == 0) break;
    read += static_cast<std::size_t>(got);
  }
  text.resize(read);
  if (read > kLegacyFileMaxBytes) return li::move_aside(folder.get());
  auto parsed = routines::legacy_routines_from_text(text);
  if (!parsed || !li::file_acceptable(*parsed, now)) return li::move_aside(folder.get());

  for (const routines::SavedRoutine& routine : parsed->routines) {
    const c::Uuid seed = li::import_seed(*routine_id_from_text(routine.id));
    auto existing = store.knowledge_note(c::Uuid::new_v5(seed, "routine"));
    if (!existing) return std::unexpected(JobError::Storage);
    if (*existing && !(*existing)->removed_at) continue;
    auto stored =
        store_routine(store, SaveRequest{.expected_revision = std::nullopt,
                                         .name = routine.name,
                                         .steps = routine.steps,
                                         .submitted_at = c::format_timestamp(
                                             routine.created_at, c::TimestampForm::Millis),
                                         .routine_id = std::nullopt,
                                         .intent_id = seed});
    if (!stored) return std::unexpected(stored.error());
  }
  return {};
}

}  // namespace kova::place_routines::routine_store
