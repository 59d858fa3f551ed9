// The catalogue enumerations and operation errors as JSON, read through the
// instantiations of their own source files.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json_paths.h"
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/operation_error.h"
#include "record_json_checks.h"

namespace kova::contracts {
namespace {

using json_test::kPaths;
using json_test::Path;

// Gives both outcomes as one string, which lets the tables below compare a single text: a value
// that was read comes back as "= " and its JSON written out again, a refusal comes back as its
// message. T appears in no argument, so each call has to name it.
template <class T>
std::string read_as(Path path, std::string_view text) {
  return json_test::read_declared<T>(path, text);
}

// Adds the two quotes and escapes nothing, so the result is valid JSON only for a text without
// quotes, backslashes or control characters. The ids and error codes passed to it keep to that.
std::string quoted(std::string_view text) {
  return '"' + std::string(text) + '"';
}

// Takes its inputs from the catalogue itself, so a capability added there is read and written on
// every path without a new row here. The expected text is built from id(), which ties the JSON
// form to the id and not to the enumerator's name.
TEST(CapabilityJsonTest, EveryCapabilityRoundTripsOnEveryPath) {
  for (const Capability capability : kAllCapabilities) {
    const std::string text = quoted(id(capability));
    EXPECT_EQ(json::to_json(capability), text);
    for (const Path path : kPaths) {
      EXPECT_EQ(read_as<Capability>(path, text), "= " + text) << json_test::path_name(path);
    }
    // The one-key object form names the same capability.
    EXPECT_EQ(read_as<Capability>(Path::Value, "{" + text + ":null}"), "= " + text);
  }
  // Pins two places by number. The catalogue is ordered by id, so an id that sorts ahead of
  // day.task.due.set would move it from 28 to 29 and fail here: a number kept elsewhere would then
  // name another capability. 64 is the last of the 65 places.
  EXPECT_EQ(json::to_json(static_cast<Capability>(28)), R"("day.task.due.set")");
  EXPECT_EQ(json::to_json(static_cast<Capability>(64)), R"("work.change")");
}

TEST(CapabilityJsonTest, TextsAreMatchedByteForByte) {
  std::string all_ids;
  for (const Capability capability : kAllCapabilities) {
    // The test for an empty string must come before the id is appended, because it tells the first
    // turn from the later ones. Two ids a and b would give "one of `a`, `b`", the wording the
    // refusals below end with.
    all_ids += all_ids.empty() ? "one of `" : ", `";
    all_ids += id(capability);
    all_ids += '`';
  }
  struct Case {
    std::string_view input;
    std::string message;
  };
  // Each input departs from a real id in one respect: a capital, a leading blank, underscores in
  // place of dots, and the capital again as an object key. The message quotes the input as it
  // came, blank included, so nothing is trimmed or folded before the lookup.
  const Case cases[] = {
      {R"("Day.task.create")", "unknown variant `Day.task.create`, expected " + all_ids},
      {R"(" day.task.create")", "unknown variant ` day.task.create`, expected " + all_ids},
      {R"("day_task_create")", "unknown variant `day_task_create`, expected " + all_ids},
      {R"({"Day.task.create":null})", "unknown variant `Day.task.create`, expected " + all_ids},
  };
  for (const Case& c : cases) {
    for (const Path path : kPaths) {
      const std::string got = read_as<Capability>(path, c.input);
      EXPECT_EQ(got.substr(0, got.find(" at line")), c.message)
          << c.input << " on the " << json_test::path_name(path) << " path";
    }
  }
}

TEST(CapabilityJsonTest, RiskAndConfirmationTexts) {
  // The path belongs to the row because the same input can end differently: {"required":{}} is
  // accepted from a buffered copy and refused from a parsed value, which wants null beside the
  // name.
  struct Case {
    Path path;
    std::string_view input;
    std::string_view expected;
  };
  // A text position counts up to the last character read: "ReadOnly" with its quotes is ten
  // characters, hence column 10. A bare 1 fails as syntax in text but as a wrong type in a parsed
  // value. The object form takes exactly one key, so both {} and two keys are refused.
  const Case cases[] = {
      {Path::Text, R"("readOnly")", R"(= "readOnly")"},
      {Path::Value, R"("externalIrreversible")", R"(= "externalIrreversible")"},
      {Path::Text, R"("ReadOnly")",
       "unknown variant `ReadOnly`, expected one of `readOnly`, `localReversible`, "
       "`localIrreversible`, `externalReversible`, `externalIrreversible` at line 1 column 10"},
      {Path::Text, R"({"required": null})", R"(= "required")"},
      {Path::Value, R"({"required":null})", R"(= "required")"},
      {Path::Buffered, R"({"required":{}})", R"(= "required")"},
      {Path::Value, R"({"required":{}})", "invalid type: map, expected unit"},
      {Path::Value, R"({"required":1})", "invalid type: integer `1`, expected unit"},
      {Path::Value, "{}", "invalid value: map, expected map with a single key"},
      {Path::Buffered, R"({"required":null,"notRequired":null})",
       "invalid value: map, expected map with a single key"},
      {Path::Value, "1", "invalid type: integer `1`, expected string or map"},
      {Path::Text, "1", "expected value at line 1 column 1"},
      {Path::Text, R"("Required")",
       "unknown variant `Required`, expected `notRequired` or `required` at line 1 column 10"},
      {Path::Buffered, R"("required ")",
       "unknown variant `required `, expected `notRequired` or `required`"},
  };
  for (const Case& c : cases) {
    // Picks the type from the input: "equired" occurs in required, Required and notRequired alike,
    // and those rows are read as a confirmation. All others, {} and 1 among them, are read as a
    // risk class, so a new confirmation row without that fragment would be read as the wrong type.
    const std::string got = c.input.find("equired") != std::string_view::npos
                                ? read_as<ConfirmationRequirement>(c.path, c.input)
                                : read_as<RiskClass>(c.path, c.input);
    EXPECT_EQ(got, c.expected) << c.input << " on the " << json_test::path_name(c.path) << " path";
  }
}

TEST(OperationErrorJsonTest, ClosedRecordOfCodeAndFlag) {
  struct Case {
    Path path;
    std::string_view input;
    std::string_view expected;
  };
  // The code keeps its own forms inside the record, so {"policyDenied":null} stands for the plain
  // name. Column 22 is the closing quote of the code: eight characters for {"code": and fourteen
  // for the quoted name. A third array value is met at column 23 in text as trailing characters,
  // while a buffered copy knows its length and reports 3.
  const Case cases[] = {
      {Path::Text, R"({"code":"versionConflict","recoverable":true})",
       R"(= {"code":"versionConflict","recoverable":true})"},
      {Path::Text, R"({"recoverable":true,"code":"versionConflict"})",
       R"(= {"code":"versionConflict","recoverable":true})"},
      {Path::Buffered, R"(["storageUnavailable",false])",
       R"(= {"code":"storageUnavailable","recoverable":false})"},
      {Path::Value, R"({"code":{"policyDenied":null},"recoverable":false})",
       R"(= {"code":"policyDenied","recoverable":false})"},
      {Path::Value, R"({"code":{"policyDenied":0},"recoverable":false})",
       "invalid type: integer `0`, expected unit"},
      {Path::Text, R"({"code":"PolicyDenied","recoverable":false})",
       "unknown variant `PolicyDenied`, expected one of `invalidIntent`, `taskTitleEmpty`, "
       "`taskTitleNotCanonical`, `taskTitleTooLong`, `planInvariantViolation`, `policyDenied`, "
       "`confirmationCancelled`, `confirmationExpired`, `confirmationStale`, "
       "`invalidStateTransition`, `idempotencyCollision`, `entityAlreadyExists`, "
       "`entityNotFound`, `versionConflict`, `versionExhausted`, `effectMismatch`, "
       "`evidenceMismatch`, `duplicateTask`, `dayMismatch`, `projectionRevisionExhausted`, "
       "`storageUnavailable`, `executionFailed`, `scheduleWindowExpired` at line 1 column 22"},
      {Path::Text, R"({"code":"policyDenied"})", "missing field `recoverable` at line 1 column 23"},
      {Path::Value, "{}", "missing field `code`"},
      {Path::Text, R"({"code":"policyDenied","recoverable":false,"detail":"x"})",
       "unknown field `detail`, expected `code` or `recoverable` at line 1 column 51"},
      {Path::Value, R"({"code":"policyDenied","recoverable":0})",
       "invalid type: integer `0`, expected a boolean"},
      {Path::Value, R"(["policyDenied"])",
       "invalid length 1, expected struct OperationError with 2 elements"},
      {Path::Text, R"(["policyDenied",false,true])", "trailing characters at line 1 column 23"},
      {Path::Buffered, R"(["policyDenied",false,true])",
       "invalid length 3, expected 2 elements in sequence"},
      {Path::Value, "null", "invalid type: null, expected struct OperationError"},
      // A buffered copy may name a code by its place in the list.
      {Path::Buffered, R"({"code":5,"recoverable":false})",
       R"(= {"code":"policyDenied","recoverable":false})"},
      {Path::Buffered, "[23,true]",
       "invalid value: integer `23`, expected variant index 0 <= i < 23"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_as<OperationError>(c.path, c.input), c.expected)
        << c.input << " on the " << json_test::path_name(c.path) << " path";
  }
  // The writer puts the code ahead of the flag whatever order was read, and a code on its own is a
  // plain string.
  EXPECT_EQ(json::to_json(OperationError{OperationErrorCode::PolicyDenied, false}),
            R"({"code":"policyDenied","recoverable":false})");
  EXPECT_EQ(json::to_json(OperationErrorCode::ScheduleWindowExpired), R"("scheduleWindowExpired")");
}

// The error record's edges on every path: each code written and read back by
// name, the key orders and forms, and the refusals; only a buffered copy
// names a code by its place in the list.
TEST(OperationErrorJsonTest, EdgesOnEveryPath) {
  for (std::size_t i = 0; i < kOperationErrorCodeCount; ++i) {
    // The flag alternates with the index, so both values are written and read many times over. The
    // cast relies on the enumerators being numbered in the order of the text list; a swapped pair
    // would show up as a wrong name in the comparison with to_json.
    const OperationError error{static_cast<OperationErrorCode>(i), i % 2 == 0};
    const std::string text = R"({"code":)" + quoted(kOperationErrorCodeTexts[i]) +
                             R"(,"recoverable":)" + (i % 2 == 0 ? "true" : "false") + "}";
    EXPECT_EQ(json::to_json(error), text);
    for (const Path path : kPaths) {
      EXPECT_EQ(read_as<OperationError>(path, text), "= " + text) << json_test::path_name(path);
    }
  }
  const auto error = &json_test::read_declared<OperationError>;
  // Builds the ending that only the text path adds. The line is fixed at 1, which holds because no
  // input here contains a line break.
  const auto position = [](std::size_t column) {
    return " at line 1 column " + std::to_string(column);
  };
  // Shared by two rows. The second swaps the quoted name by offset, so the opening words must keep
  // their length: "unknown variant `" is 17 characters and PolicyDenied is 12, which are the two
  // numbers given to replace.
  constexpr std::string_view kUnknownPolicy =
      "unknown variant `PolicyDenied`, expected one of `invalidIntent`, `taskTitleEmpty`, "
      "`taskTitleNotCanonical`, `taskTitleTooLong`, `planInvariantViolation`, `policyDenied`, "
      "`confirmationCancelled`, `confirmationExpired`, `confirmationStale`, "
      "`invalidStateTransition`, `idempotencyCollision`, `entityAlreadyExists`, "
      "`entityNotFound`, `versionConflict`, `versionExhausted`, `effectMismatch`, "
      "`evidenceMismatch`, `duplicateTask`, `dayMismatch`, `projectionRevisionExhausted`, "
      "`storageUnavailable`, `executionFailed`, `scheduleWindowExpired`";
  struct Row {
    const char* name;
    std::string input;
    std::string expected;  // on every path; the text path adds `column`
    std::size_t column;    // 0: no position on the text path either
  };
  // Columns point at the last character taken in before the refusal. After
  // {"code":"policyDenied","recoverable": come 37 characters, so a 0 fails at 38 and the seven
  // characters of "false" in quotes at 44. The accepted rows have column 0, as a value that was
  // read carries no position.
  const Row rows[] = {
      {"keys in declaration order", R"({"code":"versionConflict","recoverable":true})",
       R"(= {"code":"versionConflict","recoverable":true})", 0},
      {"keys in the other order", R"({"recoverable":true,"code":"versionConflict"})",
       R"(= {"code":"versionConflict","recoverable":true})", 0},
      {"by position", R"(["storageUnavailable",false])",
       R"(= {"code":"storageUnavailable","recoverable":false})", 0},
      {"a code as a one-key object", R"({"code":{"policyDenied":null},"recoverable":false})",
       R"(= {"code":"policyDenied","recoverable":false})", 0},
      {"a code of another case", R"({"code":"PolicyDenied","recoverable":false})",
       std::string(kUnknownPolicy), 22},
      {"no flag", R"({"code":"policyDenied"})", "missing field `recoverable`", 23},
      {"nothing", "{}", "missing field `code`", 2},
      {"a further key", R"({"code":"policyDenied","recoverable":false,"detail":"x"})",
       "unknown field `detail`, expected `code` or `recoverable`", 51},
      {"a flag as a number", R"({"code":"policyDenied","recoverable":0})",
       "invalid type: integer `0`, expected a boolean", 38},
      {"a flag as text", R"({"code":"policyDenied","recoverable":"false"})",
       R"(invalid type: string "false", expected a boolean)", 44},
      {"the code alone", R"(["policyDenied"])",
       "invalid length 1, expected struct OperationError with 2 elements", 16},
      {"null", "null", "invalid type: null, expected struct OperationError", 4},
      {"a code of a trailing blank", R"(["policyDenied ",true])",
       std::string(kUnknownPolicy).replace(17, 12, "policyDenied "), 16},
  };
  for (const Row& row : rows) {
    for (const Path path : kPaths) {
      // Both conditions are needed: the other paths have no position, and an accepted value has
      // none even when it was read from text.
      const bool at = path == Path::Text && row.column > 0;
      EXPECT_EQ(error(path, row.input), row.expected + (at ? position(row.column) : ""))
          << row.name << " on " << json_test::path_name(path);
    }
  }
  // Only a buffered copy takes a code by its place in the list: a number
  // stands where JSON text expects a value, and a parsed value holds an
  // integer where a name or a one-key map belongs.
  const std::string numbered = R"({"code":5,"recoverable":false})";
  // The 5 follows the eight characters of {"code": and so stands in column 9.
  EXPECT_EQ(error(Path::Text, numbered), "expected value at line 1 column 9");
  EXPECT_EQ(error(Path::Value, numbered), "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(error(Path::Buffered, numbered), R"(= {"code":"policyDenied","recoverable":false})");
  // The list has 23 codes, so 22 is the last place that names one and 23 the first that does not.
  // A negative number is not taken as a place at all and fails as a wrong type, not as a range
  // error.
  EXPECT_EQ(error(Path::Buffered, "[22,true]"),
            R"(= {"code":"scheduleWindowExpired","recoverable":true})");
  EXPECT_EQ(error(Path::Buffered, "[23,true]"),
            "invalid value: integer `23`, expected variant index 0 <= i < 23");
  EXPECT_EQ(error(Path::Buffered, "[-1,true]"),
            "invalid type: integer `-1`, expected string or map");
}

}  // namespace
}  // namespace kova::contracts
