/*
 * Keeps prepared envelopes in SQLite so that sending the same item again reuses the same envelope.
 * A row is found by the peer's device id and the caller's stable key. prepare returns the stored
 * envelope or makes and stores a new one, and delivered removes it. An envelope past its expiry is
 * not replaced by itself: prepare answers Expired until renew_expired or drop_expired has deleted
 * the row. The comparisons agree that an envelope whose expiry equals the current time has
 * expired.
 */
#include "kova/relay/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "kova/base/hex.h"
#include "kova/base/random.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::relay {
namespace {

// With the WAL journal, synchronous=FULL syncs at each commit, so an envelope that prepare has
// handed out is still there after a power loss. The primary key allows one envelope per peer and
// stable key.
constexpr std::string_view kSchema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS envelopes("
    "peer TEXT NOT NULL, stable_key TEXT NOT NULL, put_json TEXT NOT NULL, "
    "expires INTEGER NOT NULL, PRIMARY KEY(peer, stable_key)) STRICT;";

JournalError storage() {
  return JournalError{JournalError::Kind::Storage};
}

}  // namespace

// Takes 1 to 100 characters: "task:42-a" passes, "task_42" fails on the underscore.
bool is_stable_key(std::string_view key) noexcept {
  if (key.empty() || key.size() > 100) return false;
  for (char c : key) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == ':' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

EnvelopeJournal::EnvelopeJournal(std::unique_ptr<sql::Connection> db) noexcept
    : db_(std::move(db)) {}
// Defined here, where sql::Connection is a complete type, because destroying a unique_ptr needs
// the full type.
EnvelopeJournal::EnvelopeJournal(EnvelopeJournal&&) noexcept = default;
EnvelopeJournal& EnvelopeJournal::operator=(EnvelopeJournal&&) noexcept = default;
EnvelopeJournal::~EnvelopeJournal() = default;

std::expected<EnvelopeJournal, JournalError> EnvelopeJournal::open(
    const std::filesystem::path& path) {
  const std::string& text = path.native();
  // c_str() would end at an embedded zero byte and name a different file.
  if (text.find('\0') != std::string::npos) return std::unexpected(storage());
  // Creates the file with owner-only permissions before SQLite opens it; SQLite would otherwise
  // create it with its own default mode. O_CREAT leaves an existing file's mode alone, hence the
  // chmod that follows.
  const int fd = ::open(text.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(storage());
  ::close(fd);
  // The file keeps owner-only permissions even if they were changed between runs.
  int changed = 0;
  do {
    changed = ::chmod(text.c_str(), 0600);
  } while (changed != 0 && errno == EINTR);
  if (changed != 0) return std::unexpected(storage());

  sql::OpenOptions options;
  options.access = sql::Access::ReadWriteCreate;
  options.uri = true;
  auto db = sql::Connection::open(text, options);
  // Another connection's lock is waited on for up to 5 seconds before a statement fails as busy.
  // It is set before the schema runs, since that takes locks too.
  if (!db || !db->set_busy_timeout(std::chrono::milliseconds(5000)) ||
      !db->execute_batch(kSchema)) {
    return std::unexpected(storage());
  }
  return EnvelopeJournal(std::make_unique<sql::Connection>(std::move(*db)));
}

// For a live row the stored envelope comes back and plaintext is not looked at, so a retry keeps
// the id and ciphertext of the first attempt.
std::expected<Put, JournalError> EnvelopeJournal::prepare(RelayClient& client, const Member& peer,
                                                          std::string_view stable_key,
                                                          std::span<const std::uint8_t> plaintext) {
  if (!is_stable_key(stable_key))
    return std::unexpected(JournalError{JournalError::Kind::InvalidKey});
  {
    // The block ends the select before the insert below starts.
    auto select =
        db_->prepare("SELECT put_json,expires FROM envelopes WHERE peer=?1 AND stable_key=?2");
    if (!select || !select->bind(peer.device, stable_key)) return std::unexpected(storage());
    const auto row = select->step();
    if (!row) return std::unexpected(storage());
    if (*row) {
      const auto expires = select->column_int64(1);
      if (!expires) return std::unexpected(storage());
      // With expires 1000, the envelope is still returned at 999 and is Expired at 1000.
      if (*expires <= client::now())
        return std::unexpected(JournalError{JournalError::Kind::Expired});
      // The view points into the statement's memory, so it is parsed while the statement is still
      // alive.
      const auto text = select->column_text_view(0);
      if (!text) return std::unexpected(storage());
      auto stored = json::from_text<Put>(*text);
      if (!stored) return std::unexpected(storage());
      return std::move(*stored);
    }
  }

  std::array<std::uint8_t, 32> id{};
  // 32 random bytes become an id of 64 hex digits.
  base::fill_random(id);
  auto put = client.prepare_put(base::hex_encode(id), peer, plaintext);
  if (!put) return std::unexpected(JournalError{JournalError::Kind::Relay, put.error()});
  std::string text;
  text.reserve(128);
  text = json::to_json(*put);
  // The expiry is stored beside the JSON so that the SQL can compare it without parsing. This is a
  // plain INSERT: if another connection has added the same pair since the select, it fails as
  // Storage and the new envelope is not returned.
  auto insert =
      db_->prepare("INSERT INTO envelopes(peer,stable_key,put_json,expires) VALUES(?1,?2,?3,?4)");
  if (!insert || !insert->bind(peer.device, stable_key, text, put->expires) || !insert->execute()) {
    return std::unexpected(storage());
  }
  return std::move(*put);
}

std::expected<bool, JournalError> EnvelopeJournal::holds(std::string_view peer,
                                                         std::string_view stable_key) {
  auto select = db_->prepare(
      "SELECT EXISTS(SELECT 1 FROM envelopes WHERE peer=?1 AND stable_key=?2 AND expires>?3)");
  if (!select || !select->bind(peer, stable_key, client::now())) return std::unexpected(storage());
  const auto row = select->step();
  // EXISTS yields a row in either case, so a missing row is an error here and not a "no".
  if (!row || !*row) return std::unexpected(storage());
  const auto held = select->column_int64(0);
  if (!held) return std::unexpected(storage());
  return *held != 0;
}

// Clears the way for prepare to make a fresh envelope. A live row is left as it is, and the call
// still succeeds, as it does when there is no row.
std::expected<void, JournalError> EnvelopeJournal::renew_expired(std::string_view peer,
                                                                 std::string_view stable_key) {
  auto remove =
      db_->prepare("DELETE FROM envelopes WHERE peer=?1 AND stable_key=?2 AND expires<=?3");
  if (!remove || !remove->bind(peer, stable_key, client::now()) || !remove->execute()) {
    return std::unexpected(storage());
  }
  return {};
}

std::expected<void, JournalError> EnvelopeJournal::drop_expired(std::string_view prefix) {
  // substr compares the prefix exactly, where LIKE would ignore ASCII case and treat % and _ as
  // wildcards. The prefix "task:" is compared with the first five characters of the key, so
  // "task:42" matches.
  auto remove = db_->prepare(
      "DELETE FROM envelopes WHERE substr(stable_key,1,length(?1))=?1 AND expires<=?2");
  if (!remove || !remove->bind(prefix, client::now()) || !remove->execute()) {
    return std::unexpected(storage());
  }
  return {};
}

// Deletes the row whatever its expiry; a row that is already gone is a success. A later prepare
// with the same key then makes a new envelope with a new id.
std::expected<void, JournalError> EnvelopeJournal::delivered(std::string_view peer,
                                                             std::string_view stable_key) {
  auto remove = db_->prepare("DELETE FROM envelopes WHERE peer=?1 AND stable_key=?2");
  if (!remove || !remove->bind(peer, stable_key) || !remove->execute()) {
    return std::unexpected(storage());
  }
  return {};
}

}  // namespace kova::relay
