// The requests the node hands to its local-domains reader (the day, the
// tasks, the desk and communication screens, the VPN, the machine) and the
// reader's replies.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/engine/ports.h"
#include "kova/history/page.h"
#include "kova/local_domains/memory.h"
#include "kova/mail/composer.h"
#include "kova/mail_storage/drafts.h"
#include "kova/node_host/calendar_provider.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/job_key.h"
#include "kova/node_host/vpn_facts.h"
#include "kova/note_storage/reads.h"
#include "kova/os/native/machine_state.h"
#include "kova/session/task_forms.h"
#include "kova/sql/error.h"
#include "kova/tasks/presentation.h"

namespace kova::node_host {

namespace local_jobs {
// Read the day (tasks and events) for the day screen.
struct ReadDay {
  friend bool operator==(const ReadDay&, const ReadDay&) = default;
};
// Look at the calendar operation that a stop interrupted.
struct CheckCalendarOperation {
  friend bool operator==(const CheckCalendarOperation&, const CheckCalendarOperation&) = default;
};
// Read the calendar.
struct ReadCalendar {
  friend bool operator==(const ReadCalendar&, const ReadCalendar&) = default;
};
// Close the mail draft the composer holds.
struct CloseMailDraft {
  friend bool operator==(const CloseMailDraft&, const CloseMailDraft&) = default;
};
// A note, memory or knowledge request, carried as its words.
struct DomainRequest {
  std::string words;
  friend bool operator==(const DomainRequest&, const DomainRequest&) = default;
};
// Read the tasks.
struct ReadTasks {
  friend bool operator==(const ReadTasks&, const ReadTasks&) = default;
};
// Where an operation stands.
struct OperationStatus {
  contracts::OperationId operation;
  friend bool operator==(const OperationStatus&, const OperationStatus&) = default;
};
// The user's confirm or cancel of an operation run through the host's
// effects.
struct HostDecision {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const HostDecision&, const HostDecision&) = default;
};
// Run one day-task operation (a state change, a deletion, an edit) through
// the operation engine over the host's effects, with the origin "manual".
struct TaskOperation {
  tasks::presentation::TaskRequest request;
  friend bool operator==(const TaskOperation&, const TaskOperation&) = default;
};
// The VPN's status, for the VPN screen.
struct VpnStatus {
  friend bool operator==(const VpnStatus&, const VpnStatus&) = default;
};
// Turn the VPN on or off.
struct VpnSetEnabled {
  bool on = false;
  friend bool operator==(const VpnSetEnabled&, const VpnSetEnabled&) = default;
};
// A request of the calendar screens to the calendar provider
// (calendar_provider.h).
struct CalendarProvider {
  CalendarProviderRequest request;
  friend bool operator==(const CalendarProvider&, const CalendarProvider&) = default;
};
// The calendar events of a month, read from the day before its first day
// to the end of the day after its last, and the tasks.
struct MonthOverview {
  contracts::CivilDate first;
  contracts::CivilDate last;
  friend bool operator==(const MonthOverview&, const MonthOverview&) = default;
};
// The calendar events from 24 hours before now to 48 hours after, and the
// tasks.
struct ThreeDayOverview {
  friend bool operator==(const ThreeDayOverview&, const ThreeDayOverview&) = default;
};
// Compose a mail draft (the local domains' Communications::compose): the
// first step without a decision, the second with the user's decision on
// the recipient's creation.
struct ComposeDraft {
  mail::compose::Draft draft;
  std::optional<contracts::ConfirmationIntent> decision;
  friend bool operator==(const ComposeDraft&, const ComposeDraft&) = default;
};
// The visible mail drafts.
struct ListDrafts {
  friend bool operator==(const ListDrafts&, const ListDrafts&) = default;
};
// The visible person records.
struct ListPeople {
  friend bool operator==(const ListPeople&, const ListPeople&) = default;
};
// The user's decision on a person or draft operation, through an engine
// over the communications facade's store.
struct CommunicationDecision {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const CommunicationDecision&, const CommunicationDecision&) = default;
};
// Run a person or draft intent, with the origin "manual".
struct WriteCommunication {
  contracts::communications_meetings::Intent intent;
  friend bool operator==(const WriteCommunication&, const WriteCommunication&) = default;
};
// Recall memory episodes for the query (all of the newest for a blank one).
struct RecallMemory {
  std::string query;
  friend bool operator==(const RecallMemory&, const RecallMemory&) = default;
};
// Run an episode intent, with the origin "manual".
struct WriteMemory {
  contracts::knowledge_memory::Intent intent;
  friend bool operator==(const WriteMemory&, const WriteMemory&) = default;
};
// The user's decision on an episode operation.
struct MemoryDecision {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const MemoryDecision&, const MemoryDecision&) = default;
};
// A page of notes after the cursor (the first page without one).
struct ReadNotes {
  std::optional<note_storage::NoteCursor> cursor;
  friend bool operator==(const ReadNotes&, const ReadNotes&) = default;
};
// Run a note intent, with the origin "manual".
struct WriteNote {
  contracts::knowledge_memory::Intent intent;
  friend bool operator==(const WriteNote&, const WriteNote&) = default;
};
// One page of the operation history: 20 entries below the journal row
// `before`, or from the newest without it.
struct HistoryPage {
  std::optional<std::int64_t> before;
  friend bool operator==(const HistoryPage&, const HistoryPage&) = default;
};
// The machine's settings and output volume, as the machine screen shows them.
struct MachineState {
  friend bool operator==(const MachineState&, const MachineState&) = default;
};
// Where an operation stands, for its status screen ("Проверить").
struct OperationStatusScreen {
  contracts::OperationId operation;
  friend bool operator==(const OperationStatusScreen&, const OperationStatusScreen&) = default;
};
}  // namespace local_jobs

