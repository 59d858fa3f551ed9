#include <sys/stat.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "discovery_shared.h"
#include "kova/base/try.h"
#include "kova/files_native/fingerprint.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_discovery::cancellation {

namespace fs = std::filesystem;
using files_storage::DiscoveryEntry;
using files_storage::EntryKind;

namespace {

// One walk of a scope at its revision.
class Walk {
 public:
  Walk(const store::SqliteStore& store, std::string scope, std::uint64_t revision, bool content,
       const std::atomic<bool>& cancel, const IndexBudget& budget)
      : store_(store),
        scope_(std::move(scope)),
        revision_(revision),
        content_(content),
        cancel_(cancel),
        budget_(budget),
        start_(std::chrono::steady_clock::now()) {}

  // Walks depth first from `root`; a lost scope or a cancel fails.
  Result<void> run(const fs::path& root) {
    std::vector<std::pair<fs::path, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
      auto [folder, depth] = std::move(stack.back());
      stack.pop_back();
      TRY(still_ours());
      if (spent()) return stop();
      std::error_code error;
      fs::directory_iterator items(folder, error);
      if (error) {
        ++skipped_;
        continue;
      }
      for (; items != fs::directory_iterator(); items.increment(error)) {
        TRY(not_cancelled());
        if (spent()) return stop();
        const fs::path item = items->path();
        const auto st = shared::link_metadata(item);
        if (!st || !(S_ISDIR(st->st_mode) || S_ISREG(st->st_mode))) {
          ++skipped_;  // unreadable, a link, or neither file nor folder
          continue;
        }
        DiscoveryEntry entry{.path = shared::path_text(item),
                             .name = shared::path_text(item.filename()),
                             .body = {},
                             .size = static_cast<std::uint64_t>(st->st_size),
                             .modified_ms = files_native::modified_ms(*st),
                             .truncated = false,
                             .kind = S_ISDIR(st->st_mode) ? EntryKind::Folder : EntryKind::File};
        if (S_ISDIR(st->st_mode)) {
          if (depth < budget_.depth) {
            stack.emplace_back(item, depth + 1);
          } else {
            incomplete_ = true;
          }
        } else {
          TRY(read_text(item, entry));
        }
        entries_.push_back(std::move(entry));
      }
      if (error) ++skipped_;
    }
    return {};
  }

  // Reads the text of one file while the text collected stays within budget.
  Result<void> read_text(const fs::path& file, DiscoveryEntry& entry) {
    if (!content_ || text_bytes_ >= budget_.text_bytes || entry.size > kMaxDocumentBytes) {
      return {};
    }
    TRY(still_ours());
    auto text = read_document_text(file);
    if (!text) {
      ++skipped_;
      return {};
    }
    text_bytes_ += text->text.size();
    entry.body = std::move(text->text);
    entry.truncated = text->truncated;
    return {};
  }

  Result<void> not_cancelled() const {
    if (cancel_.load(std::memory_order_acquire)) return std::unexpected(Failure::InvalidInput);
    return {};
  }
  Result<void> still_ours() const {
    TRY(not_cancelled());
    if (!store_.discovery_authorized(scope_, revision_)) {
      return std::unexpected(Failure::InvalidInput);
    }
    return {};
  }
  [[nodiscard]] bool spent() const {
    return std::chrono::steady_clock::now() - start_ > budget_.time ||
           entries_.size() >= budget_.entries;
  }
  Result<void> stop() {
    incomplete_ = true;
    return {};
  }

  std::vector<DiscoveryEntry> entries_;
  std::uint64_t skipped_ = 0;
  bool incomplete_ = false;

 private:
  const store::SqliteStore& store_;
  std::string scope_;
  std::uint64_t revision_;
  bool content_;
  const std::atomic<bool>& cancel_;
  const IndexBudget& budget_;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t text_bytes_ = 0;
};

std::int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

Result<files_storage::DiscoveryScope> index(const store::SqliteStore& store,
                                            const IndexRequest& request,
                                            const std::atomic<bool>& cancel,
                                            const IndexBudget& budget) {
  if (!link_free(request.path)) return std::unexpected(Failure::InvalidInput);
  struct stat st {};
  if (::stat(request.path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
    return std::unexpected(Failure::InvalidInput);
  }
  std::error_code error;
  const fs::path canonical = fs::canonical(request.path, error);
  if (error) return std::unexpected(Failure::InvalidInput);
  const std::string scope = shared::path_text(canonical);
  if (scope.empty() || scope.size() > files_storage::kMaxPathBytes) {
    return std::unexpected(Failure::NativeUnavailable);
  }
  auto revision = store.with_connection([&](sql::Connection& db) {
    return files_storage::scope::register_scope(db, scope, request.content);
  });
  if (!revision) return std::unexpected(Failure::NativeUnavailable);

  Walk walk(store, scope, *revision, request.content, cancel, budget);
  if (S_ISREG(st.st_mode)) {
    // A file is indexed alone.
    const auto file = shared::link_metadata(canonical);
    if (!file) return std::unexpected(Failure::NativeUnavailable);
    if (!canonical.has_filename()) return std::unexpected(Failure::InvalidInput);
    DiscoveryEntry entry{.path = scope,
                         .name = shared::path_text(canonical.filename()),
                         .body = {},
                         .size = static_cast<std::uint64_t>(file->st_size),
                         .modified_ms = files_native::modified_ms(*file),
                         .truncated = false,
                         .kind = EntryKind::File};
    if (request.content) {
      auto text = read_document_text(canonical);
      if (!text) return std::unexpected(text.error());
      entry.body = std::move(text->text);
      entry.truncated = text->truncated;
    }
    walk.entries_.push_back(std::move(entry));
  } else {
    TRY(walk.run(canonical));
  }

  const files_storage::DiscoveryPublication publication{
      .path = scope,
      .revision = *revision,
      .indexed_at_ms = now_ms(),
      .entries = walk.entries_.size(),
      .skipped = walk.skipped_,
      .content = request.content,
      .incomplete = walk.incomplete_ || walk.skipped_ > 0};
  if (cancel.load(std::memory_order_acquire)) return std::unexpected(Failure::InvalidInput);
  auto published = store.discovery_publish(publication, walk.entries_);
  if (!published) return std::unexpected(Failure::NativeUnavailable);
  if (!*published) return std::unexpected(Failure::InvalidInput);
  return files_storage::DiscoveryScope{.path = publication.path,
                                       .content = publication.content,
                                       .revision = publication.revision,
                                       .indexed_at_ms = publication.indexed_at_ms,
                                       .entries = publication.entries,
                                       .incomplete = publication.incomplete,
                                       .skipped = publication.skipped};
}

}  // namespace kova::node_discovery::cancellation
