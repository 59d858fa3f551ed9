// "Stop" through the node with every place installed: a calendar write
// waiting for its decision is declined, and the places whose turn comes
// after the calendar's are still asked, a work run under way or not.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kova/node_calendar/local_calendar.h"
#include "kova/node_host/legacy_node.h"
#include "kova/place_calendar/calendar_actions.h"
#include "kova/wire/request.h"
#include "node_screens_test_support.h"

namespace kova::node_host {
namespace stop_places_test {

using Kind = place_calendar::CalendarAction::Kind;
using Show = wire::Event::Show;

class StopPlaces : public testing::NodeScreensTest {
 protected:
  // A new event in the local calendar, checked and waiting for its decision.
  void calendar_write_awaiting(const std::string& title) {
    ASSERT_TRUE(node_->dispatch_session_action(place_calendar::calendar_action(Kind::Close)));
    (void)settle();
    ASSERT_TRUE(node_->dispatch_session_action(place_calendar::calendar_action(Kind::Add)));
    const std::optional<Show> form = settle();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->view.body);
    const auto* fields = std::get_if<std::vector<types::Field>>(&form->view.body->v);
    ASSERT_NE(fields, nullptr);
    ASSERT_FALSE(fields->empty());
    ASSERT_TRUE(fill(fields->front().id.value(), title));
    const Show decision = act(*form, "Проверить");
    ASSERT_EQ(decision.view.line.text, "Записать в календарь?");
  }

  [[nodiscard]] std::size_t events_in_calendar() const {
    auto calendar = local_calendar::read(*node_->host().store());
    return calendar ? calendar->events.size() : 0U;
  }
};

TEST_F(StopPlaces, AStopDeclinesTheCalendarsDecisionAndStillCancelsTheFileMoveAfterIt) {
  struct Case {
    const char* name;
    bool file_move_draft;
    // The calendar reads its snapshot when the stop comes, instead of
    // waiting for a decision.
    bool reading;
    // A read of the works waits on the worker behind a held job.
    bool work_run;
    std::size_t pending;             // jobs running once the stop is handled
    std::vector<std::string> lines;  // shown after the stop, in order
  };
  const Case cases[] = {
      {"the calendar alone", false, false, false, 1, {"Остановился"}},
      {"with a file move drafted", true, false, false, 1, {"Отменил перемещение.", "Остановился"}},
      // The work run, not started, is withdrawn and forgotten (the held job
      // stays pending), and the stop goes on to the calendar and the move,
      // whose lines answer instead of the node's.
      {"with a work run and a file move drafted",
       true,
       false,
       true,
       2,
       {"Отменил перемещение.", "Остановился"}},
      // The screen's actions go with the stop and the reading is asked for
      // again: both readings bring the list back.
      {"the calendar reading",
       false,
       true,
       false,
       2,
       {"Событий в этом периоде нет", "Событий в этом периоде нет"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reading) {
      ASSERT_TRUE(node_->dispatch_session_action(place_calendar::calendar_action(Kind::Close)));
      ASSERT_TRUE(settle());
      ASSERT_NE(node_->offers().size(), 0U) << "the list offers its actions";
      ASSERT_TRUE(node_->dispatch_session_action(place_calendar::calendar_action(Kind::Close)));
    } else {
      ASSERT_NO_FATAL_FAILURE(calendar_write_awaiting("Встреча " + std::to_string(++n)));
    }
    if (c.file_move_draft) {
      ASSERT_TRUE(node_->send(wire::Request{wire::Request::FileMove{}}));
      (void)settle();
    }
    testing::JobLatch latch;
    if (c.work_run) {
      ASSERT_TRUE(node_->start_job(JobKind::History, Worker::Host,
                                   place_job(
                                       [waiter = latch.waiter()](PlaceWork&) {
                                         waiter.wait();
                                         return true;
                                       },
                                       [](bool) {})));
      ASSERT_TRUE(node_->dispatch_session_action(
          session::action::Work{session::WorkAction{session::work_action::ListWorks{}}}));
    }
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
    EXPECT_EQ(node_->pending_jobs(), c.pending);
    latch.open();
    if (c.reading) {
      EXPECT_EQ(node_->offers().size(), 0U) << "no action is left live";
    }
    std::vector<std::string> lines;
    for (const Show& show : shows_until_settled()) {
      if (!show.view.line.text.empty()) lines.push_back(show.view.line.text);
    }
    // A reading asked again is the reader's, not a pending job: its answer
    // may come after the node settled.
    for (int i = 0; i < 2000 && lines.size() < c.lines.size(); ++i) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (const wire::Event& event : events) {
        const auto* show = std::get_if<Show>(&event.v);
        if (show != nullptr && !show->view.line.text.empty()) lines.push_back(show->view.line.text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(events_in_calendar(), 0U);
  }
}

}  // namespace stop_places_test
}  // namespace kova::node_host
