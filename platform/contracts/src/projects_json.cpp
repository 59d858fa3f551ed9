// The JSON declarations of the project contracts.
#include <algorithm>

#include "kova/contracts/json/projects.h"
#include "record_headers_json.h"

namespace projects = kova::contracts::projects;
namespace cc = kova::contracts::codec;
using kova::contracts::record_headers::evidence_fields;
using kova::contracts::record_headers::plan_fields;

namespace kova::json {

// Reads the payload as a sequence of byte values and enforces the size limit while reading, so an
// oversized input is refused at the first element too many rather than after it has all been
// collected. The code after a fail call counts on control not coming back.
projects::ExportPayload Codec<projects::ExportPayload>::read(Source& source) {
  if (source.peek() != Shape::Seq) {
    // The payload names its bound, not its JSON kind.
    static_assert(projects::kExportPayloadMaxBytes == 262144);
    // The assertion above ties the number in this message to the constant, so changing the limit
    // stops the build until the text is changed too.
    source.fail(Error::invalid_type(source.describe(), "at most 262144 export payload bytes"));
  }
  std::vector<std::uint8_t> bytes;
  if (const auto size = source.seq_size()) {
    // The announced size is only a hint and may be missing. Capping it keeps a huge announced size
    // from reserving more than the limit, and the loop still counts the real elements.
    bytes.reserve(std::min(*size, projects::kExportPayloadMaxBytes));
  }
  source.begin_seq();
  while (source.next_element()) {
    // The element is read first: an out-of-range value reports its own error.
    const std::uint8_t byte = nested(source, [&] { return Codec<std::uint8_t>::read(source); });
    // Tested before the append, so the vector never grows past the limit: element 262144 is stored
    // and element 262145 fails.
    if (bytes.size() == projects::kExportPayloadMaxBytes) {
      source.fail(
          Error::custom(std::string(validation_code(projects::ValidationError::PayloadTooLarge))));
    }
    bytes.push_back(byte);
  }
  // try_new refuses only payloads above the limit, which the loop has ruled out, so the result is
  // dereferenced without a test.
  return *projects::ExportPayload::try_new(std::move(bytes));
}

// Writes a plain array of numbers, the form that read expects: the bytes 1 and 255 become [1,255].
void Codec<projects::ExportPayload>::write(JsonWriter& writer,
                                           const projects::ExportPayload& value) {
  writer.begin_array();
  for (const std::uint8_t byte : value.bytes()) writer.u64(byte);
  writer.end_array();
}

namespace {

// The eight kinds of the intents, plans and effects, in capability order.
template <auto Member>
constexpr auto project_capability_variants() {
  // The number in each newtype is the index of the alternative in the variant. Intent, Plan and
  // Effect must therefore agree on this order, which is also the order of the table in
  // Effect::capability.
  return json::variants<Member>(
      newtype<0>("projectCreate", "ProjectCreate"), newtype<1>("projectSelect", "ProjectSelect"),
      newtype<2>("projectRecordCreate", "ProjectRecordCreate"),
      newtype<3>("projectRecordResolve", "ProjectRecordResolve"),
      newtype<4>("projectRename", "ProjectRename"), newtype<5>("projectArchive", "ProjectArchive"),
      newtype<6>("projectRestore", "ProjectRestore"), newtype<7>("projectExport", "ProjectExport"));
}

// The four kinds that the projections and the observed entities share.
template <auto Member>
constexpr auto projection_variants() {
  // One list for both variants keeps their kinds in step, and contains_observed_entity relies on
  // that when it compares their indices.
  return json::variants<Member>(
      newtype<0>("project", "Project"), newtype<1>("projectSelection", "ProjectSelection"),
      newtype<2>("projectRecord", "ProjectRecord"), newtype<3>("projectExport", "ProjectExport"));
}

}  // namespace

// The names are listed by position with no enumerator beside them, so they must follow the order
// of the enum. The words also have to equal those of text(ProjectRecordKind), or the JSON and the
// request binding would use different names for one kind.
template <>
struct Describe<projects::ProjectRecordKind> {
  static constexpr std::string_view name = "ProjectRecordKind";
  static constexpr auto names = std::to_array<std::string_view>(
      {"milestone", "risk", "decision", "stakeholder", "workstream", "dependency"});
};

// Listed by position as well, so a new state must be put in at the place it has in the enum.
template <>
struct Describe<projects::ProjectRecordState> {
  static constexpr std::string_view name = "ProjectRecordState";
  static constexpr auto names = std::to_array<std::string_view>({"open", "resolved"});
};

// ---------------------------------------------------------------- projections

// "archived" is defaulted: absent (or the end of the array) is false.
template <>
struct Describe<projects::ProjectSummary> {
  using T = projects::ProjectSummary;
  static constexpr std::string_view name = "ProjectSummary";
  // The order here is also the order of the array form, so a field inserted in the middle shifts
  // all later positions. Being last is what lets archived be left off an array.
  static constexpr auto fields =
      json::fields(req<&T::project_id>("projectId"), req<&T::name>("name"),
                   req<&T::created_at>("createdAt"), dflt<&T::archived>("archived"));
};

template <>
struct Describe<projects::ProjectSelectionProjection> {
  using T = projects::ProjectSelectionProjection;
  static constexpr std::string_view name = "ProjectSelectionProjection";
  // The version is handled through PortfolioVersion instead of the plain integer codec, as are the
  // expected and committed versions of intents, plans and effects.
  static constexpr auto fields = json::fields(req<&T::project_id>("projectId"),
                                              req<&T::version, cc::PortfolioVersion>("version"),
                                              req<&T::selected_at>("selectedAt"));
};

template <>
struct Describe<projects::ProjectCreatedProjection> {
  using T = projects::ProjectCreatedProjection;
  static constexpr std::string_view name = "ProjectCreatedProjection";
  // Despite its name this is the projection for created, renamed, archived and restored projects
  // alike: matches_projection compares all four kinds of evidence with it.
  static constexpr auto fields =
      json::fields(req<&T::project>("project"), req<&T::selection>("selection"));
};

template <>
struct Describe<projects::ProjectRecordProjection> {
  using T = projects::ProjectRecordProjection;
  static constexpr std::string_view name = "ProjectRecordProjection";
  // Two fields may have no value: dueAt when no due date was given, and resolvedAt while the
  // record is open. Evidence of a newly created record matches its effect only if resolvedAt is
  // absent.
  static constexpr auto fields = json::fields(
      req<&T::record_id>("recordId"), req<&T::project_id>("projectId"), req<&T::kind>("kind"),
      req<&T::title>("title"), opt<&T::due_at>("dueAt"), req<&T::state>("state"),
      req<&T::created_at>("createdAt"), opt<&T::resolved_at>("resolvedAt"));
};

template <>
struct Describe<projects::ProjectExportProjection> {
  using T = projects::ProjectExportProjection;
  static constexpr std::string_view name = "ProjectExportProjection";
  // Describes the exported file by length and digest and leaves the content out. For matching
  // evidence, exportedAt equals the time of observation.
  static constexpr auto fields = json::fields(
      req<&T::project_id>("projectId"), req<&T::path>("path"), req<&T::byte_len>("byteLen"),
      req<&T::digest>("digest"), req<&T::exported_at>("exportedAt"));
};

template <>
struct Describe<projects::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  // The content key is "id" here, not "payload", because each alternative is a bare UUID. The kind
  // is then the only thing that tells a project from its selection or its export.
  static constexpr Tagging tagging = adjacently_tagged("kind", "id");
  static constexpr auto variants = projection_variants<&projects::ObservedEntity::v>();
};

