// Mail sessions against an IMAPS server on loopback (a certificate of the
// test authority for "mail.example.com", a resolver that names 127.0.0.1,
// the authority as the only trust anchor), with deadlines on a virtual
// clock.
#include "kova/node_mail/mail_sessions.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kova/http/testing/scripted_tls_server.h"
#include "kova/http/testing/test_ca.h"
#include "kova/integrations/mail_reader.h"

namespace mail_sessions_test {

using namespace kova;
using namespace kova::node_host::mail;
namespace c = contracts;

constexpr std::string_view kServer = "mail.example.com";

class LoopbackResolver : public http::Resolver {
 public:
  std::expected<std::vector<http::IpAddress>, http::DnsError> lookup(std::string_view,
                                                                     std::uint16_t) const override {
    return std::vector<http::IpAddress>{kLoopback};
  }
  static inline const http::IpAddress kLoopback = http::Ipv4Address{127, 0, 0, 1};
};

const std::string kMessage = "From: Boris <b@example.com>\r\nSubject: Hi\r\n\r\nПривет!\r\n";
const std::string kFetch =
    "* OK ready\r\na1 OK in\r\n* 1 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\n"
    "a2 OK done\r\n* 1 FETCH (UID 4 RFC822.SIZE " +
    std::to_string(kMessage.size()) + ")\r\na3 OK done\r\n* 1 FETCH (UID 4 BODY[] {" +
    std::to_string(kMessage.size()) + "}\r\n" + kMessage + ")\r\na4 OK done\r\n";

std::chrono::steady_clock::time_point virtual_now;

c::Timestamp wall_clock() noexcept {
  return *c::Timestamp::from_parts(1'800'000'000, 123'456'789);
}

class MailSessionsTest : public ::testing::Test {
 protected:
  MailSessionsTest() {
    virtual_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  }

  MailSessions::Seams seams(std::function<void()> during_read = {}) {
    im::ReaderSeams reader{.resolver = std::make_shared<LoopbackResolver>(),
                           .port = server_.port(),
                           .trust_anchor_pem = http::testing::TestCa::shared().certificate_pem(),
                           .address_allowed = [](const http::IpAddress& ip) {
                             return ip == LoopbackResolver::kLoopback;
                           }};
    return MailSessions::Seams{
        .reader =
            [reader, during_read, this](std::string_view server, const im::FolderRequest& request) {
              ++reads_;
              auto read = im::read_folder_with(reader, server, request);
              if (during_read) during_read();
              return read;
            },
        .monotonic = [] { return virtual_now; },
        .clock = &wall_clock};
  }
  c::Uuid connect(MailSessions& mail) {
    const auto opened =
        mail.handle(mail_requests::Connect{std::string(kServer), "anna@example.com"});
    const auto* connected = std::get_if<mail_results::Connected>(&opened);
    EXPECT_NE(connected, nullptr);
    if (connected == nullptr) return {};
    EXPECT_EQ(connected->lifetime_seconds, 300U);
    return connected->session_id;
  }
  static MailRequest message_read(const c::Uuid& session, std::string secret = "secret") {
    return mail_requests::ReadInboxMessage{std::move(secret), session, im::MessageUid{9, 4}};
  }

  http::testing::ScriptedTlsServer server_{kFetch, {std::string(kServer)}};
  std::atomic<int> reads_ = 0;
};

TEST_F(MailSessionsTest, AMessageReadOverTlsIsKeptAsTheLastMessage) {
  MailSessions mail(seams());
  const c::Uuid session = connect(mail);
  const auto result = mail.handle(message_read(session));
  const auto* reading = std::get_if<mail_results::Reading>(&result);
  ASSERT_NE(reading, nullptr) << std::get<mail_results::Failed>(result).code;
  const auto& letter = std::get<im::MailMessage>(reading->read.v);
  EXPECT_EQ(letter.uid, 4U);
  EXPECT_EQ(reading->read_at, "2027-01-15T08:00:00.123Z");
  const auto key = mail.last_message();
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, MessageKey::in_folder(session, "INBOX", letter));
  EXPECT_EQ(server_.connections(), 1);
}

TEST_F(MailSessionsTest, TheSessionEndsAtItsDeadlineOnTheVirtualClock) {
  MailSessions mail(seams());
  const c::Uuid session = connect(mail);
  virtual_now += std::chrono::seconds(299);
  EXPECT_TRUE(std::holds_alternative<mail_results::Reading>(mail.handle(message_read(session))));
  virtual_now += std::chrono::seconds(1);
  EXPECT_EQ(mail.handle(message_read(session)), MailResult(mail_results::Failed{0}));
  EXPECT_EQ(reads_.load(), 1);
}

TEST_F(MailSessionsTest, AReadThatOutlivesItsSessionIsDiscarded) {
  MailSessions mail(seams([] { virtual_now += std::chrono::seconds(301); }));
  const c::Uuid session = connect(mail);
  EXPECT_EQ(mail.handle(message_read(session)), MailResult(mail_results::Failed{0}));
  EXPECT_EQ(reads_.load(), 1);
  EXPECT_FALSE(mail.last_message());
}

TEST_F(MailSessionsTest, AnOldSessionIdAndBadSecretsAreRefused) {
  MailSessions mail(seams());
  const c::Uuid old_session = connect(mail);
  const c::Uuid session = connect(mail);
  EXPECT_EQ(mail.handle(message_read(old_session)), MailResult(mail_results::Failed{0}));
  for (const std::string& secret : {std::string(), std::string(1025, 'x'), std::string("a\tb")}) {
    EXPECT_EQ(mail.handle(message_read(session, secret)), MailResult(mail_results::Failed{0}));
  }
  EXPECT_EQ(reads_.load(), 0);
  EXPECT_TRUE(std::holds_alternative<mail_results::Reading>(
      mail.handle(message_read(session, std::string(1024, 'x')))));
  EXPECT_EQ(mail.handle(mail_requests::Disconnect{session}),
            MailResult(mail_results::Disconnected{}));
  EXPECT_EQ(mail.handle(message_read(session)), MailResult(mail_results::Failed{0}));
}

TEST_F(MailSessionsTest, AThirdReadWhileTwoRunIsRefusedAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool open = false;
  MailSessions mail(seams([&] {
    std::unique_lock lock(mutex);
    ++inside;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }));
  const c::Uuid session = connect(mail);
  auto first = std::async(std::launch::async, [&] { return mail.handle(message_read(session)); });
  auto second = std::async(std::launch::async, [&] { return mail.handle(message_read(session)); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside == 2; }));
  }
  EXPECT_EQ(mail.handle(message_read(session)), MailResult(mail_results::Failed{3}));
  EXPECT_EQ(reads_.load(), 2);
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  changed.notify_all();
  EXPECT_TRUE(std::holds_alternative<mail_results::Reading>(first.get()));
  EXPECT_TRUE(std::holds_alternative<mail_results::Reading>(second.get()));
}

