// The executor's checks of an adapter's answer, with a scripted adapter.
#include "kova/os/native/executor.h"

#include <gtest/gtest.h>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/contracts/json/envelope.h"

namespace executor_test {

using namespace kova;
using os::native::NativeOutcome;
using os::native::NativeStatus;
namespace machine = contracts::machine;

// Answers every request with what the test set, the echoed id included.
class ScriptedAdapter final : public os::native::NativeAdapter {
 public:
  // Handed back verbatim, so a test controls the status, the data and the echoed operation id
  // independently of the request.
  std::expected<NativeOutcome, os::native::Unsupported> answer;
  // Empty until execute runs, so has_value() also tells whether the executor reached the adapter
  // at all.
  std::optional<os::native::NativeRequest> seen;
  std::expected<NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    seen = request;
    return answer;
  }
};

// Flattens an outcome to one comparable line. Observed evidence gives "evidence <kind>"; the other
// two give "failed" or "unknown", the code's text and, if the flag is set, " recoverable", as in
// "unknown evidenceMismatch recoverable".
std::string summary(const engine::ExecutionOutcome& outcome) {
  if (const auto* seen = std::get_if<engine::ExecutionObserved>(&outcome.v)) {
    const std::string text = json::to_json(*seen->evidence);
    // The 8 skips the characters of "kind":" themselves, so at is the first character of the value
    // and the next quote ends it. find takes the first match, so the evidence's own kind has to
    // come before any nested one in the JSON.
    const std::size_t at = text.find("\"kind\":\"") + 8;
    return "evidence " + text.substr(at, text.find('"', at) - at);
  }
  // With observed evidence handled above, the outcome must be failed or unknown here; std::get
  // throws on anything else.
  const auto error = std::holds_alternative<engine::ExecutionFailed>(outcome.v)
                         ? std::get<engine::ExecutionFailed>(outcome.v).error
                         : std::get<engine::ExecutionUnknown>(outcome.v).error;
  // The code's numeric value is the index into the text table, so the enum and the table have to
  // keep the same order.
  return std::string(std::holds_alternative<engine::ExecutionFailed>(outcome.v) ? "failed "
                                                                                : "unknown ") +
         std::string(contracts::kOperationErrorCodeTexts[static_cast<int>(error.code)]) +
         (error.recoverable ? " recoverable" : "");
}

