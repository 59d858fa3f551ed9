// What the brain lane reads only under a context grant: the text selected in
// another application (rewritten through a preview that is applied once),
// material the user allowed it to answer about, the screen read as text, and
// the picture of a granted window. Every reading is admitted and stored as
// an observation under its grant, checked before it is used and read back
// before anything is handed out.
//
//   GrantHost host{.store = store, .read_selection = desktop_selection_reader(),
//                  .material = &native, .dispatch = machine_dispatch,
//                  .read_window_image = desktop_window_image_reader()};
//   auto preview = preview_selection_edit(host, lane, grant_id, core::SelectionEdit::Shorten);
//   auto done = apply_selection_edit(host, lane, grant_id, preview->preview_id,
//                                    preview->selection.window, preview->proposed);
//   namespace answers = answer_authorization;
//   auto summary = answers::analyze_observation(host, lane, grant_id,
//                                               answers::MaterialAnalysis{answers::Summary{}});
//   auto shot = capture_window(host, WindowCaptureRequest{grant_id});   // PNG bytes
//
// Failures are NodeFailure values: desktop errors, and context refusals
// carrying why the grant gave nothing; a window picture's refusal is its
// reason alone. An observation's status maps as valid → usable, not fresh →
// stale_target, grant revised or revoked → revoked, grant expired → denied,
// anything else → unavailable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/brain/node_failure.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/contracts/context.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/operation.h"
#include "kova/core/assist_answers.h"
#include "kova/workflows/capture.h"

namespace kova::store {
class SqliteStore;
}
namespace kova::os::desktop {
class CaptureSource;
class Readers;
}

