/*
 * Recognises a typed import phrase and takes the path out of it, reads a calendar file under a
 * size limit, names the export file, and builds the screens for import, export and a day's plan.
 * The screen builders read and write no calendar data: outcomes and counts come in as arguments
 * and a wire::NodeView goes out. They share the caller's session::Offers, and each one clears it
 * before offering its own buttons. The import screens are linked by the actions on their buttons:
 * the form carries Import, the preview carries SaveImported, and the failure screen carries
 * ImportForm, which leads back to the form.
 */
#include "kova/place_calendar/calendar_tools.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/calendar/ics.h"
#include "kova/place_calendar/calendar_actions.h"
#include "kova/place_calendar/calendar_grid.h"
#include "kova/place_calendar/calendar_scene.h"
#include "kova/session/rows.h"

namespace kova::place_calendar {
namespace {

using ViewKind = wire::NodeView::Kind;
using kova::calendar::CalendarError;

// The action itself goes into offers and the view carries only the id that comes back. Call it
// after offers.clear(), as the screens do, so that the id belongs to the screen being built.
wire::Action tools_button(session::Offers& offers, session::SessionAction action, std::string verb,
                          wire::Role role) {
  return wire::Action{.id = offers.offer(std::move(action)), .verb = std::move(verb), .role = role};
}
// The action is the calendar's Close, the same one the preview's cancel button uses; only the
// label differs.
wire::Action tools_open_calendar(session::Offers& offers, wire::Role role) {
  return tools_button(offers, calendar_action(CalendarAction::Kind::Close), "Открыть календарь",
                      role);
}

// Pads with one zero: 7 becomes "07", while 12 stays "12".
std::string tools_two(unsigned value) {
  return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

}  // namespace

// Returns nullopt when the text is not the import phrase, and an empty string when the phrase
// stands alone without a path, so the caller can tell the two apart.
std::optional<std::string> import_phrase_path(std::string_view text) {
  std::string_view rest = base::unicode::trim(text);
  // The phrase's first letter in either case.
  constexpr std::string_view kCapital = "И";
  // Each of these letters takes two bytes in UTF-8, so prefixes are removed by size() and never by
  // one character.
  constexpr std::string_view kSmall = "и";
  if (rest.starts_with(kCapital)) {
    rest.remove_prefix(kCapital.size());
  } else if (rest.starts_with(kSmall)) {
    rest.remove_prefix(kSmall.size());
  } else {
    return std::nullopt;
  }
  // Counts on kImportPhrase beginning with a letter of the same byte length. The tail is compared
  // byte for byte, so only the first letter may change case.
  const std::string_view tail = kImportPhrase.substr(kSmall.size());
  if (!rest.starts_with(tail)) return std::nullopt;
  rest.remove_prefix(tail.size());
  // The phrase must be followed by a space or by nothing; otherwise a longer word that merely
  // begins with it would match.
  if (!rest.empty() && rest.front() != ' ') return std::nullopt;
  std::string path(base::unicode::trim(rest));
  // Strips one pair of quotes at most. The size check keeps a lone quote mark from counting as
  // both the opening and the closing one. For "a b.ics" in straight quotes, 9 bytes, the substring
  // starts at 1 and has 7 bytes.
  for (const auto& [open, close] :
       {std::pair<std::string_view, std::string_view>{"«", "»"}, {"\"", "\""}, {"'", "'"}}) {
    if (path.size() >= open.size() + close.size() && path.starts_with(open) &&
        path.ends_with(close)) {
      path = path.substr(open.size(), path.size() - open.size() - close.size());
      // Without the break a second pair inside the first would be stripped too.
      break;
    }
  }
  // Runs after the quotes are gone, so a quoted home path expands as well. substr(1) keeps the
  // slash: with HOME=/home/user, "~/c.ics" becomes "/home/user/c.ics". With HOME unset or empty
  // the tilde stays in the path.
  if (path.starts_with("~/")) {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      path = std::string(home) + path.substr(1);
    }
  }
  return path;
}

// Checks the limit twice, by the reported size before the buffer is allocated and by the bytes
// really read. An empty regular file is a success with an empty string.
std::expected<std::string, FileFailure> read_calendar_file(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload returns false when the status cannot be read, so that case counts as
  // Missing, as a directory does.
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
    return std::unexpected(FileFailure::Missing);
  }
  const auto size = std::filesystem::file_size(path, error);
  // Must come before the comparison: on failure file_size returns the largest possible value,
  // which would pass for TooLarge.
  if (error) return std::unexpected(FileFailure::Unreadable);
  if (size > kova::calendar::ics_import::kMaxTextBytes)
    return std::unexpected(FileFailure::TooLarge);
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(FileFailure::Unreadable);
  std::string text;
  // One byte more than the limit, so a file that is too long shows itself by filling the extra
  // byte, and no more than that is read.
  text.resize(kova::calendar::ics_import::kMaxTextBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the eof and fail bits, which is the normal case here; only
  // bad() means a real read error.
  if (in.bad()) return std::unexpected(FileFailure::Unreadable);
  text.resize(static_cast<std::size_t>(in.gcount()));
  // The file grew while it was read.
  if (text.size() > kova::calendar::ics_import::kMaxTextBytes) {
    return std::unexpected(FileFailure::TooLarge);
  }
  return text;
}

// The name depends on the first date alone, so two exports that start on the same date get the
// same path. The directory is not created here.
std::filesystem::path export_path(const std::filesystem::path& data_dir,
                                  contracts::CivilDate first) {
  return data_dir / "exports" / ("calendar-" + contracts::format_date(first) + ".ics");
}

// The path fills the field in advance, so a path already given can be corrected. field_id must be
// one that FieldId::try_from accepts, since the result is dereferenced directly.
wire::NodeView import_form_screen(session::Offers& offers, std::string_view field_id,
                                  std::string_view path) {
  offers.clear();
  wire::NodeView view{.kind = ViewKind::Object};
  view.name = "Импорт календаря";
  view.line = {.text = "Какой файл календаря прочитать?", .mark = wire::Mark::None};
  view.body = types::Body{
      std::vector<types::Field>{types::Field{.id = *types::FieldId::try_from(std::string(field_id)),
                                             .label = "Файл",
                                             .value = std::string(path),
                                             .placeholder = "/home/user/calendar.ics",
                                             .secret = false,
                                             .multiline = false}}};
  view.actions.push_back(tools_button(offers, tool_action({.kind = ToolStep::Kind::Import}),
                                      "Прочитать", wire::Role::Primary));
  view.actions.push_back(tools_open_calendar(offers, wire::Role::Quiet));
  return view;
}

// Asks before anything is stored: the events are only listed, in the order given, and the primary
// button carries the SaveImported step.
wire::NodeView import_preview_screen(session::Offers& offers, std::string_view path,
                                     const std::vector<contracts::calendar::CalendarEvent>& events,
                                     std::size_t conflicts) {
  offers.clear();
  wire::NodeView view{.kind = ViewKind::Decision};
  view.name = "Импорт календаря";
  view.caption = std::filesystem::path(path).filename().string();
  std::string line = "В файле событий: " + std::to_string(events.size()) + ".";
  // The overlap sentence appears only for a nonzero count. With 3 events and 1 conflict the line
  // reads "В файле событий: 3. Пересекаются по времени: 1. Записать их в календарь?"
  if (conflicts > 0) line += " Пересекаются по времени: " + std::to_string(conflicts) + ".";
  line += " Записать их в календарь?";
  view.line = {.text = std::move(line), .mark = wire::Mark::None};
  for (const contracts::calendar::CalendarEvent& event : events) {
    types::Row row{};
    row.title = event.title;
    row.detail = calendar_time_text(event, event.start);
    row.icon = types::IconName::Event;
    view.rows.push_back(std::move(row));
  }
  view.actions.push_back(tools_button(offers, tool_action({.kind = ToolStep::Kind::SaveImported}),
                                      "Записать", wire::Role::Primary));
  view.actions.push_back(tools_button(offers, calendar_action(CalendarAction::Kind::Close),
                                      "Отменить", wire::Role::Quiet));
  return view;
}

// A file failure wins over a calendar error when both are given; with neither, the general line
// set first remains.
wire::NodeView import_failed_screen(session::Offers& offers, std::optional<FileFailure> file,
                                    std::optional<CalendarError> error) {
  offers.clear();
  std::string line = "Файл не похож на календарь, который я умею читать.";
  if (file) {
    switch (*file) {
      case FileFailure::Missing:
        line = "Не нашёл такой файл.";
        break;
      case FileFailure::TooLarge:
        line = "Файл календаря слишком большой.";
        break;
      case FileFailure::Unreadable:
        line = "Не смог прочитать файл.";
        break;
    }
  } else if (error) {
    switch (*error) {
      case CalendarError::TooLarge:
        line = "В файле слишком много событий.";
        break;
      case CalendarError::RecurrenceUnsupported:
        line = "В файле есть повторяющиеся события: их я пока не переношу.";
        break;
      case CalendarError::TimeZoneUnsupported:
        line = "В файле есть время с часовым поясом: его я пока не читаю.";
        break;
      case CalendarError::AlarmsUnsupported:
        line = "В файле есть напоминания: их я пока не переношу.";
        break;
      // The other calendar errors keep the general line about an unreadable format.
      default:
        break;
    }
  }
  wire::NodeView view{.kind = ViewKind::Answer, .line = {.text = line, .mark = wire::Mark::Failed}};
  view.name = "Импорт календаря";
  view.actions.push_back(tools_button(offers, tool_action({.kind = ToolStep::Kind::ImportForm}),
                                      "Выбрать другой файл", wire::Role::Primary));
  view.actions.push_back(tools_open_calendar(offers, wire::Role::Quiet));
  return view;
}

// The count is shown only when saved is true.
wire::NodeView import_saved_screen(session::Offers& offers, bool saved, std::size_t count) {
  offers.clear();
  wire::NodeView view{.kind = ViewKind::Ack};
  view.line =
      saved ? wire::Line{.text =
                             "Записал в календарь событий из файла: " + std::to_string(count) + ".",
                         .mark = wire::Mark::Done}
            : wire::Line{.text = "Не удалось записать события в календарь.",
                         .mark = wire::Mark::Failed};
  view.actions.push_back(tools_open_calendar(offers, wire::Role::Primary));
  return view;
}

wire::NodeView local_only_screen(session::Offers& offers) {
  offers.clear();
  wire::NodeView view{.kind = ViewKind::Ack};
  view.line = {.text = "Импорт и экспорт работают только с календарём на этом компьютере, а сейчас "
                       "открыт календарь системы.",
               .mark = wire::Mark::Failed};
  view.actions.push_back(tools_open_calendar(offers, wire::Role::Primary));
  return view;
}

// The bool in the error tells the reasons apart: true means too many events for one file, false
// any other failure to save.
wire::NodeView export_screen(session::Offers& offers,
                             const std::expected<std::filesystem::path, bool>& file,
                             std::size_t count) {
  offers.clear();
  wire::NodeView view{.kind = ViewKind::Ack};
  if (file) {
    view.line = {.text = "Сохранил события в файл.", .mark = wire::Mark::Done};
    view.facts.push_back(wire::Fact{.label = "Файл", .value = file->string()});
    view.facts.push_back(wire::Fact{.label = "Событий", .value = std::to_string(count)});
  } else {
    view.line = {.text = file.error() ? "Слишком много событий для одного файла."
                                      : "Не смог сохранить календарь в файл.",
                 .mark = wire::Mark::Failed};
  }
  view.actions.push_back(tools_open_calendar(offers, wire::Role::Quiet));
  return view;
}

// Tells three outcomes apart: no proposal means the day could not be read, a proposal with both
// lists empty means no open tasks, and anything else is listed. A day with only unplaced tasks is
// therefore still listed.
wire::NodeView proposal_screen(
    session::Offers& offers, contracts::CivilDate day,
    const std::optional<kova::calendar::day_plan::DayProposal>& proposal) {
  offers.clear();
  wire::NodeView view{.kind = ViewKind::List};
  view.name = "План дня";
  view.caption =
      tools_two(day.day()) + "." + tools_two(day.month()) + "." + std::to_string(day.year());
  if (!proposal) {
    view.kind = ViewKind::Answer;
    view.line = {.text = "Не смог прочитать день.", .mark = wire::Mark::Failed};
  } else if (proposal->slots.empty() && proposal->unplaced.empty()) {
    view.line = {.text = "На этот день открытых задач нет.", .mark = wire::Mark::None};
  } else {
    view.line = {
        .text = "Свободно " + std::to_string(proposal->free_minutes) + " мин. Предлагаю так:",
        .mark = wire::Mark::None};
    for (const auto& slot : proposal->slots) {
      types::Row row{};
      row.title = slot.title;
      row.detail = session::local_time_hm(slot.start) + "–" + session::local_time_hm(slot.end);
      if (slot.late) row.meta = "позже срока";
      view.rows.push_back(std::move(row));
    }
    // Tasks without a slot follow all the placed ones, so none drops out of the list silently.
    for (const auto& task : proposal->unplaced) {
      types::Row row{};
      row.title = task.title;
      row.detail = "не нашлось времени";
      view.rows.push_back(std::move(row));
    }
  }
  // Both buttons are added after the branches, so they are there even when the day could not be
  // read.
  view.actions.push_back(tools_button(offers, overview_action(day, CalendarSpan::Day),
                                      "Открыть день", wire::Role::Quiet));
  view.actions.push_back(tools_open_calendar(offers, wire::Role::Quiet));
  return view;
}

}  // namespace kova::place_calendar