// Each row pairs an effect with a scripted answer. Answers that contradict the request, by a
// foreign id or by data of the wrong kind, must end as unknown and recoverable, not as failed: the
// work may have been done even though no evidence can be made of it.
TEST(NativeExecutor, ChecksTheEchoTheStatusAndTheAnswersKind) {
  const contracts::Uuid operation = contracts::Uuid::new_v4();
  // Never put into a prepared effect, so an answer carrying it cannot match the request.
  const contracts::Uuid other = contracts::Uuid::new_v4();
  const contracts::Effect volume{
      machine::Effect{machine::SetVolumeEffect{*machine::VolumeLevel::try_new(30)}}};
  // The byte 0xff is not valid UTF-8. Here it must merely not stop the capture from becoming
  // evidence; the path it turns into is checked in a later test.
  const contracts::Effect capture{machine::Effect{machine::ScreenCaptureEffect{
      machine::ScreenCaptureTarget{machine::PrimaryScreen{}}, "/tmp/shot-\xff.png"}}};
  namespace coding = contracts::coding;
  const auto repo = *coding::WorkspacePath::try_new("/tmp/repo");
  const auto name = *coding::CodingName::try_new("fix");
  const contracts::Effect open_terminal{coding::Effect{
      coding::OpenTerminalEffect{contracts::TerminalSessionId{contracts::Uuid::new_v4()}, repo}}};
  const contracts::Effect close_terminal{coding::Effect{
      coding::CloseTerminalEffect{contracts::TerminalSessionId{contracts::Uuid::new_v4()}}}};
  const contracts::Effect run_agent{coding::Effect{coding::RunAgentEffect{
      contracts::Uuid::new_v4(), repo, name, *coding::AgentGoal::try_new("почини вход"),
      coding::AgentProvider::Codex, std::nullopt}}};
  const contracts::Effect verify_agent{coding::Effect{coding::VerifyAgentEffect{
      repo, name, *coding::VerifyCommand::try_new("make test"), std::nullopt}}};
  const contracts::Effect accept_agent{coding::Effect{
      coding::AcceptAgentEffect{repo, name, std::nullopt, contracts::Uuid::new_v4()}}};
  using Answer = std::expected<NativeOutcome, os::native::Unsupported>;
  // Rows point at the effects above instead of copying them, so those locals have to outlive the
  // table.
  struct Row {
    const char* name;
    const contracts::Effect* effect;
    Answer answer;
    std::string outcome;
  };
  // Volume and the terminal effects need no data with Done, while a capture or an agent run
  // without its data is a mismatch. A Failed status decides before the data does: the failed agent
  // run carries AgentRan and is still "failed". The refusal reasons differ too: 1 means a plain
  // failure, 2 leaves the result unknown and recoverable.
  const Row rows[] = {
      {"done", &volume, NativeOutcome{operation, NativeStatus::Done, {}},
       "evidence automationVolumeChanged"},
      {"another operation's answer", &volume, NativeOutcome{other, NativeStatus::Done, {}},
       "unknown evidenceMismatch recoverable"},
      {"failed", &volume, NativeOutcome{operation, NativeStatus::Failed, {}},
       "failed executionFailed"},
      {"not found", &volume, NativeOutcome{operation, NativeStatus::NotFound, {}},
       "failed entityNotFound"},
      {"unknown", &volume, NativeOutcome{operation, NativeStatus::Unknown, {}},
       "unknown executionFailed recoverable"},
      {"refused, reason 1", &volume, std::unexpected(os::native::Unsupported{1}),
       "failed executionFailed"},
      {"refused, reason 2", &volume, std::unexpected(os::native::Unsupported{2}),
       "unknown executionFailed recoverable"},
      {"capture without its data", &capture, NativeOutcome{operation, NativeStatus::Done, {}},
       "unknown evidenceMismatch recoverable"},
      {"capture", &capture,
       NativeOutcome{operation, NativeStatus::Done,
                     os::native::ScreenCaptured{std::string(64, 'a'), 4, 3}},
       "evidence screenCaptureCaptured"},
      {"terminal opened", &open_terminal, NativeOutcome{operation, NativeStatus::Done, {}},
       "evidence codeTerminalOpened"},
      {"terminal closed", &close_terminal, NativeOutcome{operation, NativeStatus::Done, {}},
       "evidence codeTerminalClosed"},
      {"agent ran", &run_agent,
       NativeOutcome{operation, NativeStatus::Done, os::native::AgentRan{0, true, "готово"}},
       "evidence codeAgentRan"},
      {"agent run without its data", &run_agent, NativeOutcome{operation, NativeStatus::Done, {}},
       "unknown evidenceMismatch recoverable"},
      {"agent run failed", &run_agent,
       NativeOutcome{operation, NativeStatus::Failed, os::native::AgentRan{1, false, {}}},
       "failed executionFailed"},
      {"candidate verified", &verify_agent,
       NativeOutcome{operation, NativeStatus::Done, os::native::AgentVerified{0, true, 12, false}},
       "evidence codeAgentVerified"},
      {"verification answered with an acceptance", &verify_agent,
       NativeOutcome{operation, NativeStatus::Done, os::native::AgentAccepted{}},
       "unknown evidenceMismatch recoverable"},
      {"candidate accepted", &accept_agent,
       NativeOutcome{operation, NativeStatus::Done, os::native::AgentAccepted{"a", "b", true}},
       "evidence codeAgentAccepted"},
  };
  for (const Row& row : rows) {
    // A new adapter for each row, so that a request seen in an earlier row cannot satisfy the
    // check below.
    ScriptedAdapter adapter;
    adapter.answer = row.answer;
    // The operation id is the one the answers echo; the effect and plan ids are random because no
    // row looks at them.
    contracts::PreparedEffect prepared{.effect_id = contracts::Uuid::new_v4(),
                                       .operation_id = operation,
                                       .plan_id = contracts::Uuid::new_v4(),
                                       .prepared_at = {},
                                       .effect = *row.effect};
    const auto outcome =
        os::native::native_execution(prepared, adapter, contracts::Uuid::new_v4(),
                                     *contracts::Timestamp::from_parts(1740819600, 0));
    EXPECT_EQ(summary(outcome), row.outcome) << row.name;
    // Stops the test before the dereference below. The request must have gone out even in the rows
    // where the adapter refuses it.
    ASSERT_TRUE(adapter.seen.has_value()) << row.name;
    EXPECT_EQ(adapter.seen->operation_id, operation) << row.name;
  }
}

