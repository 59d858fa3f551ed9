// The planning context of a work item: record windows with their sources,
// the item's recent events, the latent cache, the material search and the
// training consent, over the work tables and the records they mirror.
#include "kova/work_storage/context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/testkit/text.h"
#include "work_tables.h"

namespace kova::work_storage {
namespace context_test {

using namespace kova::work_storage::testing;
using context::WorkMaterial;
using testkit::repeat;
namespace cache = context::cache;

// The variant index alone picks the kind: 0 project, 1 record, 2 task, 3 note, 4 episode, 5
// workflow, 6 coding, 7 operation. Kind 6 is keyed by a 64-character string, the others used here
// by a Uuid.
template <std::size_t Kind, class Key>
w::WorkRef ref(Key key) {
  return w::WorkRef{decltype(w::WorkRef::v){std::in_place_index<Kind>, std::move(key)}};
}

std::string t(int n) {
  return id(n).to_string();
}

std::string sha(std::string_view text) {
  return base::hex_encode(base::sha256(text));
}

// The tables the reads of operations and workflow runs name.
sql::Connection context_db() {
  // ALTER TABLE appends columns at the end, and the tests insert by position. Rows of
  // operation_journal therefore carry three older values and then state, receipt and projection;
  // rows of workflow_runs carry two and then revision and state.
  sql::Connection db = work_db();
  exec(db,
       "ALTER TABLE operation_journal ADD COLUMN state TEXT;"
       "ALTER TABLE operation_journal ADD COLUMN receipt_json TEXT;"
       "ALTER TABLE operation_journal ADD COLUMN projection_json TEXT;"
       "ALTER TABLE workflow_runs ADD COLUMN revision INTEGER;"
       "ALTER TABLE workflow_runs ADD COLUMN state TEXT;");
  return db;
}

// The ASSERT macros return from this helper, not from the test that called it. A failed insert is
// reported with its statement, and the test then carries on.
void insert(sql::Connection& db, std::string_view statement, const auto&... values) {
  auto prepared = db.prepare(statement);
  ASSERT_TRUE(prepared.has_value()) << statement;
  ASSERT_TRUE(prepared->bind(values...).has_value()) << statement;
  ASSERT_TRUE(prepared->step_done().has_value()) << statement;
}

// A task takes two rows: its body under version 0 and a task_current row pointing at the same 0.
void put_task(sql::Connection& db, int n, const std::string& projection) {
  insert(db, "INSERT INTO task_versions VALUES (?1, 0, ?2)", t(n), projection);
  insert(db, "INSERT INTO task_current VALUES (?1, 0)", t(n));
}

// Stores records of the eight kinds and resolves them with a window larger than any of them, so
// that the full text comes back. A removed or absent record is a successful answer without
// material, not an error.
TEST(WorkContext, EveryReferenceKindResolvesToItsRecordText) {
  sql::Connection db = context_db();
  w::Work work = item(1, 3);
  put(db, work, 101);
  const std::string project = R"({"name":"Дом"})";
  const std::string record = R"({"title":"чек"})";
  const std::string task = R"({"title":"хлеб"})";
  // A removedAt that is present but null does not hide the note, while the timestamp on note 25
  // does.
  const std::string note = R"({"title":"заметка","removedAt":null})";
  const std::string episode = R"({"text":"было","projectId":")" + t(20) + "\"}";
  const std::string definition = R"({"name":"поток"})";
  const std::string checkpoint = "шаги агента";
  insert(db, "INSERT INTO projects VALUES (?1, ?2)", t(20), project);
  insert(db, "INSERT INTO project_records VALUES (?1, ?2, ?3)", t(21), t(20), record);
  put_task(db, 22, task);
  put_task(db, 23, R"({"title":"удалена","removedAt":"2026-01-01T00:00:00Z"})");
  insert(db, "INSERT INTO knowledge_notes VALUES (?1, ?2)", t(24), note);
  insert(db, "INSERT INTO knowledge_notes VALUES (?1, ?2)", t(25),
         std::string(R"({"removedAt":"2026-01-01T00:00:00Z"})"));
  insert(db, "INSERT INTO memory_episodes VALUES (?1, ?2)", t(26), episode);
  insert(db, "INSERT INTO workflow_runs VALUES (?1, ?2, 4, 'running')", t(27), definition);
  insert(db, "INSERT INTO coding_checkpoints VALUES (?1, 1, ?2)", std::string(64, 'c'), checkpoint);
  // The projection is stored as '[1, 2]' with a space and expected as [1,2] without one, so the
  // operation's text is compact JSON built from the columns rather than the column text pasted in.
  insert(db,
         "INSERT INTO operation_journal VALUES (?1, ?2, 'x', 'succeeded', '{\"ok\":true}', "
         "'[1, 2]')",
         t(28), t(29));

