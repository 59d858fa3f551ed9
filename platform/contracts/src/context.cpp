/*
 * Builds grants that bound what may be read from a source, and the observations taken under them.
 * ContextGrant::try_new checks the byte limit, the order of the times and the lifetime, while
 * from_stored rebuilds a saved grant without those checks. Observation::try_new_with_method then
 * holds a payload and reading method against the grant and records the grant's id and revision
 * with the payload's digest and a freshness time. link can afterwards tie the observation to an
 * operation and an intent.
 */
#include "kova/contracts/context.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kova/base/sha.h"

namespace kova::contracts::context {

namespace {

// In these four arrays a name's index is its enumerator's numeric value, since the lookups below
// cast between the two. "screenReading" at index 1 stands for the DataKind with value 1, so
// reordering either side changes meanings without a compile error.
constexpr std::array<std::string_view, 4> kDataKindNames = {"visibleText", "screenReading",
                                                            "socialStatistics", "socialComments"};
constexpr std::array<std::string_view, 2> kPurposeNames = {"readSummary", "draftReply"};
constexpr std::array<std::string_view, 2> kDestinationNames = {"localOnly", "cloud"};
constexpr std::array<std::string_view, 4> kReadingMethodNames = {"windowText", "documentOcr",
                                                                 "screenVision", "socialApi"};

// The match is exact, including case. Unknown text gives nullopt, not a default.
template <class E, std::size_t N>
std::optional<E> from_name(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// A value outside the array falls back to the first name, so the index never runs past the end.
template <std::size_t N, class E>
std::string_view name_of(const std::array<std::string_view, N>& names, E value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : names[0];
}

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// expires_at - issued_at <= limit seconds, exactly: a fraction of a second
// past the limit is past it.
bool lifetime_within(Timestamp issued_at, Timestamp expires_at, std::int64_t limit) {
  const std::int64_t seconds = expires_at.seconds() - issued_at.seconds();
  // Drops long spans before the multiplication below could overflow. The margin of 2 is there
  // because the nanos part can be negative, and beyond one second when the issue time is in a leap
  // second. With a limit of 60, 61 s less 1.3 s is 59.7 s and still fits.
  if (seconds > limit + 2) return false;
  const std::int64_t nanos =
      static_cast<std::int64_t>(expires_at.nanos()) - static_cast<std::int64_t>(issued_at.nanos());
  return seconds * kNanosPerSecond + nanos <= limit * kNanosPerSecond;
}

bool is_social(const ObservationSource& source) noexcept {
  return std::holds_alternative<SocialSource>(source.value);
}

// Ties each method to the kind of data it can yield and to a social or non-social source. A value
// with no case is refused by the last return.
bool method_suits(ReadingMethod method, const ContextGrant& grant) noexcept {
  switch (method) {
    case ReadingMethod::WindowText:
      return grant.data_kind() == DataKind::VisibleText && !is_social(grant.source());
    case ReadingMethod::DocumentOcr:
    case ReadingMethod::ScreenVision:
      return grant.data_kind() == DataKind::ScreenReading && !is_social(grant.source());
    case ReadingMethod::SocialApi:
      return (grant.data_kind() == DataKind::SocialStatistics ||
              grant.data_kind() == DataKind::SocialComments) &&
             is_social(grant.source());
  }
  return false;
}

}  // namespace

std::string_view name(DataKind kind) noexcept {
  return name_of(kDataKindNames, kind);
}
std::string_view name(ContextPurpose purpose) noexcept {
  return name_of(kPurposeNames, purpose);
}
std::string_view name(ContextDestination destination) noexcept {
  return name_of(kDestinationNames, destination);
}
std::string_view name(ReadingMethod method) noexcept {
  return name_of(kReadingMethodNames, method);
}
std::optional<DataKind> data_kind_from_name(std::string_view text) noexcept {
  return from_name<DataKind>(kDataKindNames, text);
}
std::optional<ContextPurpose> purpose_from_name(std::string_view text) noexcept {
  return from_name<ContextPurpose>(kPurposeNames, text);
}
std::optional<ContextDestination> destination_from_name(std::string_view text) noexcept {
  return from_name<ContextDestination>(kDestinationNames, text);
}
std::optional<ReadingMethod> reading_method_from_name(std::string_view text) noexcept {
  return from_name<ReadingMethod>(kReadingMethodNames, text);
}

// Starts a grant at revision 1 and checks nothing; the limits are try_new's work.
ContextGrant::ContextGrant(Uuid grant_id, ContextConsumer consumer, ObservationSource source,
                           DataKind data_kind, ContextPurpose purpose,
                           ContextDestination destination, std::uint32_t byte_limit,
                           Timestamp issued_at, Timestamp expires_at)
    : grant_id_(grant_id),
      revision_(1),
      consumer_(std::move(consumer)),
      source_(std::move(source)),
      data_kind_(data_kind),
      purpose_(purpose),
      destination_(destination),
      byte_limit_(byte_limit),
      issued_at_(issued_at),
      expires_at_(expires_at) {}

std::expected<ContextGrant, ContextGrantError> ContextGrant::try_new(
    Uuid grant_id, ContextConsumer consumer, ObservationSource source, DataKind data_kind,
    ContextPurpose purpose, ContextDestination destination, std::uint32_t byte_limit,
    Timestamp issued_at, Timestamp expires_at) {
  if (byte_limit < 1 || byte_limit > kMaxByteLimit) {
    return std::unexpected(ContextGrantError::OutOfBounds);
  }
  // Equal times are refused as well. Being first, this also keeps the lifetime check from seeing a
  // negative span.
  if (!(issued_at < expires_at)) return std::unexpected(ContextGrantError::NotOrdered);
  // All five conditions must hold for the scheduled limit; one difference, such as a cloud
  // destination, brings back the ordinary one. This reads consumer and source, so it must stay
  // before they are moved into the grant.
  const bool scheduled_social_summary =
      std::holds_alternative<WorkflowStep>(consumer.value) &&
      data_kind == DataKind::SocialStatistics && is_social(source) &&
      purpose == ContextPurpose::ReadSummary && destination == ContextDestination::LocalOnly;
  const std::int64_t limit =
      scheduled_social_summary ? kScheduledSocialGrantLifetimeSeconds : kGrantLifetimeSeconds;
  if (!lifetime_within(issued_at, expires_at, limit)) {
    return std::unexpected(ContextGrantError::OutOfBounds);
  }
  return ContextGrant(grant_id, std::move(consumer), std::move(source), data_kind, purpose,
                      destination, byte_limit, issued_at, expires_at);
}

// Puts the stored revision in place of the constructor's 1 and restores any revocation time. The
// values are taken as given.
ContextGrant ContextGrant::from_stored(Uuid grant_id, std::uint32_t revision,
                                       ContextConsumer consumer, ObservationSource source,
                                       DataKind data_kind, ContextPurpose purpose,
                                       ContextDestination destination, std::uint32_t byte_limit,
                                       Timestamp issued_at, Timestamp expires_at,
                                       std::optional<Timestamp> revoked_at) {
  ContextGrant grant(grant_id, std::move(consumer), std::move(source), data_kind, purpose,
                     destination, byte_limit, issued_at, expires_at);
  grant.revision_ = revision;
  grant.revoked_at_ = revoked_at;
  return grant;
}

// Hashes a four-byte length, then the bytes, so "abc" is hashed as 00 00 00 03 61 62 63. This is
// not the plain SHA-256 of the payload.
Sha256Bytes ObservationPayload::digest() const noexcept {
  if (bytes.size() > 0xFFFF'FFFFULL) {
    // The byte limit keeps real payloads far below this; past it the framing breaks.
    std::fputs("payload bound keeps len inside u32\n", stderr);
    std::abort();
  }
  const auto length = static_cast<std::uint32_t>(bytes.size());
  // Highest byte first, whatever the machine's own byte order: 300 is 0x12C and gives 00 00 01 2C.
  const std::array<std::uint8_t, 4> prefix = {
      static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
      static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  base::Sha256 hasher;
  hasher.update(std::span<const std::uint8_t>(prefix));
  hasher.update(std::string_view(bytes));
  return std::move(hasher).finish();
}

std::expected<Observation, ObservationError> Observation::try_new_with_method(
    Uuid observation_id, const ContextGrant& grant, Timestamp captured_at, bool truncated,
    ReadingMethod reading_method, ObservationPayload payload) {
  // A payload of exactly the limit is accepted. The size is counted in bytes, not characters.
  if (payload.bytes.size() > grant.byte_limit()) return std::unexpected(ObservationError::Refused);
  if (!method_suits(reading_method, grant)) return std::unexpected(ObservationError::Refused);
  // The freshness time is worked out from the truncated value, so both recorded times agree to the
  // millisecond.
  const Timestamp captured = captured_at.truncated_to_millis();
  // A capture inside a leap second lies past the end of its minute.
  const bool leap = captured.is_leap_second();
  // Moves a leap second capture into the next second: nanos of 1,500,000,000 become 500,000,000
  // and the seconds gain one. A result that from_parts cannot represent is refused below.
  const auto fresh = Timestamp::from_parts(
      captured.seconds() + kFreshnessSeconds + (leap ? 1 : 0),
      leap ? captured.nanos() - Timestamp::kNanosPerSecond : captured.nanos());
  if (!fresh) return std::unexpected(ObservationError::Refused);
  // The digest is taken here, before the payload is moved into the observation. Both links start
  // out empty.
  ObservationRecord record{observation_id, grant.grant_id(), grant.revision(), grant.source(),
                           captured,       *fresh,           payload.digest(), truncated,
                           std::nullopt,   std::nullopt,     reading_method};
  return Observation(std::move(payload), std::move(record));
}

// Sets both ids together, and a second call replaces the first pair.
void Observation::link(Uuid operation_id, Uuid intent_id) noexcept {
  record_.linked_operation = operation_id;
  record_.linked_intent = intent_id;
}

}  // namespace kova::contracts::context
