// The phone value rules and the matching of store writes and calls.
#include "kova/contracts/phone.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/validation.h"

namespace kova::contracts::phone {
namespace {

// Runs tables of accepted and refused inputs through the phone value types, then checks how
// effects, evidence and projections built from such values match one another. The value tests hand
// each text row to a shared checker that compares either the stored text or the error. The
// matching tests build both sides with small factories that hold the surrounding ids, the time and
// the titles fixed, so a row differs from its partner in what its name says. The factories unwrap
// results without testing them, so they take valid input only.
Uuid uuid(std::string_view text) {
  return *Uuid::parse_canonical(text);
}

// Joins whole pieces, so a letter of two UTF-8 bytes is never cut in half: 300 times "я" is 300
// characters in 600 bytes. That is what lets the tables tell a limit in characters from one in
// bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Unwraps without a check, so the text has to satisfy the rules of T. Inputs that should be
// refused belong in expect_rule, which looks at the error.
template <class T>
T make(std::string value) {
  return *T::try_new(std::move(value));
}

// An empty error means that the input must be accepted. A failed ASSERT returns from this function
// alone, so the calling loop still reaches its next row, and it keeps error() and str() from being
// read on the wrong kind of result.
template <class T, class E>
void expect_rule(std::string_view name, const std::string& input, std::optional<E> error) {
  const auto result = T::try_new(input);
  if (error) {
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), *error) << name;
  } else {
    ASSERT_TRUE(result) << name << ": " << display(result.error());
    EXPECT_EQ(result->str(), input) << name;  // held exactly as written
  }
}

using P = PhoneStorePayloadError;
using C = PhoneContactError;

// The codes are spelled out as literals, so a renamed or swapped code fails here. The contact and
// legacy codes come from other enums and therefore stand outside the table.
TEST(PhoneTest, CodesDisplayAsTheirCodes) {
  const std::pair<P, std::string_view> store[] = {
      {P::TitleEmpty, "phone.store.title_empty"},
      {P::TitleTooLong, "phone.store.title_too_long"},
      {P::TitleNotCanonical, "phone.store.title_not_canonical"},
      {P::DateTimeEmpty, "phone.store.datetime_empty"},
      {P::DateTimeTooLong, "phone.store.datetime_too_long"},
      {P::DateTimeInvalid, "phone.store.datetime_invalid"},
      {P::DurationOutOfRange, "phone.store.duration_out_of_range"},
      {P::DetailEmpty, "phone.store.detail_empty"},
      {P::DetailTooLong, "phone.store.detail_too_long"},
      {P::DetailNotCanonical, "phone.store.detail_not_canonical"},
  };
  for (const auto& [error, code] : store) EXPECT_EQ(display(error), code);
  EXPECT_EQ(display(C::NameEmpty), "phone.contact.name_empty");
  EXPECT_EQ(display(C::NameTooLong), "phone.contact.name_too_long");
  EXPECT_EQ(display(C::NameNotCanonical), "phone.contact.name_not_canonical");
  EXPECT_EQ(display(C::PhoneInvalid), "phone.contact.phone_invalid");
  EXPECT_EQ(display(LegacyShapeError::ContactOnly), "phone.store.legacy_shape_is_contact_only");
}

TEST(PhoneTest, StoreTitlesAndMissions) {
  struct Case {
    std::string_view name;
    std::string input;
    std::optional<P> error;
  };
  // The limit of 300 counts characters, since 300 two-byte letters pass. Length is judged before
  // form: 301 blanks are too long, while three blanks are not canonical. Blanks alone do not count
  // as empty here, and a line break between letters is allowed.
  const Case cases[] = {
      {"300 letters", repeat("я", 300), std::nullopt},
      {"301 letters", repeat("я", 301), P::TitleTooLong},
      {"301 blanks", repeat(" ", 301), P::TitleTooLong},
      {"empty", "", P::TitleEmpty},
      {"three blanks", "   ", P::TitleNotCanonical},
      {"leading blank", " a", P::TitleNotCanonical},
      {"inner line break kept", "a\nb", std::nullopt},
  };
  for (const Case& c : cases) expect_rule<PhoneStoreTitle, P>(c.name, c.input, c.error);
}

