// The JSON declarations of the code contracts.
#include "kova/contracts/json/code.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::json {

namespace c = contracts::coding;
// Intents, operations and verifications are named by identities: the nil
// UUID is refused. Sessions, runs and projects accept it.
using contracts::codec::Identity;
using OptionalIdentity = contracts::codec::Optional<Identity>;

template <>
struct Describe<c::AgentProvider> {
  static constexpr std::string_view name = "AgentProvider";
  static constexpr auto names =
      std::to_array<std::string_view>({"codex", "claudeCode", "openCode", "kovaRuvov"});
};

template <>
struct Describe<c::TerminalShell> {
  static constexpr std::string_view name = "TerminalShell";
  static constexpr auto names = std::to_array<std::string_view>({"powershell", "zsh"});
};

template <>
struct Describe<c::CodeCandidate> {
  static constexpr std::string_view name = "CodeCandidate";
  static constexpr auto fields = json::fields(
      req<&c::CodeCandidate::base>("base"), req<&c::CodeCandidate::tree>("tree"),
      req<&c::CodeCandidate::head>("head"), req<&c::CodeCandidate::target_head>("targetHead"),
      req<&c::CodeCandidate::target_ref>("targetRef"));
};

template <>
struct Describe<c::Policy> {
  static constexpr std::string_view name = "Policy";
  static constexpr auto fields = json::fields(
      req<&c::Policy::endpoint>("endpoint"), req<&c::Policy::model>("model"),
      req<&c::Policy::steps>("steps"), opt<&c::Policy::verify>("verify"),
      req<&c::Policy::resume>("resume"), opt<&c::Policy::atlas>("atlas", skip_if_none));
};

template <>
struct Describe<c::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&c::Intent::v>(
      struct_variant<0>("codeTerminalOpen", "Open",
                        req<&c::OpenTerminalIntent::intent_id, Identity>("intentId"),
                        req<&c::OpenTerminalIntent::root>("root")),
      struct_variant<1>("codeTerminalClose", "Close",
                        req<&c::CloseTerminalIntent::intent_id, Identity>("intentId"),
                        req<&c::CloseTerminalIntent::session_id>("sessionId")),
      struct_variant<2>("codeWorktreeCreate", "CreateWorktree",
                        req<&c::CreateWorktreeIntent::intent_id, Identity>("intentId"),
                        req<&c::CreateWorktreeIntent::repo>("repo"),
                        req<&c::CreateWorktreeIntent::name>("name"),
                        opt<&c::CreateWorktreeIntent::project_id>("projectId", skip_if_none)),
      struct_variant<3>("codeWorktreeRemove", "RemoveWorktree",
                        req<&c::RemoveWorktreeIntent::intent_id, Identity>("intentId"),
                        req<&c::RemoveWorktreeIntent::repo>("repo"),
                        req<&c::RemoveWorktreeIntent::name>("name")),
      struct_variant<4>(
          "codeAgentRun", "RunAgent", req<&c::RunAgentIntent::intent_id, Identity>("intentId"),
          req<&c::RunAgentIntent::repo>("repo"), req<&c::RunAgentIntent::name>("name"),
          req<&c::RunAgentIntent::goal>("goal"), req<&c::RunAgentIntent::provider>("provider"),
          opt<&c::RunAgentIntent::owned>("owned", skip_if_none)),
      struct_variant<5>("codeAgentVerify", "VerifyAgent",
                        req<&c::VerifyAgentIntent::intent_id, Identity>("intentId"),
                        req<&c::VerifyAgentIntent::repo>("repo"),
                        req<&c::VerifyAgentIntent::name>("name"),
                        req<&c::VerifyAgentIntent::command>("command"),
                        opt<&c::VerifyAgentIntent::candidate>("candidate", skip_if_none)),
      struct_variant<6>("codeAgentAccept", "AcceptAgent",
                        req<&c::AcceptAgentIntent::intent_id, Identity>("intentId"),
                        req<&c::AcceptAgentIntent::repo>("repo"),
                        req<&c::AcceptAgentIntent::name>("name"),
                        opt<&c::AcceptAgentIntent::candidate>("candidate", skip_if_none),
                        opt<&c::AcceptAgentIntent::verification, OptionalIdentity>("verification",
                                                                                   skip_if_none)));
};

