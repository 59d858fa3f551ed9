// The runtime supervisor over a scripted runtime.
#include "kova/models/supervisor.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace supervisor_test {

namespace m = kova::models;
using Event = m::SupervisorEvent<std::string>;
using m::SupervisorFailure;

// What the runtime will answer and how often it was called. It is kept apart from the runtime
// because the supervisor takes ownership of that; the test can still read the counters afterwards.
struct Script {
  std::uint8_t start = m::kRuntimeStartSent;
  std::deque<m::RuntimePoll<std::string>> polls;
  int polled = 0;
  int stopped = 0;
};

class ScriptedRuntime final : public m::ModelRuntime<std::string> {
 public:
  // Keeps a reference, so the script must outlive the runtime. The tests declare the script before
  // the supervisor, which is then destroyed first.
  explicit ScriptedRuntime(Script& script) : script_(script) {}
  std::uint8_t start() override { return script_.start; }
  m::RuntimePoll<std::string> poll() override {
    // Counted before the queue is looked at, so a poll that finds nothing counts too.
    ++script_.polled;
    // An exhausted script means a job that is still working, not one that has ended.
    if (script_.polls.empty()) return m::RuntimePending{};
    // Moved out first, since `pop_front` destroys the element.
    auto next = std::move(script_.polls.front());
    script_.polls.pop_front();
    return next;
  }
  void stop() override { ++script_.stopped; }

 private:
  Script& script_;
};

// Submitted at 10 with a budget of 50, the job may run until 60, well before its deadline at 100.
// The job id and the cancel id differ, so a test can tell which one an event or a cancel uses.
m::SupervisedJob job() {
  m::SupervisedJob out;
  out.memory_limit_bytes = 1000;
  out.cpu_limit_ms = 100;
  out.budget_ms = 50;
  out.reply_limit_bytes = 10;
  out.job_id.fill(1);
  out.cancel_id.fill(2);
  out.valid_from_ms = 10;
  out.deadline_ms = 100;
  return out;
}

m::RuntimeUsage usage(std::uint64_t rss, std::uint64_t cpu, std::uint32_t reply) {
  return {rss, cpu, reply};
}

