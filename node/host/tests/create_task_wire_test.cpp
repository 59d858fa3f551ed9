/*
 * Runs a table of create-task requests through two readers, one fed a parsed JSON value and one
 * fed raw text, and compares either the whole request or the whole error text. The rows are built
 * from small helpers that fill in the members a row does not care about, and another helper builds
 * the request a successful row must yield. A dispatcher picks the reader by the row's input kind,
 * and a single test walks the table. Messages are compared in full, so a change of wording, field
 * order or reported position breaks rows here.
 */
#include "kova/node_host/create_task_wire.h"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/json/value.h"

namespace kova::node_host::testing {
namespace create_task_wire_test {

using contracts::day::TaskRecurrence;

// The same id is spelled out inside kRequired and array(), so they have to change together for the
// successful rows to compare equal.
constexpr std::string_view kIntent = "3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70";
// The request keeps the due time as text, so the rows that spell it in their JSON must match it
// character for character, milliseconds included.
constexpr std::string_view kDue = "2026-12-15T18:00:00.000Z";

// The four required members of a request that passes every check.
const std::string kRequired =
    R"("intentId":"3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70","title":"Купить хлеб",)"
    R"("dayId":"2026-12-15","submittedAt":"2026-12-15T09:30:00.000Z")";

// The extra text lands right after the last required member, so it is either empty or starts with
// its own comma.
std::string object(std::string_view extra) {
  return "{" + kRequired + std::string(extra) + "}";
}

// The project id stays empty because the reader refuses projectId as an unknown field, so a
// request that was read cannot carry one.
CreateTaskRequest request(std::optional<std::string_view> due_at,
                          std::optional<TaskRecurrence> recurrence) {
  return CreateTaskRequest{
      .intent_id = std::string(kIntent),
      .title = "Купить хлеб",
      .day_id = "2026-12-15",
      .submitted_at = "2026-12-15T09:30:00.000Z",
      .due_at = due_at ? std::optional<std::string>(*due_at) : std::nullopt,
      .project_id = std::nullopt,
      .recurrence = recurrence,
  };
}

// Position decides the member here: intentId, title, dueAt, recurrence, dayId, submittedAt. The
// first argument supplies the third and fourth elements with the comma between them but none
// around them, as in null,null. The tail brings its own leading comma, so ,null makes a seventh
// element.
std::string array(std::string_view due_and_recurrence, std::string_view tail = "") {
  return R"(["3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70","Купить хлеб",)" +
         std::string(due_and_recurrence) + R"(,"2026-12-15","2026-12-15T09:30:00.000Z")" +
         std::string(tail) + "]";
}

// The names appear in the same order as the array elements. The raw-text row spells the message
// out itself, because there it ends with a line and column.
const std::string kUnknownProjectId =
    "unknown field `projectId`, expected one of `intentId`, `title`, `dueAt`, `recurrence`, "
    "`dayId`, `submittedAt`";

// Value parses the string first and reads the resulting tree, while Text hands the string over
// unparsed. The same unknown projectId is reported with a position only under Text.
enum class Input { Value, Text };

// The alternative held by the last member decides whether the row must be read or refused.
struct Case {
  std::string name;
  Input input;
  std::string json;
  // The request read, or the whole error text.
  std::variant<CreateTaskRequest, std::string> expected;
};

std::vector<Case> cases() {
  const auto v = Input::Value;
  const auto t = Input::Text;
  // Shape errors come before value checks: missing_field_before_check has a malformed id, yet the
  // message names dayId, the first absent required member in field order.
  return {
      // Reads.
      {"without_due_and_recurrence", v, object(""), request(std::nullopt, std::nullopt)},
      {"null_due_and_recurrence", v, object(R"(,"dueAt":null,"recurrence":null)"),
       request(std::nullopt, std::nullopt)},
      {"due_and_weekly", v, object(R"(,"dueAt":"2026-12-15T18:00:00.000Z","recurrence":"weekly")"),
       request(kDue, TaskRecurrence::Weekly)},
      {"recurrence_as_single_key_object", v,
       object(R"(,"dueAt":"2026-12-15T18:00:00.000Z","recurrence":{"daily":null})"),
       request(kDue, TaskRecurrence::Daily)},
      {"array", v, array(R"("2026-12-15T18:00:00.000Z","daily")"),
       request(kDue, TaskRecurrence::Daily)},
      {"array_with_nulls", v, array("null,null"), request(std::nullopt, std::nullopt)},
      {"text_object", t, object(R"(,"recurrence":null)"), request(std::nullopt, std::nullopt)},
      {"text_array", t, array(R"("2026-12-15T18:00:00.000Z",{"weekly":null})"),
       request(kDue, TaskRecurrence::Weekly)},

      // Refused by the request check, after the shape has read.
      {"recurrence_without_due", v, object(R"(,"recurrence":"daily")"),
       std::string("recurrence requires dueAt")},
      {"upper_case_intent", v,
       R"({"intentId":"3F6A2C1E-8B4D-4E7F-9A10-2B3C4D5E6F70","title":"Купить хлеб",)"
       R"("dayId":"2026-12-15","submittedAt":"2026-12-15T09:30:00.000Z"})",
       std::string("intentId must be canonical lowercase hyphenated UUID")},
      {"array_day_not_canonical", v,
       R"(["3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70","Купить хлеб",null,null,"2026-12-5",)"
       R"("2026-12-15T09:30:00.000Z"])",
       std::string("dayId must use exact YYYY-MM-DD form")},
      {"text_check_has_no_position", t, object(R"(,"recurrence":"weekly")"),
       std::string("recurrence requires dueAt")},

      // Refused by the shape.
      {"project_id_is_unknown", v, object(R"(,"projectId":"3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70")"),
       kUnknownProjectId},
      {"short_key_is_unknown", v, object(R"(,"due":null)"),
       std::string("unknown field `due`, expected one of `intentId`, `title`, `dueAt`, "
                   "`recurrence`, `dayId`, `submittedAt`")},
      {"empty_key_is_unknown", v, object(R"(,"":null)"),
       std::string("unknown field ``, expected one of `intentId`, `title`, `dueAt`, "
                   "`recurrence`, `dayId`, `submittedAt`")},
      {"key_case_matters", v, object(R"(,"DueAt":null)"),
       std::string("unknown field `DueAt`, expected one of `intentId`, `title`, `dueAt`, "
                   "`recurrence`, `dayId`, `submittedAt`")},
      {"five_elements", v,
       R"(["3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70","Купить хлеб",null,null,"2026-12-15"])",
       std::string("invalid length 5, expected struct WireV2 with 6 elements")},
      {"seven_elements", v, array("null,null", ",null"),
       std::string("invalid length 7, expected fewer elements in array")},
      {"missing_title", v,
       R"({"intentId":"3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70","dayId":"2026-12-15",)"
       R"("submittedAt":"2026-12-15T09:30:00.000Z"})",
       std::string("missing field `title`")},
      {"missing_field_before_check", v, R"({"intentId":"not a uuid","title":"Купить хлеб"})",
       std::string("missing field `dayId`")},
      {"title_not_a_string", v,
       R"({"intentId":"3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70","title":7,"dayId":"2026-12-15",)"
       R"("submittedAt":"2026-12-15T09:30:00.000Z"})",
       std::string("invalid type: integer `7`, expected a string")},
      {"null_required", v,
       R"({"intentId":null,"title":"Купить хлеб","dayId":"2026-12-15",)"
       R"("submittedAt":"2026-12-15T09:30:00.000Z"})",
       std::string("invalid type: null, expected a string")},
      {"due_not_a_string", v, object(R"(,"dueAt":5)"),
       std::string("invalid type: integer `5`, expected a string")},
      {"unknown_recurrence", v,
       object(R"(,"dueAt":"2026-12-15T18:00:00.000Z","recurrence":"monthly")"),
       std::string("unknown variant `monthly`, expected `daily` or `weekly`")},
      {"recurrence_object_with_payload", v,
       object(R"(,"dueAt":"2026-12-15T18:00:00.000Z","recurrence":{"daily":{}})"),
       std::string("invalid type: map, expected unit")},
      {"not_object_or_array", v, R"("3f6a2c1e")",
       std::string("invalid type: string \"3f6a2c1e\", expected struct WireV2")},

      // The text reader: repeated keys reach it, and its errors carry positions.
      {"text_duplicate_key", t, R"({"title":"Купить хлеб","title":"Купить хлеб"})",
       std::string("duplicate field `title` at line 1 column 40")},
      {"text_unknown_field", t, "{\n  \"projectId\": null}",
       "unknown field `projectId`, expected one of `intentId`, `title`, `dueAt`, `recurrence`, "
       "`dayId`, `submittedAt` at line 2 column 13"},
      {"text_seven_elements", t, array("null,null", ",null"),
       std::string("invalid length 7, expected fewer elements in array")},
      {"text_five_elements", t,
       R"(["3f6a2c1e-8b4d-4e7f-9a10-2b3c4d5e6f70","Купить хлеб",null,null,"2026-12-15"])",
       std::string("invalid length 5, expected struct WireV2 with 6 elements")},
  };
}

// A parse failure under Value is returned like a reader error, so a malformed row shows up as a
// failed comparison instead of a dereference of an empty result.
std::expected<CreateTaskRequest, json::Error> read(const Case& c) {
  if (c.input == Input::Text) return read_create_task_v2_text(c.json);
  auto value = json::parse_json(c.json);
  if (!value) return std::unexpected(value.error());
  return read_create_task_v2(*value);
}

TEST(CreateTaskWireTest, ReadsOrRefusesEachForm) {
  for (const Case& c : cases()) {
    // The rows share one test body, so the name in the trace is what identifies the failing one.
    SCOPED_TRACE(c.name);
    const auto got = read(c);
    if (const auto* want = std::get_if<CreateTaskRequest>(&c.expected)) {
      // Fatal because the next line dereferences the result. It also ends the loop, so the rows
      // after a failed one do not run.
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(*got, *want);
    } else {
      // Fatal as well, since error() may only be called when there is no value.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), std::get<std::string>(c.expected));
    }
  }
}

}  // namespace create_task_wire_test
}  // namespace kova::node_host::testing
