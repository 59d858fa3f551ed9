// The desk screens' requests to the local-domains reader and what the
// reader finds for each (desk_reads.cpp serves them there).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/engine/ports.h"
#include "kova/history/page.h"
#include "kova/local_domains/memory.h"
#include "kova/mail/composer.h"
#include "kova/mail_storage/drafts.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/place.h"
#include "kova/note_storage/reads.h"
#include "kova/sql/error.h"
#include "kova/sql/vocabulary.h"

namespace kova::place_desk {

namespace desk_requests {
// Read the tasks.
struct ReadTasks {};
// Read the calendar's events of one day, [from, to).
struct ReadReviewDay {
  contracts::Timestamp from;
  contracts::Timestamp to;
};
// The user's confirm or cancel of an operation run through the host's
// effects.
struct HostDecision {
  contracts::ConfirmationIntent decision;
};
// Compose a mail draft (the local domains' Communications::compose): the
// first step without a decision, the second with the user's decision on
// the recipient's creation.
struct ComposeDraft {
  mail::composer::Draft draft;
  std::optional<contracts::ConfirmationIntent> decision;
};
// The visible mail drafts.
struct ListDrafts {};
// The visible person records.
struct ListPeople {};
// The user's decision on a person or draft operation, through an engine
// over the communications facade's store.
struct CommunicationDecision {
  contracts::ConfirmationIntent decision;
};
// Run a person or draft intent, with the origin "manual".
struct WriteCommunication {
  contracts::communications_meetings::Intent intent;
};
// Recall memory episodes for the query (all of the newest for a blank one).
struct RecallMemory {
  std::string query;
};
// Run an episode intent, with the origin "manual".
struct WriteMemory {
  contracts::knowledge_memory::Intent intent;
};
// The user's decision on an episode operation.
struct MemoryDecision {
  contracts::ConfirmationIntent decision;
};
// A page of notes after the cursor (the first page without one).
struct ReadNotes {
  std::optional<note_storage::NoteCursor> cursor;
};
// Run a note intent, with the origin "manual".
struct WriteNote {
  contracts::knowledge_memory::Intent intent;
};
// One page of the operation history: 20 entries below the journal row
// `before`, or from the newest without it.
struct HistoryPage {
  std::optional<std::int64_t> before;
};
// Where an operation stands, for its status screen ("Проверить").
struct OperationStatusScreen {
  contracts::OperationId operation;
};
}  // namespace desk_requests

struct DeskRequest
    : std::variant<desk_requests::ReadTasks, desk_requests::HostDecision,
                   desk_requests::ComposeDraft, desk_requests::ListDrafts,
                   desk_requests::ListPeople, desk_requests::CommunicationDecision,
                   desk_requests::WriteCommunication, desk_requests::RecallMemory,
                   desk_requests::WriteMemory, desk_requests::MemoryDecision,
                   desk_requests::ReadNotes, desk_requests::WriteNote, desk_requests::HistoryPage,
                   desk_requests::OperationStatusScreen, desk_requests::ReadReviewDay> {
  using variant::variant;
};

namespace desk_reads {
struct Tasks {
  node_host::TaskRead tasks;
};
// Whether the day's calendar could be read, and how many events it holds.
struct ReviewDay {
  bool known = false;
  std::uint64_t events = 0;
};
// What the decision did, and where the operation stands after it.
struct HostDecision {
  node_host::OperationDecided decided;
};
// A composition step: the draft as it stands (its recipient possibly
// resolved) and the engine's answer to the last call.
struct Composed {
  mail::composer::Draft draft;
  engine::EngineResult<engine::OperationOutcome> result;
};
// The engine's answer to a write or a decision of the local domains.
struct EngineOutcome {
  engine::EngineResult<engine::OperationOutcome> result;
};
struct Drafts {
  std::expected<std::vector<mail_storage::CommunicationDraftSummary>, sql::StoreError> drafts;
};
struct People {
  std::expected<std::vector<contracts::communications_meetings::PersonRecordProjection>,
                sql::StoreError>
      people;
};
struct Recalled {
  std::expected<std::vector<local_domains::RecalledEpisode>, sql::StoreFailure> episodes;
  // A search (a query that is not blank): the newest notes whose title or
  // text holds one of its search terms (as the memories are found), or the
  // whole query when it has none, case folded.
  bool searched = false;
  std::vector<contracts::knowledge_memory::NoteProjection> notes{};
};
// A page of notes and, for each note, its sync heads (`heads[i]` for the
// page's note i; empty on a failed read).
struct Notes {
  std::expected<note_storage::NotePage, sql::StoreFailure> page;
  std::vector<std::vector<contracts::Uuid>> heads{};
};
struct History {
  std::expected<history::OperationHistoryPage, sql::StoreFailure> page;
};
// Where the operation stands for its status screen.
struct StatusScreen {
  node_host::StatusScreenRead status;
};
}  // namespace desk_reads

struct DeskRead {
  std::variant<desk_reads::Tasks, desk_reads::HostDecision, desk_reads::Composed,
               desk_reads::EngineOutcome, desk_reads::Drafts, desk_reads::People,
               desk_reads::Recalled, desk_reads::Notes, desk_reads::History,
               desk_reads::StatusScreen, desk_reads::ReviewDay>
      v;
};

// Serves `request` on the local-domains reader.
[[nodiscard]] DeskRead serve(const DeskRequest& request, node_host::ReaderWork& work);

}  // namespace kova::place_desk
