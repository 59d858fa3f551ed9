// A text that asks for an action, typed to the node, is planned by the
// brain over the fake llama-server with the note the conversation has
// selected: a note to write or change is offered for the user's word and
// then written through the workspace; the brain's question is asked, and
// the answer to it planned together with the request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "kova/brain/brain_settings.h"
#include "kova/brain_lane/conversation_context.h"
#include "kova/conversation_storage/context.h"
#include "kova/json/writer.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_host/workspace.h"
#include "kova/node_runtime/lock_file.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/place_talk/place.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/testing/new_store.h"
#include "lane_test_support.h"
#include "legacy_node_test_support.h"
#include "place_job_support.h"

namespace kova::node_host {
namespace talk_plan_test {

namespace km = contracts::knowledge_memory;
namespace ws = workspace;

// The brain's tool call `tool` with `input`, as the fake llama-server
// streams it.
std::string plan_delta(std::string_view tool, std::string_view input) {
  std::string delta;
  json::JsonWriter(delta).string(R"({"schemaVersion":1,"tool":{"name":")" + std::string(tool) +
                                 R"(","input":)" + std::string(input) + "}}");
  return delta;
}

class TalkPlanTest : public legacy_node_testing::LegacyNodeTest {
 protected:
  void SetUp() override {
    LegacyNodeTest::SetUp();
    auto opened = store::testing::open_new_store((temp_.path() / "worker.sqlite3").string());
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
    ASSERT_TRUE(lane_.lane.set_bundle_dir(bundle_.folder()));
    brain_ = std::make_shared<const brain_lane::BrainLaneState>(lane_.lane);
    open();
  }

  // Opens the node over the store file of its folder, as the daemon does;
  // the jobs then run on a handle of that store.
  void open_over_store() {
    node_.reset();
    auto locked = node_runtime::instance::lock_file::try_lock(temp_.path());
    ASSERT_TRUE(locked);
    auto* owner = std::get_if<node_runtime::InstanceOwner>(&*locked);
    ASSERT_NE(owner, nullptr);
    auto owned = host_runtime::initialize_owned(std::move(*owner));
    ASSERT_TRUE(owned);
    store_.emplace(owned->store);
    // The node's clock is this machine's, as the saved conversation's.
    node_ = legacy_node_testing::assemble_over_test_workers(temp_.path(), {}, jobs_, results_,
                                                            chunks_, *std::move(owned));
    opening_ = poll();
  }

  // Runs the job the node sent to the scene host's worker and hands its
  // result back.
  void run_on_worker() {
    auto job = jobs_->try_recv();
    ASSERT_TRUE(job);
    kova::node_host::legacy_node_testing::run_place_job(*job, *results_, *store_, temp_.path(),
                                                        brain_);
  }

  // Types `text` and runs the job it starts; the screen shown.
  std::optional<wire::NodeView> typed(std::string text) {
    EXPECT_TRUE(node_->send(
        wire::Request{wire::Request::Say{.text = std::move(text), .origin = wire::Origin::Typed}}));
    run_on_worker();
    return shown();
  }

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

  // The note of `title` written, or changed, in the store: its projection.
  km::NoteProjection note(std::string_view title, std::string_view body) {
    const auto written = ws::read_context_source(
        *store_, ws::source::NewNote{
                     .intent = km::Intent{km::CreateNoteIntent{
                         contracts::Uuid::new_v4(), *km::NoteTitle::try_new(std::string(title)),
                         *km::MemoryText::try_new(std::string(body))}}});
    const auto& made = std::get<ws::answer::Note>(written);
    EXPECT_TRUE(made.mutation && made.mutation->note);
    return *made.mutation->note;
  }

  // The conversation a node opened after continues: one exchange about the
  // note `selected`.
  void select(const km::NoteProjection& selected) {
    brain_lane::ConversationContext carried;
    ASSERT_TRUE(carried.history.remember("покажи заметку", "Вот заметка."));
    carried.selected_material = brain_lane::SelectedNoteRef{selected.note_id, selected.version};
    const auto record = carried.history_json();
    ASSERT_TRUE(record);
    const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    ASSERT_TRUE(store_->with_connection([&](sql::Connection& db) {
      return conversation_storage::save(db, "active", *record, now_ms);
    }));
  }

  std::optional<km::NoteProjection> stored(const contracts::Uuid& id) {
    auto read = store_->knowledge_note(id);
    EXPECT_TRUE(read.has_value());
    return read ? *read : std::nullopt;
  }

  lane_test_support::BrainBundle bundle_;
  lane_test_support::Lane lane_{bundle_.data()};
  std::optional<store::SqliteStore> store_;
  std::shared_ptr<const brain_lane::BrainLaneState> brain_;
};

