// A valid route request over the built-in documents, shared by the routing
// tests and the route response fuzz target: one Russian utterance, a few
// runnable actions and candidates of several kinds.
#pragma once

#include <string>
#include <string_view>

#include "kova/llama/ryx_runtime.h"

namespace kova::llama::ryx::testing {

inline constexpr std::string_view kUtterance = "отметь задачу купить хлеб выполненной";

// The candidate over `part` of kUtterance.
inline contracts::ryx::Candidate utterance_candidate(std::string id, std::string kind,
                                                     std::string_view part) {
  const std::size_t at = kUtterance.find(part);
  return {std::move(id), std::move(kind), {contracts::ryx::UtteranceSpan{at, at + part.size()}}};
}

inline contracts::ryx::Candidate host_candidate(std::string id, std::string kind,
                                                std::string label) {
  return {std::move(id),
          std::move(kind),
          {contracts::ryx::HostObject{"obj-" + id, 3, std::move(label)}}};
}

inline RouteRequest sample_request() {
  return RouteRequest{
      .schema_version = 2,
      .request_id = "req-1",
      .revision = 42,
      .context_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      .catalog_sha256 = std::string(catalog_sha256()),
      .contract_sha256 = contract_sha256(),
      .utterance = std::string(kUtterance),
      .previous_utterance = std::nullopt,
      .cloud_allowed = true,
      .available_action_ids = {"day.task.state.set", "day.task.create", "calendar.event.save",
                               "calendar.event.delete", "brain.chat"},
      .slot_candidates = {utterance_candidate("c-title", "text", "купить хлеб"),
                          host_candidate("c-date", "date", "2026-12-19"),
                          host_candidate("c-when", "datetime", "2026-12-19T10:00:00Z")}};
}

}  // namespace kova::llama::ryx::testing
