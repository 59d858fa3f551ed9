// Workflow definitions as JSON: the exact text of every step kind both ways,
// the definition's checks as reading errors, the readers' refusals, and the
// derived step intent compared by its written text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "contract_test_values.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/workflow.h"
#include "record_json_checks.h"

namespace kova::contracts::workflow {
namespace {

using json_test::expect_refusals;
using json_test::expect_round_trip;
using json_test::fill;
using json_test::Path;
using json_test::Refusal;
using test_values::repeat;
using test_values::uuid;

// Lower-case with hyphens, the only spelling accepted here: the refusal tests give the same
// identifier in capitals and without hyphens, and both are "invalid canonical UUID".
constexpr std::string_view kDefinitionId = "d0000000-0000-4000-8000-000000000001";

// Compared character by character with what the writer produces, so key order and the explicit
// null of dueAt matter. The text must also end in the step's own closing brace, because
// ReaderRefusals cuts that last character off to append a further key.
const std::string kOperation =
    R"({"kind":"operation","intent":{"kind":"dayTaskCreate","payload":{"intentId":"01234567-89ab-cdef-0123-456789abcdef","title":"Buy milk","dueAt":null}}})";
// The source carries no kind tag; its keys alone set it apart from the window source below. Note
// that data_kind is spelled with an underscore while the keys around it are in camel case, and the
// reader holds to that spelling.
const std::string kObserveSocial =
    R"({"kind":"observe","source":{"socialAccount":{"platform":"youTube","id":"@kova"},"resource":"video-1","connectionRevision":"44444444-4444-4444-8444-444444444444"},"data_kind":{"kind":"socialComments"},"purpose":{"kind":"draftReply"}})";
// A second observe step with another source shape, so both forms go through the same step kind.
const std::string kObserveWindow =
    R"({"kind":"observe","source":{"application":"Telegram","processId":4242,"windowId":7,"runtimeId":"win-7"},"data_kind":{"kind":"visibleText"},"purpose":{"kind":"readSummary"}})";
const std::string kWaitUser = R"({"kind":"waitUser","ask":"Опубликовать ответ?"})";
// The written form of a time: UTC with a Z. Inputs that name the same instant with an offset are
// expected to come back as this text.
const std::string kWaitTime = R"({"kind":"waitTime","until":"2025-03-01T18:00:00Z"})";

// A definition text with `version` and the steps joined by commas.
std::string definition_text(const std::vector<std::string>& steps, std::string_view version = "1",
                            std::string_view id = kDefinitionId) {
  // The version goes in without quotes, so a caller can pass texts such as "-1", "1.5" or "70000"
  // and have them read as JSON numbers. The identifier is put between quotes as it stands, without
  // escaping.
  std::string text = R"({"definitionId":")" + std::string(id) + R"(","version":)" +
                     std::string(version) + R"(,"steps":[)";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The comma goes before each step but the first, so an empty list gives "steps":[] and the
    // text stays valid JSON for the step count check to refuse.
    if (i > 0) text += ',';
    text += steps[i];
  }
  return text + "]}";
}

// Folds both outcomes into one string: "= " followed by the definition written back as JSON when
// the reading succeeds, or the bare error message when it fails. That lets one table column hold
// either result.
std::string read_definition(Path path, std::string_view text) {
  return json_test::read<WorkflowDefinition>(path, text);
}

// Reads a step without a definition around it, so the message comes from the step reader alone. It
// has the same signature as read_definition, which lets one table mix both.
std::string read_step(Path path, std::string_view text) {
  return json_test::read<WorkflowStepDefinition>(path, text);
}

// The ask is not escaped, so it must hold no quote, backslash or control character; otherwise the
// JSON itself would be broken and the ask rule would not be what is tested.
std::string ask_step(std::string_view ask) {
  return R"({"kind":"waitUser","ask":")" + std::string(ask) + R"("})";
}

TEST(WorkflowJsonTest, DefinitionWithEveryStepKindRoundTrips) {
  const std::string text =
      definition_text({kOperation, kObserveSocial, kObserveWindow, kWaitUser, kWaitTime});
  const auto read = json::from_text<WorkflowDefinition>(text);
  // Stops the test here on failure, since the definition is dereferenced below; the same goes for
  // the step count, which guards the indexing in the loop.
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->steps().size(), 5U);
  // Positions of the step kinds in the variant: operation 0, observe 1, waitUser 2, waitTime 3.
  // The value 1 stands twice because two of the five steps are observe steps.
  const std::size_t kinds[] = {0, 1, 1, 2, 3};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(read->steps()[i].value.index(), kinds[i]) << i;
  expect_round_trip(*read, text, "five steps");
  // Each step is also read on its own, so a failure names the step text at fault instead of the
  // whole definition.
  for (const std::string& step :
       {kOperation, kObserveSocial, kObserveWindow, kWaitUser, kWaitTime}) {
    const auto one = json::from_text<WorkflowStepDefinition>(step);
    ASSERT_TRUE(one) << step;
    expect_round_trip(*one, step, step);
  }
}

