// Routines kept as notes of a real store file: the listing with its limit
// and skipped notes, saving and editing, the import of the old routines
// file, removal by archiving, the note forms, and the window source
// candidates.
#include "kova/place_routines/routine_store.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "kova/session/routine_screens.h"
#include "kova/session/session_action.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "zone_test_support.h"

namespace routine_store_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::place_routines;
namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using routine_store::RemoveRequest;
using routines::RoutineStep;

// Already in the canonical form, with three digits of milliseconds and a Z: the same moment
// written without the milliseconds is refused by a save below. It also has to lie in the host's
// past, since the dating test expects a save to keep it unchanged.
const std::string kSubmitted = "2026-03-01T09:00:00.000Z";

// The result is dereferenced unchecked, so the seconds must give a time that a Timestamp can hold.
c::Timestamp at_second(std::int64_t seconds) {
  return *c::Timestamp::from_unix_millis(seconds * 1000);
}

// Counts pieces, not bytes: "я" is two bytes in UTF-8, so 300 of them make a string of 600 bytes.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// gtest builds the fixture anew for each test, so every test starts with its own folder and an
// empty store, and the counts expected below owe nothing to another test.
class RoutineStoreTest : public ::testing::Test {
 protected:
  RoutineStoreTest() : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))) {}

  // A note made through the engine; its identifier.
  c::Uuid note(std::string title, std::string body) {
    // The intent's identifier is kept because the note's own is derived from it with the label
    // "knowledge-note"; the test can then name the note without reading the store. A routine saved
    // through the api gets its identifier with the label "routine" instead.
    const c::Uuid intent_id = c::Uuid::new_v4();
    const km::Intent intent{km::CreateNoteIntent{intent_id,
                                                 *km::NoteTitle::try_new(std::move(title)),
                                                 *km::MemoryText::try_new(std::move(body))}};
    // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and this method has one
    // to return. A failed dispatch is reported and the test goes on.
    EXPECT_TRUE(knowledge_memory::dispatch(
        store_, intent, *c::parse_canonical_submitted_at(kSubmitted),
        types::OperationOrigin::manual(), knowledge_memory::knowledge_context(intent)));
    return host_effects::derived_id(intent_id, "knowledge-note");
  }
  // Puts the routine in as a plain note and goes round api::save, with its check on the number of
  // routines. That is how a test can fill the store past the limit. The note starts at revision 1.
  c::Uuid routine(std::string name) {
    auto made = routine_store::routine_note_body(
        name, std::vector<RoutineStep>{{RoutineStep::App{"Telegram"}}});
    EXPECT_TRUE(made);
    return note(made->title, made->body);
  }

  // The order matters: members are built from the top down, so the folder is there when the store
  // opens its file in it, and they go in reverse, so the store is gone before the folder object.
  testkit::TempDir dir_;
  store::SqliteStore store_;
};

TEST_F(RoutineStoreTest, BrokenRoutineNotesAreSkippedAndCounted) {
  const c::Uuid kept = routine("Утро");
  // Valid steps, so that the next note can differ from a good routine in nothing but its title,
  // which lacks the blank after the colon.
  const std::string steps = R"({"version":1,"steps":[{"kind":"app","application":"Telegram"}]})";
  note("Рутина:Без пробела", steps);
  // From here three notes carry the right title and a bad body: an application name with a slash,
  // an unknown version, and text that is no JSON. These are the three counted as skipped. The
  // shopping note after them has another title and is neither listed nor counted.
  note("Рутина: Плохая", R"({"version":1,"steps":[{"kind":"app","application":"a/b"}]})");
  note("Рутина: Вторая версия", R"({"version":2,"steps":[]})");
  note("Рутина: Сломанная", "не JSON");
  note("Покупки", "молоко");

  auto listing = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->routines.size(), 1U);
  EXPECT_EQ(listing->routines[0].id, kept.to_string());
  EXPECT_EQ(listing->routines[0].name, "Утро");
  EXPECT_EQ(listing->routines[0].revision, 1U);
  EXPECT_EQ(listing->skipped, 3U);  // the title without the blank is no routine's at all
}

