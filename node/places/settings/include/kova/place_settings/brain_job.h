// The brain settings' read or save of the settings screens, a job on
// "kova-scene-host" that the node keeps no pending entry for: the settings
// place waits for its answer by the request id it carries.
//
//   auto job = std::make_shared<BrainSettingsJob>(change, request, finish);
//   host.send_job(SceneJob{.key = {}, .v = scene_jobs::Place{Worker::Host, job}});
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kova/contracts/ids.h"
#include "kova/node_host/place.h"
#include "kova/session/brain_form.h"

namespace kova::place_settings {

// What the settings screens are shown of the brain settings: never the key.
struct BrainSummary {
  std::optional<std::string> server;
  std::optional<std::string> model;
  bool local = false;
  bool cloud_dialogue = false;
  bool cloud_commands = false;
  // Whether a provider key is stored (never the key itself).
  bool key_stored = false;
  friend bool operator==(const BrainSummary&, const BrainSummary&) = default;
};

// The answer to one read or save: a failure (no summary) or the summary.
struct BrainSettingsAnswer {
  contracts::Uuid request;
  bool save = false;  // the job stored a change (else it read)
  std::optional<BrainSummary> summary;
  friend bool operator==(const BrainSettingsAnswer&, const BrainSettingsAnswer&) = default;
};

class BrainSettingsJob final : public node_host::PlaceJob {
 public:
  using Finish = std::function<void(const BrainSettingsAnswer&)>;
  // A read with no `change`, else a save of it.
  BrainSettingsJob(std::optional<session::BrainChange> change, contracts::Uuid request,
                   Finish finish);

  // Reads and saves go through the worker's brain settings store; a save
  // without a key keeps the stored one.
  void run(node_host::PlaceWork& work) override;
  void finish() override;

  [[nodiscard]] const std::optional<session::BrainChange>& change() const noexcept {
    return change_;
  }
  [[nodiscard]] const contracts::Uuid& request() const noexcept { return request_; }
  // What a run found, set in its place by a worker of a test's own.
  void answer(std::optional<BrainSummary> summary);
  [[nodiscard]] const std::optional<BrainSettingsAnswer>& answered() const noexcept {
    return answer_;
  }

 private:
  std::optional<session::BrainChange> change_;
  contracts::Uuid request_;
  Finish finish_;
  std::optional<BrainSettingsAnswer> answer_;
};

}  // namespace kova::place_settings
