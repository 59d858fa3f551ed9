// The records of one cloud routing exchange: the route request that the host
// sends (one utterance, the actions it may run now and the values it offers
// for their arguments) and the route response that answers it. The routing
// runtime (kova/llama/ryx_runtime.h) owns the rules that check them; these
// are plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kova::contracts::ryx {

// Where a candidate's value comes from. Offsets count UTF-8 bytes, end
// exclusive.
struct UtteranceSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const UtteranceSpan&, const UtteranceSpan&) = default;
};
struct PreviousUtteranceSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const PreviousUtteranceSpan&, const PreviousUtteranceSpan&) = default;
};
// An object the user selected in the host, shown by its label.
struct HostObject {
  std::string id;
  std::uint64_t revision = 0;
  std::string label;
  friend bool operator==(const HostObject&, const HostObject&) = default;
};

struct CandidateOrigin {
  std::variant<UtteranceSpan, PreviousUtteranceSpan, HostObject> v;
  friend bool operator==(const CandidateOrigin&, const CandidateOrigin&) = default;
};

// A value the host offers for an argument.
struct Candidate {
  std::string id;
  std::string kind;
  CandidateOrigin source;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

struct RouteRequest {
  std::uint8_t schema_version = 2;
  std::string request_id;
  std::uint64_t revision = 0;
  std::string context_sha256;
  std::string catalog_sha256;
  std::string contract_sha256;
  std::string utterance;
  std::optional<std::string> previous_utterance;
  bool cloud_allowed = false;
  std::vector<std::string> available_action_ids;
  std::vector<Candidate> slot_candidates;
  friend bool operator==(const RouteRequest&, const RouteRequest&) = default;
};

enum class RouteDecision : std::uint8_t { Proposed, Clarify, Unsupported, Conversation, Cancel };

enum class RouteReason : std::uint8_t {
  Matched,
  Ambiguous,
  MultipleActions,
  MissingSlots,
  UnsupportedAction,
  Conversation,
  CancelRequested,
  ConfirmationContext,
};

// One argument value chosen by the service: a candidate's id, or
// "enum:<slot_id>:<position>" into the slot's enum values.
struct Selection {
  std::string slot_id;
  std::string candidate_id;
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct RouteResponse {
  std::uint8_t schema_version = 2;
  std::string request_id;
  std::uint64_t revision = 0;
  std::string context_sha256;
  std::string catalog_sha256;
  std::string contract_sha256;
  std::string model;
  RouteDecision decision = RouteDecision::Conversation;
  RouteReason reason = RouteReason::Conversation;
  std::optional<std::string> action_id;
  std::vector<Selection> slots;
  std::vector<std::string> missing_slots;
  std::optional<double> confidence;
  friend bool operator==(const RouteResponse&, const RouteResponse&) = default;
};

}  // namespace kova::contracts::ryx
