// JSON forms of the day-task contracts: every type written to its exact text
// and read back from it on the three input paths, then the refusals that the
// readers give for these records.
#include <gtest/gtest.h>

#include <string>

#include "contract_test_values.h"
#include "kova/contracts/json/day.h"
#include "record_json_checks.h"

namespace kova::contracts::day {
namespace day_json_test {

using test_values::at;
using test_values::uuid;

using json_test::expect_refusals;
using json_test::expect_round_trip;
using json_test::expect_tagged_round_trip;
using json_test::kPaths;
using json_test::Path;
using json_test::path_name;
using json_test::read;
using json_test::Refusal;

// Pins the JSON text of the day-task contracts in both directions. Sample builders supply records,
// fill puts their identifiers and texts into patterns, and the round-trip helpers tie a record to
// its exact text. The refusal tables run a reader over the input paths and compare its answer,
// which is an error message or "= " followed by the record written again, so one table covers
// refusals and tolerated variants. Cases where paths differ name their path, since text is met in
// document order, a value tree in key order, and surplus elements are reported differently.
constexpr std::string_view kIntent = "01234567-89ab-cdef-0123-456789abcdef";
constexpr std::string_view kTaskText = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c";
constexpr std::string_view kProjectText = "7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12";

// Dereferences the result of try_new directly, so a sample must satisfy the title rule the refusal
// tests spell out: at least one character, at most 300, and no white space at either end. Titles
// that break the rule are given to the readers as JSON text instead.
TaskTitle title(std::string text) {
  return *TaskTitle::try_new(std::move(text));
}

// Built from the same text that fill puts in for {T}, so the record and the expected JSON cannot
// drift apart.
const TaskId kTask{uuid(kTaskText)};
const CivilDate kDay = *CivilDate::from_ymd(2025, 3, 1);
// The fraction .12 s is written with three digits as .120; the full task adds times with six and
// nine digits, so the three fraction lengths are covered.
const Timestamp kAt = at("2025-03-01T09:30:00.120Z");
const Timestamp kDue = at("2025-03-01T18:00:00Z");

// ---------------------------------------------------------------- samples

constexpr std::string_view kOperation = "0b000000-0000-4000-8000-000000000001";
// The operation, plan, evidence and effect identifiers start with different digits, 0b, 9a, e0 and
// ef, so two identifier members exchanged by a writer or reader show up in the compared text.
constexpr std::string_view kPlan = "9a000000-0000-4000-8000-000000000001";
constexpr std::string_view kEvidenceId = "e0000000-0000-4000-8000-000000000001";
constexpr std::string_view kEffectId = "ef000000-0000-4000-8000-000000000001";

// The plain task: revision 0, open, no optional member set.
TaskProjection plain_task() {
  // The absent members come out in two ways: dueAt, completedAt and dueFiredAt are written as
  // null, while recurrence, projectId and removedAt are left out of the object. The expected text
  // in TasksAndProjectionsRoundTrip depends on this split.
  return TaskProjection{.task_id = kTask,
                        .day_id = kDay,
                        .title = title("Buy milk"),
                        .due_at = std::nullopt,
                        .state = TaskState::Open,
                        .task_revision = 0,
                        .created_at = kAt,
                        .updated_at = kAt,
                        .completed_at = std::nullopt,
                        .due_fired_at = std::nullopt,
                        .recurrence = std::nullopt,
                        .project_id = std::nullopt,
                        .removed_at = std::nullopt};
}

// Every member set; the title needs escapes.
TaskProjection full_task() {
  // The revision is 2^53-1 = 9007199254740991, the highest the readers accept. The title mixes
  // characters that JSON must escape, quotes and a tab, with Cyrillic letters that are written as
  // they are. The updated and completed times need six fraction digits and the removal time nine.
  return TaskProjection{.task_id = kTask,
                        .day_id = kDay,
                        .title = title("Купить \"хлеб\"\tсейчас"),
                        .due_at = kDue,
                        .state = TaskState::Completed,
                        .task_revision = 9007199254740991ULL,
                        .created_at = kAt,
                        .updated_at = at("2025-03-01T18:00:00.000001Z"),
                        .completed_at = at("2025-03-01T18:00:00.000001Z"),
                        .due_fired_at = kDue,
                        .recurrence = TaskRecurrence::Weekly,
                        .project_id = uuid(kProjectText),
                        .removed_at = at("2025-03-02T00:00:00.000000001Z")};
}

// Replaces {I} {T} {P} {OP} {PL} {EV} {EF} {PLAIN} {FULL} in `pattern`.
std::string fill(std::string pattern) {
  // The record texts come from json::to_json on each call, so a pattern with {PLAIN} or {FULL}
  // checks how a task is nested, not how it is spelled; the spelling is fixed by the literal texts
  // in TasksAndProjectionsRoundTrip. The closing brace is part of each marker, so {P} does not
  // match inside {PL} or {PLAIN}, and the plain braces of JSON stay untouched.
  return json_test::fill(std::move(pattern), {{"{PLAIN}", json::to_json(plain_task())},
                                              {"{FULL}", json::to_json(full_task())},
                                              {"{I}", std::string(kIntent)},
                                              {"{T}", std::string(kTaskText)},
                                              {"{P}", std::string(kProjectText)},
                                              {"{OP}", std::string(kOperation)},
                                              {"{PL}", std::string(kPlan)},
                                              {"{EV}", std::string(kEvidenceId)},
                                              {"{EF}", std::string(kEffectId)}});
}

// ---------------------------------------------------------------- round trips

TEST(DayJson, IntentTagEdgesOnEveryPath) {
  // A due firing serves as the sample because its payload has no optional member, so the accepted
  // variants differ from the canonical text in the envelope alone.
  const std::string payload =
      fill(R"({"intentId":"{I}","taskId":"{T}","dayId":"2025-03-01","expectedTaskRevision":7,)"
           R"("dueAt":"2025-03-01T18:00:00Z"})");
  const std::string fire = R"({"kind":"dayTaskDueFire","payload":)" + payload + "}";
  // Accepted envelopes are an object with the two keys in either order and an array of kind and
  // payload. The kind may be a one-key object such as {"dayTaskDueFire":null} inside the object
  // form, but by position it must be a plain string: the last row is refused as a map. A third key
  // is an error even when both required ones are present.
  expect_refusals({
      {"payload first", &read<Intent>, R"({"payload":)" + payload + R"(,"kind":"dayTaskDueFire"})",
       "= " + fire},
      {"kind as a one-key object", &read<Intent>,
       R"({"kind":{"dayTaskDueFire":null},"payload":)" + payload + "}", "= " + fire},
      {"kind alone", &read<Intent>, R"({"kind":"dayTaskDueFire"})", "missing field `payload`"},
      {"payload alone", &read<Intent>, R"({"payload":)" + payload + "}", "missing field `kind`"},
      {"a third key", &read<Intent>, R"({"kind":"dayTaskDueFire","payload":)" + payload + R"(,"x":1})",
       R"(invalid value: string "x", expected "kind" or "payload")"},
      {"by position", &read<Intent>, R"(["dayTaskDueFire",)" + payload + "]", "= " + fire},
      {"kind alone by position", &read<Intent>, R"(["dayTaskDueFire"])",
       "invalid length 1, expected adjacently tagged enum Intent"},
      {"a one-key kind by position", &read<Intent>,
       R"([{"dayTaskDueFire":null},)" + payload + "]",
       "invalid type: map, expected variant identifier"},
  });
}

// Works outward from the enums through the task to the records that contain it. The order helps
// when reading a failure: a wrong task text fails first on its own, and the day, proof and
// projection below reuse the written task through {PLAIN} and {FULL}, so they show faults of the
// enclosing record.
TEST(DayJson, TasksAndProjectionsRoundTrip) {
  expect_round_trip(TaskState::Open, R"("open")", "open");
  expect_round_trip(TaskState::Completed, R"("completed")", "completed");
  expect_round_trip(TaskRecurrence::Daily, R"("daily")", "daily");
  expect_round_trip(TaskRecurrence::Weekly, R"("weekly")", "weekly");

  expect_round_trip(plain_task(),
                    fill(R"({"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk",)"
                         R"("dueAt":null,"state":"open","taskRevision":0,)"
                         R"("createdAt":"2025-03-01T09:30:00.120Z",)"
                         R"("updatedAt":"2025-03-01T09:30:00.120Z",)"
                         R"("completedAt":null,"dueFiredAt":null})"),
                    "plain task");
  // Kept as a string because the following cases are made from it by exchanging a fragment, which
  // keeps them valid except for the member under test.
  const std::string plain_text =
      fill(R"({"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk",)"
           R"("dueAt":null,"state":"open","taskRevision":0,)"
           R"("createdAt":"2025-03-01T09:30:00.120Z",)"
           R"("updatedAt":"2025-03-01T09:30:00.120Z",)"
           R"("completedAt":null,"dueFiredAt":null})");
  // The fragment in from has to be spelled exactly as in plain_text, including its neighbours: the
  // recurrence case matches up to the closing brace so that the new key lands inside the object.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    return json_test::fill(plain_text, {{from, std::string(to)}});
  };
  // A null state is refused: from text as no enum value at all.
  const std::string null_state = replaced(R"("state":"open")", R"("state":null)");
  // The text reader looks for a string or an object where an enum stands and finds neither, so it
  // gives a syntax error. The other two paths hold a parsed null and can name its type.
  EXPECT_EQ(read<TaskProjection>(Path::Text, null_state), "expected value");
  EXPECT_EQ(read<TaskProjection>(Path::Value, null_state),
            "invalid type: null, expected string or map");
  EXPECT_EQ(read<TaskProjection>(Path::Buffered, null_state),
            "invalid type: null, expected string or map");
  // A null recurrence is read as an absent one, so writing it again drops the key and gives
  // plain_text back. Null input and missing input therefore cannot be told apart after reading.
  expect_refusals({
      {"a recurrence of null", &read<TaskProjection>,
       replaced(R"("dueFiredAt":null})", R"("dueFiredAt":null,"recurrence":null})"),
       "= " + plain_text},
  });
  // The members that the plain task leaves out appear here after dueFiredAt, in the order
  // recurrence, projectId, removedAt.
  expect_round_trip(full_task(),
                    fill(R"({"taskId":"{T}","dayId":"2025-03-01",)"
                         R"("title":"Купить \"хлеб\"\tсейчас","dueAt":"2025-03-01T18:00:00Z",)"
                         R"("state":"completed","taskRevision":9007199254740991,)"
                         R"("createdAt":"2025-03-01T09:30:00.120Z",)"
                         R"("updatedAt":"2025-03-01T18:00:00.000001Z",)"
                         R"("completedAt":"2025-03-01T18:00:00.000001Z",)"
                         R"("dueFiredAt":"2025-03-01T18:00:00Z","recurrence":"weekly",)"
                         R"("projectId":"{P}","removedAt":"2025-03-02T00:00:00.000000001Z"})"),
                    "full task");

  // Holds one task without and one with its optional members, so the list is checked for elements
  // of different shape and for keeping their order. The day revision is independent of the tasks'
  // revisions: here it is at the limit beside a task at revision 0.
  const DayProjection day{kDay, 9007199254740991ULL, {plain_task(), full_task()}};
  expect_round_trip(day,
                    fill(R"({"dayId":"2025-03-01","revision":9007199254740991,)"
                         R"("tasks":[{PLAIN},{FULL}]})"),
                    "day");
  expect_round_trip(DayProjection{kDay, 0, {}}, R"({"dayId":"2025-03-01","revision":0,"tasks":[]})",
                    "empty day");
  const TaskProofProjection proof{full_task(), 0};
  expect_round_trip(proof, fill(R"({"task":{FULL},"dayRevision":0})"), "proof");
  expect_tagged_round_trip(Projection{proof},
                           fill(R"({"kind":"dayTask","payload":{"task":{FULL},)"
                                R"("dayRevision":0}})"),
                           "dayTask projection");
  // An entity uses the tag layout of the other envelopes with id in place of payload, and its
  // value is a bare identifier rather than a record.
  expect_round_trip(ObservedEntity{kTask}, fill(R"({"kind":"task","id":"{T}"})"), "entity");
}

