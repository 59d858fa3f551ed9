#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "discovery_shared.h"
#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/naming.h"
#include "kova/core/text.h"
#include "kova/files_native/fingerprint.h"
#include "kova/integrations/outside_reader.h"
#include "kova/project_storage/reads.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_discovery {

namespace fs = std::filesystem;

namespace shared {

std::optional<struct stat> link_metadata(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

std::string path_text(const fs::path& path) {
  return base::utf8::to_valid(path.native());
}

}  // namespace shared

bool validate_absolute_path(std::string_view path) noexcept {
  if (path.empty() || path.front() != '/' || !base::unicode::is_trimmed(path)) return false;
  if (!base::utf8::is_valid(path)) return false;
  if (base::utf8::count_up_to(path, kMaxAbsolutePathChars) > kMaxAbsolutePathChars) return false;
  if (base::unicode::contains_control(path)) return false;
  // A backslash separates components too, so a ".." cannot hide behind one.
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", at), path.size());
    if (path.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  return true;
}

bool link_free(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return false;
  fs::path at = path;
  // "/a/b/" is the folder "/a/b".
  while (at.native().size() > 1 && at.native().back() == '/')
    at = at.native().substr(0, at.native().size() - 1);
  for (;;) {
    const auto st = shared::link_metadata(at);
    if (!st || S_ISLNK(st->st_mode)) return false;
    if (at == at.root_path()) return true;
    at = at.parent_path();
  }
}

Result<DocumentText> read_document_text(const fs::path& path) {
  if (!link_free(path)) return std::unexpected(Failure::InvalidInput);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Failure::NativeUnavailable);
  // Room for the file as it is now and one byte more, grown if it grows
  // while it is read, up to one byte past the limit: a short file costs no
  // more than its own size.
  struct stat st {};
  const std::size_t expected =
      ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::string bytes;
  bytes.resize(std::min<std::size_t>(expected, kMaxDocumentBytes) + 1);
  std::size_t got = 0;
  bool failed = false;
  while (got < kMaxDocumentBytes + 1) {
    if (got == bytes.size())
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxDocumentBytes + 1));
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed) return std::unexpected(Failure::NativeUnavailable);
  bytes.resize(got);
  // The extension: after the last dot of the final name, none for a name
  // without one, a name whose only dot leads it, "..", or bytes that are
  // not UTF-8.
  const std::string name = path.filename().native();
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  if (name != ".." && dot != std::string::npos && dot > 0) {
    extension = std::string_view(name).substr(dot + 1);
    if (!base::utf8::is_valid(extension)) extension = {};
  }
  auto text = integrations::outside::document_text(bytes, extension);
  if (!text) return std::unexpected(Failure::InvalidInput);
  return std::move(*text);
}