template <>
struct Describe<c::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&c::Plan::v>(
      contracts::record_headers::plan_variant<0, c::OpenTerminalPlan>(
          "codeTerminalOpen", "Open", req<&c::OpenTerminalPlan::session_id>("sessionId"),
          req<&c::OpenTerminalPlan::root>("root")),
      contracts::record_headers::plan_variant<1, c::CloseTerminalPlan>(
          "codeTerminalClose", "Close", req<&c::CloseTerminalPlan::session_id>("sessionId")),
      contracts::record_headers::plan_variant<2, c::CreateWorktreePlan>(
          "codeWorktreeCreate", "CreateWorktree", req<&c::CreateWorktreePlan::repo>("repo"),
          req<&c::CreateWorktreePlan::name>("name"),
          opt<&c::CreateWorktreePlan::project_id>("projectId", skip_if_none)),
      contracts::record_headers::plan_variant<3, c::RemoveWorktreePlan>(
          "codeWorktreeRemove", "RemoveWorktree", req<&c::RemoveWorktreePlan::repo>("repo"),
          req<&c::RemoveWorktreePlan::name>("name")),
      contracts::record_headers::plan_variant<4, c::RunAgentPlan>(
          "codeAgentRun", "RunAgent", req<&c::RunAgentPlan::run_id>("runId"),
          req<&c::RunAgentPlan::repo>("repo"), req<&c::RunAgentPlan::name>("name"),
          req<&c::RunAgentPlan::goal>("goal"), req<&c::RunAgentPlan::provider>("provider"),
          opt<&c::RunAgentPlan::owned>("owned", skip_if_none)),
      contracts::record_headers::plan_variant<5, c::VerifyAgentPlan>(
          "codeAgentVerify", "VerifyAgent", req<&c::VerifyAgentPlan::repo>("repo"),
          req<&c::VerifyAgentPlan::name>("name"), req<&c::VerifyAgentPlan::command>("command"),
          opt<&c::VerifyAgentPlan::candidate>("candidate", skip_if_none)),
      contracts::record_headers::plan_variant<6, c::AcceptAgentPlan>(
          "codeAgentAccept", "AcceptAgent", req<&c::AcceptAgentPlan::repo>("repo"),
          req<&c::AcceptAgentPlan::name>("name"),
          opt<&c::AcceptAgentPlan::candidate>("candidate", skip_if_none),
          opt<&c::AcceptAgentPlan::verification, OptionalIdentity>("verification", skip_if_none)));
};

template <>
struct Describe<c::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&c::Effect::v>(
      struct_variant<0>("codeTerminalOpen", "Open",
                        req<&c::OpenTerminalEffect::session_id>("sessionId"),
                        req<&c::OpenTerminalEffect::root>("root")),
      struct_variant<1>("codeTerminalClose", "Close",
                        req<&c::CloseTerminalEffect::session_id>("sessionId")),
      struct_variant<2>("codeWorktreeCreate", "CreateWorktree",
                        req<&c::CreateWorktreeEffect::repo>("repo"),
                        req<&c::CreateWorktreeEffect::name>("name"),
                        opt<&c::CreateWorktreeEffect::project_id>("projectId", skip_if_none)),
      struct_variant<3>("codeWorktreeRemove", "RemoveWorktree",
                        req<&c::RemoveWorktreeEffect::repo>("repo"),
                        req<&c::RemoveWorktreeEffect::name>("name")),
      struct_variant<4>(
          "codeAgentRun", "RunAgent", req<&c::RunAgentEffect::run_id>("runId"),
          req<&c::RunAgentEffect::repo>("repo"), req<&c::RunAgentEffect::name>("name"),
          req<&c::RunAgentEffect::goal>("goal"), req<&c::RunAgentEffect::provider>("provider"),
          opt<&c::RunAgentEffect::owned>("owned", skip_if_none)),
      struct_variant<5>("codeAgentVerify", "VerifyAgent", req<&c::VerifyAgentEffect::repo>("repo"),
                        req<&c::VerifyAgentEffect::name>("name"),
                        req<&c::VerifyAgentEffect::command>("command"),
                        opt<&c::VerifyAgentEffect::candidate>("candidate", skip_if_none)),
      struct_variant<6>("codeAgentAccept", "AcceptAgent", req<&c::AcceptAgentEffect::repo>("repo"),
                        req<&c::AcceptAgentEffect::name>("name"),
                        opt<&c::AcceptAgentEffect::candidate>("candidate", skip_if_none),
                        opt<&c::AcceptAgentEffect::verification, OptionalIdentity>("verification",
                                                                                   skip_if_none)));
};

