// The social domain jobs, each an arm over one operation of the social
// module, the keychain or the store, and the line spoken for its result.
#include "kova/node_social/social_jobs.h"

#include <utility>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/core/speech.h"
#include "kova/files_native/fingerprint.h"
#include "kova/media/social.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_workflows/workflow_wakeups.h"
#include "kova/os/credentials.h"
#include "kova/social/draft.h"
#include "kova/workflows/gates.h"

namespace kova::node_host::social {
namespace {

namespace jobs = domain_jobs;
namespace answers = domain_answers;
namespace wf = contracts::workflow;

// Runs one social job to its answer and picks the line spoken for it. run_domain_job visits the
// job variant; short arms do their work in place, longer ones go to the helpers above it, and
// several jobs share one helper or end in another's answer. No state is kept between jobs: what
// lasts is in the store or the keychain, reached through the arguments. Failures from lower calls
// are passed on or reduced to a kind, and closed_social_feedback later reads the finished result
// alone, without the job that made it.
std::unexpected<DesktopFailure> job_failure(DesktopFailureKind kind) {
  return std::unexpected(DesktopFailure{.kind = kind});
}

// Joins two lookups: the run id gives the state, the account and resource give the history.
// Starting, viewing and cancelling a monitor all end here, so they answer in one shape.
DomainJobResult metric_history(const store::SqliteStore& store, const DomainPorts& ports,
                               const cs::Account& account, const std::string& resource,
                               const contracts::Uuid& run_id) {
  // The lookup has two layers: an outer failure means the store could not be read, an empty inner
  // value means there is no such run. They answer StorageUnavailable and InvalidInput, and the
  // inner one may be dereferenced only after both tests.
  auto run = store.workflow_run(run_id);
  if (!run) return job_failure(DesktopFailureKind::StorageUnavailable);
  if (!*run) return job_failure(DesktopFailureKind::InvalidInput);
  auto history = store.social_metric_history(account, resource, ports.clock());
  if (!history) return job_failure(DesktopFailureKind::StorageUnavailable);
  return answers::MonitorState{.account = account,
                               .resource = resource,
                               .run_id = run_id,
                               .history = *std::move(history),
                               .state = (*run)->state()};
}

// The definition's first step decides the view. An operation shows its status, an observation of a
// social source shows the metric history, and a run that starts in some other way is InvalidInput.
DomainJobResult social_run_view(const store::SqliteStore& store, const DomainPorts& ports,
                                const contracts::Uuid& run_id) {
  auto run = store.workflow_run(run_id);
  if (!run) return job_failure(DesktopFailureKind::StorageUnavailable);
  if (!*run || (*run)->definition().steps().empty()) {
    return job_failure(DesktopFailureKind::InvalidInput);
  }
  const auto& first = (*run)->definition().steps().front().value;
  if (const auto* step = std::get_if<wf::WorkflowStepDefinition::Operation>(&first)) {
    // The operation id comes from the run's recorded step, not from its definition, and may still
    // be absent. The two arms of the choice make a temporary optional, which the const reference
    // keeps alive to the end of the block.
    const auto& operation = (*run)->steps().empty() ? std::nullopt
                                                    : (*run)->steps().front().operation_id;
    if (!operation) return job_failure(DesktopFailureKind::InvalidInput);
    auto status = operation_status_screen(store, *operation);
    if (!status) return std::unexpected(status.error());
    if (!*status) return job_failure(DesktopFailureKind::InvalidInput);
    // scheduled is set for each operation shown through its run, so while it is pending
    // closed_social_feedback picks the Scheduled line and not the one asking for confirmation.
    return answers::Status{
        .status = **std::move(status), .scheduled = true, .intent = step->intent};
  }
  if (const auto* observe = std::get_if<wf::WorkflowStepDefinition::Observe>(&first)) {
    if (const auto* social = std::get_if<cx::SocialSource>(&observe->source.value)) {
      return metric_history(store, ports, social->social_account, social->resource, run_id);
    }
  }
  return job_failure(DesktopFailureKind::InvalidInput);
}

// Lists notes first, then runs. A storage failure at any point gives up the whole schedule, so the
// caller gets no half-filled list.
DomainJobResult publication_schedule(const store::SqliteStore& store) {
  auto notes = store.knowledge_notes_with_title_prefix(::kova::social::kNoteTitlePrefix,
                                                       kScheduleLimit);
  if (!notes) return job_failure(DesktopFailureKind::StorageUnavailable);
  answers::Schedule schedule;
  for (const auto& note : *notes) {
    // The query was given the same limit; this test keeps the list at 32 whatever number of notes
    // came back.
    if (schedule.note_ids.size() == kScheduleLimit) break;
    schedule.note_ids.push_back(note.note_id);
  }
  auto runs = store.recent_social_workflow_runs(kScheduleLimit);
  if (!runs) return job_failure(DesktopFailureKind::StorageUnavailable);
  for (const contracts::Uuid& id : *runs) {
    auto run = store.workflow_run(id);
    if (!run) return job_failure(DesktopFailureKind::StorageUnavailable);
    // A run that is gone by the time it is loaded, or has no steps, is left out without failing
    // the list. Skipped runs are not replaced, so there can be fewer entries than kScheduleLimit.
    if (!*run || (*run)->definition().steps().empty()) continue;
    const auto& first = (*run)->definition().steps().front().value;
    bool publication = false;
    if (const auto* operation = std::get_if<wf::WorkflowStepDefinition::Operation>(&first)) {
      // Among runs that start with an operation only publications are listed; one that starts with
      // a reply, for instance, is passed over.
      const auto* social = operation->intent.as<cs::Intent>();
      if (social == nullptr || !std::holds_alternative<cs::PublishIntent>(social->v)) continue;
      publication = true;
    } else if (!std::holds_alternative<wf::WorkflowStepDefinition::Observe>(first)) {
      continue;
    }
    schedule.entries.push_back(
        {.run_id = id, .publication = publication, .state = (*run)->state()});
  }
  return schedule;
}

DomainJobResult publish_post(const store::SqliteStore& store, const DomainPorts& ports,
                             const cs::PublishIntent& intent) {
  // Plans are made at whole milliseconds, as every stored time is.
  auto status = publish(store, intent, ports.clock().truncated_to_millis());
  if (!status) return std::unexpected(status.error());
  // scheduled follows the intent's own payload, not the returned status, which does not tell a
  // planned publication from one waiting for confirmation.
  return answers::Status{.status = *std::move(status),
                         .scheduled = intent.payload.schedule.has_value()};
}

// Checks the file, puts it in the intent and sends that through publish_post. Nothing is
// dispatched until path, fingerprint and size have all passed.
DomainJobResult publish_file(const store::SqliteStore& store, const DomainPorts& ports,
                             const jobs::PublishFile& job) {
  // Blanks around a typed path are trimmed before it is checked; the answer carries this checked
  // path, not the text as typed.
  auto path = contracts::machine::FilePath::try_new(std::string(base::unicode::trim(job.path)));
  if (!path) return job_failure(DesktopFailureKind::InvalidInput);
  auto fingerprint = files_native::fingerprint::fingerprint_file(path->str());
  if (!fingerprint) return job_failure(DesktopFailureKind::NativeUnavailable);
  // The size is the one the fingerprint recorded, so the limit is tested on the same reading that
  // is sent. A file of exactly 52,428,800 bytes passes, one byte more is InvalidInput.
  if (fingerprint->size_bytes > kMaxPublishedFileBytes) {
    return job_failure(DesktopFailureKind::InvalidInput);
  }
  // The job is const, so the media goes into a copy of its intent and replaces any media already
  // there.
  cs::PublishIntent intent = job.intent;
  intent.payload.media = contracts::content::MediaFile{.path = *path, .fingerprint = *fingerprint};
  auto sent = publish_post(store, ports, intent);
  if (!sent) return std::unexpected(sent.error());
  // std::get cannot throw here: whenever publish_post succeeds, it answers a Status.
  return answers::PublishedFile{.path = path->str(),
                                .fingerprint = *fingerprint,
                                .sent = std::get<answers::Status>(*std::move(sent))};
}

}  // namespace

// std::visit needs one return type from all arms, so those that return a failure or a plain answer
// spell out DomainJobResult. An alternative added to DomainJob does not compile until it has an
// arm here.
DomainJobResult run_domain_job(const store::SqliteStore& store, const DomainPorts& ports,
                               const DomainJob& job) {
  const ReadPorts reads{.keychain = ports.keychain, .clock = ports.clock,
                        .endpoints = ports.endpoints};
  return std::visit(
      base::Overloaded{
          [&](const jobs::PublicationSchedule&) { return publication_schedule(store); },
          [](const jobs::Unsupported&) -> DomainJobResult {
            return job_failure(DesktopFailureKind::InvalidInput);
          },
          [&](const jobs::ConnectSocial& connect) -> DomainJobResult {
            // The revision only shows that saving worked. The answer is built from the connection
            // loaded back, so it reports what the keychain now holds.
            auto revision =
                media::social::connect(ports.keychain, connect.account, connect.token, ports.clock());
            if (!revision) return job_failure(DesktopFailureKind::InvalidInput);
            auto saved = media::social::load_connection(ports.keychain, connect.account, ports.clock());
            if (!saved) return job_failure(DesktopFailureKind::InvalidInput);
            return answers::Connection{saved->account, saved->revision, saved->expires};
          },
          [&](const jobs::SocialConnection& asked) -> DomainJobResult {
            auto saved = media::social::load_connection(ports.keychain, asked.account, ports.clock());
            // A connection that loads must also belong to the account asked for; a missing one and
            // a different one both answer InvalidInput.
            if (!saved || saved->account != asked.account) {
              return job_failure(DesktopFailureKind::InvalidInput);
            }
            return answers::Connection{saved->account, saved->revision, saved->expires};
          },
          [&](const jobs::RemoveCredential& remove) -> DomainJobResult {
            if (os::credentials::remove(ports.keychain, remove.account) !=
                os::credentials::CredentialOutcome::Ok) {
              return job_failure(DesktopFailureKind::NativeUnavailable);
            }
            return answers::CredentialRemoved{};
          },
          [&](const jobs::PublishPost& post) { return publish_post(store, ports, post.intent); },
          [&](const jobs::PublishFile& file) { return publish_file(store, ports, file); },
          [&](const jobs::SendComment& send) -> DomainJobResult {
            // The intent type can hold a publication too, so the alternative is tested before
            // dispatch. Publications go through PublishPost or PublishFile, which also set the
            // scheduled mark.
            const bool comment_operation =
                std::holds_alternative<cs::ReplyIntent>(send.intent.v) ||
                std::holds_alternative<cs::ModerateIntent>(send.intent.v);
            if (!comment_operation) return job_failure(DesktopFailureKind::InvalidInput);
            // The generic lambda is compiled for each alternative of the intent, so all of them
            // need an intent_id, not just the two let through above.
            const contracts::Uuid intent_id = std::visit(
                [](const auto& held) { return held.intent_id; }, send.intent.v);
            auto status = dispatch_intent(
                store, contracts::Intent{send.intent},
                host_effects::planning_context(intent_id, ports.clock().truncated_to_millis(),
                                               host_effects::NoBinding{}),
                core::SocialContext{});
            // dispatch_intent fails with a type of its own; desktop() turns it into the
            // DesktopFailure that job results carry.
            if (!status) return std::unexpected(status.error().desktop());
            return answers::Status{.status = *std::move(status)};
          },
          [&](const jobs::ReadComments& read) -> DomainJobResult {
            auto page = read_comments(store, reads, read.source);
            if (!page) return std::unexpected(page.error());
            return answers::CommentsRead{*std::move(page)};
          },
          [&](const jobs::ReadSource& read) -> DomainJobResult {
            auto reading = read_source(store, reads, read.source);
            if (!reading) return std::unexpected(reading.error());
            return answers::SourceRead{*std::move(reading)};
          },
          [&](const jobs::ReadMetrics& read) -> DomainJobResult {
            auto history = read_metrics(store, reads, read.source);
            if (!history) return std::unexpected(history.error());
            return answers::MetricsRead{*std::move(history)};
          },
          [&](const jobs::ReadOperationStatus& read) -> DomainJobResult {
            auto status = operation_status_screen(store, read.operation);
            if (!status) return std::unexpected(status.error());
            // An operation without a status is NativeUnavailable here, while social_run_view
            // answers InvalidInput for the same gap.
            if (!*status) return job_failure(DesktopFailureKind::NativeUnavailable);
            return answers::Status{.status = **std::move(status)};
          },
          [&](const jobs::ConfirmOperation& decide) -> DomainJobResult {
            // Both decisions carry the same two ids and differ only in type. Each arm is wrapped
            // in ConfirmationIntent because the conditional needs a common type.
            const contracts::ConfirmationIntent decision =
                decide.decline ? contracts::ConfirmationIntent{contracts::CancelIntent{
                                     decide.confirmation_id, decide.operation_id}}
                               : contracts::ConfirmationIntent{contracts::ConfirmIntent{
                                     decide.confirmation_id, decide.operation_id}};
            OperationDecided decided = decide_operation(store, decision);
            // The outcome is tested before the status, so its own failure reaches the caller. A
            // good outcome that comes without a status is still NativeUnavailable, as there is
            // nothing to show.
            if (!decided.outcome) return std::unexpected(decided.outcome.error());
            if (!decided.status) return job_failure(DesktopFailureKind::NativeUnavailable);
            return answers::Status{.status = *std::move(decided.status)};
          },
          [&](const jobs::WorkflowRunStatus& read) {
            return social_run_view(store, ports, read.run_id);
          },
          [&](const jobs::MonitorComments& start) -> DomainJobResult {
            // By the time monitor returns, the run has been created and advanced once, so the
            // history below is read after that first step and not before it.
            auto run = monitor(store, reads, start.source);
            if (!run) return std::unexpected(run.error());
            return metric_history(store, ports, start.source.social_account,
                                  start.source.resource, *run);
          },
          [&](const jobs::MetricHistory& read) {
            return metric_history(store, ports, read.account, read.resource, read.run_id);
          },
          [&](const jobs::ContentPackage& package) -> DomainJobResult {
            // The count is tested before any file is opened; an empty list is refused just as one
            // above kMaxPackageFiles is.
            if (package.paths.empty() ||
                package.paths.size() > contracts::content::kMaxPackageFiles) {
              return job_failure(DesktopFailureKind::InvalidInput);
            }
            std::vector<contracts::content::MediaFile> files;
            for (const std::string& path : package.paths) {
              auto file = content_dispatch::media_file(path);
              // The first file that fails ends the job. All files are gathered before dispatch, so
              // a package is never sent with some of its files left out.
              if (!file) {
                return job_failure(file.error() == content_dispatch::MediaFileRefusal::Refused
                                       ? DesktopFailureKind::InvalidInput
                                       : DesktopFailureKind::NativeUnavailable);
              }
              files.push_back(*std::move(file));
            }
            const contracts::content::Job content{contracts::content::Package{
                .publication = package.publication, .files = std::move(files)}};
            auto prepared =
                content_dispatch::dispatch(store, content, ports.clock().truncated_to_millis());
            if (!prepared) return std::unexpected(prepared.error().desktop());
            return answers::Prepared{*std::move(prepared)};
          },
          [&](const jobs::CancelRun& cancel) -> DomainJobResult {
            HostStepPorts step_ports(store);
            // Cancelling comes first and metric_history then loads the run again, so the state in
            // the answer is the one after cancellation. If cancelling fails, no history is read.
            if (!workflows::cancel_run::cancel_run(store, step_ports, cancel.run_id,
                                                   ports.clock())) {
              return job_failure(DesktopFailureKind::NativeUnavailable);
            }
            return metric_history(store, ports, cancel.account, cancel.resource, cancel.run_id);
          },
      },
      job);
}

// Any failure, whatever its kind, is spoken as NotDone. Otherwise the answer's type picks the
// line, and answers that carry an operation status go through by_status.
std::optional<std::string_view> closed_social_feedback(const DomainJobResult& done) {
  using Line = core::SocialFeedbackLine;
  if (!done) return core::social_feedback_line(Line::NotDone);
  const auto by_status = [](const answers::Status& sent) -> std::optional<std::string_view> {
    const contracts::OperationStatusProjection& status = sent.status;
    if (std::holds_alternative<contracts::PendingOperation>(status.v)) {
      return core::social_feedback_line(sent.scheduled ? Line::Scheduled
                                                       : Line::ConfirmationNeeded);
    }
    // With pending ruled out the status is taken as terminal; std::get would throw if the
    // projection held anything else.
    const auto& terminal = std::get<contracts::TerminalOperation>(status.v);
    // The outcome comes before the capability: a publication whose outcome is Unknown gets
    // OutcomeUnknown, never PlatformConfirmed. Only Succeeded goes on to the second switch.
    switch (terminal.receipt.outcome) {
      case contracts::ReceiptOutcome::Failed:
        return core::social_feedback_line(Line::NotDone);
      case contracts::ReceiptOutcome::Unknown:
        return core::social_feedback_line(Line::OutcomeUnknown);
      case contracts::ReceiptOutcome::Succeeded:
        break;
    }
    switch (terminal.capability) {
      case contracts::Capability::ContentPrepare:
        return core::social_feedback_line(Line::FilesPrepared);
      case contracts::Capability::KnowledgeNoteCreate:
      case contracts::Capability::KnowledgeNoteUpdate:
        return core::social_feedback_line(Line::DraftSaved);
      case contracts::Capability::SocialCommentModerate:
        return core::social_feedback_line(Line::Deleted);
      case contracts::Capability::SocialCommentReply:
        return core::social_feedback_line(Line::ReplySent);
      case contracts::Capability::SocialPostPublish:
        return core::social_feedback_line(Line::PlatformConfirmed);
      case contracts::Capability::SocialPostUpdate:
        return core::social_feedback_line(Line::Updated);
      // An operation that succeeded with a capability not named above is left without a line.
      default:
        return std::nullopt;
    }
  };
  // The last, generic arm takes what the named ones do not: schedules, connections, removed keys,
  // monitor states and source readings stay silent. A new answer type would land there too,
  // without a compile error.
  return std::visit(
      base::Overloaded{
          [](const answers::MetricsRead&) -> std::optional<std::string_view> {
            return core::social_feedback_line(Line::MetricsReceived);
          },
          [](const answers::CommentsRead&) -> std::optional<std::string_view> {
            return core::social_feedback_line(Line::CommentsReceived);
          },
          [&by_status](const answers::Status& sent) { return by_status(sent); },
          [&by_status](const answers::PublishedFile& file) { return by_status(file.sent); },
          [&by_status](const answers::Prepared& made) {
            // The bare status is wrapped with scheduled left false, so a preparation still pending
            // asks for confirmation.
            return by_status(answers::Status{.status = made.prepared.status});
          },
          [](const auto&) -> std::optional<std::string_view> { return std::nullopt; },
      },
      *done);
}

}  // namespace kova::node_host::social
