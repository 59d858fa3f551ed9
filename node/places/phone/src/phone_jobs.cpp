// The phone commissions' operations, each through the node's one dispatch
// road or its decisions.
#include "kova/place_phone/phone_jobs.h"

#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/node_host/decisions.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_effects.h"
#include "kova/phone_host/settings.h"
#include "kova/phone_module/module.h"

namespace kova::place_phone {
namespace {

namespace cp = contracts::phone;
namespace he = node_host::host_effects;

// Folds two levels into one: a failed answer and an answer holding no status both come out as an
// empty PhoneStatus.
PhoneStatus phone_status_of(node_host::decisions::StatusAnswer answer) {
  if (!answer) return std::nullopt;
  return *std::move(answer);
}

}  // namespace

PhoneStatus send_commission(const store::SqliteStore& store, const cp::Intent& intent,
                            contracts::Timestamp at) {
  // Both branches spell out HostBinding and DomainContext because std::visit needs the same return
  // type from each alternative.
  const auto [binding, domain] =
      std::visit(base::Overloaded{
                     [](const cp::PhoneStoreWriteIntent& write) {
                       // The binding's id and the domain context both come from the intent's event
                       // id, so nothing here is drawn at random for a write.
                       return std::pair{
                           he::HostBinding{he::PhoneStoreWriteBinding{
                               he::derived_id(write.event_id, "phone-store-write").bytes()}},
                           core::DomainContext{phone_module::store_write_context(write.event_id)}};
                     },
                     [](const cp::PhoneCallPlaceIntent&) {
                       return std::pair{he::HostBinding{he::PhoneCallBinding{}},
                                        core::DomainContext{phone_module::call_context()}};
                     },
                 },
                 intent.v);
  // The explicit return type keeps this a reference into `intent` instead of a copy. Every
  // alternative of the intent must have an `intent_id` for it to compile.
  const contracts::Uuid& intent_id = std::visit(
      [](const auto& formed) -> const contracts::Uuid& { return formed.intent_id; }, intent.v);
  // The plan is stamped with the caller's `at`, while the dispatch below is handed the system
  // clock to read for itself.
  const auto context = he::planning_context(intent_id, at, binding);
  auto status = node_host::dispatch_intent(store, contracts::Intent{intent}, context, domain,
                                           &node_host::SystemRuntime::system_now,
                                           types::OperationOrigin::manual());
  if (!status) return std::nullopt;
  return *std::move(status);
}

PhoneStatus commission_status(const store::SqliteStore& store, const contracts::Uuid& commission) {
  // The operation's id is computed from the commission's id and the tag "operation". The lookup
  // works only while the operation was given an id derived the same way, so the tag can't be
  // changed here alone.
  return phone_status_of(
      node_host::decisions::operation_status(store, he::derived_id(commission, "operation")));
}

// A `decide` left at its default confirms; only `decline` set to true cancels. Both intents name
// the confirmation and its operation.
PhoneStatus decide_commission(const store::SqliteStore& store, const phone_steps::Decide& decide) {
  const contracts::ConfirmationIntent decision =
      decide.decline ? contracts::ConfirmationIntent{contracts::CancelIntent{decide.confirmation,
                                                                             decide.operation}}
                     : contracts::ConfirmationIntent{
                           contracts::ConfirmIntent{decide.confirmation, decide.operation}};
  return phone_status_of(node_host::decisions::decide(store, decision));
}

PhoneAsk ask_phone(const std::filesystem::path& data_dir,
                   const std::function<bool(phone_host::PhoneNotice)>& notices,
                   phone_host::PhoneNotice notice) {
  // Checked first, so a missing pairing is reported as NoLink even when there is no notifier
  // either, and the notifier isn't called.
  if (!phone_host::phone_pushes_configured(data_dir)) return PhoneAsk::NoLink;
  // The empty function is ruled out before the call, which would otherwise throw
  // std::bad_function_call. A notifier that returns false gives the same NotSent.
  if (!notices || !notices(std::move(notice))) return PhoneAsk::NotSent;
  return PhoneAsk::Asked;
}

}  // namespace kova::place_phone
