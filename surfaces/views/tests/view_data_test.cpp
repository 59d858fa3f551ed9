// The screens as the QML views take them: what a form field starts with,
// what an object view keeps at each size, how the split screen divides the
// object from its column, and the pairing code's QR picture.
#include "kova/views/view_data.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "kova/link/node_start.h"
#include "kova/surface_session/scheduler.h"
#include "kova/surface_session/session.h"
#include "kova/testkit/temp_dir.h"
#include "kova/views/feed_model.h"
#include "kova/views/qr_code.h"

namespace kova::views {
namespace view_data_test {

using Kind = wire::NodeView::Kind;
using wire::Size;

std::vector<types::Row> rows(int count) {
  std::vector<types::Row> list;
  for (int i = 0; i < count; ++i) {
    types::Row r{};
    r.title = "row " + std::to_string(i);
    list.push_back(std::move(r));
  }
  return list;
}

TEST(ViewData, AFormShowsTheNodesValuesButNeverASecret) {
  const types::Body form{std::vector<types::Field>{
      {*types::FieldId::try_from("login"), "Имя", "кова", "имя", false, false},
      {*types::FieldId::try_from("password"), "Пароль", "тайна", "пароль", true, false},
      {*types::FieldId::try_from("note"), "Заметка", "", "…", false, true},
  }};
  const QVariantList fields = body_data(form)["fields"].toList();
  ASSERT_EQ(fields.size(), 3);
  struct Expected {
    const char* id;
    const char* value;
    bool secret;
    bool multiline;
  };
  const Expected expected[] = {
      {"login", "кова", false, false}, {"password", "", true, false}, {"note", "", false, true}};
  for (int i = 0; i < 3; ++i) {
    const QVariantMap field = fields[i].toMap();
    EXPECT_EQ(field["id"].toString(), expected[i].id);
    EXPECT_EQ(field["value"].toString(), QString(expected[i].value)) << expected[i].id;
    EXPECT_EQ(field["secret"].toBool(), expected[i].secret);
    EXPECT_EQ(field["multiline"].toBool(), expected[i].multiline);
  }
}

// The devices screen carries the pairing code and tells whether a recovery
// key came with it, an empty one too, so that its caption shows.
// A step carries its state and its text's colour; its mark follows the
// state: a check and a circle in quiet, a dot in the assistant's colour.
TEST(ViewData, AStepsMarkFollowsItsState) {
  const types::Body body{std::vector<types::Step>{{"Открыть", types::StepState::Done},
                                                  {"Сохранить", types::StepState::Now},
                                                  {"Отправить", types::StepState::Next},
                                                  {"Проверить", types::StepState::Failed}}};
  const QVariantList steps = body_data(body)["steps"].toList();
  ASSERT_EQ(steps.size(), 4);
  struct Case {
    const char* state;
    const char* tint;
    const char* icon;
    const char* mark_tint;
  };
  const Case cases[] = {
      {"done", "text", "check", "quiet"},
      {"now", "text", "dot", "kova"},
      {"next", "secondary", "circle", "quiet"},
      {"failed", "text", "cross", "error"},
  };
  for (int i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.state);
    const QVariantMap step = steps[i].toMap();
    EXPECT_EQ(step["state"].toString(), c.state);
    EXPECT_EQ(step["tint"].toString(), c.tint);
    const QVariantMap mark = step_mark_data(step["state"].toString());
    EXPECT_EQ(mark["icon"].toString(), c.icon);
    EXPECT_EQ(mark["tint"].toString(), c.mark_tint);
  }
}

TEST(ViewData, TheDevicesScreenTellsWhetherARecoveryKeyCame) {
  wire::NodeView view;
  view.kind = Kind::List;
  view.name = "Устройства";
  struct Case {
    const char* name;
    std::optional<std::string> seed;
    bool has;
  };
  const Case cases[] = {{"none", std::nullopt, false},
                        {"empty", std::string(), true},
                        {"a key", std::string(64, 'a'), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire::DeviceState devices;
    devices.code = "123-456";
    devices.recovery_seed = c.seed;
    const QVariantMap code =
        object_data(view, Size::Screen, false, true, true, devices)["deviceCode"].toMap();
    EXPECT_EQ(code["code"].toString(), "123-456");
    EXPECT_EQ(code["hasRecovery"].toBool(), c.has);
    EXPECT_EQ(code["recovery"].toString().toStdString(), c.seed.value_or(""));
  }
}

TEST(ViewData, AnObjectKeepsWhatItsSizeShows) {
  wire::NodeView view;
  view.kind = Kind::List;
  view.name = "Задачи";
  view.facts = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
  view.rows = rows(5);
  view.body = types::Body{std::string("Первый.\n\nВторой.")};
  view.column = wire::Column{"Проекты", rows(4)};

  view.rows[0].open = *types::ActionId::try_from("open.row");
  view.rows[1].check = types::Check{false, *types::ActionId::try_from("check.row")};
  view.column->rows[0].open = *types::ActionId::try_from("open.column");

  struct Case {
    Size size;
    bool with_column;
    bool live;
    int facts;
    int limit;  // of the rows and the column's rows, -1 for none
    bool column;
    bool body;
  };
  for (const Case& c : {Case{Size::Reply, true, true, 3, 3, true, false},
                        Case{Size::Reply, true, false, 3, 3, true, false},
                        Case{Size::Screen, true, true, 4, -1, true, true},
                        Case{Size::Screen, false, true, 4, -1, false, true}}) {
    SCOPED_TRACE(testing::Message() << "size " << static_cast<int>(c.size) << " live " << c.live);
    const QVariantMap object = object_data(view, c.size, c.with_column, true, c.live, std::nullopt);
    EXPECT_EQ(object["facts"].toList().size(), c.facts);
    // Every row goes to the list view, which cuts them to the limit.
    const QVariantList shown = object["rows"].toMap()["rows"].toList();
    EXPECT_EQ(shown.size(), 5);
    EXPECT_EQ(object["rows"].toMap()["limit"].toInt(), c.limit);
    EXPECT_EQ(object["column"].toMap().contains("title"), c.column);
    EXPECT_EQ(object["body"].toMap().contains("kind"), c.body);
    // A row of a screen that is not live shows as sent, its actions and
    // look kept; its host is told to act on nothing.
    EXPECT_EQ(object["live"].toBool(), c.live);
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown[0].toMap()["open"].toString(), "open.row");
    EXPECT_TRUE(shown[0].toMap()["button"].toBool());
    EXPECT_TRUE(shown[0].toMap()["hoverable"].toBool());
    EXPECT_EQ(shown[1].toMap()["checkId"].toString(), "check.row");
    EXPECT_EQ(shown[1].toMap()["leading"].toString(), "check");
    if (c.column) {
      const QVariantMap column = object["column"].toMap();
      EXPECT_EQ(column["rows"].toList()[0].toMap()["open"].toString(), "open.column");
      EXPECT_EQ(column["rows"].toList().size(), 4);
      EXPECT_EQ(column["limit"].toInt(), c.limit);
    }
  }
  // The running text, shown in its paragraphs.
  const QVariantMap body =
      object_data(view, Size::Screen, false, true, true, std::nullopt)["body"].toMap();
  EXPECT_EQ(reading_paragraphs(body["text"].toString()), (QStringList{"Первый.", "Второй."}));
}

TEST(ViewData, TheSplitScreenPutsTheColumnBesideTheObject) {
  wire::NodeView object;
  object.kind = Kind::Object;
  object.name = "Купить хлеб";
  object.column = wire::Column{"Проект", rows(2)};
  const QVariantMap split = screen_data(object, std::nullopt);
  EXPECT_EQ(split["title"].toString(), "Купить хлеб");
  EXPECT_TRUE(split["split"].toBool());
  EXPECT_TRUE(split["column"].toBool());
  EXPECT_EQ(split["objectMax"].toDouble(), 600);
  EXPECT_EQ(split["inset"].toDouble(), 56);
  EXPECT_FALSE(split["object"].toMap()["column"].toMap().contains("title"));
  EXPECT_EQ(split["side"].toMap()["title"].toString(), "Проект");
  EXPECT_EQ(split["side"].toMap()["rows"].toList().size(), 2);

  // A side column with no rows keeps its title over an empty list; inside
  // an object (a turn of the feed) the same column gives no section.
  wire::NodeView empty = object;
  empty.column = wire::Column{"Пустой проект", {}};
  const QVariantMap bare = screen_data(empty, std::nullopt);
  EXPECT_TRUE(bare["column"].toBool());
  EXPECT_EQ(bare["side"].toMap()["title"].toString(), "Пустой проект");
  EXPECT_TRUE(bare["side"].toMap()["rows"].toList().isEmpty());
  EXPECT_EQ(bare["side"].toMap()["count"].toInt(), 0);
  EXPECT_FALSE(
      object_data(empty, Size::Screen, true, true, true, std::nullopt)["column"].toMap().contains(
          "title"));

  wire::NodeView month;
  month.kind = Kind::Answer;
  month.column = object.column;
  month.body = types::Body{types::Month{}};
  const QVariantMap grid = screen_data(month, std::nullopt);
  EXPECT_TRUE(grid["split"].toBool());
  EXPECT_FALSE(grid["column"].toBool());
  EXPECT_EQ(grid["objectMax"].toDouble(), -1);
  EXPECT_TRUE(grid["centred"].toBool());
  EXPECT_FALSE(grid.contains("side"));

  const QVariantMap none = screen_data(std::nullopt, std::nullopt);
  EXPECT_EQ(none["title"].toString(), "Разговор");
  EXPECT_FALSE(none["split"].toBool());
}

// Every turn of the feed shows its screen's column, the older turns and the
// newest at the reply size as well, cut to the reply's three rows; only the
// newest turn's rows act and offer "Все", an older turn's show as sent.
TEST(ViewData, EveryFeedTurnShowsItsColumnAndOnlyTheNewestActs) {
  const testkit::TempDir dir;
  surface_session::RunLoop loop;
  surface_session::SystemNodePorts ports{dir.path()};
  link::BundledNode starter{std::nullopt};
  surface_session::Session session{loop, ports, starter};
  struct Turn {
    bool column;  // the turn's object shows the column
    bool live;    // its rows act and offer the rest
  };
  struct Case {
    const char* name;
    bool column;              // the new turn's screen has a column of five rows
    std::vector<Turn> turns;  // the feed's turns then, oldest first
  };
  const Case cases[] = {
      {"the newest turn at the reply size", true, {{true, true}}},
      {"an older turn, and a screen without a column", false, {{true, false}, {false, true}}},
  };
  std::uint64_t seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++seq;
    std::vector<types::Row> list = rows(5);
    for (types::Row& r : list) r.open = types::ActionId::try_from("open." + r.title).value();
    wire::NodeView view;
    view.kind = Kind::List;
    view.name = "Экран " + std::to_string(seq);
    view.rows = list;
    if (c.column) view.column = wire::Column{"Проекты", list};
    session.receive(wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
        seq, wire::Event{wire::Event::Show{std::move(view), seq, Size::Reply,
                                           wire::Turn{seq, std::nullopt}}}}}});
    const QVariantList feed = feed_data(session);
    ASSERT_EQ(static_cast<std::size_t>(feed.size()), c.turns.size());
    for (std::size_t i = 0; i < c.turns.size(); ++i) {
      SCOPED_TRACE("turn " + std::to_string(i));
      const QVariantMap object = feed[static_cast<qsizetype>(i)].toMap()["object"].toMap();
      const QVariantMap column = object["column"].toMap();
      EXPECT_EQ(column.contains("title"), c.turns[i].column);
      std::vector<QVariantMap> parts{object["rows"].toMap()};
      if (c.turns[i].column) parts.push_back(column);
      EXPECT_EQ(object["live"].toBool(), c.turns[i].live);
      for (const QVariantMap& part : parts) {
        EXPECT_EQ(part["limit"].toInt(), 3);
        const QVariantList shown = part["rows"].toList();
        ASSERT_EQ(shown.size(), 5);
        for (const QVariant& r : shown) {
          EXPECT_FALSE(r.toMap()["open"].toString().isEmpty());
          EXPECT_TRUE(r.toMap()["button"].toBool());
        }
      }
    }
  }
}

