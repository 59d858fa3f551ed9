// The summary workflow: read one window's visible text once, under a grant
// made for this request alone, have the local brain summarise it, compose a
// reply draft, withdraw the grant, and start a run that asks two questions
// in turn: whether to create a task, and whether to save the draft into the
// notes.
//
//   auto run_id = start_summary::start_summary(store, steps, ports, request, clock);
//   if (!run_id) return run_id.error().bytes;   // {2, 0, 0} invalid, {2, 0, 3} failed
//
// The window title and the brain's summary come through SummaryPorts; a
// port whose subsystem is absent answers "failed" (no title) or with its
// own failure (the summary).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/workflows/capture.h"
#include "kova/workflows/runs.h"

namespace kova::workflows::start_summary {

struct SummaryRequest {
  std::string application_label;
  std::string window_title;  // as the user saw it
  std::string task_title;
  std::string note_title;
  std::string draft_heading;
  std::uint64_t window_number = 0;
  std::uint32_t process_id = 0;
};

// Three bytes: class 2, 0, then the detail (0 invalid, 3 failed); a
// failure of the summary is passed on as it came.
struct SummaryFailure {
  std::array<std::uint8_t, 3> bytes{2, 0, 3};
  [[nodiscard]] static SummaryFailure invalid() noexcept { return {{2, 0, 0}}; }
  [[nodiscard]] static SummaryFailure failed() noexcept { return {{2, 0, 3}}; }
  friend bool operator==(const SummaryFailure&, const SummaryFailure&) = default;
};

class SummaryPorts {
 public:
  virtual ~SummaryPorts() = default;
  // The window's title now; none when it cannot be read.
  [[nodiscard]] virtual std::optional<std::string> window_title(std::uint32_t process_id,
                                                                std::uint64_t window_number) = 0;
  // The reader of a window's visible text; null when absent.
  [[nodiscard]] virtual capture::ObservationPort* window_text() = 0;
  // A Russian summary of `text` written for a reply.
  [[nodiscard]] virtual std::expected<std::string, SummaryFailure> summarize(
      std::string_view text) = 0;
};

inline constexpr std::size_t kQuoteChars = 400;
inline constexpr std::uint32_t kSummaryByteLimit = 4096;

// "2026-03-01 09:13:20 UTC", with 3, 6 or 9 fractional digits when not zero.
[[nodiscard]] std::string capture_time_text(contracts::Timestamp instant);
// The first 400 characters, and "…" when the text was longer.
[[nodiscard]] std::string quote_of(std::string_view text);
[[nodiscard]] std::string reply_draft(std::string_view heading, std::string_view summary,
                                      std::string_view source_label,
                                      contracts::Timestamp captured_at, bool truncated,
                                      std::string_view captured_text);
// "Копия материала сохранена. Создать задачу «<title>»?"
[[nodiscard]] std::string task_ask(std::string_view task_title);

[[nodiscard]] std::expected<contracts::Uuid, SummaryFailure> start_summary(
    const store::SqliteStore& store, StepPorts& steps, SummaryPorts& ports,
    const SummaryRequest& request, const capture::Clock& clock);

}  // namespace kova::workflows::start_summary