TEST_F(TalkPlanTest, ANoteTheBrainPlansIsWrittenOnlyOnTheUsersWord) {
  struct Case {
    const char* name;
    bool selected;     // the conversation has the note selected
    const char* tool;  // the brain's plan
    const char* input;
    const char* line;  // what the offer asks
  };
  const Case cases[] = {
      {"a new note", false, "create_note", R"({"title":"Поход","body":"Взять палатку"})",
       "Записать такую заметку?"},
      {"the selected note changed", true, "update_selected_note",
       R"({"title":"Отпуск","body":"Взять палатку и спальник"})", "Изменить заметку так?"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The conversation is continued from the node's store when it opens.
    if (test.selected) {
      ASSERT_NO_FATAL_FAILURE(open_over_store());
    }
    const km::NoteProjection existing = note("Отпуск", "Взять палатку");
    if (test.selected) {
      ASSERT_NO_FATAL_FAILURE(select(existing));
      // A fresh node, which continues the saved conversation.
      ASSERT_NO_FATAL_FAILURE(open_over_store());
    } else {
      open();
    }
    bundle_.set_deltas({plan_delta(test.tool, test.input)});
    const auto offer = typed("исправь опечатку в заметке");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(offer->line.text, test.line);
    if (test.selected) {
      EXPECT_NE(bundle_.last_body().find("Взять палатку"), std::string::npos)
          << "the selected note goes to the model";
    }
    // Nothing is written before "Сохранить".
    EXPECT_EQ(stored(existing.note_id)->version, existing.version);
    const auto saved = press(*offer, "Сохранить");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->line.text, "Заметка сохранена.");
    EXPECT_EQ(saved->line.mark, wire::Mark::Done);
    const auto after = stored(existing.note_id);
    ASSERT_TRUE(after);
    if (test.selected) {
      EXPECT_EQ(after->version, existing.version + 1);
      EXPECT_EQ(after->body.str(), "Взять палатку и спальник");
    } else {
      EXPECT_EQ(after->version, existing.version);
      const auto page = store_->knowledge_memory_page(100, std::nullopt);
      ASSERT_TRUE(page);
      const auto& notes = page->projection.notes();
      EXPECT_TRUE(std::ranges::any_of(notes, [](const km::NoteProjection& written) {
        return written.title.str() == "Поход" && written.body.str() == "Взять палатку";
      }));
    }
  }
}

TEST_F(TalkPlanTest, TheBrainsQuestionIsAskedAndTheAnswerPlannedWithTheRequest) {
  bundle_.set_deltas({plan_delta("ask", R"({"answer":"Как назвать заметку?"})")});
  const auto asked = typed("сохрани мысль про отпуск");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->line.text, "Как назвать заметку?");
  EXPECT_TRUE(asked->actions.empty());

  bundle_.set_deltas({plan_delta("create_note", R"({"title":"Отпуск","body":"Море"})")});
  const auto offer = typed("назови Отпуск");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->line.text, "Записать такую заметку?");
  EXPECT_EQ(offer->name, "Отпуск");
  EXPECT_NE(bundle_.last_body().find("сохрани мысль про отпуск"), std::string::npos)
      << "the request the answer clarifies goes with it";
}

TEST_F(TalkPlanTest, TheBrainsCommandIsCarriedOutAsATypedOne) {
  struct Case {
    const char* name;
    const char* text;
    bool classified;  // the persona classifier is asked first
  };
  const Case cases[] = {
      {"an action the brain plans in context", "сохрани мне дело купить хлеб", false},
      {"a request the classifier took for one", "мне бы не прозевать покупку хлеба", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh model server for each case: its requests count from one.
    lane_test_support::BrainBundle bundle;
    lane_test_support::Lane lane{bundle.data()};
    ASSERT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
    brain_ = std::make_shared<const brain_lane::BrainLaneState>(lane.lane);
    open();
    const std::string plan = plan_delta("create_task", R"({"title":"Купить хлеб","due":null})");
    if (test.classified) {
      std::string verdict;
      json::JsonWriter(verdict).string(R"({"class":"attempt_command"})");
      bundle.set_deltas_of_request(1, {verdict});
    }
    bundle.set_deltas({plan});
    ASSERT_TRUE(node_->send(
        wire::Request{wire::Request::Say{.text = test.text, .origin = wire::Origin::Typed}}));
    // The conversation's jobs, then the task's own place creates the task
    // as it does a typed «создай задачу».
    std::optional<wire::NodeView> created;
    for (int job = 0; job < 4 && !created; ++job) {
      ASSERT_NO_FATAL_FAILURE(run_on_worker());
      created = shown();
    }
    ASSERT_TRUE(created);
    EXPECT_EQ(created->line, (wire::Line{.text = "Записал.", .mark = wire::Mark::Done}));
    ASSERT_TRUE(created->receipt);
    EXPECT_EQ(created->receipt->operation, "Задача создана");
    EXPECT_EQ(created->receipt->title, "Купить хлеб");
  }
}

TEST_F(TalkPlanTest, ACommandTheBrainCannotHaveCarriedOutHereGetsItsLine) {
  bundle_.set_deltas({plan_delta("unsupported", R"({"feature":"telegram_send"})")});
  const auto answered = typed("отправь Ивану в телеграм привет");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->kind, wire::NodeView::Kind::Answer);
  EXPECT_TRUE(answered->line.text.starts_with("Пока не умею: ")) << answered->line.text;
  EXPECT_FALSE(jobs_->try_recv()) << "nothing is started for it";
}

}  // namespace talk_plan_test
}  // namespace kova::node_host
