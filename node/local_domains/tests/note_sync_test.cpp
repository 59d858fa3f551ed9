#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/local_domains/notes.h"
#include "kova/notes/value.h"
#include "receiving_fixture.h"

namespace kova::local_domains {
namespace note_sync_test {

namespace km = contracts::knowledge_memory;
using contracts::ReceiptOutcome;
using contracts::Uuid;
using receiving_fixture::confirmed;
using receiving_fixture::journal_rows;
using receiving_fixture::unsynced_rows;
using sql::StoreError;
using store::sync::Change;

km::NoteTitle title(const char* t) {
  return *km::NoteTitle::try_new(t);
}
km::MemoryText body(const char* t) {
  return *km::MemoryText::try_new(t);
}

class NoteReceiving : public receiving_fixture::TwoDevices {
 protected:
  engine::EngineResult<engine::OperationOutcome> run(store::SqliteStore& store, km::Intent intent) {
    return confirmed(store,
                     Notes(store).submit(std::move(intent), types::OperationOrigin::manual()));
  }

  std::pair<Uuid, Change> create_on_a(const char* t, const char* b) {
    const Uuid intent = Uuid::new_v4();
    const Change change = sent(run(
        *a_,
        km::Intent{km::CreateNoteIntent{.intent_id = intent, .title = title(t), .body = body(b)}}));
    return {Notes::created_note_id(intent), change};
  }

  Change delete_on_a(const Uuid& note) {
    return sent(run(*a_, km::Intent{km::DeleteNoteIntent{
                             .intent_id = Uuid::new_v4(),
                             .note_id = note,
                             .expected_version = (*a_->knowledge_note(note))->version}}));
  }

  std::optional<km::NoteProjection> on_b(const Uuid& note) { return *b_->knowledge_note(note); }

  // Opens b's store file again, with the start-up checks.
  void reopen_b() {
    b_.reset();
    auto reopened = store::admission::open(dir_.file("b.sqlite3"));
    ASSERT_TRUE(reopened.has_value());
    b_.emplace(std::move(*reopened));
  }

  std::vector<Uuid> listed_on_b() {
    std::vector<Uuid> ids;
    const auto page = Notes(*b_).read(std::nullopt);
    EXPECT_TRUE(page.has_value());
    for (const auto& note : page->notes) ids.push_back(note.note_id);
    return ids;
  }
};

TEST_F(NoteReceiving, EachChangeBecomesCreateDeleteOrUpdateBySyncOnce) {
  // An unknown note, no heads: created with the received title and body.
  const auto [note, created] = create_on_a("Покупки", "хлеб, молоко");
  EXPECT_EQ(notes::value::Value::from_json(created.value),
            (notes::value::Value{title("Покупки"), body("хлеб, молоко")}));
  ASSERT_EQ(receive_change(*b_, created), ReceiptOutcome::Succeeded);
  ASSERT_TRUE(on_b(note));
  EXPECT_EQ(on_b(note)->body.str(), "хлеб, молоко");
  const std::int64_t rows = journal_rows(*b_);
  EXPECT_EQ(receive_change(*b_, created), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*b_), rows);

  // A deletion beside b's history: the local text is written again.
  const std::uint64_t version = on_b(note)->version;
  const Change deletion = delete_on_a(note);
  ASSERT_TRUE(deletion.deleted);
  ASSERT_EQ(receive_change(*b_, beside(deletion, {})), ReceiptOutcome::Succeeded);
  ASSERT_TRUE(on_b(note));
  EXPECT_EQ(on_b(note)->body.str(), "хлеб, молоко");
  EXPECT_EQ(on_b(note)->version, version + 1);
  // Two heads, one of them a deletion: still listed.
  EXPECT_EQ(b_->sync_heads(deletion.entity)->size(), 2U);
  EXPECT_EQ(listed_on_b(), std::vector<Uuid>{note});
  // The page carries the heads of each note it lists.
  const auto read = Notes(*b_).read_with_heads(std::nullopt);
  ASSERT_TRUE(read.has_value());
  const auto two_heads = b_->sync_heads(deletion.entity);
  ASSERT_TRUE(two_heads.has_value());
  std::vector<Uuid> head_ids;
  for (const Change& head : *two_heads) head_ids.push_back(head.change_id);
  EXPECT_EQ(read->heads, std::vector<std::vector<Uuid>>{head_ids});
  EXPECT_EQ(read->page.notes.size(), 1U);

