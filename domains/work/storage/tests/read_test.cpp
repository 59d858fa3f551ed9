/*
 * Checks three lookups over stored work: reading a head, asking whether a linked record is live,
 * and matching an operation's evidence to the version it wrote. The rows come from the shared
 * table helpers or from raw SQL, which lets a test set a column without its matching body. The
 * evidence test walks one store through successive states, so its steps depend on their order.
 */
#include "kova/work_storage/read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "work_tables.h"

namespace kova::work_storage {
namespace read_test {

using namespace kova::work_storage::testing;

// An absent item is a successful empty result, not an error. Once the column says 5 while the body
// still says 1, the read fails instead of choosing one of them.
TEST(WorkHeadRead, ReadsTheHeadOrNoneAndRefusesADisagreeingBody) {
  sql::Connection db = work_db();
  EXPECT_EQ(read::read(db, c::WorkId{id(1)}).value(), std::nullopt);
  put(db, item(1, 1), 101);
  EXPECT_EQ(read::read(db, c::WorkId{id(1)}).value(), item(1, 1));
  exec(db, "UPDATE work_heads SET revision = 5");
  EXPECT_EQ(read::read(db, c::WorkId{id(1)}), std::unexpected(StorageError::Corrupt));
}

// Kind is the variant's index. It must be spelled out because the same id type serves as the key
// for several kinds of record, so the key's type cannot pick the alternative.
template <std::size_t Kind, class Key>
w::WorkRef ref(Key key) {
  return w::WorkRef{decltype(w::WorkRef::v){std::in_place_index<Kind>, std::move(key)}};
}

TEST(WorkLinked, CountsOnlyLiveRecords) {
  sql::Connection db = work_db();
  const std::string key(64, 'a');
  const auto t = [](int n) { return id(n).to_string(); };
  // Task 4 has a plain version 1 and a removed version 2, and task_current points at 2, so it
  // counts as removed. Note 3 carries removedAt as null, which must read as not removed. The
  // project is archived, which does not end its life as a link target.
  exec(db, "INSERT INTO projects VALUES ('" + t(1) +
               "', '{\"archivedAt\":\"x\"}');"
               "INSERT INTO knowledge_notes VALUES ('" +
               t(2) + "', '{\"removedAt\":\"x\"}'), ('" + t(3) +
               "', '{\"removedAt\":null}');"
               "INSERT INTO task_versions VALUES ('" +
               t(4) + "', 1, '{}'), ('" + t(4) + "', 2, '{\"removedAt\":\"x\"}'), ('" + t(5) +
               "', 1, '{}');"
               "INSERT INTO task_current VALUES ('" +
               t(4) + "', 2), ('" + t(5) +
               "', 1);"
               "INSERT INTO coding_checkpoints VALUES ('" +
               key +
               "', 1, 'b');"
               "INSERT INTO operation_journal VALUES ('" +
               t(6) + "', 'i', 's');");
  struct Case {
    const char* name;
    w::WorkRef reference;
    bool live;
  };
  // Several missing cases reuse an id that exists elsewhere: id 1 is a project but no project
  // record, and id 3 is a live note but no episode or workflow run. They fail if a lookup goes to
  // the wrong table.
  const std::vector<Case> cases = {
      {"archived project", ref<0>(id(1)), true},
      {"missing project", ref<0>(id(9)), false},
      {"missing record", ref<1>(id(1)), false},
      {"task removed in its current version", ref<2>(id(4)), false},
      {"live task", ref<2>(id(5)), true},
      {"removed note", ref<3>(id(2)), false},
      {"live note", ref<3>(id(3)), true},
      {"missing episode", ref<4>(id(3)), false},
      {"missing workflow run", ref<5>(id(3)), false},
      {"coding key", ref<6>(key), true},
      {"coding key in upper case", ref<6>(std::string(64, 'A')), false},
      {"operation", ref<7>(id(6)), true},
  };
  for (const Case& test : cases) {
    // A dead or missing target is a plain false, not an error.
    EXPECT_EQ(read::linked(db, test.reference), test.live) << test.name;
  }
}

// The three arguments that materialize::verify takes besides the connection, built to agree with
// one another.
struct Verification {
  c::PreparedEffect prepared;
  w::Effect effect;
  w::Evidence evidence;
};

// Builds the creation of item 1 at revision 1 by the given operation. The ids are derived from the
// number so that plan and evidence match: operation 101 gets plan 901 and effect 1001, and the
// evidence repeats 101 and 1001. The change expects revision 0 because nothing is stored before a
// creation.
Verification created(int operation) {
  const w::Work work = item(1, 1);
  const w::ChangeEffect change{
      work.id, 0,
      w::Change{decltype(w::Change::v){std::in_place_index<0>, w::Change::WithGoal{work.goal}}}};
  const w::Effect effect{change};
  const c::Effect envelope{effect};
  return {c::PreparedEffect{.effect_id = id(900 + operation),
                            .operation_id = id(operation),
                            .plan_id = id(800 + operation),
                            .capability = c::Capability::WorkChange,
                            .risk = c::RiskClass::LocalReversible,
                            .confirmation = c::ConfirmationRequirement::Required,
                            .prepared_at = at(0),
                            .effect = envelope},
          effect,
          w::Evidence{w::ChangedEvidence{id(700), id(operation), id(900 + operation), at(1), change,
                                         work}}};
}

TEST(WorkMaterialisationCheck, AcceptsOnlyTheVersionThisOperationWrote) {
  sql::Connection db = work_db();
  const Verification right = created(101);
  EXPECT_EQ(materialize::verify(db, right.prepared, right.effect, right.evidence).error(),
            materialize::VerifyError::Mismatch);  // nothing written yet
  // The stored body is exactly what the evidence claims; the operation id alone makes it a
  // mismatch.
  put(db, item(1, 1), 102);                       // written by another operation
  EXPECT_EQ(materialize::verify(db, right.prepared, right.effect, right.evidence).error(),
            materialize::VerifyError::Mismatch);
  // Reassigns the version row to operation 101 and leaves the head naming 102. The next call still
  // succeeds, so the version row is what settles who wrote the item.
  exec(db, "INSERT INTO operation_journal VALUES ('" + id(101).to_string() +
               "', 'i', 's');"
               "UPDATE work_versions SET operation_id = '" +
               id(101).to_string() + "'");
  auto verified = materialize::verify(db, right.prepared, right.effect, right.evidence);
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(verified->projection, right.evidence.projection());
  EXPECT_EQ(verified->work_id, c::WorkId{id(1)});
  EXPECT_EQ(verified->revision, 1u);

  // Evidence made for operation 103 does not fit an effect prepared for 101, even though the
  // stored row now belongs to 101.
  const Verification other = created(103);
  EXPECT_EQ(materialize::verify(db, right.prepared, right.effect, other.evidence).error(),
            materialize::VerifyError::Mismatch);
  // The body stays a readable work item with the right id, revision and operation. One altered
  // criterion text is enough to break the match with the evidence.
  w::Work changed = item(1, 1);
  changed.goal.criteria[0].description = text("иначе");
  exec(db, "UPDATE work_versions SET body = '" + json::to_json(changed) + "'");
  EXPECT_EQ(materialize::verify(db, right.prepared, right.effect, right.evidence).error(),
            materialize::VerifyError::Mismatch);
}

}  // namespace read_test
}  // namespace kova::work_storage
