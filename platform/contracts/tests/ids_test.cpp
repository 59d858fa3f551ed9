/*
 * Checks how identifiers are read from text, derived and compared. Reading is strict: a table of
 * malformed spellings is followed by an exhaustive byte-by-byte comparison with a small parser
 * written in the test itself. Derived identifiers are held to fixed values and then to their
 * version and variant bits. The last test covers the typed wrappers, which compare and hash like
 * the Uuid inside them but do not convert implicitly to one another.
 */
#include "kova/contracts/ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "kova/contracts/request_binding.h"

namespace kova::contracts {
namespace {

// The digits that would hold the version and variant are 'c' and '0' here, yet the text is
// accepted: canonical reading checks the spelling, not those bits.
constexpr std::string_view kSample = "01234567-89ab-cdef-0123-456789abcdef";
constexpr std::string_view kNil = "00000000-0000-0000-0000-000000000000";

TEST(Uuid, ReadsOnlyCanonicalText) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {std::string(kSample), true},
      {std::string(kNil), true},
      {"01234567-89AB-CDEF-0123-456789ABCDEF", false},  // upper case
      {"01234567-89ab-cdeF-0123-456789abcdef", false},  // one upper-case digit
      {"{01234567-89ab-cdef-0123-456789abcdef}", false},
      {"urn:uuid:01234567-89ab-cdef-0123-456789abcdef", false},
      {"0123456789abcdef0123456789abcdef", false},  // no hyphens
      {"01234567-89ab-cdef-0123-456789abcdef ", false},
      {" 01234567-89ab-cdef-0123-456789abcdef", false},
      {"01234567-89ab-cdef-0123-456789abcde", false},
      {"01234567-89abc-def-0123-456789abcdef", false},  // hyphen moved
      {"01234567-89ab-cdef-0123-456789abcdeg", false},
      {"x1234567-89ab-cdef-0123-456789abcdef", false},
      {"01234567-89ab-cdef-0123-456789abcd\xC3\xA9", false},  // 36 bytes, one not a digit
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = de_canonical_uuid(c.text);
    // ASSERT ends the test on a mismatch, so the value or the error read below is known to exist.
    ASSERT_EQ(read.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(read->to_string(), c.text);
    } else {
      // Every kind of fault in the table gives this same message.
      EXPECT_EQ(message(read.error()), "invalid canonical UUID");
    }
  }
}

TEST(Uuid, EveryByteOfTheTextIsChecked) {
  // Each of the 36 bytes of two texts replaced by each of the 256 byte
  // values: the text reads exactly when every digit is a lower-case
  // hexadecimal digit and the four hyphens stand, and then as the value of
  // its digits, taken one by one here.
  const auto digit_value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // Expects text of 36 bytes, which holds because the loops below only replace bytes. The 32
  // digits then fill the 16 bytes exactly.
  const auto reference = [&](const std::string& text) -> std::optional<Uuid::Bytes> {
    Uuid::Bytes bytes{};
    std::size_t digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Hyphen places are skipped without advancing the digit count, so digits stay paired across
      // groups.
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        if (text[i] != '-') return std::nullopt;
        continue;
      }
      const int value = digit_value(text[i]);
      if (value < 0) return std::nullopt;
      // Digits 2k and 2k+1 share byte k: for "ab" the byte is first 0x0a, then is shifted up and
      // becomes 0xab.
      bytes[digits / 2] = static_cast<std::uint8_t>(bytes[digits / 2] << 4 | value);
      ++digits;
    }
    return bytes;
  };
  for (const std::string_view base :
       {kSample, std::string_view("fedcba98-7654-3210-fedc-ba9876543210")}) {
    for (std::size_t at = 0; at < base.size(); ++at) {
      // One of the 256 values is the original byte, so the unchanged text is tried as well.
      for (int b = 0; b < 256; ++b) {
        std::string text(base);
        text[at] = static_cast<char>(b);
        SCOPED_TRACE(testing::Message() << text << " (byte " << at << " = " << b << ")");
        const std::optional<Uuid::Bytes> expected = reference(text);
        const std::optional<Uuid> read = Uuid::parse_canonical(text);
        // Once both agree on acceptance, expected can be dereferenced whenever read holds a value.
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (read) {
          EXPECT_EQ(read->bytes(), *expected);
        }
      }
    }
  }
}

