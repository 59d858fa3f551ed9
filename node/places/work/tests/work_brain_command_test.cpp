// A command the brain proposed for a work step is shown for the user's
// decision and, once accepted, carried out as its intent on a real store:
// once, with the receipt of what it did.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "kova/brain/brain_settings.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/place_work/brain_command.h"
#include "kova/place_work/place.h"
#include "kova/store/knowledge_memory.h"
#include "kova/store/testing/new_store.h"
#include "kova/task_storage/current_tasks.h"
#include "legacy_node_test_support.h"
#include "place_job_support.h"

namespace kova::node_host {
namespace work_brain_command_test {

namespace c = kova::contracts;
namespace w = kova::contracts::work;
namespace bc = kova::place_work::brain_command;

// Builds the same work on each call. Byte 6 = 0x40 sets the UUID version nibble to 4 and byte 8 =
// 0x80 sets the RFC variant bits, so the hand-made id has the layout of a random v4 id while
// staying fixed, with 05 as its last byte.
w::Work brain_command_work() {
  c::Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = 5;
  return w::Work{c::WorkId{c::Uuid(bytes)},
                 1,
                 w::Goal{*w::WorkText::try_new("Переехать"), std::nullopt, {}, {}},
                 w::WorkState::Active,
                 {},
                 {},
                 false};
}

// The result of try_new is dereferenced unchecked, so callers must pass a title that TaskTitle
// accepts.
core::PlannedCommand brain_create_task(std::string_view title) {
  return core::PlannedCommand{core::PlannedCommand::CreateTask{
      std::nullopt, *c::day::TaskTitle::try_new(std::string(title))}};
}

// Counts exact title matches, so a task stored twice shows up as 2 rather than merely as present.
// A failed read returns 0 but also records a test failure, so a caller expecting 0 can't pass on a
// store that could not be read.
std::size_t brain_command_task_count(const store::SqliteStore& store, std::string_view title) {
  auto tasks = task_storage::current_task_projections(store);
  EXPECT_TRUE(tasks.has_value());
  if (!tasks) return 0;
  std::size_t count = 0;
  for (const auto& task : *tasks) count += task.title.str() == title ? 1 : 0;
  return count;
}

class WorkBrainCommand : public legacy_node_testing::LegacyNodeTest {
 protected:
  // The fatal assertion matters: when SetUp fails fatally, GoogleTest skips the test body, which
  // is why the tests dereference store_ without checking it.
  void SetUp() override {
    LegacyNodeTest::SetUp();
    auto opened = store::testing::open_new_store((temp_.path() / "worker.sqlite3").string());
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
  }

  // Runs the job in the calling test against store_, the same store the tests count tasks in, so
  // its effects can be checked as soon as this returns.
  void run_brain_job(const SceneJob& job) {
    kova::node_host::legacy_node_testing::run_place_job(job, *results_, *store_, temp_.path());
  }

  // Empty until SetUp opens the database.
  std::optional<store::SqliteStore> store_;
};

TEST_F(WorkBrainCommand, ANewTaskIsDispatchedOnceWhateverTimesItIsCarriedOut) {
  const core::LocalNow now{host_effects::canonical_host_now(), 0};
  // Only a new task is carried out from the work screens.
  EXPECT_FALSE(bc::of(core::PlannedCommand{core::PlannedCommand::Reply{}}, c::Uuid::new_v4(), now));

  // The intent id is fixed here, when the command is built, not at each carry_out. Both calls
  // below therefore present the same intent.
  const auto command = bc::of(brain_create_task("Заказать грузчиков"), c::Uuid::new_v4(), now);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->subject, "Заказать грузчиков");
  const auto first = bc::carry_out(*store_, *command);
  ASSERT_TRUE(first.has_value());
  const auto again = bc::carry_out(*store_, *command);
  ASSERT_TRUE(again.has_value());
  // Equal operation ids show that the second call answered with the first operation; the count of
  // 1 shows that no second task was written.
  EXPECT_EQ(again->operation_id(), first->operation_id());
  EXPECT_EQ(brain_command_task_count(*store_, "Заказать грузчиков"), 1U);

