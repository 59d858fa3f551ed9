#include "kova/node_host/reviewed_command.h"

#include <algorithm>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/core/planning_context.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/os/native/machine.h"
#include "kova/types/origin.h"

namespace kova::node_host {
namespace {

namespace m = contracts::machine;
using host_effects::Refusal;

constexpr Refusal kNotAcceptable{2, 0};
constexpr Refusal kNoOperation{2, 2};

bool installed(const m::ApplicationName& name) {
  const std::vector<std::string> names = os::native::installed_applications();
  return std::find(names.begin(), names.end(), name.str()) != names.end();
}

}  // namespace

host_effects::OperationReply execute_reviewed(store::SqliteStore& store, ReviewedCommand command,
                                              NativeEffects native) {
  const contracts::Uuid intent_id = command.intent_id;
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
