// The JSON declarations of the code contracts.
#include "kova/contracts/json/code.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::json {

namespace c = contracts::coding;
// Intents, operations and verifications are named by identities: the nil
// UUID is refused. Sessions, runs and projects accept it.
using contracts::codec::deserialize_canonical_identity;
using OptionalIdentity = contracts::codec::Optional<deserialize_canonical_identity>;

// The strings name no enumerator, so position in the array is the only link between a name and its
// AgentProvider value. Reordering the enum or this list alone would make existing JSON read back
// as another provider.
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

// Each of the five keys is required, so a candidate cannot be read in part. Keys are spelled out
// apart from the members: target_head is written as "targetHead", and renaming the member in C++
// leaves the JSON as it was.
template <>
struct Describe<c::CodeCandidate> {
  static constexpr std::string_view name = "CodeCandidate";
  static constexpr auto fields = json::fields(
      req<&c::CodeCandidate::base>("base"), req<&c::CodeCandidate::tree>("tree"),
      req<&c::CodeCandidate::head>("head"), req<&c::CodeCandidate::target_head>("targetHead"),
      req<&c::CodeCandidate::target_ref>("targetRef"));
};

namespace {

// A policy keeps its verification command as plain text; reading holds it to
// the rule of every verification command.
struct VerifyCommandText {
  // The command codec does the checking, and str() then drops its type, so the policy gets plain
  // text that has already passed the rule.
  static std::string read(Source& source) { return Codec<c::VerifyCommand>::read(source).str(); }
  // Writing does not check. Code that sets the text itself must keep to the command rule, or the
  // JSON it writes will be refused when read back.
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

// A worktree projection keeps its path as plain text; reading holds it to the
// rule of every workspace path.
struct WorktreePathText {
  // The WorkspacePath exists only for the length of this call: it is built to apply the rule, then
  // flattened to the string the projection holds.
  static std::string read(Source& source) { return Codec<c::WorkspacePath>::read(source).str(); }
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

}  // namespace

template <>
struct Describe<c::Policy> {
  static constexpr std::string_view name = "Policy";
  // verify must name its codec, because the member is plain text and its own codec would know
  // nothing of the command rule. Optional wraps that codec, so an absent command stays empty and a
  // present one is checked. atlas is the one field here with skip_if_none: a policy without it is
  // written with no "atlas" key.
  static constexpr auto fields = json::fields(
      req<&c::Policy::endpoint>("endpoint"), req<&c::Policy::model>("model"),
      req<&c::Policy::steps>("steps"),
      opt<&c::Policy::verify, contracts::codec::Optional<VerifyCommandText>>("verify"),
      req<&c::Policy::resume>("resume"), dflt<&c::Policy::atlas>("atlas", skip_if_none));
};

namespace {

// The intent, plan and effect enums have one variant per action, in one order.
template <auto Member>
constexpr auto action_variants() {
  // Member points at the variant, such as &c::Plan::v, and each number is the index of an
  // alternative in it. Writing goes from index to tag and reading from tag to index: alternative 2
  // is "codeWorktreeCreate" in both directions. A new action must therefore take the same index in
  // the three variants that share this list, or one of them would carry another action's tag.
  return json::variants<Member>(
      newtype<0>("codeTerminalOpen", "Open"), newtype<1>("codeTerminalClose", "Close"),
      newtype<2>("codeWorktreeCreate", "CreateWorktree"),
      newtype<3>("codeWorktreeRemove", "RemoveWorktree"), newtype<4>("codeAgentRun", "RunAgent"),
      newtype<5>("codeAgentVerify", "VerifyAgent"), newtype<6>("codeAgentAccept", "AcceptAgent"));
}

}  // namespace

// The intent gives only a root; the session id first appears in the plan of the same action. The
// codec named on intent_id is what refuses the nil UUID. Without it the field would fall back on
// the codec of its type, as sessionId does in the next record.
template <>
struct Describe<c::OpenTerminalIntent> {
  using T = c::OpenTerminalIntent;
  static constexpr std::string_view name = "OpenTerminalIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::root>("root"));
};

// The two ids are held to different rules: a nil intentId stops the read, while a nil sessionId
// passes this stage and has to be dealt with by whoever looks the session up.
template <>
struct Describe<c::CloseTerminalIntent> {
  using T = c::CloseTerminalIntent;
  static constexpr std::string_view name = "CloseTerminalIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, deserialize_canonical_identity>("intentId"),
                   req<&T::session_id>("sessionId"));
};

template <>
struct Describe<c::CreateWorktreeIntent> {
  using T = c::CreateWorktreeIntent;
  static constexpr std::string_view name = "CreateWorktreeIntent";
  // projectId may be missing when read and is left out when empty, so a worktree of no project has
  // the same short form both ways. It stands last, after the required fields, as it does in the
  // other worktree records that carry it.
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::repo>("repo"),
      req<&T::name>("name"), dflt<&T::project_id>("projectId", skip_if_none));
};

