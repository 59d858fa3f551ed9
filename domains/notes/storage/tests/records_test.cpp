/*
 * Pins the text forms that note rows depend on: projection JSON, the agreement between columns and
 * JSON, and the time format of the columns. The tables run through note_projection_from_text and
 * note_projection_from_row, expecting StoreFailure::Invalid for each refused input. Exact strings
 * matter because the storage code compares columns as text.
 */
#include "kova/note_storage/records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kova::note_storage {
namespace records_test {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

const std::string kId = "6f1d7a3e-8b2c-4d5e-9f60-718293a4b5c6";
// Built from kId, so it must stay below it. The keys are compact and in writer order, because the
// first test compares the written text with this string byte for byte; the body keeps its leading
// space and newline.
const std::string kJson = "{\"noteId\":\"" + kId +
                          "\",\"version\":2,\"title\":\"Покупки\",\"body\":\" хлеб\\n\","
                          "\"createdAt\":\"2026-03-01T09:00:00Z\","
                          "\"updatedAt\":\"2026-03-01T09:26:53.500Z\"}";

TEST(NoteProjectionText, ReadsOnlyOneProjectionAndWritesItBack) {
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // Several cases cut the closing brace off kJson and append one more member. The array form is
  // positional: six values end with updatedAt and leave removedAt out, while five lack a required
  // time.
  const Case cases[] = {
      {"object", kJson, true},
      {"trailing white space", kJson + " \n\t\r", true},
      {"removedAt null", kJson.substr(0, kJson.size() - 1) + ",\"removedAt\":null}", true},
      {"array of 6",
       "[\"" + kId + "\",2,\"Покупки\",\"хлеб\",\"2026-03-01T09:00:00Z\",\"2026-03-01T09:00:00Z\"]",
       true},
      {"array of 5", "[\"" + kId + "\",2,\"Покупки\",\"хлеб\",\"2026-03-01T09:00:00Z\"]", false},
      {"trailing value", kJson + " 1", false},
      {"version 0",
       "{\"noteId\":\"" + kId +
           "\",\"version\":0,\"title\":\"a\",\"body\":\"b\",\"createdAt\":\"2026-03-01T09:00:00Z\","
           "\"updatedAt\":\"2026-03-01T09:00:00Z\"}",
       false},
      {"title with a leading space",
       "{\"noteId\":\"" + kId +
           "\",\"version\":1,\"title\":\" "
           "a\",\"body\":\"b\",\"createdAt\":\"2026-03-01T09:00:00Z\",\"updatedAt\":\"2026-03-"
           "01T09:00:00Z\"}",
       false},
      {"unknown key", kJson.substr(0, kJson.size() - 1) + ",\"extra\":1}", false},
      {"not JSON", "note", false},
  };
  for (const Case& test : cases) {
    auto note = note_projection_from_text(test.text);
    EXPECT_EQ(note.has_value(), test.reads) << test.name;
    if (!note) {
      EXPECT_EQ(note.error(), StoreFailure::Invalid) << test.name;
      // Without this, the check below would dereference a result that holds no note.
      continue;
    }
    EXPECT_FALSE(note->removed_at.has_value()) << test.name;
  }
  // The writer gives the compact object back, without "removedAt" while live.
  EXPECT_EQ(note_projection_to_text(*note_projection_from_text(kJson + "  ")), kJson);
  // Setting removed_at makes the writer add the member at the end, in the Z form used in JSON, not
  // the +00:00 form used in columns.
  auto removed = *note_projection_from_text(kJson);
  removed.removed_at = removed.updated_at;
  EXPECT_EQ(*note_projection_to_text(removed),
            kJson.substr(0, kJson.size() - 1) + ",\"removedAt\":\"2026-03-01T09:26:53.500Z\"}");
}

TEST(NoteProjectionRow, HoldsTheColumnsAgainstTheJson) {
  struct Case {
    const char* name;
    std::string note_id;
    std::string updated_at;
    std::string json;
    bool reads;
  };
  // Each refused row but the last differs from the JSON in one column only. Three of them name the
  // same instant or the same identifier in another spelling, which shows that the comparison is
  // textual.
  const Case cases[] = {
      {"agreeing row", kId, "2026-03-01T09:26:53.500+00:00", kJson, true},
      {"time written with Z", kId, "2026-03-01T09:26:53.500Z", kJson, false},
      {"time without its fraction", kId, "2026-03-01T09:26:53+00:00", kJson, false},
      {"time with six digits", kId, "2026-03-01T09:26:53.500000+00:00", kJson, false},
      {"upper-case identifier", "6F1D7A3E-8B2C-4D5E-9F60-718293A4B5C6",
       "2026-03-01T09:26:53.500+00:00", kJson, false},
      {"another note", "6f1d7a3e-8b2c-4d5e-9f60-718293a4b5c7", "2026-03-01T09:26:53.500+00:00",
       kJson, false},
      {"broken JSON", kId, "2026-03-01T09:26:53.500+00:00", "{", false},
  };
  for (const Case& test : cases) {
    auto note = note_projection_from_row(test.note_id, test.updated_at, test.json);
    EXPECT_EQ(note.has_value(), test.reads) << test.name;
    if (!note) {
      EXPECT_EQ(note.error(), StoreFailure::Invalid) << test.name;
    }
  }
}

TEST(NoteColumnTime, WritesTheOffsetFormWithTheShortestFraction) {
  // The fraction takes 0, 3, 6 or 9 digits, whichever is the fewest that loses nothing:
  // 500,100,000 ns needs six and gives .500100, while 1 ns needs all nine.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, "2026-03-01T09:26:53+00:00"},
      {500'000'000, "2026-03-01T09:26:53.500+00:00"},
      {500'100'000, "2026-03-01T09:26:53.500100+00:00"},
      {1, "2026-03-01T09:26:53.000000001+00:00"},
  };
  // Only the whole seconds are reused; each case supplies its own nanoseconds.
  const auto base = c::parse_rfc3339_strict("2026-03-01T09:26:53Z")->utc;
  for (const auto& [nanos, text] : cases) {
    EXPECT_EQ(column_time(*c::Timestamp::from_parts(base.seconds(), nanos)), text);
  }
}

}  // namespace records_test
}  // namespace kova::note_storage
