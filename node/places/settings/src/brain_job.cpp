// The brain settings' read or save on "kova-scene-host".
#include "kova/place_settings/brain_job.h"

#include <utility>

#include "kova/brain/brain_settings.h"

namespace kova::place_settings {
namespace {

BrainSummary brain_summary_of(const brain::BrainSettingsProjection& projection) {
  // The stored key stays behind: has_api_key is all the summary takes of it.
  return BrainSummary{
      .server = projection.api_base,
      .model = projection.model,
      .local = projection.provider == core::BrainSettings::Provider::Local,
      .cloud_dialogue = projection.cloud_dialogue,
      .cloud_commands = projection.cloud_ryx,
      .key_stored = projection.has_api_key,
  };
}

// The settings a change from the brain form stores.
brain::BrainSettings brain_settings_of(const session::BrainChange& change) {
  brain::BrainSettings settings;
  settings.core.provider =
      change.local ? core::BrainSettings::Provider::Local : core::BrainSettings::Provider::Ruvov;
  // The server, key and model are passed on for a local choice too. A key the form left empty goes
  // through as absent, which the store takes as keeping the stored one.
  settings.core.ruvov = core::RuvovBrainSettings{
      .api_base = change.server, .api_key = change.key, .model = change.model};
  settings.cloud_dialogue = change.cloud_dialogue;
  settings.cloud_ryx = change.cloud_commands;
  return settings;
}

}  // namespace

BrainSettingsJob::BrainSettingsJob(std::optional<session::BrainChange> change,
                                   contracts::Uuid request, Finish finish)
    : change_(std::move(change)), request_(request), finish_(std::move(finish)) {}

void BrainSettingsJob::run(node_host::PlaceWork& work) {
  // Both branches give a projection, so a save is answered with what the store returned, not with
  // what the form sent.
  auto projection = change_ ? work.brain_settings.save_for_ui(brain_settings_of(*change_))
                            : work.brain_settings.read_projection();
  std::optional<BrainSummary> summary;
  // A failed read or save leaves the summary empty, which is how the answer tells a failure.
  if (projection) summary = brain_summary_of(*projection);
  answer(std::move(summary));
}

void BrainSettingsJob::answer(std::optional<BrainSummary> summary) {
  // The request id goes back with the answer because the place drops one whose id is not that of
  // its current wait.
  answer_ = BrainSettingsAnswer{
      .request = request_, .save = change_.has_value(), .summary = std::move(summary)};
}

void BrainSettingsJob::finish() {
  // Without an answer nothing is reported and the place's wait stands; an empty std::function
  // would throw if called.
  if (answer_ && finish_) finish_(*answer_);
}

}  // namespace kova::place_settings
