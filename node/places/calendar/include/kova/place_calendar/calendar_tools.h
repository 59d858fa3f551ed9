// The calendar's file and planning tools: an iCalendar file read into the
// local calendar document after the user sees its events, the events of a
// period written into an iCalendar file in the data folder, and a proposal
// of how the day's open tasks fit between its events.
//
//   auto read = read_calendar_file("/home/me/work.ics");   // the text, or why not
//   wire::NodeView view = import_preview_screen(offers, path, events, conflicts);
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/calendar/day_plan.h"
#include "kova/calendar/validation.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/timestamp.h"
#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::place_calendar {

// The phrase that imports a file: the phrase, then the path.
inline constexpr std::string_view kImportPhrase = "импортируй календарь из файла";
// The path a typed or said import names ("~/" is the home folder; quotes
// around it are dropped); none when the text is no import phrase.
[[nodiscard]] std::optional<std::string> import_phrase_path(std::string_view text);

// Why a calendar file could not be used.
enum class FileFailure : std::uint8_t { Missing, TooLarge, Unreadable };
// The text of the file at `path`: a regular file of at most the importer's
// limit, read whole.
[[nodiscard]] std::expected<std::string, FileFailure> read_calendar_file(
    const std::filesystem::path& path);

// The file a period's export is written to: "calendar-<first day>.ics" in
// the data folder's "exports".
[[nodiscard]] std::filesystem::path export_path(const std::filesystem::path& data_dir,
                                                contracts::CivilDate first);

// The daily window a proposal fills: 09:00 to 21:00 local time, 30 minutes
// a task.
inline constexpr int kProposalFromHour = 9;
inline constexpr int kProposalToHour = 21;
inline constexpr std::uint16_t kProposalSlotMinutes = 30;

// The import form: one field for the file's path.
[[nodiscard]] wire::NodeView import_form_screen(session::Offers& offers, std::string_view field_id,
                                                std::string_view path);
// The events the file holds, before they are written.
[[nodiscard]] wire::NodeView import_preview_screen(
    session::Offers& offers, std::string_view path,
    const std::vector<contracts::calendar::CalendarEvent>& events, std::size_t conflicts);
// Why the file was not imported.
[[nodiscard]] wire::NodeView import_failed_screen(
    session::Offers& offers, std::optional<FileFailure> file,
    std::optional<kova::calendar::CalendarError> error);
// The import written, or not.
[[nodiscard]] wire::NodeView import_saved_screen(session::Offers& offers, bool saved,
                                                 std::size_t count);
// Import and export refused: they work on the calendar document of this
// computer, and the desktop's calendar is the one in use.
[[nodiscard]] wire::NodeView local_only_screen(session::Offers& offers);
// The export written (the file and its event count), or why not.
[[nodiscard]] wire::NodeView export_screen(session::Offers& offers,
                                           const std::expected<std::filesystem::path, bool>& file,
                                           std::size_t count);
// The proposal for `day`; none: the day could not be read.
[[nodiscard]] wire::NodeView proposal_screen(
    session::Offers& offers, contracts::CivilDate day,
    const std::optional<kova::calendar::day_plan::DayProposal>& proposal);

}  // namespace kova::place_calendar
