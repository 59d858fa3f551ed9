// A setting change reported done only once the machine shows the new value:
// apply it, then read it back every 100 ms until it matches or 2.5 s pass.
//
//   NativeStatus done = apply_setting_confirmed(setting);       // Done, Failed or Unknown
#pragma once

#include <chrono>

#include "kova/contracts/machine.h"
#include "kova/os/native/machine.h"
#include "kova/os/native/tools.h"

namespace kova::os::native {

// Where a setting is applied and read back.
class SettingPort {
 public:
  virtual ~SettingPort() = default;
  [[nodiscard]] virtual bool brightness_available() = 0;
  [[nodiscard]] virtual NativeStatus apply(const contracts::machine::Setting& setting) = 0;
  [[nodiscard]] virtual SettingReading read(contracts::machine::SettingKind kind) = 0;
};

// This computer's settings (apply_setting, read_setting).
[[nodiscard]] SettingPort& system_settings();

inline constexpr std::chrono::milliseconds kConfirmDeadline{2500};
inline constexpr std::chrono::milliseconds kConfirmPeriod{100};

// Brightness without its functions fails at once; a failed apply fails. Otherwise Done once a reading matches
// (brightness within 1 point, a layout exactly, a switch equal), Unknown
// when none did by the deadline (a reading without a value never matches).
[[nodiscard]] NativeStatus apply_setting_confirmed(const contracts::machine::Setting& setting,
                                                   SettingPort& port = system_settings());

}  // namespace kova::os::native
