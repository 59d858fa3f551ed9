// The IMAP folder reader: one TLS connection to the mail server on port
// 993 per call, which lists the folders, lists the newest letters of a
// folder, or fetches one letter, then closes.
//
//   if (mail::validate_source(server, address)) return refused();   // Invalid
//   mail::FolderRead read = mail::read_folder(server, request);     // blocks up to ~30 s
//
// Every call has a deadline of 30 s, each socket wait at most 5 s, 1 MiB of
// raw and 512 KiB of decrypted bytes. The server's name is resolved on a
// detached thread "kova-mail-dns" (at most two run in the process; a third
// call fails with `Limit` at once) and every address it yields must be
// public. The certificate chain is checked against the system's trust
// store and the server's name, TLS 1.2 or newer. The password goes to the
// server only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/http/web.h"
#include "kova/integrations/mail.h"

namespace kova::integrations::mail {

// `Invalid` unless the server is a public host name or IPv4 literal of at
// most 253 bytes and the address 1 to 254 bytes without a control
// character. No network access.
[[nodiscard]] std::optional<MailFailure> validate_source(std::string_view server,
                                                         std::string_view address);

// What a test replaces: the resolver, the port, the trust anchor (in place
// of the system's store) and the address check.
struct ReaderSeams {
  std::shared_ptr<const http::Resolver> resolver;
  std::uint16_t port = 993;
  std::optional<std::string> trust_anchor_pem;
  std::function<bool(const http::IpAddress&)> address_allowed;
  // The system resolver, port 993, the system trust store, public addresses.
  [[nodiscard]] static ReaderSeams system();
};

[[nodiscard]] FolderRead read_folder(std::string_view server, const FolderRequest& request);
[[nodiscard]] FolderRead read_folder_with(const ReaderSeams& seams, std::string_view server,
                                          const FolderRequest& request);

// The name look-ups still running in the process.
[[nodiscard]] int mail_dns_in_flight() noexcept;

}  // namespace kova::integrations::mail
