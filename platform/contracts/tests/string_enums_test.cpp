// The string enumerations of the contracts as JSON: every name written and
// read back on every input path, the names in declaration order (as the
// unknown-variant refusal lists them), and the one-key object form with its
// refusals, over one table of all enumerations.
#include <gtest/gtest.h>

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_paths.h"
#include "kova/contracts/json/calendar.h"
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/code.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/contracts/json/content.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/contracts/json/machine.h"
#include "kova/contracts/json/operation_error.h"
#include "kova/contracts/json/projects.h"
#include "kova/contracts/json/social.h"
#include "kova/contracts/json/work.h"

namespace kova::contracts {
namespace string_enums_test {

using json_test::kPaths;
using json_test::Path;

// The outcome of a read of E: "= <enumerator index>" or the error's message
// (without the text position).
template <class E>
std::string enum_outcome(const json_test::PathInput& input, bool) {
  // Success and failure both become one string, so a test compares a single value whichever way
  // the read went. The index prefix "= " keeps a success from looking like an error message. The
  // unnamed bool is not used here; it is part of the callback shape that read_on is given.
  const std::expected<E, json::Error> read = json_test::read_input<E>(input);
  if (!read) return read.error().message();
  return "= " + std::to_string(static_cast<std::size_t>(*read));
}

// Reads E from `text` along `path`.
template <class E>
std::string read_enum(Path path, std::string_view text) {
  // The path selects how the text reaches the reader, and the callback turns the result into its
  // outcome string. The false fills the bool that enum_outcome ignores.
  return json_test::read_on(path, text, false, &enum_outcome<E>);
}

// Takes a number instead of E so that the signature is the same for each enumeration and its
// address fits in EnumRow. The index must be that of a declared enumerator, since the cast does
// not check it.
template <class E>
std::string write_enum(std::size_t index) {
  return json::to_json(static_cast<E>(index));
}

using Reader = std::string (*)(Path, std::string_view);

// One enumeration, type-erased: its enumerators with their names in
// declaration order, and its writer and reader.
struct EnumRow {
  // Also becomes the last part of the test name, so it has to be unique in the table and made of
  // letters, digits or underscores. It is a label and need not equal the C++ name: s::Metric is
  // listed as MetricKind.
  std::string_view type;
  // The names are views, so they must point at storage that outlives the row; the table passes
  // string literals. The order matters as well, because it is the order in which a refusal lists
  // the names.
  std::vector<std::pair<std::size_t, std::string_view>> values;
  // Plain function pointers to template instances hide E, so rows for different enumerations share
  // one type and can feed a single parameterised test.
  std::string (*write)(std::size_t);
  Reader read;
  // A buffered unsigned integer names the enumerator at that position.
  bool positions_when_buffered = false;
  // JSON text refuses a number as a value of the wrong type, not as none.
  bool numbers_typed_in_text = false;