template <>
struct Describe<projects::Projection> {
  static constexpr std::string_view name = "Projection";
  // Adjacent tagging puts the kind and the content side by side under two keys, so the fields of a
  // payload cannot collide with the tag.
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = projection_variants<&projects::Projection::v>();
};

// ---------------------------------------------------------------- intents

template <>
struct Describe<projects::CreateProjectIntent> {
  using T = projects::CreateProjectIntent;
  static constexpr std::string_view name = "CreateProjectIntent";
  // No project id appears here: it first shows up in the plan. The intent id is read through
  // deserialize_canonical_identity, as in every intent below, while other ids use the default
  // reader of their type.
  static constexpr auto fields = json::fields(
      req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
      req<&T::expected_version, cc::PortfolioVersion>("expectedVersion"), req<&T::name>("name"));
};

template <>
struct Describe<projects::SelectProjectIntent> {
  using T = projects::SelectProjectIntent;
  static constexpr std::string_view name = "SelectProjectIntent";
  // The expected version is needed because selecting moves the selection on by one version, just
  // as creating a project does. The other intents do not carry one.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::expected_version, cc::PortfolioVersion>("expectedVersion"),
                   req<&T::project_id>("projectId"));
};

template <>
struct Describe<projects::CreateProjectRecordIntent> {
  using T = projects::CreateProjectRecordIntent;
  static constexpr std::string_view name = "CreateProjectRecordIntent";
  // The record id is absent because it belongs to the plan. The project is named outright, so the
  // current selection plays no part in these fields.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::project_id>("projectId"), req<&T::kind>("kind"), req<&T::title>("title"),
                   opt<&T::due_at>("dueAt"));
};

