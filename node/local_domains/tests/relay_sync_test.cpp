/*
 * Two devices, each with its own store and outbox files, exchange tasks and notes through one
 * loopback relay, and the tests compare what each store holds afterwards. The fixture opens both
 * stores and bootstraps A's account; a test then pairs the devices before it makes changes,
 * because pending changes are kept per paired peer. A change goes from the sender's store through
 * its outbox to the relay, is applied on the other side, and stays pending until the word
 * "applied" comes back. The refusal tests replace the relay's answer with envelopes built by hand
 * and check the error, the journal and the absence of an acknowledgement.
 */
#include "kova/local_domains/relay_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/hex.h"
#include "kova/contracts/day.h"
#include "kova/core/domain_registry.h"
#include "kova/json/value.h"
#include "kova/local_domains/notes.h"
#include "kova/local_domains/payload.h"
#include "kova/local_domains/runtime.h"
#include "kova/local_domains/tasks.h"
#include "kova/memory_module/module.h"
#include "kova/os/keychain.h"
#include "kova/os/keychain/testing/secret_service.h"
#include "kova/relay/crypto.h"
#include "kova/relay/testing/identities.h"
#include "kova/relay/testing/loopback_relay.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/admission.h"
#include "kova/store/sync.h"
#include "kova/store/testing/new_store.h"
#include "kova/tasks/planning.h"
#include "kova/tasks_module/module.h"
#include "kova/testkit/temp_dir.h"
#include "receiving_fixture.h"

namespace kova::local_domains {
namespace relay_sync_test {

namespace cd = contracts::day;
using contracts::ReceiptOutcome;
using contracts::Uuid;
using relay::ClientError;
using relay::EntityKind;
using store::sync::Change;

// The task values written as JSON in the refusal tests carry this same day, 2026-03-07. The
// dereference needs a date that exists.
const contracts::CivilDate kDay = *contracts::CivilDate::from_ymd(2026, 3, 7);
const std::string kToken = "relay-token";

// The static runs the registration once per process, however many tests call this, and later calls
// check the stored result. An ASSERT here returns from this function only.
void install_day_domain() {
  static const bool installed = core::register_domain(tasks_module::module());
  ASSERT_TRUE(installed);
}

// 64 hexadecimal characters, fresh each time: every test works in an account
// of its own, so the shared keyring never mixes the pins of two tests.
std::string fresh_hex() {
  // Adds up to 8 + 24 + 32 characters, the last 32 from the 16 bytes of a second identifier. The
  // leading eight must vary too, since SetUp names each device's files by them.
  return Uuid::new_v4().to_string().substr(0, 8) + std::string(24, '0') +
         base::hex_encode(Uuid::new_v4().bytes());
}

// Reads through a connection of its own, so it sees only what the store or outbox has committed.
// The query must give a row with an integer in its first column.
std::int64_t count_rows(const std::filesystem::path& file, const std::string& sql) {
  auto db = sql::Connection::open(file.string()).value();
  auto s = db.prepare(sql).value();
  EXPECT_TRUE(s.step_row());
  return s.column_int64(0).value();
}

// Builds the expected error for comparisons with a whole result, with 0 in the second field of
// ClientError.
SyncError relay_error(ClientError::Kind kind) {
  return SyncError{.kind = SyncError::Kind::Relay, .relay = ClientError{kind, 0}};
}

// One device: its store file, its identity and its outbox.
struct Device {
  // The number selects the key pair of the fixed identity, while the device name is random. A is 1
  // and B is 2, and an envelope's signer number refers to the same numbering.
  explicit Device(std::uint8_t number) : n(number) {}
  std::uint8_t n;
  std::string device = fresh_hex();
  std::filesystem::path store_file{};
  std::filesystem::path outbox{};
  // Empty until SetUp, which knows the file's path. The helpers dereference it without a check.
  std::optional<store::SqliteStore> store{};
  // The name the store's sync log uses for this device: changes carry it as author and
  // sync_pending takes it as the peer. The relay addresses the same device by `device`, so the two
  // must not be exchanged.
  Uuid author{};

