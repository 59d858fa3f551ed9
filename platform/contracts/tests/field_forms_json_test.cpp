// The scalar codecs as fields of a record: where their refusals stand on each
// input path, and how absent optional members are written (null, or the key
// left out).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_paths.h"
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/scalar_codecs.h"

namespace kova::contracts::json_test {

// An evidence-like record holding one member of each scalar form.
struct Entry {
  Uuid evidence_id;
  // Unlike evidence_id, this goes through the identity codec, which refuses the nil UUID.
  Uuid operation_id;
  Timestamp observed_at;
  CivilDate day_id;
  std::uint64_t task_revision = 0;
  // When empty it is still written, as null.
  std::optional<std::uint64_t> expected_version;
  // The first test never sets this member, so its expected "day.task.create" comes from this
  // initializer.
  Capability capability = Capability::DayTaskCreate;
  // Read leniently: upper-case digits without hyphens are accepted here, while project_id refuses
  // upper case.
  std::vector<Uuid> heads;
  // When empty, this member and removed_at lose their key altogether instead of being written as
  // null.
  std::optional<Uuid> project_id;
  std::optional<Timestamp> removed_at;
  friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace kova::contracts::json_test

namespace kova::json {

template <>
struct Describe<contracts::json_test::Entry> {
  using T = contracts::json_test::Entry;
  // Appears in error messages, as in "expected struct Entry with 10 elements".
  static constexpr std::string_view name = "Entry";
  // The order here is the order of written keys and also the position of each element in the array
  // form, so moving a line changes both. A missing expectedVersion key reads as empty, but in the
  // array form its place must be filled, if only with null; the dflt members at the end may be
  // missing in either form.
  static constexpr auto fields = json::fields(
      req<&T::evidence_id>("evidenceId"),
      req<&T::operation_id, contracts::codec::deserialize_canonical_identity>("operationId"),
      req<&T::observed_at>("observedAt"), req<&T::day_id>("dayId"),
      req<&T::task_revision, contracts::codec::TaskRevision>("taskRevision"),
      opt<&T::expected_version, contracts::codec::Optional<contracts::codec::NoteVersion>>(
          "expectedVersion"),
      req<&T::capability>("capability"),
      dflt<&T::heads, contracts::codec::List<contracts::codec::LenientUuid>>("heads"),
      dflt<&T::project_id>("projectId", skip_if_none),
      dflt<&T::removed_at>("removedAt", skip_if_none));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::json_test::Entry);

namespace kova::contracts::json_test {
namespace {

// Canonical and not nil, so it is accepted by the strict operationId member too.
constexpr std::string_view kId = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c";

// Expected errors carry a line and column on the text path only; the other two paths give the bare
// message.
std::string read_entry(Path path, std::string_view text) {
  return read_declared<Entry>(path, text);
}

TEST(FieldFormsJsonTest, AbsentMembersAreWrittenNullOrLeftOut) {
  Entry entry;
  entry.evidence_id = *Uuid::parse_canonical(kId);
  entry.operation_id = *Uuid::parse_canonical(kId);
  // 1740821400 seconds after the epoch is 2025-03-01T09:30:00Z, and the 120000000 nanoseconds are
  // written as ".120".
  entry.observed_at = *Timestamp::from_parts(1'740'821'400, 120'000'000);
  entry.day_id = *CivilDate::from_ymd(2025, 3, 1);
  // This is 2^53 - 1, the largest safe integer; the next test shows one more, 9007199254740992,
  // being refused.
  entry.task_revision = 9007199254740991;
  // The members before the first optional one, which are the same in both expected texts.
  const std::string head = R"({"evidenceId":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c",)"
                           R"("operationId":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c",)"
                           R"("observedAt":"2025-03-01T09:30:00.120Z","dayId":"2025-03-01",)"
                           R"("taskRevision":9007199254740991,)";
  EXPECT_EQ(json::to_json(entry),
            head + R"("expectedVersion":null,"capability":"day.task.create","heads":[]})");

