/*
 * Checks the bundle of host effects that the node gives to the operation engine, in two ways. Some
 * tests drive a whole engine over a real store, so an intent is planned, journalled, executed and
 * verified; others call execute and verify on the bundle directly with a hand-made prepared
 * effect. What a bundle can do is settled by what it is assembled from: a data folder, a native
 * adapter and optional media lanes, with phone lanes picked up from a separate installation. Tests
 * that stand alone pin the pure helpers: failure codes, derived ids, the cut of the clock and
 * elapsed time.
 */
#include "kova/node_host/host_effects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "effects_test_support.h"
#include "host_test_support.h"
#include "kova/contracts/content.h"
#include "kova/contracts/context.h"
#include "kova/contracts/json/content.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/phone.h"
#include "kova/contracts/projects.h"
#include "kova/contracts/social.h"
#include "kova/contracts/web.h"
#include "kova/engine/engine.h"
#include "kova/files_native/fingerprint.h"
#include "kova/media/effects/images.h"
#include "kova/media/social.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_host/planning_context.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/os/native/executor.h"
#include "kova/phone/effects/lanes.h"
#include "kova/store/admission.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/testkit/files.h"

namespace kova::node_host::testing {
namespace {

using contracts::OperationErrorCode;
using engine::EngineError;
using engine::JournalFailure;

// Each row pins two translations of one error: the engine's number and the text the desktop sees.
// The text is coarser than the number. Codes 4, 5 and 18 all read "desktop.invalid_input", so only
// the number still tells a denied policy from a mismatched day.
TEST(HostEffectsFailures, EngineErrorsMapToOneFailureTable) {
  struct Case {
    const char* name;
    EngineError error;
    std::uint16_t engine_code;
    const char* failure;
  };
  // Both journal failures share code 20, so a caller cannot tell from the number whether the store
  // was out of reach or its content was bad. The state inside invalid_state and the code inside
  // receipt_invariant are sample values; the rows pin the code of the error's kind.
  const Case cases[] = {
      {"plan invariant", EngineError::core(types::CoreError::plan_invariant()), 4,
       "desktop.invalid_input"},
      {"policy denied", EngineError::core(types::CoreError::policy_denied()), 5,
       "desktop.invalid_input"},
      {"day mismatch", EngineError::core(types::CoreError::day_mismatch()), 18,
       "desktop.invalid_input"},
      {"journal unavailable", EngineError::journal(JournalFailure::Unavailable), 20,
       "desktop.storage_unavailable"},
      {"journal integrity", EngineError::integrity(), 20, "desktop.storage_unavailable"},
      {"confirmation expired", EngineError::confirmation_expired(), 23, "desktop.operation_failed"},
      {"confirmation stale", EngineError::confirmation_stale(), 24, "desktop.operation_failed"},
      {"in flight", EngineError::in_flight(), 25, "desktop.operation_in_progress"},
      {"invalid state", EngineError::invalid_state(contracts::OperationState::Succeeded), 26,
       "desktop.operation_failed"},
      {"receipt invariant", EngineError::receipt_invariant(OperationErrorCode::EvidenceMismatch),
       27, "desktop.operation_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_failure_code(c.error), c.engine_code);
    EXPECT_EQ(DesktopFailure::from_engine(c.error).code(), c.failure);
  }
}

// Covers all codes from 0 to 27, including those the table of errors above does not produce, so
// that the numeric reasons and the texts can be compared: 20 gives 2 where the text is
// storage_unavailable, and 25 gives 1 where it is operation_in_progress.
TEST(HostEffectsFailures, EveryEngineCodeHasItsReason) {
  // The reason byte of a refusal is the failure kind's number.
  const std::uint8_t reasons[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 2, 4, 4, 4, 4, 1, 4, 4};
  // The position in the array is the engine code, so a new code must be added at its own index. An
  // entry put in the middle would shift the meaning of those after it. The loop takes its bound
  // from the array and does not notice a code beyond it.
  for (std::uint16_t code = 0; code < std::size(reasons); ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(static_cast<std::uint8_t>(failure_kind(code)), reasons[code]);
  }
  // Checked by itself, because no row of the error table above leads to this text.
  EXPECT_EQ(code(DesktopFailureKind::NativeUnavailable), "desktop.native_unavailable");
}

// Operation and plan ids are computed from the intent id, not drawn at random. That is what lets a
// repeated intent find the operation it started before, as the replay test further down relies on.
TEST(HostEffectsIds, DerivedIdentifiersAreStableAndDistinct) {
  EXPECT_EQ(host_effects::derived_id(host_effects::kDnsNamespace, "kova.bridge.session"),
            uuid("06f71ace-3a88-56a8-a2dd-2542ab69a056"));

  const contracts::Uuid intent = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
  const auto first = host_effects::planning_context(intent, at(0), host_effects::NoBinding{});
  const auto again = host_effects::planning_context(intent, at(0), host_effects::NoBinding{});
  EXPECT_EQ(first, again);
  // Literal ids pin the derivation itself. Comparing two calls would not notice a changed
  // namespace or name, since both calls would change together.
  EXPECT_EQ(first.operation_id, uuid("4ba5247c-52c3-5e36-93be-f598e2df9f90"));
  EXPECT_EQ(first.plan_id, uuid("86b955c5-c224-5045-87f5-82191b870743"));
  for (const contracts::Uuid& id : {first.operation_id, first.plan_id}) {
    // A name-based UUID carries version 5, and the two top bits of byte 8 hold the variant, binary
    // 10. For the operation id above, byte 8 is 0x93, and 0x93 & 0xc0 is 0x80.
    EXPECT_EQ(id.version(), 5U);
    EXPECT_EQ(id.bytes()[8] & 0xc0, 0x80);
  }
  // This intent differs from the first in its last byte only, f1 instead of f0, and both derived
  // ids must still change.
  const auto other = host_effects::planning_context(uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f1"),
                                                    at(0), host_effects::NoBinding{});
  EXPECT_NE(other.operation_id, first.operation_id);
  EXPECT_NE(other.plan_id, first.plan_id);
}

// The clock handed to canonical_host_now is a function without parameters, so the test passes it
// the next reading through this variable. It has to be set before the call.
contracts::Timestamp clock_reading;
contracts::Timestamp read_clock() noexcept {
  return clock_reading;
}

TEST(HostEffectsClock, TheHostClockIsCutToWholeMilliseconds) {
  struct Case {
    contracts::Timestamp reading;
    contracts::Timestamp expected;
  };
  // The part below a millisecond is dropped, not rounded: 123'456'789 ns becomes 123'000'000, and
  // 999'999 ns becomes 0. The last row starts one nanosecond before 1970 and must end one
  // millisecond before it; a cut towards zero would move the time forward to 1970 itself.
  const Case cases[] = {
      {at(3 * 3600, 123'456'789), at(3 * 3600, 123'000'000)},
      {at(0, 999'999), at(0)},
      {at(0, 5'000'000), at(0, 5'000'000)},
      // Before 1970 the cut still goes towards the past.
      {*contracts::Timestamp::from_parts(-1, 999'999'999),
       *contracts::Timestamp::from_parts(-1, 999'000'000)},
  };
  for (const Case& c : cases) {
    clock_reading = c.reading;
    const contracts::Timestamp now = host_effects::canonical_host_now(&read_clock);
    EXPECT_EQ(now, c.expected);
    EXPECT_TRUE(now.is_whole_millisecond());
  }
}

// A store file opened as the daemon opens it, with the engine over host
// effects on a fixed clock.
class HostDispatch : public HostStoreTest {
 protected:
  // Builds a new bundle and a new engine for each call. Two dispatches therefore have only the
  // store, the runtime and the core services in common, and a replay seen by a test has to come
  // from the journal. The bundle fills two places of the engine, execution and verification, while
  // its store serves as the journal.
  engine::EngineResult<engine::OperationOutcome> dispatch(const DayCreation& creation) {
    HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path()});
    const engine::OperationEngine engine(effects.store(), effects, effects, runtime_,
                                         host_core::services());
    return engine.dispatch_intent_with_origin(types::OperationOrigin::manual(), creation.intent,
                                              creation.context);
  }

  // Only looks the intent up and runs nothing. Refusal{2, 2} is the answer to give when the
  // journal holds no operation for the intent, so a test that expects a projection cannot mistake
  // it for one.
  host_effects::OperationReply status(const contracts::Uuid& intent_id) {
    HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path()});
    const engine::OperationEngine engine(effects.store(), effects, effects, runtime_,
                                         host_core::services());
    return host_effects::status_by_intent(engine, intent_id, host_effects::Refusal{2, 2});
  }
};

TEST_F(HostDispatch, ADayTaskCreationSucceedsThroughTheStore) {
  const contracts::Uuid intent_id = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
  const DayCreation creation = day_creation(intent_id, now());

  auto outcome = dispatch(creation);
  ASSERT_TRUE(outcome.has_value());
  // std::get throws on any other alternative, so an outcome that is not terminal, such as one
  // waiting for confirmation, fails the test here.
  const auto& terminal = std::get<engine::TerminalOutcome>(outcome->v);
  EXPECT_EQ(terminal.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(terminal.receipt.operation_id, creation.context.operation_id);
  EXPECT_FALSE(terminal.replayed);

  // The status comes through a separate bundle and engine, so a receipt equal to the one from the
  // dispatch shows that it was stored and read back whole.
  const auto reply = status(intent_id);
  const auto* projection = std::get_if<contracts::OperationStatusProjection>(&reply);
  ASSERT_NE(projection, nullptr);
  ASSERT_FALSE(projection->is_pending());
  const auto& ended = std::get<contracts::TerminalOperation>(projection->v);
  EXPECT_EQ(ended.operation_id, creation.context.operation_id);
  EXPECT_EQ(ended.receipt, terminal.receipt);
  // Looks past the receipt at the task itself: an operation reported as succeeded must also have
  // left its one row in the current tasks.
  EXPECT_EQ(task_storage::current_task_projections(*store_)->size(), 1U);

  // The same intent again reaches the same journal row.
  auto repeated = dispatch(day_creation(intent_id, now()));
  // Planning the same intent gives the same operation id, so the journal already holds a terminal
  // row. The engine returns that receipt with `replayed` set.
  ASSERT_TRUE(repeated.has_value());
  const auto& replay = std::get<engine::TerminalOutcome>(repeated->v);
  EXPECT_TRUE(replay.replayed);
  EXPECT_EQ(replay.receipt, terminal.receipt);
  // The count stays at 1, which shows that the repeat did not create a second task.
  EXPECT_EQ(task_storage::current_task_projections(*store_)->size(), 1U);
}

// An operation the journal will not let recovery end yet is counted and
// left as it was; a later pass ends it.
TEST_F(HostDispatch, RecoveryCountsTheOperationsItCannotEnd) {
  const DayCreation creation = day_creation(uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0"), now());
  // Leaves the journal with an operation that is claimed but not ended, as a run that stopped
  // midway would. The claim is dated 09:00:12, and the two clocks below stand on either side of
  // it.
  const auto operation = seed_claimed(*store_, creation);
  ASSERT_TRUE(operation.has_value());
  // Reads the row afresh on each call. The two dereferences unwrap the journal's result and then
  // the optional record, so this works only while the operation exists.
  const auto state = [this, &operation] {
    return (*store_->lookup(engine::ByOperation{*operation}))->state;
  };
  HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path()});

  // The clock reads 09:00:05, seven seconds before the claim. An end with that date would precede
  // the claim, so the pass reports one operation left over and the row has to stay Claimed, ready
  // for the next pass.
  HostEngineRuntime behind{&before_the_claim};
  EXPECT_EQ(effects.recover_interrupted(behind), 1U);
  EXPECT_EQ(state(), contracts::OperationState::Claimed);

  // At 09:00:20 the end falls after the claim and is accepted. The return value counts what could
  // not be ended, so 0 alone could also mean that nothing was found; the state check tells the two
  // apart. The operation ends as Unknown, which claims neither success nor failure.
  HostEngineRuntime later{[]() noexcept { return at(20); }};
  EXPECT_EQ(effects.recover_interrupted(later), 0U);
  EXPECT_EQ(state(), contracts::OperationState::Unknown);
  // Nothing is left for another pass.
  EXPECT_EQ(effects.recover_interrupted(later), 0U);
}

// Nothing was dispatched into this new store, so the lookup succeeds and finds no operation. The
// caller's refusal must then come back unchanged, unlike the case of a journal that cannot be
// read, where its reason is replaced.
TEST_F(HostDispatch, AnIntentWithoutAnOperationGivesTheFallback) {
  EXPECT_EQ(status(uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0")),
            host_effects::OperationReply(host_effects::Refusal{2, 2}));
}

// A journal that cannot be read.
class UnreadableJournal final : public engine::OperationJournal {
 public:
  // All overrides give the same error, so a test with this journal does not depend on which call
  // the engine makes first. None of them touches the fixture's store.
  engine::JournalResult<engine::JournalWrite> admit(
      const engine::Plan&, const engine::PreparedEffect&,
      const std::optional<engine::ConfirmationDescriptor>&) override {
    return std::unexpected(JournalFailure::Unavailable);
  }
  engine::JournalResult<engine::JournalWrite> admit_with_origin(
      const engine::Plan&, const engine::PreparedEffect&,
      const std::optional<engine::ConfirmationDescriptor>&,
      const std::optional<engine::OperationOrigin>&) override {
    return std::unexpected(JournalFailure::Unavailable);
  }
  engine::JournalResult<engine::JournalWrite> admit_prepared(
      const engine::Plan&, const engine::PreparedEffect&) override {
    return std::unexpected(JournalFailure::Unavailable);
  }
  engine::JournalResult<engine::JournalWrite> confirm(const engine::OperationId&,
                                                      const engine::ConfirmationId&) override {
    return std::unexpected(JournalFailure::Unavailable);
  }
  engine::JournalResult<engine::JournalWrite> claim(const engine::OperationId&,
                                                    const engine::ClaimToken&,
                                                    engine::Timestamp) override {
    return std::unexpected(JournalFailure::Unavailable);
  }
  engine::JournalResult<engine::JournalWrite> observe(const engine::OperationId&,
                                                      const engine::ClaimToken&,
                                                      const engine::Evidence&) override {
    return std::unexpected(JournalFailure::Unavailable);
  }
  engine::JournalResult<engine::JournalWrite> finish(const engine::TerminalTransition&) override {
    return std::unexpected(JournalFailure::Unavailable);
  }
  engine::JournalResult<engine::JournalPage> interrupted_page(
      std::optional<std::uint64_t>, const std::optional<engine::JournalCursor>&,
      std::uint32_t) override {
    return std::unexpected(JournalFailure::Unavailable);
  }
  // The error matters here: an empty optional would mean that the journal was read and holds no
  // such operation, which leads to the caller's fallback instead of a storage refusal.
  engine::JournalResult<std::optional<engine::JournalRecord>> lookup(
      const engine::OperationLookup&) override {
    return std::unexpected(JournalFailure::Unavailable);
  }
};

// The fallback carries 0 as its second number and the expected answer carries 2, so the test can
// tell them apart. The 2 is the reason that the table above gives for code 20, an unavailable
// journal; the first number is kept from the fallback.
TEST_F(HostDispatch, AnUnreadableJournalIsRefusedForStorage) {
  UnreadableJournal journal;
  HostEffects effects = HostEffects::assemble(*store_, NativeEffects{});
  // The engine gets the unreadable journal in the place where the other tests pass
  // effects.store(). The bundle still needs a store to be assembled, but the lookup does not go to
  // it.
  const engine::OperationEngine engine(journal, effects, effects, runtime_, host_core::services());
  EXPECT_EQ(host_effects::status_by_intent(engine, uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0"),
                                           host_effects::Refusal{2, 0}),
            host_effects::OperationReply(host_effects::Refusal{2, 2}));
}

// Answers every native request as failed.
class NoBrowser final : public os::native::NativeAdapter {
 public:
  // Answers with an outcome marked Failed, not with the Unsupported error. This is the case of an
  // adapter that accepted the request and could not carry it out.
  std::expected<os::native::NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    return os::native::NativeOutcome{request.operation_id, os::native::NativeStatus::Failed, {}};
  }
};

// An effect with nothing behind it must still get a definite answer. A phone call without a lane
// ends as unknown and recoverable, while a browser request that the adapter could not do ends as
// failed and not recoverable. No phone lanes may be installed when the bundle is built, or the
// first row would reach them.
TEST_F(HostDispatch, EffectsForAbsentLanesRunNothing) {
  namespace phone = contracts::phone;
  namespace web = contracts::web;
  struct Case {
    const char* name;
    contracts::Effect effect;
    contracts::Capability capability;
    bool unknown;  // else failed
    bool recoverable;
  };
  const Case cases[] = {
      {"phone call",
       phone::Effect{
           phone::PhoneCallPlaceEffect{phone::PhoneCallTarget{phone::Intercom{}}, std::nullopt}},
       contracts::Capability::PhoneCallPlace, true, true},
      {"browser bridge", web::Effect{web::BridgeConnectEffect{30}},
       contracts::Capability::WebBridgeConnect, false, false},
      {"page read", web::Effect{web::PageReadEffect{std::nullopt}},
       contracts::Capability::WebPageRead, false, false},
  };
  // Has to exist before create is called, since create takes its data folder from the environment
  // and not from an argument. The old value returns when the test ends.
  const ScopedDataDir data(dir_.path());
  const HostEffects created = HostEffects::create(*store_);
  // Shows that create read the variable. The folder is then passed on to a second bundle, because
  // the test needs the same folder with an adapter of its own.
  ASSERT_EQ(created.native().data_dir, dir_.path());
  // The browser requests reach an adapter with no browser behind it.
  HostEffects effects = HostEffects::assemble(
      *store_, NativeEffects{created.native().data_dir, std::make_shared<NoBrowser>()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const contracts::Uuid op = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
    // One uuid serves as all the ids of the effect. That is enough here, as the cases look only at
    // the kind of outcome and its error.
    const engine::PreparedEffect prepared{op,
                                          op,
                                          op,
                                          c.capability,
                                          contracts::RiskClass::ExternalReversible,
                                          contracts::ConfirmationRequirement::NotRequired,
                                          at(1),
                                          c.effect};
    const engine::ExecutionOutcome outcome =
        effects.execute(prepared, engine::ClaimToken{}, op, at(2));
    const contracts::OperationError* error = nullptr;
    // The two answers are different alternatives of the outcome, so the row decides which one to
    // look for. Both hold an OperationError, and the common check below compares it.
    if (c.unknown) {
      const auto* unknown = std::get_if<engine::ExecutionUnknown>(&outcome.v);
      ASSERT_NE(unknown, nullptr);
      error = &unknown->error;
    } else {
      const auto* failed = std::get_if<engine::ExecutionFailed>(&outcome.v);
      ASSERT_NE(failed, nullptr);
      error = &failed->error;
    }
    // The code is ExecutionFailed in all three rows. What separates them is the alternative found
    // above and the recoverable flag.
    EXPECT_EQ(*error,
              (contracts::OperationError{OperationErrorCode::ExecutionFailed, c.recoverable}));
  }
  // An observation made elsewhere cannot be checked without the lane.
  const contracts::Uuid id = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
  const phone::PhoneCallTarget intercom{phone::Intercom{}};
  const auto verified = effects.verify(
      phone::Effect{phone::PhoneCallPlaceEffect{intercom, std::nullopt}},
      phone::Evidence{phone::PhoneCallPlacedEvidence{id, id, id, at(2), intercom, true}});
  // Without a lane the evidence is not judged to be wrong. The answer is unknown and recoverable,
  // the same error that the call itself got.
  const auto* unsettled = std::get_if<engine::VerificationUnknown>(&verified.v);
  ASSERT_NE(unsettled, nullptr);
  EXPECT_EQ(unsettled->error,
            (contracts::OperationError{OperationErrorCode::ExecutionFailed, true}));

  // The two watched native effects leave their timing behind; the call does not.
  const std::string log = read_text(dir_.path() / "diag" / "events.jsonl");
  // The search stops before the number, because the elapsed time changes from run to run.
  EXPECT_NE(log.find(R"("event":"browser.bridge","outcome":"failed","elapsed_ms":)"),
            std::string::npos);
  EXPECT_NE(log.find(R"("event":"browser.page_read","outcome":"failed","elapsed_ms":)"),
            std::string::npos);
  // Two lines for the two browser requests. A third would mean that the phone call or the
  // verification had been logged as well.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// Counts the requests it is handed and carries each out.
class CountingAdapter final : public os::native::NativeAdapter {
 public:
  // Counts before it answers, so `handed` tells whether a request got as far as the adapter at
  // all. A refusal made earlier leaves it at 0.
  std::expected<os::native::NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    ++handed;
    return os::native::NativeOutcome{request.operation_id, os::native::NativeStatus::Done, {}};
  }
  int handed = 0;
};

// An act on an element may name the grant under which the element was seen. Just before the act
// runs, that grant is looked up in the store again and must still exist, be unrevoked, have the
// same revision, be within its time, and match the window and the kind of data. If one of these
// fails, the adapter is not called.
TEST_F(HostDispatch, AnElementActRunsOnlyUnderItsGrantInForce) {
  namespace cx = contracts::context;
  namespace m = contracts::machine;
  // The application and the number 4242 stay the same, so windows 7 and 8 differ only in the id
  // and in the text made from it, "win-7" and "win-8".
  const auto window = [](std::uint32_t id) {
    return *m::WindowRef::try_new(*m::ApplicationName::try_new("Telegram"), 4242, id,
                                  "win-" + std::to_string(id));
  };
  // Stores a grant that runs from second 100 to second 700; only the window and the kind vary. A
  // failed insert is reported with EXPECT because a GoogleTest ASSERT returns without a value and
  // cannot be used in a lambda that returns one.
  const auto stored_grant = [&](std::uint32_t window_id, cx::DataKind kind) {
    const cx::ContextGrant grant = *cx::ContextGrant::try_new(
        contracts::Uuid::new_v4(), cx::ContextConsumer{cx::Interactive{contracts::Uuid::new_v4()}},
        cx::ObservationSource{window(window_id)}, kind, cx::ContextPurpose::ReadSummary,
        cx::ContextDestination::LocalOnly, 4096, at(100), at(700));
    EXPECT_TRUE(store_->insert_context_grant(grant));
    return grant;
  };
  const cx::ContextGrant in_force = stored_grant(7, cx::DataKind::VisibleText);
  // Equal to the first grant until it is revoked at second 150, which is before the act at 200.
  // The other two grants differ from the first in the window or in the kind alone, so a refusal
  // has just one possible cause.
  const cx::ContextGrant revoked = stored_grant(7, cx::DataKind::VisibleText);
  ASSERT_TRUE(store_->revoke_context_grant(revoked.grant_id(), at(150)));
  const cx::ContextGrant other_window = stored_grant(8, cx::DataKind::VisibleText);
  const cx::ContextGrant statistics = stored_grant(7, cx::DataKind::SocialStatistics);

  struct Case {
    const char* name;
    // Empty means that the act carries no expectation at all. That is a different case from an
    // expectation whose grant_id is empty, and the table has a row for both.
    std::optional<m::ElementExpectation> expected;
    std::int64_t executed_at;
    bool runs;
  };
  // `until` is the act's own deadline and is independent of the grant's end at 700. The rows use
  // this to test the two limits one at a time.
  const auto expecting = [](const std::optional<contracts::Uuid>& grant, std::uint32_t revision,
                            std::int64_t until) {
    return m::ElementExpectation{
        .fingerprint = {}, .grant_id = grant, .grant_revision = revision, .expires_at = at(until)};
  };
  // The first row is the pattern, and the refused rows change one thing in it. An act at 660 is
  // past its own limit of 650 though the grant lasts until 700; an act at 750 is within its limit
  // of 800 but past the grant. A revision one higher than the stored one is refused too. Without a
  // named grant there is nothing to check, so those two rows run.
  const Case cases[] = {
      {"grant in force", expecting(in_force.grant_id(), in_force.revision(), 650), 200, true},
      {"no grant asked for", std::nullopt, 200, true},
      {"grant not stored", expecting(contracts::Uuid::new_v4(), 1, 650), 200, false},
      {"grant revoked", expecting(revoked.grant_id(), revoked.revision(), 650), 200, false},
      {"grant revised", expecting(in_force.grant_id(), in_force.revision() + 1, 650), 200, false},
      {"act past its time", expecting(in_force.grant_id(), in_force.revision(), 650), 660, false},
      {"grant past its time", expecting(in_force.grant_id(), in_force.revision(), 800), 750, false},
      {"grant of another window", expecting(other_window.grant_id(), other_window.revision(), 650),
       200, false},
      {"grant of another kind", expecting(statistics.grant_id(), statistics.revision(), 650), 200,
       false},
      {"no grant named", expecting(std::nullopt, 0, 650), 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new adapter for each row, so its count starts at 0 and the check below concerns this act
    // alone.
    const auto adapter = std::make_shared<CountingAdapter>();
    HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path(), adapter});
    const contracts::Uuid op = contracts::Uuid::new_v4();
    const engine::PreparedEffect prepared{
        op,
        op,
        op,
        contracts::Capability::AutomationElementAct,
        contracts::RiskClass::ExternalReversible,
        contracts::ConfirmationRequirement::Required,
        at(1),
        m::Effect{m::ActEffect{.target = window(7),
                               .element_runtime_id = *m::ElementRuntimeId::try_new("ax2:send"),
                               .expected = c.expected,
                               .act = m::ElementAction::Invoke}}};
    const engine::ExecutionOutcome outcome =
        effects.execute(prepared, engine::ClaimToken{}, op, at(c.executed_at));
    // This check shows that the refusal came before the adapter. The error by itself would not,
    // since an act could be carried out and reported as failed afterwards.
    EXPECT_EQ(adapter->handed, c.runs ? 1 : 0);
    const auto* failed = std::get_if<engine::ExecutionFailed>(&outcome.v);
    if (c.runs) {
      EXPECT_EQ(failed, nullptr);
    } else {
      ASSERT_NE(failed, nullptr);
      // PolicyDenied, and not ExecutionFailed as for a lane that is absent, marks the act as
      // forbidden. It is not recoverable.
      EXPECT_EQ(failed->error,
                (contracts::OperationError{OperationErrorCode::PolicyDenied, false}));
    }
  }
}

// A gateway that refuses every commission.
class RefusingImages final : public media::gateway::ImagesGateway {
 public:
  // Returns the error at once and makes no network request, so what the lane does with a refusal
  // can be tested alone.
  std::expected<media::gateway::GeneratedImage, media::gateway::GatewayError> generate(
      const media::gateway::ImageCommission&) const override {
    return std::unexpected(media::gateway::GatewayError::Refused);
  }
};

// Runs the same effect and the same evidence through three bundles: without a data folder, with a
// folder but no gateway, and with a lane whose gateway refuses. Execution fails in all three, but
// verification changes from unknown to a firm mismatch as soon as a lane exists.
TEST_F(HostDispatch, MediaEffectsGoToTheirLanesWhenTheyAreThere) {
  namespace image = contracts::image;
  const contracts::Uuid op = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
  const image::GenerateImageEffect effect{.prompt = *image::Prompt::try_new("кот"),
                                          .size = image::ImageSize::K1};
  const engine::PreparedEffect prepared{op,
                                        op,
                                        op,
                                        contracts::Capability::ImageGenerate,
                                        contracts::RiskClass::ExternalReversible,
                                        contracts::ConfirmationRequirement::NotRequired,
                                        at(1),
                                        image::Effect{effect}};
  // Agrees with the effect in its ids and size and differs only in the prompt, "пёс" against
  // "кот". The mismatch found below can therefore come only from comparing prompts.
  const image::Evidence other_prompt{
      image::ImageGeneratedEvidence{.evidence_id = op,
                                    .operation_id = op,
                                    .effect_id = op,
                                    .observed_at = at(2),
                                    .prompt = *image::Prompt::try_new("пёс"),
                                    .size = image::ImageSize::K1,
                                    .accepted_by_gateway = true,
                                    .artifact_url = "https://files.example.net/a",
                                    .artifact_digest = std::nullopt}};

  // Without a data folder there is no lane: nothing runs, nothing is judged.
  HostEffects bare = HostEffects::assemble(*store_, NativeEffects{});
  EXPECT_EQ(std::get<engine::ExecutionFailed>(bare.execute(prepared, {}, op, at(2)).v).error,
            (contracts::OperationError{OperationErrorCode::ExecutionFailed, false}));
  // Evidence that is plainly wrong still gives unknown here, since there is no lane to compare it
  // with the effect.
  EXPECT_TRUE(std::holds_alternative<engine::VerificationUnknown>(
      bare.verify(image::Effect{effect}, other_prompt).v));

  // With a data folder and no gateway installed: the lane runs nothing, yet
  // judges the evidence itself.
  media_gateways::images().replace(std::nullopt, nullptr);
  // The gateway slot is emptied beforehand, because it lies outside the fixture and could still
  // hold a gateway set elsewhere in the process.
  HostEffects gatewayless = HostEffects::assemble(*store_, NativeEffects{dir_.path()});
  EXPECT_EQ(std::get<engine::ExecutionFailed>(gatewayless.execute(prepared, {}, op, at(2)).v).error,
            (contracts::OperationError{OperationErrorCode::ExecutionFailed, false}));
  EXPECT_EQ(std::get<engine::VerificationFailed>(
                gatewayless.verify(image::Effect{effect}, other_prompt).v)
                .error,
            (contracts::OperationError{OperationErrorCode::EvidenceMismatch, false}));

  // With the image lane: the lane asks its gateway, records the refusal and
  // judges the evidence itself.
  auto record = std::make_shared<media::effects::OutcomeRecord>();
  // The record is shared between the lane and the test, so the test can read afterwards what the
  // lane wrote under the operation id. Videos have no lane in this bundle.
  MediaEffects media{
      .images = std::make_shared<media::effects::ImageEffects>(
          dir_.path() / "images", record, nullptr, std::make_shared<RefusingImages>()),
      .videos = nullptr};
  HostEffects lanes = HostEffects::assemble(*store_, NativeEffects{dir_.path()}, media);
  EXPECT_TRUE(
      std::holds_alternative<engine::ExecutionFailed>(lanes.execute(prepared, {}, op, at(2)).v));
  // The outcome alone looks like that of a missing gateway, ExecutionFailed in both cases. The
  // record is what shows that the gateway was asked and refused.
  EXPECT_EQ(record->find(op), media::effects::LaneOutcome::Refused);
  EXPECT_EQ(
      std::get<engine::VerificationFailed>(lanes.verify(image::Effect{effect}, other_prompt).v)
          .error,
      (contracts::OperationError{OperationErrorCode::EvidenceMismatch, false}));
}

// Phone effects go to the lanes installed when the bundle is built; a bundle
// built before keeps answering without them.
TEST_F(HostDispatch, PhoneEffectsGoToTheInstalledLanes) {
  namespace phone = contracts::phone;
  namespace lanes = kova::phone::effects;
  const contracts::Uuid op = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
  const phone::PhoneCallTarget number{
      phone::NumberTarget{*phone::PhoneNumber::try_new("+7 999 123-45-67")}};
  const engine::PreparedEffect prepared{op,
                                        op,
                                        op,
                                        contracts::Capability::PhoneCallPlace,
                                        contracts::RiskClass::ExternalIrreversible,
                                        contracts::ConfirmationRequirement::Required,
                                        at(1),
                                        phone::Effect{phone::PhoneCallPlaceEffect{number, std::nullopt}}};
  // The installed lanes are not part of the fixture, so the test clears them first. Otherwise the
  // bundle named `before` could pick up a lane that it is meant to lack.
  lanes::uninstall();
  HostEffects before = HostEffects::assemble(*store_, NativeEffects{dir_.path()});

  std::vector<std::string> dialled;
  // Stands in for the telephone: it notes the number and answers. The reply is sent before the
  // function returns, so the test needs no second thread to answer the call. The function keeps a
  // reference to `dialled`, which must outlive its use.
  lanes::install_calls(std::make_shared<const std::function<bool(lanes::CallRequest)>>(
      [&dialled](lanes::CallRequest request) {
        dialled.push_back(std::get<lanes::NumberCall>(request.call).user_part);
        request.reply.send(lanes::CallReply::Answered);
        return true;
      }));
  HostEffects after = HostEffects::assemble(*store_, NativeEffects{dir_.path()});

  // The lane is already installed at this point, yet the older bundle answers without it: a bundle
  // keeps the lanes it found when it was assembled.
  EXPECT_TRUE(
      std::holds_alternative<engine::ExecutionUnknown>(before.execute(prepared, {}, op, at(2)).v));
  const auto outcome = after.execute(prepared, {}, op, at(2));
  const auto* observed = std::get_if<engine::ExecutionObserved>(&outcome.v);
  ASSERT_NE(observed, nullptr);
  // The number reaches the lane without spaces and hyphens: "+7 999 123-45-67" becomes
  // "+79991234567". The single entry also proves that the bundle named `before` dialled nothing.
  EXPECT_EQ(dialled, std::vector<std::string>{"+79991234567"});
  const auto verified = after.verify(prepared.effect, *observed->evidence);
  ASSERT_TRUE(std::holds_alternative<engine::VerificationVerified>(verified.v));
  // No store lane is installed: a store write is still answered without one.
  const phone::Effect write{phone::PhoneStoreWriteEffect{
      op, phone::PhoneStoreWhat{phone::StoreReminder{phone::ReminderPayload{
              *phone::PhoneStoreTitle::try_new("Хлеб"), std::nullopt}}}}};
  // Calls and store writes have separate lanes. The installed call lane does not take the write,
  // so the answer is unknown, as for a call without a lane.
  EXPECT_TRUE(std::holds_alternative<engine::ExecutionUnknown>(
      after.execute(engine::PreparedEffect{op, op, op, contracts::Capability::PhoneStoreWrite,
                                           contracts::RiskClass::ExternalIrreversible,
                                           contracts::ConfirmationRequirement::Required, at(1),
                                           write},
                    {}, op, at(2))
          .v));
  // Takes the function out again while `dialled`, to which it refers, still exists, and leaves
  // later tests without phone lanes.
  lanes::uninstall();
}

// Social effects go to the social lane: without a saved connection the
// effect fails before any platform call, and the lane judges evidence itself.
TEST_F(HostDispatch, SocialEffectsGoToTheSocialLane) {
  namespace social = contracts::social;
  const contracts::Uuid op = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
  const social::Payload payload{
      .publication = {.account = {social::Platform::Telegram, "-1001"},
                      .title = *social::Title::try_new("t"),
                      .body = *social::Body::try_new("b"),
                      .visibility = social::Visibility::Public,
                      .revision = 1},
      .target = *social::SocialText::try_new("5"),
      .connection_revision = op,
      .schedule = std::nullopt,
      .media = std::nullopt};
  const social::Effect effect{social::ReplyEffect{payload}};
  const engine::PreparedEffect prepared{op,
                                        op,
                                        op,
                                        contracts::Capability::SocialCommentReply,
                                        contracts::RiskClass::ExternalReversible,
                                        contracts::ConfirmationRequirement::Required,
                                        at(1),
                                        effect};
  // Holds no saved connection. The test keeps its own pointer to it, so that it can read the
  // number of calls later.
  auto keychain = std::make_shared<os::keychain::testing::FakeKeychain>();
  MediaEffects media;
  media.social = std::make_shared<media::social::SocialEffects>(media::social::SocialPorts{
      .keychain = keychain, .read_reviewed = {}, .now = [] { return at(2); }, .endpoints = {}});
  HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path()}, media);
  EXPECT_EQ(std::get<engine::ExecutionFailed>(effects.execute(prepared, {}, op, at(2)).v).error,
            (contracts::OperationError{OperationErrorCode::ExecutionFailed, false}));
  // Shows that the failure comes from the lane, which looked for the connection in the keychain. A
  // bundle without a social lane would not have asked.
  EXPECT_GE(keychain->calls, 1);

  // Matches the effect in payload and ids but names the capability of publishing a post, while the
  // effect is a reply to a comment. The lane must reject it as EffectMismatch, not as evidence
  // that merely differs.
  auto ack = social::Acknowledgement{.evidence_id = op,
                                     .operation_id = op,
                                     .effect_id = op,
                                     .observed_at = at(2),
                                     .payload = payload,
                                     .capability = contracts::Capability::SocialPostPublish,
                                     .provider_id = "7"};
  const auto other_kind = *social::Evidence::from_ack(ack);
  EXPECT_EQ(std::get<engine::VerificationFailed>(effects.verify(effect, other_kind).v).error,
            (contracts::OperationError{OperationErrorCode::EffectMismatch, false}));
  // Only the capability changes, and the evidence is now verified, so it was the sole cause of the
  // rejection above.
  ack.capability = contracts::Capability::SocialCommentReply;
  EXPECT_TRUE(std::holds_alternative<engine::VerificationVerified>(
      effects.verify(effect, *social::Evidence::from_ack(ack)).v));
  // The bundle the daemon builds carries a social lane of its own.
  EXPECT_NE(HostEffects::assemble(*store_, NativeEffects{}).media().social, nullptr);
}

