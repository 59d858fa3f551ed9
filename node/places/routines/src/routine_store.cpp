#include "kova/place_routines/routine_store.h"

#include <mutex>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/text.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/system_runtime.h"
#include "kova/node_host/workspace.h"

namespace kova::place_routines {
namespace {

using node_host::DesktopFailure;
using node_host::DesktopFailureKind;
using node_host::SystemRuntime;
namespace c = kova::contracts;
namespace knowledge_memory = node_host::knowledge_memory;
namespace km = kova::contracts::knowledge_memory;
namespace uc = kova::base::unicode;

constexpr std::uint32_t kNoteTitleMaxChars = 300;
constexpr std::uint32_t kNoteBodyMaxChars = 65536;
constexpr std::uint64_t kMaxSafeInteger = 9'007'199'254'740'991ULL;

// One lock for listing, saving and removing routines, so that the count
// limit cannot race with a concurrent save.
std::mutex& routines_lock() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

bool note_title_rule(const std::string& title) {
  return c::validate_exact(title, kNoteTitleMaxChars).has_value() && uc::is_trimmed(title);
}

// A routine's note change that could not be run, as a job's error: busy
// and storage keep their kinds; anything else wrote nothing and is
// Refused. A change that ran but did not succeed (failed, or held for
// confirmation) is Refused as well.
JobError routine_failure(const DesktopFailure& failure) noexcept {
  switch (failure.kind) {
    case DesktopFailureKind::OperationInProgress:
      return JobError::Busy;
    case DesktopFailureKind::StorageUnavailable:
      return JobError::Storage;
    default:
      return JobError::Refused;
  }
}

}  // namespace

namespace routine_store {

std::expected<routines::SavedRoutine, JobError> routine_from_note(const km::NoteProjection& note) {
  const std::string& title = note.title.str();
  if (title.size() < kRoutinePrefix.size() || !title.starts_with(kRoutinePrefix)) {
    return std::unexpected(JobError::Refused);
  }
  std::string name = title.substr(kRoutinePrefix.size());
  auto definition = routines::definition_from_text(note.body.str());
  if (!definition || definition->version != 1) return std::unexpected(JobError::Storage);
  if (!routines::valid(name, definition->steps)) return std::unexpected(JobError::Refused);
  return routines::SavedRoutine{.id = note.note_id.to_string(),
                                .name = std::move(name),
                                .steps = std::move(definition->steps),
                                .created_at = note.created_at,
                                .revision = note.version};
}

std::expected<RoutineNote, JobError> routine_note_body(
    std::string_view name, std::span<const routines::RoutineStep> steps) {
  std::string title(kRoutinePrefix);
  title += name;
  if (!note_title_rule(title)) return std::unexpected(JobError::Refused);
  std::string body = routines::definition_json(
      {.version = 1, .steps = std::vector<routines::RoutineStep>(steps.begin(), steps.end())});
  if (!c::validate_exact(body, kNoteBodyMaxChars)) return std::unexpected(JobError::Refused);
  return RoutineNote{std::move(title), std::move(body)};
}

std::expected<c::Uuid, JobError> routine_id_from_text(std::string_view text) {
  const auto id = c::Uuid::parse_canonical(text);
  if (!id || id->is_nil() || id->to_string() != text) return std::unexpected(JobError::Refused);
  return *id;
}

std::expected<routines::SavedRoutine, JobError> store_routine(const store::SqliteStore& store,
                                                              const SaveRequest& request) {
  if (!routines::valid(request.name, request.steps)) return std::unexpected(JobError::Refused);
  auto made = routine_note_body(request.name, request.steps);
  if (!made) return std::unexpected(made.error());
  c::Uuid note_id;
  std::optional<std::uint64_t> edit_revision;
  if (!request.routine_id) {
    if (request.expected_revision) return std::unexpected(JobError::Refused);
    note_id = c::Uuid::new_v5(request.intent_id, "routine");
    auto existing = store.knowledge_note(note_id);
    if (!existing) return std::unexpected(JobError::Storage);
    if (!*existing) {
      // A repeated save of the same intent finds its note and is not counted.
      auto notes = store.knowledge_notes_with_title_prefix(kRoutinePrefix, kMaxRoutines + 1);
      if (!notes) return std::unexpected(JobError::Storage);
      if (notes->size() >= kMaxRoutines) return std::unexpected(JobError::Busy);
    }
  } else {
    auto id = routine_id_from_text(*request.routine_id);
    if (!id) return std::unexpected(id.error());
    note_id = *id;
    if (!request.expected_revision || *request.expected_revision == 0 ||
        *request.expected_revision > kMaxSafeInteger) {
      return std::unexpected(JobError::Refused);
    }
    auto existing = store.knowledge_note(note_id);
    if (!existing) return std::unexpected(JobError::Storage);
    if (!*existing) return std::unexpected(JobError::Refused);
    if (auto current = routine_from_note(**existing); !current) {
      return std::unexpected(current.error());
    }
    edit_revision = request.expected_revision;
  }
  const auto submitted_at = c::parse_canonical_submitted_at(request.submitted_at);
  if (!submitted_at) return std::unexpected(JobError::Refused);
  auto title = km::NoteTitle::try_new(std::move(made->title));
  auto body = km::MemoryText::try_new(std::move(made->body));
  if (!title || !body) return std::unexpected(JobError::Refused);
  const km::Intent intent =
      edit_revision ? km::Intent{km::UpdateNoteIntent{.intent_id = request.intent_id,
                                                      .note_id = note_id,
                                                      .expected_version = *edit_revision,
                                                      .title = std::move(*title),
                                                      .body = std::move(*body)}}
                    : km::Intent{km::CreateNoteIntent{.intent_id = request.intent_id,
                                                      .title = std::move(*title),
                                                      .body = std::move(*body)}};
  // The note is written at the submission time, so an imported routine
  // keeps its old creation time, and read back once the change succeeded.
  auto answered = node_host::workspace::read_context_source(
      store, node_host::workspace::source::NoteMutation{
                 .note_id = note_id, .intent = intent, .submitted_at = *submitted_at});
  const auto* changed = std::get_if<node_host::workspace::answer::Note>(&answered);
  if (changed == nullptr) return std::unexpected(JobError::Failed);
  if (!changed->mutation) return std::unexpected(routine_failure(changed->mutation.error()));
  if (!changed->mutation->note) return std::unexpected(JobError::Refused);
  return routine_from_note(*changed->mutation->note);
}

namespace api {

std::expected<RoutineListing, JobError> read_all_listing(const store::SqliteStore& store,
                                                         const std::filesystem::path& data_dir) {
  const std::unique_lock held(routines_lock());
  if (auto imported = import_legacy_routines(store, data_dir, SystemRuntime::system_now());
      !imported) {
    return std::unexpected(imported.error());
  }
  auto notes = store.knowledge_notes_with_title_prefix(kRoutinePrefix, kMaxRoutines + 1);
  if (!notes || notes->size() > kMaxRoutines) return std::unexpected(JobError::Storage);
  RoutineListing listing;
  for (const km::NoteProjection& note : *notes) {
    auto routine = routine_from_note(note);
    if (routine) {
      listing.routines.push_back(std::move(*routine));
    } else {
      ++listing.skipped;
    }
  }
  return listing;
}

std::expected<routines::SavedRoutine, JobError> save(const store::SqliteStore& store,
                                                     const std::filesystem::path& data_dir,
                                                     const SaveRequest& request) {
  const std::unique_lock held(routines_lock());
  if (auto imported = import_legacy_routines(store, data_dir, SystemRuntime::system_now());
      !imported) {
    return std::unexpected(imported.error());
  }
  return store_routine(store, request);
}

std::expected<void, JobError> remove(const store::SqliteStore& store,
                                     const RemoveRequest& request) {
  const std::unique_lock held(routines_lock());
  const auto id = routine_id_from_text(request.routine_id);
  if (!id) return std::unexpected(id.error());
  auto note = store.knowledge_note(*id);
  if (!note) return std::unexpected(JobError::Storage);
  if (!*note) return std::unexpected(JobError::Refused);
  const std::string& title = (*note)->title.str();
  std::string_view name;
  if (title.starts_with(kRoutinePrefix)) {
    name = std::string_view(title).substr(kRoutinePrefix.size());
  } else if (title.starts_with(kArchivedPrefix)) {
    name = std::string_view(title).substr(kArchivedPrefix.size());
  } else {
    return std::unexpected(JobError::Refused);
  }
  if (request.expected_revision == 0 || request.expected_revision > kMaxSafeInteger) {
    return std::unexpected(JobError::Refused);
  }
  std::string archived(kArchivedPrefix);
  archived += name;
  if (!note_title_rule(archived)) return std::unexpected(JobError::Refused);
  const auto submitted_at = c::parse_canonical_submitted_at(request.submitted_at);
  if (!submitted_at) return std::unexpected(JobError::Refused);
  auto new_title = km::NoteTitle::try_new(std::move(archived));
  if (!new_title) return std::unexpected(JobError::Refused);
  const km::Intent update{km::UpdateNoteIntent{.intent_id = request.intent_id,
                                               .note_id = *id,
                                               .expected_version = request.expected_revision,
                                               .title = std::move(*new_title),
                                               .body = (*note)->body}};
  const node_host::workspace::answer::Operation archived_note =
      node_host::workspace::operation_of(node_host::workspace::read_context_source(
          store, node_host::workspace::source::KnowledgeMutation{.intent = update,
                                                                 .planned_at = *submitted_at}));
  if (!archived_note.status) return std::unexpected(routine_failure(archived_note.status.error()));
  if (!node_host::workspace::succeeded(archived_note)) return std::unexpected(JobError::Refused);
  return {};
}

}  // namespace api

}  // namespace routine_store

}  // namespace kova::place_routines
