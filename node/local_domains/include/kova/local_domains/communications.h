// The local domains' facade over person records and mail drafts: what the
// people and drafts screens list, the user's person and draft requests, the
// two-step composition of a mail draft, and the people and drafts that
// paired devices send.
//
//   Communications comms{store};
//   auto drafts = comms.drafts();                      // the visible drafts
//   auto step = comms.compose(std::move(draft), std::nullopt);
//   // step.result awaits confirmation of the new recipient: ask the user, then
//   step = comms.compose(std::move(step.draft), decision);
//   auto outcome = comms.receive(change);              // "person" or "mailDraft"
//
// Nothing here sends mail.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/operation.h"
#include "kova/local_domains/runtime.h"
#include "kova/mail/composer.h"
#include "kova/mail_storage/drafts.h"
#include "kova/sql/error.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"

namespace kova::local_domains {

class Communications {
 public:
  // Works on a clone of `store` (the same connection).
  explicit Communications(store::SqliteStore store) noexcept : store_(std::move(store)) {}

  // The newest 64 drafts without those of which any sync head is a
  // deletion; a draft without sync history is listed. A failure is the
  // store's own answer (a stored row that breaks its rules is `Corrupt`).
  [[nodiscard]] std::expected<std::vector<mail_storage::CommunicationDraftSummary>, sql::StoreError>
  drafts() const;

  // The 100 newest person records, filtered as `drafts`.
  [[nodiscard]] std::expected<
      std::vector<contracts::communications_meetings::PersonRecordProjection>, sql::StoreError>
  people() const;

  // Runs a person or draft intent under the domain name "communications";
  // a meeting intent is "entityNotFound" and runs nothing. A created person
  // is the version-5 UUID of "person" under the intent's identifier, a
  // created draft that of "draft".
  [[nodiscard]] engine::EngineResult<engine::OperationOutcome> submit(
      contracts::communications_meetings::Intent intent, const types::OperationOrigin& origin);

  // One step of composing a mail draft, and where it stands after it.
  struct Composed {
    mail::composer::Draft draft;
    engine::EngineResult<engine::OperationOutcome> result;
  };
  // (compose.cpp) Without a decision: the recipient's name names exactly
  // one person, and the draft is saved at once; it names nobody, and the
  // person's creation is submitted (it awaits the user's confirmation); it
  // names two, or the draft is not valid: "entityNotFound". With the user's
  // decision on that creation: a cancel, or a creation that did not
  // succeed, is returned as it is; otherwise the draft is saved.
  // Submissions have the origin "manual".
  [[nodiscard]] Composed compose(mail::composer::Draft draft,
                                 const std::optional<contracts::ConfirmationIntent>& decision);

  // Applies a "person" or "mailDraft" change from a paired device
  // (communication_sync.cpp) by one import with the origin "sync"; the
  // deletion flag is not consulted. A draft naming a person not held here
  // is `Rejected` (it is received again later); a record of another
  // identifier, or a draft that is not a valid import, is `Corrupt`; any
  // other kind is `Rejected` once the heads are read.
  [[nodiscard]] ReceiveResult receive(store::sync::Change change);

 private:
  store::SqliteStore store_;
};

}  // namespace kova::local_domains