template <>
struct Describe<projects::ResolveProjectRecordIntent> {
  using T = projects::ResolveProjectRecordIntent;
  static constexpr std::string_view name = "ResolveProjectRecordIntent";
  // The record id is enough: the plan and the effect for resolving do not name the project either.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::record_id>("recordId"));
};

template <>
struct Describe<projects::RenameProjectIntent> {
  using T = projects::RenameProjectIntent;
  static constexpr std::string_view name = "RenameProjectIntent";
  // The key is "newName", not the "name" used when creating, and it stays the same in the plan and
  // the effect.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::project_id>("projectId"), req<&T::new_name>("newName"));
};

template <>
struct Describe<projects::ArchiveProjectIntent> {
  using T = projects::ArchiveProjectIntent;
  static constexpr std::string_view name = "ArchiveProjectIntent";
  // Archive and restore intents have identical fields, so their content alone cannot tell them
  // apart. The kind written by the enclosing Intent does.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::project_id>("projectId"));
};

template <>
struct Describe<projects::RestoreProjectIntent> {
  using T = projects::RestoreProjectIntent;
  static constexpr std::string_view name = "RestoreProjectIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::project_id>("projectId"));
};

template <>
struct Describe<projects::ExportProjectIntent> {
  using T = projects::ExportProjectIntent;
  static constexpr std::string_view name = "ExportProjectIntent";
  // The payload goes through the handwritten codec above, so its size limit applies while the
  // intent is being read. The path is missing because it first appears in the plan.
  static constexpr auto fields =
      json::fields(req<&T::intent_id, cc::deserialize_canonical_identity>("intentId"),
                   req<&T::project_id>("projectId"), req<&T::payload>("payload"));
};

template <>
struct Describe<projects::Intent> {
  static constexpr std::string_view name = "Intent";
  // Intent, Plan and Effect use the same two keys and the same kinds, so a tagged value does not
  // itself say which of the three it is. The reader has to know from the context.
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = project_capability_variants<&projects::Intent::v>();
};

// ---------------------------------------------------------------- plans

template <>
struct Describe<projects::CreateProjectPlan> {
  using T = projects::CreateProjectPlan;
  static constexpr std::string_view name = "CreateProjectPlan";
  // plan_fields adds the header that plans share. The intent id and the planning time, which every
  // request binding hashes, are therefore not listed here. Both versions are written, although the
  // binding covers only the expected one.
  static constexpr auto fields = plan_fields<T>(
      req<&T::project_id>("projectId"),
      req<&T::expected_version, cc::PortfolioVersion>("expectedVersion"),
      req<&T::committed_version, cc::PortfolioVersion>("committedVersion"), req<&T::name>("name"));
};

template <>
struct Describe<projects::SelectProjectPlan> {
  using T = projects::SelectProjectPlan;
  static constexpr std::string_view name = "SelectProjectPlan";
  // Holds both versions like the create plan, so that the effect can later be checked against the
  // version of the observed selection.
  static constexpr auto fields =
      plan_fields<T>(req<&T::project_id>("projectId"),
                     req<&T::expected_version, cc::PortfolioVersion>("expectedVersion"),
                     req<&T::committed_version, cc::PortfolioVersion>("committedVersion"));
};

template <>
struct Describe<projects::CreateProjectRecordPlan> {
  using T = projects::CreateProjectRecordPlan;
  static constexpr std::string_view name = "CreateProjectRecordPlan";
  // The project id comes before the record id here, while the matching effect lists them the other
  // way round. The order counts wherever a value is read as an array.
  static constexpr auto fields =
      plan_fields<T>(req<&T::project_id>("projectId"), req<&T::record_id>("recordId"),
                     req<&T::kind>("kind"), req<&T::title>("title"), opt<&T::due_at>("dueAt"));
};

