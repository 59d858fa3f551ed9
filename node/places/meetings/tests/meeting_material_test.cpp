// The preparation material of a meeting, read from a real store whose notes
// and memories were written through the engine.
#include "kova/place_meetings/meeting_material.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "kova/contracts/knowledge_memory.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"
#include "kova/memory/planning.h"
#include "kova/memory_module/module.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/text.h"

namespace kova::place_meetings {
namespace meeting_material_test {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
namespace host_effects = node_host::host_effects;

// Bytes 6 and 8 carry the version 4 and variant bits of a UUID. `role` keeps the families apart,
// so equal `n` cannot collide: 1 is for operations, 2 for plans, 3 for notes and memories, 4 for
// the first id in each intent. numbered(3, 1) is 6d030000-0000-4000-8000-000000000001.
c::Uuid numbered(std::uint8_t role, std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = 0x6d;
  bytes[1] = role;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return c::Uuid(bytes);
}

// Each test gets its own folder, store, clock and engine. The members are built in declaration
// order, so the folder must precede the store, and the store, clock and services must precede the
// engine that is given them; destruction runs in reverse.
class Material : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static is initialised once, so the module is registered a single time in
    // the process however many tests call SetUp.
    static const bool registered = core::register_domain(memory_module::module());
    (void)registered;
  }

  // Runs the knowledge intent `intent` with the allocation `id`.
  void run(km::Intent intent, c::Uuid id = c::Uuid{}) {
    // Gives every run within a test its own operation and plan ids.
    ++count_;
    // The clock moves before it is read, so the n-th run of a test is planned n seconds after
    // 09:30:00.
    runtime_.advance_seconds(1);
    // Read here because `intent` is moved from in the dispatch below.
    const auto kind = static_cast<std::uint8_t>(intent.v.index());
    const auto context = memory::planning_context(
        memory::EntityAllocation{kind, id}, memory::PlanContext{.planned_at = runtime_.now(),
                                                                .operation_id = numbered(1, count_),
                                                                .plan_id = numbered(2, count_)});
    auto outcome = engine_.dispatch_intent_with_origin(types::OperationOrigin::manual(),
                                                       c::Intent{std::move(intent)}, context);
    // An ASSERT ends this helper alone; the calling test goes on to its own checks.
    ASSERT_TRUE(outcome.has_value());
    const auto* terminal = std::get_if<engine::TerminalOutcome>(&outcome->v);
    ASSERT_NE(terminal, nullptr);
    ASSERT_EQ(terminal->receipt.outcome, c::ReceiptOutcome::Succeeded);
  }
  static km::NoteTitle title(std::string text) { return *km::NoteTitle::try_new(std::move(text)); }
  static km::MemoryText text(std::string body) { return *km::MemoryText::try_new(std::move(body)); }

  testkit::TempDir dir_;
  store::SqliteStore store_ = *store::testing::open_new_store(dir_.file("kova.sqlite3"));
  // 2025-03-01T09:30:00Z
  engine::testing::ManualRuntime runtime_{engine::testing::at("2025-03-01T09:30:00Z")};
  const engine::SystemCoreServices core_;
  const engine::OperationEngine engine_{store_, store_, store_, runtime_, core_};
  std::uint8_t count_ = 0;
};

TEST_F(Material, TopicsAreCheckedBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    std::string topic;
    bool accepted;
  };
  // The limit is in characters, not bytes: 300 Cyrillic letters take 600 bytes and pass, one more
  // is refused. The topic with a space has 300 characters, the space included.
  const Case cases[] = {
      {"300 Cyrillic letters", testkit::repeat("ж", 300), true},
      {"301 Cyrillic letters", testkit::repeat("ж", 301), false},
      {"300 letters and a space around", " " + testkit::repeat("ж", 299), true},
      {"a tab", "план\tквартала", false},
      {"a line feed", "план\nквартала", false},
      {"blank", "  ", false},
  };
  for (const Case& k : cases) {
    const auto material = meeting_preparation_material(store_, k.topic);
    ASSERT_EQ(material.has_value(), k.accepted) << k.name;
    if (!material) {
      EXPECT_EQ(material.error(), (host_effects::Refusal{2, 0})) << k.name;
    } else {
      // The topic comes back as given, with its leading space.
      EXPECT_EQ(material->topic, k.topic);
      // An empty store: nothing to offer, nothing cut.
      EXPECT_TRUE(material->materials.empty());
      EXPECT_FALSE(material->truncated);
    }
  }
}

TEST_F(Material, TheMatchedNoteAndMemoryAreLabelledAndCut) {
  const c::Uuid note = numbered(3, 1);
  const std::string body = "бюджет " + testkit::repeat("ю", 4993);  // 5000 characters
  run({km::CreateNoteIntent{numbered(4, 1), title("Квартал"), text("бюджет")}}, note);
  // An update passes no allocation, since the intent names the existing note. It also carries the
  // revision it replaces, 1 here and 2 in the next, which leaves the note at v3.
  run({km::UpdateNoteIntent{numbered(4, 2), note, 1, title("Квартал"), text("бюджет: черновик")}});
  run({km::UpdateNoteIntent{numbered(4, 3), note, 2, title("Квартал"), text(body)}});
  run({km::CreateNoteIntent{numbered(4, 4), title("Отпуск"), text("море")}}, numbered(3, 2));
  run({km::RememberEpisodeIntent{numbered(4, 5), text("обсуждали бюджет с Анной"),
                                 engine::testing::at("2025-02-28T15:00:00.250Z"), std::nullopt}},
      numbered(3, 3));

  // The capital letter differs from the stored texts, so the match has to ignore case. The note
  // about the sea does not contain the word and stays out.
  const auto material = meeting_preparation_material(store_, "Бюджет");
  ASSERT_TRUE(material.has_value());
  ASSERT_EQ(material->materials.size(), 2u);
  const MeetingMaterialEntry& from_note = material->materials[0];
  EXPECT_EQ(from_note.title, "Квартал");
  // The time is that of the third run, 09:30:00 plus three seconds, so it follows the last update
  // and not the creation.
  EXPECT_EQ(from_note.label, "Заметка · v3 · 2025-03-01 09:30:03 UTC");
  // The cut counts characters: 7 for the first word and its space, then 3993 letters.
  EXPECT_EQ(from_note.excerpt, "бюджет " + testkit::repeat("ю", 3993));  // 4000 of 5000
  const MeetingMaterialEntry& from_memory = material->materials[1];
  EXPECT_EQ(from_memory.title, "Сохранённое воспоминание");
  // The date is the one the episode was given, not the time of writing, and its milliseconds are
  // shown because they are not zero.
  EXPECT_EQ(from_memory.label, "Сохранённое воспоминание · 2025-02-28 15:00:00.250 UTC");
  EXPECT_EQ(from_memory.excerpt, "обсуждали бюджет с Анной");
  // One shortened excerpt is enough to set this; the memory was returned whole.
  EXPECT_TRUE(material->truncated);

  // The other note is titled with the first word of this topic, yet it is not offered: a single
  // shared word does not make a match. Finding nothing is still a success.
  const auto nothing = meeting_preparation_material(store_, "отпуск в горах");
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->materials.empty());
  EXPECT_FALSE(nothing->truncated);
}

}  // namespace meeting_material_test
}  // namespace kova::place_meetings
