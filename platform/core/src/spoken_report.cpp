/*
 * Turns counts, titles and dates into short Russian lines to be spoken. A builder puts its
 * sentence together as a plain string and passes it through canonical_speech, so the SpeechLine it
 * hands back has been through that check. Two ways out exist for a failed check: report_line gives
 * nullopt, the same answer as for nothing to say, while fixed_line aborts because its text is
 * meant to be known in advance. No state is kept between calls; dates come in as arguments instead
 * of being read from a clock. The closed list at the end runs several of the same builders on
 * sample values, so a change to their wording changes that list too.
 */
#include "kova/core/spoken_report.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/core/command.h"
#include "kova/core/text.h"

namespace kova::core {
namespace {

namespace chrono = std::chrono;

// The forms go with 1, 2 and 5, in that order. This one is in the accusative («минуту») because
// the phrase follows «Через»; it would not fit a sentence that needs the nominative.
constexpr PluralForms kReportMinuteForms{"минуту", "минуты", "минут"};
constexpr PluralForms kReportHourForms{"час", "часа", "часов"};
constexpr PluralForms kReportDayForms{"день", "дня", "дней"};
constexpr PluralForms kReportErrandForms{"поручение", "поручения", "поручений"};
constexpr PluralForms kReportOpenTaskForms{"открытая задача", "открытые задачи", "открытых задач"};

// These limits count characters, not bytes: a Cyrillic letter takes two bytes in UTF-8, so 120
// letters may fill 240 bytes.
constexpr std::size_t kEventTitleChars = 120;
constexpr std::size_t kPlanTitleChars = 80;
constexpr std::size_t kReportedTextChars = 300;
constexpr std::string_view kDash = " — ";
// Reads well both after «Сегодня» and inside a comma-separated list, as the table phrases below
// must: lower case, past tense, no full stop.
constexpr std::string_view kUnknownErrand = "выполнил поручение";

struct CapabilityPhrase {
  std::string_view capability;
  std::string_view phrase;
};

// The array size must follow the rows. Too many rows do not compile, but too few leave empty rows
// at the end, and an empty capability would then match one and yield an empty phrase.
constexpr std::array<CapabilityPhrase, 27> kCapabilityPhrases = {{
    {"day.task.create", "создал задачу"},
    {"day.task.state.set", "изменил задачу"},
    {"day.task.due.set", "перенёс срок"},
    {"day.task.due.fire", "напомнил о задаче"},
    {"knowledge.note.create", "создал заметку"},
    {"knowledge.note.update", "изменил заметку"},
    {"memory.episode.remember", "сохранил в память"},
    {"memory.episode.update", "обновил память"},
    {"memory.episode.delete", "удалил из памяти"},
    {"project.create", "создал проект"},
    {"project.select", "выбрал проект"},
    {"project.record.create", "добавил запись в проект"},
    {"project.record.resolve", "закрыл запись в проекте"},
    {"project.rename", "переименовал проект"},
    {"project.archive", "архивировал проект"},
    {"project.restore", "восстановил проект"},
    {"project.export", "сохранил проект в файл"},
    {"person.record.create", "добавил контакт"},
    {"meeting.session.prepare", "подготовил встречу"},
    {"web.link.open", "открыл ссылку"},
    {"automation.app.open", "открыл приложение"},
    {"automation.file.open", "открыл файл"},
    {"automation.file.organize", "разобрал файлы"},
    {"automation.volume.set", "изменил громкость"},
    {"automation.screen.capture", "сделал снимок экрана"},
    {"image.generate", "создал изображение"},
    {"video.generate", "создал видео"},
}};

// Failure of the check becomes nullopt, so a caller cannot tell a rejected text from an absent
// one.
std::optional<SpeechLine> report_line(std::string text) {
  auto line = canonical_speech(std::move(text));
  if (!line) return std::nullopt;
  return std::move(*line);
}

// The words of `title` joined by single blanks, cut to `n` characters.
std::string normalized_title(std::string_view title, std::size_t n) {
  std::string joined;
  for (const std::string_view word : split_words(title)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  // The cut comes after the joining, so runs of white space in the title do not use up the limit.
  // The result is copied because `joined` ends with this function.
  return std::string(base::utf8::first_chars(joined, n));
}

// An absent capability and one without a row get the same general phrase, so a new capability is
// still reported before it has a row here.
std::string_view capability_phrase(const std::optional<std::string>& capability) {
  if (!capability) return kUnknownErrand;
  for (const CapabilityPhrase& row : kCapabilityPhrases) {
    if (row.capability == *capability) return row.phrase;
  }
  return kUnknownErrand;
}

// Lets a caller end the sentence with exactly one stop, whether or not the text already has its
// own.
std::string_view trim_full_stops(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

// The first character of `text` in upper case, the rest unchanged.
std::string capitalized(std::string_view text) {
  // The first character may be several bytes long, so its size, not 1, marks where the rest
  // begins.
  const std::string_view first = base::utf8::first_chars(text, 1);
  return to_upper(first) + std::string(text.substr(first.size()));
}

std::string two_digits(unsigned value) {
  std::string out = std::to_string(value);
  if (out.size() < 2) out.insert(out.begin(), '0');
  return out;
}

std::string day_word(chrono::year_month_day due, chrono::year_month_day today) {
  // Going through sys_days counts calendar days across month ends: 31 January to 1 February is 1.
  // A past day gives a negative number and falls through to the date form, so 31 December seen
  // from 1 January is «31.12». The year is not spoken.
  const auto days = (chrono::sys_days(due) - chrono::sys_days(today)).count();
  if (days == 0) return "сегодня";
  if (days == 1) return "завтра";
  if (days == 2) return "послезавтра";
  return two_digits(static_cast<unsigned>(due.day())) + "." +
         two_digits(static_cast<unsigned>(due.month()));
}

// A fixed line that must pass the check; a failure is a programming error.
SpeechLine fixed_line(std::string_view text, const char* message) {
  auto line = canonical_speech(text);
  if (!line) {
    // A string_view need not end in a null byte, hence the explicit length.
    std::fprintf(stderr, "%s: %.*s\n", message, static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return std::move(*line);
}

// Unlike fixed_line, this drops a missing line silently, so the list just gets shorter.
void add_if(std::vector<SpeechLine>& lines, std::optional<SpeechLine> line) {
  if (line) lines.push_back(std::move(*line));
}

}  // namespace

std::optional<SpeechLine> spoken_event_due(std::string_view title, std::uint32_t minutes) {
  const std::string name = normalized_title(title, kEventTitleChars);
  if (name.empty()) return std::nullopt;
  // Zero must be handled first: it is also a multiple of 1440 and would otherwise be read as zero
  // days.
  if (minutes == 0) return report_line("Начинается: " + name + ".");
  std::string phrase;
  // The largest unit that divides the minutes exactly is used, and days are tried before hours
  // because whole days are whole hours too. So 2880 is 2 days, 1500 is 25 hours, 120 is 2 hours
  // and 90 stays 90 minutes. A single unit is said without its number, as in «Через час».
  if (minutes % 1440 == 0) {
    const std::uint32_t days = minutes / 1440;
    phrase = days == 1 ? std::string("день") : count_phrase(days, kReportDayForms);
  } else if (minutes % 60 != 0) {
    phrase = minutes == 1 ? std::string("минуту") : count_phrase(minutes, kReportMinuteForms);
  } else {
    const std::uint32_t hours = minutes / 60;
    phrase = hours == 1 ? std::string("час") : count_phrase(hours, kReportHourForms);
  }
  return report_line("Через " + phrase + std::string(kDash) + name + ".");
}

std::optional<SpeechLine> spoken_day_summary(const DaySummaryCounts& counts) {
  if (counts.closed_today == 0 && counts.open_today == 0 && counts.overdue == 0) {
    return std::nullopt;
  }
  // The closed count is spoken even when it is 0, as long as another count is not; the other two
  // appear only above zero. Counts of 2 closed, 1 open and 0 overdue give «Сегодня закрыто: 2.
  // Открыто: 1.»
  std::string text = "Сегодня закрыто: " + std::to_string(counts.closed_today) + ".";
  if (counts.overdue > 0) text += " Просрочено: " + std::to_string(counts.overdue) + ".";
  if (counts.open_today > 0) text += " Открыто: " + std::to_string(counts.open_today) + ".";
  return report_line(std::move(text));
}

// Either part may be missing. Activity alone opens with «Сегодня»; after a summary, which already
// says that word, it becomes a sentence of its own with a capital letter.
std::optional<SpeechLine> spoken_day_report(const std::optional<DaySummaryCounts>& summary,
                                            const std::optional<DayOperationSummary>& operations) {
  std::optional<SpeechLine> summary_line;
  if (summary) summary_line = spoken_day_summary(*summary);
  std::string activity;
  if (operations && !operations->capabilities.empty()) {
    std::size_t taken = 0;
    for (const auto& capability : operations->capabilities) {
      // The test uses the value before the increment: 0, 1 and 2 let three phrases in, and the
      // fourth pass sees 3 and stops. Entries past the third are not added to `further`.
      if (taken++ == 3) break;
      if (!activity.empty()) activity += ", ";
      activity += capability_phrase(capability);
    }
    if (operations->further > 0) {
      activity += ". И ещё " + count_phrase(operations->further, kReportErrandForms) + ".";
    }
  }
  // Covers both a summary alone and nothing at all, since the summary line may itself be nullopt.
  if (activity.empty()) return summary_line;
  // The activity ends in a stop only when the «И ещё» part was added; trimming makes both cases
  // alike before the final stop goes on.
  const std::string_view trimmed = trim_full_stops(activity);
  if (!summary_line) return report_line("Сегодня " + std::string(trimmed) + ".");
  return report_line(summary_line->str() + " " + capitalized(trimmed) + ".");
}

std::optional<SpeechLine> spoken_daily_brief(std::uint64_t overdue, std::uint64_t due_today,
                                             std::string_view first_title) {
  if (overdue == 0 && due_today == 0) return std::nullopt;
  std::string text = "Доброе утро.";
  if (overdue > 0) text += " Просрочено: " + std::to_string(overdue) + ".";
  if (due_today > 0) text += " На сегодня: " + std::to_string(due_today) + ".";
  // The title is announced as the first one when nothing is overdue, and as the nearest one
  // otherwise.
  text += overdue == 0 ? " Первое — " : " Ближайшее — ";
  text += first_title;
  text += ".";
  return report_line(std::move(text));
}

std::optional<SpeechLine> spoken_week_summary(std::uint64_t closed,
                                              std::span<const ProjectCount> projects) {
  // With nothing closed the project counts are not looked at, even if some are given.
  if (closed == 0) return std::nullopt;
  std::string text = "За неделю закрыто: " + std::to_string(closed) + " задач.";
  for (std::size_t i = 0; i < projects.size() && i < 3; ++i) {
    text += " Проект " + projects[i].name + std::string(kDash) + std::to_string(projects[i].count) +
            ".";
  }
  return report_line(std::move(text));
}

std::optional<SpeechLine> morning_plan_intro(std::span<const MorningPlanItem> items) {
  std::string parts;
  // The limit is on positions, not on spoken items: if the second of four items is skipped for an
  // empty label or title, the fourth does not take its place.
  for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
    const std::string title = normalized_title(items[i].title, kPlanTitleChars);
    if (items[i].label.empty() || title.empty()) continue;
    if (!parts.empty()) parts += ", ";
    parts += items[i].label + std::string(kDash) + title;
  }
  if (parts.empty()) return std::nullopt;
  return report_line("Доброе утро. План: " + parts + ".");
}

std::optional<SpeechLine> spoken_project_brief(std::string_view name, std::uint64_t open) {
  // No open tasks means no line here, whereas spoken_project_status answers the same case with a
  // sentence.
  if (open == 0) return std::nullopt;
  return report_line("По проекту " + std::string(name) + std::string(kDash) +
                     count_phrase(open, kReportOpenTaskForms) + ".");
}

std::optional<SpeechLine> spoken_project_status(std::string_view name, std::uint64_t open,
                                                std::uint64_t overdue,
                                                std::optional<chrono::year_month_day> nearest_due,
                                                chrono::year_month_day today) {
  // With no open tasks, `overdue` and `nearest_due` are ignored.
  if (open == 0) return report_line("По проекту " + std::string(name) + " открытых задач нет.");
  std::string text = "По проекту " + std::string(name) + std::string(kDash) +
                     count_phrase(open, kReportOpenTaskForms) + ".";
  if (overdue > 0) text += " Просрочено: " + std::to_string(overdue) + ".";
  if (nearest_due) text += " Ближайшая — " + day_word(*nearest_due, today) + ".";
  return report_line(std::move(text));
}

// Always yields a line, so the caller has no empty case to handle. `ended_normally` matters only
// when there is a reported text.
SpeechLine telephone_report(const std::optional<std::string>& reported, bool ended_normally) {
  std::string text;
  if (reported) {
    text = "Собеседник сообщил: " +
           std::string(base::utf8::first_chars(*reported, kReportedTextChars)) + ". " +
           (ended_normally ? "Разговор завершён."
                           : "Разговор прерван, результат поручения не подтверждён.");
  } else {
    text = "Разговор завершён без ответа по поручению.";
  }
  // The reported words come from outside and may fail the check; the fixed sentence then replaces
  // the whole report, quote included.
  if (auto line = report_line(std::move(text))) return std::move(*line);
  return fixed_line("Разговор завершён без подтверждённого результата.",
                    "telephone fallback line is canonical");
}

std::optional<SpeechLine> spoken_due_fired(std::string_view title) {
  // Only an exact match with kTimerTitle gets the short form; other titles are read out as they
  // are.
  if (title == kTimerTitle) return report_line("Время вышло.");
  return report_line("Напоминаю: " + std::string(title) + ".");
}

std::vector<SpeechLine> closed_speech_lines() {
  using C = PlannedCommand;
  constexpr const char* kLiteral = "closed speech lines are canonical";
  std::vector<SpeechLine> lines;
  // Just a capacity: a longer list still works, at the cost of a reallocation.
  lines.reserve(78);
  lines.push_back(fixed_line("Привет! Фраза для ответа — на экране.", kLiteral));
  // The cast assumes the enumerators run from 0 without gaps up to the count. Lines for which
  // is_closed is false are left out.
  for (std::size_t i = 0; i < kSocialFeedbackLineCount; ++i) {
    const auto line = static_cast<SocialFeedbackLine>(i);
    if (is_closed(line))
      lines.push_back(fixed_line(social_feedback_line(line), "closed social feedback"));
  }
  for (std::size_t i = 0; i < kCompletionLineCount; ++i) {
    const auto line = static_cast<CompletionLine>(i);
    if (is_closed(line)) {
      lines.push_back(
          fixed_line(completion_line(line), "closed completion templates are canonical"));
    }
  }
  add_if(lines, spoken_due_fired("таймер"));
  for (const std::string_view text : {"Проект не выбран.", "Проекта с таким названием нет.",
                                      "Несколько проектов с таким названием.", "Такой записи нет.",
                                      "Подходящих записей несколько."}) {
    lines.push_back(fixed_line(text, kLiteral));
  }
  // The counts 1 and 5, with the 3 used below, cover all three plural forms of the open-task
  // phrase.
  add_if(lines, spoken_project_brief("план", 1));
  add_if(lines, spoken_project_brief("план", 5));
  // Fixed dates make the list the same on whatever day it is built; the pair is one day apart,
  // which gives «завтра».
  const chrono::year_month_day today{chrono::year{2026}, chrono::January, chrono::day{1}};
  const chrono::year_month_day tomorrow{chrono::year{2026}, chrono::January, chrono::day{2}};
  add_if(lines, spoken_project_status("план", 0, 0, std::nullopt, today));
  add_if(lines, spoken_project_status("план", 3, 0, std::nullopt, today));
  add_if(lines, spoken_project_status("план", 1, 0, tomorrow, today));
  add_if(lines, spoken_project_status("план", 5, 2, std::nullopt, today));
  const DaySummaryCounts day{.closed_today = 2, .open_today = 1, .overdue = 0};
  add_if(lines, spoken_day_summary(day));
  add_if(lines,
         spoken_day_report(day, DayOperationSummary{
                                    .capabilities = {"memory.episode.remember", "day.task.create"},
                                    .further = 0}));
  const ProjectCount week_projects[] = {{.name = "план", .count = 2}};
  add_if(lines, spoken_week_summary(5, week_projects));
  for (const std::string_view text :
       {"Сегодня закрытых задач нет.", "За неделю закрытых задач нет.",
        "В брифе нет задач на сегодня."}) {
    lines.push_back(fixed_line(text, kLiteral));
  }
  // Wraps a bare command in a PlannedCommand, so the calls below need to name only the
  // alternative. A command without spoken feedback adds nothing.
  const auto feedback = [&lines](decltype(C::v) command) {
    add_if(lines, spoken_feedback(PlannedCommand{std::move(command)}));
  };
  feedback(C::Reply{ReplyKind::NotUnderstood});
  feedback(C::Reply{ReplyKind::Greeting});
  feedback(C::Reply{ReplyKind::Thanks});
  // Walks the enumerators by number, both ends included. A kind inserted between the two is picked
  // up by itself, while one placed outside them needs its own call.
  for (auto kind = static_cast<std::uint8_t>(ReplyKind::MissingTaskTitle);
       kind <= static_cast<std::uint8_t>(ReplyKind::MissingImagePrompt); ++kind) {
    feedback(C::Reply{static_cast<ReplyKind>(kind)});
  }
  for (const Section section :
       {Section::Layout, Section::Calendar, Section::Knowledge, Section::Connection,
        Section::Agents, Section::Settings, Section::Projects}) {
    feedback(C::Navigate{section});
  }
  feedback(C::SetVpn{true});
  for (const UnsupportedFeature feature :
       {UnsupportedFeature::MeetingSearch, UnsupportedFeature::TelegramSend,
        UnsupportedFeature::ComputerControl}) {
    feedback(C::Unsupported{feature});
  }
  return lines;
}

}  // namespace kova::core
