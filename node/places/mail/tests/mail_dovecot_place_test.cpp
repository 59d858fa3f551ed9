// The mail place on a real node and scene host against Debian's dovecot on
// loopback, with letters the test writes: how an HTML letter, a folder with
// a Cyrillic name, a wrong password, a letter of 400 KB with an attachment
// and subjects in padded and split encoded words read on the screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/base64.h"
#include "kova/integrations/mail_reader.h"
#include "kova/integrations/testing/imap_server.h"
#include "kova/local_domains/communications.h"
#include "kova/node_host/local_reads.h"
#include "kova/place_mail/place.h"
#include "kova/session/desk_actions.h"
#include "kova/store/admission.h"
#include "node_screens_test_support.h"

namespace kova::place_mail {
namespace mail_dovecot_place_test {

namespace im = integrations::mail;
namespace mt = integrations::mail::testing;

std::string letter(std::string_view from, std::string_view subject, std::string_view rest) {
  return "From: " + std::string(from) +
         "\r\nTo: anna@example.net\r\nSubject: " + std::string(subject) +
         "\r\nDate: Tue, 29 Dec 2026 10:00:00 +0300\r\nMIME-Version: 1.0\r\n" + std::string(rest);
}

std::string photo_letter() {
  std::string picture(400 * 1024, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 13 % 251);
  const std::string data = base::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()));
  std::string lines;
  for (std::size_t at = 0; at < data.size(); at += 76) lines += data.substr(at, 76) + "\r\n";
  return letter("photo@example.org", "Фото",
                "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                "Content-Type: text/plain; charset=utf-8\r\n\r\nФото с праздника во вложении.\r\n"
                "--b1\r\nContent-Type: image/jpeg\r\nContent-Disposition: attachment; "
                "filename=\"photo.jpg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                    lines + "--b1--\r\n");
}

std::string boss_letter() {
  return letter("boss@example.org", "Отчёт за квартал",
                "Content-Type: text/plain; charset=utf-8\r\n\r\nПришлите отчёт до пятницы.\r\n");
}

class MailDovecotPlace : public node_host::testing::NodeScreensTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << "dovecot did not start:\n" << server_.log();
    NodeScreensTest::SetUp();
    place_ = dynamic_cast<MailPlace*>(node_->find_place(kPlaceName));
    ASSERT_NE(place_, nullptr);
    place_->use_sessions(node_host::mail::MailSessions::Seams{
        .reader =
            [this](std::string_view server, const im::FolderRequest& request) {
              ++logins_;
              return im::read_folder_with(server_.seams(), server, request);
            },
        .monotonic =
            [this] {
              return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) +
                     std::chrono::seconds(clock_seconds_.load());
            },
    });
  }

  Show open_mail() {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Mail}}));
    return settled();
  }

  Show connected(std::string_view password = mt::kImapPassword) {
    const Show form = open_mail();
    EXPECT_TRUE(fill("mail.address", std::string(mt::kImapAddress)));
    EXPECT_TRUE(fill("mail.password", std::string(password)));
    return act(form, "Разрешить чтение");
  }

  // The line of `verb` on the boss's letter once its access has expired.
  wire::Line after_expiry(std::string_view verb) {
    server_.add_letter("INBOX", boss_letter());
    const Show opened = act(connected(), "boss@example.org");
    clock_seconds_ = 301;
    return act(opened, verb).view.line;
  }

  // What the store holds now: the tasks' titles, the people's names and the
  // drafts' subjects.
  struct Written {
    std::vector<std::string> tasks;
    std::vector<std::string> people;
    std::vector<std::string> drafts;
    friend bool operator==(const Written&, const Written&) = default;
  };
  Written written() {
    Written out;
    auto store = store::admission::open(dir_.file("kova.sqlite3"));
    EXPECT_TRUE(store);
    if (!store) return out;
    if (auto tasks = node_host::read_tasks(*store)) {
      for (const auto& task : *tasks) out.tasks.push_back(task.title.str());
    }
    const local_domains::Communications comms(*store);
    if (auto people = comms.people()) {
      for (const auto& person : *people) out.people.push_back(person.display_name.str());
    }
    if (auto drafts = comms.drafts()) {
      for (const auto& draft : *drafts) out.drafts.push_back(draft.subject);
    }
    return out;
  }

  static std::vector<std::string> titles(const Show& shown) {
    std::vector<std::string> out;
    for (const types::Row& row : shown.view.rows) out.push_back(row.title);
    return out;
  }

  mt::ImapServer server_;
  std::atomic<int> logins_ = 0;
  // The sessions' monotonic clock, moved by the test.
  std::atomic<int> clock_seconds_ = 0;
  MailPlace* place_ = nullptr;
};