  // Returns a marked copy and leaves the row itself alone, so it can be chained onto the temporary
  // that row or indexed_row returns inside the table.
  [[nodiscard]] EnumRow with_positions_when_buffered() const {
    EnumRow marked = *this;
    marked.positions_when_buffered = true;
    return marked;
  }
  [[nodiscard]] EnumRow with_numbers_typed_in_text() const {
    EnumRow marked = *this;
    marked.numbers_typed_in_text = true;
    return marked;
  }
};

// Each name is paired with its enumerator, so a row states the mapping itself and not just the
// order. E has to be given explicitly, as it cannot be deduced from the nested braces. For
// TaskState the stored pairs are (0, "open") and (1, "completed").
template <class E>
EnumRow row(std::string_view type, std::initializer_list<std::pair<E, std::string_view>> values) {
  EnumRow result{type, {}, &write_enum<E>, &read_enum<E>};
  for (const auto& [value, name] : values) {
    result.values.emplace_back(static_cast<std::size_t>(value), name);
  }
  return result;
}

// For the long enumerations: the names of enumerators 0, 1, 2, ...
template <class E>
EnumRow indexed_row(std::string_view type, std::initializer_list<std::string_view> names) {
  // The position is taken from the list alone, so the comparison of index and position in the test
  // cannot fail for these rows. What proves the order is the write check: enumerator i must be
  // written as the name in place i, so a swapped pair of names is caught there.
  EnumRow result{type, {}, &write_enum<E>, &read_enum<E>};
  // The size is read before the element is added, so the first name gets 0, the second 1, and so
  // on.
  for (const std::string_view name : names) result.values.emplace_back(result.values.size(), name);
  return result;
}

// The single table behind the parameterised test. A new enumerator needs its name here at the
// position where it is declared; otherwise the unknown-variant text that the test builds no longer
// matches the one the reader gives, because that text lists the names in order.
std::vector<EnumRow> all_enums() {
  namespace cal = calendar;
  namespace cm = communications_meetings;
  namespace m = machine;
  namespace s = social;
  using cal::EventAvailability;
  using cal::EventSpan;
  using cal::RecurrenceFrequency;
  using cm::CommunicationChannel;
  using cm::MeetingConsentDecision;
  using cm::MeetingConsentScope;
  using coding::AgentProvider;
  using day::TaskRecurrence;
  using day::TaskState;
  using image::ImageSize;
  using knowledge_memory::MemorySource;
  using m::ElementAction;
  using m::MediaAction;
  using m::SessionAction;
  using projects::ProjectRecordKind;
  using projects::ProjectRecordState;
  using video::VideoDuration;
  using video::VideoResolution;
  using work::WorkState;
  // The rows cover the three wordings of a refusal: one name (MemorySource), two names
  // (SessionAction and others) and longer lists. Names are spelled exactly as in JSON, so styles
  // differ between rows, as in audio_capture, S4 and agent.run.draft.create. TaskState and
  // OperationErrorCode each carry a mark because they treat bare numbers differently from the
  // rest.
  return {
      row<ElementAction>("ElementAction", {{ElementAction::Invoke, "invoke"},
                                           {ElementAction::Toggle, "toggle"},
                                           {ElementAction::Select, "select"},
                                           {ElementAction::Expand, "expand"},
                                           {ElementAction::Collapse, "collapse"}}),
      row<RecurrenceFrequency>("RecurrenceFrequency", {{RecurrenceFrequency::Daily, "daily"},
                                                       {RecurrenceFrequency::Weekly, "weekly"},
                                                       {RecurrenceFrequency::Monthly, "monthly"},
                                                       {RecurrenceFrequency::Yearly, "yearly"}}),
      row<MemorySource>("MemorySource", {{MemorySource::ExplicitUser, "explicitUser"}}),
      row<WorkState>("WorkState", {{WorkState::Active, "active"},
                                   {WorkState::Paused, "paused"},
                                   {WorkState::NeedsReview, "needsReview"},
                                   {WorkState::Completed, "completed"}}),
      row<MeetingConsentDecision>("MeetingConsentDecision",
                                  {{MeetingConsentDecision::Granted, "granted"},
                                   {MeetingConsentDecision::Declined, "declined"},
                                   {MeetingConsentDecision::Revoked, "revoked"}}),
      row<EventAvailability>("EventAvailability", {{EventAvailability::Busy, "busy"},
                                                   {EventAvailability::Free, "free"}}),
      row<MeetingConsentScope>("MeetingConsentScope",
                               {{MeetingConsentScope::AudioCapture, "audio_capture"},
                                {MeetingConsentScope::Transcription, "transcription"},
                                {MeetingConsentScope::AutomatedNotes, "automated_notes"}}),
      row<AgentProvider>("AgentProvider", {{AgentProvider::Codex, "codex"},
                                           {AgentProvider::ClaudeCode, "claudeCode"},
                                           {AgentProvider::OpenCode, "openCode"},
                                           {AgentProvider::KovaRuvov, "kovaRuvov"}}),
      row<SessionAction>("SessionAction",
                         {{SessionAction::Lock, "lock"}, {SessionAction::Sleep, "sleep"}}),
      row<s::Metric>("MetricKind",
                     {{s::Metric::Views, "views"},
                      {s::Metric::Likes, "likes"},
                      {s::Metric::Comments, "comments"},
                      {s::Metric::Shares, "shares"},
                      {s::Metric::Subscribers, "subscribers"},
                      {s::Metric::Impressions, "impressions"},
                      {s::Metric::ClickThroughRateBasisPoints, "clickThroughRateBasisPoints"},
                      {s::Metric::WatchTimeSeconds, "watchTimeSeconds"}}),
      row<TaskRecurrence>("TaskRecurrence",
                          {{TaskRecurrence::Daily, "daily"}, {TaskRecurrence::Weekly, "weekly"}}),
      row<VideoDuration>("VideoDuration", {{VideoDuration::S4, "S4"},
                                           {VideoDuration::S5, "S5"},
                                           {VideoDuration::S6, "S6"},
                                           {VideoDuration::S8, "S8"},
                                           {VideoDuration::S10, "S10"}}),
      row<s::Platform>("Platform", {{s::Platform::YouTube, "youTube"},
                                    {s::Platform::Telegram, "telegram"},
                                    {s::Platform::Vk, "vk"},
                                    {s::Platform::Instagram, "instagram"},
                                    {s::Platform::TikTok, "tikTok"}}),
      row<CommunicationChannel>("CommunicationChannel", {{CommunicationChannel::Email, "email"},
                                                         {CommunicationChannel::Sms, "sms"},
                                                         {CommunicationChannel::Chat, "chat"}}),
      row<s::ReadingMethod>("ReadingMethod", {{s::ReadingMethod::Api, "api"},
                                              {s::ReadingMethod::Imported, "imported"},
                                              {s::ReadingMethod::Screen, "screen"}}),
      row<s::Visibility>("Visibility", {{s::Visibility::Public, "public"},
                                        {s::Visibility::Unlisted, "unlisted"},
                                        {s::Visibility::Private, "private"}}),
      row<TaskState>("TaskState", {{TaskState::Open, "open"}, {TaskState::Completed, "completed"}})
          .with_numbers_typed_in_text(),
      row<EventSpan>("EventSpan", {{EventSpan::ThisEvent, "thisEvent"},
                                   {EventSpan::FutureEvents, "futureEvents"}}),
      row<VideoResolution>("VideoResolution", {{VideoResolution::P480, "P480"},
                                               {VideoResolution::P720, "P720"},
                                               {VideoResolution::P1080, "P1080"}}),
      row<s::MetricScope>("MetricScope", {{s::MetricScope::Cumulative, "cumulative"},
                                          {s::MetricScope::Interval, "interval"}}),
      row<ProjectRecordKind>("ProjectRecordKind", {{ProjectRecordKind::Milestone, "milestone"},
                                                   {ProjectRecordKind::Risk, "risk"},
                                                   {ProjectRecordKind::Decision, "decision"},
                                                   {ProjectRecordKind::Stakeholder, "stakeholder"},
                                                   {ProjectRecordKind::Workstream, "workstream"},
                                                   {ProjectRecordKind::Dependency, "dependency"}}),
      row<MediaAction>("MediaAction", {{MediaAction::PlayPause, "playPause"},
                                       {MediaAction::Stop, "stop"},
                                       {MediaAction::Next, "next"},
                                       {MediaAction::Previous, "previous"}}),
      row<ImageSize>("ImageSize", {{ImageSize::K1, "K1"},
                                   {ImageSize::K2, "K2"},
                                   {ImageSize::K3, "K3"},
                                   {ImageSize::K4, "K4"}}),
      row<ProjectRecordState>("ProjectRecordState", {{ProjectRecordState::Open, "open"},
                                                     {ProjectRecordState::Resolved, "resolved"}}),
      row<RiskClass>("RiskClass", {{RiskClass::ReadOnly, "readOnly"},
                                   {RiskClass::LocalReversible, "localReversible"},
                                   {RiskClass::LocalIrreversible, "localIrreversible"},
                                   {RiskClass::ExternalReversible, "externalReversible"},
                                   {RiskClass::ExternalIrreversible, "externalIrreversible"}}),
      row<ConfirmationRequirement>("ConfirmationRequirement",
                                   {{ConfirmationRequirement::NotRequired, "notRequired"},
                                    {ConfirmationRequirement::Required, "required"}}),
      indexed_row<OperationErrorCode>("OperationErrorCode", {"invalidIntent",
                                                             "taskTitleEmpty",
                                                             "taskTitleNotCanonical",
                                                             "taskTitleTooLong",
                                                             "planInvariantViolation",
                                                             "policyDenied",
                                                             "confirmationCancelled",
                                                             "confirmationExpired",
                                                             "confirmationStale",
                                                             "invalidStateTransition",
                                                             "idempotencyCollision",
                                                             "entityAlreadyExists",
                                                             "entityNotFound",
                                                             "versionConflict",
                                                             "versionExhausted",
                                                             "effectMismatch",
                                                             "evidenceMismatch",
                                                             "duplicateTask",
                                                             "dayMismatch",
                                                             "projectionRevisionExhausted",
                                                             "storageUnavailable",
                                                             "executionFailed",
                                                             "scheduleWindowExpired"})
          .with_positions_when_buffered(),
      indexed_row<Capability>("Capability", {"agent.run.draft.create",
                                             "automation.app.open",
                                             "automation.app.quit",
                                             "automation.element.act",
                                             "automation.file.open",
                                             "automation.file.organize",
                                             "automation.media.control",
                                             "automation.screen.capture",
                                             "automation.session.control",
                                             "automation.setting.set",
                                             "automation.text.insert",
                                             "automation.volume.set",
                                             "automation.window.focus",
                                             "calendar.event.remove",
                                             "calendar.event.save",
                                             "code.agent.accept",
                                             "code.agent.run",
                                             "code.agent.verify",
                                             "code.terminal.close",
                                             "code.terminal.open",
                                             "code.worktree.create",
                                             "code.worktree.remove",
                                             "communication.draft.create",
                                             "communication.draft.import",
                                             "content.prepare",
                                             "day.task.create",
                                             "day.task.delete",
                                             "day.task.due.fire",
                                             "day.task.due.set",
                                             "day.task.edit",
                                             "day.task.state.set",
                                             "image.generate",
                                             "knowledge.note.create",
                                             "knowledge.note.delete",
                                             "knowledge.note.update",
                                             "meeting.consent.attest",
                                             "meeting.session.prepare",
                                             "memory.episode.delete",
                                             "memory.episode.import",
                                             "memory.episode.remember",
                                             "memory.episode.update",
                                             "person.record.create",
                                             "person.record.import",
                                             "phone.call.place",
                                             "phone.store.write",
                                             "project.archive",
                                             "project.create",
                                             "project.export",
                                             "project.record.create",
                                             "project.record.resolve",
                                             "project.rename",
                                             "project.restore",
                                             "project.select",
                                             "routine.draft.create",
                                             "skill.draft.create",
                                             "social.comment.moderate",
                                             "social.comment.reply",
                                             "social.post.publish",
                                             "social.post.update",
                                             "video.generate",
                                             "web.bridge.connect",
                                             "web.link.open",
                                             "web.page.act",
                                             "web.page.read",
                                             "work.change"}),
  };
}

// Adds quotes but escapes nothing, so the text must not hold a quote, a backslash or a control
// character. The names and their altered forms meet this.
std::string json_string(std::string_view text) {
  return '"' + std::string(text) + '"';
}

// The key is quoted but the value is inserted as raw JSON, so a caller can pass null, {} or a
// number: the key lock with null gives {"lock":null}.
std::string one_key(std::string_view key, std::string_view value) {
  return "{" + json_string(key) + ":" + std::string(value) + "}";
}

// The unknown-variant refusal of `text` for an enumeration with these names.
std::string unknown(std::string_view text, const EnumRow& row) {
  // The wording depends on how many names there are. One name stands alone, two are joined with
  // "or", and three or more follow "one of" with commas and no "or" before the last. An empty row
  // would leave the list blank, which the test rules out first.
  std::string list;
  const auto& values = row.values;
  if (values.size() == 1) {
    list = "`" + std::string(values[0].second) + "`";
  } else if (values.size() == 2) {
    list = "`" + std::string(values[0].second) + "` or `" + std::string(values[1].second) + "`";
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The separator goes before each name except the first, so none trails at the end: S4, S5
      // and S6 come out as `S4`, `S5`, `S6`.
      if (i > 0) list += ", ";
      list += "`" + std::string(values[i].second) + "`";
    }
  }
  return "unknown variant `" + std::string(text) + "`, expected " + list;
}

// Must produce the same format as the success branch of enum_outcome; changing one without the
// other would fail the accepted reads.
std::string at(std::size_t index) {
  return "= " + std::to_string(index);
}

// The name with the letter case of its first character turned.
std::string case_turned(std::string_view name) {
  // Works on a copy, and the reference below writes into that copy. The name must not be empty and
  // must start with an ASCII letter, since anything outside a to z is treated as upper case: lock
  // becomes Lock and S4 becomes s4. No enumeration here has two names that differ only in that
  // letter, so the turned name is always an unknown one.
  std::string turned(name);
  char& first = turned.front();
  first = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A')
                                         : static_cast<char>(first - 'A' + 'a');
  return turned;
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// EnumRow. With it, a parameter is shown by its type label in test listings and failures.
void PrintTo(const EnumRow& row, std::ostream* out) {
  *out << row.type;
}

class StringEnumTest : public testing::TestWithParam<EnumRow> {};

// Runs once per row. The first loop takes each name through writing, both accepted forms and the
// near misses; the part after it covers refusals that do not depend on a particular name.
TEST_P(StringEnumTest, NamesFormsAndRefusals) {
  const EnumRow& e = GetParam();
  // Must come first and must stop the test: front() on an empty list further down would be
  // undefined.
  ASSERT_FALSE(e.values.empty());
  constexpr std::string_view kUnitExpected = "invalid type: map, expected unit";
  // This wording is used by the paths other than Text, where an object with no key or with two
  // keys has already been read as a map.
  constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    const auto [index, name] = e.values[i];
    SCOPED_TRACE(std::string(name));
    // The enumerators are declared in the order of their names.
    EXPECT_EQ(index, i);
    // The written form is always the bare string. The one-key object is accepted on reading but is
    // never what the writer gives.
    EXPECT_EQ(e.write(index), json_string(name));
    for (const Path path : kPaths) {
      SCOPED_TRACE(std::string(json_test::path_name(path)));
      // The bare name and the object with null beside the name are equivalent on each path and
      // give the same enumerator.
      EXPECT_EQ(e.read(path, json_string(name)), at(index));
      EXPECT_EQ(e.read(path, one_key(name, "null")), at(index));
      // An empty object beside the name counts as a unit on the buffered path alone; elsewhere it
      // is refused for being a map. A number there is refused on each path, as the next check
      // shows.
      EXPECT_EQ(e.read(path, one_key(name, "{}")),
                path == Path::Buffered ? at(index) : std::string(kUnitExpected));
      EXPECT_EQ(e.read(path, one_key(name, "1")), "invalid type: integer `1`, expected unit");
      // Byte for byte: no other letter case, no trimming.
      EXPECT_EQ(e.read(path, json_string(case_turned(name))), unknown(case_turned(name), e));
      // One trailing space is enough to make the name unknown, and the refusal has to repeat the
      // text with that space still in it.
      const std::string padded = std::string(name) + " ";
      EXPECT_EQ(e.read(path, json_string(padded)), unknown(padded, e));
    }
  }
  // Any valid name would do for the checks below; the first one exists in each row, even where
  // there is a single enumerator.
  const std::string_view first = e.values.front().second;
  for (const Path path : kPaths) {
    SCOPED_TRACE(std::string(json_test::path_name(path)));
    // An empty string is still a string, so it is refused as an unknown name with nothing between
    // the backquotes and not as a missing value.
    EXPECT_EQ(e.read(path, R"("")"), unknown("", e));
    EXPECT_EQ(e.read(path, R"("bogus")"), unknown("bogus", e));
    // The name is examined before the value beside it.
    EXPECT_EQ(e.read(path, R"({"bogus":true})"), unknown("bogus", e));
    // The valid key comes first with a valid value, for example {"lock":null,"bogus":null}, so the
    // read gets through a complete one-key form before the second key makes it wrong.
    const std::string two_keys = "{" + json_string(first) + R"(:null,"bogus":null})";
    constexpr std::string_view kNumberRefused = "invalid type: integer `1`, expected string or map";
    // JSON text reports a wrong shape with the general "expected value", while the other paths
    // name the type they found. The expectations therefore split here instead of sharing one
    // string.
    if (path == Path::Text) {
      EXPECT_EQ(e.read(path, "{}"), "expected value");
      EXPECT_EQ(e.read(path, two_keys), "expected value");
      // A row marked numbers_typed_in_text gets the typed message on this path as well. Both arms
      // are string views so that the conditional has one type.
      EXPECT_EQ(e.read(path, "1"),
                e.numbers_typed_in_text ? kNumberRefused : std::string_view("expected value"));
    } else {
      EXPECT_EQ(e.read(path, "{}"), kSingleKey);
      EXPECT_EQ(e.read(path, two_keys), kSingleKey);
      // Both conditions are needed: even a marked enumeration refuses a bare number on the paths
      // that are not buffered. For OperationErrorCode the buffered 1 is read as taskTitleEmpty.
      const bool position = path == Path::Buffered && e.positions_when_buffered;
      EXPECT_EQ(e.read(path, "1"), position ? at(1) : std::string(kNumberRefused));
    }
  }
  // Past the last position, a buffered number names none.
  if (e.positions_when_buffered) {
    // The count is the first position that is out of range. With 23 names the input is 23 and the
    // refusal reads 0 <= i < 23, so the bound in the message has to follow the length of the list.
    const std::string count = std::to_string(e.values.size());
    EXPECT_EQ(e.read(Path::Buffered, count),
              "invalid value: integer `" + count + "`, expected variant index 0 <= i < " + count);
  }
}

// Each row becomes a test of its own, so a failure in one enumeration does not stop the others and
// a single one can be selected by name.
INSTANTIATE_TEST_SUITE_P(AllEnums, StringEnumTest, testing::ValuesIn(all_enums()),
                         [](const testing::TestParamInfo<EnumRow>& param) {
                           // GoogleTest requires these names to be unique and limited to letters,
                           // digits and underscores. The outer param is the info object and the
                           // inner one is the row. The label is copied because the generator has
                           // to return a string.
                           return std::string(param.param.type);
                         });

// Texts that belong to one enumeration only, and the refusals whose exact
// wording callers see.
TEST(StringEnumEdgeTest, ExactRefusals) {
  // There is one outcome per input, so a row belongs here only if each path gives the same result.
  // Inputs on which the paths differ are checked separately after the loop.
  struct Case {
    Reader read;
    std::string_view input;
    std::string_view outcome;
  };
  // The messages are written out in full and not built by unknown(), so a mistake in that helper
  // cannot hide a change of wording. Several inputs are valid for one enumeration and not for its
  // neighbour: "monthly" is 2 for RecurrenceFrequency but unknown to TaskRecurrence. S7 and S9
  // fall into the gaps between the listed durations.
  const Case cases[] = {
      {&read_enum<machine::SessionAction>, R"("Lock")",
       "unknown variant `Lock`, expected `lock` or `sleep`"},
      {&read_enum<machine::SessionAction>, R"({"lock":0})",
       "invalid type: integer `0`, expected unit"},
      {&read_enum<machine::SessionAction>, R"({"lock":[]})",
       "invalid type: sequence, expected unit"},
      {&read_enum<machine::SessionAction>, R"({"lock":true})",
       "invalid type: boolean `true`, expected unit"},
      {&read_enum<machine::SessionAction>, R"({"bogus":true})",
       "unknown variant `bogus`, expected `lock` or `sleep`"},
      {&read_enum<communications_meetings::MeetingConsentScope>, R"("audioCapture")",
       "unknown variant `audioCapture`, expected one of `audio_capture`, `transcription`, "
       "`automated_notes`"},
      {&read_enum<knowledge_memory::MemorySource>, R"("imported")",
       "unknown variant `imported`, expected `explicitUser`"},
      {&read_enum<day::TaskRecurrence>, R"("monthly")",
       "unknown variant `monthly`, expected `daily` or `weekly`"},
      {&read_enum<calendar::RecurrenceFrequency>, R"("monthly")", "= 2"},
      {&read_enum<video::VideoDuration>, R"("S7")",
       "unknown variant `S7`, expected one of `S4`, `S5`, `S6`, `S8`, `S10`"},
      {&read_enum<video::VideoDuration>, R"("S9")",
       "unknown variant `S9`, expected one of `S4`, `S5`, `S6`, `S8`, `S10`"},
      {&read_enum<video::VideoResolution>, R"("p720")",
       "unknown variant `p720`, expected one of `P480`, `P720`, `P1080`"},
      {&read_enum<image::ImageSize>, R"("K5")",
       "unknown variant `K5`, expected one of `K1`, `K2`, `K3`, `K4`"},
      {&read_enum<day::TaskState>, R"("")", "unknown variant ``, expected `open` or `completed`"},
      {&read_enum<day::TaskState>, R"("OPEN")",
       "unknown variant `OPEN`, expected `open` or `completed`"},
      // No path takes a state by its position; JSON text too names the type.
      {&read_enum<day::TaskState>, "5", "invalid type: integer `5`, expected string or map"},
      {&read_enum<work::WorkState>, R"("completed")", "= 3"},
      {&read_enum<projects::ProjectRecordKind>, R"("dependency")", "= 5"},
      {&read_enum<OperationErrorCode>, R"("scheduleWindowExpired")", "= 22"},
  };
  for (const Case& c : cases) {
    // The reader is a plain function pointer, so rows for different enumerations can share this
    // loop. The failure text adds the input and the path, since the row alone would not show which
    // read went wrong.
    for (const Path path : kPaths) {
      EXPECT_EQ(c.read(path, c.input), c.outcome)
          << c.input << " on the " << json_test::path_name(path) << " path";
    }
  }
  // A nested object beside the name is a value, not a unit; the text path
  // accepts only null there.
  EXPECT_EQ(read_enum<machine::SessionAction>(Path::Buffered, R"({"lock":{"at":1}})"),
            "invalid type: map, expected unit");
  // The contrast is with the empty object: the buffered path takes {} as a unit but refuses this
  // one, which has an entry, while the value path refuses both with the same message.
  EXPECT_EQ(read_enum<machine::SessionAction>(Path::Value, R"({"lock":{"at":1}})"),
            "invalid type: map, expected unit");
}

}  // namespace string_enums_test
}  // namespace kova::contracts
