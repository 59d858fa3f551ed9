// The character's plain rules, shared by its host and view and tested
// without Qt: the input record and background a surface sends, the events
// that the session's changes raise, where the clips are found and the
// host's trace line of an attach.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kova/character/kova_character.h"
#include "kova/surface_session/session.h"

namespace kova::views {

enum class CharacterMode : std::uint8_t { Window, Pet };

// The record for `mode` from the session's state; the pointer is never
// reported (NaN). A viseme above 127, which the signed field cannot carry,
// is sent as none (-1).
KovaCharacterInput character_input(const surface_session::Session& session, CharacterMode mode,
                                   bool reduce_motion);

// 0 (transparent) for the pet; the window token of the scheme for the window.
std::uint32_t character_background(CharacterMode mode, bool dark);

// Raises the error and arrival events from the session's changes: an error
// when the line changes to one marked failed, an arrival when the size
// changes from another size to reply. The values at the first look raise
// nothing.
class CharacterEvents {
 public:
  struct Raised {
    bool error = false;
    bool arrival = false;
  };
  Raised look(const wire::Line& line, wire::Size size);

 private:
  std::optional<wire::Line> line_;
  std::optional<wire::Size> size_;
};

// The clip folder: KOVA_CHARACTER_CLIPS when set (even empty), else
// "../share/kova/character" beside the program's folder when it exists,
// else none.
std::optional<std::string> character_clips(const char* environment,
                                           const std::filesystem::path& program_folder);

// "attach true 420x360@1.0": the result, the size in whole points and the
// scale with at least one decimal.
std::string attach_trace(bool attached, float width, float height, float scale);

}  // namespace kova::views
