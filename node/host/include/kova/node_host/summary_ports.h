// The node's summary workflow: the window title and the brain's summary
// reach it through these ports. Neither the native window title service nor
// the brain's summary for a reply is part of this build, so a summary start
// answers "failed" before any grant is made.
//
//   auto run_id = node_summary::start(store, request);   // {2, 0, 3} until then
#pragma once

#include <expected>

#include "kova/store/sqlite_store.h"
#include "kova/workflows/summary.h"

namespace kova::node_host {

class HostSummaryPorts final : public workflows::start_summary::SummaryPorts {
 public:
  std::optional<std::string> window_title(std::uint32_t, std::uint64_t) override {
    return std::nullopt;
  }
  workflows::capture::ObservationPort* window_text() override { return nullptr; }
  std::expected<std::string, workflows::start_summary::SummaryFailure> summarize(
      std::string_view) override {
    return std::unexpected(workflows::start_summary::SummaryFailure::failed());
  }
};

namespace node_summary {

// The summary workflow over the node's step ports and summary ports, on the
// calling thread, at the system clock.
[[nodiscard]] std::expected<contracts::Uuid, workflows::start_summary::SummaryFailure> start(
    const store::SqliteStore& store, const workflows::start_summary::SummaryRequest& request);

}  // namespace node_summary

}  // namespace kova::node_host