// Nil is a valid UUID but not a valid identity, and the two refusals stay distinct: malformed text
// is reported as an invalid UUID, not as nil.
TEST(Uuid, IdentityRefusesNil) {
  EXPECT_TRUE(de_canonical_uuid(kNil)->is_nil());
  ASSERT_FALSE(de_identity(kNil).has_value());
  EXPECT_EQ(message(de_identity(kNil).error()), "nil identity");
  EXPECT_EQ(message(de_identity("NOT-A-UUID").error()), "invalid canonical UUID");
  EXPECT_EQ(de_identity(kSample)->to_string(), kSample);
}

// Golden values from Python's uuid and hashlib (tools/golden_vectors.py).
TEST(Uuid, DerivedIdentifiersMatchIndependentValues) {
  const Uuid ns = *Uuid::parse_canonical(kSample);
  EXPECT_EQ(Uuid::new_v5(ns, "step:0").to_string(), "3b1e183a-bcf0-58f3-b5bb-09a84af9ad07");
  EXPECT_EQ(Uuid::new_v5(ns, "").to_string(), "2df9e5a4-3701-5d8d-9d55-4bb874936f1f");

  FieldDigest digest("kova.test.derived-id.v1");
  digest.add_uuid(ns);
  // finish_digest is called on a moved digest, so no field can be added afterwards.
  const Uuid v8 = Uuid::v8_from_digest(std::move(digest).finish_digest());
  EXPECT_EQ(v8.to_string(), "040dc760-42d3-8610-a994-030bd959b6ef");
}

TEST(Uuid, VersionAndVariantBits) {
  const Uuid ns = *Uuid::parse_canonical(kSample);
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    const Uuid v4 = Uuid::new_v4();
    const Uuid v5 = Uuid::new_v5(ns, std::to_string(i));
    const Uuid v8 = Uuid::v8_from_digest(base::sha256(std::to_string(i)));
    for (const auto& [id, digit] : {std::pair{v4, '4'}, std::pair{v5, '5'}, std::pair{v8, '8'}}) {
      const std::string text = id.to_string();
      EXPECT_EQ(text[14], digit) << text;  // first character of the third group
      // Character 19 opens the fourth group. Its top two bits must be 10, which leaves only the
      // digits 8, 9, a and b.
      EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
      EXPECT_EQ(id.version(), static_cast<unsigned>(digit - '0'));
    }
    seen.insert(v4);
  }
  // A repeated v4 value would leave the set smaller than the 64 rounds.
  EXPECT_EQ(seen.size(), 64u);  // fresh random identifiers
}

// The wrapper adds a type, not a value: order and hash are those of the Uuid, with nil sorting
// below the sample.
TEST(Identifier, NewtypesCompareAndHashByValue) {
  const Uuid a = *Uuid::parse_canonical(kSample);
  const TaskId t1(a);
  const TaskId t2(a);
  EXPECT_EQ(t1, t2);
  EXPECT_LT(TaskId(Uuid()), t1);
  EXPECT_EQ(t1.to_string(), kSample);
  EXPECT_EQ(std::hash<TaskId>{}(t1), std::hash<Uuid>{}(a));
  // Checked at compile time: a TaskId cannot be passed where a WorkId is wanted, and a plain Uuid
  // has to be wrapped explicitly, as t1 is above.
  static_assert(!std::is_convertible_v<TaskId, WorkId>);
  static_assert(!std::is_convertible_v<Uuid, TaskId>);
}

}  // namespace
}  // namespace kova::contracts
