// The brain settings through the node, over a scene host whose workers are
// the test's own channel ends, which answer the place's brain job as a
// worker would: the request that is awaited, a worker that is absent, the
// overview's summary and the brain settings form.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "kova/place_settings/brain_job.h"
#include "kova/place_settings/place.h"
#include "legacy_node_test_support.h"
#include "settings_place_of.h"

namespace kova::place_settings {
namespace brain_settings_test {

using namespace node_host::legacy_node_testing;
using node_host::Answer;
using node_host::JobResult;
using node_host::LegacyNode;
using node_host::SceneHost;
using testing::settings_place;
namespace job_results = node_host::job_results;
namespace scene_jobs = node_host::scene_jobs;

class BrainSettingsTest : public LegacyNodeTest {
 protected:
  // The brain job that `job` carries, if it is one.
  static BrainSettingsJob* brain_job(const node_host::SceneJob& job) {
    const auto* placed = std::get_if<scene_jobs::Place>(&job.v);
    if (placed == nullptr) return nullptr;
    return dynamic_cast<BrainSettingsJob*>(placed->job.get());
  }
  // Answers the brain job the node sent with `summary` and hands it back
  // as the worker does, without a key.
  bool answer_brain(const node_host::SceneJob& job, std::optional<BrainSummary> summary) {
    BrainSettingsJob* brain = brain_job(job);
    if (brain == nullptr || !job.key.empty()) return false;
    brain->answer(std::move(summary));
    return results_->try_send(JobResult{
               job_results::Place{.key = {}, .job = std::get<scene_jobs::Place>(job.v).job}}) ==
           node_runtime::SendResult::Sent;
  }
};

// Without the scene host's worker, or once it has ended, the request is
// refused "closed"; a worker whose channel is full refuses it "busy".
TEST_F(BrainSettingsTest, ARequestTheWorkerCannotTakeIsRefusedClosedOrBusy) {
  {
    SCOPED_TRACE("no worker");
    SceneHost::Parts parts;
    parts.data_dir = temp_.path();
    node_ = LegacyNode::assemble(SceneHost(std::move(parts)));
    EXPECT_EQ(settings_place(*node_).request_brain_settings(std::nullopt),
              std::unexpected(Refusal::Closed));
    EXPECT_EQ(node_->pending_jobs(), 0u);
  }
  {
    SCOPED_TRACE("a worker that has ended");
    open();
    jobs_.reset();
    EXPECT_EQ(settings_place(*node_).request_brain_settings(std::nullopt),
              std::unexpected(Refusal::Closed));
    EXPECT_EQ(node_->pending_jobs(), 0u);
  }
  {
    SCOPED_TRACE("a full channel");
    open();
    ASSERT_TRUE(settings_place(*node_).request_brain_settings(std::nullopt));
    Answer last;
    for (std::size_t i = 0; i < node_host::kHostJobCapacity && last; ++i) {
      last = settings_place(*node_).request_brain_settings(std::nullopt);
    }
    EXPECT_EQ(last, std::unexpected(Refusal::Busy));
  }
}

TEST_F(BrainSettingsTest, TheBrainSettingsOutcomeIsTakenOnlyForTheAwaitedRequest) {
  open();
  ASSERT_TRUE(settings_place(*node_).request_brain_settings(std::nullopt));
  const auto earlier = jobs_->try_recv();
  ASSERT_TRUE(earlier);
  (void)shows();
  // A second read replaces the wait.
  ASSERT_TRUE(settings_place(*node_).request_brain_settings(std::nullopt));
  const auto job = jobs_->try_recv();
  ASSERT_TRUE(job);
  ASSERT_NE(brain_job(*job), nullptr);
  EXPECT_FALSE(brain_job(*job)->change());
  EXPECT_TRUE(job->key.empty());
  EXPECT_EQ(node_->pending_jobs(), 0u);
  // The read is awaited on its own line.
  EXPECT_EQ(shows().at(0).view,
            (wire::NodeView{.kind = Kind::Ack,
                            .line = {.text = "Мозг и модель", .mark = Mark::Loading}}));

  // Another request's outcome is not this one's.
  ASSERT_TRUE(answer_brain(*earlier, std::nullopt));
  EXPECT_TRUE(poll().empty());
  ASSERT_TRUE(answer_brain(*job, std::nullopt));
  EXPECT_EQ(
      shows().at(0).view,
      (wire::NodeView{.kind = Kind::Ack,
                      .line = {.text = "Не удалось прочитать настройки.", .mark = Mark::Failed}}));
  // The wait is over: the same outcome again shows nothing.
  ASSERT_TRUE(answer_brain(*job, std::nullopt));
  EXPECT_TRUE(poll().empty());
}

TEST_F(BrainSettingsTest, TheOverviewReadsTheBrainSummaryAndIsShownAgainWithIt) {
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
  ASSERT_TRUE(answer_brain(
      *job,
      BrainSummary{.server = std::nullopt, .model = "m1", .local = false, .key_stored = true}));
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
class BrainFormTest : public BrainSettingsTest {
 protected:
  // Opens the form through the settings step, answered with `read`.
  Show open_form(BrainSummary read) {
    EXPECT_TRUE(
        node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Brain}));
    auto job = jobs_->try_recv();
    EXPECT_TRUE(job);
    (void)shows();
    if (job) {
      EXPECT_TRUE(answer_brain(*job, std::move(read)));
    }
    std::vector<Show> got = shows();
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Show{} : got[0];
  }
  Answer act(const Show& show, std::string_view verb) {
    for (const wire::Action& action : show.view.actions) {
      if (action.verb == verb) {
        return node_->send(wire::Request{
            wire::Request::Act{.action = action.id.checked().value(), .version = show.version}});
      }
    }
    ADD_FAILURE() << "no action " << verb;
    return std::unexpected(Refusal::Stale);
  }
  Answer fill(std::string field, std::string value) {
    return node_->send(wire::Request{wire::Request::Fill{
        .field = *types::FieldId::try_from(std::move(field)), .value = std::move(value)}});
  }
  // The change the last save handed to the worker, and its job.
  std::pair<session::BrainChange, node_host::SceneJob> saved() {
    auto job = jobs_->try_recv();
    EXPECT_TRUE(job);
    if (!job) return {};
    const BrainSettingsJob* settings = brain_job(*job);
    EXPECT_TRUE(settings != nullptr && settings->change());
    if (settings == nullptr) return {};
    return {settings->change().value_or(session::BrainChange{}), *job};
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
  const auto [change, save_job] = saved();
  EXPECT_EQ(change, (session::BrainChange{.server = "https://own.example/v1",
                                          .key = std::nullopt,
                                          .model = "m2",
                                          .local = false,
                                          .cloud_dialogue = true,
                                          .cloud_commands = true}));
  EXPECT_EQ(shows().at(0).view.line,
            (wire::Line{.text = "Сохраняю настройки мозга…", .mark = Mark::Loading}));

  // Saved: the form ends with its line, and the next form shows no key.
  ASSERT_TRUE(answer_brain(save_job, BrainSummary{.server = change.server,
                                                  .model = change.model,
                                                  .cloud_dialogue = true,
                                                  .cloud_commands = true}));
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
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = form.view.rows[1].open->checked().value(), .version = form.version}}));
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
  ASSERT_EQ(results_->try_send(model_answer(job->key, node_host::job_results::ModelAnswer::Failed)),
            node_runtime::SendResult::Sent);
  EXPECT_EQ(shows().back().view.line.text, "Модель не отвечает.");
}