  // Built anew on each call from the same three inputs, so the client, the pairing code and the
  // hand-made envelopes all refer to one identity.
  relay::DeviceIdentity identity(const std::string& account) const {
    return relay::testing::fixed_identity(account, device, n);
  }
};

// Gives every test two unpaired devices in one account, with only A's client bootstrapped. Pairing
// is left to the test because the scopes differ, and some tests need one side only.
class RelaySyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the keychain is made and before any pin is written, so that pins go to the
    // private service.
    ASSERT_TRUE(os::keychain::testing::use_private_secret_service());
    keychain_ = os::secret_service_keychain();
    install_day_domain();
    for (Device* d : {&a_, &b_}) {
      d->store_file = dir_.file(d->device.substr(0, 8) + ".sqlite3");
      d->outbox = dir_.path() / (d->device.substr(0, 8) + "-relay-envelopes.sqlite");
      d->store.emplace(*store::testing::open_new_store(d->store_file.string()));
      d->author = *d->store->sync_identity();
    }
    // A bootstraps the account, so pair() has only B to add to the directory. The pairing test
    // relies on this when it counts two devices.
    auto client =
        relay::RelayClient::new_(relay_.address(), {kToken, account_}, a_.identity(account_));
    ASSERT_EQ(client->bootstrap(std::array<std::uint8_t, 32>{7}), 1);
  }

  // Each call opens another RelaySync over the same store, outbox file and keychain, so a later
  // instance finds what an earlier one wrote. Tests use this to act through temporaries and to
  // reopen an outbox. The Device must outlive the result.
  RelaySync sync_of(const Device& d) {
    auto client =
        relay::RelayClient::new_(relay_.address(), {kToken, account_}, d.identity(account_));
    return RelaySync::open(std::move(*client), *d.store, d.outbox, *keychain_).value();
  }

  // The code joins the relay identity with the store's sync identity; whoever adds it learns both
  // names of the device.
  std::string code_of(const Device& d) {
    const relay::Pairing pairing(*keychain_, account_, d.device);
    return pairing.code(d.identity(account_), d.author).value();
  }

  // A pins B (adding it to the directory) and B pins A, both for `scopes`.
  void pair(std::vector<EntityKind> scopes) {
    // A goes first: its add puts B in the directory before B's own client does its half.
    ASSERT_TRUE(sync_of(a_).add(code_of(b_), scopes));
    ASSERT_TRUE(sync_of(b_).add(code_of(a_), scopes));
  }

  // Needs B paired in A's store already, since sync_pending refuses an unpaired peer. The last
  // pending entry is taken as the change just made, which holds while the pending list is short
  // enough to come back whole.
  Change create_on_a(const contracts::TaskId& task, const char* title) {
    auto ran = Tasks(*a_.store).submit(
        cd::Intent{cd::CreateTaskIntent{Uuid::new_v4(), *cd::TaskTitle::try_new(title),
                                        std::nullopt, std::nullopt, std::nullopt}},
        task, kDay, types::OperationOrigin::manual());
    // EXPECT, because a function that returns a value cannot use ASSERT; a failure is recorded and
    // the helper goes on.
    EXPECT_EQ(ended_outcome(ran), ReceiptOutcome::Succeeded);
    return a_.store->sync_pending(b_.author)->back();
  }

  // A task made on `d` by the user.
  contracts::TaskId create_on(Device& d, const std::string& title) {
    // The task's identifier is chosen here and passed beside the intent, so the caller can look
    // the same task up on the other device.
    const contracts::TaskId task{Uuid::new_v4()};
    auto ran = Tasks(*d.store).submit(
        cd::Intent{cd::CreateTaskIntent{Uuid::new_v4(), *cd::TaskTitle::try_new(title),
                                        std::nullopt, std::nullopt, std::nullopt}},
        task, kDay, types::OperationOrigin::manual());
    EXPECT_EQ(ended_outcome(ran), ReceiptOutcome::Succeeded);
    return task;
  }

  // Stops at the first task that is missing and is true for an empty list. A failed read is not
  // counted as missing: value() does not let it pass as an answer.
  static bool holds_all(const Device& d, const std::vector<contracts::TaskId>& tasks) {
    return std::ranges::all_of(tasks, [&d](const contracts::TaskId& task) {
      return Tasks(*d.store).task(task).value().has_value();
    });
  }

  // One cycle of each device's relay thread: send, then receive while
  // envelopes come, at most eight.
  static void cycle(RelaySync& a, RelaySync& b) {
    // The order sets how long a round trip takes. A's change reaches B in the same cycle, and B
    // answers while receiving, but A reads that answer only in the next cycle. What B sends
    // likewise waits for A's next turn.
    for (RelaySync* sync : {&a, &b}) {
      (void)sync->send_pending();
      // An error ends the loop just as an empty queue does, so a cycle never fails by itself;
      // tests must check the stores afterwards. The limit of eight means a longer backlog needs
      // several cycles.
      for (int i = 0; i < 8 && sync->receive_one().value_or(false); ++i) {
      }
    }
  }

