// The scene-host worker with the node's brain lane: the scene host creates
// the lane with the worker's cancellation flag and hands it over here.
#pragma once

#include <memory>

#include "kova/brain_lane/lane_state.h"
#include "scene_worker.h"

namespace kova::node_host {

void run_scene_host_worker(SceneWorkerInputs inputs,
                           std::shared_ptr<const brain_lane::BrainLaneState> brain);

}  // namespace kova::node_host
