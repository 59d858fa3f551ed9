// A setting change is done only once the machine reads it back.
#include "kova/os/native/setting_confirm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace setting_confirm_test {

using namespace kova;
using os::native::NativeStatus;
using os::native::SettingReading;
namespace machine = contracts::machine;

// Applies with a set status and reads back a script of readings, the last
// one repeated.
class ScriptedSettings final : public os::native::SettingPort {
 public:
  // When false, the confirmation has to fail before it calls apply or read.
  bool brightness = true;
  NativeStatus applied = NativeStatus::Done;
  // Must hold at least one reading whenever read is called, as front() on an empty deque is
  // undefined.
  std::deque<SettingReading> readings;
  int applies = 0;
  int reads = 0;

  bool brightness_available() override { return brightness; }
  NativeStatus apply(const machine::Setting&) override {
    ++applies;
    return applied;
  }
  SettingReading read(machine::SettingKind) override {
    ++reads;
    SettingReading next = readings.front();
    // The last reading stays in place, so polling up to the deadline keeps getting it and the
    // deque never runs empty.
    if (readings.size() > 1) readings.pop_front();
    return next;
  }
};

// Index 0 selects the brightness alternative; the level must be a valid percentage, since the
// result is dereferenced unchecked.
machine::Setting brightness(std::uint8_t level) {
  return machine::Setting{decltype(machine::Setting::v)(
      std::in_place_index<0>, machine::Setting::Brightness{*machine::Percent::try_new(level)})};
}
// The index tells apart settings that share the type Switch, such as mute (1) and Wi-Fi (4).
template <std::size_t Kind>
machine::Setting switch_setting(bool on) {
  return machine::Setting{
      decltype(machine::Setting::v)(std::in_place_index<Kind>, machine::Setting::Switch{on})};
}

SettingReading level(std::uint8_t value) {
  return {SettingReading::Level{value}};
}
SettingReading on_off(bool on) {
  return {SettingReading::Switch{on}};
}

// The answer comes from the reading, not from what apply claims: an unknown apply becomes Done
// once the value is read back, and a Done apply becomes Unknown if it never is. A failed apply is
// final and is not read at all.
TEST(SettingConfirmation, AnswersByWhatTheMachineReadsBack) {
  struct Row {
    const char* name;
    machine::Setting setting;
    bool brightness_loaded;
    NativeStatus applied;
    std::deque<SettingReading> readings;
    NativeStatus answer;
    int applies;
    int reads;  // -1: at least two
  };
  // For a wanted 50 a reading of 49 counts as reached and 47 does not. The Wi-Fi row reads three
  // times: an empty reading and an "off" are both passed over until "on" arrives.
  const Row rows[] = {
      {"brightness one point off", brightness(50), true, NativeStatus::Done, {level(49)},
       NativeStatus::Done, 1, 1},
      {"brightness three points off", brightness(50), true, NativeStatus::Done, {level(47)},
       NativeStatus::Unknown, 1, -1},
      {"brightness without its functions", brightness(50), false, NativeStatus::Done,
       {level(50)}, NativeStatus::Failed, 0, 0},
      {"do not disturb", switch_setting<6>(true), true, NativeStatus::Done, {on_off(true)},
       NativeStatus::Done, 1, 1},
      {"bluetooth without an adapter", switch_setting<5>(false), true, NativeStatus::Failed,
       {SettingReading{}}, NativeStatus::Failed, 1, 0},
      {"dark mode already on", switch_setting<3>(true), true, NativeStatus::Done, {on_off(true)},
       NativeStatus::Done, 1, 1},
      {"a failed apply", switch_setting<1>(true), true, NativeStatus::Failed, {on_off(true)},
       NativeStatus::Failed, 1, 0},
      {"Wi-Fi after two readings", switch_setting<4>(true), true, NativeStatus::Done,
       {SettingReading{}, on_off(false), on_off(true)}, NativeStatus::Done, 1, 3},
      {"an unknown apply that took", switch_setting<1>(false), true, NativeStatus::Unknown,
       {on_off(false)}, NativeStatus::Done, 1, 1},
  };
  for (const Row& row : rows) {
    ScriptedSettings port;
    port.brightness = row.brightness_loaded;
    port.applied = row.applied;
    port.readings = row.readings;
    // Taken before the call, so the elapsed time below covers all of the polling.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(os::native::apply_setting_confirmed(row.setting, port), row.answer) << row.name;
    EXPECT_EQ(port.applies, row.applies) << row.name;
    if (row.reads >= 0) {
      EXPECT_EQ(port.reads, row.reads) << row.name;
    } else {
      // Read again and again until the deadline.
      EXPECT_GT(port.reads, 10) << row.name;
      // Unknown may be answered only after the whole deadline has passed, as a slow setting could
      // still take effect until then.
      EXPECT_GE(std::chrono::steady_clock::now() - started, os::native::kConfirmDeadline)
          << row.name;
    }
  }
}

}  // namespace setting_confirm_test
