// People, drafts and meetings through the engine and the store on a real
// file: the domain's module plans, judges and derives the family's effects,
// the store's communications route writes them, and each file opens again
// through its start-up checks.
#include "kova/store/communications_meetings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "journal_test_support.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/mail/drafts.h"
#include "kova/mail_module/module.h"
#include "kova/mail_storage/drafts.h"
#include "kova/meeting_storage/meetings.h"
#include "kova/meeting_storage/schema.h"
#include "kova/people/people.h"
#include "kova/people_storage/people.h"
#include "kova/testkit/files.h"

namespace kova::store::testing {
namespace communications_meetings_test {

namespace c = kova::contracts;
namespace cm = kova::contracts::communications_meetings;
using Code = c::OperationErrorCode;
using Decision = cm::MeetingConsentDecision;
using Scope = cm::MeetingConsentScope;

// The result of try_new is dereferenced unchecked, so the text given here must be one that
// DisplayName accepts.
cm::DisplayName name(std::string_view text) {
  return *cm::DisplayName::try_new(std::string(text));
}

// What run hands back. `terminal` is filled only when the last outcome was a terminal one;
// otherwise it stays default-built and run has already recorded a test failure.
struct Ended {
  bool confirmed = false;  // it waited for the user's word
  engine::TerminalOutcome terminal;
};

class Communications : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before every test, but the static makes the registration happen once per process;
    // later tests only check its remembered result.
    static const bool registered = core::register_domain(mail_module::module());
    ASSERT_TRUE(registered);
  }

