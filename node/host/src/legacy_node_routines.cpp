// The routines screens of the node: what a finished routine job brought.
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/node_host/legacy_node.h"
#include "kova/session/routine_screens.h"

namespace kova::node_host {

Answer LegacyNode::show_routines_outcome(const routine_jobs::PendingRoutineJob& pending,
                                         const routine_jobs::RoutineJobResult& result) {
  offers_.clear();
  place_ = wire::Place::Talk;
  const session::OfferAction offer = [this](session::SessionAction action) {
    return offers_.offer(std::move(action));
  };
  wire::NodeView view =
      std::visit(base::Overloaded{
                     [&](const routine_jobs::ReadRoutines&) {
                       if (!result) return session::routines_read_failed_view(offer);
                       return session::routines_list_view(*result, offer);
                     },
                     // The run's own screens come with the run views; until then a run
                     // that was read shows in the list among the recent runs.
                     [&](const routine_jobs::RunRoutine&) {
                       if (!result) return session::routine_run_unknown_view(offer);
                       return session::routines_list_view(*result, offer);
                     },
                 },
                 pending);
  present(std::move(view));
  return {};
}

}  // namespace kova::node_host
