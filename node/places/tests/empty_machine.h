// The tests of the computer place beside another place: a machine that
// reads as empty (no applications, no volume, no settings), its keys and
// settings through the test's own adapter.
//
//   ASSERT_NO_FATAL_FAILURE(use_an_empty_machine(*node_, keys_, true));
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/node_skills/native_command.h"
#include "kova/place_computer/place.h"
#include "kova/place_talk/place.h"

namespace kova::node_host::testing {

// The machine as the command recognition reads it: nothing installed.
class NoMachine final : public node_skills::NativeReads {
 public:
  std::vector<std::string> applications() override { return {}; }
  std::optional<std::uint8_t> volume() override { return std::nullopt; }
  core::SettingContext machine_state() override { return {}; }
};

// The node's computer place over the empty machine and `adapter`; with
// `talk`, the talk place's device commands read the empty machine too.
inline void use_an_empty_machine(LegacyNode& node,
                                 std::shared_ptr<os::native::NativeAdapter> adapter, bool talk) {
  auto* computer =
      dynamic_cast<place_computer::ComputerPlace*>(node.find_place(place_computer::kPlaceName));
  ASSERT_NE(computer, nullptr);
  computer->use_machine(place_computer::MachineService{
      .read = [] { return place_computer::MachineService::Reading{}; },
      .applications = {},
      .adapter = std::move(adapter)});
  if (!talk) return;
  auto* chat = dynamic_cast<place_talk::TalkPlace*>(node.find_place(place_talk::kPlaceName));
  ASSERT_NE(chat, nullptr);
  chat->use_machine([] { return std::make_unique<NoMachine>(); });
}

}  // namespace kova::node_host::testing