  struct Case {
    const char* name;
    w::WorkRef reference;
    std::optional<std::string> text;
    std::optional<c::Uuid> project;
  };
  // The last member is the project the source must report. A project reports itself, record 21
  // takes it from its second column and the episode from projectId in its body. The item has no
  // project, so none of these is filtered out.
  const Case cases[] = {
      {"project", ref<0>(id(20)), project, id(20)},
      {"record", ref<1>(id(21)), record, id(20)},
      {"task", ref<2>(id(22)), task, std::nullopt},
      {"removed task", ref<2>(id(23)), std::nullopt, std::nullopt},
      {"note", ref<3>(id(24)), note, std::nullopt},
      {"removed note", ref<3>(id(25)), std::nullopt, std::nullopt},
      {"missing note", ref<3>(id(30)), std::nullopt, std::nullopt},
      {"episode", ref<4>(id(26)), episode, id(20)},
      {"workflow", ref<5>(id(27)),
       R"({"definition":{"name":"поток"},"revision":4,"state":"running"})", std::nullopt},
      {"coding", ref<6>(std::string(64, 'c')), checkpoint, std::nullopt},
      {"operation", ref<7>(id(28)),
       R"({"state":"succeeded","receipt":{"ok":true},"projection":[1,2]})", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto material = context::resolve_reference(db, work, test.reference, at(5), 0, 16384);
    ASSERT_TRUE(material.has_value());
    // Two layers are checked: the outer one says the read succeeded, the inner optional says
    // whether there is material to show.
    ASSERT_EQ(material->has_value(), test.text.has_value());
    if (!test.text) continue;
    const WorkMaterial& found = **material;
    EXPECT_EQ(found.text, *test.text);
    // The authority carries the item's revision, 3. The window counts bytes, not letters, so
    // Cyrillic text counts double. The final pair is the time passed in and a moment 30 seconds
    // later: at(5) gives at(35).
    const c::cortex::Source expected{
        json::to_json(test.reference),
        c::cortex::Origin{c::cortex::Origin::Product{test.reference}},
        c::cortex::Authority{c::cortex::Authority::Work{work.id, 3}},
        test.project,
        sha(*test.text),
        c::cortex::SourceWindow{0, static_cast<std::uint32_t>(test.text->size()),
                                static_cast<std::uint32_t>(test.text->size())},
        at(5),
        at(35)};
    EXPECT_EQ(found.source, expected);
    EXPECT_TRUE(found.source.valid());
  }
}

// Offsets and lengths are bytes of UTF-8, yet a window must start and end on a character. An end
// inside a letter is pulled back, a start inside one yields no material, and a window that is
// empty or blank is refused.
TEST(WorkContext, WindowsStayOnCharactersAndWithinBounds) {
  sql::Connection db = context_db();
  const w::Work work = item(1, 1);
  put(db, work, 101);
  // "ab", then 300 two-byte letters: bytes 2, 4, ... start a letter.
  const std::string text = "ab" + repeat("ж", 300);
  const auto put_checkpoint = [&](const std::string& key, const std::string& body) {
    insert(db, "INSERT INTO coding_checkpoints VALUES (?1, 1, ?2)", key, body);
  };
  const std::string key(64, 'a');
  put_checkpoint(key, text);
  // 524288 bytes is the longest text that still gets a window; with one byte more the record
  // answers with no material at all, even for a small window at its start.
  put_checkpoint(std::string(64, 'b'), repeat("x", 524288));
  put_checkpoint(std::string(64, 'd'), repeat("x", 524289));
  put_checkpoint(std::string(64, 'e'), "a   b");
  const w::WorkRef coding = ref<6>(key);

  struct Case {
    const char* name;
    std::string key;
    std::uint64_t offset;
    std::uint64_t length;
    // Three outcomes fit in here: an error, success without material, or the start and end of the
    // window returned.
    std::expected<std::optional<std::pair<std::uint32_t, std::uint32_t>>, StorageError> window;
  };
  using Window = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // The text has 2 + 300 * 2 = 602 bytes. Offset 0 with length 5 ends inside the letter at bytes 4
  // and 5, so the end drops to 4. Offset 2 with length 1 ends at 3, drops to 2 and leaves nothing.
  // Key 'f' is not stored, so its Invalid shows that the length is checked before the record is
  // looked up.
  const Case cases[] = {
      {"the whole text", key, 0, 16384, Window{{0, 602}}},
      {"length 0, even for a missing record", std::string(64, 'f'), 0, 0,
       std::unexpected(StorageError::Invalid)},
      {"length 16385", key, 0, 16385, std::unexpected(StorageError::Invalid)},
      {"an end inside a letter moves back", key, 0, 5, Window{{0, 4}}},
      {"an offset inside a letter", key, 3, 10, Window{}},
      {"an offset at the end", key, 602, 10, Window{}},
      {"a window that shrinks to nothing", key, 2, 1, std::unexpected(StorageError::Invalid)},
      {"only white space", std::string(64, 'e'), 1, 3, std::unexpected(StorageError::Invalid)},
      {"524288 bytes are windowed", std::string(64, 'b'), 384, 384, Window{{384, 768}}},
      {"524289 bytes are not", std::string(64, 'd'), 0, 384, Window{}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto material =
        context::resolve_reference(db, work, ref<6>(test.key), at(1), test.offset, test.length);
    if (!test.window) {
      EXPECT_EQ(material.error(), test.window.error());
      continue;
    }
    ASSERT_TRUE(material.has_value());
    ASSERT_EQ(material->has_value(), test.window->has_value());
    if (!*test.window) continue;
    EXPECT_EQ((*material)->source.window.start, (*test.window)->first);
    EXPECT_EQ((*material)->source.window.end, (*test.window)->second);
  }
  // Reads one text in two steps: 384 bytes, then the 218 left of 602, although 384 more were asked
  // for. The first window keeps the plain reference as key and the later one adds its offset, so
  // the two stay distinct. The digest covers the whole text and is therefore equal in both.
  const WorkMaterial first = *context::resolve_reference(db, work, coding, at(1), 0, 384).value();
  const WorkMaterial second =
      *context::resolve_reference(db, work, coding, at(1), 384, 384).value();
  EXPECT_EQ(first.source.key, json::to_json(coding));
  EXPECT_EQ(second.source.key, json::to_json(coding) + "@384");
  EXPECT_EQ(first.source.digest, second.source.digest);
  EXPECT_EQ(first.source.digest, sha(text));
  EXPECT_EQ(second.text, text.substr(384, 218));
  EXPECT_EQ(second.source.window.total, 602U);
}

// An item in a project sees that project's records and gets no material for those of another. An
// item without a project can resolve either task by direct reference.
TEST(WorkContext, RecordsOfAnotherProjectResolveToNothing) {
  sql::Connection db = context_db();
  w::Work in_a = item(1, 1);
  in_a.goal.project = id(40);
  const w::Work without = item(2, 1);
  put_task(db, 22, R"({"projectId":")" + t(41) + "\"}");
  put_task(db, 23, R"({"projectId":")" + t(40) + "\"}");
  // The second column is the project. A value that does not parse as an identifier is Corrupt,
  // even for an item that has no project to compare it with.
  insert(db, "INSERT INTO project_records VALUES (?1, 'not-an-id', '{}')", t(24));
  EXPECT_EQ(context::resolve_reference(db, in_a, ref<2>(id(22)), at(1), 0, 10).value(),
            std::nullopt);
  EXPECT_TRUE(context::resolve_reference(db, in_a, ref<2>(id(23)), at(1), 0, 10).value());
  EXPECT_TRUE(context::resolve_reference(db, without, ref<2>(id(22)), at(1), 0, 10).value());
  EXPECT_EQ(context::resolve_reference(db, without, ref<1>(id(24)), at(1), 0, 10).error(),
            StorageError::Corrupt);
  // A project that is not text at all is no identifier either.
  put_task(db, 25, R"({"projectId":7})");
  EXPECT_EQ(context::resolve_reference(db, without, ref<2>(id(25)), at(1), 0, 10).error(),
            StorageError::Corrupt);
}

// The name is absent both when the item has no project and when its project has no stored row, so
// a missing project does not make the item unreadable. An item that was never stored gives no
// choice at all.
TEST(WorkContext, AChoiceNamesTheItemsProject) {
  sql::Connection db = context_db();
  EXPECT_EQ(context::work_choice(db, c::WorkId{id(1)}).value(), std::nullopt);
  w::Work work = item(1, 1);
  put(db, work, 101);
  EXPECT_EQ(context::work_choice(db, work.id).value(), (context::WorkChoice{work, std::nullopt}));
  work.goal.project = id(40);
  work.revision = 2;
  put(db, work, 102);
  EXPECT_EQ(context::work_choice(db, work.id).value(), (context::WorkChoice{work, std::nullopt}));
  insert(db, "INSERT INTO projects VALUES (?1, ?2)", t(40), std::string(R"({"name":"Дача"})"));
  EXPECT_EQ(context::work_choice(db, work.id).value(),
            (context::WorkChoice{work, std::string("Дача")}));
  // Puts in a name that is a single space and then the number 5; either one is Corrupt, unlike a
  // project row that is simply not there.
  for (const char* name : {R"(" ")", "5"}) {
    exec(db, std::string(R"(UPDATE projects SET projection_json = '{"name":)") + name + "}'");
    EXPECT_EQ(context::work_choice(db, work.id).error(), StorageError::Corrupt) << name;
  }
}

// The last argument is the sequence to read up to, so later events must not show. Corrections
// older than the last eight events are kept in front of them, in sequence order.
TEST(WorkContext, EventsAreTheLastEightWithEveryCorrection) {
  sql::Connection db = context_db();
  const c::WorkId work_id{id(1)};
  EXPECT_EQ(context::work_context_events(db, work_id, 5).error(), StorageError::NotFound);
  put(db, item(1, 1), 101);
  std::vector<w::Event> stored;
  for (std::uint64_t n = 1; n <= 12; ++n) {
    w::Event e = event(1, n);
    e.identity = sha(std::to_string(n));
    // Events 1 and 2 are the corrections that will fall outside the last eight.
    if (n <= 2) e.event = {w::EventKind::Correction{"d", "иначе"}};
    put_event(db, 1, n, e);
    stored.push_back(e);
  }
  EXPECT_EQ(context::work_context_events(db, work_id, 0).value(), std::vector<w::Event>{});
  // Up to 10, the last eight are 3 to 10; corrections 1 and 2 are added, which makes the first ten
  // stored events. Without the correction rule the result would start at 3.
  const std::vector<w::Event> expected(stored.begin(), stored.begin() + 10);
  EXPECT_EQ(context::work_context_events(db, work_id, 10).value(), expected);
  EXPECT_EQ(context::work_context_events(db, work_id, 4).value(),
            std::vector<w::Event>(stored.begin(), stored.begin() + 4));

  struct Case {
    const char* name;
    std::string sql;
  };
  // Sequence 9 is among the last eight up to 10, so the read is bound to meet the altered row. The
  // item's head stays at revision 1, which makes a workRevision of 2 impossible.
  const Case corrupt[] = {
      {"an event of another item", "UPDATE work_events SET body = replace(body, '" + t(1) + "', '" +
                                       t(2) + "') WHERE sequence = 9"},
      {"a revision above the head",
       "UPDATE work_events SET body = replace(body, '\"workRevision\":1', '\"workRevision\":2') "
       "WHERE sequence = 9"},
      {"a body that does not decode", "UPDATE work_events SET body = '{}' WHERE sequence = 9"},
  };
  for (const Case& test : corrupt) {
    // The savepoint undoes one alteration before the next. ROLLBACK TO leaves the savepoint open,
    // so it has to be released as well.
    exec(db, "SAVEPOINT tamper");
    exec(db, test.sql);
    EXPECT_EQ(context::work_context_events(db, work_id, 10).error(), StorageError::Corrupt)
        << test.name;
    exec(db, "ROLLBACK TO tamper; RELEASE tamper");
  }
  // Corrections 1, 2 and 13 to 200 make 190, all of which would have to be returned. The answer is
  // then an empty optional, neither an error nor a list with some corrections dropped.
  for (std::uint64_t n = 13; n <= 200; ++n) {
    w::Event e = event(1, n);
    e.identity = sha(std::to_string(n));
    e.event = {w::EventKind::Correction{"d", "иначе"}};
    put_event(db, 1, n, e);
  }
  EXPECT_EQ(context::work_context_events(db, work_id, 200).value(), std::nullopt);
}

std::int64_t latent_rows(sql::Connection& db) {
  auto count = *db.prepare("SELECT count(*) FROM work_latents");
  EXPECT_TRUE(count.step_row().has_value());
  return *count.column_int64(0);
}

// Fills a latent with one repeated float. The loop copies four bytes at a time, so kLatentBytes
// has to be a multiple of four or the last copy would run past the end.
std::vector<std::uint8_t> latent(float value = 0.5F) {
  std::vector<std::uint8_t> bytes(cache::kLatentBytes);
  for (std::size_t at = 0; at < bytes.size(); at += 4) std::memcpy(&bytes[at], &value, 4);
  return bytes;
}

// A latent is written when the given revision and sequence are those of the head, and read back
// for the same revision, sequence and binding. Malformed input is Invalid, while input that is
// merely out of date gives false or no value.
TEST(WorkContextCache, ALatentAnswersOnlyForItsHeadSequenceAndBinding) {
  sql::Connection db = context_db();
  const c::WorkId work_id{id(1)};
  put(db, item(1, 3), 101);
  exec(db, "UPDATE work_heads SET sequence = 7");
  const std::string binding = sha("модель");
  std::string upper = binding;
  // std::toupper is undefined for negative values other than EOF, hence the cast through unsigned
  // char. The result spells the same digest in upper case, which the cache refuses on write and on
  // read.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  std::vector<std::uint8_t> nan = latent();
  const float quiet = std::nanf("");
  // Byte 4096 is the float at index 1024, so a check of the first value alone would miss this NaN;
  // the infinity below sits in the very first value.
  std::memcpy(&nan[4096], &quiet, 4);
  std::vector<std::uint8_t> infinite = latent();
  const float inf = HUGE_VALF;
  std::memcpy(&infinite[0], &inf, 4);
  struct Refusal {
    const char* name;
    std::string binding;
    std::vector<std::uint8_t> latent;
  };
  const Refusal refusals[] = {
      {"65535 bytes", binding, std::vector<std::uint8_t>(65535)},
      {"65537 bytes", binding, std::vector<std::uint8_t>(65537)},
      {"a NaN", binding, nan},
      {"an infinity", binding, infinite},
      {"an upper-case binding", upper, latent()},
  };
  for (const Refusal& test : refusals) {
    EXPECT_EQ(cache::cache_work_latent(db, work_id, 3, 7, test.binding, test.latent).error(),
              StorageError::Invalid)
        << test.name;
  }
  // The head is at revision 3 and sequence 7. One call is ahead by a revision and the next behind
  // by a sequence; both report false, and the row count confirms that nothing was written.
  EXPECT_EQ(cache::cache_work_latent(db, work_id, 4, 7, binding, latent()).value(), false);
  EXPECT_EQ(cache::cache_work_latent(db, work_id, 3, 6, binding, latent()).value(), false);
  EXPECT_EQ(latent_rows(db), 0);
  // -3e38 is close to the lowest finite float, so a large magnitude alone is no reason to refuse a
  // latent.
  EXPECT_EQ(cache::cache_work_latent(db, work_id, 3, 7, binding, latent(-3e38F)).value(), true);
  EXPECT_EQ(cache::read_work_latent(db, work_id, 3, 7, binding).value(), latent(-3e38F));
  EXPECT_EQ(cache::read_work_latent(db, work_id, 3, 7, upper).error(), StorageError::Invalid);
  EXPECT_EQ(cache::read_work_latent(db, work_id, 3, 6, binding).value(), std::nullopt);
  EXPECT_EQ(cache::read_work_latent(db, work_id, 3, 7, sha("другая")).value(), std::nullopt);
  // A newer latent of the item replaces the older one.
  exec(db, "UPDATE work_heads SET sequence = 8");
  EXPECT_EQ(cache::read_work_latent(db, work_id, 3, 8, binding).value(), std::nullopt);
  EXPECT_EQ(cache::cache_work_latent(db, work_id, 3, 8, binding, latent(1.0F)).value(), true);
  EXPECT_EQ(latent_rows(db), 1);
  EXPECT_EQ(cache::read_work_latent(db, work_id, 3, 8, binding).value(), latent(1.0F));
  // A head that moved on to another revision.
  put(db, item(1, 4), 102);
  // Sets the sequence to 8 whatever the new version left there, so that the request differs from
  // the head in the revision alone, 3 against 4.
  exec(db, "UPDATE work_heads SET sequence = 8");
  EXPECT_EQ(cache::read_work_latent(db, work_id, 3, 8, binding).value(), std::nullopt);
}

// Words are runs of letters and digits, so an underscore splits beta_2 in two, and non-ASCII
// letters keep their case. Each word is quoted and joined with OR. Text without words gives an
// empty expression.
TEST(WorkContextCache, TheMatchExpressionKeepsTheFirst16Words) {
  EXPECT_EQ(cache::material_match("alpha, beta_2"), R"("alpha" OR "beta" OR "2")");
  EXPECT_EQ(cache::material_match("«Ёлка»—дом!"), R"("Ёлка" OR "дом")");
  EXPECT_EQ(cache::material_match(" ,;!? "), "");
  std::string twenty;
  std::string sixteen;
  for (int n = 1; n <= 20; ++n) {
    twenty += "w" + std::to_string(n) + " ";
    if (n <= 16) sixteen += std::string(n > 1 ? " OR " : "") + "\"w" + std::to_string(n) + "\"";
  }
  EXPECT_EQ(cache::material_match(twenty), sixteen);
}

// Keeps order and repeats, so comparing key lists also checks ranking and that nothing is returned
// twice.
std::vector<std::string> keys(const std::vector<WorkMaterial>& found) {
  std::vector<std::string> out;
  for (const WorkMaterial& m : found) out.push_back(m.source.key);
  return out;
}

// Results come in a fixed order: the item's project, its links, its processes, its operations,
// then text matches. The limit cuts this list from the end, so direct connections win over
// matches.
TEST(WorkContextCache, TheSearchGathersLinksProcessesOperationsAndMatches) {
  sql::Connection db = context_db();
  const c::WorkId work_id{id(1)};
  EXPECT_EQ(cache::search_work_materials(db, work_id, "дом", 4, at(1)).error(),
            StorageError::NotFound);
  // No index row is written here; note 10 turning up later as a match shows that storing the note
  // is enough to make it searchable.
  const auto note = [&](int n, const std::string& title) {
    insert(db, "INSERT INTO knowledge_notes VALUES (?1, ?2)", t(n),
           R"({"title":")" + title + "\"}");
  };
  note(10, "огород весной");
  note(11, "огород летом");
  note(12, "рыбалка");
  put_task(db, 13, R"({"title":"огород осенью","projectId":")" + t(40) + "\"}");
  insert(db, "INSERT INTO coding_checkpoints VALUES (?1, 1, 'огород в коде')",
         std::string(64, 'c'));
  w::Work work = item(1, 1);
  // Note 99 does not exist, note 11 also matches the query used below, and note 12 is reachable
  // through its link alone.
  work.links = {ref<3>(id(99)), ref<3>(id(11)), ref<3>(id(12))};
  put(db, work, 101);
  exec(db, "INSERT INTO work_processes VALUES ('" + t(1) + R"(', '{"kind":"coding","id":")" +
               std::string(64, 'c') + "\"}')");
  // The operation is tied to the item indirectly: its second column is intent 51, and the intake
  // row maps that intent to the item at revision 1.
  insert(db, "INSERT INTO operation_journal VALUES (?1, ?2, 'x', 'succeeded', '{}', '{}')", t(50),
         t(51));
  insert(db, "INSERT INTO work_intake VALUES (?1, ?2, 1)", t(51), t(1));

  const auto search = [&](std::string_view query, std::uint32_t limit) {
    return keys(cache::search_work_materials(db, work_id, query, limit, at(1)).value());
  };
  const std::string n10 = json::to_json(ref<3>(id(10)));
  const std::string n11 = json::to_json(ref<3>(id(11)));
  const std::string n12 = json::to_json(ref<3>(id(12)));
  const std::string code = json::to_json(ref<6>(std::string(64, 'c')));
  const std::string op = json::to_json(ref<7>(id(50)));
  // The missing note is skipped; the linked note that also matches comes
  // once; the task of a project never reaches an item without one.
  EXPECT_EQ(search("огород", 64), (std::vector{n11, n12, code, op, n10}));
  // A query without words has an empty match expression, so the connected materials remain and
  // note 10, found by text alone, drops out.
  EXPECT_EQ(search("!!!", 64), (std::vector{n11, n12, code, op}));
  EXPECT_EQ(search("огород", 2), (std::vector{n11, n12}));
  for (const std::uint32_t limit : {0U, 65U}) {
    EXPECT_EQ(cache::search_work_materials(db, work_id, "x", limit, at(1)).error(),
              StorageError::Invalid);
  }
  EXPECT_EQ(cache::search_work_materials(db, work_id, repeat("a", 4097), 4, at(1)).error(),
            StorageError::Invalid);
  // 4096 bytes is the longest query accepted. It matches nothing, and the single result comes from
  // the links.
  EXPECT_EQ(search(repeat("a", 4096), 1), (std::vector{n11}));

  // An item of a project: its project first, then only that project's matches.
  insert(db, "INSERT INTO projects VALUES (?1, ?2)", t(40), std::string(R"({"name":"Дача"})"));
  work.goal.project = id(40);
  work.revision = 2;
  put(db, work, 102);
  // Note 10 has no project and disappears, while task 13 of project 40 now appears. The operation
  // is still listed although its intake names revision 1 and the item is at 2.
  EXPECT_EQ(search("огород", 64), (std::vector{json::to_json(ref<0>(id(40))), n11, n12, code, op,
                                               json::to_json(ref<2>(id(13)))}));

  // An index row whose identity is no text names no material.
  exec(db, "INSERT INTO work_materials (kind, identity, project, text) VALUES ('note', 7, '" +
               t(40) + "', 'огород')");
  EXPECT_EQ(cache::search_work_materials(db, work_id, "огород", 64, at(1)).error(),
            StorageError::Corrupt);
  // Removed so that the next Corrupt can come from the process reference and not from this row.
  exec(db, "DELETE FROM work_materials WHERE identity = 7");

  exec(db, "UPDATE work_processes SET reference = '{\"kind\":\"nope\"}'");
  EXPECT_EQ(cache::search_work_materials(db, work_id, "x", 4, at(1)).error(),
            StorageError::Corrupt);
}

