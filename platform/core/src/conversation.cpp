/*
 * Answers a user's conversational question through a planner and sorts short texts by their
 * wording. Both answer_personal_conversation functions run the same steps: check the inputs, try a
 * fixed reply about the form of address, build the system text and a JSON user message, call the
 * planner and parse its completion. The yes-or-no functions compare the trimmed, lowered text with
 * phrase lists and need no planner. All state comes in as arguments, so calls do not depend on one
 * another.
 */
#include "kova/core/conversation.h"

#include <array>
#include <utility>

#include "brain_context_json.h"
#include "conversation_prompts.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"
#include "kova/json/value.h"

namespace kova::core {

namespace unicode = base::unicode;
using json::JsonValue;

namespace {

constexpr std::uint16_t kConversationMaxTokens = 1024;

// Each verb ends with a space, so it must be followed by something: "добавь задачу" matches, but
// "добавь" alone and "добавьте задачу" do not.
constexpr std::array<std::string_view, 16> kActionVerbs = {
    "добавь ", "создай ",  "запомни ",    "напомни ", "поставь ", "перенеси ",
    "открой ", "запусти ", "закрой ",     "удали ",   "отправь ", "сохрани ",
    "измени ", "исправь ", "переименуй ", "замени "};

// Compared as whole lines after closing marks are cut off, so entries carry no final punctuation.
// The comma inside "ну что, получилось" has to be there.
constexpr std::array<std::string_view, 10> kSmallTalkLines = {
    "ну что",      "привет",      "готово",       "здравствуй",   "получилось",
    "добрый день", "доброе утро", "добрый вечер", "здравствуйте", "ну что, получилось"};

// The trailing spaces keep "что " from matching "чтобы" and "как " from matching "какао".
constexpr std::array<std::string_view, 19> kQuestionOpenings = {"напиши план ",
                                                                "напиши подробный план ",
                                                                "составь план изучения ",
                                                                "напиши текст ",
                                                                "напиши черновик ",
                                                                "что ",
                                                                "сравни ",
                                                                "почему ",
                                                                "объясни ",
                                                                "расскажи ",
                                                                "кто ",
                                                                "как ",
                                                                "где ",
                                                                "зачем ",
                                                                "когда ",
                                                                "какой ",
                                                                "какая ",
                                                                "какие ",
                                                                "сколько "};

// Searched for anywhere in the text, so "что ты делал" also finds "что ты делала". Spellings with
// ё and е are both listed because the comparison is by bytes.
constexpr std::array<std::string_view, 17> kPastActivityPhrases = {
    "что ты делал",          "что делал",          "чем занимался",      "чем ты занимался",
    "что ты сегодня сделал", "что сегодня сделал", "что сделал сегодня", "что сделал за сегодня",
    "что ты сделал",         "как прошёл день",    "как прошел день",    "как день прошёл",
    "как день прошел",       "прошёл твой день",   "прошел твой день",   "что успел",
    "что ты успел"};

// Without a trailing space these match the bare question as well as one followed by a question
// mark or more words.
constexpr std::array<std::string_view, 3> kProfileQuestions = {
    "как ко мне обращаться", "как теперь ко мне обращаться", "как ты будешь ко мне обращаться"};

// Returns its own string. A caller that keeps views into the result must hold that string in a
// local, as is_information_question does.
std::string prepared(std::string_view text) {
  return to_lower(unicode::trim(text));
}

// A phrase ending with a space needs more text after it; `lower` is trimmed,
// so a match of such a phrase always has that.
template <std::size_t N>
bool starts_with_any(std::string_view lower, const std::array<std::string_view, N>& phrases) {
  for (const std::string_view phrase : phrases) {
    if (lower.starts_with(phrase)) return true;
  }
  return false;
}

// Polite gives "вы"; every other value gives "ты". The result goes into both the system text and
// the user message.
std::string_view register_text(UserProfile::Register value) {
  return value == UserProfile::Register::Polite ? "вы" : "ты";
}

std::string_view address_text(UserProfile::Address value) {
  switch (value) {
    case UserProfile::Address::Masculine:
      return "мужской род";
    case UserProfile::Address::Feminine:
      return "женский род";
    // Leaves the switch for the neutral wording below, which also serves a value outside the
    // enumeration.
    case UserProfile::Address::Neutral:
      break;
  }
  return "нейтральные формы без указания рода";
}

JsonValue string_value(std::string_view text) {
  return JsonValue::string(std::string(text));
}

// The fragments are joined with nothing between them, so the constants must carry their own spaces
// and line breaks. Register and address land in the middle of sentences, which fixes the order of
// the appends.
std::string system_message(const UserProfile& profile) {
  std::string out;
  out.append(prompts::kConversationOpening);
  out.append(prompts::kConversationPersona);
  out.append(prompts::kConversationData);
  out.append(register_text(profile.register_));
  out.append(prompts::kConversationGrammar);
  out.append(address_text(profile.address));
  out.append(prompts::kConversationStyle);
  out.append(prompts::kConversationCapabilities);
  out.append(prompts::kConversationClosing);
  // The limit told to the planner is the same constant that `answer` uses when it parses the
  // completion, so the two stay equal.
  out.append(std::to_string(kLongAnswerChars));
  out.append(prompts::kConversationAnswerClosing);
  return out;
}

// Empty only when the facts do not parse as JSON. The question, note and profile name travel as
// JSON strings, so quotes or line breaks in them cannot break the message apart.
std::optional<std::string> user_message(std::string_view question,
                                        std::span<const ConversationTurn> history,
                                        const SelectedNote* note, const UserProfile& profile,
                                        const ConversationFacts& facts) {
  // facts_json gives text; parsing it puts the facts into the message as an object instead of a
  // string inside a string.
  auto facts_value = json::parse_json(facts_json(facts));
  if (!facts_value) return std::nullopt;
  const JsonValue message = JsonValue::object({
      {"facts", std::move(*facts_value)},
      {"history", history_value(history)},
      {"question", string_value(question)},
      {"selected_note", note_value(note)},
      {"user_profile",
       JsonValue::object(
           {{"address", string_value(address_text(profile.address))},
            {"humor", string_value(profile.humor == UserProfile::Humor::On ? "on" : "off")},
            {"mat", string_value(profile.mat == UserProfile::Mat::None ? "none" : "mirror")},
            {"name", string_value(profile.name)},
            {"register", string_value(register_text(profile.register_))}})},
  });
  return json::to_json_text(message);
}

// Covers everything but the length of the history, which is bounded only through the size check on
// the finished prompt.
bool inputs_pass(std::string_view question, const SelectedNote* note, const UserProfile& profile,
                 const ConversationFacts& facts) {
  if (!profile.validate() || unicode::is_blank(question) ||
      base::utf8::count_up_to(question, kConversationQuestionMaxChars) >
          kConversationQuestionMaxChars) {
    return false;
  }
  // Title and body share one limit in bytes, while the question above is limited in characters.
  if (note != nullptr && note->title.size() + note->body.size() > kSelectedNoteMaxBytes) {
    return false;
  }
  if (facts.operations.size() > kConversationMaxOperations ||
      facts.my_tasks.size() > kConversationMaxTasks) {
    return false;
  }
  // Sends the project's name and open task count through its checked factory again and keeps only
  // the verdict. No project at all also passes.
  return !facts.project ||
         ProjectConversationFact::try_new(facts.project->name(), facts.project->open_tasks())
             .has_value();
}

// `sink` may be null, which selects the plain call. The steps go from cheap to costly, so the
// planner is reached only with checked inputs and a prompt within its size limit.
std::expected<std::string, BrainError> answer(std::string_view question,
                                              std::span<const ConversationTurn> history,
                                              const SelectedNote* note, const UserProfile& profile,
                                              const ConversationFacts& facts, BrainPlanner& planner,
                                              BrainSink* sink) {
  if (!inputs_pass(question, note, profile, facts)) return std::unexpected(BrainError::Rejected);
  // A question about the form of address is settled from the profile without the planner. With
  // streaming the sink gets nothing in this case; the line comes only as the return value.
  if (const auto line = answer_profile_question(question, profile)) return std::string(*line);
  auto user = user_message(question, history, note, profile, facts);
  if (!user) return std::unexpected(BrainError::Rejected);
  BrainRequest request{.answer_limit = kLongAnswerChars,
                       .system = system_message(profile),
                       .user = std::move(*user),
                       .max_tokens = kConversationMaxTokens};
  // The limit covers both texts together in bytes, so a long system text leaves less room for
  // history and facts.
  if (request.system.size() + request.user.size() > kConversationPromptMaxBytes) {
    return std::unexpected(BrainError::Rejected);
  }
  auto completion =
      sink != nullptr ? planner.complete_streaming(request, *sink) : planner.complete(request);
  if (!completion) return std::unexpected(lane_failure(completion.error()));
  // With or without a sink, the returned string is parsed from the whole completion under the long
  // answer limit, so a streamed call can still end in an error.
  return parse_answer_with_limit(completion->text(), kLongAnswerChars);
}

}  // namespace

// Only the beginning counts: " Создай заметку" is true after trimming and lowering, "можешь
// создать заметку" is false.
bool requests_action(std::string_view text) {
  return starts_with_any(prepared(text), kActionVerbs);
}

bool is_information_question(std::string_view text) {
  const std::string lower = prepared(text);
  // Blank text is no question.
  if (lower.empty()) return false;
  std::string_view bare = lower;
  // Cuts closing marks from the view only: "Привет!!" is compared as "привет". All four marks are
  // single ASCII bytes, so a Cyrillic letter is never split.
  while (!bare.empty() &&
         (bare.back() == ' ' || bare.back() == '!' || bare.back() == '.' || bare.back() == '?')) {
    bare.remove_suffix(1);
  }
  for (const std::string_view line : kSmallTalkLines) {
    if (bare == line) return true;
  }
  // Uses the text with its closing marks. "Что нового?" begins with "что " and is true; "Кто?" has
  // no space after the word and is false.
  return starts_with_any(lower, kQuestionOpenings);
}

// The phrase may stand anywhere: "Расскажи, что ты делал вчера" is true.
bool asks_about_past_activity(std::string_view text) {
  const std::string lower = prepared(text);
  for (const std::string_view phrase : kPastActivityPhrases) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  return false;
}

// The views returned point at string literals, so they stay valid after the call. An empty result
// means either another question or a profile or text that fails the checks.
std::optional<std::string_view> answer_profile_question(std::string_view text,
                                                        const UserProfile& profile) {
  // Repeats checks that `answer` has already made, because this function can also be called on its
  // own. The length is tested before the text is copied and lowered.
  if (!profile.validate() || base::utf8::count_up_to(text, kConversationQuestionMaxChars) >
                                 kConversationQuestionMaxChars) {
    return std::nullopt;
  }
  if (!starts_with_any(prepared(text), kProfileQuestions)) return std::nullopt;
  if (profile.register_ == UserProfile::Register::Polite) return "Буду обращаться на вы.";
  return "Буду обращаться на ты.";
}

// The null sink makes this the non-streaming form; otherwise both functions give the same checks,
// prompt and parsing.
std::expected<std::string, BrainError> answer_personal_conversation(
    std::string_view question, std::span<const ConversationTurn> history,
    const SelectedNote* selected_note, const UserProfile& profile, const ConversationFacts& facts,
    BrainPlanner& planner) {
  return answer(question, history, selected_note, profile, facts, planner, nullptr);
}

// The sink is passed by address for the length of the call, and the complete parsed answer is
// still returned.
std::expected<std::string, BrainError> answer_personal_conversation_streaming(
    std::string_view question, std::span<const ConversationTurn> history,
    const SelectedNote* selected_note, const UserProfile& profile, const ConversationFacts& facts,
    BrainPlanner& planner, BrainSink& sink) {
  return answer(question, history, selected_note, profile, facts, planner, &sink);
}

}  // namespace kova::core
