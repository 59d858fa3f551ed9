/*
 * Turns a request into a SHA-256 binding that changes when a hashed field changes. Each value
 * added to a FieldDigest is first made into text, and that text passes through add_length_prefixed
 * into one running hash. The constructor hashes the binding identifier first, then the caller adds
 * its fields in a fixed order, and finish consumes the hasher. The order of the calls is thus part
 * of the result.
 */
#include "kova/contracts/request_binding.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "kova/base/hex.h"

namespace kova::contracts {
namespace {

// The length before the bytes keeps field boundaries in the hash: "ab" then "c" differs from "a"
// then "bc". A field too long for the 32-bit prefix ends the process, since a truncated length
// would blur those boundaries and no error can be returned.
void add_length_prefixed(base::Sha256& hasher, std::string_view bytes, FieldBound bound) noexcept {
  if (bytes.size() > UINT32_MAX) {
    const std::string_view text = stop_text(bound);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }
  const auto n = static_cast<std::uint32_t>(bytes.size());
  // Shifts put the high byte first on every host: a length of 300 gives 00 00 01 2c.
  const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(n >> 24),
                                  static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  hasher.update(std::span<const std::uint8_t>(prefix));
  hasher.update(bytes);
}

}  // namespace

std::string_view stop_text(FieldBound bound) noexcept {
  switch (bound) {
    case FieldBound::Canonical:
      break;
    case FieldBound::Day:
      return "bounded Day request field";
    case FieldBound::KnowledgeMemory:
      return "bounded request field fits u32";
    case FieldBound::CommunicationsMeetings:
      return "bounded request field";
    case FieldBound::DraftIdentity:
      return "draft identity field fits in u32";
  }
  return "canonical request field fits in u32";
}

FieldDigest::FieldDigest(std::string_view binding_identifier, FieldBound bound) noexcept
    : bound_(bound) {
  add_text(binding_identifier);
}

void FieldDigest::add_text(std::string_view bytes) noexcept {
  add_length_prefixed(hasher_, bytes, bound_);
}

void FieldDigest::add_uuid(const Uuid& id) noexcept {
  std::string text;
  text.reserve(36);
  id.append_to(text);
  add_text(text);
}

// The largest value has 20 digits, so the conversion fits in 24 bytes. to_chars writes no
// terminator, hence the view ends at result.ptr.
void FieldDigest::add_unsigned(std::uint64_t value) noexcept {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  add_text(std::string_view(buffer, result.ptr));
}

void FieldDigest::add_signed(std::int64_t value) noexcept {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  add_text(std::string_view(buffer, result.ptr));
}

void FieldDigest::add_date(CivilDate date) noexcept {
  add_text(format_date(date));
}

void FieldDigest::add_time(Timestamp instant, TimestampForm form) noexcept {
  add_text(format_timestamp(instant, form));
}

// The whole list is one field, joined by commas, so an empty list still adds a zero length. Order
// and duplicates count.
void FieldDigest::add_uuid_list(std::span<const Uuid> ids) noexcept {
  std::string text;
  text.reserve(ids.size() * 37);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text.push_back(',');
    ids[i].append_to(text);
  }
  add_text(text);
}

void FieldDigest::add_text_digest(std::string_view bytes) noexcept {
  add_text(base::hex_encode(base::sha256(bytes)));
}

base::Sha256Digest FieldDigest::finish_digest() && noexcept {
  return std::move(hasher_).finish();
}

RequestBinding FieldDigest::finish() && noexcept {
  return RequestBinding(std::move(*this).finish_digest());
}

std::string_view validation_code(RequestBindingError) noexcept {
  return "request_binding.invalid";
}

RequestBinding RequestBinding::for_create_task(const Uuid& intent_id, CivilDate day,
                                               std::string_view title, std::optional<Timestamp> due,
                                               Timestamp planned_at) noexcept {
  FieldDigest digest("kova.create-task.request-binding.v2");
  digest.add_uuid(intent_id);
  digest.add_date(day);
  digest.add_text(title);
  if (due) {
    digest.add_time(*due, TimestampForm::Millis);
  } else {
    // An absent due date still takes its place as an empty field, so the number of fields stays
    // the same.
    digest.add_text("");
  }
  digest.add_time(planned_at, TimestampForm::Millis);
  return std::move(digest).finish();
}

std::expected<RequestBinding, RequestBindingError> RequestBinding::from_hex(
    std::string_view text) noexcept {
  const auto bytes = base::hex_decode_fixed<32>(text, base::HexCase::Lower);
  if (!bytes) return std::unexpected(RequestBindingError::Invalid);
  return RequestBinding(*bytes);
}

std::string RequestBinding::to_hex() const {
  return base::hex_encode(bytes_);
}

// Formatting the parsed instant again must give the same text, so another spelling of the same
// instant, such as one with a +01:00 offset, yields nullopt.
std::optional<Timestamp> parse_canonical_submitted_at(std::string_view text) noexcept {
  const auto parsed = parse_rfc3339_strict(text);
  if (!parsed) return std::nullopt;
  if (format_timestamp(parsed->utc, TimestampForm::Millis) != text) return std::nullopt;
  return parsed->utc;
}

}  // namespace kova::contracts