// The identifier comes from the adapter, so it is checked before it enters evidence. One that is
// empty, too long or holds control characters makes the outcome unknown, since the event may well
// have been saved.
TEST(NativeExecutor, ASavedEventsIdentifierEntersTheEvidenceOnlyWhenBounded) {
  const contracts::Uuid operation = contracts::Uuid::new_v4();
  contracts::calendar::CalendarEvent event;
  event.title = "Встреча";
  const contracts::Effect save{
      contracts::calendar::Effect{contracts::calendar::SaveEventEffect{event, {}}}};
  // Each of these letters takes two bytes in UTF-8, so the string is 512 characters but 1024
  // bytes. Its acceptance shows that the limit counts characters, and one more letter crosses it.
  std::string letters;
  for (int i = 0; i < 512; ++i) letters += "ж";
  struct Case {
    const char* name;
    std::string uid;
    std::string outcome;
  };
  // The bytes c2 85 are the UTF-8 form of U+0085, a control character outside ASCII. That literal
  // is split before the "b" because a hex escape takes in every hex digit that follows, and b is
  // one.
  const Case cases[] = {
      {"512 Cyrillic letters", letters, "evidence calendarEventSaved"},
      {"padded, kept untrimmed", " source/uid ", "evidence calendarEventSaved"},
      {"empty", "", "unknown evidenceMismatch recoverable"},
      {"513 letters", letters + "ж", "unknown evidenceMismatch recoverable"},
      {"a tab", "source/a\tb", "unknown evidenceMismatch recoverable"},
      {"a C1 control",
       "source/a\xc2\x85"
       "b",
       "unknown evidenceMismatch recoverable"},
  };
  for (const Case& row : cases) {
    ScriptedAdapter adapter;
    // Status and id are right in each case, which leaves the identifier as the sole reason for a
    // mismatch.
    adapter.answer = NativeOutcome{operation, NativeStatus::Done, os::native::EventSaved{row.uid}};
    const contracts::PreparedEffect prepared{.effect_id = contracts::Uuid::new_v4(),
                                             .operation_id = operation,
                                             .plan_id = contracts::Uuid::new_v4(),
                                             .prepared_at = {},
                                             .effect = save};
    const auto outcome =
        os::native::native_execution(prepared, adapter, contracts::Uuid::new_v4(),
                                     *contracts::Timestamp::from_parts(1740819600, 0));
    EXPECT_EQ(summary(outcome), row.outcome) << row.name;
    const auto* seen = std::get_if<engine::ExecutionObserved>(&outcome.v);
    // The refused identifiers leave no evidence to open; their outcome was already compared above.
    if (seen == nullptr) continue;
    const auto& saved = std::get<contracts::calendar::EventSavedEvidence>(
        seen->evidence->as<contracts::calendar::Evidence>()->v);
    // Compared in full, so the spaces around " source/uid " have to survive.
    EXPECT_EQ(saved.uid.str(), row.uid) << row.name;
  }
}

// Calls native_evidence directly, without an adapter, to follow each value from the prepared
// effect, the answer and the arguments into the evidence.
TEST(NativeExecutor, TheEvidenceCopiesTheEffectAndTheCaptureNamesAValidPath) {
  // Three different ids, so that evidence with two of them swapped fails the comparisons below.
  const contracts::Uuid operation = contracts::Uuid::new_v4();
  const contracts::Uuid effect_id = contracts::Uuid::new_v4();
  const contracts::Uuid evidence_id = contracts::Uuid::new_v4();
  // The second part is 5 and not 0, so that losing it on the way would show.
  const auto at = *contracts::Timestamp::from_parts(1740819600, 5);
  const contracts::PreparedEffect prepared{
      .effect_id = effect_id,
      .operation_id = operation,
      .plan_id = contracts::Uuid::new_v4(),
      .prepared_at = {},
      .effect = contracts::Effect{machine::Effect{machine::ScreenCaptureEffect{
          machine::ScreenCaptureTarget{machine::PrimaryScreen{}}, "/tmp/shot-\xff.png"}}}};
  const auto outcome = os::native::native_evidence(
      prepared,
      NativeOutcome{operation, NativeStatus::Done, os::native::ScreenCaptured{"ab", 4, 3}},
      evidence_id, at);
  const auto& evidence = *std::get<engine::ExecutionObserved>(outcome.v).evidence;
  const auto& shot = std::get<machine::ScreenCaptureCapturedEvidence>(
      evidence.as<machine::Evidence>()->v);
  EXPECT_EQ(shot.evidence_id, evidence_id);
  EXPECT_EQ(shot.operation_id, operation);
  EXPECT_EQ(shot.effect_id, effect_id);
  EXPECT_EQ(shot.observed_at, at);
  // The invalid byte ff is replaced by ef bf bd, the UTF-8 form of U+FFFD; the rest of the path
  // stays as it was.
  EXPECT_EQ(shot.artifact_path, "/tmp/shot-\xef\xbf\xbd.png");
  // Passed through as the adapter gave it: even a two-character digest is not refused here.
  EXPECT_EQ(shot.sha256_hex, "ab");
  EXPECT_EQ(shot.width_px, 4u);
  EXPECT_EQ(shot.height_px, 3u);
  // Derived from the effect's PrimaryScreen target, as the answer itself does not name a source.
  EXPECT_EQ(shot.source, machine::CaptureSource::Screen);
}

}  // namespace executor_test

