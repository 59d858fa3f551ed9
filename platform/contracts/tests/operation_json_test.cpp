// JSON forms of the operation records: each record written to its exact
// text and read back on the three input paths, the string enums and the two
// tagged records in both key orders, then the refusals of the readers.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "contract_test_values.h"
#include "kova/contracts/day.h"
#include "kova/contracts/json/operation.h"
#include "record_json_checks.h"

namespace kova::contracts {
namespace {

using test_values::at;
using test_values::uuid;

using json_test::expect_refusals;
using json_test::expect_round_trip;
using json_test::kPaths;
using json_test::Path;
using json_test::path_name;
using json_test::read;

// The identifier texts differ from one another, so a reader or writer that swaps two members
// changes the text and fails the comparison. They are lower-case and hyphenated, the form that the
// UUID readers accept; the refusal tests derive their upper-case and hyphen-free variants from the
// same values.
constexpr std::string_view kIntentText = "01234567-89ab-cdef-0123-456789abcdef";
constexpr std::string_view kOperationText = "0b000000-0000-4000-8000-000000000001";
constexpr std::string_view kPlanText = "9a000000-0000-4000-8000-000000000001";
constexpr std::string_view kEffectText = "ef000000-0000-4000-8000-000000000001";
constexpr std::string_view kReceiptText = "8c000000-0000-4000-8000-000000000001";
constexpr std::string_view kConfirmationText = "c0000000-0000-4000-8000-000000000001";
constexpr std::string_view kTaskText = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c";
// Exactly 64 lower-case hexadecimal digits. The refusal tests cut or replace the first digit to
// get 63 digits or an upper-case one, and both must fail with request_binding.invalid, so a new
// value here has to keep this length and case.
constexpr std::string_view kBindingText =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Whether the nil value is refused depends on the member. Intent, operation, effect and receipt
// identifiers fail with "nil identity", while plan and confirmation identifiers are read and
// written back as they stand.
constexpr std::string_view kNilText = "00000000-0000-0000-0000-000000000000";

const TaskId kTask{uuid(kTaskText)};
// The result of from_ymd is dereferenced without a check, during static initialisation, so the
// three numbers must name a real date. The patterns spell the same day as "2025-03-01" and have to
// change with it.
const CivilDate kDay = *CivilDate::from_ymd(2025, 3, 1);
// The instant carries a fraction and kExpires has none, so the samples pin both written forms:
// .120 keeps its three digits, trailing zero included, and a whole second is written with no
// fraction at all.
const Timestamp kAt = at("2025-03-01T09:30:00.120Z");
const Timestamp kExpires = at("2025-03-01T09:35:00Z");

// Dereferenced without a check: kBindingText must stay a text that from_hex accepts, or the
// samples built on it have no defined value.
RequestBinding binding() {
  return *RequestBinding::from_hex(kBindingText);
}

// Replaces the marks {I} {OP} {PL} {EF} {RC} {CF} {T} {B} {NIL} and the
// record texts {DESC} {TASK} {PROJ} {RECEIPT} {FAILED} {PENDING} in `pattern`.
std::string fill(std::string pattern);

// ---------------------------------------------------------------- samples

ConfirmationDescriptor descriptor() {
  // The operation and plan identifiers and the capability repeat those of awaiting(), which embeds
  // this descriptor. Change them together, otherwise the sample describes a confirmation for some
  // other operation.
  return ConfirmationDescriptor{.confirmation_id = uuid(kConfirmationText),
                                .operation_id = uuid(kOperationText),
                                .plan_id = uuid(kPlanText),
                                .capability = Capability::CalendarEventSave,
                                .risk = RiskClass::ExternalReversible,
                                .requested_at = kAt,
                                .expires_at = kExpires,
                                .prompt = ConfirmationPrompt::ApprovePlannedOperation};
}
// Must stay in step with descriptor() member by member. The round trip compares exact text, so the
// order of keys and the lack of white space count as much as the values do.
constexpr std::string_view kDescriptorPattern =
    R"({"confirmationId":"{CF}","operationId":"{OP}","planId":"{PL}",)"
    R"("capability":"calendar.event.save","risk":"externalReversible",)"
    R"("requestedAt":"2025-03-01T09:30:00.120Z","expiresAt":"2025-03-01T09:35:00Z",)"
    R"("prompt":"approvePlannedOperation"})";

// Awaiting the user's decision on "calendar.event.save".
PendingOperation awaiting() {
  // The confirmation is present here because the state is AwaitingConfirmation. The test of the
  // prepared form copies this record, changes the capability and the state and clears the
  // confirmation.
  return PendingOperation{
      .intent_id = uuid(kIntentText),
      .operation_id = uuid(kOperationText),
      .plan_id = uuid(kPlanText),
      .effect_id = uuid(kEffectText),
      .request_binding = binding(),
      .capability = Capability::CalendarEventSave,
      .state = OperationState::AwaitingConfirmation,
      .confirmation = ConfirmationProjection{descriptor(), ConfirmationStatus::Awaiting}};
}
// Holds the record mark {DESC} as well as identifier marks, so a text containing {PENDING} needs
// two rounds of record replacement before the identifiers can be filled in.
constexpr std::string_view kPendingPattern =
    R"({"intentId":"{I}","operationId":"{OP}","planId":"{PL}","effectId":"{EF}",)"
    R"("requestBinding":"{B}","capability":"calendar.event.save",)"
    R"("state":"awaitingConfirmation","confirmation":{"descriptor":{DESC},"status":"awaiting"}})";

// A task at its first revision: both times are equal and the optional members are empty. try_new
// is dereferenced unchecked, so the title must be one that it accepts.
day::TaskProjection task() {
  return day::TaskProjection{.task_id = kTask,
                             .day_id = kDay,
                             .title = *day::TaskTitle::try_new("Buy milk"),
                             .due_at = std::nullopt,
                             .state = day::TaskState::Open,
                             .task_revision = 0,
                             .created_at = kAt,
                             .updated_at = kAt,
                             .completed_at = std::nullopt,
                             .due_fired_at = std::nullopt,
                             .recurrence = std::nullopt,
                             .project_id = std::nullopt,
                             .removed_at = std::nullopt};
}
// Empty optionals are not all written alike. dueAt, completedAt and dueFiredAt appear as null,
// while the empty recurrence, project_id and removed_at of task() leave no key behind. Giving one
// of those three a value in task() would therefore call for a new key here.
constexpr std::string_view kTaskPattern =
    R"({"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk","dueAt":null,"state":"open",)"
    R"("taskRevision":0,"createdAt":"2025-03-01T09:30:00.120Z",)"
    R"("updatedAt":"2025-03-01T09:30:00.120Z","completedAt":null,"dueFiredAt":null})";
// The domain projection sits in an envelope of kind and payload. The dayRevision of 1 is the
// second member of the TaskProofProjection that created() builds, and {TASK} is left for the
// second round of fill().
constexpr std::string_view kProjectionPattern =
    R"({"kind":"dayTask","payload":{"task":{TASK},"dayRevision":1}})";

// The receipt of a task created and verified in the store.
Receipt receipt() {
  // A success: an observed entity and no error. The nested ObservedEntity wrappers leave no trace
  // in the text, which holds just the kind "task" and the task identifier.
  return Receipt{.receipt_id = uuid(kReceiptText),
                 .operation_id = uuid(kOperationText),
                 .effect_id = uuid(kEffectText),
                 .capability = Capability::DayTaskCreate,
                 .outcome = ReceiptOutcome::Succeeded,
                 .verification = ReceiptVerification::TransactionalProjection,
                 .observed = ObservedEntity{day::ObservedEntity{kTask}},
                 .error = std::nullopt,
                 .created_at = kAt};
}
// The empty error is written as null rather than left out. The creation time occurs once in this
// text, which the time edge cases rely on when they replace its first occurrence.
constexpr std::string_view kReceiptPattern =
    R"({"receiptId":"{RC}","operationId":"{OP}","effectId":"{EF}",)"
    R"("capability":"day.task.create","outcome":"succeeded",)"
    R"("verification":"transactionalProjection","observed":{"kind":"task","id":"{T}"},)"
    R"("error":null,"createdAt":"2025-03-01T09:30:00.120Z"})";

// The receipt of an operation whose confirmation was cancelled.
Receipt cancelled_receipt() {
  // Starts from the successful receipt, so the receipt, operation and effect identifiers carry
  // over, and the members that tell a failure apart are then overwritten. A member added to
  // receipt() is inherited here too and has to appear in kFailedPattern.
  Receipt r = receipt();
  r.capability = Capability::CalendarEventSave;
  r.outcome = ReceiptOutcome::Failed;
  r.verification = ReceiptVerification::Unverified;
  r.observed = std::nullopt;
  // The second value is the recoverable flag. The text form names both members, and the array form
  // used further down gives them in this same order.
  r.error = OperationError{OperationErrorCode::ConfirmationCancelled, false};
  r.created_at = at("2025-03-01T09:31:00Z");
  return r;
}
// Here observed is null and error is an object, the reverse of kReceiptPattern. Some tests search
// for the error object by its exact text, so respelling it here breaks those replacements.
constexpr std::string_view kFailedPattern =
    R"({"receiptId":"{RC}","operationId":"{OP}","effectId":"{EF}",)"
    R"("capability":"calendar.event.save","outcome":"failed","verification":"unverified",)"
    R"("observed":null,"error":{"code":"confirmationCancelled","recoverable":false},)"
    R"("createdAt":"2025-03-01T09:31:00Z"})";

TerminalOperation created() {
  // The receipt repeats the operation, effect and capability of the record around it. No
  // confirmation was involved, and the text shows that as an explicit null.
  return TerminalOperation{
      .intent_id = uuid(kIntentText),
      .operation_id = uuid(kOperationText),
      .plan_id = uuid(kPlanText),
      .effect_id = uuid(kEffectText),
      .request_binding = binding(),
      .capability = Capability::DayTaskCreate,
      .receipt = receipt(),
      .projection = Projection{day::Projection{day::TaskProofProjection{task(), 1}}},
      .confirmation = std::nullopt};
}
// Needs the deepest expansion of the samples: {PROJ} brings in {TASK}, which brings in {T}.
// Callers pass it through fill() before comparing, since the raw pattern is not yet valid JSON.
constexpr std::string_view kCreatedPattern =
    R"({"intentId":"{I}","operationId":"{OP}","planId":"{PL}","effectId":"{EF}",)"
    R"("requestBinding":"{B}","capability":"day.task.create","receipt":{RECEIPT},)"
    R"("projection":{PROJ},"confirmation":null})";

// Expansion runs from the outside in. For example "{PENDING}" becomes the pending pattern with
// {DESC} inside, the second round turns that into the descriptor pattern, and the last round puts
// the identifiers into both. A text without marks comes back unchanged.
std::string fill(std::string pattern) {
  // Record texts first: they hold the identifier marks.
  pattern = json_test::fill(std::move(pattern), {{"{DESC}", std::string(kDescriptorPattern)},
                                                 {"{PENDING}", std::string(kPendingPattern)},
                                                 {"{PROJ}", std::string(kProjectionPattern)},
                                                 {"{RECEIPT}", std::string(kReceiptPattern)},
                                                 {"{FAILED}", std::string(kFailedPattern)}});
  // Record texts brought in by the first round may hold record marks of their own: {DESC} inside
  // {PENDING}, {TASK} inside {PROJ}. Without this round they would stay in the result as literal
  // marks. A record text nested one level deeper would need a further round.
  pattern = json_test::fill(std::move(pattern), {{"{DESC}", std::string(kDescriptorPattern)},
                                                 {"{TASK}", std::string(kTaskPattern)}});
  // Identifiers come last because the record texts introduce most of these marks. The replacement
  // values hold no braces, so nothing inserted here can be mistaken for another mark.
  return json_test::fill(std::move(pattern), {{"{I}", std::string(kIntentText)},
                                              {"{OP}", std::string(kOperationText)},
                                              {"{PL}", std::string(kPlanText)},
                                              {"{EF}", std::string(kEffectText)},
                                              {"{RC}", std::string(kReceiptText)},
                                              {"{CF}", std::string(kConfirmationText)},
                                              {"{T}", std::string(kTaskText)},
                                              {"{B}", std::string(kBindingText)},
                                              {"{NIL}", std::string(kNilText)}});
}

// `text` reads on every path to the value that `expected_text` is written as.
template <class T>
void expect_reads_as(std::string_view text, std::string_view expected_text, std::string_view name) {
  // read() returns one string for either outcome: "= " followed by the value written back as JSON,
  // or the bare error message. A refusal therefore shows up as a mismatch that prints the message,
  // and the comparison is against the normal written form, not against the input text.
  for (const Path path : kPaths) {
    EXPECT_EQ(read<T>(path, text), "= " + std::string(expected_text))
        << name << " on " << path_name(path);
  }
}

// ---------------------------------------------------------------- string enums

template <class E, std::size_t N>
void expect_enum_texts(const std::array<std::string_view, N>& texts) {
  // The index is cast straight to the enumerator, so the enum must number its values from 0
  // without gaps and in the order of its text table. For ConfirmationStatus, index 0 has to be the
  // value written as "awaiting".
  for (std::size_t i = 0; i < N; ++i) {
    const std::string quoted = "\"" + std::string(texts[i]) + "\"";
    expect_round_trip(static_cast<E>(i), quoted, texts[i]);
    // A unit name may also arrive as an object with that name as its one key and null as the
    // value: {"expired":null} reads the same as "expired". It is written back as the plain string.
    expect_reads_as<E>("{" + quoted + ":null}", quoted, "one-key form");
  }
}

TEST(OperationJson, StringEnumsRoundTrip) {
  // N is deduced from each table, so a name added to a table is covered without a change here,
  // provided that the enum has the matching enumerator.
  expect_enum_texts<OperationState>(kOperationStateTexts);
  expect_enum_texts<ReceiptOutcome>(kReceiptOutcomeTexts);
  expect_enum_texts<ReceiptVerification>(kReceiptVerificationTexts);
  expect_enum_texts<ConfirmationStatus>(kConfirmationStatusTexts);
  expect_enum_texts<ConfirmationPrompt>(kConfirmationPromptTexts);
  // The loops take their expected texts from the contract's own tables, so a spelling changed
  // there and in the writer alike would still pass them. This line holds one name against a
  // literal.
  EXPECT_EQ(json::to_json(OperationState::AwaitingConfirmation), R"("awaitingConfirmation")");
}

TEST(OperationJson, StringEnumRefusals) {
  // Names are matched exactly, including case. The end of the message depends on how many names
  // the enum has: a single name follows "expected" directly, two are joined by "or", and longer
  // lists begin with "expected one of" in table order.
  expect_refusals({
      {"snake-case state", &read<OperationState>, R"("awaiting_confirmation")",
       "unknown variant `awaiting_confirmation`, expected one of `received`, `planned`, "
       "`awaitingConfirmation`, `prepared`, `claimed`, `observed`, `succeeded`, `failed`, "
       "`unknown`"},
      {"capitalised outcome", &read<ReceiptOutcome>, R"("Succeeded")",
       "unknown variant `Succeeded`, expected one of `succeeded`, `failed`, `unknown`"},
      {"verification", &read<ReceiptVerification>, R"("provider")",
       "unknown variant `provider`, expected one of `transactionalProjection`, "
       "`providerReceipt`, `semanticState`, `unverified`"},
      {"capitalised status", &read<ConfirmationStatus>, R"({"Expired":null})",
       "unknown variant `Expired`, expected one of `awaiting`, `confirmed`, `cancelled`, "
       "`expired`"},
      {"another prompt", &read<ConfirmationPrompt>, R"("approve")",
       "unknown variant `approve`, expected `approvePlannedOperation`"},
  });
  // The one-key form: null beside the name, {} too on a buffered value.
  EXPECT_EQ(read<ConfirmationStatus>(Path::Buffered, R"({"expired":{}})"), R"(= "expired")");
  // The name is known but its value is not null, so the complaint concerns the value: a name
  // without data expects a unit. The buffered path must give the same wording.
  EXPECT_EQ(read<ConfirmationStatus>(Path::Text, R"({"expired":1})"),
            "invalid type: integer `1`, expected unit");
  EXPECT_EQ(read<ConfirmationStatus>(Path::Buffered, R"({"expired":1})"),
            "invalid type: integer `1`, expected unit");
  // Two valid names in one object are refused for their number, not for either name, because the
  // object form has room for one key.
  EXPECT_EQ(read<ConfirmationStatus>(Path::Buffered, R"({"expired":null,"awaiting":null})"),
            "invalid value: map, expected map with a single key");
  // A number is neither of the two shapes an enum can arrive in, and it is not taken as an index
  // into the names either.
  EXPECT_EQ(read<ConfirmationStatus>(Path::Value, "3"),
            "invalid type: integer `3`, expected string or map");
}

// ---------------------------------------------------------------- records

TEST(OperationJson, ConfirmationRecordsRoundTrip) {
  expect_round_trip(descriptor(), fill("{DESC}"), "descriptor");
  // The same descriptor under another status. The status is a separate member of the projection,
  // so the descriptor's text does not change with it.
  expect_round_trip(ConfirmationProjection{descriptor(), ConfirmationStatus::Expired},
                    fill(R"({"descriptor":{DESC},"status":"expired"})"), "projection");
  // Confirm and cancel carry identical payloads. On their own the two records have the same text,
  // and only the "decision" tag of ConfirmationIntent tells them apart, so a reader that lost the
  // tag could not recover the choice from the payload.
  const Uuid confirmation = uuid(kConfirmationText);
  const Uuid operation = uuid(kOperationText);
  const std::string payload = fill(R"({"confirmationId":"{CF}","operationId":"{OP}"})");
  expect_round_trip(ConfirmIntent{confirmation, operation}, payload, "confirm intent");
  expect_round_trip(CancelIntent{confirmation, operation}, payload, "cancel intent");
  expect_round_trip(ConfirmationIntent{ConfirmIntent{confirmation, operation}},
                    R"({"decision":"confirm","payload":)" + payload + "}", "confirm");
  expect_round_trip(ConfirmationIntent{CancelIntent{confirmation, operation}},
                    R"({"decision":"cancel","payload":)" + payload + "}", "cancel");
}

TEST(OperationJson, PendingOperationRoundTrips) {
  expect_round_trip(awaiting(), fill("{PENDING}"), "awaiting");
  // An operation that needs no confirmation. The writer still puts "confirmation":null at the end,
  // while the reader also accepts the record without that key.
  PendingOperation plain = awaiting();
  plain.capability = Capability::DayTaskCreate;
  plain.state = OperationState::Prepared;
  plain.confirmation = std::nullopt;
  const std::string plain_text =
      fill(R"({"intentId":"{I}","operationId":"{OP}","planId":"{PL}","effectId":"{EF}",)"
           R"("requestBinding":"{B}","capability":"day.task.create","state":"prepared",)"
           R"("confirmation":null})");
  expect_round_trip(plain, plain_text, "without confirmation");
  // The tagged form adds an outer object with "status" and "payload" and leaves the record inside
  // unchanged.
  expect_round_trip(OperationStatusProjection{awaiting()},
                    fill(R"({"status":"pending","payload":{PENDING}})"), "pending status");
  // Other forms of the same record.
  expect_reads_as<PendingOperation>(
      fill(R"({"state":"prepared","confirmation":null,"capability":"day.task.create",)"
           R"("requestBinding":"{B}","effectId":"{EF}","planId":"{PL}","operationId":"{OP}",)"
           R"("intentId":"{I}"})"),
      plain_text, "keys in reverse order");
  // A missing confirmation reads as empty, and writing the value back adds the null again. This is
  // why the expected text is plain_text and not the shorter input.
  expect_reads_as<PendingOperation>(
      fill(R"({"intentId":"{I}","operationId":"{OP}","planId":"{PL}","effectId":"{EF}",)"
           R"("requestBinding":"{B}","capability":"day.task.create","state":"prepared"})"),
      plain_text, "confirmation left out");
  // The array form has no names, so position decides: the eight values follow the order in which
  // the record writes its keys. The empty confirmation must still be given as null, since seven
  // values are refused.
  expect_reads_as<PendingOperation>(
      fill(R"(["{I}","{OP}","{PL}","{EF}","{B}","day.task.create","prepared",null])"), plain_text,
      "array form");
}

TEST(OperationJson, ReceiptAndTerminalStatusRoundTrip) {
  // The two receipts cover both sides of the optional pair: observed entity with null error, then
  // null observed with an error object.
  expect_round_trip(receipt(), fill("{RECEIPT}"), "receipt");
  expect_round_trip(cancelled_receipt(), fill("{FAILED}"), "failed receipt");
  expect_round_trip(created(), fill(std::string(kCreatedPattern)), "terminal record");
  expect_round_trip(OperationStatusProjection{created()},
                    fill(R"({"status":"terminal","payload":)" + std::string(kCreatedPattern) + "}"),
                    "terminal status");

  // Cancelled by the user: no projection, the confirmation kept.
  TerminalOperation cancelled = created();
  // Turns the created sample into a cancelled one. The capability, the receipt, the projection and
  // the confirmation change together; leaving out one of them would produce a record whose members
  // disagree, although it could still be written.
  cancelled.capability = Capability::CalendarEventSave;
  cancelled.receipt = cancelled_receipt();
  cancelled.projection = std::nullopt;
  cancelled.confirmation = ConfirmationProjection{descriptor(), ConfirmationStatus::Cancelled};
  expect_round_trip(
      OperationStatusProjection{cancelled},
      fill(R"({"status":"terminal","payload":{"intentId":"{I}","operationId":"{OP}",)"
           R"("planId":"{PL}","effectId":"{EF}","requestBinding":"{B}",)"
           R"("capability":"calendar.event.save","receipt":{FAILED},"projection":null,)"
           R"("confirmation":{"descriptor":{DESC},"status":"cancelled"}}})"),
      "cancelled status");
  // Reading and writing do not compare members with one another, so the round trip above says
  // nothing about whether they fit. This check shows that a cancelled confirmation, a failed
  // receipt with that error and no projection form a consistent status.
  EXPECT_FALSE(OperationStatusProjection{cancelled}.invariant_error().has_value());

  // Nine positions, with null holding the place of the observed entity. The nested error is given
  // as an object here and as an array in the next case, so the form of a record does not bind the
  // records inside it.
  expect_reads_as<Receipt>(
      fill(R"(["{RC}","{OP}","{EF}","calendar.event.save","failed","unverified",null,)"
           R"({"code":"confirmationCancelled","recoverable":false},"2025-03-01T09:31:00Z"])"),
      fill("{FAILED}"), "receipt array form");
  // The missing observed key reads as empty and comes back as null. The time 10:31:00+01:00 is the
  // instant 09:31:00Z, and the writer gives times in UTC, so the expected text is the ordinary
  // failed receipt.
  expect_reads_as<Receipt>(
      fill(R"({"receiptId":"{RC}","operationId":"{OP}","effectId":"{EF}",)"
           R"("capability":"calendar.event.save","outcome":"failed","verification":"unverified",)"
           R"("error":["confirmationCancelled",false],"createdAt":"2025-03-01T10:31:00+01:00"})"),
      fill("{FAILED}"), "receipt without observed, error as array, time with an offset");
}

TEST(OperationJson, PreparedEffectRoundTrips) {
  // The create effect ends in three empty optionals, yet the text below shows just "dueAt":null;
  // the other two are left out when empty, as with the task projection.
  const PreparedEffect prepared{.effect_id = uuid(kEffectText),
                                .operation_id = uuid(kOperationText),
                                .plan_id = uuid(kPlanText),
                                .capability = Capability::DayTaskCreate,
                                .risk = RiskClass::LocalReversible,
                                .confirmation = ConfirmationRequirement::NotRequired,
                                .prepared_at = kAt,
                                .effect = Effect{day::Effect{day::CreateTaskEffect{
                                    kTask, kDay, *day::TaskTitle::try_new("Buy milk"), std::nullopt,
                                    std::nullopt, std::nullopt}}}};
  const std::string text =
      fill(R"({"effectId":"{EF}","operationId":"{OP}","planId":"{PL}",)"
           R"("capability":"day.task.create","risk":"localReversible",)"
           R"("confirmation":"notRequired","preparedAt":"2025-03-01T09:30:00.120Z",)"
           R"("effect":{"kind":"dayTaskCreate","payload":{"taskId":"{T}","dayId":"2025-03-01",)"
           R"("title":"Buy milk","dueAt":null}}})");
  expect_round_trip(prepared, text, "prepared effect");

  // A default-constructed Uuid is the nil identifier, which a prepared effect may have as its
  // plan.
  PreparedEffect required = prepared;
  required.confirmation = ConfirmationRequirement::Required;
  required.plan_id = Uuid();
  std::string required_text = text;
  // The count 11 is the length of notRequired without its quotes, which stay in place. The
  // capability and risk texts do not contain the word, so the first match is the confirmation
  // member.
  required_text.replace(required_text.find("notRequired"), 11, "required");
  required_text.replace(required_text.find(kPlanText), kPlanText.size(), kNilText);
  expect_round_trip(required, required_text, "required, nil plan");
  std::string one_key = required_text;
  // Here the quotes belong to the replaced text: 8 letters and 2 quotes make 10. The search needs
  // the opening quote and the small r, and required_text already holds the changed requirement.
  one_key.replace(one_key.find(R"("required")"), 10, R"({"required":null})");
  expect_reads_as<PreparedEffect>(one_key, required_text, "requirement in the one-key form");
  expect_reads_as<PreparedEffect>(
      fill(R"(["{EF}","{OP}","{PL}","day.task.create","localReversible","notRequired",)"
           R"("2025-03-01T09:30:00.120Z",{"kind":"dayTaskCreate","payload":{"taskId":"{T}",)"
           R"("dayId":"2025-03-01","title":"Buy milk","dueAt":null}}])"),
      text, "array form");
}

// ---------------------------------------------------------------- tags

TEST(OperationJson, TagsReadInEitherKeyOrder) {
  // One payload serves for both decisions, so any difference in the results below comes from the
  // tag.
  const std::string payload = fill(R"({"confirmationId":"{CF}","operationId":"{OP}"})");
  const std::string cancel = R"({"decision":"cancel","payload":)" + payload + "}";
  const std::string confirm = R"({"decision":"confirm","payload":)" + payload + "}";
  // With the payload first, the reader meets the data before it knows which record it belongs to,
  // and has to keep it until the tag arrives. Treating the payload as a confirm by default would
  // give valid but wrong output, which the expected cancel text catches.
  expect_reads_as<ConfirmationIntent>(R"({"payload":)" + payload + R"(,"decision":"cancel"})",
                                      cancel, "payload first");
  expect_reads_as<ConfirmationIntent>(R"({"decision":{"cancel":null},"payload":)" + payload + "}",
                                      cancel, "decision as a one-key object");
  // As an array the tag comes first and the payload second, without keys.
  expect_reads_as<ConfirmationIntent>(R"(["confirm",)" + payload + "]", confirm, "array form");
  expect_reads_as<ConfirmationIntent>(fill(R"({"decision":"confirm","payload":["{CF}","{OP}"]})"),
                                      confirm, "payload as array");

  // The status records differ from the intents in that their two payloads have different members.
  // A payload that comes first can therefore not be checked against a record until the status is
  // known.
  const std::string terminal =
      fill(R"({"status":"terminal","payload":)" + std::string(kCreatedPattern) + "}");
  expect_reads_as<OperationStatusProjection>(
      fill(R"({"payload":)" + std::string(kCreatedPattern) + R"(,"status":"terminal"})"), terminal,
      "terminal payload first");
  const std::string pending = fill(R"({"status":"pending","payload":{PENDING}})");
  expect_reads_as<OperationStatusProjection>(fill(R"({"payload":{PENDING},"status":"pending"})"),
                                             pending, "pending payload first");
  expect_reads_as<OperationStatusProjection>(
      fill(R"({"status":{"pending":null},"payload":{PENDING}})"), pending,
      "status as a one-key object");

  // Errors in the envelope come before those of the payload's members. An empty object names the
  // missing tag, not the missing payload, and a third key is refused at any position, even after a
  // complete pair. Errors inside the payload, such as the nil operation, come through with their
  // own message unchanged.
  expect_refusals({
      {"decision alone", &read<ConfirmationIntent>, R"({"decision":"confirm"})",
       "missing field `payload`"},
      {"payload alone", &read<ConfirmationIntent>, R"({"payload":)" + payload + "}",
       "missing field `decision`"},
      {"empty object", &read<ConfirmationIntent>, "{}", "missing field `decision`"},
      {"capitalised decision", &read<ConfirmationIntent>,
       R"({"decision":"Cancel","payload":)" + payload + "}",
       "unknown variant `Cancel`, expected `confirm` or `cancel`"},
      {"third key first", &read<ConfirmationIntent>,
       R"({"note":1,"decision":"cancel","payload":)" + payload + "}",
       R"(invalid value: string "note", expected "decision" or "payload")"},
      {"third key between", &read<ConfirmationIntent>,
       R"({"decision":"cancel","note":1,"payload":)" + payload + "}",
       R"(invalid value: string "note", expected "decision" or "payload")"},
      {"third key last", &read<ConfirmationIntent>,
       R"({"decision":"cancel","payload":)" + payload + R"(,"note":1})",
       R"(invalid value: string "note", expected "decision" or "payload")"},
      {"one element", &read<ConfirmationIntent>, R"(["confirm"])",
       "invalid length 1, expected adjacently tagged enum ConfirmationIntent"},
      {"nil operation", &read<ConfirmationIntent>,
       fill(R"({"decision":"confirm","payload":{"confirmationId":"{CF}","operationId":"{NIL}"}})"),
       "nil identity"},
      {"status of another name", &read<OperationStatusProjection>,
       fill(R"({"status":"done","payload":{PENDING}})"),
       "unknown variant `done`, expected `pending` or `terminal`"},
      {"a third key beside status", &read<OperationStatusProjection>,
       fill(R"({"status":"pending","payload":{PENDING},"kind":"x"})"),
       R"(invalid value: string "kind", expected "status" or "payload")"},
  });
  // The nil confirmation identifier is accepted.
  expect_reads_as<ConfirmIntent>(fill(R"({"confirmationId":"{NIL}","operationId":"{OP}"})"),
                                 fill(R"({"confirmationId":"{NIL}","operationId":"{OP}"})"),
                                 "nil confirmation");
}

// ---------------------------------------------------------------- refusals

TEST(OperationJson, PendingOperationRefusals) {
  // Head and tail are the two halves of an object without requestBinding. A row puts the binding
  // and its comma between them; joined directly they are valid JSON that lacks just that required
  // member. The tail also leaves out confirmation, which is optional and so does not disturb the
  // expected message.
  const std::string head = fill(R"({"intentId":"{I}","operationId":"{OP}","planId":"{PL}",)");
  const std::string tail =
      fill(R"("effectId":"{EF}","capability":"day.task.create","state":"prepared"})");
  // Written in the normal form, with the null confirmation at the end, because the same string
  // serves as the input and as the expected result after "= ".
  const std::string nil_plan = fill(
      R"({"intentId":"{I}","operationId":"{OP}","planId":"{NIL}","effectId":"{EF}",)"
      R"("requestBinding":"{B}","capability":"day.task.create","state":"prepared","confirmation":null})");
  // Several rows give one member and still expect an error about its value, not about missing
  // members: a value is checked as it is read, and absent keys are looked for at the end. The
  // first row is a success, marked by "= ". The table names the text and buffered paths, where a
  // repeated key such as the second confirmation is still present to be refused.
  expect_refusals(
      {
          {"nil plan", &read<PendingOperation>, nil_plan, "= " + nil_plan},
          {"nil operation", &read<PendingOperation>, fill(R"({"operationId":"{NIL}"})"),
           "nil identity"},
          {"nil intent", &read<PendingOperation>, fill(R"({"intentId":"{NIL}"})"), "nil identity"},
          {"nil effect", &read<PendingOperation>, fill(R"({"effectId":"{NIL}"})"), "nil identity"},
          {"upper-case operation", &read<PendingOperation>,
           R"({"operationId":"0B000000-0000-4000-8000-000000000001"})", "invalid canonical UUID"},
          {"operation without hyphens", &read<PendingOperation>,
           R"({"operationId":"0b000000000040008000000000000001"})", "invalid canonical UUID"},
          {"binding with an upper-case digit", &read<PendingOperation>,
           head + R"("requestBinding":"A)" + std::string(kBindingText.substr(1)) + "\"," + tail,
           "request_binding.invalid"},
          {"binding of 63 digits", &read<PendingOperation>,
           head + R"("requestBinding":")" + std::string(kBindingText.substr(1)) + "\"," + tail,
           "request_binding.invalid"},
          {"journal state text", &read<PendingOperation>, R"({"state":"awaiting_confirmation"})",
           "unknown variant `awaiting_confirmation`, expected one of `received`, `planned`, "
           "`awaitingConfirmation`, `prepared`, `claimed`, `observed`, `succeeded`, `failed`, "
           "`unknown`"},
          {"capitalised key", &read<PendingOperation>, fill(R"({"IntentId":"{I}"})"),
           "unknown field `IntentId`, expected one of `intentId`, `operationId`, `planId`, "
           "`effectId`, `requestBinding`, `capability`, `state`, `confirmation`"},
          {"empty object", &read<PendingOperation>, "{}", "missing field `intentId`"},
          {"no binding", &read<PendingOperation>, head + tail, "missing field `requestBinding`"},
          {"seven elements", &read<PendingOperation>,
           fill(R"(["{I}","{OP}","{PL}","{EF}","{B}","day.task.create","prepared"])"),
           "invalid length 7, expected struct PendingOperation with 8 elements"},
          {"confirmation twice", &read<PendingOperation>,
           R"({"confirmation":null,"confirmation":null})", "duplicate field `confirmation`"},
      },
      {Path::Text, Path::Buffered});
  // The reader takes its eight values and then expects the closing bracket. On the text path the
  // ninth element is thus reported as trailing characters and not as a wrong length.
  EXPECT_EQ(read<PendingOperation>(
                Path::Text,
                fill(R"(["{I}","{OP}","{PL}","{EF}","{B}","day.task.create","prepared",null,1])")),
            "trailing characters");
}

