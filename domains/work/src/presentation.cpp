/*
 * Derives display text from a work item and turns the goal editor's text into a creation intent.
 * Trimming is done on views, and the text is copied only once its final extent is known.
 */
#include "kova/work/presentation.h"

#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::work::presentation {

namespace w = kova::contracts::work;

std::string heading(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  // The line is shorter than the text only when a line feed was found, so a carriage return is
  // dropped here only as part of that line ending.
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  line = base::unicode::trim(line);
  std::size_t end = 0;
  std::size_t kept = 0;
  while (end < line.size() && kept < kHeadingChars) {
    // Steps by whole characters so the cut cannot split one: 100 two-byte letters are cut at byte
    // 160.
    end += base::utf8::decode(line, end).length;
    ++kept;
  }
  std::string result(line.substr(0, end));
  if (end < line.size()) result += "…";
  return result;
}

std::string reading(const w::Goal& goal) {
  std::string result = goal.description.str();
  for (const w::WorkText& constraint : goal.constraints) {
    result += "\n\n- ";
    result += constraint.str();
  }
  return result;
}

namespace draft {

std::string Draft::field_name() const {
  return "work.goal." + id.to_string();
}

bool Draft::fill(std::string_view field, std::string value) {
  if (field != field_name()) return false;
  text = std::move(value);
  return true;
}

std::optional<w::ChangeIntent> Draft::intent(const contracts::WorkId& work_id) const {
  const std::string_view trimmed = base::unicode::trim(text);
  if (trimmed.size() > kGoalMaxBytes) return std::nullopt;
  auto goal_text = w::WorkText::try_new(std::string(trimmed));
  if (!goal_text) return std::nullopt;
  w::Goal goal{*goal_text,
               std::nullopt,
               {},
               {w::Criterion{0, *goal_text, w::CriterionVerification{w::OwnerVerifies{}}}}};
  // Expected revision 0 goes with alternative 0, the creation, as plannable demands.
  return w::ChangeIntent{id, work_id, 0,
                         w::Change{decltype(w::Change::v){std::in_place_index<0>,
                                                          w::Change::WithGoal{std::move(goal)}}}};
}

}  // namespace draft

}  // namespace kova::work::presentation
