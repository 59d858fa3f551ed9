// Routines as the node keeps them: each one a knowledge note titled
// "Рутина: " + name whose body is the routine's definition. Listing and
// removal run under one process-wide routines lock (taken before the store
// connection's); removing archives the note under "Архив рутины: " + name,
// which drops it out of every listing.
//
//   auto listing = routine_store::api::read_all_listing(store, data_dir);   // at most 32 routines
//   auto saved = routine_store::api::save(store, data_dir, request);        // the stored routine
//   auto removed = routine_store::api::remove(store, {id, submitted_at, intent_id, revision});
//
// Routines were once kept in "routines.json" in the data folder. Every
// listing and save first imports that file's routines (once: each one's
// note identifier derives from its old id, and a note that exists is left
// as it is); a file that breaks a rule is renamed ".corrupt-<n>" and
// nothing of it is imported.
//
// Saving and removing go through the node's knowledge dispatch
// (knowledge_dispatch.h).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/workflow.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/knowledge_dispatch.h"
#include "kova/place_routines/routine_jobs.h"
#include "kova/routines/routine.h"
#include "kova/store/sqlite_store.h"
#include "kova/types/origin.h"

namespace kova::brain_lane {
class BrainLaneState;
}

namespace kova::place_routines {

namespace routine_store {

inline constexpr std::string_view kRoutinePrefix = "Рутина: ";
inline constexpr std::string_view kArchivedPrefix = "Архив рутины: ";
inline constexpr std::size_t kMaxRoutines = 32;

struct RoutineNote {
  std::string title;
  std::string body;
  friend bool operator==(const RoutineNote&, const RoutineNote&) = default;
};

// The routine a note holds: Refused when the note is not a routine note or
// its content breaks the routine rules, Storage when its body does not
// parse or is not of version 1.
[[nodiscard]] std::expected<routines::SavedRoutine, JobError> routine_from_note(
    const contracts::knowledge_memory::NoteProjection& note);
// The note's title and body for a routine; Refused when either breaks its rule.
[[nodiscard]] std::expected<RoutineNote, JobError> routine_note_body(
    std::string_view name, std::span<const routines::RoutineStep> steps);
// The identifier of its canonical lower-case text (not nil); Refused otherwise.
[[nodiscard]] std::expected<contracts::Uuid, JobError> routine_id_from_text(std::string_view text);

struct RoutineListing {
  std::vector<routines::SavedRoutine> routines;
  std::size_t skipped = 0;  // routine notes that do not read back as routines
  friend bool operator==(const RoutineListing&, const RoutineListing&) = default;
};

// Stores the routine as its note through the engine and reads it back.
// A new routine's note is uuid5(intent id, "routine"), so a repeated save
// of one intent addresses the same note. The note is written at the
// request's submission time (now when that lies ahead), so a routine is
// dated by when its save was asked for. Refused when a rule fails (also
// for an operation that did not succeed), Busy when 32 routines exist
// already, Storage when the store cannot be read.
[[nodiscard]] std::expected<routines::SavedRoutine, JobError> store_routine(
    const store::SqliteStore& store, const SaveRequest& request);

inline constexpr std::string_view kLegacyFileName = "routines.json";
inline constexpr std::size_t kLegacyFileMaxBytes = 262144;

// Imports the routines of `data_dir`/routines.json that are not stored yet
// (each through store_routine, its createdAt cut to whole milliseconds as the
// submission time), or renames a broken file aside; succeeds when there is no
// file. Any createdAt after `now` breaks the file. The caller holds the
// routines lock (api:: does).
[[nodiscard]] std::expected<void, JobError> import_legacy_routines(
    const store::SqliteStore& store, const std::filesystem::path& data_dir,
    contracts::Timestamp now);

namespace api {

// The routines, newest update first, after the import of the old file in
// `data_dir`; Storage when more than 32 routine notes exist or the store
// fails, the import's failure when it fails.
[[nodiscard]] std::expected<RoutineListing, JobError> read_all_listing(
    const store::SqliteStore& store, const std::filesystem::path& data_dir);
// store_routine under the routines lock, after the import.
[[nodiscard]] std::expected<routines::SavedRoutine, JobError> save(
    const store::SqliteStore& store, const std::filesystem::path& data_dir,
    const SaveRequest& request);
// Archives the routine's note (its body unchanged) through the engine.
[[nodiscard]] std::expected<void, JobError> remove(const store::SqliteStore& store,
                                                   const RemoveRequest& request);

}  // namespace api

// The workflow steps of a routine run: one operation step per routine step
// (an application opened, a link opened, the volume set), each intent's id
// uuid5(`namespace_id`, the step's position as one byte); Refused at the
// first step that breaks its rule.
[[nodiscard]] std::expected<std::vector<contracts::workflow::WorkflowStepDefinition>, JobError>
workflow_steps(std::span<const routines::RoutineStep> steps, const contracts::Uuid& namespace_id);

// The workflow definition of a routine's run: its steps as workflow_steps
// makes them under `run_id`, the id uuid5(`routine_id`, "routine-definition")
// (one routine, one definition id, run after run), version 1; Refused for no
// steps, more than 16, or a step that breaks its rule.
[[nodiscard]] std::expected<contracts::workflow::WorkflowDefinition, JobError> routine_definition(
    std::span<const routines::RoutineStep> steps, const contracts::Uuid& routine_id,
    const contracts::Uuid& run_id);

// The one-line label of an operation step: "Создать задачу: ", "Передать
// ссылку браузеру: ", "Открыть приложение: " and "Сохранить заметку: " with
// what the intent names (a note's title, a blank line and its body),
// "Громкость: 40%"; any other intent is its JSON, indented by two spaces.
[[nodiscard]] std::string step_label(const contracts::Intent& intent);

// The runs `ids` name, in order, as the routines screen shows them: each
// recorded step with the definition's step at its position, as far as both
// go, and the confirmation a waiting run's operation waits for. Storage when
// a run cannot be read, Refused when one is gone.
[[nodiscard]] std::expected<std::vector<session::RoutineRun>, JobError> workflow_run_summaries(
    const store::SqliteStore& store, std::span<const contracts::Uuid> ids);

// The 32 most recent workflow runs as the routines screen shows them, with
// the confirmation a waiting run's operation waits for.
[[nodiscard]] std::expected<std::vector<session::RoutineRun>, JobError> recent_runs(
    const store::SqliteStore& store);

// Carries out one routine or workflow job on the calling thread at `now`,
// then, when it succeeded, reads the routines and the recent runs; a
// failed one is answered by its error alone. A task or summary run started
// is named in the answer, a saved routine is carried as stored, and so is
// whether `brain` holds an admitted local brain. A summary is written by
// `brain`; without it a summary start fails.
[[nodiscard]] routine_jobs::Done run_job(
    const store::SqliteStore& store, const std::filesystem::path& data_dir,
    const routine_jobs::Request& request, contracts::Timestamp now,
    const std::shared_ptr<const brain_lane::BrainLaneState>& brain = nullptr);

}  // namespace routine_store

}  // namespace kova::place_routines
