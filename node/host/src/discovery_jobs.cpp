/*
 * Runs the discovery jobs: adding, listing, attaching and previewing materials, searching,
 * indexing and withdrawing folders, and opening what was found. run_discovery_job visits the job
 * and wraps the answer of the node_discovery call in the matching result, turning its errors into
 * node failures. Jobs that start an operation go through dispatch_discovery_intent, which runs it
 * under the request's id, while notes written for a material go through dispatch_note under the
 * job's own intent id.
 */
#include "kova/node_host/discovery_jobs.h"

#include <filesystem>
#include <string_view>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/base/utf8.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/contracts/machine.h"
#include "kova/core/plain_label.h"
#include "kova/engine/engine.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/knowledge_dispatch.h"
#include "kova/node_host/planning_context.h"
#include "kova/os/native/machine.h"
#include "kova/project_storage/reads.h"
#include "kova/types/origin.h"

namespace kova::node_host {

namespace discovery_jobs {

// The copies, moves and comparisons of the discovery jobs and results,
// compiled here once rather than with the scene jobs and results that carry
// them.
KOVA_COMPILED_VARIANT_MEMBERS(Job)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Result, Kind)

namespace {

namespace km = contracts::knowledge_memory;
using brain::DesktopError;
using brain::NodeFailure;

NodeFailure desktop(DesktopError error) {
  return NodeFailure::desktop(error);
}

// The outcome of a dispatch's reply: its status, or the refusal's reason
// as a desktop error.
OperationOutcome outcome_of(host_effects::OperationReply reply) {
  // The reply holds either a status or a refusal, so the std::get below relies on this test having
  // failed. It is taken by value to let the status be moved out.
  if (auto* status = std::get_if<contracts::OperationStatusProjection>(&reply)) {
    return std::move(*status);
  }
  const auto& refusal = std::get<host_effects::Refusal>(reply);
  return std::unexpected(NodeFailure{refusal.kind, 0, refusal.reason});
}

// A dispatch's status, or its failure by the table of failure_kind (no
// status read back: the operation failed).
OperationOutcome dispatch_outcome(DispatchResult status) {
  if (!status) {
    return std::unexpected(desktop(status.error().missing_status ? DesktopError::OperationFailed
                                                                 : status.error().desktop().kind));
  }
  return *std::move(status);
}

// Runs the intent through an engine over the host's effects, origin
// "manual", and reads its operation back.
OperationOutcome run_through_engine(store::SqliteStore& store, const contracts::Intent& intent,
                                    core::DomainContext domain, contracts::Timestamp planned_at) {
  // The planning context is built from the intent's own id and the given time, with no binding to
  // anything else. The effects are local and must outlive the dispatch, which finishes before this
  // returns.
  const host_effects::PlanningContext context =
      host_effects::planning_context(intent.intent_id(), planned_at, host_effects::NoBinding{});
  HostEffects effects = HostEffects::create(store);
  return dispatch_outcome(dispatch_intent(effects, intent, context, std::move(domain),
                                          &SystemRuntime::system_now,
                                          types::OperationOrigin::manual()));
}

// Wraps dispatch_note as the callback that the material writers take. It holds the store by
// reference, so it must not be kept beyond the store's life; the callers here pass it as a
// temporary to a single call.
nd::NoteDispatch note_dispatch(store::SqliteStore& store) {
  return [&store](const km::Intent& intent, contracts::Timestamp at,
                  const contracts::Uuid& new_note_id) {
    return dispatch_note(store, intent, at, new_note_id);
  };
}

// Moves a value through unchanged and rewraps only the error, so that the discovery calls and the
// results share one failure type.
template <class T>
std::expected<T, NodeFailure> node_result(nd::Result<T> result) {
  if (!result) return std::unexpected(desktop(result.error()));
  return std::move(*result);
}

// Lays a failure out as the three numbers of an index status, in the order kind, detail, code. The
// Index and Withdraw jobs fill the same three places by hand.
IndexStatus codes_of(const NodeFailure& failure) {
  return IndexStatus{{failure.kind, failure.detail, failure.code}};
}

// The folder a document's search runs in: the path without its last
// component, which must be a name, "." or ".."; separators after the last
// component do not count ("/docs/notes/" is in "/docs"), and the root alone
// has no last component.
std::expected<std::string, NodeFailure> search_path(const std::string& path, bool parent_folder) {
  // Without parent_folder the path is returned untouched, trailing separators included.
  if (!parent_folder) return path;
  // Trimming comes first because a path ending in a separator has no last component:
  // "/docs/notes/" would otherwise be refused. The size test keeps one character, so "///" becomes
  // "/" and is then refused as having no name.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::filesystem::path document(trimmed);
  if (!document.has_filename()) return std::unexpected(desktop(DesktopError::InvalidInput));
  // File names are bytes and need not be UTF-8, so the folder is made valid text before it is
  // returned.
  return base::utf8::to_valid(document.parent_path().native());
}

}  // namespace

// Two layers can fail. The outer one is the dispatch itself and keeps its own error kind; the
// inner one is a dispatch that ran but left no status to read, which is reported as
// OperationFailed.
nd::Result<contracts::OperationStatusProjection> dispatch_note(store::SqliteStore& store,
                                                               const km::Intent& intent,
                                                               contracts::Timestamp planned_at,
                                                               const contracts::Uuid& new_note_id) {
  auto status =
      knowledge_memory::dispatch_status(store, intent, planned_at, types::OperationOrigin::manual(),
                                        knowledge_memory::knowledge_context(intent, new_note_id));
  if (!status) return std::unexpected(status.error().kind);
  if (!*status) return std::unexpected(DesktopError::OperationFailed);
  return **std::move(status);
}

}  // namespace discovery_jobs

