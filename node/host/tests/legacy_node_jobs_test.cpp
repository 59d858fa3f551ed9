// The node's jobs over a scene host whose workers are the test's own channel
// ends: pending jobs, the working state, job results and cancelled answers,
// the brain settings form, and the job kinds' captions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "legacy_node_test_support.h"

namespace kova::node_host {
namespace {

using namespace legacy_node_testing;

TEST_F(LegacyNodeTest, SixteenJobsArePendingAtMost) {
  open();
  std::vector<JobKey> keys;
  for (int i = 0; i < 16; ++i) keys.push_back(start_check());
  EXPECT_EQ(node_->pending_jobs(), 16u);
  EXPECT_EQ(node_->start_job(JobKind::ModelCheck, model_check), std::unexpected(Refusal::Busy));
  EXPECT_EQ(node_->send(wire::Request{wire::Request::Act{.action = action_id("o1"), .version = 0}}),
            std::unexpected(Refusal::Busy));
  ASSERT_EQ(results_->try_send(model_answer(keys[3], job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  (void)poll();
  EXPECT_EQ(node_->pending_jobs(), 15u);
  (void)start_check();
}

TEST_F(LegacyNodeTest, AJobForAnAbsentWorkerIsRefusedBusy) {
  SceneHost::Parts parts;
  parts.data_dir = temp_.path();
  node_ = LegacyNode::assemble(SceneHost(std::move(parts)));
  EXPECT_EQ(node_->start_job(JobKind::ModelCheck, model_check), std::unexpected(Refusal::Busy));
  EXPECT_EQ(node_->start_job(JobKind::Answer, model_check), std::unexpected(Refusal::Busy));
  EXPECT_EQ(node_->host().cancels().size(), 0u);
  EXPECT_EQ(node_->pending_jobs(), 0u);
}

TEST_F(LegacyNodeTest, TheWorkingStateIsSentOnlyWhenItChanges) {
  open();
  EXPECT_TRUE(poll().empty());
  EXPECT_TRUE(poll().empty());
  const JobKey first = start_check();
  const JobKey second = start_check();
  EXPECT_EQ(poll(), (std::vector<wire::Event>{
                        {Working{.active = true, .turn = 0, .said = {}, .stage = "Думаю"}}}));
  EXPECT_TRUE(poll().empty());

  // Text streamed for a job that is pending is passed on; for any other, dropped.
  ASSERT_EQ(chunks_->try_send(Chunk{.key = first, .text = "Пи"}), node_runtime::SendResult::Sent);
  ASSERT_EQ(chunks_->try_send(Chunk{
                .key = JobKey{.job = contracts::Uuid::new_v4(), .session = node_->session_id()},
                .text = "чужое"}),
            node_runtime::SendResult::Sent);
  EXPECT_EQ(poll(), (std::vector<wire::Event>{{wire::Event::Stream{.text = "Пи"}}}));

  ASSERT_EQ(results_->try_send(model_answer(first, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  std::vector<wire::Event> events = poll();
  ASSERT_EQ(events.size(), 1u);  // a show; the second job keeps the state as it was
  ASSERT_EQ(results_->try_send(model_answer(second, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  events = poll();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (wire::Event{Working{.active = false, .turn = 0}}));
  EXPECT_TRUE(poll().empty());
}

TEST_F(LegacyNodeTest, AJobAnsweredBeforeTheNextPollStillShowsAsWorking) {
  open();
  EXPECT_TRUE(poll().empty());
  const JobKey key = start_check();
  ASSERT_EQ(results_->try_send(model_answer(key, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  const std::vector<wire::Event> events = poll();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0],
            (wire::Event{Working{.active = true, .turn = 0, .said = {}, .stage = "Думаю"}}));
  EXPECT_TRUE(std::holds_alternative<Show>(events[1].v));
  EXPECT_EQ(events[2], (wire::Event{Working{.active = false, .turn = 0}}));
  EXPECT_TRUE(poll().empty());
}

TEST_F(LegacyNodeTest, TheModelCheckResultIsALineOfItsOutcome) {
  struct Case {
    job_results::ModelAnswer answer;
    std::string text;
    Mark mark;
  };
  for (const Case& c :
       {Case{job_results::ModelAnswer::Answered, "Модель отвечает.", Mark::Done},
        Case{job_results::ModelAnswer::Failed, "Модель не отвечает.", Mark::Failed},
        Case{job_results::ModelAnswer::Unsure, "Не знаю, отвечает ли модель.", Mark::Unknown}}) {
    SCOPED_TRACE(c.text);
    open();
    const JobKey key = start_check();
    (void)poll();
    const std::uint64_t version = node_->offers().generation();
    ASSERT_EQ(results_->try_send(model_answer(key, c.answer)), node_runtime::SendResult::Sent);
    // A second result for the same job finds nothing pending.
    ASSERT_EQ(results_->try_send(model_answer(key, job_results::ModelAnswer::Failed)),
              node_runtime::SendResult::Sent);
    const std::vector<Show> got = shows();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].view,
              (wire::NodeView{.kind = Kind::Ack, .line = {.text = c.text, .mark = c.mark}}));
    EXPECT_EQ(got[0].version, version + 1);  // the offers were cleared
  }
}

TEST_F(LegacyNodeTest, StopCancelsAnswersAndTheirResultsAreIgnored) {
  open();
  const JobKey answer = start_check(JobKind::Answer);
  const JobKey check = start_check(JobKind::ModelCheck);
  EXPECT_EQ(node_->host().cancels().size(), 1u);
  (void)poll();

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  EXPECT_TRUE(node_->host().cancels().is_cancelled(answer));
  EXPECT_EQ(node_->pending_jobs(), 1u);  // the check goes on
  std::vector<Show> got = shows();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].view, (wire::NodeView{.kind = Kind::Ack, .line = {.text = "Остановился."}}));

  ASSERT_EQ(results_->try_send(model_answer(answer, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  EXPECT_TRUE(poll().empty());
  EXPECT_EQ(node_->host().cancels().size(), 0u);  // its key is gone once it answered
  ASSERT_EQ(results_->try_send(model_answer(check, job_results::ModelAnswer::Answered)),
            node_runtime::SendResult::Sent);
  EXPECT_EQ(shows().at(0).view.line.text, "Модель отвечает.");

  // A stop with nothing running presents nothing.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  EXPECT_TRUE(poll().empty());
}

TEST_F(LegacyNodeTest, TheOverviewReadsTheBrainSummaryAndIsShownAgainWithIt) {
  open();
  const auto brain_meta = [](const Show& show) {
    return std::get<std::vector<types::RowGroup>>(show.view.body->v).at(0).rows.at(2).meta;
  };
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Settings}));
  const std::vector<Show> first = shows();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].view.name, "Настройки");
  EXPECT_FALSE(brain_meta(first[0]));
  const auto job = jobs_->try_recv();
  ASSERT_TRUE(job);
  const auto request = std::get<scene_jobs::BrainSettings>(job->v).request;
  ASSERT_EQ(
      results_->try_send(JobResult{job_results::BrainSettings{
          .request = request,
          .save = false,
          .summary =
              job_results::BrainSummary{.server = std::nullopt, .model = "m1", .local = false}}}),
      node_runtime::SendResult::Sent);
  const std::vector<Show> again = shows();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(brain_meta(again[0]), "m1 · облако");
  // The summary is kept: the next overview asks for nothing.
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Settings}));
  EXPECT_EQ(brain_meta(shows().at(0)), "m1 · облако");
  EXPECT_FALSE(jobs_->try_recv());
}

// The brain settings form over a scripted settings worker: what it shows,
// what a save hands over, and when it is gone.
class BrainFormTest : public LegacyNodeTest {
 protected:
  // Opens the form through the settings step, answered with `read`.
  Show open_form(job_results::BrainSummary read) {
    EXPECT_TRUE(
        node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Brain}));
    auto job = jobs_->try_recv();
    EXPECT_TRUE(job);
    const auto request = std::get<scene_jobs::BrainSettings>(job->v).request;
    (void)shows();
    EXPECT_EQ(results_->try_send(JobResult{job_results::BrainSettings{
                  .request = request, .save = false, .summary = std::move(read)}}),
              node_runtime::SendResult::Sent);
    std::vector<Show> got = shows();
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Show{} : got[0];
  }
  Answer act(const Show& show, std::string_view verb) {
    for (const wire::Action& action : show.view.actions) {
      if (action.verb == verb) {
        return node_->send(
            wire::Request{wire::Request::Act{.action = action.id, .version = show.version}});
      }
    }
    ADD_FAILURE() << "no action " << verb;
    return std::unexpected(Refusal::Stale);
  }
  Answer fill(std::string field, std::string value) {
    return node_->send(wire::Request{wire::Request::Fill{
        .field = *types::FieldId::try_from(std::move(field)), .value = std::move(value)}});
  }
  // The change the last save handed to the worker, and its request.
  std::pair<session::BrainChange, contracts::Uuid> saved() {
    auto job = jobs_->try_recv();
    EXPECT_TRUE(job);
    if (!job) return {};
    const auto& settings = std::get<scene_jobs::BrainSettings>(job->v);
    EXPECT_TRUE(settings.change);
    return {settings.change.value_or(session::BrainChange{}), settings.request};
  }
  static std::vector<types::Field> fields(const Show& show) {
    return std::get<std::vector<types::Field>>(show.view.body->v);
  }
};

