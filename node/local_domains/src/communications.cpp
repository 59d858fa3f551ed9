// The communications facade's lists and its one way into the engine.
#include "kova/local_domains/communications.h"

#include <algorithm>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"
#include "kova/people_storage/people.h"
#include "kova/sql/vocabulary.h"

namespace kova::local_domains {
namespace {

namespace cm = contracts::communications_meetings;

// Whether no head of the record's sync history is a deletion. A received
// change never removes a person or a draft, so a deletion takes effect here,
// and it wins over an edit made beside it until a later change joins the two.
std::expected<bool, sql::StoreError> visible(const store::SqliteStore& store,
                                             store::sync::SyncEntityKind kind,
                                             const contracts::Uuid& id) {
  const auto heads = TRY(store.sync_heads(store::sync::Entity{.kind = kind, .id = id}));
  return std::ranges::none_of(heads, [](const store::sync::Change& head) { return head.deleted; });
}

}  // namespace

std::expected<std::vector<mail_storage::CommunicationDraftSummary>, sql::StoreError>
Communications::drafts() const {
  auto listed = TRY(store_.list_communication_drafts(mail_storage::kMaxListed));
  std::vector<mail_storage::CommunicationDraftSummary> shown;
  for (mail_storage::CommunicationDraftSummary& draft : listed) {
    if (!TRY(visible(store_, store::sync::SyncEntityKind::MailDraft, draft.draft_id.uuid()))) {
      continue;
    }
    shown.push_back(std::move(draft));
  }
  return shown;
}

std::expected<std::vector<cm::PersonRecordProjection>, sql::StoreError> Communications::people()
    const {
  auto listed = TRY(store_.with_connection([](sql::Connection& db) {
    return sql::converted<sql::StoreError>(people_storage::read::list(db));
  }));
  std::vector<cm::PersonRecordProjection> shown;
  for (cm::PersonRecordProjection& person : listed) {
    if (!TRY(visible(store_, store::sync::SyncEntityKind::Person, person.person_id.uuid()))) {
      continue;
    }
    shown.push_back(std::move(person));
  }
  return shown;
}

engine::EngineResult<engine::OperationOutcome> Communications::submit(
    cm::Intent intent, const types::OperationOrigin& origin) {
  const auto kind = static_cast<std::uint8_t>(intent.v.index());
  if (kind > 3) return std::unexpected(entity_not_found());
  contracts::Uuid new_id{};
  if (kind == 2) new_id = contracts::Uuid::new_v5(intent.intent_id(), "person");
  if (kind == 3) new_id = contracts::Uuid::new_v5(intent.intent_id(), "draft");
  return dispatch_domain_intent(store_, contracts::Intent{std::move(intent)},
                                core::CommunicationsMeetingsContext{.tag = kind, .id = new_id},
                                origin, "communications");
}

}  // namespace kova::local_domains
