// The work jobs as the work screens see them: which job a result answers
// and what it brought. The jobs themselves run on the work lane's worker.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/operation.h"
#include "kova/contracts/work.h"

namespace kova::place_work::work_jobs {

// Reading the works.
struct ReadWorks {
  friend bool operator==(const ReadWorks&, const ReadWorks&) = default;
};
// Starting a work from the session's goal.
struct StartWork {
  friend bool operator==(const StartWork&, const StartWork&) = default;
};
// Changing a work: its heading and state when the change was asked, and the change.
struct ChangeWork {
  std::string heading;
  std::size_t state = 0;
  contracts::work::Change change;
  friend bool operator==(const ChangeWork&, const ChangeWork&) = default;
};
using PendingWorkJob = std::variant<ReadWorks, StartWork, ChangeWork>;

// The works read, in their order.
struct WorksRead {
  std::vector<contracts::work::Work> works;
  friend bool operator==(const WorksRead&, const WorksRead&) = default;
};
// The works could not be read.
struct ReadFailed {
  friend bool operator==(const ReadFailed&, const ReadFailed&) = default;
};
// The work a start created.
struct WorkStarted {
  contracts::work::Work work;
  friend bool operator==(const WorkStarted&, const WorkStarted&) = default;
};
// The work a change concerned and the status of the change's operation.
struct WorkChanged {
  contracts::work::Work work;
  contracts::OperationStatusProjection status;
  friend bool operator==(const WorkChanged&, const WorkChanged&) = default;
};
using WorkJobResult = std::variant<WorksRead, ReadFailed, WorkStarted, WorkChanged>;

}  // namespace kova::place_work::work_jobs
