/*
 * Holds a routine as editable text between a saved version and checked steps. Draft::edit copies
 * the saved routine into text fields, fill changes them by field id, and to_steps trims and checks
 * them. Until to_steps runs, a field may hold anything that was typed. Adding or removing a step
 * returns a new draft, while fill changes the draft in place.
 */
#include "kova/routines/editor.h"

#include <charconv>
#include <utility>

#include "kova/base/unicode.h"

namespace kova::routines::presentation::editor {
namespace {

// field_id("step.0", 7) gives "routine.step.0.7".
std::string field_id(std::string_view what, std::uint32_t generation) {
  std::string id = "routine.";
  id += what;
  id += '.';
  id += std::to_string(generation);
  return id;
}

// An optional "+" and decimal digits (leading zeros allowed), at most 100.
std::optional<std::uint8_t> volume_of(std::string_view text) {
  // "+007" reads as 7, while a lone "+" leaves nothing and is refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
    // Checked after every digit, so value stays below 1010 and a long run of digits cannot
    // overflow it.
    if (value > kMaxVolume) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

// Keeps the whole saved routine in editing, and writes a volume as plain digits that volume_of
// reads back.
Draft Draft::edit(const SavedRoutine& saved, std::uint32_t generation) {
  Draft draft{.name = saved.name, .steps = {}, .editing = saved, .generation = generation};
  for (const RoutineStep& step : saved.steps) {
    if (const auto* app = std::get_if<RoutineStep::App>(&step.v)) {
      draft.steps.push_back({app->application, StepKind::App});
    } else if (const auto* link = std::get_if<RoutineStep::Link>(&step.v)) {
      draft.steps.push_back({link->link, StepKind::Link});
    } else {
      draft.steps.push_back(
          {std::to_string(std::get<RoutineStep::Volume>(step.v).percent), StepKind::Volume});
    }
  }
  return draft;
}

// Compares whole ids rather than parsing them, so "routine.step.00.7" matches no field. An
// unmatched id leaves the draft unchanged.
bool Draft::fill(std::string_view id, std::string value) {
  if (id == field_id("name", generation)) {
    name = std::move(value);
    return true;
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (id == field_id("step." + std::to_string(i), generation)) {
      steps[i].text = std::move(value);
      return true;
    }
  }
  return false;
}

// The copy keeps the generation, so ids of the existing fields still match. The number of steps is
// not limited here; valid() does that.
Draft Draft::with_step(StepKind kind) const {
  Draft copy = *this;
  copy.steps.push_back({std::string(), kind});
  return copy;
}

Draft Draft::without_last_step() const {
  Draft copy = *this;
  if (!copy.steps.empty()) copy.steps.pop_back();
  return copy;
}

// One bad step refuses the whole draft, and a draft without steps gives an empty list, not an
// error.
std::expected<std::vector<RoutineStep>, DraftInvalid> Draft::to_steps() const {
  std::vector<RoutineStep> out;
  for (const DraftStep& step : steps) {
    // Trimmed first because both text rules refuse outer white space.
    const std::string_view text = base::unicode::trim(step.text);
    switch (step.kind) {
      case StepKind::App: {
        auto app = application_rule(text);
        if (!app) return std::unexpected(DraftInvalid{});
        out.push_back({RoutineStep::App{std::move(*app)}});
        break;
      }
      case StepKind::Link: {
        auto link = link_rule(text);
        if (!link) return std::unexpected(DraftInvalid{});
        out.push_back({RoutineStep::Link{std::move(*link)}});
        break;
      }
      case StepKind::Volume: {
        const auto percent = volume_of(text);
        if (!percent) return std::unexpected(DraftInvalid{});
        out.push_back({RoutineStep::Volume{*percent}});
        break;
      }
    }
  }
  return out;
}

}  // namespace kova::routines::presentation::editor