// Writing handles both alternatives of Projection, while the reader knows the kind dayTask alone.
// The text is correct as written and is still refused for its kind on the three paths. A
// round-trip check would fail for a day, so writing and reading are tested apart.
TEST(DayJson, TheDayProjectionIsWrittenButNotRead) {
  const Projection projection{DayProjection{kDay, 3, {plain_task()}}};
  const std::string text =
      fill(R"({"kind":"day","payload":{"dayId":"2025-03-01","revision":3,"tasks":[{PLAIN}]}})");
  EXPECT_EQ(json::to_json(projection), text);
  for (const Path path : kPaths) {
    EXPECT_EQ(read<Projection>(path, text), "unknown variant `day`, expected `dayTask`")
        << path_name(path);
  }
}

// Absent members follow the kind of intent. A creation writes a missing dueAt as null and leaves
// out recurrence and projectId; an edit writes its four optional members as null. A delete or
// state set has no optional member.
TEST(DayJson, IntentsRoundTrip) {
  const Uuid intent = uuid(kIntent);
  expect_round_trip(
      Intent{CreateTaskIntent{intent, title("Buy milk"), std::nullopt, std::nullopt, std::nullopt}},
      fill(R"({"kind":"dayTaskCreate","payload":{"intentId":"{I}",)"
           R"("title":"Buy milk","dueAt":null}})"),
      "create, nothing optional");
  expect_tagged_round_trip(Intent{CreateTaskIntent{intent, title("Buy milk"), kDue,
                                                   TaskRecurrence::Daily, uuid(kProjectText)}},
                           fill(R"({"kind":"dayTaskCreate","payload":{"intentId":"{I}",)"
                                R"("title":"Buy milk","dueAt":"2025-03-01T18:00:00Z",)"
                                R"("recurrence":"daily","projectId":"{P}"}})"),
                           "create, all set");
  expect_tagged_round_trip(
      Intent{SetTaskStateIntent{intent, kTask, kDay, 7, TaskState::Completed}},
      fill(R"({"kind":"dayTaskStateSet","payload":{"intentId":"{I}","taskId":"{T}",)"
           R"("dayId":"2025-03-01","expectedTaskRevision":7,"state":"completed"}})"),
      "state set");
  // An empty due time is a request in itself, to clear the time, and is written as an explicit
  // null.
  expect_tagged_round_trip(
      Intent{SetTaskDueIntent{intent, kTask, kDay, 7, std::nullopt}},
      fill(R"({"kind":"dayTaskDueSet","payload":{"intentId":"{I}","taskId":"{T}",)"
           R"("dayId":"2025-03-01","expectedTaskRevision":7,"dueAt":null}})"),
      "due set, cleared");
  // Revision 0 is an ordinary expected value, the one a plain task has, and is written as 0 rather
  // than treated as absent.
  expect_tagged_round_trip(
      Intent{DeleteTaskIntent{intent, kTask, kDay, 0}},
      fill(R"({"kind":"dayTaskDelete","payload":{"intentId":"{I}","taskId":"{T}",)"
           R"("dayId":"2025-03-01","expectedTaskRevision":0}})"),
      "delete");
  // The edit is the one intent here whose expected revision may be absent; the null in the text is
  // that absence and not revision 0.
  expect_round_trip(
      Intent{EditTaskIntent{intent, kTask, kDay, std::nullopt, title("Buy milk"), std::nullopt,
                            TaskState::Open, std::nullopt, std::nullopt}},
      fill(R"({"kind":"dayTaskEdit","payload":{"intentId":"{I}","taskId":"{T}",)"
           R"("dayId":"2025-03-01","expectedTaskRevision":null,"title":"Buy milk",)"
           R"("dueAt":null,"state":"open","recurrence":null,"projectId":null}})"),
      "edit, nothing optional");
  expect_round_trip(
      Intent{EditTaskIntent{intent, kTask, kDay, 12, title("Buy milk"), kDue, TaskState::Completed,
                            TaskRecurrence::Weekly, uuid(kProjectText)}},
      fill(R"({"kind":"dayTaskEdit","payload":{"intentId":"{I}","taskId":"{T}",)"
           R"("dayId":"2025-03-01","expectedTaskRevision":12,"title":"Buy milk",)"
           R"("dueAt":"2025-03-01T18:00:00Z","state":"completed","recurrence":"weekly",)"
           R"("projectId":"{P}"}})"),
      "edit, all set");
  expect_round_trip(
      Intent{FireTaskDueIntent{intent, kTask, kDay, 7, kDue}},
      fill(R"({"kind":"dayTaskDueFire","payload":{"intentId":"{I}","taskId":"{T}",)"
           R"("dayId":"2025-03-01","expectedTaskRevision":7,"dueAt":"2025-03-01T18:00:00Z"}})"),
      "due fire");
}

// The members every plan opens and closes with.
constexpr std::string_view kPlanHead = R"("operationId":"{OP}","planId":"{PL}","intentId":"{I}",)";
// kPlanHead ends with a comma and this part does not, since it closes the object. Both are raw
// fragments; the markers in the head are replaced when the complete text goes through fill.
constexpr std::string_view kPlanTail = R"("risk":"localReversible","confirmation":"notRequired",)"
                                       R"("plannedAt":"2025-03-01T09:30:00.120Z")";

// Puts the own members between capability and risk, where the plans keep them. The function adds
// the commas around own itself, so own must hold at least one member and neither begin nor end
// with a comma. Replacement happens last, over the complete text, so own may contain {T} or {P}.
std::string plan_text(std::string_view kind, std::string_view capability, std::string_view own) {
  return fill(std::string(R"({"kind":")") + std::string(kind) + R"(","payload":{)" +
              std::string(kPlanHead) + R"("capability":")" + std::string(capability) + "\"," +
              std::string(own) + "," + std::string(kPlanTail) + "}}");
}

// Uses fixed identifiers, because here the complete text of the plan is compared. Arguments fill
// the members between capability and risk by position, and a required revision has to be passed as
// std::uint64_t, since an int parameter would be a narrowing conversion inside the braces.
template <class P>
P plan_of(Capability capability, auto... own) {
  return P{uuid(kOperation),
           uuid(kPlan),
           uuid(kIntent),
           capability,
           own...,
           RiskClass::LocalReversible,
           ConfirmationRequirement::NotRequired,
           kAt};
}

// Each plan is named twice in its text: the envelope kind in camel case, such as dayTaskStateSet,
// and the capability in dotted form, day.task.state.set. Both are spelled out for each case, so a
// wrong spelling of either one is noticed.
TEST(DayJson, PlansRoundTrip) {
  // The literal keeps its markers until plan_text fills them in. Pieces appended to it start with
  // a comma, because it ends with a value.
  constexpr std::string_view kTaskHead = R"("taskId":"{T}","dayId":"2025-03-01")";
  const std::string head(kTaskHead);
  expect_round_trip(
      Plan{plan_of<CreateTaskPlan>(Capability::DayTaskCreate, kTask, kDay, title("Buy milk"),
                                   std::optional<Timestamp>(), std::optional<TaskRecurrence>(),
                                   std::optional<Uuid>())},
      plan_text("dayTaskCreate", "day.task.create", head + R"(,"title":"Buy milk","dueAt":null)"),
      "create plan, nothing optional");
  expect_round_trip(
      Plan{plan_of<CreateTaskPlan>(Capability::DayTaskCreate, kTask, kDay, title("Buy milk"),
                                   std::optional<Timestamp>(kDue),
                                   std::optional<TaskRecurrence>(TaskRecurrence::Weekly),
                                   std::optional<Uuid>(uuid(kProjectText)))},
      plan_text("dayTaskCreate", "day.task.create",
                head + R"(,"title":"Buy milk","dueAt":"2025-03-01T18:00:00Z",)"
                       R"("recurrence":"weekly","projectId":"{P}")"),
      "create plan, all set");
  expect_tagged_round_trip(Plan{plan_of<SetTaskStatePlan>(Capability::DayTaskStateSet, kTask, kDay,
                                                          std::uint64_t{7}, TaskState::Open)},
                           plan_text("dayTaskStateSet", "day.task.state.set",
                                     head + R"(,"expectedTaskRevision":7,"state":"open")"),
                           "state plan");
  expect_tagged_round_trip(
      Plan{plan_of<SetTaskDuePlan>(Capability::DayTaskDueSet, kTask, kDay, std::uint64_t{7},
                                   std::optional<Timestamp>(kDue))},
      plan_text("dayTaskDueSet", "day.task.due.set",
                head + R"(,"expectedTaskRevision":7,"dueAt":"2025-03-01T18:00:00Z")"),
      "due plan");
  expect_round_trip(
      Plan{plan_of<DeleteTaskPlan>(Capability::DayTaskDelete, kTask, kDay, std::uint64_t{7})},
      plan_text("dayTaskDelete", "day.task.delete", head + R"(,"expectedTaskRevision":7)"),
      "delete plan");
  // With nothing optional the edit plan writes four nulls, whereas the creation plan above writes
  // one and drops two keys.
  expect_round_trip(
      Plan{plan_of<EditTaskPlan>(Capability::DayTaskEdit, kTask, kDay,
                                 std::optional<std::uint64_t>(), title("Buy milk"),
                                 std::optional<Timestamp>(), TaskState::Open,
                                 std::optional<TaskRecurrence>(), std::optional<Uuid>())},
      plan_text("dayTaskEdit", "day.task.edit",
                head + R"(,"expectedTaskRevision":null,"title":"Buy milk","dueAt":null,)"
                       R"("state":"open","recurrence":null,"projectId":null)"),
      "edit plan");
  expect_tagged_round_trip(
      Plan{plan_of<FireTaskDuePlan>(Capability::DayTaskDueFire, kTask, kDay, std::uint64_t{7},
                                    kDue)},
      plan_text("dayTaskDueFire", "day.task.due.fire",
                head + R"(,"expectedTaskRevision":7,"dueAt":"2025-03-01T18:00:00Z")"),
      "due fire plan");
}

