// Context grants and observations: the byte and lifetime limits of a grant,
// the fit of a reading method, capture times and payload digests.
#include "kova/contracts/context.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/base/hex.h"

namespace kova::contracts::context {
namespace {

// REQUIRES: the text is a canonical UUID. The parse result is dereferenced without a check, so a
// mistyped literal gives no readable test failure.
Uuid uuid(std::string_view text) {
  return *Uuid::parse_canonical(text);
}

// The issue time of the grants in these tests. Expiry and capture times are written as offsets
// from it, so moving it also means changing the formatted texts that ObservationRecords expects.
constexpr std::int64_t kNoon = 1'772'366'400;  // 2026-03-01T12:00:00Z

// The instant `seconds` after kNoon, with `nanos` added forwards. at(600, 1) is one nanosecond
// past ten minutes, and at(-1) is 11:59:59, before the grant is issued.
Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(kNoon + seconds, nanos);
}

const Uuid kGrant = uuid("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");

// Builds a new but equal source on each call. ObservationRecords relies on that when it compares
// the source of a record with a second window().
ObservationSource window() {
  return ObservationSource{*machine::WindowRef::try_new(
      *machine::ApplicationName::try_new("Telegram"), 4242, 7, "win-7")};
}

ObservationSource social_source() {
  return ObservationSource{SocialSource{social::Account{social::Platform::YouTube, "@kova"},
                                        "video-1", uuid("44444444-4444-4444-8444-444444444444")}};
}

// Neither a window nor a social source, yet ReadingMethodsSuitTheirGrants expects WindowText to
// read from it.
ObservationSource web_search() {
  return ObservationSource{WebSearch{*web_context::WebQuery::new_("погода в Москве")}};
}

const ContextConsumer kInteractive{Interactive{uuid("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb")}};
// The consumer of the accepted 3660 s grant below; kInteractive with the same arguments is held to
// the shorter limit.
const ContextConsumer kStep{WorkflowStep{uuid("cccccccc-cccc-4ccc-8ccc-cccccccccccc"), 2}};

// The arguments of one ContextGrant::try_new call and its outcome. The issue time is no field
// because the loop always passes at(0). An empty `error` means that the grant must be made.
struct GrantCase {
  std::string_view name;
  ContextConsumer consumer;
  ObservationSource source;
  DataKind data_kind;
  ContextPurpose purpose;
  ContextDestination destination;
  std::uint32_t byte_limit;
  Timestamp expires_at;
  std::optional<ContextGrantError> error;
};

// Two lifetime limits are at work. The general one is 600 s. The longer one, 3660 s, is granted to
// a workflow step that reads statistics from a social source for a summary kept local. Each of the
// last five refused rows changes one of those five conditions, so a limit that forgets a condition
// fails its row.
TEST(ContextTest, GrantLimits) {
  using E = ContextGrantError;
  constexpr auto kVisible = DataKind::VisibleText;
  constexpr auto kStats = DataKind::SocialStatistics;
  constexpr auto kSummary = ContextPurpose::ReadSummary;
  constexpr auto kLocal = ContextDestination::LocalOnly;
  // Limits are tested from both sides: 600 s passes and 600 s + 1 ns does not, 65536 bytes pass
  // and 65537 do not. The row with byte limit 0 and equal times breaks two rules at once and
  // expects OutOfBounds, which fixes that the byte limit is judged before the order of the times.
  const GrantCase cases[] = {
      {"600 s", kInteractive, window(), kVisible, kSummary, kLocal, 4096, at(600), std::nullopt},
      {"600 s + 1 ns", kInteractive, window(), kVisible, kSummary, kLocal, 4096, at(600, 1),
       E::OutOfBounds},
      // The exact duration counts, not its whole seconds.
      {"600.9 s", kInteractive, window(), kVisible, kSummary, kLocal, 4096, at(600, 900'000'000),
       E::OutOfBounds},
      {"601 s", kInteractive, window(), kVisible, kSummary, kLocal, 4096, at(601), E::OutOfBounds},
      {"1 ns", kInteractive, window(), kVisible, kSummary, kLocal, 4096, at(0, 1), std::nullopt},
      {"equal times", kInteractive, window(), kVisible, kSummary, kLocal, 4096, at(0),
       E::NotOrdered},
      {"expiry first", kInteractive, window(), kVisible, kSummary, kLocal, 4096, at(-1),
       E::NotOrdered},
      {"byte limit 65536", kInteractive, window(), kVisible, kSummary, kLocal, 65536, at(60),
       std::nullopt},
      {"byte limit 65537", kInteractive, window(), kVisible, kSummary, kLocal, 65537, at(60),
       E::OutOfBounds},
      {"byte limit 0", kInteractive, window(), kVisible, kSummary, kLocal, 0, at(60),
       E::OutOfBounds},
      {"byte limit before order", kInteractive, window(), kVisible, kSummary, kLocal, 0, at(0),
       E::OutOfBounds},
      {"scheduled social summary 3660 s", kStep, social_source(), kStats, kSummary, kLocal, 4096,
       at(3660), std::nullopt},
      {"scheduled social summary 3660 s + 1 ns", kStep, social_source(), kStats, kSummary, kLocal,
       4096, at(3660, 1), E::OutOfBounds},
      {"same to the cloud, 3660 s", kStep, social_source(), kStats, kSummary,
       ContextDestination::Cloud, 4096, at(3660), E::OutOfBounds},
      {"same to the cloud, 600 s", kStep, social_source(), kStats, kSummary,
       ContextDestination::Cloud, 4096, at(600), std::nullopt},
      {"interactive, 3660 s", kInteractive, social_source(), kStats, kSummary, kLocal, 4096,
       at(3660), E::OutOfBounds},
      {"comments, 3660 s", kStep, social_source(), DataKind::SocialComments, kSummary, kLocal, 4096,
       at(3660), E::OutOfBounds},
      {"draft reply, 3660 s", kStep, social_source(), kStats, ContextPurpose::DraftReply, kLocal,
       4096, at(3660), E::OutOfBounds},
      {"window source, 3660 s", kStep, window(), kStats, kSummary, kLocal, 4096, at(3660),
       E::OutOfBounds},
  };
  for (const GrantCase& c : cases) {
    const auto grant = ContextGrant::try_new(kGrant, c.consumer, c.source, c.data_kind, c.purpose,
                                             c.destination, c.byte_limit, at(0), c.expires_at);
    // ASSERT rather than EXPECT in both branches, because the next lines read error() or the grant
    // itself, and each exists in one outcome only.
    if (c.error) {
      ASSERT_FALSE(grant) << c.name;
      EXPECT_EQ(grant.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(grant) << c.name;
      // A new grant starts at revision 1 and unrevoked, whatever its arguments were.
      EXPECT_EQ(grant->revision(), 1U);
      EXPECT_FALSE(grant->revoked_at().has_value());
      EXPECT_EQ(grant->source(), c.source);
      EXPECT_EQ(grant->expires_at(), c.expires_at);
    }
  }
}

// A local, interactive summary grant that lives for 600 s, the longest its consumer may have.
// REQUIRES: the arguments make a valid grant, as the result is dereferenced unchecked. The default
// of 16 bytes leaves room for the 4-byte payload "text".
ContextGrant grant(ObservationSource source, DataKind kind, std::uint32_t byte_limit = 16) {
  return *ContextGrant::try_new(kGrant, kInteractive, std::move(source), kind,
                                ContextPurpose::ReadSummary, ContextDestination::LocalOnly,
                                byte_limit, at(0), at(600));
}

// A method must suit both the data kind and the source of its grant. WindowText takes visible text
// from a window or a web search, DocumentOcr and ScreenVision take a screen reading, and SocialApi
// takes statistics or comments from a social source. The refused rows get one of the two wrong.
TEST(ContextTest, ReadingMethodsSuitTheirGrants) {
  struct Case {
    std::string_view name;
    ContextGrant grant;
    ReadingMethod method;
    bool ok;
  };
  const Case cases[] = {
      {"window text, visible text", grant(window(), DataKind::VisibleText),
       ReadingMethod::WindowText, true},
      {"window text, web search", grant(web_search(), DataKind::VisibleText),
       ReadingMethod::WindowText, true},
      {"window text from a social source", grant(social_source(), DataKind::VisibleText),
       ReadingMethod::WindowText, false},
      {"window text, screen reading", grant(window(), DataKind::ScreenReading),
       ReadingMethod::WindowText, false},
      {"ocr, screen reading", grant(window(), DataKind::ScreenReading), ReadingMethod::DocumentOcr,
       true},
      {"vision, screen reading", grant(window(), DataKind::ScreenReading),
       ReadingMethod::ScreenVision, true},
      {"vision from a social source", grant(social_source(), DataKind::ScreenReading),
       ReadingMethod::ScreenVision, false},
      {"social api, visible text", grant(social_source(), DataKind::VisibleText),
       ReadingMethod::SocialApi, false},
      {"social api, statistics", grant(social_source(), DataKind::SocialStatistics),
       ReadingMethod::SocialApi, true},
      {"social api, comments", grant(social_source(), DataKind::SocialComments),
       ReadingMethod::SocialApi, true},
      {"social api from a window", grant(window(), DataKind::SocialComments),
       ReadingMethod::SocialApi, false},
  };
  for (const Case& c : cases) {
    // Capture at 1 s lies within the grant's life and the payload is under its byte limit, so the
    // fit of the method is what decides the outcome.
    const auto observation =
        Observation::try_new_with_method(uuid("dddddddd-dddd-4ddd-8ddd-dddddddddddd"), c.grant,
                                         at(1), false, c.method, ObservationPayload{"text"});
    EXPECT_EQ(observation.has_value(), c.ok) << c.name;
  }
}

TEST(ContextTest, PayloadsWithinTheByteLimit) {
  // The limit is inclusive: 16 bytes are accepted and 17 are refused. Marking the payload as
  // truncated, as both calls do, buys no extra room.
  const ContextGrant g = grant(window(), DataKind::VisibleText, 16);
  const Uuid id = uuid("dddddddd-dddd-4ddd-8ddd-dddddddddddd");
  EXPECT_TRUE(Observation::try_new_with_method(id, g, at(1), true, ReadingMethod::WindowText,
                                               ObservationPayload{std::string(16, 'x')}));
  EXPECT_EQ(Observation::try_new_with_method(id, g, at(1), true, ReadingMethod::WindowText,
                                             ObservationPayload{std::string(17, 'x')})
                .error(),
            ObservationError::Refused);
}

TEST(ContextTest, ObservationRecords) {
  // The payload below is 11 characters but 20 bytes in UTF-8, since its nine Cyrillic letters take
  // two bytes each. The default limit of 16 bytes would be too small for it.
  const ContextGrant g = grant(window(), DataKind::VisibleText, 64);
  const Uuid id = uuid("dddddddd-dddd-4ddd-8ddd-dddddddddddd");
  // Not const, because link() changes the observation further down.
  auto observation =
      Observation::try_new_with_method(id, g, at(0, 123'456'789), true, ReadingMethod::WindowText,
                                       ObservationPayload{"Привет, мир"});
  ASSERT_TRUE(observation);
  const ObservationRecord record = observation->record();
  // 123'456'789 ns is printed as .123, so the text form stops at milliseconds.
  EXPECT_EQ(format_timestamp(record.captured_at, TimestampForm::Automatic),
            "2026-03-01T12:00:00.123Z");
  // The reading counts as fresh for 60 s after its capture here, long before the grant expires at
  // 600 s, and the fraction of the capture time is carried over.
  EXPECT_EQ(format_timestamp(record.fresh_until, TimestampForm::Automatic),
            "2026-03-01T12:01:00.123Z");
  EXPECT_EQ(record.observation_id, id);
  EXPECT_EQ(record.grant_id, kGrant);
  EXPECT_EQ(record.grant_revision, 1U);
  EXPECT_EQ(record.source, window());
  EXPECT_TRUE(record.truncated);
  EXPECT_EQ(record.reading_method, ReadingMethod::WindowText);
  // Both links stay empty until link() is called.
  EXPECT_FALSE(record.linked_operation.has_value());
  EXPECT_FALSE(record.linked_intent.has_value());
  EXPECT_EQ(base::hex_encode(record.digest),
            "cefe7aadab79a36d51fb5f27e26075c62faf1f585655f2ee8a377c2b2b7c53cb");
  // The operation comes first and the intent second. The two ids differ, so swapped arguments
  // would show in the checks below.
  observation->link(uuid("11111111-1111-4111-8111-111111111111"),
                    uuid("33333333-3333-4333-8333-333333333333"));
  // record() is called again because `record` was taken before the link and does not change with
  // it.
  EXPECT_EQ(observation->record().linked_operation, uuid("11111111-1111-4111-8111-111111111111"));
  EXPECT_EQ(observation->record().linked_intent, uuid("33333333-3333-4333-8333-333333333333"));
}

TEST(ContextTest, EmptyPayloadDigestIsOfFourZeroBytes) {
  EXPECT_EQ(base::hex_encode(ObservationPayload{}.digest()),
            "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119");
}

TEST(ContextTest, NamesRoundTrip) {
  // One counter serves both enums, so each is expected to have enumerators at 0 to 3. An
  // enumerator added after those is not reached until the bound grows.
  for (int i = 0; i < 4; ++i) {
    const auto kind = static_cast<DataKind>(i);
    EXPECT_EQ(data_kind_from_name(name(kind)), kind);
    const auto method = static_cast<ReadingMethod>(i);
    EXPECT_EQ(reading_method_from_name(name(method)), method);
  }
  // A round trip still passes when a name changes for writer and reader alike. These literals pin
  // the spelling itself.
  EXPECT_EQ(name(DataKind::SocialStatistics), "socialStatistics");
  EXPECT_EQ(name(ContextPurpose::DraftReply), "draftReply");
  EXPECT_EQ(name(ContextDestination::LocalOnly), "localOnly");
  EXPECT_EQ(name(ReadingMethod::DocumentOcr), "documentOcr");
  EXPECT_EQ(purpose_from_name("readSummary"), ContextPurpose::ReadSummary);
  EXPECT_EQ(destination_from_name("cloud"), ContextDestination::Cloud);
  // The C++ spelling of an enumerator is not its name: the match is case-sensitive, and an unknown
  // name gives nullopt.
  EXPECT_EQ(data_kind_from_name("VisibleText"), std::nullopt);
}

}  // namespace
}  // namespace kova::contracts::context