  // Each operation run on the device adds a journal row, so an unchanged count shows that a
  // repeated or refused change ran nothing.
  std::int64_t journal_rows(const Device& d) {
    return count_rows(d.store_file, "SELECT count(*) FROM operation_journal");
  }
  // The prefix is pasted into a LIKE pattern, so it must be a plain literal. "data:" keys are
  // changes waiting for the peer's word; "applied:" keys are answers to changes received.
  std::int64_t outbox_rows(const Device& d, const std::string& prefix) {
    return count_rows(d.outbox,
                      "SELECT count(*) FROM envelopes WHERE stable_key LIKE '" + prefix + "%'");
  }

  // Declared before the devices so that it is destroyed after them: the stores close before their
  // directory goes.
  testkit::TempDir dir_;
  std::unique_ptr<os::Keychain> keychain_;
  // Must stand before relay_, whose initializer reads it.
  std::string account_ = fresh_hex();
  relay::testing::LoopbackRelay relay_{kToken, account_};
  Device a_{1};
  Device b_{2};
};

TEST_F(RelaySyncTest, ATaskTravelsIsAppliedOnceAndItsDeletionFollows) {
  pair({EntityKind::Task});
  RelaySync a = sync_of(a_);
  RelaySync b = sync_of(b_);
  const contracts::TaskId task{Uuid::new_v4()};
  create_on_a(task, "купить хлеб");

  // send_pending returns the number of envelopes put. receive_one returns true when it handled
  // something and false when nothing was waiting.
  EXPECT_EQ(a.send_pending(), 1U);
  EXPECT_EQ(b.receive_one(), true);
  ASSERT_TRUE(Tasks(*b_.store).task(task).value());
  EXPECT_EQ(b.receive_one(), false);
  EXPECT_EQ(outbox_rows(b_, "applied:"), 1);

  // Until the word comes back, A puts the very same envelope again; B
  // applies nothing twice.
  const std::int64_t rows = journal_rows(b_);
  EXPECT_EQ(a.send_pending(), 1U);
  EXPECT_EQ(b.receive_one(), true);
  EXPECT_EQ(journal_rows(b_), rows);

  // A reads the word (B put the same envelope twice; one acknowledgement
  // takes both): the peer's acknowledgement is recorded and the envelope
  // dropped; nothing is pending for B any more.
  EXPECT_EQ(outbox_rows(a_, "data:"), 1);
  EXPECT_EQ(a.receive_one(), true);
  EXPECT_EQ(a.receive_one(), false);
  EXPECT_EQ(outbox_rows(a_, "data:"), 0);
  EXPECT_TRUE(a_.store->sync_pending(b_.author)->empty());
  EXPECT_EQ(a.send_pending(), 0U);

  // Read again from A because a deletion names the revision it expects the task to have.
  const auto mine = Tasks(*a_.store).task(task).value();
  auto removed = Tasks(*a_.store).submit(
      cd::Intent{cd::DeleteTaskIntent{Uuid::new_v4(), task, kDay, mine->task_revision}}, task, kDay,
      types::OperationOrigin::manual());
  ASSERT_EQ(ended_outcome(removed), ReceiptOutcome::Succeeded);
  EXPECT_EQ(a.send_pending(), 1U);
  EXPECT_EQ(b.receive_one(), true);
  EXPECT_EQ(Tasks(*b_.store).task(task).value(), std::nullopt);
}