// The reader never sets \Seen: a letter opened under the session reads as
// read in the listings of its folder (same UIDVALIDITY) while the session
// lasts, and as the server says once a new one begins.
TEST(MailSessionsSeen, ALetterOpenedStaysReadInTheFolderWhileTheSessionLasts) {
  std::uint32_t validity = 9;
  MailSessions mail(MailSessions::Seams{
      .reader =
          [&](std::string_view, const im::FolderRequest& request) {
            if (request.key) {
              return im::FolderRead{im::MailMessage{.text = "Привет!",
                                                    .uid = request.key->uid,
                                                    .uid_validity = request.key->uid_validity,
                                                    .truncated = false}};
            }
            im::MailListing listing{.messages = {}, .uid_validity = validity, .incomplete = false};
            for (const std::uint32_t uid : {4U, 3U}) {
              im::MailSummary summary;
              summary.uid = uid;
              summary.unread = true;
              listing.messages.push_back(summary);
            }
            return im::FolderRead{listing};
          },
      .monotonic = [] { return virtual_now; },
      .clock = &wall_clock});
  const auto session_of = [&] {
    const auto opened = mail.handle(mail_requests::Connect{std::string(kServer), "a@example.com"});
    return std::get<mail_results::Connected>(opened).session_id;
  };
  const auto unread = [&](const c::Uuid& session, std::string folder) {
    const auto result =
        mail.handle(mail_requests::ReadFolder{"secret", std::move(folder), session, std::nullopt});
    std::vector<bool> out;
    for (const auto& summary :
         std::get<im::MailListing>(std::get<mail_results::Reading>(result).read.v).messages) {
      out.push_back(summary.unread);
    }
    return out;
  };
  const c::Uuid session = session_of();
  EXPECT_EQ(unread(session, "INBOX"), (std::vector<bool>{true, true}));
  ASSERT_TRUE(std::holds_alternative<mail_results::Reading>(
      mail.handle(mail_requests::ReadInboxMessage{"secret", session, im::MessageUid{9, 4}})));
  EXPECT_EQ(unread(session, "INBOX"), (std::vector<bool>{false, true}));
  // The same UID in another folder, or after the folder's UIDVALIDITY
  // changed, is another letter.
  EXPECT_EQ(unread(session, "Archive"), (std::vector<bool>{true, true}));
  validity = 10;
  EXPECT_EQ(unread(session, "INBOX"), (std::vector<bool>{true, true}));
  validity = 9;
  EXPECT_EQ(unread(session, "INBOX"), (std::vector<bool>{false, true}));
  const c::Uuid next = session_of();
  EXPECT_EQ(unread(next, "INBOX"), (std::vector<bool>{true, true}));
}

}  // namespace mail_sessions_test
