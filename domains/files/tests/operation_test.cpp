// The effects of file operation plans.
#include "kova/files/operation.h"

#include <gtest/gtest.h>

#include <vector>

namespace operation_test {

namespace c = kova::contracts;
namespace m = kova::contracts::machine;

// Builds one plan of each of three kinds and checks what operation::effect derives from it. The
// open and organize plans must yield effects holding the same paths and, for organize, the same
// fingerprint. The media plan touches no file and must yield no effect.
TEST(FileOperationEffect, FilePlansCopyTheirPayloadAndOtherPlansGiveNone) {
  // One value-initialised id serves all three id fields of each plan, as the expected effects
  // contain no id.
  const c::Uuid id{};
  const c::Timestamp at = *c::Timestamp::from_unix_millis(1'700'000'000'000);
  // try_new is dereferenced unchecked, so these literals must remain valid paths.
  const m::FilePath a = *m::FilePath::try_new("/home/u/a.pdf");
  const m::FilePath docs = *m::FilePath::try_new("/home/u/Docs/a.pdf");
  const m::FileFingerprint fingerprint{.size_bytes = 7, .modified_ms = 1'700'000'000'000,
                                       .content_hash = std::string(64, 'a')};
  const m::Plan open{m::FileOpenPlan{.operation_id = id, .plan_id = id, .intent_id = id,
                                     .capability = c::Capability::AutomationFileOpen,
                                     .path = a,
                                     .risk = c::RiskClass::LocalReversible,
                                     .confirmation = c::ConfirmationRequirement::NotRequired,
                                     .planned_at = at}};
  // Unlike the open plan, this one requires confirmation; the expected effect carries neither that
  // nor the risk.
  const m::Plan organize{m::FileOrganizePlan{
      .operation_id = id, .plan_id = id, .intent_id = id,
      .capability = c::Capability::AutomationFileOrganize,
      .source = a, .destination = docs,
      .expected = fingerprint, .risk = c::RiskClass::LocalReversible,
      .confirmation = c::ConfirmationRequirement::Required, .planned_at = at}};
  const m::Plan media{m::MediaControlPlan{.operation_id = id, .plan_id = id, .intent_id = id,
                                          .capability = c::Capability::AutomationMedia,
                                          .action = m::MediaAction::Next,
                                          .risk = c::RiskClass::LocalReversible,
                                          .confirmation = c::ConfirmationRequirement::NotRequired,
                                          .planned_at = at}};
  // Comparing the optional result with a plain Effect also fails when the result is empty, so no
  // separate presence check is needed.
  EXPECT_EQ(kova::files::operation::effect(open),
            m::Effect{m::FileOpenEffect{.path = a}});
  const m::Effect moved{
      m::FileOrganizeEffect{.source = a, .destination = docs, .expected = fingerprint}};
  EXPECT_EQ(kova::files::operation::effect(organize), moved);
  // An absent effect is nullopt, not an Effect with empty fields.
  EXPECT_EQ(kova::files::operation::effect(media), std::nullopt);
}

}  // namespace operation_test