  // Runs the intent with the allocated id `target`, confirming it when it
  // waits; `before_confirming` runs while it waits.
  Ended run(cm::Intent intent, const c::Uuid& target,
            const std::function<void()>& before_confirming = {}, SqliteStore* synced = nullptr) {
    // One number gives both the operation id and the plan id: the first run of a test gets
    // other_id(20, 1) and other_id(21, 1). The ids are therefore predictable, and a high number
    // such as 99 names an operation no run has used.
    const std::uint32_t n = ++operations_;
    // The tag is the intent's index in its variant. It has to be read here, because the dispatch
    // below moves the intent away.
    const auto tag = static_cast<std::uint8_t>(intent.v.index());
    const core::PlanningContext context{
        .domain = core::CommunicationsMeetingsContext{.tag = tag, .id = target},
        .operation_id = other_id(20, n),
        .plan_id = other_id(21, n),
        .planned_at = runtime_.now()};
    // A second engine over the sync handle, built only for imports, so that the operation is
    // admitted together with its change. It lives until run returns because `used` refers to it.
    std::optional<engine::OperationEngine> from_peer;
    if (synced != nullptr) from_peer.emplace(*synced, *synced, *synced, runtime_, core_);
    // The same engine must take both the dispatch and the confirmation, or a confirmation could go
    // to a store handle other than the one that admitted the operation.
    const engine::OperationEngine& used = from_peer ? *from_peer : engine_;
    auto outcome = used.dispatch_intent_with_origin(
        synced != nullptr ? types::OperationOrigin::sync() : types::OperationOrigin::manual(),
        c::Intent{std::move(intent)}, context);
    // The streamed details are evaluated only when the expectation fails, so error() is not read
    // on a successful outcome. They print the error's kind, then the operation error code for a
    // core error or the failure number otherwise.
    EXPECT_TRUE(outcome.has_value())
        << static_cast<int>(outcome.error().kind()) << " "
        << (outcome.error().kind() == engine::EngineError::Kind::Core
                ? static_cast<int>(std::get<0>(outcome.error().v).error.operation_error().code)
                : static_cast<int>(std::get<1>(outcome.error().v).failure));
    Ended ended;
    if (const auto* waiting = std::get_if<engine::AwaitingConfirmationOutcome>(&outcome->v)) {
      ended.confirmed = true;
      // At this point the operation is planned but not confirmed, so the callback can check that
      // nothing has been written yet.
      if (before_confirming) before_confirming();
      // This refers into `outcome` itself. The confirmation is built and handled before the
      // assignment replaces `outcome`, so the descriptor must not be read after that statement.
      const auto& descriptor = waiting->confirmation.descriptor;
      outcome = used.handle_confirmation(c::ConfirmationIntent{
          c::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}});
      EXPECT_TRUE(outcome.has_value());
    }
    const auto* terminal = std::get_if<engine::TerminalOutcome>(&outcome->v);
    EXPECT_NE(terminal, nullptr);
    if (terminal != nullptr) ended.terminal = *terminal;
    // The clock moves after each run, so records made one after another get increasing times; the
    // draft list test relies on a later draft being the newer one.
    runtime_.advance_seconds(1);
    return ended;
  }

  // `n` picks both the intent id and the person's id, so use a new number for each person within a
  // test.
  Ended create_person(std::uint32_t n, std::string_view display,
                      const std::function<void()>& before_confirming = {}) {
    return run(cm::Intent{cm::CreatePersonRecordIntent{.intent_id = other_id(22, n),
                                                       .display_name = name(display)}},
               person(n).uuid(), before_confirming);
  }
  // The person as a paired device sends it, built on this device's latest
  // change of the person and admitted as a sync change: the store's answer
  // (a handle that admits operations with the change) and the import it
  // asks for.
  struct Incoming {
    // Keep this alive while the handle taken from it is in use; import holds the whole Incoming in
    // a local for that reason.
    SyncAdmission admitted;
    cm::ImportPersonRecordIntent intent;
  };
  // The change `n` of `entity` from the paired device, built on this
  // device's latest changes of it, as the store admits it.
  SyncAdmission admit_change(std::uint32_t n, const sync::Entity& entity, const std::string& text) {
    const c::Uuid peer = other_id(33, 1);
    // Every admitted change pairs the same peer again, so pairing has to succeed for a device that
    // is already paired.
    EXPECT_TRUE(store_.sync_pair(peer).has_value());
    // The bases are the entity's present heads, which makes the change a successor of what is
    // stored here and not a concurrent edit. For an entity that is new here the list is empty.
    std::vector<c::Uuid> heads;
    const std::vector<sync::Change> stored_heads = store_.sync_heads(entity).value();
    for (const sync::Change& head : stored_heads) {
      heads.push_back(head.change_id);
    }
    // The change id comes from `n`, so callers must pass a new number for each change within a
    // test, even when the changes are to different entities.
    const sync::Change change{.change_id = other_id(34, n),
                              .entity = entity,
                              .author = peer,
                              .bases = heads,
                              .schema = 1,
                              .deleted = false,
                              .value = text};
    auto admitted = store_.sync_incoming(change, heads, text);
    EXPECT_TRUE(admitted.has_value());
    return *std::move(admitted);
  }
  // Prepares the import with no local value and no concurrency, then admits the change that
  // carries its text. The expected operation in the returned intent is only a starting value:
  // import overwrites it with the one its case asks for.
  Incoming incoming(std::uint32_t n, const cm::PersonRecordProjection& received) {
    const sync::Entity entity{sync::SyncEntityKind::Person, received.person_id.uuid()};
    const auto prepared =
        people::sync::prepare_import(entity.id, received, std::nullopt, false, other_id(23, n));
    EXPECT_TRUE(prepared.has_value());
    return Incoming{admit_change(n, entity, prepared->text), prepared->intent};
  }
  // The received draft run as the local domains run it: prepared against
  // the stored draft, not concurrent.
  Ended import_draft(std::uint32_t n, const cm::CommunicationDraftProjection& received) {
    const sync::Entity entity{sync::SyncEntityKind::MailDraft, received.draft_id.uuid()};
    // The stored draft is read first so that the prepared import can name it as its predecessor;
    // nullopt means the draft is new here.
    const auto local = must(store_.with_connection(
        [&](sql::Connection& db) { return mail_storage::read::read(db, received.draft_id); }));
    const auto prepared =
        mail::sync::prepare_import(entity.id, received, local, false, other_id(23, n));
    EXPECT_TRUE(prepared.has_value());
    SyncAdmission admitted = admit_change(n, entity, prepared->text);
    auto* handle = admitted_handle(admitted);
    EXPECT_NE(handle, nullptr);
    // An import carries the draft's own id in its projection, so no allocated target is needed and
    // an empty id is passed.
    return run(cm::Intent{mail::sync::import_intent(*prepared)}, c::Uuid{}, {}, handle);
  }
  // `n` picks the draft's id, while the intent id comes from a counter. Creating draft 1 twice
  // therefore sends two different intents, and the second is refused for the draft and not for a
  // repeated intent. Recipients keep the order given.
  Ended create_draft(std::uint32_t n, std::vector<std::uint32_t> recipients,
                     std::string_view subject = "Встреча") {
    std::vector<c::PersonId> ids;
    for (const std::uint32_t r : recipients) ids.push_back(person(r));
    return run(cm::Intent{cm::CreateCommunicationDraftIntent{
                   .intent_id = other_id(35, ++drafts_),
                   .channel = cm::CommunicationChannel::Email,
                   .recipient_person_ids = *cm::PersonIdList::try_new(std::move(ids)),
                   .subject = *cm::DraftSubject::try_new(std::string(subject)),
                   .body = *cm::DraftBody::try_new("Завтра в десять.")}},
               draft(n).uuid());
  }
  std::optional<mail::StoredCommunicationDraft> stored_draft(std::uint32_t n) {
    return must(store_.with_connection(
        [&](sql::Connection& db) { return mail_storage::read::read(db, draft(n)); }));
  }
  // The two draft tables, row by row.
  std::string draft_rows() {
    // Each row becomes one line of joined columns. The leading 1 or 2 only keeps the two tables
    // apart in the sort and is left out of the text; the fixed order makes two snapshots
    // comparable as strings.
    return store_.with_connection([](sql::Connection& db) {
      std::string out;
      auto rows = must(db.prepare(
          "SELECT 1, draft_id || operation_id || created_at || projection_json FROM "
          "communication_drafts UNION ALL SELECT 2, draft_id || ordinal || person_id FROM "
          "communication_draft_recipients ORDER BY 1, 2"));
      while (must(rows.step())) out += must(rows.column_text(1)) + "\n";
      return out;
    });
  }
  // The received person run with the expected operation given.
  Ended import(std::uint32_t n, const cm::PersonRecordProjection& received,
               std::optional<c::Uuid> expected) {
    // The change is admitted before the run, even in cases where the import itself is then
    // refused.
    Incoming sent = incoming(n, received);
    auto* handle = admitted_handle(sent.admitted);
    EXPECT_NE(handle, nullptr);
    // Replaces the prepared expectation, which lets a test offer a missing, stale or correct
    // predecessor for the same received person.
    sent.intent.expected_operation_id = expected;
    return run(cm::Intent{std::move(sent.intent)}, c::Uuid{}, {}, handle);
  }
  // `session` picks the session's id and the counter picks the intent's, so preparing session 1
  // again is a new request for an id that may already exist.
  Ended prepare(std::uint32_t session, std::vector<std::uint32_t> participants) {
    std::vector<c::PersonId> ids;
    for (const std::uint32_t n : participants) ids.push_back(person(n));
    return run(cm::Intent{cm::PrepareMeetingSessionIntent{
                   .intent_id = other_id(24, ++prepares_),
                   .title = *cm::MeetingTitle::try_new("Планёрка"),
                   .participant_person_ids = *cm::PersonIdList::try_new(std::move(ids)),
                   .scheduled_start = t(3600),
                   .scheduled_end = t(7200),
                   .project_id = std::nullopt}},
               other_id(25, session));
  }
  // `expected` is the sequence the new attestation is to take in the chain of this participant and
  // scope: 1 for the first entry, 2 for the next.
  Ended attest(std::uint32_t session, std::uint32_t participant, Scope scope, Decision decision,
               std::uint64_t expected) {
    // Numbers both the intent and the attestation, refused ones included, so a conflict in a test
    // comes from the consent chain and not from a reused id.
    const std::uint32_t n = ++attestations_;
    return run(cm::Intent{cm::AttestMeetingConsentIntent{
                   .intent_id = other_id(26, n),
                   .session_id = c::MeetingSessionId(other_id(25, session)),
                   .participant_person_id = person(participant),
                   .scope = scope,
                   .decision = decision,
                   .expected_sequence = expected}},
               other_id(27, n));
  }

  static c::PersonId person(std::uint32_t n) { return c::PersonId(other_id(28, n)); }
  static c::CommunicationDraftId draft(std::uint32_t n) {
    return c::CommunicationDraftId(other_id(29, n));
  }
  // Gives nullopt for a success, which lets tests compare success and refusal in one expression.
  // Anything else must be Failed and must carry no projection.
  static std::optional<Code> failure(const Ended& ended) {
    if (ended.terminal.receipt.outcome == c::ReceiptOutcome::Succeeded) return std::nullopt;
    EXPECT_EQ(ended.terminal.receipt.outcome, c::ReceiptOutcome::Failed);
    EXPECT_FALSE(ended.terminal.projection.has_value());
    return ended.terminal.receipt.error ? std::optional(ended.terminal.receipt.error->code)
                                        : std::nullopt;
  }
  // Returns a reference into `ended`, so the caller must keep that value in a variable for as long
  // as the projection is used. Asking for a type other than the one held makes std::get throw.
  template <class T>
  static const T& projected(const Ended& ended) {
    EXPECT_EQ(ended.terminal.receipt.outcome, c::ReceiptOutcome::Succeeded);
    EXPECT_EQ(ended.terminal.receipt.verification, c::ReceiptVerification::TransactionalProjection);
    return std::get<T>(ended.terminal.projection->as<cm::Projection>()->v);
  }
  // Reads the row straight from the table, bypassing the engine; nullopt means there is no such
  // person.
  std::optional<people::PersonRecord> stored(std::uint32_t n) {
    return must(store_.with_connection(
        [&](sql::Connection& db) { return people_storage::read::read(db, person(n)); }));
  }
  // Opens the same path a second time while store_ still holds it, so the start-up checks run
  // against what the test has written so far.
  bool reopens() { return admission::open(path_).has_value(); }

  // The order of these members matters. They are built from top to bottom, so the path needs the
  // directory, the store needs the path and the engine needs the store, runtime and core. They are
  // destroyed in reverse, so the store goes before its directory.
  testkit::TempDir dir_;
  std::string path_ = dir_.file("kova.sqlite3");
  SqliteStore store_ = must(open_new_store(path_));
  engine::testing::ManualRuntime runtime_{t(10)};
  const engine::SystemCoreServices core_;
  const engine::OperationEngine engine_{store_, store_, store_, runtime_, core_};
  // GoogleTest builds a new fixture for each test, so these counters and the ids made from them
  // start again with every test.
  std::uint32_t operations_ = 0;
  std::uint32_t attestations_ = 0;
  std::uint32_t prepares_ = 0;
  std::uint32_t drafts_ = 0;
};

