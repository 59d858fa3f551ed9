// The permissions screen in its plain and setup forms.
#include "kova/session/permissions_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "session_test_support.h"

namespace kova::session {
namespace permissions_screen_test {

using os::PermissionState;
using testing::Offered;
using types::RowStatus;
using types::StatusKind;

// Memory is counted in binary units here, unlike the decimal sizes of size_text. The ULL factor
// keeps the product in 64 bits.
constexpr std::uint64_t kGib = 1024ULL * 1024 * 1024;

// Sets all five permissions alike, so a test has to name only the state it cares about.
os::PermissionSnapshot all(PermissionState state) {
  return {.microphone = state,
          .calendar = state,
          .notifications = state,
          .accessibility = state,
          .screen_capture = state};
}

// Works only for a view whose body is set and holds row groups; a body of another kind or an index
// past the last group throws and fails the test. The reference points into the view, so the view
// must be kept in a variable.
const std::vector<types::Row>& group(const wire::NodeView& view, std::size_t index) {
  return std::get<std::vector<types::RowGroup>>(view.body->v).at(index).rows;
}

// Below 10^9 bytes the size is rounded up to whole megabytes, so a single byte already reads "1
// МБ" and 999'999'999 reads "1000 МБ". From 10^9 on it is gigabytes with one decimal, cut and not
// rounded: 1'999'999'999 gives "1,9 ГБ", not "2,0".
TEST(PermissionsScreen, SizesCountInPowersOfTenAndCutTheDecimal) {
  EXPECT_EQ(size_text(1), "1 МБ");
  EXPECT_EQ(size_text(1'000'000), "1 МБ");
  EXPECT_EQ(size_text(1'000'001), "2 МБ");
  EXPECT_EQ(size_text(999'999'999), "1000 МБ");
  EXPECT_EQ(size_text(1'000'000'000), "1,0 ГБ");
  EXPECT_EQ(size_text(1'230'000'000), "1,2 ГБ");
  EXPECT_EQ(size_text(1'999'999'999), "1,9 ГБ");
  // Rounds to the nearest whole GiB with the half going up: 8.5 GiB gives 9, and one byte less
  // gives 8.
  EXPECT_EQ(whole_gib(8 * kGib), 8u);
  EXPECT_EQ(whole_gib(8 * kGib + kGib / 2), 9u);
  EXPECT_EQ(whole_gib(8 * kGib + kGib / 2 - 1), 8u);
}

// The noun follows Russian counting: 21 ends in 1 and takes "событие", 3 takes "события", while 12
// belongs to the teens and takes "событий" despite its last digit. Zero has a sentence of its own.
TEST(PermissionsScreen, EventsOfTodayTakeTheirCountedNoun) {
  EXPECT_EQ(events_today_line(21), "Вижу 21 событие сегодня");
  EXPECT_EQ(events_today_line(12), "Вижу 12 событий сегодня");
  EXPECT_EQ(events_today_line(3), "Вижу 3 события сегодня");
  EXPECT_EQ(events_today_line(0), "Сегодня событий нет");

  Offered offered;
  PermissionsInputs in{.permissions = all(PermissionState::Granted), .setup_mode = true};
  in.events_today = 21;
  const wire::NodeView view = permissions_view(in, offered.fn());
  const auto& rows = group(view, 0);
  // Screen capture is granted as well but adds no row. The microphone check takes index 1, which
  // puts the calendar at index 2.
  ASSERT_EQ(rows.size(), 5u);  // microphone, its check, calendar, notifications, accessibility
  EXPECT_EQ(rows[2].detail, "Вижу 21 событие сегодня");
}

TEST(PermissionsScreen, PlainFormRowsFollowTheStates) {
  Offered offered;
  PermissionsInputs in;
  // One state of each kind. Granted leaves a row with nothing to do, Denied leads to the system
  // settings, Unknown asks for the permission, and Unavailable drops the row altogether.
  in.permissions = {.microphone = PermissionState::Granted,
                    .calendar = PermissionState::Unavailable,
                    .notifications = PermissionState::Denied,
                    .accessibility = PermissionState::Unknown};
  const wire::NodeView view = permissions_view(in, offered.fn());
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.name, "Разрешения");
  ASSERT_EQ(view.rows.size(), 3u);  // no calendar row
  EXPECT_EQ(view.rows[0].title, "Микрофон");
  EXPECT_EQ(view.rows[0].status, (RowStatus{StatusKind::Granted, "Разрешено"}));
  EXPECT_FALSE(view.rows[0].open);
  EXPECT_FALSE(view.rows[0].icon);
  EXPECT_EQ(view.rows[1].status, (RowStatus{StatusKind::Denied, "Открыть настройки"}));
  EXPECT_EQ(view.rows[2].status, (RowStatus{StatusKind::Ask, "Разрешить"}));
  // Offers are made from the top row down, with the button last. The granted microphone offers
  // nothing. The accessibility row opens its settings even from Unknown, though its status reads
  // "Разрешить".
  EXPECT_EQ(offered.actions, (std::vector<SessionAction>{
                                 action::Setup{.step = SetupStep::OpenNotificationSettings},
                                 action::Setup{.step = SetupStep::OpenAccessibilitySettings},
                                 action::Setup{.step = SetupStep::Continue},
                             }));
  EXPECT_EQ(view.line.text,
            "Кова попросит у системы только то, чем пользуется. Любое можно поменять позже в "
            "Настройках.");

  Offered done;
  in.permissions = all(PermissionState::Granted);
  // Both listed models are installed, so there is nothing to download and "Продолжить" stays the
  // only button.
  in.models = std::vector<ModelState>{{.kind = "brain", .installed = true},
                                      {.kind = "tts", .installed = true}};
  const wire::NodeView granted = permissions_view(in, done.fn());
  EXPECT_EQ(granted.line, (wire::Line{.text = "Всё разрешено.", .mark = wire::Mark::Done}));
  ASSERT_EQ(granted.actions.size(), 1u);
  EXPECT_EQ(granted.actions[0].verb, "Продолжить");
  EXPECT_TRUE(permissions_complete(in));

  // A microphone that does not apply has no row and is not missing: with
  // the model list and without it, all that is shown is allowed.
  Offered none;
  in.permissions.microphone = PermissionState::Unavailable;
  EXPECT_EQ(permissions_view(in, none.fn()).line,
            (wire::Line{.text = "Всё разрешено.", .mark = wire::Mark::Done}));
  EXPECT_TRUE(permissions_complete(in));
  in.models.reset();
  EXPECT_EQ(permissions_view(in, none.fn()).line,
            (wire::Line{.text = "Всё разрешено.", .mark = wire::Mark::Done}));
}

// A row's status shows how far its model is: installed, downloading with a percentage, queued,
// failed, or ready to download with its size if that is known. The button for all of them is
// expected only where more than one model is still to be fetched.
TEST(PermissionsScreen, ModelRowsAndTheDownloadOfAll) {
  struct Case {
    std::vector<ModelState> models;
    std::vector<std::string> statuses;
    std::optional<std::string> all;
  };
  // In the second case the known sizes add up to 1'230'000'005 bytes, which is cut to "1,2 ГБ";
  // the failed model is offered for a retry. In the third no size is known, so the row and the
  // button leave out the size and its separator. A percentage of 0 is still shown.
  const std::vector<Case> cases = {
      // Exactly one missing model: no "Скачать всё".
      {{{.kind = "brain", .installed = true}, {.kind = "vad", .size = 2'000'000}},
       {"Установлено", "Скачать · 2 МБ"},
       std::nullopt},
      {{{.kind = "wake-word", .downloading = true, .percent = 0},
        {.kind = "tts", .size = 1'230'000'000},
        {.kind = "odd", .failed = true, .size = 5}},
       {"Скачиваю 0%", "Скачать · 1,2 ГБ", "Не скачалось · повторить"},
       "Скачать всё · 1,2 ГБ"},
      {{{.kind = "vad"}, {.kind = "tts"}, {.kind = "streaming-asr", .queued = true}},
       {"Скачать", "Скачать", "В очереди"},
       "Скачать всё"},
  };
  for (const Case& c : cases) {
    Offered offered;
    PermissionsInputs in{.permissions = all(PermissionState::Granted), .models = c.models};
    const wire::NodeView view = permissions_view(in, offered.fn());
    std::vector<std::string> statuses;
    // The four permission rows come first, as the plain form has no row for the microphone check;
    // the model rows start at index 4. Each of them must carry a status, because it is read
    // without a check.
    for (std::size_t i = 4; i < view.rows.size(); ++i)
      statuses.push_back(view.rows[i].status->text);
    EXPECT_EQ(statuses, c.statuses);
    if (c.all) {
      // The button to go on keeps the first place, so the download of all models is the second
      // one.
      ASSERT_EQ(view.actions.size(), 2u);
      EXPECT_EQ(view.actions[1].verb, *c.all);
    } else {
      EXPECT_EQ(view.actions.size(), 1u);
    }
  }
}

// Advice depends on the machine's memory, and an unknown amount gives a neutral line instead of a
// warning. The limit is 8 GiB in exact bytes: one byte less already points to the cloud, although
// whole_gib would round that amount to 8. The model's 2'500'000 bytes read as "3 МБ" because
// megabytes round up.
TEST(PermissionsScreen, SetupFormBrainDetailByMemory) {
  struct Case {
    std::optional<std::uint64_t> memory;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Думать и отвечать на этом компьютере · 3 МБ"},
      {8 * kGib - 1, "Для этой памяти лучше ответы из облака · 3 МБ"},
      {8 * kGib, "Рекомендуем для 8 ГБ · 3 МБ"},
      {16 * kGib, "Рекомендуем для 16 ГБ · 3 МБ"},
  };
  for (const Case& c : cases) {
    Offered offered;
    PermissionsInputs in{.permissions = all(PermissionState::Granted),
                         .machine = MachineProfile{.memory_bytes = c.memory},
                         .models = std::vector<ModelState>{{.kind = "brain", .size = 2'500'000}},
                         .setup_mode = true};
    const wire::NodeView view = permissions_view(in, offered.fn());
    // Group 0 holds the permissions and group 1 the models, with the brain in its first row.
    EXPECT_EQ(group(view, 1)[0].detail, c.detail);
  }
}

TEST(PermissionsScreen, SetupFormOnALinuxComputer) {
  Offered offered;
  PermissionsInputs in{.permissions = {.microphone = PermissionState::Granted,
                                       .calendar = PermissionState::Unavailable,
                                       .notifications = PermissionState::Granted,
                                       .accessibility = PermissionState::Unavailable,
                                       .screen_capture = PermissionState::Unavailable},
                       .test_notification = TestNotification::Sent,
                       .machine = MachineProfile{.memory_bytes = 16 * kGib,
                                                 .model = "AMD Ryzen 7",
                                                 .free_bytes = 1'230'000'000},
                       .setup_mode = true};
  const wire::NodeView view = permissions_view(in, offered.fn());
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(view.name, "Первый запуск");
  const auto& rows = group(view, 0);
  // Calendar and accessibility are unavailable here and have no rows, which leaves the microphone,
  // its check and the notifications.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "Микрофон");
  EXPECT_EQ(rows[0].detail, "Чтобы слышать вас. Обязателен.");
  EXPECT_EQ(rows[1].title, "Проверка микрофона");
  EXPECT_EQ(rows[1].status, (RowStatus{StatusKind::Ask, "Проверить ещё раз"}));
  EXPECT_EQ(rows[2].title, "Уведомления");
  // The test notification that was sent takes over the row's detail. The row can still be opened
  // although the permission is granted, unlike the granted microphone row of the plain form.
  EXPECT_EQ(rows[2].detail, "Прислал пробное");
  EXPECT_TRUE(rows[2].open);
  // No model list yet: the model group reads as for an empty list, and the
  // profile group follows.
  ASSERT_EQ(std::get<std::vector<types::RowGroup>>(view.body->v).size(), 3u);
  const auto& models = group(view, 1);
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].title, "Мозг · Qwen 4B");
  EXPECT_EQ(models[0].status, (RowStatus{StatusKind::Ask, "Скачать"}));
  EXPECT_TRUE(models[0].open);
  EXPECT_EQ(models[1].title, "Голос и слово «Кова»");
  EXPECT_EQ(models[1].detail, "Скачиваются сами");
  EXPECT_EQ(group(view, 2)[0].title, "Как ко мне обращаться");
  ASSERT_EQ(view.facts.size(), 1u);
  // Two units meet in this line: memory is counted in GiB, so 16 * kGib reads as 16, while free
  // space is decimal and cut, so 1'230'000'000 bytes read as "1,2".
  EXPECT_EQ(view.facts[0].value, "16 ГБ памяти · AMD Ryzen 7 · свободно 1,2 ГБ");
  EXPECT_EQ(view.line.text, "Только то, что нужно для работы.");
  ASSERT_EQ(view.actions.size(), 1u);
  // The microphone is granted but its check has not passed, so the only way on is the quiet button
  // for going without it.
  EXPECT_EQ(view.actions[0].verb, "Без микрофона");
  EXPECT_EQ(view.actions[0].role, wire::Role::Quiet);

  // A passed check: the ready line, and with granted rows hidden the
  // microphone leaves the screen.
  in.microphone_check.passed = true;
  // Hiding granted rows also removes the microphone check, which has passed, and the
  // notifications, so nothing is left in the first group.
  in.hide_granted = true;
  Offered ready;
  const wire::NodeView done = permissions_view(in, ready.fn());
  EXPECT_EQ(done.line, (wire::Line{.text = "Всё готово. Скажите: «Кова, запиши задачу на завтра».",
                                   .mark = wire::Mark::Done}));
  EXPECT_EQ(done.actions[0].verb, "Продолжить");
  // The permission group, left without rows, stays as an empty group.
  ASSERT_EQ(std::get<std::vector<types::RowGroup>>(done.body->v).size(), 3u);
  EXPECT_TRUE(group(done, 0).empty());
  // Because the empty group stays, the profile group keeps index 2 and readers of the view need
  // not search for it.
  EXPECT_EQ(group(done, 2)[0].title, "Как ко мне обращаться");
}

// The first run's rows say why a step did not go as it should and what to
// do: a model catalogue that did not answer, a desktop calendar that cannot
// be read for want of its settings schemas, a microphone check that gave way
// to a listen.
TEST(PermissionsScreen, SetupRowsSayWhatIsMissing) {
  // All three models fail for the same reason, so the brain row and the voice row must both show
  // the catalogue's message, in the detail and in the status.
  const std::vector<ModelState> unreachable = {
      {.kind = "brain", .failed = true, .catalogue_unreachable = true},
      {.kind = "vad", .failed = true, .catalogue_unreachable = true},
      {.kind = "tts", .failed = true, .catalogue_unreachable = true}};
  // Here the failure has nothing to do with the catalogue: the rows keep their usual details, the
  // brain with its size of 2 МБ, and only the status offers to try again.
  const std::vector<ModelState> failed = {{.kind = "brain", .failed = true, .size = 2'000'000},
                                          {.kind = "vad", .failed = true}};
  struct Case {
    const char* what;
    std::vector<ModelState> models;
    bool schemas_missing;
    std::uint8_t check_stage;
    // The rows, "<title>|<detail>|<status>", of the first two groups.
    std::vector<std::string> rows;
  };
  const std::string unreachable_detail =
      "Каталог моделей не отвечает. Проверьте интернет и нажмите «повторить».";
  // The last case has an empty model list. Both model rows are still there: the brain can be
  // downloaded, without a size, while the voice row reads "Готово" because no voice model is
  // listed as missing. Its calendar is granted and has a count of zero events, yet the line about
  // the schemas takes the place of the count.
  const Case cases[] = {
      {"the catalogue does not answer",
       unreachable,
       false,
       2,
       {"Микрофон|Чтобы слышать вас. Обязателен.|Разрешено",
        "Проверка микрофона|Микрофон слышит речь|Проверка микрофона",
        "Календарь|Сегодня событий нет|Разрешено",
        "Мозг · Qwen 4B|" + unreachable_detail + "|Каталог недоступен · повторить",
        "Голос и слово «Кова»|" + unreachable_detail + "|Каталог недоступен · повторить"}},
      {"a download failed otherwise",
       failed,
       false,
       2,
       {"Микрофон|Чтобы слышать вас. Обязателен.|Разрешено",
        "Проверка микрофона|Микрофон слышит речь|Проверка микрофона",
        "Календарь|Сегодня событий нет|Разрешено",
        "Мозг · Qwen 4B|Думать и отвечать на этом компьютере · 2 МБ|Не скачалось · повторить",
        "Голос и слово «Кова»|Скачиваются сами|Не скачалось · повторить"}},
      {"the calendar's schemas are missing and a listen ended the check",
       {},
       true,
       kMicrophoneCheckGaveWay,
       {"Микрофон|Чтобы слышать вас. Обязателен.|Разрешено",
        "Проверка микрофона|Проверку прервал голосовой ввод. Можно проверить ещё "
        "раз.|Проверить ещё раз",
        "Календарь|" + std::string(kCalendarSchemasMissingLine) + "|Разрешено",
        "Мозг · Qwen 4B|Думать и отвечать на этом компьютере|Скачать",
        "Голос и слово «Кова»|Скачиваются сами|Готово"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Offered offered;
    // Notifications and accessibility are unavailable, which leaves three rows in the first group.
    // Stage 2 is passed as a check still running, so its row reports that speech is heard; any
    // other stage is passed as finished, and the one that gave way invites another try.
    PermissionsInputs in{
        .permissions = {.microphone = PermissionState::Granted,
                        .calendar = PermissionState::Granted,
                        .notifications = PermissionState::Unavailable,
                        .accessibility = PermissionState::Unavailable,
                        .screen_capture = PermissionState::Unavailable},
        .microphone_check = {.stage = c.check_stage, .finished = c.check_stage != 2},
        .events_today = 0,
        .calendar_schemas_missing = c.schemas_missing,
        .models = c.models,
        .setup_mode = true};
    const wire::NodeView view = permissions_view(in, offered.fn());
    std::vector<std::string> rows;
    // Only the permission and model groups are compared; the profile group after them is left out.
    for (std::size_t g = 0; g < 2; ++g) {
      for (const types::Row& row : group(view, g)) {
        // Joining the fields lets one comparison cover title, detail and status, and a failure
        // prints readable rows. An absent detail or status becomes an empty part, so this form
        // does not tell absent from empty.
        rows.push_back(row.title + "|" + row.detail.value_or("") + "|" +
                       (row.status ? row.status->text : ""));
      }
    }
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace permissions_screen_test
}  // namespace kova::session
