/*
 * Builds the permission and first-run screens from a snapshot of system permissions, model
 * downloads and the microphone check. permissions_view() picks the form: plain_form() puts its
 * rows straight in the view, while setup_form() gathers permission_group(), model_group() and a
 * profile row into groups in the body. Both get their permission rows from permission_row(). What
 * the user can press is registered through the offer callback, and the row or action carries the
 * returned id. Nothing is kept between calls, so a change of state shows when the view is built
 * again.
 */
#include "kova/session/permissions_screen.h"

#include <algorithm>
#include <utility>

#include "kova/core/speech.h"
#include "kova/session/permission_rules.h"
#include "kova/session/rows.h"

namespace kova::session {
namespace {

using os::PermissionState;
using types::IconName;
using types::Row;
using types::RowStatus;
using types::StatusKind;

constexpr std::uint64_t kEightGib = 8ULL * 1024 * 1024 * 1024;

enum class Which : std::uint8_t { Microphone, Calendar, Notifications, Accessibility };

// plain_form() shows plain_detail and setup_form() shows setup_detail. ask is the step for an
// undecided permission, open_settings the one for a refused permission.
struct PermissionCopy {
  const char* title;
  const char* plain_detail;
  const char* setup_detail;
  IconName icon;
  SetupStep ask;
  SetupStep open_settings;
};

PermissionCopy copy_of(Which which) {
  switch (which) {
    case Which::Microphone:
      return {"Микрофон",
              "Слышать вас, когда вы говорите с Ковой",
              "Чтобы слышать вас. Обязателен.",
              IconName::Microphone,
              SetupStep::AskMicrophone,
              SetupStep::OpenMicrophoneSettings};
    case Which::Calendar:
      return {"Календарь",     "Показывать и создавать события", "Показывать и создавать события",
              IconName::Event, SetupStep::AskCalendar,           SetupStep::OpenCalendarSettings};
    case Which::Notifications:
      return {
          "Уведомления",  "Напоминать о задачах и событиях", "Напоминать о задачах и событиях",
          IconName::Bell, SetupStep::AskNotifications,       SetupStep::OpenNotificationSettings};
    // Accessibility leaves the switch for the return below, which also gives the function a value
    // on every path. Both of its steps open the settings, so an undecided state leads there too.
    case Which::Accessibility:
      break;
  }
  return {"Универсальный доступ",
          "Читать окна и действовать по вашему подтверждению",
          "Читать окна и действовать по вашему подтверждению",
          IconName::Shield,
          SetupStep::OpenAccessibilitySettings,
          SetupStep::OpenAccessibilitySettings};
}

PermissionState state_of(const os::PermissionSnapshot& s, Which which) {
  switch (which) {
    case Which::Microphone:
      return s.microphone;
    case Which::Calendar:
      return s.calendar;
    case Which::Notifications:
      return s.notifications;
    case Which::Accessibility:
      break;
  }
  return s.accessibility;
}

// Each call registers a new offer, so call it once for each row or action that carries the id.
// model is filled for DownloadModel and stays empty for the other steps.
types::ActionId offer_step(const OfferAction& offer, SetupStep step, std::string model = {}) {
  return offer(action::Setup{.step = step, .model = std::move(model)});
}

Row screen_row(std::string title, std::optional<std::string> detail = std::nullopt,
               std::optional<IconName> icon = std::nullopt) {
  Row row;
  row.title = std::move(title);
  row.detail = std::move(detail);
  row.icon = icon;
  return row;
}

// The row of one permission; none when the computer has nothing to grant.
std::optional<Row> permission_row(const OfferAction& offer, Which which, PermissionState state,
                                  std::string detail, bool with_icon) {
  const PermissionCopy copy = copy_of(which);
  Row row = screen_row(copy.title, std::move(detail));
  if (with_icon) row.icon = copy.icon;
  // Unavailable returns before any offer is made. A granted row gets a status but no action, a
  // refused one leads to the settings, and Unknown is treated like a permission not asked for yet.
  switch (state) {
    case PermissionState::Unavailable:
      return std::nullopt;
    case PermissionState::Granted:
      row.status = RowStatus{StatusKind::Granted, "Разрешено"};
      break;
    case PermissionState::Denied:
    case PermissionState::Restricted:
      row.status = RowStatus{StatusKind::Denied, "Открыть настройки"};
      row.open = offer_step(offer, copy.open_settings);
      break;
    case PermissionState::NotDetermined:
    case PermissionState::Unknown:
      row.status = RowStatus{StatusKind::Ask, "Разрешить"};
      row.open = offer_step(offer, copy.ask);
      break;
  }
  return row;
}

// A row with no status is not granted. plain_form() sums up its rows with this test, and the setup
// form uses it to drop finished ones.
bool granted(const Row& row) {
  return row.status && row.status->kind == StatusKind::Granted;
}

// A failed download counts as waiting, so it is part of the total for downloading everything.
bool waiting(const ModelState& m) {
  return !m.installed && !m.downloading && !m.queued;
}

// A failed download's status: why, when the catalogue was not reached,
// and the retry either way.
constexpr std::string_view kRetryStatus = "Не скачалось · повторить";
constexpr std::string_view kUnreachableStatus = "Каталог недоступен · повторить";
constexpr std::string_view kUnreachableDetail =
    "Каталог моделей не отвечает. Проверьте интернет и нажмите «повторить».";

RowStatus failed_status(bool unreachable) {
  return RowStatus{StatusKind::Denied,
                   std::string(unreachable ? kUnreachableStatus : kRetryStatus)};
}

std::string percent_text(std::uint8_t percent) {
  return "Скачиваю " + std::to_string(percent) + "%";
}

struct ModelCopy {
  const char* title;
  const char* detail;
};

// A kind not listed here reads as the brain model. model_group() follows the same rule with its
// own list of kinds, so a new voice kind has to be added in both.
ModelCopy model_copy(std::string_view kind) {
  if (kind == "wake-word") return {"Слово «Кова»", "Слышать, когда его зовут"};
  if (kind == "streaming-asr") return {"Распознавание речи", "Понимать сказанное без интернета"};
  if (kind == "vad") return {"Определение голоса", "Отличать речь от шума"};
  if (kind == "tts") return {"Голос Ковы", "Говорить без интернета"};
  return {"Мозг", "Думать и отвечать на этом компьютере"};
}

wire::NodeView plain_form(const PermissionsInputs& in, const OfferAction& offer) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Разрешения"};
  // A permission that does not apply here has no row and asks nothing.
  bool all_granted = true;
  for (Which which :
       {Which::Microphone, Which::Calendar, Which::Notifications, Which::Accessibility}) {
    auto row = permission_row(offer, which, state_of(in.permissions, which),
                              copy_of(which).plain_detail, false);
    if (!row) continue;
    // A permission skipped above does not count against the result: with three granted and one
    // unavailable the flag stays true.
    all_granted = all_granted && granted(*row);
    view.rows.push_back(*std::move(row));
  }
  // Offered whether or not anything is granted, and pushed first so that it stands ahead of the
  // button for downloading everything.
  view.actions.push_back(wire::Action{.id = offer_step(offer, SetupStep::Continue),
                                      .verb = "Продолжить",
                                      .role = wire::Role::Primary});
  // An unset list means the models are not known, so the view ends with the permissions alone; an
  // empty list goes on below.
  if (!in.models) {
    view.line = all_granted ? wire::Line{.text = "Всё разрешено.", .mark = wire::Mark::Done}
                            : wire::Line{.text =
                                             "Кова попросит у системы только то, чем "
                                             "пользуется. Любое можно поменять позже в "
                                             "Настройках."};
    return view;
  }
  bool all_installed = true;
  std::uint64_t missing_size = 0;
  std::size_t missing = 0;
  for (const ModelState& m : *in.models) {
    const ModelCopy copy = model_copy(m.kind);
    Row row = screen_row(copy.title, copy.detail);
    all_installed = all_installed && m.installed;
    // The order of the tests decides: a failed model queued for another try shows "В очереди", and
    // the retry appears only when it is neither downloading nor queued.
    if (m.installed) {
      row.status = RowStatus{StatusKind::Granted, "Установлено"};
    } else if (m.downloading) {
      row.status = RowStatus{StatusKind::Working, percent_text(m.percent)};
    } else if (m.queued) {
      row.status = RowStatus{StatusKind::Working, "В очереди"};
    } else if (m.failed) {
      row.status = failed_status(m.catalogue_unreachable);
      if (m.catalogue_unreachable) row.detail = std::string(kUnreachableDetail);
      row.open = offer_step(offer, SetupStep::DownloadModel, m.kind);
    } else {
      row.status = RowStatus{StatusKind::Ask,
                             m.size ? "Скачать · " + size_text(*m.size) : std::string("Скачать")};
      row.open = offer_step(offer, SetupStep::DownloadModel, m.kind);
    }
    if (waiting(m)) {
      ++missing;
      // An unknown size adds nothing, so the total is a lower bound: 1 200 000 000 bytes, 300 000
      // 000 bytes and one unknown size give "Скачать всё · 1,5 ГБ".
      missing_size += m.size.value_or(0);
    }
    view.rows.push_back(std::move(row));
  }
  // A single missing model already has a download action in its own row. When no size is known the
  // button leaves the total out.
  if (missing >= 2) {
    view.actions.push_back(wire::Action{
        .id = offer_step(offer, SetupStep::DownloadAll),
        .verb = missing_size != 0 ? "Скачать всё · " + size_text(missing_size) : "Скачать всё",
        .role = wire::Role::Quiet});
  }
  view.line = all_granted && all_installed
                  ? wire::Line{.text = "Всё разрешено.", .mark = wire::Mark::Done}
                  : wire::Line{.text =
                                   "Разрешения — чтобы Кова работал с системой. Модели — "
                                   "чтобы думал и говорил без интернета."};
  return view;
}

// kMicrophoneCheckGaveWay must differ from 0 to 3, or the case labels would clash. Any other
// number reads as a check that could not be made.
std::string stage_text(std::uint8_t stage) {
  switch (stage) {
    case 0:
      return "Подключаю микрофон…";
    case 1:
      return "Скажите: «Ков, всё слышно»";
    case 2:
      return "Микрофон слышит речь";
    case 3:
      return "Речь не услышана. Проверьте системный микрофон и повторите.";
    case kMicrophoneCheckGaveWay:
      return "Проверку прервал голосовой ввод. Можно проверить ещё раз.";
    default:
      return "Не удалось проверить микрофон. Проверьте доступ в настройках системы.";
  }
}

std::vector<Row> permission_group(const PermissionsInputs& in, const OfferAction& offer) {
  std::vector<Row> rows;
  const os::PermissionSnapshot& p = in.permissions;
  const MicrophoneCheckState& check = in.microphone_check;
  const bool mic_granted = p.microphone == PermissionState::Granted;
  // With hiding on, both microphone rows vanish only after the check has passed. Until then a
  // granted microphone loses its own row at the end, but the test row stays.
  if (!(mic_granted && in.hide_granted && check.passed)) {
    if (auto row = permission_row(offer, Which::Microphone, p.microphone,
                                  copy_of(Which::Microphone).setup_detail, true)) {
      rows.push_back(*std::move(row));
      if (mic_granted) {
        Row test = screen_row("Проверка микрофона");
        // A passed check wins over any stage. A stage still running has no action, so the check
        // cannot be started again from this row; once it is finished, or before the first run, the
        // row offers it.
        if (check.passed) {
          test = row_with_status(std::move(test), StatusKind::Granted, "Слышу вас");
        } else if (check.stage) {
          test = row_with_detail(std::move(test), stage_text(*check.stage));
          if (check.finished) {
            test = row_with_status(std::move(test), StatusKind::Ask, "Проверить ещё раз");
            test.open = offer_step(offer, SetupStep::CheckMicrophone);
          } else {
            test = row_with_status(std::move(test), StatusKind::Working, "Проверка микрофона");
          }
        } else {
          test = row_with_status(std::move(test), StatusKind::Ask, "Проверить ещё раз");
          test.open = offer_step(offer, SetupStep::CheckMicrophone);
        }
        rows.push_back(std::move(test));
      }
    }
  }
  std::string calendar_detail = copy_of(Which::Calendar).setup_detail;
  // Missing schemas win over the event count, and without the grant the row keeps its general text
  // whatever the other inputs say.
  if (p.calendar == PermissionState::Granted && in.calendar_schemas_missing) {
    calendar_detail = std::string(kCalendarSchemasMissingLine);
  } else if (p.calendar == PermissionState::Granted && in.events_today) {
    calendar_detail = events_today_line(*in.events_today);
  }
  if (auto row = permission_row(offer, Which::Calendar, p.calendar, calendar_detail, true)) {
    rows.push_back(*std::move(row));
  }
  std::string notify_detail = copy_of(Which::Notifications).setup_detail;
  const bool notify_granted = p.notifications == PermissionState::Granted;
  if (notify_granted) {
    switch (in.test_notification) {
      case TestNotification::NotSent:
        notify_detail = "Прислать пробное";
        break;
      case TestNotification::Sent:
        notify_detail = "Прислал пробное";
        break;
      case TestNotification::NotArrived:
        notify_detail = "Пробное не пришло";
        break;
    }
  }
  if (auto row =
          permission_row(offer, Which::Notifications, p.notifications, notify_detail, true)) {
    // permission_row() gives a granted row no action, so the test step is added here. Set in any
    // other state, it would replace the step that asks for the permission or opens the settings.
    if (notify_granted) row->open = offer_step(offer, SetupStep::TestNotification);
    rows.push_back(*std::move(row));
  }
  if (auto row = permission_row(offer, Which::Accessibility, p.accessibility,
                                copy_of(Which::Accessibility).setup_detail, true)) {
    rows.push_back(*std::move(row));
  }
  // Runs last, when the statuses are set. A granted notification row goes too, along with its test
  // action.
  if (in.hide_granted) std::erase_if(rows, granted);
  return rows;
}

// Returns two rows, brain then voice, whatever the list holds; hide_granted is not applied to
// them.
std::vector<Row> model_group(const PermissionsInputs& in, const OfferAction& offer) {
  // Until the model list is known the rows read as for an empty one.
  const std::vector<ModelState> none;
  // brain and voice point into this list, so it and none have to outlive the building of the rows.
  const std::vector<ModelState>& models = in.models ? *in.models : none;
  const ModelState* brain = nullptr;
  std::vector<const ModelState*> voice;
  for (const ModelState& m : models) {
    const bool known_voice =
        m.kind == "wake-word" || m.kind == "streaming-asr" || m.kind == "vad" || m.kind == "tts";
    if (known_voice) {
      voice.push_back(&m);
    } else if (brain == nullptr) {
      // The first model of a kind outside the voice list becomes the brain; later ones are
      // ignored.
      brain = &m;
    }
  }
  Row brain_row = screen_row("Мозг · Qwen 4B", std::nullopt, IconName::Brain);
  std::string detail = "Думать и отвечать на этом компьютере";
  // Without a known memory size the general text stays. 6 GiB gives the advice to use the cloud;
  // exactly 8 GiB is not below the limit and gives "Рекомендуем для 8 ГБ".
  if (in.machine && in.machine->memory_bytes) {
    detail =
        *in.machine->memory_bytes < kEightGib
            ? "Для этой памяти лучше ответы из облака"
            : "Рекомендуем для " + std::to_string(whole_gib(*in.machine->memory_bytes)) + " ГБ";
  }
  if (brain != nullptr && brain->size) detail += " · " + size_text(*brain->size);
  brain_row.detail = detail;
  if (brain != nullptr && brain->installed) {
    brain_row.status = RowStatus{StatusKind::Granted, "Готово"};
  } else if (brain != nullptr && brain->downloading) {
    brain_row.status = RowStatus{StatusKind::Working, percent_text(brain->percent)};
  } else if (brain != nullptr && brain->queued) {
    brain_row.status = RowStatus{StatusKind::Working, "В очереди"};
  } else {
    const bool failed = brain != nullptr && brain->failed;
    brain_row.status = failed ? failed_status(brain->catalogue_unreachable)
                              : RowStatus{StatusKind::Ask, "Скачать"};
    // Replaces the text built above, so the memory advice and the size are not shown while the
    // catalogue is out of reach.
    if (failed && brain->catalogue_unreachable) brain_row.detail = std::string(kUnreachableDetail);
    // A brain absent from the list is offered for download under the kind "brain".
    brain_row.open = offer_step(offer, SetupStep::DownloadModel, brain ? brain->kind : "brain");
  }

  Row voice_row = screen_row("Голос и слово «Кова»", std::nullopt, IconName::Speaker);
  std::uint64_t voice_size = 0;
  // Sums the voice models, installed ones included; unknown sizes add nothing.
  for (const ModelState* m : voice) voice_size += m->size.value_or(0);
  voice_row.detail = voice_size != 0 ? "Скачиваются сами · " + size_text(voice_size)
                                     : std::string("Скачиваются сами");
  const bool all_installed =
      std::ranges::all_of(voice, [](const ModelState* m) { return m->installed; });
  std::optional<std::uint8_t> lowest;
  for (const ModelState* m : voice) {
    // The row shows the download that is furthest behind: at 80% and 35% it reads "Скачиваю 35%".
    // Queued and installed models are not counted.
    if (m->downloading) lowest = std::min(lowest.value_or(100), m->percent);
  }
  if (all_installed) {
    voice_row.status = RowStatus{StatusKind::Granted, "Готово"};
  } else if (lowest) {
    // A running download hides the failure of another model; the retry shows once no voice model
    // is downloading.
    voice_row.status = RowStatus{StatusKind::Working, percent_text(*lowest)};
  } else if (std::ranges::any_of(voice, [](const ModelState* m) { return m->failed; })) {
    const bool unreachable = std::ranges::any_of(
        voice, [](const ModelState* m) { return m->failed && m->catalogue_unreachable; });
    voice_row.status = failed_status(unreachable);
    if (unreachable) voice_row.detail = std::string(kUnreachableDetail);
    // The row stands for several models, so the retry uses the step for all of them instead of
    // naming one.
    voice_row.open = offer_step(offer, SetupStep::DownloadAll);
  } else {
    voice_row.status = RowStatus{StatusKind::Working, "В очереди"};
  }
  return {std::move(brain_row), std::move(voice_row)};
}

wire::NodeView setup_form(const PermissionsInputs& in, const OfferAction& offer) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Setup, .name = "Первый запуск"};
  std::vector<types::RowGroup> groups;
  groups.push_back(types::RowGroup{.title = std::nullopt, .rows = permission_group(in, offer)});
  groups.push_back(types::RowGroup{.title = std::nullopt, .rows = model_group(in, offer)});

  Row profile = screen_row("Как ко мне обращаться", "Скажите имя и «ты» или «вы»", IconName::User);
  profile.open = offer_step(offer, SetupStep::Profile);
  if (in.profile_summary) {
    // A named profile gets the Granted status, so hide_granted removes the row below. A summary
    // without a name goes to meta, and the row stays.
    if (in.profile_named) {
      profile.status = RowStatus{StatusKind::Granted, *in.profile_summary};
    } else {
      profile.meta = *in.profile_summary;
    }
  }
  std::vector<Row> profile_rows{std::move(profile)};
  if (in.hide_granted) std::erase_if(profile_rows, granted);
  // Added even when its only row has been hidden, so the body has three groups in either case.
  groups.push_back(types::RowGroup{.title = std::nullopt, .rows = std::move(profile_rows)});
  view.body = types::Body{std::move(groups)};

  // Depends on the microphone alone; a refused calendar or a missing model does not hold it back.
  const bool ready =
      in.permissions.microphone == PermissionState::Granted && in.microphone_check.passed;
  view.line = ready ? wire::Line{.text = "Всё готово. Скажите: «Кова, запиши задачу на завтра».",
                                 .mark = wire::Mark::Done}
                    : wire::Line{.text = "Только то, что нужно для работы."};
  if (in.machine && (in.machine->memory_bytes || in.machine->model || in.machine->free_bytes)) {
    std::vector<std::string> parts;
    if (in.machine->memory_bytes) {
      parts.push_back(std::to_string(whole_gib(*in.machine->memory_bytes)) + " ГБ памяти");
    }
    if (in.machine->model) parts.push_back(*in.machine->model);
    if (in.machine->free_bytes) parts.push_back("свободно " + size_text(*in.machine->free_bytes));
    std::string value;
    for (const std::string& part : parts) {
      // The separator goes only between parts: 16 GiB of memory and 120 500 000 000 free bytes,
      // with no model name, give "16 ГБ памяти · свободно 120,5 ГБ".
      if (!value.empty()) value += " · ";
      value += part;
    }
    view.facts.push_back(
        wire::Fact{.label = std::string(kComputerLabel), .value = std::move(value)});
  }
  // The step is the same either way; only the wording and the role change, so setup can go on
  // without a working microphone.
  view.actions.push_back(wire::Action{.id = offer_step(offer, SetupStep::Continue),
                                      .verb = ready ? "Продолжить" : "Без микрофона",
                                      .role = ready ? wire::Role::Primary : wire::Role::Quiet});
  return view;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMega = 1'000'000;
  constexpr std::uint64_t kGiga = 1'000'000'000;
  // Megabytes are decimal and rounded up, so one byte reads "1 МБ" and 999 999 999 bytes read
  // "1000 МБ".
  if (bytes < kGiga) return std::to_string(bytes / kMega + (bytes % kMega != 0 ? 1 : 0)) + " МБ";
  // Gigabytes are cut, not rounded, to one digit: 2 480 000 000 leaves 480 000 000, which divided
  // by 100 000 000 gives 4, so the text is "2,4 ГБ".
  return std::to_string(bytes / kGiga) + "," + std::to_string(bytes % kGiga / (kGiga / 10)) + " ГБ";
}

