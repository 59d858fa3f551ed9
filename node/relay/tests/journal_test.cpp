/*
 * Checks the journal that keeps sealed envelopes in an SQLite file, so that preparing the same
 * recipient and key again repeats the stored envelope instead of sealing another. The fixture
 * joins a loopback relay, a client for device '1' and a listed peer, device '2'. Tests drive the
 * journal through prepare, delivered and the expiry calls, then look past it: rows() and
 * insert_row() open the file on connections of their own, and the relay's request log shows when
 * the network was used.
 */
#include "kova/relay/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kova/relay/testing/identities.h"
#include "kova/relay/testing/loopback_relay.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/testkit/temp_dir.h"

namespace kova::relay {
namespace journal_test {

using relay::testing::listed;
using relay::testing::LoopbackRelay;
using Kind = JournalError::Kind;

const std::string kAccount(64, 'a');
const std::string kToken = "relay-token";

// Gives the same identity for the same arguments, so the fixture can build device '1' once for the
// directory and again for the client and have them match.
DeviceIdentity identity_of(char device, std::uint8_t n) {
  return relay::testing::fixed_identity(kAccount, std::string(64, device), n);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

class EnvelopeJournalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both ends must be listed before a test seals anything: prepare refuses a recipient that the
    // directory doesn't list.
    relay_.set_directory(Directory{3, {listed(identity_of('1', 1).member()), listed(peer_)}});
  }

  // Each call opens the same path, so journals opened one after another share their rows, as they
  // would across a restart.
  EnvelopeJournal open_journal() { return EnvelopeJournal::open(path_).value(); }

  // Counts through a separate connection, so it sees only what the journal has committed to the
  // file.
  std::int64_t rows() {
    auto db = sql::Connection::open(path_.string()).value();
    auto count = db.prepare("SELECT count(*) FROM envelopes").value();
    EXPECT_TRUE(count.step_row());
    return count.column_int64(0).value();
  }

  // Plants a row without going through prepare, which is how tests get expired or damaged
  // envelopes. The expiry is passed apart from the JSON, so callers keep the two in step
  // themselves.
  void insert_row(std::string_view key, std::string_view put_json, std::int64_t expires) {
    auto db = sql::Connection::open(path_.string()).value();
    auto insert = db.prepare("INSERT INTO envelopes VALUES(?1,?2,?3,?4)").value();
    ASSERT_TRUE(insert.bind(peer_.device, key, put_json, expires));
    ASSERT_TRUE(insert.execute());
  }

