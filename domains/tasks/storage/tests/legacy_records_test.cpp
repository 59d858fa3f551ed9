// The task records of stores from before the version tables: strict
// reading in both forms, the validators, the conversion into today's values
// and the byte-stable writer of the day projection.

#include "kova/task_schema/legacy_records.h"

#include <gtest/gtest.h>

#include <string>

#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/task_schema/legacy_checks.h"

namespace kova::task_schema {
namespace legacy_records_test {

using contracts::day::TaskState;

// The first character differs by kind of id, so a value that ends up in the wrong field shows in a
// failure message. The two task ids differ only in their last digit.
constexpr const char* kTask = "a0000000-0000-4000-8000-000000000001";
constexpr const char* kOther = "a0000000-0000-4000-8000-000000000002";
constexpr const char* kOperation = "b0000000-0000-4000-8000-000000000001";
constexpr const char* kEffect = "c0000000-0000-4000-8000-000000000001";
constexpr const char* kEvidence = "d0000000-0000-4000-8000-000000000001";

// Uses the key order and spacing that write_legacy_projection produces, which lets the writer test
// compare against it directly. The title is put in without escaping, so callers must pass text
// that needs none.
std::string task_json(const std::string& id = kTask, const std::string& title = "Купить хлеб",
                      const std::string& created = "2024-05-01T09:30:00Z") {
  return "{\"taskId\":\"" + id + "\",\"dayId\":\"2024-05-01\",\"title\":\"" + title +
         "\",\"dueAt\":null,\"state\":\"open\",\"createdAt\":\"" + created + "\"}";
}

// The task and the day's list are separate arguments, so a test can make them disagree. The
// default observed time equals the default creation time in task_json, as valid evidence requires.
std::string evidence_json(const std::string& task, const std::string& day_tasks,
                          std::uint64_t revision,
                          const std::string& observed = "2024-05-01T09:30:00Z") {
  return "{\"kind\":\"dayTaskCreated\",\"payload\":{\"evidenceId\":\"" + std::string(kEvidence) +
         "\",\"operationId\":\"" + kOperation + "\",\"effectId\":\"" + kEffect +
         "\",\"observedAt\":\"" + observed + "\",\"task\":" + task +
         ",\"day\":{\"dayId\":\"2024-05-01\",\"revision\":" + std::to_string(revision) +
         ",\"tasks\":[" + day_tasks + "]}}}";
}

// The value that task_json() decodes to. Tests copy it and change one field, so that a refusal can
// be traced to that field.
LegacyV3Task open_task() {
  return LegacyV3Task{.task_id = kTask,
                      .day_id = "2024-05-01",
                      .title = "Купить хлеб",
                      .due_at = std::nullopt,
                      .state = TaskState::Open,
                      .created_at = "2024-05-01T09:30:00Z"};
}

TEST(LegacyRecords, TimestampsMustBeTheirOwnUtcRendering) {
  // A fraction has three, six or nine digits, the fewest that hold the value, and is left out when
  // it is zero. So .250 passes, while .25 is too short, .250000 too long and .000 should not be
  // there. An offset of +00:00 names the same instant as Z and is still refused.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"2024-05-01T09:30:00Z", true},         {"2024-05-01T09:30:00.250Z", true},
      {"2024-05-01T09:30:00.000001Z", true},  {"2024-05-01T09:30:00.000000001Z", true},
      {"2024-05-01T09:30:00.25Z", false},     {"2024-05-01T09:30:00.000Z", false},
      {"2024-05-01T09:30:00.250000Z", false}, {"2024-05-01T09:30:00+00:00", false},
      {"2024-05-01T12:30:00+03:00", false},   {"2024-05-01T09:30:00z", false},
      {"2024-05-01 09:30:00Z", false},        {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LegacyTimestamp::parse(c.text).has_value(), c.valid) << c.text;
  }
  // Three digits are milliseconds, so .250 must come out as 250,000,000 nanoseconds and not as
  // 250.
  EXPECT_EQ(LegacyTimestamp::parse("2024-05-01T09:30:00.250Z")->nanos(), 250'000'000u);
}

TEST(LegacyRecords, IdentifiersAreCanonicalAndOnlySomeMayBeNil) {
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  // The nil id is accepted for tasks and evidence but refused for operations and effects, so the
  // same text gives different answers by kind. Uppercase hex is refused even though it names the
  // same id.
  const struct {
    std::string text;
    LegacyIdKind kind;
    bool valid;
  } cases[] = {
      {kTask, LegacyIdKind::Task, true},
      {nil, LegacyIdKind::Task, true},
      {nil, LegacyIdKind::Evidence, true},
      {nil, LegacyIdKind::Operation, false},
      {nil, LegacyIdKind::Effect, false},
      {"A0000000-0000-4000-8000-000000000001", LegacyIdKind::Task, false},
      {"a00000000000400080000000000000001", LegacyIdKind::Task, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_legacy_id(c.text, c.kind).has_value(), c.valid) << c.text;
  }
}

// Covers syntax and shape only: the decoder has to give equal values for the object and the array
// form, and one error kind for everything else.
TEST(LegacyRecords, TasksReadInEitherFormAndRefuseWhatIsNotListed) {
  const LegacyV3Task expected = open_task();
  LegacyV3Task completed = expected;
  completed.state = TaskState::Completed;
  LegacyV3Task due = expected;
  due.due_at = "2024-05-01T18:00:00Z";
  const std::string id = kTask;
  // The array form goes by position: id, day, title, due time, state, creation time. This head
  // covers the first three, so each case supplies the rest and can vary the number of elements.
  const std::string array_head = "[\"" + id + "\",\"2024-05-01\",\"Купить хлеб\",";
  // An empty read means that the text must be refused. The due time may be missing in the object
  // form, as the case with a state object shows, but the creation time may not. Calling insert(1,
  // ...) puts the extra key right after the opening brace, ahead of the regular ones.
  const struct {
    std::string name;
    std::string text;
    std::optional<LegacyV3Task> read;
  } cases[] = {
      {"object", task_json(), expected},
      {"keys in another order, spaces around",
       " {\"createdAt\":\"2024-05-01T09:30:00Z\", \"state\":\"open\", \"title\":\"Купить хлеб\","
       "\"dayId\":\"2024-05-01\",\"taskId\":\"" +
           id + "\"}\n",
       expected},
      {"array", array_head + "null,\"open\",\"2024-05-01T09:30:00Z\"]", expected},
      {"array with a due time",
       array_head + "\"2024-05-01T18:00:00Z\",\"open\",\"2024-05-01T09:30:00Z\"]", due},
      {"state as a one-key object",
       array_head + "null,{\"completed\":null},\"2024-05-01T09:30:00Z\"]", completed},
      {"state object in the object form",
       "{\"taskId\":\"" + id +
           "\",\"dayId\":\"2024-05-01\",\"title\":\"Купить хлеб\",\"state\":{\"open\":null},"
           "\"createdAt\":\"2024-05-01T09:30:00Z\"}",
       expected},
      {"five elements", array_head + "null,\"open\"]", std::nullopt},
      {"seven elements", array_head + "null,\"open\",\"2024-05-01T09:30:00Z\",1]", std::nullopt},
      {"unknown key", task_json().insert(1, "\"recurrence\":\"daily\","), std::nullopt},
      {"repeated key", task_json().insert(1, "\"title\":\"x\","), std::nullopt},
      {"missing key",
       "{\"taskId\":\"" + id + "\",\"dayId\":\"2024-05-01\",\"title\":\"x\",\"state\":\"open\"}",
       std::nullopt},
      {"trailing text", task_json() + " x", std::nullopt},
      {"second value", task_json() + task_json(), std::nullopt},
      {"state claimed", array_head + "null,\"claimed\",\"2024-05-01T09:30:00Z\"]", std::nullopt},
      {"state object with a value", array_head + "null,{\"open\":1},\"2024-05-01T09:30:00Z\"]",
       std::nullopt},
      {"state object with two keys",
       array_head + "null,{\"open\":null,\"completed\":null},\"2024-05-01T09:30:00Z\"]",
       std::nullopt},
      {"due time as a number", array_head + "5,\"open\",\"2024-05-01T09:30:00Z\"]", std::nullopt},
      {"title as a number", "[\"" + id + "\",\"2024-05-01\",7,null,\"open\",\"x\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = decode_legacy_task(c.text);
    if (c.read) {
      ASSERT_TRUE(read.has_value()) << c.name;
      EXPECT_EQ(*read, *c.read) << c.name;
    } else {
      // Comparing with the unexpected value checks the error kind too, so a refusal for another
      // reason would fail here.
      EXPECT_EQ(read, std::unexpected(sql::StoreFailure::Invalid)) << c.name;
    }
  }
}

TEST(LegacyRecords, EnvelopesTakeEitherKeyFirstAndOnlyTheirKind) {
  const std::string day =
      "{\"dayId\":\"2024-05-01\",\"revision\":1,\"tasks\":[" + task_json() + "]}";
  // The plain spelling serves as the reference: the other accepted spellings must decode to the
  // same value and not merely succeed.
  const auto reference = decode_legacy_projection("{\"kind\":\"day\",\"payload\":" + day + "}");
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(reference->revision, 1u);
  ASSERT_EQ(reference->tasks.size(), 1u);

  // The one-key object is allowed as the kind in the object form but not in the array form.
  // Revisions must be written as plain integers, so 1.0 and 1e0 are refused although they equal 1,
  // while the largest unsigned 64-bit number is accepted.
  const struct {
    std::string name;
    std::string text;
    bool read;
  } cases[] = {
      {"payload first", "{\"payload\":" + day + ", \"kind\":\"day\"}", true},
      {"array form", "[\"day\"," + day + "]", true},
      {"kind as a one-key object", "{\"kind\":{\"day\":null},\"payload\":" + day + "}", true},
      {"one-key kind in the array form", "[{\"day\":null}," + day + "]", false},
      {"a third key", "{\"kind\":\"day\",\"payload\":" + day + ",\"at\":1}", false},
      {"kind twice", "{\"kind\":\"day\",\"kind\":\"day\",\"payload\":" + day + "}", false},
      {"payload twice", "{\"payload\":" + day + ",\"payload\":" + day + ",\"kind\":\"day\"}",
       false},
      {"no payload", "{\"kind\":\"day\"}", false},
      {"another kind", "{\"kind\":\"dayTask\",\"payload\":" + day + "}", false},
      {"held payload of another shape", "{\"payload\":[1],\"kind\":\"day\"}", false},
      {"trailing text", "[\"day\"," + day + "]]", false},
      {"negative revision", "[\"day\",{\"dayId\":\"2024-05-01\",\"revision\":-1,\"tasks\":[]}]",
       false},
      {"revision with a fraction",
       "[\"day\",{\"dayId\":\"2024-05-01\",\"revision\":1.0,\"tasks\":[]}]", false},
      {"revision with an exponent",
       "[\"day\",{\"dayId\":\"2024-05-01\",\"revision\":1e0,\"tasks\":[]}]", false},
      {"largest revision",
       "[\"day\",{\"dayId\":\"2024-05-01\",\"revision\":18446744073709551615,\"tasks\":[]}]", true},
      {"day as an array", "[\"day\",[\"2024-05-01\",1,[" + task_json() + "]]]", true},
  };
  for (const auto& c : cases) {
    const auto read = decode_legacy_projection(c.text);
    EXPECT_EQ(read.has_value(), c.read) << c.name;
    // The case with the largest revision has no tasks and a revision of its own, so it cannot
    // equal the reference.
    if (read && c.name != "largest revision") {
      EXPECT_EQ(*read, *reference) << c.name;
    }
  }

  const std::string evidence = evidence_json(task_json(), task_json(), 1);
  const auto created = decode_legacy_evidence(evidence);
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(LegacyV3Evidence::validate(*created).has_value());
  // The searched text "payload": with its quotes and colon is 10 characters long, so the cut
  // starts at the payload's value. It still ends with the envelope's closing brace, which the next
  // statement drops before it builds the reversed order.
  const std::string payload = evidence.substr(evidence.find("\"payload\":") + 10);
  const std::string payload_first =
      "{\"payload\":" + payload.substr(0, payload.size() - 1) + ",\"kind\":\"dayTaskCreated\"}";
  EXPECT_EQ(decode_legacy_evidence(payload_first), created);
  std::string state_set = evidence;
  // The old name is 14 characters long. The payload stays the same, so the refusal comes from the
  // kind alone.
  state_set.replace(state_set.find("dayTaskCreated"), 14, "dayTaskStateSet");
  EXPECT_FALSE(decode_legacy_evidence(state_set).has_value());
}

TEST(LegacyRecords, DaysAreValidOnlyWhenTheirTasksCountAndBelong) {
  // The faulty tasks below are copies of this one, with its own id. Beside open_task() in a day of
  // two, each of them brings in a single fault and not a duplicate id as well.
  LegacyV3Task second = open_task();
  second.task_id = kOther;
  LegacyV3Task elsewhere = second;
  elsewhere.day_id = "2024-05-02";
  LegacyV3Task completed = second;
  completed.state = TaskState::Completed;
  LegacyV3Task long_title = second;
  long_title.title = std::string(301, 'a');
  LegacyV3Task padded_title = second;
  padded_title.title = " хлеб";
  // The revision is passed apart from the tasks, so that the two can disagree.
  const auto day = [](std::uint64_t revision, std::vector<LegacyV3Task> tasks) {
    return LegacyV3Day{.day_id = "2024-05-01", .revision = revision, .tasks = std::move(tasks)};
  };
  // The revision must equal the number of tasks: two tasks pass at revision 2 and fail at 3. The
  // date 2024-02-30 has the right shape but is not in the calendar, so a check of the pattern
  // alone would let it through.
  const struct {
    const char* name;
    LegacyV3Day day;
    bool valid;
  } cases[] = {
      {"empty at revision 0", day(0, {}), true},
      {"two tasks at revision 2", day(2, {open_task(), second}), true},
      {"two tasks at revision 3", day(3, {open_task(), second}), false},
      {"a task of another day", day(2, {open_task(), elsewhere}), false},
      {"the same task twice", day(2, {open_task(), open_task()}), false},
      {"a completed task", day(2, {open_task(), completed}), false},
      {"a title of 301 characters", day(2, {open_task(), long_title}), false},
      {"a title that is not canonical", day(2, {open_task(), padded_title}), false},
      {"a day that is no date", LegacyV3Day{.day_id = "2024-02-30", .revision = 0, .tasks = {}},
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.day.validate().has_value(), c.valid) << c.name;
    // The conversion has to refuse exactly what validate refuses. It runs on a copy because the
    // case is const.
    EXPECT_EQ(LegacyV3Day(c.day).into_v4().has_value(), c.valid) << c.name;
  }
  // A day without tasks converts to a real value with revision 0, and not to a failure.
  const auto empty = day(0, {}).into_v4();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->revision, 0u);
  EXPECT_TRUE(empty->tasks.empty());
  EXPECT_EQ(empty->day_id, contracts::CivilDate::from_ymd(2024, 5, 1));
}

TEST(LegacyRecords, AnOpenTaskBecomesItsFirstVersion) {
  LegacyV3Task due = open_task();
  due.due_at = "2024-05-01T18:00:00.500Z";
  // The conversion works on a temporary copy, so due itself is left as it was.
  const auto converted = LegacyV3Task(due).into_v4();
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(converted->task_id.to_string(), kTask);
  EXPECT_EQ(converted->day_id, contracts::CivilDate::from_ymd(2024, 5, 1));
  EXPECT_EQ(converted->title.str(), "Купить хлеб");
  EXPECT_EQ(converted->due_at, LegacyTimestamp::parse("2024-05-01T18:00:00.500Z").value());
  EXPECT_EQ(converted->state, TaskState::Open);
  // The older form has no revision or update time, so the conversion supplies them: revision 0 and
  // an update time equal to the creation time. Fields that the older form lacks must come out
  // empty.
  EXPECT_EQ(converted->task_revision, 0u);
  EXPECT_EQ(converted->created_at, LegacyTimestamp::parse("2024-05-01T09:30:00Z").value());
  EXPECT_EQ(converted->updated_at, converted->created_at);
  EXPECT_FALSE(converted->completed_at || converted->due_fired_at || converted->recurrence ||
               converted->project_id || converted->removed_at);

  // Returns true only if both the check and the conversion refuse the task. The check comes first
  // because the conversion takes the moved task.
  const auto refused = [](LegacyV3Task task) {
    const bool atom = task.validate_atom().has_value();
    return !atom && !std::move(task).into_v4().has_value();
  };
  LegacyV3Task completed = open_task();
  completed.state = TaskState::Completed;
  LegacyV3Task bad_created = open_task();
  bad_created.created_at = "2024-05-01T09:30:00+00:00";
  LegacyV3Task bad_due = open_task();
  // Two fraction digits, which LegacyTimestamp does not accept; the same instant written as .500
  // converts in the first part of this test.
  bad_due.due_at = "2024-05-01T18:00:00.50Z";
  LegacyV3Task bad_id = open_task();
  bad_id.task_id = "not-a-task";
  LegacyV3Task empty_title = open_task();
  empty_title.title.clear();
  for (const auto& [name, task] :
       {std::pair{"completed", completed}, std::pair{"created with an offset", bad_created},
        std::pair{"due with two fraction digits", bad_due}, std::pair{"identifier", bad_id},
        std::pair{"empty title", empty_title}}) {
    EXPECT_TRUE(refused(task)) << name;
  }
}

TEST(LegacyRecords, EvidenceMustDescribeOneCreationOfItsDay) {
  const std::string other = task_json(kOther, "Молоко", "2024-05-01T08:00:00Z");
  // For the second task the day lists two tasks and stands at revision 2, so evidence is tied to
  // the day as it was right after the creation. The task must also be in that list with equal
  // fields: the same id under another title is refused.
  const struct {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"the only task", evidence_json(task_json(), task_json(), 1), true},
      {"the second task", evidence_json(task_json(), other + "," + task_json(), 2), true},
      {"observed at another time",
       evidence_json(task_json(), task_json(), 1, "2024-05-01T09:30:01Z"), false},
      {"not in its day", evidence_json(task_json(), other, 1), false},
      {"listed with another title", evidence_json(task_json(), task_json(kTask, "Хлеб"), 1), false},
      {"a revision that does not count the tasks", evidence_json(task_json(), task_json(), 2),
       false},
  };
  for (const auto& c : cases) {
    const auto created = decode_legacy_evidence(c.text);
    // Each text decodes, including the invalid ones, so the refusals below come from validation
    // and not from parsing.
    ASSERT_TRUE(created.has_value()) << c.name;
    EXPECT_EQ(LegacyV3Evidence::validate(*created).has_value(), c.valid) << c.name;
    // The integrity decoder validates as well as decodes, so its answer has to match the separate
    // check for the same text.
    EXPECT_EQ(decode_legacy_evidence_for_integrity(c.text).has_value(), c.valid) << c.name;
  }