// Notes 0 to 31 fill the listing to its limit of 32 and are all returned. One more fails the whole
// reading with Storage; the listing is not cut to the first 32.
TEST_F(RoutineStoreTest, ThirtyThreeRoutineNotesFailTheListing) {
  for (int i = 0; i < 32; ++i) routine("Рутина " + std::to_string(i));
  auto full = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->routines.size(), 32U);
  routine("Лишняя");
  EXPECT_EQ(routine_store::api::read_all_listing(store_, dir_.path()),
            std::unexpected(JobError::Storage));
}

TEST_F(RoutineStoreTest, RemovalArchivesTheNoteUnderItsName) {
  const c::Uuid id = routine("Вечер");
  const std::string text = id.to_string();
  std::string upper = text;
  // The cast to unsigned char comes first because toupper is undefined for a negative char value.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string bare = text;
  std::erase(bare, '-');
  const c::Uuid intent = c::Uuid::new_v4();
  // Each request breaks one thing: the identifier in capitals, the identifier without hyphens,
  // revision 0, a time that is not canonical, and an identifier no note has. They all share the
  // intent of the good request below, so a refusal must not use the intent up.
  for (const RemoveRequest& refused :
       {RemoveRequest{upper, kSubmitted, intent, 1}, RemoveRequest{bare, kSubmitted, intent, 1},
        RemoveRequest{text, kSubmitted, intent, 0},
        RemoveRequest{text, "2026-03-01 09:00", intent, 1},
        RemoveRequest{c::Uuid::new_v4().to_string(), kSubmitted, intent, 1}}) {
    EXPECT_EQ(routine_store::api::remove(store_, refused), std::unexpected(JobError::Refused))
        << refused.routine_id;
  }
  ASSERT_TRUE(routine_store::api::remove(store_, {text, kSubmitted, intent, 1}));
  auto listing = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(listing);
  // The archived note is neither listed nor counted as skipped, because its new title no longer
  // begins as a routine's does.
  EXPECT_TRUE(listing->routines.empty());
  EXPECT_EQ(listing->skipped, 0U);
  // Two levels to check: the outer value says that the store could be read, the inner one that the
  // note was found. Removal keeps the note, so both must hold.
  const auto archived = store_.knowledge_note(id);
  ASSERT_TRUE(archived && *archived);
  EXPECT_EQ((*archived)->title.str(), "Архив рутины: Вечер");
  // Once archived, the note is not taken for a routine even when it is handed over directly.
  EXPECT_EQ(routine_store::routine_from_note(**archived), std::unexpected(JobError::Refused));
  // The same request again is the same operation.
  EXPECT_TRUE(routine_store::api::remove(store_, {text, kSubmitted, intent, 1}));
}

TEST_F(RoutineStoreTest, NoteFormsOfARoutine) {
  const std::vector<RoutineStep> steps{{RoutineStep::Volume{40}}};
  auto made = routine_store::routine_note_body("Тишина", steps);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title, "Рутина: Тишина");
  // Compared as exact text, so the order of the keys and the lack of blanks are part of the stored
  // form.
  EXPECT_EQ(made->body, R"({"version":1,"steps":[{"kind":"volume","percent":40}]})");
  // The same steps were accepted a moment ago, so the refusal can come from the name alone: first
  // its length of 300 letters, then a blank at its end, which is refused here and not trimmed.
  EXPECT_EQ(routine_store::routine_note_body(repeat("я", 300), steps),
            std::unexpected(JobError::Refused));
  EXPECT_EQ(routine_store::routine_note_body("Тишина ", steps), std::unexpected(JobError::Refused));
  // The nil identifier has the right shape and is still refused.
  EXPECT_EQ(routine_store::routine_id_from_text("00000000-0000-0000-0000-000000000000"),
            std::unexpected(JobError::Refused));
}

// A request for a new routine: it has neither an identifier nor an expected revision, and a test
// that wants an edit must set both. The default argument is evaluated at each call, so two
// requests made here never share an intent unless the caller passes one.
routine_store::SaveRequest new_routine(std::string name, c::Uuid intent = c::Uuid::new_v4()) {
  return {.expected_revision = std::nullopt,
          .name = std::move(name),
          .steps = {RoutineStep{RoutineStep::Link{"https://example.org/"}}},
          .submitted_at = kSubmitted,
          .routine_id = std::nullopt,
          .intent_id = intent};
}