template <>
struct Describe<c::RemoveWorktreeIntent> {
  using T = c::RemoveWorktreeIntent;
  static constexpr std::string_view name = "RemoveWorktreeIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, deserialize_canonical_identity>("intentId"),
                   req<&T::repo>("repo"), req<&T::name>("name"));
};

// owned is a defaulted field: a missing key gives the member's default value, and skip_if_none
// keeps an empty one out of the output. An intent that never mentioned it is thus written back
// without the key.
template <>
struct Describe<c::RunAgentIntent> {
  using T = c::RunAgentIntent;
  static constexpr std::string_view name = "RunAgentIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, deserialize_canonical_identity>("intentId"),
                   req<&T::repo>("repo"), req<&T::name>("name"), req<&T::goal>("goal"),
                   req<&T::provider>("provider"), dflt<&T::owned>("owned", skip_if_none));
};

template <>
struct Describe<c::VerifyAgentIntent> {
  using T = c::VerifyAgentIntent;
  static constexpr std::string_view name = "VerifyAgentIntent";
  // The repo, name and command are enough to ask for a check; candidate only narrows it and may be
  // absent. The plan, effect and evidence of this action treat candidate in the same way.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, deserialize_canonical_identity>("intentId"),
                   req<&T::repo>("repo"), req<&T::name>("name"), req<&T::command>("command"),
                   dflt<&T::candidate>("candidate", skip_if_none));
};

template <>
struct Describe<c::AcceptAgentIntent> {
  using T = c::AcceptAgentIntent;
  static constexpr std::string_view name = "AcceptAgentIntent";
  // verification is both optional and an identity. A missing key reads as no verification, but a
  // nil UUID is refused instead of being taken to mean none, so a caller with nothing to name must
  // leave the key out.
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::repo>("repo"),
      req<&T::name>("name"), dflt<&T::candidate>("candidate", skip_if_none),
      dflt<&T::verification, OptionalIdentity>("verification", skip_if_none));
};

template <>
struct Describe<c::Intent> {
  static constexpr std::string_view name = "Intent";
  // The tag lies in the same object as the payload's own fields, as in "kind": "codeTerminalClose"
  // next to "intentId" and "sessionId". A payload therefore cannot have a field of its own called
  // "kind".
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = action_variants<&c::Intent::v>();
};

template <>
struct Describe<c::OpenTerminalPlan> {
  using T = c::OpenTerminalPlan;
  static constexpr std::string_view name = "OpenTerminalPlan";
  // Only the fields particular to this plan are listed; plan_fields joins them to the header that
  // plans share. A change to the header belongs in record_headers_json.h, where it reaches the
  // seven plans at once.
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::session_id>("sessionId"), req<&T::root>("root"));
};

template <>
struct Describe<c::CloseTerminalPlan> {
  using T = c::CloseTerminalPlan;
  static constexpr std::string_view name = "CloseTerminalPlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::session_id>("sessionId"));
};

template <>
struct Describe<c::CreateWorktreePlan> {
  using T = c::CreateWorktreePlan;
  static constexpr std::string_view name = "CreateWorktreePlan";
  // Name and repo come over from the intent unchanged, and projectId keeps its defaulted form, so
  // leaving the project out means the same thing in the intent, the plan and the effect.
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::repo>("repo"), req<&T::name>("name"),
                                                dflt<&T::project_id>("projectId", skip_if_none));
};

template <>
struct Describe<c::RemoveWorktreePlan> {
  using T = c::RemoveWorktreePlan;
  static constexpr std::string_view name = "RemoveWorktreePlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::repo>("repo"), req<&T::name>("name"));
};

template <>
struct Describe<c::RunAgentPlan> {
  using T = c::RunAgentPlan;
  static constexpr std::string_view name = "RunAgentPlan";
  // runId is new at this step: the intent has none, and the effect and evidence repeat it, so the
  // records of one run can be matched by it.
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::run_id>("runId"), req<&T::repo>("repo"), req<&T::name>("name"), req<&T::goal>("goal"),
      req<&T::provider>("provider"), dflt<&T::owned>("owned", skip_if_none));
};