  const auto evidence =
      decode_legacy_evidence_for_integrity(evidence_json(task_json(), task_json(), 1));
  ASSERT_TRUE(evidence.has_value());
  const auto* day = evidence->as<contracts::day::Evidence>();
  ASSERT_NE(day, nullptr);
  // std::get throws when another alternative is held, so the index is asserted first.
  ASSERT_EQ(day->v.index(), contracts::day::Evidence::kLegacyCreated);
  const auto& legacy = std::get<contracts::day::Evidence::kLegacyCreated>(day->v);
  EXPECT_EQ(legacy.operation_id.to_string(), kOperation);
  EXPECT_EQ(legacy.day.revision, 1u);
  ASSERT_EQ(legacy.day.tasks.size(), 1u);
  EXPECT_EQ(legacy.day.tasks[0], legacy.task);
  // Evidence of this kind yields no proof projection, although it carries a whole day.
  EXPECT_FALSE(day->proof_projection().has_value());

  // This projection describes the same day, revision and task as the evidence, written as an
  // envelope of its own, and the two must match across the two decoders.
  const auto projection = decode_legacy_projection_for_integrity(
      "{\"kind\":\"day\",\"payload\":{\"dayId\":\"2024-05-01\",\"revision\":1,\"tasks\":[" +
      task_json() + "]}}");
  ASSERT_TRUE(projection.has_value());
  EXPECT_TRUE(evidence->matches_projection(*projection));
}

