// The synchronisable value of a note: its title and body, what the local
// domains' note synchronisation exchanges for one note.
//
//   Value v = Value::from(projection);   // the projection's title and body
//   std::string text = v.to_json();      // {"body":"...","title":"..."}
//   auto back = Value::from_json(text);  // or the reader's error
//
// The reader takes an object with exactly "title" and "body" (in any
// order) or the array [title, body], and checks both texts by their own
// rules. The writer puts the keys in ascending byte order.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kova/contracts/knowledge_memory.h"
#include "kova/json/error.h"

namespace kova::notes::value {

struct Value {
  contracts::knowledge_memory::NoteTitle title;
  contracts::knowledge_memory::MemoryText body;

  // The title and body of `note`, deleted or not.
  [[nodiscard]] static Value from(const contracts::knowledge_memory::NoteProjection& note);

  [[nodiscard]] static std::expected<Value, json::Error> from_json(std::string_view text);
  [[nodiscard]] std::string to_json() const;

  friend bool operator==(const Value&, const Value&) = default;
};

}  // namespace kova::notes::value