TEST_F(MailDovecotPlace, AnHtmlLetterShowsItsTextWithoutItsCode) {
  server_.add_letter(
      "INBOX", letter("shop@example.org", "Распродажа",
                      "Content-Type: text/html; charset=utf-8\r\n\r\n"
                      "<html><head><style>body{color:red} .promo{font-weight:bold}</style>"
                      "<script>function x(){} x()</script></head><body>"
                      "<p class=\"promo\">Распродажа!</p><script>x()</script></body></html>"));
  const Show letters = connected();
  EXPECT_EQ(letters.view.name, "INBOX");
  // The letter's "Date" header reads as its day.
  ASSERT_EQ(letters.view.rows.size(), 1U);
  EXPECT_EQ(letters.view.rows[0].meta, "29.12");
  const Show opened = act(letters, "shop@example.org");
  ASSERT_TRUE(opened.view.body);
  EXPECT_EQ(std::get<std::string>(opened.view.body->v), "Распродажа!");
}

TEST_F(MailDovecotPlace, AFolderWithACyrillicNameReadsInRussianAndOpens) {
  server_.add_folder("&BCAEMARBBEEESwQ7BDoEOA-");
  server_.add_letter("&BCAEMARBBEEESwQ7BDoEOA-",
                     letter("news@example.org", "Новости",
                            "Content-Type: text/plain; charset=utf-8\r\n\r\nНовости недели\r\n"));
  connected();
  const Show folders = open_mail();
  std::vector<std::string> shown = titles(folders);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"INBOX", "Рассылки"}));
  const Show mailings = act(folders, "Рассылки");
  EXPECT_EQ(mailings.view.name, "Рассылки");
  EXPECT_EQ(titles(mailings), (std::vector<std::string>{"news@example.org"}));
  EXPECT_EQ(place_->lane().folder(), "&BCAEMARBBEEESwQ7BDoEOA-");
}

