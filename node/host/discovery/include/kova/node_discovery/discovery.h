// Document discovery of the node: the user's shared folders walked into the
// file discovery index, candidates found for a request (indexed files and
// folders, installed applications, projects), a document's text, and the
// documents and applications pinned to a project, kept as one JSON record
// in the project's materials note.
//
//   auto scope = cancellation::index(store, {.path = "/home/u/docs", .content = true}, cancel);
//   auto found = read_document::search(store, {.index = query}, applications);
//   auto text = read_document::preview(store, entry);   // re-checked before and after the read
//   auto status = read_document::attach(store, project, candidate, intent_id, dispatch);
//
// Every access re-checks that an indexed entry still describes the file on
// disk inside a folder that is still shared: a file that changed, moved,
// became a link or left its folder is stale ("desktop.invalid_input") and
// never yields content. The index's own lookups run under the store's lock;
// walks and document reads run without it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/brain/node_failure.h"
#include "kova/contracts/discovery.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/projects.h"
#include "kova/contracts/timestamp.h"
#include "kova/files_storage/discovery.h"
#include "kova/integrations/web.h"

namespace kova::store {
class SqliteStore;
}

namespace kova::node_discovery {

using Failure = brain::DesktopError;
template <class T>
using Result = std::expected<T, Failure>;

inline constexpr std::size_t kMaxAbsolutePathChars = 1024;
inline constexpr std::uint64_t kMaxDocumentBytes = 8'388'608;
inline constexpr std::size_t kMaxMaterials = 64;
inline constexpr std::string_view kMaterialsNoteName = "project-materials-v1";
inline constexpr std::string_view kMaterialsTitlePrefix = "Project materials: ";

// A trimmed absolute path ("/" first) of valid UTF-8, at most 1024
// characters, without a control character (C0, DEL or C1) and without a
// ".." component between "/" or "\\" separators.
[[nodiscard]] bool validate_absolute_path(std::string_view path) noexcept;
// True when `path` is absolute and neither it nor any folder above it is a
// symbolic link (every level's metadata readable).
[[nodiscard]] bool link_free(const std::filesystem::path& path);

using integrations::web::DocumentText;
// The text of a document reached without a link: at most 8 MiB read, its
// kind by the final name's extension.
[[nodiscard]] Result<DocumentText> read_document_text(const std::filesystem::path& path);

// An indexed entry as the index answers it.
using Entry = files_storage::DiscoveryHit;

struct ApplicationCandidate {
  std::string name;
  friend bool operator==(const ApplicationCandidate&, const ApplicationCandidate&) = default;
};
struct ProjectCandidate {
  contracts::projects::ProjectSummary project;
  friend bool operator==(const ProjectCandidate&, const ProjectCandidate&) = default;
};
using Candidate = std::variant<Entry, ApplicationCandidate, ProjectCandidate>;

enum class CandidateKind : std::uint8_t { Any, File, Folder, Application, Project };

struct SearchQuery {
  contracts::discovery::Query index{};  // its kind is set from `kind`
  CandidateKind kind = CandidateKind::Any;
  friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

struct SearchResult {
  std::vector<Candidate> candidates;  // applications, projects, then index results
  std::optional<contracts::discovery::DiscoveryCursor> next;
  bool incomplete = false;  // some active scope has not finished a complete walk
  std::vector<files_storage::DiscoveryScope> scopes;
  std::vector<contracts::projects::ProjectSummary> projects;  // the first overview page
  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// One item pinned to a project.
struct FileMaterial {
  std::string path;
  friend bool operator==(const FileMaterial&, const FileMaterial&) = default;
};
struct ApplicationMaterial {
  std::string name;
  friend bool operator==(const ApplicationMaterial&, const ApplicationMaterial&) = default;
};
using Material = std::variant<FileMaterial, ApplicationMaterial>;

struct ProjectRef {
  std::string name;
  contracts::Uuid id;
  friend bool operator==(const ProjectRef&, const ProjectRef&) = default;
};

// The materials record's compact JSON text, and its reader (the object, or
// the two-element array [version, items]); nothing for any other form.
[[nodiscard]] std::string materials_record_json(std::span<const Material> items);
// One item's compact JSON text, as the record holds it.
[[nodiscard]] std::string material_json(const Material& item);
struct MaterialsRecord {
  std::uint64_t version = 0;
  std::vector<Material> items;
};
[[nodiscard]] std::optional<MaterialsRecord> read_materials_record(std::string_view text);
// The materials note of a project: the version-5 UUID of the project id
// and "project-materials-v1".
[[nodiscard]] contracts::Uuid materials_note_id(const contracts::Uuid& project_id) noexcept;

// Plans and runs one note intent at the given time through the engine
// (a created note taking `new_note_id`) and answers where its operation
// stands.
using NoteDispatch = std::function<Result<contracts::OperationStatusProjection>(
    const contracts::knowledge_memory::Intent&, contracts::Timestamp,
    const contracts::Uuid& new_note_id)>;

namespace read_document {

// The entry's scope still active at its revision, its path link-free inside
// the scope, and the file's kind, size and modified time unchanged; with
// `readable`, its scope also indexes text.
[[nodiscard]] Result<void> revalidate(const store::SqliteStore& store, const Entry& entry,
                                      bool readable);
// The document's text, checked before and after the read.
[[nodiscard]] Result<DocumentText> preview(const store::SqliteStore& store, const Entry& entry);
// The candidates for a request; `applications` are the installed ones.
[[nodiscard]] Result<SearchResult> search(const store::SqliteStore& store, const SearchQuery& query,
                                          std::span<const std::string> applications);
// The project's pinned items; empty without a materials note.
[[nodiscard]] Result<std::vector<Material>> materials(const store::SqliteStore& store,
                                                      const contracts::Uuid& project_id);
// Pins an application, or an indexed entry that is still current, to the
// project; a project candidate is refused.
[[nodiscard]] Result<contracts::OperationStatusProjection> attach(
    const store::SqliteStore& store, const ProjectRef& project, const Candidate& candidate,
    const contracts::Uuid& intent_id, contracts::Timestamp now, const NoteDispatch& dispatch);

}  // namespace read_document

namespace write_material {

// A material candidate request: an application's name, or a file's path.
struct ApplicationName {
  std::string name;
  friend bool operator==(const ApplicationName&, const ApplicationName&) = default;
};
struct FilePath {
  std::string path;
  friend bool operator==(const FilePath&, const FilePath&) = default;
};
using CandidateRequest = std::variant<ApplicationName, FilePath>;

// An application candidate as named, or the indexed entry of exactly that
// path while it is still current.
[[nodiscard]] Result<Candidate> material_candidate(const store::SqliteStore& store,
                                                   const CandidateRequest& request);

// Adds (once) or removes the material in the project's materials note and
// writes the note even when the list did not change.
[[nodiscard]] Result<contracts::OperationStatusProjection> write(
    const store::SqliteStore& store, const ProjectRef& project, const Material& material,
    const contracts::Uuid& intent_id, bool remove, contracts::Timestamp now,
    const NoteDispatch& dispatch);

}  // namespace write_material

namespace cancellation {

struct IndexRequest {
  std::filesystem::path path;  // a folder or a regular file
  bool content = false;        // extract the documents' text
  friend bool operator==(const IndexRequest&, const IndexRequest&) = default;
};

// The walk's budgets; tests shrink them.
struct IndexBudget {
  std::chrono::milliseconds time{30'000};
  std::size_t entries = files_storage::kMaxEntries;
  std::size_t depth = 32;
  std::uint64_t text_bytes = 67'108'864;
};

// Walks the folder (or the one file) into a new revision of its scope and
// publishes it; `cancel` is read before each folder and item and after the
// walk. A lost scope or a cancel publishes nothing.
[[nodiscard]] Result<files_storage::DiscoveryScope> index(const store::SqliteStore& store,
                                                          const IndexRequest& request,
                                                          const std::atomic<bool>& cancel,
                                                          const IndexBudget& budget = {});

}  // namespace cancellation

}  // namespace kova::node_discovery