// A project export runs in the native lane: the file under the data
// folder's "exports", its digest and size in the evidence, verified.
TEST_F(HostDispatch, AProjectExportIsWrittenReadBackAndVerified) {
  namespace p = contracts::projects;
  // Counts the runs, so that each gets an operation id of its own. A repeated id would meet the
  // journal row of an earlier run.
  std::uint8_t n = 0;
  // Takes one project intent through the whole engine with the given native effects. The engine
  // and the bundle live only inside the lambda, so the terminal outcome is returned by value; what
  // passes from one run to the next is the store.
  const auto run = [&](const NativeEffects& native, p::Intent intent) {
    HostEffects effects = HostEffects::assemble(*store_, native);
    const engine::OperationEngine engine(effects.store(), effects, effects, runtime_,
                                         host_core::services());
    ++n;
    contracts::Uuid::Bytes operation = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e000").bytes();
    // Byte 15 holds the run number, and byte 14 is set to 1 in the plan id only, so the two ids
    // never coincide. In the first run the operation ends in d1e001 and the plan in d10101.
    operation[15] = n;
    contracts::Uuid::Bytes plan = operation;
    plan[14] = 1;
    const core::PlanningContext planned{.domain = contracts::ContractDomain::Projects,
                                        .operation_id = contracts::Uuid{operation},
                                        .plan_id = contracts::Uuid{plan},
                                        .planned_at = now()};
    auto outcome = engine.dispatch_intent_with_origin(
        types::OperationOrigin::manual(), contracts::Intent{std::move(intent)}, planned);
    EXPECT_TRUE(outcome.has_value());
    return std::get<engine::TerminalOutcome>(outcome->v);
  };
  const contracts::Uuid project = uuid("7d3e8f10-0000-4000-8000-000000000001");
  const NativeEffects with_folder{dir_.path()};
  // The project is created through the same engine path first, so that the export below names one
  // that is in the store.
  ASSERT_EQ(run(with_folder,
                p::Intent{p::CreateProjectIntent{project, 0, *p::ProjectName::try_new("Ремонт")}})
                .receipt.outcome,
            contracts::ReceiptOutcome::Succeeded);

  const auto payload = *p::ExportPayload::try_new({'{', '}', '\n'});
  const contracts::Uuid intent = uuid("7d3e8f10-0000-4000-8000-0000000000e1");
  const auto exported =
      run(with_folder, p::Intent{p::ExportProjectIntent{intent, project, payload}});
  // If the export fails, its error code is printed with the check, because the outcome alone would
  // not say which step went wrong.
  ASSERT_EQ(exported.receipt.outcome, contracts::ReceiptOutcome::Succeeded)
      << (exported.receipt.error ? contracts::text(exported.receipt.error->code) : "");
  const auto* projection = exported.projection->as<p::Projection>();
  ASSERT_NE(projection, nullptr);
  const auto& file = std::get<p::ProjectExportProjection>(projection->v);
  // The expected path is built from the project, the intent and the planning time alone. It holds
  // no data folder and is therefore relative; the folder is joined to it below to read the file.
  EXPECT_EQ(file.path, p::ExportFilePath::try_from_parts(project, intent, now())->str());
  EXPECT_EQ(file.byte_len, 3U);
  // SHA-256 of the three bytes, computed apart from this code.
  EXPECT_EQ(file.digest, "ca3d163bab055381827226140568f3bef7eaac187cebd76878e0b63e9e442356");
  // Compares the bytes on disk with the payload, apart from what the evidence says about them:
  // '{', '}' and a newline, three in all.
  EXPECT_EQ(read_text(dir_.path() / file.path), "{}\n");

  // Without a data folder nothing is written and the operation fails.
  const auto refused =
      run(NativeEffects{}, p::Intent{p::ExportProjectIntent{
                               uuid("7d3e8f10-0000-4000-8000-0000000000e2"), project, payload}});
  // The project is in the store and the payload is the same, so the missing folder is what makes
  // this run fail. The engine still ends it with a receipt and does not return an engine error.
  EXPECT_EQ(refused.receipt.outcome, contracts::ReceiptOutcome::Failed);
  ASSERT_TRUE(refused.receipt.error.has_value());
  EXPECT_EQ(*refused.receipt.error,
            (contracts::OperationError{OperationErrorCode::ExecutionFailed, false}));
}

