// The JSON declarations of the routing records.
#include "kova/contracts/json/ryx.h"
#include "kova/json/declare.h"

namespace kova::json {

namespace ry = contracts::ryx;

template <>
struct Describe<ry::CandidateOrigin> {
  static constexpr std::string_view name = "CandidateOrigin";
  static constexpr Tagging tagging = internally_tagged("kind");
  // Each index ties a tag to an alternative of the variant `v`, so reordering the alternatives
  // means renumbering here. The tag sits beside the members, as in
  // {"kind":"utterance_span","start":0,"end":4}.
  static constexpr auto variants = json::variants<&ry::CandidateOrigin::v>(
      struct_variant<0>("utterance_span", "UtteranceSpan", req<&ry::UtteranceSpan::start>("start"),
                        req<&ry::UtteranceSpan::end>("end")),
      struct_variant<1>("previous_utterance_span", "PreviousUtteranceSpan",
                        req<&ry::PreviousUtteranceSpan::start>("start"),
                        req<&ry::PreviousUtteranceSpan::end>("end")),
      struct_variant<2>("host_object", "HostObject", req<&ry::HostObject::id>("id"),
                        req<&ry::HostObject::revision>("revision"),
                        req<&ry::HostObject::label>("label")));
};

// The candidate's own "kind" and the origin's tag "kind" don't collide, because the origin is
// nested under "source".
template <>
struct Describe<ry::Candidate> {
  using T = ry::Candidate;
  static constexpr std::string_view name = "Candidate";
  static constexpr auto fields =
      json::fields(req<&T::id>("id"), req<&T::kind>("kind"), req<&T::source>("source"));
};

// "previous_utterance" is the one member declared with opt; the others, the lists included, are
// declared with req. The names here are the wire names, so renaming a C++ member leaves the JSON
// unchanged as long as the string stays.
template <>
struct Describe<ry::RouteRequest> {
  using T = ry::RouteRequest;
  static constexpr std::string_view name = "RouteRequest";
  static constexpr auto fields = json::fields(
      req<&T::schema_version>("schema_version"), req<&T::request_id>("request_id"),
      req<&T::revision>("revision"), req<&T::context_sha256>("context_sha256"),
      req<&T::catalog_sha256>("catalog_sha256"), req<&T::contract_sha256>("contract_sha256"),
      req<&T::utterance>("utterance"), opt<&T::previous_utterance>("previous_utterance"),
      req<&T::cloud_allowed>("cloud_allowed"),
      req<&T::available_action_ids>("available_action_ids"),
      req<&T::slot_candidates>("slot_candidates"));
};

template <>
struct Describe<ry::RouteDecision> {
  static constexpr std::string_view name = "RouteDecision";
  // No enumerator is named here, so a text is tied to its value by position alone. Inserting one
  // in the middle shifts all that follow: a new text before "clarify" would move "clarify" from
  // index 1 to 2.
  static constexpr auto names = std::to_array<std::string_view>(
      {"proposed", "clarify", "unsupported", "conversation", "cancel"});
};

template <>
struct Describe<ry::RouteReason> {
  static constexpr std::string_view name = "RouteReason";
  // Position links these eight texts to the enumerators too, so both lists must change together.
  // "conversation" is also a decision text, but the two enums are declared separately.
  static constexpr auto names = std::to_array<std::string_view>(
      {"matched", "ambiguous", "multiple_actions", "missing_slots", "unsupported_action",
       "conversation", "cancel_requested", "confirmation_context"});
};

template <>
struct Describe<ry::Selection> {
  using T = ry::Selection;
  static constexpr std::string_view name = "Selection";
  // Selection is the only record here that sets `open`; Candidate, RouteRequest and RouteResponse
  // leave it at the default.
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(req<&T::slot_id>("slot_id"), req<&T::candidate_id>("candidate_id"));
};

// The first six members repeat those of RouteRequest, with the same names and order, so a response
// can be matched to its request and to the same three digests. "slots" and "missing_slots" are
// declared with req, while "action_id" and "confidence" may be absent.
template <>
struct Describe<ry::RouteResponse> {
  using T = ry::RouteResponse;
  static constexpr std::string_view name = "RouteResponse";
  static constexpr auto fields = json::fields(
      req<&T::schema_version>("schema_version"), req<&T::request_id>("request_id"),
      req<&T::revision>("revision"), req<&T::context_sha256>("context_sha256"),
      req<&T::catalog_sha256>("catalog_sha256"), req<&T::contract_sha256>("contract_sha256"),
      req<&T::model>("model"), req<&T::decision>("decision"), req<&T::reason>("reason"),
      opt<&T::action_id>("action_id"), req<&T::slots>("slots"),
      req<&T::missing_slots>("missing_slots"), opt<&T::confidence>("confidence"));
};

}  // namespace kova::json

// These stand after every Describe specialization, because C++ requires an explicit specialization
// to be declared before a use that would instantiate the template. They are outside kova::json,
// where the alias `ry` is not visible, hence the full names.
KOVA_JSON_DECLARE(kova::contracts::ryx::CandidateOrigin);
KOVA_JSON_DECLARE(kova::contracts::ryx::Candidate);
KOVA_JSON_DECLARE(kova::contracts::ryx::RouteRequest);
KOVA_JSON_DECLARE(kova::contracts::ryx::RouteDecision);
KOVA_JSON_DECLARE(kova::contracts::ryx::RouteReason);
KOVA_JSON_DECLARE(kova::contracts::ryx::Selection);
KOVA_JSON_DECLARE(kova::contracts::ryx::RouteResponse);