template <>
struct Describe<projects::ResolveProjectRecordPlan> {
  using T = projects::ResolveProjectRecordPlan;
  static constexpr std::string_view name = "ResolveProjectRecordPlan";
  // Apart from the header, the record id is the only field, and it is also the only one that the
  // binding adds between the intent id and the planning time.
  static constexpr auto fields = plan_fields<T>(req<&T::record_id>("recordId"));
};

template <>
struct Describe<projects::RenameProjectPlan> {
  using T = projects::RenameProjectPlan;
  static constexpr std::string_view name = "RenameProjectPlan";
  // Carries no versions: renaming is checked by project id and new name alone.
  static constexpr auto fields =
      plan_fields<T>(req<&T::project_id>("projectId"), req<&T::new_name>("newName"));
};

template <>
struct Describe<projects::ArchiveProjectPlan> {
  using T = projects::ArchiveProjectPlan;
  static constexpr std::string_view name = "ArchiveProjectPlan";
  // The same fields as the restore plan. In the JSON the kind of the enclosing Plan separates the
  // two, and in the request binding the identifier does.
  static constexpr auto fields = plan_fields<T>(req<&T::project_id>("projectId"));
};

template <>
struct Describe<projects::RestoreProjectPlan> {
  using T = projects::RestoreProjectPlan;
  static constexpr std::string_view name = "RestoreProjectPlan";
  static constexpr auto fields = plan_fields<T>(req<&T::project_id>("projectId"));
};

template <>
struct Describe<projects::ExportProjectPlan> {
  using T = projects::ExportProjectPlan;
  static constexpr std::string_view name = "ExportProjectPlan";
  // Carries the full payload next to the path, since the binding and the later evidence check both
  // compute their digest from these bytes.
  static constexpr auto fields = plan_fields<T>(req<&T::project_id>("projectId"),
                                                req<&T::path>("path"), req<&T::payload>("payload"));
};

template <>
struct Describe<projects::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // Uses the list shared with Intent and Effect, so a kind added there needs an alternative at the
  // same index in all three variants.
  static constexpr auto variants = project_capability_variants<&projects::Plan::v>();
};

// ---------------------------------------------------------------- effects

template <>
struct Describe<projects::CreateProjectEffect> {
  using T = projects::CreateProjectEffect;
  static constexpr std::string_view name = "CreateProjectEffect";
  // Effects use json::fields without the plan header, so neither the intent id nor the planning
  // time is among their fields. What remains is what the evidence is compared with.
  static constexpr auto fields = json::fields(
      req<&T::project_id>("projectId"),
      req<&T::expected_version, cc::PortfolioVersion>("expectedVersion"),
      req<&T::committed_version, cc::PortfolioVersion>("committedVersion"), req<&T::name>("name"));
};

template <>
struct Describe<projects::SelectProjectEffect> {
  using T = projects::SelectProjectEffect;
  static constexpr std::string_view name = "SelectProjectEffect";
  // The evidence check needs both versions: the selection must carry the committed one, and that
  // must follow the expected one.
  static constexpr auto fields =
      json::fields(req<&T::project_id>("projectId"),
                   req<&T::expected_version, cc::PortfolioVersion>("expectedVersion"),
                   req<&T::committed_version, cc::PortfolioVersion>("committedVersion"));
};

template <>
struct Describe<projects::CreateProjectRecordEffect> {
  using T = projects::CreateProjectRecordEffect;
  static constexpr std::string_view name = "CreateProjectRecordEffect";
  // The record must repeat these five values to match. Its state and times are not listed because
  // the check derives them: open, unresolved and created when observed.
  static constexpr auto fields =
      json::fields(req<&T::record_id>("recordId"), req<&T::project_id>("projectId"),
                   req<&T::kind>("kind"), req<&T::title>("title"), opt<&T::due_at>("dueAt"));
};

template <>
struct Describe<projects::ResolveProjectRecordEffect> {
  using T = projects::ResolveProjectRecordEffect;
  static constexpr std::string_view name = "ResolveProjectRecordEffect";
  // The resolution time is not part of the effect. It is compared with the observation time of the
  // evidence.
  static constexpr auto fields = json::fields(req<&T::record_id>("recordId"));
};

template <>
struct Describe<projects::RenameProjectEffect> {
  using T = projects::RenameProjectEffect;
  static constexpr std::string_view name = "RenameProjectEffect";
  // The evidence matches when the project with this id bears this name, whatever it was called
  // before.
  static constexpr auto fields =
      json::fields(req<&T::project_id>("projectId"), req<&T::new_name>("newName"));
};

