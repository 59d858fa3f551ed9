// The routine jobs on the scene-host worker: saving, archiving and running
// routines, stopping, continuing and deciding their runs, and the reading
// of the routines with the recent runs that every job answers with.
#include <algorithm>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/web.h"
#include "kova/engine/engine.h"
#include "kova/json/api.h"
#include "kova/json/writer.h"
#include "kova/node_workflows/summary_ports.h"
#include "kova/node_workflows/workflow_wakeups.h"
#include "kova/place_routines/routine_store.h"
#include "kova/workflows/gates.h"
#include "kova/workflows/runs.h"

namespace kova::place_routines::routine_store {
namespace routine_job_detail {

using node_host::HostStepPorts;
using node_host::HostSummaryPorts;
using node_host::job_error;
namespace c = kova::contracts;
namespace node_summary = node_host::node_summary;
namespace wf = kova::contracts::workflow;

// Every run listed is read and viewed on its own, with an engine lookup for each step that has an
// operation, so this limit also bounds the work behind each successful job's answer.
constexpr std::uint32_t kRecentRuns = 32;

// Labels a step of any kind. This overload hides the one for intents inside this namespace, which
// is why the call below is qualified: unqualified lookup would stop here and never reach it.
std::string step_label(const wf::WorkflowStepDefinition& step) {
  return std::visit(
      base::Overloaded{
          [](const wf::WorkflowStepDefinition::Operation& operation) -> std::string {
            return routine_store::step_label(operation.intent);
          },
          [](const wf::WorkflowStepDefinition::WaitUser& wait) -> std::string {
            // The question itself is the label; run_view_of relies on this when it copies a
            // waiting row's label into the gate.
            return wait.ask.str();
          },
          [](const auto&) -> std::string { return "Ожидание или разрешённое наблюдение"; },
      },
      step.value);
}

// One step of a run as its list shows it: its label, whether the label is
// the question the step asks, and its state.
struct StepRow {
  std::string label;
  // Comes from the definition alone, so it stays true after the question has been answered.
  // Whoever looks for an open question must check the state as well.
  bool asks = false;
  wf::WorkflowStepState state = wf::WorkflowStepState::Pending;
};

// Joins two sources by index: label and question flag come from the definition, the state from the
// run's record. With 3 recorded steps and 5 defined ones it gives 3 rows, the first three of the
// definition.
std::vector<StepRow> step_rows_of(const wf::WorkflowRun& run) {
  // Each recorded step with the definition's step at its position, as far
  // as both go.
  const auto& definition = run.definition().steps();
  // The smaller size keeps both index accesses in the loop in range, whichever list is longer.
  const std::size_t paired = std::min(run.steps().size(), definition.size());
  std::vector<StepRow> rows;
  for (std::size_t i = 0; i < paired; ++i) {
    const wf::WorkflowStepDefinition& defined = definition[i];
    rows.push_back({step_label(defined),
                    std::holds_alternative<wf::WorkflowStepDefinition::WaitUser>(defined.value),
                    run.steps()[i].state});
  }
  return rows;
}

// The confirmation the run's linked operation waits for, if any.
std::optional<session::RunConfirmation> pending_confirmation(const store::SqliteStore& store,
                                                             const wf::WorkflowRun& run) {
  // The engine is built from what the ports hand out, so the ports are declared first and are
  // destroyed last.
  HostStepPorts ports(store);
  const engine::OperationEngine engine(ports.journal(), ports.executor(), ports.verifier(),
                                       ports.runtime(), ports.core());
  // Steps are tried in recorded order and the first awaiting confirmation is returned; later ones
  // are not looked at.
  for (const wf::WorkflowRunStep& step : run.steps()) {
    if (step.state != wf::WorkflowStepState::OperationLinked || !step.operation_id) continue;
    auto status = engine.operation_status(engine::ByOperation{*step.operation_id});
    // An operation whose status cannot be read, one the engine does not know and one without a
    // confirmation are passed over alike, so an empty result means that none was found, not that a
    // read succeeded.
    if (!status || !*status || !(*status)->confirmation()) continue;
    const c::ConfirmationProjection& confirmation = *(*status)->confirmation();
    // An operation may still carry a confirmation that is no longer awaited; that one must not be
    // offered for an answer.
    if (confirmation.status != c::ConfirmationStatus::Awaiting) continue;
    const auto& definition = run.definition().steps();
    // The text is found by the step's own ordinal, checked against the definition first. With 3
    // defined steps, ordinal 2 takes the label of the last one, while ordinal 3 lies outside and
    // gets the general word instead.
    return session::RunConfirmation{.confirmation_id = confirmation.descriptor.confirmation_id,
                                    .operation_id = *step.operation_id,
                                    .capability = confirmation.descriptor.capability,
                                    .risk = confirmation.descriptor.risk,
                                    .step_text = step.ordinal < definition.size()
                                                     ? step_label(definition[step.ordinal])
                                                     : std::string("Действие")};
  }
  return std::nullopt;
}

// Where the operation `status` stands, as a step's row shows it.
session::StepOperation step_operation_of(const c::OperationStatusProjection& status) {
  // Of the pending states only the wait for a confirmation is told apart; every other one shows as
  // Running.
  if (const auto* pending = std::get_if<c::PendingOperation>(&status.v)) {
    return pending->state == c::OperationState::AwaitingConfirmation
               ? session::StepOperation::AwaitingConfirmation
               : session::StepOperation::Running;
  }
  // What is not pending is taken to be terminal: std::get would throw if the status held a third
  // alternative, so a new alternative needs its own branch before this line.
  switch (std::get<c::TerminalOperation>(status.v).receipt.outcome) {
    case c::ReceiptOutcome::Succeeded:
      return session::StepOperation::Succeeded;
    case c::ReceiptOutcome::Failed:
      return session::StepOperation::Failed;
    // Leaves the switch for the shared return below, where an outcome that has no case here would
    // end up too.
    case c::ReceiptOutcome::Unknown:
      break;
  }
  return session::StepOperation::Unknown;
}

// Step by step, where its linked operation stands; none when the engine
// cannot be read, so that no row claims what is not known.
std::optional<std::vector<std::optional<session::StepOperation>>> step_operations_of(
    const store::SqliteStore& store, const wf::WorkflowRun& run) {
  // One slot for each recorded step, empty at first. A slot that stays empty means that the step
  // has no operation or that the engine knows none under its id; a failed read is told apart by
  // returning no vector at all.
  std::vector<std::optional<session::StepOperation>> out(run.steps().size());
  HostStepPorts ports(store);
  const engine::OperationEngine engine(ports.journal(), ports.executor(), ports.verifier(),
                                       ports.runtime(), ports.core());
  for (std::size_t i = 0; i < run.steps().size(); ++i) {
    const wf::WorkflowRunStep& step = run.steps()[i];
    if (!step.operation_id) continue;
    auto status = engine.operation_status(engine::ByOperation{*step.operation_id});
    // One failed read drops the slots filled so far, and run_view_of then leaves out the whole
    // step list.
    if (!status) return std::nullopt;
    if (*status) out[i] = step_operation_of(**status);
  }
  return out;
}

// Builds the view from the run's own record plus two engine readings: where each step's operation
// stands, and the confirmation being waited for. Neither reading can fail the view; what could not
// be read is left empty.
session::RoutineRun run_view_of(const store::SqliteStore& store, const wf::WorkflowRun& run) {
  session::RoutineRun out{.run_id = run.run_id().to_string(),
                          .state = static_cast<std::uint8_t>(run.state()),
                          .at = run.created_at(),
                          .step_labels = {},
                          .step_states = {},
                          .confirmation = std::nullopt};
  // The same number CheckRevision compares with its expected revision, so a later request can name
  // the state of the run it was made for.
  out.revision = run.revision();
  // Made before the engine is asked, because the search for an open question below needs the rows
  // even when the step list is withheld.
  const std::vector<StepRow> rows = step_rows_of(run);
  // A linked operation whose status cannot be read ends the step list: the
  // run is shown without its steps rather than with some of them.
  if (auto operations = step_operations_of(store, run)) {
    for (const StepRow& row : rows) {
      out.step_labels.push_back(row.label);
      out.step_states.push_back(static_cast<std::uint8_t>(row.state));
    }
    out.step_operations = *std::move(operations);
    // Labels, states and operations are parallel lists and must have equal length. The operations
    // hold one slot per recorded step while the rows stop at the shorter list: 5 recorded and 3
    // defined steps give 5 slots, cut here to 3. There are never more rows than recorded steps, so
    // this does not add slots.
    out.step_operations.resize(rows.size());
  }
  // A run in this state may wait for an operation's confirmation or for the answer to a question
  // step, so both are looked for. In any other state both stay empty and the engine is not asked
  // about confirmations.
  if (run.state() == wf::WorkflowRunState::WaitingUser) {
    out.confirmation = pending_confirmation(store, run);
    for (const StepRow& row : rows) {
      // The step must be a question and be waiting now: a question already answered fails the
      // second test, a step waiting for something else the first. If several rows matched, the
      // last would be kept.
      if (row.asks && row.state == wf::WorkflowStepState::Waiting) out.gate = row.label;
    }
  }
  return out;
}

// Used by the jobs that run, stop, continue or decide a run, whatever the cause was. Starting a
// task or summary and deciding a gate hand on their own error instead, which shown_as reduces
// later.
JobError failure_of(workflows::WorkflowFailure) {
  // Creating, advancing or cancelling the run failed: the run is not where
  // the job meant to leave it, and where it stands is read again with the
  // answer.
  return JobError::Unavailable;
}

// Everything that can refuse the job is checked before create_run, so a refusal leaves no run
// behind. The steps come from the stored note, never from the request, which serves only to name
// the routine and the revision that was shown.
std::expected<void, JobError> start_run(const store::SqliteStore& store,
                                        const routine_jobs::Run& job, c::Timestamp now) {
  const auto id = routine_id_from_text(job.routine.id);
  if (!id) return std::unexpected(id.error());
  // The result has two levels: the outer one fails when the store cannot be read, the inner one is
  // empty when there is no such note. They are answered by Storage and Refused, a split the other
  // lookups here keep too.
  auto note = store.knowledge_note(*id);
  if (!note) return std::unexpected(JobError::Storage);
  if (!*note) return std::unexpected(JobError::Refused);
  // Also stops an archived routine: its note still exists under the same id, but its title no
  // longer has the routine prefix.
  auto routine = routine_from_note(**note);
  if (!routine) return std::unexpected(routine.error());
  // Edited since the screen showed it: nothing starts.
  if (routine->revision != job.routine.revision) return std::unexpected(JobError::Refused);
  // The routine's id gives the definition its lasting id, while the run's id is the namespace of
  // the intents' ids. Two runs of one routine thus share a definition id but carry different
  // intents.
  auto definition = routine_definition(routine->steps, *id, job.run_id);
  if (!definition) return std::unexpected(definition.error());
  // The run has to be recorded before it can be advanced, since advance_run is given nothing but
  // its id.
  if (auto created = workflows::create_run::create_run(store, job.run_id, *definition, now);
      !created) {
    return std::unexpected(failure_of(created.error()));
  }
  HostStepPorts ports(store);
  // A failure here comes after the run was created, and nothing in this function takes the run
  // back. The answer still names it, because run_job reads the run id from the request.
  if (auto advanced = workflows::advance_run(store, ports, job.run_id, now); !advanced) {
    return std::unexpected(failure_of(advanced.error()));
  }
  return {};
}

// Passes the user's answer on only after two checks: the run's record must show it waiting on this
// operation, and the engine must show the operation still awaiting confirmation. The two can
// differ, since an operation can be answered without its run being advanced.
std::expected<void, JobError> decide_run(const store::SqliteStore& store,
                                         const routine_jobs::Decide& job, c::Timestamp now) {
  auto run = store.workflow_run(job.run_id);
  if (!run) return std::unexpected(JobError::Storage);
  if (!*run) return std::unexpected(JobError::Refused);
  const bool waiting = (*run)->state() == wf::WorkflowRunState::WaitingUser &&
                       std::ranges::any_of((*run)->steps(), [&job](const wf::WorkflowRunStep& s) {
                         // Ties the confirmation to this run, so an operation belonging to another
                         // run is refused. A step without an operation holds an empty optional,
                         // which never equals an id.
                         return s.state == wf::WorkflowStepState::OperationLinked &&
                                s.operation_id == job.confirmation.operation_id;
                       });
  // Nothing of this run waits for that answer any more: the engine is not asked.
  if (!waiting) return std::unexpected(JobError::Refused);
  HostStepPorts ports(store);
  const engine::OperationEngine engine(ports.journal(), ports.executor(), ports.verifier(),
                                       ports.runtime(), ports.core());
  // An operation answered elsewhere (its run not advanced since) is not
  // answered again.
  auto status = engine.operation_status(engine::ByOperation{job.confirmation.operation_id});
  if (!status) return std::unexpected(JobError::Storage);
  // An operation the engine does not know becomes a null pointer here and is refused together with
  // one that has already ended.
  const auto* pending = *status ? std::get_if<c::PendingOperation>(&(*status)->v) : nullptr;
  if (pending == nullptr || pending->state != c::OperationState::AwaitingConfirmation) {
    return std::unexpected(JobError::Refused);
  }
  // Declining is an intent of its own, not the absence of an answer: with `confirm` false the
  // engine receives a cancellation carrying the same two ids.
  const c::ConfirmationIntent decision =
      job.confirm ? c::ConfirmationIntent{c::ConfirmIntent{job.confirmation.confirmation_id,
                                                           job.confirmation.operation_id}}
                  : c::ConfirmationIntent{c::CancelIntent{job.confirmation.confirmation_id,
                                                          job.confirmation.operation_id}};
  if (auto decided = engine.handle_confirmation(decision); !decided) {
    return std::unexpected(job_error(decided.error()));
  }
  // The engine was given the answer for the operation only; the run takes its next step through
  // this call. An error from here therefore does not mean that the answer was not taken.
  if (auto advanced = workflows::advance_run(store, ports, job.run_id, now); !advanced) {
    return std::unexpected(failure_of(advanced.error()));
  }
  return {};
}

// Carries out the one job the request holds. `started` is set only when a task or summary run was
// started, and `stored` only by a save that succeeded; in all other cases both are left as the
// caller passed them.
std::expected<void, routine_jobs::JobFailure> change(
    const store::SqliteStore& store, const std::filesystem::path& data_dir,
    const routine_jobs::Request& request, c::Timestamp now,
    const std::shared_ptr<const brain_lane::BrainLaneState>& brain, std::optional<c::Uuid>& started,
    std::optional<routines::SavedRoutine>& stored) {
  // The result type is spelled out because the handlers return two different ones, some failing
  // with JobError and some with JobFailure; std::visit converts each to the named type. There is
  // no catch-all handler, so a new kind of request does not compile until it is handled here.
  return std::visit<std::expected<void, routine_jobs::JobFailure>>(
      base::Overloaded{
          [](const routine_jobs::Read&) -> std::expected<void, JobError> { return {}; },
          [&](const routine_jobs::Save& save) -> std::expected<void, JobError> {
            // Goes through the api so that the routines lock is held and the old file is imported
            // first; calling store_routine directly would skip both.
            auto saved = api::save(store, data_dir, save.request);
            if (!saved) return std::unexpected(saved.error());
            stored = *std::move(saved);
            return {};
          },
          [&](const routine_jobs::Archive& archive) -> std::expected<void, JobError> {
            return api::remove(store, archive.request);
          },
          [&](const routine_jobs::Run& run) { return start_run(store, run, now); },
          [&](const routine_jobs::Stop& stop) -> std::expected<void, JobError> {
            HostStepPorts ports(store);
            if (auto cancelled = workflows::cancel_run::cancel_run(store, ports, stop.run_id, now);
                !cancelled) {
              return std::unexpected(failure_of(cancelled.error()));
            }
            return {};
          },
          [&](const routine_jobs::Continue& next) -> std::expected<void, JobError> {
            HostStepPorts ports(store);
            // Carries no expected revision: the run is advanced from wherever it stands when the
            // job is carried out.
            if (auto advanced = workflows::advance_run(store, ports, next.run_id, now); !advanced) {
              return std::unexpected(failure_of(advanced.error()));
            }
            return {};
          },
          [&](const routine_jobs::Decide& decide) { return decide_run(store, decide, now); },
          [&](const routine_jobs::StartTask& task)
              -> std::expected<void, routine_jobs::JobFailure> {
            HostStepPorts ports(store);
            auto run = workflows::cancel_run::start_task(store, ports, task.title, now);
            if (!run) return std::unexpected(run.error());
            // The run's id is made during the start and is not part of the request, so this is the
            // only way it reaches the answer.
            started = *run;
            return {};
          },
          [&](const routine_jobs::StartSummary& summary)
              -> std::expected<void, routine_jobs::JobFailure> {
            // `brain` may be null here, as run_job's default argument is; the ports are built all
            // the same and the start reports the failure.
            HostSummaryPorts ports(brain);
            auto run = node_summary::start(store, summary.request, &ports);
            if (!run) return std::unexpected(run.error());
            started = *run;
            return {};
          },
          [&](const routine_jobs::CheckRevision& check) -> std::expected<void, JobError> {
            auto run = store.workflow_run(check.run_id);
            if (!run) return std::unexpected(JobError::Storage);
            // The test for a missing run must come first, since the revision is read through the
            // same optional. Nothing is changed by this job: success says only that the revision
            // matched when the run was read.
            if (!*run || (*run)->revision() != check.expected_revision) {
              return std::unexpected(JobError::Refused);
            }
            return {};
          },
          [&](const routine_jobs::DecideGate& gate)
              -> std::expected<void, routine_jobs::JobFailure> {
            HostStepPorts ports(store);
            // The expected revision travels with the answer, so the decision on whether it is
            // outdated is made in this call and not by a separate read beforehand.
            auto decided = workflows::decide_gate::decide_gate(
                store, ports, {gate.run_id, gate.expected_revision, gate.approve}, now);
            // The coordinator could not take the answer at all.
            if (!decided) return std::unexpected(decided.error());
            // Outdated, expired or gone: the answer was not applied.
            if (*decided != workflows::GateDecisionOutcome::Approved &&
                *decided != workflows::GateDecisionOutcome::Declined) {
              return std::unexpected(JobError::Refused);
            }
            return {};
          },
      },
      request.v);
}

}  // namespace routine_job_detail

// Turns routine steps into operation steps in the same order. Nothing is stored, and the ids
// depend only on the namespace and the position, so the same input gives the same result each
// time.
std::expected<std::vector<contracts::workflow::WorkflowStepDefinition>, JobError> workflow_steps(
    std::span<const routines::RoutineStep> steps, const contracts::Uuid& namespace_id) {
  namespace c = kova::contracts;
  namespace wf = kova::contracts::workflow;
  std::vector<wf::WorkflowStepDefinition> out;
  for (std::size_t position = 0; position < steps.size(); ++position) {
    // The position becomes one byte, 0 for the first step and 15 for the sixteenth. A byte tells
    // 256 positions apart, and position 256 would repeat the id of position 0; routine_definition
    // limits the number of steps before it calls this.
    const char byte = static_cast<char>(static_cast<unsigned char>(position));
    // The length is given explicitly because the first step's byte is zero: read as a C string it
    // would be empty.
    const c::Uuid intent_id = c::Uuid::new_v5(namespace_id, std::string_view(&byte, 1));
    // Each handler returns an empty optional when a rule fails, and the single check after the
    // visit turns that into Refused.
    auto intent = std::visit(
        base::Overloaded{
            [&](const routines::RoutineStep::App& app) -> std::optional<c::Intent> {
              // What goes on is the text the rule hands back, not the raw field, and the contract
              // type then applies its own check; either can reject the step.
              auto checked = routines::application_rule(app.application);
              if (!checked) return std::nullopt;
              auto name = c::machine::ApplicationName::try_new(*checked);
              if (!name) return std::nullopt;
              return c::Intent{c::machine::Intent{c::machine::OpenApplicationIntent{
                  .intent_id = intent_id, .application = std::move(*name)}}};
            },
            [&](const routines::RoutineStep::Link& link) -> std::optional<c::Intent> {
              auto checked = routines::link_rule(link.link);
              if (!checked) return std::nullopt;
              auto web_link = c::web_context::WebLink::try_new(*checked);
              if (!web_link) return std::nullopt;
              return c::Intent{c::web::Intent{
                  c::web::OpenWebLinkIntent{.intent_id = intent_id, .link = std::move(*web_link)}}};
            },
            [&](const routines::RoutineStep::Volume& volume) -> std::optional<c::Intent> {
              // Two limits apply, the routines' own maximum and the range the contract type
              // accepts. The level is dereferenced only after both have passed.
              auto level = c::machine::VolumeLevel::try_new(volume.percent);
              if (volume.percent > routines::kMaxVolume || !level) return std::nullopt;
              return c::Intent{c::machine::Intent{
                  c::machine::SetVolumeIntent{.intent_id = intent_id, .level = *level}}};
            },
        },
        steps[position].v);
    // Returns without the steps made so far, so a caller never receives a shortened routine.
    if (!intent) return std::unexpected(JobError::Refused);
    out.push_back(
        wf::WorkflowStepDefinition{wf::WorkflowStepDefinition::Operation{std::move(*intent)}});
  }
  return out;
}

// Narrows in two stages, first the family of the intent and then the kind within it; each stage
// yields a null pointer when it does not match. An intent of a known family but another kind
// therefore falls through all the branches to the JSON at the end.
std::string step_label(const contracts::Intent& intent) {
  namespace c = kova::contracts;
  if (const auto* day = intent.as<c::day::Intent>()) {
    if (const auto* create = std::get_if<c::day::CreateTaskIntent>(&day->v)) {
      return "Создать задачу: " + create->title.str();
    }
  }
  if (const auto* web = intent.as<c::web::Intent>()) {
    if (const auto* link = std::get_if<c::web::OpenWebLinkIntent>(&web->v)) {
      return "Передать ссылку браузеру: " + link->link.str();
    }
  }
  if (const auto* machine = intent.as<c::machine::Intent>()) {
    if (const auto* open = std::get_if<c::machine::OpenApplicationIntent>(&machine->v)) {
      return "Открыть приложение: " + open->application.str();
    }
    if (const auto* volume = std::get_if<c::machine::SetVolumeIntent>(&machine->v)) {
      return "Громкость: " + std::to_string(volume->level.value()) + "%";
    }
  }
  if (const auto* note = intent.as<c::knowledge_memory::Intent>()) {
    if (const auto* create = std::get_if<c::knowledge_memory::CreateNoteIntent>(&note->v)) {
      return "Сохранить заметку: " + create->title.str() + "\n\n" + create->body.str();
    }
  }
  // Reached by every intent without wording of its own, so that a step is never shown with no
  // description of what it does.
  return json::indented(json::to_json(intent));
}

std::expected<contracts::workflow::WorkflowDefinition, JobError> routine_definition(
    std::span<const routines::RoutineStep> steps, const contracts::Uuid& routine_id,
    const contracts::Uuid& run_id) {
  namespace wf = kova::contracts::workflow;
  // Checked before any step is built, which also keeps the positions in workflow_steps far below
  // the range of one byte.
  if (steps.empty() || steps.size() > routines::kMaxSteps) {
    return std::unexpected(JobError::Refused);
  }
  // The namespace must be the run's id, not the routine's: with the routine's id, every run would
  // produce the same intent ids again.
  auto made = workflow_steps(steps, run_id);
  if (!made) return std::unexpected(made.error());
  auto definition =
      wf::WorkflowDefinition::try_new(contracts::Uuid::new_v5(routine_id, "routine-definition"),
                                      wf::kWorkflowDefinitionVersion, std::move(*made));
  if (!definition) return std::unexpected(JobError::Refused);
  return *std::move(definition);
}

// All or nothing: the first run that cannot be read or is gone ends the call, and the views built
// so far are dropped. No ids give an empty list, not an error.
std::expected<std::vector<session::RoutineRun>, JobError> workflow_run_summaries(
    const store::SqliteStore& store, std::span<const contracts::Uuid> ids) {
  std::vector<session::RoutineRun> runs;
  for (const contracts::Uuid& id : ids) {
    auto run = store.workflow_run(id);
    if (!run) return std::unexpected(JobError::Storage);
    if (!*run) return std::unexpected(JobError::Refused);
    runs.push_back(routine_job_detail::run_view_of(store, **run));
  }
  return runs;
}

std::expected<std::vector<session::RoutineRun>, JobError> recent_runs(
    const store::SqliteStore& store) {
  // The ids are read first and each run separately afterwards. A run that disappears in between
  // makes the whole reading fail with Refused.
  auto ids = store.recent_workflow_runs(routine_job_detail::kRecentRuns);
  if (!ids) return std::unexpected(JobError::Storage);
  return workflow_run_summaries(store, *ids);
}

// Works in a fixed order: the change, the run's name and the state of the brain, then the reading
// of the lists. Because the lists are read last, they show what the change did.
routine_jobs::Done run_job(const store::SqliteStore& store, const std::filesystem::path& data_dir,
                           const routine_jobs::Request& request, contracts::Timestamp now,
                           const std::shared_ptr<const brain_lane::BrainLaneState>& brain) {
  // Starts out as a failed reading, so an early return or a failed listing needs no further step
  // to say that there are no lists.
  routine_jobs::Done done{.error = std::nullopt,
                          .read = std::unexpected(routine_jobs::ReadFailed{})};
  std::optional<contracts::Uuid> started;
  if (auto changed =
          routine_job_detail::change(store, data_dir, request, now, brain, started, done.saved);
      !changed) {
    done.error = changed.error();
  }
  // Filled in before the error is looked at, so a failed job on a run still names that run.
  // Requests that carry no run id fall to the last handler, whose value is empty unless a task or
  // summary was started.
  done.run_id =
      std::visit(base::Overloaded{
                     [&](const routine_jobs::Run& run) -> std::optional<contracts::Uuid> {
                       return run.run_id;
                     },
                     [&](const routine_jobs::Stop& run) -> std::optional<contracts::Uuid> {
                       return run.run_id;
                     },
                     [&](const routine_jobs::Continue& run) -> std::optional<contracts::Uuid> {
                       return run.run_id;
                     },
                     [&](const routine_jobs::Decide& run) -> std::optional<contracts::Uuid> {
                       return run.run_id;
                     },
                     [&](const routine_jobs::DecideGate& run) -> std::optional<contracts::Uuid> {
                       return run.run_id;
                     },
                     [&](const routine_jobs::CheckRevision& run) -> std::optional<contracts::Uuid> {
                       return run.run_id;
                     },
                     [&](const auto&) { return started; },
                 },
                 request.v);
  // A null `brain` counts as not available. This is set before the early return, so failed answers
  // carry it too.
  done.brain_available = brain && brain->brain_admitted();
  // A failed request is answered by its error alone: its screen tells a
  // refusal from an end it cannot know by the error's code.
  if (done.error) return done;
  // For a plain Read this is the whole job. A failure here leaves `error` empty, since the change
  // itself went through, and shows only in `read`.
  auto listing = api::read_all_listing(store, data_dir);
  auto runs = recent_runs(store);
  // Both lists or neither: routines without their runs are not handed out as a successful reading.
  if (listing && runs) {
    done.read = session::RoutinesRead{.routines = std::move(listing->routines),
                                      .runs = std::move(*runs),
                                      .some_unreadable = listing->skipped > 0};
  }
  return done;
}

}  // namespace kova::place_routines::routine_store

namespace kova::place_routines::routine_jobs {

// Reduces the different failures to the one code a screen shows. Invalid input becomes Refused,
// every other failure to start a task or summary becomes Failed, and a JobError passes through
// unchanged. As with `change`, there is no catch-all, so a new kind of failure has to be given its
// code here.
JobError shown_as(const JobFailure& failure) noexcept {
  return std::visit(base::Overloaded{
                        [](JobError error) { return error; },
                        [](workflows::cancel_run::StartTaskFailure start) {
                          return start == workflows::cancel_run::StartTaskFailure::Invalid
                                     ? JobError::Refused
                                     : JobError::Failed;
                        },
                        [](const workflows::start_summary::SummaryFailure& start) {
                          return start == workflows::start_summary::SummaryFailure::invalid()
                                     ? JobError::Refused
                                     : JobError::Failed;
                        },
                        [](workflows::WorkflowFailure) { return JobError::Failed; },
                    },
                    failure.v);
}

// The copies, moves and comparisons of the routine requests, compiled here
// once rather than in every file that handles one.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Request, Kind)

}  // namespace kova::place_routines::routine_jobs
