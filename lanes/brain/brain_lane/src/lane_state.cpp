#include "kova/brain_lane/lane_state.h"

#include <limits>
#include <thread>

#include "kova/brain/vision_settings.h"
#include "kova/os/data_dir.h"
#include "lane_shared.h"

namespace kova::brain_lane {

namespace {

constexpr int kBundleDirTries = 50;
constexpr auto kBundleDirPause = std::chrono::milliseconds(10);

// Equal bytes, or equal component by component ("/b/x/" and "/b/x").
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  auto components = [](const std::filesystem::path& p) {
    std::vector<std::string> parts;
    for (const auto& part : p) {
      if (!part.empty()) parts.push_back(part.native());
    }
    return parts;
  };
  return components(a) == components(b);
}

}  // namespace

BrainLaneState BrainLaneState::with_cancellation(llama::CancelFlag cancel, LaneEventSink events) {
  auto shared = std::make_shared<Shared>();
  shared->cancel = cancel ? std::move(cancel) : std::make_shared<std::atomic<bool>>(false);
  shared->events = std::move(events);
  return BrainLaneState(std::move(shared));
}

bool BrainLaneState::brain_admitted() const {
  std::unique_lock lock(shared_->local_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return shared_->admitted.load(std::memory_order_acquire);
  const bool admitted = shared_->local.bundle_dir.has_value();
  shared_->admitted.store(admitted, std::memory_order_release);
  return admitted;
}

bool BrainLaneState::set_bundle_dir(const std::filesystem::path& folder) {
  std::unique_lock lock(shared_->local_mutex, std::defer_lock);
  for (int attempt = 0; attempt < kBundleDirTries; ++attempt) {
    if (lock.try_lock()) break;
    // A sleep cut short by a signal resumes for the rest of the interval.
    std::this_thread::sleep_for(kBundleDirPause);
  }
  if (!lock.owns_lock()) return false;
  if (!shared_->local.bundle_dir || !same_folder(*shared_->local.bundle_dir, folder)) {
    shared_->local.planner.reset();
  }
  shared_->local.bundle_dir = folder;
  return true;
}

void BrainLaneState::configure_dialogue(DialogueAccess access) {
  const std::lock_guard lock(shared_->dialogue_mutex);
  shared_->dialogue = std::move(access);
}

DialogueAccess BrainLaneState::dialogue() const {
  const std::lock_guard lock(shared_->dialogue_mutex);
  return shared_->dialogue;
}

std::expected<bool, NodeFailure> BrainLaneState::set_vision_enabled(bool enabled) const {
  if (enabled) return false;
  const auto data_dir = os::desktop_data_dir();
  if (!data_dir)
    return std::unexpected(NodeFailure::desktop(brain::DesktopError::NativeUnavailable));
  const brain::VisionSettings now = brain::vision_settings::load(*data_dir);
  auto stored = brain::vision_settings::store(*data_dir, false, now.persona_encoder_enabled);
  if (!stored) return std::unexpected(stored.error());
  return true;
}

void BrainLaneState::request_rebuild() const {
  const std::lock_guard lock(shared_->local_mutex);
  shared_->local.rebuild = true;
}

const llama::CancelFlag& BrainLaneState::cancellation() const noexcept {
  return shared_->cancel;
}

bool BrainLaneState::cancelled() const noexcept {
  return shared_->cancel->load(std::memory_order_acquire);
}

void BrainLaneState::set_cloud_factory(CloudPlannerFactory factory) const {
  const std::lock_guard lock(shared_->cloud_mutex);
  shared_->cloud_factory = std::move(factory);
}

std::optional<int> BrainLaneState::local_server_pid() const {
  std::unique_lock lock(shared_->local_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !shared_->local.planner) return std::nullopt;
  const auto pid = shared_->local.planner->server_pid();
  if (!pid) return std::nullopt;
  return static_cast<int>(*pid);
}

void emit(const BrainLaneState& lane, const LaneEvent& event) {
  emit(lane.shared().events, event);
}

void emit(const LaneEventSink& sink, const LaneEvent& event) {
  if (!sink) return;
  const auto data_dir = os::desktop_data_dir();
  if (!data_dir) return;
  sink(*data_dir, event);
}

std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) noexcept {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace kova::brain_lane
