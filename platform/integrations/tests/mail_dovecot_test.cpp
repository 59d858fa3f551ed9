// The mail reader against Debian's dovecot on loopback, with letters the
// test writes into its maildir: an HTML letter with a script and a style, a
// folder with a Cyrillic name, letters of 400 KB with an attachment, and
// subjects in padded and split encoded words.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kova/base/base64.h"
#include "kova/base/utf8.h"
#include "kova/integrations/mail_reader.h"
#include "kova/integrations/testing/imap_server.h"

namespace kova::integrations::mail {
namespace mail_dovecot_test {

namespace mt = testing;

// The folder name as the server sends it, in modified UTF-7; folder_label shows the same bytes as
// "Рассылки". The tests pass this form back to open the folder, not the label.
constexpr std::string_view kMailings = "&BCAEMARBBEEESwQ7BDoEOA-";

// Encodes the whole input first and then cuts the text into lines, so "=" padding can stand only
// at the very end. Each line, the last one too, closes with CRLF; with_attachment relies on that
// when it puts its closing boundary right after.
std::string base64_lines(std::string_view bytes) {
  const std::string text = base::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  std::string out;
  // 76 is a multiple of 4, so a line never splits a Base64 group, and substr gives a shorter last
  // line by itself. The picture's 409,600 bytes become 546,136 characters on 7,186 lines, 560,508
  // bytes with the line ends.
  for (std::size_t at = 0; at < text.size(); at += 76) out += text.substr(at, 76) + "\r\n";
  return out;
}

// `rest` carries what is left of the header, the blank line and the body, so a caller that forgets
// the blank line gets a letter without a body. The sender also makes the Message-ID, and the
// fixture finds letters by sender, so each letter in a folder needs a sender of its own.
std::string letter(std::string_view from, std::string_view subject, std::string_view rest) {
  return "From: " + std::string(from) +
         "\r\nTo: anna@example.net\r\nSubject: " + std::string(subject) +
         "\r\nDate: Tue, 29 Dec 2026 10:00:00 +0300\r\n" + "Message-ID: <" + std::string(from) +
         ">\r\nMIME-Version: 1.0\r\n" + std::string(rest);
}

// A letter of a text part and a 400 KB attachment.
std::string with_attachment(std::string_view from, std::string_view text_part) {
  std::string picture(400 * 1024, '\0');
  // The product is taken first, then the remainder: 0, 7, 14 and so on up to 245, then 252 % 251 =
  // 1. The bytes are the same on every run and repeat after 251.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 % 251);
  // `text_part` brings its own part headers, a blank line and the body. The CRLF in front of
  // "--b1" belongs to the boundary, so the part keeps the line end it wrote itself, which is why
  // the tests expect "\n" at the end of the text.
  return letter(from, "Report",
                "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n" +
                    std::string(text_part) +
                    "\r\n--b1\r\nContent-Type: image/png\r\n"
                    "Content-Disposition: attachment; filename=\"photo.png\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n" +
                    base64_lines(picture) + "--b1--\r\n");
}

std::string long_russian_text() {
  std::string text;
  for (int line = 0; text.size() < 100000; ++line) {
    text += "Строка " + std::to_string(line) + ": длинный отчёт о бюджете.\r\n";
  }
  return text;
}

// The position in this list ties a letter to its expected subject: entry i is sent from
// "subject<i>@example.org" and looked up by that sender. In the third entry the cut falls inside
// "р", with D1 in one word and 80 in the next, and a folded line lies between them.
const std::vector<std::pair<std::string, std::string>>& subject_cases() {
  static const std::vector<std::pair<std::string, std::string>> cases = {
      // The first word ends in "=" padding.
      {"=?UTF-8?B?0J7QsdC30L7RgCA=?= =?UTF-8?B?0LHRjtC00LbQtdGC0LA=?=", "Обзор бюджета"},
      // "и" split across two words.
      {"=?UTF-8?B?0J/RgNA=?= =?UTF-8?B?uNCy0LXRgg==?=", "Привет"},
      {"=?UTF-8?Q?=D0=9F=D1?=\r\n =?UTF-8?Q?=80=D0=B8=D0=B2=D0=B5=D1=82?=", "Привет"},
      {"=?windows-1251?B?z/Do?= =?UTF-8?B?0LLQtdGC?= всем", "Привет всем"},
  };
  return cases;
}

class MailDovecot : public ::testing::Test {
 protected:
  // Runs once for the suite; the tests after it only read, so their order does not matter. INBOX
  // gets eight letters, which fits in one listing of 20. With more than 20 letters the oldest
  // would drop out of the listing, and open() could not find them.
  static void SetUpTestSuite() {
    // Kept even when dovecot did not start, so that SetUp has a log to print.
    server_ = new mt::ImapServer();
    if (!server_->ready()) return;
    server_->add_folder(kMailings);
    server_->add_letter(kMailings,
                        letter("shop@example.org", "Sale",
                               "Content-Type: text/plain; charset=utf-8\r\n\r\nСкидки\r\n"));
    // Scripts stand both in the head and in the body, and the style has text of its own, so a
    // reader that only strips tags would leave their contents in the result.
    server_->add_letter(
        "INBOX", letter("html@example.org", "Sale",
                        "Content-Type: text/html; charset=utf-8\r\n\r\n"
                        "<html><head><style>body{color:red} .promo{font-weight:bold}</style>"
                        "<script>function x(){} x()</script></head><body><div class=\"promo\">"
                        "Распродажа!</div><script>x()</script></body></html>\r\n"));
    server_->add_letter("INBOX", with_attachment("photo@example.org",
                                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                                 "Content-Transfer-Encoding: 8bit\r\n\r\n"
                                                 "Отчёт во вложении.\r\n"));
    // Here the text part itself is over the bound: 100,000 bytes of text make more than 133,000
    // characters of Base64, so the read must stop inside encoded data.
    server_->add_letter("INBOX", with_attachment("long@example.org",
                                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                                 "Content-Transfer-Encoding: base64\r\n\r\n" +
                                                     base64_lines(long_russian_text())));
    // Both parts are attachments and neither is text, so the structure offers nothing to read in
    // place of the whole letter.
    server_->add_letter("INBOX",
                        with_attachment("bare@example.org",
                                        "Content-Type: application/pdf\r\n"
                                        "Content-Disposition: attachment\r\n\r\n%PDF\r\n"));
    for (std::size_t i = 0; i < subject_cases().size(); ++i) {
      server_->add_letter(
          "INBOX", letter("subject" + std::to_string(i) + "@example.org", subject_cases()[i].first,
                          "Content-Type: text/plain\r\n\r\nx\r\n"));
    }
  }
  static void TearDownTestSuite() {
    // Also right when the server never became ready, since the pointer is set before that check.
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a server that
    // is not there.
    ASSERT_TRUE(server_->ready()) << "dovecot did not start:\n" << server_->log();
  }