namespace dj = discovery_jobs;

// Each kind of request is checked in its own way and run under request_id. parent_folder matters
// only to a document request, where it opens the containing folder; the other two ignore it.
dj::OperationOutcome dispatch_discovery_intent(store::SqliteStore& store,
                                               const dj::IntentRequest& request,
                                               const contracts::Uuid& request_id,
                                               bool parent_folder) {
  using brain::DesktopError;
  using brain::NodeFailure;
  return std::visit(
      base::Overloaded{
          [&](const dj::ReviewedRequest& reviewed) -> dj::OperationOutcome {
            // The label is checked before the command is run, so a refused label leaves nothing
            // executed.
            if (!core::validate_plain_label(reviewed.label)) {
              return std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput));
            }
            return dj::outcome_of(execute_reviewed(
                store,
                ReviewedCommand{reviewed.command, request_id, host_effects::canonical_host_now()}));
          },
          [&](const dj::ProjectRequest& project) -> dj::OperationOutcome {
            // The intent runs under the request's id.
            contracts::projects::Intent intent = project.intent;
            // The request is const, so a copy of the intent is changed. The visit sets the id on
            // whichever alternative is held, which requires every project intent to have an
            // intent_id field.
            std::visit([&](auto& formed) { formed.intent_id = request_id; }, intent.v);
            return dj::dispatch_outcome(
                projects::dispatch_native(store, intent, host_effects::canonical_host_now()));
          },
          [&](const dj::DocumentRequest& document) -> dj::OperationOutcome {
            // The entry was found earlier and may no longer hold, so it is checked against the
            // store again before its path is used. A failure ends the request with no operation
            // dispatched.
            if (auto checked =
                    node_discovery::read_document::revalidate(store, document.document, false);
                !checked) {
              return std::unexpected(NodeFailure::desktop(checked.error()));
            }
            auto path = dj::search_path(document.document.path, parent_folder);
            if (!path) return std::unexpected(path.error());
            // Checked after search_path, so the test applies to the path that will really be
            // opened. For "/docs/a.txt" with parent_folder that is "/docs".
            if (!node_discovery::validate_absolute_path(*path)) {
              return std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput));
            }
            // The document (or its folder) is handed to the desktop's opener
            // as an operation of the request's own: one request, one journal
            // row, whatever the opener answers.
            auto file = contracts::machine::FilePath::try_new(*path);
            if (!file) return std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput));
            return dj::run_through_engine(
                store,
                contracts::Intent{contracts::machine::Intent{contracts::machine::FileOpenIntent{
                    .intent_id = request_id, .path = std::move(*file)}}},
                contracts::ContractDomain::Machine, host_effects::canonical_host_now());
          },
      },
      request);
}

