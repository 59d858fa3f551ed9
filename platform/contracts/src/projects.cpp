/*
 * Validates the text, payload and path values of the project contracts and checks that the stages
 * of one operation agree. Factories named try_new turn raw input into checked values or a
 * ValidationError, and validation_code gives each error its code. A Plan is reduced to a
 * RequestBinding by hashing its fields in a fixed order. An Effect is then compared with the
 * Evidence observed for it, and that Evidence with a Projection. The variants are dispatched by
 * std::visit or by alternative index, so the order of alternatives must stay the same across them.
 */
#include "kova/contracts/projects.h"

#include <span>
#include <type_traits>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/contracts/text.h"
#include "record_access.h"

namespace kova::contracts::projects {
namespace {

// One rule serves both ProjectName and RecordTitle, so a change made for project names changes
// what record titles accept too.
constexpr TrimmedRule kNameRule{kNameMaxChars, ControlRule::Forbidden, CheckOrder::CountFirst};

// Translates a text error into the caller's own codes, which lets names and record titles share
// one mapping. NotCanonical leaves the switch and is returned at the end, so the function returns
// a value on every path while the switch still lists each kind without a default.
ValidationError name_error(TextError error, ValidationError empty, ValidationError not_canonical,
                           ValidationError too_long) {
  switch (error.kind) {
    case TextError::Kind::Empty:
      return empty;
    case TextError::Kind::TooLong:
      return too_long;
    case TextError::Kind::NotCanonical:
      break;
  }
  return not_canonical;
}

// Uppercase digits are refused, so a path has one accepted spelling: "1a2b3c4d" passes and
// "1A2B3C4D" does not.
bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "exports/project-" hex8 "-" digit8 "-" digit6 "-" hex8 ".json"
bool is_canonical_export_path(std::string_view text) {
  // The lengths add up as 16 for the prefix, 33 for the middle and 5 for the suffix, which gives
  // the 54 tested below. Changing any of the three means changing that number as well.
  constexpr std::string_view kPrefix = "exports/project-";
  constexpr std::string_view kSuffix = ".json";
  if (text.size() != 54 || !text.starts_with(kPrefix) || !text.ends_with(kSuffix)) return false;
  // Character classes of the 33 characters between prefix and suffix.
  constexpr std::string_view kShape = "xxxxxxxx-dddddddd-dddddd-xxxxxxxx";
  // The size test has already passed, so all 33 positions exist and the indexing below stays in
  // range. Only the class of each character is tested, not whether the digits form a real calendar
  // date or time.
  const std::string_view middle = text.substr(kPrefix.size(), kShape.size());
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = middle[i];
    switch (kShape[i]) {
      case 'x':
        if (!is_lower_hex(c)) return false;
        break;
      case 'd':
        if (!is_digit(c)) return false;
        break;
      // In kShape any character other than x or d stands for itself, here the three hyphens.
      default:
        if (c != kShape[i]) return false;
    }
  }
  return true;
}

// Effect and evidence of the same variant, or none.
template <class E>
const E* same(const Evidence& evidence) {
  return std::get_if<E>(&evidence.v);
}

// The version must be the direct successor of the expected one. With 7 expected, 8 matches, while
// 7 (nothing changed) and 9 (another change came between) do not.
bool next_version(std::uint64_t expected, std::uint64_t version) {
  return safe_successor(expected) == version;
}

// Creating a project also selects it, so both the summary and the selection must name the new
// project and carry the observation time. The selection version has to equal the committed version
// and also follow the expected one, so an effect whose own two versions disagree matches no
// evidence.
bool matches(const CreateProjectEffect& f, const Evidence& evidence) {
  const auto* e = same<ProjectCreatedEvidence>(evidence);
  return e != nullptr && e->project.project_id == f.project_id &&
         e->selection.project_id == f.project_id && e->project.name == f.name &&
         e->project.created_at == e->observed_at && e->selection.selected_at == e->observed_at &&
         e->selection.version == f.committed_version &&
         next_version(f.expected_version, e->selection.version);
}

// Selecting leaves the project itself alone, so only the selection is compared, under the same
// version and time rules as for a created project.
bool matches(const SelectProjectEffect& f, const Evidence& evidence) {
  const auto* e = same<ProjectSelectedEvidence>(evidence);
  return e != nullptr && e->selection.project_id == f.project_id &&
         e->selection.version == f.committed_version &&
         e->selection.selected_at == e->observed_at &&
         next_version(f.expected_version, e->selection.version);
}

// Besides echoing the effect's fields, the record must look newly made: open, without a resolution
// time, and created at the moment of observation. Two absent due dates count as equal.
bool matches(const CreateProjectRecordEffect& f, const Evidence& evidence) {
  const auto* e = same<ProjectRecordCreatedEvidence>(evidence);
  if (e == nullptr) return false;
  const ProjectRecordProjection& r = e->record;
  return r.record_id == f.record_id && r.project_id == f.project_id && r.kind == f.kind &&
         r.title == f.title && r.due_at == f.due_at && r.state == ProjectRecordState::Open &&
         !r.resolved_at && r.created_at == e->observed_at;
}

// The effect knows only the record id, so the other tests concern the outcome. An absent
// resolved_at compares unequal to the observation time, so a record marked Resolved without a time
// does not match.
bool matches(const ResolveProjectRecordEffect& f, const Evidence& evidence) {
  const auto* e = same<ProjectRecordResolvedEvidence>(evidence);
  return e != nullptr && e->record.record_id == f.record_id &&
         e->record.state == ProjectRecordState::Resolved && e->record.resolved_at == e->observed_at;
}

// The effect carries no version, so the selection that comes with this evidence is not examined
// here.
bool matches(const RenameProjectEffect& f, const Evidence& evidence) {
  const auto* e = same<ProjectRenamedEvidence>(evidence);
  return e != nullptr && e->project.project_id == f.project_id && e->project.name == f.new_name;
}

bool matches(const ArchiveProjectEffect& f, const Evidence& evidence) {
  const auto* e = same<ProjectArchivedEvidence>(evidence);
  return e != nullptr && e->project.project_id == f.project_id && e->project.archived;
}

// The mirror of the archive check: the same id test with the archived flag the other way round.
bool matches(const RestoreProjectEffect& f, const Evidence& evidence) {
  const auto* e = same<ProjectRestoredEvidence>(evidence);
  return e != nullptr && e->project.project_id == f.project_id && !e->project.archived;
}

// The digest is recomputed from the payload bytes on each call. It stands last so that a wrong id,
// path or length ends the comparison before any hashing is done.
bool matches(const ExportProjectEffect& f, const Evidence& evidence) {
  const auto* e = same<ProjectExportedEvidence>(evidence);
  return e != nullptr && e->project_id == f.project_id && e->path == f.path &&
         e->byte_len == f.payload.size() && e->digest == f.payload.sha256_hex();
}

// The evidence records that carry a project summary and a selection.
template <class E>
constexpr bool kCarriesProject =
    std::is_same_v<E, ProjectCreatedEvidence> || std::is_same_v<E, ProjectRenamedEvidence> ||
    std::is_same_v<E, ProjectArchivedEvidence> || std::is_same_v<E, ProjectRestoredEvidence>;
// A new evidence type has to be added to one of these two traits or get its own branch. Otherwise
// it falls into the final else of matches_projection and observed_entity, which reads the export
// fields.
template <class E>
constexpr bool kCarriesRecord = std::is_same_v<E, ProjectRecordCreatedEvidence> ||
                                std::is_same_v<E, ProjectRecordResolvedEvidence>;

// The identifier goes in first and keeps the kinds of plan apart. Archive and restore plans hash
// the same fields, so for equal values it is the only input that differs.
FieldDigest start(std::string_view identifier, const Uuid& intent_id) {
  FieldDigest digest(identifier);
  digest.add_uuid(intent_id);
  return digest;
}

// Takes the digest by value and consumes it. The planning time is the last field of every binding.
RequestBinding finish(FieldDigest digest, Timestamp planned_at) {
  digest.add_time(planned_at, TimestampForm::Millis);
  return std::move(digest).finish();
}

// The order and form of the added fields are part of the result, so reordering, adding or dropping
// one changes the binding of every plan of this kind. The expected version is hashed, the
// committed version is not.
RequestBinding binding(const CreateProjectPlan& p) {
  FieldDigest d = start("kova.project.create.request-binding.v1", p.intent_id);
  d.add_uuid(p.project_id);
  d.add_unsigned(p.expected_version);
  d.add_text(p.name.str());
  return finish(std::move(d), p.planned_at);
}

RequestBinding binding(const SelectProjectPlan& p) {
  FieldDigest d = start("kova.project.select.request-binding.v1", p.intent_id);
  d.add_uuid(p.project_id);
  d.add_unsigned(p.expected_version);
  return finish(std::move(d), p.planned_at);
}

RequestBinding binding(const CreateProjectRecordPlan& p) {
  FieldDigest d = start("kova.project.record.create.request-binding.v1", p.intent_id);
  d.add_uuid(p.project_id);
  d.add_uuid(p.record_id);
  // The kind is hashed as its word rather than its enum number, so renumbering the enum leaves
  // bindings unchanged, while changing a word in text() alters them.
  d.add_text(text(p.kind));
  d.add_text(p.title.str());
  if (p.due_at) {
    d.add_time(*p.due_at, TimestampForm::Millis);
  } else {
    // An absent due date still adds a field, so every plan of this kind hashes the same number of
    // fields in the same order.
    d.add_text("");
  }
  return finish(std::move(d), p.planned_at);
}

RequestBinding binding(const ResolveProjectRecordPlan& p) {
  FieldDigest d = start("kova.project.record.resolve.request-binding.v1", p.intent_id);
  d.add_uuid(p.record_id);
  return finish(std::move(d), p.planned_at);
}

RequestBinding binding(const RenameProjectPlan& p) {
  FieldDigest d = start("kova.project.rename.request-binding.v1", p.intent_id);
  d.add_uuid(p.project_id);
  d.add_text(p.new_name.str());
  return finish(std::move(d), p.planned_at);
}

RequestBinding binding(const ArchiveProjectPlan& p) {
  FieldDigest d = start("kova.project.archive.request-binding.v1", p.intent_id);
  d.add_uuid(p.project_id);
  return finish(std::move(d), p.planned_at);
}

RequestBinding binding(const RestoreProjectPlan& p) {
  FieldDigest d = start("kova.project.restore.request-binding.v1", p.intent_id);
  d.add_uuid(p.project_id);
  return finish(std::move(d), p.planned_at);
}

RequestBinding binding(const ExportProjectPlan& p) {
  FieldDigest d = start("kova.project.export.request-binding.v1", p.intent_id);
  d.add_uuid(p.project_id);
  d.add_text(p.path.str());
  // The payload enters through its digest, so the binding depends on the content without feeding
  // all the bytes in a second time.
  d.add_text(p.payload.sha256_hex());
  return finish(std::move(d), p.planned_at);
}

}  // namespace

