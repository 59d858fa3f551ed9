// Excerpts of a project's code files for a thinking step, read through the
// discovery grant that shares them.

#include "kova/work_lane/code_context.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>
#include <variant>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/code.h"
#include "kova/contracts/request_binding.h"
#include "kova/json/writer.h"
#include "kova/node_discovery/discovery.h"
#include "kova/node_host/host_effects.h"
#include "kova/os/agent/workspace.h"
#include "kova/work_lane/controller.h"
#include "kova/work_lane/text_lookups.h"
#include "work_lane_text.h"

namespace kova::work_lane::code_context {
namespace {

namespace cx = contracts::cortex;
namespace nd = node_discovery;
using Failure = ExcerptFailure;

constexpr std::int64_t kExcerptSeconds = 30;
constexpr std::size_t kMostWordChars = 128;

std::string code_hex_sha256(std::string_view text) {
  return base::hex_encode(base::sha256(text));
}

bool code_word_char(char32_t c) {
  return c == U'_' || base::unicode::is_alphabetic(c) || base::unicode::is_numeric(c);
}

// The file material the path lies in, first in list order.
std::optional<std::string> code_material_of(const std::vector<nd::Material>& materials,
                                            std::string_view path) {
  for (const nd::Material& material : materials) {
    const auto* file = std::get_if<nd::FileMaterial>(&material);
    if (file != nullptr && files_storage::publish::within_scope(path, file->path))
      return file->path;
  }
  return std::nullopt;
}

bool code_content_scope(const store::SqliteStore& store, std::string_view root) {
  auto scopes = store.discovery_scopes();
  if (!scopes) return false;
  return std::ranges::any_of(*scopes, [&](const files_storage::DiscoveryScope& scope) {
    return scope.content && scope.path == root;
  });
}

cx::OmissionReason code_omission_reason(Failure failure) {
  switch (failure) {
    case Failure::Unreadable:
      return cx::OmissionReason::Stale;
    case Failure::NotAllowed:
      return cx::OmissionReason::Revoked;
    default:
      return cx::OmissionReason::Unavailable;
  }
}

bool code_past(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& cancel) {
  return cancel.load(std::memory_order_acquire) || std::chrono::steady_clock::now() >= deadline;
}

}  // namespace

bool is_code_file(std::string_view path) noexcept {
  static constexpr std::array<std::string_view, 16> kExtensions = {
      "c",  "h",  "rs",  "ts",  "js",  "py",   "go",   "kt",
      "cs", "md", "tsx", "jsx", "cpp", "java", "toml", "swift"};
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  return std::ranges::find(kExtensions, extension) != kExtensions.end();
}

std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < query.size() && words.size() < kMostWords) {
    const base::utf8::Decoded first = base::utf8::decode(query, at);
    if (!first.valid || !code_word_char(first.scalar)) {
      at += first.length;
      continue;
    }
    const std::size_t start = at;
    std::size_t cut = std::string_view::npos;
    std::size_t chars = 0;
    while (at < query.size()) {
      const base::utf8::Decoded next = base::utf8::decode(query, at);
      if (!next.valid || !code_word_char(next.scalar)) break;
      at += next.length;
      if (++chars == kMostWordChars) cut = at;
    }
    if (at - start < 3) continue;
    words.emplace_back(query.substr(start, (cut == std::string_view::npos ? at : cut) - start));
  }
  return words;
}

std::optional<std::size_t> first_source_file(std::span<const files_storage::DiscoveryHit> hits,
                                             std::size_t from) noexcept {
  for (std::size_t at = from; at < hits.size(); ++at) {
    if (is_code_file(hits[at].path)) return at;
  }
  return std::nullopt;
}

std::string omission_key(std::string_view path) {
  return "code:" + code_hex_sha256(path);
}

