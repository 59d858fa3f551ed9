// The media screens the node shows: the order drafts' fields and the screens
// of finished media jobs.
#include <memory>
#include <utility>

#include "kova/contracts/ids.h"
#include "kova/place_media/place.h"

namespace kova::place_media {
namespace {

const node_host::PlaceModule kMediaModule{.name = kPlaceName,
                                          .make = node_host::make_place<MediaPlace>};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kMediaModule;
}

node_host::PlaceRoutes MediaPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.take_action<session::action::Media>();
  return routes;
}

node_host::Answer MediaPlace::act(const session::SessionAction&) {
  // The media screen handler comes with its jobs.
  return node_.not_here();
}

bool MediaPlace::fill(std::string_view field, const std::string& value) {
  // The picture's form first, the video's only when the picture did not take it.
  if (media_drafts_.image && media_drafts_.image->fill(field, value)) return true;
  return media_drafts_.video && media_drafts_.video->fill(field, value);
}

void MediaPlace::show_media_outcome(session::MediaJobKind kind,
                                    const session::MediaJobResult& result) {
  node_.screen_offers().clear();
  node_.set_current_place(wire::Place::Talk);
  const contracts::Uuid fresh = contracts::Uuid::new_v4();
  auto view = session::media_outcome_view(kind, result, media_drafts_, fresh,
                                          [this](session::SessionAction action) {
                                            return node_.screen_offers().offer(std::move(action));
                                          });
  if (view) node_.present(std::move(*view));
}

}  // namespace kova::place_media