TEST_F(RoutineStoreTest, ASaveRepeatedWithItsIntentAddressesOneNoteAndAnEditMovesTheRevision) {
  const auto request = new_routine("Утро");
  auto first = routine_store::api::save(store_, dir_.path(), request);
  ASSERT_TRUE(first);
  // The identifier follows from the intent, so a request sent twice leads to the same note. The
  // second save must answer with the first result in full, revision 1 included, and not with an
  // edit of it.
  EXPECT_EQ(first->id, c::Uuid::new_v5(request.intent_id, "routine").to_string());
  EXPECT_EQ(first->revision, 1U);
  EXPECT_EQ(routine_store::api::save(store_, dir_.path(), request), first);

  // The edit comes with an intent of its own, the identifier from the first save and the revision
  // it was made from. Revision 1 matches the store, so the note goes to 2 and keeps its
  // identifier.
  auto edit = new_routine("Утро рабочее");
  edit.routine_id = first->id;
  edit.expected_revision = 1;
  auto edited = routine_store::api::save(store_, dir_.path(), edit);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->id, first->id);
  EXPECT_EQ(edited->name, "Утро рабочее");
  EXPECT_EQ(edited->revision, 2U);
  // The same revision once more is out of date: nothing is written.
  auto stale = edit;
  // Without a new intent this would look like the edit sent again. With one it is a separate edit
  // that still expects revision 1 while the store holds 2.
  stale.intent_id = c::Uuid::new_v4();
  stale.name = "Утро позднее";
  EXPECT_FALSE(routine_store::api::save(store_, dir_.path(), stale));
  auto listing = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->routines.size(), 1U);
  // The whole routine is compared, so the late name must have left no trace.
  EXPECT_EQ(listing->routines[0], *edited);
}

TEST_F(RoutineStoreTest, SavesThatBreakARuleAreRefused) {
  const c::Uuid stored = routine("Вечер");
  const c::Uuid plain = note("Покупки", "молоко");
  // Starts each case from a request that would be accepted and lets the caller spoil it, so the
  // refusal can be put down to that one change. The `change` functions take the request by
  // reference and alter it in place.
  auto with = [](auto change) {
    auto request = new_routine("Вечер");
    change(request);
    return request;
  };
  using R = routine_store::SaveRequest;
  // The last cases are about edits: a revision without an identifier, an identifier without a
  // revision, revision 0, an identifier no note has, and one of a note that is no routine. The
  // stored routine is at revision 1, so the shopping note fails by its kind and not by its
  // revision.
  const std::vector<R> refused{
      with([](R& r) { r.name = " Вечер"; }),
      with([](R& r) { r.steps.assign(17, r.steps[0]); }),
      with([](R& r) { r.steps = {RoutineStep{RoutineStep::Volume{101}}}; }),
      with([](R& r) { r.expected_revision = 1; }),
      with([](R& r) { r.submitted_at = "2026-03-01T09:00:00Z"; }),
      with([&](R& r) { r.routine_id = stored.to_string(); }),
      with([&](R& r) { r.routine_id = stored.to_string(), r.expected_revision = 0; }),
      with([&](R& r) { r.routine_id = c::Uuid::new_v4().to_string(), r.expected_revision = 1; }),
      with([&](R& r) { r.routine_id = plain.to_string(), r.expected_revision = 1; }),
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(routine_store::api::save(store_, dir_.path(), refused[i]),
              std::unexpected(JobError::Refused))
        << i;
  }
  auto listing = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(listing);
  // The one routine is "Вечер" from the start of the test: no refused save has added another.
  EXPECT_EQ(listing->routines.size(), 1U);
}

// 31 notes and one save make 32, which is allowed; the next save would be the 33rd and gets Busy.
// A store that already holds 33 answers a listing with Storage instead, so the two errors tell the
// cases apart.
TEST_F(RoutineStoreTest, AThirtyThirdRoutineIsTooMany) {
  for (int i = 0; i < 31; ++i) routine("Рутина " + std::to_string(i));
  ASSERT_TRUE(routine_store::api::save(store_, dir_.path(), new_routine("Тридцать вторая")));
  EXPECT_EQ(routine_store::api::save(store_, dir_.path(), new_routine("Лишняя")),
            std::unexpected(JobError::Busy));
}

