// The core skill pack admitted as a signed bundle (test keys of the model
// host's fixture) and run over the collecting host within its budget.
#include "kova/node_skills/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "bundle_fixture.h"
#include "kova/json/api.h"
#include "kova/models/trust.h"
#include "kova/testkit/temp_dir.h"
#include "kova_node_models_build_settings.h"
#include "kova_test_paths.h"

namespace node_skills_test {

namespace ns = kova::node_skills;
namespace sk = kova::skills;
using namespace model_bundle_fixture;

// Texts with a space at the edge are refused by the host, so the last two calls run but leave
// nothing behind. With "хлеб" in the subject, one task and one spoken line remain; without it,
// neither does.
constexpr std::string_view kFollowUp =
    "// kova:trigger after_task\n"
    "if subject.contains(\"хлеб\") { propose_task(\"купить молоко\"); say(\"Добавлю молоко.\"); }\n"
    "propose_task(\" с пробелом\");\n"
    "say(\" не строка\");\n";

// A pack folder signed by test key `signer` and a ring that trusts key 1.
struct SignedPack {
  // Must stay declared before `folder`: members are initialised in declaration order, and `folder`
  // is built from this path.
  kova::testkit::TempDir temp;
  fs::path folder = temp.path() / "core";
  Spec spec;

