// The computer screens: the computer with its sound, screen, network and
// session rows, the amount forms, the keyboard layouts, the decision before
// a setting changes, the lock and sleep confirmations, the consent to an
// operation the engine holds, each request's outcome, the focus forms and
// the list of a window's elements.
//
//   session::Offers offers;
//   wire::NodeView view = computer_screen(reading, true, offers);
//
// Every builder registers the actions it offers in `offers`; each is a step
// of the computer place (computer_action.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/computer/presentation.h"
#include "kova/node_host/local_reads.h"
#include "kova/place_computer/computer_action.h"
#include "kova/session/offers.h"
#include "kova/session/rows.h"
#include "kova/wire/view.h"

namespace kova::place_computer {

using node_host::MachineReading;

inline constexpr std::string_view kNeedPercent = "Нужен процент от 0 до 100.";
inline constexpr std::string_view kNeedMinutes = "Нужны минуты от 1 до 480.";
inline constexpr std::string_view kUnknownOutcome =
    "Не знаю, получилось ли. Сам повторять не буду.";
inline constexpr std::string_view kFailedOutcome = "Не получилось.";
// A typed text the system refused before typing: the keyboard was in no
// text field of the window, or the window was another by then.
inline constexpr std::string_view kNotTyped =
    "Не напечатал: в окне нет поля для текста с курсором, или окно сменилось.";
// An act on a window's element the system refused before acting: the
// window or the element was no longer as listed, or the program did not
// take the act.
inline constexpr std::string_view kNotActed =
    "Не выполнил: окно или элемент уже не те, или программа не приняла действие.";

// The volume or brightness being typed: its text and the generation that
// names its field ("computer.amount." and the generation).
struct AmountForm {
  std::string text;
  std::uint32_t generation = 0;
  bool brightness = false;
};
// The focus minutes being typed ("computer.focus." and the generation).
struct FocusForm {
  std::string text;
  std::uint32_t generation = 0;
};

enum class ComputerOutcome : std::uint8_t { Succeeded, Failed, Unknown };

// The on/off setting at `index` of contracts::machine::Setting (1 the mute,
// 3 to 6 dark mode, Wi-Fi, Bluetooth, do-not-disturb) switched to `on`;
// any other index is do-not-disturb.
[[nodiscard]] contracts::machine::Setting switch_setting(std::size_t index, bool on);
// The Russian name of an accessibility role ("push button" → "кнопка");
// "элемент" for a role without one.
[[nodiscard]] std::string element_role_name(std::string_view role);

// The settings as the copy of the computer domain reads them.
[[nodiscard]] computer::presentation::SettingsState settings_state(const MachineReading& reading);

// "Компьютер": volume, sound, the media keys, brightness (when the machine
// has it), the layout (when known), each switchable setting, the focus
// (when do-not-disturb is known) and the lock and sleep.
[[nodiscard]] wire::NodeView computer_screen(const MachineReading& reading, bool brightness,
                                             session::Offers& offers);
[[nodiscard]] wire::NodeView amount_form_view(const AmountForm& form, session::Offers& offers,
                                              std::string_view line);
// "Раскладка": the layouts whose source is valid, the current one selected.
[[nodiscard]] wire::NodeView layout_list_view(const MachineReading& reading,
                                              session::Offers& offers);
[[nodiscard]] wire::NodeView setting_review_view(const contracts::machine::Setting& setting,
                                                 const MachineReading& reading,
                                                 session::Offers& offers);
// "Сеанс": lock or sleep with their consequences, the verb and "Отмена".
[[nodiscard]] wire::NodeView session_control_view(contracts::machine::SessionAction action,
                                                  session::Offers& offers);
// "Операция ждёт согласия." with the change and the verb, "Отмена" declines;
// `refusal`, when given, is said if the desktop then refuses the act before
// acting.
[[nodiscard]] wire::NodeView computer_consent_view(
    const contracts::ConfirmationId& confirmation, const contracts::OperationId& operation,
    std::string before, std::string after, std::string_view verb, std::string_view success,
    session::Offers& offers, std::optional<std::string_view> refusal = std::nullopt);
// A request's outcome: the success line (done), the failure line (failed,
// with "Повторить" of `failed` when given), or the unknown line with
// "Проверить", which repeats nothing: it offers `check` (where the request's
// operation stands) when given, else reads the machine again.
[[nodiscard]] wire::NodeView computer_outcome_view(
    ComputerOutcome outcome, std::string_view success, std::string_view failure,
    const std::optional<ComputerAction>& failed, session::Offers& offers,
    const std::optional<ComputerAction>& check = std::nullopt);
[[nodiscard]] wire::NodeView focus_form_view(const FocusForm& form, session::Offers& offers,
                                             std::string_view line);
// The review of the minutes typed, or the form again when they do not read.
[[nodiscard]] wire::NodeView focus_review_view(const FocusForm& form,
                                               std::optional<bool> do_not_disturb,
                                               session::Offers& offers);
// "Фокус" under way at `phase` (0 to 2) with "Стоп".
[[nodiscard]] wire::NodeView focus_running_view(std::uint8_t phase, std::uint16_t minutes,
                                                session::Offers& offers);

// One element of a window, as an element capture found it.
struct WindowElement {
  std::string id;
  std::string title;
  std::string detail;
  std::uint8_t choice = 0;
  bool actionable = false;
};
// "Элементы окна": one row per element; `open(i)` is the action of an
// element that can be acted on, asked only for those.
[[nodiscard]] wire::NodeView window_elements_view(std::span<const WindowElement> elements,
                                                  const session::OfferFor& open);

// "Окна": one row per window, its application's name with its title (or
// "без заголовка") under it, opening its elements.
[[nodiscard]] wire::NodeView window_list_view(std::span<const computer_steps::PickedWindow> windows,
                                              session::Offers& offers);

// The text being typed for an editable element ("computer.element." and
// the generation), with the element as it was listed.
struct ElementTextForm {
  computer_steps::PickedWindow window;
  os::desktop::ElementEntry element;
  contracts::Timestamp listed_at;
  std::string text;
  std::uint32_t generation = 0;
};
// The element's label as the name, its text field and "Напечатать".
[[nodiscard]] wire::NodeView element_text_form_view(const ElementTextForm& form,
                                                    session::Offers& offers, std::string_view line);

}  // namespace kova::place_computer
