// Persona tone: the fixed reply lines for short social utterances and the
// choice of one of them.
//
// A compliment, a farewell, a presence check or a request for a joke is
// answered with a canned line of the assistant's persona. Each line has a
// tone level (plain, humorous, coarse); the user's style preferences decide
// which levels may be spoken, and `ToneWeights` remembers the (situation,
// level) pairs the user disliked so that other lines are preferred.
//
//   auto line = select_with_weights(PersonaSituation::Kind::Farewell, false, false,
//                                   rotation, weights);
//   if (line) speak(fill_slots(line->text, year));
//
// Pure: the caller keeps the rotation counters and the weights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::core {

// The situation of a short social utterance. The numbering is the index
// used by `ToneWeights` and the rotation counters.
class PersonaSituation {
 public:
  enum class Kind : std::uint8_t {
    InsultPlayful = 0,
    InsultAngry = 1,
    Compliment = 2,
    MetaWho = 3,
    MetaTime = 4,
    Smalltalk = 5,
    Farewell = 6,
    UserApology = 7,
    AreYouThere = 8,
    PrivacyQuestion = 9,
    JokeRequest = 10,
    UserTired = 11,
    UserGoodNews = 12,
    KovaState = 13,
    UserBadNews = 14,
    LineFeedback = 15,
    StyleRequest = 16,
    NeedsRealAnswer = 17,
    AttemptCommand = 18,
  };
  static constexpr std::size_t kCount = 19;

  constexpr PersonaSituation(Kind kind) noexcept : kind_(kind) {}  // NOLINT: implicit by design

  // The situation named by `id` ("farewell", "joke_request", ...), after
  // trimming surrounding white space; the match is exact and case-sensitive.
  [[nodiscard]] static std::optional<PersonaSituation> from_id(std::string_view id) noexcept;

  // The situation with index `index`, or none above 18.
  [[nodiscard]] static std::optional<PersonaSituation> from_index(std::uint8_t index) noexcept;

  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
  [[nodiscard]] constexpr std::uint8_t index() const noexcept {
    return static_cast<std::uint8_t>(kind_);
  }
  // The identifier, e.g. "insult_playful".
  [[nodiscard]] std::string_view id() const noexcept;

  friend constexpr bool operator==(PersonaSituation, PersonaSituation) = default;

 private:
  Kind kind_;
};

// Tone level of a reply line.
enum class ToneLevel : std::uint8_t { Plain = 0, Humorous = 1, Coarse = 2 };

// One fixed reply line. `situation` is the index of its situation.
struct PersonaLine {
  std::uint8_t situation = 0;
  std::string_view text;
  ToneLevel level = ToneLevel::Plain;
  friend bool operator==(const PersonaLine&, const PersonaLine&) = default;
};

// Every fixed reply line, grouped by situation (0 to 15) in the persona's
// order. Situations 16 to 18 have none.
[[nodiscard]] std::span<const PersonaLine> persona_lines() noexcept;

// A (situation index, tone level) pair the user disliked.
struct ToneWeight {
  std::uint8_t situation = 0;
  ToneLevel level = ToneLevel::Plain;
  friend bool operator==(const ToneWeight&, const ToneWeight&) = default;
};

enum class ToneWeightsError : std::uint8_t { TooMany, Duplicate };

// The disliked (situation, level) pairs, oldest first: at most 32 entries,
// no duplicates.
class ToneWeights {
 public:
  static constexpr std::size_t kMaxEntries = 32;

  ToneWeights() = default;

  // The weights holding `entries` in this order, or the broken invariant.
  [[nodiscard]] static std::expected<ToneWeights, ToneWeightsError> try_new(
      std::vector<ToneWeight> entries);

  [[nodiscard]] const std::vector<ToneWeight>& entries() const noexcept { return entries_; }
  [[nodiscard]] bool contains(std::uint8_t situation, ToneLevel level) const noexcept;

  // Records the user's feedback on a line of `situation` and `level`.
  // Negative feedback on a humorous or coarse line of situations 0 to 15
  // adds the pair (forgetting the oldest beyond 32 entries); positive feedback
  // removes it. Positive feedback on a plain line, or for a situation above
  // 15, removes every pair of that situation; negative feedback there changes
  // nothing, so plain lines are never excluded.
  void apply(std::uint8_t situation, ToneLevel level, bool negative);

  friend bool operator==(const ToneWeights&, const ToneWeights&) = default;

 private:
  explicit ToneWeights(std::vector<ToneWeight> entries) : entries_(std::move(entries)) {}
  std::vector<ToneWeight> entries_;
};

// Chooses one reply line of `situation`: among its lines whose level is
// allowed (plain always, humorous unless `humor_off`, coarse when
// `coarse_allowed`), those whose pair is not in `weights` are preferred, and
// the `rotation`-th of them (modulo their number) is returned; when every
// allowed line is disliked, the `rotation`-th allowed line. None for a
// situation without lines (16 to 18).
[[nodiscard]] std::optional<PersonaLine> select_with_weights(PersonaSituation situation,
                                                             bool coarse_allowed, bool humor_off,
                                                             std::uint32_t rotation,
                                                             const ToneWeights& weights) noexcept;

// `line` with every "{year}" replaced by `year` in decimal digits (with a
// leading "-" when negative).
[[nodiscard]] std::string fill_slots(std::string_view line, std::int32_t year);

}  // namespace kova::core