TEST(WorkflowJsonTest, OtherAcceptedForms) {
  // Pairs an accepted input with the one text it is written back as. Array forms list the values
  // in member order, with the tag first for a step, and come back as objects. The offset case
  // moves 21:00+03:00 to 18:00Z. The last two rows sit on the limits: 256 letters, which are 512
  // bytes in UTF-8, and 16 steps.
  const struct {
    const char* name;
    std::string input;
    std::string written;
  } cases[] = {
      {"keys in reverse order",
       R"({"steps":[)" + kWaitTime + R"(],"version":1,"definitionId":")" +
           std::string(kDefinitionId) + R"("})",
       definition_text({kWaitTime})},
      {"definition as an array",
       R"([")" + std::string(kDefinitionId) + R"(",1,[)" + kWaitTime + "]]",
       definition_text({kWaitTime})},
      {"ask before kind", definition_text({R"({"ask":"Опубликовать ответ?","kind":"waitUser"})"}),
       definition_text({kWaitUser})},
      {"step as an array", definition_text({R"(["waitTime","2025-03-01T18:00:00Z"])"}),
       definition_text({kWaitTime})},
      {"until with an offset",
       definition_text({R"({"kind":"waitTime","until":"2025-03-01T21:00:00+03:00"})"}),
       definition_text({kWaitTime})},
      {"nil definition identifier",
       definition_text({kWaitTime}, "1", "00000000-0000-0000-0000-000000000000"),
       definition_text({kWaitTime}, "1", "00000000-0000-0000-0000-000000000000")},
      {"256 Cyrillic letters", definition_text({ask_step(repeat("ж", 256))}),
       definition_text({ask_step(repeat("ж", 256))})},
      {"sixteen steps", definition_text(std::vector<std::string>(16, kWaitUser)),
       definition_text(std::vector<std::string>(16, kWaitUser))},
  };
  for (const auto& c : cases) {
    for (const Path path : json_test::kPaths) {
      // The "= " prefix is what read_definition puts before a successful reading, so an error
      // message can't be mistaken for a written definition.
      EXPECT_EQ(read_definition(path, c.input), "= " + c.written)
          << c.name << " on " << json_test::path_name(path);
    }
  }
}

TEST(WorkflowJsonTest, DefinitionChecksBecomeReadingErrors) {
  // One letter over the limit of 256. Each letter takes two bytes, 514 in all, but the limit
  // counts characters.
  const std::string too_long = repeat("ж", 257);
  // The rows with two faults fix the order of the checks: the ask first, then the version, then
  // the number of steps. Version 2 with no steps therefore reports the version. A refused ask
  // gives the same code whether it is empty, too long or has a space at either end.
  expect_refusals({
      {"version 2", &read_definition, definition_text({kWaitUser}, "2"),
       "workflow.definition.version_unsupported"},
      {"version 2, no steps", &read_definition, definition_text({}, "2"),
       "workflow.definition.version_unsupported"},
      {"version 0", &read_definition, definition_text({kWaitUser}, "0"),
       "workflow.definition.version_unsupported"},
      {"no steps", &read_definition, definition_text({}), "workflow.definition.too_many_steps"},
      {"seventeen steps", &read_definition,
       definition_text(std::vector<std::string>(17, kWaitUser)),
       "workflow.definition.too_many_steps"},
      {"ask of 257 letters", &read_definition, definition_text({ask_step(too_long)}),
       "workflow.definition.empty"},
      {"ask with a leading space", &read_definition, definition_text({ask_step(" Да?")}),
       "workflow.definition.empty"},
      {"ask with a trailing space", &read_definition, definition_text({ask_step("Да? ")}),
       "workflow.definition.empty"},
      {"ask of spaces only", &read_definition, definition_text({ask_step("   ")}),
       "workflow.definition.empty"},
      {"empty ask", &read_definition, definition_text({ask_step("")}), "workflow.definition.empty"},
      // The ask is refused while the steps are read, before the version.
      {"bad ask in version 2", &read_definition, definition_text({ask_step(" ")}, "2"),
       "workflow.definition.empty"},
  });
  // On the text path the code comes with the reader's position.
  const auto read = json::from_text<WorkflowDefinition>(definition_text({kWaitUser}, "2"));
  ASSERT_FALSE(read);
  // message() is the bare code without the position, so it can be compared exactly; the position
  // is asked for separately through pos().
  EXPECT_EQ(read.error().message(), "workflow.definition.version_unsupported");
  EXPECT_TRUE(read.error().pos().has_value()) << read.error().text();
}