template <>
struct Describe<c::VerifyAgentPlan> {
  using T = c::VerifyAgentPlan;
  static constexpr std::string_view name = "VerifyAgentPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::repo>("repo"), req<&T::name>("name"), req<&T::command>("command"),
      dflt<&T::candidate>("candidate", skip_if_none));
};

template <>
struct Describe<c::AcceptAgentPlan> {
  using T = c::AcceptAgentPlan;
  static constexpr std::string_view name = "AcceptAgentPlan";
  // The identity codec has to be named again here. It belongs to the field declaration and not to
  // the member's type, so the intent, the plan and the effect each need it to refuse a nil
  // verification.
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::repo>("repo"), req<&T::name>("name"), dflt<&T::candidate>("candidate", skip_if_none),
      dflt<&T::verification, OptionalIdentity>("verification", skip_if_none));
};

template <>
struct Describe<c::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = internally_tagged("kind");
  // Using the same list as Intent makes the tags equal by construction: an intent of kind
  // "codeAgentRun" and its plan share both the tag and index 4.
  static constexpr auto variants = action_variants<&c::Plan::v>();
};

// An effect holds its plan's own fields without the plan header, which is why it uses json::fields
// and not plan_fields. This is so for the seven actions, and nothing enforces it: a field added to
// a plan must be added to the effect by hand.
template <>
struct Describe<c::OpenTerminalEffect> {
  using T = c::OpenTerminalEffect;
  static constexpr std::string_view name = "OpenTerminalEffect";
  static constexpr auto fields =
      json::fields(req<&T::session_id>("sessionId"), req<&T::root>("root"));
};

template <>
struct Describe<c::CloseTerminalEffect> {
  using T = c::CloseTerminalEffect;
  static constexpr std::string_view name = "CloseTerminalEffect";
  static constexpr auto fields = json::fields(req<&T::session_id>("sessionId"));
};

template <>
struct Describe<c::CreateWorktreeEffect> {
  using T = c::CreateWorktreeEffect;
  static constexpr std::string_view name = "CreateWorktreeEffect";
  static constexpr auto fields = json::fields(req<&T::repo>("repo"), req<&T::name>("name"),
                                              dflt<&T::project_id>("projectId", skip_if_none));
};

template <>
struct Describe<c::RemoveWorktreeEffect> {
  using T = c::RemoveWorktreeEffect;
  static constexpr std::string_view name = "RemoveWorktreeEffect";
  static constexpr auto fields = json::fields(req<&T::repo>("repo"), req<&T::name>("name"));
};

template <>
struct Describe<c::RunAgentEffect> {
  using T = c::RunAgentEffect;
  static constexpr std::string_view name = "RunAgentEffect";
  // The goal, provider and owned setting are repeated here, so the effect describes the run in
  // full without its plan at hand.
  static constexpr auto fields = json::fields(
      req<&T::run_id>("runId"), req<&T::repo>("repo"), req<&T::name>("name"), req<&T::goal>("goal"),
      req<&T::provider>("provider"), dflt<&T::owned>("owned", skip_if_none));
};

template <>
struct Describe<c::VerifyAgentEffect> {
  using T = c::VerifyAgentEffect;
  static constexpr std::string_view name = "VerifyAgentEffect";
  static constexpr auto fields =
      json::fields(req<&T::repo>("repo"), req<&T::name>("name"), req<&T::command>("command"),
                   dflt<&T::candidate>("candidate", skip_if_none));
};

template <>
struct Describe<c::AcceptAgentEffect> {
  using T = c::AcceptAgentEffect;
  static constexpr std::string_view name = "AcceptAgentEffect";
  // The field order matches AcceptAgentPlan after its header, with the two defaulted fields last.
  static constexpr auto fields = json::fields(
      req<&T::repo>("repo"), req<&T::name>("name"), dflt<&T::candidate>("candidate", skip_if_none),
      dflt<&T::verification, OptionalIdentity>("verification", skip_if_none));
};

template <>
struct Describe<c::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = action_variants<&c::Effect::v>();
};

