// The media screens as a place of the node, as far as the node carries
// them: the image and video order drafts, whose forms take their fields,
// and the screen each finished media job (a check or a generation) becomes.
//
//   register_place(place_media::module());   // once, by the composition root
//
// It answers the media screens' actions (session::action::Media), with the
// line of what cannot be done here until their jobs run.
#pragma once

#include <string>
#include <string_view>

#include "kova/node_host/place.h"
#include "kova/session/media_screens.h"

namespace kova::place_media {

// The place's name.
inline constexpr std::string_view kPlaceName = "media";

class MediaPlace final : public node_host::Place {
 public:
  explicit MediaPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  bool fill(std::string_view field, const std::string& value) override;

  // The screen of a finished media job (a check or a generation): clears
  // the offers, makes the plain screen the current place and presents what
  // the job came to (nothing for a check whose draft was dropped).
  void show_media_outcome(session::MediaJobKind kind, const session::MediaJobResult& result);
  // The image and video order drafts of the session.
  [[nodiscard]] session::MediaDrafts& media_drafts() noexcept { return media_drafts_; }

 private:
  node_host::PlaceContext& node_;
  // The media drafts, from the first opening of their form.
  session::MediaDrafts media_drafts_;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_media
