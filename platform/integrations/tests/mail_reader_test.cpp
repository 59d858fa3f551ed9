// The mail reader against IMAPS servers on loopback: a certificate of the
// test authority for "mail.example.com", a resolver that names 127.0.0.1,
// and the authority as the only trust anchor.
#include "kova/integrations/mail_reader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kova/http/testing/scripted_tls_server.h"
#include "kova/http/testing/test_ca.h"

namespace kova::integrations::mail {
namespace mail_reader_test {

// Both the name in the certificate and the name the reader is asked for. It never reaches real
// DNS, since the resolver in the seams answers for it.
constexpr std::string_view kServer = "mail.example.com";

// The mail server's TLS side, with a certificate for kServer unless told
// otherwise.
class ImapsServer : public http::testing::ScriptedTlsServer {
 public:
  explicit ImapsServer(std::string script,
                       const std::vector<std::string>& names = {std::string(kServer)})
      : ScriptedTlsServer(std::move(script), names) {}
};

// Names the addresses given; with a gate, each look-up waits until it opens.
class FixedResolver : public http::Resolver {
 public:
  // Without a gate it starts open, and look-ups return at once.
  explicit FixedResolver(std::vector<http::IpAddress> addresses, bool gated = false)
      : addresses_(std::move(addresses)), open_(!gated) {}
  // Answers the same for any name and port. Several reads may wait here at the same time.
  std::expected<std::vector<http::IpAddress>, http::DnsError> lookup(std::string_view,
                                                                     std::uint16_t) const override {
    std::unique_lock lock(mutex_);
    // The predicate covers a gate opened before the wait began as well as a wake-up without cause.
    opened_.wait(lock, [&] { return open_; });
    return addresses_;
  }
  // One way only: once open, the gate stays open and later look-ups pass straight through.
  void open() const {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // Called after the lock is released, so the woken threads do not run into a mutex still held.
    opened_.notify_all();
  }

