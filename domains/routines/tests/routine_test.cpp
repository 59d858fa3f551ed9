// The routine rules, the JSON forms with their errors, the editor's draft
// and the copy of steps and runs.
#include "kova/routines/routine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "kova/routines/copy.h"
#include "kova/routines/editor.h"

namespace kova::routines {
namespace routine_test {

using presentation::editor::Draft;
using presentation::editor::DraftInvalid;
using presentation::editor::StepKind;

// Repeats the whole piece, not a single byte, so a Cyrillic letter of two UTF-8 bytes stays intact
// and n counts letters.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// These three helpers build steps without checking them, which lets the tests hand the rules
// values they must refuse, such as volume(101).
RoutineStep app(std::string name) {
  return {RoutineStep::App{std::move(name)}};
}
RoutineStep link(std::string text) {
  return {RoutineStep::Link{std::move(text)}};
}
RoutineStep volume(std::uint8_t percent) {
  return {RoutineStep::Volume{percent}};
}

// A routine is valid when its name, its number of steps and each step pass. Every refused case
// breaks one of these and keeps the rest valid, so a failure points at a single rule.
TEST(RoutineRulesTest, ARoutineIsValidByItsNameAndSteps) {
  const std::vector<RoutineStep> one{app("Telegram")};
  struct Case {
    std::string name;
    std::vector<RoutineStep> steps;
    bool valid;
  };
  // The name limit counts characters, not bytes: 60 Cyrillic letters take 120 bytes and still
  // pass, and 61 fail. A trailing space is refused, not trimmed. Sixteen steps pass and seventeen
  // don't, though each of the seventeen is valid by itself.
  const std::vector<Case> cases{
      {repeat("я", 60), one, true},
      {repeat("я", 61), one, false},
      {"Утро ", one, false},
      {"", one, false},
      {"Утро", {}, false},
      {"Утро", std::vector<RoutineStep>(16, volume(100)), true},
      {"Утро", std::vector<RoutineStep>(17, volume(1)), false},
      {"Утро", {volume(101)}, false},
      {"Утро", {link("ftp://example.org")}, false},
      {"Утро", {app("a/b")}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid(c.name, c.steps), c.valid) << c.name;
}

// An accepted link comes back exactly as typed: an upper-case scheme is recognized, yet neither it
// nor the host is lowered.
TEST(RoutineRulesTest, LinksAreCheckedAndKeptAsTyped) {
  struct Case {
    std::string text;
    std::expected<std::string, LinkError> result;
  };
  const std::vector<Case> cases{
      {"https://example.org", "https://example.org"},
      {"HTTPS://EXAMPLE.ORG/Path", "HTTPS://EXAMPLE.ORG/Path"},
      {"http://x", "http://x"},
      {"ftp://example.org", std::unexpected(LinkError::SchemeNotAllowed)},
      {"https://", std::unexpected(LinkError::Invalid)},
      {"https:///path", std::unexpected(LinkError::Invalid)},
      {" https://example.org", std::unexpected(LinkError::Invalid)},
      {"https://exa mple.org", std::unexpected(LinkError::Invalid)},
      {"https://example.org/\"q\"", std::unexpected(LinkError::Invalid)},
      {"   ", std::unexpected(LinkError::Empty)},
      {"https://" + repeat("a", 2040), "https://" + repeat("a", 2040)},
      {"https://" + repeat("a", 2041), std::unexpected(LinkError::TooLong)},
  };
  for (const Case& c : cases) EXPECT_EQ(link_rule(c.text), c.result) << c.text;
}

// Names follow the same pattern as links: returned as typed, never trimmed, and Empty when only
// spaces are given.
TEST(RoutineRulesTest, ApplicationNamesAreCheckedAsTyped) {
  struct Case {
    std::string text;
    std::expected<std::string, ApplicationError> result;
  };
  // Here too letters are counted, not bytes: 128 Cyrillic letters, 256 bytes, pass and 129 don't.
  // An inner space is fine, while a slash, a bar, a tab or a leading space is Invalid.
  const std::vector<Case> cases{
      {"Telegram", "Telegram"},
      {"Яндекс Музыка", "Яндекс Музыка"},
      {"a/b", std::unexpected(ApplicationError::Invalid)},
      {"a|b", std::unexpected(ApplicationError::Invalid)},
      {"a\tb", std::unexpected(ApplicationError::Invalid)},
      {" Telegram", std::unexpected(ApplicationError::Invalid)},
      {repeat("ж", 128), repeat("ж", 128)},
      {repeat("ж", 129), std::unexpected(ApplicationError::TooLong)},
      {"", std::unexpected(ApplicationError::Empty)},
      {"  ", std::unexpected(ApplicationError::Empty)},
  };
  for (const Case& c : cases) EXPECT_EQ(application_rule(c.text), c.result) << c.text;
}

// The written text is compared character by character, so field order and the absence of spaces
// are part of the form. Reading is more lenient, as the cases after it show.
TEST(RoutineJsonTest, FormsAreWrittenCompactlyAndReadBack) {
  const Definition definition{1, {app("Telegram"), link("https://ya.ru"), volume(40)}};
  const std::string text = definition_json(definition);
  EXPECT_EQ(text, R"({"version":1,"steps":[{"kind":"app","application":"Telegram"},)"
                  R"({"kind":"link","link":"https://ya.ru"},{"kind":"volume","percent":40}]})");
  EXPECT_EQ(definition_from_text(text), definition);
  // The reader also takes arrays, with values by position instead of by key: version 1, then one
  // step made of its kind and its percent.
  EXPECT_EQ(definition_from_text(R"([1,[["volume",7]]])"), (Definition{1, {volume(7)}}));
  // The kind may come after the field it governs, so the reader can't rely on seeing it first.
  EXPECT_EQ(step_from_text(R"({"percent":5,"kind":"volume"})"), volume(5));

  const SavedRoutine saved{"0e0c7c1a-6a33-4d7e-9b7a-1d2b3c4d5e6f",
                           "Утро",
                           {app("Telegram")},
                           *contracts::Timestamp::from_parts(1'772'355'600, 0),
                           3};
  EXPECT_EQ(saved_routine_from_text(saved_routine_json(saved)), saved);
  EXPECT_EQ(legacy_routines_from_text(R"({"routines":[]})"), LegacyRoutines{});
}

// Each text breaks the form in one way: a missing field, an unknown one, a repeated one, text
// after the end, a percent one above what eight bits hold, a field of another kind, and an unknown
// kind.
TEST(RoutineJsonTest, ReadersRefuseWhatTheFormsDoNotHold) {
  const std::vector<std::string> refused{
      R"({"version":1})",
      R"({"version":1,"steps":[],"extra":0})",
      R"({"version":1,"version":1,"steps":[]})",
      R"({"version":1,"steps":[]} x)",
      R"({"version":1,"steps":[{"kind":"volume","percent":256}]})",
      R"({"version":1,"steps":[{"kind":"app","application":"A","link":"B"}]})",
      R"({"version":1,"steps":[{"kind":"shell","command":"rm"}]})",
  };
  for (const std::string& text : refused) EXPECT_FALSE(definition_from_text(text)) << text;
  const auto unknown = step_from_text(R"({"kind":"shell"})");
  ASSERT_FALSE(unknown);
  // Only a part of the message is matched: it must list the kinds that are accepted, and the rest
  // of the wording may change.
  EXPECT_NE(unknown.error().find("`app`, `link`, `volume`"), std::string::npos) << unknown.error();
  const auto extra = saved_routine_from_text(
      R"({"id":"x","name":"n","steps":[],"createdAt":"2026-03-01 09:00:00Z","revision":1,"x":1})");
  ASSERT_FALSE(extra);
  EXPECT_NE(extra.error().find("unknown field `x`"), std::string::npos) << extra.error();
}

// Shows that a draft keeps whatever was typed and judges it only in to_steps. A plus sign, leading
// zeros and outer spaces are accepted, so "007" gives 7; "101", "-1", "5%" and an empty text make
// the draft invalid.
TEST(RoutineDraftTest, VolumeTextsMakeStepsOrMarkTheDraftInvalid) {
  struct Case {
    std::string text;
    std::optional<std::uint8_t> percent;
  };
  for (const Case& c : std::vector<Case>{{"100", 100},
                                         {"+7", 7},
                                         {"007", 7},
                                         {" 5 ", 5},
                                         {"101", std::nullopt},
                                         {"-1", std::nullopt},
                                         {"5%", std::nullopt},
                                         {"", std::nullopt}}) {
    Draft draft = Draft{}.with_step(StepKind::Volume);
    // The fill succeeds for the bad texts as well; its result says that the field was found, not
    // that the text is a valid volume.
    ASSERT_TRUE(draft.fill("routine.step.0.0", c.text));
    const auto steps = draft.to_steps();
    if (c.percent) {
      EXPECT_EQ(steps, std::vector<RoutineStep>{volume(*c.percent)}) << c.text;
    } else {
      EXPECT_EQ(steps, std::unexpected(DraftInvalid{})) << c.text;
    }
  }
}

// A field id ends with the generation of the draft it belongs to. This draft has generation 7, so
// an edit that arrives for 6 must change nothing.
TEST(RoutineDraftTest, FieldsOfAnotherGenerationAreDropped) {
  const SavedRoutine saved{"id", "Утро", {app("Telegram"), volume(40)}, {}, 2};
  Draft draft = Draft::edit(saved, 7);
  EXPECT_EQ(draft.steps[1].text, "40");
  const Draft before = draft;
  EXPECT_FALSE(draft.fill("routine.name.6", "Вечер"));
  // The generation matches this time, but the draft has steps 0 and 1 only, so there is no step 2
  // to fill.
  EXPECT_FALSE(draft.fill("routine.step.2.7", "x"));
  EXPECT_EQ(draft, before);
  EXPECT_TRUE(draft.fill("routine.name.7", "Вечер"));
  EXPECT_EQ(draft.name, "Вечер");
  // Removing a step returns a new draft and leaves this one alone, which is why the next line can
  // start from the same two steps. The saved routine under editing stays whole, with its old name
  // and both steps.
  EXPECT_EQ(draft.without_last_step().steps.size(), 1U);
  EXPECT_EQ(draft.without_last_step().editing, saved);
}

TEST(RoutineCopyTest, StepsRunsAndTheirTimes) {
  EXPECT_EQ(copy::steps_text(std::vector<RoutineStep>{app("Telegram"), volume(40)}),
            "Открыть Telegram\nГромкость 40%");
  EXPECT_EQ(copy::step_label(link("https://ya.ru")), "Передать браузеру https://ya.ru");

  namespace wf = contracts::workflow;
  // Completed and skipped steps both show as done, and the waiting step is the current one. A
  // pending step after it shows as Waiting, a mark that is not the same thing as the Waiting step
  // state.
  const std::vector<copy::RunStep> run{{"a", wf::WorkflowStepState::Completed},
                                       {"b", wf::WorkflowStepState::Skipped},
                                       {"c", wf::WorkflowStepState::Waiting},
                                       {"d", wf::WorkflowStepState::Pending}};
  EXPECT_EQ(copy::run_progress(run),
            (std::vector<copy::StepProgress>{{"a", copy::ProgressMark::Done},
                                             {"b", copy::ProgressMark::Done},
                                             {"c", copy::ProgressMark::Current},
                                             {"d", copy::ProgressMark::Waiting}}));
  // A run that stopped at a failed step: that step failed, none is under way.
  const std::vector<copy::RunStep> failed{{"a", wf::WorkflowStepState::Completed},
                                          {"b", wf::WorkflowStepState::Failed},
                                          {"c", wf::WorkflowStepState::Pending}};
  EXPECT_EQ(copy::run_progress(failed),
            (std::vector<copy::StepProgress>{{"a", copy::ProgressMark::Done},
                                             {"b", copy::ProgressMark::Failed},
                                             {"c", copy::ProgressMark::Waiting}}));

  // The value is copied before setenv, since changing the variable may invalidate the pointer that
  // getenv returned. From then on old serves only to tell whether TZ was set at all.
  const char* old = std::getenv("TZ");
  const std::string saved_tz = old ? old : "";
  setenv("TZ", "Europe/Moscow", 1);
  // The C library takes up the new TZ here; without this call a zone read earlier could still be
  // in use.
  tzset();
  // 2026-03-01T21:30:00Z is 00:30 on the 2nd in Moscow.
  EXPECT_EQ(copy::run_date(*contracts::Timestamp::from_parts(1'772'400'600, 0)), "02.03 00:30");
  // TZ is put back as it was, and unset if it was unset, because the environment is shared by the
  // tests that run later in this process. The checks above are EXPECT, so a failed one still gets
  // here.
  if (old) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace routine_test
}  // namespace kova::routines