// The last case leaves the switch and is returned below, so every path yields a code. The JSON
// reader uses the payload code from here as its error text.
std::string_view validation_code(ValidationError error) noexcept {
  switch (error) {
    case ValidationError::NameEmpty:
      return "project.name.empty";
    case ValidationError::NameNotCanonical:
      return "project.name.not_canonical";
    case ValidationError::NameTooLong:
      return "project.name.too_long";
    case ValidationError::RecordTitleEmpty:
      return "project.record.title.empty";
    case ValidationError::RecordTitleNotCanonical:
      return "project.record.title.not_canonical";
    case ValidationError::RecordTitleTooLong:
      return "project.record.title.too_long";
    case ValidationError::PayloadTooLarge:
      return "project.export.payload_too_large";
    case ValidationError::PathNotCanonical:
      break;
  }
  return "project.export.path_not_canonical";
}

std::expected<ProjectName, ValidationError> ProjectName::try_new(std::string text) {
  auto checked = validate_trimmed(std::move(text), kNameRule);
  if (!checked) {
    return std::unexpected(name_error(checked.error(), ValidationError::NameEmpty,
                                      ValidationError::NameNotCanonical,
                                      ValidationError::NameTooLong));
  }
  return ProjectName(std::move(*checked));
}

std::expected<RecordTitle, ValidationError> RecordTitle::try_new(std::string text) {
  auto checked = validate_trimmed(std::move(text), kNameRule);
  if (!checked) {
    return std::unexpected(name_error(checked.error(), ValidationError::RecordTitleEmpty,
                                      ValidationError::RecordTitleNotCanonical,
                                      ValidationError::RecordTitleTooLong));
  }
  return RecordTitle(std::move(*checked));
}