template <>
struct Describe<projects::ArchiveProjectEffect> {
  using T = projects::ArchiveProjectEffect;
  static constexpr std::string_view name = "ArchiveProjectEffect";
  // The archived flag is implied by the kind of effect and not written: archiving expects it set,
  // restoring expects it clear.
  static constexpr auto fields = json::fields(req<&T::project_id>("projectId"));
};

template <>
struct Describe<projects::RestoreProjectEffect> {
  using T = projects::RestoreProjectEffect;
  static constexpr std::string_view name = "RestoreProjectEffect";
  static constexpr auto fields = json::fields(req<&T::project_id>("projectId"));
};

template <>
struct Describe<projects::ExportProjectEffect> {
  using T = projects::ExportProjectEffect;
  static constexpr std::string_view name = "ExportProjectEffect";
  // The payload is kept in full here, because the length and digest in the evidence are checked
  // against values computed from it.
  static constexpr auto fields = json::fields(req<&T::project_id>("projectId"),
                                              req<&T::path>("path"), req<&T::payload>("payload"));
};

template <>
struct Describe<projects::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // The kinds keep the names of the request ("projectCreate"), while evidence uses the past tense
  // ("projectCreated"), so the two tags are not interchangeable.
  static constexpr auto variants = project_capability_variants<&projects::Effect::v>();
};

// ---------------------------------------------------------------- evidence

template <>
struct Describe<projects::ProjectCreatedEvidence> {
  using T = projects::ProjectCreatedEvidence;
  static constexpr std::string_view name = "ProjectCreatedEvidence";
  // evidence_fields adds the header that evidence shares, which is why the observation time used
  // by the matching rules is not listed here.
  static constexpr auto fields =
      evidence_fields<T>(req<&T::project>("project"), req<&T::selection>("selection"));
};

template <>
struct Describe<projects::ProjectSelectedEvidence> {
  using T = projects::ProjectSelectedEvidence;
  static constexpr std::string_view name = "ProjectSelectedEvidence";
  // Only the selection is carried, and matches_projection compares it as a whole with the
  // selection projection.
  static constexpr auto fields = evidence_fields<T>(req<&T::selection>("selection"));
};

template <>
struct Describe<projects::ProjectRecordCreatedEvidence> {
  using T = projects::ProjectRecordCreatedEvidence;
  static constexpr std::string_view name = "ProjectRecordCreatedEvidence";
  // Has the same field as the evidence for a resolved record. They differ in kind and in the state
  // the record must show: open here, resolved there.
  static constexpr auto fields = evidence_fields<T>(req<&T::record>("record"));
};

template <>
struct Describe<projects::ProjectRecordResolvedEvidence> {
  using T = projects::ProjectRecordResolvedEvidence;
  static constexpr std::string_view name = "ProjectRecordResolvedEvidence";
  static constexpr auto fields = evidence_fields<T>(req<&T::record>("record"));
};

template <>
struct Describe<projects::ProjectRenamedEvidence> {
  using T = projects::ProjectRenamedEvidence;
  static constexpr std::string_view name = "ProjectRenamedEvidence";
  // Renamed, archived and restored evidence all carry the selection beside the project. The effect
  // checks ignore it, but matches_projection requires it to equal the one in the projection.
  static constexpr auto fields =
      evidence_fields<T>(req<&T::project>("project"), req<&T::selection>("selection"));
};

template <>
struct Describe<projects::ProjectArchivedEvidence> {
  using T = projects::ProjectArchivedEvidence;
  static constexpr std::string_view name = "ProjectArchivedEvidence";
  static constexpr auto fields =
      evidence_fields<T>(req<&T::project>("project"), req<&T::selection>("selection"));
};

template <>
struct Describe<projects::ProjectRestoredEvidence> {
  using T = projects::ProjectRestoredEvidence;
  static constexpr std::string_view name = "ProjectRestoredEvidence";
  static constexpr auto fields =
      evidence_fields<T>(req<&T::project>("project"), req<&T::selection>("selection"));
};

template <>
struct Describe<projects::ProjectExportedEvidence> {
  using T = projects::ProjectExportedEvidence;
  static constexpr std::string_view name = "ProjectExportedEvidence";
  // Gives the length and digest in place of the bytes, so evidence stays small even for an export
  // at the size limit. The path must equal the one in the effect.
  static constexpr auto fields =
      evidence_fields<T>(req<&T::project_id>("projectId"), req<&T::path>("path"),
                         req<&T::byte_len>("byteLen"), req<&T::digest>("digest"));
};

