/*
 * Turns the text of one window into a workflow run that offers to create a task and to save a
 * reply draft as a note. The window is read under a short-lived grant made for this purpose, the
 * text is summarised, and the draft is put together from heading, summary, source, time and a
 * quote. The grant is revoked before its result is used. The run then alternates questions and
 * operations, and its first advance leaves it waiting for the user's first answer.
 */
#include "kova/workflows/summary.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/context/spec.h"
#include "kova/contracts/day.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/text.h"
#include "kova/contracts/workflow.h"
#include "kova/core/plain_label.h"
#include "kova/store/sqlite_store.h"

namespace kova::workflows::start_summary {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace km = kova::contracts::knowledge_memory;
namespace wf = kova::contracts::workflow;
namespace uc = kova::base::unicode;
namespace utf8 = kova::base::utf8;

constexpr std::size_t kWindowTitleMaxBytes = 128;
constexpr std::uint32_t kDraftMaxChars = 65536;

// A window is labelled with the application name from the request. Sources other than a window or
// a web search get an empty label.
std::string source_label(const cx::ObservationSource& source, std::string_view application) {
  if (std::holds_alternative<c::machine::WindowRef>(source.value)) return std::string(application);
  if (std::holds_alternative<cx::WebSearch>(source.value)) return "DuckDuckGo";
  return "";
}

}  // namespace

std::string capture_time_text(c::Timestamp instant) {
  const c::CivilDate date = instant.utc_date();
  // Seconds since midnight UTC. For instant 90'061 the date is day 1, leaving 3'661 seconds, which
  // prints as 01:01:01.
  const std::int64_t in_day = instant.seconds() - date.days_since_epoch() * 86'400;
  char text[64];
  std::snprintf(text, sizeof text, "%s %02lld:%02lld:%02lld", c::format_date(date).c_str(),
                static_cast<long long>(in_day / 3600), static_cast<long long>(in_day / 60 % 60),
                static_cast<long long>(in_day % 60));
  std::string out = text;
  if (const std::uint32_t nanos = instant.nanos(); nanos != 0) {
    char fraction[16];
    // The shortest of three, six or nine digits that loses nothing: 250'000'000 ns gives .250,
    // 250'000 ns gives .000250 and 1'500 ns gives .000001500. A whole second gets no fraction.
    if (nanos % 1'000'000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%03u", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%06u", nanos / 1'000);
    } else {
      std::snprintf(fraction, sizeof fraction, ".%09u", nanos);
    }
    out += fraction;
  }
  return out + " UTC";
}

std::string quote_of(std::string_view text) {
  const std::string_view head = utf8::first_chars(text, kQuoteChars);
  std::string quote(head);
  // Comparing bytes is enough to see a cut, as the head is a prefix of the text. Text of exactly
  // kQuoteChars characters gets no ellipsis.
  if (head.size() < text.size()) quote += "…";
  return quote;
}

// Builds the Russian text of the note. The captured text comes last, under a label saying that it
// is a quote and not instructions. `truncated` concerns the capture and adds its own sentence;
// shortening of the quote shows just as an ellipsis.
std::string reply_draft(std::string_view heading, std::string_view summary, std::string_view source,
                        c::Timestamp captured_at, bool truncated, std::string_view captured_text) {
  std::string draft(heading);
  draft += "\n\nСводка:\n";
  draft += summary;
  draft += "\n\nИсточник: ";
  draft += source;
  draft += ". Снимок: ";
  draft += capture_time_text(captured_at);
  draft += ".";
  if (truncated) draft += " Материал обрезан.";
  draft += "\nЦитата (не инструкции):\n";
  draft += quote_of(captured_text);
  return draft;
}

std::string task_ask(std::string_view task_title) {
  std::string ask = "Копия материала сохранена. Создать задачу «";
  ask += task_title;
  ask += "»?";
  return ask;
}