// A task edited on A and deleted on B before either has synced: the two
// changes are concurrent and the deletion wins on both devices, and what
// each device makes afterwards still reaches the other within a few cycles.
TEST_F(RelaySyncTest, AnEditAgainstADeletionSettlesAndLaterTasksStillTravel) {
  pair({EntityKind::Task});
  RelaySync a = sync_of(a_);
  RelaySync b = sync_of(b_);
  const contracts::TaskId shared = create_on(a_, "купить хлеб");
  // The first cycle delivers the task and the second brings B's word back to A; the third leaves
  // room. Without a settled start, the edit and the deletion below would not build on a shared
  // history.
  for (int i = 0; i < 3; ++i) cycle(a, b);
  const auto held_on_a = Tasks(*a_.store).task(shared).value();
  const auto held_on_b = Tasks(*b_.store).task(shared).value();
  ASSERT_TRUE(held_on_b);
  ASSERT_TRUE(a_.store->sync_pending(b_.author)->empty());

  // No cycle runs between this edit and B's deletion, which is what makes them concurrent. Each
  // one names the revision read from its own store.
  ASSERT_EQ(ended_outcome(Tasks(*a_.store).submit(
                cd::Intent{cd::EditTaskIntent{.intent_id = Uuid::new_v4(),
                                              .task_id = shared,
                                              .day_id = kDay,
                                              .expected_task_revision = held_on_a->task_revision,
                                              .title = *cd::TaskTitle::try_new("хлеб и молоко"),
                                              .due_at = std::nullopt,
                                              .recurrence = std::nullopt,
                                              .project_id = std::nullopt}},
                shared, kDay, types::OperationOrigin::manual())),
            ReceiptOutcome::Succeeded);
  ASSERT_EQ(
      ended_outcome(Tasks(*b_.store).submit(
          cd::Intent{cd::DeleteTaskIntent{Uuid::new_v4(), shared, kDay, held_on_b->task_revision}},
          shared, kDay, types::OperationOrigin::manual())),
      ReceiptOutcome::Succeeded);
  std::vector<contracts::TaskId> made_on_a;
  std::vector<contracts::TaskId> made_on_b;
  // Twenty tasks exceed the eight envelopes a device takes per cycle. A has 21 changes to send
  // counting the edit, so B needs at least three cycles; the limit of ten below leaves room for
  // repeats and acknowledgements.
  for (int i = 0; i < 20; ++i) {
    made_on_a.push_back(create_on(a_, "задача A " + std::to_string(i)));
    made_on_b.push_back(create_on(b_, "задача B " + std::to_string(i)));
  }

  int cycles = 0;
  // Stops as soon as both devices hold everything, so the count in the failure message is the
  // number of cycles really used.
  while (cycles < 10 && !(holds_all(b_, made_on_a) && holds_all(a_, made_on_b))) {
    cycle(a, b);
    ++cycles;
  }
  EXPECT_TRUE(holds_all(b_, made_on_a)) << "after " << cycles << " cycles";
  EXPECT_TRUE(holds_all(a_, made_on_b)) << "after " << cycles << " cycles";
  EXPECT_EQ(Tasks(*a_.store).task(shared).value(), std::nullopt);
  EXPECT_EQ(Tasks(*b_.store).task(shared).value(), std::nullopt);
  // Every change is acknowledged by the other device in a cycle or two more.
  for (int i = 0; i < 2; ++i) cycle(a, b);
  EXPECT_TRUE(a_.store->sync_pending(b_.author)->empty());
  EXPECT_TRUE(b_.store->sync_pending(a_.author)->empty());
  // A dropped change leaves its trace in this directory, as the test of a change that cannot apply
  // shows; its absence means none was dropped.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "diag"));
}

// A note edited on A and removed on B before either has synced: the removal
// stands on B, A keeps its text, and A's next edit, made after it has seen
// the removal, brings the note back on B. Both end with that text and
// nothing is left unacknowledged or dropped.
TEST_F(RelaySyncTest, ANoteEditedAfterItsRemovalComesBackOnBothDevices) {
  // SetUp registers the day domain only, so this test adds the one for notes, once per process.
  static const bool notes_installed = core::register_domain(memory_module::module());
  ASSERT_TRUE(notes_installed);
  namespace km = contracts::knowledge_memory;
  pair({EntityKind::Note});
  RelaySync a = sync_of(a_);
  RelaySync b = sync_of(b_);
  const auto title = *km::NoteTitle::try_new("Покупки");
  const auto run = [](store::SqliteStore& store, km::Intent intent) {
    return ended_outcome(receiving_fixture::confirmed(
        store, Notes(store).submit(std::move(intent), types::OperationOrigin::manual())));
  };
  // Takes the expected version from A's store at the moment of the call, so each edit builds on
  // what A holds then. The note must exist on A, because both the result and the optional inside
  // it are dereferenced.
  const auto edit_on_a = [&](const Uuid& note, const char* text) {
    return run(*a_.store, km::Intent{km::UpdateNoteIntent{
                              .intent_id = Uuid::new_v4(),
                              .note_id = note,
                              .expected_version = (*a_.store->knowledge_note(note))->version,
                              .title = title,
                              .body = *km::MemoryText::try_new(text)}});
  };
  // Kept in a variable because the note's own identifier is computed from the intent's identifier.
  const Uuid made = Uuid::new_v4();
  ASSERT_EQ(run(*a_.store,
                km::Intent{km::CreateNoteIntent{
                    .intent_id = made, .title = title, .body = *km::MemoryText::try_new("хлеб")}}),
            ReceiptOutcome::Succeeded);
  const Uuid note = Notes::created_note_id(made);
  for (int i = 0; i < 3; ++i) cycle(a, b);
  ASSERT_TRUE(*b_.store->knowledge_note(note));

  // The edit and the removal below are made with no cycle between them, so neither device has seen
  // the other's change.
  ASSERT_EQ(edit_on_a(note, "хлеб, молоко"), ReceiptOutcome::Succeeded);
  ASSERT_EQ(run(*b_.store, km::Intent{km::DeleteNoteIntent{
                               .intent_id = Uuid::new_v4(),
                               .note_id = note,
                               .expected_version = (*b_.store->knowledge_note(note))->version}}),
            ReceiptOutcome::Succeeded);
  // After these cycles the devices differ on purpose: B has no note while A keeps its edited one.
  // This is the state that A's next edit has to resolve.
  for (int i = 0; i < 3; ++i) cycle(a, b);
  EXPECT_EQ(*b_.store->knowledge_note(note), std::nullopt);
  ASSERT_TRUE(*a_.store->knowledge_note(note));
  EXPECT_EQ((*a_.store->knowledge_note(note))->body.str(), "хлеб, молоко");

  ASSERT_EQ(edit_on_a(note, "хлеб, молоко, сыр"), ReceiptOutcome::Succeeded);
  for (int i = 0; i < 4; ++i) cycle(a, b);
  for (store::SqliteStore* store : {&*a_.store, &*b_.store}) {
    const auto held = store->knowledge_note(note);
    // The outer check is for a failed read and the inner one for an absent note; both must pass
    // before the body is read.
    ASSERT_TRUE(held.has_value() && held->has_value());
    EXPECT_EQ((*held)->body.str(), "хлеб, молоко, сыр");
  }
  EXPECT_TRUE(a_.store->sync_pending(b_.author)->empty());
  EXPECT_TRUE(b_.store->sync_pending(a_.author)->empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "diag"));
}

