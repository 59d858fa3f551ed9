// The built-in coding agent's exchange with its model: the proposal that
// each answer of the model must be, and the chat turns the conversation is
// sent as.
//
//   auto next = agent::read_proposal(R"({"tool":"read","path":"src/a.cpp"})");
//   if (!next) return turn_failed();           // the wording is shown to nobody
//   std::string again = agent::write_proposal(*next);  // {"tool":"read","path":"src/a.cpp"}
//
// One JSON form: an object whose "tool" names the variant and whose other
// keys are its fields, or an array of the tag and the field values in
// declaration order (["write", path, before_sha256, content]).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/code_queue.h"

namespace kova::json {
class JsonWriter;
}

namespace kova::os::agent {

// The proposal is the coding queue's record; its variants in declaration
// order are the forms below.
using Proposal = contracts::coding::Proposal;

// Why an answer was refused.
enum class ProposalError : std::uint8_t {
  Malformed,       // not one JSON value (bad syntax, text after it, too deep)
  NotAProposal,    // neither an object nor an array
  MissingTool,     // no "tool", or an empty array
  DuplicateTool,   // "tool" twice
  UnknownTool,     // "tool" not one of the seven tags (or not a string)
  UnknownField,    // a key that is no field of the variant
  DuplicateField,  // a field given twice
  MissingField,    // a field other than "before_sha256" left out
  WrongType,       // a field that is no string ("before_sha256" may be null)
  WrongLength,     // an array form with too few or too many elements
};

// Reads one answer of the model (at most what the agent allows, 131,072
// bytes): exactly one JSON value, white space around it allowed.
[[nodiscard]] std::expected<Proposal, ProposalError> read_proposal(std::string_view text);

// The compact JSON text: "tool" first, then the fields in declaration order;
// "before_sha256" always written, as null when absent. Check is
// {"tool":"check"}.
[[nodiscard]] std::string write_proposal(const Proposal& proposal);

// One turn of the conversation: a turn the model wrote, or one of the agent's.
struct ChatTurn {
  std::string content;
  bool from_model = false;
  friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

// Appends one {"content", "role"} object per turn, in order, to the array
// the writer has open ("assistant" for the model's turns, "user" for all
// others).
void write_turns(json::JsonWriter& messages, std::span<const ChatTurn> turns);

}  // namespace kova::os::agent
