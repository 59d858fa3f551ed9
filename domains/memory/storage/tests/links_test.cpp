/*
 * Exercises the association graph on an in-memory SQLite database, made anew for each test. The
 * graph's own tables come from the real migration text, while the episode and note tables are
 * reduced to the columns that read_graph uses. Tests write through record_activation or plain SQL,
 * then look at the rows with scalar or at the result of read_graph.
 */
#include "kova/memory_storage/links.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kova/memory_storage/schema.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::memory_storage {
namespace links_test {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

// The tables the graph reads besides its own, as far as it reads them.
constexpr std::string_view kEntityTables =
    "CREATE TABLE memory_episodes (episode_id TEXT PRIMARY KEY, remembered_at TEXT NOT NULL);"
    "CREATE TABLE knowledge_notes (note_id TEXT PRIMARY KEY, updated_at TEXT NOT NULL, "
    "projection_json TEXT NOT NULL);";

// The number is padded with zeros to twelve digits, so for the small numbers used here text order
// equals number order, which the expected pair order and ties depend on.
std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}
std::string episode(int n) {
  return "episode:" + uuid(n);
}
std::string note(int n) {
  return "note:" + uuid(n);
}

// The base falls on second 40 of a minute, so at(2) is stored with the ending ":42.000Z". It is
// also later than the January times of the inserted rows, so a touched entity sorts before
// untouched ones.
c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'780'000'000 + seconds, 0);
}

// The database is a member, and GoogleTest builds a new fixture for each test, so no rows carry
// over.
class Graph : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.execute_batch(kEntityTables));
    ASSERT_TRUE(db.execute_batch(kKnowledgeMemoryAssociationsSql));
  }
  void run(const std::string& sql) { ASSERT_TRUE(db.execute_batch(sql)) << sql; }
  std::int64_t scalar(const std::string& sql) {
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement && statement->step_row()) << sql;
    return *statement->column_int64(0);
  }
  void add_episode(int n, std::string_view remembered_at) {
    run("INSERT INTO memory_episodes VALUES ('" + uuid(n) + "', '" + std::string(remembered_at) +
        "')");
  }
  // The query only asks whether removedAt is null, so any text will do for a removed note.
  void add_note(int n, std::string_view updated_at, bool removed) {
    run("INSERT INTO knowledge_notes VALUES ('" + uuid(n) + "', '" + std::string(updated_at) +
        "', '" + (removed ? "{\"removedAt\":\"x\"}" : "{}") + "')");
  }
  sql::Connection db = *sql::Connection::open_in_memory();
};

TEST_F(Graph, TouchesAndLinksInPairOrderWithoutSelfLinks) {
  const std::vector<std::string> none;
  ASSERT_TRUE(record_activation(db, note(1), none, at(1)));
  ASSERT_TRUE(record_activation(db, note(1), none, at(2)));
  EXPECT_EQ(scalar("SELECT touches FROM memory_touches WHERE entity = '" + note(1) + "'"), 2);
  // The second touch, at second 42, has replaced the time of the first, at second 41.
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_touches WHERE last_at LIKE '%:42.000Z'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_links"), 0);

  // "episode:" sorts below "note:"; the list's repeat strengthens twice,
  // the entity itself is skipped, and the list is not touched.
  const std::vector<std::string> together = {note(1), episode(2), episode(2)};
  ASSERT_TRUE(record_activation(db, note(1), together, at(3)));
  EXPECT_EQ(scalar("SELECT weight FROM memory_links WHERE link_a = '" + episode(2) +
                   "' AND link_b = '" + note(1) + "'"),
            2);
  const std::vector<std::string> back = {note(1)};
  // The same pair from its other end: the row found has weight 2 and becomes 3, and no second row
  // appears.
  ASSERT_TRUE(record_activation(db, episode(2), back, at(4)));
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_links"), 1);
  EXPECT_EQ(scalar("SELECT weight FROM memory_links"), 3);
  // One touch row each for note(1) and episode(2); the latter comes from its own activation, not
  // from having been in the list.
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_touches"), 2);
}

TEST_F(Graph, KeepsTheNewest4096LinksTiesByPair) {
  // 4096 links at two times; the oldest time's pairs go first, lowest pair first.
  run("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4095) "
      "INSERT INTO memory_links SELECT printf('note:a%04d', i), printf('note:b%04d', i), 1, "
      "CASE WHEN i < 2 THEN '2026-01-01T00:00:00.000Z' ELSE '2026-01-02T00:00:00.000Z' END "
      "FROM n");
  const std::vector<std::string> together = {note(9)};
  // This adds link 4097, so one must go. Rows a0000 and a0001 share the oldest time, and a0000 is
  // the lower pair. The new link sorts below both by name but survives, because time is compared
  // first.
  ASSERT_TRUE(record_activation(db, note(8), together, at(5)));
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_links"), 4096);
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_links WHERE link_a = 'note:a0000'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_links WHERE link_a = 'note:a0001'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_links WHERE link_a = '" + note(8) + "'"), 1);
  // At exactly 4096 links another prune deletes nothing.
  ASSERT_TRUE(prune_links(db));
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_links"), 4096);
}

