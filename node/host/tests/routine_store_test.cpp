// Routines kept as notes of a real store file: the listing with its limit
// and skipped notes, removal by archiving, the note forms, and the window
// source candidates.
#include "kova/node_host/routine_store.h"

#include <gtest/gtest.h>

#include "kova/store/admission.h"
#include "kova/testkit/temp_dir.h"

namespace routine_store_test {

using namespace kova;
using namespace kova::node_host;
namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using routine_store::RemoveRequest;
using routines::RoutineStep;

// The canonical form of a submission time, with milliseconds and a closing Z. The removal test
// shows that a looser form is refused.
const std::string kSubmitted = "2026-03-01T09:00:00.000Z";

// Counts pieces, not bytes: 300 times "я" is 600 bytes in UTF-8.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

class RoutineStoreTest : public ::testing::Test {
 protected:
  // dir_ is declared before store_, so the folder exists when the file is opened and outlives the
  // store when the fixture is destroyed.
  RoutineStoreTest() : store_(*store::admission::open(dir_.file("kova.sqlite3"))) {}

  // A note made through the engine; its identifier.
  c::Uuid note(std::string title, std::string body) {
    // A new intent for each call keeps notes apart even when their title and body are equal.
    const c::Uuid intent_id = c::Uuid::new_v4();
    EXPECT_TRUE(knowledge_memory::dispatch(
        store_,
        km::Intent{km::CreateNoteIntent{intent_id, *km::NoteTitle::try_new(std::move(title)),
                                        *km::MemoryText::try_new(std::move(body))}},
        *c::parse_canonical_submitted_at(kSubmitted), types::OperationOrigin::manual()));
    // The note's identifier follows from the intent and this label, so it is known without reading
    // the store.
    return host_effects::derived_id(intent_id, "knowledge-note");
  }
  c::Uuid routine(std::string name) {
    // Title and body come from the code under test, so these notes have the very form the listing
    // reads back.
    auto made = routine_store::routine_note_body(
        name, std::vector<RoutineStep>{{RoutineStep::App{"Telegram"}}});
    EXPECT_TRUE(made);
    return note(made->title, made->body);
  }

  testkit::TempDir dir_;
  store::SqliteStore store_;
};

TEST_F(RoutineStoreTest, BrokenRoutineNotesAreSkippedAndCounted) {
  const c::Uuid kept = routine("Утро");
  const std::string steps = R"({"version":1,"steps":[{"kind":"app","application":"Telegram"}]})";
  note("Рутина:Без пробела", steps);
  // Three notes carry the routine prefix but cannot be read: an application name with a slash, an
  // unsupported version, and a body that is not JSON. These make up the skipped count; the
  // shopping note is ignored like the title without the blank.
  note("Рутина: Плохая", R"({"version":1,"steps":[{"kind":"app","application":"a/b"}]})");
  note("Рутина: Вторая версия", R"({"version":2,"steps":[]})");
  note("Рутина: Сломанная", "не JSON");
  note("Покупки", "молоко");

  auto listing = routine_store::api::read_all_listing(store_);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->routines.size(), 1U);
  EXPECT_EQ(listing->routines[0].id, kept.to_string());
  EXPECT_EQ(listing->routines[0].name, "Утро");
  EXPECT_EQ(listing->routines[0].revision, 1U);
  EXPECT_EQ(listing->skipped, 3U);  // the title without the blank is no routine's at all
}

TEST_F(RoutineStoreTest, ThirtyThreeRoutineNotesFailTheListing) {
  // Exactly 32 routines still list in full. One more fails the whole listing with a storage error,
  // so a caller does not get a silently shortened list.
  for (int i = 0; i < 32; ++i) routine("Рутина " + std::to_string(i));
  auto full = routine_store::api::read_all_listing(store_);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->routines.size(), 32U);
  routine("Лишняя");
  EXPECT_EQ(routine_store::api::read_all_listing(store_), std::unexpected(JobError::Storage));
}