TEST_F(BrainFormTest, AFailedSaveKeepsTheFormAndADroppedFormIsStale) {
  open();
  const Show form = open_form({.server = std::nullopt, .model = "m1"});
  ASSERT_TRUE(act(form, "Сохранить"));
  const node_host::SceneJob save_job = saved().second;
  (void)shows();
  ASSERT_TRUE(answer_brain(save_job, std::nullopt));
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

// The brain form left for the settings overview gives way to the name
// editor opened from there: the editor's field takes what is typed into it.
TEST_F(BrainFormTest, TheNameEditorOpenedAfterTheFormTakesItsOwnField) {
  open();
  (void)open_form({.server = std::nullopt, .model = "m1"});
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Setup{.step = session::SetupStep::Settings}));
  ASSERT_TRUE(node_->dispatch_session_action(session::action::ShowProfile{}));
  ASSERT_TRUE(node_->dispatch_session_action(session::action::EditProfileName{}));
  (void)shows();
  EXPECT_TRUE(fill("profile.name.1", "Аня"));
  ASSERT_TRUE(node_->dispatch_session_action(session::action::SaveProfileName{}));
  const std::vector<Show> saved = shows();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back().view.line, (wire::Line{.text = "Запомнил.", .mark = Mark::Done}));
  EXPECT_EQ(saved.back().view.rows.at(0).meta, "Аня");
  EXPECT_EQ(fill("brain.model.0", "m2"), std::unexpected(Refusal::Stale));
}