TEST_F(Communications, APersonIsCreatedOnlyOnConfirmationAndImportedAsACompareAndSet) {
  bool absent_while_waiting = false;
  // The callback reads the table between the plan and the confirmation, when the person must still
  // be absent.
  const Ended created =
      create_person(1, "Анна", [&] { absent_while_waiting = !stored(1).has_value(); });
  EXPECT_TRUE(created.confirmed);
  EXPECT_TRUE(absent_while_waiting);
  const auto& anna = projected<cm::PersonRecordProjection>(created);
  EXPECT_EQ(anna.display_name.str(), "Анна");
  // The row names the operation that last wrote it. This is the value an import has to give as its
  // expected operation.
  EXPECT_EQ(stored(1)->operation_id, created.terminal.receipt.operation_id);

  cm::PersonRecordProjection renamed = anna;
  renamed.display_name = name("Анна Петрова");
  cm::PersonRecordProjection moved = renamed;
  // The person was created no earlier than t(10), the clock's start, so t(1) is certain to differ.
  moved.created_at = t(1);
  struct Case {
    const char* name;
    cm::PersonRecordProjection person;
    std::optional<c::Uuid> expected;
    std::optional<Code> refused;
  };
  // The order matters: all cases run against one row. The first three are refused and leave the
  // creation as the row's operation, so the fourth can still name it. The third names the right
  // operation as well, which leaves the creation time as its only mismatch.
  const Case cases[] = {
      {"no expected operation on an existing person", renamed, std::nullopt, Code::VersionConflict},
      {"a stale expected operation", renamed, other_id(20, 99), Code::VersionConflict},
      {"another creation time", moved, created.terminal.receipt.operation_id, Code::EffectMismatch},
      {"the row's operation", renamed, created.terminal.receipt.operation_id, std::nullopt},
  };
  std::uint32_t n = 0;
  for (const Case& k : cases) {
    // The number goes into the change id and the import's intent id. The four cases use 1 to 4,
    // and Boris below takes 5.
    const Ended imported = import(++n, k.person, k.expected);
    EXPECT_FALSE(imported.confirmed) << k.name;
    EXPECT_EQ(failure(imported), k.refused) << k.name;
    if (!k.refused) {
      EXPECT_EQ(projected<cm::PersonRecordProjection>(imported), renamed);
      // A successful import puts its own operation on the row, so the creation's id would be stale
      // for a further import.
      EXPECT_EQ(stored(1)->operation_id, imported.terminal.receipt.operation_id);
    }
  }
  EXPECT_EQ(stored(1)->person, renamed);
  // A person new here is imported without an expected operation.
  cm::PersonRecordProjection boris{
      .person_id = person(2), .display_name = name("Борис"), .created_at = t(2)};
  EXPECT_EQ(failure(import(++n, boris, std::nullopt)), std::nullopt);

  // The creation still reads though a later import rewrote its row, and
  // the file passes its start-up checks.
  const auto creation = store_
                            .lookup(engine::OperationLookup{
                                engine::ByOperation{created.terminal.receipt.operation_id}})
                            .value();
  ASSERT_TRUE(creation.has_value());
  EXPECT_EQ(creation->state, c::OperationState::Succeeded);
  EXPECT_TRUE(reopens());
}