// An effect carries the task, the day and the requested values, without the intent, operation and
// plan identifiers of a plan, so its payload opens with taskId.
TEST(DayJson, EffectsRoundTrip) {
  const std::string head = fill(R"("taskId":"{T}","dayId":"2025-03-01")");
  // The own part starts with a comma because head stands before it. The markers of head are
  // replaced already; the second pass through fill is for markers in own, such as {P}.
  const auto effect_text = [&](std::string_view kind, std::string_view own) {
    return fill(std::string(R"({"kind":")") + std::string(kind) + R"(","payload":{)" + head +
                std::string(own) + "}}");
  };
  expect_tagged_round_trip(Effect{CreateTaskEffect{kTask, kDay, title("Buy milk"), std::nullopt,
                                                   std::nullopt, std::nullopt}},
                           effect_text("dayTaskCreate", R"(,"title":"Buy milk","dueAt":null)"),
                           "create effect");
  expect_round_trip(
      Effect{CreateTaskEffect{kTask, kDay, title("Buy milk"), kDue, TaskRecurrence::Daily,
                              uuid(kProjectText)}},
      effect_text("dayTaskCreate", R"(,"title":"Buy milk","dueAt":"2025-03-01T18:00:00Z",)"
                                   R"("recurrence":"daily","projectId":"{P}")"),
      "create effect, all set");
  expect_round_trip(
      Effect{SetTaskStateEffect{kTask, kDay, 7, TaskState::Completed}},
      effect_text("dayTaskStateSet", R"(,"expectedTaskRevision":7,"state":"completed")"),
      "state effect");
  expect_tagged_round_trip(
      Effect{SetTaskDueEffect{kTask, kDay, 7, std::nullopt}},
      effect_text("dayTaskDueSet", R"(,"expectedTaskRevision":7,"dueAt":null)"), "due effect");
  expect_tagged_round_trip(Effect{DeleteTaskEffect{kTask, kDay, 7}},
                           effect_text("dayTaskDelete", R"(,"expectedTaskRevision":7)"),
                           "delete effect");
  // Project absent and recurrence set: the edit writes the absent one as null next to a value,
  // while a creation effect would leave the key out.
  expect_tagged_round_trip(
      Effect{EditTaskEffect{kTask, kDay, 3, title("Buy milk"), kDue, TaskState::Open,
                            TaskRecurrence::Daily, std::nullopt}},
      effect_text("dayTaskEdit", R"(,"expectedTaskRevision":3,"title":"Buy milk",)"
                                 R"("dueAt":"2025-03-01T18:00:00Z","state":"open",)"
                                 R"("recurrence":"daily","projectId":null)"),
      "edit effect");
  expect_round_trip(
      Effect{FireTaskDueEffect{kTask, kDay, 7, kDue}},
      effect_text("dayTaskDueFire", R"(,"expectedTaskRevision":7,"dueAt":"2025-03-01T18:00:00Z")"),
      "due fire effect");
}

TEST(DayJson, EvidenceRoundTrips) {
  const Uuid ev = uuid(kEvidenceId);
  const Uuid op = uuid(kOperation);
  const Uuid ef = uuid(kEffectId);
  constexpr std::string_view kHead =
      R"("evidenceId":"{EV}","operationId":"{OP}","effectId":"{EF}",)"
      R"("observedAt":"2025-03-01T09:30:00.120Z",)";
  const std::string head(kHead);
  using V = decltype(Evidence::v);
  // The alternative inside an evidence is chosen by index. The creation index takes a record of
  // its own type, with an empty before: a task that has just been created has no earlier state.
  expect_round_trip(
      Evidence{V(std::in_place_index<Evidence::kCreated>,
                 TaskCreatedV4Evidence{ev, op, ef, kAt, std::nullopt, plain_task(), 1})},
      fill(R"({"kind":"dayTaskCreated","payload":{)" + head +
           R"("before":null,"after":{PLAIN},"dayRevision":1}})"),
      "created");
  // Must stay in the same order as the mutations array below, as the loop pairs the two by index.
  const char* kinds[] = {"dayTaskStateSet", "dayTaskDueSet", "dayTaskDelete", "dayTaskEdit",
                         "dayTaskDueFire"};
  // One record serves for five kinds, since the five alternatives have the same type. That is why
  // the index is needed: the type could not tell a state set from a delete, so the kind in the
  // text has to follow from the index.
  const TaskMutationEvidence change{ev, op, ef, kAt, plain_task(), full_task(), 9};
  const Evidence mutations[] = {
      Evidence{V(std::in_place_index<Evidence::kStateSet>, change)},
      Evidence{V(std::in_place_index<Evidence::kDueSet>, change)},
      Evidence{V(std::in_place_index<Evidence::kDelete>, change)},
      Evidence{V(std::in_place_index<Evidence::kEdit>, change)},
      Evidence{V(std::in_place_index<Evidence::kDueFire>, change)},
  };
  for (std::size_t i = 0; i < std::size(mutations); ++i) {
    expect_tagged_round_trip(mutations[i],
                             fill(std::string(R"({"kind":")") + kinds[i] + R"(","payload":{)" +
                                  head + R"("before":{PLAIN},"after":{FULL},"dayRevision":9}})"),
                             kinds[i]);
  }
  // Records read and written on their own.
  expect_round_trip(change,
                    fill("{" + head + R"("before":{PLAIN},"after":{FULL},"dayRevision":9})"),
                    "mutation record");
  // This record holds the created task and the complete day, not before, after and a day revision.
  // On its own it can be both written and read.
  const LegacyTaskCreatedEvidence legacy{ev,  op,           ef,
                                         kAt, plain_task(), DayProjection{kDay, 1, {plain_task()}}};
  const std::string legacy_text = fill("{" + head +
                                       R"("task":{PLAIN},"day":{"dayId":"2025-03-01",)"
                                       R"("revision":1,"tasks":[{PLAIN}]}})");
  expect_round_trip(legacy, legacy_text, "earlier creation record");
  // As an evidence the earlier form is written, never read: "dayTaskCreated"
  // reads the current form.
  const std::string legacy_evidence = R"({"kind":"dayTaskCreated","payload":)" + legacy_text + "}";
  // The kind is the same text for this alternative as for kCreated, so the kind does not tell
  // which record shape follows.
  EXPECT_EQ(json::to_json(Evidence{V(std::in_place_index<Evidence::kLegacyCreated>, legacy)}),
            legacy_evidence);
  // The first key the current form does not know: in document order "task",
  // in the sorted value tree "day".
  const std::string unknown =
      "`, expected one of `evidenceId`, `operationId`, `effectId`, `observedAt`, `before`, "
      "`after`, `dayRevision`";
  // In the document the four shared keys come first and are known, so "task" is the first to fail.
  // Sorted by key, "day" stands before "effectId" and fails before the known keys are met.
  EXPECT_EQ(read<Evidence>(Path::Text, legacy_evidence), "unknown field `task" + unknown);
  EXPECT_EQ(read<Evidence>(Path::Buffered, legacy_evidence), "unknown field `task" + unknown);
  EXPECT_EQ(read<Evidence>(Path::Value, legacy_evidence), "unknown field `day" + unknown);
}

// ---------------------------------------------------------------- refusals

TEST(DayJson, TaskProjectionForms) {
  // The array form up to completedAt, left without its closing bracket so that the cases can
  // append to it. Nine is the shortest accepted length: dueFiredAt, recurrence, projectId and
  // removedAt may be missing at the end.
  const std::string nine =
      fill(R"(["{T}","2025-03-01","Buy milk",null,"open",0,"2025-03-01T09:30:00.120Z",)"
           R"("2025-03-01T09:30:00.120Z",null)");
  // The same text is expected from the array and object forms, so the form of the input leaves no
  // trace in the output.
  const std::string written = "= " + json::to_json(plain_task());
  // Values are checked as they are met and missing members after the end of the object, so a
  // fragment such as {"title":""} is enough to get the title error though other members are
  // missing. Objects are more lenient than arrays: dueAt and completedAt can be left out as keys,
  // but an array of eight, which lacks completedAt, is refused. With both title and state missing,
  // the one declared first is named.
  expect_refusals({
      {"nine elements", &read<TaskProjection>, nine + "]", written},
      {"thirteen elements", &read<TaskProjection>, nine + ",null,null,null,null]", written},
      {"eight elements", &read<TaskProjection>,
       fill(R"(["{T}","2025-03-01","Buy milk",null,"open",0,"2025-03-01T09:30:00.120Z",)"
            R"("2025-03-01T09:30:00.120Z"])"),
       "invalid length 8, expected struct TaskProjection with 13 elements"},
      {"optional members left out", &read<TaskProjection>,
       fill(R"({"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk","state":"open",)"
            R"("taskRevision":0,"createdAt":"2025-03-01T09:30:00.120Z",)"
            R"("updatedAt":"2025-03-01T09:30:00.120Z"})"),
       written},
      {"no updatedAt", &read<TaskProjection>,
       fill(R"({"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk","state":"open",)"
            R"("taskRevision":0,"createdAt":"2025-03-01T09:30:00.120Z"})"),
       "missing field `updatedAt`"},
      {"neither title nor state", &read<TaskProjection>,
       fill(R"({"taskId":"{T}","dayId":"2025-03-01","taskRevision":0,)"
            R"("createdAt":"2025-03-01T09:30:00.120Z","updatedAt":"2025-03-01T09:30:00.120Z"})"),
       "missing field `title`"},
      {"revision 2^53", &read<TaskProjection>,
       fill(R"({"taskId":"{T}","taskRevision":9007199254740992})"),
       "task revision is not a safe integer"},
      {"revision -1", &read<TaskProjection>, fill(R"({"taskId":"{T}","taskRevision":-1})"),
       "invalid value: integer `-1`, expected u64"},
      {"empty title", &read<TaskProjection>, R"({"title":""})", "day.task.title_empty"},
      {"301-character title", &read<TaskProjection>,
       R"({"title":")" + std::string(301, 'a') + R"("})", "day.task.title_too_long"},
      {"title with a trailing space", &read<TaskProjection>, R"({"title":"Buy "})",
       "day.task.title_not_canonical"},
      {"a state that is not one", &read<TaskProjection>, R"({"state":"done"})",
       "unknown variant `done`, expected `open` or `completed`"},
      {"a monthly recurrence", &read<TaskProjection>, R"({"recurrence":"monthly"})",
       "unknown variant `monthly`, expected `daily` or `weekly`"},
      {"an unknown key", &read<TaskProjection>, R"({"note":1})",
       "unknown field `note`, expected one of `taskId`, `dayId`, `title`, `dueAt`, `state`, "
       "`taskRevision`, `createdAt`, `updatedAt`, `completedAt`, `dueFiredAt`, `recurrence`, "
       "`projectId`, `removedAt`"},
      {"a dayId that is a number", &read<TaskProjection>, R"({"dayId":20250301})",
       "invalid type: integer `20250301`, expected a formatted date string"},
      {"null", &read<TaskProjection>, "null", "invalid type: null, expected struct TaskProjection"},
  });
  // Too many elements: each path's own surplus rule.
  const std::string fourteen = nine + ",null,null,null,null,null]";
  // The nine values plus five nulls make 14 elements for 13 members. The value tree reports the
  // surplus against the array, the buffered path against the member count, and the text reader
  // takes 13 values and then meets more input where the closing bracket was due.
  EXPECT_EQ(read<TaskProjection>(Path::Value, fourteen),
            "invalid length 14, expected fewer elements in array");
  EXPECT_EQ(read<TaskProjection>(Path::Buffered, fourteen),
            "invalid length 14, expected 13 elements in sequence");
  EXPECT_EQ(read<TaskProjection>(Path::Text, fourteen), "trailing characters");
}

TEST(DayJson, EvidenceAndProjectionRefusals) {
  // The nil evidenceId is accepted, while the cases below refuse a nil operationId and a nil
  // effectId.
  const std::string head =
      fill(R"("evidenceId":"00000000-0000-0000-0000-000000000000","operationId":"{OP}",)"
           R"("effectId":"{EF}","observedAt":"2025-03-01T09:30:00.120Z",)");
  // Leaves out before. For a creation that equals a null before, and the record written again
  // shows the null; the mutation reader refuses the same text.
  const std::string v4_plain = fill("{" + head + R"("after":{PLAIN},"dayRevision":0})");
  TaskCreatedV4Evidence v4{
      Uuid(), uuid(kOperation), uuid(kEffectId), kAt, std::nullopt, plain_task(), 0};
  // The two evidence records have the same keys and differ in before: optional for a creation,
  // required for a mutation. The same payload is therefore accepted under dayTaskCreated and
  // refused under dayTaskStateSet. The kinds of neighbouring types do not mix either:
  // dayTaskCreate names an effect and dayTaskCreated an evidence, task an entity and dayTask a
  // projection.
  expect_refusals({
      {"nil evidenceId, no before", &read<TaskCreatedV4Evidence>, v4_plain,
       "= " + json::to_json(v4)},
      {"dayRevision 2^53", &read<TaskCreatedV4Evidence>,
       fill("{" + head + R"("after":{PLAIN},"dayRevision":9007199254740992})"),
       "projection revision is not a safe integer"},
      {"nil operationId", &read<TaskMutationEvidence>,
       R"({"operationId":"00000000-0000-0000-0000-000000000000"})", "nil identity"},
      {"nil effectId", &read<TaskMutationEvidence>,
       R"({"effectId":"00000000-0000-0000-0000-000000000000"})", "nil identity"},
      {"mutation with before null", &read<TaskMutationEvidence>, R"({"before":null})",
       "invalid type: null, expected struct TaskProjection"},
      {"mutation without before", &read<TaskMutationEvidence>,
       fill("{" + head + R"("after":{PLAIN},"dayRevision":0})"), "missing field `before`"},
      {"proof with day revision 2^53", &read<TaskProofProjection>,
       R"({"dayRevision":9007199254740992})", "projection revision is not a safe integer"},
      {"an effect kind as evidence", &read<Evidence>, R"({"kind":"dayTaskCreate","payload":{}})",
       "unknown variant `dayTaskCreate`, expected one of `dayTaskCreated`, `dayTaskStateSet`, "
       "`dayTaskDueSet`, `dayTaskDelete`, `dayTaskEdit`, `dayTaskDueFire`"},
      {"creation evidence without before", &read<Evidence>,
       R"({"kind":"dayTaskCreated","payload":)" + v4_plain + "}",
       R"(= {"kind":"dayTaskCreated","payload":)" + json::to_json(v4) + "}"},
      {"the same payload as a state set", &read<Evidence>,
       R"({"kind":"dayTaskStateSet","payload":)" + v4_plain + "}", "missing field `before`"},
      {"an entity of another kind", &read<ObservedEntity>, fill(R"({"kind":"dayTask","id":"{T}"})"),
       "unknown variant `dayTask`, expected `task`"},
      {"an entity without id", &read<ObservedEntity>, R"({"kind":"task"})", "missing field `id`"},
      {"an entity with an extra key", &read<ObservedEntity>,
       fill(R"({"kind":"task","id":"{T}","x":1})"),
       R"(invalid value: string "x", expected "kind" or "id")"},
      {"a projection of an entity kind", &read<Projection>, R"({"kind":"task","payload":{}})",
       "unknown variant `task`, expected `dayTask`"},
  });
  // The id may come before the kind.
  EXPECT_EQ(read<ObservedEntity>(Path::Text, fill(R"({"id":"{T}","kind":"task"})")),
            fill(R"(= {"kind":"task","id":"{T}"})"));
}

TEST(DayJson, IntentAndPlanRefusals) {
  // Expected for two inputs, the array of three and the object with a null recurrence and no
  // dueAt, so both reduce to one canonical text.
  const std::string written_create =
      fill(R"(= {"intentId":"{I}","title":"Buy milk","dueAt":null})");
  // How far an array may be shortened depends on the record. A creation intent or effect may stop
  // after dueAt, since recurrence and projectId can be left off; the edit effect needs its eight
  // values although the last may be null; a due set needs the dueAt place that its object form may
  // omit. Nil is refused for the intent but accepted for the task. The +03:00 case shows times
  // brought to UTC: 10:00 is written as 07:00Z, and a blank is taken in place of the T.
  expect_refusals({
      {"create intent as [intentId, title, null]", &read<CreateTaskIntent>,
       fill(R"(["{I}","Buy milk",null])"), written_create},
      {"create intent as [intentId, title]", &read<CreateTaskIntent>, fill(R"(["{I}","Buy milk"])"),
       "invalid length 2, expected struct CreateTaskIntent with 5 elements"},
      {"create intent, recurrence null", &read<CreateTaskIntent>,
       fill(R"({"intentId":"{I}","title":"Buy milk","recurrence":null,"projectId":null})"),
       written_create},
      {"nil intentId", &read<CreateTaskIntent>,
       R"({"intentId":"00000000-0000-0000-0000-000000000000"})", "nil identity"},
      {"upper-case intentId", &read<CreateTaskIntent>,
       R"({"intentId":"01234567-89AB-CDEF-0123-456789ABCDEF"})", "invalid canonical UUID"},
      {"nil taskId is accepted", &read<DeleteTaskIntent>,
       fill(R"({"intentId":"{I}","taskId":"00000000-0000-0000-0000-000000000000",)"
            R"("dayId":"2025-03-01","expectedTaskRevision":9007199254740991})"),
       fill(R"(= {"intentId":"{I}","taskId":"00000000-0000-0000-0000-000000000000",)"
            R"("dayId":"2025-03-01","expectedTaskRevision":9007199254740991})")},
      {"expected revision 2^53", &read<DeleteTaskIntent>,
       R"({"expectedTaskRevision":9007199254740992})", "task revision is not a safe integer"},
      {"expected revision 1.5", &read<DeleteTaskIntent>, R"({"expectedTaskRevision":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {"delete intent with a dueAt", &read<DeleteTaskIntent>, R"({"dueAt":null})",
       "unknown field `dueAt`, expected one of `intentId`, `taskId`, `dayId`, "
       "`expectedTaskRevision`"},
      {"delete intent of three elements", &read<DeleteTaskIntent>,
       fill(R"(["{I}","{T}","2025-03-01"])"),
       "invalid length 3, expected struct DeleteTaskIntent with 4 elements"},
      {"no intentId and no dayId", &read<SetTaskDueIntent>, fill(R"({"taskId":"{T}"})"),
       "missing field `intentId`"},
      {"due intent of four elements", &read<SetTaskDueIntent>,
       fill(R"(["{I}","{T}","2025-03-01",7])"),
       "invalid length 4, expected struct SetTaskDueIntent with 5 elements"},
      {"due intent at +03:00 with a blank", &read<SetTaskDueIntent>,
       fill(R"(["{I}","{T}","2025-03-01",7,"2025-03-01 10:00:00+03:00"])"),
       fill(R"(= {"intentId":"{I}","taskId":"{T}","dayId":"2025-03-01",)"
            R"("expectedTaskRevision":7,"dueAt":"2025-03-01T07:00:00Z"})")},
      {"fire intent without dueAt", &read<FireTaskDueIntent>,
       fill(R"({"intentId":"{I}","taskId":"{T}","dayId":"2025-03-01","expectedTaskRevision":7})"),
       "missing field `dueAt`"},
      {"fire effect with dueAt null", &read<FireTaskDueEffect>, R"({"dueAt":null})",
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"state as a one-key object", &read<SetTaskStateIntent>,
       fill(R"({"intentId":"{I}","taskId":"{T}","dayId":"2025-03-01",)"
            R"("expectedTaskRevision":7,"state":{"completed":null}})"),
       fill(R"(= {"intentId":"{I}","taskId":"{T}","dayId":"2025-03-01",)"
            R"("expectedTaskRevision":7,"state":"completed"})")},
      {"edit effect without expected revision", &read<EditTaskEffect>,
       fill(R"({"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk","state":"open"})"),
       fill(R"(= {"taskId":"{T}","dayId":"2025-03-01","expectedTaskRevision":null,)"
            R"("title":"Buy milk","dueAt":null,"state":"open","recurrence":null,)"
            R"("projectId":null})")},
      {"edit effect of seven elements", &read<EditTaskEffect>,
       fill(R"(["{T}","2025-03-01",null,"Buy milk",null,"open",null])"),
       "invalid length 7, expected struct EditTaskEffect with 8 elements"},
      {"create effect of four elements", &read<CreateTaskEffect>,
       fill(R"(["{T}","2025-03-01","Buy milk",null])"),
       fill(R"(= {"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk","dueAt":null})")},
      {"due effect of three elements", &read<SetTaskDueEffect>, fill(R"(["{T}","2025-03-01",7])"),
       "invalid length 3, expected struct SetTaskDueEffect with 4 elements"},
      {"an intent kind in upper case", &read<Intent>, R"({"kind":"DayTaskCreate","payload":{}})",
       "unknown variant `DayTaskCreate`, expected one of `dayTaskCreate`, `dayTaskStateSet`, "
       "`dayTaskDueSet`, `dayTaskDelete`, `dayTaskEdit`, `dayTaskDueFire`"},
      {"an evidence kind as a plan", &read<Plan>, R"({"kind":"dayTaskCreated","payload":{}})",
       "unknown variant `dayTaskCreated`, expected one of `dayTaskCreate`, `dayTaskStateSet`, "
       "`dayTaskDueSet`, `dayTaskDelete`, `dayTaskEdit`, `dayTaskDueFire`"},
      {"nil plan operationId", &read<CreateTaskPlan>,
       R"({"operationId":"00000000-0000-0000-0000-000000000000"})", "nil identity"},
      {"nil plan intentId", &read<CreateTaskPlan>,
       R"({"intentId":"00000000-0000-0000-0000-000000000000"})", "nil identity"},
  });
  // Too many elements: a parsed or buffered intent counts its fields; JSON
  // text has the reader's own surplus rule.
  const std::string five = fill(R"(["{I}","{T}","2025-03-01",7,null])");
  // The arrays are one longer than their records have members: five values for the four of the
  // delete, six for the five of the due set.
  expect_refusals({{"delete intent of five elements", &read<DeleteTaskIntent>, five,
                    "invalid length 5, expected 4 elements in sequence"},
                   {"due intent of six elements", &read<SetTaskDueIntent>,
                    fill(R"(["{I}","{T}","2025-03-01",7,null,null])"),
                    "invalid length 6, expected 5 elements in sequence"}},
                  {Path::Value, Path::Buffered});
  EXPECT_EQ(read<DeleteTaskIntent>(Path::Text, five), "trailing characters");
  // A create plan's recurrence and projectId may be left off only with the
  // members after them: 8, 9 and 10 elements all stop at "risk".
  const std::string start = fill(R"(["{OP}","{PL}","{I}","day.task.create","{T}","2025-03-01",)"
                                 R"("Buy milk",null)");
  // The string start already holds eight elements, the last being the null dueAt; these strings
  // close it there or after one or two more nulls.
  const std::string element_8 = start + "]";
  const std::string element_9 = start + ",null]";
  const std::string element_10 = start + ",null,null]";
  // Ends before dueAt. That member needs its place in the array even when it is null, so reading
  // stops at position 7 and reports 7.
  const std::string element_7 = fill(R"(["{OP}","{PL}","{I}","day.task.create","{T}",)"
                                     R"("2025-03-01","Buy milk"])");
  // The length in the message is the position at which a required member was missing, counted from
  // zero, not the size of the input. After eight elements the reader takes recurrence at 8 and
  // projectId at 9 as absent and stops at risk, position 10; nine and ten elements end at the same
  // place.
  expect_refusals({
      {"8 elements", &read<CreateTaskPlan>, element_8,
       "invalid length 10, expected struct CreateTaskPlan with 13 elements"},
      {"9 elements", &read<CreateTaskPlan>, element_9,
       "invalid length 10, expected struct CreateTaskPlan with 13 elements"},
      {"10 elements", &read<CreateTaskPlan>, element_10,
       "invalid length 10, expected struct CreateTaskPlan with 13 elements"},
      {"7 elements", &read<CreateTaskPlan>, element_7,
       "invalid length 7, expected struct CreateTaskPlan with 13 elements"},
      {"13 elements", &read<CreateTaskPlan>,
       start + R"(,null,null,"localReversible","notRequired","2025-03-01T09:30:00.120Z"])",
       "= " + json::to_json(plan_of<CreateTaskPlan>(Capability::DayTaskCreate, kTask, kDay,
                                                    title("Buy milk"), std::optional<Timestamp>(),
                                                    std::optional<TaskRecurrence>(),
                                                    std::optional<Uuid>()))},
  });
}

TEST(DayJson, IntentEnvelopeAndTitleForms) {
  const auto intent = &read<Intent>;
  const std::string del =
      fill(R"({"intentId":"{I}","taskId":"{T}","dayId":"2025-03-01","expectedTaskRevision":0})");
  // The title argument is a complete JSON string with its quotes, so a case decides its own
  // quoting and escapes. dueAt is left out here, and created, which gives the expected answer, has
  // it as null.
  const auto create = [](std::string_view title) {
    return fill(R"({"kind":"dayTaskCreate","payload":{"intentId":"{I}","title":)" +
                std::string(title) + "}}");
  };
  const auto created = [](std::string_view title) {
    return fill(R"(= {"kind":"dayTaskCreate","payload":{"intentId":"{I}","title":)" +
                std::string(title) + R"(,"dueAt":null}})");
  };
  // 300 characters is the longest accepted title; the next case with 301 is refused for its
  // length.
  const std::string title_300 = "\"" + std::string(300, 't') + "\"";
  // The text is in canonical member order, so an accepted day can serve as input and, after "= ",
  // as expected answer: 29 February 2024 comes back unchanged, while 30 February 2025 is refused
  // as out of range.
  const auto on_day = [](std::string_view day) {
    return fill(R"({"kind":"dayTaskDelete","payload":{"intentId":"{I}","taskId":"{T}","dayId":")" +
                std::string(day) + R"(","expectedTaskRevision":0}})");
  };
  // A title of blanks is reported as not canonical rather than empty, so title_empty means a text
  // of zero characters. The edit without its four optional members is accepted through the
  // envelope as well and comes back with them as null.
  expect_refusals({
      {"payload before kind", intent, R"({"payload":)" + del + R"(,"kind":"dayTaskDelete"})",
       R"(= {"kind":"dayTaskDelete","payload":)" + del + "}"},
      {"kind as a one-key object", intent,
       R"({"kind":{"dayTaskDelete":null},"payload":)" + del + "}",
       R"(= {"kind":"dayTaskDelete","payload":)" + del + "}"},
      {"an edit with nothing optional", intent,
       fill(R"({"kind":"dayTaskEdit","payload":{"intentId":"{I}","taskId":"{T}",)"
            R"("dayId":"2025-03-01","title":"t","state":"open"}})"),
       fill(R"(= {"kind":"dayTaskEdit","payload":{"intentId":"{I}","taskId":"{T}",)"
            R"("dayId":"2025-03-01","expectedTaskRevision":null,"title":"t","dueAt":null,)"
            R"("state":"open","recurrence":null,"projectId":null}})")},
      {"a title of 300", intent, create(title_300), created(title_300)},
      {"a title of 301", intent, create("\"" + std::string(301, 't') + "\""),
       "day.task.title_too_long"},
      {"a title after a blank", intent, create(R"(" t")"), "day.task.title_not_canonical"},
      {"an empty title", intent, create(R"("")"), "day.task.title_empty"},
      {"a title of blanks", intent, create(R"("   ")"), "day.task.title_not_canonical"},
      {"the 30th of February", intent, on_day("2025-02-30"), "input is out of range"},
      {"a leap day", intent, on_day("2024-02-29"), "= " + on_day("2024-02-29")},
  });
  // From text a kind that is neither name nor one-key object is a syntax fault.
  const std::string numbered = R"({"kind":3,"payload":)" + del + "}";
  // The text reader stops at the digit because neither a string nor an object begins there; the
  // parsed paths know that it is an integer and say so.
  EXPECT_EQ(read<Intent>(Path::Text, numbered), "expected value");
  expect_refusals(
      {{"kind as a number", intent, numbered, "invalid type: integer `3`, expected string or map"}},
      {Path::Value, Path::Buffered});
}