std::expected<cx::Authority, Failure> discovery_authority(
    const store::SqliteStore& store, const WorkContext& work,
    const files_storage::DiscoveryHit& entry) {
  if (!work.project) return std::unexpected(Failure::NotAllowed);
  auto materials = nd::read_document::materials(store, *work.project);
  if (!materials) return std::unexpected(Failure::NotAllowed);
  const std::optional<std::string> material = code_material_of(*materials, entry.path);
  if (!material) return std::unexpected(Failure::NotAllowed);
  if (!nd::read_document::revalidate(store, entry, true) ||
      !code_content_scope(store, entry.scope)) {
    return std::unexpected(Failure::NotAllowed);
  }
  std::string text;
  json::JsonWriter writer(text);
  writer.begin_array();
  writer.string("kova.cortex.discovery.v1");
  writer.string(work.work_id.to_string());
  writer.u64(work.revision);
  writer.string(work.project->to_string());
  writer.string(*material);
  writer.string(entry.scope);
  writer.u64(entry.revision);
  writer.string(entry.path);
  writer.end_array();
  auto binding = contracts::RequestBinding::from_hex(code_hex_sha256(text));
  if (!binding) return std::unexpected(Failure::NotText);
  auto label = contracts::coding::WorkspacePath::try_new(entry.scope);
  if (entry.scope.empty() || !label) return std::unexpected(Failure::NotAllowed);
  return cx::Authority{cx::Authority::Coding{*std::move(label), *binding}};
}

std::expected<cx::Entity, Failure> code_context_window(const store::SqliteStore& store,
                                                       const WorkContext& work,
                                                       std::string_view path, std::uint64_t start,
                                                       std::uint64_t most,
                                                       std::optional<std::string_view> anchor) {
  if (!is_code_file(path) || most < 1 || most > kMostExcerptBytes) {
    return std::unexpected(Failure::NotAllowed);
  }
  auto indexed = store.with_connection(
      [&](sql::Connection& db) { return files_storage::scope::path(db, path); });
  if (!indexed) return std::unexpected(Failure::Unreadable);
  if (!*indexed || (*indexed)->kind != files_storage::EntryKind::File) {
    return std::unexpected(Failure::NotAllowed);
  }
  const files_storage::DiscoveryHit& entry = **indexed;
  auto before = discovery_authority(store, work, entry);
  if (!before) return std::unexpected(before.error());

  // The folder the file is read under: the scope, or its folder when the
  // user shared this one file.
  std::string root = entry.scope;
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0) return std::unexpected(Failure::Unreadable);
  if (!S_ISDIR(info.st_mode)) {
    const std::size_t slash = root.rfind('/');
    if (slash == std::string::npos) return std::unexpected(Failure::NotAllowed);
    root.resize(slash == 0 ? 1 : slash);
  }
  if (!files_storage::publish::within_scope(path, root) || path.size() == root.size()) {
    return std::unexpected(Failure::NotAllowed);
  }
  const std::string_view below = path.substr(root.ends_with('/') ? root.size() : root.size() + 1);
  if (!base::utf8::is_valid(below)) return std::unexpected(Failure::NotAllowed);
  const std::string relative = node_host::work_lane_text::display_path(below);

  auto bytes = os::agent::owned::read_context_file(root, relative);
  if (!bytes) return std::unexpected(Failure::Unreadable);
  auto after = discovery_authority(store, work, entry);
  if (!after) return std::unexpected(after.error());
  if (*after != *before) return std::unexpected(Failure::NotAllowed);

  const std::string& text = *bytes;
  const std::string digest = code_hex_sha256(text);
  if (!base::utf8::is_valid(text)) return std::unexpected(Failure::NotText);
  const std::uint64_t wanted = anchor ? anchor_line(anchor, 0, text) : start;
  if (wanted >= text.size() ||
      !base::utf8::is_char_boundary(text, static_cast<std::size_t>(wanted))) {
    return std::unexpected(Failure::NotText);
  }
  const auto from = static_cast<std::size_t>(wanted);
  std::size_t end = std::min<std::size_t>(text.size(), from + most);
  while (end > from && !base::utf8::is_char_boundary(text, end)) --end;
  if (end == from) return std::unexpected(Failure::Empty);
  const std::string_view excerpt = std::string_view(text).substr(from, end - from);
  const auto first_line =
      static_cast<std::uint32_t>(1 + std::ranges::count(text.substr(0, from), '\n'));
  const auto last_line = static_cast<std::uint32_t>(first_line + std::ranges::count(excerpt, '\n'));

  if (!valid_work_text(path)) return std::unexpected(Failure::NotAllowed);
  if (!valid_work_text(excerpt)) return std::unexpected(Failure::NotText);
  const contracts::Timestamp now = node_host::host_effects::canonical_host_now();
  cx::Source source{
      .key = "code:" + code_hex_sha256(path) + "@" + std::to_string(from),
      .origin = cx::Origin{cx::Origin::Code{std::string(path), first_line, last_line}},
      .authority = *std::move(after),
      .project = work.project,
      .digest = digest,
      .window = cx::SourceWindow{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(end),
                                 static_cast<std::uint32_t>(text.size())},
      .observed_at = now,
      .expires_at = *contracts::Timestamp::from_parts(now.seconds() + kExcerptSeconds, now.nanos()),
  };
  if (!source.valid()) return std::unexpected(Failure::NotAllowed);
  return cx::Entity{std::move(source), std::string(excerpt), 1};
}

