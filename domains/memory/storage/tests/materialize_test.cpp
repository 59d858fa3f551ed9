/*
 * Drives memory effects through materialize against an in-memory database, then checks both the
 * evidence or refusal returned and the rows left in the episode, index and graph tables. The
 * fixture creates the tables, apply turns an effect and a small operation number into a full
 * prepared record, and error_of reduces the result to an error that can be compared. Within a test
 * the steps share one database, so a later step depends on which operation wrote the row last. The
 * closing tests skip apply for their setup and insert rows directly, to reach the reading and
 * paging functions.
 */
#include "kova/memory_storage/materialize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/memory_storage/episodes.h"
#include "kova/memory_storage/schema.h"
#include "kova/sql/connection.h"
#include "kova/sql/index.h"
#include "kova/sql/statement.h"

namespace kova::memory_storage {
namespace materialize_test {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

// The episode table as the store creates it, without the journal it names.
constexpr std::string_view kEpisodes =
    "CREATE TABLE memory_episodes (\n"
    "  episode_id TEXT PRIMARY KEY NOT NULL,\n"
    "  operation_id TEXT NOT NULL UNIQUE,\n"
    "  occurred_at TEXT NOT NULL,\n"
    "  remembered_at TEXT NOT NULL,\n"
    "  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))\n"
    ") STRICT;\n";

// Pads the number to twelve digits, so id(50) is 00000000-0000-4000-8000-000000000050, the same
// text that the raw graph inserts below spell out. The number must not be negative, since a minus
// sign would land among the digits. The 36 characters and the terminator fit the buffer of 40.
c::Uuid id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *c::Uuid::parse_canonical(text);
}
// Counts whole seconds from one fixed base, so a larger argument is a later instant and no test
// depends on the clock.
c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'780'000'000 + seconds, 0);
}

// The identifier is fixed at id(50) and the occurrence at at(0); a test that needs another episode
// overwrites episode_id afterwards.
km::EpisodeProjection episode(std::string content, c::Timestamp remembered) {
  return {.episode_id = id(50),
          .content = *km::MemoryText::try_new(std::move(content)),
          .occurred_at = at(0),
          .remembered_at = remembered,
          .source = km::MemorySource::ExplicitUser,
          .project_id = std::nullopt};
}

// Takes the capability from the effect and derives risk and confirmation from it, so the record
// agrees with the catalogue. The capability is read before the envelope is moved into the record.
// Operation 5 gives operation id(5), plan id(805) and effect id(905); with the evidence id(705)
// from apply, these stay distinct while operation numbers are below 100.
c::PreparedEffect prepared(km::Effect effect, int operation) {
  c::Effect envelope{std::move(effect)};
  const c::Capability capability = envelope.capability();
  return {.effect_id = id(900 + operation),
          .operation_id = id(operation),
          .plan_id = id(800 + operation),
          .capability = capability,
          .risk = c::risk(capability),
          .confirmation = c::confirmation(capability),
          .prepared_at = at(0),
          .effect = std::move(envelope)};
}

// GoogleTest builds a new fixture object for each test, and the connection is its member, so no
// rows pass from one test to another.
class Episodes : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running on a half-built schema.
  void SetUp() override {
    ASSERT_TRUE(db.execute_batch(kEpisodes));
    ASSERT_TRUE(db.execute_batch(sql::index::kTablesSql));
    ASSERT_TRUE(db.execute_batch(sql::index::kKeysSql));
    ASSERT_TRUE(db.execute_batch(sql::index::kRowsSql));
    ASSERT_TRUE(db.execute_batch(kKnowledgeMemoryAssociationsSql));
  }
  // Passes the same effect twice, once inside the record and once by itself, so the two agree. The
  // observation time grows with the operation number: operation 5 is observed at at(15), after the
  // preparation at at(0).
  std::expected<km::Evidence, Refusal> apply(km::Effect effect, int operation) {
    const c::PreparedEffect record = prepared(effect, operation);
    return materialize(db, record, effect, id(700 + operation), at(10 + operation));
  }
  // Meant for queries that give a row whatever the tables hold, such as count(*), which returns
  // one row even over an empty table.
  std::int64_t scalar(const std::string& query) {
    auto statement = db.prepare(query);
    EXPECT_TRUE(statement && statement->step_row()) << query;
    return *statement->column_int64(0);
  }
  sql::Connection db = *sql::Connection::open_in_memory();
};

// Gives nullopt for success, so one comparison covers both accepted and refused cases. A refusal
// that is not an OperationError becomes StorageUnavailable, which keeps it from passing as
// success; a test that needs the exact store failure reads the variant itself.
std::optional<c::OperationError> error_of(const std::expected<km::Evidence, Refusal>& result) {
  if (result) return std::nullopt;
  if (const auto* error = std::get_if<c::OperationError>(&result.error())) return *error;
  return c::OperationError{c::OperationErrorCode::StorageUnavailable, false};
}

