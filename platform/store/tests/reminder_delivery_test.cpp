// The reminder delivery queue on a real store file, with its tasks created
// and fired through the engine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "day_test_support.h"
#include "kova/base/try.h"
#include "kova/task_schema/delivery.h"
#include "kova/task_schema/schema.h"
#include "kova/testkit/temp_dir.h"

namespace reminder_delivery_test {

using namespace kova;
using namespace kova::store::testing;
using task_schema::DeliveryChannel;
using task_schema::DeliveryErrorCode;
using task_schema::DeliveryLease;
using task_schema::DeliveryState;
using task_schema::ReminderDelivery;

// The lease length fixes the expiry times used below. A claim made at t(100) is still held at
// t(129) and counts as expired at t(130), so the last moment of the 30 seconds is already outside
// the lease.
constexpr DeliveryLease kLease{30, 0};
constexpr std::array kNotificationAndSpeech = {DeliveryChannel::notification,
                                               DeliveryChannel::speech};
constexpr std::array kAllChannels = {DeliveryChannel::notification, DeliveryChannel::speech,
                                     DeliveryChannel::phone_push};

// task_numbers reads n back from the last byte of the UUID, so a number has to fit in one byte to
// come back unchanged.
contracts::TaskId task_n(std::uint32_t n) {
  return contracts::TaskId(other_id(kTask, n));
}

// One row as the table holds it.
struct Row {
  std::string state;
  std::int64_t attempts = 0;
  // Set while a row is pending. The rows the tests expect as accepted, obsolete or exhausted hold
  // null here.
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> claim_token;
  // Kept after a failed or expired attempt, on a pending row as well as an exhausted one, and set
  // back to null by an acceptance.
  std::optional<std::string> error_code;
  std::string updated_at;
  // The defaulted comparison covers all the columns above, so one expected Row also catches a
  // change in a column the test was not aimed at, such as updated_at.
  friend bool operator==(const Row&, const Row&) = default;
};

// Drives one store in two ways: tasks are created, fired and completed as intents through the
// engine, while deliveries are handled by calling the task_schema functions on the store's
// connection. row and count_rows then read the table itself, so a test can compare what a call
// returned with what it left behind.
class ReminderDeliveryTest : public ::testing::Test {
 protected:
  ReminderDeliveryTest() : path_(dir_.file("kova.sqlite3")), store_(path_) {}