  const bc::CarriedOut done = bc::outcome_of(*command, first);
  EXPECT_EQ(done.line, (wire::Line{std::string(bc::kDoneLine), wire::Mark::Done}));
  ASSERT_TRUE(done.receipt);
  EXPECT_EQ(done.receipt->operation, "Задача создана");
  EXPECT_EQ(done.receipt->title, "Заказать грузчиков");
  // A note and a memory episode go the same road, each stored once.
  namespace km = c::knowledge_memory;
  const auto note =
      bc::of(core::PlannedCommand{core::PlannedCommand::CreateNote{
                 *km::NoteTitle::try_new("Адреса"), *km::MemoryText::try_new("Новый дом")}},
             c::Uuid::new_v4(), now);
  // The text has two lines, and the subject is expected to hold just the part before the line
  // break.
  const auto episode = bc::of(core::PlannedCommand{core::PlannedCommand::RememberEpisode{
                                  *km::MemoryText::try_new("Ключи у соседа\nвторая")}},
                              c::Uuid::new_v4(), now);
  ASSERT_TRUE(note && episode);
  EXPECT_EQ(episode->subject, "Ключи у соседа");
  // The pointers refer into the two optionals, which the assertion above has shown to be filled
  // and which outlive the loop.
  for (const bc::BrainCommand* made : {&*note, &*episode}) {
    const auto once = bc::carry_out(*store_, *made);
    ASSERT_TRUE(once.has_value()) << made->receipt_operation;
    EXPECT_TRUE(bc::outcome_of(*made, once).receipt) << made->receipt_operation;
    const auto twice = bc::carry_out(*store_, *made);
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->operation_id(), once->operation_id());
  }
  // The note's id is a v5 UUID, computed from the intent id and the name "note", so the test can
  // work it out again without being told it. The episode below is found likewise under "episode".
  // The assertion checks two levels: that the read succeeded, then that it found a record.
  const auto stored_note = store_->knowledge_note(c::Uuid::new_v5(note->intent_id, "note"));
  ASSERT_TRUE(stored_note && *stored_note);
  EXPECT_EQ((*stored_note)->title.str(), "Адреса");
  const auto stored_episode =
      store_->memory_episode(c::Uuid::new_v5(episode->intent_id, "episode"));
  ASSERT_TRUE(stored_episode && *stored_episode);

  // A refused dispatch did nothing; a status that went missing is unknown.
  EXPECT_EQ(bc::outcome_of(*command, std::unexpected(DispatchFailure{3, false})).line.mark,
            wire::Mark::Failed);
  EXPECT_EQ(bc::outcome_of(*command, std::unexpected(DispatchFailure{20, true})).line.mark,
            wire::Mark::Unknown);
}

TEST_F(WorkBrainCommand, AcceptingTheProposedCommandCarriesItOutWithItsReceipt) {
  open();
  // The cast yields null if the place is absent or of another type, so one assertion covers both.
  auto* place = dynamic_cast<place_work::WorkPlace*>(node_->find_place(place_work::kPlaceName));
  ASSERT_NE(place, nullptr);
  const w::Work work = brain_command_work();
  ASSERT_TRUE(place->show_step_outcome({work_lane::BrainAction{
      work, core::ContextualProposal{brain_create_task("Собрать коробки")}}}));
  const auto proposed = shown();
  ASSERT_TRUE(proposed);
  EXPECT_EQ(proposed->kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(proposed->body, (types::Body{std::string("Собрать коробки")}));
  ASSERT_FALSE(proposed->actions.empty());
  EXPECT_EQ(proposed->actions.front().verb, "Принять");
  // Nothing runs before the user accepts.
  EXPECT_FALSE(jobs_->try_recv());
  EXPECT_EQ(brain_command_task_count(*store_, "Собрать коробки"), 0U);

  // An acceptance of another proposal is stale.
  EXPECT_EQ(node_->dispatch_session_action(session::action::PlaceStep::of(
                place_work::kPlaceName, place_work::CarryOutBrainStep{c::Uuid::new_v4()})),
            std::unexpected(wire::Refusal::Stale));
  // The action is taken from the offers by the id of the button shown, as a press would do, and
  // kept in a local so that the same acceptance can be sent again at the end.
  auto accept = node_->screen_offers().take(proposed->actions.front().id.value());
  ASSERT_TRUE(accept);
  ASSERT_TRUE(node_->dispatch_session_action(*accept));
  // Accepting only queues the job. The test takes it off the queue and runs it itself, so the
  // result can't appear before run_brain_job.
  auto job = jobs_->try_recv();
  ASSERT_TRUE(job);
  // A fatal assertion inside a helper returns only from that helper; this wrapper stops the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(run_brain_job(*job));
  // The view is read afresh, because proposed still holds what was shown before the job ran.
  const auto done = shown();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->line, (wire::Line{std::string(bc::kDoneLine), wire::Mark::Done}));
  ASSERT_TRUE(done->receipt);
  EXPECT_EQ(done->receipt->tone, wire::Tone::Created);
  EXPECT_EQ(done->receipt->operation, "Задача создана");
  EXPECT_EQ(done->receipt->title, "Собрать коробки");
  EXPECT_EQ(brain_command_task_count(*store_, "Собрать коробки"), 1U);
  // Carried out, the proposal is gone: pressing it again is stale.
  EXPECT_EQ(node_->dispatch_session_action(*accept), std::unexpected(wire::Refusal::Stale));
}

}  // namespace work_brain_command_test
}  // namespace kova::node_host