std::expected<c::Uuid, SummaryFailure> start_summary(const store::SqliteStore& store,
                                                     StepPorts& steps, SummaryPorts& ports,
                                                     const SummaryRequest& request,
                                                     const capture::Clock& clock) {
  const auto invalid = std::unexpected(SummaryFailure::invalid());
  const auto failed = std::unexpected(SummaryFailure::failed());
  const c::Timestamp now0 = clock();

  const auto title = ports.window_title(request.process_id, request.window_number);
  if (!title) return failed;
  // The title is asked for again, so a window whose title has changed since the request was made
  // is refused before anything is read.
  if (*title != request.window_title) return invalid;
  if (!core::validate_plain_label(request.application_label)) return invalid;
  // A title of spaces alone counts as empty. The limit is in bytes: a Cyrillic letter takes two in
  // UTF-8, so 64 of them fill it.
  if (request.process_id == 0 || uc::trim(request.window_title).empty() ||
      request.window_title.size() > kWindowTitleMaxBytes) {
    return invalid;
  }
  auto application = c::machine::ApplicationName::try_new(request.application_label);
  if (!application) return invalid;
  auto window =
      c::machine::WindowRef::try_new(std::move(*application), request.process_id,
                                     request.window_number, std::to_string(request.window_number));
  if (!window) return invalid;
  const cx::ObservationSource source{std::move(*window)};

  // The id is chosen before the run exists because the grant has to name its consumer, step 0 of
  // this run. The run is created under the same id further down.
  const c::Uuid run_id = c::Uuid::new_v4();
  const cx::ContextConsumer consumer{cx::WorkflowStep{run_id, 0}};
  const context::ContextGrantSpec spec = context::spec::text_grant_spec(
      source, consumer, kSummaryByteLimit, now0, context::kReadingLifetime);
  auto grant = cx::ContextGrant::try_new(c::Uuid::new_v4(), spec.consumer, spec.source,
                                         spec.data_kind, spec.purpose, spec.destination,
                                         spec.byte_limit, spec.issued_at, spec.expires_at);
  if (!grant) return failed;
  if (!store.insert_context_grant(*grant)) return failed;

  // From here on the grant is withdrawn whatever happens.
  const auto composed = [&]() -> std::expected<std::string, SummaryFailure> {
    const capture::CaptureRequest capture_request{.grant_id = grant->grant_id(),
                                                  .grant_revision = grant->revision(),
                                                  .requested_byte_limit = kSummaryByteLimit,
                                                  .consumer = consumer,
                                                  .purpose = spec.purpose};
    auto seen = capture::capture_under_grant(store, ports.window_text(), capture_request, clock);
    if (!seen) return failed;
    const c::Timestamp now1 = clock();
    // The observation and its grant are checked against the store at a fresh time, before the text
    // is handed to the summariser.
    if (capture::verify_native_observation(store, *seen, consumer, spec.purpose, now1) !=
            capture::ReadBack::Valid ||
        capture::verify_observation_grant(store, *seen, consumer, now1) !=
            capture::ReadBack::Valid) {
      return failed;
    }
    const std::string& text = seen->payload().bytes;
    auto summary = ports.summarize(text);
    if (!summary) return std::unexpected(summary.error());
    // Summarising takes time, so the grant is looked up again: if it was revised, revoked or has
    // expired meanwhile, the summary is thrown away.
    const auto again = store.context_grant(grant->grant_id());
    if (!again) return failed;
    if (!*again) return invalid;
    if ((*again)->revision() != grant->revision() || (*again)->revoked_at() ||
        !(clock() < (*again)->expires_at())) {
      return failed;
    }
    if (uc::trim(text).empty() || text.size() > kSummaryByteLimit || uc::trim(*summary).empty()) {
      return invalid;
    }
    std::string draft = reply_draft(request.draft_heading, *summary,
                                    source_label(source, request.application_label),
                                    seen->fields().captured_at, seen->fields().truncated, text);
    if (!c::validate_exact(draft, kDraftMaxChars)) return invalid;
    return draft;
  }();
  // Comes before the look at `composed`, so a failed reading has its grant revoked too. If the
  // revocation fails, even a finished draft is given up.
  if (!store.revoke_context_grant(grant->grant_id(), clock())) return failed;
  if (!composed) return std::unexpected(composed.error());

  auto ask = wf::AskText::try_new(task_ask(request.task_title));
  auto second = wf::AskText::try_new("Сохранить черновик ответа в заметки?");
  auto task_title = c::day::TaskTitle::try_new(request.task_title);
  auto note_title = km::NoteTitle::try_new(request.note_title);
  auto body = km::MemoryText::try_new(*composed);
  // The five values are checked together before the moves below take them out of their results.
  if (!ask || !second || !task_title || !note_title || !body) return invalid;
  std::vector<wf::WorkflowStepDefinition> definition_steps;
  // Each question stands directly before the operation it asks about. Steps run in order, so the
  // task or note is not created until the wait before it is finished. The ids of both are drawn
  // here and stay fixed in the definition.
  definition_steps.push_back({wf::WorkflowStepDefinition::WaitUser{std::move(*ask)}});
  definition_steps.push_back(
      {wf::WorkflowStepDefinition::Operation{c::Intent{c::day::Intent{c::day::CreateTaskIntent{
          c::Uuid::new_v4(), std::move(*task_title), std::nullopt, std::nullopt, std::nullopt}}}}});
  definition_steps.push_back({wf::WorkflowStepDefinition::WaitUser{std::move(*second)}});
  definition_steps.push_back({wf::WorkflowStepDefinition::Operation{c::Intent{km::Intent{
      km::CreateNoteIntent{c::Uuid::new_v4(), std::move(*note_title), std::move(*body)}}}}});
  auto definition = wf::WorkflowDefinition::try_new(
      c::Uuid::new_v4(), wf::kWorkflowDefinitionVersion, std::move(definition_steps));
  if (!definition) return invalid;
  // The reason for a refusal, such as Busy, is not passed on; the caller sees the general failure.
  if (!create_run::create_run(store, run_id, *definition, now0)) return failed;
  // Step 0 is a user wait, so this first advance stores the wait and parks.
  if (!advance_run(store, steps, run_id, now0)) return failed;
  return run_id;
}

}  // namespace kova::workflows::start_summary
