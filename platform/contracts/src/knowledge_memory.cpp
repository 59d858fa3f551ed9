/*
 * Turns knowledge and memory plans into effects and request digests, and decides whether evidence
 * answers an effect and a projection shows that evidence. effect_for_plan and request_binding both
 * start from a Plan; the Effect is then compared with Evidence, and the Evidence with a
 * Projection. Variants are read by index, and one number must mean one operation in Plan, Effect
 * and Evidence: 0 to 2 are note create, update and delete, 3 to 6 episode remember, update, delete
 * and import. The remaining code builds checked values, where a try_new returns a whole object or
 * an error.
 */
#include "kova/contracts/knowledge_memory.h"

#include <set>
#include <type_traits>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/contracts/validation.h"
#include "kova/json/api.h"
#include "record_access.h"

namespace kova::contracts::knowledge_memory {

std::string_view validation_code(const TextFailure& error) noexcept {
  // Static, so the table is built once; the codes are string literals, and a returned view of one
  // stays valid after the call.
  static constexpr TextCodes kCodes{"knowledge_memory.text.empty",
                                    "knowledge_memory.text.not_canonical",
                                    "knowledge_memory.text.too_long"};
  // The qualified name picks the shared function of the outer namespace, not one of the overloads
  // in this one.
  return contracts::validation_code(error.text, kCodes);
}

std::expected<NoteTitle, TextFailure> NoteTitle::try_new(std::string text) {
  // Count first, then blank, then white space at the ends; controls stay.
  auto checked = validate_trimmed(
      std::move(text),
      TrimmedRule{kNoteTitleMaxChars, ControlRule::Allowed, CheckOrder::CountFirst});
  // Wraps the shared text error in this module's own type, which is what the validation_code
  // overload above takes.
  if (!checked) return std::unexpected(TextFailure{checked.error()});
  return NoteTitle(std::move(*checked));
}

// Memory text goes through validate_exact with its own limit, not through the trimmed rule that
// titles use.
std::expected<MemoryText, TextFailure> MemoryText::try_new(std::string text) {
  auto checked = validate_exact(std::move(text), kMemoryTextMaxChars);
  if (!checked) return std::unexpected(TextFailure{checked.error()});
  return MemoryText(std::move(*checked));
}

KOVA_INTENT_ACCESSORS(Intent, record_access::on_record);

// ---------------------------------------------------------------- plans

Effect effect_for_plan(const Plan& plan) {
  // The operation's own fields are copied across, while intent_id and planned_at stay behind: they
  // identify the request, and request_binding covers them.
  switch (plan.v.index()) {
    case 0: {
      const auto& p = std::get<0>(plan.v);
      return {CreateNoteEffect{p.note_id, p.title, p.body}};
    }
    // expected_version travels with the effect so that matches_evidence can later hold the
    // evidence to it.
    case 1: {
      const auto& p = std::get<1>(plan.v);
      return {UpdateNoteEffect{p.note_id, p.expected_version, p.title, p.body}};
    }
    case 2: {
      const auto& p = std::get<2>(plan.v);
      return {DeleteNoteEffect{p.note_id, p.expected_version}};
    }
    case 3: {
      const auto& p = std::get<3>(plan.v);
      return {RememberEpisodeEffect{p.episode_id, p.content, p.occurred_at, p.project_id}};
    }
    // Episodes have no version number; an optional operation id takes the place that
    // expected_version has for notes.
    case 4: {
      const auto& p = std::get<4>(plan.v);
      return {UpdateEpisodeEffect{p.episode_id, p.expected_operation_id, p.content}};
    }
    case 5: {
      const auto& p = std::get<5>(plan.v);
      return {DeleteEpisodeEffect{p.episode_id}};
    }
    // Stands for index 6. An added alternative would also land here and make std::get throw
    // std::bad_variant_access, so it needs a case of its own.
    default: {
      const auto& p = std::get<6>(plan.v);
      return {ImportEpisodeEffect{p.episode_id, p.expected_operation_id, p.episode}};
    }
  }
}

namespace {

// One place fixes the time form for the digests below; another form would change each binding that
// holds a time.
void add_nanos(FieldDigest& digest, Timestamp instant) {
  digest.add_time(instant, TimestampForm::Nanos);
}

}  // namespace

// Feeds the plan's fields to a digest in a fixed order under a label of its own. Label, order and
// field forms all shape the result, so changing one of them gives a different binding for the same
// plan, and stored bindings would no longer compare equal.
RequestBinding Plan::request_binding() const {
  switch (v.index()) {
    case 0: {
      const auto& p = std::get<0>(v);
      // The label differs per operation, so plans of two kinds with the same field values still
      // start from different input.
      FieldDigest d("kova.knowledge.note.create.request-binding.v1", FieldBound::KnowledgeMemory);
      d.add_uuid(p.intent_id);
      d.add_uuid(p.note_id);
      d.add_text(p.title.str());
      d.add_text(p.body.str());
      add_nanos(d, p.planned_at);
      // finish is called on a moved digest, so d is spent and must not be used after this.
      return std::move(d).finish();
    }
    case 1: {
      const auto& p = std::get<1>(v);
      FieldDigest d("kova.knowledge.note.update.request-binding.v1", FieldBound::KnowledgeMemory);
      d.add_uuid(p.intent_id);
      d.add_uuid(p.note_id);
      // The version goes in between the ids and the texts; a plan that expects version 4 and one
      // that expects 5 feed different input.
      d.add_unsigned(p.expected_version);
      d.add_text(p.title.str());
      d.add_text(p.body.str());
      add_nanos(d, p.planned_at);
      return std::move(d).finish();
    }
    case 2: {
      const auto& p = std::get<2>(v);
      FieldDigest d("kova.knowledge.note.delete.request-binding.v1", FieldBound::KnowledgeMemory);
      d.add_uuid(p.intent_id);
      d.add_uuid(p.note_id);
      d.add_unsigned(p.expected_version);
      add_nanos(d, p.planned_at);
      return std::move(d).finish();
    }
    case 3: {
      const auto& p = std::get<3>(v);
      FieldDigest d("kova.memory.episode.remember.request-binding.v1", FieldBound::KnowledgeMemory);
      d.add_uuid(p.intent_id);
      d.add_uuid(p.episode_id);
      d.add_text(p.content.str());
      // Both times have the same type, so swapping these two lines would compile and quietly
      // change the binding.
      add_nanos(d, p.occurred_at);
      add_nanos(d, p.planned_at);
      return std::move(d).finish();
    }
    case 4: {
      const auto& p = std::get<4>(v);
      FieldDigest d("kova.memory.episode.update.request-binding.v1", FieldBound::KnowledgeMemory);
      d.add_uuid(p.intent_id);
      d.add_uuid(p.episode_id);
      d.add_text(p.content.str());
      // The time comes before the optional id here, so the id, when present, is the fifth and last
      // field.
      add_nanos(d, p.planned_at);
      // Left out, not emptied, when the plan names no expected operation.
      if (p.expected_operation_id) d.add_uuid(*p.expected_operation_id);
      return std::move(d).finish();
    }
    case 5: {
      const auto& p = std::get<5>(v);
      FieldDigest d("kova.memory.episode.delete.request-binding.v1", FieldBound::KnowledgeMemory);
      d.add_uuid(p.intent_id);
      d.add_uuid(p.episode_id);
      add_nanos(d, p.planned_at);
      return std::move(d).finish();
    }
    default: {
      const auto& p = std::get<6>(v);
      FieldDigest d("kova.memory.episode.import.request-binding.v1", FieldBound::KnowledgeMemory);
      d.add_uuid(p.intent_id);
      d.add_uuid(p.episode_id);
      // Unlike the update case, a field is added either way, so the episode is the fourth field
      // whether or not an operation id is given.
      if (p.expected_operation_id) {
        d.add_uuid(*p.expected_operation_id);
      } else {
        d.add_text("");
      }
      // The episode's own writer is closed over validated members: it has
      // no failure path, so the binding never stops on stored data.
      d.add_text(p.episode ? json::to_json(*p.episode) : std::string("null"));
      add_nanos(d, p.planned_at);
      return std::move(d).finish();
    }
  }
}

// ---------------------------------------------------------------- matching

namespace {

// Shared by note update and note delete, whose evidence has the same type. Checks the note's
// identity and that its version moved on by exactly one step.
bool note_change_matches(const Uuid& note_id, std::uint64_t expected_version,
                         const NoteUpdatedEvidence& e) {
  if (e.note.note_id != note_id) return false;
  // The evidence must start from the version the effect was planned against; a change made from
  // another version does not count.
  if (e.previous_version != expected_version) return false;
  // The successor must stay a safe integer: 2^53-1 has none.
  if (e.previous_version > kMaxSafeInteger - 1) return false;
  // With an expected version of 4 the note must now be at 5. The bound above also keeps the
  // addition from wrapping round.
  return e.note.version == e.previous_version + 1;
}

}  // namespace

bool Effect::matches_evidence(const Evidence& evidence) const noexcept {
  // Effect and evidence variants share their index: the capability row.
  if (v.index() != evidence.v.index()) return false;
  // The indexes are equal from here on, so each pair of std::get calls below succeeds, which
  // matters in a noexcept function.
  switch (v.index()) {
    // A new note starts at version 1, and its creation, last update and observation are one
    // instant.
    case 0: {
      const auto& f = std::get<0>(v);
      const auto& e = std::get<0>(evidence.v);
      const auto& n = e.note;
      return n.note_id == f.note_id && n.version == 1 && n.title == f.title && n.body == f.body &&
             n.created_at == e.observed_at && n.updated_at == n.created_at;
    }
    // An update must leave the note present: evidence whose note has a removal time is refused
    // even when title and body agree.
    case 1: {
      const auto& f = std::get<1>(v);
      const auto& e = std::get<1>(evidence.v);
      const auto& n = e.note;
      return note_change_matches(f.note_id, f.expected_version, e) && n.title == f.title &&
             n.body == f.body && n.updated_at == e.observed_at && n.updated_at >= n.created_at &&
             !n.removed_at;
    }
    // The effect has no title or body to compare. An empty removed_at never equals a time, so a
    // note that is still present fails here.
    case 2: {
      const auto& f = std::get<2>(v);
      const auto& e = std::get<2>(evidence.v);
      const auto& n = e.note;
      return note_change_matches(f.note_id, f.expected_version, e) &&
             n.removed_at == e.observed_at && n.updated_at == e.observed_at;
    }
    // Two absent project ids compare equal; an id on one side only does not match.
    case 3: {
      const auto& f = std::get<3>(v);
      const auto& e = std::get<3>(evidence.v);
      const auto& s = e.episode;
      return s.episode_id == f.episode_id && s.content == f.content &&
             s.occurred_at == f.occurred_at && s.project_id == f.project_id &&
             s.remembered_at == e.observed_at;
    }
    // The effect names no times, so the episode's id and text are what is compared.
    case 4: {
      const auto& f = std::get<4>(v);
      const auto& e = std::get<4>(evidence.v);
      return e.episode.episode_id == f.episode_id && e.episode.content == f.content;
    }
    case 5:
      return std::get<5>(evidence.v).episode_id == std::get<5>(v).episode_id;
    // The id is compared apart from the episode because the episode may be absent; absent on both
    // sides is a match.
    default: {
      const auto& f = std::get<6>(v);
      const auto& e = std::get<6>(evidence.v);
      return e.episode_id == f.episode_id && e.episode == f.episode;
    }
  }
}

bool Evidence::matches_projection(const Projection& projection) const noexcept {
  // std::get_if gives null for an alternative that is not held, so at most one of these pointers
  // is set. Each case tests its pointer before reading through it.
  const auto* note = std::get_if<0>(&projection.v);
  const auto* episode = std::get_if<1>(&projection.v);
  const auto* deleted = std::get_if<2>(&projection.v);
  switch (v.index()) {
    case 0:
      return note && *note == std::get<0>(v).note;
    case 1:
      return note && *note == std::get<1>(v).note;
    // A deleted note is still shown as a whole note, while a deleted episode has a projection of
    // its own that holds just the id.
    case 2:
      return note && *note == std::get<2>(v).note;
    case 3:
      return episode && *episode == std::get<3>(v).episode;
    case 4:
      return episode && *episode == std::get<4>(v).episode;
    case 5:
      return deleted && deleted->episode_id == std::get<5>(v).episode_id;
    default: {
      const auto& e = std::get<6>(v);
      // An import with an episode must show that episode, under the id the evidence itself names;
      // an import without one must show the deletion.
      if (e.episode) {
        return episode && *episode == *e.episode && e.episode->episode_id == e.episode_id;
      }
      return deleted && deleted->episode_id == e.episode_id;
    }
  }
}

ObservedEntity Evidence::observed_entity() const {
  switch (v.index()) {
    case 0:
      return ObservedEntity::note(std::get<0>(v).note.note_id);
    case 1:
      return ObservedEntity::note(std::get<1>(v).note.note_id);
    case 2:
      return ObservedEntity::note(std::get<2>(v).note.note_id);
    case 3:
      return ObservedEntity::episode(std::get<3>(v).episode.episode_id);
    case 4:
      return ObservedEntity::episode(std::get<4>(v).episode.episode_id);
    case 5:
      return ObservedEntity::episode(std::get<5>(v).episode_id);
    // Uses the evidence's own id, since the imported episode may be absent.
    default:
      return ObservedEntity::episode(std::get<6>(v).episode_id);
  }
}

bool Projection::contains_observed_entity(ObservedEntity entity) const noexcept {
  if (const auto* note = std::get_if<0>(&v)) {
    return entity.v.index() == 0 && std::get<0>(entity.v) == note->note_id;
  }
  // Notes are settled above, so the entity has to be an episode, index 1. A deleted episode still
  // counts as containing its entity.
  if (entity.v.index() != 1) return false;
  const Uuid& id = std::get<1>(entity.v);
  if (const auto* episode = std::get_if<1>(&v)) return id == episode->episode_id;
  return id == std::get<2>(v).episode_id;
}

// ---------------------------------------------------------------- memory views

namespace {

// The prefixes include the colon, while MemoryEntityId::parse compares the bare words; a change to
// one has to be made in both.
constexpr std::string_view kNotePrefix = "note:";
constexpr std::string_view kEpisodePrefix = "episode:";

// Parses the text and writes it out again, and accepts it only if nothing changed. A valid time
// with an offset of +02:00 fails, because it is written back in UTC.
bool is_millis_text(std::string_view text) {
  const auto parsed = parse_rfc3339_timestamp(text);
  return parsed && format_timestamp(parsed->utc, TimestampForm::Millis) == text;
}

}  // namespace

std::optional<MemoryEntityId> MemoryEntityId::parse(std::string_view text) {
  // Splits at the first colon, so any later colon falls in the id part. With nothing after the
  // colon, substr still gives a valid empty view.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto prefix = text.substr(0, colon);
  if (prefix != "note" && prefix != "episode") return std::nullopt;
  // The parsed id is only a check; the object keeps the whole text, prefix included.
  if (!Uuid::parse_canonical(text.substr(colon + 1))) return std::nullopt;
  return MemoryEntityId(std::string(text));
}

MemoryEntityId MemoryEntityId::note(const Uuid& id) {
  std::string text(kNotePrefix);
  id.append_to(text);
  return MemoryEntityId(std::move(text));
}

MemoryEntityId MemoryEntityId::episode(const Uuid& id) {
  std::string text(kEpisodePrefix);
  id.append_to(text);
  return MemoryEntityId(std::move(text));
}

std::string_view validation_code(MemoryGraphError error) noexcept {
  // With no default label, a compiler can warn when a new error has no case. The last one breaks
  // out to the final return, so the function has a result on each path.
  switch (error) {
    case MemoryGraphError::TooManyEntities:
      return "knowledge_memory.graph.too_many_entities";
    case MemoryGraphError::TooManyLinks:
      return "knowledge_memory.graph.too_many_links";
    case MemoryGraphError::DuplicateEntity:
      return "knowledge_memory.graph.duplicate_entity";
    case MemoryGraphError::DanglingLink:
      return "knowledge_memory.graph.dangling_link";
    case MemoryGraphError::NonCanonicalTime:
      break;
  }
  return "knowledge_memory.graph.non_canonical_time";
}

// The order of the checks decides which error is reported: sizes, repeated ids, entity times, then
// links. No snapshot is built until all have passed.
std::expected<MemoryGraphSnapshot, MemoryGraphError> MemoryGraphSnapshot::try_new(
    std::uint64_t count, std::vector<MemoryGraphEntity> entities,
    std::vector<MemoryGraphLink> links, bool entities_truncated, bool links_truncated) {
  if (entities.size() > kMaxGraphEntities)
    return std::unexpected(MemoryGraphError::TooManyEntities);
  if (links.size() > kMaxGraphLinks) return std::unexpected(MemoryGraphError::TooManyLinks);
  // Holds views into the ids of entities, so that vector must stay unchanged until the links have
  // been checked.
  std::set<std::string_view> ids;
  for (const auto& entity : entities) {
    if (!ids.insert(entity.id.str()).second) {
      return std::unexpected(MemoryGraphError::DuplicateEntity);
    }
  }
  // A second loop, so that a repeated id anywhere is reported ahead of a bad time, even if the bad
  // time comes earlier in the list.
  for (const auto& entity : entities) {
    if (!is_millis_text(entity.changed_at)) {
      return std::unexpected(MemoryGraphError::NonCanonicalTime);
    }
    if (entity.last_used_at && !is_millis_text(*entity.last_used_at)) {
      return std::unexpected(MemoryGraphError::NonCanonicalTime);
    }
  }
  // The loop below would report the same error at its first link, since no id could be found.
  if (!links.empty() && entities.empty()) return std::unexpected(MemoryGraphError::DanglingLink);
  for (const auto& link : links) {
    // Both ends must be among the given entities. A link from an entity to itself passes.
    if (!ids.contains(link.from.str()) || !ids.contains(link.to.str())) {
      return std::unexpected(MemoryGraphError::DanglingLink);
    }
    if (!is_millis_text(link.last_used_at)) {
      return std::unexpected(MemoryGraphError::NonCanonicalTime);
    }
  }
  MemoryGraphSnapshot snapshot;
  // The count and the two flags are stored as passed; they are not compared with the list sizes.
  snapshot.count_ = count;
  snapshot.entities_ = std::move(entities);
  snapshot.links_ = std::move(links);
  snapshot.entities_truncated_ = entities_truncated;
  snapshot.links_truncated_ = links_truncated;
  return snapshot;
}

std::string_view validation_code(KnowledgeMemoryPageError error) noexcept {
  switch (error) {
    case KnowledgeMemoryPageError::TooManyNotes:
      return "knowledge_memory.page.too_many_notes";
    case KnowledgeMemoryPageError::TooManyEpisodes:
      return "knowledge_memory.page.too_many_episodes";
    case KnowledgeMemoryPageError::DuplicateNote:
      return "knowledge_memory.page.duplicate_note";
    case KnowledgeMemoryPageError::DuplicateEpisode:
      break;
  }
  return "knowledge_memory.page.duplicate_episode";
}

std::expected<KnowledgeMemoryProjection, KnowledgeMemoryPageError>
KnowledgeMemoryProjection::try_new(std::uint64_t count, std::vector<NoteProjection> notes,
                                   std::vector<EpisodeProjection> episodes, bool more_notes,
                                   bool more_episodes) {
  // A list of exactly the maximum size is accepted.
  if (notes.size() > kMaxPageNotes) return std::unexpected(KnowledgeMemoryPageError::TooManyNotes);
  if (episodes.size() > kMaxPageEpisodes) {
    return std::unexpected(KnowledgeMemoryPageError::TooManyEpisodes);
  }
  std::set<Uuid> seen;
  for (const auto& note : notes) {
    if (!seen.insert(note.note_id).second) {
      return std::unexpected(KnowledgeMemoryPageError::DuplicateNote);
    }
  }
  // Notes and episodes may share an id. Without this a note's id would make an episode with the
  // same id look repeated.
  seen.clear();
  for (const auto& episode : episodes) {
    if (!seen.insert(episode.episode_id).second) {
      return std::unexpected(KnowledgeMemoryPageError::DuplicateEpisode);
    }
  }
  KnowledgeMemoryProjection page;
  page.count_ = count;
  page.notes_ = std::move(notes);
  page.episodes_ = std::move(episodes);
  page.more_notes_ = more_notes;
  page.more_episodes_ = more_episodes;
  return page;
}

}  // namespace kova::contracts::knowledge_memory