std::expected<ProjectContext, cx::RefusalReason> gather(
    const store::SqliteStore& store, const WorkContext& work, std::string_view query,
    std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& cancel) {
  ProjectContext context;
  if (!work.project) return context;
  auto materials = nd::read_document::materials(store, *work.project);
  if (!materials) return std::unexpected(cx::RefusalReason::Scope);
  const std::vector<std::string> words = query_words(query);

  std::vector<std::string> paths;
  for (const nd::Material& material : *materials) {
    const auto* file = std::get_if<nd::FileMaterial>(&material);
    if (file == nullptr) continue;
    if (code_past(deadline, cancel)) return std::unexpected(cx::RefusalReason::Budget);
    if (is_code_file(file->path)) {
      paths.push_back(file->path);
      if (paths.size() >= kMostPaths) break;
      continue;
    }
    auto scopes = store.discovery_scopes();
    if (!scopes) return std::unexpected(cx::RefusalReason::Scope);
    for (const files_storage::DiscoveryScope& scope : *scopes) {
      if (!scope.content || (!files_storage::publish::within_scope(scope.path, file->path) &&
                             !files_storage::publish::within_scope(file->path, scope.path))) {
        continue;
      }
      for (const std::string& word : words) {
        contracts::discovery::Query search{
            .modified_from = std::nullopt,
            .modified_to = std::nullopt,
            .min_size = std::nullopt,
            .max_size = std::nullopt,
            .text = word,
            .extension = std::nullopt,
            .folder = scope.path,
            .cursor = std::nullopt,
            .include_body = true,
            .order = contracts::discovery::DiscoveryOrder::Relevance,
            .kind = contracts::discovery::DiscoveryKind::File,
        };
        auto page = store.with_connection([&](sql::Connection& db) {
          return files_storage::search::search_within(db, search, file->path);
        });
        if (!page) return std::unexpected(cx::RefusalReason::Stale);
        std::size_t from = 0;
        for (std::size_t taken = 0; taken < kMostHitsPerSearch; ++taken) {
          const std::optional<std::size_t> at = first_source_file(page->hits, from);
          if (!at) break;
          paths.push_back(page->hits[*at].path);
          from = *at + 1;
        }
      }
    }
    if (paths.size() >= kMostPaths) break;
  }
  std::ranges::stable_sort(paths);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

  for (std::size_t i = 0; i < paths.size() && i < kMostExcerpts; ++i) {
    if (code_past(deadline, cancel)) return std::unexpected(cx::RefusalReason::Budget);
    auto excerpt = code_context_window(store, work, paths[i], 0, kMostExcerptBytes, query);
    if (excerpt) {
      context.entities.push_back(*std::move(excerpt));
    } else {
      context.omissions.push_back(
          cx::Omission{omission_key(paths[i]), code_omission_reason(excerpt.error())});
    }
  }
  return context;
}

}  // namespace kova::work_lane::code_context
