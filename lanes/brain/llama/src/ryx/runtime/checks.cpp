// The validity check of a route request and the check of a response against
// the request it answers.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/ryx.h"
#include "kova/json/value.h"
#include "kova/llama/ryx_runtime.h"

namespace kova::llama::ryx {
namespace {

using contracts::ryx::HostObject;
using contracts::ryx::PreviousUtteranceSpan;
using contracts::ryx::RouteDecision;
using contracts::ryx::RouteReason;
using contracts::ryx::Selection;
using contracts::ryx::UtteranceSpan;

// Decides whether a route request is fit to send and whether an answer to it can be used.
// RequestValidation::valid tests versions, digests, limits, offered actions and candidates.
// decode_route_response parses the body, runs that same validation on the request, compares the
// echoed fields and leaves the decision itself to proposal_holds or other_decision_holds. Both
// directions read candidates through CandidateSource::value, so a candidate means the same text
// when offered and when selected. Failures on the response side end as RouteError::Rejected
// whatever their cause, and the catalog and slot map are read anew for each check that needs them.
constexpr std::size_t kUtteranceLimit = 4096;
constexpr std::size_t kMaxOfferedActions = 295;
constexpr std::size_t kMaxCandidates = 128;
constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kLabelLimit = 512;
constexpr std::size_t kMaxSelections = 16;
constexpr std::size_t kResponseMembers = 13;

constexpr std::array<std::string_view, 17> kCandidateKinds = {
    "url",     "text",     "date",     "time",     "task",    "file",
    "enum",    "email",    "phone",    "number",   "object",  "project",
    "contact", "datetime", "duration", "calendar", "workflow"};

// 1 to 128 bytes of ASCII letters, digits, '-', '.', ':' and '_'.
bool routing_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':' || c == '_';
  });
}

// Upper-case digits fail, so a digest has a single spelling and can be compared as plain text.
bool lower_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The limit counts bytes, not characters: 2048 two-byte letters make 4096 bytes and pass, one more
// is refused.
bool usable_utterance(std::string_view text) {
  return text.size() <= kUtteranceLimit && base::utf8::is_valid(text) &&
         !base::unicode::is_blank(text);
}

// Valid UTF-8 without a control character other than tab, line feed and
// carriage return.
bool clean_value(std::string_view text) {
  if (!base::utf8::is_valid(text)) return false;
  // Steps by whole scalars, not bytes. The validity test above must come first, since decoding
  // relies on well-formed input to find each length.
  for (std::size_t pos = 0; pos < text.size();) {
    const base::utf8::Decoded decoded = base::utf8::decode(text, pos);
    const char32_t c = decoded.scalar;
    if (base::unicode::is_control(c) && c != U'\t' && c != U'\n' && c != U'\r') return false;
    pos += decoded.length;
  }
  return true;
}

// The half-open byte range [start, end) of `text`, as a view into it. In "call Zoë" the last
// letter takes bytes 7 and 8, so 5 to 9 gives "Zoë", while 5 to 8 would cut that letter and gives
// none.
std::optional<std::string_view> span_of(std::string_view text, std::uint64_t start,
                                        std::uint64_t end) {
  // Refuses empty and reversed ranges, which also keeps `end - start` from wrapping around. With
  // start below end and end within the text, both offsets are in range for the boundary tests.
  if (start >= end || end > text.size()) return std::nullopt;
  if (!base::utf8::is_char_boundary(text, start) || !base::utf8::is_char_boundary(text, end)) {
    return std::nullopt;
  }
  return text.substr(start, end - start);
}

// Repeated keys collapse in the set, so "a", "b", "a" leaves 2 entries for 3 items and fails; an
// empty container passes. `key` must return a view into the item itself, because the set keeps the
// views until the count is compared.
template <class Container>
bool all_distinct(const Container& items, auto key) {
  std::set<std::string_view> seen;
  for (const auto& item : items) seen.insert(key(item));
  return seen.size() == items.size();
}

