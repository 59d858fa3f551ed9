// The document discovery jobs of "kova-scene-host": one job of a kind runs
// its discovery operation and answers a result the node turns into a
// screen; the jobs that change something become operations through the
// engine (a project intent, a reviewed machine command, or the opening of
// a document read earlier and checked again).
//
//   discovery_jobs::Result result = run_discovery_job(store, std::move(job), request_id);
//   auto outcome = dispatch_discovery_intent(store, request, request_id, /*parent_folder=*/true);
//
// Every failure is a value in the result: three small codes (NodeFailure).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/brain/node_failure.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/projects.h"
#include "kova/node_discovery/discovery.h"
#include "kova/node_host/reviewed_command.h"

namespace kova::store {
class SqliteStore;
}

namespace kova::node_host {

namespace discovery_jobs {

namespace nd = node_discovery;

// What dispatch_discovery_intent runs: a reviewed machine command under a
// label, a project intent, or a document read earlier.
struct ReviewedRequest {
  std::string label;
  decltype(ReviewedCommand::kind) command;
  friend bool operator==(const ReviewedRequest&, const ReviewedRequest&) = default;
};
struct ProjectRequest {
  contracts::projects::Intent intent;  // run under the request id as its intent id
  friend bool operator==(const ProjectRequest&, const ProjectRequest&) = default;
};
struct DocumentRequest {
  nd::Entry document;  // its path, fingerprint (size, time, scope revision) and text fields
  friend bool operator==(const DocumentRequest&, const DocumentRequest&) = default;
};
using IntentRequest = std::variant<ReviewedRequest, ProjectRequest, DocumentRequest>;

// The jobs, by kind number (the variant's index).
struct AddMaterial {  // 0
  nd::ProjectRef project;
  nd::Material material;
  contracts::Uuid intent_id;
  friend bool operator==(const AddMaterial&, const AddMaterial&) = default;
};
struct ElsewhereOne {  // 1: served by another worker
  friend bool operator==(const ElsewhereOne&, const ElsewhereOne&) = default;
};
struct ElsewhereTwo {  // 2: served by another worker
  friend bool operator==(const ElsewhereTwo&, const ElsewhereTwo&) = default;
};
struct ListMaterials {  // 3
  contracts::Uuid project_id;
  friend bool operator==(const ListMaterials&, const ListMaterials&) = default;
};
struct ListMaterialsWithTasks {  // 4
  contracts::Uuid project_id;
  friend bool operator==(const ListMaterialsWithTasks&, const ListMaterialsWithTasks&) = default;
};
struct Attach {  // 5
  nd::ProjectRef project;
  nd::Candidate candidate;
  contracts::Uuid intent_id;
  friend bool operator==(const Attach&, const Attach&) = default;
};
struct MakeCandidate {  // 6: a candidate opened: a document by its path, an application by name
  nd::write_material::CandidateRequest request;
  friend bool operator==(const MakeCandidate&, const MakeCandidate&) = default;
};
struct Search {  // 7
  nd::SearchQuery query;
  friend bool operator==(const Search&, const Search&) = default;
};
struct Index {  // 8
  nd::cancellation::IndexRequest request;
  std::shared_ptr<std::atomic<bool>> cancel;  // none: never cancelled
  friend bool operator==(const Index&, const Index&) = default;
};
struct Withdraw {  // 9
  std::string folder;
  friend bool operator==(const Withdraw&, const Withdraw&) = default;
};
struct Preview {  // 10
  nd::Entry entry;
  friend bool operator==(const Preview&, const Preview&) = default;
};
struct RunIntent {  // 11
  IntentRequest request;
  friend bool operator==(const RunIntent&, const RunIntent&) = default;
};
struct RunIntentOnFolder {  // 12: a document's parent folder is opened
  IntentRequest request;
  friend bool operator==(const RunIntentOnFolder&, const RunIntentOnFolder&) = default;
};
KOVA_COMPILED_VARIANT(Job, AddMaterial, ElsewhereOne, ElsewhereTwo, ListMaterials,
                      ListMaterialsWithTasks, Attach, MakeCandidate, Search, Index, Withdraw,
                      Preview, RunIntent, RunIntentOnFolder);

// The engine's outcome of the dispatched operation, or why there is none.
using OperationOutcome = std::expected<contracts::OperationStatusProjection, brain::NodeFailure>;
using PreviewResult = std::expected<nd::DocumentText, brain::NodeFailure>;
using MaterialsResult = std::expected<std::vector<nd::Material>, brain::NodeFailure>;
struct MaterialsWithTasks {
  MaterialsResult materials;
  // Read after the materials, also when their read failed; a failed read
  // beside them.
  std::expected<contracts::projects::ProjectTasks, brain::NodeFailure> tasks;
  friend bool operator==(const MaterialsWithTasks&, const MaterialsWithTasks&) = default;
};
using SearchResult = std::expected<nd::SearchResult, brain::NodeFailure>;
// Three small codes: (3, 0, 0) an index finished, (3, 0, 3) a folder
// withdrawn, (2, 0, 3) not withdrawn; else the indexer's failure codes.
struct IndexStatus {
  std::array<std::uint8_t, 3> codes{};
  friend bool operator==(const IndexStatus&, const IndexStatus&) = default;
};

struct Result {
  KOVA_COMPILED_VARIANT(Kind, OperationOutcome, PreviewResult, MaterialsResult, MaterialsWithTasks,
                        SearchResult, IndexStatus);
  Kind v;
  friend bool operator==(const Result&, const Result&) = default;
};

// Plans and runs the note intent (a created note taking `new_note_id`)
// through the engine over the host's effects, origin "manual".
[[nodiscard]] nd::Result<contracts::OperationStatusProjection> dispatch_note(
    store::SqliteStore& store, const contracts::knowledge_memory::Intent& intent,
    contracts::Timestamp planned_at, const contracts::Uuid& new_note_id);

}  // namespace discovery_jobs

// Runs one discovery job; the installed applications are asked for only
// when a search lists them (none given: this computer's).
[[nodiscard]] discovery_jobs::Result run_discovery_job(
    store::SqliteStore& store, discovery_jobs::Job job, const contracts::Uuid& request_id,
    const std::optional<std::vector<std::string>>& applications = std::nullopt);

// Turns a request into an operation: a reviewed command under a plain
// label (core::validate_plain_label), a project intent under the request id, or
// the opening of a document that still matches its read (of its parent
// folder with `parent_folder`) by the desktop's opener, under the request id.
[[nodiscard]] discovery_jobs::OperationOutcome dispatch_discovery_intent(
    store::SqliteStore& store, const discovery_jobs::IntentRequest& request,
    const contracts::Uuid& request_id, bool parent_folder);

}  // namespace kova::node_host