TEST(PhoneTest, StoreDateTimes) {
  struct Case {
    std::string_view name;
    std::string input;
    std::optional<P> error;
  };
  // The limit is 32 characters: 19 up to the seconds, a point, 11 digits and Z make 32, and a
  // twelfth digit makes 33. Length is again judged first, so 40 blanks are too long rather than
  // invalid. An offset is required, T may be a blank, and +03:00 stays as written instead of
  // becoming Z.
  const Case cases[] = {
      {"numeric offset kept", "2025-03-01T10:00:00+03:00", std::nullopt},
      {"Z", "2025-03-01T10:00:00Z", std::nullopt},
      {"blank separator", "2025-03-01 10:00:00.5Z", std::nullopt},
      {"32 characters", "2025-03-01T10:00:00.12345678901Z", std::nullopt},
      {"33 characters", "2025-03-01T10:00:00.123456789012Z", P::DateTimeTooLong},
      {"40 blanks", repeat(" ", 40), P::DateTimeTooLong},
      {"empty", "", P::DateTimeEmpty},
      {"date only", "2025-03-01", P::DateTimeInvalid},
      {"no offset", "2025-03-01T10:00:00", P::DateTimeInvalid},
      {"one-digit month", "2025-3-01T10:00:00Z", P::DateTimeInvalid},
  };
  for (const Case& c : cases) expect_rule<PhoneStoreDateTime, P>(c.name, c.input, c.error);
}

TEST(PhoneTest, StoreDetails) {
  struct Case {
    std::string_view name;
    std::string input;
    std::optional<P> error;
  };
  // Stricter inside than a title: a tab or a line break between letters is refused, though single
  // blanks between words pass. Length still comes first, so 201 blanks are too long and three are
  // not canonical.
  const Case cases[] = {
      {"200 characters", repeat("д", 200), std::nullopt},
      {"201 characters", repeat("д", 201), P::DetailTooLong},
      {"201 blanks", repeat(" ", 201), P::DetailTooLong},
      {"empty", "", P::DetailEmpty},
      {"only spaces", "   ", P::DetailNotCanonical},
      {"tab inside", "a\tb", P::DetailNotCanonical},
      {"line break inside", "a\nb", P::DetailNotCanonical},
      {"trailing blank", "Офис ", P::DetailNotCanonical},
      {"inner blanks", "Москва, Тверская 1", std::nullopt},
  };
  for (const Case& c : cases) expect_rule<PhoneStoreDetail, P>(c.name, c.input, c.error);
}

TEST(PhoneTest, Durations) {
  struct Case {
    std::uint16_t minutes;
    bool ok;
  };
  // Both ends are inclusive, with 1 and 1440 accepted and 0 and 1441 refused. 65535 is the largest
  // value the parameter type can carry.
  const Case cases[] = {{0, false}, {1, true}, {1440, true}, {1441, false}, {65535, false}};
  for (const Case& c : cases) {
    const auto d = PhoneStoreDuration::try_new(c.minutes);
    EXPECT_EQ(d.has_value(), c.ok) << c.minutes;
    if (!c.ok) {
      EXPECT_EQ(d.error(), P::DurationOutOfRange);
    }
  }
}

TEST(PhoneTest, ContactNamesAndNumbers) {
  struct NameCase {
    std::string_view name;
    std::string input;
    std::optional<C> error;
  };
  // The order of checks is that of the store titles, with a limit of 100 characters and contact
  // codes of its own. A single blank is not canonical, not empty.
  const NameCase names[] = {
      {"100 characters", repeat("и", 100), std::nullopt},
      {"101 characters", repeat("и", 101), C::NameTooLong},
      {"empty", "", C::NameEmpty},
      {"blank", " ", C::NameNotCanonical},
      {"trailing blank", "Мама ", C::NameNotCanonical},
  };
  for (const NameCase& c : names) expect_rule<PhoneContactName, C>(c.name, c.input, c.error);
  struct NumberCase {
    std::string_view name;
    std::string input;
    bool ok;
  };
  // The rule looks at which characters occur, not at their layout: "-)9( +1" passes although it is
  // no sensible number. At most one plus is allowed, blanks may stand inside but not at either
  // end, and a full-width digit does not count as a digit.
  const NumberCase numbers[] = {
      {"formatted", "+7 (999) 123-45-67", true},
      {"any order", "-)9( +1", true},
      {"32 digits", repeat("1", 32), true},
      {"33 digits", repeat("1", 33), false},
      {"two plus signs", "+7+999", false},
      {"a letter", "8 800 CALL", false},
      {"a dot", "8.800", false},
      {"leading blank", " 8800", false},
      {"trailing blank", "8800 ", false},
      {"empty", "", false},
      {"full-width digit", "８", false},
  };
  for (const NumberCase& c : numbers) {
    // Numbers have one error for each kind of fault, the empty text included, so a bool per row is
    // enough. The second branch is a typed optional because nullopt alone would not give the
    // conditional its type.
    expect_rule<PhoneNumber, C>(c.name, c.input,
                                c.ok ? std::nullopt : std::optional<C>(C::PhoneInvalid));
  }
}