bool offered(const RouteRequest& request, std::string_view action_id) {
  return std::find(request.available_action_ids.begin(), request.available_action_ids.end(),
                   action_id) != request.available_action_ids.end();
}

// The value a selection names for `slot`: an enum reference by position, or
// an offered candidate whose kind fits.
std::optional<std::string_view> resolve(const Selection& selection, const Slot& slot,
                                        const RouteRequest& request) {
  const std::string_view id = selection.candidate_id;
  if (id.size() > 4 && id.starts_with("enum:")) {
    const std::string prefix = "enum:" + slot.slot_id + ":";
    // The reference must name this very slot and have something after the last colon. For slot
    // "size", "enum:size:2" goes on with "2", while "enum:color:2" and "enum:size:" give none.
    if (id.size() <= prefix.size() || !id.starts_with(prefix)) return std::nullopt;
    std::string_view digits = id.substr(prefix.size());
    if (digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t position = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), position);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Writing the number back must reproduce the id, so each position has one accepted spelling.
    // "enum:size:02" and "enum:size:+2" both parse as 2 but differ from "enum:size:2" and are
    // refused.
    if (prefix + std::to_string(position) != id) return std::nullopt;
    if (position >= slot.enum_values.size()) return std::nullopt;
    return slot.enum_values[position];
  }
  // A slot with enum values accepts only a positional reference, even if an offered candidate has
  // the same text as one of the values.
  if (!slot.enum_values.empty()) return std::nullopt;
  const auto candidate =
      std::find_if(request.slot_candidates.begin(), request.slot_candidates.end(),
                   [&](const Candidate& c) { return c.id == id; });
  if (candidate == request.slot_candidates.end()) return std::nullopt;
  // Kinds must be equal, with two exceptions: a "text" candidate fits a slot of any kind, and an
  // "object" slot takes a candidate of any kind. A "date" candidate for an "email" slot is
  // refused.
  if (candidate->kind != slot.kind && candidate->kind != "text" && slot.kind != "object") {
    return std::nullopt;
  }
  return CandidateSource::value(*candidate, request);
}

// Checks a proposal, or a clarification that asks for missing slots, against the slot map entry of
// its action. The action must be one the request offered, and a confidence is mandatory here
// although the decoder lets it be absent elsewhere.
bool proposal_holds(const RouteResponse& response, const RouteRequest& request) {
  if (!response.action_id || !offered(request, *response.action_id) || !response.confidence) {
    return false;
  }
  const std::optional<SlotMap> map = read_slot_map();
  if (!map) return false;
  const auto entry = map->find(*response.action_id);
  if (entry == map->end()) return false;
  const std::vector<Slot>& slots = entry->second.slots;
  const auto slot_named = [&](std::string_view slot_id) {
    return std::find_if(slots.begin(), slots.end(),
                        [&](const Slot& s) { return s.slot_id == slot_id; });
  };
  // Only the success of resolve matters here. The view it returns may point into the local slot
  // map and must not outlive this call.
  for (const Selection& selection : response.slots) {
    const auto slot = slot_named(selection.slot_id);
    if (slot == slots.end() || !resolve(selection, *slot, request)) return false;
  }
  for (const std::string& missing : response.missing_slots) {
    if (slot_named(missing) == slots.end()) return false;
  }
  // Each required slot has to be accounted for, either filled or listed as missing. Optional slots
  // may be left out of both lists.
  for (const Slot& slot : slots) {
    if (!slot.required) continue;
    const bool selected =
        std::any_of(response.slots.begin(), response.slots.end(),
                    [&](const Selection& s) { return s.slot_id == slot.slot_id; });
    const bool missing = std::find(response.missing_slots.begin(), response.missing_slots.end(),
                                   slot.slot_id) != response.missing_slots.end();
    if (!selected && !missing) return false;
  }
  // The decision has to agree with the list: Proposed needs no missing slots, and Clarify needs at
  // least one. A clarification with an empty list fails even if its required slots are all filled.
  return response.missing_slots.empty() == (response.decision == RouteDecision::Proposed);
}