TEST(LegacyRecords, WireKindsClassifyEnvelopes) {
  // Only the kind is looked at, so a payload may be missing or of any shape. Four kinds are
  // returned by name and other strings become "otherDomain", even one that starts with dayTask.
  // When the key is repeated the last one counts: 7 and then a string gives the string, the
  // reverse gives none. The array form is not classified here, though decode_legacy_projection
  // reads it.
  const struct {
    const char* text;
    std::optional<std::string_view> kind;
  } cases[] = {
      {R"({"kind":"dayTaskCreated","payload":{}})", "dayTaskCreated"},
      {R"({"payload":1,"kind":"dayTaskStateSet"})", "dayTaskStateSet"},
      {R"({"kind":"dayTaskDueSet"})", "dayTaskDueSet"},
      {R"({"kind":"dayTaskDueFire"})", "dayTaskDueFire"},
      {R"({"kind":"dayTaskDeleted"})", "otherDomain"},
      {R"({"kind":"noteCreated","payload":[1,2]})", "otherDomain"},
      {R"({"kind":7,"kind":"dayTaskDueSet"})", "dayTaskDueSet"},
      {R"({"kind":"dayTaskDueSet","kind":7})", std::nullopt},
      {R"(["dayTaskCreated",{}])", std::nullopt},
      {R"({"payload":{}})", std::nullopt},
      {R"({"kind":7})", std::nullopt},
      {R"({"kind":"dayTaskCreated"} x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto kind = wire_kind(c.text);
    if (c.kind) {
      EXPECT_EQ(kind, *c.kind) << c.text;
    } else {
      EXPECT_FALSE(kind.has_value()) << c.text;
    }
  }
}

TEST(LegacyRecords, TheWriterIsCompactAndByteStable) {
  LegacyV3Task escaped = open_task();
  escaped.title = std::string("q\"b\\s/\b\t\n\f\r") + '\x01' + '\x1f' + "\x7f" + "ё";
  escaped.due_at = "2024-05-01T18:00:00Z";
  const LegacyV3Day day{.day_id = "2024-05-01", .revision = 1, .tasks = {escaped}};
  const std::string written = write_legacy_projection(day);
  EXPECT_EQ(written,
            "{\"kind\":\"day\",\"payload\":{\"dayId\":\"2024-05-01\",\"revision\":1,\"tasks\":[{"
            "\"taskId\":\"a0000000-0000-4000-8000-000000000001\",\"dayId\":\"2024-05-01\","
            "\"title\":\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7fё\","
            "\"dueAt\":\"2024-05-01T18:00:00Z\",\"state\":\"open\","
            "\"createdAt\":\"2024-05-01T09:30:00Z\"}]}}");
  // Reading back must give an equal day, and writing that day again must give the same bytes, so a
  // second pass adds no further change.
  const auto reread = decode_legacy_projection(written);
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(*reread, day);
  EXPECT_EQ(write_legacy_projection(*reread), written);

  // Text in another layout, or without "dueAt", is written back compactly.
  const std::string spaced = "{ \"payload\" : [\"2024-05-01\", 0, []], \"kind\" : \"day\" }";
  EXPECT_EQ(
      write_legacy_projection(decode_legacy_projection(spaced).value()),
      "{\"kind\":\"day\",\"payload\":{\"dayId\":\"2024-05-01\",\"revision\":0,\"tasks\":[]}}");
  // The due time is left out here, and the expected text from task_json() shows it written back as
  // an explicit null.
  const std::string no_due = "[\"day\",[\"2024-05-01\",1,[{\"taskId\":\"" + std::string(kTask) +
                             "\",\"dayId\":\"2024-05-01\",\"title\":\"Купить хлеб\","
                             "\"state\":\"open\",\"createdAt\":\"2024-05-01T09:30:00Z\"}]]]";
  EXPECT_EQ(write_legacy_projection(decode_legacy_projection(no_due).value()),
            "{\"kind\":\"day\",\"payload\":{\"dayId\":\"2024-05-01\",\"revision\":1,\"tasks\":[" +
                task_json() + "]}}");
}

TEST(LegacyRecords, EvidenceBindsOnlyTheOpenCreationItListsInItsDay) {
  const std::string text = evidence_json(task_json(), task_json(), 1);
  // The envelope is kept in a named variable because evidence and legacy below are references into
  // it.
  const auto envelope = decode_legacy_evidence_for_integrity(text).value();
  const auto& evidence = *envelope.as<contracts::day::Evidence>();
  const auto& legacy = std::get<contracts::day::Evidence::kLegacyCreated>(evidence.v);
  // Built from the evidence's own task, so it agrees in every field; the cases then spoil one side
  // at a time.
  const contracts::day::CreateTaskEffect create{.task_id = legacy.task.task_id,
                                                .day_id = legacy.task.day_id,
                                                .title = legacy.task.title,
                                                .due_at = std::nullopt,
                                                .recurrence = std::nullopt,
                                                .project_id = std::nullopt};
  // The ids and the time come from the evidence, so only the effect passed in varies. The evidence
  // text has no plan id; the evidence id fills that field, and the first case binds with it.
  const auto prepared_for = [&](contracts::day::Effect effect) {
    return contracts::PreparedEffect{
        .effect_id = legacy.effect_id,
        .operation_id = legacy.operation_id,
        .plan_id = legacy.evidence_id,
        .capability = contracts::Capability::DayTaskCreate,
        .risk = contracts::RiskClass::LocalReversible,
        .confirmation = contracts::ConfirmationRequirement::NotRequired,
        .prepared_at = legacy.observed_at,
        .effect = contracts::Effect(std::move(effect)),
    };
  };
  // Applies a change to a copy and wraps it at the same variant index, so the shared evidence
  // stays intact for the other cases.
  const auto changed = [&](auto change) {
    contracts::day::LegacyTaskCreatedEvidence copy = legacy;
    change(copy);
    using Variant = decltype(contracts::day::Evidence::v);
    return contracts::day::Evidence{
        Variant(std::in_place_index<contracts::day::Evidence::kLegacyCreated>, std::move(copy))};
  };
  using Legacy = contracts::day::LegacyTaskCreatedEvidence;
  contracts::day::CreateTaskEffect due = create;
  due.due_at = legacy.observed_at;
  // Apart from the first, each case alters either the prepared effect or the evidence and leaves
  // the other as it was. So a binding that checked only ids, or only the task, would let at least
  // one of them through.
  const struct {
    const char* name;
    contracts::PreparedEffect prepared;
    contracts::day::Evidence evidence;
    bool binds;
  } cases[] = {
      {"the creation", prepared_for({create}), evidence, true},
      {"another due time", prepared_for({due}), evidence, false},
      {"a state effect",
       prepared_for({contracts::day::SetTaskStateEffect{legacy.task.task_id, legacy.task.day_id, 0,
                                                        TaskState::Completed}}),
       evidence, false},
      {"a completed task", prepared_for({create}),
       changed([](Legacy& e) { e.task.state = TaskState::Completed; }), false},
      {"a completion time", prepared_for({create}),
       changed([](Legacy& e) { e.task.completed_at = e.observed_at; }), false},
      {"a later revision", prepared_for({create}),
       changed([](Legacy& e) { e.task.task_revision = 1; }), false},
      {"not in its day snapshot", prepared_for({create}),
       changed([](Legacy& e) { e.day.tasks.clear(); }), false},
      {"another operation", prepared_for({create}),
       changed([](Legacy& e) { e.operation_id = e.evidence_id; }), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_legacy_evidence_binding(c.prepared, c.evidence).has_value(), c.binds)
        << c.name;
  }
}

}  // namespace legacy_records_test
}  // namespace kova::task_schema
