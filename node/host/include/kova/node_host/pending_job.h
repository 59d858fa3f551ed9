// What the node keeps with a pending job: the continuation that turns the
// job's result into the reply of the screen that asked for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/ids.h"
#include "kova/node_host/job_key.h"
#include "kova/node_host/place.h"
#include "kova/node_host/routine_jobs.h"
#include "kova/notes/presentation.h"
#include "kova/session/session_action.h"
#include "kova/session/task_forms.h"
#include "kova/wire/view.h"

namespace kova::node_host {

// What the node keeps with a pending job to turn its result into the reply
// of the screen that asked for it.
namespace continuations {
// The day screen, read again, with a line, and the receipt of the operation
// that asked for the read with the action its undo offers. Each read carries
// its own, so two operations ending before either read each keep theirs.
struct DayRefresh {
  kova::wire::Line line;
  std::optional<kova::wire::Receipt> receipt;
  std::optional<session::SessionAction> undo;
  friend bool operator==(const DayRefresh&, const DayRefresh&) = default;
};
// A screen of the desk and communication screens that a local reply
// becomes: the operation history, one operation's status or its cancel,
// the mail draft's save and the saved drafts, a day review, the memories
// and their writes, the people and a person's creation, the notes.
struct Desk {
  enum class Screen : std::uint8_t {
    History,
    Status,
    Cancel,
    Compose,
    Drafts,
    Review,
    Memory,         // the saved memories
    MemorySaved,    // a memory remembered or updated
    MemoryDeleted,  // a memory's deletion asked for, or confirmed
    MemoryKept,     // a memory's deletion cancelled
    People,
    PersonSaved,  // a person's creation asked for, or decided
    Notes,
    NoteSaved,    // a note written from its editor
    NoteDeleted,  // a note deleted from its screen
  };
  Screen screen = Screen::History;
  bool evening = false;  // a review: the evening's, else the morning's
  // The notes: the line (and the receipt of what was just saved, with the
  // action that undoes it) shown in place of the list's own.
  std::optional<kova::wire::Line> line{};
  std::optional<kova::wire::Receipt> receipt{};
  std::optional<session::SessionAction> undo{};
  // A note saved: the editor's draft, shown again when the save failed. A
  // note deleted: its title.
  std::optional<notes::presentation::draft::Draft> note{};
  std::string title{};
  friend bool operator==(const Desk&, const Desk&) = default;
};
// The routines screen that a routine job's result becomes.
struct Routines {
  routine_jobs::PendingRoutineJob pending;
  friend bool operator==(const Routines&, const Routines&) = default;
};
// What a code job's answer is for: reads fail "failed", anything that may
// have changed something fails "unknown" and is never repeated.
struct Code {
  struct Tasks {
    friend bool operator==(const Tasks&, const Tasks&) = default;
  };
  struct Continued {
    friend bool operator==(const Continued&, const Continued&) = default;
  };
  struct TaskChanged {
    friend bool operator==(const TaskChanged&, const TaskChanged&) = default;
  };
  struct Worktrees {
    std::string repository;
    friend bool operator==(const Worktrees&, const Worktrees&) = default;
  };
  struct Changes {
    std::string repository;
    std::string name;
    friend bool operator==(const Changes&, const Changes&) = default;
  };
  struct TerminalOpened {
    std::string root;
    friend bool operator==(const TerminalOpened&, const TerminalOpened&) = default;
  };
  struct TerminalClosed {
    friend bool operator==(const TerminalClosed&, const TerminalClosed&) = default;
  };
  struct Decided {
    friend bool operator==(const Decided&, const Decided&) = default;
  };
  struct TerminalWritten {
    friend bool operator==(const TerminalWritten&, const TerminalWritten&) = default;
  };
  struct TerminalOutput {
    friend bool operator==(const TerminalOutput&, const TerminalOutput&) = default;
  };
  using Variant = std::variant<Tasks, Continued, TaskChanged, Worktrees, Changes, TerminalOpened,
                               TerminalClosed, Decided, TerminalWritten, TerminalOutput>;
  Variant v;
  friend bool operator==(const Code&, const Code&) = default;
};
// A place's request to the local-domains reader: its reply goes to `finish`.
struct Place {
  std::shared_ptr<const LocalFinish> finish;
  friend bool operator==(const Place&, const Place&) = default;
};
}  // namespace continuations
KOVA_COMPILED_VARIANT(PendingReply, std::monostate, continuations::DayRefresh, continuations::Desk,
                      continuations::Routines, continuations::Code, continuations::Place);

// A job in the node's pending table.
struct PendingJob {
  contracts::Uuid job;
  JobKind kind = JobKind::ModelCheck;
  bool stop_requested = false;  // "stop" asked a job that keeps running to end early
  PendingReply reply;           // none for jobs whose kind alone decides the reply
  friend bool operator==(const PendingJob&, const PendingJob&) = default;
};

// An entry of the node's pending table: the job with the key its result
// comes back under.
struct PendingEntry {
  JobKey key;
  PendingJob job;
};

}  // namespace kova::node_host
