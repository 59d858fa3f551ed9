// The steps one place hands another as a session::action::PlaceStep: the
// name of the place that takes each and the value its act reads, so that
// the place asking needs none of the other's headers.
//
//   node.dispatch(session::action::PlaceStep::of(
//       session::kFilesPlace, session::ProjectFiles{.name = name, .id = id}));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kova/contracts/context.h"
#include "kova/contracts/ids.h"

namespace kova::session {

// The files place: the files linked to a project.
inline constexpr std::string_view kFilesPlace = "files";
struct ProjectFiles {
  std::string name;
  contracts::Uuid id;
  friend bool operator==(const ProjectFiles&, const ProjectFiles&) = default;
};

// The media place: a picture ordered from another screen (a social draft's
// cover), its form shown on a new draft with the prompt.
inline constexpr std::string_view kMediaPlace = "media";
struct MediaOrder {
  std::string prompt;
  friend bool operator==(const MediaOrder&, const MediaOrder&) = default;
};

// The sources place: a source read elsewhere through a social platform's
// API, which becomes the read the sources show.
inline constexpr std::string_view kSourcesPlace = "sources";
struct SocialRead {
  std::string origin;  // the platform's name
  std::string text;
  contracts::context::ObservationRecord record;
  std::uint32_t reading_limit = 0;
  friend bool operator==(const SocialRead&, const SocialRead&) = default;
};

}  // namespace kova::session