TEST(OperationJson, TerminalStatusRefusals) {
  // Already filled, so the texts searched for below must be filled too. A mark such as {OP} no
  // longer occurs in it.
  const std::string created_text = fill(std::string(kCreatedPattern));
  // The created record with one key's text replaced.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string out = created_text;
    out.replace(out.find(from), from.size(), to);
    return R"({"status":"terminal","payload":)" + out + "}";
  };
  // Wraps a payload as given and fills no marks, so rows that use marks call fill() themselves.
  const auto status = [](const std::string& payload) {
    return R"({"status":"terminal","payload":)" + payload + "}";
  };
  // The terminal payload has no array form, unlike the pending one, and the message names the
  // variant. With both receipt and capability absent the error names capability, which comes first
  // in the record. The key "state" belongs to the pending record alone and is unknown here.
  expect_refusals({
      {"array payload", &read<OperationStatusProjection>,
       status(fill(R"(["{I}","{OP}","{PL}","{EF}","{B}","day.task.create",{RECEIPT},null,null])")),
       "invalid type: sequence, expected struct variant OperationStatusProjection::Terminal"},
      {"upper-case binding", &read<OperationStatusProjection>,
       with(kBindingText, "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"),
       "request_binding.invalid"},
      {"nil operation", &read<OperationStatusProjection>,
       with(R"("operationId":")" + std::string(kOperationText),
            R"("operationId":")" + std::string(kNilText)),
       "nil identity"},
      {"neither receipt nor capability", &read<OperationStatusProjection>,
       status(fill(R"({"intentId":"{I}","operationId":"{OP}","planId":"{PL}","effectId":"{EF}",)"
                   R"("requestBinding":"{B}"})")),
       "missing field `capability`"},
      {"unknown key", &read<OperationStatusProjection>, status(R"({"state":"failed"})"),
       "unknown field `state`, expected one of `intentId`, `operationId`, `planId`, `effectId`, "
       "`requestBinding`, `capability`, `receipt`, `projection`, `confirmation`"},
      {"receipt with an unknown outcome", &read<OperationStatusProjection>,
       with(R"("outcome":"succeeded")", R"("outcome":"Succeeded")"),
       "unknown variant `Succeeded`, expected one of `succeeded`, `failed`, `unknown`"},
      {"observed entity without kind", &read<OperationStatusProjection>,
       with(R"({"kind":"task","id")", R"({"id")"), "domain envelope requires a string kind"},
  });
  // A second receipt is refused before its value is read.
  EXPECT_EQ(read<OperationStatusProjection>(Path::Text,
                                            status(fill(R"({"receipt":{RECEIPT},"receipt":[]})"))),
            "duplicate field `receipt`");
  // A nil plan is read; "projection": null and no "projection" read alike.
  const std::string nil_plan =
      with(R"("planId":")" + std::string(kPlanText), R"("planId":")" + std::string(kNilText));
  // Input and expected text are the same string: the nil plan is neither refused nor turned into
  // null when written back.
  expect_reads_as<OperationStatusProjection>(nil_plan, nil_plan, "nil plan");
  TerminalOperation without = created();
  without.projection = std::nullopt;
  // The expected text comes from the writer, so this case compares two ways of saying the same
  // thing: a record without the key must equal one whose projection was cleared.
  const std::string null_projection = json::to_json(OperationStatusProjection{without});
  // The search text starts with the comma before the key, so cutting it leaves valid JSON. The
  // projection pattern has to be filled first, because the record it is cut from already is.
  expect_reads_as<OperationStatusProjection>(
      with(R"(,"projection":)" + fill(std::string(kProjectionPattern)), ""), null_projection,
      "projection left out");
  // The terminal record on its own has no array form either.
  EXPECT_EQ(read<TerminalOperation>(Path::Text, "[]"),
            "invalid type: sequence, expected struct TerminalOperation");
}