TEST_F(BrainFormTest, TheKeyIsNeverShownAndABlankKeyKeepsTheStoredOne) {
  open();
  const Show form = open_form({.server = "https://own.example/v1",
                               .model = "m1",
                               .local = false,
                               .cloud_dialogue = true,
                               .cloud_commands = false});
  EXPECT_EQ(form.view.name, "Мозг и модель");
  EXPECT_EQ(form.view.facts, (std::vector<wire::Fact>{{"Диалог в облаке", "разрешено"},
                                                      {"Облачные команды", "запрещено"}}));
  ASSERT_EQ(form.view.rows.size(), 2u);
  EXPECT_EQ(form.view.rows[0].title, "Ruvov (облако)");
  EXPECT_EQ(form.view.rows[0].detail, "разрешено");
  EXPECT_FALSE(form.view.rows[1].detail);
  std::vector<types::Field> shown = fields(form);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].id.value(), "brain.base.0");
  EXPECT_EQ(shown[0].value, "https://own.example/v1");
  EXPECT_EQ(shown[2].id.value(), "brain.key.0");
  EXPECT_TRUE(shown[2].secret);
  EXPECT_EQ(shown[2].value, "");
  EXPECT_EQ(shown[2].placeholder, "Ключ не показываю; новый ввод заменит прежний.");

  // A typed key is not shown either; typing only spaces over it sends no key.
  ASSERT_TRUE(fill("brain.key.0", "sk-new"));
  ASSERT_TRUE(fill("brain.model.0", "  m2 "));
  ASSERT_TRUE(act(form, "Разрешить"));  // cloud commands
  const Show again = shows().at(0);
  EXPECT_EQ(fields(again)[2].value, "");
  EXPECT_EQ(fields(again)[1].value, "  m2 ");
  EXPECT_EQ(again.view.facts[1].value, "разрешено");
  ASSERT_TRUE(fill("brain.key.0", "   "));
  // Another generation's field is not this form's.
  EXPECT_EQ(fill("brain.model.1", "m3"), std::unexpected(Refusal::Stale));
  ASSERT_TRUE(act(again, "Сохранить"));
  const auto [change, request] = saved();
  EXPECT_EQ(change, (session::BrainChange{.server = "https://own.example/v1",
                                          .key = std::nullopt,
                                          .model = "m2",
                                          .local = false,
                                          .cloud_dialogue = true,
                                          .cloud_commands = true}));
  EXPECT_EQ(shows().at(0).view.line,
            (wire::Line{.text = "Сохраняю настройки мозга…", .mark = Mark::Loading}));

  // Saved: the form ends with its line, and the next form shows no key.
  ASSERT_EQ(results_->try_send(JobResult{job_results::BrainSettings{
                .request = request,
                .save = true,
                .summary = job_results::BrainSummary{.server = change.server,
                                                     .model = change.model,
                                                     .cloud_dialogue = true,
                                                     .cloud_commands = true}}}),
            node_runtime::SendResult::Sent);
  EXPECT_EQ(shows().at(0).view.line,
            (wire::Line{.text = "Настройки мозга сохранены.", .mark = Mark::Done}));
  EXPECT_EQ(fill("brain.key.0", "sk"), std::unexpected(Refusal::Stale));
  const Show reopened = open_form({.server = change.server, .model = change.model});
  EXPECT_EQ(fields(reopened)[2].value, "");
  EXPECT_EQ(fields(reopened)[1].value, "m2");
}

