#include "kova/node_host/reviewed_command.h"

#include <algorithm>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/core/planning_context.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_runtime.h"
#include "kova/os/native/machine.h"
#include "kova/phone_host/settings.h"
#include "kova/phone_module/module.h"
#include "kova/types/origin.h"

namespace kova::node_host {
namespace {

namespace m = contracts::machine;
namespace cp = contracts::phone;
using host_effects::Refusal;

constexpr Refusal kNotAcceptable{2, 0};
constexpr Refusal kNoOperation{2, 2};

bool installed(const m::ApplicationName& name) {
  const std::vector<std::string> names = os::native::installed_applications();
  return std::find(names.begin(), names.end(), name.str()) != names.end();
}

host_effects::OperationReply dispatch_reviewed_phone_intent(
    store::SqliteStore& store, cp::Intent intent, const host_effects::PlanningContext& context,
    core::PhoneContext domain, NativeEffects native) {
  HostEffects effects = HostEffects::assemble(store, std::move(native));
  auto status = dispatch_intent(effects, contracts::Intent{std::move(intent)}, context, domain,
                                &SystemRuntime::system_now, types::OperationOrigin::manual());
  if (!status) {
    if (status.error().missing_status) return kNoOperation;
    return Refusal{2, static_cast<std::uint8_t>(status.error().desktop().kind)};
  }
  return *std::move(status);
}

// The write's identifiers derive from its own identifier, not the command's
// intent, so the same write sent again is the same operation.
host_effects::OperationReply reviewed_phone_write(store::SqliteStore& store,
                                                  machine_command::PhoneStoreWrite command,
                                                  contracts::Timestamp requested_at,
                                                  NativeEffects native) {
  const contracts::Uuid write_id = command.write.event_id;
  const host_effects::PlanningContext context{
      .binding =
          host_effects::PhoneStoreWriteBinding{
              host_effects::derived_id(write_id, "phone-store-write").bytes()},
      .operation_id = host_effects::derived_id(write_id, "operation"),
      .plan_id = host_effects::derived_id(write_id, "plan"),
      .planned_at = requested_at};
  return dispatch_reviewed_phone_intent(store, cp::Intent{std::move(command.write)}, context,
                                        phone_module::store_write_context(write_id),
                                        std::move(native));
}

host_effects::OperationReply reviewed_place_call(store::SqliteStore& store,
                                                 machine_command::PlaceCall command,
                                                 const contracts::Uuid& intent_id,
                                                 contracts::Timestamp requested_at,
                                                 NativeEffects native) {
  cp::PhoneCallTarget target{cp::Intercom{}};
  if (command.number) {
    std::optional<std::filesystem::path> data_dir = native.data_dir;
    if (!data_dir) {
      auto found = host_runtime::desktop_data_dir();
      if (!found) return kNotAcceptable;
      data_dir = *std::move(found);
    }
    if (!byo_usable_in(*data_dir)) return kNotAcceptable;
    auto number = cp::PhoneNumber::try_new(*std::move(command.number));
    if (!number) return kNotAcceptable;
    target = cp::PhoneCallTarget{cp::NumberTarget{std::move(*number)}};
  }
  std::optional<cp::PhoneStoreTitle> mission;
  if (command.mission) {
    auto valid = cp::PhoneStoreTitle::try_new(*std::move(command.mission));
    if (!valid) return kNotAcceptable;
    mission = std::move(*valid);
  }
  return dispatch_reviewed_phone_intent(
      store,
      cp::Intent{cp::PhoneCallPlaceIntent{
          .intent_id = intent_id, .target = std::move(target), .mission = std::move(mission)}},
      host_effects::planning_context(intent_id, requested_at, host_effects::PhoneCallBinding{}),
      phone_module::call_context(), std::move(native));
}

}  // namespace

bool byo_usable_in(const std::filesystem::path& data_dir) {
  return phone_host::byo_usable(phone_host::PhoneSettingsStore::load(data_dir).current());
}

host_effects::OperationReply execute_reviewed(store::SqliteStore& store, ReviewedCommand command,
                                              NativeEffects native) {
  const contracts::Uuid intent_id = command.intent_id;
  if (auto* write = std::get_if<machine_command::PhoneStoreWrite>(&command.kind)) {
    return reviewed_phone_write(store, std::move(*write), command.requested_at, std::move(native));
  }
  if (auto* call = std::get_if<machine_command::PlaceCall>(&command.kind)) {
    return reviewed_place_call(store, std::move(*call), intent_id, command.requested_at,
                               std::move(native));
  }
  std::optional<m::Intent> intent = std::visit(
      base::Overloaded{
          [&](machine_command::OpenApplication& c) -> std::optional<m::Intent> {
            if (!installed(c.application)) return std::nullopt;
            return m::Intent{m::OpenApplicationIntent{intent_id, std::move(c.application)}};
          },
          [&](machine_command::QuitApplication& c) -> std::optional<m::Intent> {
            if (!installed(c.application)) return std::nullopt;
            return m::Intent{m::QuitApplicationIntent{intent_id, std::move(c.application)}};
          },
          [&](machine_command::SetVolume& c) -> std::optional<m::Intent> {
            return m::Intent{m::SetVolumeIntent{intent_id, c.level}};
          },
          [&](machine_command::MediaControl& c) -> std::optional<m::Intent> {
            return m::Intent{m::MediaControlIntent{intent_id, c.action}};
          },
          [&](machine_command::SetSetting& c) -> std::optional<m::Intent> {
            return m::Intent{m::SetSettingIntent{intent_id, std::move(c.setting)}};
          },
          [&](machine_command::SessionControl& c) -> std::optional<m::Intent> {
            return m::Intent{m::SessionControlIntent{intent_id, c.action}};
          },
          // Carried out above.
          [](machine_command::PhoneStoreWrite&) -> std::optional<m::Intent> {
            return std::nullopt;
          },
          [](machine_command::PlaceCall&) -> std::optional<m::Intent> { return std::nullopt; },
      },
      command.kind);
  if (!intent) return kNotAcceptable;
  return dispatch_machine_intent(store, std::move(*intent), command.requested_at,
                                 std::move(native));
}

host_effects::OperationReply dispatch_machine_intent(store::SqliteStore& store, m::Intent intent,
                                                     contracts::Timestamp requested_at,
                                                     NativeEffects native) {
  const contracts::Uuid intent_id =
      std::visit([](const auto& formed) { return formed.intent_id; }, intent.v);
  const auto context =
      host_effects::planning_context(intent_id, requested_at, host_effects::NoBinding{});
  HostEffects effects = HostEffects::assemble(store, std::move(native));
  auto status = dispatch_intent(effects, contracts::Intent{std::move(intent)}, context,
                                core::MachineContext{}, &SystemRuntime::system_now,
                                types::OperationOrigin::manual());
  if (!status) {
    if (status.error().missing_status) return kNoOperation;
    return Refusal{2, static_cast<std::uint8_t>(status.error().desktop().kind)};
  }
  return *std::move(status);
}

brain_lane::MachineDispatch granted_machine_dispatch(store::SqliteStore& store,
                                                     NativeEffects native) {
  return [&store, native = std::move(native)](const m::Intent& intent)
             -> std::expected<brain_lane::MachineOutcome, brain::NodeFailure> {
    host_effects::OperationReply reply =
        dispatch_machine_intent(store, intent, host_effects::canonical_host_now(), native);
    if (auto* refused = std::get_if<Refusal>(&reply)) {
      return std::unexpected(
          brain::NodeFailure::desktop(static_cast<brain::DesktopError>(refused->reason)));
    }
    return brain_lane::MachineOutcome{
        std::move(std::get<contracts::OperationStatusProjection>(reply))};
  };
}

}  // namespace kova::node_host