TEST(PhoneTest, LegacyShapeIsContactOnly) {
  const PhoneContact contact{make<PhoneContactName>("Мама"), make<PhoneNumber>("+79991234567")};
  // A contact store is the one kind that the old shape can express. The contact is passed in the
  // two refused calls as well, so the refusal there comes from the store kind and not from a
  // lacking contact.
  EXPECT_EQ(legacy_what(PhoneStore{ContactStore{}}, contact),
            (PhoneStoreWhat{StoreContact{contact}}));
  EXPECT_EQ(legacy_what(PhoneStore{ReminderStore{}}, contact).error(),
            LegacyShapeError::ContactOnly);
  EXPECT_EQ(legacy_what(PhoneStore{CalendarStore{}}, contact).error(),
            LegacyShapeError::ContactOnly);
}

// Shared by the effects and the evidence below, so ids agree unless a row replaces this one on
// purpose.
const Uuid kEvent = uuid("88888888-8888-4888-8888-888888888888");

// The title is fixed, which leaves the due time as the only possible difference between two
// reminders. No argument gives a reminder with no due time, which is distinct from any given one.
PhoneStoreWhat reminder(std::optional<std::string> due) {
  std::optional<PhoneStoreDateTime> held;
  if (due) held = make<PhoneStoreDateTime>(*due);
  return PhoneStoreWhat{StoreReminder{ReminderPayload{make<PhoneStoreTitle>("Позвонить"), held}}};
}

// Only duration and location vary. Minutes have to lie in 1 to 1440, because the duration is
// unwrapped unchecked.
PhoneStoreWhat event(std::optional<std::uint16_t> minutes, std::optional<std::string> location) {
  std::optional<PhoneStoreDuration> duration;
  if (minutes) duration = *PhoneStoreDuration::try_new(*minutes);
  std::optional<PhoneStoreDetail> place;
  if (location) place = make<PhoneStoreDetail>(*location);
  return PhoneStoreWhat{StoreCalendarEvent{CalendarEventPayload{
      make<PhoneStoreTitle>("Встреча"), make<PhoneStoreDateTime>("2026-03-01T10:00:00+03:00"),
      duration, false, place, std::nullopt}}};
}

