// What the node's own day read finds on the local-domains reader.
#pragma once

#include "kova/node_host/local_reads.h"

namespace kova::node_host {

// The day: its tasks, and whether calendar events were read (never, while
// the day screen reads no calendar).
struct DayRead {
  TaskRead tasks;
  bool events_read = false;
  friend bool operator==(const DayRead&, const DayRead&) = default;
};

// The day as the local-domains reader reads it for the day screen.
[[nodiscard]] inline DayRead read_day_on(const store::SqliteStore& store) {
  return DayRead{.tasks = read_tasks(store), .events_read = false};
}

}  // namespace kova::node_host
