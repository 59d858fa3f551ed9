// Short model answers over the user's material: a checklist from allowed
// meeting material, help with a selected letter, the rewriting of a
// selection, an answer from fetched web sources with citations, the writing
// assistant for publications, and the next line of a telephone call.
//
//   auto items = checklist_text_answer(material, planner);
//   if (items) show(items->text());            // one item a line
//   auto line = selection_edit_answer(SelectionEdit::Shorten, selected, planner);
//
// Each function refuses input outside its limits with Rejected before the
// model is asked, sends one BrainRequest, passes a lane failure on
// (lane_failure) and reads the reply strictly: a reply that breaks a rule is
// Rejected whole. The material always travels as data the prompt tells the
// model not to obey. Pure apart from the one call; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/core/brain.h"
#include "kova/core/brain_reply.h"

namespace kova::core {

// 0 to 16 distinct items, in the model's order.
class ChecklistAnswer {
 public:
  [[nodiscard]] const std::vector<std::string>& items() const noexcept { return items_; }
  // The items joined by one line feed; empty for no item.
  [[nodiscard]] std::string text() const;
  friend bool operator==(const ChecklistAnswer&, const ChecklistAnswer&) = default;

 private:
  friend std::expected<ChecklistAnswer, BrainError> checklist_text_answer(std::string_view,
                                                                          BrainPlanner&);
  std::vector<std::string> items_;
};

inline constexpr std::size_t kChecklistMaxItems = 16;
inline constexpr std::size_t kChecklistItemMaxChars = 160;

// The requirements or steps the material states explicitly. The material
// must not be blank and has at most 65536 characters.
[[nodiscard]] std::expected<ChecklistAnswer, BrainError> checklist_text_answer(
    std::string_view material, BrainPlanner& planner);

// `text` as a checklist item: at most 160 characters, no line or paragraph
// separator, no control character, a canonical task title; else Rejected.
[[nodiscard]] std::expected<std::string, BrainError> checklist_title(std::string_view text);

enum class MailAssistMode : std::uint8_t { DraftReply = 0, Analyse = 1 };

// A reply draft or a short analysis of a letter (not blank, at most 32768
// bytes), worded as the user asks (at most 512 characters, may be empty); one
// line of at most 450 characters.
[[nodiscard]] std::expected<std::string, BrainError> mail_assist_answer(
    MailAssistMode mode, std::string_view letter, std::string_view wording_request,
    BrainPlanner& planner);

enum class SelectionEdit : std::uint8_t {
  Shorten = 0,
  Rephrase = 1,
  TranslateToRussian = 2,
  TranslateToEnglish = 3,
};

// The selection (not blank, at most 8192 characters) rewritten by one fixed
// instruction, as one line of at most 450 characters.
[[nodiscard]] std::expected<std::string, BrainError> selection_edit_answer(
    SelectionEdit edit, std::string_view selected, BrainPlanner& planner);

inline constexpr std::size_t kWebSourcesMaxBytes = 32768;
inline constexpr std::size_t kMaxCitations = 10;

// The answer to `query` (at most 512 characters, may be empty) from the
// sources text (at most 32768 bytes) whose sources carry the identifiers
// `allowed` (1 to 10). The answer is returned exactly as written, with 1 to
// 10 distinct allowed citations in the model's order.
[[nodiscard]] std::expected<SourcedAnswer, BrainError> answer_web_sources(
    std::string_view query, std::string_view sources, std::span<const std::uint8_t> allowed,
    BrainPlanner& planner);

enum class AuthorAssistTask : std::uint8_t {
  VideoScript = 0,
  Edit = 1,
  CollaborationLetter = 2,
  PublicationReview = 3,
};

// The writing assistant's answer for the material (not blank, at most 16384
// bytes): up to 1800 characters, a cut answer ending "Есть продолжение.".
[[nodiscard]] std::expected<std::string, BrainError> author_assist_answer(AuthorAssistTask task,
                                                                          std::string_view material,
                                                                          BrainPlanner& planner);

// One earlier turn of a call: what the other party said, what the assistant
// answered.
struct CallExchange {
  std::string interlocutor;
  std::string assistant;
};

// The assistant's next line in a call it holds for the user: at most 450
// characters, beginning "[END]" when the model wants the call to end (kept
// for the caller). The mission (not blank, at most 300 characters) is the
// only trusted input; at most 4 earlier exchanges (1200 and 450 characters)
// and the latest line (at most 1200, may be empty).
[[nodiscard]] std::expected<std::string, BrainError> telephone_answer(
    std::string_view mission, std::span<const CallExchange> previous, std::string_view interlocutor,
    BrainPlanner& planner);

}  // namespace kova::core
