// The phone contracts as JSON: exact round trips (absent optional members
// left out), the older store-write shape, the readers' refusals and the
// pinned request bindings (tools/c2b_bindings.py).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json_paths.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/phone.h"
#include "record_json_checks.h"

namespace kova::contracts::phone {
namespace {

using json_test::kPaths;
using json_test::Path;

// Copies a view into a std::string so the pieces below can be joined with `+`. The standard
// library has long had no `+` between a std::string and a std::string_view, so dropping a call to
// this helper can stop an expression from compiling.
std::string s(std::string_view text) {
  return std::string(text);
}

// A run of members without braces or outer commas, so the text around it must supply both. The
// three identifiers differ from each other, so a reader or writer that swapped two of them would
// fail the exact comparison.
constexpr std::string_view kPlanIds =
    R"("operationId":"11111111-1111-4111-8111-111111111111","planId":"22222222-2222-4222-8222-222222222222","intentId":"33333333-3333-4333-8333-333333333333")";
// The evidence counterpart of kPlanIds, again bare members. It shares the operation identifier
// with the plan, and its time has whole seconds, whereas the plan's time carries a fraction.
constexpr std::string_view kEvidenceIds =
    R"("evidenceId":"66666666-6666-4666-8666-666666666666","operationId":"11111111-1111-4111-8111-111111111111","effectId":"77777777-7777-4777-8777-777777777777","observedAt":"2026-03-01T09:00:05Z")";
constexpr std::string_view kIntentId = R"("intentId":"33333333-3333-4333-8333-333333333333")";
// The name, its quotes and the colon take exactly ten characters. One row below relies on this: it
// cuts them off with `substr(10)` to get the quoted identifier for an array form. Renaming the
// member or adding a space there would break that row.
constexpr std::string_view kEventId = R"("eventId":"88888888-8888-4888-8888-888888888888")";
// The due time keeps its +03:00 offset. The expected output holds the same text, so a reader that
// turned the time into UTC would fail the round trip.
constexpr std::string_view kReminder =
    R"({"kind":"reminder","reminder":{"title":"Позвонить маме","due":"2026-03-01T10:00:00+03:00"}})";
constexpr std::string_view kContact = R"({"name":"Мама","phone":"+7 (999) 123-45-67"})";
// The number uses each mark the phone rule lets through beside digits: a plus sign, spaces,
// brackets and hyphens. It must come back with the marks in place, not reduced to its eleven
// digits.
constexpr std::string_view kNumber = R"({"kind":"number","number":"+7 (999) 123-45-67"})";
// The members that close a plan header. The time ends in `.120Z`, so the trailing zero of the
// fraction has to survive reading and writing. In a call plan the mission is written after this
// tail, not beside the target.
constexpr std::string_view kTail =
    R"("risk":"externalIrreversible","confirmation":"required","plannedAt":"2026-03-01T09:00:00.120Z")";

// Reads the text as T and expects the same text back behind the mark "= ", which tells an accepted
// value from a refusal message. The input must therefore already be in the written form: members
// in output order, no spaces between tokens, no null for an absent optional member.
template <class T>
void expect_round_trip(std::string_view text) {
  for (const Path path : kPaths) {
    // The path name goes into the failure text because one input is read once per path, and a
    // mismatch may show on just one of them.
    EXPECT_EQ(json_test::read_declared<T>(path, text), "= " + s(text))
        << json_test::path_name(path) << ": " << text;
  }
}

// The short form for checks that need a single path. It fixes the buffered path, so an expectation
// made through it says nothing about the other paths.
template <class T>
std::string read(std::string_view text) {
  return json_test::read_declared<T>(Path::Buffered, text);
}

TEST(PhoneJsonTest, EveryTypeRoundTripsExactly) {
  expect_round_trip<PhoneCallTarget>(R"({"kind":"intercom"})");
  expect_round_trip<PhoneCallTarget>(kNumber);
  expect_round_trip<PhoneCallTargetKind>(R"({"kind":"number"})");
  expect_round_trip<PhoneContact>(kContact);
  // Holds every optional member at once. The start uses a blank in place of `T` and a one-digit
  // fraction, and both must come back as written. The duration stands at its upper limit, since
  // 1441 is refused further down.
  expect_round_trip<CalendarEventPayload>(
      R"({"title":"Встреча","start":"2026-03-01 10:00:00.5+03:00","durationMin":1440,"allDay":false,"location":"Офис","notes":"Взять ноутбук"})");
  // The same record with durationMin, location and notes absent. The writer must leave them out
  // altogether, as a null in the output would not match.
  expect_round_trip<CalendarEventPayload>(
      R"({"title":"Отпуск","start":"2026-03-01T00:00:00Z","allDay":true})");
  expect_round_trip<ReminderPayload>(R"({"title":"Купить хлеб"})");
  expect_round_trip<PhoneStoreWhat>(kReminder);
  expect_round_trip<PhoneStoreWhat>(R"({"kind":"contact","contact":)" + s(kContact) + "}");
  // The store kind is `calendar` here, while the stored item's own kind is `calendarEvent`. The
  // two tag lists are separate, and each refuses the other's name for a calendar.
  expect_round_trip<PhoneStore>(R"({"kind":"calendar"})");
  expect_round_trip<Intent>(R"({"kind":"phoneStoreWrite",)" + s(kIntentId) + "," + s(kEventId) +
                            R"(,"what":)" + s(kReminder) + "}");
  expect_round_trip<Intent>(R"({"kind":"phoneCallPlace",)" + s(kIntentId) + R"(,"target":)" +
                            s(kNumber) + R"(,"mission":"Узнать, как дела"})");
  // With no mission the written intent ends at the target. The intercom target has no members
  // beyond its kind.
  expect_round_trip<Intent>(R"({"kind":"phoneCallPlace",)" + s(kIntentId) +
                            R"(,"target":{"kind":"intercom"}})");
  expect_round_trip<Plan>(R"({"kind":"phoneStoreWrite",)" + s(kPlanIds) +
                          R"(,"capability":"phone.store.write",)" + s(kEventId) + R"(,"what":)" +
                          s(kReminder) + "," + s(kTail) + "}");
  // In the plan the mission follows risk, confirmation and plannedAt, whereas in the intent it
  // follows the target directly. Moving it beside the target here would still give valid JSON but
  // would fail the exact comparison.
  expect_round_trip<Plan>(R"({"kind":"phoneCallPlace",)" + s(kPlanIds) +
                          R"(,"capability":"phone.call.place","target":)" + s(kNumber) + "," +
                          s(kTail) + R"(,"mission":"Узнать, как дела"})");
  expect_round_trip<Effect>(R"({"kind":"phoneStoreWrite",)" + s(kEventId) + R"(,"what":)" +
                            s(kReminder) + "}");
  expect_round_trip<Effect>(R"({"kind":"phoneCallPlace","target":{"kind":"intercom"}})");
  // The outcome flag is false on purpose: a plain boolean is written even when false, unlike an
  // optional member, which is left out when it has no value.
  expect_round_trip<Evidence>(R"({"kind":"phoneStoreWritten",)" + s(kEvidenceIds) + "," +
                              s(kEventId) + R"(,"what":)" + s(kReminder) + R"(,"ok":false})");
  expect_round_trip<Evidence>(R"({"kind":"phoneCallPlaced",)" + s(kEvidenceIds) + R"(,"target":)" +
                              s(kNumber) + R"(,"answered":true})");
  expect_round_trip<Projection>(R"({"kind":"phoneStore","store":{"kind":"reminder"},)" +
                                s(kEventId) + R"(,"ok":true})");
  // The projection keeps the kind of the target and not the number that was called, so
  // `targetKind` holds nothing but its tag.
  expect_round_trip<Projection>(
      R"({"kind":"phoneCall","answered":false,"targetKind":{"kind":"intercom"}})");
  // This entity spells its member `event_id`, while the intents, plans, effects and evidence spell
  // it `eventId`. The difference is part of the stored form.
  expect_round_trip<ObservedEntity>(
      R"({"kind":"phoneStore","event_id":"88888888-8888-4888-8888-888888888888"})");
  expect_round_trip<ObservedEntity>(R"({"kind":"phoneCall"})");
}

// In the older shape a `store` and a `contact` stand side by side, and in the current one a single
// `what` holds the item. Readers take both, but writers give the current shape only, so an
// accepted older record comes back with different text from what went in.
TEST(PhoneJsonTest, OlderStoreWriteShape) {
  // What an accepted older record must turn into. The name is included here, so this string
  // replaces the pair `store` and `contact` in the expected text.
  const std::string contact_what = R"("what":{"kind":"contact","contact":)" + s(kContact) + "}";
  struct Case {
    std::string_view name;
    std::string older;
    std::string current;  // empty: refused
  };
  const std::string legacy = R"("store":{"kind":"contact"},"contact":)" + s(kContact);
  // A full and well-formed contact stands beside the reminder kind, so no member is missing and
  // the store kind alone can cause the refusal.
  const std::string legacy_reminder = R"("store":{"kind":"reminder"},"contact":)" + s(kContact);
  const Case intents[] = {
      {"contact",
       R"({"kind":"phoneStoreWrite",)" + s(kIntentId) + "," + s(kEventId) + "," + legacy + "}",
       R"({"kind":"phoneStoreWrite",)" + s(kIntentId) + "," + s(kEventId) + "," + contact_what +
           "}"},
      {"reminder",
       R"({"kind":"phoneStoreWrite",)" + s(kIntentId) + "," + s(kEventId) + "," + legacy_reminder +
           "}",
       ""},
  };
  for (const Case& c : intents) {
    for (const Path path : kPaths) {
      // The empty string is a marker from the table, not an expected result: it selects the
      // refusal code, and a filled one gets the "= " mark in front. A new row that should be
      // accepted must therefore give its whole current form.
      EXPECT_EQ(json_test::read_declared<Intent>(path, c.older),
                c.current.empty() ? "phone.store.legacy_shape_is_contact_only" : "= " + c.current)
          << c.name << " " << json_test::path_name(path);
    }
  }
  // For a plan the converted item must also land in the right place: `what` stands between the
  // event identifier and the closing header members, where `store` and `contact` stood.
  EXPECT_EQ(read<Plan>(R"({"kind":"phoneStoreWrite",)" + s(kPlanIds) +
                       R"(,"capability":"phone.store.write",)" + s(kEventId) + "," + legacy + "," +
                       s(kTail) + "}"),
            R"(= {"kind":"phoneStoreWrite",)" + s(kPlanIds) +
                R"(,"capability":"phone.store.write",)" + s(kEventId) + "," + contact_what + "," +
                s(kTail) + "}");
  EXPECT_EQ(read<Effect>(R"({"kind":"phoneStoreWrite",)" + s(kEventId) + "," + legacy + "}"),
            R"(= {"kind":"phoneStoreWrite",)" + s(kEventId) + "," + contact_what + "}");
  // The contact-only rule applies to evidence as well. A good `ok` flag after the older pair does
  // not rescue a reminder store.
  EXPECT_EQ(read<Evidence>(R"({"kind":"phoneStoreWritten",)" + s(kEvidenceIds) + "," + s(kEventId) +
                           "," + legacy_reminder + R"(,"ok":true})"),
            "phone.store.legacy_shape_is_contact_only");
  EXPECT_EQ(read<Evidence>(R"({"kind":"phoneStoreWritten",)" + s(kEvidenceIds) + "," + s(kEventId) +
                           "," + legacy + R"(,"ok":true})"),
            R"(= {"kind":"phoneStoreWritten",)" + s(kEvidenceIds) + "," + s(kEventId) + "," +
                contact_what + R"(,"ok":true})");
  // A broken current-shape value is reported with the older shape's refusal.
  EXPECT_EQ(read<Effect>(R"({"kind":"phoneStoreWrite",)" + s(kEventId) +
                         R"(,"what":{"kind":"reminder","reminder":{"title":""}}})"),
            "unknown field `what`, expected one of `eventId`, `store`, `contact`");
}

// Messages here have no "= " in front, which marks them as refusals. Those in dotted form come
// from the contract rules, and the longer sentences come from the JSON reading step, so the two
// kinds show which stage stopped the input.
TEST(PhoneJsonTest, ReadingRefusals) {
  struct Case {
    std::string input;
    std::string message;
  };
  // The passed members need a leading comma, as they are put straight after `allDay`. That is not
  // the order used for writing, which does not matter here because the table holds refusals and no
  // output is compared.
  const auto event = [](std::string_view members) {
    return R"({"title":"Встреча","start":"2026-03-01T10:00:00Z","allDay":false)" + s(members) + "}";
  };
  // The durations separate two checks. 1441 fits an unsigned 16-bit integer and so reaches the
  // range rule, while 70000 is above 65535 and fails earlier as a value of the wrong type. The
  // texts are separated too: blanks only is `not_canonical`, no characters at all is `empty`, and
  // 201 characters is `too_long`.
  const Case cases[] = {
      {event(R"(,"durationMin":0)"), "phone.store.duration_out_of_range"},
      {event(R"(,"durationMin":1441)"), "phone.store.duration_out_of_range"},
      {event(R"(,"durationMin":70000)"), "invalid value: integer `70000`, expected u16"},
      {event(R"(,"location":"   ")"), "phone.store.detail_not_canonical"},
      {event(R"(,"location":"a\tb")"), "phone.store.detail_not_canonical"},
      {event(R"(,"location":"")"), "phone.store.detail_empty"},
      {event(R"(,"notes":")" + std::string(201, 'n') + "\""), "phone.store.detail_too_long"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read<CalendarEventPayload>(c.input), c.message) << c.input;
  }
  // A day without a time of day is not enough for `due`. It must hold a full date and time with an
  // offset, as `start` does.
  EXPECT_EQ(read<ReminderPayload>(R"({"title":"t","due":"2026-03-01"})"),
            "phone.store.datetime_invalid");
  // A surplus element is refused by the field count, parsed or buffered.
  for (const Path path : {Path::Value, Path::Buffered}) {
    // The first two elements are a good title and an absent due time, so the third is the sole
    // fault. The count covers the whole array, hence length 3 against 2.
    EXPECT_EQ(json_test::read_declared<ReminderPayload>(path, R"(["t",null,1])"),
              "invalid length 3, expected 2 elements in sequence")
        << json_test::path_name(path);
  }
  EXPECT_EQ(read<PhoneContact>(R"({"name":")" + std::string(101, 'x') + R"(","phone":"1"})"),
            "phone.contact.name_too_long");
  // One plus sign is allowed wherever it stands, so it is the second one that causes the refusal.
  EXPECT_EQ(read<PhoneContact>(R"({"name":"Мама","phone":"+7+999"})"),
            "phone.contact.phone_invalid");
  EXPECT_EQ(read<PhoneCallTarget>(R"({"kind":"number","number":" 112"})"),
            "phone.contact.phone_invalid");
  // A mission is held to the same text rules as a title and reports the title's codes. An overlong
  // mission therefore gives `title_too_long`, and there is no separate code for missions.
  EXPECT_EQ(
      read<Intent>(R"({"kind":"phoneCallPlace",)" + s(kIntentId) +
                   R"(,"target":{"kind":"intercom"},"mission":")" + std::string(301, 'm') + "\"}"),
      "phone.store.title_too_long");
}