TEST_F(RoutineStoreTest, RemovalArchivesTheNoteUnderItsName) {
  const c::Uuid id = routine("Вечер");
  const std::string text = id.to_string();
  std::string upper = text;
  // The cast to unsigned char is required because toupper is undefined for negative char values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string bare = text;
  std::erase(bare, '-');
  const c::Uuid intent = c::Uuid::new_v4();
  // Each request has one fault: an upper-case identifier, one without dashes, revision 0, a time
  // not in canonical form, and a note that does not exist. They share one intent, and the valid
  // removal below still succeeds with it, so a refusal does not use the intent up.
  for (const RemoveRequest& refused :
       {RemoveRequest{upper, kSubmitted, intent, 1}, RemoveRequest{bare, kSubmitted, intent, 1},
        RemoveRequest{text, kSubmitted, intent, 0},
        RemoveRequest{text, "2026-03-01 09:00", intent, 1},
        RemoveRequest{c::Uuid::new_v4().to_string(), kSubmitted, intent, 1}}) {
    EXPECT_EQ(routine_store::api::remove(store_, refused), std::unexpected(JobError::Refused))
        << refused.routine_id;
  }
  ASSERT_TRUE(routine_store::api::remove(store_, {text, kSubmitted, intent, 1}));
  auto listing = routine_store::api::read_all_listing(store_);
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->routines.empty());
  // The archived title no longer starts with the routine prefix, so the note leaves the listing
  // without counting as a broken routine.
  EXPECT_EQ(listing->skipped, 0U);
  const auto archived = store_.knowledge_note(id);
  // Two layers are checked: that the read succeeded, and that a note was found.
  ASSERT_TRUE(archived && *archived);
  EXPECT_EQ((*archived)->title.str(), "Архив рутины: Вечер");
  EXPECT_EQ(routine_store::routine_from_note(**archived), std::unexpected(JobError::Refused));
  // The same request again is the same operation.
  EXPECT_TRUE(routine_store::api::remove(store_, {text, kSubmitted, intent, 1}));
}

TEST_F(RoutineStoreTest, NoteFormsOfARoutine) {
  const std::vector<RoutineStep> steps{{RoutineStep::Volume{40}}};
  auto made = routine_store::routine_note_body("Тишина", steps);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title, "Рутина: Тишина");
  EXPECT_EQ(made->body, R"({"version":1,"steps":[{"kind":"volume","percent":40}]})");
  // A name that is too long is refused, not cut; the trailing blank below is likewise refused, not
  // trimmed.
  EXPECT_EQ(routine_store::routine_note_body(repeat("я", 300), steps),
            std::unexpected(JobError::Refused));
  EXPECT_EQ(routine_store::routine_note_body("Тишина ", steps), std::unexpected(JobError::Refused));
  // The nil identifier is well formed as text but is still not accepted as a routine's.
  EXPECT_EQ(routine_store::routine_id_from_text("00000000-0000-0000-0000-000000000000"),
            std::unexpected(JobError::Refused));
}

TEST(WindowCandidatesTest, OnlyValidWindowSourcesAreKeptInOrder) {
  using routine_store::ListedWindow;
  // A source of 128 characters is kept and one of 129 is dropped. A missing title is allowed,
  // while a zero window identifier, an application name with a slash and a blank source each drop
  // their window. That leaves windows 1 and 3.
  const std::vector<ListedWindow> listed{
      {"Telegram", repeat("r", 128), "Чат", 10, 1},
      {"Telegram", repeat("r", 129), "Чат", 10, 2},
      {"Firefox", "w-3", std::nullopt, 11, 3},
      {"Firefox", "w-0", "Ноль", 11, 0},
      {"a/b", "w-5", "Слэш", 12, 5},
      {"Files", "  ", "Пусто", 13, 6},
  };
  const auto kept = routine_store::window_candidates(listed);
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(kept[0].window_id, 1U);
  EXPECT_EQ(kept[0].application.str(), "Telegram");
  EXPECT_EQ(kept[1].window_id, 3U);
  EXPECT_EQ(kept[1].title, std::nullopt);
  EXPECT_TRUE(routine_store::window_candidates({}).empty());
}

}  // namespace routine_store_test
