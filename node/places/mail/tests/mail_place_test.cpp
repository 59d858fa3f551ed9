// The mail place on a real node and scene host, reading IMAPS servers on
// loopback (certificates of the test authority for "imap.example.com", a
// resolver that names 127.0.0.1, the authority as the only trust anchor):
// the connection form, the letters, a letter and its reply draft, the
// folders, and the way back to the form when access ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/http/testing/scripted_tls_server.h"
#include "kova/http/testing/test_ca.h"
#include "kova/integrations/mail_reader.h"
#include "kova/place_mail/place.h"
#include "node_screens_test_support.h"

namespace kova::place_mail {
namespace mail_place_test {

using node_host::testing::action_verbs;
namespace im = integrations::mail;

constexpr std::string_view kImapHost = "imap.example.com";
constexpr std::string_view kAppPassword = "app-secret-4711";

class MailPlaceLoopback : public http::Resolver {
 public:
  std::expected<std::vector<http::IpAddress>, http::DnsError> lookup(std::string_view,
                                                                     std::uint16_t) const override {
    return std::vector<http::IpAddress>{kAddress};
  }
  static inline const http::IpAddress kAddress = http::Ipv4Address{127, 0, 0, 1};
};

const std::string kGreetingAndLogin = "* OK IMAP4rev1 ready\r\na1 OK LOGIN completed\r\n";

std::string mail_examined(std::uint32_t exists) {
  return "* " + std::to_string(exists) +
         " EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\na2 OK [READ-ONLY] EXAMINE completed\r\n";
}
std::string mail_header_fetch(std::uint32_t sequence, std::uint32_t uid, std::string_view flags,
                              std::string_view from, std::string_view subject) {
  const std::string block = "From: " + std::string(from) + "\r\nSubject: " + std::string(subject) +
                            "\r\nDate: 2026-03-10T09:05:00+03:00\r\n\r\n";
  return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" +
         std::string(flags) + ") BODY[HEADER] {" + std::to_string(block.size()) + "}\r\n" + block +
         ")\r\n";
}
const std::string kListing = kGreetingAndLogin + mail_examined(2) +
                             mail_header_fetch(1, 4, "\\Seen", "anna@example.org", "Re: план") +
                             mail_header_fetch(2, 5, "", "Boris <b@example.com>", "Отчёт") +
                             "a3 OK FETCH completed\r\n";
const std::string kLetterText =
    "From: Boris <b@example.com>\r\nSubject: Отчёт\r\n\r\nПришлите отчёт до пятницы.\r\n";
const std::string kLetter =
    kGreetingAndLogin + mail_examined(2) + "* 2 FETCH (UID 5 RFC822.SIZE " +
    std::to_string(kLetterText.size()) + ")\r\na3 OK done\r\n* 2 FETCH (UID 5 BODY[] {" +
    std::to_string(kLetterText.size()) + "}\r\n" + kLetterText + ")\r\na4 OK done\r\n";
const std::string kFolders = kGreetingAndLogin +
                             "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
                             "* LIST (\\HasNoChildren) \"/\" \"Отправленные\"\r\na2 OK done\r\n";

// Whether `server` has read `text` from its client; the server records
// what it reads on its own thread, a moment after the client is answered.
bool mail_server_got(http::testing::ScriptedTlsServer& server, std::string_view text) {
  for (int i = 0; i < 500; ++i) {
    if (server.received().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class MailPlaceTest : public node_host::testing::NodeScreensTest {
 protected:
  void SetUp() override {
    NodeScreensTest::SetUp();
    place_ = dynamic_cast<MailPlace*>(node_->find_place(kPlaceName));
    ASSERT_NE(place_, nullptr);
    place_->use_sessions(node_host::mail::MailSessions::Seams{
        .reader =
            [this](std::string_view server, const im::FolderRequest& request) {
              // Each kind of read has its own server.
              const http::testing::ScriptedTlsServer& chosen = !request.folder ? folders_
                                                               : request.key   ? letter_
                                                                               : listing_;
              const im::ReaderSeams seams{
                  .resolver = std::make_shared<MailPlaceLoopback>(),
                  .port = chosen.port(),
                  .trust_anchor_pem = http::testing::TestCa::shared().certificate_pem(),
                  .address_allowed = [](const http::IpAddress& ip) {
                    return ip == MailPlaceLoopback::kAddress;
                  }};
              ++reads_;
              return im::read_folder_with(seams, server, request);
            },
        .monotonic =
            [this] {
              return std::chrono::steady_clock::now() + std::chrono::seconds(ahead_.load());
            },
    });
  }

  Show open_mail() {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Mail}}));
    return settled();
  }