TEST(DayJson, EffectAndEvidenceEdgesOnEveryPath) {
  const auto effect = &read<Effect>;
  const auto evidence = &read<Evidence>;
  // Takes the payload as raw JSON, so a case can give an object or an array; markers in it are
  // replaced because the complete text goes through fill.
  const auto of = [](std::string_view kind, std::string_view payload) {
    return fill(R"({"kind":")" + std::string(kind) + R"(","payload":)" + std::string(payload) +
                "}");
  };
  const std::string created = of(
      "dayTaskCreate", R"({"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk","dueAt":null})");
  // The rest argument begins right after the colon of expectedTaskRevision: it starts with the
  // revision and may add further members, and the closing brace is supplied here. For example,
  // revised("dayTaskDueSet", "1") yields a payload ending in "expectedTaskRevision":1}.
  const auto revised = [&](std::string_view kind, std::string_view rest) {
    return of(kind, R"({"taskId":"{T}","dayId":"2025-03-01","expectedTaskRevision":)" +
                        std::string(rest) + "}");
  };
  const std::string head = R"("evidenceId":"00000000-0000-0000-0000-000000000000",)"
                           R"("operationId":"{OP}","effectId":"{EF}",)"
                           R"("observedAt":"2025-03-01T09:30:00Z")";
  // Used as input and as expected answer, so its keys stand in written order and before is an
  // explicit null.
  const std::string seen =
      of("dayTaskCreated", "{" + head + R"(,"before":null,"after":{PLAIN},"dayRevision":0})");
  // Object and array differ in what may be absent: a creation of three keys is read with a null
  // dueAt, but three array values are refused because dueAt must hold its place. A revision of 3.0
  // is refused although its value is whole, since a number with a fraction part counts as floating
  // point. A due set without dueAt clears the time, while a due firing needs an actual time and
  // refuses both null and a missing key.
  expect_refusals({
      {"a creation of three keys", effect,
       of("dayTaskCreate", R"({"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk"})"),
       "= " + created},
      {"a creation of four values", effect,
       of("dayTaskCreate", R"(["{T}","2025-03-01","Buy milk",null])"), "= " + created},
      {"a creation of three values", effect,
       of("dayTaskCreate", R"(["{T}","2025-03-01","Buy milk"])"),
       "invalid length 3, expected struct CreateTaskEffect with 6 elements"},
      {"a creation with its payload first", effect,
       fill(
           R"({"payload":{"taskId":"{T}","dayId":"2025-03-01","title":"Buy milk"},"kind":"dayTaskCreate"})"),
       "= " + created},
      {"a day with a time", effect,
       of("dayTaskCreate", R"({"taskId":"{T}","dayId":"2025-03-01T10:00:00Z","title":"t"})"),
       "trailing input"},
      {"a title of 301", effect,
       of("dayTaskCreate",
          R"({"taskId":"{T}","dayId":"2025-03-01","title":")" + std::string(301, 't') + R"("})"),
       "day.task.title_too_long"},
      {"a title ending in a line feed", effect,
       of("dayTaskCreate", R"({"taskId":"{T}","dayId":"2025-03-01","title":"t\n"})"),
       "day.task.title_not_canonical"},
      {"a revision of 3.0", effect, revised("dayTaskStateSet", R"(3.0,"state":"open")"),
       "invalid type: floating point `3.0`, expected u64"},
      {"the largest safe revision", effect,
       revised("dayTaskStateSet", R"(9007199254740991,"state":{"completed":null})"),
       "= " + revised("dayTaskStateSet", R"(9007199254740991,"state":"completed")")},
      {"a state of done", effect, revised("dayTaskStateSet", R"(1,"state":"done")"),
       "unknown variant `done`, expected `open` or `completed`"},
      {"a due set without due", effect, revised("dayTaskDueSet", "1"),
       "= " + revised("dayTaskDueSet", R"(1,"dueAt":null)")},
      {"a due set of three values", effect, of("dayTaskDueSet", R"(["{T}","2025-03-01",1])"),
       "invalid length 3, expected struct SetTaskDueEffect with 4 elements"},
      {"a due fired at null", effect, revised("dayTaskDueFire", R"(1,"dueAt":null)"),
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"a due fired without due", effect, revised("dayTaskDueFire", "1"), "missing field `dueAt`"},
      {"a creation seen from nothing", evidence, seen, "= " + seen},
      {"a creation seen without after", evidence,
       of("dayTaskCreated", "{" + head + R"(,"before":null,"dayRevision":0})"),
       "missing field `after`"},
      {"a creation seen by a nil operation", evidence,
       of("dayTaskCreated",
          R"({"evidenceId":"{EV}","operationId":"00000000-0000-0000-0000-000000000000"})"),
       "nil identity"},
      {"a creation seen in six values", evidence,
       of("dayTaskCreated",
          R"(["00000000-0000-0000-0000-000000000000","{OP}","{EF}","2025-03-01T09:30:00Z",null,{PLAIN}])"),
       "invalid length 6, expected struct TaskCreatedV4Evidence with 7 elements"},
  });
  // Seven values for six members, tested on the buffered path; its message counts the members, as
  // for the other records with surplus elements.
  expect_refusals({{"a creation of seven values", effect,
                    of("dayTaskCreate", R"(["{T}","2025-03-01","Buy milk",null,null,null,null])"),
                    "invalid length 7, expected 6 elements in sequence"}},
                  {Path::Buffered});
}