  // Each call is a session of its own with its own login. Without a folder it asks for the folder
  // names, with a folder it lists the letters, and with a key as well it opens one letter.
  static FolderRead read(std::optional<std::string> folder, std::optional<MessageUid> key = {},
                         std::string_view password = mt::kImapPassword) {
    return read_folder_with(server_->seams(), mt::kImapHost,
                            FolderRequest{.address = std::string(mt::kImapAddress),
                                          .password = std::string(password),
                                          .folder = std::move(folder),
                                          .key = key});
  }

  // The inbox's letters by sender, with the folder's UIDVALIDITY.
  static std::map<std::string, MailSummary> inbox(std::uint32_t* uid_validity = nullptr) {
    const FolderRead listed = read("INBOX");
    const auto* listing = std::get_if<MailListing>(&listed.v);
    std::map<std::string, MailSummary> by_sender;
    // A failed read gives an empty map and leaves *uid_validity as it was, so a caller must find
    // its sender before it uses that number.
    if (listing == nullptr) return by_sender;
    if (uid_validity != nullptr) *uid_validity = listing->uid_validity;
    // Letters with the same sender overwrite each other here, and the last one in the listing
    // stays.
    for (const MailSummary& summary : listing->messages) by_sender[summary.from] = summary;
    return by_sender;
  }

