// The next step of a web task in the assistant's own browser session, chosen
// by the language model from a fixed list of the page's allowed steps.
//
//   auto list = browser::candidates(snapshot);   // what the model may name
//   auto step = browser::suggest(goal, snapshot, reviewed_labels, planner);
//   if (step && std::holds_alternative<browser::BrowserSuggestion::Action>(step->v)) ...
//
// The page and the goal reach the model between untrusted-content markers.
// The answer is held against the same candidate list, rebuilt from the same
// snapshot: the model can only name a listed step, fill a field with bounded
// text, or claim success with text that stands on the page. Pure apart from
// the one model call; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/browser.h"
#include "kova/core/brain.h"

namespace kova::core::browser {

using contracts::browser::PageSnapshot;

// One step the model may choose.
struct BrowserCandidate {
  std::size_t index = 0;
  // "click", "fill", "select", "scrollDown", "scrollUp" or "back".
  std::string_view operation;
  std::optional<std::uint32_t> node;  // none for the three fixed moves
  std::string label;                  // the element's name as captured; empty for fixed moves
  friend bool operator==(const BrowserCandidate&, const BrowserCandidate&) = default;
};

inline constexpr std::size_t kMaxElementCandidates = 120;
inline constexpr std::size_t kMaxSnapshotNodes = 200;
inline constexpr std::size_t kMaxGoalChars = 2000;
inline constexpr std::size_t kMaxReviewedActions = 23;
inline constexpr std::size_t kShownReviewedActions = 6;
inline constexpr std::size_t kMaxReviewedActionBytes = 8192;
inline constexpr std::size_t kMaxStepMessageBytes = 65536;
inline constexpr std::size_t kMaxEvidenceChars = 500;

// The validated step.
struct BrowserSuggestion {
  struct Action {
    std::string label;  // the chosen candidate's label
    contracts::browser::Action action;
    friend bool operator==(const Action&, const Action&) = default;
  };
  struct Result {
    std::string evidence;  // as the model wrote it
    friend bool operator==(const Result&, const Result&) = default;
  };
  struct Blocked {
    friend bool operator==(const Blocked&, const Blocked&) = default;
  };
  std::variant<Action, Result, Blocked> v;
  friend bool operator==(const BrowserSuggestion&, const BrowserSuggestion&) = default;
};

// The page's elements that may be clicked, filled or selected (a named
// element of a known role whose role and name no other element shares; at
// most 120), then scrollDown, scrollUp and back.
[[nodiscard]] std::vector<BrowserCandidate> candidates(const PageSnapshot& snapshot);

// Whether `evidence` (not blank, at most 500 characters) is the page's url or
// stands inside one element's name or value.
[[nodiscard]] bool contains_evidence(const PageSnapshot& snapshot, std::string_view evidence);

// The fixed system message of the step choice (17 lines, 1219 bytes).
[[nodiscard]] std::string_view step_system_prompt() noexcept;

// Asks the model once for the next step toward `goal` (not blank, at most
// 2000 characters), given the labels of the steps already reviewed (oldest
// first, at most 23 of at most 8192 bytes each). Rejected for refused input
// or answer, Unavailable when the call failed, Protocol when the request
// could not be written.
[[nodiscard]] std::expected<BrowserSuggestion, BrainError> suggest(
    std::string_view goal, const PageSnapshot& snapshot, std::span<const std::string> reviewed,
    BrainPlanner& planner);

// The model's answer held against the snapshot's candidates.
[[nodiscard]] std::expected<BrowserSuggestion, BrainError> validate(const PageSnapshot& snapshot,
                                                                    std::string_view completion);

}  // namespace kova::core::browser
