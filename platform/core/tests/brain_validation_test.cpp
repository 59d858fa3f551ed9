/*
 * Feeds completion texts to validate_brain_completion and compares the outcome with a refusal code
 * or with the text describe() gives for the planned command. The rows go through run(), with
 * call() wrapping a tool input in the version 1 envelope. The tests move from the envelope to the
 * tool inputs and then to the clock, since a due time is judged against the LocalNow passed in.
 * Because a row expects one exact refusal, the tables also fix which check answers first.
 */
#include "kova/core/brain_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "command_test_support.h"

namespace kova::core {
namespace brain_validation_test {

using testing::describe;
using testing::fixed_now;
using R = CompletionRefusal;

// 2026-03-12 00:00:00 UTC.
constexpr std::int64_t kMarch12 = 1773273600;
// Five hours behind UTC, in seconds: -18000, the offset that describe() spells out in the rows
// that use it.
constexpr std::int32_t kMinus5 = -5 * 3600;

// Both arguments are pasted in unescaped, so the input must already be JSON text: a string needs
// its own quotes, as in the "input as a string" row. The two closing braces end the tool record
// and the envelope.
std::string call(std::string_view tool, std::string_view input) {
  return R"({"schemaVersion":1,"tool":{"name":")" + std::string(tool) + R"(","input":)" +
         std::string(input) + "}}";
}

// An input of `levels` nested arrays: with the envelope and the tool
// record around it the completion nests two levels more.
std::string nested_input(std::size_t levels) {
  // 126 levels here make 128 in the completion, and 127 make 129.
  return std::string(levels, '[') + std::string(levels, ']');
}

// The clock comes last and has a default, so rows that don't depend on a special time leave it
// out.
struct Case {
  std::string name;
  std::string completion;
  std::variant<R, std::string> expected;  // a refusal, or the described command
  LocalNow now = fixed_now();
};

// An ASSERT in this helper returns from run() alone, so the caller's loop goes on to the next row.
void run(const Case& c) {
  const auto got = validate_brain_completion(c.completion, c.now);
  if (const R* refusal = std::get_if<R>(&c.expected)) {
    // The assertion has to come before error(), which may be read only when there is no value. The
    // streamed describe(*got) is evaluated only when the assertion fails, that is, when a command
    // does exist.
    ASSERT_FALSE(got.has_value()) << c.name << ": " << describe(*got);
    // The codes are compared as integers, so a mismatch prints two numbers.
    EXPECT_EQ(static_cast<int>(got.error()), static_cast<int>(*refusal)) << c.name;
  } else {
    ASSERT_TRUE(got.has_value()) << c.name << ": refused " << static_cast<int>(got.error());
    EXPECT_EQ(describe(*got), std::get<std::string>(c.expected)) << c.name;
  }
}

TEST(BrainCompletionValidationTest, EnvelopeAndToolRefusals) {
  // Pure ASCII, so size() equals the character count and the rows below can pad it with spaces to
  // an exact length.
  const std::string padded_valid = call("reply", R"({"kind":"thanks"})");
  // The length is taken before trailing space is dropped: the same valid reply passes at 2048
  // characters and is TooLong at 2049, though the surplus is blank. Next comes the envelope, where
  // a wrong version, trailing text or too much nesting is Malformed. Then the tool name is looked
  // up, case-sensitively, and last its input is read. That is why an unknown tool with a senseless
  // input gives UnknownTool, while "reply" with the same input gives InvalidInput.
  const Case cases[] = {
      {"empty", "", R::Blank},
      {"white space only", " \n\u00a0\t", R::Blank},
      {"2049 characters", padded_valid + std::string(2049 - padded_valid.size(), ' '), R::TooLong},
      {"2048 characters", padded_valid + std::string(2048 - padded_valid.size(), ' '),
       "Reply Thanks"},
      {"empty object", "{}", R::Malformed},
      {"schemaVersion 2",
       R"({"schemaVersion":2,"tool":{"name":"reply","input":{"kind":"thanks"}}})", R::Malformed},
      {"schemaVersion 0", R"([0,["reply",["thanks"]]])", R::Malformed},
      {"text after the object", padded_valid + ".", R::Malformed},
      {"capital tool name", call("Reply", R"({"kind":"thanks"})"), R::UnknownTool},
      {"tool outside the fourteen", call("create_reminder", R"({"title":"x"})"), R::UnknownTool},
      {"contextual tool", call("update_selected_note", R"({"title":"x","body":"y"})"),
       R::UnknownTool},
      {"input of another tool", call("reply", R"({"target":"mail"})"), R::InvalidInput},
      {"input as a string", call("reply", R"("thanks")"), R::InvalidInput},
      {"repeated input key", call("reply", R"({"kind":"thanks","kind":"thanks"})"),
       R::InvalidInput},
      // The envelope reads 128 levels and refuses more.
      {"unknown tool at 128 levels", call("create_reminder", nested_input(126)), R::UnknownTool},
      {"reply input at 128 levels", call("reply", nested_input(126)), R::InvalidInput},
      {"unknown tool at 129 levels", call("create_reminder", nested_input(127)), R::Malformed},
  };
  for (const Case& c : cases) run(c);

  // The bound counts characters: 2048 Cyrillic characters take 4000 bytes.
  const std::string head =
      R"({"schemaVersion":1,"tool":{"name":"remember_episode","input":{"content":")";
  const std::string tail = R"("}}})";
  std::string content;
  // The head and tail hold 77 ASCII characters, so the loop adds 1971 letters, one for each
  // missing character. The whole text is then 2048 characters but 4019 bytes, which a bound on
  // bytes would refuse.
  for (std::size_t i = head.size() + tail.size(); i < 2048; ++i) content += "ж";
  run({"2048 characters, Cyrillic", head + content + tail, "RememberEpisode «" + content + "»"});
  // One more letter, two bytes, crosses the bound.
  run({"2049 characters, Cyrillic", head + content + "ж" + tail, R::TooLong});
}