// Whether a form is open decides what an answer is taken for: with one open
// it answers a save, without one it opens a form on what was found.
TEST_F(BrainFormTest, AnOpenFormDecidesWhatTheAnswerIsTakenFor) {
  enum class Ask { SaveThenDrop, ReadOverForm, OpenAgainOverForm };
  struct Case {
    const char* name;
    Ask ask;
    std::optional<BrainSummary> answer;
    std::optional<wire::Line> line;  // else the form is shown
    bool form_after;
  };
  const BrainSummary found{.server = std::nullopt, .model = "m9"};
  const Case cases[] = {
      {"a save answered after the form was dropped", Ask::SaveThenDrop, found, std::nullopt, true},
      {"a failed save after the form was dropped", Ask::SaveThenDrop, std::nullopt,
       wire::Line{.text = "Не удалось прочитать настройки.", .mark = Mark::Failed}, false},
      {"a read answered over an open form", Ask::ReadOverForm, found,
       wire::Line{.text = "Настройки мозга сохранены.", .mark = Mark::Done}, false},
      {"a failed read over an open form", Ask::ReadOverForm, std::nullopt,
       wire::Line{.text = "Не получилось сохранить.", .mark = Mark::Failed}, true},
      {"the screen opened again over an open form", Ask::OpenAgainOverForm, found, std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    const Show form = open_form({.server = std::nullopt, .model = "m1"});
    std::optional<node_host::SceneJob> job;
    switch (c.ask) {
      case Ask::SaveThenDrop:
        ASSERT_TRUE(act(form, "Сохранить"));
        job = saved().second;
        ASSERT_TRUE(
            node_->handle_understood("что-то", intake::Understood{intake::Understood::NotHere{}}));
        break;
      case Ask::ReadOverForm:
        ASSERT_TRUE(settings_place(*node_).request_brain_settings(std::nullopt));
        job = jobs_->try_recv();
        break;
      case Ask::OpenAgainOverForm:
        ASSERT_TRUE(node_->dispatch_session_action(
            session::action::Setup{.step = session::SetupStep::Brain}));
        job = jobs_->try_recv();
        break;
    }
    ASSERT_TRUE(job);
    (void)poll();
    ASSERT_TRUE(answer_brain(*job, c.answer));
    const std::vector<Show> got = shows();
    if (got.size() != 1u) {
      ADD_FAILURE() << got.size() << " screens shown";
      continue;
    }
    if (c.line) {
      EXPECT_EQ(got[0].view.line, *c.line);
    } else {
      EXPECT_EQ(got[0].view.name, "Мозг и модель");
      EXPECT_EQ(fields(got[0]).at(1).value, "m9");
    }
    EXPECT_EQ(fill("brain.model.0", "m2").has_value(), c.form_after);
  }
}

}  // namespace brain_settings_test
}  // namespace kova::place_settings
