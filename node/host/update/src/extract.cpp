#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "kova/os/file.h"
#include "kova/update/swap.h"

namespace kova::update {
namespace {

struct ArchiveCloser {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};

// The components of an entry's path: the top-level name first, then the
// plain names below it. None when the path starts with "." or "/", climbs
// with "..", or has no top-level name.
std::optional<std::vector<std::string>> entry_components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (parts.empty()) return std::nullopt;
      continue;
    }
    parts.emplace_back(part);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

bool write_entry_data(archive* reader, archive_entry* entry, const std::filesystem::path& target) {
  const mode_t mode = archive_entry_perm(entry) & 0777;
  os::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.valid()) return false;
  (void)::fchmod(fd.get(), mode);
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return false;
    if (::lseek(fd.get(), offset, SEEK_SET) < 0) return false;
    if (!os::write_all(fd.get(), std::string_view(static_cast<const char*>(block), size))) {
      return false;
    }
  }
  // A file that ends in a hole gets its full length.
  if (archive_entry_size_is_set(entry) != 0 &&
      ::ftruncate(fd.get(), archive_entry_size(entry)) != 0) {
    return false;
  }
  if (archive_entry_mtime_is_set(entry) != 0) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
    (void)::futimens(fd.get(), times);
  }
  return true;
}

bool unpack(archive* reader, const std::filesystem::path& staging) {
  std::optional<std::string> top;
  std::size_t processed = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status != ARCHIVE_OK) return false;
    if (processed >= kMaxArchiveEntries) return false;
    ++processed;
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR)) {
      return false;
    }
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) return false;
    auto parts = entry_components(name);
    if (!parts) return false;
    if (!top) top = parts->front();
    if (*top != parts->front()) return false;
    std::filesystem::path target = staging;
    for (std::size_t i = 1; i < parts->size(); ++i) target /= (*parts)[i];
    std::error_code error;
    if (type == AE_IFDIR) {
      std::filesystem::create_directories(target, error);
      if (error) return false;
      continue;
    }
    if (parts->size() < 2) return false;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) return false;
    if (!write_entry_data(reader, entry, target)) return false;
  }
}

}  // namespace

bool extract_install_dir(const std::filesystem::path& archive_path,
                         const std::filesystem::path& staging) {
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) return false;
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    return false;
  }
  if (unpack(reader.get(), staging)) return true;
  std::error_code ignored;
  std::filesystem::remove_all(staging, ignored);
  return false;
}

}  // namespace kova::update