// The limit itself is allowed: 262144 bytes pass and 262145 fail. An empty payload is accepted.
std::expected<ExportPayload, ValidationError> ExportPayload::try_new(
    std::vector<std::uint8_t> bytes) {
  if (bytes.size() > kExportPayloadMaxBytes) {
    return std::unexpected(ValidationError::PayloadTooLarge);
  }
  return ExportPayload(std::move(bytes));
}

// Hashes all the bytes on each call and stores nothing, so a caller that needs the digest
// repeatedly should keep the string.
std::string ExportPayload::sha256_hex() const {
  return base::hex_encode(base::sha256(std::span<const std::uint8_t>(bytes_)));
}

std::expected<ExportFilePath, ValidationError> ExportFilePath::try_new(std::string text) {
  if (!is_canonical_export_path(text)) return std::unexpected(ValidationError::PathNotCanonical);
  return ExportFilePath(std::move(text));
}

// Builds the path from the project id, the planning time and the intent id, so equal inputs give
// an equal path. For a project id starting 1a2b3c4d, the time 0001-02-03T04:05:06 and an intent id
// ending 9e8f7a6b, the result is "exports/project-1a2b3c4d-00010203-040506-9e8f7a6b.json".
std::optional<ExportFilePath> ExportFilePath::try_from_parts(const Uuid& project,
                                                             const Uuid& intent,
                                                             Timestamp planned_at) {
  // The automatic form starts "YYYY-MM-DDTHH:MM:SS" for the years 0000 to
  // 9999; any other year is written with a sign and fits no path.
  const std::string stamp = format_timestamp(planned_at, TimestampForm::Automatic);
  if (stamp.starts_with('-') || stamp.starts_with('+')) return std::nullopt;
  const std::size_t t = stamp.find('T');
  std::string time;
  // With a four-digit year T is at index 10, so the loop covers indices 0 to 18 and stops after
  // the seconds. A fraction or zone behind them never reaches the path.
  for (std::size_t i = 0; i < stamp.size() && i < t + 9; ++i) {
    const char c = stamp[i];
    if (c == 'T') {
      time += '-';
    } else if (c != '-' && c != ':') {
      time += c;
    }
  }
  const std::string project_text = project.to_string();
  const std::string intent_text = intent.to_string();
  std::string path = "exports/project-";
  path += project_text.substr(0, 8);
  path += '-';
  path += time;
  path += '-';
  // The project gives its first eight characters and the intent its last eight. Neither stretch of
  // a UUID's text contains a hyphen, as the path shape demands.
  path += intent_text.substr(intent_text.size() - 8);
  path += ".json";
  // The assembled text passes through the same check as outside input, so a part of unexpected
  // form gives nullopt instead of a malformed path.
  auto made = try_new(std::move(path));
  if (!made) return std::nullopt;
  return std::move(*made);
}

