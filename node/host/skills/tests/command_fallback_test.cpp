// The skill fallback of command recognition: which phrases open it, and
// what a signed pack's proposal at "planning_failed" makes of them.
#include <gtest/gtest.h>

#include "bundle_fixture.h"
#include "kova/node_skills/command_fallback.h"
#include "kova/node_skills/pack.h"
#include "kova/testkit/temp_dir.h"

namespace command_fallback_test {

namespace ns = kova::node_skills;
namespace fb = kova::node_skills::fallback;
using namespace model_bundle_fixture;

// The gate compares the whole phrase, ignoring letter case and outer spaces: "  СДЕЛАЙ ТИШЕ "
// opens it, while "громче, пожалуйста" does not because of the extra word. A verb that needs an
// object, such as "открой", stays shut when it stands alone.
TEST(SkillFallback, OnlyTheDevicePhrasesOpenIt) {
  const struct {
    const char* text;
    bool opens;
  } cases[] = {
      {"громче", true},          {"  СДЕЛАЙ ТИШЕ ", true},      {"поставь музыку на паузу", true},
      {"открой Telegram", true}, {"громкость 30", true},        {"установи яркость 50", true},
      {"громче, пожалуйста", false}, {"открой", false},         {"закрой Telegram", false},
      {"что нового", false},     {"звук", false},               {"звук на максимум", true},
  };
  for (const auto& kase : cases) {
    EXPECT_EQ(ns::opens_skill_fallback(kase.text), kase.opens) << kase.text;
  }
}

TEST(SkillFallback, APhraseNoCommandTookReachesThePack) {
  kova::testkit::TempDir temp;
  Spec spec;
  spec.bundle_id = std::string(ns::kCorePackId);
  spec.kind = m::ModelKind::Skill;
  spec.platform = m::ModelPlatform::Any;
  spec.architecture = m::ModelArchitecture::Any;
  spec.role = m::BundleFileRole::SkillScript;
  // The script tests the subject against lowercase words, so "Открой телеграм" must reach it
  // already lowercased. Rhai's sub_string counts characters, not bytes: "открой " is seven of
  // them, so sub_string(7) leaves "телеграм". The "тише" branch proposes a search, a kind of
  // proposal that a device command cannot be made from.
  spec.files = {{"device.rhai",
                 "// kova:trigger planning_failed\n"
                 "if subject.starts_with(\"открой \") {\n"
                 "  let app = find_application(subject.sub_string(7));\n"
                 "  if app != \"\" { propose_open_app(app); }\n"
                 "}\n"
                 "if subject == \"громче\" { propose_set_volume(find_volume(subject)); }\n"
                 "if subject == \"тише\" { propose_search(\"тише\"); }\n"}};
  write_bundle(temp.path() / "core", spec);
  // The ring is built from the same spec the folder was written with, so the grant matches the
  // bundle's model.
  auto pack = ns::admit_core_skill_pack(temp.path() / "core",
                                        ring_text({{1, 1, false, {grant(spec)}}}));
  // Has to stop the test here, since every call below but the last dereferences the pack.
  ASSERT_TRUE(pack.has_value());
  const std::vector<std::string> apps = {"Telegram", "Firefox"};

  // The spoken "телеграм" is matched to the installed name, and the command carries the installed
  // spelling "Telegram".
  EXPECT_EQ(ns::skill_fallback(&*pack, "Открой телеграм", true, apps, 40),
            ns::FallbackCommand{fb::OpenApplication{"Telegram"}});
  // The last argument is the current volume: from 40, "громче" goes up by 15 to 55.
  EXPECT_EQ(ns::skill_fallback(&*pack, "громче", true, apps, 40),
            ns::FallbackCommand{fb::SetVolume{55}});
  // A search, a name nothing matches, a planner that matched something, or
  // no pack: nothing comes of it.
  EXPECT_EQ(ns::skill_fallback(&*pack, "тише", true, apps, 40), ns::FallbackCommand{fb::Unresolved{}});
  // The phrase passes the gate, but find_application gives the script an empty name, so its inner
  // condition keeps it from proposing.
  EXPECT_EQ(ns::skill_fallback(&*pack, "открой блокнот", true, apps, 40),
            ns::FallbackCommand{fb::Unresolved{}});
  EXPECT_EQ(ns::skill_fallback(&*pack, "громче", false, apps, 40),
            ns::FallbackCommand{fb::Unresolved{}});
  EXPECT_EQ(ns::skill_fallback(nullptr, "открой Telegram", true, apps, 40),
            ns::FallbackCommand{fb::Unresolved{}});
}

// The first proposal that is neither a task nor an episode decides what the
// desk is offered; the speech lines never do.
TEST(SkillFallback, TheFirstDeskProposalOfARunDecides) {
  namespace sp = kova::skills::proposal;
  namespace pr = kova::node_skills::proposed;
  // Every outcome carries a spoken line, so each case below also shows that speech leaves the
  // answer alone, even when there is no proposal.
  const auto run = [](std::vector<kova::skills::SkillProposal> proposals) {
    ns::SkillRunOutcome outcome;
    outcome.speech = {"Ищу."};
    for (auto& each : proposals) outcome.proposals.push_back({"device", std::move(each)});
    return outcome;
  };
  // The order inside a run decides, not the kind: Search wins over the SetVolume after it, and
  // SetVolume wins over the OpenApp after it. The projection does not check ranges either, so 140
  // comes out as 140.
  const struct {
    const char* name;
    ns::SkillRunOutcome outcome;
    ns::SkillFallback expected;
  } cases[] = {
      {"search first", run({sp::Task{"Купить хлеб"}, sp::Search{"погода"}, sp::SetVolume{30}}),
       pr::Search{"погода"}},
      {"application after an episode",
       run({sp::Episode{"Вчера"}, sp::OpenApp{"Telegram"}, sp::Search{"x"}}),
       pr::Application{"Telegram"}},
      {"volume", run({sp::SetVolume{30}, sp::OpenApp{"Telegram"}}), pr::Volume{30}},
      {"volume over 100 is still the answer", run({sp::SetVolume{140}}), pr::Volume{140}},
      {"only tasks and episodes", run({sp::Task{"Купить хлеб"}, sp::Episode{"Вчера"}}),
       pr::Nothing{}},
      {"no proposal", run({}), pr::Nothing{}},
  };
  for (const auto& kase : cases) {
    EXPECT_EQ(ns::project_skill_fallback(kase.outcome), kase.expected) << kase.name;
  }
}

}  // namespace command_fallback_test