QVariantList turns(std::initializer_list<std::pair<int, const char*>> list) {
  QVariantList out;
  for (const auto& [id, line] : list) out.append(QVariantMap{{"id", id}, {"line", line}});
  return out;
}

// A feed update announces only the turns that changed: the oldest gone from
// the front, a changed turn alone, a new one appended; any other change of
// order remakes the whole list.
TEST(FeedModel, AnnouncesOnlyWhatChanged) {
  FeedModel model;
  std::vector<std::string> seen;
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) {
    seen.push_back("removed " + std::to_string(a) + "-" + std::to_string(b));
  });
  QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int a, int b) {
                     seen.push_back("inserted " + std::to_string(a) + "-" + std::to_string(b));
                   });
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& a, const QModelIndex&) {
                     seen.push_back("changed " + std::to_string(a.row()));
                   });
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { seen.push_back("reset"); });

  struct Step {
    QVariantList turns;
    std::vector<std::string> seen;
  };
  const Step steps[] = {
      {turns({{1, "a"}, {2, "b"}}), {"inserted 0-1"}},
      {turns({{1, "a"}, {2, "b"}}), {}},
      {turns({{1, "a"}, {2, "c"}}), {"changed 1"}},
      {turns({{2, "c"}, {3, "d"}}), {"removed 0-0", "inserted 1-1"}},
      {turns({{2, "c"}, {4, "e"}, {3, "d"}}), {"reset"}},
      {turns({}), {"removed 0-2"}},
  };
  for (const Step& step : steps) {
    seen.clear();
    EXPECT_EQ(model.update(step.turns), !step.seen.empty());
    EXPECT_EQ(seen, step.seen);
    EXPECT_EQ(model.turns(), step.turns);
    EXPECT_EQ(model.rowCount(), step.turns.size());
  }
}

