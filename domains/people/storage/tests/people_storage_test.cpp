/*
 * Runs the person storage against an in-memory database built from the real table definitions plus
 * a minimal operation journal. The fixture's `create` and `import` wrap each effect in a matching
 * prepared record, so a test varies just the operation, person, name or time it cares about. The
 * tests cover the row checks in `read`, the refusals, the order and limits of the listings, and
 * the compare-and-set of an import. Small numbers stand for ids throughout, with operations taken
 * from 100 upwards to keep them apart from people.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/meeting_storage/schema.h"
#include "kova/people_storage/people.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/testkit/text.h"

namespace kova::people_storage {
namespace people_storage_test {

namespace c = kova::contracts;

c::Uuid uuid(std::uint8_t n) {
  // Dereferenced unchecked, as are the parsers in the helpers below: test input must be valid.
  return *c::Uuid::parse_canonical(testkit::numbered_uuid(n));
}
c::PersonId person(std::uint8_t n) {
  return c::PersonId(uuid(n));
}
c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  // Seconds count from 2025-03-01T09:30:00Z, so `at(0, 250'000'000)` is 09:30:00.250.
  return *c::Timestamp::from_parts(1'740'821'400 + seconds, nanos);
}
cm::DisplayName name(std::string_view text) {
  return *cm::DisplayName::try_new(std::string(text));
}
Refusal error(c::OperationErrorCode code) {
  return Refusal::error(code);
}

// The journal as far as the person rows refer to it, and the tables of
// the store's migration.
class People : public ::testing::Test {
 protected:
  void SetUp() override {
    // Foreign keys are off by default in SQLite, so they are switched on here, and the journal
    // table exists before the tables that refer to it.
    ASSERT_TRUE(
        db.execute_batch("PRAGMA foreign_keys = ON; CREATE TABLE operation_journal "
                         "(operation_id TEXT PRIMARY KEY NOT NULL);"));
    ASSERT_TRUE(db.execute_batch(meeting_storage::kCommunicationsMeetingsSql));
    // Operations 100 to 129 get a journal row. A test that writes a person under a number outside
    // this range has no parent row to refer to.
    for (std::uint8_t n = 100; n < 130; ++n) {
      ASSERT_TRUE(db.execute_batch("INSERT INTO operation_journal VALUES ('" +
                                   testkit::numbered_uuid(n) + "')"));
    }
  }
  // A failed ASSERT returns from this helper alone; the calling test carries on.
  void run(const std::string& sql) { ASSERT_TRUE(db.execute_batch(sql)) << sql; }

  c::PreparedEffect prepared(std::uint8_t operation, cm::Effect effect, c::Capability capability) {
    // The effect id is the operation plus 100, so operation 110 has effect 210. The sum must stay
    // within 255 to fit the byte.
    return c::PreparedEffect{.effect_id = uuid(static_cast<std::uint8_t>(operation + 100)),
                             .operation_id = uuid(operation),
                             .plan_id = uuid(3),
                             .capability = capability,
                             .risk = c::risk(capability),
                             .confirmation = c::confirmation(capability),
                             .prepared_at = at(0),
                             .effect = c::Effect{std::move(effect)}};
  }
  std::expected<cm::PersonRecordCreatedEvidence, Refusal> create(std::uint8_t operation,
                                                                 std::uint8_t id,
                                                                 std::string_view display,
                                                                 c::Timestamp now) {
    const cm::CreatePersonRecordEffect effect{.person_id = person(id),
                                              .display_name = name(display)};
    // The same effect goes into the prepared record and the argument.
    return materialize::create(
        db, prepared(operation, cm::Effect{effect}, c::Capability::PersonRecordCreate), effect,
        uuid(99), now);
  }
  std::expected<cm::PersonRecordImportedEvidence, Refusal> import(
      std::uint8_t operation, const cm::PersonRecordProjection& person,
      std::optional<c::Uuid> expected) {
    const cm::ImportPersonRecordEffect effect{.expected_operation_id = expected, .person = person};
    // The evidence time is 500 seconds after the base, well away from the creation times used, so
    // a mix-up of the two would show.
    return import::import(
        db, prepared(operation, cm::Effect{effect}, c::Capability::PersonRecordImport), effect,
        uuid(98), at(500));
  }

  // gtest builds a new fixture for each test, so every test starts with an empty database of its
  // own.
  sql::Connection db = *sql::Connection::open(":memory:");
};

TEST_F(People, ReadChecksEachRowAgainstItsProjection) {
  // The quarter second gives the time a fraction, which the cases below can respell.
  ASSERT_TRUE(create(100, 1, "Анна", at(0, 250'000'000)).has_value());
  const auto record = read::read(db, person(1));
  ASSERT_TRUE(record.has_value() && record->has_value());
  EXPECT_EQ((*record)->operation_id, uuid(100));
  EXPECT_EQ((*record)->person.display_name.str(), "Анна");
  // An unknown person is a successful read with nothing in it, not an error.
  EXPECT_EQ(*read::read(db, person(2)), std::nullopt);

  const std::string id = testkit::numbered_uuid(1);
  const std::string other = testkit::numbered_uuid(2);
  struct Case {
    const char* name;
    std::string update;
  };
  // Each update spoils one thing. The first two keep the same instant and change its spelling
  // alone, which shows that the column is compared as text.
  const Case cases[] = {
      {"created_at in the offset form", "created_at = '2025-03-01T09:30:00.250+00:00'"},
      {"created_at with six digits", "created_at = '2025-03-01T09:30:00.250000Z'"},
      {"another person's projection",
       "projection_json = replace(projection_json, '" + id + "', '" + other + "')"},
      {"an extra key", "projection_json = replace(projection_json, '}', ',\"x\":1}')"},
      {"a nil operation", "operation_id = '00000000-0000-0000-0000-000000000000'"},
  };
  for (const Case& k : cases) {
    run("SAVEPOINT s; PRAGMA defer_foreign_keys = ON; UPDATE person_records SET " + k.update);
    EXPECT_EQ(read::read(db, person(1)).error(), StoreFailure::Invalid) << k.name;
    // ROLLBACK TO undoes the update but leaves the savepoint open; RELEASE closes it, and the next
    // case starts from the good row.
    run("ROLLBACK TO s; RELEASE s");
  }
}

TEST_F(People, CreationRefusesAnExistingPersonAndRequirePeopleChecksListThenRows) {
  ASSERT_TRUE(create(100, 1, "Анна", at(0)).has_value());
  // Operation 101 is unused and the name is new, so the person id alone causes the refusal.
  EXPECT_EQ(create(101, 1, "Борис", at(1)).error(),
            error(c::OperationErrorCode::EntityAlreadyExists));
  ASSERT_TRUE(create(102, 2, "Борис", at(1)).has_value());

  const std::vector<c::PersonId> both = {person(2), person(1)};
  EXPECT_TRUE(read::require_people(db, both).has_value());
  // Person 1 exists, so `InvalidIntent` can come just from the repetition in the list.
  const std::vector<c::PersonId> twice = {person(1), person(1)};
  EXPECT_EQ(read::require_people(db, twice).error(), error(c::OperationErrorCode::InvalidIntent));
  EXPECT_EQ(read::require_people(db, {}).error(), error(c::OperationErrorCode::InvalidIntent));
  // The first id is found and the second is not: one unknown person is enough to refuse the list.
  const std::vector<c::PersonId> unknown = {person(1), person(7)};
  EXPECT_EQ(read::require_people(db, unknown).error(),
            error(c::OperationErrorCode::EntityNotFound));
}

TEST_F(People, ListIsNewestFirstThenByIdAndNamedIsExactAndBounded) {
  // Person 5 is the oldest and 6 the newest, while 3 and 4 share an instant so that their order
  // depends on the id.
  ASSERT_TRUE(create(100, 5, "Анна", at(0)).has_value());
  ASSERT_TRUE(create(101, 3, "Анна", at(10)).has_value());
  ASSERT_TRUE(create(102, 4, "Анна", at(10)).has_value());
  ASSERT_TRUE(create(103, 6, "анна", at(20)).has_value());
  const auto ids = [](const std::vector<cm::PersonRecordProjection>& people) {
    std::vector<c::PersonId> out;
    for (const auto& p : people) out.push_back(p.person_id);
    return out;
  };
  EXPECT_EQ(ids(*read::list(db)),
            (std::vector<c::PersonId>{person(6), person(3), person(4), person(5)}));
  // Three people bear this name. The limit of two, applied in id order, leaves out person 5.
  EXPECT_EQ(ids(*read::named(db, "Анна")), (std::vector<c::PersonId>{person(3), person(4)}));
  EXPECT_EQ(ids(*read::named(db, "анна")), (std::vector<c::PersonId>{person(6)}));
  // A leading space is part of the compared text and spoils the match.
  EXPECT_TRUE(read::named(db, " Анна")->empty());
}

// A name looked up as typed: ranked over every row before the limit, so a
// closer match with a later id is never cut off by earlier lesser ones.
TEST_F(People, NamedLikeRanksEveryRowBeforeItsLimit) {
  ASSERT_TRUE(create(100, 1, "Семёнова Анна", at(0)).has_value());
  ASSERT_TRUE(create(101, 2, "Иван Семёнов", at(0)).has_value());
  ASSERT_TRUE(create(102, 3, "Пётр Семёнов", at(0)).has_value());
  ASSERT_TRUE(create(103, 4, "Семёнов", at(0)).has_value());
  // `value()` throws if the lookup fails, so a store failure can't pass for an empty result.
  const auto ids = [this](std::string_view typed, std::size_t limit) {
    const auto found =
        read::named_like(db, people::names::Query(typed, people::names::Parts::WordStarts), limit);
    std::vector<c::PersonId> out;
    for (const auto& p : found.value()) out.push_back(p.person_id);
    return out;
  };
  // Persons 2 and 3 contain the word as well, but for person 4 it is the full name, and that one
  // is returned alone.
  EXPECT_EQ(ids("семенов", 12), (std::vector<c::PersonId>{person(4)}));
  // All four match by the start of a word, equally closely, so the id order decides.
  EXPECT_EQ(ids("сем", 12), (std::vector<c::PersonId>{person(1), person(2), person(3), person(4)}));
  EXPECT_EQ(ids("сем", 2), (std::vector<c::PersonId>{person(1), person(2)}));
  EXPECT_EQ(ids("петр", 12), (std::vector<c::PersonId>{person(3)}));
  // Persons 1 and 2 have no word starting with «п». They are dropped before the limit of 1 is
  // applied and don't use it up.
  EXPECT_EQ(ids("семенов п", 1), (std::vector<c::PersonId>{person(3)}));
  EXPECT_TRUE(ids("ольга", 12).empty());
}

TEST_F(People, ImportIsACompareAndSetOnTheRowsOperation) {
  cm::PersonRecordProjection anna{
      .person_id = person(1), .display_name = name("Анна"), .created_at = at(0)};
  // Nothing stored: only an import without an expected operation writes.
  EXPECT_EQ(import(110, anna, uuid(100)).error(), error(c::OperationErrorCode::VersionConflict));
  // The refused attempt wrote nothing, so operation 110 can be used again and becomes the row's
  // operation.
  ASSERT_TRUE(import(110, anna, std::nullopt).has_value());

  cm::PersonRecordProjection renamed = anna;
  renamed.display_name = name("Анна Петрова");
  cm::PersonRecordProjection moved = renamed;
  // Differs from `renamed` in the creation time alone, so with the right expected operation that
  // time is the sole ground for refusal.
  moved.created_at = at(1);
  struct Case {
    const char* name;
    cm::PersonRecordProjection person;
    std::optional<c::Uuid> expected;
    std::optional<c::OperationErrorCode> refused;
  };
  // Order matters: the refused cases leave the row at operation 110, which the last case needs to
  // find before it moves the row to 111.
  const Case cases[] = {
      {"no expected operation on an existing person", renamed, std::nullopt,
       c::OperationErrorCode::VersionConflict},
      {"a stale expected operation", renamed, uuid(100), c::OperationErrorCode::VersionConflict},
      {"another creation time", moved, uuid(110), c::OperationErrorCode::EffectMismatch},
      {"the row's operation", renamed, uuid(110), std::nullopt},
  };
  for (const Case& k : cases) {
    const auto imported = import(111, k.person, k.expected);
    if (k.refused) {
      EXPECT_EQ(imported.error(), error(*k.refused)) << k.name;
    } else {
      ASSERT_TRUE(imported.has_value()) << k.name;
      EXPECT_EQ(imported->person, renamed);
    }
  }
  const auto record = *read::read(db, person(1));
  // The row now carries the importing operation, so a further import would have to expect 111.
  EXPECT_EQ(record->operation_id, uuid(111));
  EXPECT_EQ(record->person, renamed);

  // An effect that is not the prepared record's own is refused unread.
  const cm::ImportPersonRecordEffect effect{.expected_operation_id = uuid(111), .person = anna};
  cm::ImportPersonRecordEffect other = effect;
  other.person.display_name = name("Борис");
  EXPECT_EQ(import::import(db, prepared(112, cm::Effect{other}, c::Capability::PersonRecordImport),
                           effect, uuid(98), at(600))
                .error(),
            error(c::OperationErrorCode::EffectMismatch));
}

}  // namespace people_storage_test
}  // namespace kova::people_storage