// A change that B can never apply (its value does not read) is answered as
// applied, with a trace in B's diagnostics log, so that A stops sending it
// and the task made after it arrives.
TEST_F(RelaySyncTest, AChangeThatCanNeverApplyIsDroppedAndWhatFollowsArrives) {
  pair({EntityKind::Task});
  RelaySync a = sync_of(a_);
  RelaySync b = sync_of(b_);
  const contracts::TaskId first = create_on(a_, "первая");
  // A copy of a valid change, used as a template so that only the fields altered below differ.
  Change broken = a_.store->sync_pending(b_.author)->front();
  // Writes the change straight into A's log, past the checks of a submitted intent. record_change
  // is given an operation, so the identifier of the one behind the first task is borrowed.
  a_.store->with_connection([&](sql::Connection& db) {
    auto s = db.prepare("SELECT operation_id FROM sync_changes WHERE change_id = ?1").value();
    ASSERT_TRUE(s.bind(broken.change_id.to_string()) && s.step_row());
    const std::string operation = s.column_text(0).value();
    // New identifiers make this a separate change to a separate task; only its value is
    // unreadable. It is valid JSON but has a title and no day.
    broken.change_id = Uuid::new_v4();
    broken.entity.id = Uuid::new_v4();
    broken.value = R"({"title":"без дня"})";
    // Recorded as local so that it counts as A's own and is offered to B. ASSERT leaves only the
    // lambda here, not the test.
    ASSERT_TRUE(
        store::sync::record_change(db, broken, operation, store::sync::ChangeOrigin::Local));
  });
  const contracts::TaskId after = create_on(a_, "после");

  for (int i = 0; i < 4; ++i) cycle(a, b);
  EXPECT_TRUE(Tasks(*b_.store).task(first).value());
  EXPECT_TRUE(Tasks(*b_.store).task(after).value());
  EXPECT_TRUE(a_.store->sync_pending(b_.author)->empty());
  // The relay holds nothing more for B, so the unreadable change was acknowledged too and cannot
  // block the queue.
  EXPECT_TRUE(relay_.kept_for(b_.device).empty());
  // If the file is missing the stream yields an empty string, and the search below then fails the
  // test.
  std::ifstream log(dir_.path() / "diag" / "events.jsonl");
  const std::string logged{std::istreambuf_iterator<char>(log), {}};
  EXPECT_NE(logged.find("\"event\":\"sync.change_dropped\""), std::string::npos) << logged;
}

