/*
 * Checks the values a runtime hands to the host: a confirmation's expiry, the current time, fresh
 * identifiers and claim tokens. Expected times are written as RFC 3339 text and compared with
 * computed ones, while the real clock is held between two direct readings. Identifiers and tokens
 * are random, so they are judged by their version and variant bits and by never repeating within a
 * test.
 */
#include "kova/node_host/system_runtime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <set>
#include <string>
#include <type_traits>

#include "kova/node_host/host_core.h"

namespace kova::node_host {
namespace {

using contracts::Timestamp;
using contracts::TimestampForm;
using contracts::Uuid;

// `text` must be valid strict RFC 3339, because the parse result is dereferenced without a check.
Timestamp at(std::string_view text) {
  return contracts::parse_rfc3339_strict(text)->utc;
}

// A plain function, since HostEngineRuntime takes its clock by address. The fraction uses all nine
// digits, so a clock value cut to micro- or milliseconds would show.
Timestamp fixed_clock() noexcept {
  return at("2025-03-01T09:30:00.123456789Z");
}

TEST(SystemRuntime, ConfirmationExpiresExactly300SecondsLater) {
  struct Case {
    const char* requested;
    const char* expires;
  };
  // The 300 seconds cross a month end, a leap day, a year end and the epoch. In the last case the
  // start is -1 s, so the expiry is 299 s, or 00:04:59. The half second comes back as .500 in the
  // automatic form.
  const Case cases[] = {
      {"2025-01-31T23:58:00Z", "2025-02-01T00:03:00Z"},
      {"2024-02-28T23:57:30.5Z", "2024-02-29T00:02:30.500Z"},
      {"2025-12-31T23:55:00.000000001Z", "2026-01-01T00:00:00.000000001Z"},
      {"1969-12-31T23:59:59Z", "1970-01-01T00:04:59Z"},
  };
  const SystemRuntime runtime;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(contracts::format_timestamp(runtime.confirmation_expires_at(at(c.requested)),
                                          TimestampForm::Automatic),
              c.expires);
  }
}

TEST(SystemRuntime, HoldsNothingSoEveryCopyBehavesTheSame) {
  EXPECT_TRUE(std::is_empty_v<SystemRuntime>);
}

TEST(SystemRuntime, NowComesFromTheClockUntruncated) {
  HostEngineRuntime fixed(&fixed_clock);
  EXPECT_EQ(fixed.now(), fixed_clock());
  EXPECT_EQ(fixed.now().nanos(), 123456789u);

  timespec before{};
  ::clock_gettime(CLOCK_REALTIME, &before);
  const Timestamp now = SystemRuntime().now();
  const Timestamp port_now = HostEngineRuntime().now();
  timespec after{};
  ::clock_gettime(CLOCK_REALTIME, &after);
  // Both runtime readings were taken between `before` and `after`, so these bounds hold without
  // knowing the exact time.
  const Timestamp earliest =
      *Timestamp::from_parts(before.tv_sec, static_cast<std::uint32_t>(before.tv_nsec));
  const Timestamp latest =
      *Timestamp::from_parts(after.tv_sec, static_cast<std::uint32_t>(after.tv_nsec));
  for (const Timestamp read : {now, port_now}) {
    EXPECT_GE(read, earliest);
    EXPECT_LE(read, latest);
  }
}

TEST(SystemRuntime, IdentifiersAreFreshVersion4Uuids) {
  const SystemRuntime runtime;
  using Next = Uuid (SystemRuntime::*)() const noexcept;
  const std::pair<const char*, Next> methods[] = {
      {"confirmation", &SystemRuntime::next_confirmation_id},
      {"effect", &SystemRuntime::next_effect_id},
      {"evidence", &SystemRuntime::next_evidence_id},
      {"receipt", &SystemRuntime::next_receipt_id},
  };
  // Shared by the four methods, so an identifier repeated between two kinds fails as well as one
  // repeated within a kind.
  std::set<Uuid> seen;
  for (const auto& [name, next] : methods) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 32; ++i) {
      const Uuid id = (runtime.*next)();
      EXPECT_EQ(id.version(), 4u);
      EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);  // variant bits 10
      EXPECT_TRUE(seen.insert(id).second);
    }
  }
}

TEST(SystemRuntime, ClaimTokenIs32LowerHexDigitsOfAVersion4Uuid) {
  const SystemRuntime runtime;
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string token = runtime.next_claim_token();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    // With two digits a byte and no hyphens, digit 12 is the high half of byte 6, the version.
    // Digit 16 is the high half of byte 8, whose top bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(token[12], '4') << token;
    EXPECT_NE(std::string_view("89ab").find(token[16]), std::string_view::npos) << token;
    EXPECT_TRUE(seen.insert(token).second);
  }
}

}  // namespace
}  // namespace kova::node_host
