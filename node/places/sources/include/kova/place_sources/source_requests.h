// One request of the screens that deal with what the assistant may see and
// touch on the desktop, run on the scene host's worker and answered with
// one reply: screen vision, element previews, window and screen grants,
// captures, web searches under grants, checks of an answer against what
// was read, selection edits, links and the user's decisions. Each kind is
// handed to the function that does its work; this is the routing and the
// reply's shape.
//
//   sources::SourcePorts ports{.readers = readers, .previews = previews};
//   auto reply = sources::execute(host, lane, ports, {sources::ListSources{}, 7});
//   // reply.correlation == 7; reply.reply holds Sources or the failure
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/brain_lane/granted_context.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/contracts/context.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/web.h"
#include "kova/integrations/web_search.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/place_sources/element_previews.h"
#include "kova/place_sources/source_execution.h"
#include "kova/place_sources/web_search.h"
#include "kova/place_sources/window_grant.h"

namespace kova::place_sources::sources {

namespace cx = contracts::context;

// ------------------------------------------------------------------ requests

struct SetVision {
  bool enabled = false;
};
struct CaptureElements {
  contracts::Uuid grant_id;
};
struct PrepareElementAction {
  contracts::Uuid preview_id;
  std::uint8_t choice = 0;  // the element action, in ElementAction's order
};
struct ListSources {};
struct IssueTextGrant {
  WindowGrantRequest request;
};
struct CaptureWindow {
  brain_lane::WindowCaptureRequest request;
};
struct IssueSearch {
  std::string query;
  std::uint8_t permitted = 0;  // 1: the user allowed the query to leave
};
struct RunSearch {
  contracts::Uuid grant_id;
};
// The checklist of what a grant's material asks of the user, or one
// analysis of it.
struct ChecklistForm {
  contracts::Uuid grant_id;
};
struct ObservationForm {
  contracts::Uuid grant_id;
  brain_lane::answer_authorization::MaterialAnalysis analysis;
};
struct AnalyzeAnswer {
  std::variant<ChecklistForm, ObservationForm> form;
};
struct ReadObservation {
  source_execution::ObservationReadRequest request;
};
struct PreviewSelectionEdit {
  contracts::Uuid grant_id;
  std::uint8_t edit = 0;  // core::SelectionEdit's order
};
struct ApplySelectionEdit {
  contracts::Uuid grant_id;
  contracts::Uuid preview_id;
  contracts::machine::WindowRef window;
  std::string text;
};
struct OpenLink {
  contracts::web::OpenWebLinkIntent intent;
};
struct CaptureScreen {
  contracts::machine::ScreenCaptureIntent intent;
};
struct IssueScreenGrant {
  WindowGrantRequest request;
};
struct ReadScreen {
  contracts::Uuid grant_id;
  std::uint8_t reading_kind = 1;
};
struct OpenCaptures {};
struct Decide {
  contracts::ConfirmationIntent decision;
};

// The eighteen kinds, in this order.
using SourceRequestKind =
    std::variant<SetVision, CaptureElements, PrepareElementAction, ListSources, IssueTextGrant,
                 CaptureWindow, IssueSearch, RunSearch, AnalyzeAnswer, ReadObservation,
                 PreviewSelectionEdit, ApplySelectionEdit, OpenLink, CaptureScreen,
                 IssueScreenGrant, ReadScreen, OpenCaptures, Decide>;

struct SourceRequest {
  SourceRequestKind kind;
  std::uint64_t correlation = 0;  // copied to the reply unchanged
};

// ------------------------------------------------------------------ replies

// Whether the switch was written: switching vision off writes it; switching
// it on changes nothing here.
struct VisionSet {
  bool written = false;
};
struct ElementsCaptured {
  workflows::capture::RefusalReason refusal = workflows::capture::RefusalReason::Denied;
};
struct StatusReply {
  contracts::OperationStatusProjection status;
};
// A listed window with the grant in force for it, if any.
struct ListedSource {
  os::desktop::WindowEntry window;
  std::optional<cx::ContextGrant> grant;
};
struct Sources {
  std::vector<ListedSource> sources;
  std::vector<cx::ContextGrant> grants;
  std::vector<web_search::SearchGrant> search_grants;
};
struct GrantIssued {
  cx::ContextGrant grant;
  bool screen = false;
};
struct WindowCaptured {
  brain_lane::CapturedWindow window;
};
struct SearchIssued {
  web_search::IssuedSearch issued;
};
struct SearchAnswered {
  web_search::SearchOutcome outcome;
};
struct ChecklistAnalysis {
  brain_lane::answer_authorization::ChecklistResult result;
};
struct ObservationAnalysis {
  brain_lane::answer_authorization::AnalysisResult result;
};
struct ObservationRead {
  source_execution::ObservationReadRequest request;
};
struct EditPreview {
  brain_lane::SelectionEditProposal proposal;
};
struct EditApplied {
  brain_lane::MachineOutcome outcome;
};
struct ScreenRead {
  brain_lane::ScreenReading reading;
};
// The opened captures folder: the operation's status itself.
struct CapturesOpened {
  contracts::OperationStatusProjection status;
};

using SourceReplyKind =
    std::variant<VisionSet, ElementsCaptured, StatusReply, Sources, GrantIssued, WindowCaptured,
                 SearchIssued, SearchAnswered, ChecklistAnalysis, ObservationAnalysis,
                 ObservationRead, EditPreview, EditApplied, ScreenRead, CapturesOpened,
                 source_execution::ContextRefused>;

struct SourceReply {
  std::expected<SourceReplyKind, node_host::DesktopFailure> reply;
  std::uint64_t correlation = 0;
  // Whether an admitted local brain bundle is set, read after the request ran.
  bool brain_admitted = false;
};

// What the requests reach besides the grant host's store: the desktop's
// windows, the element previews of the place, and the web search's
// engine and client.
struct SourcePorts {
  os::desktop::Readers& readers;
  ElementPreviews& previews;
  integrations::web::SearchSettings search{};
};

inline constexpr std::size_t kListedWindows = 32;
inline constexpr std::uint32_t kListedGrants = 64;

[[nodiscard]] SourceReply execute(const brain_lane::GrantHost& host,
                                  const brain_lane::BrainLaneState& lane, SourcePorts& ports,
                                  SourceRequest request);

}  // namespace kova::place_sources::sources
