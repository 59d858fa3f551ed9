// The project jobs of "kova-scene-host": the list or a section read, an
// operation through the engine (origin "manual"), or a project's export;
// what each gives; and what its result becomes on the screen that asked.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/projects.h"
#include "kova/contracts/timestamp.h"
#include "kova/session/project_screens.h"
#include "kova/session/rows.h"
#include "kova/store/sqlite_store.h"
#include "kova/wire/view.h"

namespace kova::place_projects {

// A project job: read the list or a section, run an operation through the
// engine, or export a project.
struct ProjectJob {
  struct List {};
  struct Section {
    contracts::Uuid project_id;
    session::project_action::Section section = session::project_action::Section::Tasks;
  };
  struct Operation {
    contracts::projects::Intent intent;
    contracts::Timestamp submitted_at;  // whole milliseconds
  };
  // Exported at the time the job takes when it runs.
  struct Export {
    contracts::Uuid project_id;
    contracts::Uuid intent_id;
  };
  std::variant<List, Section, Operation, Export> v;
};

// Why a project operation has no status: kind 2, and the planner's or
// engine's failure code classified as every node dispatcher classifies it
// (0 refused as asked, 1 under way already, 2 storage, 4 anything else).
struct DispatchFailure {
  std::uint8_t kind = 2;
  std::uint8_t code = 0;
  friend bool operator==(const DispatchFailure&, const DispatchFailure&) = default;
};
using DispatchResult = std::expected<contracts::OperationStatusProjection, DispatchFailure>;

// What a project job gives: a read that failed; the list; a section's
// tasks or records; where an operation or export stands, or why it has no
// status; an export too large to write; an export not built because the
// project could not be read (nothing was dispatched).
struct ProjectResult {
  struct ReadFailed {};
  struct Tasks {
    std::vector<contracts::day::TaskProjection> tasks;
  };
  struct Records {
    std::vector<contracts::projects::ProjectRecordProjection> records;
  };
  // The project's past operations, latest first.
  struct Feed {
    std::vector<session::ProjectFeedEntry> entries;
  };
  struct Status {
    DispatchResult status;
  };
  struct TooLarge {};
  struct NotBuilt {};
  std::variant<ReadFailed, session::ProjectList, Tasks, Records, Status, TooLarge, Feed, NotBuilt>
      outcome;
};

// What a project job's result becomes: the list (with an outcome line to
// show with it), an operation's outcome, a section of the named project, a
// record operation's outcome (the project's records read again), an
// export's outcome.
struct ProjectReply {
  struct List {
    bool archive = false;
    std::optional<wire::Line> line;
  };
  struct Operation {};
  struct Section {
    contracts::Uuid project_id;
    std::string project_name;
  };
  struct RecordOperation {
    contracts::Uuid project_id;
    std::string project_name;
  };
  struct Export {};
  std::variant<List, Operation, Section, RecordOperation, Export> v;
};

// Runs one project job on the store: the reads under the store's lock, the
// operations through the engine over the host's effects.
[[nodiscard]] ProjectResult run_project_job(store::SqliteStore& store, const ProjectJob& job);

}  // namespace kova::place_projects