  // The order of these members matters: path_ is built from dir_ and client_ from the address of
  // relay_. Destruction runs the other way, so the directory goes last.
  testkit::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "relay-envelopes.sqlite";
  LoopbackRelay relay_{kToken, kAccount};
  RelayClient client_ =
      RelayClient::new_(relay_.address(), {kToken, kAccount}, identity_of('1', 1)).value();
  Member peer_ = identity_of('2', 2).member();
};

TEST_F(EnvelopeJournalFile, StableKeysAreCheckedBeforeAnything) {
  EnvelopeJournal journal = open_journal();
  struct Case {
    std::string key;
    bool valid;
  };
  // A key has 1 to 100 characters; 100 passes and 101 doesn't. Letters, digits, ':' and '-' are
  // accepted here, while '_', '/', '.' and a space are refused.
  const Case cases[] = {
      {"", false},
      {std::string(101, 'k'), false},
      {"data_1", false},
      {"data/1", false},
      {"data.1", false},
      {"data 1", false},
      {std::string(100, 'k'), true},
      {"applied:0123abcd-89ab-cdef-0123-456789abcdef", true},
  };
  for (const Case& c : cases) {
    // Taken afresh for each case, because the valid keys do add requests and rows. For a refused
    // key both counts must stand still, which proves the check comes before the relay and the
    // file.
    const std::size_t requests = relay_.requests().size();
    const std::int64_t before = rows();
    const auto put = journal.prepare(client_, peer_, c.key, bytes_of("x"));
    EXPECT_EQ(put.has_value(), c.valid) << c.key;
    if (!c.valid) {
      EXPECT_EQ(put.error(), JournalError{Kind::InvalidKey}) << c.key;
      EXPECT_EQ(relay_.requests().size(), requests) << c.key;
      EXPECT_EQ(rows(), before) << c.key;
    }
  }
}

TEST_F(EnvelopeJournalFile, SecondPrepareRepeatsTheEnvelopeWithoutTheRelay) {
  const Put first = open_journal().prepare(client_, peer_, "data:1", bytes_of("first")).value();
  const std::size_t requests = relay_.requests().size();

  // A later call, even from a new connection after a restart, with another plaintext.
  EnvelopeJournal reopened = open_journal();
  // The new plaintext is ignored: the key alone decides, and the envelope sealed from "first"
  // comes back unchanged.
  const Put again = reopened.prepare(client_, peer_, "data:1", bytes_of("second")).value();
  EXPECT_EQ(json::to_json(again), json::to_json(first));
  EXPECT_EQ(relay_.requests().size(), requests);
  EXPECT_EQ(rows(), 1);

  // Another key is another envelope.
  const Put other = reopened.prepare(client_, peer_, "data:2", bytes_of("first")).value();
  EXPECT_NE(other.id, first.id);
  EXPECT_TRUE(reopened.delivered(peer_.device, "data:1"));
  // Reporting a delivery twice succeeds, as does renewing a key that was never stored. Of the two
  // rows only "data:1" is gone, which leaves 1.
  EXPECT_TRUE(reopened.delivered(peer_.device, "data:1"));
  EXPECT_TRUE(reopened.renew_expired(peer_.device, "data:9"));
  EXPECT_EQ(rows(), 1);
  // Delivery frees the key, so the same key and plaintext now give a new envelope with another id.
  const Put fresh = reopened.prepare(client_, peer_, "data:1", bytes_of("first")).value();
  EXPECT_NE(fresh.id, first.id);
}

TEST_F(EnvelopeJournalFile, ExpiryDecidesBetweenRepeatAndRenewal) {
  EnvelopeJournal journal = open_journal();
  EXPECT_EQ(journal.holds(peer_.device, "data:live"), false);
  const Put sealed = journal.prepare(client_, peer_, "data:live", bytes_of("p")).value();
  EXPECT_EQ(journal.holds(peer_.device, "data:live"), true);
  EXPECT_EQ(journal.holds(identity_of('3', 3).member().device, "data:live"), false);

  Put stale = sealed;
  // The boundary itself: an envelope whose expiry equals the current time already counts as
  // expired.
  stale.expires = client::now();
  insert_row("data:now", json::to_json(stale), stale.expires);
  EXPECT_EQ(journal.holds(peer_.device, "data:now"), false);
  // prepare never swaps an expired envelope for a new one by itself. The caller has to call
  // renew_expired first, which deletes the row and lets the next prepare seal again.
  EXPECT_EQ(journal.prepare(client_, peer_, "data:now", bytes_of("p")).error(),
            JournalError{Kind::Expired});
  EXPECT_EQ(rows(), 2);  // Expired leaves the row
  // Renewing a live envelope succeeds but keeps it, so of the two rows only "data:now" is deleted.
  EXPECT_TRUE(journal.renew_expired(peer_.device, "data:live"));
  EXPECT_TRUE(journal.renew_expired(peer_.device, "data:now"));
  EXPECT_EQ(rows(), 1);  // only the live one stays
  const Put renewed = journal.prepare(client_, peer_, "data:now", bytes_of("p")).value();
  EXPECT_NE(renewed.id, stale.id);
  EXPECT_GT(renewed.expires, client::now());

  // The expiry lies ahead, so the row can't be turned away as expired and its JSON has to be read.
  // Unreadable JSON gives Storage and isn't sealed over.
  insert_row("data:damaged", "{\"recipient\":1}", client::now() + 100);
  EXPECT_EQ(journal.prepare(client_, peer_, "data:damaged", bytes_of("p")).error(),
            JournalError{Kind::Storage});
}

TEST_F(EnvelopeJournalFile, ExpiredEnvelopesOfOneKindAreDroppedTogether) {
  EnvelopeJournal journal = open_journal();
  const Put live = journal.prepare(client_, peer_, "applied:live", bytes_of("p")).value();
  Put stale = live;
  stale.expires = client::now();
  insert_row("applied:old", json::to_json(stale), stale.expires);
  insert_row("applied:older", json::to_json(stale), stale.expires - 1);
  insert_row("data:old", json::to_json(stale), stale.expires);
  ASSERT_EQ(rows(), 4);

  // The argument is a key prefix. Of four rows the two expired "applied:" ones go, whatever their
  // age, and two remain.
  EXPECT_TRUE(journal.drop_expired("applied:"));
  EXPECT_EQ(rows(), 2);  // the live "applied:" envelope and the expired "data:" one
  EXPECT_EQ(journal.prepare(client_, peer_, "applied:live", bytes_of("p")), live);
  EXPECT_EQ(journal.prepare(client_, peer_, "data:old", bytes_of("p")).error(),
            JournalError{Kind::Expired});
}

TEST_F(EnvelopeJournalFile, RelayRefusalsStoreNothing) {
  EnvelopeJournal journal = open_journal();
  const Member stranger = identity_of('3', 3).member();
  const ClientError invalid{ClientError::Kind::Invalid, 0};
  EXPECT_EQ(journal.prepare(client_, stranger, "data:1", bytes_of("p")).error(),
            (JournalError{Kind::Relay, invalid}));
  relay_.set_directory(
      Directory{4, {listed(identity_of('1', 1).member()), listed(peer_, /*revoked=*/true)}});
  EXPECT_EQ(journal.prepare(client_, peer_, "data:1", bytes_of("p")).error(),
            (JournalError{Kind::Relay, invalid}));
  relay_.answer_status(503);
  // The HTTP status travels inside the journal's error, so a caller can tell a failing relay from
  // a refused recipient, which carries status 0.
  EXPECT_EQ(journal.prepare(client_, peer_, "data:1", bytes_of("p")).error(),
            (JournalError{Kind::Relay, ClientError{ClientError::Kind::Status, 503}}));
  // Counted after all three refusals: a row is written only once an envelope has been sealed.
  EXPECT_EQ(rows(), 0);
}

TEST_F(EnvelopeJournalFile, FileIsOwnerOnlyOnEveryOpen) {
  auto mode_of = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path_.c_str(), &st), 0);
    return st.st_mode & 0777;
  };
  (void)open_journal();
  EXPECT_EQ(mode_of(), 0600u);
  std::filesystem::permissions(path_, std::filesystem::perms(0644));
  // Confirms the mode really was loosened; without this the last check could pass even if open did
  // nothing to an existing file.
  ASSERT_EQ(mode_of(), 0644u);
  (void)open_journal();
  EXPECT_EQ(mode_of(), 0600u);

  // open creates the database file but not a missing parent directory.
  EXPECT_EQ(EnvelopeJournal::open(dir_.path() / "missing" / "relay-envelopes.sqlite").error(),
            JournalError{Kind::Storage});
  // The explicit length keeps the NUL inside the name. Such a path must be refused, since a C
  // string would end at "bad" and open another file.
  EXPECT_EQ(EnvelopeJournal::open(std::string("bad\0name", 8)).error(),
            JournalError{Kind::Storage});
}

}  // namespace journal_test
}  // namespace kova::relay
