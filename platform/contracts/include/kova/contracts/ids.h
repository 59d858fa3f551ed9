// Identifiers: 128-bit UUIDs written as canonical text.
//
// The only accepted text of an identifier is its canonical form: 36
// characters, lower-case hexadecimal in groups of 8-4-4-4-12 joined by "-".
// An identity is an identifier that must not be the nil UUID.
//
//   auto id = kova::contracts::de_identity("01234567-89ab-cdef-0123-456789abcdef");
//   if (!id) log(message(id.error()));   // "invalid canonical UUID" / "nil identity"
#pragma once

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kova/base/sha.h"

namespace kova::contracts {

namespace automation_agents {
enum class DraftKind : std::uint8_t;
}

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID (all 128 bits zero).
  constexpr Uuid() noexcept = default;
  constexpr explicit Uuid(const Bytes& bytes) noexcept : bytes_(bytes) {}

  // A random version-4 UUID from the system entropy source.
  [[nodiscard]] static Uuid new_v4() noexcept;
  // The version-5 (SHA-1, name-based) UUID of `name` in `namespace_id`.
  [[nodiscard]] static Uuid new_v5(const Uuid& namespace_id, std::string_view name) noexcept;
  // A version-8 UUID made of the first 16 bytes of a SHA-256 digest.
  [[nodiscard]] static Uuid v8_from_digest(const base::Sha256Digest& digest) noexcept;
  // The UUID whose canonical text is exactly `text`; none for any other text.
  [[nodiscard]] static std::optional<Uuid> parse_canonical(std::string_view text) noexcept;

  [[nodiscard]] constexpr const Bytes& bytes() const noexcept { return bytes_; }
  [[nodiscard]] constexpr bool is_nil() const noexcept { return bytes_ == Bytes{}; }
  // The version nibble (the high four bits of byte 6).
  [[nodiscard]] constexpr unsigned version() const noexcept { return bytes_[6] >> 4; }

  // The 36 canonical characters.
  [[nodiscard]] std::string to_string() const;
  void append_to(std::string& out) const;

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

// The failures of reading an identifier field.
enum class UuidReadError : std::uint8_t {
  NotCanonical,  // "invalid canonical UUID"
  Nil,           // "nil identity"
};

[[nodiscard]] std::string_view message(UuidReadError error) noexcept;

// Reads an identifier field: canonical text only.
[[nodiscard]] std::expected<Uuid, UuidReadError> de_canonical_uuid(std::string_view text) noexcept;
// Reads an identity field: canonical text of a UUID that is not nil.
[[nodiscard]] std::expected<Uuid, UuidReadError> de_identity(std::string_view text) noexcept;

// A typed identifier: one UUID compared, ordered and hashed by value and
// displayed in canonical form. Each newtype is its own type:
//   struct TaskId : Identifier<TaskId> { using Identifier::Identifier; };
template <class Derived>
class Identifier {
 public:
  constexpr Identifier() noexcept = default;
  constexpr explicit Identifier(const Uuid& value) noexcept : value_(value) {}

  [[nodiscard]] constexpr const Uuid& uuid() const noexcept { return value_; }
  [[nodiscard]] std::string to_string() const { return value_.to_string(); }

  friend constexpr bool operator==(const Derived& a, const Derived& b) noexcept {
    return a.value_ == b.value_;
  }
  friend constexpr auto operator<=>(const Derived& a, const Derived& b) noexcept {
    return a.value_ <=> b.value_;
  }

 private:
  Uuid value_{};
};

struct TerminalSessionId : Identifier<TerminalSessionId> {
  using Identifier::Identifier;
};
struct TaskId : Identifier<TaskId> {
  using Identifier::Identifier;
};
struct WorkId : Identifier<WorkId> {
  using Identifier::Identifier;
};
struct DraftId : Identifier<DraftId> {
  using Identifier::Identifier;

  // The draft identifier an intent yields: the first 16 bytes of the SHA-256
  // of the framed fields "kova.automation-agents.draft-id.v1", the kind word
  // and the intent's canonical text, as a version-8 UUID. A resent intent
  // names the same draft.
  [[nodiscard]] static DraftId from_intent_id(automation_agents::DraftKind kind,
                                              const Uuid& intent_id) noexcept;
};
struct PersonId : Identifier<PersonId> {
  using Identifier::Identifier;
};
struct MeetingSessionId : Identifier<MeetingSessionId> {
  using Identifier::Identifier;
};
struct CommunicationDraftId : Identifier<CommunicationDraftId> {
  using Identifier::Identifier;
};
struct ConsentAttestationId : Identifier<ConsentAttestationId> {
  using Identifier::Identifier;
};

}  // namespace kova::contracts

template <>
struct std::hash<kova::contracts::Uuid> {
  std::size_t operator()(const kova::contracts::Uuid& id) const noexcept;
};

template <class T>
requires std::derived_from<T, kova::contracts::Identifier<T>>
struct std::hash<T> {
  std::size_t operator()(const T& id) const noexcept {
    return std::hash<kova::contracts::Uuid>{}(id.uuid());
  }
};