TEST(OperationJson, ReceiptAndPreparedEffectRefusals) {
  // Stops after preparedAt with neither the effect nor the closing brace. Rows end it with a brace
  // to leave the effect out, or go on with a comma and another member.
  const std::string prepared_head = fill(
      R"({"effectId":"{EF}","operationId":"{OP}","planId":"{PL}",)"
      R"("capability":"day.task.create","risk":"localReversible","confirmation":"notRequired",)"
      R"("preparedAt":"2025-03-01T09:30:00.120Z")");
  // The row without createdAt also lacks observed and error, yet the message names createdAt,
  // because those two are optional. In the row with the extra key the effect is missing as well,
  // but the unknown key is met first and decides the error.
  expect_refusals(
      {
          {"nil receipt id", &read<Receipt>, fill(R"({"receiptId":"{NIL}","operationId":"{NIL}"})"),
           "nil identity"},
          {"nil effect", &read<Receipt>, fill(R"({"effectId":"{NIL}"})"), "nil identity"},
          {"empty receipt", &read<Receipt>, "{}", "missing field `receiptId`"},
          {"no createdAt", &read<Receipt>,
           fill(
               R"({"receiptId":"{RC}","operationId":"{OP}","effectId":"{EF}",)"
               R"("capability":"day.task.create","outcome":"failed","verification":"unverified"})"),
           "missing field `createdAt`"},
          {"eight elements", &read<Receipt>,
           fill(R"(["{RC}","{OP}","{EF}","day.task.create","failed","unverified",null,null])"),
           "invalid length 8, expected struct Receipt with 9 elements"},
          {"observed of no domain", &read<Receipt>, R"({"observed":{"kind":"nothing","id":1}})",
           "unknown domain envelope kind: nothing"},
          {"no effect", &read<PreparedEffect>, prepared_head + "}", "missing field `effect`"},
          {"extra key", &read<PreparedEffect>, prepared_head + R"(,"state":"prepared"})",
           "unknown field `state`, expected one of `effectId`, `operationId`, `planId`, "
           "`capability`, `risk`, `confirmation`, `preparedAt`, `effect`"},
          {"nil effect id", &read<PreparedEffect>, fill(R"({"effectId":"{NIL}"})"), "nil identity"},
          {"capitalised requirement", &read<PreparedEffect>, R"({"confirmation":"Required"})",
           "unknown variant `Required`, expected `notRequired` or `required`"},
          {"effect without kind", &read<PreparedEffect>,
           prepared_head + R"(,"effect":{"payload":{}}})",
           "domain envelope requires a string kind"},
          {"seven elements", &read<PreparedEffect>,
           fill(R"(["{EF}","{OP}","{PL}","day.task.create","localReversible","notRequired",)"
                R"("2025-03-01T09:30:00.120Z"])"),
           "invalid length 7, expected struct PreparedEffect with 8 elements"},
      },
      {Path::Text, Path::Buffered});
}