TEST_F(Communications, AMeetingOfThreeGetsConsentThroughChains) {
  for (std::uint32_t n = 1; n <= 3; ++n) create_person(n, "Участник " + std::to_string(n));
  // Person 9 was never created. The refusal must leave no session behind, since the next line
  // prepares the same session id and has to succeed.
  EXPECT_EQ(failure(prepare(1, {1, 9})), Code::EntityNotFound);
  const Ended prepared = prepare(1, {3, 1, 2});
  EXPECT_FALSE(prepared.confirmed);
  const auto& session = projected<cm::MeetingSessionProjection>(prepared);
  // Participants come back in the order they were given, 3, 1, 2, and not sorted.
  EXPECT_EQ(session.participant_person_ids.ids(),
            (std::vector<c::PersonId>{person(3), person(1), person(2)}));
  // The participants differ this time, so the refusal rests on the session id alone.
  EXPECT_EQ(failure(prepare(1, {1})), Code::EntityAlreadyExists);

  const c::MeetingSessionId id(other_id(25, 1));
  // A session with no attestations counts as not consented.
  EXPECT_FALSE(*store_.session_has_granted_consent(id));
  // The sequence is right for an empty chain, but there is nothing to revoke yet, so the decision
  // itself is refused, with the same code as a wrong sequence.
  EXPECT_EQ(failure(attest(1, 1, Scope::AudioCapture, Decision::Revoked, 1)),
            Code::VersionConflict);
  // Three participants with three scopes make nine separate chains, which is why each grant
  // expects sequence 1.
  for (const std::uint32_t participant : {1u, 2u, 3u}) {
    for (const Scope scope : {Scope::AudioCapture, Scope::Transcription, Scope::AutomatedNotes}) {
      const Ended granted = attest(1, participant, scope, Decision::Granted, 1);
      EXPECT_TRUE(granted.confirmed);
      EXPECT_EQ(projected<cm::MeetingConsentProjection>(granted).sequence, 1u);
    }
  }
  EXPECT_TRUE(*store_.session_has_granted_consent(id));
  // Sequence 1 of this chain is already taken by the grant; the next free one is 2, which the
  // revocation below uses.
  EXPECT_EQ(failure(attest(1, 2, Scope::Transcription, Decision::Declined, 1)),
            Code::VersionConflict);
  const Ended revoked = attest(1, 2, Scope::Transcription, Decision::Revoked, 2);
  EXPECT_EQ(projected<cm::MeetingConsentProjection>(revoked).sequence, 2u);
  // One revoked scope of one participant is enough to withdraw the consent of the whole session,
  // though the other eight chains still stand granted.
  EXPECT_FALSE(*store_.session_has_granted_consent(id));

  const auto current = store_.meeting_current_consents(id).value();
  // Ten attestations have been written, nine grants and one revocation. Nine come back because
  // only the latest entry of each chain is current.
  ASSERT_EQ(current.size(), 9u);
  for (const auto& consent : current) {
    const bool revoked_one =
        consent.participant_person_id == person(2) && consent.scope == Scope::Transcription;
    EXPECT_EQ(consent.decision, revoked_one ? Decision::Revoked : Decision::Granted);
  }
  const auto sessions = store_.meeting_sessions().value();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0], session);
  EXPECT_TRUE(reopens());
}

