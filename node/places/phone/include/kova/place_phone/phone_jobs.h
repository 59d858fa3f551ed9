// The phone place's jobs on "kova-scene-host": a commission dispatched as
// its operation, where one stands, and the user's word on one waiting for
// consent. Each answers the operation's status, none when the engine could
// not tell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "kova/contracts/operation.h"
#include "kova/contracts/phone.h"
#include "kova/contracts/timestamp.h"
#include "kova/phone_host/notify.h"
#include "kova/place_phone/phone_action.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_phone {

using PhoneStatus = std::optional<contracts::OperationStatusProjection>;

// Plans `intent` at `at` (a store write under its own event id) and runs it
// through the engine over the host's effects; the operation's status.
[[nodiscard]] PhoneStatus send_commission(const store::SqliteStore& store,
                                          const contracts::phone::Intent& intent,
                                          contracts::Timestamp at);
// Where the operation of the commission `commission` stands.
[[nodiscard]] PhoneStatus commission_status(const store::SqliteStore& store,
                                            const contracts::Uuid& commission);
// Confirms (or, declining, cancels) the operation `decide` names.
[[nodiscard]] PhoneStatus decide_commission(const store::SqliteStore& store,
                                            const phone_steps::Decide& decide);

// What became of a request for the phone itself.
enum class PhoneAsk : std::uint8_t {
  Asked = 0,    // the notifier took it
  NoLink = 1,   // "phone.json" holds no valid pairing
  NotSent = 2,  // no notifier, or its channel is full
};
// Hands `notice` to `notices` when "phone.json" in `data_dir` pairs a phone.
[[nodiscard]] PhoneAsk ask_phone(const std::filesystem::path& data_dir,
                                 const std::function<bool(phone_host::PhoneNotice)>& notices,
                                 phone_host::PhoneNotice notice);

}  // namespace kova::place_phone