TEST(OperationJson, StatusAndReceiptEdges) {
  const std::string receipt_text = fill("{RECEIPT}");
  // The replacement takes any text, well formed or not, and leaves the rest of the receipt alone.
  // The created_at argument goes between the existing quotes, so it is passed without its own.
  const auto receipt_at = [&](std::string_view created_at) {
    std::string out = receipt_text;
    const std::string_view kept = "2025-03-01T09:30:00.120Z";
    out.replace(out.find(kept), kept.size(), created_at);
    return out;
  };
  // Rows that begin with "= " are accepted forms placed among the refusals. 12:30:00.120+03:00 is
  // 09:30:00.120Z, and a space in place of the T reads as the same instant; both are written back
  // in the normal form. A time without an offset is refused, since no instant follows from it. The
  // status itself may be an array of tag and payload.
  expect_refusals({
      {"terminal without payload", &read<OperationStatusProjection>, R"({"status":"terminal"})",
       "missing field `payload`"},
      {"array of the tag alone", &read<OperationStatusProjection>, R"(["pending"])",
       "invalid length 1, expected adjacently tagged enum OperationStatusProjection"},
      {"empty array", &read<OperationStatusProjection>, "[]",
       "invalid length 0, expected adjacently tagged enum OperationStatusProjection"},
      {"array form", &read<OperationStatusProjection>, fill(R"(["pending",{PENDING}])"),
       "= " + fill(R"({"status":"pending","payload":{PENDING}})")},
      {"outcome under a one-key object", &read<ReceiptOutcome>, R"({"failed":null})",
       R"(= "failed")"},
      {"outcome with a value", &read<ReceiptOutcome>, R"({"failed":1})",
       "invalid type: integer `1`, expected unit"},
      {"receipt with errors", &read<Receipt>, R"({"errors":[]})",
       "unknown field `errors`, expected one of `receiptId`, `operationId`, `effectId`, "
       "`capability`, `outcome`, `verification`, `observed`, `error`, `createdAt`"},
      {"receipt at a plus-three offset", &read<Receipt>,
       receipt_at("2025-03-01T12:30:00.120+03:00"), "= " + receipt_text},
      {"receipt time with a space", &read<Receipt>, receipt_at("2025-03-01 09:30:00.120Z"),
       "= " + receipt_text},
      {"receipt time without an offset", &read<Receipt>, receipt_at("2025-03-01T09:30:00.120"),
       "premature end of input"},
  });
}

