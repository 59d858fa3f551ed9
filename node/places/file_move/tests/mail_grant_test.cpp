// Mail actions and reply composition under the mail access: letters read
// over TLS from two loopback IMAPS servers (one per letter), the access's
// 300 s on a virtual clock, and a recording stand-in for the actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/http/testing/scripted_tls_server.h"
#include "kova/http/testing/test_ca.h"
#include "kova/integrations/mail_reader.h"
#include "kova/place_file_move/tool_requests.h"

namespace mail_grant_test {

using namespace kova;
using namespace kova::place_file_move;
namespace ms = kova::node_host::mail;
namespace im = kova::integrations::mail;
namespace c = kova::contracts;

// The name given to the mail access and also to both scripted servers. The resolver turns it into
// the loopback address, so connections stay local while the host name remains this one.
constexpr std::string_view kGrantServer = "imap.example.com";

// Answers any host and port with the loopback address. The reader's address rule compares against
// the same constant, so the two cannot drift apart.
class GrantLoopback : public http::Resolver {
 public:
  std::expected<std::vector<http::IpAddress>, http::DnsError> lookup(std::string_view,
                                                                     std::uint16_t) const override {
    return std::vector<http::IpAddress>{kAddress};
  }
  static inline const http::IpAddress kAddress = http::Ipv4Address{127, 0, 0, 1};
};

// Scripts one whole IMAP exchange, with replies tagged a1, a2 and a3 in the order the reader sends
// its commands. The number in braces must be the exact byte length of the letter: for "Пришлите
// отчёт." it is 44 bytes of headers and blank line, 28 of text and 2 of line end, so {74}. The
// UIDVALIDITY of 9 matches the one read_letter asks for.
std::string grant_letter_script(std::uint32_t uid, std::string_view text) {
  const std::string message =
      "From: Boris <b@example.com>\r\nSubject: Hi\r\n\r\n" + std::string(text) + "\r\n";
  return "* OK ready\r\na1 OK in\r\n* 2 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\na2 OK done\r\n"
         "* 1 FETCH (UID " +
         std::to_string(uid) + " BODY[] {" + std::to_string(message.size()) + "}\r\n" + message +
         ")\r\na3 OK done\r\n";
}

// The virtual clock that the sessions read. It moves only when a test adds to it, so the access
// can expire without waiting.
std::chrono::steady_clock::time_point grant_now;

// Records each action that gets through and answers with a refusal of its own, {2, 7}. A test can
// thus tell an answer from the action apart from the router's kUnsupported.
class RecordingMailActions final : public MailActions {
 public:
  OperationResult act(const MailActionRequest& request) override {
    acted.push_back(request.request);
    return std::unexpected(DispatchRefusal{2, 7});
  }
  std::vector<std::string> acted;
};

class MailGrant : public ::testing::Test {
 protected:
  // Every test starts its clock at the same point. Members are built before this body runs, so the
  // clock is set after mail_ exists but before any connect.
  MailGrant() { grant_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1); }

  ms::MailSessions::Seams seams() {
    return ms::MailSessions::Seams{
        .reader =
            [this](std::string_view server, const im::FolderRequest& request) {
              // Each server's script holds a single letter, so the uid chooses the server: 5 goes
              // to the second, and anything else, including a request without a key, to the first.
              const http::testing::ScriptedTlsServer& chosen =
                  request.key && request.key->uid == 5 ? second_ : first_;
              const im::ReaderSeams reader{
                  .resolver = std::make_shared<GrantLoopback>(),
                  .port = chosen.port(),
                  .trust_anchor_pem = http::testing::TestCa::shared().certificate_pem(),
                  .address_allowed = [](const http::IpAddress& ip) {
                    // Admits the loopback address and no other, since that is where the scripted
                    // servers listen.
                    return ip == GrantLoopback::kAddress;
                  }};
              return im::read_folder_with(reader, server, request);
            },
        .monotonic = [] { return grant_now; }};
  }
  // Opens an access, whose 300 s start now, and returns its token. If the result is of another
  // kind, std::get throws and the test ends.
  c::Uuid connect() {
    const auto opened =
        mail_.handle(ms::mail_requests::Connect{std::string(kGrantServer), "a@example.com"});
    return std::get<ms::mail_results::Connected>(opened).session_id;
  }
  // Reads letter `uid` under `token`: the request the screen then sends.
  MailActionRequest read_letter(const c::Uuid& token, std::uint32_t uid) {
    const auto read =
        mail_.handle(ms::mail_requests::ReadFolder{.secret = "secret",
                                                   .folder = "INBOX",
                                                   .session_id = token,
                                                   .message = im::MessageUid{9, uid}});
    // This refers into read, which therefore has to stay alive until the request has been built
    // from it.
    const auto& reading = std::get<ms::mail_results::Reading>(read);
    return MailActionRequest{.token = token,
                             .letter = ms::MessageKey::in_folder(
                                 token, "INBOX", std::get<im::MailMessage>(reading.read.v)),
                             .request = "task"};
  }

  // Both servers are declared before mail_, whose reader uses them through this. They are
  // therefore built first and destroyed last.
  http::testing::ScriptedTlsServer first_{grant_letter_script(4, "Пришлите отчёт."),
                                          {std::string(kGrantServer)}};
  http::testing::ScriptedTlsServer second_{grant_letter_script(5, "Встреча в пятницу."),
                                           {std::string(kGrantServer)}};
  ms::MailSessions mail_{seams()};
  RecordingMailActions actions_;
};