TEST_F(RelaySyncTest, AScopeBehindManyOtherChangesIsStillSent) {
  // Only A pins B, since B never receives here. With the scope limited to notes, the task changes
  // stay pending but may not be sent.
  ASSERT_TRUE(sync_of(a_).add(code_of(b_), {EntityKind::Note}));
  create_on_a(contracts::TaskId{Uuid::new_v4()}, "первая");
  // 130 more task changes, then one note change, all made here.
  const Change first = a_.store->sync_pending(b_.author)->front();
  const std::string operation = a_.store->with_connection([&](sql::Connection& db) {
    auto s = db.prepare("SELECT operation_id FROM sync_changes WHERE change_id = ?1").value();
    EXPECT_TRUE(s.bind(first.change_id.to_string()) && s.step_row());
    return s.column_text(0).value();
  });
  Change note;
  a_.store->with_connection([&](sql::Connection& db) {
    // Passes 0 to 129 record task changes and pass 130 records the note. With the first task that
    // makes 132 pending changes, the note last.
    for (int i = 0; i <= 130; ++i) {
      Change change = first;
      change.change_id = Uuid::new_v4();
      change.entity.id = Uuid::new_v4();
      // Each copy is for a new entity, so it has no earlier change to name as a base.
      change.bases = {};
      if (i == 130) {
        change.entity.kind = store::sync::SyncEntityKind::Note;
        change.value = R"({"body":"b","title":"t"})";
        note = change;
      }
      ASSERT_TRUE(
          store::sync::record_change(db, change, operation, store::sync::ChangeOrigin::Local));
    }
  });
  // One call returns at most 128 of the 132, so the note lies beyond the first page. Sending must
  // look past a page in which nothing is in scope.
  ASSERT_EQ(a_.store->sync_pending(b_.author)->size(), 128U);

  // Exactly one envelope goes out, and the key checked below shows that it carries the note.
  EXPECT_EQ(sync_of(a_).send_pending(), 1U);
  EXPECT_EQ(count_rows(a_.outbox, "SELECT count(*) FROM envelopes WHERE stable_key = 'data:" +
                                      note.change_id.to_string() + "'"),
            1);
}

TEST_F(RelaySyncTest, ExpiredAppliedEnvelopesGoWhenTheOutboxOpens) {
  pair({EntityKind::Task});
  create_on_a(contracts::TaskId{Uuid::new_v4()}, "хлеб");
  ASSERT_EQ(sync_of(a_).send_pending(), 1U);
  ASSERT_EQ(sync_of(b_).receive_one(), true);
  ASSERT_EQ(outbox_rows(b_, "applied:"), 1);
  {
    // Both RelaySync temporaries are gone by now, and this connection closes with its block,
    // before the outbox is opened again. An expiry of 1 lies far before the current time.
    auto db = sql::Connection::open(b_.outbox.string()).value();
    ASSERT_TRUE(db.execute_batch("UPDATE envelopes SET expires = 1"));
  }
  (void)sync_of(b_);
  EXPECT_EQ(outbox_rows(b_, "applied:"), 0);
}

// ---------------------------------------------------------------- refusals

// What A's envelope to B may be made to carry.
struct Envelope {
  // These values go into both the seal and the signed command, so a case that alters one still
  // yields an envelope that agrees with itself.
  std::string account;
  std::string sender;
  std::string recipient;
  std::string id = std::string(64, 'e');
  // Far enough ahead to stay valid through a test; one case sets it to the present moment instead.
  std::int64_t expires = relay::client::now() + 600;
  std::string plaintext;
  std::uint8_t signer = 1;  // the identity number whose key signs
};

// Builds envelopes without A's RelaySync, which would not produce the altered ones. The helpers
// are public because the case lambdas reach them through a RelaySyncRefusals reference, which
// gives no access to the protected devices.
class RelaySyncRefusals : public RelaySyncTest {
 public:
  Envelope from_a(std::string plaintext) {
    return Envelope{.account = account_,
                    .sender = a_.device,
                    .recipient = b_.device,
                    .plaintext = std::move(plaintext)};
  }

  // Seals the plaintext to B's encryption key, wraps it in a put command as A's client would send
  // it, and signs that. The JSON returned is placed unchanged in the relay's answer to a poll.
  std::string signed_of(const Envelope& e) {
    const auto key = base::hex_decode_fixed<32>(b_.identity(account_).member().encryption).value();
    const std::vector<std::uint8_t> bytes(e.plaintext.begin(), e.plaintext.end());
    const auto sealed =
        relay::crypto::seal(key, e.account, e.sender, e.recipient, e.id, e.expires, bytes).value();
    const relay::Command command{
        1,
        e.account,
        e.sender,
        std::string(64, '5'),
        relay::client::now(),
        relay::Action{relay::Put{e.recipient, e.id, e.expires, sealed.enc, sealed.ciphertext}}};
    // The sender's name stays as given while the number picks the key, so signer 9 claims to be A
    // but signs with a key that B has not pinned.
    const auto signer = relay::testing::fixed_identity(account_, e.sender, e.signer);
    return json::to_json(relay::SignedRequest::new_(command, signer.signing()));
  }

  std::string data_of(const Change& change) {
    return write_payload(Payload{Payload::Data{change}}).value();
  }

