/*
 * Copies a note's title and body, leaving out version, times and removal.
 */
#include "kova/notes/value.h"

namespace kova::notes::value {

Value Value::from(const contracts::knowledge_memory::NoteProjection& note) {
  return Value{.title = note.title, .body = note.body};
}

}  // namespace kova::notes::value
