// The owner record "kova.activation.owner.json": where the daemon that owns a
// data folder listens for activation requests.
//
// Written as compact JSON with the keys in this order:
//   {"version":1,"port":40213,"nonce":"0123456789abcdef0123456789abcdef"}
// The reader also takes the three values as an array in the same order,
// skips members it does not know, allows white space around values, reads
// at most 127 nested levels (the JSON reader's limit) and refuses anything
// after the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::node_runtime {

inline constexpr std::string_view kOwnerRecordFileName = "kova.activation.owner.json";
// Larger files are refused unread.
inline constexpr std::size_t kOwnerRecordMaxBytes = 512;

struct OwnerRecord {
  std::uint8_t version = 1;
  std::uint16_t port = 0;
  std::string nonce;  // 32 lower-case hexadecimal digits when usable

  // Version 1, a port that is not 0 and a nonce of exactly 32 digits 0-9, a-f.
  [[nodiscard]] bool usable() const noexcept;

  friend bool operator==(const OwnerRecord&, const OwnerRecord&) = default;
};

// The compact object form.
[[nodiscard]] std::string write_owner_record_json(const OwnerRecord& record);

// The record read from the object or array form; none when the text is not
// such a record (usable or not: see OwnerRecord::usable).
[[nodiscard]] std::optional<OwnerRecord> read_owner_record_json(std::string_view text);

}  // namespace kova::node_runtime