// The cases run in order over a single stored row. The first four must be refused and leave
// operation id(1) in place, because the fifth is accepted only if that is still the last writer.
TEST_F(Episodes, ImportsDecideByExpectedOperationStoredRowAndEpisode) {
  ASSERT_TRUE(insert_episode_row(db, id(1), episode("было", at(1))));
  struct Case {
    const char* name;
    std::optional<c::Uuid> expected;
    std::optional<km::EpisodeProjection> incoming;
    std::optional<c::OperationError> error;
  };
  const c::OperationError conflict{c::OperationErrorCode::VersionConflict, true};
  const c::OperationError mismatch{c::OperationErrorCode::EffectMismatch, false};
  const Case cases[] = {
      {"no expected operation over a stored row", std::nullopt, episode("стало", at(1)), conflict},
      {"an expected operation that is not the row's", id(2), episode("стало", at(1)), conflict},
      {"other times", id(1), episode("стало", at(2)), mismatch},
      {"another episode identifier", id(1),
       [] {
         auto other = episode("стало", at(1));
         other.episode_id = id(51);
         return other;
       }(),
       mismatch},
      {"a replacement", id(1), episode("стало", at(1)), std::nullopt},
  };
  // Incremented before use, so the five cases run as operations 11 to 15 and the accepted
  // replacement is 15. Adding or moving a case changes the id(15) expected below.
  int operation = 10;
  for (const Case& test : cases) {
    auto result = apply(km::Effect{km::ImportEpisodeEffect{id(50), test.expected, test.incoming}},
                        ++operation);
    EXPECT_EQ(error_of(result), test.error) << test.name;
  }
  // The outer result reports a store failure and the inner optional a missing row, so both are
  // checked before the episode is read.
  const auto stored = read_episode(db, id(50));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->operation_id, id(15).to_string());
  EXPECT_EQ((*stored)->episode.content.str(), "стало");
  // A single index row shows that the replacement did not leave the old text beside the new one.
  EXPECT_EQ(scalar("SELECT count(*) FROM index_text"), 1);

  // Removal under the stored operation, then a removal of nothing.
  ASSERT_TRUE(apply(km::Effect{km::ImportEpisodeEffect{id(50), id(15), std::nullopt}}, 20));
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_episodes"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM index_text"), 0);
  // No row, no expected operation and no incoming episode agree with each other, so this import
  // succeeds and its evidence carries no episode.
  auto nothing = apply(km::Effect{km::ImportEpisodeEffect{id(50), std::nullopt, std::nullopt}}, 21);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(std::get<km::EpisodeImportedEvidence>(nothing->v).episode.has_value());
  EXPECT_EQ(error_of(apply(km::Effect{km::ImportEpisodeEffect{id(50), id(15), std::nullopt}}, 22)),
            conflict)
      << "an expected operation without a row";
}

