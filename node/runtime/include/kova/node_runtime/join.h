// A bounded join: wait for a thread to end for at most a given time, then
// give up and leave it to end on its own.
//
//   join_with_timeout(std::move(worker), 5, 0);   // the scene host's stop
//
// A detached joiner thread joins the thread and reports on a one-slot
// channel; after a timeout it keeps waiting, and its report, sent into a
// channel nobody reads any more, is dropped when the thread finally ends.
#pragma once

#include <cstdint>
#include <optional>
#include <thread>

namespace kova::node_runtime {

// Takes the thread over; returns at once without one (or an unjoinable one).
// When no joiner can be started, the thread is detached.
void join_with_timeout(std::optional<std::thread> thread, std::uint64_t seconds,
                       std::uint32_t nanoseconds);

}  // namespace kova::node_runtime
