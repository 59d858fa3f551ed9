// "Продолжить" on a work item asks the cortex worker only while every
// training consent its bundle was trained under still stands, and a
// proposal is accepted only while it does: the real work lane on a real
// store with the scripted cortex worker program behind the work screens.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "cortex_fixture.h"
#include "kova/brain/brain_settings.h"
#include "kova/json/api.h"
#include "kova/node_host/audio_lease.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/place_work/place.h"
#include "kova/session/work_screens.h"
#include "kova/store/testing/new_store.h"
#include "kova_test_paths.h"
#include "legacy_node_test_support.h"

namespace kova::node_host {
namespace work_consent_test {

namespace w = kova::contracts::work;
namespace wl = kova::work_lane;
namespace cf = cortex_fixture;

// Every decision kind calibrated, so that the proposal check lets a
// delegation through.
cf::c::Quality consent_quality() {
  cf::c::Quality q = cf::passing();
  q.calibration.enabled = {true, true, true, true, true, true};
  q.accepted = {300, 300, 300, 300, 300, 300};
  q.correct = {300, 300, 300, 300, 300, 300};
  q.coverage_ppm = {250'000, 250'000, 250'000, 250'000, 250'000, 250'000};
  return q;
}

// A bundle trained under the consent of the work item `work_id` given at
// `revision`.
std::string consent_lineage(const contracts::WorkId& work_id, std::uint64_t revision) {
  return "{\"local_consent\":[{\"work_id_sha256\":\"" + cf::digest_of(work_id.to_string()) +
         "\",\"consent_revision\":" + std::to_string(revision) +
         "}],\"public_corpus_sha256\":[]}";
}

class WorkConsent : public legacy_node_testing::LegacyNodeTest {
 protected:
  void SetUp() override {
    LegacyNodeTest::SetUp();
    auto opened = store::testing::open_new_store((temp_.path() / "worker.sqlite3").string());
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
    open();
    place_ = dynamic_cast<place_work::WorkPlace*>(node_->find_place(place_work::kPlaceName));
    ASSERT_NE(place_, nullptr);
  }

  // A change through the lane, confirmed: the item after it.
  w::Work changed(wl::WorkCommand command, std::optional<contracts::WorkId> work_id,
                  std::string text, bool consent) {
    wl::Controller lane{std::nullopt};
    const std::atomic<bool> go_on{false};
    auto proposed = lane.execute(
        *store_,
        wl::WorkRequest{wl::CommandRequest{.work_id = work_id,
                                           .project_id = std::nullopt,
                                           .request_id = contracts::Uuid::new_v4(),
                                           .command = command,
                                           .text = std::move(text),
                                           .consent = consent}},
        go_on);
    const auto& change = std::get<wl::Changed>(proposed.v);
    const auto& confirmation = change.status.confirmation();
    EXPECT_TRUE(confirmation.has_value());
    auto done = lane.execute(
        *store_,
        wl::WorkRequest{wl::ConfirmRequest{change.work.id, true,
                                           confirmation->descriptor.confirmation_id,
                                           change.status.operation_id()}},
        go_on);
    return std::get<wl::Work>(done.v).work;
  }

  void run_on_worker() {
    auto job = jobs_->try_recv();
    ASSERT_TRUE(job);
    const auto* placed = std::get_if<scene_jobs::Place>(&job->v);
    ASSERT_NE(placed, nullptr);
    os::keychain::testing::FakeKeychain keychain;
    const auto settings =
        brain::BrainSettingsStore::load(temp_.path(), keychain, brain::build_cloud_service());
    const std::shared_ptr<const brain_lane::BrainLaneState> no_brain;
    const std::shared_ptr<presence::PresenceRuntime> no_presence;
    ProcessAudioLeaseGate lease;
    PlaceWork work{.store = *store_,
                   .data_dir = temp_.path(),
                   .brain = no_brain,
                   .lease = lease,
                   .presence = no_presence,
                   .brain_settings = *settings};
    placed->job->run(work);
    ASSERT_EQ(
        results_->try_send(JobResult{job_results::Place{.key = job->key, .job = placed->job}}),
        node_runtime::SendResult::Sent);
  }

  // Presses the action of `view` named `verb` and runs its job.
  std::optional<wire::NodeView> press(const wire::NodeView& view, std::string_view verb) {
    for (const auto& action : view.actions) {
      if (action.verb != verb) continue;
      auto taken = node_->screen_offers().take(action.id.value());
      EXPECT_TRUE(taken);
      if (!taken) return std::nullopt;
      EXPECT_TRUE(node_->dispatch_session_action(*taken));
      run_on_worker();
      return shown();
    }
    ADD_FAILURE() << "no action " << verb;
    return std::nullopt;
  }

  std::optional<store::SqliteStore> store_;
  place_work::WorkPlace* place_ = nullptr;
};

TEST_F(WorkConsent, TheWorkerIsAskedOnlyWhileEveryConsentItWasTrainedUnderStands) {
  struct Case {
    const char* name;
    bool withdraw_before_step;
    bool withdraw_before_accept;
    const char* step_line;    // what "Продолжить" shows
    const char* accept_line;  // what "Принять" shows; none: nothing is shown
  };
  const Case cases[] = {
      {"consent withdrawn before the step", true, false, "Модель сейчас недоступна.", nullptr},
      {"consent withdrawn before the acceptance", false, true, "Предлагаю следующий шаг.",
       nullptr},
      {"consent kept", false, false, "Предлагаю следующий шаг.", "Модель сейчас недоступна."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    w::Work work = changed(wl::WorkCommand::Create, std::nullopt, "Подготовить отчёт", false);
    work = changed(wl::WorkCommand::TrainingConsent, work.id, {}, true);
    cf::CortexFolder folder{consent_quality(), consent_lineage(work.id, work.revision)};
    const cf::c::Quality quality = consent_quality();
    cf::write_file(folder.trust.string() + ".replies",
                   "ready {\"kind\":\"ready\",\"modelDigest\":\"" + quality.model_digest +
                       "\",\"tokenizerDigest\":\"" + quality.tokenizer_digest +
                       "\",\"calibration\":" + json::to_json(quality.calibration) +
                       "}\necho\npropose " + quality.model_digest +
                       " {\"kind\":\"delegate\",\"candidate\":0}\n");
    place_->use_worker(wl::WorkerSetup{cf::c::WorkerPaths{KOVA_WORK_CORTEX_WORKER, folder.folder,
                                                          folder.trust,
                                                          folder.temp.path() / "floors.json"}});
    if (test.withdraw_before_step) work = changed(wl::WorkCommand::TrainingConsent, work.id, {}, false);

    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::Work{session::WorkAction{session::work_action::OpenWork{work}}}));
    const auto item = shown();
    ASSERT_TRUE(item);
    const auto step = press(*item, "Продолжить");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->line.text, test.step_line);
    if (step->line.text != "Предлагаю следующий шаг.") continue;
    EXPECT_EQ(step->body, (types::Body{std::string("- Подготовить отчёт")}));

    if (test.withdraw_before_accept) changed(wl::WorkCommand::TrainingConsent, work.id, {}, false);
    const auto accepted = press(*step, "Принять");
    if (test.accept_line == nullptr) {
      EXPECT_FALSE(accepted) << accepted->line.text;
    } else {
      ASSERT_TRUE(accepted);
      EXPECT_EQ(accepted->line.text, test.accept_line);
    }
  }
}

}  // namespace work_consent_test
}  // namespace kova::node_host
