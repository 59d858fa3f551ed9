#include "kova/views/character_rules.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace kova::views {

KovaCharacterInput character_input(const surface_session::Session& session, CharacterMode mode,
                                   bool reduce_motion) {
  const wire::Voice& voice = session.voice();
  const bool typing = !session.input().empty();
  KovaCharacterInput in{};
  in.visible = 1;
  in.reduced_motion = reduce_motion ? 1 : 0;
  in.docked = mode == CharacterMode::Window && session.size() == wire::Size::Screen ? 1 : 0;
  in.listening = voice.listening ? 1 : 0;
  in.hearing = voice.hearing ? 1 : 0;
  in.viseme = voice.viseme && *voice.viseme <= 127 ? static_cast<std::int8_t>(*voice.viseme) : -1;
  in.engaged = typing || session.working() ? 1 : 0;
  in.thinking = session.working() && session.streaming().empty() ? 1 : 0;
  in.asleep = session.presence() != surface_session::Presence::Live ? 1 : 0;
  in.editing = typing ? 1 : 0;
  in.pointer_x = std::numeric_limits<float>::quiet_NaN();
  in.pointer_y = std::numeric_limits<float>::quiet_NaN();
  return in;
}

std::uint32_t character_background(CharacterMode mode, bool dark) {
  if (mode == CharacterMode::Pet) return 0;
  return dark ? 0x0A0A0BFFu : 0xF7F7F5FFu;
}

CharacterEvents::Raised CharacterEvents::look(const wire::Line& line, wire::Size size) {
  Raised raised;
  if (line_ && !(*line_ == line) && line.mark == wire::Mark::Failed) raised.error = true;
  if (size_ && *size_ != wire::Size::Reply && size == wire::Size::Reply) raised.arrival = true;
  line_ = line;
  size_ = size;
  return raised;
}

std::optional<std::string> character_clips(const char* environment,
                                           const std::filesystem::path& program_folder) {
  if (environment != nullptr) return std::string(environment);
  const std::filesystem::path folder = program_folder / ".." / "share" / "kova" / "character";
  std::error_code error;
  if (std::filesystem::exists(folder, error)) return folder.lexically_normal().string();
  return std::nullopt;
}

std::string attach_trace(bool attached, float width, float height, float scale) {
  char text[96];
  const auto whole = [](float v) {
    return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0LL;
  };
  // The shortest form that reads back, with at least one decimal.
  char number[48];
  const auto written = std::to_chars(number, number + sizeof number, static_cast<double>(scale),
                                     std::chars_format::general, 6);
  std::string s(number, written.ptr);
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  std::snprintf(text, sizeof text, "attach %s %lldx%lld@%s", attached ? "true" : "false",
                whole(width), whole(height), s.c_str());
  return text;
}

}  // namespace kova::views