// The flag is kept apart from the record, so a row can say that the very same record was asked for
// but not written.
Evidence written(Uuid event_id, PhoneStoreWhat what, bool ok) {
  return Evidence{PhoneStoreWrittenEvidence{
      uuid("66666666-6666-4666-8666-666666666666"), uuid("11111111-1111-4111-8111-111111111111"),
      uuid("77777777-7777-4777-8777-777777777777"), *Timestamp::from_parts(1'772'355'600, 0),
      event_id, std::move(what), ok}};
}

PhoneCallTarget number(std::string text) {
  return PhoneCallTarget{NumberTarget{make<PhoneNumber>(std::move(text))}};
}

// Carries the target and whether the call was answered, but no subject text, so a match cannot
// depend on the title held by the call effect.
Evidence placed(PhoneCallTarget target, bool answered) {
  return Evidence{PhoneCallPlacedEvidence{
      uuid("66666666-6666-4666-8666-666666666666"), uuid("11111111-1111-4111-8111-111111111111"),
      uuid("77777777-7777-4777-8777-777777777777"), *Timestamp::from_parts(1'772'355'600, 0),
      std::move(target), answered}};
}

TEST(PhoneTest, EffectMatchesEvidence) {
  const Effect write{PhoneStoreWriteEffect{kEvent, reminder(std::nullopt)}};
  // The number is written with a blank on purpose: the evidence "+7999" has the same digits and
  // still must not match, since numbers are compared as written.
  const Effect call{PhoneCallPlaceEffect{number("+7 999"), make<PhoneStoreTitle>("Спросить")}};
  struct Case {
    std::string_view name;
    Effect effect;
    Evidence evidence;
    bool ok;
  };
  const Effect dated{PhoneStoreWriteEffect{kEvent, event(60, "Офис")}};
  // A match needs the same kind of effect and evidence, the same event id and an equal record. An
  // optional field present on one side only is a difference. The outcome is not part of it: a
  // record that was not written and a call that was not answered still match the effect that asked
  // for them.
  const Case cases[] = {
      {"reminder without due", write, written(kEvent, reminder(std::nullopt), true), true},
      {"not written still matches", write, written(kEvent, reminder(std::nullopt), false), true},
      {"due on one side", write, written(kEvent, reminder("2026-03-01T10:00:00Z"), true), false},
      {"other event id", write,
       written(uuid("99999999-9999-4999-8999-999999999999"), reminder(std::nullopt), true), false},
      {"other record kind", write, written(kEvent, event(std::nullopt, std::nullopt), true), false},
      {"same calendar event", dated, written(kEvent, event(60, "Офис"), true), true},
      {"other duration", dated, written(kEvent, event(61, "Офис"), true), false},
      {"duration on one side", dated, written(kEvent, event(std::nullopt, "Офис"), true), false},
      {"other location", dated, written(kEvent, event(60, "Дом"), true), false},
      {"store effect, call evidence", write, placed(number("+7 999"), true), false},
      {"same number, unanswered", call, placed(number("+7 999"), false), true},
      {"number written otherwise", call, placed(number("+7999"), true), false},
      {"intercom", call, placed(PhoneCallTarget{Intercom{}}, true), false},
      {"call effect, store evidence", call, written(kEvent, reminder(std::nullopt), true), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.ok) << c.name;
  }
}

TEST(PhoneTest, ProjectionsAndEntities) {
  const Evidence store = written(kEvent, reminder(std::nullopt), false);
  // The projection reduces the record to its store kind, the event id and the written flag; the
  // title is gone.
  EXPECT_EQ(projection(store),
            (Projection{PhoneStoreProjection{PhoneStore{ReminderStore{}}, kEvent, false}}));
  const Evidence intercom = placed(PhoneCallTarget{Intercom{}}, true);
  EXPECT_EQ(projection(intercom),
            (Projection{PhoneCallProjection{true, PhoneCallTargetKind{Intercom{}}}}));
  struct Case {
    std::string_view name;
    Evidence evidence;
    Projection projection;
    bool ok;
  };
  // For store evidence the id and the written flag decide. The first row pairs a reminder with a
  // projection of the contact kind and still matches, so the store kind is not compared. For calls
  // both the answer and the target kind decide, and "112" is reduced to the number kind without
  // its digits.
  const Case cases[] = {
      {"store not written, projection not written", store,
       Projection{PhoneStoreProjection{PhoneStore{ContactStore{}}, kEvent, false}}, true},
      {"store not written, projection written", store,
       Projection{PhoneStoreProjection{PhoneStore{ReminderStore{}}, kEvent, true}}, false},
      {"other event", store,
       Projection{PhoneStoreProjection{PhoneStore{ReminderStore{}},
                                       uuid("99999999-9999-4999-8999-999999999999"), false}},
       false},
      {"store evidence, call projection", store,
       Projection{PhoneCallProjection{false, PhoneCallTargetKind{Intercom{}}}}, false},
      {"intercom answered", intercom,
       Projection{PhoneCallProjection{true, PhoneCallTargetKind{Intercom{}}}}, true},
      {"intercom, number kind", intercom,
       Projection{PhoneCallProjection{true, PhoneCallTargetKind{NumberKind{}}}}, false},
      {"intercom, other answer", intercom,
       Projection{PhoneCallProjection{false, PhoneCallTargetKind{Intercom{}}}}, false},
      {"number, number kind", placed(number("112"), false),
       Projection{PhoneCallProjection{false, PhoneCallTargetKind{NumberKind{}}}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.evidence.matches_projection(c.projection), c.ok) << c.name;
  }
  // A store entity is contained only under the same event id. A call entity holds no id, so it is
  // told from a store entity by its kind alone.
  const Projection store_view = projection(store);
  EXPECT_EQ(store.observed_entity(), (ObservedEntity{StoreEntity{kEvent}}));
  EXPECT_TRUE(store_view.contains_observed_entity(store.observed_entity()));
  EXPECT_FALSE(store_view.contains_observed_entity(
      ObservedEntity{StoreEntity{uuid("99999999-9999-4999-8999-999999999999")}}));
  EXPECT_FALSE(store_view.contains_observed_entity(ObservedEntity{CallEntity{}}));
  EXPECT_EQ(intercom.observed_entity(), (ObservedEntity{CallEntity{}}));
  EXPECT_TRUE(projection(intercom).contains_observed_entity(ObservedEntity{CallEntity{}}));
  EXPECT_FALSE(projection(intercom).contains_observed_entity(store.observed_entity()));
}

}  // namespace
}  // namespace kova::contracts::phone