TEST_F(Graph, ReadsBoundedEntitiesAndTheirLinks) {
  add_episode(1, "2026-01-02T03:04:05+00:00");
  add_episode(2, "2026-01-03T00:00:00+00:00");
  add_note(3, "2026-01-04T00:00:00.5+00:00", false);
  add_note(4, "2026-01-05T00:00:00+00:00", true);
  const std::vector<std::string> links = {episode(1), note(4), episode(9)};
  // Records one touch and three links, of which only the link to episode(1) has two ends that
  // read_graph will return.
  ASSERT_TRUE(record_activation(db, episode(2), links, at(0)));
  // A touch whose kind word is capitalised joins nothing.
  run("INSERT INTO memory_touches VALUES ('Note:" + uuid(3) + "', 5, '2030-01-01T00:00:00.000Z')");

  auto all = read_graph(db, 384, 1200);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->entities.size(), 3U) << "the removed note is not an entity";
  // The touch puts episode(2) first; note(3) and episode(1) were never touched and follow by
  // change time, January 4 before January 2.
  EXPECT_EQ(all->entities[0].id.str(), episode(2)) << "touched most recently";
  EXPECT_EQ(all->entities[0].use_count, 1U);
  EXPECT_EQ(all->entities[1].kind, km::MemoryEntityKind::Note);
  EXPECT_EQ(all->entities[1].use_count, 0U);
  EXPECT_EQ(all->entities[1].changed_at, "2026-01-04T00:00:00.500Z");
  EXPECT_EQ(all->entities[2].id.str(), episode(1));
  EXPECT_EQ(all->entities[2].changed_at, "2026-01-02T03:04:05.000Z");
  ASSERT_EQ(all->links.size(), 1U) << "links to a removed note or a missing episode are skipped";
  // The lower identifier is `from`, although episode(2) was the one activated.
  EXPECT_EQ(all->links[0].from.str(), episode(1));
  // Two touch rows, including the one that joins nothing, and three link rows, including the two
  // not shown.
  EXPECT_EQ(all->stored, 5U);
  EXPECT_FALSE(all->entities_truncated);
  EXPECT_FALSE(all->links_truncated);

  // The limit keeps episode(2) and note(3). Episode(1) falls out, and the one visible link goes
  // with it.
  auto two = read_graph(db, 2, 1200);
  ASSERT_EQ(two->entities.size(), 2U);
  EXPECT_TRUE(two->entities_truncated);
  EXPECT_TRUE(two->links.empty()) << "the other end is beyond the limit";
  // Three entities at a limit of 3 fill the result without exceeding it.
  EXPECT_FALSE(read_graph(db, 3, 1200)->entities_truncated);

  const std::vector<std::string> more = {episode(1), note(3)};
  // Raises the link between the two episodes to weight 2 and adds one of weight 1 to note(3), so
  // there are two visible links of different strength.
  ASSERT_TRUE(record_activation(db, episode(2), more, at(1)));
  auto one_link = read_graph(db, 384, 1);
  ASSERT_EQ(one_link->links.size(), 1U);
  EXPECT_TRUE(one_link->links_truncated);
  EXPECT_EQ(one_link->links[0].weight, 2U) << "the strongest first";
}

TEST_F(Graph, RefusesStoredValuesItCannotRead) {
  add_episode(1, "2026-01-02T03:04:05+00:00");
  // One unreadable value each for the time of last use, the change time and the identifier. A
  // single bad row fails the whole read; it is not skipped.
  const std::string cases[] = {
      "INSERT INTO memory_touches VALUES ('episode:" + uuid(1) + "', 1, 'yesterday')",
      "UPDATE memory_episodes SET remembered_at = 'soon'",
      "INSERT INTO memory_episodes VALUES ('NOT-A-UUID', '2026-01-09T03:04:05+00:00')",
  };
  for (const std::string& tamper : cases) {
    // Each case starts again from the one good episode. ROLLBACK TO undoes the change but keeps
    // the savepoint open, so RELEASE has to follow before the next round.
    run("SAVEPOINT t");
    run(tamper);
    auto graph = read_graph(db, 384, 1200);
    ASSERT_FALSE(graph.has_value()) << tamper;
    EXPECT_EQ(graph.error(), StoreFailure::Invalid) << tamper;
    run("ROLLBACK TO t; RELEASE t");
  }
}

TEST_F(Graph, ForgetsAnEntity) {
  const std::vector<std::string> together = {note(1), note(2)};
  ASSERT_TRUE(record_activation(db, episode(3), together, at(0)));
  // Gives three links and two touches in all. Forgetting episode(3) takes two links and one touch,
  // which leaves the link between the notes and the touch of note(1).
  ASSERT_TRUE(record_activation(db, note(1), std::vector<std::string>{note(2)}, at(1)));
  delete_entity_links(db, episode(3));
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_links"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM memory_touches"), 1);
}

}  // namespace links_test
}  // namespace kova::memory_storage