  // Takes two sessions: the first learns the letter's UID and the folder's UIDVALIDITY, the second
  // opens the letter by that pair.
  static FolderRead open(std::string_view sender) {
    std::uint32_t uid_validity = 0;
    const auto letters = inbox(&uid_validity);
    const auto found = letters.find(std::string(sender));
    // A letter that is not listed, or a listing that failed, reads as Invalid. No test expects
    // that of open(), so it cannot pass for the result under test.
    if (found == letters.end()) return FolderRead{MailFailure::Invalid};
    return read("INBOX", MessageUid{uid_validity, found->second.uid});
  }

  static mt::ImapServer* server_;
};
mt::ImapServer* MailDovecot::server_ = nullptr;

TEST_F(MailDovecot, FolderNamesInModifiedUtf7AreShownDecodedAndOpenedAsSent) {
  const FolderRead listed = read(std::nullopt);
  const auto* folders = std::get_if<Folders>(&listed.v);
  ASSERT_NE(folders, nullptr) << server_->log();
  // INBOX and the folder added by the suite.
  ASSERT_EQ(folders->names.size(), 2u);
  std::vector<std::string> labels;
  for (const std::string& name : folders->names) labels.push_back(folder_label(name));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Рассылки"), labels.end());
  EXPECT_NE(std::find(folders->names.begin(), folders->names.end(), kMailings),
            folders->names.end());
  // Opens the folder under the name as sent; the letter found inside shows that the encoded name
  // reached the right folder.
  const FolderRead mailings = read(std::string(kMailings));
  const auto* listing = std::get_if<MailListing>(&mailings.v);
  ASSERT_NE(listing, nullptr);
  ASSERT_EQ(listing->messages.size(), 1u);
  EXPECT_EQ(listing->messages[0].from, "shop@example.org");
}

TEST_F(MailDovecot, AnHtmlLetterReadsWithoutItsScriptAndStyle) {
  const FolderRead read = open("html@example.org");
  const auto* message = std::get_if<MailMessage>(&read.v);
  ASSERT_NE(message, nullptr);
  // Compared whole, so a rule of the style sheet, a line of script or a stray line end would fail
  // it.
  EXPECT_EQ(message->text, "Распродажа!");
}

TEST_F(MailDovecot, AWrongPasswordIsARejectedLogin) {
  // Once with a folder and once without: the login comes before either request, so both must end
  // the same way.
  EXPECT_EQ(read("INBOX", std::nullopt, "не тот пароль"), FolderRead{MailFailure::Rejected});
  EXPECT_EQ(read(std::nullopt, std::nullopt, "не тот пароль"), FolderRead{MailFailure::Rejected});
}

TEST_F(MailDovecot, ALetterOverTheBoundReadsItsTextPart) {
  const FolderRead short_text = open("photo@example.org");
  const auto* message = std::get_if<MailMessage>(&short_text.v);
  // The message is built only when the assertion fails, and then the variant has to hold a
  // MailFailure for std::get to succeed.
  ASSERT_NE(message, nullptr) << "failure "
                              << static_cast<int>(std::get<MailFailure>(short_text.v));
  EXPECT_EQ(message->text, "Отчёт во вложении.\n");
  // The flag speaks of the text, not of the letter: the picture was never read, yet the text is
  // complete.
  EXPECT_FALSE(message->truncated);

  // 100 KB of text in Base64 next to the picture: the text is read as far
  // as the bound goes, on a whole character, and marked as cut.
  const FolderRead long_text = open("long@example.org");
  const auto* cut = std::get_if<MailMessage>(&long_text.v);
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE(cut->truncated);
  EXPECT_TRUE(base::utf8::is_valid(cut->text));
  std::string expected = long_russian_text();
  // The reader gives lines ending in "\n" alone, while the letter was written with CRLF.
  std::erase(expected, '\r');
  // Compares only as many bytes as were read, so an empty text would pass too; the size check
  // below rules that out.
  EXPECT_EQ(cut->text, expected.substr(0, cut->text.size()));
  EXPECT_GT(cut->text.size(), 20000u);

  // No text part at all: the letter is too large to read.
  EXPECT_EQ(open("bare@example.org"), FolderRead{MailFailure::TooLarge});
}

// The letter of 400 KB is read by its structure first: the server sends
// its short text part alone, not the first 64 KiB of the whole letter.
TEST(MailDovecotAlone, ALargeLetterSendsOnlyItsTextPart) {
  // A server of its own, because the session and byte counts below run over the server's whole
  // life and the suite's other tests would add to them.
  mt::ImapServer server;
  ASSERT_TRUE(server.ready()) << "dovecot did not start:\n" << server.log();
  server.add_letter("INBOX", with_attachment("photo@example.org",
                                             "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                                             "Отчёт во вложении.\r\n"));
  const auto read = [&](std::optional<MessageUid> key) {
    return read_folder_with(server.seams(), mt::kImapHost,
                            FolderRequest{.address = std::string(mt::kImapAddress),
                                          .password = std::string(mt::kImapPassword),
                                          .folder = "INBOX",
                                          .key = key});
  };
  const FolderRead listed = read(std::nullopt);
  const auto* listing = std::get_if<MailListing>(&listed.v);
  ASSERT_NE(listing, nullptr) << server.log();
  ASSERT_EQ(listing->messages.size(), 1U);
  const FolderRead opened = read(MessageUid{listing->uid_validity, listing->messages[0].uid});
  const auto* message = std::get_if<MailMessage>(&opened.v);
  ASSERT_NE(message, nullptr) << server.log();
  EXPECT_EQ(message->text, "Отчёт во вложении.\n");
  // One session for the listing and one for the opened letter.
  const mt::ImapServer::Ended ended = server.ended_at_least(2);
  ASSERT_EQ(ended.sessions, 2U) << server.log();
  // The text part is 35 bytes long, so 1024 leaves ample room, while the first 64 KiB of the
  // letter would go far over it.
  EXPECT_LT(ended.body_bytes, 1024U) << server.log();

  // A letter within the bound comes whole, as the count shows.
  const std::string note = letter("note@example.org", "Note",
                                  "Content-Type: text/plain; charset=utf-8\r\n\r\nКоротко.\r\n");
  server.add_letter("INBOX", note);
  const FolderRead relisted = read(std::nullopt);
  const auto* both = std::get_if<MailListing>(&relisted.v);
  ASSERT_NE(both, nullptr);
  ASSERT_EQ(both->messages.size(), 2U);
  // The listing is newest first, so index 0 is the note and index 1 the large letter.
  const FolderRead small = read(MessageUid{both->uid_validity, both->messages[0].uid});
  ASSERT_NE(std::get_if<MailMessage>(&small.v), nullptr);
  // The counts go on from the earlier ones: two sessions before, two more since.
  const mt::ImapServer::Ended later = server.ended_at_least(4);
  ASSERT_EQ(later.sessions, 4U) << server.log();
  // The difference leaves out the first two sessions. It equals the note's full size, header
  // included, so the note was sent once and whole.
  EXPECT_EQ(later.body_bytes - ended.body_bytes, note.size()) << server.log();
}

TEST_F(MailDovecot, SubjectsInPaddedAndSplitEncodedWordsReadWhole) {
  const auto letters = inbox();
  for (std::size_t i = 0; i < subject_cases().size(); ++i) {
    const auto found = letters.find("subject" + std::to_string(i) + "@example.org");
    ASSERT_NE(found, letters.end()) << i;
    EXPECT_EQ(found->second.subject, subject_cases()[i].second) << subject_cases()[i].first;
  }
}

}  // namespace mail_dovecot_test
}  // namespace kova::integrations::mail