TEST_F(Communications, AMeetingSessionThatCannotBeReadKeepsItsOwnFailure) {
  create_person(1, "Участник 1");
  ASSERT_EQ(failure(prepare(1, {1})), std::nullopt);
  // Kept so the first case can be undone. The text is placed between single quotes in the repair
  // statement, so it must not contain a single quote itself.
  const std::string projection = store_.with_connection([](sql::Connection& db) {
    return query_text(db, "SELECT projection_json FROM meeting_sessions");
  });
  struct Case {
    const char* name;
    std::string damage;
    std::string repair;
    sql::StoreError expected;
  };
  // The dropped table has no repair, so that case must stay last; a case added after it would
  // start from a store that cannot be read.
  const Case cases[] = {
      {"a projection that does not parse", "UPDATE meeting_sessions SET projection_json = '{}'",
       "UPDATE meeting_sessions SET projection_json = '" + projection + "'",
       sql::StoreError::Corrupt},
      {"a table SQLite cannot read", "DROP TABLE meeting_session_participants", "",
       sql::StoreError::Unavailable},
  };
  for (const Case& test : cases) {
    store_.with_connection([&](sql::Connection& db) {
      // Foreign keys and CHECK constraints are switched off so that SQLite lets the damage in and
      // the failure shows up on reading, not on this write.
      exec(db, "PRAGMA foreign_keys = OFF");
      exec(db, "PRAGMA ignore_check_constraints = ON");
      exec(db, test.damage);
    });
    EXPECT_EQ(store_.meeting_sessions().error(), test.expected) << test.name;
    // The list must work again after the repair, which shows that the failure came from the
    // damaged row and was not remembered by the store.
    if (!test.repair.empty()) {
      store_.with_connection([&](sql::Connection& db) { exec(db, test.repair); });
      EXPECT_EQ(store_.meeting_sessions().value().size(), 1u) << test.name;
    }
  }
}

TEST_F(Communications, DraftsAreCreatedListedAndImportedAsACompareAndSet) {
  for (std::uint32_t n = 1; n <= 3; ++n) create_person(n, "Человек " + std::to_string(n));
  // The recipients are deliberately out of numerical order, so the list check below can tell kept
  // order from sorted order.
  const Ended created = create_draft(1, {3, 1, 2}, "Первое");
  EXPECT_FALSE(created.confirmed);
  const auto& first = projected<cm::CommunicationDraftProjection>(created);
  EXPECT_EQ(first.draft_id, draft(1));
  EXPECT_EQ(stored_draft(1)->projection, first);
  EXPECT_EQ(stored_draft(1)->operation_id, created.terminal.receipt.operation_id);

  // A missing person, or the same draft again, fails and writes no draft.
  const std::string before = draft_rows();
  // Each refusal has a single cause: here person 9 does not exist while draft 2 is unused, and in
  // the next line person 1 exists while draft 1 is taken.
  EXPECT_EQ(failure(create_draft(2, {1, 9})), Code::EntityNotFound);
  EXPECT_EQ(failure(create_draft(1, {1})), Code::EntityAlreadyExists);
  EXPECT_EQ(draft_rows(), before);

  ASSERT_EQ(failure(create_draft(3, {2})), std::nullopt);
  const auto listed = store_.list_communication_drafts(20).value();
  // Drafts 1 and 3 only; the refused draft 2 must not appear.
  ASSERT_EQ(listed.size(), 2u);
  // The newest draft comes first: draft 3 was created after draft 1.
  EXPECT_EQ(listed[0].draft_id, draft(3));
  EXPECT_EQ(listed[1].draft_id, draft(1));
  // The list gives display names instead of ids, in the draft's own recipient order.
  EXPECT_EQ(listed[1].recipient_names,
            (std::vector<std::string>{"Человек 3", "Человек 1", "Человек 2"}));
  // A limit of 0 still returns one draft, so it means neither "none" nor "no limit".
  EXPECT_EQ(store_.list_communication_drafts(0).value().size(), 1u);

  // The paired device's version of the first draft, with one recipient
  // left: imported over the stored one, which it names as its predecessor.
  cm::CommunicationDraftProjection shorter = first;
  shorter.recipient_person_ids = *cm::PersonIdList::try_new({person(2)});
  shorter.body = *cm::DraftBody::try_new("Завтра в одиннадцать.");
  // The first argument numbers the change, not the draft; which draft is meant comes from the
  // projection.
  const Ended imported = import_draft(1, shorter);
  EXPECT_EQ(projected<cm::CommunicationDraftProjection>(imported), shorter);
  EXPECT_EQ(stored_draft(1)->projection, shorter);
  EXPECT_EQ(stored_draft(1)->operation_id, imported.terminal.receipt.operation_id);
  // Another creation time for the same draft is not this draft.
  cm::CommunicationDraftProjection moved = shorter;
  moved.created_at = t(1);
  // import_draft looks up the current predecessor itself, so the expected operation is right here
  // and only the creation time is refused.
  EXPECT_EQ(failure(import_draft(2, moved)), Code::EffectMismatch);
  // A draft new here is imported without a predecessor.
  cm::CommunicationDraftProjection fresh = shorter;
  // Only the id changes. The recipient is still person 2, who exists, so the draft's people can be
  // resolved.
  fresh.draft_id = draft(4);
  EXPECT_EQ(failure(import_draft(3, fresh)), std::nullopt);
  EXPECT_EQ(stored_draft(4)->projection, fresh);

  // The creation still reads though the import rewrote its row, and the
  // file passes its start-up checks.
  const auto creation = store_
                            .lookup(engine::OperationLookup{
                                engine::ByOperation{created.terminal.receipt.operation_id}})
                            .value();
  ASSERT_TRUE(creation.has_value());
  EXPECT_EQ(creation->state, c::OperationState::Succeeded);
  EXPECT_TRUE(reopens());
}