  // Opens the place, types the account and connects: the letters of INBOX.
  Show connected() {
    const Show form = open_mail();
    EXPECT_TRUE(fill("mail.address", "anna@example.com"));
    EXPECT_TRUE(fill("mail.password", std::string(kAppPassword)));
    return act(form, "Разрешить чтение");
  }

  // No view shown carries the password.
  static void expect_no_password(const Show& shown) {
    for (const wire::Action& action : shown.view.actions)
      EXPECT_EQ(action.verb.find(kAppPassword), std::string::npos);
    if (shown.view.body) {
      if (const auto* fields = std::get_if<std::vector<types::Field>>(&shown.view.body->v)) {
        for (const types::Field& field : *fields) EXPECT_NE(field.value, kAppPassword);
      }
      if (const auto* text = std::get_if<std::string>(&shown.view.body->v)) {
        EXPECT_EQ(text->find(kAppPassword), std::string::npos);
      }
    }
  }

  http::testing::ScriptedTlsServer listing_{kListing, {std::string(kImapHost)}};
  http::testing::ScriptedTlsServer letter_{kLetter, {std::string(kImapHost)}};
  http::testing::ScriptedTlsServer folders_{kFolders, {std::string(kImapHost)}};
  std::atomic<int> reads_ = 0;
  // How far the sessions' clock runs ahead of the steady clock, in seconds.
  std::atomic<int> ahead_ = 0;
  MailPlace* place_ = nullptr;
};

TEST_F(MailPlaceTest, TheConnectionFormTakesTheAccountAndListsTheInboxOverTls) {
  // A fill with no form of the mail open is no one's.
  EXPECT_EQ(fill("mail.address", "anna@example.com"), std::unexpected(wire::Refusal::Stale));

  const Show form = open_mail();
  EXPECT_EQ(form.view.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(form.view.name, "Подключите почту");
  // No account yet: how long the access lasts, not that it ended.
  EXPECT_EQ(form.view.line.text,
            "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти.");
  EXPECT_EQ(action_verbs(form.view), (std::vector<std::string>{"Разрешить чтение"}));
  EXPECT_EQ(reads_.load(), 0);

  const Show letters = connected();
  expect_no_password(letters);
  EXPECT_EQ(letters.view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(letters.view.name, "INBOX");
  EXPECT_EQ(letters.view.line.text, "Во входящих 2 письма, новых 1.");
  ASSERT_EQ(letters.view.rows.size(), 2U);
  EXPECT_EQ(letters.view.rows[0].title, "Boris <b@example.com>");
  EXPECT_EQ(letters.view.rows[0].detail, "Отчёт");
  EXPECT_EQ(letters.view.rows[0].meta, "10.03");
  EXPECT_EQ(letters.view.rows[0].mark, types::RowMark::New);
  EXPECT_EQ(letters.view.rows[1].mark, types::RowMark::None);
  EXPECT_TRUE(mail_server_got(listing_, "a1 LOGIN"));
  EXPECT_TRUE(mail_server_got(listing_, "EXAMINE \"INBOX\""));

  // The letter opened, then its reply draft on the desk's form.
  const Show letter = act(letters, "Boris <b@example.com>");
  expect_no_password(letter);
  EXPECT_EQ(letter.view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(letter.view.name, "Отчёт");
  EXPECT_EQ(letter.view.caption, "Boris <b@example.com> · 10.03");
  ASSERT_TRUE(letter.view.body);
  EXPECT_NE(std::get<std::string>(letter.view.body->v).find("Пришлите отчёт до пятницы."),
            std::string::npos);
  EXPECT_EQ(action_verbs(letter.view),
            (std::vector<std::string>{"Разобрать письмо", "Предложить ответ", "Черновик ответа",
                                      "Создать задачу"}));
  EXPECT_TRUE(mail_server_got(letter_, "UID FETCH 5"));

  const Show draft = act(letter, "Черновик ответа");
  const auto& fields = std::get<std::vector<types::Field>>(draft.view.body->v);
  ASSERT_EQ(fields.size(), 3U);
  EXPECT_EQ(fields[0].value, "b@example.com");
  EXPECT_EQ(fields[1].value, "Re: Отчёт");
  EXPECT_EQ(fields[2].value, "");
  EXPECT_EQ(draft.view.line.text, "Сохранится черновик. Отправки нет.");

  // Opening the place again with access lists the folders.
  const Show folders = open_mail();
  EXPECT_EQ(folders.view.kind, wire::NodeView::Kind::List);
  ASSERT_EQ(folders.view.rows.size(), 2U);
  EXPECT_EQ(folders.view.rows[1].title, "Отправленные");
  EXPECT_EQ(action_verbs(folders.view), (std::vector<std::string>{"Обновить"}));
  EXPECT_EQ(reads_.load(), 3);

  // A folder chosen lists its letters under its name.
  const Show sent = act(folders, "Отправленные");
  EXPECT_EQ(sent.view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(sent.view.name, "Отправленные");
  EXPECT_EQ(sent.view.rows.size(), 2U);
  EXPECT_EQ(place_->lane().folder(), "Отправленные");
  EXPECT_EQ(reads_.load(), 4);
}

// Once the node has stopped, its mail access covers nothing, though the
// sessions outlive it in a job still on its way.
TEST_F(MailPlaceTest, AnAccessReadAfterTheNodeStopsIsRefused) {
  const Show letters = connected();
  (void)act(letters, "Boris <b@example.com>");
  const std::shared_ptr<node_host::mail::MailSessions> sessions = place_->sessions();
  const std::optional<node_host::mail::MessageKey> letter = sessions->last_message();
  ASSERT_TRUE(letter);
  ASSERT_TRUE(sessions->letter_text(letter->session_id, *letter));

  place_ = nullptr;
  node_.reset();
  EXPECT_EQ(sessions->letter_text(letter->session_id, *letter), std::nullopt);
  bool acted = false;
  EXPECT_FALSE(sessions->act_on_letter(letter->session_id, *letter, [&] { acted = true; }));
  EXPECT_FALSE(acted);
  const node_host::mail::MailResult opened = sessions->handle(
      node_host::mail::mail_requests::Connect{std::string(kImapHost), "anna@example.com"});
  EXPECT_EQ(opened, node_host::mail::MailResult(
                        node_host::mail::mail_results::Failed{node_host::mail::kRefused}));
}

TEST_F(MailPlaceTest, ARevokedAccessForgetsThePasswordAndShowsTheFormAgain) {
  const Show letters = connected();
  // "Обновить" opens the place again: with access, its folders.
  const Show folders = act(letters, "Обновить");
  EXPECT_EQ(folders.view.rows.size(), 2U);

  // The setup entry shows the form; "Отозвать доступ" stands on it only
  // while access is granted.
  ASSERT_TRUE(place_->open(session::PaletteEntry{.kind = session::PaletteKind::MailSetup}));
  const Show form = settled();
  EXPECT_EQ(action_verbs(form.view),
            (std::vector<std::string>{"Разрешить чтение", "Отозвать доступ"}));
  EXPECT_EQ(form.view.actions[1].role, wire::Role::Danger);
  const Show revoked = act(form, "Отозвать доступ");
  EXPECT_EQ(revoked.view.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(revoked.view.line.text, "Доступ к почте отозван. Пароль удалён из памяти.");
  EXPECT_EQ(action_verbs(revoked.view), (std::vector<std::string>{"Разрешить чтение"}));
  EXPECT_TRUE(place_->lane().password().empty());

  // With the access gone, opening shows the form and reads nothing.
  const int reads = reads_.load();
  const Show again = open_mail();
  EXPECT_EQ(again.view.line.text, "Доступ к почте истёк или отклонён.");
  EXPECT_EQ(reads_.load(), reads);
}

// The settings overview counts the account while the mail holds its
// connection, from a permission snapshot without calendar access.
TEST_F(MailPlaceTest, TheSettingsOverviewCountsTheAccountWhileItIsConnected) {
  // The overview's meta of "Почта и календари"; none until the permissions
  // have been read once.
  const auto overview_meta = [this]() -> std::optional<std::string> {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      EXPECT_TRUE(node_->dispatch_session_action(
          session::action::Setup{.step = session::SetupStep::Settings}));
      const Show overview = settled();
      EXPECT_EQ(overview.view.name, "Настройки");
      if (!overview.view.body) return std::nullopt;
      for (const types::RowGroup& group :
           std::get<std::vector<types::RowGroup>>(overview.view.body->v)) {
        for (const types::Row& row : group.rows) {
          if (row.title == "Почта и календари" && row.meta) return row.meta;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  };
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Setup{.step = session::SetupStep::Permissions}));
  (void)shown_after();

  const auto revoke = [this] {
    ASSERT_TRUE(place_->open(session::PaletteEntry{.kind = session::PaletteKind::MailSetup}));
    (void)act(settled(), "Отозвать доступ");
  };
  // Five minutes on, opening the mail reads its folders and is refused.
  const auto expire = [this] {
    ahead_ = 301;
    EXPECT_EQ(open_mail().view.line.text, "Доступ к почте истёк или отклонён.");
    ahead_ = 0;
  };
  struct Case {
    const char* name;
    std::function<void()> before;
    std::string_view meta;
  };
  const Case cases[] = {
      {"never connected", [] {}, "не подключено"},
      {"connected", [this] { (void)connected(); }, "1 подключено"},
      {"access revoked", revoke, "не подключено"},
      {"connected again", [this] { (void)connected(); }, "1 подключено"},
      {"access expired on a read", expire, "не подключено"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.before());
    EXPECT_EQ(overview_meta(), c.meta);
  }
}

TEST_F(MailPlaceTest, AnAccessThatExpiredSaysSoWhereAFreshFolderOffersTheSetup) {
  // Never set up: the form tells how long reading is allowed.
  const std::string_view grant =
      "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти.";
  EXPECT_EQ(open_mail().view.line.text, grant);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "открой почту"}}));
  EXPECT_EQ(settled().view.line.text, grant);

  const Show letters = connected();
  // Five minutes on, the session is gone: the next read is refused.
  ahead_ = 301;
  const Show refused = act(letters, "Обновить");
  EXPECT_EQ(refused.view.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(refused.view.line.text, "Доступ к почте истёк или отклонён.");
  EXPECT_TRUE(place_->lane().password().empty());

  // The account stays: opening the mail again, by the place or a phrase,
  // says why reading stopped and reads nothing.
  const int reads = reads_.load();
  EXPECT_EQ(open_mail().view.line.text, "Доступ к почте истёк или отклонён.");
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "Почта"}}));
  EXPECT_EQ(settled().view.line.text, "Доступ к почте истёк или отклонён.");
  EXPECT_EQ(reads_.load(), reads);
  // The setup entry shows the form with its note.
  ASSERT_TRUE(place_->open(session::PaletteEntry{.kind = session::PaletteKind::MailSetup}));
  EXPECT_EQ(settled().view.line.text, grant);
}