TEST(DayJson, IntentEdgesOnEveryPath) {
  const auto intent = &read<Intent>;
  // Adds the opening intentId and a comma, so payload must bring at least one more member.
  const auto kinded = [](std::string_view kind, std::string_view payload) {
    return fill(R"({"kind":")" + std::string(kind) + R"(","payload":{"intentId":"{I}",)" +
                std::string(payload) + "}}");
  };
  // The rest argument is appended directly after the revision and so begins with its own comma.
  // The revision is text, which lets a case pass -1 or 2^53 without an integer type getting in the
  // way.
  const auto revised = [&](std::string_view kind, std::string_view revision,
                           std::string_view rest = "") {
    return kinded(kind, R"("taskId":"{T}","dayId":"2025-03-01","expectedTaskRevision":)" +
                            std::string(revision) + std::string(rest));
  };
  // The members stand between dayId and title and must end with a comma when there are some.
  // edit("") thus leaves out the expected revision.
  const auto edit = [&](std::string_view members) {
    return kinded("dayTaskEdit", R"("taskId":"{T}","dayId":"2025-03-01",)" + std::string(members) +
                                     R"("title":"t","state":"open")");
  };
  // Answer for the edit with no expected revision and for the one with a null revision: the two
  // inputs mean the same.
  const std::string edit_written =
      fill(R"(= {"kind":"dayTaskEdit","payload":{"intentId":"{I}","taskId":"{T}",)"
           R"("dayId":"2025-03-01","expectedTaskRevision":null,"title":"t","dueAt":null,)"
           R"("state":"open","recurrence":null,"projectId":null}})");
  const auto create = [&](std::string_view title) {
    return kinded("dayTaskCreate", R"("title":)" + std::string(title));
  };
  // Adds the null dueAt that create leaves out, because the writer puts it in.
  const auto created = [&](std::string_view title) {
    return "= " + kinded("dayTaskCreate", R"("title":)" + std::string(title) + R"(,"dueAt":null)");
  };
  // 300 letters of two bytes each, 600 bytes of UTF-8. That this title is accepted shows that the
  // limit counts characters, not bytes.
  std::string cyrillic_300 = "\"";
  for (int i = 0; i < 300; ++i) cyrillic_300 += "ж";
  cyrillic_300 += "\"";
  const std::string del = fill(R"({"intentId":"{I}","taskId":"{T}","dayId":"2025-03-01",)"
                               R"("expectedTaskRevision":0})");
  // No member is absent and the keys stand in written order, so the text is its own expected
  // answer. The nil project is accepted here, unlike a nil intentId.
  const std::string full_create =
      kinded("dayTaskCreate",
             R"("title":"t","dueAt":"2025-03-01T18:00:00Z",)"
             R"("recurrence":"weekly","projectId":"00000000-0000-0000-0000-000000000000")");
  // An empty object names kind as missing, not payload, and an array envelope needs both elements.
  // The revision cases walk along the limit: 9007199254740991 passes, 9007199254740992 gives the
  // safe-integer error, and -1 fails as not being an unsigned number. A line feed is allowed
  // inside a title but not at its end. The state set refuses a missing revision while the edit
  // accepts it.
  expect_refusals({
      {"a creation with every member", intent, full_create, "= " + full_create},
      {"a delete without payload", intent, R"({"kind":"dayTaskDelete"})",
       "missing field `payload`"},
      {"a payload without kind", intent, R"({"payload":)" + del + "}", "missing field `kind`"},
      {"nothing", intent, "{}", "missing field `kind`"},
      {"a note beside", intent, R"({"kind":"dayTaskDelete","payload":)" + del + R"(,"note":1})",
       R"(invalid value: string "note", expected "kind" or "payload")"},
      {"a kind of one wrong case", intent, R"({"kind":"dayTaskcreate","payload":{}})",
       "unknown variant `dayTaskcreate`, expected one of `dayTaskCreate`, `dayTaskStateSet`, "
       "`dayTaskDueSet`, `dayTaskDelete`, `dayTaskEdit`, `dayTaskDueFire`"},
      {"a delete as an array", intent, R"(["dayTaskDelete",)" + del + "]",
       R"(= {"kind":"dayTaskDelete","payload":)" + del + "}"},
      {"a delete alone", intent, R"(["dayTaskDelete"])",
       "invalid length 1, expected adjacently tagged enum Intent"},
      {"an empty array", intent, "[]", "invalid length 0, expected adjacently tagged enum Intent"},
      {"a number", intent, "7",
       "invalid type: integer `7`, expected adjacently tagged enum Intent"},
      {"the largest safe revision", intent, revised("dayTaskDelete", "9007199254740991"),
       "= " + revised("dayTaskDelete", "9007199254740991")},
      {"the revision past it", intent, revised("dayTaskDelete", "9007199254740992"),
       "task revision is not a safe integer"},
      {"a negative revision", intent, revised("dayTaskDelete", "-1"),
       "invalid value: integer `-1`, expected u64"},
      {"a state set without revision", intent,
       kinded("dayTaskStateSet", R"("taskId":"{T}","dayId":"2025-03-01","state":"open")"),
       "missing field `expectedTaskRevision`"},
      {"an edit without revision", intent, edit(""), edit_written},
      {"an edit with a null revision", intent, edit(R"("expectedTaskRevision":null,)"),
       edit_written},
      {"an edit with the revision past the safe", intent,
       edit(R"("expectedTaskRevision":9007199254740992,)"), "task revision is not a safe integer"},
      {"an unhyphenated task", intent,
       kinded("dayTaskDelete", R"("taskId":"6f1c2a3b0d4e4f5a8b6c7d8e9f0a1b2c")"),
       "invalid canonical UUID"},
      {"a project in capitals", intent,
       kinded("dayTaskCreate", R"("title":"t","projectId":"7D3E8F10-2B4C-4D6E-8F10-2B4C6D8E0F12")"),
       "invalid canonical UUID"},
      {"a nil intent", intent,
       R"({"kind":"dayTaskDelete","payload":{"intentId":"00000000-0000-0000-0000-000000000000"}})",
       "nil identity"},
      {"a title of 300 Cyrillic letters", intent, create(cyrillic_300), created(cyrillic_300)},
      {"a title with a line feed inside", intent, create(R"("a\nb")"), created(R"("a\nb")")},
      {"a title ending in a line feed", intent, create(R"("a\n")"), "day.task.title_not_canonical"},
      {"a title of three spaces", intent, create(R"("   ")"), "day.task.title_not_canonical"},
      {"a title as a number", intent, create("7"), "invalid type: integer `7`, expected a string"},
      {"a due set without due", intent, revised("dayTaskDueSet", "3"),
       "= " + revised("dayTaskDueSet", "3", R"(,"dueAt":null)")},
      {"a due set with a null due", intent, revised("dayTaskDueSet", "3", R"(,"dueAt":null)"),
       "= " + revised("dayTaskDueSet", "3", R"(,"dueAt":null)")},
      {"a due fired without due", intent, revised("dayTaskDueFire", "3"), "missing field `dueAt`"},
      {"a due fired with a null due", intent, revised("dayTaskDueFire", "3", R"(,"dueAt":null)"),
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"a due that is no time", intent, revised("dayTaskDueSet", "3", R"(,"dueAt":"tomorrow")"),
       "input contains invalid characters"},
      {"a state of Open", intent, revised("dayTaskStateSet", "3", R"(,"state":"Open")"),
       "unknown variant `Open`, expected `open` or `completed`"},
      {"a monthly recurrence", intent,
       kinded("dayTaskCreate", R"("title":"t","recurrence":"monthly")"),
       "unknown variant `monthly`, expected `daily` or `weekly`"},
      {"a delete with a title", intent, revised("dayTaskDelete", "3", R"(,"title":"t")"),
       "unknown field `title`, expected one of `intentId`, `taskId`, `dayId`, "
       "`expectedTaskRevision`"},
      {"a day as a number", intent, kinded("dayTaskDelete", R"("taskId":"{T}","dayId":20250301)"),
       "invalid type: integer `20250301`, expected a formatted date string"},
  });
  // A repeated key reaches the reader from text only; a value keeps the last.
  expect_refusals({{"kind twice", intent,
                    R"({"kind":"dayTaskDelete","kind":"dayTaskDelete","payload":)" + del + "}",
                    "duplicate field `kind`"},
                   {"a delete with its revision twice", intent,
                    revised("dayTaskDelete", "3", R"(,"expectedTaskRevision":3)"),
                    "duplicate field `expectedTaskRevision`"},
                   {"payload twice", intent, R"({"payload":)" + del + R"(,"payload":)" + del + "}",
                    "duplicate field `payload`"}},
                  {Path::Text, Path::Buffered});
  // read_text keeps the position that read leaves out. The text up to and including the colon
  // after "payload" is 34 characters long, the delete payload adds 145, the comma makes 180, and
  // the quoted key "note" ends at column 186, the last character read before the error.
  EXPECT_EQ(
      json_test::read_text<Intent>(R"({"kind":"dayTaskDelete","payload":)" + del + R"(,"note":1})"),
      R"(invalid value: string "note", expected "kind" or "payload" at line 1 column 186)");
  // The same number of characters, 34, leads up to the payload; its opening brace and the intentId
  // member with its comma take 51 more and "title": takes eight, so the two quotes of the empty
  // title end at column 95.
  EXPECT_EQ(json_test::read_text<Intent>(create(R"("")")),
            "day.task.title_empty at line 1 column 95");
}