template <>
struct Describe<c::TerminalOpenedEvidence> {
  using T = c::TerminalOpenedEvidence;
  static constexpr std::string_view name = "TerminalOpenedEvidence";
  // shell and alive appear only in the evidence: they report what was found once the terminal was
  // open, which neither the plan nor the effect could state.
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::session_id>("sessionId"), req<&T::root>("root"), req<&T::shell>("shell"),
      req<&T::alive>("alive"));
};

template <>
struct Describe<c::TerminalClosedEvidence> {
  using T = c::TerminalClosedEvidence;
  static constexpr std::string_view name = "TerminalClosedEvidence";
  static constexpr auto fields =
      contracts::record_headers::evidence_fields<T>(req<&T::session_id>("sessionId"));
};

template <>
struct Describe<c::WorktreeCreatedEvidence> {
  using T = c::WorktreeCreatedEvidence;
  static constexpr std::string_view name = "WorktreeCreatedEvidence";
  // path and head are added by the evidence. head is declared with opt and projectId with dflt and
  // skip_if_none, so the two optional fields are handled differently: only projectId is marked to
  // be left out when empty.
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::repo>("repo"), req<&T::name>("name"), req<&T::path>("path"), opt<&T::head>("head"),
      dflt<&T::project_id>("projectId", skip_if_none));
};

template <>
struct Describe<c::WorktreeRemovedEvidence> {
  using T = c::WorktreeRemovedEvidence;
  static constexpr std::string_view name = "WorktreeRemovedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::repo>("repo"), req<&T::name>("name"), req<&T::path>("path"));
};

template <>
struct Describe<c::AgentRanEvidence> {
  using T = c::AgentRanEvidence;
  static constexpr std::string_view name = "AgentRanEvidence";
  // exitCode may be absent, but turnCompleted may not, so a run that ended without a code still
  // has to say whether its turn was completed. Neither can be worked out from the other here. The
  // goal is not repeated; it is found in the plan with the same runId.
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::run_id>("runId"), req<&T::repo>("repo"), req<&T::name>("name"),
      req<&T::provider>("provider"), opt<&T::exit_code>("exitCode"),
      req<&T::turn_completed>("turnCompleted"), opt<&T::last_message>("lastMessage"));
};

template <>
struct Describe<c::AgentVerifiedEvidence> {
  using T = c::AgentVerifiedEvidence;
  static constexpr std::string_view name = "AgentVerifiedEvidence";
  // passed is stored in its own right next to the optional exitCode, so a reader need not derive
  // the verdict from a code that may be missing. The output itself is not in the record: only its
  // byte count and whether it was cut short are.
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::repo>("repo"), req<&T::name>("name"), req<&T::command>("command"),
      dflt<&T::candidate>("candidate", skip_if_none), opt<&T::exit_code>("exitCode"),
      req<&T::passed>("passed"), req<&T::output_bytes>("outputBytes"),
      req<&T::output_truncated>("outputTruncated"));
};

template <>
struct Describe<c::AgentAcceptedEvidence> {
  using T = c::AgentAcceptedEvidence;
  static constexpr std::string_view name = "AgentAcceptedEvidence";
  // Both heads are optional while merged is required, so the outcome is stated even when a head is
  // not known. Readers should go by merged and not compare the heads. The verification named in
  // the plan is not repeated.
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::repo>("repo"), req<&T::name>("name"), dflt<&T::candidate>("candidate", skip_if_none),
      opt<&T::head_before>("headBefore"), opt<&T::head_after>("headAfter"),
      req<&T::merged>("merged"));
};

template <>
struct Describe<c::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = internally_tagged("kind");
  // action_variants cannot be used here, because evidence has tags of its own, such as
  // "codeAgentRan" for "codeAgentRun". The indices still follow the order of the actions, so index
  // 4 is the agent run in both lists; keep them in step when adding an action.
  static constexpr auto variants = json::variants<&c::Evidence::v>(
      newtype<0>("codeTerminalOpened", "TerminalOpened"),
      newtype<1>("codeTerminalClosed", "TerminalClosed"),
      newtype<2>("codeWorktreeCreated", "WorktreeCreated"),
      newtype<3>("codeWorktreeRemoved", "WorktreeRemoved"), newtype<4>("codeAgentRan", "AgentRan"),
      newtype<5>("codeAgentVerified", "AgentVerified"),
      newtype<6>("codeAgentAccepted", "AgentAccepted"));
};

