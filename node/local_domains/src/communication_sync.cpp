// Receiving a person record or a mail draft from a paired device, by the
// receivers' shared steps (receiving.h). Here the heads and the receive
// identifier come first, the kind after them.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/local_domains/communications.h"
#include "kova/mail/drafts.h"
#include "kova/mail_storage/drafts.h"
#include "kova/people/people.h"
#include "kova/people_storage/people.h"
#include "receiving.h"

namespace kova::local_domains {

// Imports a paired device's person or draft in a fixed order: history heads and receive
// identifier, kind, repeat check, value, admission, then one operation of origin "sync". Up to the
// admission it reads the store and prepares the import, so a value that does not parse is refused
// before `admit` is called. A change that already has an outcome returns it without its value
// being parsed again.
ReceiveResult Communications::receive(store::sync::Change change) {
  namespace cm = contracts::communications_meetings;
  using sql::StoreError;
  const receiving::Heads heads = TRY(receiving::read_heads(store_, change));
  const contracts::Uuid intent_id = TRY(receiving::receive_id(store_, change.change_id));
  if (change.entity.kind != store::sync::SyncEntityKind::Person &&
      change.entity.kind != store::sync::SyncEntityKind::MailDraft) {
    return std::unexpected(StoreError::Rejected);
  }
  if (const auto earlier = TRY(receiving::earlier_outcome(store_, change, heads))) return *earlier;

  std::string selected_text;
  std::optional<cm::Intent> intent;
  if (change.entity.kind == store::sync::SyncEntityKind::Person) {
    auto received = json::from_text<cm::PersonRecordProjection>(change.value);
    if (!received) return std::unexpected(StoreError::Corrupt);
    // The lookup goes by the identifier inside the value, while `prepare_import` also gets the one
    // the change names. No local record is a normal case and is handed on as an empty optional.
    const auto local =
        TRY(sql::converted<StoreError>(store_.with_connection([&received](sql::Connection& db) {
          return people_storage::read::read(db, received->person_id);
        })));
    auto prepared =
        people::sync::prepare_import(change.entity.id, *received, local, heads.conflict, intent_id);
    if (!prepared) return std::unexpected(StoreError::Corrupt);
    selected_text = std::move(prepared->text);
    intent = cm::Intent{std::move(prepared->intent)};
  } else {
    auto received = json::from_text<cm::CommunicationDraftProjection>(change.value);
    if (!received) return std::unexpected(StoreError::Corrupt);
    // Each recipient must already be held here. With recipients A and B and only A known, the loop
    // ends at B with `Rejected`, not `Corrupt`: the draft reads well and can be accepted once B's
    // person record has arrived.
    for (const contracts::PersonId& recipient : received->recipient_person_ids.ids()) {
      const auto person =
          TRY(sql::converted<StoreError>(store_.with_connection([&recipient](sql::Connection& db) {
            return people_storage::read::read(db, recipient);
          })));
      if (!person) return std::unexpected(StoreError::Rejected);
    }
    const auto local =
        TRY(sql::converted<StoreError>(store_.with_connection([&received](sql::Connection& db) {
          return mail_storage::read::read(db, received->draft_id);
        })));
    auto prepared =
        mail::sync::prepare_import(change.entity.id, *received, local, heads.conflict, intent_id);
    if (!prepared) return std::unexpected(StoreError::Corrupt);
    // The intent is built from the whole prepared import before its text is moved out; in the
    // opposite order `import_intent` would see a moved-from text.
    intent = cm::Intent{mail::sync::import_intent(*prepared)};
    selected_text = std::move(prepared->text);
  }

  receiving::Admitted admitted = TRY(receiving::admit(store_, change, heads.ids, selected_text));
  if (const auto* earlier = std::get_if<contracts::ReceiptOutcome>(&admitted)) return *earlier;
  // The earlier-outcome alternative has returned by now, so the variant holds a store. The
  // operation runs through this handle from the admission, not through `store_`.
  Communications through(std::get<store::SqliteStore>(std::move(admitted)));
  return receiving::submitted(through.submit(*std::move(intent), types::OperationOrigin::sync()));
}

}  // namespace kova::local_domains
