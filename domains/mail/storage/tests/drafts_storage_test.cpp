/*
 * Runs the draft store's create, import, read and list against a fresh in-memory SQLite database
 * for each test. A test builds an effect, wraps it in a prepared effect whose operation id already
 * stands in the journal table, and hands both to the store call. What was written is then checked
 * through the returned evidence, through a read, and through a text dump of the two draft tables.
 * Some tests afterwards edit rows with raw SQL, to show that read checks a draft against its
 * recipient rows while list goes by the projection alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/mail_storage/drafts.h"
#include "kova/meeting_storage/schema.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::mail_storage {
namespace drafts_storage_test {

namespace c = kova::contracts;
using Code = c::OperationErrorCode;

// Ids by role: 1 people, 2 drafts, 3 operations, 4 others.
std::string id_text(unsigned role, unsigned n) {
  // 36 characters of UUID text and the terminating NUL. Both numbers print as hex, so id_text(3,
  // 200) ends in 0000000000c8.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", role, n);
  return text;
}
c::Uuid uuid(unsigned role, unsigned n) {
  return *c::Uuid::parse_canonical(id_text(role, n));
}
c::PersonId person(unsigned n) {
  return c::PersonId(uuid(1, n));
}
c::CommunicationDraftId draft_id(unsigned n) {
  return c::CommunicationDraftId(uuid(2, n));
}
c::Uuid operation(unsigned n) {
  return uuid(3, n);
}
// The base is 2025-03-01T09:30:00Z, the instant that SetUp writes as text and that the dumps below
// spell out; changing one means changing the others. at(0, 250'000'000) is a quarter of a second
// later.
c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *c::Timestamp::from_parts(1'740'821'400 + seconds, nanos);
}
// Keeps the given order, which later decides the recipients' ordinals. The result is dereferenced
// unchecked, so the numbers must form a list that try_new accepts.
cm::PersonIdList people(std::vector<unsigned> ns) {
  std::vector<c::PersonId> ids;
  for (const unsigned n : ns) ids.push_back(person(n));
  return *cm::PersonIdList::try_new(std::move(ids));
}
Refusal error(Code code) {
  return Refusal(c::OperationError{code, false});
}

// The journal as far as the draft rows refer to it, the tables of the
// store's migration and three people.
class Drafts : public ::testing::Test {
 protected:
  // The journal table has to exist before any draft or person is inserted, because foreign keys
  // are switched on first and the rows name operations. Operations 1 to 200 are entered up front,
  // so a test may use any of those numbers without further setup.
  void SetUp() override {
    run("PRAGMA foreign_keys = ON; CREATE TABLE operation_journal (operation_id TEXT PRIMARY KEY "
        "NOT NULL);");
    run(std::string(meeting_storage::kCommunicationsMeetingsSql));
    for (unsigned n = 1; n <= 200; ++n) {
      run("INSERT INTO operation_journal VALUES ('" + id_text(3, n) + "')");
    }
    const char* names[] = {"Анна", "Борис", "Вера"};
    for (unsigned n = 1; n <= 3; ++n) {
      const std::string at_text = "2025-03-01T09:30:00Z";
      // The people take operations 199, 198 and 197, counted down from the top to stay clear of
      // the low numbers that the tests pass for their drafts.
      run("INSERT INTO person_records VALUES ('" + id_text(1, n) + "', '" + id_text(3, 200 - n) +
          "', '" + at_text + "', '{\"personId\":\"" + id_text(1, n) + "\",\"displayName\":\"" +
          names[n - 1] + "\",\"createdAt\":\"" + at_text + "\"}')");
    }
  }
  // ASSERT_TRUE leaves run alone, not the test that called it: after a failed statement the test
  // is marked failed but goes on.
  void run(const std::string& sql) { ASSERT_TRUE(db.execute_batch(sql)) << sql; }
  // Turns both draft tables into one string, so that comparing two dumps shows whether a call
  // changed any of the selected columns. The constant in the first column puts the draft rows
  // before the recipient rows, and within each group the lines sort as text, which makes the
  // result independent of insertion order.
  std::string dump() {
    std::string out;
    auto rows = db.prepare(
        "SELECT 1, draft_id || operation_id || created_at || projection_json AS line FROM "
        "communication_drafts UNION ALL SELECT 2, draft_id || ordinal || person_id FROM "
        "communication_draft_recipients ORDER BY 1, 2");
    while (*rows->step()) out += *rows->column_text(1) + "\n";
    return out;
  }

  // Risk and confirmation are looked up from the capability, so the three agree whatever
  // capability a test passes. The effect id and the plan id both use role 4; adding 1000 to the
  // plan's number keeps them apart.
  c::PreparedEffect prepared(unsigned op, cm::Effect effect, c::Capability capability) {
    return c::PreparedEffect{.effect_id = uuid(4, op),
                             .operation_id = operation(op),
                             .plan_id = uuid(4, 1000 + op),
                             .capability = capability,
                             .risk = c::risk(capability),
                             .confirmation = c::confirmation(capability),
                             .prepared_at = at(0),
                             .effect = c::Effect{std::move(effect)}};
  }
  // Passes the same effect twice, once inside the prepared effect and once on its own, as the
  // store compares the two. The time given as now becomes the draft's created_at, and the evidence
  // id is fixed at uuid(4, 500).
  std::expected<cm::CommunicationDraftCreatedEvidence, Refusal> create(
      unsigned op, unsigned draft, std::vector<unsigned> to, c::Timestamp now,
      std::string_view subject = "Встреча") {
    const cm::CreateCommunicationDraftEffect effect{
        .draft_id = draft_id(draft),
        .channel = cm::CommunicationChannel::Email,
        .recipient_person_ids = people(std::move(to)),
        .subject = *cm::DraftSubject::try_new(std::string(subject)),
        .body = *cm::DraftBody::try_new("Завтра в десять.")};
    return materialize::create(
        db, prepared(op, cm::Effect{effect}, c::Capability::CommunicationDraftCreate), effect,
        uuid(4, 500), now);
  }
  // Here the creation time comes from the draft itself; at(900) is just the time of the import and
  // must not show up in the row. The expected id names the operation that the stored row should
  // carry, or is empty when no row should exist.
  std::expected<cm::CommunicationDraftImportedEvidence, Refusal> import(
      unsigned op, const cm::CommunicationDraftProjection& draft, std::optional<c::Uuid> expected) {
    const cm::ImportCommunicationDraftEffect effect{.expected_operation_id = expected,
                                                    .draft = draft};
    return import::import(db,
                          prepared(op, cm::Effect{effect}, c::Capability::CommunicationDraftImport),
                          effect, uuid(4, 501), at(900));
  }

  // Each test gets its own fixture object and with it an empty database, so ids and operation
  // numbers can repeat between tests.
  sql::Connection db = *sql::Connection::open(":memory:");
};

// The recipients are given as 3, 1 on purpose: person 3 must get ordinal 0 and person 1 ordinal 1,
// which a store that sorted them by id would get wrong.
TEST_F(Drafts, CreateWritesTheRowsInTheirFormsAndReadsBack) {
  const auto created = create(1, 1, {3, 1}, at(0, 250'000'000));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->operation_id, operation(1));
  EXPECT_EQ(created->evidence_id, uuid(4, 500));
  EXPECT_EQ(created->draft.created_at, at(0, 250'000'000));
  // One instant is stored in two spellings: the created_at column ends in +00:00, the projection's
  // createdAt in Z. The projection's keys also have a fixed order, as the comparison is on the
  // exact text.
  EXPECT_EQ(dump(),
            id_text(2, 1) + id_text(3, 1) + "2025-03-01T09:30:00.250+00:00" + R"({"draftId":")" +
                id_text(2, 1) + R"(","channel":"email","recipientPersonIds":[")" + id_text(1, 3) +
                R"(",")" + id_text(1, 1) + R"("],"subject":"Встреча","body":"Завтра в десять.",)" +
                R"("createdAt":"2025-03-01T09:30:00.250Z"})" + "\n" + id_text(2, 1) + "0" +
                id_text(1, 3) + "\n" + id_text(2, 1) + "1" + id_text(1, 1) + "\n");
  const auto stored = read::read(db, draft_id(1));
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ((*stored)->projection, created->draft);
  EXPECT_EQ((*stored)->operation_id, operation(1));
  EXPECT_EQ(*read::read(db, draft_id(2)), std::nullopt);

  // Refusals write nothing.
  const std::string before = dump();
  // Draft 1 exists already, whatever the new content and operation. In the next call person 1
  // exists and person 9 does not; the unchanged dump proves that neither the draft nor person 1's
  // recipient row is left behind.
  EXPECT_EQ(create(2, 1, {2}, at(5)).error(), error(Code::EntityAlreadyExists));
  EXPECT_EQ(create(3, 2, {1, 9}, at(5)).error(), error(Code::EntityNotFound));
  EXPECT_EQ(dump(), before);
}

// Each case breaks a single agreement between the draft row, its projection and its recipient
// rows, and read must report Invalid instead of returning a draft that is partly right.
TEST_F(Drafts, AStoredDraftThatDisagreesWithItsRowsReadsAsInvalid) {
  ASSERT_TRUE(create(1, 1, {1, 2}, at(0)).has_value());
  const std::string id = id_text(2, 1);
  struct Case {
    const char* name;
    std::string change;
  };
  // The case with recipients in another order swaps ordinals 0 and 1 by way of 6 and 5. No two
  // rows of the draft share an ordinal at any moment, which a direct swap, updating row by row,
  // could not avoid.
  const Case cases[] = {
      {"projection not JSON", "UPDATE communication_drafts SET projection_json = '{'"},
      {"created_at in the Z form",
       "UPDATE communication_drafts SET created_at = "
       "'2025-03-01T09:30:00Z'"},
      {"another draft's projection",
       "UPDATE communication_drafts SET projection_json = replace(projection_json, '" + id +
           "', '" + id_text(2, 9) + "')"},
      {"an extra key",
       "UPDATE communication_drafts SET projection_json = replace(projection_json, '}', "
       "',\"x\":1}')"},
      {"a nil operation",
       "UPDATE communication_drafts SET operation_id = "
       "'00000000-0000-0000-0000-000000000000'"},
      {"ordinals 0 and 2",
       "UPDATE communication_draft_recipients SET ordinal = 2 WHERE ordinal = 1"},
      {"recipients in another order",
       "UPDATE communication_draft_recipients SET ordinal = 1 - ordinal + 5; UPDATE "
       "communication_draft_recipients SET ordinal = ordinal - 5"},
      {"a recipient missing", "DELETE FROM communication_draft_recipients WHERE ordinal = 1"},
  };
  for (const Case& k : cases) {
    // Deferring the foreign keys lets a case store an operation id that the journal lacks. SQLite
    // drops that setting when the transaction ends, so it is set again on every pass.
    run("SAVEPOINT s; PRAGMA defer_foreign_keys = ON; " + k.change);
    EXPECT_EQ(read::read(db, draft_id(1)).error(), StoreFailure::Invalid) << k.name;
    // Creating the same id passes the read's failure on.
    EXPECT_EQ(create(2, 1, {1}, at(5)).error(), Refusal(StoreFailure::Invalid)) << k.name;
    // ROLLBACK TO undoes the damage but leaves the savepoint open; RELEASE then closes it and ends
    // the transaction. In this order nothing broken is left when the deferred keys are checked,
    // and the next case starts from the sound draft.
    run("ROLLBACK TO s; RELEASE s");
  }
  EXPECT_TRUE(read::read(db, draft_id(1)).has_value());
}

// An import replaces a stored draft if the caller names the operation that wrote it last. The
// three recipients of the first import shrink to one in the second, so rows left over from the
// longer list would show in the final dump.
TEST_F(Drafts, ImportIsACompareAndSetThatRewritesTheRecipients) {
  cm::CommunicationDraftProjection draft{.draft_id = draft_id(1),
                                         .channel = cm::CommunicationChannel::Chat,
                                         .recipient_person_ids = people({1, 2, 3}),
                                         .subject = *cm::DraftSubject::try_new(""),
                                         .body = *cm::DraftBody::try_new("Привет"),
                                         .created_at = at(0, 1'500)};
  // Nothing stored: only an import without an expected operation writes.
  EXPECT_EQ(import(10, draft, operation(1)).error(), error(Code::VersionConflict));
  // Operation 10 can be used again here because the refused attempt above stored nothing under it.
  ASSERT_TRUE(import(10, draft, std::nullopt).has_value());

  cm::CommunicationDraftProjection shorter = draft;
  shorter.recipient_person_ids = people({2});
  shorter.body = *cm::DraftBody::try_new("Привет ещё раз");
  cm::CommunicationDraftProjection moved = shorter;
  moved.created_at = at(1);
  cm::CommunicationDraftProjection stranger = shorter;
  stranger.recipient_person_ids = people({2, 9});
  struct Case {
    const char* name;
    cm::CommunicationDraftProjection draft;
    std::optional<c::Uuid> expected;
    std::optional<Code> refused;
  };
  // The accepted case must stay last: it moves the row from operation 10 to 11, after which the
  // cases expecting operation 10 would fail on the version and not for their own reason.
  const Case cases[] = {
      {"no expected operation on a stored draft", shorter, std::nullopt, Code::VersionConflict},
      {"another expected operation", shorter, operation(1), Code::VersionConflict},
      {"another creation time", moved, operation(10), Code::EffectMismatch},
      {"a recipient without a record", stranger, operation(10), Code::EntityNotFound},
      {"the row's operation", shorter, operation(10), std::nullopt},
  };
  for (const Case& k : cases) {
    const std::string before = dump();
    const auto imported = import(11, k.draft, k.expected);
    if (k.refused) {
      EXPECT_EQ(imported.error(), error(*k.refused)) << k.name;
      EXPECT_EQ(dump(), before) << k.name;
    } else {
      ASSERT_TRUE(imported.has_value()) << k.name;
      EXPECT_EQ(imported->draft, shorter);
    }
  }
  const auto stored = *read::read(db, draft_id(1));
  EXPECT_EQ(stored->operation_id, operation(11));
  EXPECT_EQ(stored->projection, shorter);
  // The created_at column keeps its nine-digit fraction; one recipient row.
  EXPECT_EQ(dump(), id_text(2, 1) + id_text(3, 11) + "2025-03-01T09:30:00.000001500+00:00" +
                        projection_text(shorter) + "\n" + id_text(2, 1) + "0" + id_text(1, 2) +
                        "\n");

  // An effect other than the prepared one, or under another capability, is
  // refused unread.
  const cm::ImportCommunicationDraftEffect effect{.expected_operation_id = operation(11),
                                                  .draft = shorter};
  cm::ImportCommunicationDraftEffect other = effect;
  other.draft.body = *cm::DraftBody::try_new("Другое");
  EXPECT_EQ(
      import::import(db, prepared(12, cm::Effect{other}, c::Capability::CommunicationDraftImport),
                     effect, uuid(4, 1), at(5))
          .error(),
      error(Code::EffectMismatch));
  EXPECT_EQ(
      import::import(db, prepared(12, cm::Effect{effect}, c::Capability::CommunicationDraftCreate),
                     effect, uuid(4, 1), at(5))
          .error(),
      error(Code::EffectMismatch));
}

// The order is by creation time and then by id, both descending, and the limit is brought into the
// range 1 to 64 before it is used.
TEST_F(Drafts, ListIsNewestFirstClampedAndLeavesOutRowsThatDoNotRead) {
  // Draft n is created at second n, so draft 70 is the newest, and 70 rows are enough to exceed
  // the upper limit of 64.
  for (unsigned n = 1; n <= 70; ++n) {
    ASSERT_TRUE(create(n, n, {1}, at(n)).has_value());
  }
  EXPECT_EQ(list::list_communication_drafts_on(db, 0)->size(), 1u);
  EXPECT_EQ(list::list_communication_drafts_on(db, 1000)->size(), 64u);
  EXPECT_EQ(list::list_communication_drafts_on(db, 1)->front().draft_id, draft_id(70));

  // Two drafts of one instant: the greater id first.
  ASSERT_TRUE(create(101, 102, {2, 3, 1}, at(100), "Первое").has_value());
  // Draft 101 is inserted after 102 and under a later operation, so neither insertion order nor
  // operation order can pass for the order by id.
  ASSERT_TRUE(create(102, 101, {1}, at(100)).has_value());
  // A newer row whose projection is not JSON is left out but counts.
  ASSERT_TRUE(create(103, 103, {1}, at(200)).has_value());
  run("UPDATE communication_drafts SET projection_json = 'x' WHERE draft_id = '" + id_text(2, 103) +
      "'");
  // A recipient whose person is gone gives no name.
  run("PRAGMA foreign_keys = OFF; DELETE FROM person_records WHERE person_id = '" + id_text(1, 3) +
      "'; PRAGMA foreign_keys = ON;");
  // Recipient rows are not consulted.
  run("UPDATE communication_draft_recipients SET ordinal = ordinal + 7 WHERE draft_id = '" +
      id_text(2, 102) + "'");

  // The limit of 4 takes rows 103, 102, 101 and 70; row 103 then drops out because its projection
  // does not parse. Three summaries come back, as the gap is not filled from older rows.
  const auto listed = list::list_communication_drafts_on(db, 4);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 3u);
  // The projection lists persons 2, 3 and 1. Person 3's record is gone, so that name is skipped
  // while the other two keep the projection's order.
  EXPECT_EQ((*listed)[0], (CommunicationDraftSummary{.draft_id = draft_id(102),
                                                     .created_at = at(100),
                                                     .subject = "Первое",
                                                     .body = "Завтра в десять.",
                                                     .recipient_names = {"Борис", "Анна"}}));
  EXPECT_EQ((*listed)[1].draft_id, draft_id(101));
  EXPECT_EQ((*listed)[2].draft_id, draft_id(70));
  EXPECT_EQ(read::read(db, draft_id(103)).error(), StoreFailure::Invalid);
  // The same draft that was listed above fails here, because read compares the recipient rows and
  // their ordinals now start at 7.
  EXPECT_EQ(read::read(db, draft_id(102)).error(), StoreFailure::Invalid);
}

TEST_F(Drafts, ListReadsIdsInAnyFormButKeepsOnlyTheProjectionsOwn) {
  ASSERT_TRUE(create(1, 1, {1}, at(1)).has_value());
  ASSERT_TRUE(create(2, 2, {1}, at(2)).has_value());
  ASSERT_TRUE(create(3, 3, {1}, at(3)).has_value());
  // The same id upper-cased and as a URN still names its projection; a
  // row whose projection names another draft is left out.
  run("PRAGMA foreign_keys = OFF;"
      "UPDATE communication_draft_recipients SET draft_id = upper(draft_id) WHERE draft_id = '" +
      id_text(2, 1) +
      "'; UPDATE communication_drafts SET draft_id = upper(draft_id) WHERE "
      "draft_id = '" +
      id_text(2, 1) +
      "'; UPDATE communication_drafts SET draft_id = 'urn:uuid:' || draft_id "
      "WHERE draft_id = '" +
      id_text(2, 2) +
      "'; UPDATE communication_drafts SET projection_json = replace("
      "projection_json, '" +
      id_text(2, 3) + "', '" + id_text(2, 4) + "') WHERE draft_id = '" + id_text(2, 3) +
      "'; PRAGMA foreign_keys = ON;");
  std::vector<c::CommunicationDraftId> ids;
  const auto listed = list::list_communication_drafts_on(db, 10);
  for (const auto& summary : listed.value()) {
    ids.push_back(summary.draft_id);
  }
  // By time the rows come as 3, 2, 1. Draft 3 drops out since its projection names draft 4, while
  // draft 2 is found in spite of the URN prefix and is returned under its plain id.
  EXPECT_EQ(ids, (std::vector<c::CommunicationDraftId>{draft_id(2), draft_id(1)}));
}

}  // namespace drafts_storage_test
}  // namespace kova::mail_storage