// The old routines file: `count` routines created a minute apart.
struct LegacyFile {
  // Left open to the tests, which spoil single routines here before they ask for the text.
  std::vector<routines::SavedRoutine> routines;
  explicit LegacyFile(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      // Routine 0 is the oldest and each next one is 60 seconds younger, which fixes the order in
      // the listing. Revision 3 is there to show that the import does not carry it over: an
      // imported routine starts at 1.
      routines.push_back({.id = c::Uuid::new_v4().to_string(),
                          .name = "Старая " + std::to_string(i),
                          .steps = {RoutineStep{RoutineStep::App{"Telegram"}}},
                          .created_at = at_second(1'700'000'000 + 60 * std::int64_t(i)),
                          .revision = 3});
    }
  }
  [[nodiscard]] std::string text(std::size_t pad = 0) const {
    std::string out = R"({"routines":[)";
    for (std::size_t i = 0; i < routines.size(); ++i) {
      if (i > 0) out += ',';
      out += routines::saved_routine_json(routines[i]);
    }
    out += "]}";
    // Fills up with blanks to exactly `pad` bytes, which JSON allows after the last brace. The
    // comparison keeps the unsigned subtraction from wrapping when the text is already longer, as
    // with the default of 0.
    out.append(pad > out.size() ? pad - out.size() : 0, ' ');
    return out;
  }
};

class LegacyImportTest : public RoutineStoreTest {
 protected:
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before
  // anything reads it. An older file of that name is overwritten.
  void write(const std::string& text) { std::ofstream(legacy()) << text; }
  [[nodiscard]] std::filesystem::path legacy() const { return dir_.path() / "routines.json"; }
  // The numbers start at 1.
  [[nodiscard]] std::filesystem::path aside(int n) const {
    return dir_.path() / ("routines.json.corrupt-" + std::to_string(n));
  }
};

TEST_F(LegacyImportTest, ThirtyTwoRoutinesComeInOnceAndStayAsEdited) {
  const LegacyFile file(32);
  write(file.text());
  // Nothing calls the import here: the listing takes the old file in by itself.
  auto listing = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->routines.size(), 32U);
  // An accepted file stays where it is, so each later listing meets it again. The rest of the test
  // shows that this neither doubles the routines nor undoes an edit.
  EXPECT_TRUE(std::filesystem::exists(legacy()));
  const routines::SavedRoutine& first = listing->routines.back();  // the oldest update
  EXPECT_EQ(first.name, "Старая 0");
  EXPECT_EQ(first.revision, 1U);
  // Derived twice: the old identifier with the import label gives an intent, and that intent with
  // "routine" gives the note, as for any save. The same old routine therefore always leads to the
  // same note.
  EXPECT_EQ(first.id,
            c::Uuid::new_v5(c::Uuid::new_v5(*c::Uuid::parse_canonical(file.routines[0].id),
                                            "routine-legacy-import-v1"),
                            "routine")
                .to_string());

  routine_store::SaveRequest edit = new_routine("Изменённая");
  edit.routine_id = first.id;
  edit.expected_revision = 1;
  ASSERT_TRUE(routine_store::api::save(store_, dir_.path(), edit));
  auto again = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(again);
  ASSERT_EQ(again->routines.size(), 32U);
  // The edit is the newest update, so the routine moves from the last place to the first. Revision
  // 2 and the new name show that the file, still on disk with the old name, did not overwrite it.
  EXPECT_EQ(again->routines.front().name, "Изменённая");
  EXPECT_EQ(again->routines.front().revision, 2U);
}