TEST_F(MailGrant, AnActionRunsOnlyWhileTheAccessCoversExactlyItsLetter) {
  const c::Uuid token = connect();
  // Reading the letter does more than build the request: it also makes this letter the one that
  // the access covers.
  const MailActionRequest request = read_letter(token, 4);
  const OperationResult refused = std::unexpected(kUnsupported);

  // Covered: the action's own answer comes back unchanged.
  grant_now += std::chrono::seconds(299);
  // 299 s after the connect is the last whole second of the access. Getting {2, 7} back shows that
  // the action was reached and its answer was not rewritten.
  EXPECT_EQ(route_mail_tool_request(mail_, &actions_, request),
            OperationResult(std::unexpected(DispatchRefusal{2, 7})));

  struct Case {
    std::string name;
    MailActionRequest request;
  };
  // Each copy differs from the covered request in one field, so a refusal can be traced to that
  // field alone.
  MailActionRequest changed = request;
  // Flipping one bit makes the digest differ whatever its value was, which assigning a fixed byte
  // could not promise.
  changed.letter.digest[0] ^= 1;
  MailActionRequest other = request;
  other.letter.reference.uid = 5;
  MailActionRequest elsewhere = request;
  elsewhere.letter.folder = "Archive";
  const std::vector<Case> cases = {
      {"a changed digest", changed},
      {"another letter", other},
      {"another folder", elsewhere},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(route_mail_tool_request(mail_, &actions_, each.request), refused) << each.name;
  }
  // Without a handler for actions, even a covered request gets the ordinary refusal.
  EXPECT_EQ(route_mail_tool_request(mail_, nullptr, request), refused);
  // The one recorded action is the covered call above; none of the four refused requests reached
  // the handler.
  EXPECT_EQ(actions_.acted.size(), 1U);

  // 300 s after the connect the access has ended, letter or not.
  grant_now += std::chrono::seconds(1);
  // 299 s plus 1 s is exactly 300 s, so the end of the access is exclusive. The request is the
  // same one that passed before.
  EXPECT_EQ(route_mail_tool_request(mail_, &actions_, request), refused);
  EXPECT_EQ(actions_.acted.size(), 1U);
}

TEST_F(MailGrant, TheTokenOfAnEarlierAccessIsRefusedAndSoAreStoppedReads) {
  const c::Uuid old_token = connect();
  const MailActionRequest old_request = read_letter(old_token, 4);
  // Connecting again replaces the first access, although its 300 s have not run out: the clock
  // does not move in this test.
  const c::Uuid token = connect();
  const MailActionRequest request = read_letter(token, 4);
  EXPECT_EQ(route_mail_tool_request(mail_, &actions_, old_request),
            OperationResult(std::unexpected(kUnsupported)));
  // The letter belongs to the current access and only the token is old. A valid letter does not
  // make up for a token that has ended.
  MailActionRequest mixed = request;
  mixed.token = old_token;
  EXPECT_EQ(route_mail_tool_request(mail_, &actions_, mixed),
            OperationResult(std::unexpected(kUnsupported)));
  EXPECT_TRUE(actions_.acted.empty());
  // From here on the token and the letter both match the live access, so the refusal comes from
  // this switch alone.
  mail_.set_refused(true);
  EXPECT_EQ(route_mail_tool_request(mail_, &actions_, request),
            OperationResult(std::unexpected(kUnsupported)));
  EXPECT_TRUE(actions_.acted.empty());
}

using GrantReply = std::expected<std::string, DispatchRefusal>;

TEST_F(MailGrant, AReplyComposedWhileAnotherLetterWasOpenedIsDiscarded) {
  const c::Uuid token = connect();
  const MailActionRequest request = read_letter(token, 4);
  std::string seen;
  // The composer is handed the text of the open letter. Writing to seen by reference lets the test
  // check that text after the call.
  const auto kept = compose_mail_reply(mail_, request, [&](std::string_view letter) {
    seen = std::string(letter);
    return GrantReply("Пришлю к пятнице.");
  });
  EXPECT_EQ(kept, (GrantReply("Пришлю к пятнице.")));
  EXPECT_NE(seen.find("Пришлите отчёт."), std::string::npos);

  // The composer opens letter 5 before it returns, so the access no longer covers letter 4. Its
  // reply equals the one kept above, which shows that coverage is checked again after composing
  // and that a finished reply can still be dropped.
  const auto discarded = compose_mail_reply(mail_, request, [&](std::string_view) {
    (void)read_letter(token, 5);
    return GrantReply("Пришлю к пятнице.");
  });
  EXPECT_EQ(discarded, (GrantReply(std::unexpected(kUnsupported))));

  // A failure of the composer is its own.
  const MailActionRequest second = read_letter(token, 5);
  // Letter 5 is read anew so that the request matches the open letter. The composer's {2, 4} then
  // comes back unchanged and is not folded into kUnsupported.
  const auto failed = compose_mail_reply(mail_, second, [](std::string_view) {
    return GrantReply(std::unexpected(DispatchRefusal{2, 4}));
  });
  EXPECT_EQ(failed, (GrantReply(std::unexpected(DispatchRefusal{2, 4}))));
}

}  // namespace mail_grant_test
