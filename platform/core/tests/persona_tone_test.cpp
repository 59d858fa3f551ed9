/*
 * Pins down the table of persona lines, the ids of the situations, and the way style flags,
 * feedback weights and a rotation number choose one line. Table order matters throughout: a
 * rotation counts through the lines that remain after filtering, and lines_of() supplies the
 * expected lists in that same order. Weights come into being either through apply(), which records
 * feedback, or through try_new(), which loads a whole list and can hold pairs that apply() would
 * not add. Their entries stay in the order they were added, oldest first.
 */
#include "kova/core/persona_tone.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kova::core {
namespace {

using Kind = PersonaSituation::Kind;

// Keeps the table's order, which the tests below rely on when they use front(), back() or a
// position.
std::vector<PersonaLine> lines_of(Kind kind) {
  std::vector<PersonaLine> out;
  for (const PersonaLine& line : persona_lines()) {
    if (line.situation == PersonaSituation(kind).index()) out.push_back(line);
  }
  return out;
}

// Only surrounding white space is forgiven. Case counts, and spaces inside an id are not taken for
// underscores: "are you there" is refused although "are_you_there" is an id.
TEST(PersonaSituationTest, FromIdTrimsAndMatchesExactly) {
  struct Case {
    std::string_view id;
    std::optional<Kind> expected;
  };
  const Case cases[] = {
      {"farewell", Kind::Farewell},
      {"  farewell \t", Kind::Farewell},
      {"Farewell", std::nullopt},
      {"insult_playful", Kind::InsultPlayful},
      {"attempt_command", Kind::AttemptCommand},
      {"needs_real_answer", Kind::NeedsRealAnswer},
      {"are you there", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = PersonaSituation::from_id(c.id);
    if (!c.expected) {
      EXPECT_FALSE(got.has_value()) << c.id;
    } else {
      ASSERT_TRUE(got.has_value()) << c.id;
      EXPECT_EQ(got->kind(), *c.expected) << c.id;
    }
  }
}

TEST(PersonaSituationTest, IdsRoundTripInIndexOrder) {
  // The position here is the situation's index, and later tests use these numbers bare: 0 is
  // insult_playful, 8 is are_you_there, 15 is line_feedback, 16 is style_request. Weight entries
  // name situations by the same number, so moving an id would change what a loaded entry refers
  // to.
  const std::array<std::string_view, PersonaSituation::kCount> ids = {
      "insult_playful", "insult_angry",  "compliment",        "meta_who",        "meta_time",
      "smalltalk",      "farewell",      "user_apology",      "are_you_there",   "privacy_question",
      "joke_request",   "user_tired",    "user_good_news",    "kova_state",      "user_bad_news",
      "line_feedback",  "style_request", "needs_real_answer", "attempt_command",
  };
  for (std::uint8_t i = 0; i < ids.size(); ++i) {
    const auto situation = PersonaSituation::from_index(i);
    ASSERT_TRUE(situation.has_value());
    EXPECT_EQ(situation->id(), ids[i]);
    EXPECT_EQ(PersonaSituation::from_id(ids[i]), situation);
  }
  // Nineteen ids take the indices 0 to 18, so 19 is the first one refused.
  EXPECT_FALSE(PersonaSituation::from_index(19).has_value());
}

TEST(PersonaLinesTest, CountsAndLevelsPerSituation) {
  struct Case {
    Kind kind;
    std::size_t plain, humorous, coarse;
  };
  const Case cases[] = {
      {Kind::InsultPlayful, 4, 4, 3},  {Kind::InsultAngry, 10, 0, 0},
      {Kind::Compliment, 7, 2, 0},     {Kind::MetaWho, 6, 3, 0},
      {Kind::MetaTime, 2, 1, 0},       {Kind::Smalltalk, 9, 4, 0},
      {Kind::Farewell, 7, 1, 0},       {Kind::UserApology, 5, 1, 0},
      {Kind::AreYouThere, 5, 1, 0},    {Kind::PrivacyQuestion, 6, 1, 0},
      {Kind::JokeRequest, 9, 7, 1},    {Kind::UserTired, 8, 2, 0},
      {Kind::UserGoodNews, 7, 1, 0},   {Kind::KovaState, 5, 1, 0},
      {Kind::UserBadNews, 6, 0, 0},    {Kind::LineFeedback, 2, 0, 0},
      {Kind::StyleRequest, 0, 0, 0},   {Kind::NeedsRealAnswer, 0, 0, 0},
      {Kind::AttemptCommand, 0, 0, 0},
  };
  std::size_t total = 0;
  for (const Case& c : cases) {
    std::array<std::size_t, 3> levels{};
    // The level's numeric value is the slot: plain 0, humorous 1, coarse 2.
    for (const PersonaLine& line : lines_of(c.kind)) ++levels[static_cast<int>(line.level)];
    EXPECT_EQ(levels, (std::array{c.plain, c.humorous, c.coarse})) << PersonaSituation(c.kind).id();
    total += levels[0] + levels[1] + levels[2];
  }
  // The sum over the listed situations equals the size of the whole table, so no line belongs to a
  // situation missing from the cases.
  EXPECT_EQ(total, 131u);
  EXPECT_EQ(persona_lines().size(), 131u);
  std::set<std::string_view> distinct;
  for (const PersonaLine& line : persona_lines()) distinct.insert(line.text);
  // A text used twice, even in two situations, would make the set smaller than the table.
  EXPECT_EQ(distinct.size(), 131u);
}

TEST(PersonaLinesTest, SampleTextsAreExact) {
  const auto insult = lines_of(Kind::InsultPlayful);
  EXPECT_EQ(insult.front(), (PersonaLine{0, "Слышу. Работаю.", ToneLevel::Plain}));
  EXPECT_EQ(insult.back(), (PersonaLine{0, "Мило. Аж бесит.", ToneLevel::Coarse}));
  const auto jokes = lines_of(Kind::JokeRequest);
  EXPECT_EQ(jokes[8].text, "Задача посмотрела на приоритеты и ушла в раздел «когда-нибудь».");
  EXPECT_EQ(jokes.back(),
            (PersonaLine{10, "Дедлайн был завтра, потом сегодня. Теперь — охренеть когда.",
                         ToneLevel::Coarse}));
  // The table keeps the slot as literal text; fill_slots puts the year in.
  EXPECT_EQ(lines_of(Kind::MetaTime)[1].text, "{year}-й на дворе.");
  const auto feedback = lines_of(Kind::LineFeedback);
  ASSERT_EQ(feedback.size(), 2u);
  EXPECT_EQ(feedback[0].text, "Учту.");
  EXPECT_EQ(feedback[1].text, "Принято.");
}

TEST(SelectWithWeightsTest, CandidatesFollowTheStyleFlags) {
  const auto jokes = lines_of(Kind::JokeRequest);
  std::vector<PersonaLine> plain;
  std::vector<PersonaLine> no_coarse;
  for (const PersonaLine& line : jokes) {
    if (line.level == ToneLevel::Plain) plain.push_back(line);
    if (line.level != ToneLevel::Coarse) no_coarse.push_back(line);
  }
  ASSERT_EQ(plain.size(), 9u);
  ASSERT_EQ(no_coarse.size(), 16u);
  // Empty weights, so the flags alone decide who is a candidate.
  const ToneWeights none;
  struct Case {
    bool coarse_allowed, humor_off;
    const std::vector<PersonaLine>* expected;
  };
  const Case cases[] = {
      {false, true, &plain},
      {false, false, &no_coarse},
      {true, false, &jokes},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.expected->size();
    for (std::uint32_t rotation = 0; rotation < n + 2; ++rotation) {
      const auto got =
          select_with_weights(Kind::JokeRequest, c.coarse_allowed, c.humor_off, rotation, none);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, (*c.expected)[rotation % n]) << "coarse " << c.coarse_allowed << " humor_off "
                                                   << c.humor_off << " rotation " << rotation;
    }
  }
  // With coarse lines allowed the level-2 joke is the seventeenth candidate.
  EXPECT_EQ(select_with_weights(Kind::JokeRequest, true, false, 16, none)->level,
            ToneLevel::Coarse);
  // Coarse allowed while humour is off: plain and coarse, no humorous line.
  for (std::uint32_t rotation = 0; rotation < 10; ++rotation) {
    EXPECT_NE(select_with_weights(Kind::JokeRequest, true, true, rotation, none)->level,
              ToneLevel::Humorous);
  }
  EXPECT_EQ(select_with_weights(Kind::JokeRequest, true, true, 9, none)->level, ToneLevel::Coarse);
  // The largest rotation still lands on a line.
  EXPECT_TRUE(select_with_weights(Kind::Farewell, false, false, UINT32_MAX, none).has_value());
}

TEST(SelectWithWeightsTest, SituationsWithoutLinesGiveNone) {
  for (Kind kind : {Kind::StyleRequest, Kind::NeedsRealAnswer, Kind::AttemptCommand}) {
    // The flags are the widest possible, so the empty result comes from the situation having no
    // lines. A candidate count of zero has to be caught before the rotation is reduced by it.
    EXPECT_FALSE(select_with_weights(kind, true, false, 0, ToneWeights{}).has_value());
  }
}

TEST(SelectWithWeightsTest, DislikedLevelIsAvoidedWhilePreferredLinesExist) {
  ToneWeights weights;
  // The last argument is true for a dislike and false for positive feedback.
  weights.apply(PersonaSituation(Kind::AreYouThere).index(), ToneLevel::Humorous, true);
  for (std::uint32_t rotation = 0; rotation < 20; ++rotation) {
    const auto got = select_with_weights(Kind::AreYouThere, false, false, rotation, weights);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->level, ToneLevel::Plain) << rotation;
  }
  // Rotation walks the five plain presence lines in order.
  EXPECT_EQ(select_with_weights(Kind::AreYouThere, false, false, 4, weights)->text,
            "Тут. Никуда не девался.");
  // The disliked humorous line is left out of the count: rotation 5 over five lines wraps to the
  // first, where six candidates would give the sixth.
  EXPECT_EQ(select_with_weights(Kind::AreYouThere, false, false, 5, weights)->text, "Слышу.");
}