namespace kova::brain_lane {

namespace cx = contracts::context;
using brain::ContextRefusalReason;

inline constexpr std::uint32_t kSelectionMaxBytes = 8192;
inline constexpr std::size_t kMaxSelectionPreviews = 16;
inline constexpr std::size_t kCriteriaMaxChars = 300;

// The selection of a window as read: its text and the focused field's id.
struct ReadSelection {
  std::string text;
  bool truncated = false;
  std::string field_id;
};
using SelectionReader = std::function<std::expected<ReadSelection, ContextRefusalReason>(
    const contracts::machine::WindowRef& window, std::uint32_t limit)>;

// The process's accessibility readers; the same over `readers`, which must
// outlive the reader.
[[nodiscard]] SelectionReader desktop_selection_reader();
[[nodiscard]] SelectionReader selection_reader(os::desktop::Readers& readers);

// A window's picture: a PNG and its size in pixels.
struct WindowImage {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Takes the picture of `window`; one of more than `limit` bytes is refused
// as too_large.
using WindowImageReader = std::function<std::expected<WindowImage, ContextRefusalReason>(
    const contracts::machine::WindowRef& window, std::uint32_t limit)>;

// The picture of the X display's window; the same through `source`, which
// must outlive the reader.
[[nodiscard]] WindowImageReader desktop_window_image_reader();
[[nodiscard]] WindowImageReader window_image_reader(os::desktop::CaptureSource& source);
// `reader` on a thread of its own, given up as timed_out after `budget`;
// while a picture given up is still being taken, the next is refused as
// timed_out at once.
inline constexpr std::chrono::milliseconds kWindowImageBudget{5000};
[[nodiscard]] WindowImageReader timed_window_image_reader(WindowImageReader reader,
                                                          std::chrono::milliseconds budget);

// What a machine intent dispatched through the engine came to.
struct MachineOutcome {
  contracts::OperationStatusProjection status;
  friend bool operator==(const MachineOutcome&, const MachineOutcome&) = default;
};
using MachineDispatch = std::function<std::expected<MachineOutcome, NodeFailure>(
    const contracts::machine::Intent& intent)>;

// What a window's picture (PNG bytes) shows, as text, or why it cannot be
// said.
using VisionAnswerer =
    std::function<std::expected<std::string, ContextRefusalReason>(std::string_view png)>;
// The lane's local model: a picture without bytes is unavailable; any other
// goes to screen_vision_answer in Base64, and no answer is timed_out while
// the model was busy with another request, else unavailable. `lane` must
// outlive the answerer.
[[nodiscard]] VisionAnswerer lane_vision_answerer(const BrainLaneState& lane);

// The model tasks asked of the lane; an empty member runs the lane's own
// brain call (brain_calls.h).
struct GrantedModel {
  std::function<std::expected<std::string, NodeFailure>(core::SelectionEdit, std::string_view)>
      selection_edit;
  std::function<std::expected<std::string, NodeFailure>(std::string_view)> summarize;
  std::function<std::expected<std::string, NodeFailure>(std::string_view)> explain;
  std::function<std::expected<std::string, NodeFailure>(std::string_view)> compare;
  // The checklist's items, in the model's order.
  std::function<std::expected<std::vector<std::string>, NodeFailure>(std::string_view)> checklist;
  VisionAnswerer vision;  // empty: lane_vision_answerer
};

// The node's side of a grant: the store holding grants and observations,
// the readers of the selection, of a grant's source and of a window's
// picture, the machine
// dispatch, the clock the grants are checked against.
struct GrantHost {
  const store::SqliteStore& store;
  SelectionReader read_selection;                           // empty: unavailable
  workflows::capture::ObservationPort* material = nullptr;  // null: unavailable
  MachineDispatch dispatch;                                 // empty: native unavailable
  workflows::capture::Clock clock = workflows::capture::system_clock();
  GrantedModel model;
  WindowImageReader read_window_image;  // empty: unavailable
};

// Whether `observation` may be used now against its stored grant and record.
[[nodiscard]] std::expected<void, NodeFailure> check_observation(
    const GrantHost& host, const cx::Observation& observation);

// ---------------------------------------------------------------- selection edits

// The selection as read under a grant.
struct SelectionObservation {
  cx::Observation observation;
  std::string text;
  contracts::machine::WindowRef window;  // the application and element it belongs to
  contracts::machine::SelectionExpectation expectation;
};

// A preview kept by the lane until its observation goes stale, and used by
// at most one apply.
struct SelectionEditPreview {
  contracts::Uuid preview_id;
  contracts::machine::SelectionExpectation expectation;
  contracts::machine::WindowRef window;
  std::string selected_text;
  contracts::Uuid grant_id;
  cx::Sha256Bytes text_digest{};
  contracts::Timestamp expires_at;
};

// What the caller shows: the rewrite of the selection as read.
struct SelectionEditProposal {
  contracts::Uuid preview_id;
  std::string proposed;
  SelectionObservation selection;
};

[[nodiscard]] std::expected<SelectionEditProposal, NodeFailure> preview_selection_edit(
    const GrantHost& host, const BrainLaneState& lane, const contracts::Uuid& grant_id,
    core::SelectionEdit instruction);

// Inserts `text` in place of the selection, only when it is the previewed
// text of a live preview of this grant and the selection on screen is the
// one read for it (`confirmed` being the window the user saw). The preview
// is used up whatever happens.
[[nodiscard]] std::expected<MachineOutcome, NodeFailure> apply_selection_edit(
    const GrantHost& host, const BrainLaneState& lane, const contracts::Uuid& grant_id,
    const contracts::Uuid& preview_id, const contracts::machine::WindowRef& confirmed,
    std::string_view text);

// A screen element prepared for an action by the screen features, kept by
// the lane beside the selection previews.
struct ElementPreview {
  contracts::Uuid preview_id;
  contracts::machine::WindowRef window;
  contracts::machine::ElementExpectation expected;
};

// The previews the lane holds now.
[[nodiscard]] std::size_t selection_preview_count(const BrainLaneState& lane);

// ---------------------------------------------------------------- granted material

// Answers about material read under a context grant, checked against the
// grant before and after the model's task.
namespace answer_authorization {

struct Summary {};
struct Explanation {};
struct Checklist {};
struct Comparison {
  std::string criteria;
};
using MaterialAnalysis = std::variant<Summary, Explanation, Checklist, Comparison>;

struct ChecklistResult {
  std::string text;  // the items joined with "\n"
  std::vector<std::string> items;
  cx::ObservationRecord record;
};
struct AnalysisResult {
  std::string answer;
  cx::ObservationRecord record;
};

// A refused capture reaches the caller as "desktop.native_unavailable" with
// the refusal's reason in detail.
[[nodiscard]] std::expected<ChecklistResult, NodeFailure> analyze_checklist(
    const GrantHost& host, const BrainLaneState& lane, const contracts::Uuid& grant_id);
// Comparison criteria blank or over 300 characters are refused before
// anything is read.
[[nodiscard]] std::expected<AnalysisResult, NodeFailure> analyze_observation(
    const GrantHost& host, const BrainLaneState& lane, const contracts::Uuid& grant_id,
    const MaterialAnalysis& request);

}  // namespace answer_authorization

// ---------------------------------------------------------------- screen reading

inline constexpr std::uint8_t kVisionReading = 2;

struct ScreenReading {
  cx::Observation observation;
  std::string text;
  cx::ObservationRecord record;
};

// The grant's window read as text: through the host's material reader, or
// without one, under a grant for the window's image, from the picture that
// `read_window_image` takes, told by the vision answerer. A vision reading
// (kind 2) is refused with vision_unavailable without reading the grant.
// Every reading is logged with its outcome and duration.
[[nodiscard]] std::expected<ScreenReading, NodeFailure> capture_screen_reading(
    const GrantHost& host, const BrainLaneState& lane, const contracts::Uuid& grant_id,
    std::uint8_t reading_kind);

// ---------------------------------------------------------------- window capture

// The answer's code for a capture the grant gave nothing for.
inline constexpr std::string_view kContextRefusedCode = "desktop.context_refused";

struct WindowCaptureRequest {
  contracts::Uuid grant_id;
};

// The granted window as captured: its picture in a buffer of its own, the
// window and the picture's size, and the observation recorded for it.
struct CapturedWindow {
  std::vector<std::uint8_t> image;  // PNG
  contracts::machine::WindowRef window;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  cx::ObservationRecord record;
};

struct WindowCaptureRefused {
  ContextRefusalReason reason = ContextRefusalReason::Denied;
  [[nodiscard]] static constexpr std::string_view code() noexcept { return kContextRefusedCode; }
  friend bool operator==(const WindowCaptureRefused&, const WindowCaptureRefused&) = default;
};

// The picture of the grant's window, admitted and stored as an observation
// under a text grant like any other reading of the window, and read back
// before it is handed out. The grant's byte limit bounds the PNG.
[[nodiscard]] std::expected<CapturedWindow, WindowCaptureRefused> capture_window(
    const GrantHost& host, const WindowCaptureRequest& request);

}  // namespace kova::brain_lane