namespace read_document {

Result<void> revalidate(const store::SqliteStore& store, const Entry& entry, bool readable) {
  constexpr auto stale = Failure::InvalidInput;
  if (!store.discovery_authorized(entry.scope, entry.revision)) return std::unexpected(stale);
  if (!link_free(entry.path) || !files_storage::publish::within_scope(entry.path, entry.scope)) {
    return std::unexpected(stale);
  }
  struct stat st {};
  if (::stat(entry.path.c_str(), &st) != 0) return std::unexpected(stale);
  const bool folder = S_ISDIR(st.st_mode);
  if (folder != (entry.kind == files_storage::EntryKind::Folder)) return std::unexpected(stale);
  if (static_cast<std::uint64_t>(st.st_size) != entry.size) return std::unexpected(stale);
  if (files_native::modified_ms(st) != entry.modified_ms) return std::unexpected(stale);
  if (readable) {
    auto scopes = store.discovery_scopes();
    if (!scopes) return std::unexpected(Failure::NativeUnavailable);
    const bool shared_text = std::ranges::any_of(
        *scopes, [&](const auto& scope) { return scope.path == entry.scope && scope.content; });
    if (!shared_text) return std::unexpected(stale);
  }
  return {};
}

Result<DocumentText> preview(const store::SqliteStore& store, const Entry& entry) {
  TRY(revalidate(store, entry, true));
  DocumentText text = TRY(read_document_text(entry.path));
  // A file that changed while it was read gives no text.
  TRY(revalidate(store, entry, true));
  return text;
}

Result<SearchResult> search(const store::SqliteStore& store, const SearchQuery& query,
                            std::span<const std::string> applications) {
  namespace d = contracts::discovery;
  const std::string& text = query.index.text;
  std::optional<Entry> path_hit;
  if (text.starts_with('/')) {
    auto found = store.with_connection(
        [&](sql::Connection& db) { return files_storage::scope::path(db, text); });
    if (!found) return std::unexpected(Failure::NativeUnavailable);
    path_hit = std::move(*found);
  }

  files_storage::search::DiscoveryPage page;
  if (query.kind != CandidateKind::Application && query.kind != CandidateKind::Project) {
    d::Query index = query.index;
    index.kind = query.kind == CandidateKind::File     ? d::DiscoveryKind::File
                 : query.kind == CandidateKind::Folder ? d::DiscoveryKind::Folder
                                                       : d::DiscoveryKind::Any;
    auto searched = store.with_connection([&](sql::Connection& db) {
      return files_storage::search::search_within(db, index, std::nullopt);
    });
    if (!searched) return std::unexpected(Failure::NativeUnavailable);
    page = std::move(*searched);
  }

  auto overview =
      store.project_cockpit({.cursor = std::nullopt, .include_archived = true, .page_limit = 50});
  if (!overview) return std::unexpected(Failure::NativeUnavailable);

  SearchResult result;
  result.projects.assign(overview->projects.items().begin(), overview->projects.items().end());
  if (!query.index.cursor) {
    const std::string lower = core::to_lower(text);
    const auto named = [&](std::string_view name) {
      return lower.empty() || core::to_lower(name).find(lower) != std::string::npos;
    };
    if (query.kind == CandidateKind::Any || query.kind == CandidateKind::Application) {
      for (const std::string& application : applications) {
        if (result.candidates.size() >= 50) break;
        const std::span<const std::string> one(&application, 1);
        if (named(application) || core::match_name(text, one) != nullptr) {
          result.candidates.emplace_back(ApplicationCandidate{application});
        }
      }
    }
    if (query.kind == CandidateKind::Any || query.kind == CandidateKind::Project) {
      std::optional<project_storage::ProjectCockpit> at = *overview;
      for (int pages = 0; at && pages < 20 && result.candidates.size() < 100; ++pages) {
        for (const auto& project : at->projects.items()) {
          if (named(project.name.str())) result.candidates.emplace_back(ProjectCandidate{project});
        }
        if (!at->next) break;
        auto next =
            store.project_cockpit({.cursor = at->next, .include_archived = true, .page_limit = 50});
        if (!next) return std::unexpected(Failure::NativeUnavailable);
        at = std::move(*next);
      }
    }
  }
  if (path_hit) {
    result.candidates.emplace_back(std::move(*path_hit));
  } else {
    for (Entry& hit : page.hits) result.candidates.emplace_back(std::move(hit));
  }
  result.next = std::move(page.next);
  result.incomplete = page.incomplete;

  auto scopes =
      store.with_connection([](sql::Connection& db) { return files_storage::scope::scopes(db); });
  if (!scopes) return std::unexpected(Failure::NativeUnavailable);
  result.scopes = std::move(*scopes);
  return result;
}

}  // namespace read_document

namespace write_material {

Result<Candidate> material_candidate(const store::SqliteStore& store,
                                     const CandidateRequest& request) {
  if (const auto* application = std::get_if<ApplicationName>(&request)) {
    return Candidate{ApplicationCandidate{application->name}};
  }
  const std::string& path = std::get<FilePath>(request).path;
  auto found = store.with_connection(
      [&](sql::Connection& db) { return files_storage::scope::path(db, path); });
  if (!found) return std::unexpected(Failure::NativeUnavailable);
  if (!*found) return std::unexpected(Failure::InvalidInput);
  TRY(read_document::revalidate(store, **found, false));
  return Candidate{std::move(**found)};
}

}  // namespace write_material

}  // namespace kova::node_discovery