// Each row holds a label, a reader, an input and the expected result. Despite the helper's name,
// rows that start with "= " are inputs that must be accepted, and they give the form in which the
// value is written back.
TEST(PhoneJsonTest, TargetAndStoredItemForms) {
  // A pointer to the reader for one type. Storing it in the row lets a single table mix types,
  // since these readers share one signature and give their result as text.
  const auto target = &json_test::read<PhoneCallTarget>;
  const auto what = &json_test::read<PhoneStoreWhat>;
  const std::string contact(kContact);
  const auto event = &json_test::read<CalendarEventPayload>;
  // The start is passed with its own JSON quotes. This lets a row close the string itself and go
  // on with further members, as in `"2025-03-01T10:00:00Z","durationMin":-5`.
  const auto event_at = [](std::string_view start) {
    return R"({"title":"t","start":)" + std::string(start) + R"(,"allDay":false})";
  };
  const auto effect = &json_test::read<Effect>;
  const auto call = &json_test::read<Intent>;
  // Takes a whole member with its leading comma, or nothing. Called with an empty text it gives
  // the intent without a mission, which is also the expected output for a null mission.
  const auto call_with = [](std::string_view mission) {
    return R"({"kind":"phoneCallPlace",)" + s(kIntentId) + R"(,"target":{"kind":"intercom"})" +
           std::string(mission) + "}";
  };
  // Two layers differ in strictness. Keys beside a tag are passed over, so a note next to `kind`
  // is dropped, but a payload record such as the contact refuses a key it does not know. In array
  // form the tag is not counted: `["number"]` has length 0 and `["contact",{...},1]` has length 2.
  // The calendar item's payload member is `event`, not the name of its kind, so a `calendarEvent`
  // member is ignored and `event` is reported missing.
  json_test::expect_refusals({
      {"a number with every mark", target, R"({"kind":"number","number":"+7 (999) 123-45-67"})",
       R"(= {"kind":"number","number":"+7 (999) 123-45-67"})"},
      {"two plus signs", target, R"({"kind":"number","number":"+7+9"})",
       "phone.contact.phone_invalid"},
      {"a trailing blank", target, R"({"kind":"number","number":"112 "})",
       "phone.contact.phone_invalid"},
      {"a dot", target, R"({"kind":"number","number":"1.2"})", "phone.contact.phone_invalid"},
      {"an empty number", target, R"({"kind":"number","number":""})",
       "phone.contact.phone_invalid"},
      {"33 digits", target, R"({"kind":"number","number":")" + std::string(33, '1') + "\"}",
       "phone.contact.phone_invalid"},
      {"32 digits", target, R"({"kind":"number","number":")" + std::string(32, '1') + "\"}",
       R"(= {"kind":"number","number":")" + std::string(32, '1') + "\"}"},
      {"a number as an array", target, R"(["number","112"])",
       R"(= {"kind":"number","number":"112"})"},
      {"a number without its value", target, R"(["number"])",
       "invalid length 0, expected struct variant PhoneCallTarget::Number with 1 element"},
      {"an intercom beside a number", target, R"({"kind":"intercom","number":"112"})",
       R"(= {"kind":"intercom"})"},
      {"an intercom with an element", target, R"(["intercom","112"])",
       "invalid length 1, expected 0 elements in sequence"},
      {"a number as a number", target, R"({"kind":"number","number":112})",
       "invalid type: integer `112`, expected a string"},
      {"a number with a note", target, R"({"kind":"number","number":"112","note":"x"})",
       R"(= {"kind":"number","number":"112"})"},
      {"a number without number", target, R"({"kind":"number"})", "missing field `number`"},
      {"a reminder with a note", what, R"({"kind":"reminder","reminder":{"title":"t"},"note":"x"})",
       R"(= {"kind":"reminder","reminder":{"title":"t"}})"},
      {"a contact with a note", what, R"({"kind":"contact","contact":)" + contact + R"(,"n":1})",
       R"(= {"kind":"contact","contact":)" + contact + "}"},
      {"a contact of three keys", what,
       R"({"kind":"contact","contact":{"name":"a","phone":"1","x":1}})",
       "unknown field `x`, expected `name` or `phone`"},
      {"a reminder without reminder", what, R"({"kind":"reminder"})", "missing field `reminder`"},
      {"an event under its kind", what, R"({"kind":"calendarEvent","calendarEvent":{}})",
       "missing field `event`"},
      {"a contact with two values", what, R"(["contact",)" + contact + ",1]",
       "invalid length 2, expected 1 element in sequence"},
      {"a reminder alone", what, R"(["reminder"])",
       "invalid length 0, expected struct variant PhoneStoreWhat::Reminder with 1 element"},
      {"a mission of two blanks", call, call_with(R"(,"mission":"  ")"),
       "phone.store.title_not_canonical"},
      {"an empty mission", call, call_with(R"(,"mission":"")"), "phone.store.title_empty"},
      {"a null mission", call, call_with(R"(,"mission":null)"), "= " + call_with("")},
      {"a contact name of 100", what,
       R"({"kind":"contact","contact":{"name":")" + std::string(100, 'n') + R"(","phone":"1"}})",
       R"(= {"kind":"contact","contact":{"name":")" + std::string(100, 'n') + R"(","phone":"1"}})"},
      {"a blank contact name", what, R"({"kind":"contact","contact":{"name":"  ","phone":"1"}})",
       "phone.contact.name_not_canonical"},
      {"a plus in the middle", target, R"({"kind":"number","number":"8+1"})",
       R"(= {"kind":"number","number":"8+1"})"},
      {"a start with a blank and Z", event, event_at(R"("2025-03-01 10:00:00Z")"),
       "= " + event_at(R"("2025-03-01 10:00:00Z")")},
      {"a date alone", event, event_at(R"("2025-03-01")"), "phone.store.datetime_invalid"},
      {"the 30th of February", event, event_at(R"("2025-02-30T10:00:00Z")"),
       "phone.store.datetime_invalid"},
      {"a start of 33 characters", event, event_at("\"" + std::string(33, '2') + "\""),
       "phone.store.datetime_too_long"},
      {"notes of two lines", event, event_at(R"("2025-03-01T10:00:00Z","notes":"a\nb")"),
       "phone.store.detail_not_canonical"},
      {"a duration of -5", event, event_at(R"("2025-03-01T10:00:00Z","durationMin":-5)"),
       "invalid value: integer `-5`, expected u16"},
      {"a contact name after a blank", what,
       R"({"kind":"contact","contact":{"name":" a","phone":"1"}})",
       "phone.contact.name_not_canonical"},
      {"an empty contact name", what, R"({"kind":"contact","contact":{"name":"","phone":"1"}})",
       "phone.contact.name_empty"},
      {"a full-width seven", target, R"({"kind":"number","number":"７"})",
       "phone.contact.phone_invalid"},
      {"a reminder due at null", what, R"({"kind":"reminder","reminder":{"title":"t","due":null}})",
       R"(= {"kind":"reminder","reminder":{"title":"t"}})"},
      {"a store write with a fourth key", call,
       R"({"kind":"phoneStoreWrite",)" + s(kIntentId) + "," + s(kEventId) + "," +
           R"("what":{"kind":"reminder","reminder":{"title":"t"}},"x":1})",
       "unknown field `what`, expected one of `intentId`, `eventId`, `store`, `contact`"},
      {"a store write with a long title", call,
       R"({"kind":"phoneStoreWrite",)" + s(kIntentId) + "," + s(kEventId) +
           R"(,"what":{"kind":"reminder","reminder":{"title":")" + std::string(301, 't') +
           R"("}}})",
       "unknown field `what`, expected one of `intentId`, `eventId`, `store`, `contact`"},
      {"a store write of identifiers only", call,
       R"({"kind":"phoneStoreWrite",)" + s(kIntentId) + "," + s(kEventId) + "}",
       "missing field `store`"},
      {"a store effect of one value", effect,
       R"(["phoneStoreWrite",)" + s(kEventId).substr(10) + "]",
       "invalid length 1, expected struct Legacy with 3 elements"},
      {"a phone call kind", call, R"({"kind":"phoneCall"})",
       "unknown variant `phoneCall`, expected `phoneStoreWrite` or `phoneCallPlace`"},
      {"a task", what, R"({"kind":"task"})",
       "unknown variant `task`, expected one of `contact`, `calendarEvent`, `reminder`"},
  });
  // Limited to the buffered path, where a whole number may choose the variant: 0 is the intercom
  // and 1 is the number. The target is still written by name. With two variants, 2 is the first
  // index past the end. A number chosen by position needs its `number` member just the same.
  json_test::expect_refusals(
      {{"an intercom by position", target, R"({"kind":0})", R"(= {"kind":"intercom"})"},
       {"a number by position", target, R"({"kind":1,"number":"112"})",
        R"(= {"kind":"number","number":"112"})"},
       {"position 2", target, R"({"kind":2})",
        "invalid value: integer `2`, expected variant index 0 <= i < 2"}},
      {Path::Buffered});
  // The stored item's kind is never a position, whatever it is read from.
  json_test::expect_refusals(
      {{"a reminder by position", what, R"({"kind":2,"reminder":{"title":"t"}})",
        "invalid type: integer `2`, expected variant identifier"},
       {"a contact by position in an array", what, R"([0,)" + contact + "]",
        "invalid type: integer `0`, expected variant identifier"}});
  // In a store write, the older shape is tried next, whose refusal is
  // reported.
  EXPECT_EQ(json_test::read<Intent>(
                Path::Buffered, R"({"kind":"phoneStoreWrite",)" + s(kIntentId) + "," + s(kEventId) +
                                    R"(,"what":{"kind":2,"reminder":{"title":"t"}}})"),
            "unknown field `what`, expected one of `intentId`, `eventId`, `store`, `contact`");
}

