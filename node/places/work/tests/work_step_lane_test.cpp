// "Продолжить" on a work item through the real work lane on a real store:
// the scripted cortex worker program is asked only while every training
// consent its bundle was trained under still stands, and its proposal is
// accepted only while it does; without a worker the brain over the fake
// llama-server proposes the step, and its project and event commands are
// carried out once the user accepts them, the section it names opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "cortex_fixture.h"
#include "kova/brain/brain_settings.h"
#include "kova/json/api.h"
#include "kova/json/writer.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/place_calendar/place.h"
#include "kova/place_work/place.h"
#include "kova/project_storage/reads.h"
#include "kova/session/work_screens.h"
#include "kova/store/testing/new_store.h"
#include "kova_test_paths.h"
#include "lane_test_support.h"
#include "legacy_node_test_support.h"

namespace kova::node_host {
namespace work_step_lane_test {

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
         "\",\"consent_revision\":" + std::to_string(revision) + "}],\"public_corpus_sha256\":[]}";
}

class WorkStepLane : public legacy_node_testing::LegacyNodeTest {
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
                  std::string text, bool consent,
                  std::optional<contracts::Uuid> project = std::nullopt) {
    wl::Controller lane{std::nullopt};
    const std::atomic<bool> go_on{false};
    auto proposed =
        lane.execute(*store_,
                     wl::WorkRequest{wl::CommandRequest{.work_id = work_id,
                                                        .project_id = project,
                                                        .request_id = contracts::Uuid::new_v4(),
                                                        .command = command,
                                                        .text = std::move(text),
                                                        .consent = consent}},
                     go_on);
    const auto& change = std::get<wl::Changed>(proposed.v);
    const auto& confirmation = change.status.confirmation();
    EXPECT_TRUE(confirmation.has_value());
    auto done = lane.execute(*store_,
                             wl::WorkRequest{wl::ConfirmRequest{
                                 change.work.id, true, confirmation->descriptor.confirmation_id,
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
    const std::shared_ptr<presence::PresenceRuntime> no_presence;
    ProcessAudioLeaseGate lease;
    PlaceWork work{.store = *store_,
                   .data_dir = temp_.path(),
                   .brain = brain_,
                   .lease = lease,
                   .presence = no_presence,
                   .brain_settings = *settings};
    placed->job->run(work);
    ASSERT_EQ(
        results_->try_send(JobResult{job_results::Place{.key = job->key, .job = placed->job}}),
        node_runtime::SendResult::Sent);
  }

  // Presses the action of `view` named `verb` and runs the job it starts
  // (none when `job` is false).
  std::optional<wire::NodeView> press(const wire::NodeView& view, std::string_view verb,
                                      bool job = true) {
    for (const auto& action : view.actions) {
      if (action.verb != verb) continue;
      auto taken = node_->screen_offers().take(action.id.value());
      EXPECT_TRUE(taken);
      if (!taken) return std::nullopt;
      const auto answered = node_->dispatch_session_action(*taken);
      if (!job) return shown();
      EXPECT_TRUE(answered);
      run_on_worker();
      return shown();
    }
    ADD_FAILURE() << "no action " << verb;
    return std::nullopt;
  }

  // The screen of "Продолжить" on `work`.
  std::optional<wire::NodeView> continue_work(const w::Work& work) {
    EXPECT_TRUE(node_->dispatch_session_action(
        session::action::Work{session::WorkAction{session::work_action::OpenWork{work}}}));
    const auto item = shown();
    if (!item) return std::nullopt;
    return press(*item, "Продолжить");
  }

  std::optional<store::SqliteStore> store_;
  place_work::WorkPlace* place_ = nullptr;
  std::shared_ptr<const brain_lane::BrainLaneState> brain_;
};

TEST_F(WorkStepLane, TheWorkerIsAskedOnlyWhileEveryConsentItWasTrainedUnderStands) {
  struct Case {
    const char* name;
    bool withdraw_before_step;
    bool withdraw_before_accept;
    const char* step_line;    // what "Продолжить" shows
    const char* accept_line;  // what "Принять" shows; none: nothing is shown
  };
  const Case cases[] = {
      {"consent withdrawn before the step", true, false, "Модель сейчас недоступна.", nullptr},
      {"consent withdrawn before the acceptance", false, true, "Предлагаю следующий шаг.", nullptr},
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
    place_->use_worker(wl::WorkerSetup{cf::c::WorkerPaths{
        KOVA_WORK_CORTEX_WORKER, folder.folder, folder.trust, folder.temp.path() / "floors.json"}});
    if (test.withdraw_before_step)
      work = changed(wl::WorkCommand::TrainingConsent, work.id, {}, false);

    const auto step = continue_work(work);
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

// The model's answer to a work step: the tool call `tool` with `input`, as
// the fake llama-server streams it.
std::string brain_tool_delta(std::string_view tool, std::string_view input) {
  std::string delta;
  json::JsonWriter(delta).string(R"({"schemaVersion":1,"tool":{"name":")" + std::string(tool) +
                                 R"(","input":)" + std::string(input) + "}}");
  return delta;
}

TEST_F(WorkStepLane, TheBrainsProjectAndEventCommandsAreCarriedOutOnceAccepted) {
  lane_test_support::BrainBundle bundle;
  lane_test_support::Lane lane{bundle.data()};
  ASSERT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
  brain_ = std::make_shared<const brain_lane::BrainLaneState>(lane.lane);
  place_->use_worker(std::nullopt);

  struct Case {
    const char* name;
    const char* tool;
    const char* input;
    const char* step_line;  // what "Продолжить" shows
    const char* body;       // the proposal's body; none: nothing to accept
    const char* done_line;  // what "Принять" shows; none: the screen of another place
  };
  const Case cases[] = {
      {"a new project", "create_project", R"({"name":"Ремонт кухни"})",
       "Модель предлагает создать проект.", "Ремонт кухни", "Сделал."},
      {"another new project", "create_project", R"({"name":"Дача"})",
       "Модель предлагает создать проект.", "Дача", "Сделал."},
      {"a project chosen by its name in any case", "select_project", R"({"name":"ремонт КУХНИ"})",
       "Модель предлагает выбрать проект.", "Ремонт кухни", "Сделал."},
      {"a risk of the project in focus", "create_project_record",
       R"({"kind":"risk","title":"Сроки"})",
       "Модель предлагает добавить запись в проект «Ремонт кухни».", "Риск: Сроки", "Сделал."},
      {"a project that is not there", "select_project", R"({"name":"Баня"})", "Проекта «Баня» нет.",
       nullptr, nullptr},
      {"an event, into the calendar's editor", "create_event",
       R"({"title":"Замер","start":"2031-03-04 10:00","end":"2031-03-04 11:00"})",
       "Модель предлагает добавить событие.", "Замер", nullptr},
      {"the settings opened", "navigate", R"({"target":"settings"})",
       "Модель предлагает открыть раздел.", "Настройки", nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    bundle.set_deltas({brain_tool_delta(test.tool, test.input)});
    // Asked from a work item of the project in focus.
    const auto focus = store_->project_cockpit({});
    ASSERT_TRUE(focus);
    const w::Work work = changed(wl::WorkCommand::Create, std::nullopt,
                                 std::string("Цель: ") + test.name, false, focus->selected_id);
    const auto step = continue_work(work);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->line.text, test.step_line);
    if (test.body == nullptr) {
      EXPECT_EQ(step->line.mark, wire::Mark::Failed);
      EXPECT_TRUE(step->actions.empty());
      continue;
    }
    EXPECT_EQ(step->kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(step->body, (types::Body{std::string(test.body)}));
    if (test.done_line == nullptr && std::string_view(test.tool) == "navigate") {
      const auto opened = press(*step, "Принять", false);
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->name, "Настройки");
      continue;
    }
    if (test.done_line == nullptr) {
      // The calendar's editor holds the event; it shows once its calendars
      // are read on the local-domains reader, which this node has none of.
      (void)press(*step, "Принять", false);
      const auto* calendar = dynamic_cast<place_calendar::CalendarPlace*>(
          node_->find_place(place_calendar::kPlaceName));
      ASSERT_NE(calendar, nullptr);
      EXPECT_TRUE(calendar->scene().editing());
      const auto drafted = calendar->scene().editor_event(host_effects::canonical_host_now());
      ASSERT_TRUE(drafted);
      EXPECT_EQ(drafted->title, "Замер");
      EXPECT_LT(drafted->start, drafted->end);
      continue;
    }
    const auto done = press(*step, "Принять");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->line.text, test.done_line);
    EXPECT_EQ(done->line.mark, wire::Mark::Done);
  }
  // What each accepted command wrote.
  const auto cockpit = store_->project_cockpit({});
  ASSERT_TRUE(cockpit);
  ASSERT_EQ(cockpit->projects.size(), 2U);
  const auto& items = cockpit->projects.items();
  const auto project = std::ranges::find_if(
      items, [](const auto& listed) { return listed.name.str() == "Ремонт кухни"; });
  ASSERT_NE(project, items.end());
  EXPECT_EQ(cockpit->selected_id, project->project_id);
  const auto records = store_->project_records({std::nullopt, project->project_id, 100});
  ASSERT_TRUE(records);
  ASSERT_EQ(records->records.items().size(), 1U);
  EXPECT_EQ(records->records.items().front().title.str(), "Сроки");
  EXPECT_EQ(records->records.items().front().kind, contracts::projects::ProjectRecordKind::Risk);
}

}  // namespace work_step_lane_test
}  // namespace kova::node_host