std::uint64_t whole_gib(std::uint64_t bytes) noexcept {
  constexpr std::uint64_t kGib = 1024ULL * 1024 * 1024;
  // Rounds to the nearest GiB with halves going up: 15.5 GiB gives 16 and 15.4 GiB gives 15.
  // Testing the remainder, instead of adding half first, cannot overflow near the top of the
  // range.
  return bytes / kGib + (bytes % kGib >= kGib / 2 ? 1 : 0);
}

std::string events_today_line(std::uint32_t count) {
  if (count == 0) return "Сегодня событий нет";
  // plural_form() picks the noun for the number, as in 1 событие, 3 события, 5 событий.
  return "Вижу " + std::to_string(count) + " " +
         std::string(core::plural_form(count, {"событие", "события", "событий"})) + " сегодня";
}

bool permissions_complete(const PermissionsInputs& in) {
  const os::PermissionSnapshot& p = in.permissions;
  for (PermissionState s : {p.microphone, p.calendar, p.notifications, p.accessibility}) {
    // An unavailable permission counts as settled, in line with permission_row(), which shows no
    // row for it.
    if (s != PermissionState::Granted && s != PermissionState::Unavailable) return false;
  }
  // An unknown model list counts as incomplete, an empty one as complete.
  return in.models &&
         std::ranges::all_of(*in.models, [](const ModelState& m) { return m.installed; });
}

wire::NodeView setup_menu_view(const OfferAction& offer) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Setup, .name = "Настроить Кову"};
  view.line.text = "Проведу настройку по шагам: имя, голос, разрешения, модель.";
  const std::pair<const char*, SetupStep> steps[] = {
      {"Как ко мне обращаться", SetupStep::Profile}, {"Голос", SetupStep::Voice},
      {"Разрешения", SetupStep::Permissions},        {"Мозг и модель", SetupStep::Brain},
      {"Проверить модель", SetupStep::ModelCheck},
  };
  // Each row carries its own offer, so the steps can be opened in any order.
  for (const auto& [title, step] : steps) {
    Row row = screen_row(title);
    row.open = offer_step(offer, step);
    view.rows.push_back(std::move(row));
  }
  return view;
}

wire::NodeView permissions_view(const PermissionsInputs& in, const OfferAction& offer) {
  return in.setup_mode ? setup_form(in, offer) : plain_form(in, offer);
}

}  // namespace kova::session