// Consent counts as current when the versions from the given revision up to the head all carry it.
// One version without it breaks the run, even if consent was given again afterwards.
TEST(WorkContextCache, ConsentHoldsWhileEveryVersionSinceKeptIt) {
  sql::Connection db = context_db();
  const c::WorkId work_id{id(1)};
  // The check is given this digest of the item's id text instead of the id itself.
  const std::string binding = sha(t(1));
  const auto version = [&](std::uint64_t revision, bool consent) {
    w::Work work = item(1, revision);
    work.training_consent = consent;
    put(db, work, 100 + static_cast<int>(revision));
  };
  version(1, false);
  version(2, true);
  version(3, false);
  version(4, true);
  version(5, true);
  struct Case {
    const char* name;
    std::string binding;
    std::uint64_t since;
    bool current;
  };
  // Consent is off at 1 and 3 and on at 2, 4 and 5. Since 4 covers 4 and 5 and holds; since 2 also
  // covers 3 and fails. Revision 0 and a revision past the head, 6 against 5, give false.
  const Case cases[] = {
      {"since 0", binding, 0, false},
      {"since 4, off only before", binding, 4, true},
      {"since 5", binding, 5, true},
      {"since 2, off at 3", binding, 2, false},
      {"since 6, past the head", binding, 6, false},
      {"an item without a head", sha(t(2)), 4, false},
      {"an upper-case binding", base::hex_encode(base::sha256(t(1))).replace(0, 1, "A"), 4, false},
  };
  // The value is taken in all cases, so an unknown or badly written binding must answer false
  // here, whereas the latent cache reports Invalid for an upper-case one.
  for (const Case& test : cases) {
    EXPECT_EQ(cache::work_training_consent_current(db, test.binding, test.since).value(),
              test.current)
        << test.name;
  }
  // Withdrawing consent at 6 turns the answer for since 4, true a moment ago, into false.
  version(6, false);
  EXPECT_FALSE(cache::work_training_consent_current(db, binding, 4).value());
}

}  // namespace context_test
}  // namespace kova::work_storage