TEST(DayJson, EffectRecordsOnTheirOwnOnEveryPath) {
  const auto effect = &read<Effect>;
  const auto evidence = &read<Evidence>;
  // Members that are appended start with a comma; an empty string leaves a payload of taskId and
  // dayId alone, which the first case uses to omit the revision.
  const auto record = [](std::string_view kind, std::string_view members) {
    return fill(R"({"kind":")" + std::string(kind) + R"(","payload":{"taskId":"{T}",)" +
                R"("dayId":"2025-03-01")" + std::string(members) + "}}");
  };
  // The title argument brings its own quotes, and dueAt is an explicit null, so an accepted title
  // comes back as the same text.
  const auto titled = [&](std::string_view title) {
    return record("dayTaskCreate", R"(,"title":)" + std::string(title) + R"(,"dueAt":null)");
  };
  const std::string edited = record("dayTaskEdit", R"(,"expectedTaskRevision":null,"title":"t",)"
                                                   R"("dueAt":null,"state":"open",)"
                                                   R"("recurrence":null,"projectId":null)");
  // projectId follows dueAt directly because an absent recurrence has no key in a creation. The
  // nil identifier is accepted for a project.
  const std::string nil_project =
      record("dayTaskCreate", R"(,"title":"t","dueAt":null,)"
                              R"("projectId":"00000000-0000-0000-0000-000000000000")");
  // The title limit is counted in characters whatever their size in UTF-8: 300 four-byte letters
  // are 1200 bytes and pass, 301 fail. Length is tested before white space, so a space followed by
  // 300 letters, 301 characters, is reported as too long and not as not canonical. Effects and
  // evidence share kinds such as dayTaskDelete; a payload given to the wrong type is recognised by
  // its keys, here taskId.
  expect_refusals({
      {"a delete without expected revision", effect, record("dayTaskDelete", ""),
       "missing field `expectedTaskRevision`"},
      {"a state set with a null revision", effect,
       record("dayTaskStateSet", R"(,"expectedTaskRevision":null,"state":"open")"),
       "invalid type: null, expected u64"},
      {"an edit with a null revision", effect, edited, "= " + edited},
      {"an edit of seven values with a null last", effect,
       fill(R"({"kind":"dayTaskEdit","payload":["{T}","2025-03-01",null,"t",null,"open",null]})"),
       "invalid length 7, expected struct EditTaskEffect with 8 elements"},
      {"a delete revision past the safe", effect,
       record("dayTaskDelete", R"(,"expectedTaskRevision":9007199254740992)"),
       "task revision is not a safe integer"},
      {"a nil project", effect, nil_project, "= " + nil_project},
      {"a title of 300 two-byte letters", effect, titled(json_test::quoted_repeat("ж", 300)),
       "= " + titled(json_test::quoted_repeat("ж", 300))},
      {"a title of 300 three-byte letters", effect, titled(json_test::quoted_repeat("語", 300)),
       "= " + titled(json_test::quoted_repeat("語", 300))},
      {"a title of 300 four-byte letters", effect, titled(json_test::quoted_repeat("😀", 300)),
       "= " + titled(json_test::quoted_repeat("😀", 300))},
      {"a title of 301 four-byte letters", effect, titled(json_test::quoted_repeat("😀", 301)),
       "day.task.title_too_long"},
      {"a title of 301 after a space", effect, titled("\" " + std::string(300, 't') + "\""),
       "day.task.title_too_long"},
      {"a title of one space", effect, titled(R"(" ")"), "day.task.title_not_canonical"},
      {"a title of two spaces and a letter", effect, titled(R"("  a")"),
       "day.task.title_not_canonical"},
      {"two letters about a line break", effect, titled(R"("a\nb")"), "= " + titled(R"("a\nb")")},
      {"a state of Open", effect,
       record("dayTaskStateSet", R"(,"expectedTaskRevision":1,"state":"Open")"),
       "unknown variant `Open`, expected `open` or `completed`"},
      {"a delete with a note", effect,
       record("dayTaskDelete", R"(,"expectedTaskRevision":1,"note":"x")"),
       "unknown field `note`, expected one of `taskId`, `dayId`, `expectedTaskRevision`"},
      {"the evidence spelling as an effect", effect, R"({"kind":"dayTaskCreated","payload":{}})",
       "unknown variant `dayTaskCreated`, expected one of `dayTaskCreate`, `dayTaskStateSet`, "
       "`dayTaskDueSet`, `dayTaskDelete`, `dayTaskEdit`, `dayTaskDueFire`"},
      {"a recurrence as a one-key object", effect,
       record("dayTaskCreate", R"(,"title":"t","dueAt":null,"recurrence":{"daily":null})"),
       "= " + record("dayTaskCreate", R"(,"title":"t","dueAt":null,"recurrence":"daily")")},
      {"an edit without title", effect,
       record("dayTaskEdit", R"(,"expectedTaskRevision":1,"state":"open")"),
       "missing field `title`"},
      {"a tab inside a title", effect, titled(R"("a\tb")"), "= " + titled(R"("a\tb")")},
      {"an effect as [kind]", effect, R"(["dayTaskDelete"])",
       "invalid length 1, expected adjacently tagged enum Effect"},
      {"evidence as []", evidence, "[]",
       "invalid length 0, expected adjacently tagged enum Evidence"},
      {"a delete payload read as evidence", evidence,
       fill(R"({"kind":"dayTaskDelete","payload":{"taskId":"{T}"}})"),
       "unknown field `taskId`, expected one of `evidenceId`, `operationId`, `effectId`, "
       "`observedAt`, `before`, `after`, `dayRevision`"},
  });
  // A name may be given as an object with exactly one key. The parsed paths can see that there are
  // more and say so; the text path is checked after this with a different message.
  expect_refusals(
      {{"a state as an object of two keys", effect,
        record("dayTaskStateSet", R"(,"expectedTaskRevision":1,"state":{"open":null,"x":null})"),
        "invalid value: map, expected map with a single key"}},
      {Path::Value, Path::Buffered});
  // From text a two-key object where a name stands is a syntax fault.
  EXPECT_EQ(
      read<Effect>(Path::Text, record("dayTaskStateSet", R"(,"expectedTaskRevision":1,)"
                                                         R"("state":{"open":null,"x":null})")),
      "expected value");
  // Read from JSON text, a payload after its kind is read where it stands.
  const std::string bad_day = fill(R"({"kind":"dayTaskDelete","payload":{"taskId":"{T}",)"
                                   R"("dayId":"2025-02-30","expectedTaskRevision":1}})");
  // The string has the shape of a date but names a day that does not exist, so it fails on its
  // value while a valid member still follows.
  json_test::expect_text_error<Effect>(bad_day, "\"2025-02-30\"", "input is out of range");
  // The evidence stops after operationId, yet the nil identifier is the error given, ahead of the
  // missing members.
  json_test::expect_text_error<Evidence>(
      fill(R"({"kind":"dayTaskStateSet","payload":{"evidenceId":"{EV}","operationId":)"
           R"("00000000-0000-0000-0000-000000000000"}})"),
      "\"00000000-0000-0000-0000-000000000000\"", "nil identity");
}

