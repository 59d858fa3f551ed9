// Planning, effects and policy of the computer domain.
#include "kova/computer/planning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kova/computer/module.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace planning_test {

namespace c = kova::contracts;
namespace m = kova::contracts::machine;
namespace computer = kova::computer;
using c::Capability;
using c::ConfirmationRequirement;
using c::RiskClass;
using kova::core::PolicyDecision;

c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return c::Uuid(bytes);
}

const kova::core::PlanningContext kContext{
    .domain = kova::core::MachineContext{},
    .operation_id = id(1),
    .plan_id = id(2),
    .planned_at = *c::Timestamp::from_unix_millis(1'700'000'000'000)};

m::ApplicationName app() { return *m::ApplicationName::try_new("Safari"); }
m::WindowRef window() { return *m::WindowRef::try_new(app(), 42, 7, "window-7"); }
m::FilePath file(std::string path) { return *m::FilePath::try_new(std::move(path)); }

m::FileOrganizeIntent organize(std::string hash) {
  return {.intent_id = id(9),
          .source = file("/home/u/a.pdf"),
          .destination = file("/home/u/Docs/a.pdf"),
          .expected = {.size_bytes = 3, .modified_ms = 1, .content_hash = std::move(hash)}};
}

const computer::CaptureLocation kCapture{.artifact_root = "/home/u/.kova/captures",
                                         .artifact_path = "/home/u/.kova/captures/c1.png"};

struct Kind {
  const char* name;
  m::Intent intent;
  Capability capability;
  RiskClass risk;
  ConfirmationRequirement confirmation;
};

std::vector<Kind> every_kind() {
  using enum RiskClass;
  using enum ConfirmationRequirement;
  return {
      {"application open", {m::OpenApplicationIntent{.intent_id = id(9), .application = app()}},
       Capability::AutomationAppOpen, LocalReversible, NotRequired},
      {"volume set", {m::SetVolumeIntent{.intent_id = id(9), .level = *m::VolumeLevel::try_new(30)}},
       Capability::AutomationVolumeSet, LocalReversible, NotRequired},
      {"window focus", {m::FocusWindowIntent{.intent_id = id(9), .application = app()}},
       Capability::AutomationWindowFocus, LocalReversible, NotRequired},
      {"media", {m::MediaControlIntent{.intent_id = id(9), .action = m::MediaAction::Next}},
       Capability::AutomationMedia, LocalReversible, NotRequired},
      {"text insert",
       {m::InsertTextIntent{.intent_id = id(9),
                            .text = *m::InsertTextValue::try_new("Привет"),
                            .target = window(),
                            .selection = std::nullopt}},
       Capability::AutomationTextInsert, LocalReversible, NotRequired},
      {"element act",
       {m::ActIntent{.intent_id = id(9),
                     .target = window(),
                     .element_runtime_id = *m::ElementRuntimeId::try_new("button-1"),
                     .expected = std::nullopt,
                     .act = m::ElementAction::Invoke}},
       Capability::AutomationElementAct, LocalIrreversible, Required},
      {"file open", {m::FileOpenIntent{.intent_id = id(9), .path = file("/home/u/a.pdf")}},
       Capability::AutomationFileOpen, LocalReversible, NotRequired},
      {"file organise", {organize(std::string(64, 'a'))}, Capability::AutomationFileOrganize,
       LocalReversible, Required},
      {"screen capture",
       {m::ScreenCaptureIntent{.intent_id = id(9), .target = {m::PrimaryScreen{}}}},
       Capability::AutomationScreenCapture, ReadOnly, Required},
      {"setting set",
       {m::SetSettingIntent{.intent_id = id(9), .setting = {m::Setting::Brightness{.level = *m::Percent::try_new(50)}}}},
       Capability::AutomationSettingSet, LocalReversible, NotRequired},
      {"session control",
       {m::SessionControlIntent{.intent_id = id(9), .action = m::SessionAction::Lock}},
       Capability::AutomationSessionControl, LocalReversible, NotRequired},
      {"application quit", {m::QuitApplicationIntent{.intent_id = id(9), .application = app()}},
       Capability::AutomationAppQuit, LocalReversible, Required},
  };
}