TEST_F(MailDovecotPlace, AWrongPasswordIsSaidAndNotTriedAgain) {
  const Show refused = connected("не тот пароль");
  EXPECT_EQ(refused.view.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(refused.view.line,
            (wire::Line{"Сервер почты не принял пароль. Впишите пароль приложения заново.",
                        wire::Mark::Failed}));
  EXPECT_TRUE(place_->lane().password().empty());
  const int logins = logins_.load();
  // Connecting again without another password reaches no server.
  const Show again = act(refused, "Разрешить чтение");
  EXPECT_EQ(again.view.line.text, "Нужны адрес и пароль приложения.");
  EXPECT_EQ(logins_.load(), logins);
  // With the right one typed, the letters.
  ASSERT_TRUE(fill("mail.password", std::string(mt::kImapPassword)));
  const Show letters = act(again, "Разрешить чтение");
  EXPECT_EQ(letters.view.line.text, "Во входящих пусто.");
}

TEST_F(MailDovecotPlace, ARefusedServerNameIsSaidAsSuch) {
  const Show form = open_mail();
  ASSERT_TRUE(fill("mail.address", "anna@localhost"));
  ASSERT_TRUE(fill("mail.password", std::string(mt::kImapPassword)));
  const Show refused = act(form, "Разрешить чтение");
  EXPECT_EQ(refused.view.line,
            (wire::Line{"Сервер почты «imap.localhost» не подходит: нужен адрес IMAP-сервера в "
                        "интернете. Впишите другой.",
                        wire::Mark::Failed}));
  EXPECT_EQ(logins_.load(), 0);
  EXPECT_TRUE(place_->lane().manual_server());
}

// A server name that leads into a private network (here the loopback
// server as a real daemon sees it) is said as such, not as an expired access.
TEST_F(MailDovecotPlace, AServerOnAPrivateAddressIsSaidAsNotAllowed) {
  place_->use_sessions(node_host::mail::MailSessions::Seams{
      .reader =
          [this](std::string_view server, const im::FolderRequest& request) {
            im::ReaderSeams seams = server_.seams();
            seams.address_allowed = &http::public_ip;
            return im::read_folder_with(seams, server, request);
          },
      .monotonic = {},
  });
  const Show refused = connected();
  EXPECT_EQ(refused.view.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(refused.view.line,
            (wire::Line{"Сервер почты «" + place_->lane().server() +
                            "» ведёт на адрес локальной сети, такой адрес не разрешён. Впишите "
                            "другой.",
                        wire::Mark::Failed}));
  EXPECT_TRUE(place_->lane().manual_server());
  EXPECT_EQ(server_.log().find("Login:"), std::string::npos);
}

TEST_F(MailDovecotPlace, ALetterOf400KbWithAnAttachmentOpens) {
  server_.add_letter("INBOX", photo_letter());
  const Show letters = connected();
  const Show opened = act(letters, "photo@example.org");
  EXPECT_EQ(opened.view.kind, wire::NodeView::Kind::Object);
  ASSERT_TRUE(opened.view.body);
  EXPECT_EQ(std::get<std::string>(opened.view.body->v), "Фото с праздника во вложении.");
  EXPECT_EQ(opened.view.line.text, "Во входящих 1 письмо, новых нет.");
}

// The reader leaves \Seen alone on the server; a letter opened during the
// access still reads as read when its folder is opened anew.
TEST_F(MailDovecotPlace, ALetterOpenedStaysReadWhenTheFolderIsOpenedAgain) {
  server_.add_letter("INBOX", boss_letter());
  server_.add_letter("INBOX", letter("shop@example.org", "Скидки",
                                     "Content-Type: text/plain; charset=utf-8\r\n\r\nСкидки\r\n"));
  const Show letters = connected();
  EXPECT_EQ(letters.view.line.text, "Во входящих 2 письма, новых 2.");
  (void)act(letters, "boss@example.org");
  const Show folders = open_mail();
  const Show again = act(folders, "INBOX");
  EXPECT_EQ(again.view.line.text, "Во входящих 2 письма, новых 1.");
  EXPECT_EQ(titles(again), (std::vector<std::string>{"shop@example.org", "boss@example.org"}));
}

TEST_F(MailDovecotPlace, SubjectsInPaddedAndSplitEncodedWordsShowWhole) {
  server_.add_letter(
      "INBOX",
      letter("a@example.org", "=?UTF-8?B?0J7QsdC30L7RgCA=?= =?UTF-8?B?0LHRjtC00LbQtdGC0LA=?=",
             "Content-Type: text/plain\r\n\r\nx\r\n"));
  server_.add_letter("INBOX",
                     letter("b@example.org", "=?UTF-8?B?0J/RgNA=?= =?UTF-8?B?uNCy0LXRgg==?=",
                            "Content-Type: text/plain\r\n\r\nx\r\n"));
  const Show letters = connected();
  std::vector<std::string> subjects;
  for (const types::Row& row : letters.view.rows) subjects.push_back(row.detail.value_or(""));
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Обзор бюджета", "Привет"}));
}

TEST_F(MailDovecotPlace, ATaskFromALetterIsCreatedUnderTheAccess) {
  server_.add_letter("INBOX", boss_letter());
  const Show opened = act(connected(), "boss@example.org");
  const Show created = act(opened, "Создать задачу");
  EXPECT_EQ(created.view.line,
            (wire::Line{"Задача «Отчёт за квартал» создана из письма.", wire::Mark::Done}));
  EXPECT_EQ(written(), (Written{.tasks = {"Отчёт за квартал"}, .people = {}, .drafts = {}}));
}

// «Черновик ответа» opens the reply's form; saving it asks whether the
// sender may become a person, and the yes makes the person record and then
// the draft, each while the access covers the letter.
TEST_F(MailDovecotPlace, AReplyDraftAndItsRecipientAreSavedUnderTheAccess) {
  server_.add_letter("INBOX", boss_letter());
  const Show opened = act(connected(), "boss@example.org");
  const Show form = act(opened, "Черновик ответа");
  ASSERT_TRUE(form.view.body);
  const auto& fields = std::get<std::vector<types::Field>>(form.view.body->v);
  ASSERT_EQ(fields.size(), 3U);
  EXPECT_EQ(fields[0].value, "boss@example.org");
  EXPECT_EQ(fields[1].value, "Re: Отчёт за квартал");
  ASSERT_TRUE(fill(fields[2].id.value(), "Пришлю в четверг."));
  const Show check = act(form, "Проверить");
  const Show asked = act(check, "Сохранить");
  EXPECT_EQ(asked.view.line.text, "Добавить получателя и сохранить черновик?");
  EXPECT_EQ(written(), Written{});
  const Show saved = act(asked, "Подтвердить");
  EXPECT_EQ(saved.view.line, (wire::Line{"Черновик сохранён", wire::Mark::Done}));
  EXPECT_EQ(
      written(),
      (Written{.tasks = {}, .people = {"boss@example.org"}, .drafts = {"Re: Отчёт за квартал"}}));
}

// A reply left for another screen is taken up again by the next reply to
// the same letter, under the same field names; a cancelled one is not.
TEST_F(MailDovecotPlace, AReplyLeftForAnotherScreenIsTakenUpAgain) {
  enum class Leave : std::uint8_t { Day, Talk, Cancel };
  struct Case {
    const char* name;
    Leave leave;
    bool taken_up;
  };
  const Case cases[] = {
      {"the day opened", Leave::Day, true},
      {"the talk opened", Leave::Talk, true},
      {"cancelled", Leave::Cancel, false},
  };
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const auto fields_of = [](const Show& shown) { return node_host::testing::form_fields(shown); };
  server_.add_letter("INBOX", boss_letter());
  Show inbox = connected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Show form = act(act(inbox, "boss@example.org"), "Черновик ответа");
    const Fields first = fields_of(form);
    ASSERT_EQ(first.size(), 3U);
    ASSERT_TRUE(fill(first[2].first, "Пришлю в четверг."));
    switch (c.leave) {
      case Leave::Day:
        ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
        break;
      case Leave::Talk:
        ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Talk}}));
        break;
      case Leave::Cancel:
        (void)act(form, "Отменить");
        break;
    }
    (void)settle();
    // Opened again, the mail shows its folders.
    inbox = act(open_mail(), "INBOX");
    const Show again = act(act(inbox, "boss@example.org"), "Черновик ответа");
    const Fields second = fields_of(again);
    ASSERT_EQ(second.size(), 3U);
    if (c.taken_up) {
      Fields typed = first;
      typed[2].second = "Пришлю в четверг.";
      EXPECT_EQ(second, typed);
    } else {
      EXPECT_NE(second[2].first, first[2].first);
      EXPECT_EQ(second[2].second, "");
    }
    // Cancelled, it leaves nothing for the next case.
    (void)act(again, "Отменить");
    inbox = act(open_mail(), "INBOX");
  }
  EXPECT_EQ(written(), Written{});
}

