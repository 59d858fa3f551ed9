// The work screens as a place of the node: the works the session read
// last, and the screen each finished work job becomes.
//
//   register_place(place_work::module());   // once, by the composition root
//
// It answers the work screens' actions (session::action::Work), with the
// line of what cannot be done here until the work lane runs their jobs.
#pragma once

#include <string_view>
#include <vector>

#include "kova/contracts/work.h"
#include "kova/node_host/place.h"
#include "kova/place_work/work_jobs.h"

namespace kova::place_work {

// The place's name.
inline constexpr std::string_view kPlaceName = "work";

class WorkPlace final : public node_host::Place {
 public:
  explicit WorkPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;

  // Shows what a finished work job brought, as the job asked: the works
  // read, the work started, or the outcome of a change; a result that does
  // not answer its job shows that work cannot continue now, never a stale
  // list. A work shown becomes the session's only work.
  node_host::Answer show_work_outcome(const work_jobs::PendingWorkJob& pending,
                                      const work_jobs::WorkJobResult& result);
  // The works the session read last.
  [[nodiscard]] const std::vector<contracts::work::Work>& works() const noexcept { return works_; }

 private:
  node_host::PlaceContext& node_;
  // The works last read, or the one work a start or a change concerned.
  std::vector<contracts::work::Work> works_;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_work
