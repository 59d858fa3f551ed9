// The memory facade's reads and its one way into the engine.
#include "kova/local_domains/memory.h"

#include <utility>

#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/knowledge_memory.h"

namespace kova::local_domains {
namespace {

namespace km = contracts::knowledge_memory;

// The most episodes one read or recall gives.
constexpr std::size_t kMemoryLimit = 100;

// Changes only the error type, so that `TRY` can pass a `StoreError` on from functions that answer
// with `StoreFailure`; the value is moved through.
template <class T>
std::expected<T, sql::StoreFailure> as_failure(std::expected<T, sql::StoreError> result) {
  if (!result) return std::unexpected(sql::to_store_failure(result.error()));
  return std::move(*result);
}

}  // namespace

std::expected<std::vector<km::EpisodeProjection>, sql::StoreFailure> Memory::read() const {
  const km::KnowledgeMemoryProjection page =
      TRY(as_failure(store_.knowledge_memory_projection(kMemoryLimit)));
  return page.episodes();
}

// Lists first, then makes two more store calls per episode, so 100 hits cost 200 further calls. A
// failure in one of them fails the whole recall; no partial list is returned.
std::expected<std::vector<RecalledEpisode>, sql::StoreFailure> Memory::recall(
    std::string_view query) const {
  std::vector<km::EpisodeProjection> found;
  // A query of blanks alone counts as no query and gives the same list as `read`. Otherwise the
  // text goes to the store untrimmed.
  if (base::unicode::trim(query).empty()) {
    found = TRY(read());
  } else {
    found = TRY(as_failure(store_.memory_recall(query, kMemoryLimit)));
  }
  std::vector<RecalledEpisode> recalled;
  recalled.reserve(found.size());
  for (const km::EpisodeProjection& listed : found) {
    auto stored = TRY(as_failure(store_.memory_episode(listed.episode_id)));
    // An episode that was listed but can no longer be read is an error, not an entry to skip.
    if (!stored) return std::unexpected(sql::StoreFailure::Invalid);
    const auto heads = TRY(sql::converted<sql::StoreFailure>(store_.sync_heads(store::sync::Entity{
        .kind = store::sync::SyncEntityKind::Memory, .id = listed.episode_id})));
    // Episode and operation identifier are both taken from `stored`, so they belong to the same
    // read. Two heads or more mark a conflict; none or one does not.
    recalled.push_back(RecalledEpisode{.episode = std::move(stored->episode),
                                       .conflicted = heads.size() > 1,
                                       .operation = stored->operation_id});
  }
  return recalled;
}

engine::EngineResult<engine::OperationOutcome> Memory::submit(km::Intent intent,
                                                             const types::OperationOrigin& origin) {
  // The variant's index doubles as the planning context's tag, so the order of the intent's
  // alternatives matters here: the first three are refused, the rest go to the engine.
  const auto kind = static_cast<std::uint8_t>(intent.v.index());
  if (kind < 3) return std::unexpected(entity_not_found());
  contracts::Uuid new_id{};
  if (auto* remember = std::get_if<km::RememberEpisodeIntent>(&intent.v)) {
    // Cut to the precision of the clock in `Runtime`: .123456 s becomes .123 s. This edits the
    // intent in place and so has to come before the move into `dispatch_domain_intent`.
    remember->occurred_at = remember->occurred_at.truncated_to_millis();
    // Derived from the intent's identifier, so submitting the same intent again names the same
    // episode.
    new_id = contracts::Uuid::new_v5(remember->intent_id, "episode");
  }
  return dispatch_domain_intent(store_, contracts::Intent{std::move(intent)},
                                core::KnowledgeMemoryContext{.tag = kind, .id = new_id}, origin,
                                "memory");
}

}  // namespace kova::local_domains
