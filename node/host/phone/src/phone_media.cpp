#include "kova/node_phone/phone_media.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "kova/node_host/reviewed_command.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/os/native/machine.h"

namespace kova::node_host {
namespace {

namespace m = contracts::machine;
namespace phone_diag = node_runtime::diag;

constexpr int kVolumeStep = 10;
constexpr int kVolumeTop = 100;

}  // namespace

std::optional<m::Intent> phone_media_intent(phone_diag::MediaControl action,
                                            const contracts::Uuid& intent_id,
                                            std::optional<std::uint8_t> volume) {
  switch (action) {
    case phone_diag::MediaControl::Play:
    case phone_diag::MediaControl::Pause:
      return m::Intent{m::MediaControlIntent{intent_id, m::MediaAction::PlayPause}};
    case phone_diag::MediaControl::VolUp:
    case phone_diag::MediaControl::VolDown: {
      if (!volume) return std::nullopt;
      const int now = *volume;
      const int next = action == phone_diag::MediaControl::VolUp ? std::min(now + kVolumeStep, kVolumeTop)
                                                           : std::max(now - kVolumeStep, 0);
      auto level = m::VolumeLevel::try_new(static_cast<std::uint8_t>(std::min(next, 255)));
      if (!level) return std::nullopt;
      return m::Intent{m::SetVolumeIntent{intent_id, *level}};
    }
    case phone_diag::MediaControl::Mute:
      break;
  }
  return m::Intent{m::SetSettingIntent{
      intent_id, m::Setting{.v = decltype(m::Setting::v){
                                std::in_place_index<static_cast<std::size_t>(m::SettingKind::Mute)>,
                                m::Setting::Switch{true}}}}};
}

phone_diag::ActionOutcome run_phone_media_action(store::SqliteStore& store,
                                           const std::filesystem::path& data_dir,
                                           phone_diag::MediaControl action, PhoneMediaPorts ports) {
  const auto outcome = [&]() -> phone_diag::ActionOutcome {
    const bool reads_volume =
        action == phone_diag::MediaControl::VolUp || action == phone_diag::MediaControl::VolDown;
    std::optional<std::uint8_t> volume;
    if (reads_volume) volume = ports.volume ? ports.volume() : os::native::system_volume();
    auto intent = phone_media_intent(action, contracts::Uuid::new_v4(), volume);
    if (!intent) return phone_diag::ActionOutcome::Failed;
    const host_effects::OperationReply reply = dispatch_machine_intent(
        store, std::move(*intent), host_effects::canonical_host_now(), std::move(ports.native));
    const auto* status = std::get_if<contracts::OperationStatusProjection>(&reply);
    if (status == nullptr) return phone_diag::ActionOutcome::Failed;
    const auto* ended = std::get_if<contracts::TerminalOperation>(&status->v);
    if (ended == nullptr) return phone_diag::ActionOutcome::Unknown;
    switch (ended->receipt.outcome) {
      case contracts::ReceiptOutcome::Succeeded:
        return phone_diag::ActionOutcome::Applied;
      case contracts::ReceiptOutcome::Failed:
        return phone_diag::ActionOutcome::Failed;
      case contracts::ReceiptOutcome::Unknown:
        break;
    }
    return phone_diag::ActionOutcome::Unknown;
  }();
  phone_diag::ryx_outcome::write(data_dir, phone_diag::PhoneAction{phone_diag::MediaAction{action}, outcome});
  return outcome;
}

}  // namespace kova::node_host