// The readers check no relation between members: a pending status whose
// operation has ended reads, and its own check refuses it.
TEST(OperationJson, EndedPendingStatusReadsAndFailsItsCheck) {
  // The state "succeeded" belongs to an operation that has ended, yet the envelope says pending.
  // Each member is valid by itself, so the text is read and written back unchanged.
  const std::string text =
      fill(R"({"status":"pending","payload":{"intentId":"{I}","operationId":"{OP}",)"
           R"("planId":"{PL}","effectId":"{EF}","requestBinding":"{B}",)"
           R"("capability":"day.task.create","state":"succeeded","confirmation":null}})");
  for (const Path path : kPaths) {
    EXPECT_EQ(read<OperationStatusProjection>(path, text), "= " + text) << path_name(path);
  }
  // The two assertions end the test before the value is used if reading fails or gives the other
  // variant. The check that follows then concerns a pending status, whose invariant_error reports
  // the contradiction that the reader let through.
  const auto status = json::from_text<OperationStatusProjection>(text);
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->is_pending());
  EXPECT_EQ(status->invariant_error(), OperationErrorCode::InvalidStateTransition);
}

TEST(OperationJson, PreparedEffectEdgesOnEveryPath) {
  // A pointer to the reader, used both as the reader column of the table and as a direct call with
  // a chosen path.
  const auto prepared = &json_test::read<PreparedEffect>;
  // Assembles the object from pieces with different quoting. The ids piece opens the brace and
  // ends without a comma, confirmation and effect are raw JSON, and prepared_at receives its
  // quotes here. This lets a row pass "required" or {"required":null} in the same place. Marks in
  // the pieces are filled at the end.
  const auto with = [](std::string_view ids, std::string_view confirmation,
                       std::string_view prepared_at, std::string_view effect) {
    return fill(std::string(ids) + R"(,"capability":"day.task.create","risk":"localReversible",)" +
                R"("confirmation":)" + std::string(confirmation) + R"(,"preparedAt":")" +
                std::string(prepared_at) + R"(","effect":)" + std::string(effect) + "}");
  };
  const std::string ids = R"({"effectId":"{EF}","operationId":"{OP}","planId":"{NIL}")";
  const std::string day_effect =
      R"({"kind":"dayTaskDelete","payload":{"taskId":"{T}","dayId":"2025-03-01",)"
      R"("expectedTaskRevision":4}})";
  // Paired below with a day capability. The reader accepts the pair because it does not compare
  // the capability with the kind of effect. This effect has a target beside its kind, so the
  // kind-and-payload shape of the day effects is not common to all domains.
  const std::string phone_effect = R"({"kind":"phoneCallPlace","target":{"kind":"intercom"}})";
  const std::string plain = with(ids, R"("required")", "2025-03-01T09:30:00Z", day_effect);
  // Eight values without the closing bracket, so the same text can be ended correctly or go on
  // with a ninth. It uses {PL} and notRequired, unlike plain, and its expected object is therefore
  // built separately.
  const std::string values =
      fill(R"(["{EF}","{OP}","{PL}","day.task.create","localReversible","notRequired",)"
           R"("2025-03-01T09:30:00Z",)") +
      fill(day_effect);
  // Three different inputs share plain as their result: plain itself, the one-key requirement, and
  // 12:30:00+03:00, which is 09:30:00Z. The row for the unknown risk contains no other member and
  // still fails on the risk, because the value is refused before absent keys are considered.
  expect_refusals({
      {"a nil plan", prepared, plain, "= " + plain},
      {"a nil operation", prepared,
       with(R"({"effectId":"{EF}","operationId":"{NIL}","planId":"{PL}")", R"("required")",
            "2025-03-01T09:30:00Z", day_effect),
       "nil identity"},
      {"a requirement as a one-key object", prepared,
       with(ids, R"({"required":null})", "2025-03-01T09:30:00Z", day_effect), "= " + plain},
      {"a day capability over a phone effect", prepared,
       with(ids, R"("required")", "2025-03-01T09:30:00Z", phone_effect),
       "= " + with(ids, R"("required")", "2025-03-01T09:30:00Z", phone_effect)},
      {"a preparation at a plus-three offset", prepared,
       with(ids, R"("required")", "2025-03-01T12:30:00+03:00", day_effect), "= " + plain},
      {"a risk of no name", prepared, R"({"risk":"harmless"})",
       "unknown variant `harmless`, expected one of `readOnly`, `localReversible`, "
       "`localIrreversible`, `externalReversible`, `externalIrreversible`"},
      {"eight values", prepared, values + "]",
       "= " + with(R"({"effectId":"{EF}","operationId":"{OP}","planId":"{PL}")", R"("notRequired")",
                   "2025-03-01T09:30:00Z", day_effect)},
  });
  // A repeated key inside the stored effect is refused where JSON text or a
  // buffered copy of it keeps both.
  expect_refusals({{"an effect with its kind twice", prepared,
                    with(ids, R"("required")", "2025-03-01T09:30:00Z",
                         R"({"kind":"phoneCallPlace","kind":"phoneCallPlace",)"
                         R"("target":{"kind":"intercom"}})"),
                    "duplicate JSON object key"}},
                  {Path::Text, Path::Buffered});
  // Too many elements: each path's own surplus rule.
  const std::string nine = values + R"(,null])";
  // The text path stops after the eighth value and finds more text. The value path and the
  // buffered path both know the full count of nine but word the error differently, so the three
  // messages cannot be merged into one table row.
  EXPECT_EQ(prepared(Path::Text, nine), "trailing characters");
  EXPECT_EQ(prepared(Path::Value, nine), "invalid length 9, expected fewer elements in array");
  EXPECT_EQ(prepared(Path::Buffered, nine), "invalid length 9, expected 8 elements in sequence");
  // The column text: white space may follow the record, nothing else.
  EXPECT_TRUE(json::from_text<PreparedEffect>(plain + " \n\n "));
  // Columns count from 1. The space after the record is at plain.size() + 1 and the x at
  // plain.size() + 2, and the error points at the x because the space is allowed. plain has no
  // line break, so the line is 1.
  EXPECT_EQ(json_test::read_text<PreparedEffect>(plain + " x"),
            "trailing characters at line 1 column " + std::to_string(plain.size() + 2));
}

