// What the work lane reads to plan a work item's next step: the item with
// its project's name, bounded excerpts of the records it refers to, its
// recent events with every correction, and the cache beside them (the
// item's latent, material windows and search, the training consent).
// Every function runs on the store's connection under the store's lock and
// writes nothing but the cached latent; none opens a transaction.
//
//   auto choice = TRY(context::work_choice(db, work_id));       // none: no item
//   auto material = TRY(context::resolve_reference(db, work, ref, now, 0, 384));
//   auto found = TRY(context::cache::search_work_materials(db, work_id, "отпуск", 16, now));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/cortex.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/work.h"
#include "kova/work_storage/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::work_storage::context {

struct WorkChoice {
  contracts::work::Work work;
  std::optional<std::string> project_name;
  friend bool operator==(const WorkChoice&, const WorkChoice&) = default;
};

// One window of a referenced record's text with where it came from.
struct WorkMaterial {
  contracts::cortex::Source source;
  std::string text;
  friend bool operator==(const WorkMaterial&, const WorkMaterial&) = default;
};

// Longest window a caller may ask for, and longest record text windowed.
inline constexpr std::uint64_t kMaxWindowBytes = 16384;
inline constexpr std::uint64_t kMaxMaterialBytes = 524288;
// How long a material's excerpt counts as observed.
inline constexpr std::int64_t kMaterialSeconds = 30;
// At most this many events make a planning context.
inline constexpr std::size_t kMaxContextEvents = 128;

// The item with the name of the project its goal names; none without a
// head. Corrupt for a project name that is not a work text.
[[nodiscard]] std::expected<std::optional<WorkChoice>, StorageError> work_choice(
    sql::Connection& db, const contracts::WorkId& work_id);

// Bytes `offset`..`offset + length` of the record's text (the end moved
// back to a character boundary) under a source whose key is the
// reference's JSON text, with "@offset" when the offset is not 0, and whose
// digest covers the whole text. None for a record that is gone (a removed
// task or note included), belongs to another project than the item, holds
// more than 524288 bytes, or an offset at or past the end or inside a
// character. Invalid for a length outside 1..16384 (before any statement)
// or an excerpt that is not a work text.
[[nodiscard]] std::expected<std::optional<WorkMaterial>, StorageError> resolve_reference(
    sql::Connection& db, const contracts::work::Work& work,
    const contracts::work::WorkRef& reference, contracts::Timestamp observed_at,
    std::uint64_t offset, std::uint64_t length);

// The item's last eight events up to `through`, with every correction at or
// below it, in ascending sequence; none when that is more than 128 events.
// NotFound without a head; Corrupt for an event that does not decode, is
// invalid, belongs to another item or names a revision above the head.
[[nodiscard]] std::expected<std::optional<std::vector<contracts::work::Event>>, StorageError>
work_context_events(sql::Connection& db, const contracts::WorkId& work_id, std::uint64_t through);

namespace cache {

// A latent is exactly this many bytes: 16384 finite little-endian floats.
inline constexpr std::size_t kLatentBytes = 65536;

// The latent stored for exactly (revision, sequence, binding) while the
// head is still at that revision and has not fallen below that sequence.
// Invalid for a binding that is not 64 lower-case hexadecimal digits.
[[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, StorageError>
read_work_latent(sql::Connection& db, const contracts::WorkId& work_id, std::uint64_t revision,
                 std::uint64_t sequence, std::string_view binding);

// Stores the item's latent when its head is at (revision, sequence): true
// when stored, false (nothing written) when the head is elsewhere. Invalid
// for a malformed binding or a latent that is not 65536 bytes of finite
// values.
[[nodiscard]] std::expected<bool, StorageError> cache_work_latent(
    sql::Connection& db, const contracts::WorkId& work_id, std::uint64_t revision,
    std::uint64_t sequence, std::string_view binding, std::span<const std::uint8_t> latent);

// resolve_reference for the stored item; NotFound without one.
[[nodiscard]] std::expected<std::optional<WorkMaterial>, StorageError> work_material_window(
    sql::Connection& db, const contracts::WorkId& work_id,
    const contracts::work::WorkRef& reference, contracts::Timestamp now, std::uint64_t offset,
    std::uint64_t length);

// Up to `limit` (1..64) windows of 384 bytes: the item's project, its
// links, its newest 32 processes and 16 operations, then the full-text
// matches of the query's first 16 words among the materials of the item's
// project (or of none); each record once, those that resolve to nothing
// skipped. Invalid for a query over 4096 bytes or a limit out of range;
// NotFound without the item.
[[nodiscard]] std::expected<std::vector<WorkMaterial>, StorageError> search_work_materials(
    sql::Connection& db, const contracts::WorkId& work_id, std::string_view query,
    std::uint32_t limit, contracts::Timestamp now);

// Whether the item whose identifier's SHA-256 is `binding` has training
// consent on in its head and in every stored version from `since` on.
// False for a malformed binding or `since` 0.
[[nodiscard]] std::expected<bool, StorageError> work_training_consent_current(
    sql::Connection& db, std::string_view binding, std::uint64_t since);

// The full-text expression of a query: its first 16 runs of letters and
// numbers, each in double quotes, joined by " OR "; empty when none.
[[nodiscard]] std::string material_match(std::string_view query);

}  // namespace cache

}  // namespace kova::work_storage::context