TEST_F(LegacyImportTest, ABrokenFileIsMovedAsideWholeUnderTheFirstFreeName) {
  // Read once and cut to a whole second, then passed to every import. The future case is then
  // exactly one second ahead and the last case exactly equal, however long the test runs.
  const std::int64_t second = std::time(nullptr);
  const c::Timestamp now = at_second(second);
  LegacyFile duplicate(2);
  duplicate.routines[1].id = duplicate.routines[0].id;
  LegacyFile future(2);
  future.routines[1].created_at = at_second(second + 1);
  LegacyFile invalid(2);
  invalid.routines[1].steps = {RoutineStep{RoutineStep::Volume{101}}};
  LegacyFile nil_id(1);
  nil_id.routines[0].id = "00000000-0000-0000-0000-000000000000";
  // One fault each: 33 routines, an identifier used twice, a creation time ahead of now, a volume
  // of 101, a nil identifier, one byte over the size limit, a key that does not belong, an array
  // at the top, and JSON that breaks off.
  const std::vector<std::string> broken{LegacyFile(33).text(),
                                        duplicate.text(),
                                        future.text(),
                                        invalid.text(),
                                        nil_id.text(),
                                        LegacyFile(1).text(262145),
                                        R"({"routines":[],"other":1})",
                                        "[[]]",
                                        "{"};
  for (std::size_t i = 0; i < broken.size(); ++i) {
    write(broken[i]);
    // The import still reports success for a broken file; what tells is that the file has moved.
    // Earlier ones stay in the folder, so case 0 goes to number 1 and case 8 to number 9.
    ASSERT_TRUE(routine_store::import_legacy_routines(store_, dir_.path(), now)) << i;
    EXPECT_FALSE(std::filesystem::exists(legacy())) << i;
    EXPECT_TRUE(std::filesystem::exists(aside(static_cast<int>(i) + 1))) << i;
  }
  // A file at the limit, and one created exactly now, are taken.
  LegacyFile at_now(1);
  at_now.routines[0].created_at = now;
  write(at_now.text(262144));
  ASSERT_TRUE(routine_store::import_legacy_routines(store_, dir_.path(), now));
  EXPECT_TRUE(std::filesystem::exists(legacy()));
  EXPECT_FALSE(std::filesystem::exists(aside(10)));
  auto listing = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(listing);
  // Several of the broken files also held good routines, and none of those came in: a file is
  // taken whole or not at all.
  EXPECT_EQ(listing->routines.size(), 1U);
}

// A routine's "createdAt" as an older writer may have kept it: any RFC 3339
// time comes in (cut to milliseconds on the way), a malformed one, one after
// now and one the millisecond form cannot write break the file.
TEST_F(LegacyImportTest, CreatedAtIsReadAsAnyRfc3339Time) {
  // Fixed, so that the cases can sit right on the border: 03:00 at +03:00 is midnight UTC and so
  // exactly now.
  const c::Timestamp now = *c::parse_canonical_submitted_at("2025-06-01T00:00:00.000Z");
  struct Case {
    std::string created_at;
    bool imported;
  };
  // The offsets are applied first: 23:00:00.5 on 28 February at -10:30 is 09:30:00.5Z on 1 March.
  // The time one nanosecond after now must fail although it equals now once cut to milliseconds,
  // so it is compared before the cut. 29 February fails because 2025 is no leap year.
  const std::vector<Case> cases{
      {"2025-03-01T09:30:00Z", true},
      {"2025-03-01T09:30:00.123Z", true},
      {"2025-03-01T09:30:00.123456Z", true},
      {"2025-03-01T09:30:00.123456789Z", true},
      {"2025-03-01T12:30:00.123456+03:00", true},
      {"2025-02-28T23:00:00.5-10:30", true},
      {"2025-06-01T03:00:00.000000+03:00", true},  // exactly now
      {"2025-06-01T00:00:00.000000001Z", false},
      {"2025-05-31T20:00:00.000001-04:00", false},
      {"-0001-03-01T09:30:00Z", false},
      {"2025-03-01T09:30:00.Z", false},
      {"2025-02-29T09:30:00Z", false},
      {"2025-03-01", false},
      {"", false},
  };
  // Every LegacyFile gives its routine 0 the same creation time, so this text is found in each
  // file made in the loop. If it were not found, `replace` would throw.
  const std::string written =
      c::format_timestamp(LegacyFile(1).routines[0].created_at, c::TimestampForm::Automatic);
  int moved = 0;
  std::size_t imported = 0;
  for (const Case& one : cases) {
    // A new file has a new identifier, so the note looked up below can come from this case alone.
    const LegacyFile file(1);
    std::string text = file.text();
    text.replace(text.find(written), written.size(), one.created_at);
    write(text);
    ASSERT_TRUE(routine_store::import_legacy_routines(store_, dir_.path(), now)) << one.created_at;
    const c::Uuid seed =
        c::Uuid::new_v5(*c::Uuid::parse_canonical(file.routines[0].id), "routine-legacy-import-v1");
    auto note = store_.knowledge_note(c::Uuid::new_v5(seed, "routine"));
    ASSERT_TRUE(note) << one.created_at;
    EXPECT_EQ(note->has_value(), one.imported) << one.created_at;
    EXPECT_EQ(std::filesystem::exists(legacy()), one.imported) << one.created_at;
    if (one.imported) {
      ++imported;
    } else {
      ++moved;
    }
    // While nothing has been moved there is no numbered file to look for. After that the newest
    // number must exist and the next must not, so a broken file is moved exactly once.
    EXPECT_TRUE(std::filesystem::exists(aside(moved)) || moved == 0) << one.created_at;
    EXPECT_FALSE(std::filesystem::exists(aside(moved + 1))) << one.created_at;
  }
  auto listing = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(listing);
  // Each accepted file replaced the one before it on disk, yet all seven routines are listed: what
  // came in stays in the store.
  EXPECT_EQ(listing->routines.size(), imported);
}

