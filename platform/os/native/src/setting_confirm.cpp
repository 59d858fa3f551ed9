#include "kova/os/native/setting_confirm.h"

#include <cstdlib>
#include <thread>

namespace kova::os::native {
namespace {

using contracts::machine::Setting;
using contracts::machine::SettingKind;

class SystemSettings final : public SettingPort {
 public:
  bool brightness_available() override { return os::native::brightness_available(); }
  NativeStatus apply(const Setting& setting) override { return apply_setting(setting); }
  SettingReading read(SettingKind kind) override { return read_setting(kind); }
};

bool confirms(const Setting& wanted, const SettingReading& reading) {
  switch (wanted.kind()) {
    case SettingKind::Brightness: {
      const auto* level = std::get_if<SettingReading::Level>(&reading.v);
      return level != nullptr &&
             std::abs(int{level->value} - int{std::get<0>(wanted.v).level.value()}) <= 1;
    }
    case SettingKind::KeyboardLayout: {
      const auto* source = std::get_if<SettingReading::Source>(&reading.v);
      return source != nullptr && source->id == std::get<2>(wanted.v).source.str();
    }
    case SettingKind::Mute:
    case SettingKind::DarkMode:
    case SettingKind::WiFi:
    case SettingKind::Bluetooth:
    case SettingKind::DoNotDisturb: {
      const auto* on = std::get_if<SettingReading::Switch>(&reading.v);
      return on != nullptr &&
             std::visit(
                 [&](const auto& value) {
                   if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Setting::Switch>) {
                     return value.on == on->on;
                   } else {
                     return false;
                   }
                 },
                 wanted.v);
    }
  }
  return false;
}

}  // namespace

SettingPort& system_settings() {
  static SystemSettings settings;
  return settings;
}

NativeStatus apply_setting_confirmed(const Setting& setting, SettingPort& port) {
  const SettingKind kind = setting.kind();
  if (kind == SettingKind::Brightness && !port.brightness_available()) return NativeStatus::Failed;
  // An apply whose end is unknown may still have taken: the reading decides.
  if (port.apply(setting) == NativeStatus::Failed) return NativeStatus::Failed;
  const auto deadline = std::chrono::steady_clock::now() + kConfirmDeadline;
  for (;;) {
    if (confirms(setting, port.read(kind))) return NativeStatus::Done;
    if (std::chrono::steady_clock::now() >= deadline) return NativeStatus::Unknown;
    std::this_thread::sleep_for(kConfirmPeriod);
  }
}

}  // namespace kova::os::native
