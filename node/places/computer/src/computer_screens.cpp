// The computer screens.
#include "kova/place_computer/computer_screens.h"

#include <utility>
#include <vector>

#include "kova/node_host/place_screen.h"

namespace kova::place_computer {
namespace {

// The place «Браузер» opens: the browser the assistant owns.
constexpr std::string_view kBrowserPlace = "browser";

}  // namespace

std::string element_role_name(std::string_view role) {
  struct Name {
    std::string_view role;
    std::string_view name;
  };
  static constexpr Name kNames[] = {
      {"push button", "кнопка"},
      {"toggle button", "кнопка-переключатель"},
      {"check box", "флажок"},
      {"radio button", "переключатель"},
      {"text", "текст"},
      {"entry", "поле ввода"},
      {"password text", "поле пароля"},
      {"label", "надпись"},
      {"link", "ссылка"},
      {"menu", "меню"},
      {"menu bar", "строка меню"},
      {"menu item", "пункт меню"},
      {"check menu item", "пункт меню с флажком"},
      {"radio menu item", "пункт меню с выбором"},
      {"combo box", "раскрывающийся список"},
      {"list", "список"},
      {"list box", "список"},
      {"list item", "пункт списка"},
      {"page tab", "вкладка"},
      {"page tab list", "вкладки"},
      {"slider", "ползунок"},
      {"spin button", "поле со счётчиком"},
      {"scroll bar", "полоса прокрутки"},
      {"progress bar", "индикатор хода"},
      {"table", "таблица"},
      {"table cell", "ячейка таблицы"},
      {"tree", "дерево"},
      {"tree item", "пункт дерева"},
      {"heading", "заголовок"},
      {"paragraph", "абзац"},
      {"image", "изображение"},
      {"icon", "значок"},
      {"panel", "панель"},
      {"tool bar", "панель инструментов"},
      {"status bar", "строка состояния"},
      {"separator", "разделитель"},
      {"dialog", "диалог"},
      {"frame", "окно"},
      {"window", "окно"},
      {"document web", "веб-страница"},
      {"document frame", "документ"},
      {"section", "раздел"},
      {"filler", "область"},
      {"notification", "уведомление"},
      {"alert", "предупреждение"},
      {"tool tip", "подсказка"},
  };
  for (const Name& known : kNames) {
    if (known.role == role) return std::string(known.name);
  }
  return "элемент";
}
namespace {

namespace m = contracts::machine;
namespace copy = computer::presentation;
namespace steps = computer_steps;
using Kind = wire::NodeView::Kind;
using session::Offers;
using wire::NodeView;
using wire::Role;

constexpr std::string_view kUnknownState = "состояние не знаю";

wire::Action button(Offers& offers, ComputerAction action, std::string_view verb, Role role) {
  return offers.action(computer_step(std::move(action)), std::string(verb), role);
}

types::Row row(Offers& offers, std::string title, std::optional<std::string> detail,
               std::optional<ComputerAction> action, std::optional<std::string> verb = {}) {
  types::Row r;
  r.title = std::move(title);
  if (action) r.open = offers.offer(computer_step(*std::move(action)));
  if (detail) r = session::row_with_detail(std::move(r), *detail);
  if (verb) r = session::row_with_meta(std::move(r), *verb);
  return r;
}

copy::Switch switch_of(const std::optional<bool>& on) {
  if (!on) return copy::Switch::Unknown;
  return *on ? copy::Switch::On : copy::Switch::Off;
}

std::string_view switch_word(const std::optional<bool>& on) {
  if (!on) return kUnknownState;
  return *on ? "включён" : "выключен";
}

types::Field amount_field(std::string_view prefix, std::uint32_t generation, std::string_view label,
                          std::string value, std::string_view placeholder) {
  return types::Field{
      .id = *types::FieldId::try_from(std::string(prefix) + std::to_string(generation)),
      .label = std::string(label),
      .value = std::move(value),
      .placeholder = std::string(placeholder),
      .secret = false,
      .multiline = false};
}

// The row of one on/off setting: its state word and the action that turns
// it the other way, on when its state is not known.
types::Row switch_row(Offers& offers, std::size_t index, const std::optional<bool>& on) {
  const bool turn_on = !on.value_or(false);
  m::Setting setting = switch_setting(index, turn_on);
  return row(offers, std::string(copy::setting_name(index)), std::string(switch_word(on)),
             steps::ReviewSetting{.setting = std::move(setting)},
             std::string(turn_on ? "Включить" : "Выключить"));
}

}  // namespace

m::Setting switch_setting(std::size_t index, bool on) {
  m::Setting setting;
  switch (index) {
    case 1:
      setting.v.emplace<1>(m::Setting::Switch{on});
      break;
    case 3:
      setting.v.emplace<3>(m::Setting::Switch{on});
      break;
    case 4:
      setting.v.emplace<4>(m::Setting::Switch{on});
      break;
    case 5:
      setting.v.emplace<5>(m::Setting::Switch{on});
      break;
    default:
      setting.v.emplace<6>(m::Setting::Switch{on});
      break;
  }
  return setting;
}

copy::SettingsState settings_state(const MachineReading& reading) {
  const auto& s = reading.state;
  return copy::SettingsState{.brightness_percent = s.brightness,
                             .mute = switch_of(s.mute),
                             .dark_mode = switch_of(s.dark_mode),
                             .wi_fi = switch_of(s.wifi),
                             .bluetooth = switch_of(s.bluetooth),
                             .do_not_disturb = switch_of(s.do_not_disturb),
                             .keyboard_layout = s.current};
}

NodeView computer_screen(const MachineReading& reading, bool brightness, Offers& offers) {
  const os::native::MachineState& s = reading.state;
  NodeView view{.kind = Kind::List, .caption = "Звук, экран, связь и сеанс.", .name = "Компьютер"};
  auto& rows = view.rows;
  rows.push_back(row(offers, "Громкость",
                     copy::percent_word(reading.volume.has_value(), reading.volume.value_or(0)),
                     steps::EditVolume{}));
  if (!s.mute) {
    rows.push_back(row(offers, "Звук", std::string(kUnknownState), std::nullopt));
  } else if (*s.mute) {
    rows.push_back(row(offers, "Звук", "выключен", steps::SetMute{.on = false}, "Включить звук"));
  } else {
    rows.push_back(row(offers, "Звук", "включён", steps::SetMute{.on = true}, "Выключить звук"));
  }
  rows.push_back(row(offers, "Следующий трек", std::nullopt,
                     steps::PressMediaKey{.key = m::MediaAction::Next}));
  rows.push_back(row(offers, "Предыдущий трек", std::nullopt,
                     steps::PressMediaKey{.key = m::MediaAction::Previous}));
  rows.push_back(row(offers, "Пауза или продолжить", std::nullopt,
                     steps::PressMediaKey{.key = m::MediaAction::PlayPause}));
  rows.push_back(row(offers, "Остановить музыку", std::nullopt,
                     steps::PressMediaKey{.key = m::MediaAction::Stop}));
  if (brightness) {
    rows.push_back(row(offers, "Яркость",
                       copy::percent_word(s.brightness.has_value(), s.brightness.value_or(0)),
                       steps::EditBrightness{}));
  }
  if (s.current) {
    rows.push_back(row(offers, "Раскладка", copy::language_word(*s.current), steps::ListLayouts{}));
  }
  rows.push_back(switch_row(offers, 3, s.dark_mode));
  rows.push_back(switch_row(offers, 4, s.wifi));
  if (s.bluetooth) rows.push_back(switch_row(offers, 5, s.bluetooth));
  if (s.do_not_disturb) {
    rows.push_back(switch_row(offers, 6, s.do_not_disturb));
    rows.push_back(row(offers, "Фокус", std::nullopt, steps::AskFocus{}));
  }
  rows.push_back(row(offers, "Заблокировать", std::nullopt,
                     steps::ReviewSession{.action = m::SessionAction::Lock}));
  rows.push_back(row(offers, "Усыпить", std::nullopt,
                     steps::ReviewSession{.action = m::SessionAction::Sleep}));
  view.actions.push_back(button(offers, steps::ListWindows{}, "Окна", Role::Quiet));
  view.actions.push_back(wire::Action{.id = offers.offer(node_host::open_screen(kBrowserPlace)),
                                      .verb = "Браузер",
                                      .role = Role::Quiet});
  return view;
}

NodeView amount_form_view(const AmountForm& form, Offers& offers, std::string_view line) {
  NodeView view{.kind = Kind::Setup,
                .name = form.brightness ? "Яркость" : "Громкость",
                .line = {.text = std::string(line)}};
  view.body = types::Body{std::vector<types::Field>{amount_field(
      "computer.amount.", form.generation, form.brightness ? "Яркость, %" : "Громкость, %",
      form.text, form.brightness ? "70" : "40")}};
  view.actions.push_back(form.brightness
                             ? button(offers, steps::SubmitBrightness{}, "Выставить", Role::Primary)
                             : button(offers, steps::SubmitVolume{}, "Выставить", Role::Primary));
  return view;
}

NodeView layout_list_view(const MachineReading& reading, Offers& offers) {
  NodeView view{
      .kind = Kind::List, .name = "Раскладка", .line = {.text = "Какой раскладкой печатать?"}};
  for (const auto& [source, name] : reading.state.sources) {
    if (!copy::layout_source_is_valid(source)) continue;
    types::Row r;
    r.title = copy::language_word(name);
    if (reading.state.current == source) r.mark = types::RowMark::Selected;
    r.open = offers.offer(computer_step(steps::ChooseLayout{.source = source}));
    view.rows.push_back(std::move(r));
  }
  return view;
}

NodeView setting_review_view(const m::Setting& setting, const MachineReading& reading,
                             Offers& offers) {
  const auto index = setting.v.index();
  auto [before, after] = copy::setting::setting_change(setting, settings_state(reading));
  NodeView view{.kind = Kind::Decision,
                .name = std::string(copy::setting_name(index)),
                .line = {.text = "Сменю одну настройку системы."}};
  view.body = types::Body{
      types::Change{.before = std::move(before), .after = std::move(after), .note = std::nullopt}};
  std::string_view verb = "Выставить";
  switch (setting.kind()) {
    case m::SettingKind::Brightness:
      break;
    case m::SettingKind::Mute:
      verb = std::get<1>(setting.v).on ? "Выключить звук" : "Включить звук";
      break;
    case m::SettingKind::KeyboardLayout:
      verb = "Сменить";
      break;
    case m::SettingKind::DarkMode:
    case m::SettingKind::WiFi:
    case m::SettingKind::Bluetooth:
    case m::SettingKind::DoNotDisturb:
      verb = std::visit(
          [](const auto& value) -> std::string_view {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, m::Setting::Switch>) {
              return value.on ? "Включить" : "Выключить";
            } else {
              return "Выставить";
            }
          },
          setting.v);
      break;
  }
  view.actions.push_back(
      button(offers, steps::ApplySetting{.setting = setting}, verb, Role::Primary));
  view.actions.push_back(button(offers, steps::CancelComputer{}, "Отмена", Role::Quiet));
  return view;
}