TEST(BrainCompletionValidationTest, ToolsBecomeCommands) {
  // An input may be an object or an array of its values in order, and an optional value may be
  // null or absent with the same result. Blank text differs by tool: a blank recall query becomes
  // a MissingRecallQuery reply, provided the source is valid, a blank complete_task title means no
  // title, and blank content to remember is refused. A note without a body takes its trimmed title
  // as body, while a given body keeps its spaces. An event without an end lasts one hour, 09:00 to
  // 10:00.
  const Case cases[] = {
      {"greeting", call("reply", R"({"kind":"greeting"})"), "Reply Greeting"},
      {"thanks as array", call("reply", R"(["thanks"])"), "Reply Thanks"},
      {"reply kind unknown", call("reply", R"({"kind":"bye"})"), R::InvalidInput},
      {"clarify unknown", call("clarify", R"({"kind":"unknown"})"), "Reply NotUnderstood"},
      {"clarify missing_event_time", call("clarify", R"({"kind":"missing_event_time"})"),
       "Reply MissingEventTime"},
      {"clarify other", call("clarify", R"({"kind":"Unknown"})"), R::InvalidInput},
      {"navigate history", call("navigate", R"({"target":"history"})"), "Navigate history"},
      {"navigate vpn", call("navigate", R"({"target":"vpn"})"), R::InvalidInput},
      {"navigate publication", call("navigate", R"({"target":"social"})"), R::InvalidInput},
      {"unsupported", call("unsupported", R"({"feature":"telegram_send"})"),
       "Unsupported telegram_send"},
      {"unsupported reminder", call("unsupported", R"({"feature":"reminder"})"), R::InvalidInput},
      {"recall", call("recall", R"({"source":"knowledge","query":"  отпуск "})"),
       "Recall knowledge «отпуск»"},
      {"recall of 400 characters",
       call("recall", R"({"source":"memory","query":")" + std::string(400, 'q') + "\"}"),
       "Recall memory «" + std::string(400, 'q') + "»"},
      {"recall blank query", call("recall", R"({"source":"memory","query":"   "})"),
       "Reply MissingRecallQuery"},
      {"recall other source", call("recall", R"({"source":"notes","query":"x"})"), R::InvalidInput},
      {"recall other source, blank query", call("recall", R"({"source":"notes","query":""})"),
       R::InvalidInput},
      {"remember", call("remember_episode", R"({"content":" люблю чай "})"),
       "RememberEpisode «люблю чай»"},
      {"remember blank", call("remember_episode", R"({"content":" "})"), R::InvalidInput},
      {"note without body", call("create_note", R"({"title":"  покупки  "})"),
       "CreateNote «покупки» «покупки»"},
      {"note with null body", call("create_note", R"({"title":"a","body":null})"),
       "CreateNote «a» «a»"},
      {"note body untrimmed", call("create_note", R"({"title":"a","body":" b "})"),
       "CreateNote «a» « b »"},
      {"note blank body", call("create_note", R"({"title":"a","body":" "})"), R::InvalidInput},
      {"note title of 301", call("create_note", R"({"title":")" + std::string(301, 't') + "\"}"),
       R::InvalidInput},
      {"create project trimmed", call("create_project", R"({"name":"  Дача "})"),
       "CreateProject «Дача»"},
      {"select project", call("select_project", R"({"name":"Дача"})"), "SelectProject «Дача»"},
      {"project name of 120",
       call("create_project", R"({"name":")" + std::string(120, 'n') + "\"}"),
       "CreateProject «" + std::string(120, 'n') + "»"},
      {"project name of 121",
       call("create_project", R"({"name":")" + std::string(121, 'n') + "\"}"), R::InvalidInput},
      {"project name with a tab", call("create_project", R"({"name":"да\tча"})"), R::InvalidInput},
      {"project record", call("create_project_record", R"({"kind":"risk","title":" срыв "})"),
       "CreateProjectRecord risk none «срыв»"},
      {"project record kind", call("create_project_record", R"({"kind":"Risk","title":"x"})"),
       R::InvalidInput},
      {"complete in focus", call("complete_task", R"({"title":"   ","state":"completed"})"),
       "CompleteTask completed none"},
      {"reopen by title", call("complete_task", R"({"title":" хлеб ","state":"open"})"),
       "CompleteTask open «хлеб»"},
      {"complete other state", call("complete_task", R"({"title":null,"state":"done"})"),
       R::InvalidInput},
      {"task without due", call("create_task", R"({"title":"хлеб","due":null})"),
       "CreateTask none «хлеб»"},
      {"task title of 301", call("create_task", R"({"title":")" + std::string(301, 't') + "\"}"),
       R::InvalidInput},
      {"task due as a word", call("create_task", R"({"title":"хлеб","due":"вечером"})"),
       R::InvalidInput},
      {"task due with seconds", call("create_task", R"({"title":"x","due":"2026-03-12 09:00:00"})"),
       R::InvalidInput},
      {"task due with T", call("create_task", R"({"title":"x","due":"2026-03-12T09:00"})"),
       R::InvalidInput},
      {"task due 24:00", call("create_task", R"({"title":"x","due":"2026-03-12 24:00"})"),
       R::InvalidInput},
      {"task due 30 February", call("create_task", R"({"title":"x","due":"2026-02-30 09:00"})"),
       R::InvalidInput},
      {"task due trimmed", call("create_task", R"({"title":"x","due":" 2026-03-12 09:00 "})"),
       "CreateTask 2026-03-12 09:00 «x»"},
      {"clear due", call("set_task_due", R"({"title":null,"due":null})"), "SetTaskDue none none"},
      {"set due", call("set_task_due", R"({"title":"x","due":"2026-03-12 09:00"})"),
       "SetTaskDue 2026-03-12 09:00 «x»"},
      {"set due in the past", call("set_task_due", R"({"due":"2026-03-11 10:15"})"),
       R::InvalidInput},
      {"event without end",
       call("create_event", R"({"title":"созвон","start":"2026-03-12 09:00"})"),
       "CreateEvent 2026-03-12 09:00 to 2026-03-12 10:00 «созвон»"},
      {"event with end",
       call("create_event", R"(["созвон","2026-03-12 09:00","2026-03-12 09:30"])"),
       "CreateEvent 2026-03-12 09:00 to 2026-03-12 09:30 «созвон»"},
      {"event ending at its start",
       call("create_event", R"(["созвон","2026-03-12 09:00","2026-03-12 09:00"])"),
       R::InvalidInput},
      {"event in the past", call("create_event", R"(["созвон","2026-03-10 09:00",null])"),
       R::InvalidInput},
  };
  for (const Case& c : cases) run(c);
}

