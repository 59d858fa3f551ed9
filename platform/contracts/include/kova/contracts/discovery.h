// The query of the local file discovery: what to look for, in what order,
// and where the next page starts. The search itself (matching, ordering,
// paging, refusing a cursor of another order) belongs to the file storage;
// this module fixes the query's form and its validity rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kova::contracts::discovery {

// relevance, modified (newest first), name (case-insensitive), size (largest first).
enum class DiscoveryOrder : std::uint8_t { Relevance, Modified, Name, Size };
enum class DiscoveryKind : std::uint8_t { Any, File, Folder };

struct ModifiedCursor {
  std::string path;
  std::int64_t modified_ms;
  friend bool operator==(const ModifiedCursor&, const ModifiedCursor&) = default;
};
struct SizeCursor {
  std::string path;
  std::uint64_t size;
  friend bool operator==(const SizeCursor&, const SizeCursor&) = default;
};
struct NameCursor {
  std::string name;
  std::string path;
  friend bool operator==(const NameCursor&, const NameCursor&) = default;
};
struct RelevanceCursor {
  std::string path;
  std::int64_t modified_ms;
  std::uint8_t rank;  // 0 to 3
  friend bool operator==(const RelevanceCursor&, const RelevanceCursor&) = default;
};

// Where the next page starts; each variant belongs to one order.
struct DiscoveryCursor {
  std::variant<ModifiedCursor, SizeCursor, NameCursor, RelevanceCursor> value;
  friend bool operator==(const DiscoveryCursor&, const DiscoveryCursor&) = default;
};

inline constexpr std::size_t kMaxTextBytes = 1024;
inline constexpr std::size_t kMaxExtensionBytes = 32;
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::uint8_t kMaxRank = 3;

struct Query {
  std::optional<std::int64_t> modified_from;  // milliseconds since the epoch
  std::optional<std::int64_t> modified_to;
  std::optional<std::uint64_t> min_size;  // bytes
  std::optional<std::uint64_t> max_size;
  std::string text;
  std::optional<std::string> extension;
  std::optional<std::string> folder;
  std::optional<DiscoveryCursor> cursor;
  bool include_body;  // match the indexed body text too, not names only
  DiscoveryOrder order;
  DiscoveryKind kind;

  // Text at most 1024 bytes; cursor paths and name at most 4096 bytes and a
  // rank at most 3; modified_from < modified_to and min_size <= max_size
  // when both are given; an extension of at most 32 bytes of letters and
  // digits (Unicode's alphabetic and numeric characters; empty allowed); a
  // folder of at most 4096 bytes.
  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const Query&, const Query&) = default;
};

}  // namespace kova::contracts::discovery