// The family's plan with its capability's risk and confirmation.
template <class Planned>
c::Plan planned(Planned plan) {
  plan.risk = c::risk(plan.capability);
  plan.confirmation = c::confirmation(plan.capability);
  return c::Plan{cm::Plan{std::move(plan)}};
}

// One effect of each kind sent through the module's store route on a real
// file: the person kinds are written by the people storage, the meeting
// kinds by the meeting storage and the draft kinds by the mail storage,
// each into its own table only, with evidence of its own kind that
// verifies against the row.
TEST_F(Communications, EachEffectKindReachesItsOwnStorage) {
  // A local registry holding just this module, apart from the registration in SetUp; the route's
  // functions are called directly, without the engine.
  core::DomainRegistry registry;
  ASSERT_TRUE(registry.add(mail_module::module()));
  const EffectRoute* route = effect_route(registry, c::ContractDomain::CommunicationsMeetings);
  ASSERT_NE(route, nullptr);
  const EffectMaterialiser materialise = route->materialise;
  const EffectChecker verify = route->verify;
  ASSERT_NE(materialise, nullptr);
  ASSERT_NE(verify, nullptr);

  const cm::PersonRecordProjection boris{
      .person_id = person(2), .display_name = name("Борис"), .created_at = t(1)};
  const c::MeetingSessionId session(other_id(25, 1));
  // Built outside the table because the imported draft below copies its channel, recipients,
  // subject and body.
  const cm::CreateCommunicationDraftPlan draft{
      .operation_id = other_id(20, 5),
      .plan_id = other_id(21, 5),
      .intent_id = other_id(40, 5),
      .draft_id = c::CommunicationDraftId(other_id(29, 1)),
      .channel = cm::CommunicationChannel::Email,
      .recipient_person_ids = *cm::PersonIdList::try_new({person(1)}),
      .subject = *cm::DraftSubject::try_new("Встреча"),
      .body = *cm::DraftBody::try_new("Завтра в десять."),
      .planned_at = t(1),
  };
  const cm::CommunicationDraftProjection imported_draft{
      .draft_id = c::CommunicationDraftId(other_id(29, 2)),
      .channel = draft.channel,
      .recipient_person_ids = draft.recipient_person_ids,
      .subject = draft.subject,
      .body = draft.body,
      .created_at = t(1)};

  // The family's tables; `writes` is the one the effect adds its row to.
  const std::vector<std::string> tables = {"person_records", "meeting_sessions",
                                           "meeting_consent_attestations", "communication_drafts"};
  struct Case {
    const char* name;
    c::Plan plan;
    std::size_t writes;
  };
  // In order: the meeting is of the two people written before it, and the
  // consent is its first participant's.
  const Case cases[] = {
      {"personRecordCreate",
       planned(cm::CreatePersonRecordPlan{.operation_id = other_id(20, 1),
                                          .plan_id = other_id(21, 1),
                                          .intent_id = other_id(40, 1),
                                          .person_id = person(1),
                                          .display_name = name("Анна"),
                                          .planned_at = t(1)}),
       0},
      {"personRecordImport",
       planned(cm::ImportPersonRecordPlan{.operation_id = other_id(20, 2),
                                          .plan_id = other_id(21, 2),
                                          .intent_id = other_id(40, 2),
                                          .expected_operation_id = std::nullopt,
                                          .person = boris,
                                          .planned_at = t(1)}),
       0},
      {"meetingSessionPrepare",
       planned(cm::PrepareMeetingSessionPlan{
           .operation_id = other_id(20, 3),
           .plan_id = other_id(21, 3),
           .intent_id = other_id(40, 3),
           .session_id = session,
           .title = *cm::MeetingTitle::try_new("Планёрка"),
           .participant_person_ids = *cm::PersonIdList::try_new({person(1), person(2)}),
           .scheduled_start = t(3600),
           .scheduled_end = t(7200),
           .project_id = std::nullopt,
           .planned_at = t(1)}),
       1},
      {"meetingConsentAttest",
       planned(
           cm::AttestMeetingConsentPlan{.operation_id = other_id(20, 4),
                                        .plan_id = other_id(21, 4),
                                        .intent_id = other_id(40, 4),
                                        .attestation_id = c::ConsentAttestationId(other_id(27, 1)),
                                        .session_id = session,
                                        .participant_person_id = person(1),
                                        .scope = Scope::AudioCapture,
                                        .decision = Decision::Granted,
                                        .expected_sequence = 1,
                                        .planned_at = t(1)}),
       2},
      {"communicationDraftCreate", planned(draft), 3},
      {"communicationDraftImport",
       planned(cm::ImportCommunicationDraftPlan{.operation_id = other_id(20, 6),
                                                .plan_id = other_id(21, 6),
                                                .intent_id = other_id(40, 6),
                                                .expected_operation_id = std::nullopt,
                                                .draft = imported_draft,
                                                .planned_at = t(1)}),
       3},
  };

  const auto counts = [&](sql::Connection& db) {
    std::vector<std::int64_t> rows;
    for (const std::string& table : tables) {
      auto count = db.prepare("SELECT count(*) FROM " + table);
      EXPECT_TRUE(count && count->step_row()) << table;
      // A failed count is stored as -1, not skipped, so every table keeps its position in the
      // vector and `writes` still points at the right one.
      rows.push_back(count ? count->column_int64(0).value_or(-1) : -1);
    }
    return rows;
  };
  std::uint32_t n = 0;
  for (const Case& k : cases) {
    ++n;
    const c::PreparedEffect prepared = prepared_of(k.plan);
    // A written row names its operation, which the journal must hold; an
    // import is admitted with the change that brought it.
    std::optional<c::ConfirmationDescriptor> descriptor;
    // Only plans that require confirmation are journaled with a descriptor. Its id is set from the
    // case number so that no two cases share one.
    if (k.plan.confirmation() == c::ConfirmationRequirement::Required) {
      descriptor = descriptor_of(k.plan);
      descriptor->confirmation_id = other_id(kConfirmation, n);
    }
    std::optional<SyncAdmission> admission;
    const auto& family = k.plan.as<cm::Plan>()->v;
    if (const auto* imported = std::get_if<cm::ImportPersonRecordPlan>(&family)) {
      // Only the admission is used; the intent prepared with it is dropped, since the plan in the
      // table already stands for the import.
      admission.emplace(incoming(n, imported->person).admitted);
    } else if (const auto* imported_one = std::get_if<cm::ImportCommunicationDraftPlan>(&family)) {
      const auto change =
          mail::sync::prepare_import(imported_one->draft.draft_id.uuid(), imported_one->draft,
                                     std::nullopt, false, other_id(23, n));
      ASSERT_TRUE(change.has_value()) << k.name;
      admission.emplace(admit_change(
          n, sync::Entity{sync::SyncEntityKind::MailDraft, imported_one->draft.draft_id.uuid()},
          change->text));
    }
    // An import must be journaled through the handle that carries its change; the other kinds go
    // through the store directly.
    SqliteStore* admitting = admission ? admitted_handle(*admission) : &store_;
    ASSERT_NE(admitting, nullptr) << k.name;
    const auto journaled = admitting->admit_with_origin(
        k.plan, prepared, descriptor,
        admission ? types::OperationOrigin::sync() : types::OperationOrigin::manual());
    ASSERT_TRUE(journaled.has_value() && journaled->applied) << k.name;

    store_.with_connection([&](sql::Connection& db) {
      // Counted before the write, so each case is measured against what the earlier ones left.
      std::vector<std::int64_t> expected = counts(db);
      // The materialiser is given a connection with a transaction already open, and the caller
      // commits it. Immediate takes SQLite's write lock at the start instead of at the first
      // write.
      auto transaction = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate));
      const auto written = materialise(db, prepared, other_id(31, n), t(3));
      must(transaction.commit());
      // Inside a lambda this assertion leaves only the lambda, so the loop goes on to the next
      // case after a failure.
      ASSERT_TRUE(written.has_value()) << k.name;
      // The whole vector is compared, so a row in a wrong table fails too. For the meeting session
      // the counts must go from 2, 0, 0, 0 to 2, 1, 0, 0.
      ++expected[k.writes];
      EXPECT_EQ(counts(db), expected) << k.name;
      const auto* evidence = written->as<cm::Evidence>();
      ASSERT_NE(evidence, nullptr) << k.name;
      // Works because the plan and evidence variants list the kinds in the same order; a kind
      // added to one needs the same place in the other.
      EXPECT_EQ(evidence->v.index(), k.plan.as<cm::Plan>()->v.index()) << k.name;
      EXPECT_EQ(written->operation_id(), prepared.operation_id) << k.name;
      EXPECT_TRUE(verify(db, prepared, *written).has_value()) << k.name;
    });
  }
  ASSERT_TRUE(stored(2).has_value());
  EXPECT_EQ(stored(2)->person, boris);
  // The later cases refer to person 1 in a meeting, a consent and a draft, yet the row must still
  // name the operation that created it.
  EXPECT_EQ(stored(1)->operation_id, other_id(20, 1));
}