// Operation 1 creates the episode, 2 to 4 are refused, 5 and 6 update it and 7 deletes it. Each
// accepted update becomes the last writer that a following expected operation would have to name.
TEST_F(Episodes, UpdatesCompareTheLastWriterAndDeletesForgetTheGraph) {
  ASSERT_TRUE(apply(km::Effect{km::RememberEpisodeEffect{id(50), *km::MemoryText::try_new("было"),
                                                         at(0), std::nullopt}},
                    1));
  EXPECT_EQ(error_of(apply(km::Effect{km::RememberEpisodeEffect{
                               id(50), *km::MemoryText::try_new("снова"), at(0), std::nullopt}},
                           2)),
            (c::OperationError{c::OperationErrorCode::EntityAlreadyExists, false}));
  // The row was last written by id(1), so naming id(9) is a conflict, the one refusal in this test
  // marked recoverable.
  EXPECT_EQ(error_of(apply(km::Effect{km::UpdateEpisodeEffect{id(50), id(9),
                                                              *km::MemoryText::try_new("стало")}},
                           3)),
            (c::OperationError{c::OperationErrorCode::VersionConflict, true}));
  EXPECT_EQ(error_of(apply(km::Effect{km::UpdateEpisodeEffect{id(51), std::nullopt,
                                                              *km::MemoryText::try_new("стало")}},
                           4)),
            (c::OperationError{c::OperationErrorCode::EntityNotFound, false}));
  // Naming id(1) succeeds only because the refused operations 2 to 4 did not change the row's
  // writer.
  ASSERT_TRUE(apply(
      km::Effect{km::UpdateEpisodeEffect{id(50), id(1), *km::MemoryText::try_new("стало")}}, 5));
  ASSERT_TRUE(apply(
      km::Effect{km::UpdateEpisodeEffect{id(50), std::nullopt, *km::MemoryText::try_new("опять")}},
      6))
      << "without an expected operation whatever wrote the row last";
  EXPECT_EQ(scalar("SELECT count(*) FROM index_text WHERE body = 'опять'"), 1);

  // Both rows name the episode as "episode:" followed by the text of id(50), so the delete has a
  // touch and a link to remove. The link's other end is a note that this test never stores.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO memory_touches VALUES ('episode:00000000-0000-4000-8000-000000000050', 1, "
      "'2026-01-01T00:00:00.000Z');"
      "INSERT INTO memory_links VALUES ('episode:00000000-0000-4000-8000-000000000050', "
      "'note:00000000-0000-4000-8000-000000000001', 1, '2026-01-01T00:00:00.000Z');"));
  ASSERT_TRUE(apply(km::Effect{km::DeleteEpisodeEffect{id(50)}}, 7));
  // Counts cannot be negative, so a sum of 0 means both tables are empty.
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_links") + scalar("SELECT count(*) FROM "
                                                                 "memory_touches"),
            0);
  EXPECT_EQ(scalar("SELECT count(*) FROM index_text"), 0);
  EXPECT_EQ(error_of(apply(km::Effect{km::DeleteEpisodeEffect{id(50)}}, 8)),
            (c::OperationError{c::OperationErrorCode::EntityNotFound, false}));
  // The episode is already gone, yet the answer is EffectMismatch and not EntityNotFound: a note
  // effect is refused for its kind.
  EXPECT_EQ(error_of(apply(km::Effect{km::DeleteNoteEffect{id(50), 1}}, 9)),
            (c::OperationError{c::OperationErrorCode::EffectMismatch, false}));
}

TEST_F(Episodes, RowsThatDisagreeWithTheirJsonAreInvalid) {
  ASSERT_TRUE(insert_episode_row(db, id(1), episode("было", at(1))));
  // Both spellings name the same instant, but the column no longer has the text that the
  // projection gives, which is enough to make the row invalid.
  ASSERT_TRUE(db.execute_batch(
      "UPDATE memory_episodes SET remembered_at = replace(remembered_at, '+00:00', 'Z')"));
  const auto read = read_episode(db, id(50));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), StoreFailure::Invalid);
  EXPECT_EQ(read_page(db, 10, std::nullopt).error(), StoreFailure::Invalid);
  // Deleting meets the same invalid row and reports it as a StoreFailure. error_of would fold that
  // into StorageUnavailable, so the variant is read directly.
  EXPECT_EQ(std::get<StoreFailure>(apply(km::Effect{km::DeleteEpisodeEffect{id(50)}}, 2).error()),
            StoreFailure::Invalid);
}

TEST_F(Episodes, PagesNewestFirstWithACursor) {
  for (int n = 0; n < 3; ++n) {
    // Episodes 60 and 61 share at(2) and 62 has the older at(1), so the expected order is 60, 61,
    // 62: newest first, then by identifier.
    auto stored = episode("эпизод", at(n == 2 ? 1 : 2));
    stored.episode_id = id(60 + n);
    ASSERT_TRUE(insert_episode_row(db, id(n + 1), stored));
  }
  EXPECT_FALSE(read_page(db, 10, std::nullopt)->next.has_value());
  // The cursor's time sorts before the stored ones, so nothing follows it in newest-first order.
  // The empty page hands the given cursor back as last, so a caller keeps its place.
  const auto empty = read_page(db, 0, EpisodeCursor{"0000", "x"});
  EXPECT_TRUE(empty->episodes.empty());
  EXPECT_EQ(empty->last, (EpisodeCursor{"0000", "x"}));
  // A limit of 0 still gives one episode, so paging moves forward whatever limit is asked for.
  const auto first = read_page(db, 0, std::nullopt);
  ASSERT_EQ(first->episodes.size(), 1U);
  EXPECT_EQ(first->episodes[0].episode_id, id(60)) << "equal times in identifier order";
  ASSERT_TRUE(first->next.has_value());
  EXPECT_EQ(first->next, first->last);
  const auto second = read_page(db, 1, first->next);
  EXPECT_EQ(second->episodes[0].episode_id, id(61));
  const auto third = read_page(db, 1, second->next);
  EXPECT_EQ(third->episodes[0].episode_id, id(62));
  // The page is full at its limit of 1, but no row remains after it, so there is no next cursor.
  EXPECT_FALSE(third->next.has_value());
}

}  // namespace materialize_test
}  // namespace kova::memory_storage
