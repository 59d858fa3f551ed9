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

#include "kova/base/shared_library.h"
#include "kova/os/file.h"
#include "kova/update/swap.h"

namespace kova::update {
namespace {

// libarchive, loaded the first time a package is unpacked rather than at
// every start of the program: it and the libraries it alone brings cost each
// start of kovad about 0.7 ms of the dynamic loader's work, for an update
// that comes seldom. The functions by their names without the "archive_" in
// front.
// clang-format off
#define KOVA_ARCHIVE_FUNCTIONS(X) \
  X(read_new) \
  X(read_free) \
  X(read_support_format_tar) \
  X(read_support_format_gnutar) \
  X(read_open_filename) \
  X(read_next_header) \
  X(read_data_block) \
  X(entry_filetype) \
  X(entry_hardlink) \
  X(entry_pathname) \
  X(entry_perm) \
  X(entry_size) \
  X(entry_size_is_set) \
  X(entry_mtime) \
  X(entry_mtime_is_set) \
  X(entry_mtime_nsec)
// clang-format on

struct Archives {
#define KOVA_ARCHIVE_FIELD(name) decltype(&::archive_##name) name;
  KOVA_ARCHIVE_FUNCTIONS(KOVA_ARCHIVE_FIELD)
#undef KOVA_ARCHIVE_FIELD
};

// The library the build links its headers against (libarchive-dev's).
constexpr const char* kArchiveLibrary = "libarchive.so.13";

std::optional<Archives> load_archives() {
  return KOVA_LOAD_FUNCTION_TABLE(Archives, kArchiveLibrary, base::SharedLibrary::Binding::Lazy,
                                  "archive_", KOVA_ARCHIVE_FUNCTIONS);
}

// Loaded once; the library stays for the life of the process. Null when it
// or one of its functions cannot be had: no package is unpacked then.
const Archives* archives() {
  static const std::optional<Archives> loaded = load_archives();
  return loaded ? &*loaded : nullptr;
}

struct ArchiveCloser {
  decltype(&::archive_read_free) free;
  void operator()(archive* a) const noexcept { free(a); }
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

bool write_entry_data(const Archives& lib, archive* reader, archive_entry* entry,
                      const std::filesystem::path& target) {
  const mode_t mode = lib.entry_perm(entry) & 0777;
  os::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.valid()) return false;
  (void)::fchmod(fd.get(), mode);
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = lib.read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return false;
    if (::lseek(fd.get(), offset, SEEK_SET) < 0) return false;
    if (!os::write_all(fd.get(), std::string_view(static_cast<const char*>(block), size))) {
      return false;
    }
  }
  // A file that ends in a hole gets its full length.
  if (lib.entry_size_is_set(entry) != 0 && ::ftruncate(fd.get(), lib.entry_size(entry)) != 0) {
    return false;
  }
  if (lib.entry_mtime_is_set(entry) != 0) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {lib.entry_mtime(entry), lib.entry_mtime_nsec(entry)}};
    (void)::futimens(fd.get(), times);
  }
  return true;
}

bool unpack(const Archives& lib, archive* reader, const std::filesystem::path& staging) {
  std::optional<std::string> top;
  std::size_t processed = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = lib.read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status != ARCHIVE_OK) return false;
    if (processed >= kMaxArchiveEntries) return false;
    ++processed;
    const mode_t type = lib.entry_filetype(entry);
    if (lib.entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR)) {
      return false;
    }
    const char* name = lib.entry_pathname(entry);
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
    if (!write_entry_data(lib, reader, entry, target)) return false;
  }
}

}  // namespace

bool extract_install_dir(const std::filesystem::path& archive_path,
                         const std::filesystem::path& staging) {
  const Archives* lib = archives();
  if (lib == nullptr) return false;
  std::unique_ptr<archive, ArchiveCloser> reader(lib->read_new(), ArchiveCloser{lib->read_free});
  if (!reader) return false;
  lib->read_support_format_tar(reader.get());
  lib->read_support_format_gnutar(reader.get());
  if (lib->read_open_filename(reader.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    return false;
  }
  if (unpack(*lib, reader.get(), staging)) return true;
  std::error_code ignored;
  std::filesystem::remove_all(staging, ignored);
  return false;
}

}  // namespace kova::update