namespace executor_test {

// The answer counts output in 64 bits and the evidence in 32. A plain narrowing would turn
// 5000000000 into 705032704, a believable but false size, so larger values must stop at the
// maximum.
TEST(NativeExecutor, AVerificationsOutputSizeSaturatesAt32Bits) {
  namespace coding = contracts::coding;
  struct Case {
    std::uint64_t output_bytes;
    std::uint32_t evidence_bytes;
  };
  // One value above the 32-bit maximum, the maximum itself and one below it, which must pass
  // unchanged.
  const Case cases[] = {{5'000'000'000ULL, 4'294'967'295U},
                        {4'294'967'295ULL, 4'294'967'295U},
                        {4'294'967'294ULL, 4'294'967'294U}};
  for (const Case& c : cases) {
    const contracts::Uuid operation = contracts::Uuid::new_v4();
    const contracts::PreparedEffect prepared{
        .effect_id = contracts::Uuid::new_v4(),
        .operation_id = operation,
        .plan_id = contracts::Uuid::new_v4(),
        .prepared_at = {},
        .effect = contracts::Effect{coding::Effect{coding::VerifyAgentEffect{
            *coding::WorkspacePath::try_new("/tmp/repo"), *coding::CodingName::try_new("fix"),
            *coding::VerifyCommand::try_new("make test"), std::nullopt}}}};
    // A verification that ran but did not pass is still Done and still gives evidence: exit code 3
    // and the false verdict are recorded, not turned into a failure.
    const auto outcome = os::native::native_evidence(
        prepared,
        NativeOutcome{operation, NativeStatus::Done,
                      os::native::AgentVerified{3, false, c.output_bytes, true}},
        contracts::Uuid::new_v4(), *contracts::Timestamp::from_parts(1740819600, 0));
    const auto* seen = std::get_if<engine::ExecutionObserved>(&outcome.v);
    // Ends the test on a missing observation, as seen is dereferenced next.
    ASSERT_NE(seen, nullptr) << c.output_bytes;
    const auto& verified =
        std::get<coding::AgentVerifiedEvidence>(seen->evidence->as<coding::Evidence>()->v);
    EXPECT_EQ(verified.output_bytes, c.evidence_bytes) << c.output_bytes;
    EXPECT_EQ(verified.exit_code, 3) << c.output_bytes;
    EXPECT_TRUE(verified.output_truncated) << c.output_bytes;
    EXPECT_FALSE(verified.passed) << c.output_bytes;
  }
}

// An effect the native side does not handle must be turned down while the request is built, before
// an adapter is involved, and native_execution must report that same error as its failure.
TEST(NativeExecutor, AnEffectOfAnotherDomainMakesNoRequest) {
  const contracts::Effect day{contracts::day::Effect{contracts::day::DeleteTaskEffect{
      contracts::TaskId{contracts::Uuid::new_v4()}, *contracts::CivilDate::from_ymd(2025, 3, 1),
      1}}};
  const auto request = os::native::native_request(day, contracts::Uuid::new_v4());
  // Reading error() from an expected that holds a value is undefined, so the test has to stop
  // here.
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error(),
            (contracts::OperationError{contracts::OperationErrorCode::EffectMismatch, false}));
  // Its answer is left at the default because execute must not be called.
  ScriptedAdapter adapter;
  const contracts::PreparedEffect prepared{.effect_id = contracts::Uuid::new_v4(),
                                           .operation_id = contracts::Uuid::new_v4(),
                                           .plan_id = contracts::Uuid::new_v4(),
                                           .prepared_at = {},
                                           .effect = day};
  EXPECT_EQ(summary(os::native::native_execution(prepared, adapter, contracts::Uuid::new_v4(), {})),
            "failed effectMismatch");
  // Still empty, so the failure came from the executor and not from an adapter's answer.
  EXPECT_FALSE(adapter.seen.has_value());
}

}  // namespace executor_test