  // Heads equal to the bases: deleted with the local version.
  Change joined = beside(deletion, {});
  joined.bases.clear();
  const auto heads = b_->sync_heads(deletion.entity);
  ASSERT_TRUE(heads.has_value());
  for (const Change& head : *heads) joined.bases.push_back(head.change_id);
  ASSERT_EQ(receive_change(*b_, joined), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(note), std::nullopt);
  EXPECT_TRUE(listed_on_b().empty());
  EXPECT_EQ(unsynced_rows(*b_), 0);
}

TEST_F(NoteReceiving, ADeletionOfAnUnknownNoteCreatesItHidden) {
  const auto [note, created] = create_on_a("Покупки", "хлеб");
  const Change deletion = delete_on_a(note);
  ASSERT_EQ(receive_change(*b_, beside(deletion, {})), ReceiptOutcome::Succeeded);
  ASSERT_TRUE(on_b(note));
  EXPECT_TRUE(listed_on_b().empty());
}

TEST_F(NoteReceiving, RefusalsLeaveTheJournalAloneAndEveryChangeAfterARemovalIsLogged) {
  const auto [note, created] = create_on_a("Покупки", "хлеб");
  Change null_value = created;
  null_value.value = "null";
  Change task_kind = created;
  task_kind.entity.kind = store::sync::SyncEntityKind::Task;
  const std::int64_t rows = journal_rows(*b_);
  EXPECT_EQ(Notes(*b_).receive(null_value), std::unexpected(StoreError::Corrupt));
  EXPECT_EQ(Notes(*b_).receive(task_kind), std::unexpected(StoreError::Rejected));
  EXPECT_EQ(journal_rows(*b_), rows);

  // An edit concurrent with this device's removal of the note: the removal
  // stands, and one operation by sync removes the note again, so that the
  // edit is in b's log. Delivered again it runs nothing; a change that names
  // it (and not the removal) validates and loses to the removal as well.
  ASSERT_EQ(receive_change(*b_, created), ReceiptOutcome::Succeeded);
  ASSERT_TRUE(run(*b_, km::Intent{km::DeleteNoteIntent{.intent_id = Uuid::new_v4(),
                                                       .note_id = note,
                                                       .expected_version = on_b(note)->version}}));
  const Change removal = b_->sync_pending(a_id_)->back();
  const std::int64_t removed = journal_rows(*b_);
  const Change concurrent = beside(created, {});
  EXPECT_EQ(receive_change(*b_, concurrent), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(note), std::nullopt);
  EXPECT_EQ(journal_rows(*b_), removed + 1);
  EXPECT_EQ(receive_change(*b_, concurrent), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*b_), removed + 1);
  const Change named = beside(created, {concurrent.change_id});
  EXPECT_EQ(receive_change(*b_, named), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(note), std::nullopt);
  EXPECT_TRUE(listed_on_b().empty());
  const auto stored_heads = b_->sync_heads(created.entity);
  ASSERT_TRUE(stored_heads.has_value());
  std::vector<Uuid> heads;
  for (const Change& head : *stored_heads) heads.push_back(head.change_id);
  std::vector<Uuid> expected{named.change_id, removal.change_id};
  std::ranges::sort(expected);
  EXPECT_EQ(heads, expected);
  // A change that names the removal came after it: beside a head it does
  // not name, it still brings the note back, with the received text.
  Change later = beside(created, {removal.change_id});
  later.value = R"({"body":"хлеб, сыр","title":"Покупки"})";
  EXPECT_EQ(receive_change(*b_, later), ReceiptOutcome::Succeeded);
  ASSERT_TRUE(on_b(note));
  EXPECT_EQ(on_b(note)->body.str(), "хлеб, сыр");
  EXPECT_EQ(listed_on_b(), std::vector<Uuid>{note});
  // Nothing of it goes back to a, and the log passes the start-up checks.
  EXPECT_EQ(b_->sync_pending(a_id_)->size(), 1U);
  EXPECT_EQ(unsynced_rows(*b_), 1);
  reopen_b();

