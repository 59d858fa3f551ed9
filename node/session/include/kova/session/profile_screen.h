// The profile screen "Как к вам обращаться" (the name, the gender and the
// form of address) and its name editor "Имя".
//
//   wire::NodeView view = profile_view(profile, std::nullopt, offer);
//   // rows "Имя", "Мужской род", "Женский род", "Без рода", "На ты", "На вы";
//   // each choice row saves a copy of the profile with that one value changed
//   ProfileNameEditor editor;
//   editor.open(profile.name);                           // field "profile.name.1"
//   editor.fill_profile_name("profile.name.1", "Аня");   // taken
//   auto named = editor.named(profile);  // the profile with the trimmed name,
//                                        // or none when the rule refuses it
//   editor.leave();                      // another screen: "Аня" is kept and
//   editor.open(profile.name);           // comes back under "profile.name.1"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/core/brain_settings.h"
#include "kova/session/left_editor.h"
#include "kova/session/profile_actions.h"
#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

inline constexpr std::string_view kProfileLine =
    "Так я буду к вам обращаться. Выберите, что подходит.";
inline constexpr std::string_view kProfileSavedLine = "Запомнил.";
inline constexpr std::string_view kProfileFailedLine =
    "Не удалось прочитать или сохранить профиль.";
inline constexpr std::string_view kProfileNameRuleLine = "До 48 букв, пробелы, дефис или апостроф.";

// The profile the screens work on when the file cannot be read: no name, no
// gender, "вы".
[[nodiscard]] core::UserProfile default_screen_profile();

// The profile screen; `line` replaces the usual one.
[[nodiscard]] wire::NodeView profile_view(const core::UserProfile& profile,
                                          std::optional<wire::Line> line, const OfferAction& offer);

// The name being edited: its text and the generation that names its field.
// Generations only grow, so that a fill meant for an editor closed before
// never lands in a later one.
class ProfileNameEditor {
 public:
  // Goes on with the name left for another screen, under its field; else
  // starts editing `name` under the next generation.
  void open(std::string name);
  // Another screen took the editor's place: what was typed is kept for the
  // next opening.
  void leave();
  // Ends editing (saved, or gone back from) and drops what was left.
  void close() noexcept;
  [[nodiscard]] bool editing() const noexcept { return editing_; }
  [[nodiscard]] std::string field_id() const;
  // Takes a fill of the current field only.
  [[nodiscard]] bool fill_profile_name(std::string_view field, const std::string& value);
  // `profile` with the typed name trimmed; none when the name rule refuses it.
  [[nodiscard]] std::optional<core::UserProfile> named(core::UserProfile profile) const;
  // The editor screen; `line` replaces the rule line.
  [[nodiscard]] wire::NodeView view(std::optional<wire::Line> line, const OfferAction& offer) const;

 private:
  struct Draft {
    std::string text;
    std::uint32_t generation = 0;
  };
  std::string text_;
  std::uint32_t generation_ = 0;
  bool editing_ = false;
  LeftEditor<std::monostate, Draft> left_;
};

}  // namespace kova::session
