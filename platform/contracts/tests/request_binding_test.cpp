/*
 * Compares the digests and text forms that tie a request to its exact field values with fixed
 * expected strings. Fields are fed in order to a FieldDigest, whose finish() takes it as an rvalue
 * and gives the value printed as hex; the task test reaches the same kind of value through
 * RequestBinding::for_create_task. The remaining tests read hex and submitted-at text, and check
 * that what is accepted writes back unchanged. The digests are constants, so changing a field's
 * order, framing or time form breaks them.
 */
#include "kova/contracts/request_binding.h"

#include <gtest/gtest.h>

#include <string>

#include "kova/base/hex.h"

namespace kova::contracts {
namespace request_binding_test {

// Every digest below was computed by tools/golden_vectors.py with Python's
// hashlib over the framed fields, independently of this code.

Uuid sample_intent() {
  // The parse result is dereferenced unchecked, so the literal must stay in canonical form.
  return *Uuid::parse_canonical("01234567-89ab-cdef-0123-456789abcdef");
}

// Only for text known to parse, since the result is used unchecked; what comes back is the UTC
// instant.
Timestamp at(std::string_view text) {
  return parse_rfc3339_strict(text)->utc;
}

TEST(RequestBinding, FramingPrefixesEveryFieldWithItsLength) {
  struct Case {
    std::string first;
    std::string second;
    std::string digest;
  };
  // (ab, "") feeds 00000002 6162 00000000; (a, b) feeds 00000001 61 00000001 62.
  const Case cases[] = {
      {"ab", "", "421fb38456f1afe5c04ed5c0c11c88c415c03ba8cc8eab2528a1fd847fa83cd7"},
      {"a", "b", "16275ef0f5d0eb9dd9e0a53277549fda5c886358a6872df23c797b13e11455bc"},
  };
  for (const Case& c : cases) {
    // The constructor frames the first field just as add_text frames the next. Without length
    // prefixes both rows would feed the same bytes, "ab", and could not differ.
    FieldDigest d(c.first);
    d.add_text(c.second);
    EXPECT_EQ(std::move(d).finish().to_hex(), c.digest) << c.first << "|" << c.second;
  }
}

// A field past the 32-bit length prefix is a broken invariant; the process
// stops naming the builder whose bound failed.
TEST(RequestBindingDeathTest, OverlongFieldStopsWithItsBuildersText) {
  struct Case {
    FieldBound bound;
    std::string_view text;
  };
  const Case cases[] = {
      {FieldBound::Canonical, "canonical request field fits in u32"},
      {FieldBound::Day, "bounded Day request field"},
      {FieldBound::KnowledgeMemory, "bounded request field fits u32"},
      {FieldBound::CommunicationsMeetings, "bounded request field"},
      {FieldBound::DraftIdentity, "draft identity field fits in u32"},
  };
  // The size is widened to std::size_t before 1 is added, giving 4294967296. In 32 bits the sum
  // would wrap to 0 and describe an empty field, which fits the prefix.
  static const char kByte = 'x';
  // Only the length is looked at before the stop; no byte past the first is read.
  const std::string_view overlong(&kByte, std::size_t{UINT32_MAX} + 1);
  for (const Case& c : cases) {
    EXPECT_EQ(stop_text(c.bound), c.text);
    // The pattern is anchored at both ends because "bounded request field" is also the start of
    // the KnowledgeMemory text; without the newline a stop with the wrong bound could pass.
    EXPECT_DEATH(
        {
          FieldDigest d("kova.test.request-binding.v1", c.bound);
          d.add_text(overlong);
        },
        "^" + std::string(c.text) + "\n")
        << c.text;
  }
}

TEST(RequestBinding, FieldKindsHaveTheirCanonicalBytes) {
  FieldDigest d("kova.test.request-binding.v1");
  // All kinds go into one digest, so the order of these calls is part of the expected value and a
  // mismatch does not tell which kind changed.
  d.add_unsigned(0);
  d.add_unsigned(UINT64_MAX);
  d.add_signed(INT64_MIN);
  d.add_date(*CivilDate::from_ymd(1, 1, 1));
  d.add_date(*CivilDate::from_ymd(-1, 12, 31));
  d.add_time(at("2025-03-01T09:30:00.000000001Z"), TimestampForm::Nanos);
  d.add_time(at("2025-03-01T09:30:00.5Z"), TimestampForm::Automatic);
  const Uuid ids[] = {sample_intent(), Uuid()};
  d.add_uuid_list(ids);
  d.add_uuid_list({});
  d.add_text_digest("привет");
  EXPECT_EQ(std::move(d).finish().to_hex(),
            "e1123f5284a0a9b469422e33b01697336afa16b51960aa89802140dc7b610e19");
}

TEST(RequestBinding, CreateTask) {
  const Timestamp planned = at("2025-03-01T09:30:00Z");
  const CivilDate day = *CivilDate::from_ymd(2025, 3, 1);
  struct Case {
    const char* name;
    std::string title;
    std::optional<Timestamp> due;
    Timestamp planned;
    std::string digest;
  };
  // Each later row changes one input of the first: the due time, the title, or the planned time.
  // The trailing space gets its own digest, so the title is bound as given, not trimmed.
  const Case cases[] = {
      {"no due", "Купить хлеб", std::nullopt, planned,
       "66076a99137e78ef699231114c713cc02f90dd4e4b13b1f29e283157e7a19665"},
      {"with due", "Купить хлеб", at("2025-03-01T18:00:00Z"), planned,
       "289c9baec1b286d55133d451dd8bc1ca759de16473c38c3db9399a8451fe2d59"},
      {"trailing space", "Купить хлеб ", std::nullopt, planned,
       "2dbc910542c102f30976307a600ccd94be9ec0f6babb4940cd8cca54dc547b0b"},
      // The millisecond form truncates: .1239 is bound as .123.
      {"truncated", "Купить хлеб", std::nullopt, at("2025-03-01T09:30:00.1239Z"),
       "be56c2f4863b7392ea7c302d6994c10f9d9c9c1368e2677f5e3a94b8cb4f44f0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        RequestBinding::for_create_task(sample_intent(), day, c.title, c.due, c.planned).to_hex(),
        c.digest);
  }
}

TEST(RequestBinding, HexFormReadsOnlyLowerCase64Digits) {
  const std::string good = "421fb38456f1afe5c04ed5c0c11c88c415c03ba8cc8eab2528a1fd847fa83cd7";
  const auto read = RequestBinding::from_hex(good);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->to_hex(), good);
  EXPECT_FALSE(read->is_zero());
  EXPECT_TRUE(RequestBinding().is_zero());

