// Context grants and observations: before anything read from the screen, a
// web search or a social account is passed on, a grant must allow one
// consumer to read one kind of data from one source, for one purpose,
// towards one destination, up to a number of bytes, for a short time. Each
// reading under a grant becomes an observation: a digest and a freshness
// window of what was read, tied to the grant and its revision.
//
//   auto grant = ContextGrant::try_new(id, consumer, source, DataKind::VisibleText,
//                                      ContextPurpose::ReadSummary,
//                                      ContextDestination::LocalOnly, 4096, now, now + 600 s);
//   auto seen = Observation::try_new_with_method(obs_id, *grant, now, false,
//                                                ReadingMethod::WindowText, payload);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/social.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/web_context.h"

namespace kova::contracts::context {

enum class DataKind : std::uint8_t { VisibleText, ScreenReading, SocialStatistics, SocialComments };
enum class ContextPurpose : std::uint8_t { ReadSummary, DraftReply };
enum class ContextDestination : std::uint8_t { LocalOnly, Cloud };
enum class ReadingMethod : std::uint8_t { WindowText, DocumentOcr, ScreenVision, SocialApi };

// The names the store keeps in its text columns ("visibleText", ...), and
// the value of a name (none for any other text).
[[nodiscard]] std::string_view name(DataKind kind) noexcept;
[[nodiscard]] std::string_view name(ContextPurpose purpose) noexcept;
[[nodiscard]] std::string_view name(ContextDestination destination) noexcept;
[[nodiscard]] std::string_view name(ReadingMethod method) noexcept;
[[nodiscard]] std::optional<DataKind> data_kind_from_name(std::string_view text) noexcept;
[[nodiscard]] std::optional<ContextPurpose> purpose_from_name(std::string_view text) noexcept;
[[nodiscard]] std::optional<ContextDestination> destination_from_name(
    std::string_view text) noexcept;
[[nodiscard]] std::optional<ReadingMethod> reading_method_from_name(std::string_view text) noexcept;

struct WorkflowStep {
  Uuid run_id;
  std::uint8_t step;  // the step's ordinal in the run
  friend bool operator==(const WorkflowStep&, const WorkflowStep&) = default;
};
struct Interactive {
  Uuid session_id;
  friend bool operator==(const Interactive&, const Interactive&) = default;
};

// Who reads: {"kind": "workflowStep", "run_id", "step"} or
// {"kind": "interactive", "session_id"}.
struct ContextConsumer {
  std::variant<WorkflowStep, Interactive> value;
  friend bool operator==(const ContextConsumer&, const ContextConsumer&) = default;
};

struct WebSearch {
  web_context::WebQuery web_query;
  friend bool operator==(const WebSearch&, const WebSearch&) = default;
};

struct SocialSource {
  social::Account social_account;
  std::string resource;  // the channel, post or video read
  Uuid connection_revision;
  friend bool operator==(const SocialSource&, const SocialSource&) = default;
};

// Where the data is read: a native window, a web search or a social account.
// Written as the variant's own object, without a tag.
struct ObservationSource {
  std::variant<machine::WindowRef, WebSearch, SocialSource> value;
  friend bool operator==(const ObservationSource&, const ObservationSource&) = default;
};

inline constexpr std::uint32_t kMaxByteLimit = 65536;
inline constexpr std::int64_t kGrantLifetimeSeconds = 600;
// Only a workflow step reading social statistics from a social source to
// summarise them locally.
inline constexpr std::int64_t kScheduledSocialGrantLifetimeSeconds = 3660;

enum class ContextGrantError : std::uint8_t {
  OutOfBounds,  // byte limit or lifetime
  NotOrdered,   // issuedAt not before expiresAt
};

class ContextGrant {
 public:
  // A new grant: revision 1, not revoked. The byte limit must be 1 to 65536,
  // issued_at strictly before expires_at, and the lifetime at most 600 s
  // (3660 s for a workflow step summarising social statistics from a social
  // source locally), measured exactly, fractions of a second included.
  [[nodiscard]] static std::expected<ContextGrant, ContextGrantError> try_new(
      Uuid grant_id, ContextConsumer consumer, ObservationSource source, DataKind data_kind,
      ContextPurpose purpose, ContextDestination destination, std::uint32_t byte_limit,
      Timestamp issued_at, Timestamp expires_at);