  // Episode intents are not the notes facade's.
  EXPECT_EQ(Notes(*b_).submit(km::Intent{km::DeleteEpisodeIntent{Uuid::new_v4(), Uuid::new_v4()}},
                              types::OperationOrigin::manual()),
            std::unexpected(entity_not_found()));
}

// A note edited on a and removed on b before either saw the other's change:
// the removal wins on b, the edit on a (a deletion concurrent with a local
// change is not applied). The change a makes next names both, comes after the
// removal, and brings the note back on b.
TEST_F(NoteReceiving, AChangeAfterThisDevicesRemovalBringsTheNoteBack) {
  const auto [note, created] = create_on_a("Покупки", "хлеб");
  ASSERT_EQ(receive_change(*b_, created), ReceiptOutcome::Succeeded);
  const Change edit = sent(run(
      *a_, km::Intent{km::UpdateNoteIntent{.intent_id = Uuid::new_v4(),
                                           .note_id = note,
                                           .expected_version = (*a_->knowledge_note(note))->version,
                                           .title = title("Покупки"),
                                           .body = body("хлеб, молоко")}}));
  ASSERT_TRUE(run(*b_, km::Intent{km::DeleteNoteIntent{.intent_id = Uuid::new_v4(),
                                                       .note_id = note,
                                                       .expected_version = on_b(note)->version}}));
  const Change removal = b_->sync_pending(a_id_)->back();
  ASSERT_EQ(receive_change(*a_, removal), ReceiptOutcome::Succeeded);  // a keeps its text
  EXPECT_EQ((*a_->knowledge_note(note))->body.str(), "хлеб, молоко");
  ASSERT_EQ(receive_change(*b_, edit), ReceiptOutcome::Succeeded);  // the removal stands on b
  EXPECT_EQ(on_b(note), std::nullopt);
  const Change after = sent(run(
      *a_, km::Intent{km::UpdateNoteIntent{.intent_id = Uuid::new_v4(),
                                           .note_id = note,
                                           .expected_version = (*a_->knowledge_note(note))->version,
                                           .title = title("Покупки"),
                                           .body = body("хлеб, молоко, сыр")}}));
  ASSERT_EQ(receive_change(*b_, after), ReceiptOutcome::Succeeded);
  ASSERT_TRUE(on_b(note));
  EXPECT_EQ(on_b(note)->body.str(), "хлеб, молоко, сыр");
  EXPECT_EQ(listed_on_b(), std::vector<Uuid>{note});
  // Both devices hold the same text under one head, and b's store, whose
  // note has a version after its deletion, passes the start-up checks.
  EXPECT_EQ((*a_->knowledge_note(note))->body.str(), "хлеб, молоко, сыр");
  EXPECT_EQ(b_->sync_heads(created.entity)->size(), 1U);
  EXPECT_EQ(b_->sync_pending(a_id_)->size(), 1U);
  reopen_b();
}

TEST(NoteValue, ReadsEitherOrderAndWritesKeysSorted) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"title":"Покупки","body":" хлеб "})", true},
      {R"({"body":" хлеб ","title":"Покупки"})", true},
      {R"(["Покупки"," хлеб "])", true},
      {R"({"title":"Покупки"})", false},
      {R"({"title":" Покупки","body":"хлеб"})", false},
      {R"({"title":"Покупки","body":"   "})", false},
      {R"({"title":"Покупки","body":"хлеб","noteId":"x"})", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notes::value::Value::from_json(c.text).has_value(), c.reads) << c.text;
  }
  EXPECT_EQ(notes::value::Value::from_json(cases[0].text)->to_json(),
            R"({"body":" хлеб ","title":"Покупки"})");
}

}  // namespace note_sync_test
}  // namespace kova::local_domains
