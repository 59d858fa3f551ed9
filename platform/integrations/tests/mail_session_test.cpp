// The mail reader's session against server transcripts: the server's bytes
// are handed out as a socket would (in the pieces a test chooses), what the
// reader writes is kept, and a transcript that runs out answers like a
// silent socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kova/integrations/mail.h"
#include "kova/integrations/mail_wire.h"

namespace kova::integrations::mail {
namespace mail_session_test {

// The server's side of one session. `cut` splits the server's bytes once
// at that offset (0: no cut); reads never cross it.
class Transcript : public Stream {
 public:
  // `budget` is the total number of bytes that may be read. The default, SIZE_MAX, is never used
  // up, so only the end of the transcript stops such a session.
  explicit Transcript(std::string server, std::size_t cut = 0, std::size_t budget = SIZE_MAX)
      : server_(std::move(server)), cut_(cut), budget_(budget) {}

  std::expected<std::size_t, StreamError> read(std::span<char> into) override {
    // Checked before the end of the transcript, so a budget that runs out on the very last byte
    // still reports as a budget error.
    if (budget_ == 0) return std::unexpected(StreamError{.budget = true});
    // The end of the server's bytes counts as silence, not as an orderly close; the session tests
    // expect Unavailable from it.
    if (pos_ == server_.size()) return std::unexpected(StreamError{.budget = false});
    std::size_t n = std::min({into.size(), server_.size() - pos_, budget_});
    // Applies only while the position is before the cut. With 50 bytes and a cut at 24, the first
    // read gives at most 24 and a later one goes on from there; a cut of 0 never matches.
    if (pos_ < cut_) n = std::min(n, cut_ - pos_);
    std::memcpy(into.data(), server_.data() + pos_, n);
    pos_ += n;
    budget_ -= n;
    return n;
  }
  // Never fails and has no effect on what is read: the answers are fixed in advance, so a wrong
  // command shows only in written().
  std::expected<void, StreamError> write(std::string_view bytes) override {
    written_.append(bytes);
    return {};
  }
  [[nodiscard]] const std::string& written() const { return written_; }