template <>
struct Describe<c::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&c::Evidence::v>(
      contracts::record_headers::action_evidence_variant<0, c::TerminalOpenedEvidence>(
          "codeTerminalOpened", "TerminalOpened",
          req<&c::TerminalOpenedEvidence::session_id>("sessionId"),
          req<&c::TerminalOpenedEvidence::root>("root"),
          req<&c::TerminalOpenedEvidence::shell>("shell"),
          req<&c::TerminalOpenedEvidence::alive>("alive")),
      contracts::record_headers::action_evidence_variant<1, c::TerminalClosedEvidence>(
          "codeTerminalClosed", "TerminalClosed",
          req<&c::TerminalClosedEvidence::session_id>("sessionId")),
      contracts::record_headers::action_evidence_variant<2, c::WorktreeCreatedEvidence>(
          "codeWorktreeCreated", "WorktreeCreated", req<&c::WorktreeCreatedEvidence::repo>("repo"),
          req<&c::WorktreeCreatedEvidence::name>("name"),
          req<&c::WorktreeCreatedEvidence::path>("path"),
          opt<&c::WorktreeCreatedEvidence::head>("head"),
          opt<&c::WorktreeCreatedEvidence::project_id>("projectId", skip_if_none)),
      contracts::record_headers::action_evidence_variant<3, c::WorktreeRemovedEvidence>(
          "codeWorktreeRemoved", "WorktreeRemoved", req<&c::WorktreeRemovedEvidence::repo>("repo"),
          req<&c::WorktreeRemovedEvidence::name>("name"),
          req<&c::WorktreeRemovedEvidence::path>("path")),
      contracts::record_headers::action_evidence_variant<4, c::AgentRanEvidence>(
          "codeAgentRan", "AgentRan", req<&c::AgentRanEvidence::run_id>("runId"),
          req<&c::AgentRanEvidence::repo>("repo"), req<&c::AgentRanEvidence::name>("name"),
          req<&c::AgentRanEvidence::provider>("provider"),
          opt<&c::AgentRanEvidence::exit_code>("exitCode"),
          req<&c::AgentRanEvidence::turn_completed>("turnCompleted"),
          opt<&c::AgentRanEvidence::last_message>("lastMessage")),
      contracts::record_headers::action_evidence_variant<5, c::AgentVerifiedEvidence>(
          "codeAgentVerified", "AgentVerified", req<&c::AgentVerifiedEvidence::repo>("repo"),
          req<&c::AgentVerifiedEvidence::name>("name"),
          req<&c::AgentVerifiedEvidence::command>("command"),
          opt<&c::AgentVerifiedEvidence::candidate>("candidate", skip_if_none),
          opt<&c::AgentVerifiedEvidence::exit_code>("exitCode"),
          req<&c::AgentVerifiedEvidence::passed>("passed"),
          req<&c::AgentVerifiedEvidence::output_bytes>("outputBytes"),
          req<&c::AgentVerifiedEvidence::output_truncated>("outputTruncated")),
      contracts::record_headers::action_evidence_variant<6, c::AgentAcceptedEvidence>(
          "codeAgentAccepted", "AgentAccepted", req<&c::AgentAcceptedEvidence::repo>("repo"),
          req<&c::AgentAcceptedEvidence::name>("name"),
          opt<&c::AgentAcceptedEvidence::candidate>("candidate", skip_if_none),
          opt<&c::AgentAcceptedEvidence::head_before>("headBefore"),
          opt<&c::AgentAcceptedEvidence::head_after>("headAfter"),
          req<&c::AgentAcceptedEvidence::merged>("merged")));
};

template <>
struct Describe<c::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&c::Projection::v>(
      struct_variant<0>("codeTerminalSession", "TerminalSession",
                        req<&c::TerminalSessionProjection::session_id>("sessionId"),
                        req<&c::TerminalSessionProjection::running>("running")),
      struct_variant<1>("codeWorktree", "Worktree", req<&c::WorktreeProjection::name>("name"),
                        req<&c::WorktreeProjection::path>("path"),
                        req<&c::WorktreeProjection::present>("present"),
                        opt<&c::WorktreeProjection::project_id>("projectId", skip_if_none)),
      struct_variant<2>("codeAgentRun", "AgentRun", req<&c::AgentRunProjection::name>("name"),
                        req<&c::AgentRunProjection::finished>("finished")),
      struct_variant<3>("codeAgentCheck", "AgentCheck", req<&c::AgentCheckProjection::name>("name"),
                        req<&c::AgentCheckProjection::passed>("passed")),
      struct_variant<4>("codeAgentMerge", "AgentMerge", req<&c::AgentMergeProjection::name>("name"),
                        req<&c::AgentMergeProjection::merged>("merged")));
};

template <>
struct Describe<c::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&c::ObservedEntity::v>(
      struct_variant<0>("terminalSession", "TerminalSession",
                        req<&c::TerminalSessionProjection::session_id>("session_id"),
                        req<&c::TerminalSessionProjection::running>("running")),
      struct_variant<1>("worktree", "Worktree", req<&c::WorktreeEntity::name>("name"),
                        req<&c::WorktreeEntity::present>("present")),
      struct_variant<2>("agentRun", "AgentRun", req<&c::AgentRunProjection::name>("name"),
                        req<&c::AgentRunProjection::finished>("finished")),
      struct_variant<3>("agentCheck", "AgentCheck", req<&c::AgentCheckProjection::name>("name"),
                        req<&c::AgentCheckProjection::passed>("passed")),
      struct_variant<4>("agentMerge", "AgentMerge", req<&c::AgentMergeProjection::name>("name"),
                        req<&c::AgentMergeProjection::merged>("merged")));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::coding::AgentProvider);
KOVA_JSON_DECLARE(kova::contracts::coding::TerminalShell);
KOVA_JSON_DECLARE(kova::contracts::coding::CodeCandidate);
KOVA_JSON_DECLARE(kova::contracts::coding::Policy);
KOVA_JSON_DECLARE(kova::contracts::coding::Intent);
KOVA_JSON_DECLARE(kova::contracts::coding::Plan);
KOVA_JSON_DECLARE(kova::contracts::coding::Effect);
KOVA_JSON_DECLARE(kova::contracts::coding::Evidence);
KOVA_JSON_DECLARE(kova::contracts::coding::Projection);
KOVA_JSON_DECLARE(kova::contracts::coding::ObservedEntity);