template <>
struct Describe<projects::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  // Written out separately because the kinds are in the past tense, so the shared capability list
  // does not fit. The indices still run parallel to it: 4 is the rename in both.
  static constexpr auto variants = json::variants<&projects::Evidence::v>(
      newtype<0>("projectCreated", "ProjectCreated"),
      newtype<1>("projectSelected", "ProjectSelected"),
      newtype<2>("projectRecordCreated", "ProjectRecordCreated"),
      newtype<3>("projectRecordResolved", "ProjectRecordResolved"),
      newtype<4>("projectRenamed", "ProjectRenamed"),
      newtype<5>("projectArchived", "ProjectArchived"),
      newtype<6>("projectRestored", "ProjectRestored"),
      newtype<7>("projectExported", "ProjectExported"));
};

}  // namespace kova::json

// These lines follow the descriptions because C++ requires an explicit specialization to be
// declared before any use that would instantiate it. A new contract type needs both a Describe
// above and a line here. ExportPayload has no line, as its codec functions are defined by hand.
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectRecordKind);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectRecordState);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectSummary);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectSelectionProjection);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectCreatedProjection);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectRecordProjection);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectExportProjection);
KOVA_JSON_DECLARE(kova::contracts::projects::ObservedEntity);
KOVA_JSON_DECLARE(kova::contracts::projects::Projection);
KOVA_JSON_DECLARE(kova::contracts::projects::CreateProjectIntent);
KOVA_JSON_DECLARE(kova::contracts::projects::SelectProjectIntent);
KOVA_JSON_DECLARE(kova::contracts::projects::CreateProjectRecordIntent);
KOVA_JSON_DECLARE(kova::contracts::projects::ResolveProjectRecordIntent);
KOVA_JSON_DECLARE(kova::contracts::projects::RenameProjectIntent);
KOVA_JSON_DECLARE(kova::contracts::projects::ArchiveProjectIntent);
KOVA_JSON_DECLARE(kova::contracts::projects::RestoreProjectIntent);
KOVA_JSON_DECLARE(kova::contracts::projects::ExportProjectIntent);
KOVA_JSON_DECLARE(kova::contracts::projects::Intent);
KOVA_JSON_DECLARE(kova::contracts::projects::CreateProjectPlan);
KOVA_JSON_DECLARE(kova::contracts::projects::SelectProjectPlan);
KOVA_JSON_DECLARE(kova::contracts::projects::CreateProjectRecordPlan);
KOVA_JSON_DECLARE(kova::contracts::projects::ResolveProjectRecordPlan);
KOVA_JSON_DECLARE(kova::contracts::projects::RenameProjectPlan);
KOVA_JSON_DECLARE(kova::contracts::projects::ArchiveProjectPlan);
KOVA_JSON_DECLARE(kova::contracts::projects::RestoreProjectPlan);
KOVA_JSON_DECLARE(kova::contracts::projects::ExportProjectPlan);
KOVA_JSON_DECLARE(kova::contracts::projects::Plan);
KOVA_JSON_DECLARE(kova::contracts::projects::CreateProjectEffect);
KOVA_JSON_DECLARE(kova::contracts::projects::SelectProjectEffect);
KOVA_JSON_DECLARE(kova::contracts::projects::CreateProjectRecordEffect);
KOVA_JSON_DECLARE(kova::contracts::projects::ResolveProjectRecordEffect);
KOVA_JSON_DECLARE(kova::contracts::projects::RenameProjectEffect);
KOVA_JSON_DECLARE(kova::contracts::projects::ArchiveProjectEffect);
KOVA_JSON_DECLARE(kova::contracts::projects::RestoreProjectEffect);
KOVA_JSON_DECLARE(kova::contracts::projects::ExportProjectEffect);
KOVA_JSON_DECLARE(kova::contracts::projects::Effect);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectCreatedEvidence);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectSelectedEvidence);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectRecordCreatedEvidence);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectRecordResolvedEvidence);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectRenamedEvidence);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectArchivedEvidence);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectRestoredEvidence);
KOVA_JSON_DECLARE(kova::contracts::projects::ProjectExportedEvidence);
KOVA_JSON_DECLARE(kova::contracts::projects::Evidence);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::projects {

// As out-of-line definitions these belong in a single source file: repeating one elsewhere would
// define the same members twice at link time.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)

}  // namespace kova::contracts::projects