// These words are hashed into the binding of a record plan and are the same ones the JSON
// description of the enum lists, so the two lists must change together.
std::string_view text(ProjectRecordKind kind) noexcept {
  switch (kind) {
    case ProjectRecordKind::Milestone:
      return "milestone";
    case ProjectRecordKind::Risk:
      return "risk";
    case ProjectRecordKind::Decision:
      return "decision";
    case ProjectRecordKind::Stakeholder:
      return "stakeholder";
    case ProjectRecordKind::Workstream:
      return "workstream";
    case ProjectRecordKind::Dependency:
      break;
  }
  return "dependency";
}

// Every alternative holds a Uuid, so one lambda serves them all. The explicit return type keeps it
// a reference into this entity, valid only while the entity lives.
const Uuid& ObservedEntity::id() const noexcept {
  return std::visit([](const Uuid& id) -> const Uuid& { return id; }, v);
}

// Comparing the indices first works because Projection and ObservedEntity list their alternatives
// in the same order. It matters because a project and its selection share one id and differ only
// in kind.
bool Projection::contains_observed_entity(ObservedEntity entity) const {
  if (entity.v.index() != v.index()) return false;
  const Uuid& id = entity.id();
  switch (v.index()) {
    case ObservedEntity::kProject:
      return std::get<ProjectCreatedProjection>(v).project.project_id == id;
    case ObservedEntity::kProjectSelection:
      return std::get<ProjectSelectionProjection>(v).project_id == id;
    case ObservedEntity::kProjectRecord:
      return std::get<ProjectRecordProjection>(v).record_id == id;
    default:
      break;
  }
  return std::get<ProjectExportProjection>(v).project_id == id;
}