// The contact rules are tested here inside a store write instead of on the contact alone. The
// nesting changes which message reaches the caller, because a failed current shape is followed by
// an attempt at the older one.
TEST(PhoneJsonTest, IntentEdgesOnEveryPath) {
  const auto intent = &json_test::read<Intent>;
  // The intent identifier comes with its own quotes, and the members come without a leading comma,
  // because this helper adds the comma between the two.
  const auto store_write = [](std::string_view intent_id, std::string_view members) {
    return R"({"kind":"phoneStoreWrite","intentId":)" + s(intent_id) + "," + s(members) + "}";
  };
  constexpr std::string_view kId = R"("33333333-3333-4333-8333-333333333333")";
  // Whether the nil identifier is accepted depends on the member. As an event it is read and
  // written back, while as an intent it gives "nil identity". Rows for both follow, so the rule
  // must not be moved into a check shared by all identifiers.
  constexpr std::string_view kNil = R"("00000000-0000-0000-0000-000000000000")";
  // Name and phone are raw JSON values, quotes included. That allows a row to pass the bare number
  // 7 as a name and reach the type check.
  const auto contact = [](std::string_view name, std::string_view phone) {
    return R"({"name":)" + s(name) + R"(,"phone":)" + s(phone) + "}";
  };
  // Builds the current shape. It doubles as the expected output for accepted rows, so its member
  // order has to match the writer's.
  const auto canonical = [&](std::string_view name, std::string_view phone) {
    return store_write(
        kId, s(kEventId) + R"(,"what":{"kind":"contact","contact":)" + contact(name, phone) + "}");
  };
  // The store is raw JSON too, so a row can put the plain string "contact" where an object with a
  // kind is needed and test that refusal.
  const auto legacy = [&](std::string_view store, const std::string& person) {
    return store_write(kId, s(kEventId) + R"(,"store":)" + s(store) + R"(,"contact":)" + person);
  };
  const auto call = [](std::string_view members) {
    return R"({"kind":"phoneCallPlace",)" + s(kIntentId) + R"(,"target":{"kind":"intercom"})" +
           s(members) + "}";
  };
  // Each of these Cyrillic letters takes two bytes in UTF-8, so 100 of them make 200 bytes. That
  // this name is accepted and 101 letters are refused shows that the limit counts characters and
  // not bytes.
  std::string cyrillic_100 = "\"";
  for (int i = 0; i < 100; ++i) cyrillic_100 += "м";
  // Must be built before the closing quote is added to the shorter name below. Afterwards the
  // extra letter would land outside the JSON string.
  const std::string name_101 = cyrillic_100 + "м\"";
  cyrillic_100 += "\"";
  // Serves as the input of the first row and as the expected output of the first two, which shows
  // that both shapes end in the same written record.
  const std::string written = canonical(R"("Мама")", R"("+7 (999) 123-45-67")");
  // A refused contact in the current shape is reported through the older
  // shape's attempt; the contact rules show through that shape.
  const auto person = [&](std::string_view name, std::string_view phone) {
    // The store kind is fixed at contact, so the contact-only rule is satisfied and the refusal
    // can come from the name or the phone.
    return legacy(R"({"kind":"contact"})", contact(name, phone));
  };
  // Rows built on `what` that fail report `what` as unknown, whatever the real fault: a missing
  // event, an unknown item kind or a stray `store`. Rows built on the older shape report the fault
  // itself, such as the missing `eventId`. A row that means to test one particular rule therefore
  // has to use the older shape.
  json_test::expect_refusals({
      {"a contact in the current shape", intent, written, "= " + written},
      {"a contact in the older shape", intent,
       legacy(R"({"kind":"contact"})", contact(R"("Мама")", R"("+7 (999) 123-45-67")")),
       "= " + written},
      {"an older store of reminders", intent,
       legacy(R"({"kind":"reminder","note":1})", contact(R"("Мама")", R"("1")")),
       "phone.store.legacy_shape_is_contact_only"},
      {"an older store by name", intent, legacy(R"("contact")", contact(R"("Мама")", R"("1")")),
       R"(invalid type: string "contact", expected internally tagged enum PhoneStore)"},
      {"an older store of notes", intent,
       legacy(R"({"kind":"notes"})", contact(R"("a")", R"("1")")),
       "unknown variant `notes`, expected one of `contact`, `calendar`, `reminder`"},
      {"a note to store", intent,
       store_write(kId, s(kEventId) + R"(,"what":{"kind":"note","text":"x"})"),
       "unknown field `what`, expected one of `intentId`, `eventId`, `store`, `contact`"},
      {"a store beside what", intent,
       store_write(kId, s(kEventId) + R"(,"store":{"kind":"contact"},"what":{"kind":"contact",)"
                                      R"("contact":{"name":"a","phone":"1"}})"),
       "unknown field `what`, expected one of `intentId`, `eventId`, `store`, `contact`"},
      {"a nil event", intent,
       store_write(kId, R"("eventId":)" + s(kNil) +
                            R"(,"what":{"kind":"reminder","reminder":{"title":"t"}})"),
       "= " + store_write(kId, R"("eventId":)" + s(kNil) +
                                   R"(,"what":{"kind":"reminder","reminder":{"title":"t"}})")},
      {"a nil intent", intent,
       store_write(kNil, s(kEventId) + R"(,"what":{"kind":"reminder","reminder":{"title":"t"}})"),
       "nil identity"},
      {"a store write without event", intent,
       store_write(kId, R"("what":{"kind":"reminder","reminder":{"title":"t"}})"),
       "unknown field `what`, expected one of `intentId`, `eventId`, `store`, `contact`"},
      {"an older store write without event", intent,
       store_write(kId, R"("store":{"kind":"contact"},"contact":{"name":"a","phone":"1"})"),
       "missing field `eventId`"},
      {"a call without mission", intent, call(""), "= " + call("")},
      {"a call with a null mission", intent, call(R"(,"mission":null)"), "= " + call("")},
      {"a call without target", intent, R"({"kind":"phoneCallPlace",)" + s(kIntentId) + "}",
       "missing field `target`"},
      {"a call with a number", intent, call(R"(,"number":"1")"),
       "unknown field `number`, expected one of `intentId`, `target`, `mission`"},
      {"a text message", intent, R"({"kind":"phoneSms"})",
       "unknown variant `phoneSms`, expected `phoneStoreWrite` or `phoneCallPlace`"},
      {"no kind", intent, R"({"intentId":"x"})", "missing field `kind`"},
      {"a number", intent, "5",
       "invalid type: integer `5`, expected internally tagged enum Intent"},
      {"an empty name", intent, person(R"("")", R"("1")"), "phone.contact.name_empty"},
      {"a name of three spaces", intent, person(R"("   ")", R"("1")"),
       "phone.contact.name_not_canonical"},
      {"a name before a space", intent, person(R"("Мама ")", R"("1")"),
       "phone.contact.name_not_canonical"},
      {"a name of 100 Cyrillic letters", intent, canonical(cyrillic_100, R"("1")"),
       "= " + canonical(cyrillic_100, R"("1")")},
      {"a name of 101 Cyrillic letters", intent, person(name_101, R"("1")"),
       "phone.contact.name_too_long"},
      {"a name as a number", intent, person("7", R"("1")"),
       "invalid type: integer `7`, expected a string"},
      {"a number grouped by hyphens", intent, canonical(R"("a")", R"("8-800-555-35-35")"),
       "= " + canonical(R"("a")", R"("8-800-555-35-35")")},
      {"32 digits", intent, canonical(R"("a")", "\"" + std::string(32, '9') + "\""),
       "= " + canonical(R"("a")", "\"" + std::string(32, '9') + "\"")},
      {"33 digits", intent, person(R"("a")", "\"" + std::string(33, '9') + "\""),
       "phone.contact.phone_invalid"},
      {"two plus signs", intent, person(R"("a")", R"("+7+9")"), "phone.contact.phone_invalid"},
      {"a number before a space", intent, person(R"("a")", R"("112 ")"),
       "phone.contact.phone_invalid"},
      {"an empty number", intent, person(R"("a")", R"("")"), "phone.contact.phone_invalid"},
      {"a number with an extension", intent, person(R"("a")", R"("+7 999 123 ext 5")"),
       "phone.contact.phone_invalid"},
      // The store write is read from its members as one value, so "name" is
      // met before "phone" whatever the input's order.
      {"a bad phone before an empty name", intent,
       store_write(
           kId, s(kEventId) + R"(,"store":{"kind":"contact"},"contact":{"phone":"++","name":""})"),
       "phone.contact.name_empty"},
      {"a contact of one value", intent,
       store_write(kId, s(kEventId) + R"(,"store":{"kind":"contact"},"contact":["a"])"),
       "invalid length 1, expected struct PhoneContact with 2 elements"},
  });
}

