// The JSON texts of the wire enumerations, in declaration order: their
// declarations (json::Describe) and the "kind" texts of the tagged types,
// shared by the declaration files, the text functions and the client's
// lenient reader.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "kova/json/api.h"
#include "kova/types/body.h"
#include "kova/wire/message.h"
#include "kova/wire/request.h"
#include "kova/wire/view.h"

// Specialises `json::Describe` for one enumeration; the name is qualified from the global scope,
// so the uses stand outside every namespace. `std::to_array` takes its length from the texts
// given, and nothing here compares that length with the enumeration. The texts must follow the
// enumerators' numeric values from 0 without gaps, because `name_of` and `value_of` convert by
// position alone: swapping two texts still compiles but changes what is written and read.
#define KOVA_WIRE_NAMES(Type, Name, ...)                                          \
  template <>                                                                     \
  struct kova::json::Describe<Type> {                                             \
    static constexpr std::string_view name = Name;                                \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
  }

KOVA_WIRE_NAMES(kova::wire::ClientKind, "ClientKind", "mac", "windows", "phone", "test");
KOVA_WIRE_NAMES(kova::wire::Origin, "Origin", "typed", "spoken");
KOVA_WIRE_NAMES(kova::wire::Place, "Place", "talk", "day", "mail");
KOVA_WIRE_NAMES(kova::wire::Persona, "Persona", "kova", "roderi", "ridizodo", "default");
KOVA_WIRE_NAMES(kova::wire::EntityKind, "EntityKind", "task", "note", "memory", "person",
                "mailDraft");
// This enumeration is nested in `NodeView`, and its declared name is the bare "Kind". These texts
// belong to the enumeration itself and are separate from the `k...Kinds` tables below, which name
// variant alternatives.
KOVA_WIRE_NAMES(kova::wire::NodeView::Kind, "Kind", "answer", "object", "list", "decision",
                "process", "ack", "setup", "scene");
KOVA_WIRE_NAMES(kova::wire::Mark, "Mark", "none", "loading", "done", "failed", "unknown", "offline",
                "access");
KOVA_WIRE_NAMES(kova::wire::Role, "Role", "primary", "quiet", "danger");
KOVA_WIRE_NAMES(kova::wire::Tone, "Tone", "created", "changed", "removed");
KOVA_WIRE_NAMES(kova::wire::Art, "Art", "account", "appOnly", "asking", "brain", "caughtUp",
                "chats", "cloudBrain", "done", "feedback", "focus", "habits", "helpingHand",
                "holdToTalk", "microphone", "notes", "noticing", "permissions", "physical",
                "planning", "pointingUp", "ready", "reminders", "taskList", "trouble", "update",
                "voice", "working");
KOVA_WIRE_NAMES(kova::types::RowMark, "RowMark", "none", "new", "selected");
KOVA_WIRE_NAMES(kova::types::StatusKind, "StatusKind", "granted", "ask", "denied", "unavailable",
                "working");
KOVA_WIRE_NAMES(kova::types::IconName, "IconName", "event", "note", "mail", "person", "file",
                "memory", "project", "history", "phone", "user", "speaker", "brain", "shield",
                "refresh", "gear", "bell", "microphone", "info");
// Texts may repeat across enumerations because a lookup searches the table of one type only:
// "done" is position 0 here but position 2 in `Mark`.
KOVA_WIRE_NAMES(kova::types::StepState, "StepState", "done", "now", "next", "failed");
KOVA_WIRE_NAMES(kova::types::SlotState, "SlotState", "past", "now", "next");
KOVA_WIRE_NAMES(kova::wire::Refusal, "Refusal", "busy", "stale", "unauthorized", "protocol",
                "closed");
KOVA_WIRE_NAMES(kova::wire::Size, "Size", "rest", "reply", "screen");
KOVA_WIRE_NAMES(kova::wire::SystemAsk, "SystemAsk", "calendar", "notifications");
KOVA_WIRE_NAMES(kova::wire::DeviceState::Status, "Status", "missing", "waiting", "ready", "failed");

#undef KOVA_WIRE_NAMES

namespace kova::wire::internal {

// The "kind" texts of the tagged types, in variant order.
inline constexpr auto kRequestKinds = std::to_array<std::string_view>(
    {"hello",        "resume",        "say",           "act",      "fill",    "open",
     "fileMove",     "checkExternal", "voiceSettings", "setVoice", "devices", "pairingCode",
     "saveRecovery", "pairDevice",    "revokeDevice",  "choose",   "back",    "listen",
     "stop",         "repeat",        "quit"});
// `kind_text` indexes this table with the body variant's `index()`, so a new alternative needs its
// text at the same position.
inline constexpr auto kBodyKinds = std::to_array<std::string_view>(
    {"text", "steps", "change", "fields", "timeline", "groups", "week", "month"});
inline constexpr auto kEventKinds = std::to_array<std::string_view>(
    {"show", "stream", "working", "voiceChoice", "devices", "palette", "askSystem", "update"});
inline constexpr auto kMessageKinds =
    std::to_array<std::string_view>({"welcome", "accepted", "refused", "event", "voice"});

// Uses the enumerator's number as the index, so `Tone` value 2 gives "removed". There is no range
// check: the value must be a declared enumerator, not an arbitrary number cast to `E`. The view
// returned refers to a string literal and stays valid after the call.
template <class E>
[[nodiscard]] constexpr std::string_view name_of(E value) noexcept {
  return json::Describe<E>::names[static_cast<std::size_t>(value)];
}

// The value whose text is `text`, matched byte for byte.
template <class E>
[[nodiscard]] constexpr std::optional<E> value_of(std::string_view text) noexcept {
  const auto& names = json::Describe<E>::names;
  // The inverse of `name_of`: the position of the match becomes the enumerator. For `Origin` and
  // "spoken", position 0 ("typed") differs and position 1 matches, giving the enumerator with
  // value 1. If a table held a text twice, the first position would win.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  // Reached for an empty text or one in other letter case, such as "Mac"; `read_name` turns this
  // into an unknown-variant error.
  return std::nullopt;
}

}  // namespace kova::wire::internal