TEST(ComputerPlanning, EveryKindCarriesItsConstantsAndPassesThePolicy) {
  for (const Kind& kind : every_kind()) {
    SCOPED_TRACE(kind.name);
    const auto planned = computer::planning::plan(kind.intent, kCapture, kContext);
    ASSERT_TRUE(planned);
    const c::Plan envelope{*planned};
    EXPECT_EQ(envelope.capability(), kind.capability);
    EXPECT_EQ(envelope.risk(), kind.risk);
    EXPECT_EQ(envelope.confirmation(), kind.confirmation);
    EXPECT_EQ(envelope.operation_id(), id(1));
    EXPECT_EQ(envelope.plan_id(), id(2));
    EXPECT_EQ(envelope.intent_id(), id(9));
    EXPECT_EQ(envelope.planned_at(), kContext.planned_at);
    EXPECT_EQ(computer::policy::evaluate_policy(*planned),
              (PolicyDecision{.risk = kind.risk, .confirmation = kind.confirmation}));
    // Every other risk class and confirmation is denied.
    for (std::uint8_t r = 0; r < c::kRiskClassCount; ++r) {
      for (const auto confirmation :
           {ConfirmationRequirement::NotRequired, ConfirmationRequirement::Required}) {
        m::Plan altered = *planned;
        std::visit(
            [&](auto& p) {
              p.risk = static_cast<RiskClass>(r);
              p.confirmation = confirmation;
            },
            altered.v);
        const bool as_planned = static_cast<RiskClass>(r) == kind.risk &&
                                confirmation == kind.confirmation;
        EXPECT_EQ(computer::policy::evaluate_policy(altered).has_value(), as_planned)
            << int{r} << " " << static_cast<int>(confirmation);
      }
    }
  }
}

TEST(ComputerPlanning, FileOrganiseNeedsALowerCaseHexadecimalDigest) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(64, 'f'), true},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(63, 'a') + "A", false},
      {std::string(63, 'a') + "`", false},
      {std::string(63, 'a') + "g", false},
  };
  for (const auto& [hash, plans] : cases) {
    EXPECT_EQ(computer::planning::plan({organize(hash)}, std::nullopt, kContext).has_value(), plans)
        << hash;
  }
}