TEST(PhoneJsonTest, CallAndStoreRecordEdgesOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto what = &json_test::read<PhoneStoreWhat>;
  // The one written form for three accepted inputs: the object itself, the array holding just the
  // target and the array with a null mission after it.
  const std::string intercom_call = R"({"kind":"phoneCallPlace","target":{"kind":"intercom"}})";
  // Here the start goes between quotes that the helper supplies, unlike in the earlier helper. The
  // rest follows `allDay`, which is not the output order for a duration, so the accepted 1440 row
  // spells out its expected text in full.
  const auto event = [](std::string_view start, std::string_view rest) {
    return R"({"kind":"calendarEvent","event":{"title":"t","start":")" + s(start) +
           R"(","allDay":false)" + s(rest) + "}}";
  };
  // Well formed but too long: 19 characters of date and time, 10 of fraction and 6 of offset make
  // 35, against a limit of 32. The expected code is `datetime_too_long`, so a valid form does not
  // help a text over the limit.
  const std::string nine_digits = "2026-03-01T10:00:00.123456789+03:00";
  json_test::expect_refusals({
      {"a call to the intercom", effect, intercom_call, "= " + intercom_call},
      {"a call to no number", effect, R"({"kind":"phoneCallPlace","target":{"kind":"number"}})",
       "missing field `number`"},
      {"a call to a number with a letter", effect,
       R"({"kind":"phoneCallPlace","target":{"kind":"number","number":"8a"}})",
       "phone.contact.phone_invalid"},
      {"a call to a number after a space", effect,
       R"({"kind":"phoneCallPlace","target":{"kind":"number","number":" 8"}})",
       "phone.contact.phone_invalid"},
      {"a call of the target alone", effect, R"(["phoneCallPlace",{"kind":"intercom"}])",
       "= " + intercom_call},
      {"a call with a null mission", effect, R"(["phoneCallPlace",{"kind":"intercom"},null])",
       "= " + intercom_call},
      {"a call with an empty mission", effect,
       R"({"kind":"phoneCallPlace","target":{"kind":"intercom"},"mission":""})",
       "phone.store.title_empty"},
      {"a call placed without answer", evidence,
       R"({"kind":"phoneCallPlaced",)" + s(kEvidenceIds) + R"(,"target":{"kind":"intercom"}})",
       "missing field `answered`"},
      {"a call placed to the intercom as an array", evidence,
       R"({"kind":"phoneCallPlaced",)" + s(kEvidenceIds) +
           R"(,"target":["intercom"],"answered":true})",
       R"(= {"kind":"phoneCallPlaced",)" + s(kEvidenceIds) +
           R"(,"target":{"kind":"intercom"},"answered":true})"},
      {"a start with a T and Z", what, event("2026-03-01T10:00:00Z", ""),
       "= " + event("2026-03-01T10:00:00Z", "")},
      {"a start with a space and an offset", what, event("2026-03-01 10:00:00+03:00", ""),
       "= " + event("2026-03-01 10:00:00+03:00", "")},
      {"a start without offset", what, event("2026-03-01T10:00:00", ""),
       "phone.store.datetime_invalid"},
      {"a start in lower case", what, event("2026-03-01t10:00:00z", ""),
       "= " + event("2026-03-01t10:00:00z", "")},
      {"a start at a leap second", what, event("2026-03-01T10:00:60Z", ""),
       "= " + event("2026-03-01T10:00:60Z", "")},
      {"a start behind by a minus sign", what, event("2026-03-01T10:00:00\u221203:00", ""),
       "phone.store.datetime_invalid"},
      {"a start behind by a hyphen-minus", what, event("2026-03-01T10:00:00-03:00", ""),
       "= " + event("2026-03-01T10:00:00-03:00", "")},
      {"a start at hour 24", what, event("2026-03-01T24:00:00Z", ""),
       "phone.store.datetime_invalid"},
      {"a start with offset minutes 60", what, event("2026-03-01T10:00:00+03:60", ""),
       "phone.store.datetime_invalid"},
      {"a start with an offset without colon", what, event("2026-03-01T10:00:00+0300", ""),
       "phone.store.datetime_invalid"},
      {"a start with a stop and no fraction", what, event("2026-03-01T10:00:00.Z", ""),
       "phone.store.datetime_invalid"},
      {"a start with a space before Z", what, event("2026-03-01T10:00:00 Z", ""),
       "phone.store.datetime_invalid"},
      {"a start of nine fraction digits and an offset", what, event(nine_digits, ""),
       "phone.store.datetime_too_long"},
      {"an empty start", what, event("", ""), "phone.store.datetime_empty"},
      {"a duration of 1440", what, event("2026-03-01T10:00:00Z", R"(,"durationMin":1440)"),
       R"(= {"kind":"calendarEvent","event":{"title":"t","start":"2026-03-01T10:00:00Z",)"
       R"("durationMin":1440,"allDay":false}})"},
      {"a duration of 0", what, event("2026-03-01T10:00:00Z", R"(,"durationMin":0)"),
       "phone.store.duration_out_of_range"},
      {"a location with a line feed", what, event("2026-03-01T10:00:00Z", R"(,"location":"a\nb")"),
       "phone.store.detail_not_canonical"},
      {"a location of 201", what,
       event("2026-03-01T10:00:00Z", R"(,"location":")" + std::string(201, 'l') + "\""),
       "phone.store.detail_too_long"},
      {"empty notes", what, event("2026-03-01T10:00:00Z", R"(,"notes":"")"),
       "phone.store.detail_empty"},
      {"null notes", what, event("2026-03-01T10:00:00Z", R"(,"notes":null)"),
       "= " + event("2026-03-01T10:00:00Z", "")},
      {"an event without allDay", what,
       R"({"kind":"calendarEvent","event":{"title":"t","start":"2026-03-01T10:00:00Z"}})",
       "missing field `allDay`"},
      {"an event of five values", what,
       R"({"kind":"calendarEvent","event":["t","2026-03-01T10:00:00Z",null,false,null]})",
       "invalid length 5, expected struct CalendarEventPayload with 6 elements"},
      {"a reminder of the title alone", what, R"({"kind":"reminder","reminder":["t"]})",
       "invalid length 1, expected struct ReminderPayload with 2 elements"},
      {"a reminder due at null", what, R"({"kind":"reminder","reminder":["t",null]})",
       R"(= {"kind":"reminder","reminder":{"title":"t"}})"},
      {"a title of 301", what,
       R"({"kind":"reminder","reminder":{"title":")" + std::string(301, 't') + R"("}})",
       "phone.store.title_too_long"},
      {"a title of spaces", what, R"({"kind":"reminder","reminder":{"title":"  "}})",
       "phone.store.title_not_canonical"},
      {"a contact name of 101", what,
       R"({"kind":"contact","contact":{"name":")" + std::string(101, 'n') + R"(","phone":"1"}})",
       "phone.contact.name_too_long"},
      {"a contact name of three spaces", what,
       R"({"kind":"contact","contact":{"name":"   ","phone":"1"}})",
       "phone.contact.name_not_canonical"},
  });
}

