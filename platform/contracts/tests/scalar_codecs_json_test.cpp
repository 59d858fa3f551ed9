// The shared scalar codecs: every row is read along the three input paths
// (JSON text, value tree, buffered copy) and must give the same outcome.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json_paths.h"
#include "kova/contracts/error.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/text.h"
#include "kova/contracts/validation.h"

namespace kova::contracts {
namespace {

using json_test::kPaths;
using json_test::Path;
using json_test::read_with;
using json_test::Reader;

// One row of a codec table. The reader is a plain function pointer, so codecs for different types
// can share a table. `input` is only a view: text built at run time must be held in a variable
// that outlives the check.
struct CodecCase {
  Reader read;
  std::string_view input;
  std::string expected;  // "= <written>" or the error message
};

// Runs each row on each path and goes on after a mismatch, so one run shows all the paths that
// disagree.
void check_every_path(std::initializer_list<CodecCase> cases) {
  for (const CodecCase& c : cases) {
    for (const Path path : kPaths) {
      // The false leaves out the text position. A value tree has none to report, so with positions
      // the paths could not share one expected string.
      EXPECT_EQ(c.read(path, c.input, false), c.expected)
          << c.input << " on the " << json_test::path_name(path) << " path";
    }
  }
}

constexpr Reader kId = &read_with<codec::deserialize_canonical_uuid>;
constexpr Reader kIdentity = &read_with<codec::deserialize_canonical_identity>;
constexpr Reader kLenient = &read_with<codec::LenientUuid>;
constexpr Reader kTaskId = &read_with<json::Codec<TaskId>>;
// The list codec takes its element codec as a parameter, so the elements are read and refused by
// the identifier rule.
constexpr Reader kPersonList = &read_with<codec::List<codec::IdentifierOf<PersonId>>>;

// Most refused texts differ from an accepted one in a single respect: case, braces, prefix,
// hyphens or an outer space. A value that is not a string fails on its type before any UUID rule
// applies. In a list, one bad element refuses the whole list, with the element's own message and
// no index.
TEST(IdentifierJsonTest, OnlyTheCanonicalTextPasses) {
  check_every_path({
      {kId, R"("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")",
       R"(= "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")"},
      {kId, R"("00000000-0000-0000-0000-000000000000")",
       R"(= "00000000-0000-0000-0000-000000000000")"},
      {kId, R"("6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C")", "invalid canonical UUID"},
      {kId, R"("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2C")", "invalid canonical UUID"},
      {kId, R"("{6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c}")", "invalid canonical UUID"},
      {kId, R"("urn:uuid:6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")", "invalid canonical UUID"},
      {kId, R"("6f1c2a3b0d4e4f5a8b6c7d8e9f0a1b2c")", "invalid canonical UUID"},
      {kId, R"(" 6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")", "invalid canonical UUID"},
      {kId, R"("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c ")", "invalid canonical UUID"},
      {kId, R"("Купить хлеб")", "invalid canonical UUID"},
      {kId, "5", "invalid type: integer `5`, expected a string"},
      {kId, "null", "invalid type: null, expected a string"},
      {kId, R"(["6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c"])",
       "invalid type: sequence, expected a string"},
      // An identity checks the text first, then refuses nil.
      {kIdentity, R"("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")",
       R"(= "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")"},
      {kIdentity, R"("00000000-0000-0000-0000-000000000000")", "nil identity"},
      {kIdentity, R"("{00000000-0000-0000-0000-000000000000}")", "invalid canonical UUID"},
      {kIdentity, R"("00000000000000000000000000000000")", "invalid canonical UUID"},
      {kIdentity, "true", "invalid type: boolean `true`, expected a string"},
      // Typed identifiers follow the identifier rule, nil included.
      {kTaskId, R"("01234567-89ab-cdef-0123-456789abcdef")",
       R"(= "01234567-89ab-cdef-0123-456789abcdef")"},
      {kTaskId, R"("01234567-89AB-cdef-0123-456789abcdef")", "invalid canonical UUID"},
      {kPersonList,
       R"(["00000000-0000-0000-0000-000000000000","01234567-89ab-cdef-0123-456789abcdef"])",
       R"(= ["00000000-0000-0000-0000-000000000000","01234567-89ab-cdef-0123-456789abcdef"])"},
      {kPersonList, "[]", "= []"},
      {kPersonList, R"(["01234567-89ab-cdef-0123-456789abcdef","x"])", "invalid canonical UUID"},
  });
}

// JSON has no byte arrays, so these inputs cannot be rows of the path tables and are handed over
// as buffered bytes directly.
TEST(IdentifierJsonTest, BufferedBytesAreReadAsText) {
  EXPECT_EQ(json_test::read_buffered_with<codec::deserialize_canonical_uuid>(
                json_test::bytes("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")),
            R"(= "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")");
  EXPECT_EQ(json_test::read_buffered_with<codec::deserialize_canonical_identity>(
                json_test::bytes("00000000-0000-0000-0000-000000000000")),
            "nil identity");
  // The byte 0xFF cannot occur in UTF-8, so there is no text to check. The refusal then names the
  // byte array and not the UUID rule.
  EXPECT_EQ(
      json_test::read_buffered_with<codec::deserialize_canonical_uuid>(json_test::bytes("\xFF")),
      "invalid value: byte array, expected a string");
}

// The length of the text selects the form to expect: 32 bare digits, 36 with hyphens, 38 with
// braces, 45 with the urn:uuid: prefix. That explains the messages: 38 characters in round
// brackets are faulted for their braces, and 31 digits followed by "-" are read as the bare form
// with a bad digit at index 31. Indexes count from 0. The digits may be in either case, but the
// prefix must be lower case. All accepted forms are written back as the canonical one.
TEST(LenientUuidJsonTest, UsualFormsInEitherCase) {
  const std::string canonical = R"(= "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")";
  check_every_path({
      {kLenient, R"("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")", canonical},
      {kLenient, R"("6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C")", canonical},
      {kLenient, R"("6f1c2a3b0d4e4f5a8b6c7d8e9f0a1b2c")", canonical},
      {kLenient, R"("{6f1c2a3b-0d4e-4F5A-8b6c-7d8e9f0a1b2c}")", canonical},
      {kLenient, R"("urn:uuid:6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")", canonical},
      {kLenient, R"("00000000-0000-0000-0000-000000000000")",
       R"(= "00000000-0000-0000-0000-000000000000")"},
      {kLenient, R"("URN:UUID:6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")",
       "UUID parsing failed: invalid prefix, expected `urn:uuid:`"},
      {kLenient, R"x("(6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c)")x",
       "UUID parsing failed: invalid braces, expected `{` first and `}` last"},
      {kLenient, R"("6f1c2a3b_0d4e-4f5a-8b6c-7d8e9f0a1b2c")",
       "UUID parsing failed: invalid group separator `_` at index 8, expected `-`"},
      {kLenient, R"("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1bzc")",
       "UUID parsing failed: invalid character `z` at index 34, expected a hexadecimal digit"},
      {kLenient, R"("6f1c2a3b0d4e4f5a8b6c7d8e9f0a1b2-")",
       "UUID parsing failed: invalid character `-` at index 31, expected a hexadecimal digit"},
      {kLenient, R"("6f1c")",
       "UUID parsing failed: invalid length 4, expected 32, 36, 38 or 45 characters"},
      {kLenient, R"("")",
       "UUID parsing failed: invalid length 0, expected 32, 36, 38 or 45 characters"},
      {kLenient, "5", "invalid type: integer `5`, expected a formatted UUID string"},
      {kLenient, "null", "invalid type: null, expected a formatted UUID string"},
      {kLenient, "{}", "invalid type: map, expected a formatted UUID string"},
  });
  // Here bytes are the UUID's 16 raw bytes, not its text as they are for the canonical codecs.
  EXPECT_EQ(json_test::read_buffered_with<codec::LenientUuid>(json_test::bytes(
                "\x6f\x1c\x2a\x3b\x0d\x4e\x4f\x5a\x8b\x6c\x7d\x8e\x9f\x0a\x1b\x2c")),
            canonical);
  // Fifteen characters that are all hex digits are still judged as raw bytes, so the message asks
  // for 16 bytes and not for one of the text lengths.
  EXPECT_EQ(json_test::read_buffered_with<codec::LenientUuid>(json_test::bytes("0123456789abcde")),
            "UUID parsing failed: invalid length 15, expected 16 bytes");
}

constexpr Reader kTaskRevision = &read_with<codec::TaskRevision>;
constexpr Reader kProjectionRevision = &read_with<codec::ProjectionRevision>;
constexpr Reader kPortfolioVersion = &read_with<codec::PortfolioVersion>;
constexpr Reader kNoteVersion = &read_with<codec::NoteVersion>;
constexpr Reader kDraftVersion = &read_with<codec::DraftVersion>;
constexpr Reader kConsentSequence = &read_with<codec::ConsentSequence>;
// Wraps the revision codec so that null means no value. Anything else goes to the inner codec and
// keeps its messages.
constexpr Reader kOptionalRevision = &read_with<codec::Optional<codec::TaskRevision>>;

// Two stages give two families of message. A number that is not a u64 fails with the reader's type
// or value text; one that is a u64 but outside the use's range fails with that use's own text. The
// upper limit is 9007199254740991, which is 2^53 - 1, the largest integer a double holds without
// sharing it with a neighbour.
TEST(SafeIntegerJsonTest, ReadAsU64ThenRangeCheckedWithTheUsesText) {
  // The boundary rows trace the stages. 9007199254740992 is a valid u64 and fails on range, as
  // does 18446744073709551615, the largest u64. One more no longer fits, so it arrives as a
  // floating point number and fails on type; 3.0, 1e3 and -0 do too, whatever their value. Zero
  // passes for task revisions, projection revisions and portfolio versions, but not for note
  // versions, draft versions or consent sequences. The consent sequence has separate codes for its
  // two ends, where the others use one text for both.
  check_every_path({
      {kTaskRevision, "0", "= 0"},
      {kTaskRevision, "9007199254740991", "= 9007199254740991"},
      {kTaskRevision, "9007199254740992", "task revision is not a safe integer"},
      {kTaskRevision, "18446744073709551615", "task revision is not a safe integer"},
      {kTaskRevision, "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {kTaskRevision, "-1", "invalid value: integer `-1`, expected u64"},
      {kTaskRevision, "3.0", "invalid type: floating point `3.0`, expected u64"},
      {kTaskRevision, "1e3", "invalid type: floating point `1000.0`, expected u64"},
      {kTaskRevision, "-0", "invalid type: floating point `-0.0`, expected u64"},
      {kTaskRevision, R"("5")", R"(invalid type: string "5", expected u64)"},
      {kTaskRevision, "null", "invalid type: null, expected u64"},
      {kOptionalRevision, "null", "= null"},
      {kOptionalRevision, "7", "= 7"},
      {kOptionalRevision, "9007199254740992", "task revision is not a safe integer"},
      {kProjectionRevision, "0", "= 0"},
      {kProjectionRevision, "9007199254740992", "projection revision is not a safe integer"},
      {kPortfolioVersion, "0", "= 0"},
      {kPortfolioVersion, "9007199254740992", "portfolio version is not a safe integer"},
      {kNoteVersion, "0", "note version must be a nonzero safe integer"},
      {kNoteVersion, "1", "= 1"},
      {kNoteVersion, "9007199254740991", "= 9007199254740991"},
      {kNoteVersion, "9007199254740992", "note version must be a nonzero safe integer"},
      {kNoteVersion, "-1", "invalid value: integer `-1`, expected u64"},
      {kDraftVersion, "0", "draft version must be a nonzero safe integer"},
      {kDraftVersion, "1", "= 1"},
      {kDraftVersion, "9007199254740992", "draft version must be a nonzero safe integer"},
      {kConsentSequence, "0", "communications_meetings.content.empty"},
      {kConsentSequence, "1", "= 1"},
      {kConsentSequence, "9007199254740991", "= 9007199254740991"},
      {kConsentSequence, "9007199254740992", "communications_meetings.content.too_many"},
      {kConsentSequence, "1.0", "invalid type: floating point `1.0`, expected u64"},
  });
}

constexpr Reader kTimestamp = &read_with<json::Codec<Timestamp>>;
// Null is the only spelling of no value: an empty string is still parsed as a time and refused as
// premature end of input.
constexpr Reader kOptionalTimestamp = &read_with<json::Codec<std::optional<Timestamp>>>;
constexpr Reader kMillis = &read_with<codec::TimestampAs<TimestampForm::Millis>>;
constexpr Reader kDate = &read_with<json::Codec<CivilDate>>;

TEST(TimestampJsonTest, ReadLenientlyIntoUtcAndWrittenInTheAutomaticForm) {
  // The messages separate four faults: text that stops too early, a character that does not fit, a
  // well-formed but impossible value such as February 30 or hour 24, and text left over after a
  // complete value. A trailing space is not counted as left over. Years of more than four digits
  // need a sign, and second 60 is kept, not rolled into the next minute. Days follow the same
  // rules, so a date followed by a time is trailing input.
  check_every_path({
      {kTimestamp, R"("2024-05-01T10:00:00+03:00")", R"(= "2024-05-01T07:00:00Z")"},
      {kTimestamp, R"("2024-05-01T10:00:00-03:30")", R"(= "2024-05-01T13:30:00Z")"},
      {kTimestamp, "\"2024-05-01T10:00:00\u221203:00\"", R"(= "2024-05-01T13:00:00Z")"},
      {kTimestamp, R"("2024-05-01 10:00:00Z")", R"(= "2024-05-01T10:00:00Z")"},
      {kTimestamp, R"("2024-05-01t10:00:00z")", R"(= "2024-05-01T10:00:00Z")"},
      {kTimestamp, R"("2024-05-01T10:00:00 utc")", R"(= "2024-05-01T10:00:00Z")"},
      {kTimestamp, R"("2024-5-1T9:0:0+0300 ")", R"(= "2024-05-01T06:00:00Z")"},
      {kTimestamp, R"("2025-03-01T09:30:00.5Z")", R"(= "2025-03-01T09:30:00.500Z")"},
      {kTimestamp, R"("2025-03-01T09:30:00.005Z")", R"(= "2025-03-01T09:30:00.005Z")"},
      {kTimestamp, R"("2025-03-01T09:30:00.0015Z")", R"(= "2025-03-01T09:30:00.001500Z")"},
      {kTimestamp, R"("2025-03-01T09:30:00.000005Z")", R"(= "2025-03-01T09:30:00.000005Z")"},
      {kTimestamp, R"("2025-03-01T09:30:00.000000001Z")", R"(= "2025-03-01T09:30:00.000000001Z")"},
      {kTimestamp, R"("2025-03-01T09:30:00.1234567899Z")", R"(= "2025-03-01T09:30:00.123456789Z")"},
      {kTimestamp, R"("2025-03-01T09:30:00.000Z")", R"(= "2025-03-01T09:30:00Z")"},
      {kTimestamp, R"("2016-12-31T23:59:60.25Z")", R"(= "2016-12-31T23:59:60.250Z")"},
      {kTimestamp, R"("12025-03-01T09:30:00Z")", "input contains invalid characters"},
      {kTimestamp, R"("+12025-03-01T09:30:00Z")", R"(= "+12025-03-01T09:30:00Z")"},
      {kTimestamp, R"("-0001-12-31T23:59:59Z")", R"(= "-0001-12-31T23:59:59Z")"},
      // The reading messages.
      {kTimestamp, R"("2024-05-01T10:00:00")", "premature end of input"},
      {kTimestamp, R"("2024-05-01")", "premature end of input"},
      {kTimestamp, R"("2024-05-01T10:00Z")", "input contains invalid characters"},
      {kTimestamp, R"("2024-05-01T10:00:00GMT")", "input contains invalid characters"},
      {kTimestamp, R"("2024-05-01T10:00:00Z x")", "trailing input"},
      {kTimestamp, R"("2024-02-30T10:00:00Z")", "input is out of range"},
      {kTimestamp, R"("2024-05-01T24:00:00Z")", "input is out of range"},
      {kTimestamp, "1714557600",
       "invalid type: integer `1714557600`, expected an RFC 3339 "
       "formatted date and time string"},
      {kTimestamp, "null",
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {kOptionalTimestamp, "null", "= null"},
      {kOptionalTimestamp, R"("2024-05-01T10:00:00Z")", R"(= "2024-05-01T10:00:00Z")"},
      {kOptionalTimestamp, R"("")", "premature end of input"},
      {kMillis, R"("2025-03-01T09:30:00Z")", R"(= "2025-03-01T09:30:00.000Z")"},
      {kMillis, R"("2025-03-01T09:30:00.0015Z")", R"(= "2025-03-01T09:30:00.001Z")"},
      // Calendar days.
      {kDate, R"("2026-12-15")", R"(= "2026-12-15")"},
      {kDate, R"("2026-1-2 ")", R"(= "2026-01-02")"},
      {kDate, R"("0000-01-01")", R"(= "0000-01-01")"},
      {kDate, R"("2024-02-29")", R"(= "2024-02-29")"},
      {kDate, R"("2023-02-29")", "input is out of range"},
      {kDate, R"("2026-12")", "premature end of input"},
      {kDate, R"("2026/12/15")", "input contains invalid characters"},
      {kDate, R"("2026-12-15T00:00:00Z")", "trailing input"},
      {kDate, "20261215", "invalid type: integer `20261215`, expected a formatted date string"},
      {kDate, "[2026,12,15]", "invalid type: sequence, expected a formatted date string"},
  });
  // Unlike the canonical UUID codecs, times and days do not take bytes as text, even when the
  // bytes spell a valid value.
  EXPECT_EQ(json_test::read_buffered_with<json::Codec<Timestamp>>(
                json_test::bytes("2024-05-01T10:00:00Z")),
            "invalid type: byte array, expected an RFC 3339 formatted date and time string");
  EXPECT_EQ(json_test::read_buffered_with<json::Codec<CivilDate>>(json_test::bytes("2024-05-01")),
            "invalid type: byte array, expected a formatted date string");
}

constexpr Reader kBinding = &read_with<json::Codec<RequestBinding>>;

// The quoted texts are named variables because the rows hold views of them; temporaries would be
// gone by the time the check runs.
TEST(RequestBindingJsonTest, SixtyFourLowerCaseHexDigits) {
  const std::string zeros(64, '0');
  const std::string digits = "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9";
  const std::string upper = "0A1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9";
  const std::string quoted_digits = '"' + digits + '"';
  const std::string quoted_zeros = '"' + zeros + '"';
  const std::string quoted_upper = '"' + upper + '"';
  const std::string short_text = '"' + digits.substr(1) + '"';
  const std::string long_text = '"' + digits + "0\"";
  // Dropping one digit and adding a two-byte letter gives 64 characters but 65 bytes.
  const std::string two_byte = '"' + digits.substr(1) + "я\"";  // 65 bytes
  // The space takes the place of the dropped digit, so the length is still 64 and only the
  // character is at fault.
  const std::string spaced = "\" " + digits.substr(1) + '"';
  check_every_path({
      {kBinding, quoted_digits, "= " + quoted_digits},
      {kBinding, quoted_zeros, "= " + quoted_zeros},
      {kBinding, quoted_upper, "request_binding.invalid"},
      {kBinding, short_text, "request_binding.invalid"},
      {kBinding, long_text, "request_binding.invalid"},
      {kBinding, two_byte, "request_binding.invalid"},
      {kBinding, spaced, "request_binding.invalid"},
      {kBinding, "32", "invalid type: integer `32`, expected a string"},
  });
}

// The validated texts of the tests: a note body by the shared long-text rule
// (its refusal is a code text) and a task title (its refusal is a
// ProtocolError, displayed as its code).
class Body {
 public:
  // The constructor is private, so a Body can be made from text only by passing this check.
  static std::expected<Body, std::string_view> try_new(std::string text) {
    // The codes are matched to the failures by position: empty, not canonical, too long. Swapping
    // two would still compile and report the wrong code.
    static constexpr TextCodes kCodes{"knowledge_memory.text.empty",
                                      "knowledge_memory.text.not_canonical",
                                      "knowledge_memory.text.too_long"};
    // The text is checked but not altered: outer spaces and newlines stay, as the first row of the
    // table below shows.
    auto checked = validate_exact(std::move(text), kLongTextMaxChars);
    if (!checked) return std::unexpected(validation_code(checked.error(), kCodes));
    return Body(std::move(*checked));
  }
  [[nodiscard]] const std::string& str() const noexcept { return text_; }

 private:
  explicit Body(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class Title {
 public:
  // Translates each failure of the shared title rule into the protocol error for it. The text is
  // moved in, and on success the checked text is moved on into the Title.
  static std::expected<Title, ProtocolError> try_new(std::string text) {
    auto checked = canonical_task_title(std::move(text));
    if (checked) return Title(std::move(*checked));
    // There is no default, so a compiler that warns about unhandled enumerators can point here
    // when a kind is added. NotCanonical leaves the switch for the return below it, which also
    // gives the function a result on every way out.
    switch (checked.error().kind) {
      case TextError::Kind::Empty:
        return std::unexpected(ProtocolError::task_title_empty());
      case TextError::Kind::TooLong:
        // The error is given the limit and the length found, but its displayed text is the code
        // alone, as the 301-character row shows.
        return std::unexpected(ProtocolError::task_title_too_long(300, checked.error().actual));
      case TextError::Kind::NotCanonical:
        break;
    }
    return std::unexpected(ProtocolError::task_title_not_canonical());
  }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

 private:
  explicit Title(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

constexpr Reader kBody = &read_with<codec::ValidatedText<Body>>;
// Title has no str(), so the accessor that supplies the text for writing is named here; Body
// relies on the default.
constexpr Reader kTitle = &read_with<codec::ValidatedText<Title, &Title::text>>;

// Counts whole pieces, not bytes: a two-byte letter repeated 65536 times gives 131072 bytes.
std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

TEST(ValidatedTextJsonTest, TheFactoryDecidesAndItsCodeIsTheMessage) {
  // The body limit counts characters: 65536 Cyrillic letters pass although they take 131072 bytes,
  // and one more letter is refused. A limit in bytes would refuse both.
  const std::string cyrillic = '"' + repeated("ж", 65536) + '"';
  const std::string too_long = '"' + repeated("ж", 65537) + '"';
  // Both blank and too long, to fix which fault wins: the length is reported, not the emptiness.
  const std::string blank_too_long = '"' + repeated(" ", 65537) + '"';
  // One character over the title limit of 300.
  const std::string title_301 = '"' + repeated("a", 301) + '"';
  // The two rules treat space differently. A body keeps its leading space and final newline, and
  // counts as empty only when nothing but white space is left, the no-break space U+00A0 included.
  // A title is refused for a leading space, yet a newline between its words is kept.
  check_every_path({
      {kBody, R"(" Купить хлеб\n")", R"(= " Купить хлеб\n")"},
      {kBody, cyrillic, "= " + cyrillic},
      {kBody, too_long, "knowledge_memory.text.too_long"},
      {kBody, blank_too_long, "knowledge_memory.text.too_long"},
      {kBody, R"(" \n\u00a0\t")", "knowledge_memory.text.empty"},
      {kBody, R"("")", "knowledge_memory.text.empty"},
      {kBody, "5", "invalid type: integer `5`, expected a string"},
      {kTitle, R"("Купить\nхлеб")", R"(= "Купить\nхлеб")"},
      {kTitle, R"("")", "day.task.title_empty"},
      {kTitle, R"(" a")", "day.task.title_not_canonical"},
      {kTitle, title_301, "day.task.title_too_long"},
      {kTitle, "null", "invalid type: null, expected a string"},
  });
}

TEST(ScalarJsonTest, RefusalsFromTextCarryThePositionAfterTheValue) {
  struct PositionCase {
    Reader read;
    std::string_view input;
    std::string_view expected;
  };
  const PositionCase cases[] = {
      {kIdentity, R"( "00000000-0000-0000-0000-000000000000")", "nil identity at line 1 column 39"},
      {kId, "\n\"x\"", "invalid canonical UUID at line 2 column 3"},
      {kNoteVersion, "0 ", "note version must be a nonzero safe integer at line 1 column 1"},
      {kTimestamp, R"("2024-05-01")", "premature end of input at line 1 column 12"},
      {kLenient, "[1]",
       "invalid type: sequence, expected a formatted UUID string at line 1 column 0"},
      {kBinding, R"("ab")", "request_binding.invalid at line 1 column 4"},
  };
  for (const PositionCase& c : cases) {
    EXPECT_EQ(c.read(Path::Text, c.input, true), c.expected) << c.input;
    // A value tree has no lines or columns, so even when positions are asked for the message must
    // be the same text cut before " at line". Each expected string has to contain that phrase for
    // the cut to work.
    EXPECT_EQ(c.read(Path::Value, c.input, true), c.expected.substr(0, c.expected.find(" at line")))
        << c.input;
  }
}

}  // namespace
}  // namespace kova::contracts