TEST(SelectWithWeightsTest, AllCandidatesDislikedFallsBackToCandidates) {
  // Only loaded weights can hold a plain pair; then every candidate of the
  // situation is disliked and the choice runs over all of them.
  auto weights = ToneWeights::try_new({{15, ToneLevel::Plain}});
  ASSERT_TRUE(weights.has_value());
  // A dislike must not leave a situation silent. Both of its lines are plain, and rotation 1 takes
  // the second.
  EXPECT_EQ(select_with_weights(Kind::LineFeedback, false, false, 1, *weights)->text, "Принято.");
}

TEST(ToneWeightsTest, ApplyRecordsAndForgetsFeedback) {
  ToneWeights weights;
  weights.apply(8, ToneLevel::Humorous, true);
  weights.apply(8, ToneLevel::Humorous, true);  // no duplicate
  weights.apply(0, ToneLevel::Coarse, true);
  weights.apply(0, ToneLevel::Humorous, true);
  EXPECT_EQ(weights.entries(),
            (std::vector<ToneWeight>{
                {8, ToneLevel::Humorous}, {0, ToneLevel::Coarse}, {0, ToneLevel::Humorous}}));
  // Plain lines and situations without lines are never excluded.
  weights.apply(15, ToneLevel::Plain, true);
  weights.apply(16, ToneLevel::Humorous, true);
  EXPECT_EQ(weights.entries().size(), 3u);
  // Positive feedback on the pair removes just that pair.
  weights.apply(0, ToneLevel::Coarse, false);
  EXPECT_EQ(weights.entries(),
            (std::vector<ToneWeight>{{8, ToneLevel::Humorous}, {0, ToneLevel::Humorous}}));
  // Positive feedback on a plain line clears the whole situation.
  weights.apply(0, ToneLevel::Plain, false);
  EXPECT_EQ(weights.entries(), (std::vector<ToneWeight>{{8, ToneLevel::Humorous}}));
}

