// The update screen: what the update worker is doing, with one button to
// check again or to download and install.
//
//   wire::NodeView view = update_status_view({.stage = UpdateStage::Checking}, offer);
#pragma once

#include <cstdint>
#include <string>

#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

enum class UpdateStage : std::uint8_t {
  Idle,
  Checking,
  Available,
  Downloading,
  Installing,
  Failed,
  Installed,  // the newest version runs
};

struct UpdateScreen {
  UpdateStage stage = UpdateStage::Idle;
  std::string version{};       // Available
  std::uint64_t received = 0;  // Downloading
  std::uint64_t total = 0;
  std::uint8_t reason = 0;  // Failed: the update outcome code
  friend bool operator==(const UpdateScreen&, const UpdateScreen&) = default;
};

// Kind "process", name "Обновление Ковы"; the line follows the stage, and
// "Проверить обновление" (a check) or "Скачать и установить" (a download)
// is offered where a step can follow. A failure names its reason in the
// fact "Причина".
[[nodiscard]] wire::NodeView update_status_view(const UpdateScreen& screen,
                                                const OfferAction& offer);
// The reason of a failure with the update outcome code `reason`.
[[nodiscard]] std::string update_failure_reason(std::uint8_t reason);

}  // namespace kova::session
