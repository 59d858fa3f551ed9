/*
 * Plays both sides of the mail lane's exchange: a test fills fields, takes the step the lane
 * returns, answers it through receive with an event made by hand, and compares the next step. A
 * step is either a request for outside work or a screen with its view, line and mark, so one
 * equality check covers both outcomes. Most tests start from a lane that has already been told it
 * is connected. The lane carries password, connection, folder and letters from call to call, so
 * the statements of a test can't be reordered freely. Time enters as a fixed moment passed to
 * receive.
 */
#include "kova/mail/lane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::mail::lane {
namespace lane_test {

namespace c = kova::contracts;
using wire::Mark;

// Dereferenced without a check, so the literal has to stay a canonical UUID.
const c::Uuid kConnection = *c::Uuid::parse_canonical("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c");

// 2026-03-10T14:30:00+03:00.
c::OffsetDateTime now() {
  // The offset matters as much as the moment: 21:30 UTC on 9 March is already 00:30 on 10 March
  // here, which the date label cases rely on.
  return *c::parse_rfc3339_strict("2026-03-10T14:30:00+03:00");
}
// The expected step when the lane asks for no outside work. The mark defaults to None, so a test
// spells it out just for failures.
MailStep screen(MailView view, std::string_view line, Mark mark = Mark::None) {
  return MailStep{Screen{.view = view, .line = std::string(line), .mark = mark}};
}
// Expected with Mark::Offline both for an event that doesn't fit its request and for a server that
// doesn't answer.
constexpr std::string_view kSilent = "Почта не отвечает. Попробую ещё раз по кнопке.";

// A lane connected to anna@gmail.com with the password " секрет ".
Mail connected() {
  // Both values are padded with spaces on purpose. The password has to reach the request with its
  // spaces intact, while the address must still yield a known provider's server.
  Mail mail;
  mail.fill("mail.address", "  anna@gmail.com ");
  mail.fill("mail.password", " секрет ");
  const MailStep connect = mail.connect();
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. After a mismatch the caller still gets the lane and runs on.
  EXPECT_EQ(mail.receive(connect, MailEvent{Connected{kConnection}}, now()),
            (MailStep{ListLetters{
                .password = " секрет ", .folder = "INBOX", .connection = kConnection}}));
  return mail;
}
// The first `unseen` letters are the new ones and uids count up from 100: listing(3, 2) gives uids
// 100, 101 and 102, with 100 and 101 unseen. The shared date reads "12:05" at the offset of now().
Letters listing(std::size_t count, std::size_t unseen) {
  Letters letters{.headers = {}, .folder_stamp = 77};
  for (std::size_t i = 0; i < count; ++i) {
    letters.headers.push_back(LetterHeader{.sender = "Борис",
                                           .subject = "Письмо " + std::to_string(i),
                                           .date = "2026-03-10T09:05:00Z",
                                           .uid = static_cast<std::uint32_t>(100 + i),
                                           .unseen = i < unseen});
  }
  return letters;
}
// Equal to the request that connected() provokes, so a test can answer it without keeping the
// step. It goes on naming INBOX after a test has chosen another folder.
MailStep list_request() {
  return MailStep{
      ListLetters{.password = " секрет ", .folder = "INBOX", .connection = kConnection}};
}

TEST(MailLane, ConnectDerivesTheServerFromTheAddress) {
  struct Case {
    const char* address;
    std::string_view server;  // empty: no request
  };
  const Case cases[] = {
      {"anna@GMAIL.com", "imap.gmail.com"},     {"anna@ya.ru", "imap.yandex.ru"},
      {"anna@Example.ORG", "imap.example.org"}, {"anna@", "imap."},
      {"a@b@inbox.ru", "imap.mail.ru"},
  };
  for (const Case& k : cases) {
    // A new lane for each case, so that no server from the case before can carry over.
    Mail mail;
    mail.fill("mail.address", k.address);
    mail.fill("mail.password", "p");
    EXPECT_EQ(mail.connect(),
              (MailStep{Connect{
                  .server = std::string(k.server), .address = k.address, .letter = std::nullopt}}))
        << k.address;
  }
  // Without "@" the server is left as it was; without a password nothing runs.
  Mail mail;
  mail.fill("mail.address", "anna");
  mail.fill("mail.password", "p");
  EXPECT_EQ(mail.connect(), screen(MailView::Settings, "Нужны адрес и пароль приложения."));
  EXPECT_EQ(mail.server(), "");
  mail.fill("mail.address", "anna@mail.ru");
  mail.fill("mail.password", "");
  EXPECT_EQ(mail.connect(), screen(MailView::Settings, "Нужны адрес и пароль приложения."));
  // The refused connect still leaves the derived server: a missing password holds back the
  // request, not the derivation.
  EXPECT_EQ(mail.server(), "imap.mail.ru");
  // An unknown field name is ignored and leaves the known fields alone.
  mail.fill("unknown", "x");
  EXPECT_EQ(mail.address(), "anna@mail.ru");
}

TEST(MailLane, ProviderTableHasTwentyDomainsOfSixHosts) {
  const std::string_view domains[] = {"gmail.com",   "googlemail.com", "yandex.ru",   "yandex.com",
                                      "ya.ru",       "yandex.by",      "yandex.kz",   "yandex.ua",
                                      "mail.ru",     "inbox.ru",       "list.ru",     "bk.ru",
                                      "internet.ru", "outlook.com",    "hotmail.com", "live.com",
                                      "icloud.com",  "me.com",         "rambler.ru",  "ro.ru"};
  // Collects distinct hosts, since several domains share one; the size at the end is the number of
  // different servers behind the twenty domains.
  std::vector<std::string_view> hosts;
  for (const std::string_view domain : domains) {
    const auto host = provider_host(domain);
    // Fatal, because the host is dereferenced right below.
    ASSERT_TRUE(host.has_value()) << domain;
    if (std::find(hosts.begin(), hosts.end(), *host) == hosts.end()) hosts.push_back(*host);
  }
  EXPECT_EQ(hosts.size(), 6u);
  // Lookup trims and ignores case but otherwise wants the whole domain: neither a subdomain nor a
  // shortened ending of a listed domain matches.
  EXPECT_EQ(provider_host(" GMail.Com "), "imap.gmail.com");
  EXPECT_FALSE(provider_host("mail.gmail.com").has_value());
  EXPECT_FALSE(provider_host("gmail.co").has_value());
}

TEST(MailLane, InboxLineAndDateLabels) {
  struct Count {
    std::uint64_t n, unseen;
    std::string_view line;
  };
  // The noun follows Russian plural rules, where 11 to 14 are exceptions to the last digit. 21
  // ends in 1 and takes "письмо", but 111 ends in 11 and takes "писем"; 22 takes "письма", but 12
  // takes "писем". Zero unseen reads "новых нет" instead of a number.
  const Count counts[] = {
      {1, 1, "Во входящих 1 письмо, новых 1."},    {3, 0, "Во входящих 3 письма, новых нет."},
      {12, 2, "Во входящих 12 писем, новых 2."},   {21, 0, "Во входящих 21 письмо, новых нет."},
      {111, 5, "Во входящих 111 писем, новых 5."}, {22, 0, "Во входящих 22 письма, новых нет."},
  };
  for (const Count& k : counts) EXPECT_EQ(inbox_line(k.n, k.unseen), k.line) << k.n;

  struct Label {
    std::string_view date, label;
  };
  // Text that isn't an RFC 3339 date is cut to its first 16 characters. These are characters, not
  // bytes: "пятница, 6 марта" is 16 letters, digits, signs and spaces but more bytes in UTF-8. The
  // date with +05:00 is 08:00 at +03:00, so its day stays 31.12.
  const Label labels[] = {
      {"2026-03-10T09:05:00Z", "12:05"},    // today at +03:00
      {" 2026-03-09T21:30:00Z ", "00:30"},  // today only in now's offset
      {"2026-03-09T20:59:59Z", "09.03"},    // the day before there
      {"2025-12-31T10:00:00+05:00", "31.12"},
      {"Tue, 10 Mar 2026 09:05:00 +0000", "Tue, 10 Mar 2026"},
      {"пятница, 6 марта 2026", "пятница, 6 марта"},
      {"", ""},
  };
  for (const Label& k : labels) EXPECT_EQ(letter_date_label(k.date, now()), k.label) << k.date;
}

// One lane goes through the whole test, so each block starts from the letters, folder and
// connection that the block before left behind.
TEST(MailLane, ReceiveFoldsEachOutcomeOfItsRequest) {
  Mail mail = connected();
  const MailStep listed = mail.receive(list_request(), MailEvent{listing(3, 2)}, now());
  EXPECT_EQ(listed, screen(MailView::Letters, "Во входящих 3 письма, новых 2."));
  // Fatal, because rows 0 and 1 are indexed below.
  ASSERT_EQ(mail.letters().size(), 3u);
  // The row is the header made ready for display: the date has become a label relative to now(),
  // and the listing's folder stamp is copied into the row.
  EXPECT_EQ(mail.letters()[0], (LetterRow{.sender = "Борис",
                                          .subject = "Письмо 0",
                                          .date_label = "12:05",
                                          .uid = 100,
                                          .folder_stamp = 77,
                                          .unseen = true}));

  // Opening a letter clears its unseen mark before the line is counted.
  const MailStep fetch = mail.letter(mail.letters()[1]);
  EXPECT_EQ(fetch, (MailStep{FetchLetter{.row = mail.letters()[1],
                                         .password = " секрет ",
                                         .folder = "INBOX",
                                         .connection = kConnection,
                                         .uid = 101}}));
  // Two of three letters were unseen and uid 101 was one of them, so one is left in the line.
  EXPECT_EQ(mail.receive(fetch, MailEvent{Letter{.text = "Текст", .truncated = false}}, now()),
            screen(MailView::Letter, "Во входящих 3 письма, новых 1."));
  EXPECT_FALSE(mail.open()->row.unseen);
  EXPECT_EQ(mail.open()->text, "Текст");
  // The same request is answered a second time. For a truncated text the notice takes the place of
  // the inbox count.
  EXPECT_EQ(mail.receive(fetch, MailEvent{Letter{.text = "Начало", .truncated = true}}, now()),
            screen(MailView::Letter, "Письмо длинное — показываю начало."));

  // Folders, and a choice outside them.
  const MailStep folders_request{ListFolders{.password = " секрет ", .connection = kConnection}};
  EXPECT_EQ(mail.receive(folders_request, MailEvent{Folders{{"INBOX", "Архив"}, {}}}, now()),
            screen(MailView::Folders, "Выбрать папку"));
  // A name missing from the last folder list makes no request, and the letters already shown stay.
  EXPECT_EQ(mail.select_folder("Спам"),
            screen(MailView::Folders, "Доступ к почте истёк или отклонён."));
  EXPECT_EQ(mail.letters().size(), 3u);
  // A valid choice empties the letters at once, before the listing arrives, so rows of the old
  // folder don't stand under the new one.
  EXPECT_EQ(mail.select_folder("Архив"),
            (MailStep{ListLetters{
                .password = " секрет ", .folder = "Архив", .connection = kConnection}}));
  EXPECT_TRUE(mail.letters().empty());
  EXPECT_EQ(mail.receive(list_request(), MailEvent{listing(0, 0)}, now()),
            screen(MailView::Letters, "Во входящих пусто."));

  // A connect that carried a letter opens it once connected.
  const LetterRow wanted{.sender = "Борис",
                         .subject = "Письмо",
                         .date_label = "12:05",
                         .uid = 7,
                         .folder_stamp = 77,
                         .unseen = true};
  // Without a letter the answer to a connect is a listing, as in connected(); with one it is a
  // fetch. The uid comes from the carried row, while password and folder come from the lane, hence
  // "Архив" chosen above.
  EXPECT_EQ(
      mail.receive(MailStep{Connect{
                       .server = "imap.gmail.com", .address = "anna@gmail.com", .letter = wanted}},
                   MailEvent{Connected{kConnection}}, now()),
      (MailStep{FetchLetter{.row = wanted,
                            .password = " секрет ",
                            .folder = "Архив",
                            .connection = kConnection,
                            .uid = 7}}));

  // An unexpected pair says the mail is silent and changes nothing.
  EXPECT_EQ(mail.receive(list_request(), MailEvent{Connected{kConnection}}, now()),
            screen(MailView::Settings, kSilent, Mark::Offline));
  EXPECT_EQ(mail.connection(), kConnection);
}

TEST(MailLane, RevokeAndRefusalDropThePassword) {
  Mail mail = connected();
  ASSERT_EQ(mail.receive(list_request(), MailEvent{listing(2, 0)}, now()),
            screen(MailView::Letters, "Во входящих 2 письма, новых нет."));
  // Asking for the revoke drops nothing yet; password and letters go when Revoked arrives.
  const MailStep revoke = mail.disconnect();
  ASSERT_EQ(revoke, (MailStep{Revoke{kConnection}}));
  // A revoke whose job failed leaves everything as it was.
  EXPECT_EQ(mail.receive(revoke, MailEvent{Failed{.transient = false}}, now()),
            screen(MailView::Settings, "Не знаю, отозван ли доступ. Закрытие Ковы завершит его.",
                   Mark::Unknown));
  EXPECT_EQ(mail.password(), " секрет ");
  EXPECT_EQ(mail.letters().size(), 2u);
  // The same step can be answered again after a failure, this time with success.
  EXPECT_EQ(mail.receive(revoke, MailEvent{Revoked{}}, now()),
            screen(MailView::Settings, "Доступ к почте отозван. Пароль удалён из памяти."));
  EXPECT_EQ(mail.password(), "");
  EXPECT_FALSE(mail.connection().has_value());
  EXPECT_TRUE(mail.letters().empty());
  EXPECT_EQ(mail.letter(LetterRow{}),
            screen(MailView::Settings,
                   "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти."));

  Mail refused = connected();
  // The same permanent failure that changed nothing for a revoke drops password and connection
  // here: the request it answers decides.
  EXPECT_EQ(refused.receive(list_request(), MailEvent{Failed{.transient = false}}, now()),
            screen(MailView::Settings, "Доступ к почте истёк или отклонён.", Mark::Failed));
  EXPECT_EQ(refused.password(), "");
  EXPECT_FALSE(refused.connection().has_value());
  refused.fill("mail.password", "x");
  // With no connection there is nothing to revoke, so the answer is a screen, yet the password
  // just typed is dropped as well.
  EXPECT_EQ(refused.disconnect(),
            screen(MailView::Settings,
                   "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти."));
  EXPECT_EQ(refused.password(), "");
}

TEST(MailLane, AnUnknownServerThatDoesNotAnswerIsAskedFor) {
  Mail mail;
  mail.fill("mail.address", "anna@example.org");
  mail.fill("mail.password", "p");
  const MailStep connect = mail.connect();
  EXPECT_EQ(std::get<Connect>(connect.v).server, "imap.example.org");
  const MailStep list = mail.receive(connect, MailEvent{Connected{kConnection}}, now());
  // The host was guessed from the address, so silence is taken as a wrong guess: the lane asks for
  // a server and gives up the connection, but keeps the password so it needn't be typed again.
  EXPECT_EQ(
      mail.receive(list, MailEvent{Failed{.transient = true}}, now()),
      screen(MailView::Settings, "Сервер почты не нашёлся. Впишите его ниже.", Mark::Offline));
  EXPECT_TRUE(mail.manual_server());
  EXPECT_FALSE(mail.connection().has_value());
  EXPECT_EQ(mail.password(), "p");
  // From then on the server is the user's, even as typed.
  mail.fill("mail.server", " Mail.Example.org ");
  mail.fill("mail.address", "anna@other.org");
  // The new address no longer replaces the server. The typed name is trimmed, but its capitals
  // stay.
  EXPECT_EQ(std::get<Connect>(mail.connect().v).server, "Mail.Example.org");
  // Same request and same failure as before, but the server is now the user's, so it isn't asked
  // for again.
  EXPECT_EQ(mail.receive(list, MailEvent{Failed{.transient = true}}, now()),
            screen(MailView::Settings, kSilent, Mark::Offline));

  // A known provider that does not answer is only silent.
  Mail known = connected();
  EXPECT_EQ(known.receive(list_request(), MailEvent{Failed{.transient = true}}, now()),
            screen(MailView::Settings, kSilent, Mark::Offline));
  EXPECT_FALSE(known.manual_server());
  // A provider from the table is not in doubt, so the connection survives the silence.
  EXPECT_EQ(known.connection(), kConnection);
}

TEST(MailLane, ARefusalTheServerMadeForGoodIsSaidAsSuch) {
  struct Case {
    const char* name;
    FailCause cause;
    Screen shown;
    bool password_kept;
    bool connected;
  };
  // The cause decides what is lost: a refused password costs password and connection, a refused
  // server name costs the connection alone, and a letter too large costs neither.
  const Case cases[] = {
      {"a refused password", FailCause::PasswordRefused,
       Screen{.view = MailView::Settings,
              .line = "Сервер почты не принял пароль. Впишите пароль приложения заново.",
              .mark = Mark::Failed},
       false, false},
      {"a refused server name", FailCause::ServerRefused,
       Screen{.view = MailView::Settings,
              .line = "Сервер почты «imap.gmail.com» не подходит: нужен адрес IMAP-сервера в "
                      "интернете. Впишите другой.",
              .mark = Mark::Failed},
       true, false},
      {"a letter too large", FailCause::TooLarge,
       Screen{.view = MailView::Settings,
              .line = "Письмо слишком большое: не могу прочитать даже его текст.",
              .mark = Mark::Failed},
       true, true},
  };
  // Inside this loop `c` is the case and hides the namespace alias of the same name.
  for (const Case& c : cases) {
    Mail mail = connected();
    EXPECT_EQ(mail.receive(list_request(), MailEvent{Failed{.transient = false, .cause = c.cause}},
                           now()),
              MailStep{c.shown})
        << c.name;
    EXPECT_EQ(mail.password().empty(), !c.password_kept) << c.name;
    EXPECT_EQ(mail.connection().has_value(), c.connected) << c.name;
  }
  // The refused password is not sent again until another is typed.
  Mail mail = connected();
  (void)mail.receive(list_request(),
                     MailEvent{Failed{.transient = false, .cause = FailCause::PasswordRefused}},
                     now());
  EXPECT_EQ(mail.connect(), screen(MailView::Settings, "Нужны адрес и пароль приложения."));
  mail.fill("mail.password", "new");
  EXPECT_TRUE(std::holds_alternative<Connect>(mail.connect().v));
}

TEST(MailLane, FoldersReadByTheirLabelsAndAreChosenByTheirNames) {
  Mail mail = connected();
  // Folders holds two parallel lists, names first and labels second, paired by position.
  const MailStep folders_request{ListFolders{.password = "p", .connection = kConnection}};
  (void)mail.receive(
      folders_request,
      MailEvent{Folders{{"INBOX", "&BCAEMARBBEEESwQ7BDoEOA-"}, {"INBOX", "Рассылки"}}}, now());
  EXPECT_EQ(mail.folder_label("&BCAEMARBBEEESwQ7BDoEOA-"), "Рассылки");
  // A name without a label stands for itself.
  EXPECT_EQ(mail.folder_label("Другая"), "Другая");
  const MailStep listed = mail.select_folder("&BCAEMARBBEEESwQ7BDoEOA-");
  // The request has to carry the folder's name, not the label shown to the user.
  EXPECT_EQ(std::get<ListLetters>(listed.v).folder, "&BCAEMARBBEEESwQ7BDoEOA-");
}

}  // namespace lane_test
}  // namespace kova::mail::lane
