// The file discovery index: scopes the user let the assistant look into and
// what the last walk of each found there. The node's discovery lane
// registers a scope (a new revision), walks it while `authorized` answers
// true for that revision, and publishes the entries:
//
//   std::uint64_t revision = TRY(scope::register_scope(db, "/home/u/docs", true));
//   ... walk, asking scope::authorized(db, path, revision) before each folder ...
//   bool stored = TRY(publish::publish(db, publication, entries));
//
// Every function takes the store's one connection; the caller holds the
// store's connection lock for the whole call. Writes open their own
// transaction and retry a busy or locked database (four attempts, 25 ms
// apart); reads run outside any explicit transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/discovery.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::files_storage {

using sql::Connection;
using sql::StoreFailure;

enum class EntryKind : std::uint8_t { File = 1, Folder = 2 };

inline constexpr std::size_t kMaxActiveScopes = 32;
inline constexpr std::size_t kMaxEntries = 100'000;
inline constexpr std::size_t kMaxBodyBytes = 65'536;
inline constexpr std::size_t kMaxPublicationBodyBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kPageSize = 50;

// One finished walk of a scope.
struct DiscoveryPublication {
  std::string path;            // the scope
  std::uint64_t revision = 0;  // what register_scope gave for this walk
  std::int64_t indexed_at_ms = 0;
  std::uint64_t entries = 0;  // found by the walk; the stored count is the entries passed
  std::uint64_t skipped = 0;
  bool content = false;  // the walk extracted text
  bool incomplete = false;
};

// One file or folder the walk found.
struct DiscoveryEntry {
  std::string path;
  std::string name;
  std::string body;  // extracted text; empty when none
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;
  bool truncated = false;
  EntryKind kind = EntryKind::File;
  friend bool operator==(const DiscoveryEntry&, const DiscoveryEntry&) = default;
};

// An active scope as stored.
struct DiscoveryScope {
  std::string path;
  bool content = false;
  std::uint64_t revision = 0;
  std::int64_t indexed_at_ms = 0;
  std::uint64_t entries = 0;
  bool incomplete = false;
  std::uint64_t skipped = 0;
  friend bool operator==(const DiscoveryScope&, const DiscoveryScope&) = default;
};

// An indexed entry as a path lookup or a search finds it.
struct DiscoveryHit {
  std::string path;
  std::string name;
  EntryKind kind = EntryKind::File;
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;
  std::string excerpt;  // empty in a path lookup
  bool truncated = false;
  std::string scope;           // the scope the row belongs to
  std::uint64_t revision = 0;  // that scope's current revision
  friend bool operator==(const DiscoveryHit&, const DiscoveryHit&) = default;
};

namespace scope {

// Registers `path` (already resolved, 1 to 4096 bytes) for a new walk and
// gives its new revision: 1 for a new path, one more than the stored one
// otherwise. A 33rd active scope is Unavailable; an active scope can always
// register again. Without content, entries left from an earlier walk lose
// their text at once.
[[nodiscard]] std::expected<std::uint64_t, StoreFailure> register_scope(Connection& db,
                                                                        std::string_view path,
                                                                        bool content);
// Deactivates the scope (its revision moves on) and drops its entries.
// A path never registered changes nothing.
[[nodiscard]] std::expected<void, StoreFailure> revoke(Connection& db, std::string_view path);
// The active scopes in binary order of their paths, at most 32.
[[nodiscard]] std::expected<std::vector<DiscoveryScope>, StoreFailure> scopes(Connection& db);
// The entry of exactly `path` in the innermost active scope that holds it.
[[nodiscard]] std::expected<std::optional<DiscoveryHit>, StoreFailure> path(Connection& db,
                                                                           std::string_view path);
// True when the scope `path` is active at `revision`.
[[nodiscard]] std::expected<bool, StoreFailure> authorized(Connection& db, std::string_view path,
                                                           std::uint64_t revision);

}  // namespace scope

namespace publish {

// Validates the publication (limits, every entry within the scope, no text
// in a scope without content; Invalid before any statement) and replaces the
// scope's entries. False, with nothing written, when the scope no longer
// stands at the publication's revision with its content flag.
[[nodiscard]] std::expected<bool, StoreFailure> publish(Connection& db,
                                                        const DiscoveryPublication& publication,
                                                        std::span<const DiscoveryEntry> entries);
// The write of publish, without its validation.
[[nodiscard]] std::expected<bool, StoreFailure> replace_entries(
    Connection& db, const DiscoveryPublication& publication,
    std::span<const DiscoveryEntry> entries);

// True when `path` is `scope` or lies below it, component by component.
[[nodiscard]] bool within_scope(std::string_view path, std::string_view scope) noexcept;

}  // namespace publish

namespace search {

// One page of a search.
struct DiscoveryPage {
  std::vector<DiscoveryHit> hits;  // at most 50
  std::optional<contracts::discovery::DiscoveryCursor> next;
  bool incomplete = false;  // some active scope has not finished a complete walk
};

// Searches the index: `query.text` in names (and, with include_body, in the
// text of scopes indexed with content), its filters, one of four orders and
// keyset paging from `query.cursor`. `query.folder` names an exact scope;
// `within`, when given, keeps entries that are that path or lie below it.
[[nodiscard]] std::expected<DiscoveryPage, StoreFailure> search_within(
    Connection& db, const contracts::discovery::Query& query,
    std::optional<std::string_view> within);

}  // namespace search

}  // namespace kova::files_storage