  // Every field of the spec, the signer included, has to be set before write_bundle, which writes
  // the folder from it. A later change to `spec` does not reach the files.
  explicit SignedPack(std::string script = std::string(kFollowUp), std::uint8_t signer = 1) {
    spec.bundle_id = std::string(ns::kCorePackId);
    spec.kind = m::ModelKind::Skill;
    spec.platform = m::ModelPlatform::Any;
    spec.architecture = m::ModelArchitecture::Any;
    spec.role = m::BundleFileRole::SkillScript;
    spec.files = {{"follow-up.rhai", std::move(script)}};
    spec.signer = signer;
    write_bundle(folder, spec);
  }
  // The grant is always made out to key 1, whoever signed the folder. A pack made with signer 2
  // therefore gets a ring that lacks its key, which the KeyNotFound case below relies on.
  [[nodiscard]] std::string ring() const {
    Spec trusted = spec;
    trusted.signer = 1;
    return ring_text({{1, 1, false, {grant(trusted)}}});
  }
};

TEST(CoreSkillPack, ASignedPackProposesAndSpeaksOnlyWhatTheHostAccepts) {
  const SignedPack signed_pack;
  auto pack = ns::admit_core_skill_pack(signed_pack.folder, signed_pack.ring());
  // The error is a variant of a bundle error and a load error; a failure prints which of the two
  // it holds.
  ASSERT_TRUE(pack.has_value()) << pack.error().index();
  // The subject contains "хлеб", so the script's condition holds. The flags name what the host may
  // accept in this run; those left out stay off.
  const auto outcome = ns::run_pack_with(*pack, sk::SkillTrigger::AfterTask, {},
                                         {.speech = true, .task_title = true}, "купить хлеб");
  ASSERT_EQ(outcome.proposals.size(), 1U);
  EXPECT_EQ(std::get<sk::proposal::Task>(outcome.proposals[0].proposal).title, "купить молоко");
  EXPECT_EQ(outcome.speech, std::vector<std::string>{"Добавлю молоко."});

  // Without the flag for task titles nothing is proposed.
  const auto mute =
      ns::run_pack_with(*pack, sk::SkillTrigger::AfterTask, {}, {.speech = true}, "купить хлеб");
  EXPECT_TRUE(mute.proposals.empty());
  // The pack has no script for a failed plan.
  EXPECT_EQ(ns::run_pack_with(*pack, sk::SkillTrigger::PlanningFailed, {}, {}, "x").scripts_run,
            0U);
}

// A refusal answers the error of the check that refused: an unavailable
// trust store for any ring that does not read, the bundle check's for the
// folder, a load error for a signed folder that is no skill pack.
TEST(CoreSkillPack, ARefusedPackAnswersTheErrorOfTheCheckThatRefusedIt) {
  const SignedPack good;
  const SignedPack tampered;
  // The added line makes the file longer than the manifest says, so the size check answers and the
  // digest is not what gets reported.
  kova::testkit::write_file(tampered.folder / "follow-up.rhai",
                            std::string(kFollowUp) + "propose_task(\"чужое\");\n");
  const SignedPack same_size;
  std::string swapped(kFollowUp);
  // Both words are four Cyrillic letters, eight bytes each in UTF-8. The file keeps its signed
  // size, passes the size check and is caught by the digest.
  swapped.replace(swapped.find("хлеб"), std::string_view("хлеб").size(), "сыры");
  kova::testkit::write_file(same_size.folder / "follow-up.rhai", swapped);
  const SignedPack foreign(std::string(kFollowUp), 2);
  // The signature and ring are in order here; only the missing trigger line makes the load fail
  // after the bundle check has passed.
  const SignedPack untriggered("propose_task(\"без повода\");\n");
  // Differs from the good spec in its bundle id alone, so the ring knows the signing key but
  // grants it to another model: KeyNotAuthorized instead of KeyNotFound.
  Spec other_model = good.spec;
  other_model.bundle_id = "kova-test";
  const std::string ring = good.ring();
  struct Case {
    const char* name;
    fs::path folder;
    std::string ring;
    ns::AdmissionError error;
  };
  // Each row departs from an admissible pack and ring in one respect, so the error points to one
  // check. In the oversized ring the padding is spaces, which JSON allows, so the size limit alone
  // refuses it.
  const Case cases[] = {
      {"a ring that is no ring", good.folder, "{}", m::BundleError::TrustStoreUnavailable},
      {"an empty ring", good.folder, "", m::BundleError::TrustStoreUnavailable},
      {"a ring over its size", good.folder, ring + std::string(m::kTrustRingByteLimit, ' '),
       m::BundleError::TrustStoreUnavailable},
      {"a ring naming a key twice", good.folder,
       ring_text({{1, 1, false, {grant(good.spec)}}, {1, 1, false, {grant(good.spec)}}}),
       m::BundleError::TrustStoreUnavailable},
      {"a script grown after signing", tampered.folder, ring, m::BundleError::SizeMismatch},
      {"a script changed after signing", same_size.folder, ring, m::BundleError::DigestMismatch},
      {"signed by a key the ring lacks", foreign.folder, foreign.ring(),
       m::BundleError::KeyNotFound},
      {"signed by a key the ring grants another model", good.folder,
       ring_text({{1, 1, false, {grant(other_model)}}}), m::BundleError::KeyNotAuthorized},
      {"no folder", good.temp.path() / "missing", ring, m::BundleError::ManifestUnreadable},
      {"a signed script without its trigger", untriggered.folder, untriggered.ring(),
       ns::PackLoadError{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto admitted = ns::admit_core_skill_pack(c.folder, c.ring);
    ASSERT_FALSE(admitted.has_value());
    EXPECT_EQ(admitted.error(), c.error);
  }
  // The control: the unchanged folder with the unchanged ring is admitted, so the refusals above
  // come from what each row changed.
  EXPECT_TRUE(ns::admit_core_skill_pack(good.folder, ring).has_value());
}

// The task is proposed before the loop begins, yet it is dropped with the rest: a script that
// fails part way leaves no proposals. Admission still succeeds, because the budget only counts
// when the script runs.
TEST(CoreSkillPack, AScriptOverTheBudgetProposesNothing) {
  const SignedPack endless(
      "// kova:trigger after_task\n"
      "propose_task(\"первая\");\n"
      "let n = 0; loop { n += 1; }\n");
  auto pack = ns::admit_core_skill_pack(endless.folder, endless.ring());
  ASSERT_TRUE(pack.has_value());
  const auto outcome = ns::run_pack_with(*pack, sk::SkillTrigger::AfterTask, {},
                                         {.speech = true, .task_title = true}, "задача");
  EXPECT_TRUE(outcome.proposals.empty());
  ASSERT_EQ(outcome.failures.size(), 1U);
  EXPECT_EQ(outcome.failures[0].kind, sk::SkillFailureKind::Execution);
}

TEST(CoreSkillPack, TheShippedPackIsSignedForThisBuildAndNoOtherRing) {
  auto pack = ns::admit_core_skill_pack(KOVA_CORE_SKILLS_PACK, ns::core_trust_ring());
  ASSERT_TRUE(pack.has_value()) << pack.error().index();
  const auto outcome =
      ns::run_pack_with(*pack, sk::SkillTrigger::AfterTask, {},
                        {.speech = true, .task_title = true}, "день рождения мамы");
  ASSERT_EQ(outcome.proposals.size(), 1U);
  EXPECT_EQ(std::get<sk::proposal::Task>(outcome.proposals[0].proposal).title, "купить подарок");
  // Made for its ring alone. That ring grants the same core pack id, but to the test key, so the
  // shipped pack is refused for its signer and not for its name.
  const SignedPack test_signed;
  EXPECT_FALSE(ns::admit_core_skill_pack(KOVA_CORE_SKILLS_PACK, test_signed.ring()));
}

// The ring compiled in is the programs' built-in ring: the build's first
// and third bundle keys around the pack's own key, which may sign the core
// skills and nothing else.
TEST(CoreSkillPack, TheCompiledInRingHoldsTheThreeKeysOfTheBuiltInRing) {
  const std::string_view text = ns::core_trust_ring();
  const auto ring = kova::json::from_text<m::TrustRingWire>(text);
  ASSERT_TRUE(ring.has_value());
  EXPECT_EQ(ring->schema_version, 1);
  // Guards the indexing below, both in the loop and at keys[1].
  ASSERT_EQ(ring->keys.size(), 3U);
  std::array<m::BuiltInKey, 3> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i] = {ring->keys[i].key_id, ring->keys[i].verifying_key};
  }
  // Rebuilds the ring from the three key pairs and compares the text itself, so a difference in
  // field order, spacing or grants shows up even where both texts would parse.
  EXPECT_EQ(text, kova::json::to_json(m::built_in_trust_ring(keys)));
  const std::vector<m::ModelFloorKey> skills_only{
      {std::string(ns::kCorePackId), m::ModelKind::Skill, m::ModelPlatform::Any,
       m::ModelArchitecture::Any, m::RuntimeAbi::KovaLocalV1, m::ReleaseChannel::Stable}};
  // Compares the whole list, so a second capability added to the pack's key fails here.
  EXPECT_EQ(ring->keys[1].capabilities, skills_only);
  // Looks for the names as they are spelled in the JSON, which the comparison of parsed values
  // above cannot see.
  EXPECT_NE(text.find(R"({"modelId":"kova-skills-core","kind":"skill","platform":"any",)"
                      R"("architecture":"any","abi":"kovaLocalV1","channel":"stable"})"),
            std::string_view::npos);
  EXPECT_TRUE(m::bundle_trust_store_from_json(text).has_value());

  namespace settings = kova::node_models::build_settings;
  // The hex in the settings may be in either case, while hex_encode is compared in lowercase. The
  // parameter is an unsigned char because std::tolower is undefined for negative values.
  const auto lower = [](std::string_view hex) {
    std::string out(hex);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  // Index 1 is left out: it is the pack's own key, which the build settings are not compared with.
  // The settings and the ring use the same positions.
  for (const std::size_t i : {0U, 2U}) {
    SCOPED_TRACE(i);
    if (settings::kBundleKeyIds[i].empty()) {
      // A build that names no bundle keys still has a key in the place.
      EXPECT_NE(keys[i].key_id, keys[1].key_id);
      continue;
    }
    EXPECT_EQ(kova::base::hex_encode(keys[i].key_id), lower(settings::kBundleKeyIds[i]));
    EXPECT_EQ(kova::base::hex_encode(keys[i].verifying_key), lower(settings::kBundleKeys[i]));
  }
}

TEST(CoreSkillPack, EpisodesReachTheScriptsAndOnlySpeakableLinesComeBack) {
  namespace km = kova::contracts::knowledge_memory;
  // The text must be valid memory text, as the result of try_new is dereferenced unchecked.
  const auto episode = [](std::string text) {
    return km::EpisodeProjection{.episode_id = kova::contracts::Uuid::new_v4(),
                                 .content = *km::MemoryText::try_new(std::move(text)),
                                 .occurred_at = {},
                                 .remembered_at = {},
                                 .source = km::MemorySource::ExplicitUser,
                                 .project_id = std::nullopt};
  };
  const std::vector<km::EpisodeProjection> episodes = {episode("Мама любит тюльпаны"),
                                                       episode("Ключи у соседа")};
  // Only the content of each episode is passed on, in the order given.
  const std::vector<std::string> texts = ns::episode_texts(episodes);
  EXPECT_EQ(texts, (std::vector<std::string>{"Мама любит тюльпаны", "Ключи у соседа"}));
  // Dropped are a line with a leading space, an empty one, one with a tab inside and one of 501
  // letters. The rest keep their order.
  EXPECT_EQ(
      ns::accepted_texts({"Готово.", " с пробелом", "", "a\tb", std::string(501, 'a'), "Да."}),
      (std::vector<std::string>{"Готово.", "Да."}));

  // "тюльпан" is contained in "тюльпаны" of the first episode and absent from the second, so the
  // loop speaks exactly once.
  const SignedPack reader(
      "// kova:trigger after_task\n"
      "for e in memory_episodes() { if e.contains(\"тюльпан\") { say(\"Купить тюльпаны?\"); } }\n");
  auto pack = ns::admit_core_skill_pack(reader.folder, reader.ring());
  ASSERT_TRUE(pack.has_value());
  const auto outcome = ns::run_pack_with(*pack, sk::SkillTrigger::AfterTask,
                                         {.memory_episodes = texts,
                                          .task_titles = {},
                                          .applications = {},
                                          .volume_known = false,
                                          .volume = 0},
                                         {.speech = true}, "x");
  EXPECT_EQ(outcome.speech, std::vector<std::string>{"Купить тюльпаны?"});
}

TEST(CollectingHost, EachAnswerFollowsItsFlag) {
  const ns::HostData data{.memory_episodes = {},
                          .task_titles = {},
                          .applications = {"Telegram", "Firefox"},
                          .volume_known = true,
                          .volume = 40};
  // Both hosts get the same data, so any difference in their answers comes from the flags.
  const ns::CollectingHost device(data, {.search_query = true, .device = true});
  const ns::CollectingHost none(data, {});
  EXPECT_TRUE(device.accepts_volume(100));
  EXPECT_FALSE(device.accepts_volume(101));
  EXPECT_FALSE(none.accepts_volume(50));
  EXPECT_TRUE(device.accepts_application("Telegram"));
  // Accepting takes the exact installed name, case included, while find_application below also
  // matches the Cyrillic spelling. A script should therefore look a name up before proposing it.
  EXPECT_FALSE(device.accepts_application("telegram"));
  EXPECT_EQ(device.find_application("телеграм"), "Telegram");
  EXPECT_EQ(none.find_application("Telegram"), "");
  EXPECT_EQ(device.find_volume("сделай громче"), 55);
  // Without the device flag the known volume of 40 is withheld: the script gets -1, a value
  // outside 0 to 100, just as it gets an empty name for an application.
  EXPECT_EQ(none.find_volume("сделай громче"), -1);
  EXPECT_TRUE(device.accepts_search_query("погода в Москве"));
  EXPECT_FALSE(none.accepts_search_query("погода в Москве"));
  EXPECT_FALSE(device.accepts_speech("Готово."));
  // The word is lowercased and cut, "Привет," to "приве" without its comma, and "когда" gives no
  // stem at all.
  EXPECT_EQ(device.stems("Привет, когда"), std::vector<std::string>{"приве"});

  // An episode is refused when nothing but white space is left of it,
  // Unicode white space included.
  const ns::CollectingHost episodes(data, {.episode = true});
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // The first row has spaces at both ends and is still accepted: unlike a spoken line or a task
  // title, an episode need not be trimmed, it only needs something besides white space.
  const Case cases[] = {
      {"words", " ключи у соседа ", true},
      {"empty", "", false},
      {"ASCII white space", " \t\n", false},
      {"no-break and ideographic spaces", "\u00a0\u3000", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(episodes.accepts_episode(c.text), c.accepted) << c.name;
    // Even the row with real words is refused here, since the episode flag is off.
    EXPECT_FALSE(none.accepts_episode(c.text)) << c.name;
  }
}

}  // namespace node_skills_test
