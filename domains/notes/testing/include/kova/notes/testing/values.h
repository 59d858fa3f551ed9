// Values shared by the note and memory tests: identifiers, times, texts and a note.
#pragma once

#include <cstdint>
#include <string>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/testkit/text.h"

namespace kova::notes::testing {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

// The parse result is dereferenced unchecked, so numbered_uuid has to give canonical text; equal
// numbers give equal identifiers.
inline c::Uuid id(std::uint8_t n) {
  return *c::Uuid::parse_canonical(testkit::numbered_uuid(n));
}

// Offsets count from one fixed instant, so at(5) is second 1,780,000,005 and tests can order times
// by small numbers.
inline c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *c::Timestamp::from_parts(1'780'000'000 + seconds, nanos);
}

// Dereferences without a check, as text does below: pass only values the type accepts.
inline km::NoteTitle title(std::string text) {
  return *km::NoteTitle::try_new(std::move(text));
}
inline km::MemoryText text(std::string value) {
  return *km::MemoryText::try_new(std::move(value));
}

// The effect as the engine prepares it, with the catalogue's values for the
// effect's capability.
inline c::PreparedEffect prepared(km::Effect effect) {
  // The capability is read before the envelope is moved into the result. Risk and confirmation
  // derive from it, so the fields agree until a test alters one.
  c::Effect envelope{std::move(effect)};
  const c::Capability capability = envelope.capability();
  return c::PreparedEffect{.effect_id = id(0xE1),
                           .operation_id = id(0xA1),
                           .plan_id = id(0xB1),
                           .capability = capability,
                           .risk = c::risk(capability),
                           .confirmation = c::confirmation(capability),
                           .prepared_at = at(0),
                           .effect = std::move(envelope)};
}

// Gives a live note with a fixed identifier. The two times are taken as given, without checking
// their order.
inline km::NoteProjection note(std::uint64_t version, c::Timestamp created, c::Timestamp updated) {
  return km::NoteProjection{.note_id = id(0x70),
                            .version = version,
                            .title = title("Покупки"),
                            .body = text("хлеб"),
                            .created_at = created,
                            .updated_at = updated,
                            .removed_at = std::nullopt};
}

}  // namespace kova::notes::testing
