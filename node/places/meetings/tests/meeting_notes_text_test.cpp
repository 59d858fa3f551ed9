// The text of a recorded meeting's note, whole and from a surviving part.
#include "kova/place_meetings/meeting_notes.h"

#include <gtest/gtest.h>

#include <string>

namespace kova::place_meetings::capture_archive {
namespace meeting_notes_text_test {

TEST(MeetingNotesText, TheNoteNamesTheSessionAndDigestAndWarnsOfAPartialRecording) {
  // The parse result is dereferenced unchecked, so the literal must stay in canonical form.
  const auto session = *contracts::Uuid::parse_canonical("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
  // Adjacent literals join into one string: summary heading, summary, a blank line, then the
  // session id and digest on a single line.
  const std::string whole =
      "Итоги (предложения модели по транскрипту):\nЗапуск в мае.\n\n"
      "Сессия: 0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3. SHA-256 транскрипта: ab12. "
      "Полный транскрипт в заметке не сохраняется.";
  struct Case {
    bool partial;
    std::string text;
  };
  // The partial text is built from `whole`, so a surviving fragment may differ only by the warning
  // line in front.
  for (const Case& table :
       {Case{false, whole},
        Case{true, "НЕПОЛНАЯ ЗАПИСЬ: восстановлен только сохранившийся фрагмент.\n" + whole}}) {
    EXPECT_EQ(meeting_notes_text(table.partial, "Запуск в мае.", session, "ab12"), table.text)
        << table.partial;
  }
}

}  // namespace meeting_notes_text_test
}  // namespace kova::place_meetings::capture_archive
