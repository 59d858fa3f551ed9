// The draft form (fill and the field builders), the text rules, and the
// review of a draft before it becomes an operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/social/draft.h"
#include "kova/social/form.h"
#include "kova/social/text.h"

namespace form_review_test {

using namespace kova::social;
namespace cs = kova::contracts::social;

// The default piece is one character but two bytes in UTF-8, so repeat(100) is 200 bytes long.
// That lets the limit cases tell a count of characters from a count of bytes.
std::string repeat(std::size_t n, std::string_view piece = "я") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(DraftForm, FillTakesOnlyItsOwnTwelveFields) {
  struct Case {
    std::string id;
    bool filled;
  };
  // The form number must match in its exact spelling: with form_number 7, "social.8.title" and
  // "social.07.title" are both refused. Field names match by case and without trimming, and
  // platform is part of a draft but cannot be filled by id.
  const std::vector<Case> cases = {
      {"social.7.title", true},      {"social.7.body", true},      {"social.7.counterparty", true},
      {"social.7.clip_start", true}, {"social.8.title", false},    {"social.7.TITLE", false},
      {"social.7.title ", false},    {"social.7.platform", false}, {"social.7.", false},
      {"social.07.title", false},    {"social.7", false},          {"note.7.title", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Draft draft{.form_number = 7};
    // A refused fill must leave the whole draft as it was, so a copy is taken for comparison
    // before the call.
    const Draft before = draft;
    EXPECT_EQ(draft.fill(c.id, " значение "), c.filled);
    if (!c.filled) {
      EXPECT_EQ(draft, before);
    }
  }
  Draft draft{.form_number = 7};
  // Pairs each accepted name with the member it must reach. A new fillable field needs a row here.
  const std::vector<std::pair<std::string, std::string Draft::*>> names = {
      {"body", &Draft::body},
      {"title", &Draft::title},
      {"media", &Draft::media},
      {"terms", &Draft::terms},
      {"account", &Draft::account},
      {"resource", &Draft::resource},
      {"schedule", &Draft::schedule},
      {"clip_end", &Draft::clip_end},
      {"deadline", &Draft::deadline},
      {"clip_start", &Draft::clip_start},
      {"manual_url", &Draft::manual_url},
      {"counterparty", &Draft::counterparty}};
  for (const auto& [name, member] : names) {
    // The value carries the field's own name, so a value stored in the wrong member shows up. The
    // leading space and the carriage return must survive, because fill stores raw text and
    // trimming comes later, in publication().
    ASSERT_TRUE(draft.fill("social.7." + name, " " + name + "\r"));
    EXPECT_EQ(draft.*member, " " + name + "\r");
  }
}

TEST(DraftForm, FieldBuilders) {
  // The form number is the largest 32-bit unsigned value, so the id would come out wrong if it
  // passed through a signed type.
  const auto account = connection::account_field(4294967295U, "chan");
  EXPECT_EQ(account.id.value(), "social.4294967295.account");
  EXPECT_EQ(account.label, "Аккаунт или канал");
  EXPECT_EQ(account.value, "chan");
  EXPECT_FALSE(account.multiline);
  EXPECT_FALSE(account.secret);
  EXPECT_EQ(account.placeholder, "");

  const auto resource = comments::resource_field(3, "42");
  EXPECT_EQ(resource.id.value(), "social.3.resource");
  EXPECT_EQ(resource.label, "Идентификатор публикации");

  // The final argument becomes the multiline flag, which the account field above leaves false.
  const auto terms = deal::deal_field(3, "terms", "Условия", "цена", true);
  EXPECT_EQ(terms.id.value(), "social.3.terms");
  EXPECT_EQ(terms.label, "Условия");
  EXPECT_TRUE(terms.multiline);
  // What a field shows comes back through fill.
  Draft draft{.form_number = 3};
  // The draft has to carry form number 3, the number inside the field's id, or fill would refuse
  // the value.
  EXPECT_TRUE(draft.fill(terms.id.value(), "новые условия"));
  EXPECT_EQ(draft.terms, "новые условия");
}

TEST(SocialText, BoundedTexts) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t limit;
    bool accepted;
  };
  // The limit counts characters before any trimming: a space, 99 letters and a space make 101 and
  // are refused. Line feed and tab are the control characters let through here. The C1 case is
  // U+0085 in its two-byte form, while the letter used by repeat ends in byte 0x8F and is still
  // accepted, so control characters are judged by code point and not by byte.
  const std::vector<Case> cases = {
      {"100 characters", repeat(100), kTitleChars, true},
      {"101 characters", repeat(101), kTitleChars, false},
      {"spaces at the ends count", " " + repeat(99) + " ", kTitleChars, false},
      {"only spaces", "   ", kTitleChars, false},
      {"empty", "", kTitleChars, false},
      {"carriage return", "a\rb", kTitleChars, false},
      {"line feed and tab", "a\nb\tc", kTitleChars, true},
      {"DEL", "a\x7f", kTitleChars, false},
      {"C1 control", "a\xc2\x85", kTitleChars, false},
      {"128 for an identifier", repeat(128, "x"), kIdentifierChars, true},
      {"4001 for a text", repeat(4001), kTextChars, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bounded = bounded_text(c.text, c.limit);
    EXPECT_EQ(bounded.has_value(), c.accepted);
    if (bounded) {
      EXPECT_EQ(*bounded, c.text);  // kept as given
    }
  }
}

TEST(SocialText, LinesAndClips) {
  // Whitespace is cut from both ends of a line, including the carriage return of a CRLF ending,
  // and lines left empty are dropped. The space inside "/b c.jpg" stays, since it is part of the
  // path.
  EXPECT_EQ(non_empty_lines(" /a.mp4 \r\n\n  \r\n\t/b c.jpg\n"),
            (std::vector<std::string>{"/a.mp4", "/b c.jpg"}));
  EXPECT_TRUE(non_empty_lines("\n  \n\r\n ").empty());
  EXPECT_TRUE(non_empty_lines("").empty());

  using Clip = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    std::string start;
    std::string end;
    Clip clip;
  };
  // Whole seconds become milliseconds, so "10" and "70" give 10000 and 70000. Outer spaces and a
  // leading plus are accepted, while a minus sign, a fraction or a missing number gives nothing.
  // The end must be greater than the start and may reach 86400, one full day, but not 86401.
  const std::vector<Case> cases = {
      {"10", "70", Clip({10000, 70000})},
      {" +10 ", "70", Clip({10000, 70000})},
      {"0", "86400", Clip({0, 86400000})},
      {"70", "10", std::nullopt},
      {"10", "10", std::nullopt},
      {"0", "86401", std::nullopt},
      {"", "5", std::nullopt},
      {"+", "5", std::nullopt},
      {"-1", "5", std::nullopt},
      {"1.5", "5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + "|" + c.end);
    EXPECT_EQ(package::clip_ms(c.start, c.end), c.clip);
  }
}

TEST(DraftReview, PublicationTrimsAndRefusesInOrder) {
  // An accepted draft that the refusal cases below are built from. Designated initializers must
  // follow the order in which Draft declares its members, so keep that order when adding one.
  const Draft good{.account = "-100",
                   .title = "  Заголовок \n",
                   .body = "\tТекст\n",
                   .visibility = cs::Visibility::Unlisted,
                   .platform = cs::Platform::Telegram};
  const auto publication = good.publication();
  ASSERT_TRUE(publication.has_value());
  // Title and body lose their outer whitespace on the way into the publication, unlike the
  // account, where a trailing space is a refusal.
  EXPECT_EQ(publication->title.str(), "Заголовок");
  EXPECT_EQ(publication->body.str(), "Текст");
  EXPECT_EQ(publication->account, (cs::Account{cs::Platform::Telegram, "-100"}));
  EXPECT_EQ(publication->revision, 1U);
  EXPECT_EQ(publication->visibility, cs::Visibility::Unlisted);

  struct Case {
    std::string name;
    Draft draft;
    std::string_view line;
  };
  // Copies the good draft for each case, so a refusal can come only from what that case changes.
  const auto with = [&](auto change) {
    Draft d = good;
    change(d);
    return d;
  };
  // Title and body problems give kIncompleteFields, and account problems give kAccountMismatch.
  const std::vector<Case> cases = {
      {"title of 101 characters", with([](Draft& d) { d.title = repeat(101); }), kIncompleteFields},
      {"blank title", with([](Draft& d) { d.title = "  "; }), kIncompleteFields},
      {"carriage return in the title", with([](Draft& d) { d.title = "a\rb"; }), kIncompleteFields},
      {"blank body", with([](Draft& d) { d.body = "\n"; }), kIncompleteFields},
      {"body of 4001 characters", with([](Draft& d) { d.body = repeat(4001); }), kIncompleteFields},
      {"account with a trailing space", with([](Draft& d) { d.account = "-100 "; }),
       kAccountMismatch},
      {"zero on Telegram", with([](Draft& d) { d.account = "0"; }), kAccountMismatch},
      {"empty account", with([](Draft& d) { d.account = ""; }), kAccountMismatch},
      {"blank title before a bad account", with([](Draft& d) {
         // Both the title and the account are wrong here, and the expected line shows that the
         // texts are checked before the account.
         d.title = "";
         d.account = "!";
       }),
       kIncompleteFields},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each draft in the table has to be one that is refused, because error() may be called only on
    // a result that holds no value.
    EXPECT_EQ(c.draft.publication().error(), c.line);
  }
  // 102 characters as typed, but 100 after trimming, so the title fits: publication() trims before
  // it applies the limit. A tab and a line feed inside the title are allowed.
  EXPECT_TRUE(with([](Draft& d) { d.title = " " + repeat(100) + " "; }).publication());
  EXPECT_TRUE(with([](Draft& d) { d.title = "a\tb\nc"; }).publication());
}

TEST(DraftReview, MediaCountsConnectionAndTheOrderOfRefusals) {
  const cs::Account vk{cs::Platform::Vk, "42"};
  const cs::Account yt{cs::Platform::YouTube, "chan"};
  const auto draft = [](cs::Platform platform, std::string account, std::string media,
                        std::string title = "Заголовок") {
    // The title and body are valid by default, so a case reaches the checks that come after them
    // unless it passes a title of its own.
    return Draft{.account = std::move(account),
                 .title = std::move(title),
                 .body = "Текст",
                 .media = std::move(media),
                 .platform = platform};
  };
  using Result = std::expected<void, std::string_view>;
  struct Case {
    std::string name;
    Draft draft;
    std::optional<cs::Account> connection;
    Result result;
  };
  // The cases fix the order of refusals: incomplete fields, then package only, then a missing
  // connection, then a connection that differs in account or platform. Instagram with an empty
  // title therefore reports the title, and with a good title reports package only although no
  // connection is given. YouTube needs exactly one media line that is not blank, so " \n/v.mp4\n "
  // counts as one, while VK and Telegram pass the review with several.
  const std::vector<Case> cases = {
      {"VK, three media lines", draft(cs::Platform::Vk, "42", "/a\n/b\n/c"), vk, Result{}},
      {"VK, none", draft(cs::Platform::Vk, "42", ""), vk, Result{}},
      {"Telegram, two", draft(cs::Platform::Telegram, "42", "/a\n/b"),
       cs::Account{cs::Platform::Telegram, "42"}, Result{}},
      {"YouTube, one", draft(cs::Platform::YouTube, "chan", " \n/v.mp4\n "), yt, Result{}},
      {"YouTube, two", draft(cs::Platform::YouTube, "chan", "/a\n/b"), yt,
       std::unexpected(kPackageOnly)},
      {"YouTube, blank lines only", draft(cs::Platform::YouTube, "chan", " \n\r\n"), yt,
       std::unexpected(kPackageOnly)},
      {"Instagram", draft(cs::Platform::Instagram, "me", "/a"), std::nullopt,
       std::unexpected(kPackageOnly)},
      {"TikTok", draft(cs::Platform::TikTok, "me", "/a"), std::nullopt,
       std::unexpected(kPackageOnly)},
      {"Instagram without a title", draft(cs::Platform::Instagram, "me", "/a", ""), std::nullopt,
       std::unexpected(kIncompleteFields)},
      {"no connection", draft(cs::Platform::Vk, "42", ""), std::nullopt,
       std::unexpected(kConnectFirst)},
      {"connection of another account", draft(cs::Platform::Vk, "42", ""),
       cs::Account{cs::Platform::Vk, "43"}, std::unexpected(kAccountMismatch)},
      {"connection of another platform", draft(cs::Platform::Vk, "42", ""),
       cs::Account{cs::Platform::Telegram, "42"}, std::unexpected(kAccountMismatch)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.draft.reviewable(c.connection), c.result);
  }
}

}  // namespace form_review_test
