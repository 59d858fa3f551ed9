// The synchronisable value of a note: its title and body, what the local
// domains' note synchronisation exchanges for one note.
//
//   Value v = Value::from(projection);   // the projection's title and body
#pragma once

#include "kova/contracts/knowledge_memory.h"

namespace kova::notes::value {

struct Value {
  contracts::knowledge_memory::NoteTitle title;
  contracts::knowledge_memory::MemoryText body;

  // The title and body of `note`, deleted or not.
  [[nodiscard]] static Value from(const contracts::knowledge_memory::NoteProjection& note);

  friend bool operator==(const Value&, const Value&) = default;
};

}  // namespace kova::notes::value
