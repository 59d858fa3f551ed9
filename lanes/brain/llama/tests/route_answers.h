// A loopback routing service's answers made from the request each one
// answers, as the service does: the request's binding echoed, and either a
// proposal whose values are the offered candidates with the given texts
// (or enum references, "enum:<slot>:<position>", as they are) or the
// decision that the utterance is conversation.
//
//   server.answer({.status = 200, .body_from = route_answer(RouteProposal{
//                      "automation.session.control", {{"action", "enum:action:0"}}})});
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/json/ryx.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/llama/ryx_runtime.h"

namespace kova::llama::testing {

struct RouteProposal {
  std::string action;
  std::vector<std::pair<std::string, std::string>> values;  // slot, text or enum reference
};

// None: the utterance is conversation.
inline std::function<std::string(const http::testing::RecordedRequest&)> route_answer(
    std::optional<RouteProposal> proposal) {
  return [proposal = std::move(proposal)](const http::testing::RecordedRequest& got) {
    namespace ryx = contracts::ryx;
    auto request = json::from_text<ryx::RouteRequest>(got.body);
    if (!request) return std::string("{}");
    ryx::RouteResponse answer{.schema_version = 2,
                              .request_id = request->request_id,
                              .revision = request->revision,
                              .context_sha256 = request->context_sha256,
                              .catalog_sha256 = request->catalog_sha256,
                              .contract_sha256 = request->contract_sha256,
                              .model = std::string(llama::ryx::kRouteModel),
                              .decision = ryx::RouteDecision::Conversation,
                              .reason = ryx::RouteReason::Conversation,
                              .action_id = std::nullopt,
                              .slots = {},
                              .missing_slots = {},
                              .confidence = std::nullopt};
    if (proposal) {
      answer.decision = ryx::RouteDecision::Proposed;
      answer.reason = ryx::RouteReason::Matched;
      answer.action_id = proposal->action;
      answer.confidence = 0.9;
      for (const auto& [slot, value] : proposal->values) {
        std::string chosen = value;
        for (const ryx::Candidate& candidate : request->slot_candidates) {
          if (llama::ryx::CandidateSource::value(candidate, *request) == value) {
            chosen = candidate.id;
          }
        }
        answer.slots.push_back(ryx::Selection{.slot_id = slot, .candidate_id = chosen});
      }
    }
    return json::to_json(answer);
  };
}

}  // namespace kova::llama::testing
