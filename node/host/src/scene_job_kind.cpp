// The worker of a scene job, and the copies, moves, destructor and equality
// of the scene jobs, compiled here once instead of in every file that
// handles one (each variant in a source of its own: together they took about
// 90 s to compile). The code requests' are in code_jobs.cpp, and the
// discovery requests carry their own, compiled with the code that serves
// them.
#include "kova/node_host/scene_jobs.h"

namespace kova::node_host {

KOVA_COMPILED_VARIANT_MEMBERS(SceneJobKind)

Worker worker_for(const SceneJob& job) noexcept {
  // Coding requests go to "kova-scene-code", a place's job to the worker it
  // names ("kova-scene-video" for the video orders); every other
  // kind of today belongs to "kova-scene-host".
  if (std::holds_alternative<scene_jobs::Code>(job.v)) return Worker::Code;
  if (const auto* placed = std::get_if<scene_jobs::Place>(&job.v)) return placed->worker;
  return Worker::Host;
}

}  // namespace kova::node_host
