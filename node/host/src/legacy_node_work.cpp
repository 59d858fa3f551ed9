// The work screens the node shows for finished work jobs.

#include <utility>

#include "kova/base/overloaded.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/session/work_screens.h"

namespace kova::node_host {

// Turns the end of a work job into a screen. The pending job selects the branch, and the result
// must hold the matching type; otherwise that branch shows a failure line and leaves works_ as it
// was. A matching result also replaces works_, and the answer is empty in either case.
Answer LegacyNode::show_work_outcome(const work_jobs::PendingWorkJob& pending,
                                     const work_jobs::WorkJobResult& result) {
  // Cleared before the views are built, since they add their own actions through offer.
  offers_.clear();
  const session::OfferAction offer = [this](session::SessionAction action) {
    return offers_.offer(std::move(action));
  };
  wire::NodeView view = std::visit(
      base::Overloaded{
          [&](const work_jobs::ReadWorks&) {
            if (const auto* read = std::get_if<work_jobs::WorksRead>(&result)) {
              works_ = read->works;
              return session::work_list_view(works_, offer);
            }
            return session::work_error_view(session::kWorkReadFailedLine, offer);
          },
          [&](const work_jobs::StartWork&) {
            if (const auto* started = std::get_if<work_jobs::WorkStarted>(&result)) {
              // The list shrinks to this one work: with three works held before, one remains.
              works_ = {started->work};
              wire::NodeView item = session::work_item_view(started->work);
              // Set after the view is built, replacing whatever mark work_item_view chose.
              item.line.mark = wire::Mark::Done;
              return item;
            }
            return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                  .line = {.text = std::string(session::kWorkCannotContinueLine),
                                           .mark = wire::Mark::Unknown}};
          },
          [&](const work_jobs::ChangeWork& change) {
            if (const auto* changed = std::get_if<work_jobs::WorkChanged>(&result)) {
              works_ = {changed->work};
              // The status comes from the result, but the change, heading and state come from the
              // pending request.
              return session::work_change_outcome_view(changed->status, change.change,
                                                       change.heading, change.state,
                                                       options_.clock().utc, offer);
            }
            return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                  .line = {.text = std::string(session::kWorkCannotContinueLine),
                                           .mark = wire::Mark::Unknown}};
          },
      },
      pending);
  present(std::move(view));
  return {};
}

}  // namespace kova::node_host
