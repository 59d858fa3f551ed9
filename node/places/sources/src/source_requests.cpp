/*
 * Runs one source request against the store, the desktop readers and the brain lane, and turns
 * each outcome into one reply type. execute visits the request's variant, calls the matching
 * domain function and wraps what comes back, while the helpers translate brain, job and grant
 * failures into desktop failures. A broker's refusal is special: where a reply can express it, it
 * travels as a value and not as an error, so callers must look for ContextRefused on the value
 * side too. Nothing is remembered here between requests; lasting state sits in the store, the lane
 * and the ports passed in.
 */
#include "kova/place_sources/source_requests.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/context/spec.h"
#include "kova/contracts/wall_clock.h"
#include "kova/node_host/web.h"
#include "kova/place_sources/window_grant.h"

namespace kova::place_sources::sources {
namespace {

namespace c = kova::contracts;
using node_host::DesktopFailure;
using node_host::DesktopFailureKind;
using SourcesReplied = std::expected<SourceReplyKind, DesktopFailure>;

constexpr DesktopFailure kSourcesUnavailable{DesktopFailureKind::NativeUnavailable};

// A failure of a step whose reply has no refusal of its own: the broker's
// refusal is the desktop's "native unavailable" there.
DesktopFailure sources_desktop_failure(const brain::NodeFailure& failure) {
  const source_execution::SourceFailure mapped = source_execution::source_failure(failure);
  if (const auto* desktop = std::get_if<DesktopFailure>(&mapped)) return *desktop;
  return kSourcesUnavailable;
}

// A failure of a step whose reply may be the broker's refusal.
SourcesReplied sources_refusal_or_failure(const brain::NodeFailure& failure) {
  source_execution::SourceFailure mapped = source_execution::source_failure(failure);
  if (auto* refused = std::get_if<source_execution::ContextRefused>(&mapped)) return *refused;
  // std::get throws if the variant holds something else, so this relies on source_failure yielding
  // either a ContextRefused or a DesktopFailure. A third alternative would need its own branch
  // before this line.
  return std::unexpected(std::get<DesktopFailure>(mapped));
}

// An element act the engine did not carry out, as the desktop failure of
// the same cause.
DesktopFailure sources_job_failure(node_host::JobError error) {
  switch (error) {
    case node_host::JobError::Refused:
      return DesktopFailure{DesktopFailureKind::InvalidInput};
    case node_host::JobError::Busy:
      return DesktopFailure{DesktopFailureKind::OperationInProgress};
    case node_host::JobError::Storage:
      return DesktopFailure{DesktopFailureKind::StorageUnavailable};
    case node_host::JobError::Unavailable:
      return kSourcesUnavailable;
    // A JobError without a case above ends here as a general failure, so a newly added one is
    // reported as OperationFailed until it gets its own case.
    default:
      return DesktopFailure{DesktopFailureKind::OperationFailed};
  }
}

SourcesReplied sources_status(std::expected<c::OperationStatusProjection, DesktopFailure> status) {
  if (!status) return std::unexpected(status.error());
  return StatusReply{*std::move(status)};
}

// Returns a tuple of references into the entry, so the key must not outlive the window it was made
// from. The same key serves for sorting and for comparing, which is what brings equal entries next
// to each other.
auto sources_window_key(const os::desktop::WindowEntry& window) {
  return std::tie(window.owner_name, window.title, window.process_id, window.window_number,
                  window.element_id);
}

// Matches on application name, process id and window number. The title and the element id are left
// out, so a window keeps its grant when its title changes.
bool sources_grant_is_for(const cx::ContextGrant& grant, const os::desktop::WindowEntry& window) {
  const auto* ref = std::get_if<c::machine::WindowRef>(&grant.source().value);
  return ref != nullptr && ref->application().str() == window.owner_name &&
         static_cast<std::int64_t>(ref->process_id()) == window.process_id &&
         ref->window_id() == window.window_number;
}

SourcesReplied sources_list(const store::SqliteStore& store, os::desktop::Readers& readers) {
  std::vector<os::desktop::WindowEntry> windows = readers.list_windows(kListedWindows);
  std::ranges::sort(windows, [](const auto& a, const auto& b) {
    return sources_window_key(a) < sources_window_key(b);
  });
  // std::ranges::unique drops only neighbouring duplicates, so it depends on the sort above. It
  // returns the leftover tail, which the erase below removes.
  const auto same = std::ranges::unique(windows, [](const auto& a, const auto& b) {
    return sources_window_key(a) == sources_window_key(b);
  });
  windows.erase(same.begin(), same.end());
  // Only a window that can be granted as a source is offered.
  std::erase_if(windows, [](const os::desktop::WindowEntry& window) {
    // The window number is cast to 32 bits below; without this test 4294967297 would silently
    // become 1 and name another window.
    if (window.window_number > std::numeric_limits<std::uint32_t>::max()) return true;
    const ListedWindow listed{.application = window.owner_name,
                              .runtime_id = window.element_id,
                              .title = window.title,
                              .process_id = static_cast<std::uint32_t>(window.process_id),
                              .window_id = static_cast<std::uint32_t>(window.window_number)};
    // Runs the candidate filter over a span of one entry; an empty result means that this window
    // cannot be offered.
    return window_candidates({&listed, 1}).empty();
  });

  // One instant serves both grant lists, so they agree on what is in force.
  const c::Timestamp now = c::wall_clock_now();
  auto grants = store.active_context_grants(now, kListedGrants);
  if (!grants) return std::unexpected(kSourcesUnavailable);
  auto searches = web_search::list_grants(store, now);
  if (!searches) return std::unexpected(searches.error());

  // The grants move into the reply first, and the loop below reads them from there, because the
  // local lists are spent after this statement.
  Sources listed{
      .sources = {}, .grants = *std::move(grants), .search_grants = *std::move(searches)};
  for (os::desktop::WindowEntry& window : windows) {
    ListedSource source{.window = std::move(window), .grant = std::nullopt};
    // The search does not stop at the first match: when several grants name the same window, the
    // last one in the store's order is kept.
    for (const cx::ContextGrant& grant : listed.grants) {
      if (sources_grant_is_for(grant, source.window)) source.grant = grant;
    }
    listed.sources.push_back(std::move(source));
  }
  return listed;
}

// The screen flag picks the grant's specification and is echoed in the reply. Refusals shrink to
// two desktop failures here, InvalidInput for Invalid and NativeUnavailable for the rest.
SourcesReplied sources_issue(const store::SqliteStore& store, os::desktop::Readers& readers,
                             const WindowGrantRequest& request, bool screen) {
  auto issued = issue_window_grant(
      request, store, readers,
      screen ? &context::spec::screen_grant_spec : &context::spec::text_grant_spec);
  if (!issued) {
    return std::unexpected(DesktopFailure{issued.error() == WindowGrantRefusal::Invalid
                                              ? DesktopFailureKind::InvalidInput
                                              : DesktopFailureKind::NativeUnavailable});
  }
  return GrantIssued{*std::move(issued), screen};
}

// The closure refers to the lane and does not own it, so it must not be kept longer than the lane
// lives.
web_search::WebAnswerer sources_answerer(const brain_lane::BrainLaneState& lane) {
  return [&lane](std::string_view question, std::string_view sources,
                 std::span<const std::uint8_t> allowed) -> std::optional<std::string> {
    auto answered = brain_lane::web_answer(lane, question, sources, allowed);
    if (!answered) return std::nullopt;
    return std::move(answered->answer);
  };
}

}  // namespace

SourceReply execute(const brain_lane::GrantHost& host, const brain_lane::BrainLaneState& lane,
                    SourcePorts& ports, SourceRequest request) {
  const store::SqliteStore& store = host.store;
  SourcesReplied replied = std::visit(
      base::Overloaded{
          [&](const SetVision& set) -> SourcesReplied {
            auto written = lane.set_vision_enabled(set.enabled);
            if (!written) return std::unexpected(sources_desktop_failure(written.error()));
            return VisionSet{*written};
          },
          [&](const CaptureElements& capture) -> SourcesReplied {
            return ElementsCaptured{ports.previews.capture(store, capture.grant_id)};
          },
          [&](const PrepareElementAction& prepare) -> SourcesReplied {
            // The choice is a raw byte, so it is bounded before the cast. Collapse stands for the
            // highest accepted value; an action numbered after it would be refused until this
            // bound moves.
            if (prepare.choice > static_cast<std::uint8_t>(c::machine::ElementAction::Collapse)) {
              return std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput});
            }
            auto status = ports.previews.prepare(
                store, prepare.preview_id, static_cast<c::machine::ElementAction>(prepare.choice));
            if (!status) return std::unexpected(sources_job_failure(status.error()));
            return StatusReply{*std::move(status)};
          },
          [&](const ListSources&) -> SourcesReplied { return sources_list(store, ports.readers); },
          [&](const IssueTextGrant& issue) -> SourcesReplied {
            return sources_issue(store, ports.readers, issue.request, false);
          },
          [&](const CaptureWindow& capture) -> SourcesReplied {
            auto captured = brain_lane::capture_window(host, capture.request);
            // The refusal is returned as a value here, so the reply as a whole counts as
            // successful.
            if (!captured) return source_execution::ContextRefused{captured.error().reason};
            return WindowCaptured{*std::move(captured)};
          },
          [&](const IssueSearch& issue) -> SourcesReplied {
            // Only the value 1 counts as permission; 0, 2 and other values reach issue_search as
            // false.
            auto issued = web_search::issue_search(store, issue.query, issue.permitted == 1,
                                                   c::wall_clock_now());
            if (!issued) return std::unexpected(issued.error());
            return SearchIssued{*issued};
          },
          [&](const RunSearch& run) -> SourcesReplied {
            auto outcome =
                web_search::run_guarded(store, run.grant_id, ports.search, sources_answerer(lane));
            if (!outcome) return std::unexpected(outcome.error());
            return SearchAnswered{*std::move(outcome)};
          },
          [&](const AnalyzeAnswer& analyze) -> SourcesReplied {
            if (const auto* checklist = std::get_if<ChecklistForm>(&analyze.form)) {
              auto result = brain_lane::answer_authorization::analyze_checklist(
                  host, lane, checklist->grant_id);
              if (!result) return std::unexpected(sources_desktop_failure(result.error()));
              return ChecklistAnalysis{*std::move(result)};
            }
            // std::get relies on a form that is no checklist being an observation; a third form
            // would make it throw.
            const auto& form = std::get<ObservationForm>(analyze.form);
            auto result = brain_lane::answer_authorization::analyze_observation(
                host, lane, form.grant_id, form.analysis);
            if (!result) return std::unexpected(sources_desktop_failure(result.error()));
            return ObservationAnalysis{*std::move(result)};
          },
          [&](const ReadObservation& read) -> SourcesReplied {
            auto echoed =
                source_execution::read_observation(store, read.request, c::wall_clock_now());
            if (!echoed) return std::unexpected(echoed.error());
            return ObservationRead{*std::move(echoed)};
          },
          [&](const PreviewSelectionEdit& preview) -> SourcesReplied {
            // The same kind of bound as for element actions: TranslateToEnglish is the highest
            // edit accepted before the byte is cast.
            if (preview.edit > static_cast<std::uint8_t>(core::SelectionEdit::TranslateToEnglish)) {
              return std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput});
            }
            auto proposal = brain_lane::preview_selection_edit(
                host, lane, preview.grant_id, static_cast<core::SelectionEdit>(preview.edit));
            if (!proposal) return sources_refusal_or_failure(proposal.error());
            return EditPreview{*std::move(proposal)};
          },
          [&](const ApplySelectionEdit& apply) -> SourcesReplied {
            auto applied = brain_lane::apply_selection_edit(
                host, lane, apply.grant_id, apply.preview_id, apply.window, apply.text);
            if (!applied) return sources_refusal_or_failure(applied.error());
            return EditApplied{*std::move(applied)};
          },
          [&](const OpenLink& open) -> SourcesReplied {
            return sources_status(node_host::web::open_web_link(store, open.intent));
          },
          [&](const CaptureScreen& capture) -> SourcesReplied {
            return sources_status(source_execution::capture_screen(store, capture.intent));
          },
          [&](const IssueScreenGrant& issue) -> SourcesReplied {
            return sources_issue(store, ports.readers, issue.request, true);
          },
          [&](const ReadScreen& read) -> SourcesReplied {
            auto reading =
                source_execution::read_screen(host, lane, read.grant_id, read.reading_kind);
            if (!reading) {
              if (const auto* refused =
                      std::get_if<source_execution::ContextRefused>(&reading.error())) {
                return *refused;
              }
              return std::unexpected(std::get<DesktopFailure>(reading.error()));
            }
            return ScreenRead{*std::move(reading)};
          },
          [&](const OpenCaptures&) -> SourcesReplied {
            auto status = source_execution::open_captures(store);
            if (!status) return std::unexpected(status.error());
            return CapturesOpened{*std::move(status)};
          },
          [&](const Decide& decide) -> SourcesReplied {
            return sources_status(source_execution::decide(store, decide.decision));
          },
      },
      request.kind);
  // The correlation goes back unchanged so the caller can match reply to request. Admission is
  // read after the request has run, so it reflects the lane as the request left it.
  return SourceReply{.reply = std::move(replied),
                     .correlation = request.correlation,
                     .brain_admitted = lane.brain_admitted()};
}

}  // namespace kova::place_sources::sources
