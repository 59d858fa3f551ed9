// The games coach's observer and intensity screens over the observer status.
#include "kova/session/games_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_test_support.h"

namespace kova::session {
namespace games_screens_test {

using testing::Offered;

// Compares the games observer and intensity screens with the exact text, rows and offered actions
// expected for given statuses. Each status in the table goes through games_observer_view together
// with an Offered recorder. The rows are then cut down to their three texts and compared as a
// whole, while the actions behind them are read from the recorder in the order they were offered.
// The intensity screen gets the same treatment for one selected level.
struct RowText {
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> meta;
  friend bool operator==(const RowText&, const RowText&) = default;
};

// Copies title, detail and meta and leaves out the rest of the row, so a mismatch here is about
// wording or row order. What a row opens is checked separately through the recorded actions.
std::vector<RowText> rows_of(const wire::NodeView& view) {
  std::vector<RowText> out;
  for (const types::Row& row : view.rows) out.push_back({row.title, row.detail, row.meta});
  return out;
}

// In the expectations below, sub 0 and 1 belong to the two game rows, with argument 1 to start
// watching and 0 to stop. Sub 4 goes with the intensity row, 2 with the screen's own button, and 5
// picks a level, the argument being that level.
SessionAction games(std::uint8_t sub, std::uint8_t argument) {
  return action::Games{sub, argument};
}

TEST(GamesObserverView, Table) {
  using F = wire::Fact;
  struct Case {
    const char* name;
    GamesObserverStatus status;
    wire::Line line;
    std::vector<F> facts;
    std::vector<RowText> rows;
    std::vector<SessionAction> offered;
  };
  // Rows when neither game is watched and the status leaves intensity at its default, which reads
  // "Баланс". Cases that change a watching flag, the intensity or the support of a game spell out
  // their own rows.
  const std::vector<RowText> idle_rows = {{"Наблюдать Dota 2", std::nullopt, "выключено"},
                                          {"Наблюдать Counter-Strike 2", std::nullopt, "выключено"},
                                          {"Интенсивность", std::nullopt, "Баланс"}};
  // The order matters, because the vectors are compared element by element: the rows from top to
  // bottom, then the view's single button.
  const std::vector<SessionAction> idle_offers = {games(0, 1), games(1, 1), games(4, 0),
                                                  games(2, 0)};
  // Different status fields drive different parts of the view. The state sets the "Статус" fact
  // and, with no last outcome, the line; a last outcome replaces the line but leaves the fact
  // alone, so state 2 with outcome 1 reports the missing client while the fact still says "идёт".
  // The rows follow the watching flags, not current_game: the silent case names a game, yet its
  // rows stay idle. An unsupported game shows its reason and offers nothing, even with its
  // watching flag set.
  const Case cases[] = {
      {"off",
       {},
       {"Наблюдение выключено.", wire::Mark::None},
       {{"Статус", "выключено"}, {"Интенсивность", "Баланс"}},
       idle_rows,
       idle_offers},
      {"starting with Dota 2",
       {.watching_dota = true, .current_game = ObservedGame::Dota2, .intensity = 0, .state = 1},
       {"Поднимаю наблюдение.", wire::Mark::None},
       {{"Статус", "запускается"}, {"Игра", "Dota 2"}, {"Интенсивность", "Тихо"}},
       {{"Остановить Dota 2", std::nullopt, "наблюдаю"},
        {"Наблюдать Counter-Strike 2", std::nullopt, "выключено"},
        {"Интенсивность", std::nullopt, "Тихо"}},
       {games(0, 0), games(1, 1), games(4, 0), games(2, 0)}},
      {"watching Counter-Strike 2",
       {.watching_cs2 = true, .current_game = ObservedGame::Cs2, .intensity = 3, .state = 2},
       {"Слушаю игру.", wire::Mark::None},
       {{"Статус", "идёт"}, {"Игра", "Counter-Strike 2"}, {"Интенсивность", "Подробно"}},
       {{"Наблюдать Dota 2", std::nullopt, "выключено"},
        {"Остановить Counter-Strike 2", std::nullopt, "наблюдаю"},
        {"Интенсивность", std::nullopt, "Подробно"}},
       {games(0, 1), games(1, 0), games(4, 0), games(2, 0)}},
      {"watching with no current game",
       {.intensity = 1, .state = 2},
       {"Слушаю игру.", wire::Mark::None},
       {{"Статус", "идёт"}, {"Интенсивность", "Только важное"}},
       {{"Наблюдать Dota 2", std::nullopt, "выключено"},
        {"Наблюдать Counter-Strike 2", std::nullopt, "выключено"},
        {"Интенсивность", std::nullopt, "Только важное"}},
       idle_offers},
      {"silent game",
       {.current_game = ObservedGame::Dota2, .state = 3},
       {"Игра молчит — вероятно, закрыта.", wire::Mark::None},
       {{"Статус", "молчит"}, {"Игра", "Dota 2"}, {"Интенсивность", "Баланс"}},
       idle_rows,
       idle_offers},
      {"failed has no game fact",
       {.current_game = ObservedGame::Dota2, .state = 4},
       {"Наблюдение не поднялось.", wire::Mark::None},
       {{"Статус", "не вышло"}, {"Интенсивность", "Баланс"}},
       idle_rows,
       idle_offers},
      {"channel not opened",
       {.state = 4, .last_outcome = 0},
       {"Локальный канал не открылся.", wire::Mark::Failed},
       {{"Статус", "не вышло"}, {"Интенсивность", "Баланс"}},
       idle_rows,
       idle_offers},
      {"Steam not found, whatever the state",
       {.state = 2, .last_outcome = 1},
       {"Steam с игрой не найден.", wire::Mark::Failed},
       {{"Статус", "идёт"}, {"Интенсивность", "Баланс"}},
       idle_rows,
       idle_offers},
      {"file not written",
       {.last_outcome = 2},
       {"Файл наблюдения в игру не записался.", wire::Mark::Failed},
       {{"Статус", "выключено"}, {"Интенсивность", "Баланс"}},
       idle_rows,
       idle_offers},
      {"stop incomplete",
       {.last_outcome = 3},
       {"Остановка не завершилась до конца.", wire::Mark::None},
       {{"Статус", "выключено"}, {"Интенсивность", "Баланс"}},
       idle_rows,
       idle_offers},
      {"choice not saved",
       {.last_outcome = 4},
       {"Выбор не сохранился.", wire::Mark::None},
       {{"Статус", "выключено"}, {"Интенсивность", "Баланс"}},
       idle_rows,
       idle_offers},
      {"unsupported games show the reason only",
       {.watching_cs2 = true,
        .dota_unsupported = GameUnsupported::Platform,
        .cs2_unsupported = GameUnsupported::NoNativeClient},
       {"Наблюдение выключено.", wire::Mark::None},
       {{"Статус", "выключено"}, {"Интенсивность", "Баланс"}},
       {{"Dota 2", "платформа не поддерживается", std::nullopt},
        {"Counter-Strike 2", "нет нативного клиента на этой платформе", std::nullopt},
        {"Интенсивность", std::nullopt, "Баланс"}},
       {games(4, 0), games(2, 0)}},
  };
  for (const Case& c : cases) {
    // A new recorder for each case keeps the comparison below limited to what this one view
    // offered.
    Offered offered;
    const wire::NodeView view = games_observer_view(c.status, offered.fn());
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Object) << c.name;
    EXPECT_EQ(view.name, "Игровой наблюдатель") << c.name;
    EXPECT_EQ(view.caption, std::nullopt) << c.name;
    EXPECT_EQ(view.line, c.line) << c.name;
    EXPECT_EQ(view.facts, c.facts) << c.name;
    EXPECT_EQ(rows_of(view), c.rows) << c.name;
    // Equality also fixes the count, so an extra offer, such as one for an unsupported game, fails
    // the case.
    EXPECT_EQ(offered.actions, c.offered) << c.name;
    // This has to be an assertion that stops the test, because the next checks index the first
    // action. A failure here therefore also skips the remaining cases.
    ASSERT_EQ(view.actions.size(), 1U) << c.name;
    EXPECT_EQ(view.actions[0].verb, "Проверить") << c.name;
    EXPECT_EQ(view.actions[0].role, wire::Role::Quiet) << c.name;
    // The body does not depend on the status, so it is compared outside the table with one fixed
    // text.
    EXPECT_EQ(view.body,
              types::Body{std::string(
                  "Слушаю только официальный локальный канал игры: то, что игра сама сообщает о "
                  "состоянии. Ввода, чтения памяти и выхода в сеть нет.\n\nОдна игра "
                  "одновременно.")})
        << c.name;
  }
}

// Passes level 1 and expects the second of the four rows to be marked, so levels count from zero
// in row order.
TEST(GamesIntensityView, MarksTheSelectedLevel) {
  Offered offered;
  const wire::NodeView view = games_intensity_view(1, offered.fn());
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.name, "Интенсивность");
  EXPECT_EQ(view.line, (wire::Line{"Сколько говорить во время игры?", wire::Mark::None}));
  // Stops before the loop indexes four rows.
  ASSERT_EQ(view.rows.size(), 4U);
  const char* const names[] = {"Тихо", "Только важное", "Баланс", "Подробно"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(view.rows[i].title, names[i]);
    // The selection shows as a row mark and meta stays empty, unlike the observer screen, where
    // the intensity row carries the level's name in meta.
    EXPECT_EQ(view.rows[i].mark, i == 1 ? types::RowMark::Selected : types::RowMark::None);
    EXPECT_EQ(view.rows[i].meta, std::nullopt);
  }
  // The argument equals the row index, and the level already selected is offered again like the
  // others.
  EXPECT_EQ(offered.actions,
            (std::vector<SessionAction>{games(5, 0), games(5, 1), games(5, 2), games(5, 3)}));
  // The rows are the whole choice here; there is no separate confirm button.
  EXPECT_TRUE(view.actions.empty());
}

}  // namespace games_screens_test
}  // namespace kova::session
