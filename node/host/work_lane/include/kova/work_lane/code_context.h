// The code and documents of a work item's project in a thinking step's
// snapshot: short excerpts of the code files among the project's pinned
// materials (and of those the discovery index finds inside a pinned
// folder for the query), each read through the user's discovery grant and
// bound to it, and an omission for each file that could not be read.
//
//   auto context = code_context::gather(store, {work.id, work.revision, project}, query,
//                                       deadline, cancel);
//   auto excerpt = code_context::code_context_window(store, work_context, path, 0, 384, query);
//
// Only files the index holds inside a scope that shares its content are
// read; the grant is checked before and after the read, so that a folder
// the user stopped sharing meanwhile yields no text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/cortex.h"
#include "kova/contracts/ids.h"
#include "kova/files_storage/discovery.h"
#include "kova/store/sqlite_store.h"

namespace kova::work_lane::code_context {

inline constexpr std::size_t kMostPaths = 32;
inline constexpr std::size_t kMostWords = 3;
inline constexpr std::size_t kMostHitsPerSearch = 16;
inline constexpr std::size_t kMostExcerpts = 8;
inline constexpr std::uint64_t kMostExcerptBytes = 384;

// The work item an excerpt is read for.
struct WorkContext {
  contracts::WorkId work_id;
  std::uint64_t revision = 0;
  std::optional<contracts::Uuid> project;
};

// Why an excerpt could not be read.
enum class ExcerptFailure : std::uint8_t {
  NotText = 0,     // not UTF-8, a start outside the file or inside a character, no work text
  Unreadable = 1,  // the index or the file could not be read
  NotAllowed = 2,  // not a code file, a bound out of range, not indexed, no grant
  Empty = 3,       // nothing to show
};

struct ProjectContext {
  std::vector<contracts::cortex::Entity> entities;
  std::vector<contracts::cortex::Omission> omissions;
  friend bool operator==(const ProjectContext&, const ProjectContext&) = default;
};

// A normal file name whose extension (after the last ".", case kept) is
// one of c h rs ts js py go kt cs md tsx jsx cpp java toml swift.
[[nodiscard]] bool is_code_file(std::string_view path) noexcept;

// The first three runs of letters, digits and "_" of at least 3 bytes,
// each cut to 128 characters; case kept.
[[nodiscard]] std::vector<std::string> query_words(std::string_view query);

// The position of the first hit from `from` on whose path is a code file;
// none when no later hit is.
[[nodiscard]] std::optional<std::size_t> first_source_file(
    std::span<const files_storage::DiscoveryHit> hits, std::size_t from) noexcept;

// The omission key of a path: "code:" and the hexadecimal SHA-256 of it.
[[nodiscard]] std::string omission_key(std::string_view path);

// The grant the indexed entry is read under: its scope root and a digest
// binding the work item, the project's material holding the path, the
// scope's revision and the path.
[[nodiscard]] std::expected<contracts::cortex::Authority, ExcerptFailure> discovery_authority(
    const store::SqliteStore& store, const WorkContext& work,
    const files_storage::DiscoveryHit& entry);

// At most `most` bytes (1 to 384) of the code file from `start`, or from
// the first line holding one of the anchor's first words (0 when none
// does); the window in bytes, the digest of the whole file.
[[nodiscard]] std::expected<contracts::cortex::Entity, ExcerptFailure> code_context_window(
    const store::SqliteStore& store, const WorkContext& work, std::string_view path,
    std::uint64_t start, std::uint64_t most, std::optional<std::string_view> anchor);

// The excerpts of the project's code for `query`: Scope when the materials
// or the scopes cannot be read, Stale when an index search fails, Budget
// past the deadline or on cancel. A work item without a project has none.
[[nodiscard]] std::expected<ProjectContext, contracts::cortex::RefusalReason> gather(
    const store::SqliteStore& store, const WorkContext& work, std::string_view query,
    std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& cancel);

}  // namespace kova::work_lane::code_context