// Leaving the reply's recipient question (another home, a typed phrase,
// another editor) answers it no: the person record is not added and no
// operation is left waiting for buttons that went with the screen.
struct RecipientLeave {
  const char* name;
  enum class Way : std::uint8_t { TalkHome, TypedPhrase, DeskLetter } way;
  friend void PrintTo(const RecipientLeave& each, std::ostream* out) { *out << each.name; }
};
class MailDovecotRecipientLeave : public MailDovecotPlace,
                                  public ::testing::WithParamInterface<RecipientLeave> {};

TEST_P(MailDovecotRecipientLeave, AnswersTheQuestionNo) {
  server_.add_letter("INBOX", boss_letter());
  const Show opened = act(connected(), "boss@example.org");
  const Show form = act(opened, "Черновик ответа");
  ASSERT_TRUE(form.view.body);
  const auto& fields = std::get<std::vector<types::Field>>(form.view.body->v);
  ASSERT_EQ(fields.size(), 3U);
  ASSERT_TRUE(fill(fields[2].id.value(), "Пришлю в четверг."));
  const Show asked = act(act(form, "Проверить"), "Сохранить");
  ASSERT_EQ(asked.view.line.text, "Добавить получателя и сохранить черновик?");
  switch (GetParam().way) {
    case RecipientLeave::Way::TalkHome:
      ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Talk}}));
      break;
    case RecipientLeave::Way::TypedPhrase:
      ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "Привет"}}));
      break;
    case RecipientLeave::Way::DeskLetter:
      ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
          session::desk_action::OpenDraft{mail::composer::Draft(contracts::Uuid{})}}));
      break;
  }
  (void)settle();
  // The adding of the contact no longer waits for a decision.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<Show> history;
  while (std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(
        node_->dispatch_session_action(session::action::Desk{session::desk_action::ReadHistory{}}));
    history = settle();
    if (history && !history->view.rows.empty() && history->view.rows[0].detail != "Ждёт решения")
      break;
  }
  ASSERT_TRUE(history);
  ASSERT_EQ(history->view.rows.size(), 1U);
  EXPECT_EQ(history->view.rows[0].title, "Добавление контакта");
  EXPECT_NE(history->view.rows[0].detail, "Ждёт решения");
  EXPECT_NE(history->view.rows[0].detail, "Выполнено");
  EXPECT_EQ(written(), Written{});
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, MailDovecotRecipientLeave,
    ::testing::Values(RecipientLeave{"TalkHome", RecipientLeave::Way::TalkHome},
                      RecipientLeave{"TypedPhrase", RecipientLeave::Way::TypedPhrase},
                      RecipientLeave{"DeskLetter", RecipientLeave::Way::DeskLetter}),
    [](const auto& each) { return std::string(each.param.name); });