TEST(WorkflowJsonTest, ReaderRefusals) {
  // Copied into a std::string because the raw literals below are joined with +, which takes a
  // string but not a string_view.
  const std::string id(kDefinitionId);
  // These inputs fail while being read, before the definition's own checks. Version 70000 does not
  // fit in 16 bits, so it gives an integer error and not the unsupported version code. The unknown
  // key row has an empty step list too, yet the key is what gets reported. Tags and keys are
  // matched by exact case, and the number 1740852000 is refused as a time although it is the same
  // instant as kWaitTime in Unix seconds.
  expect_refusals({
      {"version above u16", &read_definition, definition_text({kWaitUser}, "70000"),
       "invalid value: integer `70000`, expected u16"},
      {"upper-case identifier", &read_definition,
       definition_text({kWaitUser}, "1", "D0000000-0000-4000-8000-000000000001"),
       "invalid canonical UUID"},
      {"unknown key", &read_definition,
       R"({"definitionId":")" + id + R"(","version":1,"steps":[],"name":"x"})",
       "unknown field `name`, expected one of `definitionId`, `version`, `steps`"},
      {"no steps key", &read_definition, R"({"definitionId":")" + id + R"(","version":1})",
       "missing field `steps`"},
      {"step kind in capitals", &read_step, R"({"kind":"Operation","intent":{}})",
       "unknown variant `Operation`, expected one of `operation`, `observe`, `waitUser`, "
       "`waitTime`"},
      {"data kind in camel case", &read_step,
       R"({"kind":"observe","source":{"web_query":"погода"},"dataKind":{"kind":"visibleText"},"purpose":{"kind":"readSummary"}})",
       "unknown field `dataKind`, expected one of `source`, `data_kind`, `purpose`"},
      {"data kind as a bare text", &read_step,
       R"({"kind":"observe","source":{"web_query":"погода"},"data_kind":"visibleText","purpose":{"kind":"readSummary"}})",
       "invalid type: string \"visibleText\", expected internally tagged enum DataKind"},
      {"observe without purpose", &read_step,
       R"({"kind":"observe","source":{"web_query":"погода"},"data_kind":{"kind":"visibleText"}})",
       "missing field `purpose`"},
      {"wait for time without until", &read_step, R"({"kind":"waitTime"})",
       "missing field `until`"},
      {"until a number", &read_step, R"({"kind":"waitTime","until":1740852000})",
       "invalid type: integer `1740852000`, expected an RFC 3339 formatted date and time string"},
      {"until in capitals", &read_step, R"({"kind":"waitTime","Until":"2025-03-01T18:00:00Z"})",
       "unknown field `Until`, expected `until`"},
      {"wait for time with an ask", &read_step,
       R"({"kind":"waitTime","until":"2025-03-01T18:00:00Z","ask":"x"})",
       "unknown field `ask`, expected `until`"},
      {"operation with until", &read_step,
       kOperation.substr(0, kOperation.size() - 1) + R"(,"until":"2025-03-01T18:00:00Z"})",
       "unknown field `until`, expected `intent`"},
      {"step as an empty array", &read_step, "[]", "missing field `kind`"},
      {"wait for time, one element too many", &read_step,
       R"(["waitTime","2025-03-01T18:00:00Z",1])",
       "invalid length 2, expected 1 element in sequence"},
      {"step as a text", &read_step, R"("waitUser")",
       "invalid type: string \"waitUser\", expected internally tagged enum "
       "WorkflowStepDefinition"},
  });
  // The tag is repeated with the same value, so the repetition itself is refused, not a conflict
  // between two kinds. This message is expected on the text path only.
  expect_refusals(
      {{"kind given twice", &read_step, R"({"kind":"waitUser","ask":"x","kind":"waitUser"})",
        "duplicate field `kind`"}},
      {Path::Text});
  // Only a buffered tag may count variants.
  expect_refusals({{"step kind a number", &read_step, R"({"kind":2,"ask":"x"})",
                    "invalid type: integer `2`, expected variant identifier"}},
                  {Path::Text, Path::Value});
  // The length counts what follows the tag. ["waitTime"] leaves nothing after it and so has length
  // 0, while the three-element array in the table above leaves two and is reported as length 2.
  expect_refusals({{"wait for time, no element", &read_step, R"(["waitTime"])",
                    "invalid length 0, expected struct variant WorkflowStepDefinition::WaitTime "
                    "with 1 element"}});
}