KOVA_INTENT_ACCESSORS(Intent, record_access::on_record);

KOVA_PLAN_ACCESSORS(Plan, record_access::on_record);

// Overload resolution picks the binding function, so a new plan alternative without an overload
// fails to compile.
RequestBinding Plan::request_binding() const {
  return std::visit([](const auto& plan) { return binding(plan); }, v);
}

// The table is indexed by the position of the alternative, so its order must follow the Effect
// variant. A new alternative needs an entry here, or the lookup would read past the end.
Capability Effect::capability() const noexcept {
  static constexpr Capability kByIndex[] = {
      Capability::ProjectCreate,        Capability::ProjectSelect, Capability::ProjectRecordCreate,
      Capability::ProjectRecordResolve, Capability::ProjectRename, Capability::ProjectArchive,
      Capability::ProjectRestore,       Capability::ProjectExport,
  };
  return kByIndex[v.index()];
}

// Each effect type has its own matches overload, which returns false when the evidence is of
// another kind.
bool Effect::matches_evidence(const Evidence& evidence) const {
  return std::visit([&](const auto& effect) { return matches(effect, evidence); }, v);
}

KOVA_EVIDENCE_ACCESSORS(Evidence, record_access::on_record);

bool Evidence::matches_projection(const Projection& projection) const {
  return std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (kCarriesProject<E>) {
          const auto* p = std::get_if<ProjectCreatedProjection>(&projection.v);
          return p != nullptr && p->project == e.project && p->selection == e.selection;
        } else if constexpr (std::is_same_v<E, ProjectSelectedEvidence>) {
          const auto* p = std::get_if<ProjectSelectionProjection>(&projection.v);
          return p != nullptr && *p == e.selection;
        } else if constexpr (kCarriesRecord<E>) {
          const auto* p = std::get_if<ProjectRecordProjection>(&projection.v);
          return p != nullptr && *p == e.record;
        } else {
          // Export evidence has no nested projection to compare as a whole, so the fields are
          // checked one by one. The export time is taken from the observation time.
          const auto* p = std::get_if<ProjectExportProjection>(&projection.v);
          return p != nullptr && p->project_id == e.project_id && p->path == e.path.str() &&
                 p->byte_len == e.byte_len && p->digest == e.digest &&
                 p->exported_at == e.observed_at;
        }
      },
      v);
}

// Names what the evidence is about, using the same grouping as matches_projection. For evidence
// that matches a projection, contains_observed_entity on that projection therefore accepts the
// entity returned here.
ObservedEntity Evidence::observed_entity() const {
  using V = decltype(ObservedEntity::v);
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (kCarriesProject<E>) {
          // The alternatives share the type Uuid, so the index has to be given: the type alone
          // could not say which kind is meant.
          return ObservedEntity{
              V(std::in_place_index<ObservedEntity::kProject>, e.project.project_id)};
        } else if constexpr (std::is_same_v<E, ProjectSelectedEvidence>) {
          return ObservedEntity{
              V(std::in_place_index<ObservedEntity::kProjectSelection>, e.selection.project_id)};
        } else if constexpr (kCarriesRecord<E>) {
          return ObservedEntity{
              V(std::in_place_index<ObservedEntity::kProjectRecord>, e.record.record_id)};
        } else {
          return ObservedEntity{
              V(std::in_place_index<ObservedEntity::kProjectExport>, e.project_id)};
        }
      },
      v);
}

}  // namespace kova::contracts::projects