// An agent run's projection is a record the store reads on its own beside
// "kind".
template <>
struct Describe<c::AgentRunProjection> {
  using T = c::AgentRunProjection;
  static constexpr std::string_view name = "AgentRunProjection";
  // The record has no runId, so it cannot tell two runs under the same name apart.
  static constexpr auto fields = json::fields(req<&T::name>("name"), req<&T::finished>("finished"));
};

// The agent check and merge, terminal session and worktree projections are
// records of their own that the store reads beside "kind"; an array of three
// values is a worktree of no project.
template <>
struct Describe<c::AgentCheckProjection> {
  using T = c::AgentCheckProjection;
  static constexpr std::string_view name = "AgentCheckProjection";
  // This record, the run and the merge projection each hold a name and one flag. Written as arrays
  // they look alike, and only the "kind" stored beside them tells which is meant.
  static constexpr auto fields = json::fields(req<&T::name>("name"), req<&T::passed>("passed"));
};

template <>
struct Describe<c::AgentMergeProjection> {
  using T = c::AgentMergeProjection;
  static constexpr std::string_view name = "AgentMergeProjection";
  static constexpr auto fields = json::fields(req<&T::name>("name"), req<&T::merged>("merged"));
};

template <>
struct Describe<c::TerminalSessionProjection> {
  using T = c::TerminalSessionProjection;
  static constexpr std::string_view name = "TerminalSessionProjection";
  static constexpr auto fields =
      json::fields(req<&T::session_id>("sessionId"), req<&T::running>("running"));
};

template <>
struct Describe<c::WorktreeProjection> {
  using T = c::WorktreeProjection;
  static constexpr std::string_view name = "WorktreeProjection";
  // Order matters in the array form, where values are matched by place: name, path, present, then
  // project. projectId must stay last, since it is the one that may be missing; a new required
  // field after it would break the three-value form.
  static constexpr auto fields =
      json::fields(req<&T::name>("name"), req<&T::path, WorktreePathText>("path"),
                   req<&T::present>("present"), dflt<&T::project_id>("projectId", skip_if_none));
};

template <>
struct Describe<c::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = internally_tagged("kind");
  // These indices count kinds of state and not actions, so they differ from action_variants: an
  // agent run is index 2 here and index 4 there. Opening and closing a terminal share one
  // projection, as do creating and removing a worktree.
  static constexpr auto variants = json::variants<&c::Projection::v>(
      newtype<0>("codeTerminalSession", "TerminalSession"), newtype<1>("codeWorktree", "Worktree"),
      newtype<2>("codeAgentRun", "AgentRun"), newtype<3>("codeAgentCheck", "AgentCheck"),
      newtype<4>("codeAgentMerge", "AgentMerge"));
};

template <>
struct Describe<c::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = internally_tagged("kind");
  // The fields are declared in place and do not use the Describe of the projection types, because
  // the JSON differs. session_id is written "session_id" here but "sessionId" in the projection,
  // and the tags lack the "code" prefix. A worktree has its own type with just a name and a
  // presence flag, no path or project. Changing a projection's keys above does not change them
  // here.
  static constexpr auto variants = json::variants<&c::ObservedEntity::v>(
      struct_variant<0>("terminalSession", "TerminalSession",
                        req<&c::TerminalSessionProjection::session_id>("session_id"),
                        req<&c::TerminalSessionProjection::running>("running"))
          .open(),
      struct_variant<1>("worktree", "Worktree", req<&c::WorktreeEntity::name>("name"),
                        req<&c::WorktreeEntity::present>("present"))
          .open(),
      struct_variant<2>("agentRun", "AgentRun", req<&c::AgentRunProjection::name>("name"),
                        req<&c::AgentRunProjection::finished>("finished"))
          .open(),
      struct_variant<3>("agentCheck", "AgentCheck", req<&c::AgentCheckProjection::name>("name"),
                        req<&c::AgentCheckProjection::passed>("passed"))
          .open(),
      struct_variant<4>("agentMerge", "AgentMerge", req<&c::AgentMergeProjection::name>("name"),
                        req<&c::AgentMergeProjection::merged>("merged"))
          .open());
};

}  // namespace kova::json

// These lines follow the last Describe because C++ wants an explicit specialization declared
// before the first use that would instantiate it. The intent, plan, effect and evidence payloads
// have no line of their own; they are handled through the variant that holds them.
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

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::coding {

// The six types listed are the ones declared with variants above. A new variant contract that is
// set up the same way needs its line here too.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)

}  // namespace kova::contracts::coding