// The stored definition's own members and array lengths, on every path; a
// refused step refuses the whole definition.
TEST(WorkflowJsonTest, StoredDefinitionMembersAndLengthsOnEveryPath) {
  const std::string id(kDefinitionId);
  // An array left open after the identifier and the version. Callers close it or add more
  // elements: with "]" it has two of the three it needs.
  const std::string head = R"([")" + id + R"(",1)";
  // Missing members are reported in the order identifier, version, steps, so an empty object names
  // definitionId. A wrong type is reported as soon as it is met: {"definitionId":1} complains
  // about the number and not about the missing version. 65535 is the largest value that fits in 16
  // bits, so it gets past the reader and fails at the version check, unlike 70000.
  expect_refusals({
      {"nothing", &read_definition, "{}", "missing field `definitionId`"},
      {"steps alone", &read_definition, R"({"steps":[]})", "missing field `definitionId`"},
      {"no version", &read_definition, R"({"definitionId":")" + id + R"(","steps":[]})",
       "missing field `version`"},
      {"negative version", &read_definition, definition_text({kWaitUser}, "-1"),
       "invalid value: integer `-1`, expected u16"},
      {"fractional version", &read_definition, definition_text({kWaitUser}, "1.5"),
       "invalid type: floating point `1.5`, expected u16"},
      {"version 65535 is read, then unsupported", &read_definition,
       definition_text({kWaitUser}, "65535"), "workflow.definition.version_unsupported"},
      {"identifier without hyphens", &read_definition,
       definition_text({kWaitUser}, "1", "d0000000000040008000000000000001"),
       "invalid canonical UUID"},
      {"identifier as a number", &read_definition, R"({"definitionId":1})",
       "invalid type: integer `1`, expected a string"},
      {"steps as a map", &read_definition,
       R"({"definitionId":")" + id + R"(","version":1,"steps":{}})",
       "invalid type: map, expected a sequence"},
      {"steps null", &read_definition,
       R"({"definitionId":")" + id + R"(","version":1,"steps":null})",
       "invalid type: null, expected a sequence"},
      {"a refused second step", &read_definition,
       definition_text({kWaitUser, R"({"kind":"waitTime"})"}), "missing field `until`"},
      {"an array of two", &read_definition, head + "]",
       "invalid length 2, expected struct Wire with 3 elements"},
  });
  // A fourth element: each path's own surplus rule.
  const std::string four = head + "," + "[" + kWaitUser + "],null]";
  // The text reader takes its three elements and then finds more text where the array should
  // close, so it has no length to report. The other two paths know that the array holds four.
  EXPECT_EQ(read_definition(Path::Text, four), "trailing characters");
  EXPECT_EQ(read_definition(Path::Value, four),
            "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(read_definition(Path::Buffered, four),
            "invalid length 4, expected 3 elements in sequence");
}