// Checks the outcomes that fill no slots. With an action id the only accepted case is a refusal of
// a catalog action that was not offered; without one, the decision and reason must form one of the
// listed pairs.
bool other_decision_holds(const RouteResponse& response, const RouteRequest& request) {
  if (!response.slots.empty() || !response.missing_slots.empty()) return false;
  const std::pair pair{response.decision, response.reason};
  if (response.action_id) {
    if (pair != std::pair{RouteDecision::Unsupported, RouteReason::UnsupportedAction}) {
      return false;
    }
    const std::optional<std::vector<Action>> catalog = read_catalog();
    if (!catalog) return false;
    // The action's status is not looked at, so an action that valid would refuse as an offer can
    // still be named here as unsupported.
    const bool known = std::any_of(catalog->begin(), catalog->end(), [&](const Action& a) {
      return a.action_id == *response.action_id;
    });
    return known && !offered(request, *response.action_id);
  }
  constexpr std::array<std::pair<RouteDecision, RouteReason>, 6> kPairs = {{
      {RouteDecision::Clarify, RouteReason::Ambiguous},
      {RouteDecision::Clarify, RouteReason::MultipleActions},
      {RouteDecision::Clarify, RouteReason::ConfirmationContext},
      {RouteDecision::Unsupported, RouteReason::UnsupportedAction},
      {RouteDecision::Conversation, RouteReason::Conversation},
      {RouteDecision::Cancel, RouteReason::CancelRequested},
  }};
  return std::find(kPairs.begin(), kPairs.end(), pair) != kPairs.end();
}

}  // namespace

// Yields the text a candidate stands for, or none when its source does not hold. The view points
// into the request's utterances or the candidate's own label, so both must stay alive and
// unchanged while it is used.
std::optional<std::string_view> CandidateSource::value(const Candidate& candidate,
                                                       const RouteRequest& request) {
  const auto& source = candidate.source.v;
  if (const auto* span = std::get_if<UtteranceSpan>(&source)) {
    return span_of(request.utterance, span->start, span->end);
  }
  if (const auto* span = std::get_if<PreviousUtteranceSpan>(&source)) {
    // An offset into an earlier utterance means nothing when the request carries none.
    if (!request.previous_utterance) return std::nullopt;
    return span_of(*request.previous_utterance, span->start, span->end);
  }
  const HostObject& object = std::get<HostObject>(source);
  if (!routing_id(object.id) || object.label.size() > kLabelLimit ||
      !base::utf8::is_valid(object.label) || base::unicode::is_blank(object.label)) {
    return std::nullopt;
  }
  return std::string_view(object.label);
}

