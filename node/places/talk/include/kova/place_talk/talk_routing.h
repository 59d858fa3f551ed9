// The cloud routing of what the user said when no device command and no
// phrase of the planner took it: the request the talk place sends (the
// actions it can offer from an answer, and runs of the utterance's words
// as the values it may choose from) and the host action that a proposed
// answer names. A proposal is only ever offered: every action here goes to
// a screen that asks the user first (a consent, a decision).
//
//   auto request = routing_request("заблокируй-ка экран", revision);
//   ... the routing call ...
//   if (auto offer = proposed_action(*answer, *request)) node.dispatch(*offer);
//   else talk on;   // the answer proposes nothing this place can offer
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kova/llama/ryx_runtime.h"
#include "kova/session/session_action.h"

namespace kova::place_talk {

// The actions an answer may propose, in the order they are offered.
[[nodiscard]] std::span<const std::string_view> routed_actions() noexcept;

// The request for `utterance`; none when it cannot be sent (blank, or longer
// than the service takes).
[[nodiscard]] std::optional<llama::ryx::RouteRequest> routing_request(std::string_view utterance,
                                                                      std::uint64_t revision);

// What a proposed `answer` to `request` offers the user; none for any other
// answer, and for values the action does not take.
[[nodiscard]] std::optional<session::SessionAction> proposed_action(
    const llama::ryx::RouteResponse& answer, const llama::ryx::RouteRequest& request);

// Where the routing calls of this process go from now on; none: the
// service's own address. Tests give a loopback service.
void use_routing_seams(std::optional<llama::ryx::RouteSeams> seams);
[[nodiscard]] std::optional<llama::ryx::RouteSeams> routing_seams();

}  // namespace kova::place_talk
