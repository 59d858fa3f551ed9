/*
 * Pins the identity given to a work event, which is computed from the item, a source string and
 * the event's payload. The tests compare it with fixed digests, check the exact text form behind
 * it, and confirm that changing an input changes the result. A deliberate change to that text form
 * means new digests for the table as well as a new expected string.
 */
#include "kova/work/event_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "work_values.h"

namespace kova::work {
namespace event_identity_test {

using namespace kova::work::testing;

const c::WorkId kWork{*c::Uuid::parse_canonical("01234567-89ab-cdef-0123-456789abcdef")};
const c::Uuid kOperation = *c::Uuid::parse_canonical("fedcba98-7654-3210-fedc-ba9876543210");

// One set of inputs with its expected digest; the name labels a failure.
struct Golden {
  const char* name;
  c::WorkId work;
  std::string source;
  w::EventKind kind;
  const char* digest;  // from tools/work_event_identity.py
};

// The cases cover non-ASCII text, control characters, a quote and a backslash, and empty and
// filled source lists. The last two share source and payload and differ in the item id's final
// digit, so the id must count too.
std::vector<Golden> goldens() {
  return {
      {"user turn",
       kWork,
       "src",
       {w::EventKind::UserTurn{"Привет, мир"}},
       "0d62dced95a29760dc4526f781c4c13f174d010999b5d65b90cbf577a3f6e676"},
      {"escaped source",
       kWork,
       "a\"b\\c\nd\x01",
       {w::EventKind::Correction{"d1", "fix /path\x7f\t"}},
       "f45324936f7f82d6031cbbf6855252ebbe54b588297d68578d48c291e9b1a2b6"},
      {"observed",
       kWork,
       kOperation.to_string(),
       {w::EventKind::Observed{kOperation}},
       "7e1ce4111150d771a548aa2bedb3fcfbcd3e5d569b7e499bbd3d3f2c8786a440"},
      {"decision no sources",
       kWork,
       "s",
       {w::EventKind::Decision{"p", {}}},
       "1dea69782019ce0ddee4f02723cde61aa17b14b650bee8fad92f61468c15fd3d"},
      {"decision two sources",
       kWork,
       "s",
       {w::EventKind::Decision{"p", {"b", "a"}}},
       "880ff679796ad4de4369e7af863ea793851230059268d7debac3cf9cf5f034e4"},
      {"stopped",
       kWork,
       "k",
       {w::Bare{}},
       "98150c65801f72273bbe475436f9562c5c844be85bdf1daf25562cf8b34ca9bf"},
      {"stopped other item",
       c::WorkId{*c::Uuid::parse_canonical("01234567-89ab-cdef-0123-456789abcdee")},
       "k",
       {w::Bare{}},
       "8fc8206a316c9be3944c2639ef88c952cf9344aab43dec68a4bff0ade6b752b2"},
  };
}

TEST(WorkEventIdentity, MatchesTheIndependentlyComputedDigests) {
  for (const Golden& golden : goldens()) {
    // On a mismatch the text form is printed, which shows whether the input was written
    // differently or the digest step differs.
    EXPECT_EQ(event_identity(golden.work, golden.source, golden.kind), golden.digest)
        << golden.name << ": " << event_identity_text(golden.work, golden.source, golden.kind);
  }
}

TEST(WorkEventIdentity, WritesTheCompactArrayWithMinimalEscapes) {
  EXPECT_EQ(event_identity_text(kWork, "a\"b\\c\nd\x01", {w::EventKind::Decision{"p/é", {}}}),
            "[\"01234567-89ab-cdef-0123-456789abcdef\",\"a\\\"b\\\\c\\nd\\u0001\","
            "{\"kind\":\"decision\",\"proposalId\":\"p/é\",\"citedSources\":[]}]");
}

TEST(WorkEventIdentity, EveryPayloadFieldCounts) {
  // Neighbouring entries differ in one respect: a value, two swapped fields, or the number or
  // order of cited sources. Swapping "a" and "b" in a correction must therefore give another
  // identity.
  const std::vector<w::EventKind> kinds = {
      {w::EventKind::UserTurn{"a"}},
      {w::EventKind::UserTurn{"b"}},
      {w::EventKind::Correction{"a", "b"}},
      {w::EventKind::Correction{"b", "a"}},
      {w::EventKind::Observed{kOperation}},
      {w::EventKind::Observed{id(0x01)}},
      {w::EventKind::Decision{"a", {"b"}}},
      {w::EventKind::Decision{"a", {"c"}}},
      {w::EventKind::Decision{"a", {"b", "c"}}},
      {w::EventKind::Decision{"a", {"c", "b"}}},
      {w::Bare{}},
  };
  // Collects the identities across all combinations: 11 payloads, 2 sources and 2 items make 44,
  // with no repeats allowed.
  std::vector<std::string> seen;
  for (const auto& kind : kinds) {
    // The sources differ in case alone, so folding case would produce a duplicate.
    for (const auto* source : {"k", "K"}) {
      for (const auto& work : {kWork, c::WorkId{id(0x01)}}) {
        const std::string identity = event_identity(work, source, kind);
        EXPECT_EQ(identity.size(), 64u);
        EXPECT_EQ(std::ranges::count(seen, identity), 0) << identity;
        seen.push_back(identity);
      }
    }
  }
}

}  // namespace event_identity_test
}  // namespace kova::work
