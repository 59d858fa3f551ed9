// Shared helpers of the host-effects tests: a data folder named by the
// environment for the length of a test, fixed times, and a day-task creation
// planned the way the node plans it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"
#include "kova/node_host/planning_context.h"

namespace kova::node_host::testing {

// Points KOVA_DESKTOP_DATA_DIR at `folder` and puts the old value back.
class ScopedDataDir {
 public:
  explicit ScopedDataDir(const std::filesystem::path& folder) {
    if (const char* old = ::getenv(kName)) old_ = old;
    ::setenv(kName, folder.c_str(), 1);
  }
  ScopedDataDir(const ScopedDataDir&) = delete;
  ScopedDataDir& operator=(const ScopedDataDir&) = delete;
  ~ScopedDataDir() {
    if (old_) {
      ::setenv(kName, old_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "KOVA_DESKTOP_DATA_DIR";
  std::optional<std::string> old_;
};

// 2025-03-01T09:00:00Z plus `seconds`.
inline contracts::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *contracts::Timestamp::from_parts(1740819600 + seconds, nanos);
}

inline contracts::Uuid uuid(const char* text) {
  return *contracts::Uuid::parse_canonical(text);
}

inline const contracts::CivilDate kDay = *contracts::CivilDate::from_ymd(2025, 3, 1);
inline const contracts::TaskId kTask{uuid("5a0c1e2d-3f40-4a51-8b62-7c8d9e0fa1b2")};

// The intent and planner context of creating the task "Хлеб", due at noon.
struct DayCreation {
  contracts::Intent intent;
  core::PlanningContext context;
};

inline DayCreation day_creation(const contracts::Uuid& intent_id, contracts::Timestamp planned_at) {
  contracts::day::CreateTaskIntent create{intent_id, *contracts::day::TaskTitle::try_new("Хлеб"),
                                          at(3 * 3600), std::nullopt, std::nullopt};
  return DayCreation{
      contracts::Intent{contracts::day::Intent{std::move(create)}},
      host_effects::planning_context(intent_id, planned_at, host_effects::NoBinding{})
          .for_domain(core::DayContext{kTask, kDay})};
}

}  // namespace kova::node_host::testing