// One pixel a module at the encoder's own size (the view scales it), dark on
// white with a quiet zone of four modules.
TEST(QrCode, SharpModulesOnWhiteWithAQuietZone) {
  struct Case {
    const char* code;
    int modules;  // across, without the quiet zone
  };
  const Case cases[] = {
      {"123-456", 21},
      {"a pairing code of 20", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const QImage image = qr_image(c.code);
    ASSERT_FALSE(image.isNull());
    const int side = c.modules + 2 * 4;
    EXPECT_EQ(image.size(), QSize(side, side));
    bool dark = false;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y) & 0xFFFFFFU;
        ASSERT_TRUE(pixel == 0 || pixel == 0xFFFFFFU) << x << "," << y;
        dark = dark || pixel == 0;
      }
    }
    EXPECT_TRUE(dark);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(image.pixel(i, i) & 0xFFFFFFU, 0xFFFFFFU);
      EXPECT_EQ(image.pixel(side - 1 - i, side - 1 - i) & 0xFFFFFFU, 0xFFFFFFU);
    }
    // The finder pattern's corner, right inside the quiet zone.
    EXPECT_EQ(image.pixel(4, 4) & 0xFFFFFFU, 0U);
  }
  EXPECT_TRUE(qr_image("").isNull());
}

}  // namespace view_data_test
}  // namespace kova::views
