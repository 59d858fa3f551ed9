// Values shared by the memory tests: those of the note tests, and an episode.
#pragma once

#include "kova/notes/testing/values.h"

namespace kova::memory::testing {

using namespace kova::notes::testing;  // NOLINT(google-build-using-namespace)

inline km::EpisodeProjection episode(c::Timestamp occurred, c::Timestamp remembered) {
  return km::EpisodeProjection{.episode_id = id(0x50),
                               .content = text("был в кино"),
                               .occurred_at = occurred,
                               .remembered_at = remembered,
                               .source = km::MemorySource::ExplicitUser,
                               .project_id = id(0x77)};
}

}  // namespace kova::memory::testing