TEST_F(MailPlaceTest, ALetterIsStudiedOnlyWhenOpenAndAFailedStudySaysSo) {
  const Show letters = connected();
  EXPECT_EQ(place_->handle_mail_action(session::mail_action::Study{.propose = false}),
            std::unexpected(wire::Refusal::Stale));
  const Show letter = act(letters, "Boris <b@example.com>");

  // The study shows its process at once; without a local model it fails.
  std::optional<types::ActionId> study;
  for (const wire::Action& action : letter.view.actions) {
    if (action.verb == "Разобрать письмо") study = action.id.checked().value();
  }
  ASSERT_TRUE(study);
  ASSERT_TRUE(
      node_->send(wire::Request{wire::Request::Act{.action = *study, .version = letter.version}}));
  std::vector<wire::Event> events;
  node_->poll(events);
  std::vector<Show> shows;
  for (wire::Event& event : events) {
    if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(*show);
  }
  ASSERT_FALSE(shows.empty());
  const Show& process = shows.front();
  EXPECT_EQ(process.view.kind, wire::NodeView::Kind::Process);
  EXPECT_EQ(process.view.line, (wire::Line{"Разбираю письмо", wire::Mark::Loading}));
  EXPECT_TRUE(process.view.actions.empty());
  // The study may have ended within the same poll; it says what is missing.
  const Show failed = shows.size() > 1 ? shows.back() : settled();
  EXPECT_EQ(failed.view.line, (wire::Line{"Не могу разобрать письмо: локальная модель не "
                                          "установлена. Скачать её можно в Настройках.",
                                          wire::Mark::Failed}));
}

