// The pet's rules: when the plate opens, which turn it tells of, which
// screens hand over to the main window, and the 8-s hold of a fresh line
// on a virtual clock.
#include "kova/views/pet.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kova::views {
namespace pet_test {

using surface_session::Presence;

// Each row after the first sets a single field, so each reason has to open the plate without help
// from another. The first row also fixes the defaults: a PlateInputs left alone must count as
// live.
TEST(PetPlate, OpensWhileAnyReasonHoldsOrTheNodeIsNotLive) {
  struct Case {
    const char* name;
    PlateInputs in;
    bool open;
  };
  const Case cases[] = {
      {"nothing: only the orb", {}, false},
      {"typing", {.typing = true}, true},
      {"a recent line", {.recent = true}, true},
      {"working", {.working = true}, true},
      {"streaming", {.streaming = true}, true},
      {"listening", {.listening = true}, true},
      {"speaking (a viseme)", {.speaking = true}, true},
      {"actions offered", {.actions = true}, true},
      {"starting", {.presence = Presence::Starting}, true},
      {"reconnecting", {.presence = Presence::Reconnecting}, true},
      {"away", {.presence = Presence::CannotStart}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pet_plate(c.in), c.open);
  }
}

// The text and the receipt are the same for each entry, which leaves the id, the working flag and
// the place in the feed as the only grounds for a choice.
surface_session::FeedTurn entry(std::uint64_t id, bool working) {
  surface_session::FeedTurn turn;
  turn.id = id;
  turn.working = working;
  turn.said = "привет";
  turn.receipt = wire::Receipt{.operation = "Создал задачу", .title = "Купить хлеб"};
  return turn;
}

TEST(PetTurn, OnlyTheLastEntryAndOnlyWhenCurrentOrWorking) {
  struct Case {
    const char* name;
    std::vector<surface_session::FeedTurn> feed;
    std::uint64_t turn;
    std::optional<std::uint64_t> shown;  // the id of the entry told of
  };
  // With entries 2 and 3 and the current turn 2, entry 2 would fit but is not last, and entry 3 is
  // neither current nor working, so nothing is told. A working entry 3 is told of during turn 2
  // although the ids differ.
  const Case cases[] = {
      {"empty feed", {}, 0, std::nullopt},
      {"a finished entry of an earlier turn", {entry(1, false)}, 2, std::nullopt},
      {"a finished entry of this turn", {entry(1, false), entry(2, false)}, 2, 2},
      {"a working entry of another turn", {entry(3, true)}, 2, 3},
      {"an earlier entry of this turn is not looked at", {entry(2, false), entry(3, false)}, 2,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is a pointer, null when there is nothing to tell. It becomes an optional id so
    // that null compares equal to nullopt.
    const surface_session::FeedTurn* found = pet_turn(c.feed, c.turn);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.shown);
  }
}

TEST(PetHandOver, DecisionAndSetupScreensOrTheScreenSize) {
  using Kind = wire::NodeView::Kind;
  const auto view = [](Kind kind) {
    wire::NodeView v;
    v.kind = kind;
    return std::optional(v);
  };
  // Decision and Setup hand over below the screen size, so the kind alone is enough. List does so
  // only at Size::Screen, and that size is enough even with no view at all.
  EXPECT_TRUE(hands_over(view(Kind::Decision), wire::Size::Rest));
  EXPECT_TRUE(hands_over(view(Kind::Setup), wire::Size::Reply));
  EXPECT_FALSE(hands_over(view(Kind::Answer), wire::Size::Reply));
  EXPECT_FALSE(hands_over(view(Kind::List), wire::Size::Rest));
  EXPECT_TRUE(hands_over(view(Kind::List), wire::Size::Screen));
  EXPECT_FALSE(hands_over(std::nullopt, wire::Size::Rest));
  EXPECT_TRUE(hands_over(std::nullopt, wire::Size::Screen));
}

// Tasks run when the test moves the clock past them.
class VirtualClock final : public surface_session::Scheduler {
 public:
  // The due time is stored as an absolute moment, so later moves of the clock do not shift it. Ids
  // start at 1 and are not reused.
  TaskId after(std::chrono::nanoseconds delay, Task task) override {
    tasks_[++next_] = {now_ + delay, std::move(task)};
    return next_;
  }
  // Erasing an id that is not in the map does nothing, so a task that has already run may still be
  // cancelled.
  void cancel(TaskId id) override { tasks_.erase(id); }
  // The task is queued with no delay, not run here; it waits for the next advance, even one of
  // zero.
  void post(Task task) override { after({}, std::move(task)); }
  [[nodiscard]] std::chrono::nanoseconds now() const override { return now_; }
  [[nodiscard]] std::chrono::system_clock::time_point wall_now() const override { return {}; }

