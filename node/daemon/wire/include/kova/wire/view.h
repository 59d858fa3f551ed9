// NodeView: one screen of the assistant as the "show" event carries it to
// the app, and its fixed JSON form.
//
//   NodeView view{.kind = NodeView::Kind::Answer, .line = {.text = "Готово"}};
//   std::string out;
//   json::JsonWriter w(out);
//   write_node_view(w, view);
//   // {"kind":"answer","caption":null,"name":null,"facts":[],"rows":[],
//   //  "body":null,"column":null,"line":{"text":"Готово","mark":"none"},"actions":[]}
//
// Every record is written compactly with its keys in a fixed order. An
// absent value is written as null or left out, fixed per key (see each
// record). Arrays keep the node's order; nothing is sorted, filtered or
// validated on the way. The rows and bodies are the shared types of
// kova/types/body.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/json/error.h"
#include "kova/types/action.h"
#include "kova/types/body.h"

namespace kova::json {
class JsonWriter;
class JsonValue;
}  // namespace kova::json

namespace kova::wire {

// One fact: {"label":...,"value":...}.
struct Fact {
  std::string label{};
  std::string value{};
  friend bool operator==(const Fact&, const Fact&) = default;
};

// A second list with its own title: {"title":...,"rows":[...]}.
struct Column {
  std::string title{};
  std::vector<types::Row> rows{};
  friend bool operator==(const Column&, const Column&) = default;
};

// The mark of the status line.
enum class Mark : std::uint8_t { None, Loading, Done, Failed, Unknown, Offline, Access };

// The screen's status line: {"text":...,"mark":...}. Hashable by its text
// and its mark.
struct Line {
  std::string text{};
  Mark mark = Mark::None;
  friend bool operator==(const Line&, const Line&) = default;
};

enum class Role : std::uint8_t { Primary, Quiet, Danger };

// An offered action: {"id":...,"verb":...,"role":...}. The app sends `id`
// back in an "act" request.
struct Action {
  types::ActionText id;
  std::string verb{};
  Role role = Role::Primary;
  friend bool operator==(const Action&, const Action&) = default;
};

enum class Tone : std::uint8_t { Created, Changed, Removed };

// The screen's record of a finished operation (not the engine's operation
// receipt). "meta", "open" and "undo" are left out when absent. The two
// actions are kept as sent, so that one no request can carry leaves the
// receipt shown and only that control doing nothing.
struct Receipt {
  Tone tone = Tone::Created;
  std::string operation{};
  std::string title{};
  std::optional<std::string> meta{};
  std::optional<types::ActionText> open{};
  std::optional<types::ActionText> undo{};
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

// The illustrations the daemon names for a screen; 27 names in this order.
enum class Art : std::uint8_t {
  Account,
  AppOnly,
  Asking,
  Brain,
  CaughtUp,
  Chats,
  CloudBrain,
  Done,
  Feedback,
  Focus,
  Habits,
  HelpingHand,
  HoldToTalk,
  Microphone,
  Notes,
  Noticing,
  Permissions,
  Physical,
  Planning,
  PointingUp,
  Ready,
  Reminders,
  TaskList,
  Trouble,
  Update,
  Voice,
  Working,
};

// One screen. "caption", "name", "body" and "column" are written as null
// when absent; "receipt", "hint" and "art" are left out when absent, so a
// view has nine to twelve keys.
struct NodeView {
  // What sort of screen it is.
  enum class Kind : std::uint8_t { Answer, Object, List, Decision, Process, Ack, Setup, Scene };

  Kind kind = Kind::Answer;
  std::optional<std::string> caption{};
  std::optional<std::string> name{};
  std::vector<Fact> facts{};
  std::vector<types::Row> rows{};
  std::optional<types::Body> body{};
  std::optional<Column> column{};
  Line line{};
  std::vector<Action> actions{};
  std::optional<Receipt> receipt{};
  std::optional<std::string> hint{};
  // The word naming the screen's illustration: the daemon writes the text of
  // an Art, and a client keeps whatever word a newer daemon sends.
  std::optional<std::string> art{};
  friend bool operator==(const NodeView&, const NodeView&) = default;
};

// The JSON text of each value ("answer", "selected", "unavailable",
// "microphone", "loading", "danger", "created", "helpingHand", "now", ...).
[[nodiscard]] std::string_view to_text(NodeView::Kind value) noexcept;
[[nodiscard]] std::string_view to_text(Mark value) noexcept;
[[nodiscard]] std::string_view to_text(Role value) noexcept;
[[nodiscard]] std::string_view to_text(Tone value) noexcept;
[[nodiscard]] std::string_view to_text(Art value) noexcept;
[[nodiscard]] std::string_view to_text(types::RowMark value) noexcept;
[[nodiscard]] std::string_view to_text(types::StatusKind value) noexcept;
[[nodiscard]] std::string_view to_text(types::IconName value) noexcept;
[[nodiscard]] std::string_view to_text(types::StepState value) noexcept;
[[nodiscard]] std::string_view to_text(types::SlotState value) noexcept;
// The "kind" text of a body ("text", "steps", ..., "month").
[[nodiscard]] std::string_view kind_text(const types::Body& body) noexcept;

// Writers: each appends one record, calling the writers of what it holds.
void write_node_view(json::JsonWriter& out, const NodeView& view);
// {"title":...,"detail":...,"meta":...,"mark":...,"open":...,"check":...}
// with "status" and "icon" after them only when set.
void write_row(json::JsonWriter& out, const types::Row& row);
// {"kind":"steps","value":[...]}; a change carries its three members as the value.
void write_body(json::JsonWriter& out, const types::Body& body);

// Readers of the written form, for clients and tests: they accept exactly
// what the writers write (keys in any order), and refuse unknown or missing
// keys, null where the writer leaves a key out, and values out of range. A
// value tree holds each key once; parse_node_message refuses repeated keys.
[[nodiscard]] std::expected<NodeView, json::Error> read_node_view(const json::JsonValue& value);
[[nodiscard]] std::expected<types::Row, json::Error> read_row(const json::JsonValue& value);
[[nodiscard]] std::expected<types::Body, json::Error> read_body(const json::JsonValue& value);

}  // namespace kova::wire

template <>
struct std::hash<kova::wire::Line> {
  std::size_t operator()(const kova::wire::Line& line) const noexcept {
    const std::size_t text = std::hash<std::string>{}(line.text);
    const std::size_t mark = std::hash<kova::wire::Mark>{}(line.mark);
    return text ^ (mark + 0x9e3779b97f4a7c15ULL + (text << 6) + (text >> 2));
  }
};
