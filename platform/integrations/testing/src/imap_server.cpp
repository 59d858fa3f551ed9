/*
 * Runs a real dovecot as a child process that speaks IMAP over TLS on a loopback port, with its
 * configuration, certificate, password file, mail and log in one temporary folder. The constructor
 * builds that folder, starts the daemon and polls the port; a failed step returns early, before
 * the loop that sets ready_. Letters and folders are written straight into the maildir on disk,
 * past the protocol. What the sessions did is read back from the daemon's log, and seams() gives a
 * reader what it needs to reach this server under its host name.
 */
#include "kova/integrations/testing/imap_server.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"

namespace kova::integrations::mail::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDovecot = "/usr/sbin/dovecot";

// A port nothing listens on now.
std::uint16_t free_port() {
  // The zeroed address asks for port 0, so bind lets the kernel choose and getsockname reads the
  // choice back. A result of 0 means that one of the calls failed.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A completed TCP connection is enough; no TLS or IMAP is spoken before the close.
bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// An id with no passwd entry, as can happen in a container, is given as its number: 1234 becomes
// "1234".
std::string user_name(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}
std::string group_name(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// Where the server's folder is made. As root the mail and the passwords
// are read by dovecot's own users, who must pass through every folder
// above it: a private temporary folder (made by mktemp -d, say) is left for
// the system's.
fs::path server_parent() {
  fs::path parent = fs::temp_directory_path();
  if (::geteuid() != 0) return parent;
  std::error_code error;
  // Walks from the temporary folder up to the root. With /tmp/tmp.abc at mode 0700 the first step
  // finds no execute bit for others and gives /tmp. The root is its own parent, so the loop needs
  // the explicit break.
  for (fs::path at = fs::absolute(parent, error); !error; at = at.parent_path()) {
    const fs::perms perms = fs::status(at, error).permissions();
    if (!error && (perms & fs::perms::others_exec) == fs::perms::none) return "/tmp";
    if (at == at.root_path()) break;
  }
  return parent;
}

}  // namespace

// The constructor issues the server's certificate from this same shared authority, so a client
// that trusts this PEM can verify the server.
const std::string& ImapServer::authority_pem() {
  return http::testing::TestCa::shared().certificate_pem();
}

ImapServer::ImapServer() {
  // mkdtemp replaces the X's in place, so the pattern must be a writable string. dir_ is set only
  // once the folder exists, and the destructor relies on that.
  std::string pattern = (server_parent() / "kova-imap-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return;
  dir_ = pattern;
  // dovecot never runs its login processes as root: under root the mail
  // and its processes belong to the users its package made.
  std::string internal_user = user_name(::geteuid());
  std::string internal_group = group_name(::getegid());
  std::string login_user = internal_user;
  uid_ = static_cast<int>(::geteuid());
  gid_ = static_cast<int>(::getegid());
  if (::geteuid() == 0) {
    const passwd* dovecot = ::getpwnam("dovecot");
    if (dovecot == nullptr || ::getpwnam("dovenull") == nullptr) return;
    internal_user = "dovecot";
    internal_group = group_name(dovecot->pw_gid);
    login_user = "dovenull";
    uid_ = static_cast<int>(dovecot->pw_uid);
    gid_ = static_cast<int>(dovecot->pw_gid);
    // mkdtemp makes the folder with mode 0700; this opens it to 0755 so that users other than root
    // can pass through.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  const auto leaf = http::testing::TestCa::shared().issue({std::string(kImapHost)});
  // These streams are temporaries, closed at the end of their statement, so the files are complete
  // before the daemon starts.
  std::ofstream(dir_ / "cert.pem") << leaf.certificate_pem;
  std::ofstream(dir_ / "key.pem") << leaf.private_key_pem;
  std::ofstream(dir_ / "users") << kImapAddress << ":{PLAIN}" << kImapPassword << "\n";
  fs::create_directories(dir_ / "run");
  // Must follow the choice of uid_ and gid_, which own() applies to the folders made here.
  add_folder("INBOX");
  port_ = free_port();
  if (port_ == 0) return;
  const std::string d = dir_.string();
  {
    // The inner block closes the file, and so flushes it, before dovecot reads it.
    std::ofstream config(dir_ / "dovecot.conf");
    // A value that starts with < is read from the file named after it. Port 0 turns the plain imap
    // listener off, which leaves imaps on port_. The mail path with %u, the full user name, must
    // stay in step with maildir().
    config << "base_dir = " << d << "/run\n"
           << "state_dir = " << d << "/run/state\n"
           << "log_path = " << d << "/log.txt\n"
           << "protocols = imap\n"
           << "listen = 127.0.0.1\n"
           << "ssl = required\n"
           << "ssl_cert = <" << d << "/cert.pem\n"
           << "ssl_key = <" << d << "/key.pem\n"
           << "auth_failure_delay = 0\n"
           << "default_internal_user = " << internal_user << "\n"
           << "default_internal_group = " << internal_group << "\n"
           << "default_login_user = " << login_user << "\n"
           << "first_valid_uid = 1\n"
           << "mail_location = maildir:" << d << "/mail/%u\n"
           << "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = 0\n  }\n"
           << "  inet_listener imaps {\n    port = " << port_
           << "\n    ssl = yes\n  }\n}\n"
           // No penalty for failed logins from loopback: each would hold the
           // next failure's answer back by seconds.
           << "service anvil {\n  chroot =\n"
           << "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
           << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << d
           << "/users\n}\n"
           << "userdb {\n  driver = static\n  args = uid=" << uid_ << " gid=" << gid_
           << " home=" << d << "/mail/%u\n}\n";
  }
  // -F keeps dovecot in the foreground, so the child started here is the server itself and not a
  // parent that exits.
  daemon_ = os::keychain::testing::Child(kDovecot, {"-F", "-c", d + "/dovecot.conf"},
                                         {"PATH=/usr/sbin:/usr/bin:/bin"});
  if (!daemon_.running()) return;
  // Waits up to 200 times 25 ms, about five seconds, and stops early once a connection succeeds.
  for (int i = 0; i < 200 && !ready_; ++i) {
    ready_ = accepts(port_);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

ImapServer::~ImapServer() {
  // The child is replaced before the folder that holds its configuration, mail and log is removed.
  daemon_ = os::keychain::testing::Child();
  std::error_code ignored;
  // dir_ is empty if mkdtemp failed. The error_code form keeps a failed removal from throwing out
  // of the destructor.
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

ReaderSeams ImapServer::seams() const {
  return ReaderSeams{
      .resolver = std::make_shared<http::testing::TableResolver>(
          std::map<std::string, std::vector<std::string>>{{std::string(kImapHost), {"127.0.0.1"}}}),
      .port = port_,
      .trust_anchor_pem = authority_pem(),
      .address_allowed = [](const http::IpAddress&) { return true; }};
}

// The Maildir++ layout: INBOX is the root itself, and a folder such as Archive is the sibling of
// its cur and new named .Archive.
fs::path ImapServer::maildir(std::string_view folder) const {
  const fs::path root = dir_ / "mail" / std::string(kImapAddress);
  return folder == "INBOX" ? root : root / ("." + std::string(folder));
}

// Without root the files already belong to the user that dovecot runs as, so there is nothing to
// change.
void ImapServer::own(const fs::path& path) const {
  if (::geteuid() == 0)
    (void)::chown(path.c_str(), static_cast<uid_t>(uid_), static_cast<gid_t>(gid_));
}

void ImapServer::add_folder(std::string_view name) {
  const fs::path folder = maildir(name);
  fs::path made = dir_;
  // Goes down one part at a time, mail first, then the address, then the folder, since a single
  // create_directories call would leave the parents it makes owned by root.
  for (const fs::path& part : fs::relative(folder, dir_)) {
    made /= part;
    fs::create_directories(made);
    own(made);
  }
  for (const char* sub : {"cur", "new", "tmp"}) {
    fs::create_directories(folder / sub);
    own(folder / sub);
  }
  // The empty maildirfolder file marks a Maildir++ subfolder; the root does not carry it.
  if (name != "INBOX") {
    std::ofstream(folder / "maildirfolder");
    own(folder / "maildirfolder");
  }
}

void ImapServer::add_letter(std::string_view folder, std::string_view raw) {
  // The counter keeps file names distinct across folders. The folder must have been added before,
  // as opening a file creates no directories.
  const fs::path file =
      maildir(folder) / "new" / ("1767000000." + std::to_string(++letters_) + ".kova-test");
  std::ofstream(file, std::ios::binary) << raw;
  own(file);
}

ImapServer::Ended ImapServer::ended() const {
  Ended out;
  std::istringstream lines(log());
  constexpr std::string_view kBody = " body_bytes=";
  for (std::string line; std::getline(lines, line);) {
    // The number is read from just after the equals sign up to the first character that is no
    // digit, so " body_bytes=120 " adds 120. Lines without both marks are passed over.
    const std::size_t at = line.find(kBody);
    if (line.find("Disconnected") == std::string::npos || at == std::string::npos) continue;
    ++out.sessions;
    out.body_bytes += std::strtoull(line.c_str() + at + kBody.size(), nullptr, 10);
  }
  return out;
}

// The daemon writes its log in its own time, so this polls for up to 400 times 25 ms, about ten
// seconds. On a timeout it returns the smaller count, which the caller must check.
ImapServer::Ended ImapServer::ended_at_least(std::size_t sessions) const {
  Ended now = ended();
  for (int i = 0; i < 400 && now.sessions < sessions; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    now = ended();
  }
  return now;
}

// A log that does not exist yet reads as empty text, so ended() then counts zero sessions.
std::string ImapServer::log() const {
  std::ifstream in(dir_ / "log.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kova::integrations::mail::testing