// Each plan is read from JSON and its request binding compared with a fixed hexadecimal text. A
// change that alters the binding of one of these plans fails here even when its JSON round trip
// still passes.
TEST(PhoneJsonTest, RequestBindingsArePinned) {
  struct Case {
    std::string_view name;
    std::string plan;
    std::string_view digest;
  };
  // The two call plans differ in target and in having a mission, so both the filled and the absent
  // optional member are covered. Editing a shared constant such as kPlanIds or kTail changes these
  // plans as well, and their digests would no longer match.
  const Case cases[] = {
      {"store write",
       R"({"kind":"phoneStoreWrite",)" + s(kPlanIds) + R"(,"capability":"phone.store.write",)" +
           s(kEventId) + R"(,"what":)" + s(kReminder) + "," + s(kTail) + "}",
       "c7c3e23df6f476800a36f5b171111445e62e3abc623c73c8631ee88e8b2ae21c"},
      {"call with a mission",
       R"({"kind":"phoneCallPlace",)" + s(kPlanIds) +
           R"(,"capability":"phone.call.place","target":)" + s(kNumber) + "," + s(kTail) +
           R"(,"mission":"Узнать, как дела"})",
       "a32330c714fec84deb2f0c676e955bae58593ce3556e7da71d490fa1ecdbed4f"},
      {"call to the intercom",
       R"({"kind":"phoneCallPlace",)" + s(kPlanIds) +
           R"(,"capability":"phone.call.place","target":{"kind":"intercom"},)" + s(kTail) + "}",
       "805028dee3273d405c8409c4637c38d3a160d20770ee2ffdab25fee4ec39f97a"},
  };
  for (const Case& c : cases) {
    const auto plan = json::from_text<Plan>(c.plan);
    // The check has to be the fatal kind, because `plan` is dereferenced right after it. A plan
    // that cannot be read ends the test with the reader's message, while a wrong digest is merely
    // recorded and the loop goes on to the next case.
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().text();
    EXPECT_EQ(plan->request_binding().to_hex(), c.digest) << c.name;
  }
}

