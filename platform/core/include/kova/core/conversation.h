// The personal conversation: telling cheaply what kind of utterance the user
// said, and answering talk (not commands) through the language model as the
// persona "Кова".
//
//   if (auto line = answer_profile_question(text, profile)) say(*line);   // no model
//   auto answer = answer_personal_conversation(text, history, note, profile, facts, brain);
//
// The predicates are phrase tests on the utterance trimmed and lower-cased
// (full Unicode mapping), compared as UTF-8 bytes; a phrase ending with a
// space matches only when more text follows.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/core/brain.h"
#include "kova/core/brain_context.h"
#include "kova/core/brain_settings.h"
#include "kova/core/conversation_facts.h"

namespace kova::core {

// The longest question of the conversation, in characters.
inline constexpr std::size_t kConversationQuestionMaxChars = 4000;
// The most bytes of the system and user messages together.
inline constexpr std::size_t kConversationPromptMaxBytes = 32768;
inline constexpr std::size_t kConversationMaxOperations = 8;
inline constexpr std::size_t kConversationMaxTasks = 3;

// The text starts with a verb that asks for an action («добавь задачу …»).
[[nodiscard]] bool requests_action(std::string_view text);

// A question, a request for an explanation or a written text, or a greeting
// or small-talk line.
[[nodiscard]] bool is_information_question(std::string_view text);

// Asks what the assistant did or how the day went (anywhere in the text).
[[nodiscard]] bool asks_about_past_activity(std::string_view text);

// "Буду обращаться на вы." or "Буду обращаться на ты." when the text asks
// how the assistant addresses the user; none otherwise, and none for an
// invalid profile or a text over 4000 characters.
[[nodiscard]] std::optional<std::string_view> answer_profile_question(std::string_view text,
                                                                      const UserProfile& profile);

// The answer to talk. Refused before any call (Rejected): an invalid
// profile, a blank or over-long question, a note over 32768 bytes, more than
// 8 operations or 3 tasks, a project fact that no longer passes, a prompt
// over 32768 bytes. A profile question is answered without the model. The
// model's reply is read with the 1800-character rule of
// parse_answer_with_limit; a lane failure is passed on (Rejected as
// Protocol).
[[nodiscard]] std::expected<std::string, BrainError> answer_personal_conversation(
    std::string_view question, std::span<const ConversationTurn> history,
    const SelectedNote* selected_note, const UserProfile& profile, const ConversationFacts& facts,
    BrainPlanner& planner);

// The same, asking through complete_streaming so that partial text reaches
// `sink`; the final reply is read as in the plain call.
[[nodiscard]] std::expected<std::string, BrainError> answer_personal_conversation_streaming(
    std::string_view question, std::span<const ConversationTurn> history,
    const SelectedNote* selected_note, const UserProfile& profile, const ConversationFacts& facts,
    BrainPlanner& planner, BrainSink& sink);

}  // namespace kova::core
