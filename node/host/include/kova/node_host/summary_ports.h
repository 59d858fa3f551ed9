// The node's summary workflow: the window's title from the desktop's
// window list and its visible text from the accessibility readers reach it
// through these ports. The brain's summary for a reply is not part of this
// build, so a summary start whose window checks out makes its grant, reads
// the window, withdraws the grant and answers "failed".
//
//   auto run_id = node_summary::start(store, request);   // {2, 0, 3} until then
#pragma once

#include <expected>
#include <optional>

#include "kova/node_observation/native_provider.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/summary.h"

namespace kova::node_host {

class HostSummaryPorts final : public workflows::start_summary::SummaryPorts {
 public:
  // The desktop's window list and readers, started when first asked.
  HostSummaryPorts() = default;
  HostSummaryPorts(node_observation::WindowTitleReader titles,
                   node_observation::WindowReader reader)
      : titles_(std::move(titles)), reader_(std::move(reader)) {}

  std::optional<std::string> window_title(std::uint32_t process_id,
                                          std::uint64_t window_number) override;
  workflows::capture::ObservationPort* window_text() override;
  std::expected<std::string, workflows::start_summary::SummaryFailure> summarize(
      std::string_view) override {
    return std::unexpected(workflows::start_summary::SummaryFailure::failed());
  }

 private:
  node_observation::WindowTitleReader titles_;
  node_observation::WindowReader reader_;
  std::optional<node_observation::NativeProvider> provider_;
};

namespace node_summary {

// The summary workflow over the node's step ports and `ports` (the
// desktop's when none), on the calling thread, at the system clock.
[[nodiscard]] std::expected<contracts::Uuid, workflows::start_summary::SummaryFailure> start(
    const store::SqliteStore& store, const workflows::start_summary::SummaryRequest& request,
    HostSummaryPorts* ports = nullptr);

}  // namespace node_summary

}  // namespace kova::node_host