TEST(BrainCompletionValidationTest, DueMustBeStrictlyLater) {
  // The text names no zone, so the same completion means a different instant under each clock
  // below.
  const std::string due_at_nine = call("create_task", R"({"title":"x","due":"2026-03-12 09:00"})");
  // At +03:00, 09:00 local is 06:00 UTC, hence the 6 * 3600; at -05:00 it is 14:00 UTC. One minute
  // earlier the task is accepted, while a clock equal to the due time already refuses it.
  const Case cases[] = {
      {"+03:00 at 08:59", due_at_nine, "CreateTask 2026-03-12 09:00 «x»",
       fixed_now(kMarch12 + 6 * 3600 - 60, 3 * 3600)},
      {"+03:00 at 09:00", due_at_nine, R::InvalidInput, fixed_now(kMarch12 + 6 * 3600, 3 * 3600)},
      {"+03:00 at 09:00:01", due_at_nine, R::InvalidInput,
       fixed_now(kMarch12 + 6 * 3600 + 1, 3 * 3600)},
      {"-05:00 at 08:59", due_at_nine, "CreateTask 2026-03-12 09:00 offset -18000 «x»",
       fixed_now(kMarch12 + 14 * 3600 - 60, kMinus5)},
      {"-05:00 at 09:00", due_at_nine, R::InvalidInput, fixed_now(kMarch12 + 14 * 3600, kMinus5)},
  };
  for (const Case& c : cases) run(c);

  // The due is local wall time made UTC by subtracting the offset.
  for (const auto& [offset, utc_hour] : {std::pair{3 * 3600, 6}, std::pair{kMinus5, 14}}) {
    // The clock stands at midnight UTC, which is 03:00 on 12 March at +03:00 and 19:00 on 11 March
    // at -05:00, so the due time lies ahead in both zones.
    const auto got = validate_brain_completion(due_at_nine, fixed_now(kMarch12, offset));
    ASSERT_TRUE(got.has_value());
    const auto& task = std::get<PlannedCommand::CreateTask>(got->v);
    // For +03:00 this is 9 - 3 = 6 hours after midnight UTC, and for -05:00 it is 9 + 5 = 14.
    EXPECT_EQ(task.due->utc.seconds(), kMarch12 + utc_hour * 3600);
    // The offset is kept beside the instant, so the local time can be worked out again from the
    // command.
    EXPECT_EQ(task.due->offset_seconds, offset);
  }
}

}  // namespace brain_validation_test
}  // namespace kova::core
