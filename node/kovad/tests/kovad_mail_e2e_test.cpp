// The mail end to end: the real kovad, its mail reader sent to Debian's
// dovecot on loopback with letters the test writes, from the connection
// form through a refused password to the inbox, its letters (HTML with a
// script and a style, 400 KB with an attachment, subjects in padded and
// split encoded words), a task from a letter and a folder with a Cyrillic
// name.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "kova/base/base64.h"
#include "kova/integrations/testing/imap_server.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace kovad_mail_e2e_test {

namespace mt = integrations::mail::testing;

const std::string kLoopbackKovad = KOVAD_LOOPBACK_MAIL;

std::string mail_letter(std::string_view from, std::string_view subject, std::string_view rest) {
  return "From: " + std::string(from) +
         "\r\nTo: anna@example.net\r\nSubject: " + std::string(subject) +
         "\r\nDate: Tue, 29 Dec 2026 10:00:00 +0300\r\nMIME-Version: 1.0\r\n" + std::string(rest);
}

std::string mail_with_photo() {
  std::string picture(400 * 1024, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 31 % 251);
  const std::string data = base::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()));
  std::string lines;
  for (std::size_t at = 0; at < data.size(); at += 76) lines += data.substr(at, 76) + "\r\n";
  return mail_letter("photo@example.org", "=?UTF-8?B?0J/RgNA=?= =?UTF-8?B?uNCy0LXRgg==?=",
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n\r\nФото во вложении.\r\n"
                     "--b1\r\nContent-Type: image/jpeg\r\nContent-Disposition: attachment\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n" +
                         lines + "--b1--\r\n");
}

class KovadMail : public KovadScreens {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << server_.log();
    past_first_run();
    std::ofstream(ca_.path() / "ca.pem") << mt::ImapServer::authority_pem();
  }
  void start_kovad() {
    ASSERT_NO_FATAL_FAILURE(
        start(kLoopbackKovad, {"KOVA_TEST_MAIL_PORT=" + std::to_string(server_.port()),
                               "KOVA_TEST_MAIL_CA=" + (ca_.path() / "ca.pem").string()}));
    client_.emplace(live(0));
  }
  // The next screen that is not a process under way.
  Show settled_show() {
    Show next = shown();
    while (next.view.kind == wire::NodeView::Kind::Process) next = shown();
    return next;
  }
  Show settled_act(const Show& on, std::string_view verb) {
    Show next = act(on, verb);
    while (next.view.kind == wire::NodeView::Kind::Process) next = shown();
    return next;
  }
  Show open_mail() {
    send(wire::Request{wire::Request::Open{.place = wire::Place::Mail}});
    return settled_show();
  }

  mt::ImapServer server_;
  testkit::TempDir ca_;
};

TEST_F(KovadMail, TheMailboxReadsAsAUserReadsIt) {
  server_.add_letter("INBOX",
                     mail_letter("shop@example.org",
                                 "=?UTF-8?B?0J7QsdC30L7RgCA=?= =?UTF-8?B?0LHRjtC00LbQtdGC0LA=?=",
                                 "Content-Type: text/html; charset=utf-8\r\n\r\n<html><head>"
                                 "<style>body{color:red} .promo{font-weight:bold}</style>"
                                 "<script>function x(){} x()</script></head><body>"
                                 "<p class=\"promo\">Распродажа!</p></body></html>\r\n"));
  server_.add_letter("INBOX", mail_with_photo());
  server_.add_folder("&BCAEMARBBEEESwQ7BDoEOA-");
  ASSERT_NO_FATAL_FAILURE(start_kovad());

  // A wrong password is said as such, and not tried again.
  const Show form = open_mail();
  fill(form, "mail.address", std::string(mt::kImapAddress));
  fill(form, "mail.password", "не тот пароль");
  const Show refused = settled_act(form, "Разрешить чтение");
  EXPECT_EQ(refused.view.line,
            (wire::Line{"Сервер почты не принял пароль. Впишите пароль приложения заново.",
                        wire::Mark::Failed}));
  fill(refused, "mail.password", std::string(mt::kImapPassword));
  const Show inbox = settled_act(refused, "Разрешить чтение");
  ASSERT_EQ(inbox.view.rows.size(), 2U);
  EXPECT_EQ(inbox.view.line.text, "Во входящих 2 письма, новых 2.");
  std::vector<std::string> subjects;
  for (const types::Row& row : inbox.view.rows) subjects.push_back(row.detail.value_or(""));
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Обзор бюджета", "Привет"}));

  // The HTML letter without its code, the large one by its text.
  const Show html = settled_act(inbox, "shop@example.org");
  ASSERT_TRUE(html.view.body);
  EXPECT_EQ(std::get<std::string>(html.view.body->v), "Распродажа!");
  const Show task = settled_act(html, "Создать задачу");
  EXPECT_EQ(task.view.line,
            (wire::Line{"Задача «Обзор бюджета» создана из письма.", wire::Mark::Done}));
  const Show again = settled_act(open_mail(), "Рассылки");
  EXPECT_EQ(again.view.name, "Рассылки");
  EXPECT_EQ(again.view.line.text, "Во входящих пусто.");
  const Show folders = open_mail();
  const Show back = settled_act(folders, "INBOX");
  // The letter opened before reads as read; the server's \Seen is left alone.
  EXPECT_EQ(back.view.line.text, "Во входящих 2 письма, новых 1.");
  const Show photo = settled_act(back, "photo@example.org");
  ASSERT_TRUE(photo.view.body);
  EXPECT_EQ(std::get<std::string>(photo.view.body->v), "Фото во вложении.");
}

// The settings overview counts the mail account connected, with or
// without a look at the system's permissions first.
TEST_F(KovadMail, TheSettingsOverviewCountsTheConnectedAccount) {
  server_.add_letter("INBOX", mail_letter("anna@example.org", "Привет",
                                          "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                                          "Как дела?\r\n"));
  ASSERT_NO_FATAL_FAILURE(start_kovad());
  // The overview's connections row, once the overview has what it counts
  // (it is shown again as its background reads come back).
  const auto connections = [this] {
    client_->send(++request_, wire::testing::say("Настройки"));
    for (;;) {
      const Show overview = shown();
      if (overview.view.name != std::optional<std::string>("Настройки")) continue;
      const auto& groups = std::get<std::vector<types::RowGroup>>(overview.view.body->v);
      // The brain's summary is read in the background as well.
      if (groups.at(1).rows.at(1).meta && groups.at(0).rows.at(2).meta) {
        return groups.at(1).rows.at(1);
      }
    }
  };
  EXPECT_EQ(connections().title, "Почта и календари");
  EXPECT_EQ(connections().meta, "не подключено");
  const Show form = open_mail();
  fill(form, "mail.address", std::string(mt::kImapAddress));
  fill(form, "mail.password", std::string(mt::kImapPassword));
  const Show inbox = settled_act(form, "Разрешить чтение");
  ASSERT_EQ(inbox.view.rows.size(), 1U) << inbox.view.line.text;
  EXPECT_EQ(connections().meta, "1 подключено");
}

}  // namespace kovad_mail_e2e_test
}  // namespace kova::daemon::testing