// Times are compared as text with milliseconds, which also makes a failed check readable.
std::string written(c::Timestamp at) {
  return c::format_timestamp(at, c::TimestampForm::Millis);
}

// A routine is dated by the time its save was asked for, and never later
// than now: an old file's routine keeps its own "createdAt" (shown under
// «Создана») through an edit, a saved one its submission time.
TEST_F(LegacyImportTest, ARoutineIsDatedByTheTimeItsSaveWasAskedFor) {
  // In a POSIX zone the sign is turned round: "-3" means three hours ahead of UTC. The object is
  // kept for the whole test, since the date shown depends on it.
  const node_host::testing::LocalZone zone("<+03>-3");
  LegacyFile file(1);
  const c::Timestamp old = *c::parse_canonical_submitted_at("2024-05-17T06:45:30.250Z");
  file.routines[0].created_at = old;
  write(file.text());
  auto listing = routine_store::api::read_all_listing(store_, dir_.path());
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->routines.size(), 1U);
  const routines::SavedRoutine imported = listing->routines[0];
  EXPECT_EQ(written(imported.created_at), written(old));
  const auto note = store_.knowledge_note(*c::Uuid::parse_canonical(imported.id));
  ASSERT_TRUE(note && *note);
  EXPECT_EQ(written((*note)->created_at), written(old));
  EXPECT_EQ(written((*note)->updated_at), written(old));
  // The view needs an identifier for each action it offers; the test looks at the facts alone, so
  // they all get the same one.
  const wire::NodeView shown = session::routine_view(
      imported, routines::presentation::editor::Draft::edit(imported, 1),
      [](const session::SessionAction&) { return *types::ActionId::try_from("o1"); });
  ASSERT_FALSE(shown.facts.empty());
  EXPECT_EQ(shown.facts[0].label, "Создана");
  // 06:45 UTC is 09:45 in the zone set above.
  EXPECT_EQ(shown.facts[0].value, "17.05 09:45");

  routine_store::SaveRequest edit = new_routine("Старая, изменённая");
  edit.routine_id = imported.id;
  edit.expected_revision = 1;
  auto edited = routine_store::api::save(store_, dir_.path(), edit);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->revision, 2U);
  // The edit was submitted in 2026, but the routine still carries its date of 2024.
  EXPECT_EQ(written(edited->created_at), written(old));

  struct Case {
    std::string submitted_at;
    bool in_time;  // dated at it, or else (a time still ahead) now
  };
  for (const Case& one : {Case{kSubmitted, true}, Case{"2099-01-01T00:00:00.000Z", false}}) {
    auto request = new_routine("Новая " + one.submitted_at);
    request.submitted_at = one.submitted_at;
    // The host clock cannot be known exactly, so it is read before and after the save. A time from
    // 2099 must be replaced by one between the two, both ends included.
    const c::Timestamp before = host_effects::canonical_host_now();
    auto saved = routine_store::api::save(store_, dir_.path(), request);
    const c::Timestamp after = host_effects::canonical_host_now();
    ASSERT_TRUE(saved) << one.submitted_at;
    if (one.in_time) {
      EXPECT_EQ(written(saved->created_at), one.submitted_at);
    } else {
      EXPECT_FALSE(saved->created_at < before) << written(saved->created_at);
      EXPECT_FALSE(after < saved->created_at) << written(saved->created_at);
    }
  }
}

// A folder that is not there is an error, unlike a folder without an old routines file, which the
// earlier tests list without trouble.
TEST_F(LegacyImportTest, AnUnreadableDataFolderFailsTheListing) {
  EXPECT_EQ(routine_store::api::read_all_listing(store_, dir_.path() / "missing"),
            std::unexpected(JobError::Storage));
}

}  // namespace routine_store_test
