/*
 * Checks which types count as validation errors and which codes they yield, partly at compile time
 * and partly at run time. The sample type qualifies through a validation_code overload in its own
 * namespace, and display must then print that code and nothing more. TextError carries no code of
 * its own, so it is mapped through a TextCodes table handed in by the caller. Codes must have the
 * dotted shape, while the plain messages at the end are pinned word for word and stay outside that
 * shape.
 */
#include "kova/contracts/validation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "kova/contracts/error.h"
#include "kova/contracts/text.h"

namespace kova::contracts {
namespace sample {

// A domain family as the domain modules declare one.
enum class SampleError : std::uint8_t { NameEmpty, LinkNotAllowed };

constexpr std::string_view validation_code(SampleError error) noexcept {
  // A value other than NameEmpty takes the link code, so a third enumerator would need a branch of
  // its own.
  return error == SampleError::NameEmpty ? "sample.name.empty" : "sample.link.not_allowed";
}

struct NoCode {};

}  // namespace sample

namespace {

static_assert(ValidationError<ProtocolError>);
static_assert(ValidationError<sample::SampleError>);
static_assert(!ValidationError<sample::NoCode>);
// The code of a TextError depends on the TextCodes passed as a second argument, so the error alone
// does not meet the concept.
static_assert(!ValidationError<TextError>);
static_assert(!ValidationError<int>);

TEST(ValidationTest, ProtocolErrorCodesAreDottedAndDistinct) {
  // Holds one value for each expected code; a factory added here also raises the count checked
  // after the loop.
  const ProtocolError all[] = {
      ProtocolError::task_title_empty(),
      ProtocolError::task_title_not_canonical(),
      ProtocolError::task_title_too_long(300, 301),
      ProtocolError::transcript_empty(),
      ProtocolError::transcript_not_canonical(),
      ProtocolError::transcript_too_long(1000, 1001),
      ProtocolError::speech_empty(),
      ProtocolError::speech_not_canonical(),
      ProtocolError::speech_too_long(500, 501),
      ProtocolError::voice_design_empty(),
      ProtocolError::voice_design_unknown_trait(),
      ProtocolError::voice_design_repeated_category(),
  };
  // The set compares text, not addresses, so two values sharing a code would leave fewer than 12
  // entries.
  std::set<std::string_view> seen;
  for (const ProtocolError& e : all) {
    EXPECT_TRUE(is_dotted_code(validation_code(e))) << validation_code(e);
    EXPECT_EQ(display(e), code(e));
    seen.insert(validation_code(e));
  }
  EXPECT_EQ(seen.size(), 12u);
  EXPECT_EQ(display(ProtocolError::task_title_too_long(300, 301)), "day.task.title_too_long");
}

TEST(ValidationTest, DomainFamilyDisplaysItsCode) {
  EXPECT_EQ(display(sample::SampleError::NameEmpty), "sample.name.empty");
  EXPECT_EQ(display(sample::SampleError::LinkNotAllowed), "sample.link.not_allowed");
}

TEST(ValidationTest, TextCodesMapping) {
  constexpr TextCodes codes{"project.name.empty", "project.name.not_canonical",
                            "project.name.too_long"};
  struct Case {
    TextError error;
    std::string_view code;
  };
  // The last row takes a limit and a length at the top of u32: the numbers must not change which
  // code is chosen.
  const Case cases[] = {
      {TextError::empty(), "project.name.empty"},
      {TextError::not_canonical(), "project.name.not_canonical"},
      {TextError::too_long(120, 121), "project.name.too_long"},
      {TextError::too_long(4294967294u, 4294967295u), "project.name.too_long"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validation_code(c.error, codes), c.code);
  }
  // Works only while the mapping stays constexpr.
  static_assert(validation_code(TextError::empty(), codes) == "project.name.empty");
}

TEST(ValidationTest, DottedCodeShape) {
  struct Case {
    std::string_view text;
    bool dotted;
  };
  // Two or more nonempty segments of lower-case letters, digits and underscores pass; one segment,
  // a stray dot, a capital, a blank or a hyphen fails.
  const Case cases[] = {
      {"day.task.title_empty", true},
      {"social.stale", true},
      {"web.link.scheme_not_allowed", true},
      {"automation_agents.draft.field_control_character", true},
      {"model.manifest.key_epoch_invalid", true},
      {"a.b", true},
      {"v2.x1", true},
      {"", false},
      {"social", false},
      {".social", false},
      {"social.", false},
      {"social..stale", false},
      {"Social.stale", false},
      {"social.Stale", false},
      {"social stale", false},
      {"social.stale ", false},
      {"social-media.stale", false},
      {"policyDenied", false},
      {"invalid canonical UUID", false},
      {"unknown domain envelope kind: x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_dotted_code(c.text), c.dotted) << '"' << c.text << '"';
  }
}

TEST(ValidationTest, PlainMessages) {
  EXPECT_EQ(kInvalidCanonicalUuid, "invalid canonical UUID");
  EXPECT_EQ(kNilIdentity, "nil identity");
  EXPECT_EQ(kUnknownEnvelopeKindPrefix, "unknown domain envelope kind: ");
  EXPECT_EQ(unknown_envelope_kind_message("dayTaskFrobnicate"),
            "unknown domain envelope kind: dayTaskFrobnicate");
  EXPECT_EQ(unknown_envelope_kind_message(""), "unknown domain envelope kind: ");
}

}  // namespace
}  // namespace kova::contracts
