// The parts every copy of a BrainLaneState shares, each under its own lock.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kova/brain_lane/granted_context.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/brain_lane/persona_classifier.h"
#include "kova/llama/planner.h"

namespace kova::brain_lane {

// The local model: the admitted bundle's folder and the planner built from
// it, dropped and built again at the next call once `rebuild` is set.
struct LocalPlannerSlot {
  std::optional<std::filesystem::path> bundle_dir;
  std::unique_ptr<llama::LlamaBrainPlanner> planner;
  bool rebuild = false;
};

// The persona encoder: whether it was tried since it was last switched on,
// and the classifier when that worked.
struct EncoderSlot {
  bool attempted = false;
  std::optional<EncoderPersonaClassifier> classifier;
};

struct BrainLaneState::Shared {
  std::mutex local_mutex;
  LocalPlannerSlot local;  // REQUIRES: local_mutex is held.

  mutable std::mutex dialogue_mutex;
  DialogueAccess dialogue;  // REQUIRES: dialogue_mutex is held.

  llama::CancelFlag cancel;
  std::atomic<bool> admitted{false};
  // Set when the user asked the lane to stay quiet; read by no call here.
  std::atomic<bool> quiet{false};

  // The selection-edit previews and the screen element previews, each held
  // only while it is pruned, counted, appended to or taken from.
  std::mutex preview_mutex;
  std::vector<SelectionEditPreview> selection_previews;  // REQUIRES: preview_mutex is held.
  std::mutex element_mutex;
  std::vector<ElementPreview> element_previews;  // REQUIRES: element_mutex is held.

  // REQUIRES: encoder_mutex is held for the slot, the locator and the clock.
  std::mutex encoder_mutex;
  EncoderSlot encoder;
  EncoderLocator locator;  // none: the node's model admission
  llama::BrainClock encoder_clock = llama::BrainClock::system();

  LaneEventSink events;
  mutable std::mutex cloud_mutex;
  CloudPlannerFactory cloud_factory;  // REQUIRES: cloud_mutex is held.
};

}  // namespace kova::brain_lane
