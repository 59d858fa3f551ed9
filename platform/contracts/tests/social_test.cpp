// The social rules: account identities, snapshot and comment pages, payload
// validity per platform and capability, the publication window and the
// matching of effect, evidence and projection.
#include "kova/contracts/social.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/validation.h"

namespace kova::contracts::social {
namespace {

// The parse result is dereferenced unchecked, so the argument must already be a canonical UUID;
// the callers here pass literals.
Uuid uuid(std::string_view text) {
  return *Uuid::parse_canonical(text);
}

// Times are offsets from one fixed base second, so a case reads as a distance: at(300, 1) lies one
// nanosecond after at(300). The nanoseconds are passed on separately and not carried into the
// seconds.
Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(1'772'355'600 + seconds, nanos);
}

// Builds a checked text type from a value that its try_new must accept, because the result is
// dereferenced without a test. Refused inputs have to call try_new directly, as BoundedTexts does
// with "\r".
template <class T>
T text(std::string value) {
  return *T::try_new(std::move(value));
}

// The count is of pieces, not bytes. With a Cyrillic letter as the piece, 100 repeats make 100
// characters but 200 bytes in UTF-8, which lets a limit test tell the two units apart.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Title and body are filled to exact character counts, so a case states a length limit as two
// numbers. The defaults, 5 and 10, keep the text short, and Public with revision 1 leaves the
// account and the lengths as what varies.
Publication publication(Platform platform, std::string id, std::size_t title_chars = 5,
                        std::size_t body_chars = 10) {
  return Publication{Account{platform, std::move(id)}, text<Title>(repeat("т", title_chars)),
                     text<Body>(repeat("б", body_chars)), Visibility::Public, 1};
}

// The fingerprint is well formed for any path, so the file extension and the size are what a case
// tests. Passing size 0 is how the table gets a media file that must be refused.
content::MediaFile media(std::string path, std::uint64_t size = 1024) {
  return content::MediaFile{*machine::FilePath::try_new(std::move(path)),
                            machine::FileFingerprint{size, 1, std::string(64, 'a')}};
}

const Uuid kConnection = uuid("44444444-4444-4444-8444-444444444444");

// The starting point for the payload cases: a publish payload that is valid as it stands, with no
// target, media or schedule. If it stopped being valid, the refusal cases would still pass but
// would no longer show which change caused the refusal.
Payload telegram_post() {
  return Payload{publication(Platform::Telegram, "-1001234567890"), std::nullopt, kConnection,
                 std::nullopt, std::nullopt};
}

TEST(SocialTest, ErrorsDisplayAsTheirCodes) {
  EXPECT_EQ(display(SocialError::InvalidText), "social.invalid_text");
  EXPECT_EQ(display(SocialError::InvalidIdentity), "social.invalid_identity");
  EXPECT_EQ(display(SocialError::InvalidInterval), "social.invalid_interval");
  EXPECT_EQ(display(SocialError::InvalidMetrics), "social.invalid_metrics");
  EXPECT_EQ(display(SocialError::Unsupported), "social.unsupported");
  EXPECT_EQ(display(SocialError::Stale), "social.stale");
}

// The limit counts characters over the whole text, including outer whitespace: a space plus 99
// letters is 100 and passes, while a space plus 100 letters is 101 and fails.
TEST(SocialTest, BoundedTexts) {
  struct Case {
    std::string text;
    std::uint32_t max;
    bool ok;
  };
  // Tab and line feed are accepted, but carriage return, escape and U+0085 are refused. A text of
  // whitespace alone is refused too, and the ideographic space U+3000 counts as whitespace there.
  const Case cases[] = {
      {"a", 100, true},
      {"  leading and trailing  ", 100, true},
      {"tab\tand\nline feed", 100, true},
      {repeat("я", 100), 100, true},
      {repeat("я", 101), 100, false},
      {" " + repeat("я", 99), 100, true},
      {" " + repeat("я", 100), 100, false},  // the whole text is counted
      {"", 100, false},
      {" \t\n\u3000", 100, false},
      {"carriage\rreturn", 100, false},
      {"escape\x1b", 100, false},
      {"c1\u0085", 100, false},
      {repeat("x", 128), 128, true},
      {repeat("x", 129), 128, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_bounded_text(c.text, c.max), c.ok) << c.text;
  }
  // The typed wrapper has to apply the same character rules as the free function and report a
  // refusal as InvalidText.
  EXPECT_TRUE(SocialText::try_new("a b"));
  EXPECT_EQ(SocialText::try_new("\r").error(), SocialError::InvalidText);
}

TEST(SocialTest, AccountIdentities) {
  struct Case {
    Platform platform;
    std::string_view id;
    bool ok;
  };
  // A Telegram id is a nonzero signed 64-bit decimal: both ends of the range pass and one past the
  // upper end fails, as do "-0", a leading plus and a lone minus. The YouTube and Instagram rows
  // accept an empty id, while a dot or a space inside a handle is refused.
  const Case cases[] = {
      {Platform::Telegram, "0", false},
      {Platform::Telegram, "-0", false},
      {Platform::Telegram, "channel", false},
      {Platform::Telegram, "-1001234567890", true},
      {Platform::Telegram, "9223372036854775807", true},
      {Platform::Telegram, "9223372036854775808", false},
      {Platform::Telegram, "-9223372036854775808", true},
      {Platform::Telegram, "-", false},
      {Platform::Telegram, "", false},
      {Platform::Telegram, "+5", false},
      {Platform::Vk, "12345", true},
      {Platform::Vk, "id12345", false},
      {Platform::YouTube, "@kova_channel-1", true},
      {Platform::YouTube, "kova.channel", false},
      {Platform::YouTube, "", true},
      {Platform::Instagram, "", true},
      {Platform::TikTok, "user name", false},
  };
  for (const Case& c : cases) {
    const auto result = Account{c.platform, std::string(c.id)}.validate();
    EXPECT_EQ(result.has_value(), c.ok) << c.id;
    // error() may be read only when the result holds no value, so the code is compared just for
    // the rows that expect a refusal.
    if (!c.ok) {
      EXPECT_EQ(result.error(), SocialError::InvalidIdentity) << c.id;
    }
  }
}

// A valid cumulative reading whose from and until are the same instant, ten seconds before the
// capture. Likes is present without a number, so the cases also cover a metric that was listed but
// not read.
Snapshot snapshot() {
  return Snapshot{Account{Platform::Vk, "12345"},
                  text<SocialText>("wall-1_2"),
                  at(0),
                  at(0),
                  at(10),
                  ReadingMethod::Api,
                  MetricScope::Cumulative,
                  {MetricValue{Metric::Views, 10}, MetricValue{Metric::Likes, std::nullopt}}};
}

TEST(SocialTest, SnapshotValidation) {
  struct Case {
    std::string_view name;
    // A captureless lambda converts to this plain function pointer, so a row can edit the snapshot
    // in place but cannot carry outside state.
    void (*change)(Snapshot&);
    // An empty optional means that the changed snapshot must still validate.
    std::optional<SocialError> error;
  };
  const Case cases[] = {
      {"valid", [](Snapshot&) {}, std::nullopt},
      {"bad account first",
       [](Snapshot& s) {
         // Two faults at once fix the order of checks: the account is examined before the metrics,
         // so InvalidIdentity must win over InvalidMetrics.
         s.account.id = "x";
         s.values.clear();
       },
       SocialError::InvalidIdentity},
      {"cumulative one second wide", [](Snapshot& s) { s.until = at(1); },
       SocialError::InvalidInterval},
      {"interval one second wide",
       [](Snapshot& s) {
         // The scope decides which width is legal. One second is wrong for a cumulative reading
         // but right for an interval, and zero width is the reverse, so the scope has to change
         // together with until.
         s.until = at(1);
         s.scope = MetricScope::Interval;
       },
       std::nullopt},
      {"interval of no width", [](Snapshot& s) { s.scope = MetricScope::Interval; },
       SocialError::InvalidInterval},
      {"from after until", [](Snapshot& s) { s.from = at(1); }, SocialError::InvalidInterval},
      {"until after captured", [](Snapshot& s) { s.from = s.until = at(11); },
       SocialError::InvalidInterval},
      {"no values", [](Snapshot& s) { s.values.clear(); }, SocialError::InvalidMetrics},
      {"likes twice",
       [](Snapshot& s) {
         // The base snapshot already lists Likes without a number. Adding it again with 1 is
         // refused, so an entry with no value still takes up its metric.
         s.values.push_back({Metric::Likes, 1});
       },
       SocialError::InvalidMetrics},
      {"all eight",
       [](Snapshot& s) {
         // The base entries go first; otherwise the loop would add Views and Likes a second time
         // and the case would fail as a duplicate.
         s.values.clear();
         for (int m = 0; m < 8; ++m) s.values.push_back({static_cast<Metric>(m), 1});
       },
       std::nullopt},
      {"nine values",
       [](Snapshot& s) {
         s.values.clear();
         for (int m = 0; m < 8; ++m) s.values.push_back({static_cast<Metric>(m), 1});
         // The eight metrics are used up by the loop, so a ninth entry has to repeat one of them,
         // here Views with a different number.
         s.values.push_back({Metric::Views, 2});
       },
       SocialError::InvalidMetrics},
      {"rate 10000",
       [](Snapshot& s) {
         // A rate in basis points ends at 10000, which is 100 percent; the bound itself passes and
         // 10001 does not.
         s.values.push_back({Metric::ClickThroughRateBasisPoints, 10000});
       },
       std::nullopt},
      {"rate 10001",
       [](Snapshot& s) {
         s.values.push_back({Metric::ClickThroughRateBasisPoints, 10001});
       },
       SocialError::InvalidMetrics},
      {"rate null",
       [](Snapshot& s) {
         // With no number there is nothing to hold against the upper bound, so the entry is
         // accepted.
         s.values.push_back({Metric::ClickThroughRateBasisPoints, std::nullopt});
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case edits a fresh snapshot, so a change made by one row cannot reach the next.
    Snapshot s = snapshot();
    c.change(s);
    const auto result = s.validate();
    if (c.error) {
      // ASSERT ends the test here on an unexpected success, because reading error() from a result
      // that holds a value would be undefined.
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result.has_value()) << c.name;
    }
  }
}

// A page holds up to 25 comments and may be empty. Too many items, an item later than the page and
// a repeated id all give the same InvalidInterval, so the error alone does not tell these three
// apart.
TEST(SocialTest, CommentPages) {
  // Builds a page taken at at(100) with ids c0, c1 and so on and each comment published at at(50).
  // Distinct ids and earlier times mean that the count alone can make it invalid.
  auto page = [](std::size_t count) {
    Comments comments{Account{Platform::YouTube, "@kova"}, "video-1", at(100), {}, true};
    for (std::size_t i = 0; i < count; ++i) {
      comments.items.push_back(Comment{"c" + std::to_string(i), "текст", "автор", at(50)});
    }
    return comments;
  };
  EXPECT_TRUE(page(0).validate());
  EXPECT_TRUE(page(25).validate());
  EXPECT_EQ(page(26).validate().error(), SocialError::InvalidInterval);
  Comments late = page(2);
  // One nanosecond after the page's own time is too late, while the equal time set below is
  // accepted, so the bound is inclusive.
  late.items[1].published_at = at(100, 1);
  EXPECT_EQ(late.validate().error(), SocialError::InvalidInterval);
  late.items[1].published_at = at(100);
  EXPECT_TRUE(late.validate());
  Comments twice = page(3);
  // The last id, c2, becomes c0. The equal ids are not neighbours, so comparing adjacent items
  // would not find them.
  twice.items[2].id = "c0";
  EXPECT_EQ(twice.validate().error(), SocialError::InvalidInterval);
  // The page is also one item too long, yet the account error is expected: identity is checked
  // before the size.
  Comments bad_account = page(26);
  bad_account.account.id = "a.b";
  EXPECT_EQ(bad_account.validate().error(), SocialError::InvalidIdentity);
}

TEST(SocialTest, PayloadValidity) {
  struct Case {
    std::string_view name;
    Capability capability;
    void (*change)(Payload&);
    bool ok;
  };
  constexpr Capability kPublish = Capability::SocialPostPublish;
  constexpr Capability kUpdate = Capability::SocialPostUpdate;
  constexpr Capability kReply = Capability::SocialCommentReply;
  constexpr Capability kModerate = Capability::SocialCommentModerate;
  // Where a row expects a refusal, the rest of its payload is mostly kept valid, so that the named
  // change is the cause. A row that needs a target for its capability therefore sets one before
  // adding the fault.
  const Case cases[] = {
      {"telegram post", kPublish, [](Payload&) {}, true},
      {"not a social capability", Capability::WebPageAct, [](Payload&) {}, false},
      {"telegram 100 + 3994", kPublish,
       [](Payload& p) { p.publication = publication(Platform::Telegram, "-100", 100, 3994); },
       true},
      {"telegram 100 + 3995", kPublish,
       [](Payload& p) { p.publication = publication(Platform::Telegram, "-100", 100, 3995); },
       false},
      {"telegram update 100 + 3995", kUpdate,
       [](Payload& p) {
         p.publication = publication(Platform::Telegram, "-100", 100, 3995);
         p.target = text<SocialText>("17");
       },
       false},
      {"telegram with media 1022", kPublish,
       [](Payload& p) {
         // Media lowers the Telegram limit on title and body together: 22 + 1000 = 1022 passes and
         // 1023 fails, whereas without media 100 + 3994 = 4094 still passes.
         p.publication = publication(Platform::Telegram, "-100", 22, 1000);
         p.media = media("/v/a.mp4");
       },
       true},
      {"telegram with media 1023", kPublish,
       [](Payload& p) {
         p.publication = publication(Platform::Telegram, "-100", 23, 1000);
         p.media = media("/v/a.mp4");
       },
       false},
      {"telegram unlisted", kPublish,
       [](Payload& p) { p.publication.visibility = Visibility::Unlisted; }, false},
      {"telegram zero account", kPublish, [](Payload& p) { p.publication.account.id = "0"; },
       false},
      {"revision 0", kPublish, [](Payload& p) { p.publication.revision = 0; }, false},
      {"nil connection", kPublish, [](Payload& p) { p.connection_revision = Uuid(); }, false},
      {"publication with a target", kPublish,
       [](Payload& p) { p.target = text<SocialText>("post_1"); }, false},
      {"reply without a target", kReply, [](Payload&) {}, false},
      {"reply with a target", kReply, [](Payload& p) { p.target = text<SocialText>("c-1_A"); },
       true},
      {"reply target with a space", kReply, [](Payload& p) { p.target = text<SocialText>("c 1"); },
       false},
      {"moderate with a target", kModerate, [](Payload& p) { p.target = text<SocialText>("c1"); },
       true},
      {"media on a reply", kReply,
       [](Payload& p) {
         // The target is set because a reply without one is refused anyway; with it, the media is
         // what makes this row fail.
         p.target = text<SocialText>("c1");
         p.media = media("/v/a.mp4");
       },
       false},
      {"invalid media", kPublish, [](Payload& p) { p.media = media("/v/a.mp4", 0); }, false},
      {"youTube MP4", kPublish,
       [](Payload& p) {
         // This row passes with an upper-case extension and private visibility, so the MP4 check
         // ignores letter case and YouTube allows what Telegram and Vk refuse.
         p.publication = publication(Platform::YouTube, "@kova");
         p.publication.visibility = Visibility::Private;
         p.media = media("/v/clip.MP4");
       },
       true},
      {"youTube without media", kPublish,
       [](Payload& p) { p.publication = publication(Platform::YouTube, "@kova"); }, false},
      {"youTube .mov", kPublish,
       [](Payload& p) {
         p.publication = publication(Platform::YouTube, "@kova");
         p.media = media("/v/clip.mov");
       },
       false},
      {"youTube update", kUpdate,
       [](Payload& p) {
         p.publication = publication(Platform::YouTube, "@kova");
         p.target = text<SocialText>("v1");
       },
       false},
      {"youTube reply", kReply,
       [](Payload& p) {
         // No media is set: YouTube requires a file for publishing but not for a reply.
         p.publication = publication(Platform::YouTube, "@kova");
         p.target = text<SocialText>("c1");
       },
       true},
      {"instagram", kPublish,
       [](Payload& p) { p.publication = publication(Platform::Instagram, "kova"); }, false},
      {"tikTok", kReply,
       [](Payload& p) {
         // The id and the target are acceptable in form, so the refusal comes from the platform
         // itself.
         p.publication = publication(Platform::TikTok, "kova");
         p.target = text<SocialText>("c1");
       },
       false},
      {"vk mp4 body 2048", kPublish,
       [](Payload& p) {
         // The Vk body limit depends on the file: 2048 characters pass with an mp4 and 2049 do
         // not, yet 2049 pass with a jpg.
         p.publication = publication(Platform::Vk, "12345", 5, 2048);
         p.media = media("/v/a.mp4");
       },
       true},
      {"vk mp4 body 2049", kPublish,
       [](Payload& p) {
         p.publication = publication(Platform::Vk, "12345", 5, 2049);
         p.media = media("/v/a.mp4");
       },
       false},
      {"vk jpg body 2049", kPublish,
       [](Payload& p) {
         p.publication = publication(Platform::Vk, "12345", 5, 2049);
         p.media = media("/v/a.jpg");
       },
       true},
      {"vk private", kPublish,
       [](Payload& p) {
         p.publication = publication(Platform::Vk, "12345");
         p.publication.visibility = Visibility::Private;
       },
       false},
      {"window of 300 s", kPublish,
       [](Payload& p) {
         // The width may be at most 300 seconds, ends included, and is measured to the nanosecond:
         // the next row adds a single nanosecond and is refused.
         p.schedule = PublicationWindow{at(0), at(300)};
       },
       true},
      {"window of 300 s + 1 ns", kPublish,
       [](Payload& p) {
         p.schedule = PublicationWindow{at(0), at(300, 1)};
       },
       false},
      {"window of 299.999999999 s", kPublish,
       [](Payload& p) {
         p.schedule = PublicationWindow{at(0, 1), at(300)};
       },
       true},
      {"window of no width", kPublish,
       [](Payload& p) {
         p.schedule = PublicationWindow{at(0), at(0)};
       },
       false},
      {"window ends first", kPublish,
       [](Payload& p) {
         // An end before the start gives a negative width, which must not slip through as merely
         // being below the maximum.
         p.schedule = PublicationWindow{at(5), at(0)};
       },
       false},
      {"window on a reply", kReply,
       [](Payload& p) {
         // The same reply is valid without a schedule, so a window is what this capability does
         // not take.
         p.target = text<SocialText>("c1");
         p.schedule = PublicationWindow{at(0), at(60)};
       },
       false},
      {"window with a target", kPublish,
       [](Payload& p) {
         p.target = text<SocialText>("c1");
         p.schedule = PublicationWindow{at(0), at(60)};
       },
       false},
      {"window with nil connection", kPublish,
       [](Payload& p) {
         p.connection_revision = Uuid();
         p.schedule = PublicationWindow{at(0), at(60)};
       },
       false},
      {"window with media", kPublish,
       [](Payload& p) {
         // Media and a schedule are each optional on a publication and may be combined.
         p.media = media("/v/a.jpg");
         p.schedule = PublicationWindow{at(0), at(60)};
       },
       true},
  };
  for (const Case& c : cases) {
    Payload p = telegram_post();
    c.change(p);
    EXPECT_EQ(p.validate(c.capability), c.ok) << c.name;
  }
}

TEST(SocialTest, PlanHorizon) {
  // The fraction of a second is there on purpose: it shows how the horizon treats parts of a
  // second, which a whole-second plan time could not.
  const Timestamp planned = at(0, 250'000'000);
  struct Case {
    std::string_view name;
    Timestamp not_before;
    bool ok;
  };
  // The lower bound is exact, so one nanosecond early fails. The upper bound is coarser: 30 days
  // are 2'592'000 seconds, half a second more still passes, and one whole second more is refused.
  const Case cases[] = {
      {"at the planned time", planned, true},
      {"30 days", at(2'592'000, 250'000'000), true},
      {"30 days and half a second", at(2'592'000, 750'000'000), true},
      {"30 days and one second", at(2'592'001, 250'000'000), false},
      {"before the planned time", at(0, 249'999'999), false},
  };
  for (const Case& c : cases) {
    // The window end stays far beyond each start. These windows are much wider than 300 seconds
    // and some are still accepted, so this check looks at the start and leaves the width to
    // payload validation.
    EXPECT_EQ((PublicationWindow{c.not_before, at(3'000'000)}.within_plan_horizon(planned)), c.ok)
        << c.name;
  }
}

// Apart from the capability and the payload the fields are fixed, so two calls with equal
// arguments compare equal. The evidence tests rely on that.
Acknowledgement ack(Capability capability, Payload payload) {
  return Acknowledgement{uuid("66666666-6666-4666-8666-666666666666"),
                         uuid("11111111-1111-4111-8111-111111111111"),
                         uuid("77777777-7777-4777-8777-777777777777"),
                         at(20),
                         std::move(payload),
                         capability,
                         "post-9"};
}

TEST(SocialTest, EvidenceFromAcknowledgements) {
  struct Case {
    Capability capability;
    std::optional<std::size_t> index;
  };
  // The index is the position of the alternative inside Evidence, so reordering the variant breaks
  // these rows. A capability outside the four social ones gives no evidence.
  const Case cases[] = {
      {Capability::SocialPostPublish, 0},     {Capability::SocialPostUpdate, 1},
      {Capability::SocialCommentReply, 2},    {Capability::SocialCommentModerate, 3},
      {Capability::WebPageAct, std::nullopt},
  };
  for (const Case& c : cases) {
    // The payload has no target, which validation would refuse for a reply, yet evidence is still
    // made: from_ack goes by the capability and does not validate the payload.
    const auto evidence = Evidence::from_ack(ack(c.capability, telegram_post()));
    ASSERT_EQ(evidence.has_value(), c.index.has_value()) << id(c.capability);
    if (evidence) {
      EXPECT_EQ(evidence->v.index(), *c.index);
      EXPECT_EQ(evidence->ack(), ack(c.capability, telegram_post()));
    }
  }
}

TEST(SocialTest, EffectMatchesEvidence) {
  const Effect publish{PublishEffect{telegram_post()}};
  struct Case {
    std::string_view name;
    Effect effect;
    Evidence evidence;
    bool ok;
  };
  Payload other_connection = telegram_post();
  other_connection.connection_revision = uuid("55555555-5555-4555-8555-555555555555");
  Payload invalid = telegram_post();
  // Revision 0 makes the payload invalid while both sides stay equal, which separates validity
  // from equality.
  invalid.publication.revision = 0;
  Payload scheduled = telegram_post();
  scheduled.schedule = PublicationWindow{at(0), at(60)};
  Payload scheduled_later = telegram_post();
  scheduled_later.schedule = PublicationWindow{at(0), at(61)};
  using V = decltype(Evidence::v);
  // A match needs the same kind, a capability that agrees with it, an equal payload including the
  // schedule, and a valid payload. The disagreeing row builds its variant by index, since from_ack
  // would place an update at index 1 and never produce that mix.
  const Case cases[] = {
      {"same payload", publish,
       *Evidence::from_ack(ack(Capability::SocialPostPublish, telegram_post())), true},
      {"other connection revision", publish,
       *Evidence::from_ack(ack(Capability::SocialPostPublish, other_connection)), false},
      {"other kind", publish,
       *Evidence::from_ack(ack(Capability::SocialPostUpdate, telegram_post())), false},
      {"kind and capability disagree", publish,
       Evidence{V(std::in_place_index<0>, ack(Capability::SocialPostUpdate, telegram_post()))},
       false},
      {"invalid payload on both sides", Effect{PublishEffect{invalid}},
       *Evidence::from_ack(ack(Capability::SocialPostPublish, invalid)), false},
      {"same schedule", Effect{PublishEffect{scheduled}},
       *Evidence::from_ack(ack(Capability::SocialPostPublish, scheduled)), true},
      {"other schedule", Effect{PublishEffect{scheduled}},
       *Evidence::from_ack(ack(Capability::SocialPostPublish, scheduled_later)), false},
      {"schedule on one side", publish,
       *Evidence::from_ack(ack(Capability::SocialPostPublish, scheduled)), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.ok) << c.name;
  }
}

TEST(SocialTest, ProjectionsAndEntities) {
  const Evidence evidence =
      *Evidence::from_ack(ack(Capability::SocialPostPublish, telegram_post()));
  const Account account{Platform::Telegram, "-1001234567890"};
  EXPECT_EQ(projection(evidence), (Projection{AcknowledgementView{account, "post-9"}}));
  EXPECT_EQ(evidence.observed_entity(), (ObservedEntity{Resource{account, "post-9"}}));
  struct Case {
    std::string_view name;
    Account account;
    std::string provider_id;
    bool ok;
  };
  // Each refused row differs from the evidence in one part of the key: provider id, account id or
  // platform. All three must agree.
  const Case cases[] = {
      {"same", account, "post-9", true},
      {"other provider id", account, "post-10", false},
      {"other account id", Account{Platform::Telegram, "-1001234567891"}, "post-9", false},
      {"other platform", Account{Platform::Vk, "-1001234567890"}, "post-9", false},
  };
  for (const Case& c : cases) {
    const Projection p{AcknowledgementView{c.account, c.provider_id}};
    // Both questions are asked of the same projection and must have the same answer, so the entity
    // seen in the evidence is found exactly when the projection matches.
    EXPECT_EQ(evidence.matches_projection(p), c.ok) << c.name;
    EXPECT_EQ(p.contains_observed_entity(evidence.observed_entity()), c.ok) << c.name;
  }
}

TEST(SocialTest, PlansCarryTheirEffects) {
  const PublishPlan plan{uuid("11111111-1111-4111-8111-111111111111"),
                         uuid("22222222-2222-4222-8222-222222222222"),
                         uuid("33333333-3333-4333-8333-333333333333"),
                         Capability::SocialPostPublish,
                         telegram_post(),
                         RiskClass::ExternalIrreversible,
                         ConfirmationRequirement::Required,
                         at(0)};
  EXPECT_EQ(effect(Plan{plan}), (Effect{PublishEffect{telegram_post()}}));
  EXPECT_EQ(capability(Plan{plan}), Capability::SocialPostPublish);
  // The payload is an ordinary post without a target, so the capability must come from the kind of
  // effect and not from what it carries.
  EXPECT_EQ(capability(Effect{ModerateEffect{telegram_post()}}), Capability::SocialCommentModerate);
}

}  // namespace
}  // namespace kova::contracts::social