 private:
  std::vector<http::IpAddress> addresses_;
  // Mutable, as lookup is const in the interface and still has to lock and wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  mutable bool open_;
};

const http::IpAddress kLoopback = http::Ipv4Address{127, 0, 0, 1};

ReaderSeams seams(std::uint16_t port,
                  std::shared_ptr<const http::Resolver> resolver =
                      std::make_shared<FixedResolver>(std::vector<http::IpAddress>{kLoopback})) {
  return ReaderSeams{.resolver = std::move(resolver),
                     .port = port,
                     .trust_anchor_pem = http::testing::TestCa::shared().certificate_pem(),
                     .address_allowed = [](const http::IpAddress& ip) { return ip == kLoopback; }};
}
// The password holds a quote character so that the escaping in LOGIN shows on the wire.
FolderRequest inbox() {
  return FolderRequest{
      .address = "anna@example.com", .password = "pa\"ss", .folder = "INBOX", .key = std::nullopt};
}

const std::string kHeader = "From: Boris <b@example.com>\r\nSubject: Hi\r\n\r\n";
// Replies for the three commands in order: a1 for LOGIN, a2 for EXAMINE, a3 for FETCH. The
// literal's length is taken from kHeader, 44 bytes, so kHeader has to be defined before this line.
const std::string kListing =
    "* OK ready\r\na1 OK in\r\n* 1 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\na2 OK done\r\n"
    "* 1 FETCH (UID 4 FLAGS (\\Seen) BODY[HEADER] {" +
    std::to_string(kHeader.size()) + "}\r\n" + kHeader + ")\r\na3 OK done\r\n";

TEST(MailReader, ListsAFolderOverTlsToTheNamedServer) {
  ImapsServer server(kListing);
  const FolderRead read = read_folder_with(seams(server.port()), kServer, inbox());
  EXPECT_EQ(read, (FolderRead{MailListing{.messages = {MailSummary{.from = "Boris <b@example.com>",
                                                                   .subject = "Hi",
                                                                   .date = "",
                                                                   .uid = 4,
                                                                   .unread = false,
                                                                   .flagged = false,
                                                                   .important = false}},
                                          .uid_validity = 9,
                                          .incomplete = false}}));
  // The reader closes without a farewell; the server saw the three commands.
  for (int i = 0; i < 200 && server.received().find("a3") == std::string::npos; ++i) {
    // At most 200 waits of 5 ms, one second in all, as the server's thread may note the last
    // command after the read has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // EXAMINE opens the folder read-only and PEEK leaves \Seen unset, so listing changes nothing in
  // the mailbox.
  EXPECT_EQ(server.received(),
            "a1 LOGIN \"anna@example.com\" \"pa\\\"ss\"\r\na2 EXAMINE \"INBOX\"\r\n"
            "a3 FETCH 1:1 (UID FLAGS BODY.PEEK[HEADER]<0.8192>)\r\n");
}

TEST(MailReader, TlsThatDoesNotCheckOutIsUnavailable) {
  // Signed by the trusted authority but for another name, so only the name check can refuse it.
  ImapsServer other_name(kListing, {"other.example.com"});
  EXPECT_EQ(read_folder_with(seams(other_name.port()), kServer, inbox()),
            FolderRead{MailFailure::Unavailable});
  ImapsServer server(kListing);
  ReaderSeams system_trust = seams(server.port());
  // Now the name is right, but without the test anchor the system's trust store decides, and it
  // does not know the test authority.
  system_trust.trust_anchor_pem.reset();
  EXPECT_EQ(read_folder_with(system_trust, kServer, inbox()), FolderRead{MailFailure::Unavailable});
}

TEST(MailReader, AServerSilentAfterItsGreetingIsUnavailable) {
  ImapsServer server("* OK ready\r\n");
  EXPECT_EQ(read_folder_with(seams(server.port()), kServer, inbox()),
            FolderRead{MailFailure::Unavailable});
}

// A server that stays silent holds a read for its socket wait (5 s); the
// thread's network stop ends the wait at once, as the node's stop does.
TEST(MailReader, ARaisedNetworkStopEndsTheWaitForASilentServer) {
  ImapsServer server("* OK ready\r\n");
  std::atomic<bool> stop{false};
  auto read = std::async(std::launch::async, [&] {
    // The stop belongs to the thread that reads, so the scope is made inside the task and lives
    // until the read returns.
    const http::NetworkStop scope(&stop);
    return read_folder_with(seams(server.port()), kServer, inbox());
  });
  for (int i = 0; i < 2000 && server.received().find("a1") == std::string::npos; ++i) {
    // Waits up to 10 s for LOGIN to arrive; from then on the reader is waiting for an answer that
    // never comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(server.received().find("a1"), std::string::npos) << "the reader logs in";
  const auto raised = std::chrono::steady_clock::now();
  stop = true;
  // The same result as a plain timeout, so only the time below tells the two apart.
  EXPECT_EQ(read.get(), FolderRead{MailFailure::Unavailable});
  // Well within the socket's own wait.
  EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::seconds(3));
}

TEST(MailReader, AddressesAndNamesAreCheckedBeforeAnyConnection) {
  ImapsServer server(kListing);
  // One allowed and one refused address: refused whole, nothing connects.
  const auto both = std::make_shared<FixedResolver>(
      std::vector<http::IpAddress>{kLoopback, http::Ipv4Address{10, 0, 0, 1}});
  EXPECT_EQ(read_folder_with(seams(server.port(), both), kServer, inbox()),
            FolderRead{MailFailure::AddressNotAllowed});
  // With the public check, a public and a private address.
  ReaderSeams public_only =
      seams(server.port(), std::make_shared<FixedResolver>(std::vector<http::IpAddress>{
                               http::Ipv4Address{8, 8, 8, 8}, http::Ipv4Address{192, 168, 1, 1}}));
  public_only.address_allowed = &http::public_ip;
  EXPECT_EQ(read_folder_with(public_only, kServer, inbox()),
            FolderRead{MailFailure::AddressNotAllowed});
  EXPECT_EQ(read_folder_with(seams(server.port()), "localhost", inbox()),
            FolderRead{MailFailure::Invalid});
  FolderRequest line_break = inbox();
  // A line break would end the LOGIN line and let the rest of the password stand as a command.
  line_break.password = "p\r\nq";
  EXPECT_EQ(read_folder_with(seams(server.port()), kServer, line_break),
            FolderRead{MailFailure::Invalid});
  // Holds for all four reads above: each was refused before a socket was opened.
  EXPECT_EQ(server.connections(), 0);
  // An empty optional means accepted. A port is not part of the server's name, so the second form
  // is Invalid.
  EXPECT_FALSE(validate_source(kServer, "anna@example.com").has_value());
  EXPECT_EQ(validate_source("mail.example.com:993", "anna@example.com"), MailFailure::Invalid);
}

TEST(MailReader, AThirdCallWhileTwoLookUpsRunIsALimit) {
  ImapsServer server(kListing);
  // The closed gate holds both reads inside their look-ups for as long as the test needs.
  const auto gated = std::make_shared<FixedResolver>(std::vector<http::IpAddress>{kLoopback}, true);
  const ReaderSeams waiting = seams(server.port(), gated);
  auto first =
      std::async(std::launch::async, [&] { return read_folder_with(waiting, kServer, inbox()); });
  auto second =
      std::async(std::launch::async, [&] { return read_folder_with(waiting, kServer, inbox()); });
  for (int i = 0; i < 2000 && mail_dns_in_flight() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(mail_dns_in_flight(), 2);
  // This read has a resolver that answers at once, so the refusal comes from the two look-ups in
  // flight.
  EXPECT_EQ(read_folder_with(seams(server.port()), kServer, inbox()),
            FolderRead{MailFailure::Limit});
  // Must come before the two get() calls, which would otherwise wait for reads that cannot go on.
  gated->open();
  EXPECT_FALSE(std::holds_alternative<MailFailure>(first.get().v));
  EXPECT_FALSE(std::holds_alternative<MailFailure>(second.get().v));
  for (int i = 0; i < 2000 && mail_dns_in_flight() > 0; ++i) {
    // A look-up may leave the count a little after its read has returned, so the test waits for
    // zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The same request that was refused now succeeds, so finished look-ups give their places back.
  EXPECT_TRUE(std::holds_alternative<MailListing>(
      read_folder_with(seams(server.port()), kServer, inbox()).v));
}

}  // namespace mail_reader_test
}  // namespace kova::integrations::mail
