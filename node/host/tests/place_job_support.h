// Runs a place job as the scene host's worker runs it, for the tests whose
// workers are their own channel ends: the data folder's brain settings, no
// presence, the process's audio lease; the result goes back to the node.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <variant>

#include "kova/brain/brain_settings.h"
#include "kova/node_host/place.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::legacy_node_testing {

inline void run_place_job(const SceneJob& job, node_runtime::Sender<JobResult>& results,
                          store::SqliteStore& store, const std::filesystem::path& data_dir,
                          const std::shared_ptr<const brain_lane::BrainLaneState>& brain = {}) {
  const auto* placed = std::get_if<scene_jobs::Place>(&job.v);
  ASSERT_NE(placed, nullptr);
  os::keychain::testing::FakeKeychain keychain;
  const auto settings =
      brain::BrainSettingsStore::load(data_dir, keychain, brain::build_cloud_service());
  const std::shared_ptr<presence::PresenceRuntime> no_presence;
  ProcessAudioLeaseGate lease;
  PlaceWork work{.store = store,
                 .data_dir = data_dir,
                 .brain = brain,
                 .lease = lease,
                 .presence = no_presence,
                 .brain_settings = *settings};
  placed->job->run(work);
  ASSERT_EQ(results.try_send(JobResult{job_results::Place{.key = job.key, .job = placed->job}}),
            node_runtime::SendResult::Sent);
}

}  // namespace kova::node_host::legacy_node_testing
