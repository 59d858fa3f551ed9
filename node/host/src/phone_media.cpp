#include "kova/node_host/phone_media.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "kova/node_host/reviewed_command.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/os/native/machine.h"

namespace kova::node_host {
namespace {

namespace m = contracts::machine;
namespace diag = node_runtime::diag;

constexpr int kVolumeStep = 10;
constexpr int kVolumeTop = 100;

}  // namespace

std::optional<m::Intent> phone_media_intent(diag::MediaControl action,
                                            const contracts::Uuid& intent_id,
                                            std::optional<std::uint8_t> volume) {
  switch (action) {
    case diag::MediaControl::Play:
    case diag::MediaControl::Pause:
      return m::Intent{m::MediaControlIntent{intent_id, m::MediaAction::PlayPause}};
    case diag::MediaControl::VolUp:
    case diag::MediaControl::VolDown: {
      if (!volume) return std::nullopt;
      const int now = *volume;
      const int next = action == diag::MediaControl::VolUp ? std::min(now + kVolumeStep, kVolumeTop)
                                                           : std::max(now - kVolumeStep, 0);
      auto level = m::VolumeLevel::try_new(static_cast<std::uint8_t>(std::min(next, 255)));
      if (!level) return std::nullopt;
      return m::Intent{m::SetVolumeIntent{intent_id, *level}};
    }
    case diag::MediaControl::Mute:
      break;
  }
  return m::Intent{m::SetSettingIntent{
      intent_id, m::Setting{.v = decltype(m::Setting::v){
                                std::in_place_index<static_cast<std::size_t>(m::SettingKind::Mute)>,
                                m::Setting::Switch{true}}}}};
}

diag::ActionOutcome run_phone_media_action(store::SqliteStore& store,
                                           const std::filesystem::path& data_dir,
                                           diag::MediaControl action, PhoneMediaPorts ports) {
  const auto outcome = [&]() -> diag::ActionOutcome {
    const bool reads_volume =
        action == diag::MediaControl::VolUp || action == diag::MediaControl::VolDown;
    std::optional<std::uint8_t> volume;
    if (reads_volume) volume = ports.volume ? ports.volume() : os::native::system_volume();
    auto intent = phone_media_intent(action, contracts::Uuid::new_v4(), volume);
    if (!intent) return diag::ActionOutcome::Failed;
    const host_effects::OperationReply reply = dispatch_machine_intent(
        store, std::move(*intent), host_effects::canonical_host_now(), std::move(ports.native));
    const auto* status = std::get_if<contracts::OperationStatusProjection>(&reply);
    if (status == nullptr) return diag::ActionOutcome::Failed;
    const auto* ended = std::get_if<contracts::TerminalOperation>(&status->v);
    if (ended == nullptr) return diag::ActionOutcome::Unknown;
    switch (ended->receipt.outcome) {
      case contracts::ReceiptOutcome::Succeeded:
        return diag::ActionOutcome::Applied;
      case contracts::ReceiptOutcome::Failed:
        return diag::ActionOutcome::Failed;
      case contracts::ReceiptOutcome::Unknown:
        break;
    }
    return diag::ActionOutcome::Unknown;
  }();
  diag::ryx_outcome::write(data_dir, diag::PhoneAction{diag::MediaAction{action}, outcome});
  return outcome;
}

}  // namespace kova::node_host
