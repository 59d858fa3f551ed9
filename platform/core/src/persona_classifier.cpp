/*
 * Sorts an utterance into a persona class by asking a language model and checking its answer
 * strictly. classify bounds the input, fills one prompt with the rules, the examples and the facts
 * of this turn, and sends it; read_persona_class then turns the completion into a class. An answer
 * that does not fit the expected shape in full is rejected and never mapped to a nearest class.
 */
#include "kova/core/persona_classifier.h"

#include <string>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/brain_reply.h"
#include "persona_prompts.h"
#include "reply_shape.h"

namespace kova::core {

namespace {

constexpr std::uint16_t kPersonaMaxTokens = 256;

std::unexpected<BrainError> persona_rejected() {
  return std::unexpected(BrainError::Rejected);
}

// Adds the quotes but escapes nothing, so it suits only texts that need no JSON escaping. It is
// used for the fields of the fixed examples.
void append_json_or_null(std::string& out, std::string_view text) {
  if (text.empty()) {
    out.append("null");
    return;
  }
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

std::string filled_prompt(std::string_view text, bool last_failed) {
  std::string out;
  for (const std::string_view line : prompts::kPersonaHead) {
    out.append(line);
    out.push_back('\n');
  }
  // Each example shows the answer in the form the reader expects. One with an empty field and
  // value ends in "field":null,"value":null}, which teaches the model to write null and not an
  // empty string.
  for (const prompts::PersonaExample& example : prompts::kPersonaExamples) {
    out.append("«");
    out.append(example.utterance);
    out.append("» -> {\"class\":\"");
    out.append(example.class_);
    out.append("\",\"field\":");
    append_json_or_null(out, example.field);
    out.append(",\"value\":");
    append_json_or_null(out, example.value);
    out.append("}\n");
  }
  out.append(prompts::kPersonaFactOpening);
  out.append(last_failed ? "true" : "false");
  out.append(prompts::kPersonaFactMiddle);
  out.append(text);
  out.append(prompts::kPersonaFactClosing);
  return out;
}

// The manner of speech that a style_request names.
std::optional<PersonaClass> style(std::string_view field, std::string_view value) {
  using P = UserProfile;
  // Field and value must match as a pair: "humor" with "on" gives a class, while "mat" with "on"
  // gives nullopt, which the caller rejects.
  if (field == "register") {
    if (value == "familiar") return PersonaClass{PersonaClass::Register{P::Register::Familiar}};
    if (value == "polite") return PersonaClass{PersonaClass::Register{P::Register::Polite}};
  } else if (field == "mat") {
    if (value == "none") return PersonaClass{PersonaClass::Mat{P::Mat::None}};
    if (value == "mirror") return PersonaClass{PersonaClass::Mat{P::Mat::Mirror}};
  } else if (field == "humor") {
    if (value == "on") return PersonaClass{PersonaClass::Humor{P::Humor::On}};
    if (value == "off") return PersonaClass{PersonaClass::Humor{P::Humor::Off}};
  }
  return std::nullopt;
}

}  // namespace

std::expected<PersonaClass, BrainError> read_persona_class(std::string_view completion) {
  const std::string_view trimmed = base::unicode::trim(completion);
  // This check comes before the parse, so a completion that cannot be such a record is turned away
  // early.
  if (!may_hold_json_record(trimmed, {R"("class")"}, {"class", "field", "value"}, kStartsString)) {
    return persona_rejected();
  }
  const auto reply = read_classification_reply(trimmed);
  if (!reply) return persona_rejected();
  const auto situation = PersonaSituation::from_id(reply->class_);
  // Comparing the id again lets only its exact spelling through, whatever from_id accepts.
  if (!situation || situation->id() != reply->class_) return persona_rejected();
  using Kind = PersonaSituation::Kind;
  if (situation->kind() == Kind::StyleRequest) {
    if (!reply->field || !reply->value) return persona_rejected();
    auto picked = style(*reply->field, *reply->value);
    if (!picked) return persona_rejected();
    return std::move(*picked);
  }
  if (situation->kind() == Kind::LineFeedback) {
    // A missing field also differs from "tone", so this one comparison rejects both an absent and
    // a wrong field.
    if (reply->field != "tone" || !reply->value) return persona_rejected();
    if (*reply->value == "positive") return PersonaClass{PersonaClass::LineFeedback{true}};
    if (*reply->value == "negative") return PersonaClass{PersonaClass::LineFeedback{false}};
    return persona_rejected();
  }
  // The remaining situations carry no details, so an answer that adds a field or a value to one of
  // them is rejected.
  if (reply->field || reply->value) return persona_rejected();
  return PersonaClass{PersonaClass::Situation{*situation}};
}

std::expected<PersonaClass, BrainError> LlmPersonaClassifier::classify(std::string_view text,
                                                                       bool last_failed) {
  // A text of exactly kPersonaTextMaxChars characters still passes; the limit counts characters,
  // not bytes.
  if (base::unicode::is_blank(text) ||
      base::utf8::count_up_to(text, kPersonaTextMaxChars) > kPersonaTextMaxChars) {
    return persona_rejected();
  }
  std::string prompt = filled_prompt(text, last_failed);
  // The filled prompt has its own limit, since the fixed lines and examples count towards it as
  // well as the text.
  if (base::utf8::count_up_to(prompt, kPersonaPromptMaxChars) > kPersonaPromptMaxChars) {
    return persona_rejected();
  }
  // The utterance travels inside the system text; the user message is the same for every call.
  const BrainRequest request{.answer_limit = std::nullopt,
                             .system = std::move(prompt),
                             .user = std::string(prompts::kPersonaUser),
                             .max_tokens = kPersonaMaxTokens};
  auto completion = brain_.complete(request);
  if (!completion) return std::unexpected(lane_failure(completion.error()));
  return read_persona_class(completion->text());
}

}  // namespace kova::core
