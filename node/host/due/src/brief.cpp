#include "brief.h"

#include <algorithm>
#include <expected>
#include <vector>

#include "kova/base/try.h"
#include "kova/core/spoken_report.h"
#include "kova/history/page.h"
#include "kova/json/text_reader.h"
#include "kova/os/file.h"
#include "kova/project_storage/reads.h"
#include "kova/task_storage/current_tasks.h"
#include "kova/task_storage/reads.h"

namespace kova::node_host::brief {
namespace {

namespace cd = contracts::day;

// A date of the state: null, or "YYYY-MM-DD" exactly.
std::expected<std::optional<contracts::CivilDate>, json::Error> read_date(
    json::TextReader& reader) {
  constexpr std::string_view kExpected = "a date YYYY-MM-DD or null";
  const json::TokenKind kind = TRY(reader.peek());
  if (kind == json::TokenKind::Null) {
    TRY(reader.read_null());
    return std::nullopt;
  }
  if (kind != json::TokenKind::String) {
    return std::unexpected(
        json::Error::invalid_type(TRY(reader.describe_next()), kExpected).at(reader.position()));
  }
  const std::string text(TRY(reader.read_string()));
  const auto parsed = contracts::parse_date_relaxed(text);
  if (!parsed || contracts::format_date(*parsed) != text) {
    return std::unexpected(
        json::Error::invalid_value(json::Unexpected::str(text), kExpected).at(reader.position()));
  }
  return *parsed;
}

std::optional<std::string> project_line(const store::SqliteStore& store) {
  auto cockpit = store.project_cockpit(
      project_storage::ProjectCockpitRequest{.cursor = std::nullopt, .include_archived = false});
  if (!cockpit || !cockpit->selected_id) return std::nullopt;
  auto tasks = store.project_tasks(
      project_storage::ProjectTasksRequest{.project_id = *cockpit->selected_id, .limit = 50});
  if (!tasks || !cockpit->selected) return std::nullopt;
  std::uint64_t open = 0;
  for (const auto& task : tasks->tasks.items()) open += task.state == cd::TaskState::Open ? 1 : 0;
  if (open == 0) return std::nullopt;
  auto line = core::spoken_project_brief(cockpit->selected->name.str(), open);
  if (!line) return std::nullopt;
  return std::move(*line).into_string();
}

std::optional<std::string> evening_line(const store::SqliteStore& store,
                                        const std::vector<cd::TaskProjection>& tasks,
                                        tasks::LocalNow now) {
  std::optional<core::DaySummaryCounts> counts;
  if (auto summary = tasks::day_summary::day_summary(tasks, now)) {
    counts = core::DaySummaryCounts{.closed_today = summary->completed_today,
                                    .open_today = summary->due_later_today,
                                    .overdue = summary->overdue};
  }
  std::optional<core::DayOperationSummary> operations;
  auto page = store.with_connection(
      [](sql::Connection& db) { return history::page::read_page(db, 64, std::nullopt); });
  if (page) {
    std::vector<tasks::max_day_operation_mentions::HistoryEntry> entries;
    for (const history::OperationHistoryEntry& entry : page->entries) {
      entries.push_back(
          {.capability = entry.capability,
           .terminal_at = entry.terminal_at,
           .state = entry.state == contracts::OperationState::Succeeded ? "succeeded" : "other"});
    }
    if (auto summary = tasks::max_day_operation_mentions::day_operation_summary(entries, now)) {
      operations =
          core::DayOperationSummary{.capabilities = summary->mentions, .further = summary->further};
    }
  }
  auto line = core::spoken_day_report(counts, operations);
  if (!line) return std::nullopt;
  return std::move(*line).into_string();
}

}  // namespace

std::expected<BriefState, json::Error> read_brief_state(std::string_view text) {
  json::TextReader reader(text);
  BriefState state;
  const json::TokenKind kind = TRY(reader.peek());
  if (kind == json::TokenKind::Array) {
    // The short form: the morning's date, then the evening's.
    TRY(reader.begin_array());
    std::optional<contracts::CivilDate>* const dates[] = {&state.morning_decided_on,
                                                          &state.evening_decided_on};
    for (std::size_t i = 0; i < 2; ++i) {
      if (!TRY(reader.next_element())) {
        return std::unexpected(json::Error::invalid_length(i, "struct BriefState with 2 elements")
                                   .at(reader.position()));
      }
      *dates[i] = TRY(read_date(reader));
    }
    TRY(reader.end_array());
  } else if (kind == json::TokenKind::Object) {
    TRY(reader.begin_object());
    bool morning_seen = false;
    bool evening_seen = false;
    while (const std::optional<std::string_view> key = TRY(reader.next_key())) {
      const bool morning = *key == "morningDecidedOn" || *key == "decidedOn";
      if (!morning && *key != "eveningDecidedOn") {
        TRY(reader.skip_value());
        continue;
      }
      bool& seen = morning ? morning_seen : evening_seen;
      if (seen) {
        return std::unexpected(
            json::Error::duplicate_field(morning ? "morningDecidedOn" : "eveningDecidedOn")
                .at(reader.position()));
      }
      seen = true;
      (morning ? state.morning_decided_on : state.evening_decided_on) = TRY(read_date(reader));
    }
  } else {
    return std::unexpected(
        json::Error::invalid_type(TRY(reader.describe_next()), "struct BriefState")
            .at(reader.position()));
  }
  TRY(reader.finish());
  return state;
}

BriefState load_brief_state(const std::filesystem::path& path) {
  BriefState state;
  if (auto text = os::read_file_limited(path, 64 * 1024)) {
    if (auto read = read_brief_state(*text)) state = *std::move(read);
  }
  state.path = path;
  return state;
}

std::string state_text(const BriefState& state) {
  const auto date = [](const std::optional<contracts::CivilDate>& day) {
    return day ? "\"" + contracts::format_date(*day) + "\"" : std::string("null");
  };
  return "{\"morningDecidedOn\":" + date(state.morning_decided_on) +
         ",\"eveningDecidedOn\":" + date(state.evening_decided_on) + "}";
}

void persist_state(const BriefState& state) {
  const std::filesystem::path folder = state.path.parent_path();
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  (void)os::replace_file_through(state.path, folder / ("." + std::string(kBriefFileName) + ".tmp"),
                                 state_text(state), os::TemporaryCreate::Truncate);
}

void brief_check(BriefState& state, const store::SqliteStore& store, tasks::LocalNow now,
                 const std::function<bool(std::string)>& offer) {
  const std::optional<contracts::CivilDate> today = tasks::local_date(now.utc, now.offset_seconds);
  if (!today) return;
  const std::int64_t local_seconds = now.utc.seconds() + now.offset_seconds;
  const std::int64_t t = ((local_seconds % 86400) + 86400) % 86400;

  if (t >= kMorningFrom && state.morning_decided_on != today) {
    if (t >= kEveningFrom) {
      state.morning_decided_on = today;  // no morning brief in the evening
      persist_state(state);
    } else {
      auto tasks = task_storage::current_task_projections(store);
      if (!tasks) return;
      const std::optional<std::string> project = project_line(store);
      if (auto daily = tasks::daily_brief::daily_brief(*tasks, now)) {
        if (auto line = core::spoken_daily_brief(daily->overdue, daily->later_today,
                                                 daily->focus_title.str())) {
          if (!offer(std::move(*line).into_string())) return;
        }
      }
      state.morning_decided_on = today;
      persist_state(state);
      if (project) (void)offer(*project);
    }
  }
  if (t >= kEveningFrom && state.evening_decided_on != today && state.morning_decided_on == today) {
    auto tasks = task_storage::current_task_projections(store);
    if (!tasks) return;
    if (auto line = evening_line(store, *tasks, now)) {
      if (!offer(std::move(*line))) return;
    }
    state.evening_decided_on = today;
    persist_state(state);
  }
}

std::chrono::seconds next_check_in(const BriefState& state, tasks::LocalNow now) {
  constexpr std::chrono::seconds kRetry{60};
  const std::optional<contracts::CivilDate> today = tasks::local_date(now.utc, now.offset_seconds);
  if (!today) return kRetry;
  const std::int64_t local_seconds = now.utc.seconds() + now.offset_seconds;
  const std::int64_t t = ((local_seconds % 86400) + 86400) % 86400;
  if (t >= kMorningFrom && state.morning_decided_on != today) return kRetry;
  if (t >= kEveningFrom && state.evening_decided_on != today) return kRetry;
  std::int64_t next = kMorningFrom + 86400;
  if (t < kMorningFrom) {
    next = kMorningFrom;
  } else if (t < kEveningFrom) {
    next = kEveningFrom;
  }
  return std::chrono::seconds{next - t};
}

std::chrono::seconds next_look_in(const BriefState& state, tasks::LocalNow now,
                                  const OffsetAt& offset_at) {
  const std::chrono::seconds here = next_check_in(state, now);
  const std::optional<std::int32_t> there =
      offset_at ? offset_at(now.utc.seconds() + here.count()) : std::nullopt;
  if (!there || *there == now.offset_seconds) return here;
  return std::min(here, next_check_in(state, {.utc = now.utc, .offset_seconds = *there}));
}

}  // namespace kova::node_host::brief