  // Present but default-looking values must still be written: the nil UUID and the epoch appear in
  // full, because leaving a key out depends on the optional being empty, not on what it holds.
  entry.expected_version = 1;
  entry.heads = {Uuid(), *Uuid::parse_canonical(kId)};
  entry.project_id = Uuid();
  entry.removed_at = Timestamp();
  EXPECT_EQ(json::to_json(entry), head + R"("expectedVersion":1,"capability":"day.task.create",)"
                                         R"("heads":["00000000-0000-0000-0000-000000000000",)"
                                         R"("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c"],)"
                                         R"("projectId":"00000000-0000-0000-0000-000000000000",)"
                                         R"("removedAt":"1970-01-01T00:00:00Z"})");
}

TEST(FieldFormsJsonTest, RefusalsOfScalarMembersOnEachPath) {
  // Every member valid except those named by the case; keys in reverse order
  // so that text order and key order differ.
  const auto entry = [](std::string_view operation_id, std::string_view revision,
                        std::string_view extra = "") {
    // Several valid members are given in loose forms, so a successful read also shows them
    // normalized: "2025-3-1" gains its zeros, and 12:30 at +03:00 becomes 09:30Z. Any extra text
    // must end with a comma, since it goes straight between two members. It starts at column 47,
    // so for "expectedVersion":0 the key fills columns 47 to 63, the colon is 64 and the refused 0
    // is at 65.
    return std::string(R"({"heads":["6F1C2A3B6F1C2A3B6F1C2A3B6F1C2A3B"],)") + std::string(extra) +
           R"("capability":"web.page.read","taskRevision":)" + std::string(revision) +
           R"(,"dayId":"2025-3-1","observedAt":"2025-03-01 12:30:00+03:00",)"
           R"("operationId":")" +
           std::string(operation_id) + R"(","evidenceId":"00000000-0000-0000-0000-000000000000"})";
  };
  struct Case {
    Path path;
    std::string input;
    std::string expected;
  };
  // The keys come out in declared order although the input has them reversed.
  const std::string written =
      R"(= {"evidenceId":"00000000-0000-0000-0000-000000000000",)"
      R"("operationId":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c",)"
      R"("observedAt":"2025-03-01T09:30:00Z","dayId":"2025-03-01","taskRevision":7,)"
      R"("expectedVersion":null,"capability":"web.page.read",)"
      R"("heads":["6f1c2a3b-6f1c-2a3b-6f1c-2a3b6f1c2a3b"]})";
  // Columns point at the last character of the refused token: 204 is the closing quote of
  // operationId's value, 106 the last digit of the revision, and 53 the closing quote of the
  // second "heads" key. In the array rows, seven elements reach capability and leave only
  // defaulted members out, while five stop before expectedVersion and are refused.
  const Case cases[] = {
      {Path::Text, entry(kId, "7"), written},
      {Path::Value, entry(kId, "7"), written},
      {Path::Buffered, entry(kId, "7"), written},
      {Path::Text, entry("00000000-0000-0000-0000-000000000000", "7"),
       "nil identity at line 1 column 204"},
      {Path::Buffered, entry("00000000-0000-0000-0000-000000000000", "7"), "nil identity"},
      // Two faults: text meets the revision first, the value tree the
      // smaller key ("operationId" < "taskRevision").
      {Path::Text, entry("00000000-0000-0000-0000-000000000000", "9007199254740992"),
       "task revision is not a safe integer at line 1 column 106"},
      {Path::Value, entry("00000000-0000-0000-0000-000000000000", "9007199254740992"),
       "nil identity"},
      {Path::Text, entry(kId, "7", R"("expectedVersion":0,)"),
       "note version must be a nonzero safe integer at line 1 column 65"},
      {Path::Value, entry(kId, "7", R"("expectedVersion":null,"removedAt":null,)"), written},
      {Path::Buffered, entry(kId, "7", R"("projectId":"6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C",)"),
       "invalid canonical UUID"},
      {Path::Text, entry(kId, "7", R"("heads":[],)"),
       "duplicate field `heads` at line 1 column 53"},
      {Path::Value, entry(kId, "7", R"("removedAt":"2025-03-01T25:00:00Z",)"),
       "input is out of range"},
      // The array form: the trailing defaulted members may be left off.
      {Path::Text,
       R"(["00000000-0000-0000-0000-000000000000","6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c",)"
       R"("2025-03-01T09:30:00Z","2025-03-01",7,null,"web.page.read"])",
       R"(= {"evidenceId":"00000000-0000-0000-0000-000000000000",)"
       R"("operationId":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c",)"
       R"("observedAt":"2025-03-01T09:30:00Z","dayId":"2025-03-01","taskRevision":7,)"
       R"("expectedVersion":null,"capability":"web.page.read","heads":[]})"},
      {Path::Buffered,
       R"(["00000000-0000-0000-0000-000000000000","6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c",)"
       R"("2025-03-01T09:30:00Z","2025-03-01",7])",
       "invalid length 5, expected struct Entry with 10 elements"},
  };
  // The whole outcome is compared, so a change in wording, position or key order fails the row.
  for (const Case& c : cases) {
    EXPECT_EQ(read_entry(c.path, c.input), c.expected)
        << c.input << " on the " << path_name(c.path) << " path";
  }
}

}  // namespace
}  // namespace kova::contracts::json_test
