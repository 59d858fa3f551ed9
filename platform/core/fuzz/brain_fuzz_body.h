// The properties the brain fuzz target checks on every input, shared with
// the test that replays the seed corpus, so that a crash found by the
// fuzzer becomes a corpus file and an ordinary test failure.
//
// The whole input is a model completion, given to every strict reader of
// the model's answers, and a persona head manifest. Readers must refuse or
// accept without crashing, however deep the nesting; what they accept must
// keep the bounds the callers rely on.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/brain.h"
#include "kova/core/brain_escalation.h"
#include "kova/core/brain_reply.h"
#include "kova/core/brain_validation.h"
#include "kova/core/persona_classifier.h"
#include "kova/core/persona_head.h"

namespace kova::core::fuzz {

// 2026-03-11 07:15:30 UTC at +03:00.
inline LocalNow brain_fuzz_now() {
  return LocalNow{*contracts::Timestamp::from_parts(1773213330, 0), 3 * 3600};
}

inline bool has_control_but_line_feed(std::string_view text) {
  for (const char32_t c : base::utf8::Scalars(text)) {
    if (base::unicode::is_control(c) && c != U'\n') return true;
  }
  return false;
}

inline std::optional<std::string> check_answers(std::string_view input) {
  for (const std::size_t limit : {std::size_t{450}, kLongAnswerChars}) {
    if (const auto answer = parse_answer_with_limit(input, limit)) {
      if (base::unicode::is_blank(*answer)) return "parse_answer_with_limit: blank answer";
      if (has_control_but_line_feed(*answer)) return "parse_answer_with_limit: control character";
      // The continuation marker may follow a cut answer.
      if (base::utf8::count(*answer) > limit + 32) return "parse_answer_with_limit: too long";
    }
  }
  if (const auto line = single_line_answer(input)) {
    if (line->find('\n') != std::string::npos) return "single_line_answer: a line break";
  }
  (void)read_items_reply(input);
  (void)read_sourced_answer(input);
  (void)read_classification_reply(input);
  (void)read_persona_class(input);
  return std::nullopt;
}

inline std::optional<std::string> check_completions(std::string_view input) {
  const LocalNow now = brain_fuzz_now();
  if (const auto command = validate_brain_completion(input, now)) {
    if (base::unicode::is_blank(input)) return "validate_brain_completion: accepted a blank text";
    if (base::utf8::count(input) > kBrainCompletionMaxChars) {
      return "validate_brain_completion: accepted an over-long text";
    }
  }
  for (const bool had_note : {false, true}) {
    if (const auto proposal = validate_contextual_completion(input, now, had_note)) {
      if (std::holds_alternative<UpdateSelectedNote>(proposal->v) && !had_note) {
        return "validate_contextual_completion: an update without a selected note";
      }
      if (const Ask* ask = std::get_if<Ask>(&proposal->v)) {
        if (base::utf8::count(ask->answer) > kShortAnswerChars) {
          return "validate_contextual_completion: an ask over 450 characters";
        }
      }
    }
  }
  if (const auto envelope = read_wire_envelope(input)) {
    (void)tool_input_text(envelope->tool.input);
    (void)read_tool_input<CreateEventInput>(envelope->tool.input);
  }
  return std::nullopt;
}

inline std::optional<std::string> check_head(std::string_view input) {
  const auto head = EncoderHead::from_json(input);
  if (!head) return std::nullopt;
  if (head->labels().empty()) return "EncoderHead::from_json: no labels";
  if (!(head->threshold() > 0 && head->threshold() <= 1)) return "EncoderHead: bad threshold";
  if (head->dim() > 4096) return std::nullopt;
  const std::vector<float> embedding(head->dim(), 0.5F);
  const auto scored = score(embedding, *head);
  if (!scored) return "score: refused an embedding of the head's dimension";
  if (scored->size() != head->labels().size()) return "score: one probability per label";
  (void)pick(embedding, *head, head->threshold());
  return std::nullopt;
}

// None when every property holds, else what failed.
inline std::optional<std::string> check_brain_input(std::string_view input) {
  if (auto failure = check_answers(input)) return failure;
  if (auto failure = check_completions(input)) return failure;
  return check_head(input);
}

}  // namespace kova::core::fuzz