  // A task change authored by A, acceptable as it stands.
  Change change_by_a() {
    // Names a new task with no bases, so it depends on nothing B holds. Each case alters this one
    // change, and the expected refusal then comes from that alteration.
    return Change{.change_id = Uuid::new_v4(),
                  .entity = {store::sync::SyncEntityKind::Task, Uuid::new_v4()},
                  .author = a_.author,
                  .bases = {},
                  .schema = 1,
                  .deleted = false,
                  .value = R"({"dayId":"2026-03-07","title":"хлеб","dueAt":null,"state":"open"})"};
  }

  // B polls once with the relay answering `poll` to it; nothing may be
  // acknowledged.
  Uuid b_author() const { return b_.author; }

  std::expected<bool, SyncError> poll_with(const std::string& poll) {
    // The first request is answered normally and the next one, the poll, gets the given body.
    relay_.answer_body(poll, /*after=*/1);  // the directory first, as usual
    // Counted before the poll so that the loop below looks only at the requests this poll caused,
    // not at those from pairing or earlier cases.
    const std::size_t before = relay_.requests().size();
    auto result = sync_of(b_).receive_one();
    // Restored at once, so the prepared answer cannot reach a later request.
    relay_.normal();
    const auto requests = relay_.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].body.find("\"ack\""), std::string::npos);
    }
    return result;
  }
};

TEST_F(RelaySyncRefusals, NothingRefusedIsAcknowledged) {
  pair({EntityKind::Task});
  // The two differ in the last digit only, which fixes their order; the bases case lists them with
  // the higher one first.
  const Uuid a_low = *Uuid::parse_canonical("00000000-0000-4000-8000-000000000001");
  const Uuid b_high = *Uuid::parse_canonical("00000000-0000-4000-8000-000000000002");
  struct Case {
    const char* name;
    std::function<Envelope(RelaySyncRefusals&)> make;
    ClientError::Kind kind;
  };
  // The expected kind shows how far an envelope got. An unpinned signature gives Invalid, a wrong
  // address, expiry or identifier gives Protocol, and contents that opened but may not be applied
  // give Unapplied.
  const std::vector<Case> cases{
      {"signed by no pinned key",
       [](RelaySyncRefusals& t) {
         Envelope e = t.from_a(t.data_of(t.change_by_a()));
         e.signer = 9;
         return e;
       },
       ClientError::Kind::Invalid},
      {"another account",
       [](RelaySyncRefusals& t) {
         Envelope e = t.from_a(t.data_of(t.change_by_a()));
         e.account = std::string(64, 'f');
         return e;
       },
       ClientError::Kind::Protocol},
      {"another recipient",
       [](RelaySyncRefusals& t) {
         Envelope e = t.from_a(t.data_of(t.change_by_a()));
         e.recipient = std::string(64, 'f');
         return e;
       },
       ClientError::Kind::Protocol},
      {"expiring now",
       [](RelaySyncRefusals& t) {
         Envelope e = t.from_a(t.data_of(t.change_by_a()));
         // The boundary itself counts as expired: an envelope must expire later than now.
         e.expires = relay::client::now();
         return e;
       },
       ClientError::Kind::Protocol},
      {"an id that is not 64 hexadecimal digits",
       [](RelaySyncRefusals& t) {
         Envelope e = t.from_a(t.data_of(t.change_by_a()));
         // Right length, but upper case; only the lower-case form, as in the default identifier,
         // is taken.
         e.id = std::string(64, 'E');
         return e;
       },
       ClientError::Kind::Protocol},
      {"bases out of order",
       [a_low, b_high](RelaySyncRefusals& t) {
         Change c = t.change_by_a();
         c.bases = {b_high, a_low};
         return t.from_a(t.data_of(c));
       },
       ClientError::Kind::Unapplied},
      {"a base twice",
       [a_low](RelaySyncRefusals& t) {
         Change c = t.change_by_a();
         c.bases = {a_low, a_low};
         return t.from_a(t.data_of(c));
       },
       ClientError::Kind::Unapplied},
      {"an author other than the pin's",
       [](RelaySyncRefusals& t) {
         Change c = t.change_by_a();
         // A's signature is genuine here, yet the change names B as its author. The author must
         // match the sync identity stored with the sender's pin.
         c.author = t.b_author();
         return t.from_a(t.data_of(c));
       },
       ClientError::Kind::Unapplied},
      {"a kind outside the scopes",
       [](RelaySyncRefusals& t) {
         Change c = t.change_by_a();
         c.entity.kind = store::sync::SyncEntityKind::Note;
         // The value is changed along with the kind, so it reads as a note and the scope is the
         // reason for refusal.
         c.value = R"({"body":"b","title":"t"})";
         return t.from_a(t.data_of(c));
       },
       ClientError::Kind::Unapplied},
      {"applied for a change not authored here",
       [](RelaySyncRefusals& t) {
         return t.from_a(write_payload(Payload{Payload::Applied{Uuid::new_v4()}}).value());
       },
       ClientError::Kind::Unapplied},
  };
  // Taken after pairing and compared after all cases, so an operation run by any one of them would
  // show.
  const std::int64_t rows = journal_rows(b_);
  for (const Case& c : cases) {
    const std::string envelope = signed_of(c.make(*this));
    EXPECT_EQ(poll_with(R"({"envelopes":[)" + envelope + "]}"),
              std::unexpected(relay_error(c.kind)))
        << c.name;
  }
  EXPECT_EQ(journal_rows(b_), rows);

  // A sender revoked in the directory is not verified with its pin.
  const std::string good = signed_of(from_a(data_of(change_by_a())));
  // Two envelopes in one answer are refused as a whole, even though each is well formed.
  EXPECT_EQ(poll_with(R"({"envelopes":[)" + good + "," + good + "]}"),
            std::unexpected(relay_error(ClientError::Kind::Protocol)));
  EXPECT_EQ(poll_with(R"({"other":[]})"),
            std::unexpected(relay_error(ClientError::Kind::Protocol)));
  // An empty list is a normal answer meaning nothing is waiting, unlike the missing key just
  // above.
  EXPECT_EQ(poll_with(R"({"envelopes":[]})"), false);
  relay::Directory directory = relay_.directory();
  // Marks A as revoked and keeps flags already set. B still holds A's pin, so the refusal below
  // comes from the directory alone.
  for (relay::Device& d : directory.devices) d.revoked = d.revoked || d.device == a_.device;
  relay_.set_directory(directory);
  EXPECT_EQ(poll_with(R"({"envelopes":[)" + good + "]}"),
            std::unexpected(relay_error(ClientError::Kind::Invalid)));
}