NodeView session_control_view(m::SessionAction action, Offers& offers) {
  const bool lock = action == m::SessionAction::Lock;
  NodeView view{
      .kind = Kind::Decision,
      .name = "Сеанс",
      .line = {.text = lock ? "Заблокирую экран. Работа не закроется." : "Уложу компьютер спать."}};
  view.body = types::Body{types::Change{
      .before = lock ? "Экран открыт" : "Компьютер работает",
      .after = lock ? "Экран заблокирован" : "Компьютер спит",
      .note = std::string(lock ? "Запрос системе: проверить блокировку изнутри нельзя."
                               : "Запрос системе: разбудит человек.")}};
  view.actions.push_back(button(offers, steps::ControlSession{.action = action},
                                lock ? "Заблокировать" : "Усыпить", Role::Primary));
  view.actions.push_back(button(offers, steps::CancelComputer{}, "Отмена", Role::Quiet));
  return view;
}

NodeView computer_consent_view(const contracts::ConfirmationId& confirmation,
                               const contracts::OperationId& operation, std::string before,
                               std::string after, std::string_view verb, std::string_view success,
                               Offers& offers, std::optional<std::string_view> refusal) {
  NodeView view{.kind = Kind::Decision, .line = {.text = "Операция ждёт согласия."}};
  view.body = types::Body{
      types::Change{.before = std::move(before), .after = std::move(after), .note = std::nullopt}};
  const auto decision = [&](bool confirm) {
    return steps::DecideOperation{
        .confirmation = confirmation,
        .operation = operation,
        .confirm = confirm,
        .success = std::string(success),
        .refusal = refusal ? std::optional<std::string>(*refusal) : std::nullopt};
  };
  view.actions.push_back(button(offers, decision(true), verb, Role::Primary));
  view.actions.push_back(button(offers, decision(false), "Отмена", Role::Quiet));
  return view;
}