// A store with two people, a draft to both, a meeting of both and a
// consent chain, changed by hand one way at a time: each copy is refused at
// opening and left as it was.
TEST_F(Communications, TamperedTablesAreRefusedAtOpeningAndLeftUnchanged) {
  create_person(1, "Анна");
  create_person(2, "Борис");
  ASSERT_EQ(failure(create_draft(1, {1, 2})), std::nullopt);
  prepare(1, {1, 2});
  // Three entries in one chain, sequences 1 to 3, give the cases below a middle and an end to
  // break.
  attest(1, 1, Scope::AudioCapture, Decision::Granted, 1);
  attest(1, 1, Scope::AudioCapture, Decision::Revoked, 2);
  attest(1, 1, Scope::AudioCapture, Decision::Granted, 3);
  // The untouched store has to open, or the refusals below would prove nothing.
  ASSERT_TRUE(reopens());
  {
    // The trigger refuses a raw change of an attestation.
    auto db = must(sql::Connection::open(path_));
    EXPECT_FALSE(db.execute_batch("UPDATE meeting_consent_attestations SET decision = 'declined'"));
  }

  // The trigger is dropped to let the change through and then created again, so the copy is
  // refused for its rows and not for a missing trigger.
  const std::string unlocked = "DROP TRIGGER meeting_consent_attestations_immutable_update;";
  const std::string relocked =
      "CREATE TRIGGER meeting_consent_attestations_immutable_update BEFORE UPDATE ON "
      "meeting_consent_attestations\nBEGIN SELECT RAISE(ABORT, 'meeting consent attestations "
      "are immutable'); END;";
  struct Case {
    const char* name;
    std::string sql;
    // What the people and meetings check alone answers, where it is the
    // check that refuses the copy.
    std::optional<StoreFailure> verdict = std::nullopt;
  };
  // Each case breaks one rule and keeps the rest consistent. The gap turns sequences 1, 2, 3 into
  // 1, 2, 4 and edits the JSON along with the column, so the two still agree. The declined case
  // does the same for the decision of entry 1, which entry 2 then revokes. The draft case points
  // to an operation that does exist but belongs to a person. The last case turns foreign keys off,
  // as the deleted journal row is still referenced.
  const Case cases[] = {
      {"participant ordinals 0 and 2",
       "UPDATE meeting_session_participants SET ordinal = 2 WHERE ordinal = 1"},
      {"prepared_at ending in Z",
       "UPDATE meeting_sessions SET prepared_at = replace(prepared_at, '+00:00', 'Z')"},
      {"a gap in a consent chain",
       unlocked +
           "UPDATE meeting_consent_attestations SET sequence = 4, projection_json = "
           "replace(projection_json, '\"sequence\":3', '\"sequence\":4') WHERE sequence = 3;" +
           relocked},
      {"revoked after declined",
       unlocked +
           "UPDATE meeting_consent_attestations SET decision = 'declined', projection_json = "
           "replace(projection_json, '\"granted\"', '\"declined\"') WHERE sequence = 1;" +
           relocked},
      {"a person created_at in the offset form",
       "UPDATE person_records SET created_at = replace(created_at, 'Z', '+00:00')"},
      {"draft recipient ordinals 0 and 2",
       "UPDATE communication_draft_recipients SET ordinal = 2 WHERE ordinal = 1"},
      {"a draft created_at ending in Z",
       "UPDATE communication_drafts SET created_at = replace(created_at, '+00:00', 'Z')"},
      {"a draft written by a person's operation",
       "UPDATE communication_drafts SET operation_id = (SELECT min(operation_id) FROM "
       "person_records)",
       StoreFailure::Invalid},
      {"a session whose operation left the journal",
       "PRAGMA foreign_keys = OFF; DELETE FROM operation_journal WHERE operation_id = (SELECT "
       "operation_id FROM meeting_sessions)",
       StoreFailure::NotFound},
  };
  // One file of its own, which opens, as the base of every copy.
  const std::string good = dir_.file("good.sqlite3");
  // VACUUM INTO writes the committed content into one new file, so a plain file copy later takes
  // the whole database with no side files left behind.
  store_.with_connection([&](sql::Connection& db) {
    ASSERT_TRUE(db.execute_batch("VACUUM INTO '" + good + "'").has_value());
  });
  // Also catches a failed VACUUM, since the assertion inside the lambda does not stop the test.
  ASSERT_TRUE(admission::open(good).has_value());
  std::uint32_t copy = 0;
  for (const Case& k : cases) {
    const std::string tampered = dir_.file("tampered-" + std::to_string(++copy) + ".sqlite3");
    // Every case starts from the good file, so changes never add up.
    std::filesystem::copy_file(good, tampered);
    {
      // The connection is closed at the end of this block, before the file's bytes are read and
      // the store is opened.
      auto db = must(sql::Connection::open(tampered));
      const auto applied = db.execute_batch(k.sql);
      ASSERT_TRUE(applied.has_value()) << k.name << ": " << applied.error().message;
      if (k.verdict) {
        // Opening answers Rejected for every case, so the check is also called directly to show
        // which reason it gives.
        EXPECT_EQ(meeting_storage::verify_semantic(db), std::unexpected(*k.verdict)) << k.name;
      }
    }
    // Taken after the tampering and before the opening, so the comparison below covers only what
    // the refused opening did to the file.
    const std::string before = testkit::read_file(tampered);
    const auto opened = admission::open(tampered);
    ASSERT_FALSE(opened.has_value()) << k.name;
    EXPECT_EQ(opened.error(), AdmissionError::Rejected) << k.name;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole database files.
    EXPECT_TRUE(testkit::read_file(tampered) == before) << k.name;
  }
}

}  // namespace communications_meetings_test
}  // namespace kova::store::testing
