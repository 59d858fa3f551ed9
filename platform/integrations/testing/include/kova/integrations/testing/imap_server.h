// Debian's dovecot on a loopback port, for the mail reader's tests: IMAP
// over TLS with a certificate of the test authority for "imap.example.net",
// one account from a password file and a maildir the test fills.
//
//   ImapServer server;                           // started, or ready() false
//   server.add_letter("INBOX", raw_message);
//   mail::read_folder_with(server.seams(), kImapHost, request);
//
// The server runs as the test's own user (as root: dovecot's own users),
// in a temporary folder removed with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/integrations/mail_reader.h"
#include "kova/os/keychain/testing/secret_service.h"

namespace kova::integrations::mail::testing {

inline constexpr std::string_view kImapHost = "imap.example.net";
inline constexpr std::string_view kImapAddress = "anna@example.net";
inline constexpr std::string_view kImapPassword = "пароль приложения";

class ImapServer {
 public:
  ImapServer();
  ImapServer(const ImapServer&) = delete;
  ImapServer& operator=(const ImapServer&) = delete;
  ~ImapServer();

  [[nodiscard]] bool ready() const noexcept { return ready_; }
  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  // The authority the server's certificate comes from, as PEM.
  [[nodiscard]] static const std::string& authority_pem();
  // The reader's seams: kImapHost resolves to 127.0.0.1, which is allowed,
  // on this port, trusting the authority.
  [[nodiscard]] ReaderSeams seams() const;

  // A folder under its name on the wire (modified UTF-7), empty.
  void add_folder(std::string_view name);
  // A new unseen letter in `folder` ("INBOX" or one added).
  void add_letter(std::string_view folder, std::string_view raw);
  // The server's log, for a failing test's message.
  [[nodiscard]] std::string log() const;

  // The IMAP sessions that have ended, as the server's log counts them at
  // each logout, and the bytes of letters' bodies (their text, a part or
  // the whole) the server sent in them together.
  struct Ended {
    std::size_t sessions = 0;
    std::uint64_t body_bytes = 0;
  };
  [[nodiscard]] Ended ended() const;
  // ended() once at least `sessions` have ended: the server logs a logout
  // when it sees the connection closed, a moment after the reader returns.
  // Waits up to 10 s, then answers what it has.
  [[nodiscard]] Ended ended_at_least(std::size_t sessions) const;

 private:
  [[nodiscard]] std::filesystem::path maildir(std::string_view folder) const;
  void own(const std::filesystem::path& path) const;

  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  int uid_ = -1;
  int gid_ = -1;
  int letters_ = 0;
  bool ready_ = false;
  os::keychain::testing::Child daemon_;
};

}  // namespace kova::integrations::mail::testing
