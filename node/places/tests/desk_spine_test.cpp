// The desk's spine with the lists, computer and VPN places: the bound of
// sixteen pending jobs, results of jobs the node gave up, two results in
// one poll, the unknown outcomes and the jobs "stop" withdraws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kova/local_domains/notes.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/pending_key_gate.h"
#include "kova/place_computer/place.h"
#include "kova/place_lists/place.h"
#include "kova/place_vpn/place.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace desk_spine_test {

namespace km = contracts::knowledge_memory;
namespace lists = place_lists::list_steps;
namespace computer = place_computer::computer_steps;
using place_computer::computer_step;
using place_lists::list_step;

class DeskSpineTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    NodeScreensTest::SetUp();
    auto* place =
        dynamic_cast<place_computer::ComputerPlace*>(node_->find_place(place_computer::kPlaceName));
    ASSERT_NE(place, nullptr);
    place->use_machine(place_computer::MachineService{
        .read =
            [reads = reads_] {
              reads->fetch_add(1);
              return place_computer::MachineService::Reading{.reading = {}, .brightness = false};
            },
        .applications = {},
        .adapter = nullptr});
  }
  void TearDown() override {
    latch_.open();
    (void)settle();
  }

  // A job of "kova-scene-host" of `kind` that waits for the latch; `ran`
  // and `finished` count its run and its finish.
  Answer start_waiting(JobKind kind, std::shared_ptr<std::atomic<int>> ran = {},
                       std::shared_ptr<std::atomic<int>> finished = {}) {
    return node_->start_job(kind, Worker::Host,
                            place_job(
                                [wait = latch_.waiter(), ran](PlaceWork&) {
                                  if (ran) ran->fetch_add(1);
                                  wait.wait();
                                  return 0;
                                },
                                [finished](int) {
                                  if (finished) finished->fetch_add(1);
                                }));
  }

  std::shared_ptr<std::atomic<int>> reads_ = std::make_shared<std::atomic<int>>(0);
  JobLatch latch_;
};

TEST_F(DeskSpineTest, SixteenPendingJobsMakeEveryDeskSubmitBusyAndStoreNothing) {
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(start_waiting(JobKind::Projects));
  ASSERT_EQ(node_->pending_jobs(), 16U);

  session::Offers offers;
  const auto review = place_lists::list_name_review_screen(
      {.name = "покупки", .id = contracts::Uuid::new_v4()}, offers);
  ASSERT_TRUE(review);
  const session::SessionAction save = *offers.take(review->actions[0].id.value());
  const contracts::Timestamp soon = node_->now().utc;
  const auto reminder = place_lists::reminder_request(
      {.item = "хлеб",
       .draft = {.time = "01.06.2030 10:00", .repeat = "", .id = contracts::Uuid::new_v4()}},
      soon);
  ASSERT_TRUE(reminder);
  struct Case {
    std::string name;
    session::SessionAction action;
  };
  const std::vector<Case> cases{
      {"the lists", list_step(lists::OpenLists{})},
      {"a list's save", save},
      {"a reminder", list_step(lists::SetReminder{.request = *reminder})},
      {"the computer", computer_step(computer::ReadComputer{})},
      {"the mute", computer_step(computer::SetMute{.on = true})},
      {"the lock", computer_step(computer::ControlSession{})},
      {"a focus", computer_step(computer::StartFocus{.prior_on = false, .minutes = 25})},
  };
  const std::uint64_t presented = node_->presented();
  for (const Case& c : cases) {
    EXPECT_EQ(node_->dispatch_session_action(c.action),
              Answer(std::unexpected(wire::Refusal::Busy)))
        << c.name;
  }
  // A VPN check reads whatever its submission answers; a switch needs a
  // state read first.
  EXPECT_TRUE(node_->dispatch_session_action(place_vpn::vpn_step(place_vpn::VpnStep::Arg::Check)));
  EXPECT_EQ(node_->dispatch_session_action(place_vpn::vpn_step(place_vpn::VpnStep::Arg::Confirm)),
            Answer(std::unexpected(wire::Refusal::Stale)));
  EXPECT_EQ(node_->pending_jobs(), 16U);
  EXPECT_EQ(node_->presented(), presented);

  latch_.open();
  (void)settle();
  EXPECT_EQ(node_->pending_jobs(), 0U);
  EXPECT_EQ(reads_->load(), 0);
  const auto store = node_->host().store();
  EXPECT_TRUE(local_domains::Notes(*store).read({}).value().notes.empty());
  EXPECT_TRUE(read_tasks(*store).value().empty());
  // With room again the same submit is taken.
  EXPECT_TRUE(node_->dispatch_session_action(list_step(lists::OpenLists{})));
  EXPECT_EQ(settled().view.line.text, "Списков пока нет.");
}