  std::string upper = good;
  // Turns 421f... into 42Ff..., still 64 hex digits, so case is the only ground for refusal.
  upper[2] = 'F';
  const std::string refused[] = {
      upper, good.substr(0, 63), good + "0", std::string(64, 'g'), " " + good.substr(1), ""};
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    const auto r = RequestBinding::from_hex(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(validation_code(r.error()), "request_binding.invalid");
  }
}

TEST(RequestBinding, CanonicalSubmittedAt) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Accepted texts have exactly three fraction digits, a capital T and a capital Z. A zero offset
  // written +00:00 is refused although it names the same instant.
  const Case cases[] = {
      {"2025-03-01T09:30:00.000Z", true},
      {"2025-03-01T09:30:00.120Z", true},
      {"0001-01-01T00:00:00.000Z", true},
      {"2016-12-31T23:59:60.500Z", true},  // a leap second writes back as 60
      {"2025-03-01T09:30:00Z", false},
      {"2025-03-01T09:30:00.000+00:00", false},
      {"2025-03-01T12:30:00.000+03:00", false},
      {"2025-03-01t09:30:00.000z", false},
      {"2025-03-01 09:30:00.000Z", false},
      {"2025-03-01T09:30:00.12Z", false},
      {"2025-03-01T09:30:00.1200Z", false},
      {"2025-03-01T09:30:00.000Z ", false},
      {"garbage", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_canonical_submitted_at(c.text);
    ASSERT_EQ(got.has_value(), c.accepted);
    if (got) {
      // Writing the accepted instant in the millisecond form must give back the very text that was
      // read.
      EXPECT_EQ(format_timestamp(*got, TimestampForm::Millis), c.text);
    }
  }
}

}  // namespace request_binding_test
}  // namespace kova::contracts