// The prepared effect's identifiers are canonical text on every path, and a
// receipt's error travels inside it: an unknown code fails the whole receipt.
TEST(OperationJson, PreparedEffectIdentifiersAndReceiptErrorsOnEveryPath) {
  // The identifiers go in exactly as passed, before the remaining marks are filled, so a row can
  // supply malformed text. The result is otherwise complete and in normal form, and the first row
  // uses it as its own expected output.
  const auto prepared = [](std::string_view effect_id, std::string_view operation_id) {
    return fill(R"({"effectId":")" + std::string(effect_id) + R"(","operationId":")" +
                std::string(operation_id) +
                R"(","planId":"{PL}","capability":"day.task.create","risk":"localReversible",)"
                R"("confirmation":"notRequired","preparedAt":"2025-03-01T09:30:00Z",)"
                R"("effect":{"kind":"dayTaskDelete","payload":{"taskId":"{T}",)"
                R"("dayId":"2025-03-01","expectedTaskRevision":4}}})");
  };
  // Puts another JSON value in the place of the error object, with the rest of the failed receipt
  // unchanged. The kept text must match the pattern exactly; otherwise find returns npos and
  // replace throws.
  const auto failed = [](std::string_view error) {
    std::string text = fill("{FAILED}");
    const std::string_view kept = R"({"code":"confirmationCancelled","recoverable":false})";
    text.replace(text.find(kept), kept.size(), error);
    return text;
  };
  const std::string effect(kEffectText);
  const std::string operation(kOperationText);
  // Changes ef000000 to Ef000000: the same identifier value in another spelling. Its refusal shows
  // that the text form itself is checked and not just the value it stands for.
  std::string upper_effect = effect;
  upper_effect[0] = 'E';
  // Taking out the four hyphens leaves the 32 digits of the same identifier, which are refused as
  // not canonical.
  std::string bare_operation = operation;
  std::erase(bare_operation, '-');
  // json_test::fill serves here as plain text replacement on a finished record. The number
  // 1740821400 is the same instant in seconds since 1970, and it is refused because a time must be
  // text. A failed receipt with a null error is still read, since the outcome and the error are
  // not compared. The flag of an error is required, while the array form gives it by position.
  expect_refusals({
      {"canonical identifiers", &read<PreparedEffect>, prepared(effect, operation),
       "= " + prepared(effect, operation)},
      {"an upper-case effect", &read<PreparedEffect>, prepared(upper_effect, operation),
       "invalid canonical UUID"},
      {"an operation without hyphens", &read<PreparedEffect>, prepared(effect, bare_operation),
       "invalid canonical UUID"},
      {"a nil effect", &read<PreparedEffect>, prepared(kNilText, operation), "nil identity"},
      {"a nil operation", &read<PreparedEffect>, prepared(effect, kNilText), "nil identity"},
      {"an effect kind of no domain", &read<PreparedEffect>,
       fill(R"({"effectId":"{EF}","operationId":"{OP}","planId":"{PL}",)"
            R"("capability":"day.task.create","risk":"localReversible",)"
            R"("confirmation":"notRequired","preparedAt":"2025-03-01T09:30:00Z",)"
            R"("effect":{"kind":"dayTaskErase"}})"),
       "unknown domain envelope kind: dayTaskErase"},
      {"a preparation time without an offset", &read<PreparedEffect>,
       json_test::fill(prepared(effect, operation), {{"09:30:00Z", "09:30:00"}}),
       "premature end of input"},
      {"a preparation time as a number", &read<PreparedEffect>,
       json_test::fill(prepared(effect, operation), {{R"("2025-03-01T09:30:00Z")", "1740821400"}}),
       "invalid type: integer `1740821400`, expected an RFC 3339 formatted date and time string"},
      {"a receipt without error", &read<Receipt>, failed("null"), "= " + failed("null")},
      {"a recoverable receipt error by position", &read<Receipt>,
       failed(R"(["storageUnavailable",true])"),
       "= " + failed(R"({"code":"storageUnavailable","recoverable":true})")},
      {"a receipt error of no code", &read<Receipt>,
       failed(R"({"code":"cancelled","recoverable":false})"),
       "unknown variant `cancelled`, expected one of `invalidIntent`, `taskTitleEmpty`, "
       "`taskTitleNotCanonical`, `taskTitleTooLong`, `planInvariantViolation`, `policyDenied`, "
       "`confirmationCancelled`, `confirmationExpired`, `confirmationStale`, "
       "`invalidStateTransition`, `idempotencyCollision`, `entityAlreadyExists`, "
       "`entityNotFound`, `versionConflict`, `versionExhausted`, `effectMismatch`, "
       "`evidenceMismatch`, `duplicateTask`, `dayMismatch`, `projectionRevisionExhausted`, "
       "`storageUnavailable`, `executionFailed`, `scheduleWindowExpired`"},
      {"a receipt error without its flag", &read<Receipt>, failed(R"({"code":"policyDenied"})"),
       "missing field `recoverable`"},
  });
}

}  // namespace
}  // namespace kova::contracts
