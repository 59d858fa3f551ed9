#include "kova/phone/presentation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "phone_rules_test_support.h"

namespace kova::phone {
namespace {

namespace c = contracts;
namespace cp = contracts::phone;
using testing::moscow;
using testing::moscow_now;

TEST(CallDraft, FillsOnlyTheFieldsOfItsRevision) {
  CallDraft draft{.revision = 7};
  EXPECT_EQ(draft.number_field(), "phone.call.number.7");
  EXPECT_TRUE(draft.fill("phone.call.number.7", "+7 (999) 123-45-67"));
  EXPECT_TRUE(draft.fill("phone.call.mission.7", "узнай часы работы"));
  EXPECT_EQ(draft.number, "+7 (999) 123-45-67");
  EXPECT_EQ(draft.mission, "узнай часы работы");

  CallDraft older{.number = "112", .revision = 6};
  EXPECT_FALSE(older.fill("phone.call.number.7", "+7 (999) 123-45-67"));
  EXPECT_FALSE(older.fill("phone.call.number.", "1"));
  EXPECT_EQ(older.number, "112");
}

TEST(CallDraft, MakesACallToATrimmedValidNumber) {
  const auto id = c::Uuid::new_v4();
  const auto plain = CallDraft{.number = " +7 (999) 123-45-67 ", .mission = "  "}.intent(id);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->intent_id, id);
  EXPECT_EQ(std::get<cp::NumberTarget>(plain->target.v).number.str(), "+7 (999) 123-45-67");
  EXPECT_FALSE(plain->mission);

  const auto with_mission = CallDraft{.number = "112", .mission = " спроси адрес "}.intent(id);
  ASSERT_TRUE(with_mission);
  ASSERT_TRUE(with_mission->mission);
  EXPECT_EQ(with_mission->mission->str(), "спроси адрес");

  EXPECT_FALSE(CallDraft{.number = "12+34+5"}.intent(id));
  EXPECT_FALSE(CallDraft{.number = ""}.intent(id));
  EXPECT_FALSE((CallDraft{.number = "112", .mission = std::string(301, 'a')}.intent(id)));
}

TEST(ReminderDraft, ReadsTheDueTimeInThisOrTheNextYear) {
  const auto now = moscow_now(18, 0);  // 20.12.2026
  struct DueCase {
    std::string due;
    std::optional<c::Timestamp> at;
  };
  const auto next_year = [](int day, int month, int hour, int minute) {
    const auto date = c::CivilDate::from_ymd(2027, month, day);
    return *c::Timestamp::from_parts(
        date->days_since_epoch() * 86400 + hour * 3600 + minute * 60 - testing::kMoscow, 0);
  };
  const DueCase cases[] = {
      {"21.12 09:00", moscow(9, 0, 0, 21)},
      {" 20.12 18:00 ", moscow(18, 0)},
      {"01.01 09:00", next_year(1, 1, 9, 0)},
      {"20.12 17:00", next_year(20, 12, 17, 0)},
      {"31.02 10:00", std::nullopt},
      {"21.12 24:00", std::nullopt},
      {"21.12", std::nullopt},
      {"завтра", std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.due);
    EXPECT_EQ(ReminderDraft{.due = item.due}.due_at(now), item.at);
  }
}

TEST(ReminderDraft, MakesAReminderWithItsDueTimeInUtc) {
  const auto now = moscow_now(18, 0);
  const auto intent_id = c::Uuid::new_v4();
  const auto event_id = c::Uuid::new_v4();

  ReminderDraft draft{.revision = 3};
  EXPECT_TRUE(draft.fill("phone.reminder.title.3", " Купить хлеб "));
  EXPECT_TRUE(draft.fill("phone.reminder.due.3", "21.12 09:00"));
  EXPECT_FALSE(draft.fill("phone.reminder.due.2", "01.01 09:00"));
  const auto intent = draft.intent(intent_id, event_id, now);
  ASSERT_TRUE(intent);
  EXPECT_EQ(intent->intent_id, intent_id);
  EXPECT_EQ(intent->event_id, event_id);
  const auto& reminder = std::get<cp::StoreReminder>(intent->what.v).reminder;
  EXPECT_EQ(reminder.title.str(), "Купить хлеб");
  ASSERT_TRUE(reminder.due);
  EXPECT_EQ(reminder.due->str(), "2026-12-21T06:00:00+00:00");

  const auto undated = ReminderDraft{.title = "Купить хлеб", .due = " "}.intent(intent_id, event_id, now);
  ASSERT_TRUE(undated);
  EXPECT_FALSE(std::get<cp::StoreReminder>(undated->what.v).reminder.due);

  EXPECT_FALSE((ReminderDraft{.title = "Купить", .due = "31.02 10:00"}.intent(intent_id, event_id, now)));
  EXPECT_FALSE((ReminderDraft{.title = std::string(301, 'a')}.intent(intent_id, event_id, now)));
  EXPECT_TRUE((ReminderDraft{.title = std::string(300, 'a')}.intent(intent_id, event_id, now)));
}

TEST(ReminderText, AcceptsThreeHundredCharactersAndRefusesMore) {
  const auto checked = [](std::string text) -> std::expected<std::string, ReminderTextError> {
    auto made = ReminderText::try_new(std::move(text));
    if (!made) return std::unexpected(made.error());
    return made->str();
  };
  const std::string at_limit = std::string(299, 'a') + "я";
  EXPECT_EQ(checked(at_limit), at_limit);
  EXPECT_EQ(checked(at_limit + "я"), std::unexpected(ReminderTextError::TooLong));
  EXPECT_EQ(checked(" " + std::string(300, 'a')), std::unexpected(ReminderTextError::TooLong));
  EXPECT_EQ(checked(""), std::unexpected(ReminderTextError::Empty));
  EXPECT_EQ(checked(" хлеб"), std::unexpected(ReminderTextError::NotCanonical));
  EXPECT_EQ(checked("хлеб\nи молоко"), "хлеб\nи молоко");
}

TEST(PhonePresentation, BuildsPlainFieldsAndErrandWallTimes) {
  const auto field = presentation::draft::field("phone.call.number.7", "Номер", "112");
  EXPECT_EQ(field.id.value(), "phone.call.number.7");
  EXPECT_EQ(field.label, "Номер");
  EXPECT_EQ(field.value, "112");
  EXPECT_EQ(field.placeholder, "");
  EXPECT_FALSE(field.secret);
  EXPECT_FALSE(field.multiline);
  EXPECT_EQ(presentation::errand::wall(moscow(9, 5, 0, 3, 1), testing::kMoscow), "03.01 09:05");
  EXPECT_EQ(presentation::errand::wall(moscow(0, 30), 0), "19.12 21:30");
}

TEST(PhonePresentationDeathTest, StopsOnAnInvalidConstantFieldId) {
  EXPECT_DEATH(presentation::draft::field(std::string(129, 'a'), "", ""),
               "a short constant id is valid");
  EXPECT_DEATH(presentation::draft::field("phone.call\n", "", ""), "a short constant id is valid");
}

}  // namespace
}  // namespace kova::phone