// The job is taken by value and its handlers get mutable references, so they may move parts out of
// it. When applications holds a list, it stands in for the system's own list of installed
// applications.
dj::Result run_discovery_job(store::SqliteStore& store, dj::Job job,
                             const contracts::Uuid& request_id,
                             const std::optional<std::vector<std::string>>& applications) {
  namespace nd = node_discovery;
  using brain::DesktopError;
  using brain::NodeFailure;
  // Read at each use, so only the jobs that need a time take one, at the moment they run.
  const auto now = [] { return host_effects::canonical_host_now(); };
  return std::visit(
      base::Overloaded{
          [&](dj::AddMaterial& add) -> dj::Result {
            // The note is dispatched under the job's own intent id, not under request_id; Attach
            // does the same.
            return {dj::node_result(nd::write_material::write(store, add.project, add.material,
                                                              add.intent_id, false, now(),
                                                              dj::note_dispatch(store)))};
          },
          [](dj::ElsewhereOne&) -> dj::Result {
            // This job and the next are not carried out here. They still need handlers, since the
            // visit must cover every alternative, and answer with a refused preview that leaves
            // the store alone.
            return {dj::PreviewResult{
                std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput))}};
          },
          [](dj::ElsewhereTwo&) -> dj::Result {
            return {dj::PreviewResult{
                std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput))}};
          },
          [&](dj::ListMaterials& list) -> dj::Result {
            return {dj::node_result(nd::read_document::materials(store, list.project_id))};
          },
          [&](dj::ListMaterialsWithTasks& list) -> dj::Result {
            // The tasks are read whatever the materials read answered.
            dj::MaterialsWithTasks answer{
                .materials = dj::node_result(nd::read_document::materials(store, list.project_id)),
                .tasks = std::unexpected(NodeFailure::desktop(DesktopError::StorageUnavailable))};
            // The answer starts with its tasks marked unavailable and only a successful read
            // replaces that. Materials and tasks thus fail separately: one half can be shown when
            // the other is missing. At most 50 tasks are asked for.
            if (auto tasks = store.project_tasks({.project_id = list.project_id, .limit = 50})) {
              answer.tasks = std::move(tasks->tasks);
            }
            return {std::move(answer)};
          },
          [&](dj::Attach& attach) -> dj::Result {
            return {dj::node_result(nd::read_document::attach(store, attach.project,
                                                              attach.candidate, attach.intent_id,
                                                              now(), dj::note_dispatch(store)))};
          },
          [&](dj::MakeCandidate& make) -> dj::Result {
            // The request is resolved to a candidate first, and its type decides how it is opened:
            // an application as a command, an entry as a document. Another type of candidate is
            // refused as invalid input.
            auto candidate = nd::write_material::material_candidate(store, make.request);
            if (!candidate)
              return {
                  dj::OperationOutcome{std::unexpected(NodeFailure::desktop(candidate.error()))}};
            if (const auto* application = std::get_if<nd::ApplicationCandidate>(&*candidate)) {
              // An application opens as a reviewed command of the request,
              // labelled with its name.
              auto name = contracts::machine::ApplicationName::try_new(application->name);
              if (!name) {
                return {dj::OperationOutcome{
                    std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput))}};
              }
              // The name serves twice, as the label and as the typed application name. It must
              // therefore pass the plain label check too, and a name accepted just above can still
              // be refused there.
              return {dispatch_discovery_intent(
                  store,
                  dj::ReviewedRequest{application->name,
                                      machine_command::OpenApplication{std::move(*name)}},
                  request_id, false)};
            }
            auto* entry = std::get_if<nd::Entry>(&*candidate);
            if (entry == nullptr) {
              return {dj::OperationOutcome{
                  std::unexpected(NodeFailure::desktop(DesktopError::InvalidInput))}};
            }
            // The dispatch checks the entry again before opening it. The false means the entry
            // itself is opened, not its folder.
            return {dispatch_discovery_intent(store, dj::DocumentRequest{std::move(*entry)},
                                              request_id, false)};
          },
          [&](dj::Search& search) -> dj::Result {
            // Applications are offered only on the first page, where the query has no cursor, and
            // only when its kind admits them. On a later page the list passed on is empty, so they
            // are not repeated.
            const bool lists_applications =
                !search.query.index.cursor && (search.query.kind == nd::CandidateKind::Any ||
                                               search.query.kind == nd::CandidateKind::Application);
            std::vector<std::string> installed;
            if (lists_applications) {
              // A given list counts even when it is empty; the system is asked only when no list
              // was given.
              installed = applications ? *applications : os::native::installed_applications();
            }
            return {dj::node_result(nd::read_document::search(store, search.query, installed))};
          },
          [&](dj::Index& index) -> dj::Result {
            // A job without a cancel flag gets a fresh one that nobody else holds, so it runs to
            // its end. The local pointer also keeps a shared flag alive while indexing refers to
            // it.
            const auto cancel =
                index.cancel ? index.cancel : std::make_shared<std::atomic<bool>>(false);
            // On success the returned scope is dropped and the fixed numbers 3, 0, 0 are the whole
            // answer; on failure the numbers come from codes_of.
            auto scope = nd::cancellation::index(store, index.request, *cancel);
            if (!scope) return {dj::codes_of(NodeFailure::desktop(scope.error()))};
            return {dj::IndexStatus{{3, 0, 0}}};
          },
          [&](dj::Withdraw& withdraw) -> dj::Result {
            const auto revoked = store.with_connection([&](sql::Connection& db) {
              return files_storage::scope::revoke(db, withdraw.folder);
            });
            // The first number alone tells the two outcomes apart, 3 or 2. The last is 3 in both,
            // which keeps a withdrawal's 3, 0, 3 distinct from the 3, 0, 0 of a finished Index.
            return {dj::IndexStatus{{static_cast<std::uint8_t>(revoked ? 3 : 2), 0, 3}}};
          },
          [&](dj::Preview& preview) -> dj::Result {
            return {dj::node_result(nd::read_document::preview(store, preview.entry))};
          },
          [&](dj::RunIntent& run) -> dj::Result {
            return {dispatch_discovery_intent(store, run.request, request_id, false)};
          },
          [&](dj::RunIntentOnFolder& run) -> dj::Result {
            // Differs from RunIntent only in the final true. A document request opens its folder
            // instead of the document; a reviewed or project request runs the same under both
            // jobs.
            return {dispatch_discovery_intent(store, run.request, request_id, true)};
          },
      },
      job);
}

}  // namespace kova::node_host
