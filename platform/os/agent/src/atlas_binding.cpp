/*
 * Ties a run to one state of the file .kova/atlas.json by the SHA-256 of its bytes. The snapshot
 * reader gives path and digest, and the binding hands out the digest alone. A context query
 * compares that digest with the selected one before and after running the program found on "PATH",
 * so its answer is used only when both readings agree. Failures come back as nothing, without a
 * reason.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kova/base/unicode.h"
#include "kova/files_native/fingerprint.h"
#include "kova/os/agent/atlas.h"
#include "kova/os/agent/workspace.h"
#include "kova/os/file.h"
#include "kova/os/git/runner.h"
#include "kova/os/process.h"

namespace kova::os::agent {
namespace {

// The first regular file "atlas" in an absolute folder of "PATH".
std::optional<std::string> find_atlas_program() {
  return os::find_on_path("atlas", /*absolute_only=*/true);
}

}  // namespace

std::optional<AtlasSnapshot> read_atlas_snapshot(const std::filesystem::path& repository) {
  std::filesystem::path path = repository / ".kova" / "atlas.json";
  if (!files_native::fingerprint::check_path_components(path.string(), false)) return std::nullopt;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > kAtlasFileMaxBytes) {
    return std::nullopt;
  }
  // One byte more than the reported size lets the end be seen without growing: for 100 bytes the
  // first read can fill 100 of 101, and the next returns 0. It also keeps the buffer from being
  // empty, so doubling it makes progress.
  std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // The file may have grown since fstat. The buffer stops at the limit plus one byte, so a
      // full buffer of that size proves the file too long.
      if (bytes.size() > kAtlasFileMaxBytes) return std::nullopt;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kAtlasFileMaxBytes + 1));
    }
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kAtlasFileMaxBytes) return std::nullopt;
  bytes.resize(filled);
  return AtlasSnapshot{.path = std::move(path), .digest = sha256_hex(bytes)};
}

namespace owned::atlas {

std::optional<std::string> binding(const std::filesystem::path& repository) {
  auto snapshot = read_atlas_snapshot(repository);
  if (!snapshot) return std::nullopt;
  return std::move(snapshot->digest);
}

}  // namespace owned::atlas

std::optional<std::string> atlas_context(const std::filesystem::path& repository,
                                         const std::filesystem::path& root,
                                         std::string_view selected, std::string_view query) {
  if (query.size() > kAtlasQueryMaxBytes || base::unicode::is_blank(query)) return std::nullopt;
  const auto snapshot = read_atlas_snapshot(repository);
  if (!snapshot || snapshot->digest != selected) return std::nullopt;
  const auto program = find_atlas_program();
  if (!program) return std::nullopt;
  const auto capsule = git::run_bounded(
      {.program = *program,
       .directory = root.string(),
       .args = {"capsule", snapshot->path.string(), root.string(), std::string(query), "24000"},
       .environment = {}},
      kAtlasCapsuleLimit);
  if (!capsule || capsule->truncated || capsule->text.size() > kAtlasCapsuleMaxBytes) {
    return std::nullopt;
  }
  // The program got the path, not the bytes hashed above, so a file replaced during its run must
  // void the answer.
  if (owned::atlas::binding(repository) != std::optional<std::string>(selected)) {
    return std::nullopt;
  }
  return atlas_observation(root, snapshot->digest, capsule->text);
}

}  // namespace kova::os::agent
