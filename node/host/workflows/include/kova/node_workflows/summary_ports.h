// The node's summary workflow: the window's title from the desktop's
// window list, its visible text from the accessibility readers and the
// summary from the node's brain lane reach it through these ports. Without
// a lane a summary start whose window checks out makes its grant, reads the
// window, withdraws the grant and answers "failed"; with one, the lane's
// failure (a busy slot, no admitted brain, a failed model turn) is the
// answer as the lane gave it.
//
//   HostSummaryPorts ports(brain);                          // the desktop's readers
//   auto run_id = node_summary::start(store, request, &ports);
#pragma once

#include <expected>
#include <memory>
#include <optional>

#include "kova/node_observation/native_provider.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/summary.h"

namespace kova::brain_lane {
class BrainLaneState;
}

namespace kova::node_host {

class HostSummaryPorts final : public workflows::start_summary::SummaryPorts {
 public:
  // The desktop's window list and readers, started when first asked.
  HostSummaryPorts() = default;
  explicit HostSummaryPorts(std::shared_ptr<const brain_lane::BrainLaneState> brain)
      : brain_(std::move(brain)) {}
  HostSummaryPorts(node_observation::WindowTitleReader titles,
                   node_observation::WindowReader reader,
                   std::shared_ptr<const brain_lane::BrainLaneState> brain = nullptr)
      : titles_(std::move(titles)), reader_(std::move(reader)), brain_(std::move(brain)) {}

  std::optional<std::string> window_title(std::uint32_t process_id,
                                          std::uint64_t window_number) override;
  workflows::capture::ObservationPort* window_text() override;
  // The lane's summary for a reply; "failed" without a lane.
  std::expected<std::string, workflows::start_summary::SummaryFailure> summarize(
      std::string_view text) override;

 private:
  node_observation::WindowTitleReader titles_;
  node_observation::WindowReader reader_;
  std::optional<node_observation::NativeProvider> provider_;
  std::shared_ptr<const brain_lane::BrainLaneState> brain_;
};

namespace node_summary {

// The summary workflow over the node's step ports and `ports` (the
// desktop's when none), on the calling thread, at the system clock.
[[nodiscard]] std::expected<contracts::Uuid, workflows::start_summary::SummaryFailure> start(
    const store::SqliteStore& store, const workflows::start_summary::SummaryRequest& request,
    HostSummaryPorts* ports = nullptr);

}  // namespace node_summary

}  // namespace kova::node_host
