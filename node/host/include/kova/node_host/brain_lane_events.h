// Where the brain lane's events go: the diagnostics log of the data folder
// ("dialogue_cloud", "brain_local_failure", "brain_completion_shape",
// "persona.encoded").
//
//   auto lane = brain_lane::BrainLaneState::with_cancellation(flag, diag::brain_lane_events());
#pragma once

#include "kova/brain_lane/lane_state.h"

namespace kova::node_host::diag {

[[nodiscard]] brain_lane::LaneEventSink brain_lane_events();

}  // namespace kova::node_host::diag