// Each row submits at 10, gives the runtime one scripted answer and takes one step at `now`, which
// must end the job with exactly one event.
TEST(RuntimeSupervisor, StepTable) {
  struct Case {
    const char* name;
    m::RuntimePoll<std::string> poll;
    std::uint64_t now;
    std::optional<SupervisorFailure> failure;  // none: completed (or still running)
    // Whether the supervisor has to stop the runtime itself. It does so when it ends a live job,
    // but not after a finished reply or when the runtime reported its own loss.
    bool stops;
  };
  const auto ready = [](m::RuntimeUsage u) { return m::RuntimeReady<std::string>{"reply", u}; };
  // Limits are inclusive: 1000 bytes, 100 ms, a reply of 10 and time 60 still complete, while
  // 1001, 101 or 61 fail. Memory is judged before CPU, and usage before a reported loss. At 100
  // the budget has run out as well, yet the deadline is named. The reply's size is taken from the
  // usage and not from the text, since "reply" itself has 5 characters.
  const Case cases[] = {
      {"reply at the limits", ready(usage(1000, 100, 10)), 60, std::nullopt, false},
      {"reply as the deadline arrives", ready(usage(0, 0, 1)), 100,
       SupervisorFailure::DeadlinePassed, true},
      {"memory a byte over", ready(usage(1001, 0, 1)), 20, SupervisorFailure::MemoryLimit, true},
      {"memory and CPU over", ready(usage(1001, 101, 1)), 20, SupervisorFailure::MemoryLimit, true},
      {"CPU over", m::RuntimePending{usage(0, 101, 0)}, 20, SupervisorFailure::CpuLimit, true},
      {"reply size unknown", ready(usage(0, 0, 0xFFFF'FFFF)), 20, SupervisorFailure::ReplyTooLarge,
       true},
      {"budget passed", m::RuntimePending{usage(0, 0, 0)}, 61, SupervisorFailure::BudgetExceeded,
       true},
      {"process gone", m::RuntimeFailed{m::RuntimeLoss::Recoverable, {}}, 20,
       SupervisorFailure::RuntimeLost, false},
      {"reply channel ended", m::RuntimeFailed{m::RuntimeLoss::Final, {}}, 20,
       SupervisorFailure::RuntimeClosed, false},
      {"gone while over memory", m::RuntimeFailed{m::RuntimeLoss::Final, usage(2000, 0, 0)}, 20,
       SupervisorFailure::MemoryLimit, false},
  };
  for (const Case& c : cases) {
    Script script;
    script.polls.push_back(c.poll);
    m::RuntimeSupervisor<std::string> supervisor(std::make_unique<ScriptedRuntime>(script));
    ASSERT_TRUE(supervisor.submit(job(), 10)) << c.name;
    const auto events = supervisor.step(c.now);
    ASSERT_EQ(events.size(), 1U) << c.name;
    EXPECT_EQ(events[0].job_id, job().job_id) << c.name;
    if (c.failure) {
      EXPECT_EQ(events[0].kind, Event::Kind::Failed) << c.name;
      EXPECT_EQ(events[0].failure, *c.failure) << c.name;
    } else {
      EXPECT_EQ(events[0].kind, Event::Kind::Completed) << c.name;
      EXPECT_EQ(events[0].reply, "reply") << c.name;
    }
    // Compares the exact count, so a second stop would fail as well as a missing one.
    EXPECT_EQ(script.stopped, c.stops ? 1 : 0) << c.name;
    EXPECT_FALSE(supervisor.running()) << c.name;
    // The end is reported once; a later step finds no job and gives no events.
    EXPECT_TRUE(supervisor.step(c.now + 1).empty()) << c.name;
  }
}

TEST(RuntimeSupervisor, StartPendingAndCancel) {
  // Nothing sent, whether refused or with nothing to send, is no start.
  for (const std::uint8_t code : {m::kRuntimeStartRefused, m::kRuntimeStartNothing}) {
    Script refusing;
    refusing.start = code;
    m::RuntimeSupervisor<std::string> refused(std::make_unique<ScriptedRuntime>(refusing));
    // The refusal comes straight back from `submit`, with no event to wait for, and leaves no job
    // behind.
    EXPECT_EQ(refused.submit(job(), 0).error(), SupervisorFailure::StartFailed) << int{code};
    EXPECT_FALSE(refused.running()) << int{code};
  }

  Script script;
  m::RuntimeSupervisor<std::string> supervisor(std::make_unique<ScriptedRuntime>(script));
  ASSERT_TRUE(supervisor.submit(job(), 10));
  // The script is empty, so both steps poll and find the job pending; 20 and 30 are within the
  // budget, so nothing is reported.
  EXPECT_TRUE(supervisor.step(20).empty());
  EXPECT_TRUE(supervisor.step(30).empty());
  m::JobId other{};
  other.fill(9);
  // An id of nines matches neither the job id nor the cancel id, so the call has no effect and the
  // job runs on.
  EXPECT_TRUE(supervisor.cancel(other, 31).empty());
  EXPECT_TRUE(supervisor.running());
  // The job is found by its cancel id, not its job id.
  const auto cancelled = supervisor.cancel(job().cancel_id, 32);
  ASSERT_EQ(cancelled.size(), 1U);
  EXPECT_EQ(cancelled[0].kind, Event::Kind::Cancelled);
  EXPECT_EQ(cancelled[0].cancel_id, job().cancel_id);
  EXPECT_EQ(script.stopped, 1);
  // The deadline step does not poll.
  Script late;
  m::RuntimeSupervisor<std::string> deadline(std::make_unique<ScriptedRuntime>(late));
  ASSERT_TRUE(deadline.submit(job(), 10));
  // `at` throws when there is no event, so a missing one fails the test instead of reading past
  // the end.
  EXPECT_EQ(deadline.step(100).at(0).failure, SupervisorFailure::DeadlinePassed);
  EXPECT_EQ(late.polled, 0);
}

}  // namespace supervisor_test