// Past the access's 300 s at any step of the reply, nothing more is
// written: not the person record, not the draft.
struct ReplyExpiry {
  const char* name;
  // The button pressed once the access has expired.
  std::string_view expired_at;
  friend void PrintTo(const ReplyExpiry& each, std::ostream* out) { *out << each.name; }
};
class MailDovecotReplyExpiry : public MailDovecotPlace,
                               public ::testing::WithParamInterface<ReplyExpiry> {};

TEST_P(MailDovecotReplyExpiry, SavesNoReplyAndNoRecipient) {
  server_.add_letter("INBOX", boss_letter());
  Show shown = connected();
  for (const std::string_view step :
       {"boss@example.org", "Черновик ответа", "Проверить", "Сохранить", "Подтвердить"}) {
    if (step == GetParam().expired_at) {
      clock_seconds_ = 301;
      shown = act(shown, step);
      break;
    }
    if (step == "Проверить") {
      ASSERT_TRUE(shown.view.body);
      const auto& fields = std::get<std::vector<types::Field>>(shown.view.body->v);
      ASSERT_EQ(fields.size(), 3U);
      ASSERT_TRUE(fill(fields[2].id.value(), "Пришлю в четверг."));
    }
    shown = act(shown, step);
  }
  EXPECT_EQ(shown.view.line,
            (wire::Line{"Доступ к почте истёк или отклонён.", wire::Mark::Failed}));
  EXPECT_EQ(written(), Written{});
}

INSTANTIATE_TEST_SUITE_P(EachStep, MailDovecotReplyExpiry,
                         ::testing::Values(ReplyExpiry{"Form", "Черновик ответа"},
                                           ReplyExpiry{"Save", "Сохранить"},
                                           ReplyExpiry{"Confirm", "Подтвердить"}),
                         [](const auto& each) { return std::string(each.param.name); });

// Past the access's 300 s the letter still shown takes no action, and the
// model is never asked about it.
TEST_F(MailDovecotPlace, AnExpiredAccessCreatesNoTaskFromTheLetter) {
  EXPECT_EQ(after_expiry("Создать задачу"),
            (wire::Line{"Доступ к почте истёк или отклонён.", wire::Mark::Failed}));
}
TEST_F(MailDovecotPlace, AnExpiredAccessStudiesNoLetter) {
  EXPECT_EQ(after_expiry("Разобрать письмо"),
            (wire::Line{"Доступ к почте истёк или отклонён.", wire::Mark::Failed}));
}

}  // namespace mail_dovecot_place_test
}  // namespace kova::place_mail
