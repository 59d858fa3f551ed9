// The media screens as a place of the node: the picture and video order
// drafts with their forms and choosers, the checks and generations as jobs
// (the picture's of "kova-scene-host", the video's of "kova-scene-video"),
// and the screen each finished media job (a check or a generation) becomes.
//
//   register_place(place_media::module());   // once, by the composition root
//   media.start_media_order("кот на ковре");  // another screen's picture order
//
// It answers the media screens' actions (session::action::Media) and the
// palette's «Нарисовать картинку» and «Снять видео».
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kova/node_host/place.h"
#include "kova/session/media_screens.h"
#include "kova/session/place_steps.h"

namespace kova::place_media {

// The place's name.
inline constexpr std::string_view kPlaceName = session::kMediaPlace;
// The pending kind of every media job ("Рисую").
inline constexpr node_host::JobKind kMediaJobKind = static_cast<node_host::JobKind>(33);
// The line of the operation read's screen.
inline constexpr std::string_view kCheckingLine = "Проверяю…";

// Another place's picture order as a step of this place (a social draft's
// cover): a new picture draft with the prompt, its form shown.
//
//   node.dispatch(session::action::PlaceStep::of(kPlaceName, MediaOrder{prompt}));
using session::MediaOrder;

class MediaPlace final : public node_host::Place {
 public:
  explicit MediaPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer act(const session::SessionAction& action) override;
  // The picture's form takes its field first, the video's only when the
  // picture's did not.
  bool fill(std::string_view field, const std::string& value) override;

  // Another screen's picture order: a new draft (new key, `prompt`, size
  // "1K") replaces the picture order and its form is shown.
  node_host::Answer start_media_order(std::string prompt);

  // The screen of a finished media job (a check or a generation): clears
  // the offers, makes the plain screen the current place and presents what
  // the job came to (nothing for a check whose draft was dropped).
  void show_media_outcome(session::MediaJobKind kind, const session::MediaJobResult& result);
  // The image and video order drafts of the session.
  [[nodiscard]] session::MediaDrafts& media_drafts() noexcept { return media_drafts_; }

  enum class LastKind : std::uint8_t { None, Picture, Video };
  // The kind of the last media job started.
  [[nodiscard]] LastKind last_kind() const noexcept { return last_kind_; }

 private:
  node_host::Answer handle(const session::media_action::MediaAction& action);
  node_host::Answer show_image_form();
  node_host::Answer show_video_form();
  // Hands a media job to its worker ("kova-scene-host" for a picture,
  // "kova-scene-video" for a video); `run` returns the job's
  // session::MediaJobResult.
  template <class Run>
  node_host::Answer start_media_job(session::MediaJobKind kind, Run run);
  node_host::Answer check_operation(const contracts::Uuid& operation_id);

  node_host::PlaceContext& node_;
  // The media drafts, from the first opening of their form.
  session::MediaDrafts media_drafts_;
  LastKind last_kind_ = LastKind::None;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_media