  // A grant as a stored row holds it, with its revision and revocation,
  // taken as it stands: the readers of stored rows check their own columns,
  // and a re-issued or revoked grant is compared field by field, not
  // re-validated.
  [[nodiscard]] static ContextGrant from_stored(Uuid grant_id, std::uint32_t revision,
                                                ContextConsumer consumer, ObservationSource source,
                                                DataKind data_kind, ContextPurpose purpose,
                                                ContextDestination destination,
                                                std::uint32_t byte_limit, Timestamp issued_at,
                                                Timestamp expires_at,
                                                std::optional<Timestamp> revoked_at);

  [[nodiscard]] const Uuid& grant_id() const noexcept { return grant_id_; }
  [[nodiscard]] std::uint32_t revision() const noexcept { return revision_; }
  [[nodiscard]] const ContextConsumer& consumer() const noexcept { return consumer_; }
  [[nodiscard]] const ObservationSource& source() const noexcept { return source_; }
  [[nodiscard]] DataKind data_kind() const noexcept { return data_kind_; }
  [[nodiscard]] ContextPurpose purpose() const noexcept { return purpose_; }
  [[nodiscard]] ContextDestination destination() const noexcept { return destination_; }
  [[nodiscard]] std::uint32_t byte_limit() const noexcept { return byte_limit_; }
  [[nodiscard]] Timestamp issued_at() const noexcept { return issued_at_; }
  [[nodiscard]] Timestamp expires_at() const noexcept { return expires_at_; }
  [[nodiscard]] const std::optional<Timestamp>& revoked_at() const noexcept { return revoked_at_; }
  friend bool operator==(const ContextGrant&, const ContextGrant&) = default;

 private:
  ContextGrant(Uuid grant_id, ContextConsumer consumer, ObservationSource source,
               DataKind data_kind, ContextPurpose purpose, ContextDestination destination,
               std::uint32_t byte_limit, Timestamp issued_at, Timestamp expires_at);

  Uuid grant_id_;
  std::uint32_t revision_;
  ContextConsumer consumer_;
  ObservationSource source_;
  DataKind data_kind_;
  ContextPurpose purpose_;
  ContextDestination destination_;
  std::uint32_t byte_limit_;
  Timestamp issued_at_;
  Timestamp expires_at_;
  std::optional<Timestamp> revoked_at_;
};

using Sha256Bytes = std::array<std::uint8_t, 32>;

// The bytes read; kept in memory, never stored.
struct ObservationPayload {
  std::string bytes;

  // SHA-256 over the length as a 32-bit big-endian integer, then the bytes.
  // REQUIRES: bytes.size() <= 4294967295 (the byte limit keeps it far below).
  [[nodiscard]] Sha256Bytes digest() const noexcept;
  friend bool operator==(const ObservationPayload&, const ObservationPayload&) = default;
};

// What the store keeps of an observation: everything but the payload.
struct ObservationRecord {
  Uuid observation_id;
  Uuid grant_id;
  std::uint32_t grant_revision;
  ObservationSource source;
  Timestamp captured_at;
  Timestamp fresh_until;
  Sha256Bytes digest;
  bool truncated;
  std::optional<Uuid> linked_operation;
  std::optional<Uuid> linked_intent;
  ReadingMethod reading_method;
  friend bool operator==(const ObservationRecord&, const ObservationRecord&) = default;
};

inline constexpr std::int64_t kFreshnessSeconds = 60;

enum class ObservationError : std::uint8_t { Refused };

// One reading under a grant.
class Observation {
 public:
  // The observation, or Refused when the payload exceeds the grant's byte
  // limit or the reading method does not suit the grant's data kind and
  // source. captured_at is cut to whole milliseconds; fresh 60 s from then.
  [[nodiscard]] static std::expected<Observation, ObservationError> try_new_with_method(
      Uuid observation_id, const ContextGrant& grant, Timestamp captured_at, bool truncated,
      ReadingMethod reading_method, ObservationPayload payload);

  // Ties the observation to the operation and intent that used it.
  void link(Uuid operation_id, Uuid intent_id) noexcept;

  [[nodiscard]] const ObservationPayload& payload() const noexcept { return payload_; }
  [[nodiscard]] const ObservationRecord& fields() const noexcept { return record_; }
  // The stored form.
  [[nodiscard]] ObservationRecord record() const { return record_; }
  friend bool operator==(const Observation&, const Observation&) = default;

 private:
  Observation(ObservationPayload payload, ObservationRecord record)
      : payload_(std::move(payload)), record_(std::move(record)) {}
  ObservationPayload payload_;
  ObservationRecord record_;
};

}  // namespace kova::contracts::context