// The task deletion plan as the store reads it: either form, a safe revision
// from 0, a day that is a date, and the nil identifier only where the plan
// names the task.
TEST(DayJson, DeleteTaskPlanForms) {
  const auto plan = &read<DeleteTaskPlan>;
  const std::string op = R"("0b000000-0000-4000-8000-000000000001")";
  const std::string nil = R"("00000000-0000-0000-0000-000000000000")";
  // The arguments are raw JSON values with their quotes, which lets a case put a number where the
  // day belongs or nil for an identifier. The keys are in written order, so an accepted object is
  // its own expected answer.
  const auto object = [&](std::string_view operation, std::string_view task, std::string_view day,
                          std::string_view revision) {
    return R"({"operationId":)" + std::string(operation) +
           R"(,"planId":"9a000000-0000-4000-8000-000000000001","intentId":"01234567-89ab-cdef-0123-456789abcdef","capability":"day.task.delete","taskId":)" +
           std::string(task) + R"(,"dayId":)" + std::string(day) + R"(,"expectedTaskRevision":)" +
           std::string(revision) +
           R"(,"risk":"localReversible","confirmation":"notRequired","plannedAt":"2025-03-01T09:30:00.120Z"})";
  };
  const std::string task = R"("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")";
  // Fixes the other three arguments so that the revision is the single thing that changes.
  const auto revision = [&](std::string_view value) {
    return object(op, task, R"("2025-03-01")", value);
  };
  const std::string safe = revision("9007199254740991");
  // Ten values in declaration order with the closing bracket left off: a case adds it directly,
  // cuts the last value away, or appends an eleventh.
  const std::string array =
      "[" + op +
      R"(,"9a000000-0000-4000-8000-000000000001","01234567-89ab-cdef-0123-456789abcdef","day.task.delete",)" +
      task + R"(,"2025-03-01",0,"localReversible","notRequired","2025-03-01T09:30:00.120Z")";
  // rfind finds the last comma, the one before plannedAt, as the time itself contains none;
  // cutting there leaves nine of ten values. The plan is read without an envelope, so kind is an
  // unknown key. An empty object names operationId, the first in declaration order. The nil
  // identifier passes for the task and fails for the operation, and 1.0 is refused because it is
  // written with a fraction.
  expect_refusals({
      {"highest safe revision", plan, safe, "= " + safe},
      {"revision past safe", plan, revision("9007199254740992"),
       "task revision is not a safe integer"},
      {"negative revision", plan, revision("-1"), "invalid value: integer `-1`, expected u64"},
      {"revision with a fraction", plan, revision("1.0"),
       "invalid type: floating point `1.0`, expected u64"},
      {"array form", plan, array + "]", "= " + revision("0")},
      {"array of nine", plan, array.substr(0, array.rfind(',')) + "]",
       "invalid length 9, expected struct DeleteTaskPlan with 10 elements"},
      {"day that is an identifier", plan, object(op, task, task, "0"),
       "input contains invalid characters"},
      {"day as a number", plan, object(op, task, "20250301", "0"),
       "invalid type: integer `20250301`, expected a formatted date string"},
      {"nil task", plan, object(op, nil, R"("2025-03-01")", "0"),
       "= " + object(op, nil, R"("2025-03-01")", "0")},
      {"nil operation", plan, object(nil, task, R"("2025-03-01")", "0"), "nil identity"},
      {"kind left in", plan, R"({"kind":"dayTaskDelete"})",
       "unknown field `kind`, expected one of `operationId`, `planId`, `intentId`, `capability`, "
       "`taskId`, `dayId`, `expectedTaskRevision`, `risk`, `confirmation`, `plannedAt`"},
      {"empty object", plan, "{}", "missing field `operationId`"},
      {"null", plan, "null", "invalid type: null, expected struct DeleteTaskPlan"},
  });
  expect_refusals({{"array of eleven", plan, array + ",1]",
                    "invalid length 11, expected 10 elements in sequence"}},
                  {Path::Buffered});
}

// The task creation plan as the store reads it: a due time that must hold its
// array place, a recurrence and project that may not, and a real date.
TEST(DayJson, CreateTaskPlanForms) {
  const auto plan = &read<CreateTaskPlan>;
  // The seven values before dueAt. Together with three values for dueAt, recurrence and projectId
  // and the three in close this gives the 13 of a complete plan.
  const std::string head =
      R"("0b000000-0000-4000-8000-000000000001","9a000000-0000-4000-8000-000000000001","01234567-89ab-cdef-0123-456789abcdef","day.task.create","6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c","2025-03-01","Buy milk")";
  const std::string close = R"("localReversible","notRequired","2025-03-01T09:30:00Z")";
  // The title goes between quotes as it stands, so escapes in it must already be JSON: a backslash
  // and a t stand for a tab. The rest argument is empty or starts with a comma, and its members
  // land between title and risk.
  const auto object = [](std::string_view day, std::string_view title, std::string_view rest) {
    return R"({"operationId":"0b000000-0000-4000-8000-000000000001","planId":"9a000000-0000-4000-8000-000000000001","intentId":"01234567-89ab-cdef-0123-456789abcdef","capability":"day.task.create","taskId":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c","dayId":")" +
           std::string(day) + R"(","title":")" + std::string(title) + "\"" + std::string(rest) +
           R"(,"risk":"localReversible","confirmation":"notRequired","plannedAt":"2025-03-01T09:30:00Z"})";
  };
  // The canonical form shared by the answers for absent and null members: dueAt appears as null,
  // recurrence and projectId do not appear.
  const std::string bare = object("2025-03-01", "Buy milk", R"(,"dueAt":null)");
  const auto titled = [&](const std::string& title) { return object("2025-03-01", title, ""); };
  const auto dated = [&](std::string_view day) { return object(day, "Buy milk", ""); };
  const std::string letters_300(300, 't');
  // In the array of ten, head has seven values, three nulls follow, and risk is missing at
  // position 10; with eight values the two missing optional ones are skipped and the message gives
  // 10 too. The day reader tells its faults apart: slashes are invalid characters, year and month
  // end too early, an added time is trailing input, and 29 February is out of range in 2026 but
  // not in 2028. A blank after the day is accepted and dropped.
  expect_refusals({
      {"no due, recurrence or project", plan, object("2025-03-01", "Buy milk", ""), "= " + bare},
      {"all three null", plan,
       object("2025-03-01", "Buy milk", R"(,"dueAt":null,"recurrence":null,"projectId":null)"),
       "= " + bare},
      {"array of thirteen", plan, "[" + head + ",null,null,null," + close + "]", "= " + bare},
      {"array of ten", plan, "[" + head + ",null,null,null]",
       "invalid length 10, expected struct CreateTaskPlan with 13 elements"},
      {"array of eight", plan, "[" + head + ",null]",
       "invalid length 10, expected struct CreateTaskPlan with 13 elements"},
      {"array of seven", plan, "[" + head + "]",
       "invalid length 7, expected struct CreateTaskPlan with 13 elements"},
      {"monthly", plan, object("2025-03-01", "Buy milk", R"(,"recurrence":"monthly")"),
       "unknown variant `monthly`, expected `daily` or `weekly`"},
      {"title of 300", plan, titled(letters_300),
       "= " + object("2025-03-01", letters_300, R"(,"dueAt":null)")},
      {"title of 301", plan, titled(letters_300 + "t"), "day.task.title_too_long"},
      {"title of 301 after a blank", plan, titled(" " + letters_300), "day.task.title_too_long"},
      {"empty title", plan, titled(""), "day.task.title_empty"},
      {"title before a tab", plan, titled(R"(a\t)"), "day.task.title_not_canonical"},
      {"title after an ideographic space", plan, titled("\u3000a"), "day.task.title_not_canonical"},
      {"title with a tab inside", plan, titled(R"(a\tb)"),
       "= " + object("2025-03-01", R"(a\tb)", R"(,"dueAt":null)")},
      {"29 February of 2026", plan, dated("2026-02-29"), "input is out of range"},
      {"29 February of 2028", plan, dated("2028-02-29"),
       "= " + object("2028-02-29", "Buy milk", R"(,"dueAt":null)")},
      {"month 13", plan, dated("2026-13-01"), "input is out of range"},
      {"day with slashes", plan, dated("2026/03/01"), "input contains invalid characters"},
      {"year and month", plan, dated("2026-03"), "premature end of input"},
      {"day and time", plan, dated("2026-03-01T10:00:00Z"), "trailing input"},
      {"day before a blank", plan, dated("2026-03-01 "),
       "= " + object("2026-03-01", "Buy milk", R"(,"dueAt":null)")},
  });
  // Head, three nulls, close and the extra 1 make 14 values for 13 members.
  expect_refusals({{"array of fourteen", plan, "[" + head + ",null,null,null," + close + ",1]",
                    "invalid length 14, expected 13 elements in sequence"}},
                  {Path::Buffered});
}

// The due-setting, due-firing and editing plans as the store reads them: the
// first two share their keys and differ only in whether "dueAt" may be
// absent; the edit leaves its revision, due, recurrence and project optional.
TEST(DayJson, DueAndEditPlanForms) {
  const auto due_set = &read<SetTaskDuePlan>;
  const auto due_fire = &read<FireTaskDuePlan>;
  const auto edit = &read<EditTaskPlan>;
  // Builds the plan without the envelope that plan_text adds, from the same head and tail, because
  // these cases call the readers of the single plan types.
  const auto object = [](std::string_view capability, std::string_view own) {
    return fill(std::string("{") + std::string(kPlanHead) + R"("capability":")" +
                std::string(capability) + "\"," + std::string(own) + "," + std::string(kPlanTail) +
                "}");
  };
  // The own part must supply the values between capability and risk, so its count decides the
  // length: four for a due firing, giving 11 with the four before and three after, and eight for
  // an edit, giving 15.
  const auto array = [](std::string_view capability, std::string_view own) {
    return fill(R"(["{OP}","{PL}","{I}",")" + std::string(capability) + "\"," + std::string(own) +
                R"(,"localReversible","notRequired","2025-03-01T09:30:00.120Z"])");
  };
  const std::string task = R"("taskId":"{T}","dayId":"2025-03-01","expectedTaskRevision":7)";
  // Serves as input and as answer; the due set without the key comes back as this text too.
  const std::string set_none = object("day.task.due.set", task + R"(,"dueAt":null)");
  const std::string edit_bare =
      object("day.task.edit", R"("taskId":"{T}","dayId":"2025-03-01","expectedTaskRevision":null,)"
                              R"("title":"t","dueAt":null,"state":"open","recurrence":null,)"
                              R"("projectId":null)");
  // Leaves out the four optional members, so with a valid day the answer is edit_bare, where they
  // are null.
  const auto edit_on = [&](std::string_view day) {
    return object("day.task.edit", R"("taskId":"{T}","dayId":")" + std::string(day) +
                                       R"(","title":"t","state":"open")");
  };
  // A null is judged by the member it is in: the expected revision may be null in an edit but not
  // in a due firing, and the title of an edit may not be. A due firing without a time is refused
  // for a missing key and for a null with different messages, while a due set takes both as the
  // cleared time.
  expect_refusals({
      {"due set without dueAt", due_set, object("day.task.due.set", task), "= " + set_none},
      {"due set with dueAt null", due_set, set_none, "= " + set_none},
      {"due fire without dueAt", due_fire, object("day.task.due.fire", task),
       "missing field `dueAt`"},
      {"due fire with dueAt null", due_fire, object("day.task.due.fire", task + R"(,"dueAt":null)"),
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"due fire keys read as a due set", due_set,
       object("day.task.due.set", task + R"(,"dueAt":"2025-03-01T18:00:00Z")"),
       "= " + object("day.task.due.set", task + R"(,"dueAt":"2025-03-01T18:00:00Z")")},
      {"due fire with a null revision", due_fire,
       array("day.task.due.fire", R"("{T}","2025-03-01",null,"2025-03-01T18:00:00Z")"),
       "invalid type: null, expected u64"},
      {"edit with its four optionals null", edit,
       array("day.task.edit", R"("{T}","2025-03-01",null,"t",null,"open",null,null)"),
       "= " + edit_bare},
      {"edit with its four optionals left out", edit, edit_on("2025-03-01"), "= " + edit_bare},
      {"edit with a null title", edit,
       array("day.task.edit", R"("{T}","2025-03-01",null,null,null,"open",null,null)"),
       "invalid type: null, expected a string"},
      {"edit on the 30th of February", edit, edit_on("2025-02-30"), "input is out of range"},
      {"edit on a day with a time", edit, edit_on("2025-03-01T10:00:00Z"), "trailing input"},
  });
  // A state of null: a syntax fault in text, a wrong type elsewhere.
  const std::string null_state =
      array("day.task.edit", R"("{T}","2025-03-01",null,"t",null,null,null,null)");
  // Four nulls stand after the title: dueAt, state, recurrence and projectId. The second is the
  // one refused; the others are optional.
  EXPECT_EQ(read<EditTaskPlan>(Path::Text, null_state), "expected value");
  expect_refusals(
      {{"edit with a null state", edit, null_state, "invalid type: null, expected string or map"}},
      {Path::Value, Path::Buffered});
  // On a value tree the members are met in key order: "completedAt" sorts
  // before "updatedAt", so its fault is the one reported there, while the
  // text meets "updatedAt" first.
  const std::string two_faults = R"({"updatedAt":"x","completedAt":1})";
  EXPECT_EQ(read<TaskProjection>(Path::Value, two_faults),
            "invalid type: integer `1`, expected an RFC 3339 formatted date and time string");
  // The buffered path keeps the order of the document, like the text: the unreadable time "x" in
  // updatedAt is met before the number in completedAt.
  EXPECT_EQ(read<TaskProjection>(Path::Buffered, two_faults), "input contains invalid characters");
  expect_refusals({
      {"a proof with an episode key", &read<TaskProofProjection>, R"({"episodeId":1})",
       "unknown field `episodeId`, expected `task` or `dayRevision`"},
  });
}

