// The queue's names, identifiers, time form, retry schedule and row decoding.
#include <array>
#include <limits>
#include <utility>

#include "kova/task_schema/delivery.h"

namespace kova::task_schema {
namespace {

// The position is the enumerator's value: `name` indexes by it and `enum_of_name` casts back from
// it. The entries must keep the order of DeliveryChannel, and since the names are stored in rows,
// changing one leaves old rows unreadable.
constexpr std::array<std::string_view, 3> kChannelNames = {"notification", "speech", "phone_push"};
// Follows the order of DeliveryState. The SQL statements spell these words out as literals, so a
// change here has to be made there too.
constexpr std::array<std::string_view, 5> kStateNames = {"pending", "in_flight", "accepted",
                                                         "exhausted", "obsolete"};
constexpr std::array<std::string_view, 3> kErrorCodeNames = {"native_unavailable", "native_refused",
                                                             "attempt_unresolved"};

// Reverse of the `name` functions: finds the text in the table and casts its position. "speech" is
// at position 1, so it yields the channel with value 1. The match is exact, case included, and
// unknown text gives none.
template <class Enum, std::size_t N>
std::optional<Enum> enum_of_name(const std::array<std::string_view, N>& names,
                                 std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

// Indexes without a range check, so the value must be an enumerator that has an entry in the
// table.
std::string_view name(DeliveryChannel channel) noexcept {
  return kChannelNames[static_cast<std::size_t>(channel)];
}
std::string_view name(DeliveryState state) noexcept {
  return kStateNames[static_cast<std::size_t>(state)];
}
std::string_view name(DeliveryErrorCode code) noexcept {
  return kErrorCodeNames[static_cast<std::size_t>(code)];
}

// `attempts` counts the failures so far, the latest one included. One failure waits 2 seconds and
// two wait 8; none is returned for zero or once the limit is reached.
std::optional<std::int64_t> delivery_retry_delay_seconds(std::uint32_t attempts) noexcept {
  constexpr std::array<std::int64_t, 4> kDelays = {2, 8, 32, 120};
  if (attempts == 0 || attempts >= kMaxDeliveryAttempts) return std::nullopt;
  // The table has four entries, so kMaxDeliveryAttempts must not go above 5 unless delays are
  // added.
  return kDelays[attempts - 1];
}

// A version 5 UUID is a hash of a namespace and a name, so the same task, due text and channel
// give the same id each time. That is what stops a reminder from being queued twice. Altering the
// prefix or the layout would give existing reminders new ids.
std::string delivery_id(const contracts::TaskId& task_id, std::string_view due_at_text,
                        DeliveryChannel channel) {
  std::string name_text = "reminder.delivery.v1:";
  name_text += due_at_text;
  name_text += ':';
  name_text += name(channel);
  return contracts::Uuid::new_v5(task_id.uuid(), name_text).to_string();
}

// The form "2024-01-02T03:04:05.678Z" has 24 characters. With the width fixed, comparing stored
// times as text in SQL gives the order in time, which the due, expiry and retention tests rely on.
std::expected<std::string, sql::StoreFailure> delivery_time_text(contracts::Timestamp at) {
  std::string text = contracts::format_timestamp(at, contracts::TimestampForm::Millis);
  // Years outside 0000..9999 change the width, and with it the text order.
  if (text.size() != 24) return std::unexpected(sql::StoreFailure::InvalidInput);
  return text;
}

// Checks the columns of a stored row and builds the delivery from them. A bad task id, due time,
// channel, state or count refuses the row; delivery_id and token are taken over unchecked.
std::expected<ReminderDelivery, sql::StoreFailure> decode_delivery_row(
    std::string delivery_id, std::string_view task_id, std::string_view due_at,
    std::string_view channel, std::string_view state, std::int64_t attempts,
    std::optional<std::string> claim_token) {
  const auto invalid = std::unexpected(sql::StoreFailure::Invalid);
  const std::optional<contracts::Uuid> task = contracts::Uuid::parse_canonical(task_id);
  if (!task) return invalid;
  const auto due = contracts::parse_rfc3339_strict(due_at);
  if (!due) return invalid;
  const std::optional<DeliveryChannel> channel_value =
      enum_of_name<DeliveryChannel>(kChannelNames, channel);
  const std::optional<DeliveryState> state_value = enum_of_name<DeliveryState>(kStateNames, state);
  if (!channel_value || !state_value) return invalid;
  // This guards the narrowing cast below. The tighter limit on attempts is checked where a failure
  // or an expired claim is counted.
  if (attempts < 0 || attempts > std::numeric_limits<std::uint32_t>::max()) return invalid;
  return ReminderDelivery{.delivery_id = std::move(delivery_id),
                          .claim_token = std::move(claim_token),
                          .task_id = contracts::TaskId(*task),
                          .due_at = due->utc,
                          .attempts = static_cast<std::uint32_t>(attempts),
                          .channel = *channel_value,
                          .state = *state_value};
}

}  // namespace kova::task_schema