TEST(PhoneJsonTest, StoreShapesKindsAndValuesOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto what = &json_test::read<PhoneStoreWhat>;
  const auto store = &json_test::read<PhoneStore>;
  const auto target = &json_test::read<PhoneCallTarget>;
  // This is the bare value without the name `what`, unlike the string of the same name in other
  // tests. The texts built from it add the member name themselves.
  const std::string contact_what = R"({"kind":"contact","contact":)" + s(kContact) + "}";
  const std::string stored =
      R"({"kind":"phoneStoreWrite",)" + s(kEventId) + R"(,"what":)" + contact_what + "}";
  // Only the store kind varies, and the contact beside it is good each time. With `contact` the
  // result is the current shape in `stored`, and with `calendar` it is the contact-only refusal.
  const auto older = [](std::string_view kind) {
    return R"({"kind":"phoneStoreWrite",)" + s(kEventId) + R"(,"store":{"kind":")" + s(kind) +
           R"("},"contact":)" + s(kContact) + "}";
  };
  // The caller supplies the identifiers as bare members. The row that uses it leaves out effectId
  // and observedAt and still expects "nil identity", which shows that the operation identifier is
  // checked before those missing members are noticed.
  const auto seen = [](std::string_view ids) {
    return R"({"kind":"phoneCallPlaced",)" + s(ids) +
           R"(,"target":{"kind":"intercom"},)"
           R"("answered":true})";
  };
  const std::string nil_event_seen =
      R"({"kind":"phoneStoreWritten",)" + s(kEvidenceIds) +
      R"(,"eventId":"00000000-0000-0000-0000-000000000000","what":)" + contact_what +
      R"(,"ok":true})";
  // The longest start that passes: 19 characters of date and time, 7 of fraction with its stop and
  // 6 of offset make exactly 32. One more fraction digit would make 33 and be refused for its
  // length.
  const std::string start_32 = "2026-03-01T10:00:00.123456+03:00";
  const std::string event_32 = R"({"kind":"calendarEvent","event":{"title":"t","start":")" +
                               start_32 + R"(","allDay":false}})";
  // The place of a stray key decides the result. A note beside the `event` member is dropped,
  // while a note inside the event is refused, and that refusal comes before the missing start is
  // noticed. An intercom does not look at a `number` beside it, so even one of the wrong type
  // passes.
  json_test::expect_refusals({
      {"an older contact store", effect, older("contact"), "= " + stored},
      {"an older calendar store", effect, older("calendar"),
       "phone.store.legacy_shape_is_contact_only"},
      {"what beside an older store and contact", effect,
       R"({"kind":"phoneStoreWrite",)" + s(kEventId) + R"(,"what":)" + contact_what +
           R"(,"store":{"kind":"contact"},"contact":)" + s(kContact) + "}",
       "unknown field `what`, expected one of `eventId`, `store`, `contact`"},
      {"an unknown effect kind", effect, R"({"kind":"phoneSmsSend"})",
       "unknown variant `phoneSmsSend`, expected `phoneStoreWrite` or `phoneCallPlace`"},
      {"an effect kind as evidence", evidence, R"({"kind":"phoneCallPlace"})",
       "unknown variant `phoneCallPlace`, expected `phoneStoreWritten` or `phoneCallPlaced`"},
      {"a mission of 301", effect,
       R"({"kind":"phoneCallPlace","target":{"kind":"intercom"},"mission":")" +
           std::string(301, 'm') + "\"}",
       "phone.store.title_too_long"},
      {"a nil event seen", evidence, nil_event_seen, "= " + nil_event_seen},
      {"a call seen by a nil operation", evidence,
       seen(R"("evidenceId":"66666666-6666-4666-8666-666666666666",)"
            R"("operationId":"00000000-0000-0000-0000-000000000000")"),
       "nil identity"},
      {"a calendar to store", what, R"({"kind":"calendar"})",
       "unknown variant `calendar`, expected one of `contact`, `calendarEvent`, `reminder`"},
      {"a calendar event as an older store", store, R"({"kind":"calendarEvent"})",
       "unknown variant `calendarEvent`, expected one of `contact`, `calendar`, `reminder`"},
      {"an older store with a note", store, R"({"kind":"calendar","note":1})",
       R"(= {"kind":"calendar"})"},
      {"an event with a note beside", what,
       R"({"kind":"calendarEvent","note":1,"event":{"title":"t","start":"2026-03-01T10:00:00Z",)"
       R"("allDay":true}})",
       R"(= {"kind":"calendarEvent","event":{"title":"t","start":"2026-03-01T10:00:00Z",)"
       R"("allDay":true}})"},
      {"an event with a note inside", what,
       R"({"kind":"calendarEvent","event":{"title":"t","note":1}})",
       "unknown field `note`, expected one of `title`, `start`, `durationMin`, `allDay`, "
       "`location`, `notes`"},
      {"a start of 32 characters", what, event_32, "= " + event_32},
      {"a reminder due at an empty time", what,
       R"({"kind":"reminder","reminder":{"title":"t","due":""}})", "phone.store.datetime_empty"},
      {"a reminder due without offset", what,
       R"({"kind":"reminder","reminder":{"title":"t","due":"2026-03-01T10:00:00"}})",
       "phone.store.datetime_invalid"},
      {"an intercom beside a numbered number", target, R"({"kind":"intercom","number":5})",
       R"(= {"kind":"intercom"})"},
      {"a number of every allowed mark", target, R"({"kind":"number","number":"+7 (999) 1-2"})",
       R"(= {"kind":"number","number":"+7 (999) 1-2"})"},
      {"a number with a letter", target, R"({"kind":"number","number":"8a"})",
       "phone.contact.phone_invalid"},
      {"a number after a space", target, R"({"kind":"number","number":" 8"})",
       "phone.contact.phone_invalid"},
      {"a contact name of two spaces", what,
       R"({"kind":"contact","contact":{"name":"  ","phone":"1"}})",
       "phone.contact.name_not_canonical"},
  });
  // A kind that is not a name: refused on text and value trees; a buffered
  // value takes a whole number as the variant's place.
  json_test::expect_refusals({{"a kind as a number", effect, R"({"kind":1})",
                               "invalid type: integer `1`, expected variant identifier"}},
                             {Path::Text, Path::Value});
  // The record beside the kind is read from a buffered copy once the text
  // reader is done, so its faults carry no position.
  json_test::expect_text_error<Effect>(older("calendar"), "",
                                       "phone.store.legacy_shape_is_contact_only");
  // The mission's own length rule is reported in the same way. The empty second argument states
  // that no place in the text is expected with the message.
  json_test::expect_text_error<Effect>(
      R"({"kind":"phoneCallPlace","target":{"kind":"intercom"},"mission":")" +
          std::string(301, 'm') + "\"}",
      "", "phone.store.title_too_long");
  // A fault in the kind itself is met by the text reader.
  json_test::expect_text_error<Effect>(R"({"kind":"phoneSmsSend"})", R"("phoneSmsSend")",
                                       "unknown variant `phoneSmsSend`, expected "
                                       "`phoneStoreWrite` or `phoneCallPlace`");
}

// The phone entities as the store reads them back through the domain envelope:
// the call is a unit variant that skips every other key.
// A store write in array form, in either shape, and the evidence's outcome
// flag.
TEST(PhoneJsonTest, StoreWriteArraysInBothShapes) {
  const auto effect = &json_test::read_declared<Effect>;
  const auto evidence = &json_test::read_declared<Evidence>;
  // The identifier alone, with its quotes, because an array form has positions and no member
  // names.
  const std::string event = R"("88888888-8888-4888-8888-888888888888")";
  const std::string what = R"({"kind":"contact","contact":)" + s(kContact) + "}";
  // The "= " mark is already part of this string, so rows use it as it stands. It serves as the
  // result for both array shapes.
  const std::string written =
      R"(= {"kind":"phoneStoreWrite",)" + s(kEventId) + R"(,"what":)" + what + "}";
  // The flag is inserted as raw JSON. That makes it possible to pass the quoted text "true", which
  // must be refused because a string is not turned into a boolean.
  const auto seen = [&](std::string_view ok) {
    return R"({"kind":"phoneStoreWritten",)" + s(kEvidenceIds) + "," + s(kEventId) + R"(,"what":)" +
           what + R"(,"ok":)" + s(ok) + "}";
  };
  // After the kind, the current shape has two elements, event and item, and the older one has
  // three: event, store and contact. The older array must come out as the current object, and its
  // contact-only rule holds without member names too.
  json_test::expect_refusals({
      {"the current shape", effect, R"(["phoneStoreWrite",)" + event + "," + what + "]", written},
      {"the older shape", effect,
       R"(["phoneStoreWrite",)" + event + R"(,{"kind":"contact"},)" + s(kContact) + "]", written},
      {"the older shape for a reminder", effect,
       R"(["phoneStoreWrite",)" + event + R"(,{"kind":"reminder"},)" + s(kContact) + "]",
       "phone.store.legacy_shape_is_contact_only"},
      {"an outcome of false", evidence, seen("false"), "= " + seen("false")},
      {"an outcome as text", evidence, seen(R"("true")"),
       R"(invalid type: string "true", expected a boolean)"},
  });
}

// A contact's phone and name as the store reads them: one plus sign may stand
// anywhere, and only the ends of a name are tested for white space.
TEST(PhoneJsonTest, ContactPhoneAndNameEdges) {
  const auto contact = &json_test::read<PhoneContact>;
  // Name and phone go between quotes supplied here. The raw text `a\nb` therefore reaches the
  // reader as a JSON escape for a line feed, and the writer is expected to give the same escape
  // back.
  const auto of = [](std::string_view name, std::string_view phone) {
    return R"({"name":")" + s(name) + R"(","phone":")" + s(phone) + R"("})";
  };
  // The line feed row marks a difference from the calendar details: a location or note with a line
  // feed inside is `not_canonical`, whereas a contact name with one is accepted.
  json_test::expect_refusals({
      {"a plus sign between digits", contact, of("a", "7+999"), "= " + of("a", "7+999")},
      {"a letter", contact, of("a", "7a"), "phone.contact.phone_invalid"},
      {"a leading blank", contact, of("a", " 7"), "phone.contact.phone_invalid"},
      {"a name with a line feed inside", contact, of(R"(a\nb)", "7"), "= " + of(R"(a\nb)", "7")},
      {"a name of blanks", contact, of("   ", "7"), "phone.contact.name_not_canonical"},
  });
}