NodeView computer_outcome_view(ComputerOutcome outcome, std::string_view success,
                               std::string_view failure,
                               const std::optional<ComputerAction>& failed, Offers& offers,
                               const std::optional<ComputerAction>& check) {
  NodeView view{.kind = Kind::Ack};
  switch (outcome) {
    case ComputerOutcome::Succeeded:
      view.line = {.text = std::string(success), .mark = wire::Mark::Done};
      return view;
    case ComputerOutcome::Failed:
      view.line = {.text = std::string(failure), .mark = wire::Mark::Failed};
      if (failed) view.actions.push_back(button(offers, *failed, "Повторить", Role::Primary));
      return view;
    case ComputerOutcome::Unknown:
      break;
  }
  view.line = {.text = std::string(kUnknownOutcome), .mark = wire::Mark::Unknown};
  view.actions.push_back(
      button(offers, check.value_or(steps::ReadComputer{}), "Проверить", Role::Primary));
  return view;
}

NodeView focus_form_view(const FocusForm& form, Offers& offers, std::string_view line) {
  NodeView view{.kind = Kind::Setup, .name = "Фокус", .line = {.text = std::string(line)}};
  view.body = types::Body{std::vector<types::Field>{
      amount_field("computer.focus.", form.generation, "Минут", form.text, "25")}};
  view.actions.push_back(button(offers, steps::ReviewFocus{}, "Проверить", Role::Primary));
  return view;
}