  void advance(std::chrono::nanoseconds by) {
    const auto until = now_ + by;
    // The search starts afresh each round because a task may add or cancel others while it runs.
    for (;;) {
      auto due = tasks_.end();
      for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        // A task due exactly at the end of the move still runs. The strict "<" keeps the first of
        // two equal times, and the map goes by id, so ties run in the order they were scheduled.
        if (it->second.first <= until && (due == tasks_.end() || it->second.first < due->second.first)) {
          due = it;
        }
      }
      if (due == tasks_.end()) break;
      // The clock stands at the task's own time while it runs. In an advance of 8 s, a task due at
      // 3 s that asks for 2 s more gets its turn at 5 s, within the same call.
      now_ = due->second.first;
      // Taken out and erased before the call, since the task may change the map itself and must no
      // longer count as pending.
      Task task = std::move(due->second.second);
      tasks_.erase(due);
      task();
    }
    now_ = until;
  }
  [[nodiscard]] std::size_t pending() const { return tasks_.size(); }

 private:
  std::chrono::nanoseconds now_{};
  TaskId next_ = 0;
  std::map<TaskId, std::pair<std::chrono::nanoseconds, Task>> tasks_;
};

TEST(PetRecentLine, HoldsEightSecondsAfterTheLastLineAndEndsOnAnEmptyOne) {
  using namespace std::chrono_literals;
  // Declared outside the block so that it outlives the RecentLine using it and can be asked for
  // leftover timers afterwards.
  VirtualClock clock;
  int changes = 0;
  {
    RecentLine recent(clock, [&](bool) { ++changes; });
    // Three lines 3 s apart hold it until 8 s after the last.
    recent.line(wire::Line{"Раз"});
    clock.advance(3s);
    recent.line(wire::Line{"Два"});
    clock.advance(3s);
    recent.line(wire::Line{"Три"});
    // The lines came at 0, 3 and 6 s, so the hold ends at 14 s and the clock now reads 13.999 s. A
    // timer left over from the first or second line would have ended it at 8 or 11 s.
    clock.advance(8s - 1ms);
    EXPECT_TRUE(recent.recent());
    clock.advance(1ms);
    EXPECT_FALSE(recent.recent());
    // One change when the first line came and one at the end; the lines in between only renew the
    // hold and are not reported.
    EXPECT_EQ(changes, 2);

    // An empty line ends it at once and leaves no timer behind.
    recent.line(wire::Line{"Четыре"});
    EXPECT_TRUE(recent.recent());
    recent.line(wire::Line{});
    EXPECT_FALSE(recent.recent());
    EXPECT_EQ(clock.pending(), 0u);

    recent.line(wire::Line{"Пять"});
    // A line is left held on purpose, so that the end of the block tests the destructor with a
    // timer still running.
    EXPECT_EQ(clock.pending(), 1u);
  }
  // Gone with its timer.
  EXPECT_EQ(clock.pending(), 0u);
}

}  // namespace pet_test
}  // namespace kova::views