KOVA_COMPILED_VARIANT(LocalJobKind, local_jobs::ReadDay, local_jobs::CheckCalendarOperation,
                      local_jobs::ReadCalendar, local_jobs::CloseMailDraft,
                      local_jobs::DomainRequest, local_jobs::ReadTasks, local_jobs::OperationStatus,
                      local_jobs::HostDecision, local_jobs::TaskOperation, local_jobs::VpnStatus,
                      local_jobs::VpnSetEnabled, local_jobs::CalendarProvider,
                      local_jobs::MonthOverview, local_jobs::ThreeDayOverview,
                      local_jobs::ComposeDraft, local_jobs::ListDrafts, local_jobs::ListPeople,
                      local_jobs::CommunicationDecision, local_jobs::WriteCommunication,
                      local_jobs::RecallMemory, local_jobs::WriteMemory, local_jobs::MemoryDecision,
                      local_jobs::ReadNotes, local_jobs::WriteNote, local_jobs::HistoryPage,
                      local_jobs::MachineState, local_jobs::OperationStatusScreen);

// A request to the node's local-domains reader.
struct LocalJob {
  JobKey key;
  LocalJobKind v;
  friend bool operator==(const LocalJob&, const LocalJob&) = default;
};

namespace local_replies {
// The tasks shown now, in the store's order (removed ones and those deleted
// on another device left out), or why they could not be read.
using TaskRead = std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure>;
// The day: its tasks, and whether calendar events were read (never, while
// this build carries no calendar).
struct Day {
  TaskRead tasks;
  bool events_read = false;
  friend bool operator==(const Day&, const Day&) = default;
};
struct Tasks {
  TaskRead tasks;
  friend bool operator==(const Tasks&, const Tasks&) = default;
};
// Where the operation stands; none for an unknown operation, and when the
// engine could not tell.
struct OperationStatus {
  std::optional<contracts::OperationStatusProjection> status;
  friend bool operator==(const OperationStatus&, const OperationStatus&) = default;
};
// What the decision did (or why the engine refused it), and where the
// operation stands after it (none when it cannot be read).
struct HostDecision {
  std::expected<engine::OperationOutcome, DesktopFailure> outcome;
  std::optional<contracts::OperationStatusProjection> status;
  friend bool operator==(const HostDecision&, const HostDecision&) = default;
};
// How a task operation came back.
struct TaskOutcome {
  session::DomainOutcome outcome;
  friend bool operator==(const TaskOutcome&, const TaskOutcome&) = default;
};
// The VPN lane's answer: the screen facts, or a code text.
struct Vpn {
  vpn::VpnAnswer answer;
  friend bool operator==(const Vpn&, const Vpn&) = default;
};
// The job's domain does not exist in this build: nothing was read or run.
struct Unavailable {
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
// The calendar provider's answer.
struct CalendarProvider {
  CalendarProviderReply reply;
  friend bool operator==(const CalendarProvider&, const CalendarProvider&) = default;
};
// The tasks and the calendar events of an overview; no events, and
// `events_read` false, when the window was refused or the calendar could
// not be read.
struct Overview {
  TaskRead tasks;
  std::vector<contracts::calendar::CalendarEvent> events;
  bool events_read = false;
  friend bool operator==(const Overview&, const Overview&) = default;
};
// A composition step: the draft as it stands (its recipient possibly
// resolved) and the engine's answer to the last call.
struct Composed {
  mail::compose::Draft draft;
  engine::EngineResult<engine::OperationOutcome> result;
  friend bool operator==(const Composed&, const Composed&) = default;
};
// The engine's answer to a write or a decision of the local domains.
struct EngineOutcome {
  engine::EngineResult<engine::OperationOutcome> result;
  friend bool operator==(const EngineOutcome&, const EngineOutcome&) = default;
};
struct Drafts {
  std::expected<std::vector<mail_storage::CommunicationDraftSummary>, sql::StoreFailure> drafts;
  friend bool operator==(const Drafts&, const Drafts&) = default;
};
struct People {
  std::expected<std::vector<contracts::communications_meetings::PersonRecordProjection>,
                sql::StoreFailure>
      people;
  friend bool operator==(const People&, const People&) = default;
};
struct Recalled {
  std::expected<std::vector<local_domains::RecalledEpisode>, sql::StoreFailure> episodes;
  friend bool operator==(const Recalled&, const Recalled&) = default;
};
// A page of notes and, for each note, its sync heads (`heads[i]` for the
// page's note i; empty on a failed read).
struct Notes {
  std::expected<note_storage::NotePage, sql::StoreFailure> page;
  std::vector<std::vector<contracts::Uuid>> heads{};
  friend bool operator==(const Notes& a, const Notes& b) {
    if (a.page.has_value() != b.page.has_value() || a.heads != b.heads) return false;
    if (!a.page) return a.page.error() == b.page.error();
    return a.page->notes == b.page->notes && a.page->next == b.page->next;
  }
};
struct History {
  std::expected<history::OperationHistoryPage, sql::StoreFailure> page;
  friend bool operator==(const History&, const History&) = default;
};
// The machine's settings (keyboard sources, brightness, mute, dark mode,
// Wi-Fi) and the output volume, none when it cannot be read.
struct Machine {
  os::native::MachineState state;
  std::optional<std::uint8_t> volume;
  friend bool operator==(const Machine&, const Machine&) = default;
};
// Where the operation stands for its status screen: none for an unknown
// operation, or why the engine could not tell.
struct StatusScreen {
  std::expected<std::optional<contracts::OperationStatusProjection>, DesktopFailure> status;
  friend bool operator==(const StatusScreen&, const StatusScreen&) = default;
};
}  // namespace local_replies

KOVA_COMPILED_VARIANT(LocalReplyKind, local_replies::Day, local_replies::Tasks,
                      local_replies::OperationStatus, local_replies::HostDecision,
                      local_replies::TaskOutcome, local_replies::Vpn, local_replies::Unavailable,
                      local_replies::CalendarProvider, local_replies::Overview,
                      local_replies::Composed, local_replies::EngineOutcome, local_replies::Drafts,
                      local_replies::People, local_replies::Recalled, local_replies::Notes,
                      local_replies::History, local_replies::Machine, local_replies::StatusScreen);

// The local-domains reader's answer to a LocalJob, with the job's key.
struct LocalReply {
  JobKey key;
  LocalReplyKind v;
  friend bool operator==(const LocalReply&, const LocalReply&) = default;
};

}  // namespace kova::node_host
