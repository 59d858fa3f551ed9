/*
 * Builds the game observer screen and the screen for choosing how much to say during a game. The
 * numeric codes in GamesObserverStatus are turned into text through the tables below, with
 * out-of-range values handled at each lookup. Actions are made by the caller's OfferAction, and
 * each carries a Games action with a sub-code and an argument.
 */
#include "kova/session/games_screens.h"

#include <array>
#include <string>

#include "kova/session/rows.h"

namespace kova::session {
namespace {

struct ObserverStateText {
  std::string_view word;
  std::string_view line;
};

// Indexed by status.state, so the order is fixed: 0 is off, 1 starting, 2 listening, 3 silent, 4
// failed. The word goes to the status fact and the line to the headline.
constexpr std::array<ObserverStateText, 5> kObserverStates = {{
    {"выключено", "Наблюдение выключено."},
    {"запускается", "Поднимаю наблюдение."},
    {"идёт", "Слушаю игру."},
    {"молчит", "Игра молчит — вероятно, закрыта."},
    {"не вышло", "Наблюдение не поднялось."},
}};

// Indexed by last_outcome. A value of 5 or more matches no entry and means there is no outcome to
// show.
constexpr std::array<std::string_view, 5> kOutcomeLines = {
    "Локальный канал не открылся.", "Steam с игрой не найден.",
    "Файл наблюдения в игру не записался.", "Остановка не завершилась до конца.",
    "Выбор не сохранился."};

constexpr std::string_view kObserverBody =
    "Слушаю только официальный локальный канал игры: то, что игра сама сообщает о состоянии. "
    "Ввода, чтения памяти и выхода в сеть нет.\n\nОдна игра одновременно.";

std::string_view game_name(ObservedGame game) noexcept {
  return game == ObservedGame::Dota2 ? "Dota 2" : "Counter-Strike 2";
}

types::Row game_row(ObservedGame game, bool watching, std::optional<GameUnsupported> unsupported,
                    const OfferAction& offer) {
  types::Row row{};
  row.title = std::string(game_name(game));
  // An unsupported game keeps its plain name and gets no open action, so it can't be started from
  // here.
  if (unsupported) {
    row.detail = *unsupported == GameUnsupported::Platform
                     ? "платформа не поддерживается"
                     : "нет нативного клиента на этой платформе";
    return row;
  }
  row.title = std::string(watching ? "Остановить " : "Наблюдать ") + row.title;
  row.meta = watching ? "наблюдаю" : "выключено";
  const std::uint8_t sub = game == ObservedGame::Dota2 ? kGamesDota : kGamesCs2;
  // The argument is the wanted new state, not the current one: a watched game offers 0 to stop, an
  // idle one offers 1 to start.
  row.open = offer(action::Games{sub, static_cast<std::uint8_t>(watching ? 0 : 1)});
  return row;
}

}  // namespace

std::string_view coach_intensity_name(std::uint8_t level) noexcept {
  static constexpr std::array<std::string_view, 4> kNames = {"Тихо", "Только важное", "Баланс",
                                                             "Подробно"};
  // Levels past the table read as the last name, so 9 shows "Подробно".
  return kNames[level < kNames.size() ? level : kNames.size() - 1];
}

wire::NodeView games_observer_view(const GamesObserverStatus& status, const OfferAction& offer) {
  // Clamps unknown states to the failed entry, so 7 is shown as 4.
  const ObserverStateText& state = kObserverStates[std::min<std::size_t>(status.state, 4)];
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Игровой наблюдатель"};
  // A reported outcome replaces the state's line, though the status fact below still shows the
  // state. Outcomes 0 to 2 are marked Failed; 3 and 4 carry no mark.
  if (status.last_outcome < kOutcomeLines.size()) {
    view.line = {std::string(kOutcomeLines[status.last_outcome]),
                 status.last_outcome <= 2 ? wire::Mark::Failed : wire::Mark::None};
  } else {
    view.line = {std::string(state.line), wire::Mark::None};
  }
  view.facts.push_back({"Статус", std::string(state.word)});
  // The game is named only while observation is starting, listening or silent, so a leftover
  // current_game isn't shown when it is off or failed.
  if (status.state >= 1 && status.state <= 3 && status.current_game) {
    view.facts.push_back({"Игра", std::string(game_name(*status.current_game))});
  }
  view.facts.push_back({"Интенсивность", std::string(coach_intensity_name(status.intensity))});
  view.body = types::Body{std::string(kObserverBody)};
  view.rows.push_back(
      game_row(ObservedGame::Dota2, status.watching_dota, status.dota_unsupported, offer));
  view.rows.push_back(
      game_row(ObservedGame::Cs2, status.watching_cs2, status.cs2_unsupported, offer));
  types::Row intensity{};
  intensity.title = "Интенсивность";
  intensity.meta = std::string(coach_intensity_name(status.intensity));
  intensity.open = offer(action::Games{kGamesIntensityScreen, 0});
  view.rows.push_back(std::move(intensity));
  view.actions.push_back(
      wire::Action{offer(action::Games{kGamesCheck, 0}), "Проверить", wire::Role::Quiet});
  return view;
}

wire::NodeView games_intensity_view(std::uint8_t intensity, const OfferAction& offer) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List,
                      .name = "Интенсивность",
                      .line = {"Сколько говорить во время игры?", wire::Mark::None}};
  // The lambda holds offer by reference and must not outlive this call. Each row's level becomes
  // the argument of kGamesSetIntensity.
  view.rows = coach_intensity_rows(intensity, [&offer](std::size_t level) {
    return offer(action::Games{kGamesSetIntensity, static_cast<std::uint8_t>(level)});
  });
  return view;
}

}  // namespace kova::session
