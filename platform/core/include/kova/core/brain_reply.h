// The JSON forms in which the language model answers, and their strict
// readers.
//
// Each reader takes the whole reply text and gives the record or a read
// failure; it only decides whether the text is a well-formed instance of its
// form. The consumer then checks the content. The rules are the same for
// every form:
//   - exactly one JSON value; only space, tab, line feed and carriage return
//     may stand before and after it;
//   - an object with exactly the form's keys (compared case-sensitively):
//     an unknown key, a repeated key or a missing required key is a failure;
//     an optional key that is absent or null means none;
//   - or, in place of the object, an array of the values in field order,
//     with neither fewer nor more elements;
//   - integers only as integer literals within their range;
//   - at most 127 levels of nesting, the outer value counting as the first;
//     the tool envelope reads 128 levels and refuses more.
//
//   auto envelope = read_wire_envelope(completion);
//   if (envelope && envelope->tool.name == "create_task") {
//     auto input = read_tool_input<CreateTaskInput>(envelope->tool.input);
//   }
//
// The failure's text (for example "missing field `kind`" or "invalid length
// 1, expected struct CreateTaskInput with 2 elements") is for logs only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/json/value.h"

namespace kova::core {

// Why a reply did not read.
struct ReplyReadError {
  std::string text;
  friend bool operator==(const ReplyReadError&, const ReplyReadError&) = default;
};

// ---------------------------------------------------------------- tool call

// The input of a tool call: any JSON value, held as a value tree and read by
// the named tool's record once the name is known. A repeated object key or a
// number out of the double range anywhere inside it is remembered, so that
// the tool's record refuses the input.
struct ToolInput {
  json::JsonValue value;
  bool malformed = false;
  friend bool operator==(const ToolInput&, const ToolInput&) = default;
};

// {"name": string, "input": any value}; the key "input" must be present
// (null is a value).
struct WireTool {
  std::string name;
  ToolInput input;
  friend bool operator==(const WireTool&, const WireTool&) = default;
};

// {"schemaVersion": 0..65535, "tool": WireTool}: one tool call.
struct WireEnvelope {
  std::uint16_t schema_version = 0;
  WireTool tool;
  friend bool operator==(const WireEnvelope&, const WireEnvelope&) = default;
};

// The input records of the tools. Optional texts may be absent, null or a
// string; in the array form they still take their place. Strings are taken
// decoded and untrimmed.
struct ClarifyInput {
  std::string kind;
  friend bool operator==(const ClarifyInput&, const ClarifyInput&) = default;
};
struct ReplyInput {
  std::string kind;
  friend bool operator==(const ReplyInput&, const ReplyInput&) = default;
};
struct NavigateInput {
  std::string target;
  friend bool operator==(const NavigateInput&, const NavigateInput&) = default;
};
struct UnsupportedInput {
  std::string feature;
  friend bool operator==(const UnsupportedInput&, const UnsupportedInput&) = default;
};
struct RememberInput {
  std::string content;
  friend bool operator==(const RememberInput&, const RememberInput&) = default;
};
// create_project and select_project.
struct ProjectNameInput {
  std::string name;
  friend bool operator==(const ProjectNameInput&, const ProjectNameInput&) = default;
};
struct RecallInput {
  std::string source;
  std::string query;
  friend bool operator==(const RecallInput&, const RecallInput&) = default;
};
struct CreateProjectRecordInput {
  std::string kind;
  std::string title;
  friend bool operator==(const CreateProjectRecordInput&,
                         const CreateProjectRecordInput&) = default;
};
struct CompleteTaskInput {
  std::optional<std::string> title;
  std::string state;
  friend bool operator==(const CompleteTaskInput&, const CompleteTaskInput&) = default;
};
struct CreateTaskInput {
  std::string title;
  std::optional<std::string> due;
  friend bool operator==(const CreateTaskInput&, const CreateTaskInput&) = default;
};
struct SetTaskDueInput {
  std::optional<std::string> title;
  std::optional<std::string> due;
  friend bool operator==(const SetTaskDueInput&, const SetTaskDueInput&) = default;
};
// create_note of the plain escalation: the body may be left out.
struct CreateNoteInput {
  std::string title;
  std::optional<std::string> body;
  friend bool operator==(const CreateNoteInput&, const CreateNoteInput&) = default;
};
struct CreateEventInput {
  std::string title;
  std::string start;
  std::optional<std::string> end;
  friend bool operator==(const CreateEventInput&, const CreateEventInput&) = default;
};
// create_note and update_selected_note of the contextual escalation.
struct Note {
  std::string title;
  std::string body;
  friend bool operator==(const Note&, const Note&) = default;
};

// ---------------------------------------------------------------- answers

// The answer Reply: {"answer": string}.
struct AnswerReply {
  std::string answer;
  friend bool operator==(const AnswerReply&, const AnswerReply&) = default;
};

// The items Reply: {"items": [string, ...]} (the list may be empty).
struct ItemsReply {
  std::vector<std::string> items;
  friend bool operator==(const ItemsReply&, const ItemsReply&) = default;
};

// The classification Reply: {"class": string, "field": string or null,
// "value": string or null}; "field" and "value" may be left out.
struct ClassificationReply {
  std::string class_;
  std::optional<std::string> field;
  std::optional<std::string> value;
  friend bool operator==(const ClassificationReply&, const ClassificationReply&) = default;
};

// {"answer": string, "citations": [0..255, ...]}.
struct SourcedAnswer {
  std::string answer;
  std::vector<std::uint8_t> citations;
  friend bool operator==(const SourcedAnswer&, const SourcedAnswer&) = default;
};

// ---------------------------------------------------------------- readers

[[nodiscard]] std::expected<WireEnvelope, ReplyReadError> read_wire_envelope(std::string_view text);
[[nodiscard]] std::expected<AnswerReply, ReplyReadError> read_answer_reply(std::string_view text);
[[nodiscard]] std::expected<ItemsReply, ReplyReadError> read_items_reply(std::string_view text);
[[nodiscard]] std::expected<ClassificationReply, ReplyReadError> read_classification_reply(
    std::string_view text);
[[nodiscard]] std::expected<SourcedAnswer, ReplyReadError> read_sourced_answer(
    std::string_view text);

// Reads the input record T (one of the records above, ClarifyInput to Note,
// or AnswerReply for the contextual ask) from a tool's input: an object by
// keys or an array by position; any other JSON kind is refused.
template <class T>
[[nodiscard]] std::expected<T, ReplyReadError> read_tool_input(const ToolInput& input);

// The compact JSON text of a tool's input (object keys in byte order).
[[nodiscard]] std::string tool_input_text(const ToolInput& input);

}  // namespace kova::core
