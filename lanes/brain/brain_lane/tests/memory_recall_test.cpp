// Memory recall activation on a real store file: selections counted once,
// only on the stored revision and text, and the ten-minute window of
// co-activated entries.
#include "kova/brain_lane/memory_recall.h"

#include <gtest/gtest.h>

#include "memory_test_support.h"

namespace memory_recall_test {

using namespace kova;
using brain_lane::MemoryRecallState;
using brain_lane::MemorySelection;
using brain_lane::NoteSource;
using memory_test_support::id;
namespace km = contracts::knowledge_memory;

// Recall joins a store file, a steady clock that a test moves by hand and a wall clock fixed at
// at(100), and passes them to MemoryRecallState. A test first writes its entries through r.memory,
// because record_selected compares each selection with what the store holds. The number given to
// select becomes the identity of the selection, so repeating a number means offering the same
// selection again.
std::array<std::uint8_t, 16> selection(std::uint8_t n) {
  return {n, 1, 2, 3};
}

struct Recall {
  memory_test_support::MemoryStore memory;
  // The clock lambda in state captures this and reads now at each call, so adding to r.now takes
  // effect at once. A copied Recall would go on reading the clock of the object it was copied
  // from.
  std::chrono::steady_clock::time_point now{};
  MemoryRecallState state{[this] { return now; }, [] { return memory_test_support::at(100); }};

  bool select(std::string text, std::variant<brain_lane::EpisodeSource, NoteSource> source,
              std::uint8_t n) {
    return state.record_selected(memory.store,
                                 MemorySelection{std::move(text), source, selection(n)});
  }
};

TEST(MemoryRecall, ASelectionMustComeFromTheStoredRevision) {
  Recall r;
  const contracts::Uuid note = id(30, 1);
  r.memory.note(note, "Лодки", "деревянная лодка на озере");
  const contracts::Uuid episode = id(31, 1);
  const contracts::Uuid wrote = r.memory.episode(episode, "купил велосипед");

  EXPECT_TRUE(r.select("ЛОДКА", NoteSource{note, 1}, 1)) << "letter case does not matter";
  EXPECT_FALSE(r.select("ЛОДКА", NoteSource{note, 1}, 1)) << "the same selection counts once";
  EXPECT_FALSE(r.select("самолёт", NoteSource{note, 1}, 2)) << "not in the note";
  // "лодки" is the title and "деревянная" the first word of the body, so the phrase exists only
  // across the joint between them.
  EXPECT_TRUE(r.select("лодки деревянная", NoteSource{note, 1}, 3)) << "title, space, body";
  EXPECT_TRUE(r.select("велосипед", brain_lane::EpisodeSource{episode, wrote}, 4));
  // MemoryStore numbers operations from id(20, 1) and two have run here, so id(20, 99) is a
  // revision that was not written.
  EXPECT_FALSE(r.select("велосипед", brain_lane::EpisodeSource{episode, id(20, 99)}, 5))
      << "another revision of the episode";
  EXPECT_FALSE(r.select("лодка", NoteSource{id(30, 2), 1}, 6)) << "no such note";

  r.memory.update_note(note, 1, "Лодки", "лодка и вёсла");
  EXPECT_FALSE(r.select("вёсла", NoteSource{note, 1}, 7)) << "an older version";
  // Number 7 is used again on purpose: the refused attempt on version 1 must not have marked it as
  // counted.
  EXPECT_TRUE(r.select("вёсла", NoteSource{note, 2}, 7));
}

TEST(MemoryRecall, CoActivatedEntriesWithinTenMinutes) {
  Recall r;
  std::vector<contracts::Uuid> notes;
  for (std::uint32_t i = 1; i <= 9; ++i) {
    notes.push_back(id(30, i));
    r.memory.note(notes.back(), "Заметка " + std::to_string(i), "текст");
  }
  for (std::uint8_t i = 0; i < 9; ++i) {
    ASSERT_TRUE(r.select("текст", NoteSource{notes[i], 1}, i));
    // The clock moves after each selection, so the nine fall at 0, 10, ... 80 s and the loop ends
    // at 90 s.
    r.now += std::chrono::seconds(10);
  }
  const auto recent = r.state.recent();
  ASSERT_EQ(recent.size(), 8U) << "the ninth pushed the oldest out";
  EXPECT_EQ(recent.front(), km::MemoryEntityId::note(notes[1]));
  EXPECT_EQ(recent.back(), km::MemoryEntityId::note(notes[8]));

  // The last entry was selected 10 s ago: 599 s after its selection it is
  // still co-activated, at 600 s it is not.
  r.now += std::chrono::seconds(589);
  EXPECT_EQ(r.state.recent(), std::vector{km::MemoryEntityId::note(notes[8])});
  r.now += std::chrono::seconds(1);
  EXPECT_EQ(r.state.recent().size(), 0U);
}

TEST(MemoryRecall, ACountedSelectionIsForgottenAfterSixtyFourOthers) {
  Recall r;
  const contracts::Uuid note = id(30, 1);
  r.memory.note(note, "Лодки", "лодка");
  // The numbers 0 to 64 make 65 selections of one note with one text, so the number alone tells
  // them apart. Afterwards 1 to 64 are still remembered and 0 is not.
  for (std::uint8_t i = 0; i <= 64; ++i) {
    ASSERT_TRUE(r.select("лодка", NoteSource{note, 1}, i)) << int(i);
  }
  EXPECT_FALSE(r.select("лодка", NoteSource{note, 1}, 64));
  EXPECT_TRUE(r.select("лодка", NoteSource{note, 1}, 0)) << "the oldest was forgotten";
}

}  // namespace memory_recall_test