// The phone store records refuse a key outside their lists; a store write
// that fits neither shape reports its older shape's list.
TEST(PhoneJsonTest, RecordKeyLists) {
  // The keys stand in the order in which a refusal lists them, so a reordered list is a change of
  // message. A fourth entry gives the kind under which a record is reached. The four store-write
  // rows name `store` and `contact` and leave out `what`, although `what` is the member that gets
  // written.
  json_test::expect_key_lists({
      {"PhoneContact", &json_test::read<PhoneContact>, {"name", "phone"}},
      {"CalendarEventPayload",
       &json_test::read<CalendarEventPayload>,
       {"title", "start", "durationMin", "allDay", "location", "notes"}},
      {"ReminderPayload", &json_test::read<ReminderPayload>, {"title", "due"}},
      {"PhoneStoreWriteIntent",
       &json_test::read<Intent>,
       {"intentId", "eventId", "store", "contact"},
       "phoneStoreWrite"},
      {"PhoneStoreWritePlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "eventId", "store", "contact", "risk",
        "confirmation", "plannedAt"},
       "phoneStoreWrite"},
      {"PhoneStoreWriteEffect",
       &json_test::read<Effect>,
       {"eventId", "store", "contact"},
       "phoneStoreWrite"},
      {"PhoneStoreWrittenEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "eventId", "store", "contact", "ok"},
       "phoneStoreWritten"},
  });
}

TEST(PhoneJsonTest, ObservedEntitiesReadThroughTheEnvelope) {
  // The qualified name matters: this is the envelope's entity, covering more than the phone
  // domain, while the unqualified name in this namespace is the phone entity. The local variable
  // also hides the `read` helper defined above, so a call to that helper would not work in this
  // test.
  const auto read = &json_test::read<contracts::ObservedEntity>;
  // Adds a comma after the kind without a check, so the members must not be empty. The entities
  // with nothing beside their kind are written out by hand for that reason.
  const auto entity = [](std::string_view kind, const std::string& members) {
    return R"({"kind":")" + std::string(kind) + "\"," + members + "}";
  };
  const std::string call = R"({"kind":"phoneCall"})";
  const std::string store =
      entity("phoneStore", R"("event_id":"00000000-0000-0000-0000-000000000000")");
  // The two kinds treat their neighbours differently. A call accepts even an `event_id` of the
  // wrong type and drops it, while a store entry needs its `event_id` and wants the UUID in lower
  // case. The nil event is accepted and written back, as it is in the effects and evidence.
  json_test::expect_refusals({
      {"call", read, call, "= " + call},
      {"call with a stray key", read, entity("phoneCall", R"("event_id":5)"), "= " + call},
      // By position only once the domain is chosen: the envelope takes its
      // kind from an object.
      {"call by position", &json_test::read<ObservedEntity>, R"(["phoneCall"])", "= " + call},
      {"call by position through the envelope", read, R"(["phoneCall"])",
       "domain envelope requires a string kind"},
      {"store with a nil event", read, store, "= " + store},
      {"store without event", read, R"({"kind":"phoneStore"})", "missing field `event_id`"},
      {"store with an upper-case event", read,
       entity("phoneStore", R"("event_id":"7D3E8F10-2B4C-4D6E-8F10-2B4C6D8E0F12")"),
       "invalid canonical UUID"},
  });
}

// The store kind of a store projection, tagged by "kind" wherever the tag
// stands; only a buffered value may name the store by its position.
TEST(PhoneJsonTest, StoreKindTagForms) {
  const auto read = &json_test::read<PhoneStore>;
  // The shared end of the unknown-variant messages. It must keep the order of the variants, which
  // is also the order their positions count in.
  const std::string names = "expected one of `contact`, `calendar`, `reminder`";
  // Names are matched with their case, so `Reminder` is unknown. Minus one and 1.0 are refused as
  // types and not as positions out of range, and this holds for the buffered path too, where only
  // a whole number from zero up can be a position. An array without a first element has no tag, so
  // `[]` reports the same missing `kind` as `{}`.
  json_test::expect_refusals({
      {"reminder", read, R"({"kind":"reminder"})", R"(= {"kind":"reminder"})"},
      {"capitalised", read, R"({"kind":"Reminder"})", "unknown variant `Reminder`, " + names},
      {"negative position", read, R"({"kind":-1})",
       "invalid type: integer `-1`, expected variant identifier"},
      {"fractional position", read, R"({"kind":1.0})",
       "invalid type: floating point `1.0`, expected variant identifier"},
      {"tag among other keys", read, R"({"eventId":"x","kind":"contact","extra":[1,2]})",
       R"(= {"kind":"contact"})"},
      {"array form", read, R"(["calendar"])", R"(= {"kind":"calendar"})"},
      {"array form with a payload", read, R"(["calendar",5])",
       "invalid length 1, expected 0 elements in sequence"},
      {"empty array", read, "[]", "missing field `kind`"},
      {"empty object", read, "{}", "missing field `kind`"},
      {"bare text", read, R"("contact")",
       "invalid type: string \"contact\", expected internally tagged enum PhoneStore"},
  });
  // Counted from zero, position 1 is `calendar`. With three variants the last valid position is 2,
  // so 3 is refused with the allowed range in the message.
  json_test::expect_refusals({{"position", read, R"({"kind":1})", R"(= {"kind":"calendar"})"},
                              {"position past the end", read, R"({"kind":3})",
                               "invalid value: integer `3`, expected variant index 0 <= i < 3"}},
                             {Path::Buffered});
  // The first tag is resolved as soon as it is met. An unknown name therefore fails before the
  // second tag can be seen as a duplicate, while a known first tag lets the reading go on to the
  // duplicate.
  json_test::expect_refusals(
      {{"two tags", read, R"({"kind":"contact","kind":"calendar"})", "duplicate field `kind`"},
       {"an unknown first tag", read, R"({"kind":"bogus","kind":"contact"})",
        "unknown variant `bogus`, " + names}},
      {Path::Text, Path::Buffered});
}

// The call projection is a closed record read beside "kind"; its target kind
// passes over keys beside its own tag.
TEST(PhoneJsonTest, CallProjectionForms) {
  const auto read = &json_test::read<Projection>;
  // `answered` is raw JSON, and the target is a bare name that goes between quotes. The result is
  // in output order, so accepted rows use it as their expected text.
  const auto call = [](std::string_view answered, std::string_view target) {
    return R"({"kind":"phoneCall","answered":)" + s(answered) + R"(,"targetKind":{"kind":")" +
           s(target) + R"("}})";
  };
  // The target kind takes position 1 here without the table being limited to the buffered path:
  // the members beside the projection's own kind are read from a buffered copy, where positions
  // are allowed. A wrong type for `answered` is reported even though `targetKind` is missing as
  // well, while a stray key in the projection is refused and not dropped.
  json_test::expect_refusals({
      {"answered call to a number", read,
       R"({"kind":"phoneCall","answered":true,"targetKind":{"kind":"number"}})",
       "= " + call("true", "number")},
      {"array form", read, R"(["phoneCall",false,{"kind":"intercom"}])",
       "= " + call("false", "intercom")},
      {"target kind with a number beside", read,
       R"({"kind":"phoneCall","answered":true,"targetKind":{"kind":"intercom","number":"112"}})",
       "= " + call("true", "intercom")},
      {"target kind by position", read,
       R"({"kind":"phoneCall","answered":true,"targetKind":{"kind":1}})",
       "= " + call("true", "number")},
      {"further key", read,
       R"({"kind":"phoneCall","answered":true,"targetKind":{"kind":"number"},"number":"1"})",
       "unknown field `number`, expected `answered` or `targetKind`"},
      {"target kind as text", read, R"({"kind":"phoneCall","answered":true,"targetKind":"number"})",
       "invalid type: string \"number\", expected internally tagged enum PhoneCallTargetKind"},
      {"answered as a number", read, R"({"kind":"phoneCall","answered":1})",
       "invalid type: integer `1`, expected a boolean"},
      {"answered as text", read, R"({"kind":"phoneCall","answered":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {"not answered", read, R"({"kind":"phoneCall","targetKind":{"kind":"number"}})",
       "missing field `answered`"},
      {"short array form", read, R"(["phoneCall",true])",
       "invalid length 1, expected struct PhoneCallProjection with 2 elements"},
      {"kind in another case", read, R"({"kind":"phonecall"})",
       "unknown variant `phonecall`, expected `phoneStore` or `phoneCall`"},
  });
}

