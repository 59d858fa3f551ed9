// Phone store writes and calls through the real operation engine on a real
// store file, with the phone's two ports scripted, and the call waits on
// virtual time.
#include "kova/phone/effects/lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "kova/contracts/phone.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"
#include "kova/phone_module/module.h"
#include "kova/store/admission.h"
#include "kova/testkit/temp_dir.h"

namespace phone_lanes_test {

namespace c = kova::contracts;
namespace cp = kova::contracts::phone;
namespace engine = kova::engine;
using namespace kova::phone::effects;
using c::Timestamp;
using c::Uuid;

// The value is dereferenced unchecked, so `seconds` must be in the range the timestamp type
// accepts.
Timestamp lanes_at(std::int64_t seconds) { return *Timestamp::from_unix_millis(seconds * 1000); }

// The engine over a fresh store file with the phone module registered.
struct PhoneRig {
  PhoneRig() { kova::core::register_domain(kova::phone_module::module()); }

  // The order of members matters: the store opens a file inside `dir`, and reverse destruction
  // closes the store before the directory object goes.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store = *kova::store::admission::open(dir.file("kova.sqlite3"));
  engine::testing::ManualRuntime runtime{lanes_at(1'760'000'000)};
  engine::SystemCoreServices core;

  // Dispatches `intent`, confirms it, and gives the terminal outcome.
  engine::TerminalOutcome run(engine::EffectExecutor& executor, engine::EffectVerifier& verifier,
                              const c::Intent& intent, kova::core::PhoneContext context) {
    // A fresh engine for each run over the same store file, so several runs in one test share what
    // is stored.
    const engine::OperationEngine engine(store, executor, verifier, runtime, core);
    auto outcome = engine.dispatch_intent_with_origin(
        kova::types::OperationOrigin::manual(), intent,
        {.domain = context,
         .operation_id = Uuid::new_v4(),
         .plan_id = Uuid::new_v4(),
         .planned_at = lanes_at(1'759'999'999)});
    EXPECT_TRUE(outcome.has_value());
    // The first step must stop at a confirmation; neither a store write nor a call may run
    // straight from the intent.
    const auto* waiting = std::get_if<engine::AwaitingConfirmationOutcome>(&outcome->v);
    EXPECT_NE(waiting, nullptr);
    const auto& descriptor = waiting->confirmation.descriptor;
    // The confirmation has to name both ids from the descriptor the engine gave out. Executor and
    // verifier then run inside this call, which is why a terminal outcome is expected from it.
    outcome = engine.handle_confirmation(c::ConfirmationIntent{
        c::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}});
    EXPECT_TRUE(outcome.has_value());
    const auto* terminal = std::get_if<engine::TerminalOutcome>(&outcome->v);
    EXPECT_NE(terminal, nullptr);
    return *terminal;
  }
};

// The event id made here is random and differs from the one the tests put in the context. The
// first test expects the context's id in the request and the projection, so do not compare against
// this one.
c::Intent reminder_intent() {
  return c::Intent{cp::Intent{cp::PhoneStoreWriteIntent{
      .intent_id = Uuid::new_v4(),
      .event_id = Uuid::new_v4(),
      .what = cp::PhoneStoreWhat{cp::StoreReminder{
          cp::ReminderPayload{.title = *cp::PhoneStoreTitle::try_new("Купить хлеб"),
                              .due = *cp::PhoneStoreDateTime::try_new("2026-12-21T06:00:00Z")}}}}}};
}

// The number and the mission are dereferenced straight from try_new, so callers must pass text
// those types accept.
c::Intent number_call(const std::string& number, std::optional<std::string> mission = {}) {
  std::optional<cp::PhoneStoreTitle> valid_mission;
  if (mission) valid_mission = *cp::PhoneStoreTitle::try_new(*mission);
  return c::Intent{cp::Intent{cp::PhoneCallPlaceIntent{
      .intent_id = Uuid::new_v4(),
      .target = cp::PhoneCallTarget{cp::NumberTarget{*cp::PhoneNumber::try_new(number)}},
      .mission = valid_mission}}};
}

// A store port that answers with the phone's result before acknowledging.
struct ScriptedStorePort {
  // Shared with the lane under test, which registers keys in the same table this script completes.
  std::shared_ptr<PendingStoreWrites> pending = std::make_shared<PendingStoreWrites>();
  bool phone_ok = true;
  int calls = 0;
  std::optional<StoreWriteRequest> last;

  // The function captures `this`, so the script must outlive the lanes and slots that hold its
  // port.
  StoreWritePort port() {
    return std::make_shared<const std::function<bool(StoreWriteRequest)>>(
        [this](StoreWriteRequest request) {
          ++calls;
          EXPECT_EQ(request.event_key.size(), 36u);
          // Succeeds only if the lane registered the key before calling the port; registering
          // afterwards would lose this early result.
          EXPECT_TRUE(pending->complete(request.event_key, phone_ok));
          // False means delivered. Sent after the result on purpose, to show that the value waits
          // in its channel until the lane has dealt with the acknowledgement.
          request.ack.send(false);
          // The acknowledgement is spent by now; the key and the payload stay readable for the
          // test's checks.
          last = std::move(request);
          return true;
        });
  }
};

// Covers the order in which the phone is quicker than the worker's acknowledgement.
TEST(PhoneStoreLane, ResultBeforeAcknowledgementIsObservedAndVerified) {
  PhoneRig rig;
  ScriptedStorePort phone;
  StoreWriteLane lane(phone.pending, phone.port());
  // A second lane instance does the verifying, with no call lane beside it: the verdict depends on
  // effect and evidence, not on which lane executed.
  PhoneEffects verifier(nullptr, std::make_shared<StoreWriteLane>(phone.pending, phone.port()));
  const Uuid event = Uuid::new_v4();

  const auto terminal = rig.run(lane, verifier, reminder_intent(),
                                kova::phone_module::store_write_context(event));
  EXPECT_EQ(terminal.receipt.outcome, c::ReceiptOutcome::Succeeded);
  EXPECT_EQ(terminal.receipt.verification, c::ReceiptVerification::ProviderReceipt);
  ASSERT_TRUE(terminal.projection);
  // The projection carries the context's event id, not the one inside the intent.
  EXPECT_EQ(*terminal.projection,
            (c::Projection{cp::Projection{cp::PhoneStoreProjection{
                .store = cp::PhoneStore{cp::ReminderStore{}}, .event_id = event, .ok = true}}}));
  ASSERT_TRUE(phone.last);
  EXPECT_EQ(phone.last->event_key, event.to_string());
  EXPECT_EQ(phone.last->payload,
            (StoreWritePayload{ReminderPayload{.title = "Купить хлеб",
                                               .due = "2026-12-21T06:00:00Z"}}));
  // Completion itself emptied the table; forget() is not called on the successful path.
  EXPECT_EQ(phone.pending->size(), 0u);
}

TEST(PhoneStoreLane, PhoneRefusalFailsVerification) {
  PhoneRig rig;
  ScriptedStorePort phone;
  // The phone answers, but with false. Execution therefore still yields evidence, and it is
  // verification that makes the receipt Failed instead of Unknown.
  phone.phone_ok = false;
  StoreWriteLane lane(phone.pending, phone.port());
  const auto terminal = rig.run(lane, lane, reminder_intent(),
                                kova::phone_module::store_write_context(Uuid::new_v4()));
  EXPECT_EQ(terminal.receipt.outcome, c::ReceiptOutcome::Failed);
  ASSERT_TRUE(terminal.receipt.error);
  EXPECT_EQ(terminal.receipt.error->code, c::OperationErrorCode::ExecutionFailed);
  EXPECT_FALSE(terminal.projection);
}

TEST(PhoneStoreLane, ThirtyThirdPendingWriteIsUnknownWithoutContactingThePhone) {
  PhoneRig rig;
  ScriptedStorePort phone;
  std::vector<OneShotReceiver<bool>> waiting;
  // Entries leave the table through complete() or forget(), and neither is called here, so these
  // 32 fill it for the whole test.
  for (int i = 0; i < 32; ++i) waiting.push_back(*phone.pending->register_(Uuid::new_v4().to_string()));
  EXPECT_FALSE(phone.pending->register_(Uuid::new_v4().to_string()));
  StoreWriteLane lane(phone.pending, phone.port());
  const auto terminal = rig.run(lane, lane, reminder_intent(),
                                kova::phone_module::store_write_context(Uuid::new_v4()));
  EXPECT_EQ(terminal.receipt.outcome, c::ReceiptOutcome::Unknown);
  EXPECT_EQ(terminal.receipt.error->code, c::OperationErrorCode::ExecutionFailed);
  // The lane gave up at registration, before reaching the port.
  EXPECT_EQ(phone.calls, 0);
  // Still 32: the refused write must not remove an entry that belongs to another.
  EXPECT_EQ(phone.pending->size(), 32u);
}

TEST(PhoneStoreLane, CompletionOfAnUnknownOrGivenUpKeyChangesNothing) {
  PendingStoreWrites pending;
  EXPECT_FALSE(pending.complete("no-such-key", true));
  auto result = pending.register_("k");
  ASSERT_TRUE(result);
  // A key that is still pending is refused even though the table is nearly empty.
  EXPECT_FALSE(pending.register_("k"));
  pending.forget("k");
  EXPECT_FALSE(pending.complete("k", true));
  // Returns at once because forget() destroyed the sender, which closed the channel. This wait has
  // no time limit, so a forget() that left the sender alive would hang the test here.
  EXPECT_EQ(result->wait(), std::nullopt);
}

// A call port that records the request and answers `reply` (none: keeps
// the reply end and never answers).
struct ScriptedCallPort {
  std::optional<CallReply> reply;
  // The port can run on a lane's own thread, as in the virtual-time test; hence the atomic and the
  // mutex around `held`.
  std::atomic<int> calls = 0;
  // Keeps the request, and with it the reply sender, alive. Were it dropped, the channel would
  // close and the lane would return immediately instead of waiting for its deadline.
  std::optional<CallRequest> held;
  std::mutex mutex;

  CallPort port() {
    return std::make_shared<const std::function<bool(CallRequest)>>([this](CallRequest request) {
      ++calls;
      // Read at the time of the call, so a test can change `reply` between runs on the same port.
      if (reply) {
        request.reply.send(*reply);
      }
      std::lock_guard lock(mutex);
      held = std::move(request);
      return true;
    });
  }
};

TEST(PhoneCallLane, AnsweredAndUnansweredCallsThroughTheEngine) {
  PhoneRig rig;
  ScriptedCallPort phone;
  phone.reply = CallReply::Answered;
  CallLane lane(phone.port());
  PhoneEffects verifier(std::make_shared<CallLane>(phone.port()), nullptr);
  // Punctuation and spaces are dropped before dialling while the leading "+" stays, as the check
  // on user_part shows.
  const auto answered = rig.run(lane, verifier, number_call("+7 (999) 123-45-67", "узнай адрес"),
                                kova::phone_module::call_context());
  EXPECT_EQ(answered.receipt.outcome, c::ReceiptOutcome::Succeeded);
  // Refers into phone.held, which the next call replaces, so it is checked before another run
  // starts.
  const auto& dialled = std::get<NumberCall>(phone.held->call);
  EXPECT_EQ(dialled.user_part, "+79991234567");
  EXPECT_EQ(dialled.mission, "узнай адрес");
  EXPECT_EQ(*answered.projection,
            (c::Projection{cp::Projection{cp::PhoneCallProjection{
                .answered = true, .target_kind = cp::PhoneCallTargetKind{cp::NumberKind{}}}}}));

  // No number and no mission: the request must carry the IntercomCall alternative.
  const auto intercom = rig.run(
      lane, verifier,
      c::Intent{cp::Intent{cp::PhoneCallPlaceIntent{.intent_id = Uuid::new_v4(),
                                                    .target = cp::PhoneCallTarget{cp::Intercom{}},
                                                    .mission = std::nullopt}}},
      kova::phone_module::call_context());
  EXPECT_EQ(intercom.receipt.outcome, c::ReceiptOutcome::Succeeded);
  EXPECT_TRUE(std::holds_alternative<IntercomCall>(phone.held->call));
  EXPECT_EQ(*intercom.projection,
            (c::Projection{cp::Projection{cp::PhoneCallProjection{
                .answered = true, .target_kind = cp::PhoneCallTargetKind{cp::Intercom{}}}}}));

  // Execution observes an unanswered call without error; the verifier then turns answered = false
  // into the Failed receipt.
  phone.reply = CallReply::NotAnswered;
  const auto unanswered =
      rig.run(lane, verifier, number_call("112"), kova::phone_module::call_context());
  EXPECT_EQ(unanswered.receipt.outcome, c::ReceiptOutcome::Failed);
  EXPECT_EQ(unanswered.receipt.error->code, c::OperationErrorCode::ExecutionFailed);

  // Here execution itself gives Unknown, so there is no evidence to verify.
  phone.reply = CallReply::Failed;
  const auto failed = rig.run(lane, verifier, number_call("112"), kova::phone_module::call_context());
  EXPECT_EQ(failed.receipt.outcome, c::ReceiptOutcome::Unknown);

  // Not dialled, the own account being refused: known, and no use to retry.
  phone.reply = CallReply::Refused;
  const auto refused =
      rig.run(lane, verifier, number_call("112"), kova::phone_module::call_context());
  EXPECT_EQ(refused.receipt.outcome, c::ReceiptOutcome::Failed);
  // The whole error is compared, because `false` (not recoverable) is what sets a refusal apart
  // from the unknown outcome, which has the same code.
  EXPECT_EQ(refused.receipt.error,
            (c::OperationError{c::OperationErrorCode::ExecutionFailed, false}));
}

TEST(PhoneCallLane, DigitlessNumberFailsBeforeThePort) {
  PhoneRig rig;
  ScriptedCallPort phone;
  CallLane lane(phone.port());
  PhoneEffects verifier(std::make_shared<CallLane>(phone.port()), nullptr);
  // "(-)" is accepted as a phone number by its type but holds no digit, so the lane has to catch
  // it when it works out what to dial.
  const auto terminal =
      rig.run(lane, verifier, number_call("(-)"), kova::phone_module::call_context());
  EXPECT_EQ(terminal.receipt.outcome, c::ReceiptOutcome::Failed);
  EXPECT_EQ(terminal.receipt.error->code, c::OperationErrorCode::InvalidIntent);
  EXPECT_EQ(phone.calls, 0);
}

// Runs the call effect on its own thread against a port that never answers,
// and moves virtual time: the lane gives up exactly at `wait`.
void expect_call_gives_up_at(const c::Intent& intent, std::chrono::seconds wait) {
  // `reply` stays empty, so the request is held and not answered. These objects are declared
  // before `done` since the thread uses them: the future from std::async blocks in its destructor,
  // and it is destroyed first.
  ScriptedCallPort phone;
  auto timers = std::make_shared<LaneTimers>();
  auto manual = std::make_shared<kova::sip::ManualTimers>();
  timers->timers = manual;
  CallLane lane(phone.port(), timers);

  const auto plan = kova::core::plan(intent, {.domain = kova::phone_module::call_context(),
                                              .operation_id = Uuid::new_v4(),
                                              .plan_id = Uuid::new_v4(),
                                              .planned_at = lanes_at(1'760'000'000)});
  ASSERT_TRUE(plan);
  // Built by hand from the plan because the test drives execute() alone, without engine or
  // confirmation.
  const c::PreparedEffect prepared{.effect_id = Uuid::new_v4(),
                                   .operation_id = plan->operation_id(),
                                   .plan_id = plan->plan_id(),
                                   .capability = plan->capability(),
                                   .risk = plan->risk(),
                                   .confirmation = plan->confirmation(),
                                   .prepared_at = lanes_at(1'760'000'000),
                                   .effect = kova::core::effect_for_plan(*plan)};
  auto done = std::async(std::launch::async, [&] {
    return lane.execute(prepared, {}, Uuid::new_v4(), lanes_at(1'760'000'000));
  });
  // Waits until the lane has started its timer. Moving time earlier would start the deadline from
  // a later point, and the checks below would be off. The lock is released on each round so that
  // the lane can take it to start the timer.
  while (true) {
    std::lock_guard lock(timers->lock);
    if (manual->running() == 1) break;
  }
  {
    std::lock_guard lock(timers->lock);
    // One second short of the limit: 44 s for a plain call, 224 s for one with a mission.
    manual->advance(wait - std::chrono::seconds(1));
  }
  // 50 ms of real time in which a lane that gave up too early would show itself.
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  {
    std::lock_guard lock(timers->lock);
    // Reaching the limit fires the timer, which expires the signal. The lock must be released
    // before done.get(): the lane cancels its timer under the same lock on the way out, and
    // holding it here would block both threads.
    manual->advance(std::chrono::seconds(1));
  }
  const auto outcome = done.get();
  const auto* unknown = std::get_if<engine::ExecutionUnknown>(&outcome.v);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->error.code, c::OperationErrorCode::ExecutionFailed);
  // Recoverable, since the port accepted the request and the fate of the call is not known.
  EXPECT_TRUE(unknown->error.recoverable);
}

TEST(PhoneCallLane, WaitsOnVirtualTimeLongerForAMission) {
  // This test makes no PhoneRig, whose constructor otherwise registers the module.
  kova::core::register_domain(kova::phone_module::module());
  expect_call_gives_up_at(number_call("112"), kCallWait);
  // The same number, so the mission alone accounts for the wait going from 45 s to 225 s.
  expect_call_gives_up_at(number_call("112", "закажи столик"), kMissionCallWait);
}

TEST(PhoneEffectsSlots, LanesFollowWhatIsInstalled) {
  // The slots belong to the whole process, so the test clears what may have been installed before
  // it.
  uninstall();
  auto none = current();
  EXPECT_FALSE(none.calls);
  EXPECT_FALSE(none.writes);
  const c::Effect write = kova::core::derived_effect(
      *kova::core::plan(reminder_intent(), {.domain = kova::phone_module::store_write_context(Uuid::new_v4()),
                                            .operation_id = Uuid::new_v4(),
                                            .plan_id = Uuid::new_v4(),
                                            .planned_at = lanes_at(1'760'000'000)}));
  // Evidence of a call with unrelated ids, used against a store write in both checks below.
  const c::Evidence any = c::Evidence{cp::Evidence{cp::PhoneCallPlacedEvidence{
      .evidence_id = Uuid::new_v4(),
      .operation_id = Uuid::new_v4(),
      .effect_id = Uuid::new_v4(),
      .observed_at = lanes_at(1'760'000'000),
      .target = cp::PhoneCallTarget{cp::Intercom{}},
      .answered = true}}};
  // Without a write lane the mismatch is not even looked at: the answer is unknown, though the
  // error code is the same as in the later failure.
  const auto absent = none.verify(write, any);
  const auto* unknown = std::get_if<engine::VerificationUnknown>(&absent.v);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->error.code, c::OperationErrorCode::EvidenceMismatch);

  ScriptedStorePort phone;
  install(phone.pending, phone.port());
  ScriptedCallPort calls;
  install_calls(calls.port());
  // Lanes have to be taken again after installing; `none` holds null pointers and does not follow
  // the slots.
  auto lanes = current();
  EXPECT_TRUE(lanes.writes);
  EXPECT_TRUE(lanes.calls);
  // A call evidence for a store write does not match.
  const auto mismatch = lanes.verify(write, any);
  // With the write lane present, the same effect and evidence now give a definite failure.
  ASSERT_TRUE(std::holds_alternative<engine::VerificationFailed>(mismatch.v));
  EXPECT_EQ(std::get<engine::VerificationFailed>(mismatch.v).error.code,
            c::OperationErrorCode::EvidenceMismatch);
  // The installed ports point at `phone` and `calls`, locals of this test, so the slots are
  // emptied before those go out of scope.
  uninstall();
}

}  // namespace phone_lanes_test