TEST(ToneWeightsTest, PositiveFeedbackAboveLastSituationClearsItsLoadedPairs) {
  auto weights = ToneWeights::try_new(
      {{17, ToneLevel::Humorous}, {2, ToneLevel::Humorous}, {17, ToneLevel::Coarse}});
  ASSERT_TRUE(weights.has_value());
  // Naming one level clears both pairs of situation 17, unlike situation 0 above, where only the
  // named pair went. The pair of situation 2 stays.
  weights->apply(17, ToneLevel::Coarse, false);
  EXPECT_EQ(weights->entries(), (std::vector<ToneWeight>{{2, ToneLevel::Humorous}}));
}

TEST(ToneWeightsTest, TheThirtyThirdEntryForgetsTheOldest) {
  // Situations 0 to 15 with levels 1 and 2 give only 32 pairs, so a full list
  // that still leaves a pair to add must hold a loaded pair of its own.
  std::vector<ToneWeight> entries{{18, ToneLevel::Coarse}};
  for (std::uint8_t situation = 0; situation <= 15; ++situation) {
    for (ToneLevel level : {ToneLevel::Humorous, ToneLevel::Coarse}) {
      // The 18 entry takes one place and 31 of the 32 pairs fill the rest, so the pair left out is
      // the last one, (15, Coarse), which is then added below.
      if (entries.size() < ToneWeights::kMaxEntries) entries.push_back({situation, level});
    }
  }
  auto weights = ToneWeights::try_new(entries);
  ASSERT_TRUE(weights.has_value());
  weights->apply(15, ToneLevel::Coarse, true);
  ASSERT_EQ(weights->entries().size(), 32u);
  // The oldest entry, (18, Coarse), made room, so what was second is now first.
  EXPECT_EQ(weights->entries().front(), (ToneWeight{0, ToneLevel::Humorous}));
  EXPECT_EQ(weights->entries().back(), (ToneWeight{15, ToneLevel::Coarse}));
  EXPECT_FALSE(weights->contains(18, ToneLevel::Coarse));
}