bool RequestValidation::valid(const RouteRequest& request) {
  const std::optional<std::vector<Action>> catalog = read_catalog();
  if (!catalog) return false;
  if (request.schema_version != 2 || !request.cloud_allowed) return false;
  if (!routing_id(request.request_id)) return false;
  if (!lower_hex_digest(request.context_sha256)) return false;
  // The request must have been built against the same documents this program embeds; a digest of
  // another catalog or contract fails before any action is looked up.
  if (request.catalog_sha256 != catalog_sha256()) return false;
  if (request.contract_sha256 != contract_sha256()) return false;
  if (!usable_utterance(request.utterance)) return false;
  if (request.previous_utterance && !usable_utterance(*request.previous_utterance)) return false;

  const auto& offered_ids = request.available_action_ids;
  if (offered_ids.empty() || offered_ids.size() > kMaxOfferedActions) return false;
  if (!all_distinct(offered_ids, [](const std::string& id) { return std::string_view(id); })) {
    return false;
  }
  for (const std::string& id : offered_ids) {
    // Being in the catalog is not enough: with a status other than "implemented" or "partial", a
    // single offered action makes the whole request invalid.
    const bool runnable = std::any_of(catalog->begin(), catalog->end(), [&](const Action& a) {
      return a.action_id == id && (a.status == "implemented" || a.status == "partial");
    });
    if (!runnable) return false;
  }

  const auto& candidates = request.slot_candidates;
  if (candidates.size() > kMaxCandidates) return false;
  if (!all_distinct(candidates, [](const Candidate& c) { return std::string_view(c.id); })) {
    return false;
  }
  for (const Candidate& candidate : candidates) {
    // routing_id allows colons, so "enum:size:0" would pass as an id. The prefix is refused here
    // because resolve reads such an id as a position and would never look for the candidate.
    if (!routing_id(candidate.id) || candidate.id == "none" || candidate.id.starts_with("enum:")) {
      return false;
    }
    if (std::find(kCandidateKinds.begin(), kCandidateKinds.end(), candidate.kind) ==
        kCandidateKinds.end()) {
      return false;
    }
    const std::optional<std::string_view> value = CandidateSource::value(candidate, request);
    // A span can be well placed and still cover only spaces or hold a control character, so the
    // resolved text is tested again and not just its source.
    if (!value || base::unicode::is_blank(*value) || !clean_value(*value)) return false;
  }
  return true;
}

std::expected<RouteResponse, RouteError> decode_route_response(std::string_view body,
                                                               const RouteRequest& request) {
  const auto rejected = std::unexpected(RouteError::Rejected);
  const auto tree = json::parse_json(body);
  // Counts the members on the parsed tree before the typed read: an object with 12 or 14 members
  // is refused however its fields would decode.
  if (!tree || tree->kind() != json::JsonValue::Kind::Object ||
      tree->as_object().size() != kResponseMembers) {
    return rejected;
  }
  auto read = json::from_text<RouteResponse>(body);
  if (!read) return rejected;
  const RouteResponse& response = *read;

  // The later steps build on this: candidate ids are unique, so the first match in resolve is the
  // only one, and the digests compared below are known to match the embedded documents.
  if (!RequestValidation::valid(request)) return rejected;
  if (response.schema_version != 2 || response.request_id != request.request_id ||
      response.revision != request.revision || response.context_sha256 != request.context_sha256 ||
      response.catalog_sha256 != request.catalog_sha256 || response.model != kRouteModel ||
      response.contract_sha256 != request.contract_sha256) {
    return rejected;
  }
  // The finiteness test is needed because NaN compares false with both bounds and would slip
  // through. 0 and 1 themselves are accepted.
  if (response.confidence && (!std::isfinite(*response.confidence) || *response.confidence < 0.0 ||
                              *response.confidence > 1.0)) {
    return rejected;
  }
  if (response.slots.size() > kMaxSelections || response.missing_slots.size() > kMaxSelections) {
    return rejected;
  }
  if (!all_distinct(response.slots,
                    [](const Selection& s) { return std::string_view(s.slot_id); }) ||
      !all_distinct(response.missing_slots,
                    [](const std::string& s) { return std::string_view(s); })) {
    return rejected;
  }
  // A slot cannot be both filled and missing. proposal_holds accepts either list for a required
  // slot, so it would not notice the contradiction.
  for (const Selection& selection : response.slots) {
    if (std::find(response.missing_slots.begin(), response.missing_slots.end(),
                  selection.slot_id) != response.missing_slots.end()) {
      return rejected;
    }
  }
  const std::pair pair{response.decision, response.reason};
  const bool proposal = pair == std::pair{RouteDecision::Proposed, RouteReason::Matched} ||
                        pair == std::pair{RouteDecision::Clarify, RouteReason::MissingSlots};
  const bool holds =
      proposal ? proposal_holds(response, request) : other_decision_holds(response, request);
  if (!holds) return rejected;
  // `response` refers to the value moved out here, so it must not be read after this point.
  return std::move(*read);
}

}  // namespace kova::llama::ryx