TEST_F(BrainFormTest, ChoosingTheLocalModelSavesItWithTheRestAsShown) {
  open();
  const Show form = open_form({.server = std::nullopt, .model = "m1", .cloud_dialogue = true});
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = *form.view.rows[1].open, .version = form.version}}));
  const Show local = shows().at(0);
  EXPECT_EQ(local.view.rows[1].detail, "разрешено");
  ASSERT_TRUE(act(local, "Сохранить"));
  EXPECT_EQ(saved().first, (session::BrainChange{.server = std::nullopt,
                                                 .key = std::nullopt,
                                                 .model = "m1",
                                                 .local = true,
                                                 .cloud_dialogue = true,
                                                 .cloud_commands = false}));
}

TEST_F(BrainFormTest, TheModelCheckAsksTheWorkerWhetherTheModelAnswers) {
  open();
  const Show form = open_form({.server = std::nullopt, .model = "m1"});
  ASSERT_TRUE(act(form, "Проверить модель"));
  const auto job = jobs_->try_recv();
  ASSERT_TRUE(job);
  ASSERT_TRUE(std::holds_alternative<scene_jobs::ModelCheck>(job->v));
  ASSERT_EQ(results_->try_send(model_answer(job->key, job_results::ModelAnswer::Failed)),
            node_runtime::SendResult::Sent);
  EXPECT_EQ(shows().back().view.line.text, "Модель не отвечает.");
}

