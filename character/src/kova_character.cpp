// The thirteen C functions: each checks its handle and calls the player.
#include "kova/character/kova_character.h"

#include <optional>
#include <string>
#include <string_view>

#include "kova/base/utf8.h"
#include "kova/character/player.h"

namespace {

std::optional<std::string> utf8_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view view(text);
  if (!kova::base::utf8::is_valid(view)) return std::nullopt;
  return std::string(view);
}

}  // namespace

extern "C" {

KovaCharacter* kova_character_new(const char* clips) {
  return new KovaCharacter{kova::character::Player(utf8_text(clips))};
}

bool kova_character_attach_target(KovaCharacter* c, const KovaCharacterTarget* target, float width,
                                  float height, float scale) {
  return c != nullptr && c->player.attach(target, width, height, scale);
}

void kova_character_detach(KovaCharacter* c) {
  if (c != nullptr) c->player.detach();
}

void kova_character_resize(KovaCharacter* c, float width, float height, float scale) {
  if (c != nullptr) c->player.resize(width, height, scale);
}

void kova_character_place(KovaCharacter* c, bool immediate, float x, float y, float size) {
  if (c != nullptr) c->player.place(immediate, x, y, size);
}

void kova_character_play(KovaCharacter* c, const char* clip, bool looping) {
  if (c != nullptr) c->player.play(utf8_text(clip), looping);
}

bool kova_character_frame(KovaCharacter* c, double seconds) {
  return c != nullptr && c->player.frame(seconds);
}

double kova_character_idle_delay(KovaCharacter* c) {
  return c != nullptr ? c->player.idle_delay() : 0;
}

void kova_character_input(KovaCharacter* c, const KovaCharacterInput* input) {
  if (c != nullptr && input != nullptr) c->player.input(*input);
}

void kova_character_click(KovaCharacter* c) {
  if (c != nullptr) c->player.click();
}

void kova_character_background(KovaCharacter* c, uint32_t rrggbbaa) {
  if (c != nullptr) c->player.background(rrggbbaa);
}

void kova_character_arrival(KovaCharacter* c) {
  if (c != nullptr) c->player.arrival();
}

void kova_character_error(KovaCharacter* c) {
  if (c != nullptr) c->player.error();
}

}  // extern "C"
