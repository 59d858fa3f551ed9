// The work screens the node shows for finished work jobs.

#include <memory>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/place_work/place.h"
#include "kova/session/work_screens.h"

namespace kova::place_work {
namespace {

using node_host::Answer;

const node_host::PlaceModule kWorkModule{.name = kPlaceName,
                                         .make = node_host::make_place<WorkPlace>};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kWorkModule;
}

node_host::PlaceRoutes WorkPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.take_action<session::action::Work>();
  return routes;
}

Answer WorkPlace::act(const session::SessionAction&) {
  // The work screen handler comes with the work lane.
  return node_.not_here();
}

Answer WorkPlace::show_work_outcome(const work_jobs::PendingWorkJob& pending,
                                    const work_jobs::WorkJobResult& result) {
  node_.screen_offers().clear();
  const session::OfferAction offer = [this](session::SessionAction action) {
    return node_.screen_offers().offer(std::move(action));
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
              works_ = {started->work};
              wire::NodeView item = session::work_item_view(started->work);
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
              return session::work_change_outcome_view(changed->status, change.change,
                                                       change.heading, change.state,
                                                       node_.now().utc, offer);
            }
            return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                  .line = {.text = std::string(session::kWorkCannotContinueLine),
                                           .mark = wire::Mark::Unknown}};
          },
      },
      pending);
  node_.present(std::move(view));
  return {};
}

}  // namespace kova::place_work
