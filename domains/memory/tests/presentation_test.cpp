/*
 * Checks the pure helpers between the memory screens and the domain: a draft that turns typed text
 * into a remember or update intent, the lookup of a project's name, and the choice and validation
 * of an imported episode. The draft test reuses one draft, and setting its episode is what
 * switches it from remembering to updating.
 */
#include "kova/memory/presentation.h"

#include <gtest/gtest.h>

#include <string>

#include "kova/memory/import.h"
#include "memory_values.h"

namespace kova::memory::presentation {
namespace presentation_test {

using namespace kova::memory::testing;

TEST(MemoryDraft, TurnsTheTextIntoAnIntent) {
  Draft draft{.field = "memory.7c9e6679-7425-40de-944b-e07fc1f90ae7"};
  // A value for another field identifier is refused and leaves the draft's text untouched.
  EXPECT_FALSE(draft.fill("memory.0f8fad5b-d9cb-469f-a165-70867728950e", "чужое"));
  EXPECT_TRUE(draft.text.empty());
  EXPECT_TRUE(draft.fill(draft.field, "  купил велосипед \n"));
  draft.project = id(0x77);
  // Without an episode the draft gives a remember intent: the text loses its outer white space and
  // the time passed in becomes the occurrence.
  const auto remember = draft.intent(id(0x10), at(5));
  ASSERT_TRUE(remember.has_value());
  const auto& r = std::get<km::RememberEpisodeIntent>(remember->v);
  EXPECT_EQ(r.content.str(), "купил велосипед");
  EXPECT_EQ(r.occurred_at, at(5));
  EXPECT_EQ(r.project_id, id(0x77));

  // With an episode set, the intent takes its target from that episode and its expected operation
  // from episode_operation.
  draft.episode = episode(at(0), at(1));
  draft.episode_operation = id(0xA9);
  const auto update = draft.intent(id(0x11), at(5));
  ASSERT_TRUE(update.has_value());
  const auto& u = std::get<km::UpdateEpisodeIntent>(update->v);
  EXPECT_EQ(u.episode_id, id(0x50));
  EXPECT_EQ(u.expected_operation_id, id(0xA9));

  // The limit applies after trimming: 65536 letters between two spaces pass, although the raw text
  // is 65538 long, while 65537 letters fail. Text that trims to nothing gives no intent.
  const std::pair<std::string, bool> texts[] = {
      {"   ", false},
      {std::string(65536, 'a'), true},
      {std::string(65537, 'a'), false},
      {" " + std::string(65536, 'a') + " ", true},
  };
  for (const auto& [value, gives] : texts) {
    draft.text = value;
    EXPECT_EQ(draft.intent(id(0x12), at(5)).has_value(), gives) << value.size();
  }
}

TEST(MemoryProjects, NamesTheFirstMatch) {
  // Two entries share id(1), so the answer shows that the earlier one wins.
  const link::Project projects[] = {{"Дом", id(1)}, {"Работа", id(2)}, {"Снова дом", id(1)}};
  EXPECT_EQ(link::project_name(projects, id(1)), "Дом");
  EXPECT_EQ(link::project_name(projects, id(3)), std::nullopt);
  EXPECT_EQ(link::project_name(projects, std::nullopt), std::nullopt);
}

TEST(MemoryImport, SelectsAndValidates) {
  const auto local = episode(at(0), at(1));
  auto incoming = episode(at(0), at(2));
  // A true last flag selects nothing even though an episode is incoming, and so does a missing
  // incoming episode. With the third argument true the local episode is preferred and the incoming
  // one is used only when there is no local one; with both flags false the incoming one is taken.
  EXPECT_EQ(import::select_import(local, incoming, false, true), std::nullopt);
  EXPECT_EQ(import::select_import(local, std::nullopt, false, false), std::nullopt);
  EXPECT_EQ(import::select_import(local, incoming, true, false), local);
  EXPECT_EQ(import::select_import(std::nullopt, incoming, true, false), incoming);
  EXPECT_EQ(import::select_import(local, incoming, false, false), incoming);

  EXPECT_TRUE(import::validate_import(id(0x50), std::nullopt).has_value());
  EXPECT_TRUE(import::validate_import(id(0x50), local).has_value());
  // The episode must bear the identifier being imported; the next check refuses one remembered
  // before it occurred.
  EXPECT_EQ(import::validate_import(id(0x51), local).error(),
            notes::AggregateError::EffectMismatch);
  EXPECT_EQ(import::validate_import(id(0x50), episode(at(2), at(1))).error(),
            notes::AggregateError::EffectMismatch);
}

}  // namespace presentation_test
}  // namespace kova::memory::presentation