// A study that ends after the user has left its letter says the study is
// gone instead of showing it over the screen they went to.
TEST_F(MailPlaceTest, AStudyOfALetterNoLongerOpenSaysItIsGone) {
  const Show listed = connected();
  // The folders read once, so that choosing one is known at once.
  const Show folders = open_mail();
  ASSERT_EQ(folders.view.kind, wire::NodeView::Kind::List);
  const Show letters = act(folders, folders.view.rows.at(0).title);
  const Show letter = act(letters, "Boris <b@example.com>");
  ASSERT_TRUE(place_->lane().open());
  ASSERT_TRUE(place_->handle_mail_action(session::mail_action::Study{.propose = false}));
  // The inbox chosen again before the study's answer is taken: the letter is
  // no longer on screen.
  ASSERT_TRUE(place_->handle_mail_action(session::mail_action::SelectFolder{.name = "INBOX"}));
  ASSERT_FALSE(place_->lane().open());
  std::vector<wire::Line> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (node_->pending_jobs() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::vector<wire::Event> events;
    node_->poll(events);
    for (wire::Event& event : events) {
      if (auto* show = std::get_if<Show>(&event.v)) lines.push_back(show->view.line);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const wire::Line gone{"Разбор недоступен. Можно открыть письмо заново.", wire::Mark::Offline};
  EXPECT_NE(std::find(lines.begin(), lines.end(), gone), lines.end());
  for (const wire::Line& line : lines) EXPECT_NE(line.mark, wire::Mark::Failed);
  (void)listed;
}

}  // namespace mail_place_test
}  // namespace kova::place_mail
