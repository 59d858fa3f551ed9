// Receiving a memory episode from a paired device, by the receivers' shared
// steps (receiving.h).
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/json/value.h"
#include "kova/local_domains/memory.h"
#include "kova/memory/import.h"
#include "kova/store/knowledge_memory.h"
#include "receiving.h"

namespace kova::local_domains {
namespace {

namespace km = contracts::knowledge_memory;

// The episode of a change's value text: none for the literal null.
std::optional<std::optional<km::EpisodeProjection>> read_episode_value(const std::string& text) {
  // The outer optional says whether the text could be read, the inner one whether it holds an
  // episode. The text null gives an engaged outer and an empty inner optional, a broken text an
  // empty outer one. The generic parse comes first because null has to be told apart from an
  // episode that does not read.
  auto parsed = json::parse_json(text);
  if (!parsed) return std::nullopt;
  if (parsed->is_null()) return std::optional<km::EpisodeProjection>{};
  auto episode = json::from_text<km::EpisodeProjection>(text);
  if (!episode) return std::nullopt;
  return std::optional<km::EpisodeProjection>{std::move(*episode)};
}

// The episode as the store holds a received value: compact, its keys in
// ascending byte order; the literal null for none.
std::optional<std::string> episode_value_text(const std::optional<km::EpisodeProjection>& episode) {
  if (!episode) return std::string("null");
  // Going through the parsed tree is what puts the keys in order: {"b":1,"a":2} comes out as
  // {"a":2,"b":1}.
  auto tree = json::parse_json(json::to_json(*episode));
  if (!tree) return std::nullopt;
  return json::to_json_text(*tree);
}

}  // namespace

ReceiveResult Memory::receive(store::sync::Change change) {
  using sql::StoreError;
  if (change.entity.kind != store::sync::SyncEntityKind::Memory) {
    return std::unexpected(StoreError::Rejected);
  }
  auto read = read_episode_value(change.value);
  if (!read) return std::unexpected(StoreError::Corrupt);
  std::optional<km::EpisodeProjection> received = std::move(*read);
  // The value must name the same episode as the change and may not be remembered before it
  // occurred; equal times pass.
  if (received && (received->episode_id != change.entity.id ||
                   received->remembered_at < received->occurred_at)) {
    return std::unexpected(StoreError::Corrupt);
  }
  // Exactly one of value and deletion flag must be present. An episode flagged as deleted (true ==
  // true) and a null without the flag (false == false) are both refused.
  if (received.has_value() == change.deleted) return std::unexpected(StoreError::Rejected);

  // Serves twice: its episode takes part in the selection, and its operation identifier becomes
  // the intent's expectation, so the operation names the very state the selection was made from.
  const std::optional<store::knowledge_memory::EpisodeRead> local =
      TRY(store_.memory_episode(change.entity.id));

  const receiving::Heads heads = TRY(receiving::read_heads(store_, change));
  if (const auto earlier = TRY(receiving::earlier_outcome(store_, change, heads))) return *earlier;
  // The local episode is copied, since `local` is needed again for the intent. An empty result is
  // valid and is admitted as the text null.
  std::optional<km::EpisodeProjection> selected = memory::import::select_import(
      local ? std::optional<km::EpisodeProjection>(local->episode) : std::nullopt,
      std::move(received), heads.conflict, heads.deletion);
  // Written out before `selected` is moved into the intent, so the admitted text and the imported
  // episode are the same value.
  const std::optional<std::string> selected_text = episode_value_text(selected);
  if (!selected_text) return std::unexpected(StoreError::Invalid);

  receiving::Admitted admitted =
      TRY(receiving::admit(store_, change, heads.ids, *selected_text));
  if (const auto* earlier = std::get_if<contracts::ReceiptOutcome>(&admitted)) return *earlier;
  Memory through(std::get<store::SqliteStore>(std::move(admitted)));

  km::ImportEpisodeIntent intent{
      .intent_id = TRY(receiving::receive_id(store_, change.change_id)),
      .episode_id = change.entity.id,
      .expected_operation_id =
          local ? std::optional<contracts::Uuid>(local->operation_id) : std::nullopt,
      .episode = std::move(selected),
  };
  return receiving::submitted(
      through.submit(km::Intent{std::move(intent)}, types::OperationOrigin::sync()));
}

}  // namespace kova::local_domains