TEST_F(DeskSpineTest, StopWithdrawsTheAnswersSoAWaitingOneNeverRunsAndARunningOneShowsNothing) {
  auto blocker_ran = std::make_shared<std::atomic<int>>(0);
  auto running = std::make_shared<std::atomic<int>>(0);
  auto running_finished = std::make_shared<std::atomic<int>>(0);
  auto waiting = std::make_shared<std::atomic<int>>(0);
  auto waiting_finished = std::make_shared<std::atomic<int>>(0);
  // An answer that runs, and one waiting behind it on the same worker.
  ASSERT_TRUE(start_waiting(JobKind::Answer, running, running_finished));
  ASSERT_TRUE(start_waiting(JobKind::Answer, waiting, waiting_finished));
  ASSERT_TRUE(start_waiting(JobKind::Projects, blocker_ran));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (running->load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(running->load(), 1);
  ASSERT_TRUE(node_->host().gate().armed());

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  EXPECT_TRUE(node_->host().gate().cancel_requested());
  EXPECT_EQ(node_->pending_jobs(), 1U);  // the other job goes on
  std::vector<wire::Event> events;
  node_->poll(events);
  const Show* stopped = nullptr;
  for (const wire::Event& event : events) {
    if (const auto* show = std::get_if<Show>(&event.v)) stopped = show;
  }
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->view.line.text, "Остановился.");
  const std::uint64_t presented = node_->presented();

  latch_.open();
  (void)settle();
  EXPECT_EQ(blocker_ran->load(), 1);
  EXPECT_EQ(waiting->load(), 0);  // withdrawn before it ran: never run
  EXPECT_EQ(running_finished->load(), 0);
  EXPECT_EQ(waiting_finished->load(), 0);
  EXPECT_EQ(node_->presented(), presented);
  EXPECT_FALSE(node_->host().gate().armed());
  EXPECT_FALSE(node_->host().gate().cancel_requested());
}

TEST_F(DeskSpineTest, TwoResultsInOnePollAreBothShownAndTheLaterWins) {
  ASSERT_TRUE(node_->dispatch_session_action(list_step(lists::OpenLists{})));
  ASSERT_TRUE(node_->dispatch_session_action(computer_step(computer::ReadComputer{})));
  // Both replies are in before the node looks: the reader runs its jobs in
  // turn and hands each reply over as it ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reads_->load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<wire::Event> events;
  node_->poll(events);
  std::vector<std::string> names;
  for (const wire::Event& event : events) {
    if (const auto* show = std::get_if<Show>(&event.v))
      names.push_back(show->view.name.value_or(""));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Списки", "Компьютер"}));
  EXPECT_EQ(node_->pending_jobs(), 0U);
}

TEST(DeskUnknownOutcomes, OfferOnlyToCheckAgain) {
  session::Offers offers;
  const km::NoteProjection list{.note_id = contracts::Uuid::new_v4(),
                                .version = 2,
                                .title = *km::NoteTitle::try_new("Список: покупки"),
                                .body = *km::MemoryText::try_new("- [ ] молоко"),
                                .created_at = {},
                                .updated_at = {},
                                .removed_at = std::nullopt};
  const auto toggle = *place_lists::item_toggle_save(list, 0);
  const auto reminder = *place_lists::reminder_request(
      {.item = "молоко", .draft = {.time = "01.06.2030 10:00", .repeat = "", .id = {}}},
      *contracts::Timestamp::from_unix_millis(0));
  std::vector<wire::NodeView> views;
  views.push_back(std::get<wire::NodeView>(
      place_lists::list_save_outcome(offers, toggle, place_lists::ListOutcome::Unknown)));
  views.push_back(
      place_lists::reminder_outcome(offers, reminder, place_lists::ListOutcome::Unknown));
  views.push_back(place_computer::computer_outcome_view(
      place_computer::ComputerOutcome::Unknown, "Громкость выставил.", "Не получилось.",
      place_computer::ComputerAction{computer::SetMute{.on = true}}, offers));
  views.push_back(place_vpn::vpn_unknown_screen(offers));
  for (const wire::NodeView& view : views) {
    EXPECT_EQ(view.line.mark, wire::Mark::Unknown) << view.line.text;
    EXPECT_EQ(action_verbs(view), (std::vector<std::string>{"Проверить"})) << view.line.text;
  }
}

}  // namespace desk_spine_test
}  // namespace kova::node_host::testing
