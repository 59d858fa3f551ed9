/* The character renderer's C interface: thirteen functions over one opaque
 * handle. The host creates one handle, attaches it to the pixel target of
 * whichever surface shows the character, passes its input record and calls
 * kova_character_frame once per display refresh until it returns false.
 *
 *   KovaCharacter* c = kova_character_new(NULL);
 *   KovaCharacterTarget target = {user, present, formats, 1, alpha_modes, NULL};
 *   kova_character_attach_target(c, &target, 420, 360, 1);
 *   kova_character_input(c, &input);
 *   while (kova_character_frame(c, now_seconds())) {
 *     const double idle = kova_character_idle_delay(c);
 *     idle > 0 ? wait_seconds(idle) : wait_for_refresh();
 *   }
 *
 * Every function accepts a NULL handle and then does nothing (false where
 * it returns a value). All calls for one handle come from one thread. */
#ifndef KOVA_CHARACTER_KOVA_CHARACTER_H
#define KOVA_CHARACTER_KOVA_CHARACTER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KovaCharacter KovaCharacter;

/* What the app tells the character, copied whole on every change. Flags are
 * 0 or 1; a viseme 0 to 12 means speaking, any other value (-1) not; a
 * pointer coordinate that is not finite means no pointer. */
typedef struct KovaCharacterInput {
  uint8_t visible;
  uint8_t reduced_motion;
  uint8_t docked;
  uint8_t listening;
  uint8_t hearing;
  int8_t viseme;
  uint8_t engaged;
  uint8_t thinking;
  uint8_t asleep;
  uint8_t editing;
  float pointer_x;
  float pointer_y;
} KovaCharacterInput;

/* Pixel formats a target can take, in its own order of preference. */
enum {
  KOVA_CHARACTER_FORMAT_RGBA8_SRGB = 1, /* RGBA8 holding sRGB-encoded colour */
  KOVA_CHARACTER_FORMAT_RGBA8 = 2       /* RGBA8 holding linear colour */
};

/* Alpha modes a target can take, as bits of `alpha_modes`. */
enum {
  KOVA_CHARACTER_ALPHA_OPAQUE = 1,        /* alpha is written as 255 */
  KOVA_CHARACTER_ALPHA_PREMULTIPLIED = 2, /* colour premultiplied by alpha */
  KOVA_CHARACTER_ALPHA_POSTMULTIPLIED = 4 /* colour not multiplied by alpha */
};

/* The host's pixel target, the stand-in for a layer: `present` receives
 * each finished frame as rows of RGBA8 pixels (stride in bytes), in the
 * format and alpha mode chosen from those offered (premultiplied unless the
 * target offers only others). The pixels are valid during the call only.
 * `damage`, when set, is called just before each `present` with the
 * rectangle of pixels that may differ from the frame presented before
 * (the whole frame after an attach or a resize; width 0 when none does), so
 * that the host can upload only that part. */
typedef struct KovaCharacterTarget {
  void* user;
  void (*present)(void* user, const uint8_t* rgba, uint32_t width, uint32_t height,
                  uint32_t stride);
  const uint32_t* formats;
  uint32_t format_count;
  uint32_t alpha_modes;
  void (*damage)(void* user, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
} KovaCharacterTarget;

/* A new handle, never NULL. `clips` is the clip folder (UTF-8) or NULL. */
KovaCharacter* kova_character_new(const char* clips);

/* Attaches the handle to a target of width x height points at `scale`
 * (below 1 or NaN counts as 1); false when the target is NULL or cannot
 * take the surface, or a side exceeds 16384 pixels. Any earlier target is
 * released first, also when this attach fails. */
bool kova_character_attach_target(KovaCharacter* character, const KovaCharacterTarget* target,
                                  float width, float height, float scale);

/* Releases the attached target; the handle can be attached again. */
void kova_character_detach(KovaCharacter* character);

/* Records a new size; an attached target takes the new pixel size. A side
 * beyond 16384 pixels keeps the target but skips frames until it fits. */
void kova_character_resize(KovaCharacter* character, float width, float height, float scale);

/* Moves the character: centre x, y and width in points of the surface. */
void kova_character_place(KovaCharacter* character, bool immediate, float x, float y, float size);

/* Requests a gesture clip by its identifier, or none for NULL. */
void kova_character_play(KovaCharacter* character, const char* clip, bool looping);

/* Runs one frame at `seconds` of the monotonic clock; true while more
 * frames are wanted. */
bool kova_character_frame(KovaCharacter* character, double seconds);

/* After a frame that wants more: 0 while the character moves (the next
 * frame is wanted at the next refresh); while it only breathes at rest, the
 * seconds the host may wait before the next frame: until the breathing has
 * moved the picture by a quarter of a pixel (the spacing of a pixel's
 * samples), at least KOVA_CHARACTER_BREATHING_INTERVAL and at most
 * KOVA_CHARACTER_BREATHING_LONGEST, and never past the start of the next
 * blink. 0 after a frame that wants no more. */
double kova_character_idle_delay(KovaCharacter* character);

/* The breathing of a character at rest changes its size by at most 0.0151
 * of the orb's width a second: at 96 points the edge moves 0.72 pixel a
 * second at a scale of 1 and 1.45 at 2, and far less near the top and the
 * bottom of a breath. Frames come when it has moved a quarter of a pixel
 * (the breathing between them runs as at the refresh rate), at most five a
 * second and at least one a second: the same picture as at the refresh
 * rate, at a thirtieth of its cost or less. */
#define KOVA_CHARACTER_BREATHING_INTERVAL 0.2
#define KOVA_CHARACTER_BREATHING_LONGEST 1.0

/* Copies the 20-byte record; NULL is ignored. */
void kova_character_input(KovaCharacter* character, const KovaCharacterInput* input);

void kova_character_click(KovaCharacter* character);

/* Background 0xRRGGBBAA; alpha 255 makes the surface opaque. */
void kova_character_background(KovaCharacter* character, uint32_t rrggbbaa);

void kova_character_arrival(KovaCharacter* character);
void kova_character_error(KovaCharacter* character);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(KovaCharacterInput) == 20, "the input record is 20 bytes");
static_assert(offsetof(KovaCharacterInput, viseme) == 5);
static_assert(offsetof(KovaCharacterInput, editing) == 9);
static_assert(offsetof(KovaCharacterInput, pointer_x) == 12);
static_assert(offsetof(KovaCharacterInput, pointer_y) == 16);
#else
_Static_assert(sizeof(KovaCharacterInput) == 20, "the input record is 20 bytes");
_Static_assert(offsetof(KovaCharacterInput, pointer_x) == 12, "pointer_x at 12");
#endif

#endif
