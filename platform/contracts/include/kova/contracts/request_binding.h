// Request bindings: a 32-byte SHA-256 fingerprint of what an operation was
// asked to do.
//
// The digest runs over an ordered list of byte fields, each preceded by its
// length as a 32-bit big-endian integer; the first field is a versioned
// binding identifier such as "kova.create-task.request-binding.v2". There is
// no separator, field count or trailer: the two fields ("ab", "") feed the
// bytes 00 00 00 02 61 62 00 00 00 00.
//
//   FieldDigest d("kova.web.link.open.request-binding.v1");
//   d.add_uuid(intent_id);
//   d.add_text(url);
//   RequestBinding binding = std::move(d).finish();
//
// The same framing derives identifiers (a version-8 UUID from the digest).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/base/sha.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"

namespace kova::contracts {

class RequestBinding;

// Whose fields a digest frames: a field too long for its length prefix stops
// the process with the text of its builder (stop_text).
enum class FieldBound : std::uint8_t {
  Canonical,               // "canonical request field fits in u32"
  Day,                     // "bounded Day request field"
  KnowledgeMemory,         // "bounded request field fits u32"
  CommunicationsMeetings,  // "bounded request field"
  DraftIdentity,           // "draft identity field fits in u32"
};

[[nodiscard]] std::string_view stop_text(FieldBound bound) noexcept;

// Feeds length-prefixed fields into SHA-256. Each add_* appends one field in
// the canonical byte form of its kind.
class FieldDigest {
 public:
  // Starts the digest with the binding identifier as its first field.
  explicit FieldDigest(std::string_view binding_identifier,
                       FieldBound bound = FieldBound::Canonical) noexcept;

  // Raw bytes: texts as the plan holds them (no escaping, trimming or
  // normalisation), fixed texts, JSON texts and binding texts.
  // REQUIRES: bytes.size() <= 4294967295. Every input reaches here bounded far
  // below that (frames, store values and contract limits), so a longer field
  // is a broken invariant and stops the process.
  void add_text(std::string_view bytes) noexcept;
  // The 36-character canonical text.
  void add_uuid(const Uuid& id) noexcept;
  // Decimal digits without sign or leading zeros.
  void add_unsigned(std::uint64_t value) noexcept;
  // Decimal digits, "-" first when negative.
  void add_signed(std::int64_t value) noexcept;
  // "YYYY-MM-DD".
  void add_date(CivilDate date) noexcept;
  // A time in the given text form (Millis, Nanos or Automatic).
  void add_time(Timestamp instant, TimestampForm form) noexcept;
  // The canonical texts joined by "," without spaces; the empty text for none.
  void add_uuid_list(std::span<const Uuid> ids) noexcept;
  // The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
  void add_text_digest(std::string_view bytes) noexcept;

  [[nodiscard]] base::Sha256Digest finish_digest() && noexcept;
  [[nodiscard]] RequestBinding finish() && noexcept;

 private:
  base::Sha256 hasher_;
  FieldBound bound_;
};

enum class RequestBindingError : std::uint8_t {
  Invalid,  // "request_binding.invalid"
};

[[nodiscard]] std::string_view validation_code(RequestBindingError error) noexcept;

class RequestBinding {
 public:
  using Bytes = std::array<std::uint8_t, 32>;

  constexpr RequestBinding() noexcept = default;
  constexpr explicit RequestBinding(const Bytes& bytes) noexcept : bytes_(bytes) {}

  // The binding of a request to create a task of the day: the fields
  // "kova.create-task.request-binding.v2", the intent id, the day, the title's
  // bytes, the due time in the millisecond form (the empty text when none)
  // and the planned time in the millisecond form.
  [[nodiscard]] static RequestBinding for_create_task(const Uuid& intent_id, CivilDate day,
                                                      std::string_view title,
                                                      std::optional<Timestamp> due,
                                                      Timestamp planned_at) noexcept;

  // Reads the 64-digit lower-case hexadecimal text.
  [[nodiscard]] static std::expected<RequestBinding, RequestBindingError> from_hex(
      std::string_view text) noexcept;

  [[nodiscard]] constexpr const Bytes& bytes() const noexcept { return bytes_; }
  // True for 32 zero bytes, which no digest gives in practice: a broken plan.
  [[nodiscard]] constexpr bool is_zero() const noexcept { return bytes_ == Bytes{}; }
  // 64 lower-case hexadecimal digits, first byte first.
  [[nodiscard]] std::string to_hex() const;

  friend constexpr bool operator==(const RequestBinding&, const RequestBinding&) = default;

 private:
  Bytes bytes_{};
};

// Reads a time that is to enter a binding: the instant when `text` is exactly
// the millisecond form of it (2025-03-01T09:30:00.120Z); none for any other
// text, even one naming the same instant.
[[nodiscard]] std::optional<Timestamp> parse_canonical_submitted_at(std::string_view text) noexcept;

}  // namespace kova::contracts
