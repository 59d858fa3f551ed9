// The JSON texts of the wire enumerations, in declaration order, shared by
// the writers and the readers of this library.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "kova/types/body.h"
#include "kova/wire/message.h"
#include "kova/wire/request.h"
#include "kova/wire/view.h"

namespace kova::wire::internal {

// Names<E>::list holds the text of each value of E at its number;
// Names<E>::what names the type in error texts.
template <class E>
struct Names;

#define KOVA_WIRE_NAMES(Type, What, ...)                                         \
  template <>                                                                    \
  struct Names<Type> {                                                           \
    static constexpr std::string_view what = What;                               \
    static constexpr auto list = std::to_array<std::string_view>({__VA_ARGS__}); \
  }

KOVA_WIRE_NAMES(ClientKind, "enum ClientKind", "mac", "windows", "phone", "test");
KOVA_WIRE_NAMES(Origin, "enum Origin", "typed", "spoken");
KOVA_WIRE_NAMES(Place, "enum Place", "talk", "day", "mail");
KOVA_WIRE_NAMES(Persona, "enum Persona", "kova", "roderi", "ridizodo", "default");
KOVA_WIRE_NAMES(EntityKind, "enum EntityKind", "task", "note", "memory", "person", "mailDraft");
KOVA_WIRE_NAMES(NodeView::Kind, "enum Kind", "answer", "object", "list", "decision", "process",
                "ack", "setup", "scene");
KOVA_WIRE_NAMES(Mark, "enum Mark", "none", "loading", "done", "failed", "unknown", "offline",
                "access");
KOVA_WIRE_NAMES(Role, "enum Role", "primary", "quiet", "danger");
KOVA_WIRE_NAMES(Tone, "enum Tone", "created", "changed", "removed");
KOVA_WIRE_NAMES(Art, "enum Art", "account", "appOnly", "asking", "brain", "caughtUp", "chats",
                "cloudBrain", "done", "feedback", "focus", "habits", "helpingHand", "holdToTalk",
                "microphone", "notes", "noticing", "permissions", "physical", "planning",
                "pointingUp", "ready", "reminders", "taskList", "trouble", "update", "voice",
                "working");
KOVA_WIRE_NAMES(types::RowMark, "enum RowMark", "none", "new", "selected");
KOVA_WIRE_NAMES(types::StatusKind, "enum StatusKind", "granted", "ask", "denied", "unavailable",
                "working");
KOVA_WIRE_NAMES(types::IconName, "enum IconName", "event", "note", "mail", "person", "file",
                "memory", "project", "history", "phone", "user", "speaker", "brain", "shield",
                "refresh", "gear", "bell", "microphone", "info");
KOVA_WIRE_NAMES(types::StepState, "enum StepState", "done", "now", "next");
KOVA_WIRE_NAMES(types::SlotState, "enum SlotState", "past", "now", "next");
KOVA_WIRE_NAMES(Refusal, "enum Refusal", "busy", "stale", "unauthorized", "protocol", "closed");
KOVA_WIRE_NAMES(Size, "enum Size", "rest", "reply", "screen");
KOVA_WIRE_NAMES(SystemAsk, "enum SystemAsk", "calendar", "notifications");
KOVA_WIRE_NAMES(DeviceState::Status, "enum Status", "missing", "waiting", "ready", "failed");

#undef KOVA_WIRE_NAMES

// The "kind" texts of the tagged types, in variant order.
inline constexpr auto kRequestKinds = std::to_array<std::string_view>(
    {"hello",        "resume",        "say",           "act",      "fill",    "open",
     "fileMove",     "checkExternal", "voiceSettings", "setVoice", "devices", "pairingCode",
     "saveRecovery", "pairDevice",    "revokeDevice",  "choose",   "back",    "listen",
     "stop",         "repeat",        "quit"});
inline constexpr auto kBodyKinds = std::to_array<std::string_view>(
    {"text", "steps", "change", "fields", "timeline", "groups", "week", "month"});
inline constexpr auto kEventKinds = std::to_array<std::string_view>(
    {"show", "stream", "working", "voiceChoice", "devices", "palette", "askSystem"});
inline constexpr auto kMessageKinds =
    std::to_array<std::string_view>({"welcome", "accepted", "refused", "event", "voice"});

template <class E>
[[nodiscard]] constexpr std::string_view name_of(E value) noexcept {
  return Names<E>::list[static_cast<std::size_t>(value)];
}

// The position of `text` in `list`, matched byte for byte.
template <std::size_t N>
[[nodiscard]] constexpr std::optional<std::size_t> find_name(
    const std::array<std::string_view, N>& list, std::string_view text) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (list[i] == text) return i;
  }
  return std::nullopt;
}

template <class E>
[[nodiscard]] constexpr std::optional<E> value_of(std::string_view text) noexcept {
  const auto index = find_name(Names<E>::list, text);
  if (!index) return std::nullopt;
  return static_cast<E>(*index);
}

}  // namespace kova::wire::internal