TEST_F(HostDispatch, AContentPackageIsWrittenUnderTheDataFolderAndVerified) {
  namespace cc = contracts::content;
  // The extension is in capitals on purpose: the packaged copy is expected as "media-1.jpg", named
  // by its place in the list and with the extension in small letters.
  const std::filesystem::path media = dir_.path() / "photo.JPG";
  ASSERT_TRUE(testkit::write_file(media, "jpeg"));
  // Taken after the file is written, since the job must carry the time and the hash of the file as
  // it stands. The size in the job is a literal 4, the length of "jpeg".
  const auto seen = files_native::fingerprint::fingerprint_file(media.string());
  ASSERT_TRUE(seen.has_value());
  // The job is read from JSON, so the contract's parser is exercised as well. The path is put into
  // the text as it is, which holds for a path without quotes or backslashes.
  const auto job = json::from_text<cc::Job>(
      R"({"kind":"package","publication":{"account":{"platform":"vk","id":"12345"},)"
      R"("title":"Анонс","body":"Текст","visibility":"public","revision":1},"files":[{"path":")" +
      media.string() + R"(","fingerprint":{"sizeBytes":4,"modifiedMs":)" +
      std::to_string(seen->modified_ms) + R"(,"contentHash":")" + seen->content_hash + R"("}}]})");
  ASSERT_TRUE(job.has_value());
  const contracts::Uuid op = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0c1");
  const contracts::Effect effect{cc::Effect{cc::PrepareEffect{*job}}};
  const engine::PreparedEffect prepared{op,
                                        op,
                                        op,
                                        contracts::Capability::ContentPrepare,
                                        contracts::RiskClass::LocalIrreversible,
                                        contracts::ConfirmationRequirement::NotRequired,
                                        at(1),
                                        effect};
  HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path()});
  const engine::ExecutionOutcome outcome =
      effects.execute(prepared, engine::ClaimToken{}, op, at(2));
  const auto* observed = std::get_if<engine::ExecutionObserved>(&outcome.v);
  ASSERT_NE(observed, nullptr);
  // The package folder is named after the operation id, so packages of different operations do not
  // share a folder.
  const std::filesystem::path folder = dir_.path() / "content" / op.to_string();
  EXPECT_EQ(read_text(folder / "media-1.jpg"), "jpeg");
  EXPECT_TRUE(std::holds_alternative<engine::VerificationVerified>(
      effects.verify(effect, *observed->evidence).v));

  // Without a data folder the lane writes nothing.
  HostEffects without = HostEffects::assemble(*store_, NativeEffects{});
  // The same prepared effect and operation id are used again. Since execute is called directly and
  // not through the engine, no journal row of the first run can answer in its place; only the data
  // folder is missing.
  const auto refused = without.execute(prepared, engine::ClaimToken{}, op, at(2));
  const auto* failed = std::get_if<engine::ExecutionFailed>(&refused.v);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error, (contracts::OperationError{OperationErrorCode::ExecutionFailed, false}));
}

TEST(HostEffectsDiag, ElapsedTimeIsClampedToItsRange) {
  using std::chrono::milliseconds;
  // A fixed start, an hour after the clock's zero, keeps the test free of the real clock and
  // leaves room for the row that goes back by a millisecond.
  const std::chrono::steady_clock::time_point start{std::chrono::hours(1)};
  struct Case {
    std::chrono::steady_clock::duration later;
    std::uint32_t expected;
  };
  // Part of a millisecond is dropped, so 999 microseconds give 0. A negative difference gives 0
  // and does not wrap round to a huge unsigned value. 4294967296 ms is one more than 32 bits can
  // hold and stops at 4294967295, where a plain conversion would give 0.
  const Case cases[] = {
      {milliseconds(1500), 1500},
      {std::chrono::microseconds(999), 0},
      {-milliseconds(1), 0},  // a start after now
      {milliseconds(4294967296LL), 4294967295U},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_effects::elapsed_millis(start, start + c.later), c.expected);
  }
}

}  // namespace
}  // namespace kova::node_host::testing