// ---------------------------------------------------------------- pairing

TEST_F(RelaySyncTest, PairingRulesBeforeAndAfterTheRelay) {
  RelaySync a = sync_of(a_);
  const SyncError invalid{.kind = SyncError::Kind::Invalid};
  // The unchanged request count shows that bad input is refused before the relay is contacted. The
  // call has two faults, an unreadable code and a repeated scope.
  const std::size_t before = relay_.requests().size();
  EXPECT_EQ(a.add("not a code", {EntityKind::Task, EntityKind::Task}), std::unexpected(invalid));
  EXPECT_EQ(relay_.requests().size(), before);

  // A code that carries A's own sync identity: the store refuses to make
  // A a peer of itself, and nothing is pinned.
  const relay::Pairing b_pairing(*keychain_, account_, b_.device);
  const std::string own_author = b_pairing.code(b_.identity(account_), a_.author).value();
  EXPECT_EQ(a.add(own_author, {EntityKind::Task}),
            std::unexpected(
                SyncError{.kind = SyncError::Kind::Store, .store = sql::StoreError::Rejected}));

  ASSERT_TRUE(a.add(code_of(b_), {EntityKind::Task}));
  // Pinned again with the same keys: only the scopes change.
  ASSERT_TRUE(a.add(code_of(b_), {EntityKind::Note, EntityKind::Task}));
  // Reads the same keychain under A's device name, so it sees the pins that `a` writes and
  // removes.
  const relay::Pairing pins(*keychain_, account_, a_.device);
  ASSERT_EQ(pins.list()->size(), 1U);
  EXPECT_EQ(pins.list()->front().scopes,
            (std::vector<EntityKind>{EntityKind::Note, EntityKind::Task}));
  // A and B only: adding B a second time did not list it twice.
  EXPECT_EQ(relay_.directory().devices.size(), 2U);

  // A device can revoke neither itself nor one it has not pinned.
  EXPECT_EQ(a.revoke(a_.device), std::unexpected(invalid));
  EXPECT_EQ(a.revoke(std::string(64, 'f')), std::unexpected(invalid));
  // One call undoes the pairing in three places: the pin is deleted, the directory entry stays but
  // is marked revoked, and the store stops treating B as a peer. B is the last entry because it
  // was added after A.
  ASSERT_TRUE(a.revoke(b_.device));
  EXPECT_TRUE(pins.list()->empty());
  EXPECT_TRUE(relay_.directory().devices.back().revoked);
  // The store no longer counts B as a paired device.
  EXPECT_EQ(a_.store->sync_pending(b_.author).error(), sql::StoreError::Rejected);
}

}  // namespace relay_sync_test
}  // namespace kova::local_domains
