// Persona classification: which persona situation a short user line belongs
// to, whether it asks to change the manner of speech, or whether it judges
// the previous line.
//
// The brain lane holds a PersonaClassifier: the encoder head over sentence
// embeddings (persona_head.h, in the lane), or the language model asked
// with a fixed Russian prompt:
//
//   LlmPersonaClassifier classifier(brain);
//   auto kind = classifier.classify("не смешно", /*last_failed=*/false);
//   // PersonaClass::LineFeedback{.positive = false}
//
// Failures are BrainError kinds; Rejected means the classifier refused the
// text or the model's answer itself (a lane's Rejected becomes Protocol).
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <variant>

#include "kova/core/brain.h"
#include "kova/core/brain_settings.h"
#include "kova/core/persona_tone.h"

namespace kova::core {

struct PersonaClass {
  // Any situation but line_feedback and style_request.
  struct Situation {
    PersonaSituation situation;
    friend bool operator==(const Situation&, const Situation&) = default;
  };
  // A judgement of the previous line.
  struct LineFeedback {
    bool positive = false;
    friend bool operator==(const LineFeedback&, const LineFeedback&) = default;
  };
  // Requested manners of speech.
  struct Register {
    UserProfile::Register value = UserProfile::Register::Familiar;
    friend bool operator==(const Register&, const Register&) = default;
  };
  struct Mat {
    UserProfile::Mat value = UserProfile::Mat::None;
    friend bool operator==(const Mat&, const Mat&) = default;
  };
  struct Humor {
    UserProfile::Humor value = UserProfile::Humor::On;
    friend bool operator==(const Humor&, const Humor&) = default;
  };
  std::variant<Situation, LineFeedback, Register, Mat, Humor> v;
  friend bool operator==(const PersonaClass&, const PersonaClass&) = default;
};

class PersonaClassifier {
 public:
  virtual ~PersonaClassifier() = default;
  // `last_failed`: the user's most recent operation failed or its outcome is
  // unknown.
  [[nodiscard]] virtual std::expected<PersonaClass, BrainError> classify(std::string_view text,
                                                                         bool last_failed) = 0;
};

// The longest text and the longest filled prompt, in characters.
inline constexpr std::size_t kPersonaTextMaxChars = 4000;
inline constexpr std::size_t kPersonaPromptMaxChars = 12288;

// The language-model classifier. The text must hold something other than
// white space and have at most 4000 characters, and the filled prompt at
// most 12288, else Rejected before any call. The answer is one object
// {"class", "field", "value"}: "style_request" with register
// familiar|polite, mat none|mirror or humor on|off; "line_feedback" with
// tone positive|negative; any other situation with field and value null or
// absent. Anything else is Rejected.
class LlmPersonaClassifier final : public PersonaClassifier {
 public:
  explicit LlmPersonaClassifier(BrainPlanner& brain) : brain_(brain) {}
  [[nodiscard]] std::expected<PersonaClass, BrainError> classify(std::string_view text,
                                                                 bool last_failed) override;

 private:
  BrainPlanner& brain_;
};

// The answer of the model read as a PersonaClass (Rejected when it is not
// one of the listed combinations).
[[nodiscard]] std::expected<PersonaClass, BrainError> read_persona_class(
    std::string_view completion);

}  // namespace kova::core