TEST_F(BrainFormTest, AFailedSaveKeepsTheFormAndADroppedFormIsStale) {
  open();
  const Show form = open_form({.server = std::nullopt, .model = "m1"});
  ASSERT_TRUE(act(form, "Сохранить"));
  const contracts::Uuid request = saved().second;
  (void)shows();
  ASSERT_EQ(results_->try_send(JobResult{job_results::BrainSettings{
                .request = request, .save = true, .summary = std::nullopt}}),
            node_runtime::SendResult::Sent);
  EXPECT_EQ(shows().at(0).view.line,
            (wire::Line{.text = "Не получилось сохранить.", .mark = Mark::Failed}));
  // The form stays: its fields are still taken.
  EXPECT_TRUE(fill("brain.model.0", "m2"));

  // A typed request drops the form; its "Сохранить" is then stale.
  const Show shown = open_form({.server = std::nullopt, .model = "m1"});
  ASSERT_TRUE(
      node_->handle_understood("что-то", intake::Understood{intake::Understood::NotHere{}}));
  (void)poll();
  EXPECT_EQ(
      node_->dispatch_session_action(session::action::Brain{.step = session::BrainStep::Save}),
      std::unexpected(Refusal::Stale));
  EXPECT_EQ(fill("brain.model.0", "m2"), std::unexpected(Refusal::Stale));
  (void)shown;
}

TEST_F(LegacyNodeTest, ActivationRequestsAreDroppedUnanswered) {
  auto activations = node_runtime::make_channel<node_runtime::ActivationRequest>(4);
  auto acks = node_runtime::make_channel<bool>(1);
  SceneHost::Parts parts;
  parts.data_dir = temp_.path();
  parts.activations.emplace(std::move(activations.second));
  node_ = LegacyNode::assemble(SceneHost(std::move(parts)));
  ASSERT_EQ(activations.first.try_send(node_runtime::ActivationRequest{
                .ack = std::move(acks.first),
                .deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1)}),
            node_runtime::SendResult::Sent);
  (void)poll();
  EXPECT_FALSE(acks.second.try_recv());
  EXPECT_TRUE(acks.second.disconnected());
}

TEST(JobKindTest, EveryKindHasItsStageCaption) {
  struct Case {
    std::uint8_t kind;
    std::string_view caption;
  };
  for (const Case& c :
       {Case{0, "Читаю почту"}, Case{5, "Пишу письмо"}, Case{16, "Думаю"}, Case{17, "Читаю день"},
        Case{18, "Записываю задачу"}, Case{41, "Ищу файлы"}, Case{49, "Ищу файлы"},
        Case{59, "Смотрю календарь"}, Case{67, "Читаю историю"}, Case{68, ""}}) {
    EXPECT_EQ(stage_caption(static_cast<JobKind>(c.kind)), c.caption) << int{c.kind};
  }
  for (std::uint8_t k = 0; k < kJobKindCount; ++k) {
    EXPECT_FALSE(stage_caption(static_cast<JobKind>(k)).empty()) << int{k};
  }
}

TEST(CancelRegistryTest, HoldsSixteenKeysAtMost) {
  CancelRegistry registry;
  std::vector<JobKey> keys;
  for (int i = 0; i < 16; ++i) {
    keys.push_back(JobKey{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()});
    EXPECT_TRUE(registry.insert(keys.back()));
  }
  const JobKey extra{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
  EXPECT_FALSE(registry.insert(extra));
  registry.cancel(keys[0]);
  registry.cancel(extra);  // not entered: nothing to flag
  EXPECT_TRUE(registry.is_cancelled(keys[0]));
  EXPECT_FALSE(registry.is_cancelled(extra));
  registry.remove(keys[0]);
  EXPECT_FALSE(registry.is_cancelled(keys[0]));
  EXPECT_TRUE(registry.insert(extra));
}

}  // namespace
}  // namespace kova::node_host