NodeView focus_review_view(const FocusForm& form, std::optional<bool> do_not_disturb,
                           Offers& offers) {
  const auto minutes = copy::read_focus_minutes(form.text);
  if (!minutes) return focus_form_view(form, offers, kNeedMinutes);
  NodeView view{.kind = Kind::Decision,
                .name = "Фокус",
                .line = {.text = "Включу не беспокоить и верну как было."}};
  std::optional<std::string> note;
  if (!do_not_disturb) note = "Прежнее состояние не прочиталось — верну выключенным.";
  view.body = types::Body{
      types::Change{.before = "Не беспокоить · " + std::string(switch_word(do_not_disturb)),
                    .after = "Не беспокоить · включён " + std::to_string(*minutes),
                    .note = std::move(note)}};
  view.actions.push_back(button(
      offers, steps::StartFocus{.prior_on = do_not_disturb.value_or(false), .minutes = *minutes},
      "Начать фокус", Role::Primary));
  view.actions.push_back(button(offers, steps::CancelComputer{}, "Отмена", Role::Quiet));
  return view;
}

NodeView focus_running_view(std::uint8_t phase, std::uint16_t minutes, Offers& offers) {
  const std::string line = "Идёт фокус · " + std::to_string(minutes) + " мин";
  NodeView view{.kind = Kind::Process, .name = "Фокус", .line = {.text = line}};
  const std::vector<std::string> texts{"Включаю не беспокоить", line, "Возвращаю как было"};
  std::vector<types::Step> body;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const types::StepState state = i < phase    ? types::StepState::Done
                                   : i == phase ? types::StepState::Now
                                                : types::StepState::Next;
    body.push_back(types::Step{.text = texts[i], .state = state});
  }
  view.body = types::Body{std::move(body)};
  view.actions.push_back(button(offers, steps::StopFocus{}, "Стоп", Role::Danger));
  return view;
}

NodeView window_elements_view(std::span<const WindowElement> elements,
                              const session::OfferFor& open) {
  NodeView view{.kind = Kind::List,
                .name = "Элементы окна",
                .line = {.text = elements.empty() ? "Подходящий элемент не найден."
                                                  : "Выбор действует минуту."}};
  std::vector<session::ElementText> texts;
  texts.reserve(elements.size());
  for (const WindowElement& element : elements) {
    texts.push_back(
        {.label = element.title, .detail = element.detail, .actionable = element.actionable});
  }
  view.rows = session::element_rows(texts, open);
  return view;
}

NodeView window_list_view(std::span<const steps::PickedWindow> windows, Offers& offers) {
  NodeView view{.kind = Kind::List,
                .name = "Окна",
                .line = {.text = windows.empty() ? "Окон не нашёл." : "В каком окне действовать?"}};
  std::vector<session::WindowText> texts;
  texts.reserve(windows.size());
  for (const steps::PickedWindow& window : windows) {
    texts.push_back(
        {.owner = window.application,
         .title = window.title.empty() ? std::nullopt : std::optional<std::string>(window.title)});
  }
  view.rows = session::window_rows(texts, [&](std::size_t i) {
    return offers.offer(computer_step(steps::ShowElements{.window = windows[i]}));
  });
  return view;
}

NodeView element_text_form_view(const ElementTextForm& form, Offers& offers,
                                std::string_view line) {
  NodeView view{.kind = Kind::Setup,
                .name = form.element.label.empty() ? "Поле" : form.element.label,
                .line = {.text = std::string(line)}};
  view.body = types::Body{std::vector<types::Field>{
      amount_field("computer.element.", form.generation, "Текст", form.text, "")}};
  view.actions.push_back(button(offers, steps::SubmitElementText{}, "Напечатать", Role::Primary));
  return view;
}

}  // namespace kova::place_computer
