#include "kova/phone/presentation.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/text.h"
#include "local_clock.h"

namespace kova::phone {

namespace c = contracts;
namespace cp = contracts::phone;
namespace uni = base::unicode;

namespace {

std::string revision_field(std::string_view prefix, std::uint32_t revision) {
  return std::string(prefix) + std::to_string(revision);
}

// One or two digits at `at`, moved past them.
std::optional<int> read_due_number(std::string_view text, std::size_t& at) {
  int value = 0;
  std::size_t digits = 0;
  while (at < text.size() && digits < 2 && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    ++at;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// "d.m H:M" as a local wall time of `year` in `offset`, converted to UTC.
std::optional<c::Timestamp> read_due_in_year(std::string_view text, std::int32_t year,
                                             std::int32_t offset) {
  std::size_t at = 0;
  const auto day = read_due_number(text, at);
  if (!day || at >= text.size() || text[at] != '.') return std::nullopt;
  ++at;
  const auto month = read_due_number(text, at);
  if (!month) return std::nullopt;
  const std::size_t before_blank = at;
  while (at < text.size() && uni::is_white_space(static_cast<unsigned char>(text[at]))) ++at;
  if (at == before_blank) return std::nullopt;
  const auto hour = read_due_number(text, at);
  if (!hour || at >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  const auto minute = read_due_number(text, at);
  if (!minute || at != text.size() || *hour > 23 || *minute > 59) return std::nullopt;
  const auto date = c::CivilDate::from_ymd(year, *month, *day);
  if (!date) return std::nullopt;
  const std::int64_t local =
      date->days_since_epoch() * local_clock::kSecondsPerDay + *hour * 3600 + *minute * 60;
  return c::Timestamp::from_parts(local - offset, 0);
}

}  // namespace

std::string CallDraft::number_field() const {
  return revision_field(kCallNumberFieldPrefix, revision);
}
std::string CallDraft::mission_field() const {
  return revision_field(kCallMissionFieldPrefix, revision);
}

bool CallDraft::fill(std::string_view field_id, std::string value) {
  if (field_id == number_field()) {
    number = std::move(value);
  } else if (field_id == mission_field()) {
    mission = std::move(value);
  } else {
    return false;
  }
  return true;
}

std::expected<cp::PhoneCallPlaceIntent, DraftRefused> CallDraft::intent(
    const c::Uuid& intent_id) const {
  auto phone_number = cp::PhoneNumber::try_new(std::string(uni::trim(number)));
  if (!phone_number) return std::unexpected(DraftRefused{});
  std::optional<cp::PhoneStoreTitle> call_mission;
  if (const auto text = uni::trim(mission); !text.empty()) {
    auto valid = cp::PhoneStoreTitle::try_new(std::string(text));
    if (!valid) return std::unexpected(DraftRefused{});
    call_mission = std::move(*valid);
  }
  return cp::PhoneCallPlaceIntent{
      .intent_id = intent_id,
      .target = cp::PhoneCallTarget{cp::NumberTarget{std::move(*phone_number)}},
      .mission = std::move(call_mission)};
}

std::string ReminderDraft::title_field() const {
  return revision_field(kReminderTitleFieldPrefix, revision);
}
std::string ReminderDraft::due_field() const {
  return revision_field(kReminderDueFieldPrefix, revision);
}

bool ReminderDraft::fill(std::string_view field_id, std::string value) {
  if (field_id == title_field()) {
    title = std::move(value);
  } else if (field_id == due_field()) {
    due = std::move(value);
  } else {
    return false;
  }
  return true;
}

std::optional<c::Timestamp> ReminderDraft::due_at(const core::LocalNow& now) const {
  const auto today = c::CivilDate::from_days_since_epoch(
      local_clock::local_day(now.utc, now.offset_seconds));
  if (!today) return std::nullopt;
  const std::string_view text = uni::trim(due);
  const auto moment = read_due_in_year(text, today->year(), now.offset_seconds);
  if (moment && !(*moment < now.utc)) return moment;
  if (!moment) return std::nullopt;
  return read_due_in_year(text, today->year() + 1, now.offset_seconds);
}

std::expected<cp::PhoneStoreWriteIntent, DraftRefused> ReminderDraft::intent(
    const c::Uuid& intent_id, const c::Uuid& event_id, const core::LocalNow& now) const {
  auto reminder_title = cp::PhoneStoreTitle::try_new(std::string(uni::trim(title)));
  if (!reminder_title) return std::unexpected(DraftRefused{});
  std::optional<cp::PhoneStoreDateTime> reminder_due;
  if (!uni::trim(due).empty()) {
    const auto moment = due_at(now);
    if (!moment) return std::unexpected(DraftRefused{});
    auto written = cp::PhoneStoreDateTime::try_new(c::format_utc_rfc3339(*moment));
    if (!written) return std::unexpected(DraftRefused{});
    reminder_due = std::move(*written);
  }
  return cp::PhoneStoreWriteIntent{
      .intent_id = intent_id,
      .event_id = event_id,
      .what = cp::PhoneStoreWhat{cp::StoreReminder{cp::ReminderPayload{
          .title = std::move(*reminder_title), .due = std::move(reminder_due)}}}};
}

std::expected<ReminderText, ReminderTextError> ReminderText::try_new(std::string text) {
  if (c::is_canonical_task_title(text)) return ReminderText(std::move(text));
  const auto count = base::utf8::count_up_to(text, cp::kStoreTitleMaxChars);
  if (count > cp::kStoreTitleMaxChars) return std::unexpected(ReminderTextError::TooLong);
  if (count == 0) return std::unexpected(ReminderTextError::Empty);
  return std::unexpected(ReminderTextError::NotCanonical);
}

}  // namespace kova::phone

namespace kova::phone::presentation::draft {

types::Field field(std::string_view id, std::string label, std::string value) {
  auto field_id = types::FieldId::try_from(std::string(id));
  if (!field_id) {
    std::fputs("a short constant id is valid\n", stderr);
    std::abort();
  }
  return types::Field{.id = std::move(*field_id),
                      .label = std::move(label),
                      .value = std::move(value),
                      .placeholder = "",
                      .secret = false,
                      .multiline = false};
}

}  // namespace kova::phone::presentation::draft

namespace kova::phone::presentation::errand {

std::string wall(const contracts::Timestamp& at, std::int32_t offset_seconds) {
  return local_clock::day_month_hour_minute(at, offset_seconds);
}

}  // namespace kova::phone::presentation::errand
