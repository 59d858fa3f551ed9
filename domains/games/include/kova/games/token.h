// The per-session secret of the game state integration. The daemon writes it
// into the game's integration file and the game sends it back in every
// payload ("auth"/"token"); a payload is taken only when it matches.
//
//   std::array<std::uint8_t, 32> bytes;
//   kova::base::fill_random(bytes);
//   GsiSessionToken token = GsiSessionToken::from_random(bytes);
//   token.matches(presented);   // constant time in the longer length
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kova::games {

class GsiSessionToken {
 public:
  // 64 lower-case hexadecimal digits, two per byte, high half first.
  [[nodiscard]] static GsiSessionToken from_random(const std::array<std::uint8_t, 32>& bytes);
  // A token of any text (tests, and a token read back from elsewhere).
  [[nodiscard]] static GsiSessionToken from_text(std::string text) {
    return GsiSessionToken(std::move(text));
  }

  // True when `candidate` equals the token. A candidate over 128 bytes is
  // refused at once; otherwise every position of the longer of the two is
  // visited, so the time does not tell how many leading bytes were right.
  [[nodiscard]] bool matches(std::string_view candidate) const noexcept;

  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  friend bool operator==(const GsiSessionToken&, const GsiSessionToken&) = default;

 private:
  explicit GsiSessionToken(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace kova::games
