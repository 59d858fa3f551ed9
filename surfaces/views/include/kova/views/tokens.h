// The fixed sizes of the app's look: type steps, spacing, corner radii,
// window and control sizes and animation durations, in points and
// milliseconds. Nothing changes them at run time.
#pragma once

#include <algorithm>
#include <array>

namespace kova::views::tokens {

struct TypeStep {
  double size, line;
};

namespace type_scale {
inline constexpr TypeStep name_screen{22, 28};
inline constexpr TypeStep name_reply{20, 26};
inline constexpr TypeStep reading{17, 25};
inline constexpr TypeStep line{17, 24};
inline constexpr TypeStep line_rest{17, 24};
inline constexpr TypeStep row{17, 22};
inline constexpr TypeStep meta{13, 18};
inline constexpr TypeStep small{12, 16};
inline constexpr TypeStep caps{11, 14};
inline constexpr TypeStep mono{13, 18};
}  // namespace type_scale

// The spacing a step adds between lines over the default line height of
// 1.2 × size, never negative.
[[nodiscard]] constexpr double leading(TypeStep step) {
  return std::max(0.0, step.line - 1.2 * step.size);
}

// Letter spacing of capitals, as a fraction of the font size.
inline constexpr double caps_tracking = 0.08;

inline constexpr std::array<double, 7> space{4, 8, 12, 16, 24, 32, 56};

namespace radius {
inline constexpr double box = 6, plate = 10, field = 12, window = 14, card = 16, palette = 18,
                        bubble = 18;
}  // namespace radius

struct Size {
  double width, height;
};

namespace dimension {
inline constexpr Size window_rest{420, 360}, window_reply{720, 360}, window_screen{1040, 720};
inline constexpr double bar_small = 36, bar_screen = 44, button = 44, button_small = 38,
                        input_rest = 44, input_screen = 52, field = 46, field_small = 42,
                        orb_rest = 96, orb_reply = 80, orb_docked = 28, orb_pet = 72,
                        pet_plate = 280, column = 272, object_max = 600, reading_column = 640,
                        reply_orb_column = 120, time_column = 48, palette_width = 520,
                        feed_column = 600, bubble_max = 468, stage_row = 28, receipt_row = 28,
                        card_border = 1, round_button = 36, wave_bar = 3, wave_min = 4,
                        wave_max = 18, art = 120, grid_hour = 40, grid_day = 32, month_cell = 88;
}  // namespace dimension

namespace motion {
inline constexpr int grow_ms = 420, reveal_ms = 220, line_ms = 160, plate_in_ms = 220,
                     plate_out_ms = 160;
inline constexpr double breath_s = 5.2, listen_s = 1.6, think_s = 2.4;
}  // namespace motion

}  // namespace kova::views::tokens