// Titles, days, recurrences and envelope keys at the edges the store meets:
// only the title's first and last characters are tested for white space,
// and a day is written back in its full form.
TEST(DayJson, TitlesDaysAndTagsAsStored) {
  const auto intent = &read<Intent>;
  const auto effect = &read<Effect>;
  const auto evidence = &read<Evidence>;
  const auto entity = &read<ObservedEntity>;
  const auto titled = [](std::string_view title) {
    return fill(R"({"kind":"dayTaskCreate","payload":{"intentId":"{I}","title":")" +
                std::string(title) + R"(","dueAt":null}})");
  };
  const auto on_day = [](std::string_view day) {
    return fill(R"({"kind":"dayTaskDelete","payload":{"intentId":"{I}","taskId":"{T}","dayId":")" +
                std::string(day) + R"(","expectedTaskRevision":0}})");
  };
  // Six values fit the creation effect, whose members are task, day, title, due, recurrence and
  // project. The creation intent has the same kind but other members, so this text is given to the
  // effect reader.
  const std::string six =
      fill(R"({"kind":"dayTaskCreate","payload":["{T}","2025-03-01","Buy milk",null,null,null]})");
  // White space at the ends goes beyond ASCII: a no-break space (U+00A0) and an ideographic space
  // (U+3000) are refused there, while a zero-width space (U+200B), which Unicode does not class as
  // white space, is accepted. Blanks inside stay as they are. The day 2024-2-9 is read without
  // leading zeros and written as 2024-02-09. The one-key object form of an enum name takes null as
  // its value; {"weekly":1} is refused for the 1.
  expect_refusals({
      {"a title with two blanks inside", intent, titled("a  b"), "= " + titled("a  b")},
      {"a title with a line feed inside", intent, titled(R"(a\nb)"), "= " + titled(R"(a\nb)")},
      {"a title ending in a no-break space", intent, titled("a\u00a0"),
       "day.task.title_not_canonical"},
      {"a title ending in an ideographic space", intent, titled("a\u3000"),
       "day.task.title_not_canonical"},
      {"a title ending in a zero-width space", intent, titled("a\u200b"), "= " + titled("a\u200b")},
      {"a title of one blank", intent, titled(" "), "day.task.title_not_canonical"},
      {"a title of 400 after a blank", intent, titled(" " + std::string(399, 't')),
       "day.task.title_too_long"},
      {"a title of 300 Cyrillic letters", intent, titled(test_values::repeat("ж", 300)),
       "= " + titled(test_values::repeat("ж", 300))},
      {"a short day", intent, on_day("2024-2-9"), "= " + on_day("2024-02-09")},
      {"a revision as text", intent,
       fill(R"({"kind":"dayTaskDelete","payload":{"expectedTaskRevision":"3"}})"),
       R"(invalid type: string "3", expected u64)"},
      {"an envelope of its kind alone", intent, R"({"kind":"dayTaskCreate"})",
       "missing field `payload`"},
      {"an envelope with an id", intent, R"({"kind":"dayTaskCreate","id":1,"payload":{}})",
       R"(invalid value: string "id", expected "kind" or "payload")"},
      {"a creation of six values", effect, six,
       fill(R"(= {"kind":"dayTaskCreate","payload":{"taskId":"{T}","dayId":"2025-03-01",)"
            R"("title":"Buy milk","dueAt":null}})")},
      {"a creation seen with an older record's keys", evidence,
       fill(R"({"kind":"dayTaskCreated","payload":{"task":{PLAIN}}})"),
       "unknown field `task`, expected one of `evidenceId`, `operationId`, `effectId`, "
       "`observedAt`, `before`, `after`, `dayRevision`"},
      {"an entity with a payload", entity, fill(R"({"kind":"task","payload":"{T}"})"),
       R"(invalid value: string "payload", expected "kind" or "id")"},
      {"a weekly recurrence by one-key object", &read<TaskProjection>,
       R"({"recurrence":{"weekly":1}})", "invalid type: integer `1`, expected unit"},
  });
  const std::string listed = R"({"recurrence":["weekly"]})";
  // A list is not one of the two forms in which a name may be given, string or one-key object,
  // even with the right name inside.
  EXPECT_EQ(read<TaskProjection>(Path::Text, listed), "expected value");
  expect_refusals({{"a weekly recurrence in a list", &read<TaskProjection>, listed,
                    "invalid type: sequence, expected string or map"}},
                  {Path::Value, Path::Buffered});
}

// Every day-task record refuses a key outside its list, and names its keys in
// declaration order; the due-setting and due-firing records share theirs.
TEST(DayJson, RecordKeyLists) {
  // Declaration order is also the order of the array forms read above and decides which missing
  // member is named first. Adding or moving a member therefore changes the list here, the array
  // positions and the refusal messages together. Records with equal lists can still differ in what
  // they require: before is optional in TaskCreatedV4Evidence and required in
  // TaskMutationEvidence.
  json_test::expect_key_lists({
      {"CreateTaskIntent",
       &read<CreateTaskIntent>,
       {"intentId", "title", "dueAt", "recurrence", "projectId"}},
      {"EditTaskIntent",
       &read<EditTaskIntent>,
       {"intentId", "taskId", "dayId", "expectedTaskRevision", "title", "dueAt", "state",
        "recurrence", "projectId"}},
      {"SetTaskStateIntent",
       &read<SetTaskStateIntent>,
       {"intentId", "taskId", "dayId", "expectedTaskRevision", "state"}},
      {"SetTaskDueIntent",
       &read<SetTaskDueIntent>,
       {"intentId", "taskId", "dayId", "expectedTaskRevision", "dueAt"}},
      {"FireTaskDueIntent",
       &read<FireTaskDueIntent>,
       {"intentId", "taskId", "dayId", "expectedTaskRevision", "dueAt"}},
      {"DeleteTaskIntent",
       &read<DeleteTaskIntent>,
       {"intentId", "taskId", "dayId", "expectedTaskRevision"}},
      {"CreateTaskPlan",
       &read<CreateTaskPlan>,
       {"operationId", "planId", "intentId", "capability", "taskId", "dayId", "title", "dueAt",
        "recurrence", "projectId", "risk", "confirmation", "plannedAt"}},
      {"EditTaskPlan",
       &read<EditTaskPlan>,
       {"operationId", "planId", "intentId", "capability", "taskId", "dayId",
        "expectedTaskRevision", "title", "dueAt", "state", "recurrence", "projectId", "risk",
        "confirmation", "plannedAt"}},
      {"SetTaskStatePlan",
       &read<SetTaskStatePlan>,
       {"operationId", "planId", "intentId", "capability", "taskId", "dayId",
        "expectedTaskRevision", "state", "risk", "confirmation", "plannedAt"}},
      {"SetTaskDuePlan",
       &read<SetTaskDuePlan>,
       {"operationId", "planId", "intentId", "capability", "taskId", "dayId",
        "expectedTaskRevision", "dueAt", "risk", "confirmation", "plannedAt"}},
      {"FireTaskDuePlan",
       &read<FireTaskDuePlan>,
       {"operationId", "planId", "intentId", "capability", "taskId", "dayId",
        "expectedTaskRevision", "dueAt", "risk", "confirmation", "plannedAt"}},
      {"DeleteTaskPlan",
       &read<DeleteTaskPlan>,
       {"operationId", "planId", "intentId", "capability", "taskId", "dayId",
        "expectedTaskRevision", "risk", "confirmation", "plannedAt"}},
      {"CreateTaskEffect",
       &read<CreateTaskEffect>,
       {"taskId", "dayId", "title", "dueAt", "recurrence", "projectId"}},
      {"EditTaskEffect",
       &read<EditTaskEffect>,
       {"taskId", "dayId", "expectedTaskRevision", "title", "dueAt", "state", "recurrence",
        "projectId"}},
      {"SetTaskStateEffect",
       &read<SetTaskStateEffect>,
       {"taskId", "dayId", "expectedTaskRevision", "state"}},
      {"SetTaskDueEffect",
       &read<SetTaskDueEffect>,
       {"taskId", "dayId", "expectedTaskRevision", "dueAt"}},
      {"FireTaskDueEffect",
       &read<FireTaskDueEffect>,
       {"taskId", "dayId", "expectedTaskRevision", "dueAt"}},
      {"DeleteTaskEffect", &read<DeleteTaskEffect>, {"taskId", "dayId", "expectedTaskRevision"}},
      {"TaskCreatedV4Evidence",
       &read<TaskCreatedV4Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "before", "after", "dayRevision"}},
      {"TaskMutationEvidence",
       &read<TaskMutationEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "before", "after", "dayRevision"}},
      {"TaskProjection",
       &read<TaskProjection>,
       {"taskId", "dayId", "title", "dueAt", "state", "taskRevision", "createdAt", "updatedAt",
        "completedAt", "dueFiredAt", "recurrence", "projectId", "removedAt"}},
      {"TaskProofProjection", &read<TaskProofProjection>, {"task", "dayRevision"}},
  });
}

// A task projection read straight from a column's text refuses a repeated
// key where it stands.
TEST(DayJson, ColumnTaskProjectionRefusesARepeatedKey) {
  // The two title keys are separated by state, so the reader has to remember the members it has
  // met, not just compare neighbours. The second title is refused as such, without its value "b"
  // replacing the first.
  json_test::expect_text_error<TaskProjection>(R"({"title":"a","state":"open","title":"b"})",
                                               R"("state":"open","title")",
                                               "duplicate field `title`");
}

}  // namespace day_json_test
}  // namespace kova::contracts::day