// The call plan as the store reads it back: the mission stands after the
// header's tail, so an array of eight values is a plan without one.
TEST(PhoneJsonTest, CallPlanForms) {
  const auto read = &json_test::read<Plan>;
  // The array is left open, so each row closes it. After the kind it holds seven values: three
  // identifiers, the capability, the target, the risk and the confirmation. The kind is not
  // counted in the reported lengths.
  const std::string head = R"(["phoneCallPlace","11111111-1111-4111-8111-111111111111",)"
                           R"("22222222-2222-4222-8222-222222222222",)"
                           R"("33333333-3333-4333-8333-333333333333","phone.call.place",)"
                           R"({"kind":"intercom"},"externalIrreversible","required")";
  // The eighth value, with its leading comma. It is kept apart so that one row can leave it out
  // and show that seven values are too few.
  const std::string at = R"(,"2026-03-01T09:00:00.120Z")";
  const auto plan = [](std::string_view members) {
    return R"({"kind":"phoneCallPlace",)" + s(kPlanIds) +
           R"(,"capability":"phone.call.place","target":{"kind":"intercom"},)" + s(kTail) +
           s(members) + "}";
  };
  const auto mission = [&](const std::string& text) {
    return plan(R"(,"mission":")" + text + "\"");
  };
  const std::string letters_300(300, 'm');
  // Breaks two rules at once: it is 1 + 299 + 1 = 301 characters long, and it begins and ends with
  // a blank. The expected code is the one for length, so the length is tested first and on the
  // text as it stands. Trimmed to 299 characters it would have been within the limit.
  const std::string blanks_301 = " " + std::string(299, 'm') + " ";
  // Eight values pass because the mission may be absent, a ninth fills it, and null counts as
  // absent. Seven and ten are both refused, but with different wording: too few names the record,
  // too many names only the number of elements. A no-break space at the start counts as white
  // space just as a plain blank does. With several members missing, the first in record order is
  // named.
  json_test::expect_refusals({
      {"array of eight", read, head + at + "]", "= " + plan("")},
      {"array of nine", read, head + at + R"(,"Узнать"])", "= " + plan(R"(,"mission":"Узнать")")},
      {"array with a null mission", read, head + at + ",null]", "= " + plan("")},
      {"array of seven", read, head + "]",
       "invalid length 7, expected struct PhoneCallPlacePlan with 9 elements"},
      {"array of ten", read, head + at + R"(,"a",1])",
       "invalid length 10, expected 9 elements in sequence"},
      {"null mission", read, plan(R"(,"mission":null)"), "= " + plan("")},
      {"empty mission", read, mission(""), "phone.store.title_empty"},
      {"mission of 300", read, mission(letters_300), "= " + mission(letters_300)},
      {"mission of 301", read, mission(letters_300 + "m"), "phone.store.title_too_long"},
      {"mission of 301 inside blanks", read, mission(blanks_301), "phone.store.title_too_long"},
      {"mission before a blank", read, mission("a "), "phone.store.title_not_canonical"},
      {"mission after a no-break space", read, mission("\u00a0a"),
       "phone.store.title_not_canonical"},
      {"mission as a number", read, plan(R"(,"mission":1)"),
       "invalid type: integer `1`, expected a string"},
      {"no target and no risk", read,
       R"({"kind":"phoneCallPlace",)" + s(kPlanIds) + R"(,"capability":"phone.call.place"})",
       "missing field `target`"},
      {"a further key", read, plan(R"(,"number":"1")"),
       "unknown field `number`, expected one of `operationId`, `planId`, `intentId`, "
       "`capability`, `target`, `risk`, `confirmation`, `plannedAt`, `mission`"},
      {"empty object", read, R"({"kind":"phoneCallPlace"})", "missing field `operationId`"},
  });
  // The duplicate is refused while the members are being collected, so it comes before the
  // complaint that the identifiers and the other required members are missing.
  json_test::expect_refusals(
      {{"mission given twice", read, R"({"kind":"phoneCallPlace","mission":"a","mission":"b"})",
        "duplicate field `mission`"}},
      {Path::Text, Path::Buffered});
  const auto intent = &json_test::read<Intent>;
  const std::string call =
      R"({"kind":"phoneCallPlace",)" + s(kIntentId) + R"(,"target":{"kind":"intercom"}})";
  // The intent has three places after the kind and the last is the optional mission. Two values
  // are therefore enough, one lacks the target, and four are too many.
  json_test::expect_refusals({
      {"intent array of two", intent,
       R"(["phoneCallPlace","33333333-3333-4333-8333-333333333333",{"kind":"intercom"}])",
       "= " + call},
      {"intent array of one", intent,
       R"(["phoneCallPlace","33333333-3333-4333-8333-333333333333"])",
       "invalid length 1, expected struct PhoneCallPlaceIntent with 3 elements"},
      {"intent array of four", intent,
       R"(["phoneCallPlace","33333333-3333-4333-8333-333333333333",{"kind":"intercom"},"a",1])",
       "invalid length 4, expected 3 elements in sequence"},
  });
}

// Which store-write shape a record is read in, the identifiers of a store
// plan, and the call records' targets and arrays, on every path.
TEST(PhoneJsonTest, StoreWriteShapesAndCallRecordsOnEveryPath) {
  const auto intent = &json_test::read<Intent>;
  const auto plan = &json_test::read<Plan>;
  const auto target = &json_test::read<PhoneCallTarget>;
  // Without quotes here, because the plan builder below puts its own quotes around the
  // identifiers.
  constexpr std::string_view kNil = "00000000-0000-0000-0000-000000000000";
  const std::string contact_what = R"("what":{"kind":"contact","contact":)" + s(kContact) + "}";
  // Takes the three header identifiers one by one so that a row can spoil one and keep the others
  // good. The members go between the event and the closing header members, where either shape of
  // the stored item belongs.
  const auto store_plan = [](std::string_view operation, std::string_view plan_id,
                             std::string_view intent_id, const std::string& members) {
    return R"({"kind":"phoneStoreWrite","operationId":")" + s(operation) + R"(","planId":")" +
           s(plan_id) + R"(","intentId":")" + s(intent_id) +
           R"(","capability":"phone.store.write",)" + s(kEventId) + "," + members + "," + s(kTail) +
           "}";
  };
  // These three repeat the values in kPlanIds, this time without names or quotes, to serve as
  // arguments to the builder.
  const std::string op = "11111111-1111-4111-8111-111111111111";
  const std::string pl = "22222222-2222-4222-8222-222222222222";
  const std::string in = "33333333-3333-4333-8333-333333333333";
  const auto older = [&](std::string_view store) {
    return store_plan(op, pl, in,
                      R"("store":{"kind":")" + s(store) + R"("},"contact":)" + s(kContact));
  };
  // The expected result of reading the older contact plan: the same header with `what` in place of
  // `store` and `contact`.
  const std::string current = store_plan(op, pl, in, contact_what);
  const std::string call =
      R"({"kind":"phoneCallPlace",)" + s(kIntentId) + R"(,"target":{"kind":"intercom"}})";
  const std::string marks = R"({"kind":"number","number":"+7 (999) 123-45-67"})";
  // The nil identifier is refused for the operation and the intent but accepted for the plan
  // identifier, and the rows keep that difference. An identifier must be lower case and
  // hyphenated, so one trailing `A` or a form without hyphens is refused even though the digits
  // are hexadecimal. A store write with nothing but its kind fits neither shape, and the message
  // is the older shape's first missing member, `intentId`.
  json_test::expect_refusals({
      {"a store write of its kind alone", intent, R"({"kind":"phoneStoreWrite"})",
       "missing field `intentId`"},
      {"an older plan for a contact", plan, older("contact"), "= " + current},
      {"an older plan for a reminder", plan, older("reminder"),
       "phone.store.legacy_shape_is_contact_only"},
      {"an older plan for a calendar", plan, older("calendar"),
       "phone.store.legacy_shape_is_contact_only"},
      {"a plan holding what and store", plan,
       store_plan(op, pl, in, contact_what + R"(,"store":{"kind":"contact"})"),
       "unknown field `what`, expected one of `operationId`, `planId`, `intentId`, `capability`, "
       "`eventId`, `store`, `contact`, `risk`, `confirmation`, `plannedAt`"},
      {"a nil plan", plan, store_plan(op, kNil, in, contact_what),
       "= " + store_plan(op, kNil, in, contact_what)},
      {"a nil operation", plan, store_plan(kNil, pl, in, contact_what), "nil identity"},
      {"a nil intent", plan, store_plan(op, pl, kNil, contact_what), "nil identity"},
      {"an upper-case operation", plan,
       store_plan("11111111-1111-4111-8111-11111111111A", pl, in, contact_what),
       "invalid canonical UUID"},
      {"an operation without hyphens", plan,
       store_plan("11111111111141118111111111111111", pl, in, contact_what),
       "invalid canonical UUID"},
      {"a kind in another case", intent,
       R"({"kind":"PhoneCallPlace",)" + s(kIntentId) + R"(,"target":{"kind":"intercom"}})",
       "unknown variant `PhoneCallPlace`, expected `phoneStoreWrite` or `phoneCallPlace`"},
      {"a call array with a trailing null", intent,
       R"(["phoneCallPlace","33333333-3333-4333-8333-333333333333",{"kind":"intercom"},null])",
       "= " + call},
      {"a number of every mark beside a note", target,
       R"({"kind":"number","note":"x","number":"+7 (999) 123-45-67"})", "= " + marks},
      {"an upper-case call intent", intent,
       R"({"kind":"phoneCallPlace","intentId":"33333333-3333-4333-8333-33333333333A",)"
       R"("target":{"kind":"intercom"}})",
       "invalid canonical UUID"},
  });
  // A number given twice is refused where both stand: in JSON text and in a
  // buffered copy of it.
  json_test::expect_refusals(
      {{"a number given twice", target, R"({"kind":"number","number":"1","number":"2"})",
        "duplicate field `number`"}},
      {Path::Text, Path::Buffered});
}

}  // namespace
}  // namespace kova::contracts::phone