TEST(ComputerPlanning, CaptureGoesStrictlyInsideItsRoot) {
  const std::string root = "/home/u/captures";
  struct Case {
    const char* name;
    std::string path;
    std::string root;
    bool plans;
  };
  const std::vector<Case> cases = {
      {"a file directly inside", root + "/c.png", root, true},
      {"a file deeper inside", root + "/2025/c.png", root, true},
      {"the root itself", root, root, false},
      {"the root with a trailing slash", root + "/", root, false},
      {"the root as a path to a root with a slash", root, root + "/", false},
      {"the root with a dot component", root + "/.", root, false},
      {"a .. component", root + "/../c.png", root, false},
      {"a .. component in the root", root + "/c.png", root + "/../captures", false},
      {"a relative path", "captures/c.png", root, false},
      {"a relative root", root + "/c.png", "home/u/captures", false},
      {"a sibling that shares the prefix", "/home/u/captures2/c.png", root, false},
      {"a path of 1025 characters", root + "/" + std::string(1'025 - root.size() - 1, 'c'), root,
       false},
      {"a path of 1024 characters", root + "/" + std::string(1'024 - root.size() - 1, 'c'), root,
       true},
      {"a path whose name is not UTF-8", root + "/c\xff.png", root, false},
      {"a root that is not UTF-8", "/home/\xc3/captures/c.png", "/home/\xc3/captures", false},
  };
  const m::Intent capture{m::ScreenCaptureIntent{.intent_id = id(9), .target = {m::PrimaryScreen{}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto planned = computer::planning::plan(
        capture, computer::CaptureLocation{.artifact_root = c.root, .artifact_path = c.path},
        kContext);
    EXPECT_EQ(planned.has_value(), c.plans);
    if (planned) {
      const auto& plan = std::get<m::ScreenCapturePlan>(planned->v);
      EXPECT_EQ(plan.artifact_path, c.path);
      EXPECT_EQ(plan.artifact_root, c.root);
    }
  }
  EXPECT_FALSE(computer::planning::plan(capture, std::nullopt, kContext));
  // The policy holds a capture plan to the same rule.
  auto planned = computer::planning::plan(capture, kCapture, kContext);
  ASSERT_TRUE(planned);
  auto& plan = std::get<m::ScreenCapturePlan>(planned->v);
  plan.artifact_root = std::nullopt;
  EXPECT_FALSE(computer::policy::evaluate_policy(*planned));
  plan.artifact_root = "/home/u/other";
  EXPECT_FALSE(computer::policy::evaluate_policy(*planned));
}

TEST(ComputerEffect, EffectsCopyThePayloadAndCapturesLeaveTheRoot) {
  const auto organized =
      computer::planning::plan({organize(std::string(64, 'a'))}, std::nullopt, kContext);
  ASSERT_TRUE(organized);
  EXPECT_EQ(computer::effect::effect_for_plan(*organized),
            (m::Effect{m::FileOrganizeEffect{
                .source = file("/home/u/a.pdf"),
                .destination = file("/home/u/Docs/a.pdf"),
                .expected = {.size_bytes = 3, .modified_ms = 1,
                             .content_hash = std::string(64, 'a')}}}));
  const auto captured = computer::planning::plan(
      {m::ScreenCaptureIntent{.intent_id = id(9), .target = {m::PrimaryScreen{}}}}, kCapture,
      kContext);
  ASSERT_TRUE(captured);
  EXPECT_EQ(computer::effect::effect_for_plan(*captured),
            (m::Effect{m::ScreenCaptureEffect{.target = {m::PrimaryScreen{}},
                                              .artifact_path = kCapture.artifact_path}}));
}

TEST(ComputerEffect, ATypedTextIsPlannedAsAnInsertionIntoTheWindowAndBindsThePlan) {
  const auto typed = [](std::string_view text) {
    return m::Intent{m::InsertTextIntent{.intent_id = id(9),
                                         .text = *m::InsertTextValue::try_new(std::string(text)),
                                         .target = window(),
                                         .selection = std::nullopt}};
  };
  const auto planned = computer::planning::plan(typed("Обзор"), kCapture, kContext);
  ASSERT_TRUE(planned);
  EXPECT_EQ(computer::effect::effect_for_plan(*planned),
            (m::Effect{m::InsertTextEffect{.text = *m::InsertTextValue::try_new("Обзор"),
                                           .target = window(),
                                           .selection = std::nullopt}}));
  // The user's own typing and pressing is the consent: it is not asked again.
  EXPECT_EQ(c::Plan{*planned}.confirmation(), c::ConfirmationRequirement::NotRequired);

  // The text is part of what the plan binds.
  const auto other = computer::planning::plan(typed("Обзор!"), kCapture, kContext);
  ASSERT_TRUE(other);
  EXPECT_NE(planned->request_binding(), other->request_binding());
}

// A capture goes where the caller's context says, and nowhere without one:
// the desktop's pictures folder, there for the taking, is not looked at.
TEST(ComputerModule, PlansACaptureIntoTheLocationOfItsContext) {
  const kova::testkit::TempDir home;
  std::filesystem::create_directories(home.path() / "Pictures");
  const kova::testkit::ScopedEnv home_env("HOME", home.path().string());
  const kova::testkit::ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").string());
  const auto& module = computer::module();
  const c::Intent media{
      m::Intent{m::MediaControlIntent{.intent_id = id(9), .action = m::MediaAction::Stop}}};
  const auto planned = module.planner(media, kContext);
  ASSERT_TRUE(planned);
  EXPECT_TRUE(module.policy(*planned));
  EXPECT_EQ(module.effect_builder(*planned),
            c::Effect{m::Effect{m::MediaControlEffect{.action = m::MediaAction::Stop}}});

  const c::Intent capture{
      m::Intent{m::ScreenCaptureIntent{.intent_id = id(9), .target = {m::PrimaryScreen{}}}}};
  kova::core::PlanningContext located = kContext;
  located.domain = kova::core::MachineContext{.capture = kCapture};
  const auto captured = module.planner(capture, located);
  ASSERT_TRUE(captured);
  EXPECT_TRUE(module.policy(*captured));
  const auto* plan = std::get_if<m::ScreenCapturePlan>(&captured->as<m::Plan>()->v);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->artifact_root, kCapture.artifact_root);
  EXPECT_EQ(plan->artifact_path, kCapture.artifact_path);
  EXPECT_EQ(module.effect_builder(*captured),
            (c::Effect{m::Effect{m::ScreenCaptureEffect{
                .target = {m::PrimaryScreen{}}, .artifact_path = kCapture.artifact_path}}}));

  const auto unlocated = module.planner(capture, kContext);
  ASSERT_FALSE(unlocated);
  EXPECT_EQ(unlocated.error(), kova::types::CoreError::plan_invariant());
  // A location outside its root is refused as the planner refuses it.
  located.domain = kova::core::MachineContext{
      .capture = computer::CaptureLocation{.artifact_root = kCapture.artifact_path,
                                           .artifact_path = kCapture.artifact_root}};
  EXPECT_FALSE(module.planner(capture, located));
  // The context of another domain plans nothing.
  kova::core::PlanningContext web = kContext;
  web.domain = kova::core::WebContext{};
  EXPECT_FALSE(module.planner(capture, web));
}

TEST(MediaCommand, ExactPhrasesAfterTrimmingAndLowerCasing) {
  const std::vector<std::pair<std::string, std::optional<m::MediaAction>>> cases = {
      {"  Next Track \t", m::MediaAction::Next},
      {"next  track", std::nullopt},
      {"СЛЕДУЮЩАЯ ПЕСНЯ", m::MediaAction::Next},
      {"play pause", m::MediaAction::PlayPause},
      {"Переключить воспроизведение", m::MediaAction::PlayPause},
      {"останови музыку", m::MediaAction::Stop},
      {"stop music", m::MediaAction::Stop},
      {"предыдущий трек", m::MediaAction::Previous},
      {"previous track.", std::nullopt},
      {"", std::nullopt},
      {std::string(150, ' ') + "next track", m::MediaAction::Next},
      {std::string(151, ' ') + "next track", std::nullopt},
  };
  for (const auto& [text, action] : cases) {
    EXPECT_EQ(computer::media_command::media_command(text), action) << text;
  }
}

}  // namespace planning_test