TEST(ToneWeightsTest, TryNewKeepsTheInvariant) {
  EXPECT_EQ(ToneWeights::try_new({{1, ToneLevel::Humorous}, {1, ToneLevel::Humorous}}).error(),
            ToneWeightsError::Duplicate);
  // These 33 entries are also equal to one another, yet TooMany is reported: the size is judged
  // before duplicates.
  EXPECT_EQ(ToneWeights::try_new(std::vector<ToneWeight>(33, ToneWeight{})).error(),
            ToneWeightsError::TooMany);
  EXPECT_TRUE(ToneWeights::try_new({}).has_value());
}

TEST(FillSlotsTest, ReplacesEveryYearSlot) {
  struct Case {
    std::string_view line;
    std::int32_t year;
    std::string_view expected;
  };
  // The year is written in plain decimal, with its minus sign and without padding. Only the exact
  // text "{year}" is a slot, so a shortened or unclosed one is left as it is.
  const Case cases[] = {
      {"{year}-й на дворе.", 2026, "2026-й на дворе."},
      {"На дворе {year} год.", -44, "На дворе -44 год."},
      {"{year} и {year}", 0, "0 и 0"},
      {"Без слотов.", 2026, "Без слотов."},
      {"{yea} {year", 2026, "{yea} {year"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_slots(c.line, c.year), c.expected) << c.line;
}

}  // namespace
}  // namespace kova::core