// The purpose of an observe step is read from the step's buffered payload, so
// a position names its variant; it ignores keys beside its tag.
TEST(WorkflowJsonTest, ObservePurposeForms) {
  // Puts the given purpose into an otherwise valid observe step, so whatever a row reports comes
  // from the purpose. The argument is raw JSON and may be an object, an array or a bare text.
  const auto observe = [](const std::string& purpose) {
    return R"({"kind":"observe","source":{"web_query":"погода"},"data_kind":{"kind":"visibleText"},"purpose":)" +
           purpose + "}";
  };
  const auto step = &read_step;
  // Rows whose expected text starts with "= " are accepted readings, not refusals. Positions count
  // from 0: 1 is draftReply and 2 is past the end. The further key is read over and is gone from
  // the written text. In the array form the tag is not counted, so one element after it gives
  // length 1 where none is allowed.
  expect_refusals({
      {"purpose by position", step, observe(R"({"kind":1})"),
       "= " + observe(R"({"kind":"draftReply"})")},
      {"purpose position past the end", step, observe(R"({"kind":2})"),
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"purpose with a further key", step, observe(R"({"kind":"readSummary","extra":true})"),
       "= " + observe(R"({"kind":"readSummary"})")},
      {"purpose as a bare text", step, observe(R"("readSummary")"),
       "invalid type: string \"readSummary\", expected internally tagged enum Purpose"},
      {"purpose in array form with an element", step, observe(R"(["readSummary",1])"),
       "invalid length 1, expected 0 elements in sequence"},
      {"until that is no date", step, R"({"kind":"waitTime","until":"tomorrow"})",
       "input contains invalid characters"},
      {"wait for user in capitals", step, R"({"kind":"WaitUser","ask":"x"})",
       "unknown variant `WaitUser`, expected one of `operation`, `observe`, `waitUser`, "
       "`waitTime`"},
  });
}

TEST(WorkflowJsonTest, DerivedIntentKeepsEveryOtherMember) {
  // The run identifier goes into the derived identifier, so changing it would also change step3.
  const Uuid run = uuid("cccccccc-cccc-4ccc-8ccc-cccccccccccc");
  // The identifier of step 3 of that run, computed independently.
  const std::string step3 = "c6f10600-a1f4-5154-bce6-0f53f6dbb34a";
  // The identifier sits inside the payload for the day task and at the top level for the other
  // two. Each row also carries another UUID (projectId, workId and the reference id, or
  // verification) that the derivation must leave alone. The doubled backslashes in the repo path
  // are JSON escapes, since the raw string passes them through unchanged.
  const struct {
    const char* name;
    std::string template_id;
    std::string text;  // {ID} marks the intent identifier
  } cases[] = {
      {"day task with every member", "01234567-89ab-cdef-0123-456789abcdef",
       R"({"kind":"dayTaskCreate","payload":{"intentId":"{ID}","title":"Buy milk","dueAt":"2025-03-01T18:00:00Z","recurrence":"daily","projectId":"7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12"}})"},
      {"work change with its work identifier", "11111111-2222-4333-8444-555555555555",
       R"({"kind":"workChange","intentId":"{ID}","workId":"99999999-0000-4000-8000-000000000000","expectedRevision":7,"change":{"kind":"link","reference":{"kind":"record","id":"66666666-0000-4000-8000-000000000000"}}})"},
      {"agent accept with candidate and verification", "11111111-2222-4333-8444-555555555555",
       R"({"kind":"codeAgentAccept","intentId":"{ID}","repo":"C:\\src\\kova","name":"fix-login","candidate":{"base":"x","tree":"y","head":"z","targetHead":"w","targetRef":"refs/tags/t"},"verification":"44444444-5555-4666-8777-888888888888"})"},
  };
  for (const auto& c : cases) {
    // The same pattern serves twice, here with the template's identifier and below with the
    // derived one, so the two texts can differ in nothing else.
    const std::string template_text = fill(c.text, {{"{ID}", c.template_id}});
    const auto template_intent = json::from_text<Intent>(template_text);
    ASSERT_TRUE(template_intent) << c.name << ": " << template_intent.error().text();
    // Makes sure first that the table text is exactly what the writer produces. Without this, a
    // mismatch after the derivation could come from the spelling of the table and not from the
    // derivation.
    ASSERT_EQ(json::to_json(*template_intent), template_text) << c.name;
    const Intent step = derive_step_intent(*template_intent, run, 3);
    // Comparing the whole text catches a member that was dropped, changed or reordered, which a
    // look at the identifier alone would miss.
    EXPECT_EQ(json::to_json(step), fill(c.text, {{"{ID}", step3}})) << c.name;
    EXPECT_EQ(step.domain(), template_intent->domain()) << c.name;
    EXPECT_EQ(step.domain(), template_intent->domain()) << c.name;
    // Deriving again from the same template, run and ordinal must give an equal intent, with
    // nothing random or time-based in it.
    EXPECT_EQ(derive_step_intent(*template_intent, run, 3), step) << c.name;
  }
}

}  // namespace
}  // namespace kova::contracts::workflow
