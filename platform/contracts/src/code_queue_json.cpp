// The JSON declarations of the coding queue task and the owned agent's
// checkpoint.
#include "kova/contracts/json/code_queue.h"
#include "kova/json/declare.h"

namespace kova::json {

namespace c = contracts::coding;

// As with the other enums here, a name is tied to its value by position alone.
template <>
struct Describe<c::QueuePriority> {
  static constexpr std::string_view name = "QueuePriority";
  static constexpr auto names = std::to_array<std::string_view>({"low", "normal", "high"});
};

template <>
struct Describe<c::QueuePhase> {
  static constexpr std::string_view name = "QueuePhase";
  static constexpr auto names = std::to_array<std::string_view>(
      {"planning", "review", "queued", "running", "finished", "interrupted", "cancelled"});
};

template <>
struct Describe<c::Task> {
  // Only the shape of a task is declared here. Rules between fields, such as a decision needing a
  // status with a matching confirmation, are in Task::valid().
  static constexpr std::string_view name = "Task";
  static constexpr auto fields = json::fields(
      req<&c::Task::revision>("revision"), req<&c::Task::intent>("intent"),
      req<&c::Task::workspace>("workspace"), req<&c::Task::priority>("priority"),
      req<&c::Task::phase>("phase"), opt<&c::Task::decision>("decision"),
      opt<&c::Task::status>("status"), req<&c::Task::cancel_requested>("cancelRequested"));
};

template <>
struct Describe<c::CheckpointPhase> {
  static constexpr std::string_view name = "CheckpointPhase";
  // These names use underscores, unlike the camel case keys of Task, so "toolPrepared" would not
  // match.
  static constexpr auto names = std::to_array<std::string_view>(
      {"ready", "tool_prepared", "awaiting_review", "stopped", "blocked"});
};

template <>
struct Describe<c::MessageRole> {
  static constexpr std::string_view name = "MessageRole";
  static constexpr auto names = std::to_array<std::string_view>({"user", "assistant"});
};

template <>
struct Describe<c::Message> {
  static constexpr std::string_view name = "Message";
  // No length limit is set here; Checkpoint::valid() limits the content of the messages as a sum,
  // not one by one.
  static constexpr auto fields =
      json::fields(req<&c::Message::role>("role"), req<&c::Message::content>("content"));
};

template <>
struct Describe<c::Proposal> {
  static constexpr std::string_view name = "Proposal";
  static constexpr Tagging tagging = internally_tagged("tool");
  // The tag is "tool" and not "kind", and it shares the object with the arguments: a List of src
  // is "tool": "list" with "directory": "src". Check takes no arguments, so it is a unit variant
  // and the tag is all it writes. For Write, before_sha256 is optional while path and content must
  // be given. The numbers are indices into the variant, so they must follow the order of its
  // alternatives.
  static constexpr auto variants = json::variants<&c::Proposal::v>(
      struct_variant<0>("list", "List", req<&c::Proposal::List::directory>("directory")),
      struct_variant<1>("read", "Read", req<&c::Proposal::Read::path>("path")),
      struct_variant<2>("search", "Search", req<&c::Proposal::Search::text>("text")),
      struct_variant<3>("context", "Context", req<&c::Proposal::Context::query>("query")),
      struct_variant<4>("write", "Write", req<&c::Proposal::Write::path>("path"),
                        opt<&c::Proposal::Write::before_sha256>("before_sha256"),
                        req<&c::Proposal::Write::content>("content")),
      unit<5>("check", "Check"),
      struct_variant<6>("finish", "Finish", req<&c::Proposal::Finish::summary>("summary")));
};

// repo and name are read through their rules' codecs, which refuse with the
// rule's dotted code.
template <>
struct Describe<c::Checkpoint> {
  static constexpr std::string_view name = "Checkpoint";
  // pending is optional in the JSON whatever the phase; its tie to "tool_prepared" is checked in
  // Checkpoint::valid(). The version is read as an ordinary number here and compared with the
  // supported one there.
  static constexpr auto fields = json::fields(
      req<&c::Checkpoint::version>("version"), req<&c::Checkpoint::revision>("revision"),
      req<&c::Checkpoint::goal>("goal"), req<&c::Checkpoint::repo>("repo"),
      req<&c::Checkpoint::name>("name"), req<&c::Checkpoint::phase>("phase"),
      req<&c::Checkpoint::steps>("steps"), opt<&c::Checkpoint::pending>("pending"),
      req<&c::Checkpoint::messages>("messages"));
};

}  // namespace kova::json

// Unlike the payloads in code_json.cpp, the small types inside Task and Checkpoint have lines of
// their own as well. The lines come after the last Describe, so that each specialization is known
// before it is used.
KOVA_JSON_DECLARE(kova::contracts::coding::QueuePriority);
KOVA_JSON_DECLARE(kova::contracts::coding::QueuePhase);
KOVA_JSON_DECLARE(kova::contracts::coding::Task);
KOVA_JSON_DECLARE(kova::contracts::coding::CheckpointPhase);
KOVA_JSON_DECLARE(kova::contracts::coding::MessageRole);
KOVA_JSON_DECLARE(kova::contracts::coding::Message);
KOVA_JSON_DECLARE(kova::contracts::coding::Proposal);
KOVA_JSON_DECLARE(kova::contracts::coding::Checkpoint);
