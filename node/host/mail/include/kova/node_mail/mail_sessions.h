// The node's side of reading the user's mail over IMAP: a short session
// between a connect and the reads that follow it. A connect remembers the
// server and the account for 300 s under a random session id; each read
// presents that id with the account's secret (never kept here), at most two
// reads run at once, and the message read last is remembered by its key.
// The letters opened under a session read as read in the listings that
// follow while it lasts: the reader never sets \Seen on the server.
//
//   MailSessions mail;                                       // one per node
//   auto opened = mail.handle(mail_requests::Connect{"imap.yandex.ru", "anna@yandex.ru"});
//   auto inbox = mail.handle(mail_requests::ReadInbox{secret, session_id});
//
// Failure codes: 0 no session, a wrong or expired session id, reads refused,
// or a secret that is empty, over 1024 bytes or holds a control character;
// 3 two reads already in flight, or a message over 65536 bytes; the rest as
// the mail reader reports them. The state's lock is never held across the
// network: a session that ends while a read is under way discards it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "kova/base/sha.h"
#include "kova/contracts/ids.h"
#include "kova/integrations/mail.h"
#include "kova/node_host/system_runtime.h"

namespace kova::node_host::mail {

namespace im = integrations::mail;

inline constexpr std::chrono::seconds kSessionLifetime{300};
inline constexpr std::uint32_t kMaxReadsInFlight = 2;
inline constexpr std::size_t kMaxSecretBytes = 1024;
inline constexpr std::uint8_t kRefused = 0;
inline constexpr std::uint8_t kLimit = 3;

// Which message a session read last: its folder, the session, the digest
// of its text and its reference.
struct MessageKey {
  std::string folder;
  contracts::Uuid session_id;
  base::Sha256Digest digest{};
  im::MessageUid reference;

  [[nodiscard]] static MessageKey in_folder(const contracts::Uuid& session_id,
                                            std::string_view folder,
                                            const im::MailMessage& message);
  friend bool operator==(const MessageKey&, const MessageKey&) = default;
};

namespace mail_requests {
struct Connect {
  std::string server;
  std::string address;
};
struct Disconnect {
  contracts::Uuid session_id;
};
// A folder's letters, one of its messages, or (without a folder) the list of
// folders.
struct ReadFolder {
  std::string secret;
  std::optional<std::string> folder;
  contracts::Uuid session_id;
  std::optional<im::MessageUid> message;
};
struct ReadInbox {
  std::string secret;
  contracts::Uuid session_id;
};
struct ReadInboxMessage {
  std::string secret;
  contracts::Uuid session_id;
  im::MessageUid message;
};
}  // namespace mail_requests

using MailRequest =
    std::variant<mail_requests::Connect, mail_requests::Disconnect, mail_requests::ReadFolder,
                 mail_requests::ReadInbox, mail_requests::ReadInboxMessage>;

namespace mail_results {
struct Connected {
  contracts::Uuid session_id;
  std::uint32_t lifetime_seconds = 300;
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct Disconnected {
  friend bool operator==(const Disconnected&, const Disconnected&) = default;
};
struct Reading {
  im::FolderRead read;
  std::string read_at;  // RFC 3339, UTC, milliseconds
  friend bool operator==(const Reading&, const Reading&) = default;
};
struct Failed {
  std::uint8_t code = 0;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace mail_results

using MailResult = std::variant<mail_results::Connected, mail_results::Disconnected,
                                mail_results::Reading, mail_results::Failed>;

class MailSessions {
 public:
  using Reader = std::function<im::FolderRead(std::string_view server, const im::FolderRequest&)>;
  using Monotonic = std::function<std::chrono::steady_clock::time_point()>;

  // What a test replaces: the reader (the mail reader over the system's
  // resolver and trust store), the clock of the deadlines and the clock that
  // stamps readings.
  struct Seams {
    Reader reader;
    Monotonic monotonic;
    SystemRuntime::Clock clock = &SystemRuntime::system_now;
  };

  MailSessions() : MailSessions(Seams{}) {}
  explicit MailSessions(Seams seams);

  // Serves one request; requests may come from several threads at once.
  [[nodiscard]] MailResult handle(const MailRequest& request);

  // While set, connects and reads are refused; a disconnect still works.
  void set_refused(bool refused) noexcept { refused_.store(refused, std::memory_order_release); }
  [[nodiscard]] std::optional<MessageKey> last_message() const;

  // Whether the session `token` still covers `letter`: reads are not
  // refused, the session is the live one and before its deadline, and the
  // message it read last is `letter` (its folder, session, reference and
  // digest). While it does, `act` runs under the state's lock, so neither a
  // read nor a connect changes the letter meanwhile; false, without running
  // it, otherwise.
  bool act_on_letter(const contracts::Uuid& token, const MessageKey& letter,
                     const std::function<void()>& act);
  // The text of the message read last, while the session `token` covers
  // `letter`.
  [[nodiscard]] std::optional<std::string> letter_text(const contracts::Uuid& token,
                                                       const MessageKey& letter) const;

 private:
  struct Source {
    std::string server;
    std::string address;
  };

  [[nodiscard]] MailResult connect(const mail_requests::Connect& request);
  [[nodiscard]] MailResult disconnect(const mail_requests::Disconnect& request);
  [[nodiscard]] MailResult read(const std::string& secret, const contracts::Uuid& session_id,
                                std::optional<std::string> folder,
                                std::optional<im::MessageUid> message);
  // A copy of the session's source while reads are not refused and
  // `session_id` names the live one before its deadline.
  [[nodiscard]] std::optional<Source> mail_access_source(const contracts::Uuid& session_id) const;

  Seams seams_;
  mutable std::mutex mutex_;
  std::optional<Source> source_;
  contracts::Uuid session_id_;
  std::chrono::steady_clock::time_point deadline_{};
  [[nodiscard]] bool covers(const contracts::Uuid& token, const MessageKey& letter) const;

  std::optional<MessageKey> last_message_;
  std::string last_text_;
  // The letters opened under the live session: folder, UIDVALIDITY, UID.
  std::set<std::tuple<std::string, std::uint32_t, std::uint32_t>> opened_;
  std::atomic<std::uint32_t> reads_in_flight_{0};
  std::atomic<bool> refused_{false};
};

}  // namespace kova::node_host::mail