 private:
  std::string server_;
  std::size_t cut_;
  std::size_t budget_;
  std::size_t pos_ = 0;
  std::string written_;
};

const std::string kGreeting = "* OK IMAP4rev1 ready\r\n";
// The reader numbers its commands a1, a2, a3 and so on, and each scripted reply must carry the tag
// of the command it answers.
const std::string kLoggedIn = "a1 OK LOGIN completed\r\n";

// Answers the second command, hence the a2. The default UIDVALIDITY of 7 is the one used in the
// tests' MessageUid{7, 2}; another value makes that key stale.
std::string examined(std::uint32_t exists, std::uint32_t uid_validity = 7) {
  return "* FLAGS (\\Seen \\Flagged)\r\n* " + std::to_string(exists) +
         " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY " + std::to_string(uid_validity) +
         "] UIDs valid\r\na2 OK [READ-ONLY] EXAMINE completed\r\n";
}
// `more` is either empty or whole lines with their CRLF, since the last "\r\n" here is the blank
// line that ends the block. The sender and the date match what summary() expects.
std::string header(std::string_view subject, std::string_view more = "") {
  return "From: =?UTF-8?B?0JDQvdC90LA=?= <anna@example.org>\r\nSubject: " + std::string(subject) +
         "\r\nDate: Tue, 10 Mar 2026 09:05:00 +0300\r\n" + std::string(more) + "\r\n";
}
// The literal's length is block.size(), in bytes and not in characters, so Cyrillic subjects count
// twice per letter. The block goes in as it is, which lets a test pass a malformed one.
std::string fetched(std::uint32_t sequence, std::uint32_t uid, std::string_view flags,
                    const std::string& block) {
  return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" +
         std::string(flags) + ") BODY[HEADER] {" + std::to_string(block.size()) + "}\r\n" + block +
         ")\r\n";
}
// A full session of three commands. `exists` and the fetches are independent, so a test can make
// the server send more or fewer responses than it announced.
std::string listing(std::uint32_t exists, const std::string& fetches) {
  return kGreeting + kLoggedIn + examined(exists) + fetches + "a3 OK FETCH completed\r\n";
}
// The answer to the first FETCH of a letter of `size` bytes, one text part.
std::string sized(std::size_t size) {
  // Always answers for sequence number 2 and UID 2, as command a3, so it fits only sessions that
  // ask for that letter.
  return "* 2 FETCH (UID 2 RFC822.SIZE " + std::to_string(size) +
         " BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" " + std::to_string(size) +
         " 1))\r\na3 OK done\r\n";
}
// A session that fetches UID 2 of a folder of three and gets `message`.
std::string one_message(const std::string& message) {
  // Opening a letter takes two fetches: a3 asks for size and structure, and a4 for the body once
  // the size is known to be within the bound.
  return kGreeting + kLoggedIn + examined(3) + sized(message.size()) + "* 2 FETCH (UID 2 BODY[] {" +
         std::to_string(message.size()) + "}\r\n" + message + ")\r\na4 OK done\r\n";
}
FolderRequest in_folder(std::optional<MessageUid> key = std::nullopt) {
  return FolderRequest{
      .address = "anna@example.org", .password = "secret", .folder = "INBOX", .key = key};
}
// The listing entry that header() and fetched() should produce, with the sender decoded and the
// date in RFC 3339 form. Unread is the default because most transcripts send no \Seen.
MailSummary summary(std::uint32_t uid, std::string subject, bool unread = true) {
  return MailSummary{.from = "Анна <anna@example.org>",
                     .subject = std::move(subject),
                     .date = "2026-03-10T09:05:00+03:00",
                     .uid = uid,
                     .unread = unread,
                     .flagged = false,
                     .important = false};
}
FolderRead failure(MailFailure code) {
  return FolderRead{code};
}

struct Case {
  const char* name;
  std::string server;
  FolderRequest request;
  FolderRead expected;
  // A line the reader must have written, and one it must not have.
  std::string sent = {};
  // Empty means that nothing is checked, for this field and for `sent`.
  std::string not_sent = {};
};

// The entries at index 2, 3 and 4 get their expected results after the table, by position. A new
// entry placed before them moves those indices, so add new ones further down.
std::vector<Case> cases() {
  std::string five;
  for (std::uint32_t n = 1; n <= 5; ++n) {
    // UIDs 101 to 105 differ from the sequence numbers 1 to 5, so a reader that mixes the two up
    // gives a wrong listing. Only the second letter is read.
    five += fetched(n, 100 + n, n == 2 ? "\\Seen" : "", header("Письмо " + std::to_string(n)));
  }
  std::string twenty_one;
  // Messages 2 to 21, the newest 20 of 21, which is the range the reader is expected to ask for.
  for (std::uint32_t n = 2; n <= 21; ++n) twenty_one += fetched(n, n, "", header("x"));
  std::string twenty;
  for (std::uint32_t n = 1; n <= 20; ++n) twenty += fetched(n, n, "", header("x"));
  // Sized so that the finished block has exactly 8192 bytes: the block with an empty X-Fill takes
  // 114, which leaves 8,078 for the filler.
  const std::string filler(8192 - header("x", "X-Fill: \r\n").size(), 'f');
  // The reader asks for the first 8192 bytes of a header, so a block that fills them may have been
  // cut and is left out. The next one, a byte shorter, is known to be complete.
  const std::string at_8192 = header("x", "X-Fill: " + filler + "\r\n");
  const std::string at_8191 = header("x", "X-Fill: " + filler.substr(1) + "\r\n");
  std::string long_text;
  // Two bytes per character, 40,000 in all. The expected text is 2 * 16384 bytes, so the limit
  // counts characters and not bytes.
  for (int i = 0; i < 20000; ++i) long_text += "я";
  std::string long_subject(600, 'a');
  // Three control characters inside the first 512. The expected subject is 512 letters long and
  // not 509, so they are dropped before the length is cut.
  long_subject.insert(10, "\x01\x02\x7f");
  std::vector<Case> out = {
      {"EXISTS 0 sends no FETCH", kGreeting + kLoggedIn + examined(0), in_folder(),
       FolderRead{MailListing{.messages = {}, .uid_validity = 7, .incomplete = false}},
       "a2 EXAMINE \"INBOX\"\r\n", "a3"},
      {"EXISTS 5, newest first", listing(5, five), in_folder(),
       FolderRead{
           MailListing{.messages = {summary(105, "Письмо 5"), summary(104, "Письмо 4"),
                                    summary(103, "Письмо 3"), summary(102, "Письмо 2", false),
                                    summary(101, "Письмо 1")},
                       .uid_validity = 7,
                       .incomplete = false}},
       "a3 FETCH 1:5 (UID FLAGS BODY.PEEK[HEADER]<0.8192>)\r\n"},
      {"EXISTS 20", listing(20, twenty), in_folder(), FolderRead{}, "a3 FETCH 1:20 ("},
      {"EXISTS 21", listing(21, twenty_one), in_folder(), FolderRead{}, "a3 FETCH 2:21 ("},
      {"a header of 8192 bytes is left out",
       listing(2, fetched(1, 1, "", at_8192) + fetched(2, 2, "", at_8191)), in_folder(),
       FolderRead{}},
      {"21 FETCH responses", listing(21, twenty_one + fetched(1, 99, "", header("x"))), in_folder(),
       failure(MailFailure::Limit)},
      {"a repeated UID",
       listing(2, fetched(1, 5, "", header("x")) + fetched(2, 5, "", header("y"))), in_folder(),
       failure(MailFailure::Protocol)},
      {"an attribute not asked for",
       listing(1, "* 1 FETCH (UID 1 FLAGS () RFC822.SIZE 4 BODY[HEADER] {6}\r\na: b\r\n)\r\n"),
       in_folder(), failure(MailFailure::Protocol)},
      {"FLAGS missing", listing(1, "* 1 FETCH (UID 1 BODY[HEADER] {4}\r\na: b)\r\n"), in_folder(),
       failure(MailFailure::Protocol)},
      {"a header block that does not parse", listing(1, fetched(1, 1, "", "no colon here\r\n")),
       in_folder(), failure(MailFailure::Protocol)},
      {"an untagged SEARCH passes, CAPABILITY does not",
       listing(1, "* SEARCH 1\r\n* CAPABILITY IMAP4rev1\r\n" + fetched(1, 1, "", header("x"))),
       in_folder(), failure(MailFailure::Protocol)},
      {"a 600-character subject", listing(1, fetched(1, 1, "\\Seen", header(long_subject))),
       in_folder(),
       FolderRead{MailListing{.messages = {summary(1, std::string(512, 'a'), false)},
                              .uid_validity = 7,
                              .incomplete = false}}},
      {"folders without \\Noselect",
       kGreeting + kLoggedIn +
           "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\Noselect) \"/\" \"[Gmail]\"\r\n"
           "* LIST () \"/\" \"Папка \\\"1\\\"\"\r\n* LIST () NIL {5}\r\nSpam!\r\na2 OK done\r\n",
       FolderRequest{.address = "a@b.c", .password = "p", .folder = std::nullopt, .key = {}},
       FolderRead{Folders{{"INBOX", "Папка \"1\"", "Spam!"}}}, "a2 LIST \"\" \"*\"\r\n"},
      {"a TAB in a folder name",
       kGreeting + kLoggedIn + "* LIST () \"/\" \"a\tb\"\r\na2 OK done\r\n",
       FolderRequest{.address = "a@b.c", .password = "p", .folder = std::nullopt, .key = {}},
       failure(MailFailure::Limit)},
      {"quoting in LOGIN, the login refused",
       kGreeting + "a1 NO [AUTHENTICATIONFAILED] refused\r\n",
       FolderRequest{
           .address = "a\"n@b.c", .password = "p\\\"q", .folder = std::nullopt, .key = {}},
       failure(MailFailure::Rejected), "a1 LOGIN \"a\\\"n@b.c\" \"p\\\\\\\"q\"\r\n"},
      {"BYE while waiting", kGreeting + kLoggedIn + "* BYE shutting down\r\n", in_folder(),
       failure(MailFailure::Protocol)},
      {"a PREAUTH greeting", "* PREAUTH hello\r\n", in_folder(), failure(MailFailure::Protocol)},
      {"a continuation request", kGreeting + "+ go on\r\n", in_folder(),
       failure(MailFailure::Protocol)},
      {"another tag", kGreeting + "a9 OK done\r\n", in_folder(), failure(MailFailure::Protocol)},
      {"a stale UIDVALIDITY sends no FETCH", kGreeting + kLoggedIn + examined(3, 8),
       in_folder(MessageUid{7, 2}), failure(MailFailure::Invalid), "", "a3"},
      {"EXAMINE without UIDVALIDITY", kGreeting + kLoggedIn + "* 3 EXISTS\r\na2 OK done\r\n",
       in_folder(), failure(MailFailure::Protocol)},
      {"a vanished message", kGreeting + kLoggedIn + examined(3) + "a3 OK UID FETCH completed\r\n",
       in_folder(MessageUid{7, 2}), failure(MailFailure::Unavailable),
       "a3 UID FETCH 2 (UID RFC822.SIZE BODYSTRUCTURE)\r\n"},
      {"one message", one_message("Subject: x\r\n\r\nHello\r\nworld\r\n"),
       in_folder(MessageUid{7, 2}),
       FolderRead{MailMessage{.text = "Hello\nworld\n", .uid = 2, .uid_validity = 7}},
       "a4 UID FETCH 2 (UID BODY.PEEK[]<0.65536>)\r\n"},
      {"lines in a literal that read as responses",
       one_message("Subject: x\r\n\r\na3 BAD no\r\n* OK {9}\r\n* BYE )(\"\r\nend\r\n"),
       in_folder(MessageUid{7, 2}),
       FolderRead{MailMessage{
           .text = "a3 BAD no\n* OK {9}\n* BYE )(\"\nend\n", .uid = 2, .uid_validity = 7}}},
      {"20000 characters", one_message("Subject: x\r\n\r\n" + long_text),
       in_folder(MessageUid{7, 2}),
       FolderRead{MailMessage{.text = long_text.substr(0, 2 * 16384),
                              .uid = 2,
                              .uid_validity = 7,
                              .truncated = true}}},
      {"a message without text", one_message("Subject: x\r\n\r\n  \r\n"),
       in_folder(MessageUid{7, 2}), failure(MailFailure::Protocol)},
      // Over the bound: by the structure, the text part alone within it;
      // the whole letter is never asked for.
      {"RFC822.SIZE 70000, its text part read",
       kGreeting + kLoggedIn + examined(3) +
           "* 2 FETCH (UID 2 RFC822.SIZE 70000 BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" "
           "\"utf-8\") NIL NIL \"7BIT\" 7 1 NIL NIL NIL NIL)(\"IMAGE\" \"PNG\" NIL NIL NIL "
           "\"BASE64\" 69000 NIL (\"attachment\" NIL) NIL NIL) \"MIXED\"))\r\na3 OK done\r\n"
           "* 2 FETCH (UID 2 BODY[1]<0> {7}\r\nHello\r\n)\r\na4 OK done\r\n",
       in_folder(MessageUid{7, 2}),
       FolderRead{MailMessage{.text = "Hello\n", .uid = 2, .uid_validity = 7}},
       "a4 UID FETCH 2 (UID BODY.PEEK[1]<0.64512>)\r\n", "BODY.PEEK[]"},
      {"RFC822.SIZE 70000 without a text part",
       kGreeting + kLoggedIn + examined(3) +
           "* 2 FETCH (UID 2 RFC822.SIZE 70000 BODYSTRUCTURE (\"IMAGE\" \"PNG\" NIL NIL NIL "
           "\"BASE64\" 69000))\r\na3 OK done\r\n",
       in_folder(MessageUid{7, 2}), failure(MailFailure::TooLarge), "", "a4"},
      // No size given: a letter that fills the bound is read by its
      // structure as well.
      {"no size, the bound filled",
       kGreeting + kLoggedIn + examined(3) +
           "* 2 FETCH (UID 2 BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 7 1 NIL NIL "
           "NIL NIL)(\"IMAGE\" \"PNG\" NIL NIL NIL \"BASE64\" 69000 NIL NIL NIL NIL) "
           "\"MIXED\"))\r\na3 OK done\r\n* 2 FETCH (UID 2 BODY[] {65536}\r\n" +
           std::string(65536, 'x') +
           ")\r\na4 OK done\r\n* 2 FETCH (UID 2 BODY[1]<0> {7}\r\nHello\r\n)\r\na5 OK done\r\n",
       in_folder(MessageUid{7, 2}),
       FolderRead{MailMessage{.text = "Hello\n", .uid = 2, .uid_validity = 7}},
       "a5 UID FETCH 2 (UID BODY.PEEK[1]<0.64512>)\r\n"},
      {"another UID",
       kGreeting + kLoggedIn + examined(3) + "* 2 FETCH (UID 3 RFC822.SIZE 1)\r\na3 OK done\r\n",
       in_folder(MessageUid{7, 2}), failure(MailFailure::Limit)},
      {"a second FETCH",
       kGreeting + kLoggedIn + examined(3) +
           "* 2 FETCH (UID 2 RFC822.SIZE 1)\r\n* 2 FETCH (UID 2)\r\n"
           "a3 OK done\r\n",
       in_folder(MessageUid{7, 2}), failure(MailFailure::Protocol)},
      {"a body section beside the structure",
       kGreeting + kLoggedIn + examined(3) + "* 2 FETCH (UID 2 BODY[] {1}\r\nx)\r\na3 OK done\r\n",
       in_folder(MessageUid{7, 2}), failure(MailFailure::Protocol)},
      {"a literal of 65537", kGreeting + "* OK {65537}\r\n", in_folder(),
       failure(MailFailure::Limit)},
      {"a literal with a letter", kGreeting + kLoggedIn + "* LIST () \"/\" {1a}\r\nx\r\n",
       in_folder(), failure(MailFailure::Protocol)},
      {"33 parentheses", kGreeting + "* OK " + std::string(33, '(') + "\r\n", in_folder(),
       failure(MailFailure::Limit)},
      {"parentheses in quotes are not counted",
       kGreeting + kLoggedIn + "* FLAGS (\"" + std::string(40, '(') + "\")\r\n" + examined(0),
       in_folder(),
       FolderRead{MailListing{.messages = {}, .uid_validity = 7, .incomplete = false}}},
      {"bytes after a response", kGreeting + "a1 OK done\r\r\n", in_folder(),
       failure(MailFailure::Protocol)},
      {"silent after the greeting", kGreeting, in_folder(), failure(MailFailure::Unavailable)},
  };
  // The listings whose summaries are not spelt out above.
  const auto only_uids = [](std::vector<std::uint32_t> uids, bool incomplete) {
    MailListing listing{.messages = {}, .uid_validity = 7, .incomplete = incomplete};
    // The UIDs must come in the order of the expected listing, newest first.
    for (const std::uint32_t uid : uids) listing.messages.push_back(summary(uid, "x"));
    return FolderRead{listing};
  };
  std::vector<std::uint32_t> down20;
  for (std::uint32_t n = 20; n >= 1; --n) down20.push_back(n);
  std::vector<std::uint32_t> down21;
  for (std::uint32_t n = 21; n >= 2; --n) down21.push_back(n);
  // Exactly 20 messages fit, so the listing is complete.
  out[2].expected = only_uids(down20, false);
  // Message 1 was never asked for, so the listing is marked incomplete.
  out[3].expected = only_uids(down21, true);
  // Leaving out the letter with the 8192-byte header does not fail the read, but it marks the
  // listing incomplete.
  out[4].expected = only_uids({2}, true);
  return out;
}

// Runs each transcript once in one piece and checks it against the table, then again with the
// bytes split at many offsets. A split inside a tag, a number, a CRLF or a literal must not change
// the result.
TEST(MailSession, TranscriptsGiveTheirResultsWhereverTheBytesAreCut) {
  for (const Case& k : cases()) {
    Transcript whole(k.server);
    const FolderRead read = run_session(whole, k.request);
    EXPECT_EQ(read, k.expected) << k.name;
    if (!k.sent.empty()) {
      EXPECT_NE(whole.written().find(k.sent), std::string::npos) << k.name << whole.written();
    }
    if (!k.not_sent.empty()) {
      EXPECT_EQ(whole.written().find(k.not_sent), std::string::npos) << k.name;
    }
    // Every byte of a short transcript; about 256 places spread over a long
    // one, whose bulk is the same header lines and literals again.
    const std::size_t stride = k.server.size() / 256 + 1;
    // Starts at 1, as 0 stands for no cut.
    for (std::size_t cut = 1; cut < k.server.size(); cut += stride) {
      Transcript split(k.server, cut);
      // Compared with the uncut run and not with the table, so a wrong expectation is reported
      // once and not again for each cut. The first difference ends the test.
      ASSERT_EQ(run_session(split, k.request), read) << k.name << " cut at " << cut;
    }
  }
}

// Either field is enough: a priority of 3 does not overrule "Importance: HIGH". The value must be
// the word alone in any case, so "high" with a space after it does not count, and field names
// match in any case too.
TEST(MailSession, ImportanceComesFromXPriorityThenImportance) {
  struct Importance {
    const char* fields;
    bool important;
  };
  const Importance cases[] = {
      {"X-Priority: 1 (Highest)\r\n", true},
      {"X-Priority: 2\r\n", true},
      {"X-Priority: 3\r\nImportance: HIGH\r\n", true},
      {"Importance: high\r\n", true},
      {"Importance: high \r\n", false},
      {"Importance: higher\r\n", false},
      {"X-Priority: 5\r\n", false},
      {"x-priority: 1\r\n", true},
  };
  for (const Importance& k : cases) {
    // \Flagged is set in every case, so the last check shows that it is kept apart from
    // importance.
    Transcript server(listing(1, fetched(1, 1, "\\Flagged", header("x", k.fields))));
    const FolderRead read = run_session(server, in_folder());
    const auto* listed = std::get_if<MailListing>(&read.v);
    ASSERT_NE(listed, nullptr) << k.fields;
    ASSERT_EQ(listed->messages.size(), 1u);
    EXPECT_EQ(listed->messages[0].important, k.important) << k.fields;
    EXPECT_TRUE(listed->messages[0].flagged);
  }
}

TEST(MailSession, ARunOutBudgetIsALimitAndAnEndedStreamIsUnavailable) {
  const std::string server = listing(5, fetched(5, 5, "", header("x")));
  // The greeting and the login reply take 45 bytes, so 100 bytes end inside the answer to EXAMINE.
  // The transcript has more to give, but the budget does not.
  Transcript starved(server, 0, 100);
  EXPECT_EQ(run_session(starved, in_folder()), failure(MailFailure::Limit));
  // The 60 bytes stop in the FLAGS line of the same answer, this time because the server has
  // nothing more. Only the stream's error tells this from the case above.
  Transcript cut_short(server.substr(0, 60));
  EXPECT_EQ(run_session(cut_short, in_folder()), failure(MailFailure::Unavailable));
  // A response above 67584 bytes.
  Transcript long_line(kGreeting + "* OK " + std::string(70000, 'x') + "\r\n");
  EXPECT_EQ(run_session(long_line, in_folder()), failure(MailFailure::Limit));
}

TEST(MailSession, RequestChecks) {
  struct Check {
    const char* name;
    std::string server;
    FolderRequest request;
    bool accepted;
  };
  // Each refused entry differs from the usual request in one thing. The two sizes, 254 and 513,
  // are refused lengths. The C1 control is U+0085, written as C2 85, so a check for single bytes
  // below 0x20 would miss it.
  const Check checks[] = {
      {"as usual", "imap.example.org", in_folder(), true},
      {"a port", "imap.example.org:993", in_folder(), false},
      {"an IPv6 literal", "::1", in_folder(), false},
      {"no server", "", in_folder(), false},
      {"a server of 254 bytes", std::string(254, 'a'), in_folder(), false},
      {"a password with LF", "imap.example.org",
       FolderRequest{.address = "a@b.c", .password = "p\nq", .folder = {}, .key = {}}, false},
      {"an empty folder", "imap.example.org",
       FolderRequest{.address = "a@b.c", .password = "p", .folder = "", .key = {}}, false},
      {"a folder of 513 bytes", "imap.example.org",
       FolderRequest{
           .address = "a@b.c", .password = "p", .folder = std::string(513, 'f'), .key = {}},
       false},
      {"a C1 control in the address", "imap.example.org",
       FolderRequest{.address = "a\xC2\x85@b.c", .password = "p", .folder = {}, .key = {}}, false},
  };
  for (const Check& k : checks) {
    // check_request gives a failure or nothing, so "accepted" is the empty optional.
    EXPECT_EQ(!check_request(k.server, k.request).has_value(), k.accepted) << k.name;
  }
}

TEST(MailWire, QuoteAndScan) {
  // Only the quote and the backslash get a backslash in front, and the result includes the outer
  // quotes.
  EXPECT_EQ(wire::quote(R"(a"b\c)"), R"("a\"b\\c")");
  struct Scanned {
    std::string buffer;
    wire::Scan result;
  };
  // The scan judges a buffer that may still be incomplete: "{3" passes because its number can go
  // on. Literal bytes are skipped, so of the four parentheses after "{3}" only the last one
  // counts. After "{2}" the count starts behind the two literal bytes, and 33 are then too many.
  // An escaped quote does not end a quoted string.
  const Scanned cases[] = {
      {"* OK {65536}\r\n", wire::Scan::Pass},
      {"* OK {65537}\r\n", wire::Scan::Limit},
      {"* OK {+12}\r\n", wire::Scan::Pass},
      {"* OK {}\r\n", wire::Scan::Protocol},
      {"* OK {1a}\r\n", wire::Scan::Protocol},
      {"* OK {3}x\r\n", wire::Scan::Protocol},
      {"* OK {3", wire::Scan::Pass},
      {"* OK {3}\r\n((((\r\n", wire::Scan::Pass},
      {"* OK " + std::string(32, '(') + "\r\n", wire::Scan::Pass},
      {"* OK " + std::string(33, '(') + "\r\n", wire::Scan::Limit},
      {"* OK )))" + std::string(32, '(') + "\r\n", wire::Scan::Pass},
      {"* OK \"\\\"" + std::string(40, '(') + "\"\r\n", wire::Scan::Pass},
      {"* OK {2}\r\n" + std::string(2, '(') + std::string(33, '(') + "\r\n", wire::Scan::Limit},
  };
  for (const Scanned& k : cases) EXPECT_EQ(wire::scan_response(k.buffer), k.result) << k.buffer;
}

// Status words match whatever the case of their letters; anything else
// untagged is other data, and tagged it is malformed.
TEST(MailWire, StatusWordsInAnyCase) {
  struct Word {
    const char* word;
    std::optional<wire::Status> status;
  };
  const Word words[] = {
      {"OK", wire::Status::Ok},    {"ok", wire::Status::Ok},   {"oK", wire::Status::Ok},
      {"No", wire::Status::No},    {"bAD", wire::Status::Bad}, {"PreAuth", wire::Status::Preauth},
      {"bye", wire::Status::Bye},  {"OKAY", std::nullopt},     {"O", std::nullopt},
      {"BYES", std::nullopt},      {"N0", std::nullopt},       {"PREAUT", std::nullopt},
      {"\xC3\xB6K", std::nullopt},
  };
  for (const Word& k : words) {
    const std::string word = k.word;
    // Each word is tried with both prefixes, as the tag decides what is allowed. "[A]" is there to
    // show that the code is split from the text.
    const auto untagged = wire::parse_response("* " + word + " [A] t\r\n");
    const auto tagged = wire::parse_response("a1 " + word + " t\r\n");
    const auto* response = std::get_if<wire::Response>(&untagged);
    // Every word must parse when untagged, known or not; only the kind of response differs.
    ASSERT_NE(response, nullptr) << word;
    const auto* status = std::get_if<wire::StatusResponse>(&response->v);
    if (!k.status) {
      EXPECT_EQ(status, nullptr) << word;
      EXPECT_TRUE(std::holds_alternative<wire::Malformed>(tagged)) << word;
      // Nothing more to compare: there is no status, code or text for such a word.
      continue;
    }
    ASSERT_NE(status, nullptr) << word;
    EXPECT_EQ(status->status, *k.status) << word;
    EXPECT_EQ(status->code, "A") << word;
    EXPECT_EQ(status->text, "t") << word;
    // PREAUTH and BYE are sent only untagged, so after a tag they must not parse as a response.
    const bool tag_allowed = *k.status != wire::Status::Preauth && *k.status != wire::Status::Bye;
    EXPECT_EQ(std::holds_alternative<wire::Response>(tagged), tag_allowed) << word;
  }
}

// The reader parses a response cut short inside a literal again only once
// the buffer reaches the length NeedMore names; every prefix of these
// responses shorter than that length must read as NeedMore too.
TEST(MailWire, APrefixShortOfALiteralsEndNeedsMoreUntilThatEnd) {
  // Literals whose bytes look like protocol: blank lines, a "{3}" and an open parenthesis. A
  // parser that searched for line ends inside a literal would stop too early. "{+3}" and "{0}"
  // cover the plus form and the empty literal.
  const std::string responses[] = {
      "* 2 FETCH (UID 2 BODY[] {12}\r\nab\r\ncd\r\n\r\nef)\r\n",
      "* 1 FETCH (BODY[HEADER.FIELDS (FROM \"X\")] {5}\r\n{3}\r\n UID 9)\r\n",
      "* LIST (\\Noselect) \"/\" {8}\r\na\r\n\r\n\r\nb\r\n",
      "* X {2}\r\n\r\n ({+3}\r\n(\r\n \"q\") {0}\r\n\r\n",
  };
  for (const std::string& full : responses) {
    // The length last named by NeedMore; 0 while none is known.
    std::size_t until = 0;
    std::size_t waits = 0;
    // Grows the prefix one byte at a time. In the first response the literal runs from offset 30
    // to 42, so the prefixes between must keep asking for the same length.
    for (std::size_t n = 0; n <= full.size(); ++n) {
      const std::string_view prefix(full.data(), n);
      const auto parsed = wire::parse_response(prefix);
      if (n < until) {
        ASSERT_TRUE(std::holds_alternative<wire::NeedMore>(parsed)) << full << " at " << n;
        // The named length may not move while the literal is still coming in, or the reader would
        // wake too early or too late.
        EXPECT_EQ(std::get<wire::NeedMore>(parsed).until, until) << full << " at " << n;
        ++waits;
      } else if (const auto* more = std::get_if<wire::NeedMore>(&parsed)) {
        // 0 means that no length can be told yet. Any other value must lie beyond the bytes at
        // hand, or the reader would parse the same buffer again without progress.
        EXPECT_TRUE(more->until == 0 || more->until > n) << full << " at " << n;
        // A length past the end of the response would leave the reader waiting for bytes the
        // server does not send.
        EXPECT_LE(more->until, full.size()) << full << " at " << n;
        until = more->until;
      }
    }
    EXPECT_TRUE(std::holds_alternative<wire::Response>(wire::parse_response(full))) << full;
    // A parser that only ever named 0 would pass the checks above, so at least one prefix must
    // have been short of a named length.
    EXPECT_GT(waits, 0u) << full;
  }
}

}  // namespace mail_session_test
}  // namespace kova::integrations::mail