  // Task `n` created at t(10) due at `due`.
  void create(std::uint32_t n, std::optional<Timestamp> due = kDue) {
    const engine::TerminalOutcome outcome =
        store_.run(cd::Intent{cd::CreateTaskIntent{store_.intent_id(), title("Хлеб"), due,
                                                   std::nullopt, std::nullopt}},
                   t(10), task_n(n));
    // A fatal assertion leaves just this helper, not the test that called it. The test goes on and
    // its later checks fail too, so read the first failure in the log.
    ASSERT_EQ(outcome.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  }
  // The revision is the one the task has before the call, 0 for a task that has just been created.
  // The intent names kDue as the due time, so this helper suits tasks created with the default due
  // time.
  void fire(std::uint32_t n, std::uint64_t revision, Timestamp now) {
    const engine::TerminalOutcome outcome = store_.run(
        cd::Intent{cd::FireTaskDueIntent{store_.intent_id(), task_n(n), kDay, revision, kDue}}, now,
        task_n(n));
    ASSERT_EQ(outcome.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  }
  void complete(std::uint32_t n, std::uint64_t revision, Timestamp now) {
    const engine::TerminalOutcome outcome =
        store_.run(cd::Intent{cd::SetTaskStateIntent{store_.intent_id(), task_n(n), kDay, revision,
                                                     cd::TaskState::Completed}},
                   now, task_n(n));
    ASSERT_EQ(outcome.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  }

  template <class Work>
  decltype(auto) db(Work&& work) {
    return store_.with_connection(std::forward<Work>(work));
  }

  // The projection passed in differs between tasks by its id alone, so when task 2 or task 9 is
  // refused below, the reason lies in what the store holds for that id. The result is true when at
  // least one row was added and false when all of them were already there.
  std::expected<bool, sql::StoreFailure> enqueue(std::uint32_t n,
                                                 std::span<const DeliveryChannel> channels,
                                                 Timestamp now) {
    cd::TaskProjection task = created_task(t(10));
    task.task_id = task_n(n);
    return db([&](sql::Connection& c) {
      return task_schema::enqueue_reminder_deliveries(c, task, channels, now);
    });
  }
  // The default limit of 4 is just enough for two tasks with two channels each. An expired claim
  // may be taken back by this call even when it returns nothing.
  std::vector<ReminderDelivery> claim(std::span<const DeliveryChannel> channels, Timestamp now,
                                      std::uint32_t limit = 4) {
    return must(db([&](sql::Connection& c) {
      return task_schema::claim_due_reminder_deliveries(c, channels, now, kLease, limit);
    }));
  }
  std::vector<std::uint32_t> due_to_fire(Timestamp now) {
    return task_numbers(
        must(db([&](sql::Connection& c) { return task_schema::due_tasks_to_fire(c, now, 16); })));
  }
  std::vector<std::uint32_t> fired_without_delivery(Timestamp now) {
    return task_numbers(must(db(
        [&](sql::Connection& c) { return task_schema::fired_due_without_delivery(c, now, 16); })));
  }
  static std::vector<std::uint32_t> task_numbers(const std::vector<cd::TaskProjection>& tasks) {
    std::vector<std::uint32_t> numbers;
    for (const cd::TaskProjection& task : tasks) numbers.push_back(task.task_id.uuid().bytes()[15]);
    return numbers;
  }

  // The Row is filled by column index, so the SELECT list has to keep the order of the fields in
  // Row. The three nullable columns go through column_optional_text, which keeps null apart from
  // text.
  Row row(const std::string& delivery_id) {
    return must(db([&](sql::Connection& c) -> std::expected<Row, sql::SqlError> {
      auto s = c.prepare(
          "SELECT state, attempts, next_attempt_at, claim_token, error_code, updated_at "
          "FROM reminder_deliveries WHERE delivery_id = ?1");
      if (!s) return std::unexpected(s.error());
      if (auto b = s->bind(delivery_id); !b) return std::unexpected(b.error());
      if (auto r = s->step_row(); !r) return std::unexpected(r.error());
      return Row{*s->column_text(0),          *s->column_int64(1),
                 *s->column_optional_text(2), *s->column_optional_text(3),
                 *s->column_optional_text(4), *s->column_text(5)};
    }));
  }
  std::int64_t count_rows() {
    return must(db([](sql::Connection& c) -> std::expected<std::int64_t, sql::SqlError> {
      auto s = c.prepare("SELECT count(*) FROM reminder_deliveries");
      if (!s) return std::unexpected(s.error());
      if (auto r = s->step_row(); !r) return std::unexpected(r.error());
      return s->column_int64(0);
    }));
  }
  void run_sql(const std::string& text) {
    ASSERT_TRUE(db([&](sql::Connection& c) { return c.execute_batch(text); }).has_value()) << text;
  }

  // Formats a time as the delivery code does, so that expected values match the time columns as
  // text.
  static std::string text(Timestamp at) { return *task_schema::delivery_time_text(at); }

  // The order of these three members matters: path_ is built from dir_ and store_ from path_.
  // Destruction runs the other way, so the store is gone before the directory object is.
  kova::testkit::TempDir dir_;
  std::string path_;
  DayStore store_;
};

// Pins the id as a pure function of the task id, the due time's text and the channel. The first
// three cases change the channel alone and get three different ids. Any change to the derivation
// shows up here, even one that still gives unique ids.
TEST(ReminderDeliveryIds, MatchIndependentlyComputedVectors) {
  struct Case {
    const char* task;
    const char* due;
    DeliveryChannel channel;
    const char* expected;
  };
  const Case cases[] = {
      {"7e230000-0000-4000-8000-000000000001", "2025-03-01T12:00:00Z",
       DeliveryChannel::notification, "03bacfbd-a234-560e-8997-a2ae158217d4"},
      {"7e230000-0000-4000-8000-000000000001", "2025-03-01T12:00:00Z", DeliveryChannel::speech,
       "37036f46-0de8-5d0f-84c4-b3805df12054"},
      {"7e230000-0000-4000-8000-000000000001", "2025-03-01T12:00:00Z", DeliveryChannel::phone_push,
       "037ffcf2-49e1-58eb-910a-ae4b470ec991"},
      // The same instant spelled with a fraction is another reminder text.
      {"7e230000-0000-4000-8000-000000000001", "2025-03-01T12:00:00.000Z",
       DeliveryChannel::notification, "93e6dff7-9090-587c-8475-4a613ed95250"},
      {"00000000-0000-4000-8000-000000000000", "2024-05-01T09:30:00.250Z", DeliveryChannel::speech,
       "457c07ca-976e-5900-859b-277382d7fd48"},
  };
  for (const Case& c : cases) {
    const contracts::TaskId task(*contracts::Uuid::parse_canonical(c.task));
    EXPECT_EQ(task_schema::delivery_id(task, c.due, c.channel), c.expected) << c.due;
  }
}

// Follows the two due reads as a task moves between them: an open task whose time has come is in
// the first, a fired task without a notification row is in the second, and an enqueued one is in
// neither.
TEST_F(ReminderDeliveryTest, DueConditionsFollowATaskThroughFiringAndEnqueueing) {
  create(1);
  create(2);
  create(3, std::nullopt);  // no due time: never due
  create(4);
  complete(4, 0, t(20));  // completed: never due
  // One millisecond before the due time. Together with the check at kDue itself it shows that the
  // bound is inclusive: nothing is due at .999 of the second before, and tasks 1 and 2 are due on
  // the second.
  const Timestamp before = *Timestamp::from_parts(kDue.seconds() - 1, 999'000'000);
  EXPECT_EQ(due_to_fire(before), std::vector<std::uint32_t>{});
  EXPECT_EQ(due_to_fire(kDue), (std::vector<std::uint32_t>{1, 2}));

  fire(1, 0, kDue);
  EXPECT_EQ(due_to_fire(kDue), std::vector<std::uint32_t>{2});
  EXPECT_EQ(fired_without_delivery(kDue), std::vector<std::uint32_t>{1});
  // A speech row alone does not count: only the notification is looked for.
  ASSERT_EQ(enqueue(1, std::array{DeliveryChannel::speech}, kDue), true);
  EXPECT_EQ(fired_without_delivery(kDue), std::vector<std::uint32_t>{1});
  // The speech row exists already, so true here stands for the notification row alone, and that
  // row takes task 1 out of the read.
  ASSERT_EQ(enqueue(1, kNotificationAndSpeech, kDue), true);
  EXPECT_EQ(fired_without_delivery(kDue), std::vector<std::uint32_t>{});

  // A firing older than a day is left alone.
  fire(2, 0, kDue);
  // The day's window is closed at its far end: exactly 86400 seconds after kDue task 2 is still
  // found, and one millisecond later it is not. Task 1 stays out because it has its notification.
  const Timestamp day_later = *Timestamp::from_parts(kDue.seconds() + 86400, 0);
  EXPECT_EQ(fired_without_delivery(day_later), std::vector<std::uint32_t>{2});
  EXPECT_EQ(fired_without_delivery(*Timestamp::from_parts(day_later.seconds(), 1'000'000)),
            std::vector<std::uint32_t>{});
}

// Enqueueing can be repeated: the rows present are left as they are and the result tells whether
// anything was added. A task that cannot have a reminder is refused and leaves no rows.
TEST_F(ReminderDeliveryTest, EnqueueAddsOnlyMissingRowsAndNeedsADueTime) {
  create(1);
  create(2, std::nullopt);
  EXPECT_EQ(enqueue(1, std::array{DeliveryChannel::notification}, t(100)), true);
  EXPECT_EQ(enqueue(1, kNotificationAndSpeech, t(200)), true);  // adds the speech row only
  EXPECT_EQ(enqueue(1, kNotificationAndSpeech, t(300)), false);
  EXPECT_EQ(count_rows(), 2);
  const std::string id =
      task_schema::delivery_id(task_n(1), "2025-03-01T12:00:00Z", DeliveryChannel::notification);
  // Both times are still t(100) although the same channel was enqueued again at t(200) and t(300),
  // so a repeated enqueue neither postpones the first attempt nor touches updated_at.
  EXPECT_EQ(row(id), (Row{"pending", 0, text(t(100)), std::nullopt, std::nullopt, text(t(100))}));

  EXPECT_EQ(enqueue(2, kNotificationAndSpeech, t(100)),
            std::unexpected(sql::StoreFailure::Invalid));  // no due time
  EXPECT_EQ(enqueue(9, kNotificationAndSpeech, t(100)),
            std::unexpected(sql::StoreFailure::Invalid));  // no such task
  EXPECT_EQ(count_rows(), 2);
}

TEST_F(ReminderDeliveryTest, AFailedSecondInsertLeavesNoRowOfTheEnqueue) {
  create(1);
  // ABORT undoes the failing statement but keeps earlier ones of the same transaction, so the
  // notification row goes away only if the enqueue rolls back as a whole. A TEMP trigger belongs
  // to this connection and is not written to the store file.
  run_sql(
      "CREATE TEMP TRIGGER refuse_speech BEFORE INSERT ON main.reminder_deliveries "
      "WHEN NEW.channel = 'speech' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(enqueue(1, kNotificationAndSpeech, t(100)),
            std::unexpected(sql::StoreFailure::Invalid));
  EXPECT_EQ(count_rows(), 0);
  // A transaction left open after the failure would swallow the next work done on this connection.
  EXPECT_FALSE(db([](sql::Connection& c) { return c.in_transaction(); }));
}

TEST_F(ReminderDeliveryTest, ClaimsInOrderUnderOneTokenAndFencesAnswers) {
  create(1);
  create(2);
  // An expected converts to bool by whether it holds a value, so ASSERT_TRUE checks that the
  // enqueue succeeded. Comparing with true, as the enqueue test does, checks the bool inside it.
  ASSERT_TRUE(enqueue(1, kAllChannels, t(100)));
  ASSERT_TRUE(enqueue(2, kAllChannels, t(100)));
  // Nothing is due before its next attempt time; no channels touches nothing.
  EXPECT_TRUE(claim(kNotificationAndSpeech, t(99)).empty());
  EXPECT_TRUE(claim(std::span<const DeliveryChannel>{}, t(100)).empty());

  // Six rows are due, and the default limit of 4 takes the four notification and speech rows. The
  // two phone_push rows are not asked for and stay pending for the claim further down.
  const std::vector<ReminderDelivery> first = claim(kNotificationAndSpeech, t(100));
  ASSERT_EQ(first.size(), 4U);
  std::vector<std::string> ids;
  for (const ReminderDelivery& d : first) {
    EXPECT_EQ(d.state, DeliveryState::in_flight);
    EXPECT_NE(d.channel, DeliveryChannel::phone_push);
    EXPECT_EQ(d.due_at, kDue);
    ASSERT_TRUE(d.claim_token);
    EXPECT_EQ(d.claim_token, first[0].claim_token);
    EXPECT_EQ(d.claim_token->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(d.claim_token->size(), 32U);
    ids.push_back(d.delivery_id);
  }
  // All four rows have the same next attempt time, t(100), so the delivery id alone decides their
  // order.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_TRUE(claim(kNotificationAndSpeech, t(101)).empty());  // all four are held
  EXPECT_EQ(claim(std::array{DeliveryChannel::phone_push}, t(101)).size(), 2U);

  struct Case {
    const char* name;
    // Gives the three ways to end a claim one signature, so that the same checks run on each. The
    // fail case has to be adapted, because it returns the new state where the others return
    // nothing.
    std::function<std::expected<void, sql::StoreFailure>(sql::Connection&, const ReminderDelivery&)>
        answer;
    Row after;
  };
  // Ten seconds into a lease of thirty, so a refusal below comes from the token and not from an
  // expired claim.
  const Timestamp at = t(110);
  const Case cases[] = {
      {"accept",
       [&](sql::Connection& c, const ReminderDelivery& d) {
         return task_schema::accept_reminder_delivery(c, d, at);
       },
       Row{"accepted", 0, std::nullopt, std::nullopt, std::nullopt, text(at)}},
      {"fail",
       [&](sql::Connection& c,
           const ReminderDelivery& d) -> std::expected<void, sql::StoreFailure> {
         // Only failing counts as an attempt: this case expects attempts to be 1, while accept and
         // obsolete leave it at 0. The first failure waits 2 seconds, so an answer at t(110) puts
         // the next attempt at t(112).
         auto state =
             task_schema::fail_reminder_delivery(c, d, DeliveryErrorCode::native_refused, at);
         if (!state) return std::unexpected(state.error());
         EXPECT_EQ(*state, DeliveryState::pending);
         return {};
       },
       Row{"pending", 1, text(t(112)), std::nullopt, "native_refused", text(at)}},
      {"obsolete",
       [&](sql::Connection& c, const ReminderDelivery& d) {
         return task_schema::obsolete_reminder_delivery(c, d, at);
       },
       Row{"obsolete", 0, std::nullopt, std::nullopt, std::nullopt, text(at)}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case uses up its own claimed row, the first three of the four. Since they share one
    // token, this also shows that ending one row's claim leaves the claims of the others valid.
    const ReminderDelivery& held = first[i];
    ReminderDelivery stale = held;
    // This token has the length and the alphabet of a real one, so its shape gives no reason to
    // refuse it; the answer has to be compared with the token held in the row.
    stale.claim_token = std::string(32, '0');
    ReminderDelivery unclaimed = held;
    unclaimed.claim_token.reset();
    // The whole row is compared after both refusals, so a refused answer may not even move
    // updated_at.
    const Row before = row(held.delivery_id);
    EXPECT_EQ(db([&](sql::Connection& db) { return c.answer(db, stale); }),
              std::unexpected(sql::StoreFailure::Invalid));
    EXPECT_EQ(db([&](sql::Connection& db) { return c.answer(db, unclaimed); }),
              std::unexpected(sql::StoreFailure::Invalid));
    EXPECT_EQ(row(held.delivery_id), before);
    EXPECT_TRUE(db([&](sql::Connection& db) { return c.answer(db, held); }));
    EXPECT_EQ(row(held.delivery_id), c.after);
    // A second answer under the same claim finds it ended.
    EXPECT_EQ(db([&](sql::Connection& db) { return c.answer(db, held); }),
              std::unexpected(sql::StoreFailure::Invalid));
  }
}

TEST_F(ReminderDeliveryTest, FailedAttemptsBackOffThenExhaustAndAcceptClearsTheCode) {
  create(1);
  ASSERT_TRUE(enqueue(1, std::array{DeliveryChannel::notification}, t(100)));
  Timestamp now = t(100);
  // Seconds to wait after the first four failures. Starting at t(100), the claims fall at t(100),
  // t(102), t(110), t(142) and t(262), and the failure of that fifth attempt ends the delivery.
  const std::int64_t delays[] = {2, 8, 32, 120};
  for (std::int64_t delay : delays) {
    std::vector<ReminderDelivery> held = claim(kNotificationAndSpeech, now);
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(db([&](sql::Connection& c) {
                return task_schema::fail_reminder_delivery(
                    c, held[0], DeliveryErrorCode::attempt_unresolved, now);
              }),
              DeliveryState::pending);
    const Timestamp next = *Timestamp::from_parts(now.seconds() + delay, 0);
    // The delay counts from the time of the failure. After the first one the next attempt is at
    // t(102), a claim at t(101) gets nothing, and the following round claims at t(102) exactly.
    EXPECT_EQ(row(held[0].delivery_id).next_attempt_at, text(next));
    EXPECT_TRUE(
        claim(kNotificationAndSpeech, *Timestamp::from_parts(next.seconds() - 1, 0)).empty());
    now = next;
  }
  std::vector<ReminderDelivery> last = claim(kNotificationAndSpeech, now);
  ASSERT_EQ(last.size(), 1U);
  EXPECT_EQ(last[0].attempts, 4U);
  // Goes through the store's handle instead of the schema function. The claimed row shows four
  // attempts, this failure makes five, and five is exhausted: no next attempt, and the code of the
  // last failure kept.
  EXPECT_EQ(store_.handle().fail_reminder_delivery(last[0], DeliveryErrorCode::native_refused, now),
            DeliveryState::exhausted);
  EXPECT_EQ(row(last[0].delivery_id),
            (Row{"exhausted", 5, std::nullopt, std::nullopt, "native_refused", text(now)}));

  // A failure's code is cleared by a later acceptance.
  ASSERT_TRUE(enqueue(1, std::array{DeliveryChannel::speech}, now));
  // Both channels are asked for, but the exhausted notification is not handed out again, so the
  // speech row is the one result.
  std::vector<ReminderDelivery> speech = claim(kNotificationAndSpeech, now);
  ASSERT_EQ(speech.size(), 1U);
  ASSERT_TRUE(store_.handle().fail_reminder_delivery(speech[0],
                                                     DeliveryErrorCode::native_unavailable, now));
  // The new row has its own count of attempts, so its first failure waits 2 seconds again, from
  // t(262) to t(264). The acceptance keeps that count at 1 while it clears the code.
  const Timestamp retry = *Timestamp::from_parts(now.seconds() + 2, 0);
  speech = claim(kNotificationAndSpeech, retry);
  ASSERT_EQ(speech.size(), 1U);
  EXPECT_TRUE(store_.handle().accept_reminder_delivery(speech[0], retry));
  EXPECT_EQ(row(speech[0].delivery_id),
            (Row{"accepted", 1, std::nullopt, std::nullopt, std::nullopt, text(retry)}));
}

// Claiming is also what takes expired leases back. Such an expiry counts as a failed attempt with
// the code attempt_unresolved, but unlike a reported failure it has no waiting time.
TEST_F(ReminderDeliveryTest, ExpiredClaimsComeBackAsUnresolvedAttempts) {
  create(1);
  ASSERT_TRUE(enqueue(1, kNotificationAndSpeech, t(100)));
  const std::vector<ReminderDelivery> held =
      claim(std::array{DeliveryChannel::notification}, t(100));
  ASSERT_EQ(held.size(), 1U);
  // A claim of nothing reclaims nothing; one that is still running stays.
  EXPECT_TRUE(claim(std::span<const DeliveryChannel>{}, t(200)).empty());
  EXPECT_TRUE(claim(std::array{DeliveryChannel::notification}, t(129)).empty());
  EXPECT_EQ(row(held[0].delivery_id).state, "in_flight");

  // A claim of another channel at the expiry takes it back and commits that.
  EXPECT_TRUE(claim(std::array{DeliveryChannel::phone_push}, t(130)).empty());
  EXPECT_EQ(row(held[0].delivery_id),
            (Row{"pending", 1, text(t(130)), std::nullopt, "attempt_unresolved", text(t(130))}));
  // The late answer meets a claim that has ended. The handle reports this as StoreError::Corrupt,
  // where the schema function called directly reports StoreFailure::Invalid.
  EXPECT_EQ(store_.handle().accept_reminder_delivery(held[0], t(131)),
            std::unexpected(sql::StoreError::Corrupt));
  EXPECT_EQ(row(held[0].delivery_id).state, "pending");

  // Four more expiries exhaust it.
  Timestamp now = t(131);
  // One expiry is counted already. The claim at t(131) starts a new lease; those at t(161), t(191)
  // and t(221) each take the expired one back, raising attempts to 2, 3 and 4, and hand the row
  // out again in the same call. That works because a reclaimed row is due at once.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(claim(std::array{DeliveryChannel::notification}, now).size(), 1U);
    now = *Timestamp::from_parts(now.seconds() + 30, 0);
  }
  // At t(251) the fifth expiry exhausts the row during this claim, so there is nothing left to
  // hand out.
  EXPECT_TRUE(claim(std::array{DeliveryChannel::notification}, now).empty());
  EXPECT_EQ(row(held[0].delivery_id),
            (Row{"exhausted", 5, std::nullopt, std::nullopt, "attempt_unresolved", text(now)}));
}

TEST_F(ReminderDeliveryTest, ALeaseBeyondAnyTimeSpanIsJudgedInsideTheClaim) {
  create(1);
  ASSERT_TRUE(enqueue(1, kNotificationAndSpeech, t(100)));
  const std::vector<ReminderDelivery> held =
      claim(std::array{DeliveryChannel::notification}, t(100));
  ASSERT_EQ(held.size(), 1U);
  // No timestamp can hold a start time plus this many seconds, so the end of such a lease cannot
  // be computed.
  constexpr DeliveryLease kEndless{std::numeric_limits<std::uint64_t>::max(), 0};
  struct Case {
    const char* name;
    bool store_busy;  // another connection holds the write lock
    sql::StoreFailure expected;
  };
  // The two cases fix the order of the steps. With the write lock taken elsewhere the claim
  // answers Unavailable although its lease is bad too, so the lock comes first and the lease is
  // judged inside the transaction.
  const Case cases[] = {
      {"a busy store answers busy", true, sql::StoreFailure::Unavailable},
      {"a free store refuses the lease", false, sql::StoreFailure::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = sql::Connection::open(path_);
    ASSERT_TRUE(other);
    if (c.store_busy) {
      // BEGIN IMMEDIATE takes SQLite's write lock at once, without a write having to follow.
      ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
    }
    // At t(200) the claim made at t(100) is long expired, so this call has a row to take back
    // before it fails. That gives the rollback something to undo.
    const auto claimed = db([&](sql::Connection& db) {
      return task_schema::claim_due_reminder_deliveries(db, kNotificationAndSpeech, t(200),
                                                        kEndless, 4);
    });
    EXPECT_EQ(claimed, std::unexpected(c.expected));
    if (c.store_busy) {
      ASSERT_TRUE(other->execute_batch("ROLLBACK"));
    }
    // The expired claim's reclaim went with the failed claim.
    EXPECT_EQ(row(held[0].delivery_id).state, "in_flight");
  }
}

TEST_F(ReminderDeliveryTest, SweepDeletesFinishedRowsFromThirtyDaysOn) {
  create(1);
  create(2);
  ASSERT_TRUE(enqueue(1, kAllChannels, t(100)));
  ASSERT_TRUE(enqueue(2, kAllChannels, t(100)));
  // Four of the six rows are claimed, and three of them are then ended at chosen times. The age
  // that the sweep measures starts when a row was ended.
  const std::vector<ReminderDelivery> held = claim(kAllChannels, t(100), 4);
  ASSERT_EQ(held.size(), 4U);
  ASSERT_TRUE(store_.handle().accept_reminder_delivery(held[0], t(100)));
  ASSERT_TRUE(store_.handle().accept_reminder_delivery(held[1], t(101)));
  ASSERT_TRUE(db([&](sql::Connection& c) {
    return task_schema::obsolete_reminder_delivery(c, held[2], t(100));
  }));
  // held[3] stays in flight, two rows stay pending: never swept.
  const auto sweep = [&](Timestamp now, std::uint32_t limit) {
    return must(db([&](sql::Connection& c) {
      return task_schema::sweep_terminal_reminder_deliveries(c, now, limit);
    }));
  };
  const std::int64_t thirty_days = 30 * 86400;
  // One millisecond short of thirty days nothing goes. On the exact second the rows ended at
  // t(100) are old enough; the limit of 1 lets the first sweep take one and the next sweep finds
  // the other. The row ended at t(101) is one second too young and stays, which leaves four.
  EXPECT_EQ(sweep(*Timestamp::from_parts(t(100).seconds() + thirty_days - 1, 999'000'000), 64), 0U);
  EXPECT_EQ(sweep(*Timestamp::from_parts(t(100).seconds() + thirty_days, 0), 1), 1U);
  EXPECT_EQ(sweep(*Timestamp::from_parts(t(100).seconds() + thirty_days, 0), 64), 1U);
  EXPECT_EQ(count_rows(), 4);
  // Three hundred days on, age alone would cover all the rows, yet just the last accepted one
  // goes. State decides first, and age counts for finished rows only.
  EXPECT_EQ(sweep(*Timestamp::from_parts(t(101).seconds() + thirty_days * 10, 0), 64), 1U);
  EXPECT_EQ(count_rows(), 3);
}

TEST_F(ReminderDeliveryTest, QueriesUseTheDueWatchAndReadyIndexes) {
  const auto plan = [&](const std::string& query) {
    return must(db([&](sql::Connection& c) -> std::expected<std::string, sql::SqlError> {
      // EXPLAIN QUERY PLAN describes the plan without running the query. Its fourth column, index
      // 3, is the text that names the index used.
      auto s = c.prepare("EXPLAIN QUERY PLAN " + query);
      if (!s) return std::unexpected(s.error());
      std::string details;
      while (true) {
        auto more = s->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        details += *s->column_text(3) + "\n";
      }
      return details;
    }));
  };
  for (const std::string& query :
       {task_schema::due_tasks_to_fire_sql(), task_schema::fired_due_without_delivery_sql()}) {
    const std::string due = plan(query);
    EXPECT_NE(due.find("task_versions_due_watch"), std::string::npos) << due;
  }
  // This query is written out here and not taken from a task_schema function. The date in it is
  // just an upper bound for the plan; no row has to match.
  const std::string ready = plan(
      "SELECT delivery_id FROM reminder_deliveries WHERE state = 'pending' AND "
      "next_attempt_at <= '2025' AND channel IN ('speech') ORDER BY next_attempt_at, "
      "delivery_id LIMIT 4");
  EXPECT_NE(ready.find("reminder_deliveries_ready"), std::string::npos) << ready;
}

// The due-watch index is made of the very expressions the due reads are
// written with, so every one of them is searched through both of its
// columns (state equal, due time in range) and none reads every version.
TEST_F(ReminderDeliveryTest, TheDueReadsSearchTheDueWatchIndexByBothItsExpressions) {
  // SQLite uses an index on an expression only where the query has the same expression, so these
  // strings must agree with both the index and the reads. The CASE without ELSE turns invalid JSON
  // into null, which json_extract passes on as null instead of raising an error.
  const std::string state =
      "json_extract(CASE WHEN json_valid(projection_json) THEN projection_json END, '$.state')";
  // julianday compares instants as numbers. As text, 12:00:00.250Z would sort before 12:00:00Z,
  // because a full stop comes before the letter Z.
  const std::string due_time =
      "julianday(json_extract(CASE WHEN json_valid(projection_json) THEN projection_json END, "
      "'$.dueAt'))";
  const sql::SchemaObject index =
      must(db([](sql::Connection& c) { return task_schema::due_watch_index_object(c); }));
  // SQLite keeps the text of a CREATE INDEX as it was written, so line breaks and indentation
  // count in this comparison.
  EXPECT_EQ(index.sql, "CREATE INDEX task_versions_due_watch ON task_versions(\n  " + state +
                           ",\n  " + due_time + "\n)");
  const auto plan = [&](std::string_view query) {
    return must(db([&](sql::Connection& c) -> std::expected<std::string, sql::SqlError> {
      auto s = c.prepare("EXPLAIN QUERY PLAN " + std::string(query));
      if (!s) return std::unexpected(s.error());
      std::string details;
      while (true) {
        auto more = s->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        details += *s->column_text(3) + "\n";
      }
      return details;
    }));
  };
  const std::string queries[] = {task_schema::due_tasks_to_fire_sql(),
                                 task_schema::fired_due_without_delivery_sql(),
                                 std::string(task_schema::next_due_time_sql())};
  for (const std::string& query : queries) {
    EXPECT_NE(query.find(state + " = 'open'"), std::string::npos) << query;
    EXPECT_NE(query.find(due_time), std::string::npos) << query;
    const std::string steps = plan(query);
    // SEARCH means that the index narrows the rows, where SCAN would walk through them all. The
    // text stops after the second <expr> so that a range in either direction matches.
    EXPECT_NE(steps.find("SEARCH version USING INDEX task_versions_due_watch (<expr>=? AND <expr>"),
              std::string::npos)
        << steps;
  }
}

// A store of the version before the due-watch index was made anew, holding
// due, fired, completed and queued tasks, keeps every task version and
// delivery row through its upgrade, and the due reads find the same tasks
// in the same order.
TEST(ReminderDeliveryUpgrade, AStoreOfThePreviousVersionKeepsItsDueTasksAndDeliveries) {
  // The schema version whose migration makes the index anew. The test sets the store back to one
  // version below it, and opening the store again has to arrive at exactly this number.
  constexpr std::uint32_t kDueWatchVersion = 35;
  kova::testkit::TempDir dir;
  const std::string path = dir.file("kova.sqlite3");
  // One minute past kDue, so the open tasks are due and the firings at kDue are well within their
  // day.
  const Timestamp later = *Timestamp::from_parts(kDue.seconds() + 60, 0);
  const auto create = [](DayStore& store, std::uint32_t n, Timestamp due) {
    const engine::TerminalOutcome outcome =
        store.run(cd::Intent{cd::CreateTaskIntent{store.intent_id(), title("Хлеб"), due,
                                                  std::nullopt, std::nullopt}},
                  t(10), task_n(n));
    ASSERT_EQ(outcome.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  };
  const auto reads = [&](DayStore& store) {
    return must(store.with_connection(
        [&](sql::Connection& c)
            -> std::expected<std::vector<std::vector<cd::TaskProjection>>, sql::StoreFailure> {
          std::vector<std::vector<cd::TaskProjection>> found;
          found.push_back(TRY(task_schema::due_tasks_to_fire(c, later, 16)));
          found.push_back(TRY(task_schema::fired_due_without_delivery(c, later, 16)));
          return found;
        }));
  };
  // Packs both tables into one string for a single comparison. Sorting in the inner queries makes
  // it independent of the physical row order. Joining with null gives null in SQL, so both tables
  // need at least one row, which task 3's deliveries provide for the second.
  constexpr std::string_view kRows =
      "SELECT (SELECT group_concat(row, ' ') FROM (SELECT task_id || '/' || task_revision || '/' "
      "|| length(projection_json) AS row FROM task_versions ORDER BY task_id, task_revision)) "
      "|| ' | ' || (SELECT group_concat(row, ' ') FROM (SELECT delivery_id || '/' || channel || "
      "'/' || state || '/' || due_at AS row FROM reminder_deliveries ORDER BY delivery_id))";
  const auto rows = [&](DayStore& store) {
    return must(
        store.with_connection([&](sql::Connection& c) -> std::expected<std::string, sql::SqlError> {
          auto s = c.prepare(kRows);
          if (!s) return std::unexpected(s.error());
          if (auto r = s->step_row(); !r) return std::unexpected(r.error());
          return s->column_text(0);
        }));
  };

  std::vector<std::vector<cd::TaskProjection>> before;
  std::string rows_before;
  {
    DayStore store(path);
    // Task 5 has the highest number but the earliest due time, so the expected order of 5 before 1
    // can come from the due time and not from the id.
    for (std::uint32_t n = 1; n <= 5; ++n) create(store, n, n == 5 ? kEarlierDue : kDue);
    // Task 2 fired without its deliveries, task 3 fired with them, task 4 done.
    for (const std::uint32_t n : {2U, 3U}) {
      const engine::TerminalOutcome outcome =
          store.run(cd::Intent{cd::FireTaskDueIntent{store.intent_id(), task_n(n), kDay, 0, kDue}},
                    kDue, task_n(n));
      ASSERT_EQ(outcome.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
    }
    const engine::TerminalOutcome done =
        store.run(cd::Intent{cd::SetTaskStateIntent{store.intent_id(), task_n(4), kDay, 0,
                                                    cd::TaskState::Completed}},
                  kDue, task_n(4));
    ASSERT_EQ(done.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
    must(store.with_connection([&](sql::Connection& c) {
      cd::TaskProjection task = created_task(t(10));
      task.task_id = task_n(3);
      return task_schema::enqueue_reminder_deliveries(c, task, kNotificationAndSpeech, kDue);
    }));
    // The due-watch index as the earlier program left it, and its version.
    const std::string_view v9 = task_schema::kReminderDeliveriesSql;
    // The substring runs to the end of the schema text, and the DELETE below is joined directly to
    // it. The index therefore has to stay at the tail of that text with its closing semicolon, and
    // its opening words have to be found, or substr throws.
    const std::string earlier_index(v9.substr(v9.find("CREATE INDEX task_versions_due_watch")));
    // Puts back the earlier index, removes the record of the migration and lowers user_version
    // from 35 to 34. All three are needed for the file to look like a store that has not had this
    // upgrade.
    must(store.with_connection([&](sql::Connection& c) {
      return c.execute_batch(
          "DROP INDEX task_versions_due_watch;\n" + earlier_index +
          "DELETE FROM schema_migrations WHERE version = " + std::to_string(kDueWatchVersion) +
          ";\nPRAGMA user_version = " + std::to_string(kDueWatchVersion - 1) + ";\n");
    }));
    // Taken while the earlier index is in place, so the comparison at the end sets the old index
    // against the new one on the same data. The block then ends and closes this store before the
    // file is opened again.
    before = reads(store);
    rows_before = rows(store);
  }
  const auto numbers = [](const std::vector<cd::TaskProjection>& tasks) {
    std::vector<std::uint32_t> found;
    for (const cd::TaskProjection& task : tasks) found.push_back(task.task_id.uuid().bytes()[15]);
    return found;
  };
  ASSERT_EQ(before.size(), 2U);
  EXPECT_EQ(numbers(before[0]), (std::vector<std::uint32_t>{5, 1}));
  // Task 3 has its notification and task 4 was completed without firing, so task 2 is the one
  // left.
  EXPECT_EQ(numbers(before[1]), std::vector<std::uint32_t>{2});

  // Opening the file is what runs the upgrade; nothing else is called for it.
  DayStore upgraded(path);
  EXPECT_EQ(upgraded.with_connection(
                [](sql::Connection& c) { return query_int(c, "PRAGMA user_version"); }),
            kDueWatchVersion);
  const sql::SchemaObject index = must(upgraded.with_connection(
      [](sql::Connection& c) { return task_schema::due_watch_index_object(c); }));
  // The earlier index had the CASE around the whole json_extract, and the new one has it inside,
  // around the argument. Looking for both forms proves that the index was replaced and not merely
  // found present.
  EXPECT_EQ(index.sql.find("THEN json_extract(projection_json"), std::string::npos) << index.sql;
  EXPECT_NE(index.sql.find("json_extract(CASE WHEN json_valid(projection_json) THEN "
                           "projection_json END, '$.state')"),
            std::string::npos)
      << index.sql;
  EXPECT_EQ(rows(upgraded), rows_before);
  EXPECT_EQ(reads(upgraded), before);
}

// Two processes, each with its own connection to the file, claim the same
// deliveries in a loop and accept what they got: no delivery is handed to
// both, and every acceptance holds.
TEST_F(ReminderDeliveryTest, TwoProcessesNeverHoldOneDeliveryUnderTwoTokens) {
  // Eight tasks with two channels give the sixteen deliveries that both counts at the end expect.
  for (std::uint32_t n = 1; n <= 8; ++n) {
    create(n);
    ASSERT_TRUE(enqueue(n, kNotificationAndSpeech, t(100)));
  }
  std::array<int, 2> pipes[2];
  pid_t children[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(pipe(pipes[k].data()), 0);
    children[k] = fork();
    ASSERT_GE(children[k], 0);
    if (children[k] != 0) {
      // The parent must give up its write end, or its read loop would wait for an end of file that
      // never comes. Doing it before the next fork also keeps the second child from inheriting the
      // first pipe's write end.
      close(pipes[k][1]);
      continue;
    }
    close(pipes[k][0]);
    // An SQLite connection must not be carried across a fork, so the child leaves store_ alone and
    // opens the file itself. The exit codes 3, 4 and 5 tell the parent whether opening, accepting
    // or reporting failed.
    auto opened = sql::Connection::open(path_);
    if (!opened || !opened->set_busy_timeout(std::chrono::milliseconds(5000))) _exit(3);
    std::string out;
    for (int round = 0; round < 200; ++round) {
      // Claiming one row at a time makes the two processes meet as often as possible. The time
      // stays at t(100), so no lease can expire during the loop and a delivery handed out twice
      // could not be explained by a reclaim.
      auto held = task_schema::claim_due_reminder_deliveries(
          *opened, std::array{DeliveryChannel::notification, DeliveryChannel::speech}, t(100),
          kLease, 1);
      if (!held) continue;  // busy: try again
      // Nothing is pending any more: what remains is accepted or held by the other process, which
      // will accept it itself.
      if (held->empty()) break;
      for (const ReminderDelivery& d : *held) {
        if (!task_schema::accept_reminder_delivery(*opened, d, t(100))) _exit(4);
        out += d.delivery_id + " " + *d.claim_token + "\n";
      }
    }
    // A line is 70 bytes, a 36-character id, a space, a 32-character token and a line break, so
    // all sixteen make 1120 bytes. That fits in an ordinary pipe, and the second child can finish
    // while the parent still reads from the first.
    if (write(pipes[k][1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(5);
    // _exit skips destructors and exit handlers. A normal return would run the fixture's clean-up
    // in the child, on the store and directory that the parent still uses.
    _exit(0);
  }
  std::set<std::string> claimed;
  std::size_t lines = 0;
  for (int k = 0; k < 2; ++k) {
    std::string got;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipes[k][0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    close(pipes[k][0]);
    int status = 0;
    ASSERT_EQ(waitpid(children[k], &status, 0), children[k]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Each report ends in a line break, so the search finds one and at moves to the start of the
    // next id. The first 36 characters are the id; the token after it is not kept.
    for (std::size_t at = 0; at < got.size(); at = got.find('\n', at) + 1) {
      claimed.insert(got.substr(at, 36));
      ++lines;
    }
  }
  // The two counts work together: a delivery accepted by both processes would make more lines than
  // distinct ids, and one that was lost would leave the ids short of sixteen.
  EXPECT_EQ(lines, 16U);
  EXPECT_EQ(claimed.size(), 16U);
}

}  // namespace reminder_delivery_test
