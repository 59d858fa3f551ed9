// The social lane: saved connections in an in-memory keychain (the written
// JSON, expiry, revisions, refusals) and the executor and verifier against a
// loopback HTTPS fake of the Telegram Bot API.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/media/social.h"
#include "kova/os/credentials.h"
#include "kova/os/keychain/testing/fake_keychain.h"

namespace social_lane_test {

namespace lane = kova::media::social;
namespace cs = kova::contracts::social;
using kova::contracts::Timestamp;
using kova::contracts::Uuid;
using kova::os::keychain::testing::FakeKeychain;
using lane::SocialError;

const cs::Account kTelegram{cs::Platform::Telegram, "-1001"};
// This is 2027-01-15T08:00:00.250Z. The fraction of a second lets the tests see whether it
// survives writing and reading.
const Timestamp kNow = *Timestamp::from_parts(1'800'000'000, 250'000'000);

// Returns the raw bytes kept for an account. A missing item makes at() throw, which fails the
// test.
std::string stored(FakeKeychain& keychain, const cs::Account& account) {
  const auto& bytes = keychain.items.at({"Kova/social", *kova::os::credentials::account_key(account)});
  return {bytes.begin(), bytes.end()};
}

// Writes an item straight into the keychain, past the checks in connect, so a test can store data
// that connect would refuse or would never produce.
void put(FakeKeychain& keychain, const cs::Account& account, const std::string& data) {
  keychain.items[{"Kova/social", *kova::os::credentials::account_key(account)}] =
      std::vector<std::uint8_t>(data.begin(), data.end());
}

TEST(SocialConnection, ConnectWritesOneCompactObjectAndReadsBack) {
  FakeKeychain keychain;
  const auto revision = lane::connect(keychain, kTelegram, "123:tok", kNow);
  ASSERT_TRUE(revision.has_value());
  // The text is compared byte for byte, so member order, the lack of spaces and the three-digit
  // fraction all count. The expiry is 2,592,000 seconds, or 30 days, after kNow: 15 January
  // becomes 14 February at the same time of day.
  EXPECT_EQ(stored(keychain, kTelegram),
            R"({"account":{"platform":"telegram","id":"-1001"},"token":"123:tok","revision":")" +
                revision->to_string() + R"(","expires":"2027-02-14T08:00:00.250Z"})");
  // The high half of byte 6 is 4 and the top two bits of byte 8 are 10, which mark a random
  // version 4 UUID.
  EXPECT_EQ((revision->bytes()[6] & 0xF0), 0x40);
  EXPECT_EQ((revision->bytes()[8] & 0xC0), 0x80);
  const auto loaded = lane::load_connection(keychain, kTelegram, kNow);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->token, "123:tok");
  EXPECT_EQ(loaded->revision, *revision);
  EXPECT_EQ(loaded->expires, *Timestamp::from_parts(kNow.seconds() + 2'592'000, kNow.nanos()));
  // The credential is handed out for the revision that connect returned, so a caller has to keep
  // that value.
  EXPECT_TRUE(lane::credential(keychain, kTelegram, *revision, kNow).has_value());
}

TEST(SocialConnection, ConnectRefusals) {
  FakeKeychain keychain;
  EXPECT_EQ(lane::connect(keychain, {cs::Platform::Telegram, "abc"}, "t", kNow).error(),
            SocialError::Invalid);
  // A space, a tab, a line break or no characters at all make a token Invalid, which is decided
  // without a keychain write.
  for (const char* token : {"a b", "a\tb", "a\nb", ""}) {
    EXPECT_EQ(lane::connect(keychain, kTelegram, token, kNow).error(), SocialError::Invalid);
  }
  // A token of 2,500 characters passes the character check but cannot be stored, so the answer is
  // NotDelivered, the same as for the injected store failure below.
  EXPECT_EQ(lane::connect(keychain, kTelegram, std::string(2500, 't'), kNow).error(),
            SocialError::NotDelivered);  // Unavailable
  keychain.inject({FakeKeychain::Op::Store, ""});
  EXPECT_EQ(lane::connect(keychain, kTelegram, "t", kNow).error(), SocialError::NotDelivered);
  EXPECT_EQ(keychain.writes, 0);
  // The same malformed account that connect calls Invalid is Rejected when it is loaded.
  EXPECT_EQ(lane::load_connection(keychain, {cs::Platform::Telegram, "abc"}, kNow).error(),
            SocialError::Rejected);  // Denied
}

TEST(SocialConnection, UsableOnlyForItsAccountRevisionAndLifetime) {
  FakeKeychain keychain;
  const auto first = *lane::connect(keychain, kTelegram, "t1", kNow);
  const Timestamp expires = *Timestamp::from_parts(kNow.seconds() + 2'592'000, kNow.nanos());
  // One microsecond before the expiry the connection still loads, and at the expiry itself it is
  // refused, so the end of the lifetime is exclusive. Subtracting 1,000 from 250,000,000
  // nanoseconds needs no borrow from the seconds.
  const Timestamp just_before = *Timestamp::from_parts(expires.seconds(), expires.nanos() - 1000);
  EXPECT_TRUE(lane::load_connection(keychain, kTelegram, just_before).has_value());
  EXPECT_EQ(lane::load_connection(keychain, kTelegram, expires).error(), SocialError::Rejected);

  // Connecting again replaces the stored item and gives it a new revision, so the credential asked
  // for under the first revision is refused although its 30 days have not passed.
  const auto second = *lane::connect(keychain, kTelegram, "t2", kNow);
  EXPECT_NE(first, second);
  EXPECT_EQ(lane::credential(keychain, kTelegram, first, kNow).error(), SocialError::Rejected);
  EXPECT_EQ(lane::credential(keychain, kTelegram, second, kNow)->token(), "t2");

  // The same identity on another platform finds the item of its own name;
  // data naming another account under it is refused.
  const cs::Account vk{cs::Platform::Vk, "-1001"};
  put(keychain, vk, stored(keychain, kTelegram));
  EXPECT_EQ(lane::load_connection(keychain, vk, kNow).error(), SocialError::Rejected);

  put(keychain, kTelegram,
      R"({"account":{"platform":"telegram","id":"-1001"},"token":"t","revision":")"
      R"(00000000-0000-0000-0000-000000000000","expires":"2099-01-01T00:00:00Z"})");
  EXPECT_EQ(lane::load_connection(keychain, kTelegram, kNow).error(), SocialError::Rejected);
  // The revision matches and the expiry is far away, so the space in the token is what fails. A
  // bad stored token is Invalid, whereas a missing item, as below, is Rejected.
  put(keychain, kTelegram,
      R"({"account":{"platform":"telegram","id":"-1001"},"token":"a b","revision":")" +
          second.to_string() + R"(","expires":"2099-01-01T00:00:00Z"})");
  EXPECT_EQ(lane::credential(keychain, kTelegram, second, kNow).error(), SocialError::Invalid);
  keychain.items.clear();
  EXPECT_EQ(lane::credential(keychain, kTelegram, second, kNow).error(), SocialError::Rejected);
}

TEST(SocialConnection, ReadForms) {
  const std::string rev = "0f0e0d0c-0b0a-4908-8706-050403020100";
  // The account member is kept apart so that the rows can move it, leave it in place or repeat it.
  const std::string account = R"("account":{"platform":"vk","id":"77"})";
  const std::string good = "{" + account + R"(,"token":"t","revision":")" + rev +
                           R"(","expires":"2030-01-01T03:00:00+03:00"})";
  // Members may come in any order, and the object may also be written as an array in fixed order,
  // with the platform as a plain name or as an object with a null value. Whitespace after the end
  // is accepted, other text is not. A missing token, a repeated or unknown member, an unknown
  // platform and a blank id are refused.
  const std::vector<std::pair<std::string, bool>> cases{
      {good, true},
      {good + " \n\t\r", true},
      {good + "x", false},
      {R"({"expires":"2030-01-01T00:00:00Z","token":"t","revision":")" + rev + R"(",)" + account +
           "}",
       true},
      {R"([{"platform":{"vk":null},"id":"77"},"t",")" + rev + R"(","2030-01-01T00:00:00Z"])",
       true},
      {R"([["vk","77"],"t",")" + rev + R"(","2030-01-01T00:00:00Z"])", true},
      {"{" + account + R"(,"revision":")" + rev + R"(","expires":"2030-01-01T00:00:00Z"})", false},
      {"{" + account + "," + account + R"(,"token":"t","revision":")" + rev +
           R"(","expires":"2030-01-01T00:00:00Z"})",
       false},
      {"{" + account + R"(,"token":"t","revision":")" + rev +
           R"(","expires":"2030-01-01T00:00:00Z","x":1})",
       false},
      {R"({"account":{"platform":"myspace","id":"77"},"token":"t","revision":")" + rev +
           R"(","expires":"2030-01-01T00:00:00Z"})",
       false},
      {R"({"account":{"platform":"vk","id":" "},"token":"t","revision":")" + rev +
           R"(","expires":"2030-01-01T00:00:00Z"})",
       false},
  };
  for (const auto& [text, ok] : cases) {
    const auto read = lane::read_connection(text);
    EXPECT_EQ(read.has_value(), ok) << text;
    if (read) {
      // The accepted rows name one instant in different ways: 03:00 at +03:00 is midnight UTC, so
      // the offset has to be applied and not just parsed.
      EXPECT_EQ(read->expires, *Timestamp::from_parts(1'893'456'000, 0));
      EXPECT_EQ(read->revision.to_string(), rev);
    }
  }
}

// The lane's effects against a fake of the Bot API.
struct LaneFixture {
  kova::http::testing::LoopbackServer server{
      kova::http::testing::LoopbackServer::Tls{{"api.test"}}};
  std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
  std::map<std::string, std::string> files;  // path -> bytes, the "reviewed" files
  int reads = 0;
  lane::SocialPorts ports() {
    lane::SocialPorts out;
    out.keychain = keychain;
    out.read_reviewed = [this](const kova::contracts::content::MediaFile& file,
                               std::uint64_t) -> std::optional<std::string> {
      // Counted before the lookup, so a read of a missing file counts as well.
      ++reads;
      const auto found = files.find(file.path.str());
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
    // Time stands still at kNow, so a connection made at kNow does not expire during a test.
    out.now = [] { return kNow; };
    out.endpoints.telegram = "https://api.test";
    // The server's certificate comes from the test authority, which has to be added as a trust
    // anchor for the HTTPS connection to be accepted.
    out.endpoints.seams.extra_trust_anchor_pem =
        kova::http::testing::TestCa::shared().certificate_pem();
    // The endpoint's host name is tied to the port the fake server listens on, and the resolver's
    // table below supplies an address for that name.
    out.endpoints.seams.loopback_ports = {{"api.test", server.port()}};
    out.endpoints.seams.resolver = std::make_shared<kova::http::testing::TableResolver>(
        std::map<std::string, std::vector<std::string>>{{"api.test", {"93.184.216.34"}}});
    return out;
  }
};

// Builds an effect ready to execute: a reply to target 5 or, with media set, a publication with
// one file and no target. The connection revision is stored in the payload, so passing another one
// plays a plan made under an older connection.
kova::contracts::PreparedEffect prepared_reply(const Uuid& revision, bool media = false) {
  cs::Payload payload{.publication = {.account = kTelegram,
                                      .title = *cs::Title::try_new("t"),
                                      .body = *cs::Body::try_new("Спасибо"),
                                      .visibility = cs::Visibility::Public,
                                      .revision = 1},
                      .target = *cs::SocialText::try_new("5"),
                      .connection_revision = revision,
                      .schedule = std::nullopt,
                      .media = std::nullopt};
  cs::Effect effect{cs::ReplyEffect{payload}};
  if (media) {
    // The reply above was built from a copy of the payload, so these changes do not reach it and
    // the effect has to be assigned again.
    payload.target.reset();
    payload.media = kova::contracts::content::MediaFile{
        .path = *kova::contracts::machine::FilePath::try_new("/media/a.jpg"),
        .fingerprint = {.size_bytes = 3, .modified_ms = 1, .content_hash = std::string(64, 'c')}};
    effect = cs::Effect{cs::PublishEffect{payload}};
  }
  // The ids are new on each call, so two effects with equal payloads are still separate
  // operations. Initializers run in order, which lets the capability be read from the effect
  // before the last one moves it away.
  return kova::contracts::PreparedEffect{
      .effect_id = Uuid::new_v4(),
      .operation_id = Uuid::new_v4(),
      .plan_id = Uuid::new_v4(),
      .capability = cs::capability(effect),
      .prepared_at = kNow,
      .effect = kova::contracts::Effect(std::move(effect))};
}

// Returns null when the outcome is of another kind. The pointer leads into the outcome, which must
// stay alive while it is used.
template <class T>
const T* outcome_as(const kova::engine::ExecutionOutcome& outcome) {
  return std::get_if<T>(&outcome.v);
}

TEST(SocialEffectsLane, ExecuteAndVerify) {
  LaneFixture f;
  const Uuid revision = *lane::connect(*f.keychain, kTelegram, "123:tok", kNow);
  lane::SocialEffects effects(f.ports());
  const Uuid evidence_id = Uuid::new_v4();

  // The reply is lined up before the call that will fetch it. Its chat id is that of kTelegram.
  f.server.answer({.body = R"({"ok":true,"result":{"chat":{"id":-1001},"message_id":88}})"});
  const auto prepared = prepared_reply(revision);
  auto outcome = effects.execute(prepared, {}, evidence_id, kNow);
  const auto* observed = outcome_as<kova::engine::ExecutionObserved>(outcome);
  ASSERT_NE(observed, nullptr);
  const auto* evidence = observed->evidence->as<cs::Evidence>();
  ASSERT_NE(evidence, nullptr);
  // The platform sends the message id as a number, and the acknowledgement keeps it as text.
  EXPECT_EQ(evidence->ack().provider_id, "88");
  EXPECT_EQ(evidence->ack().effect_id, prepared.effect_id);
  // The token is part of the request path, which shows that the credential read from the keychain
  // is the one used.
  EXPECT_EQ(f.server.requests().at(0).target, "/bot123:tok/sendMessage");

  const auto verified = effects.verify(prepared.effect, *observed->evidence);
  ASSERT_TRUE(std::holds_alternative<kova::engine::VerificationVerified>(verified.v));
  const auto& seen = *std::get<kova::engine::VerificationVerified>(verified.v).effect;
  EXPECT_EQ(seen.verification, kova::contracts::ReceiptVerification::ProviderReceipt);

  // Evidence of another payload does not verify this effect.
  const auto other = prepared_reply(revision);
  // Both payloads come from prepared_reply with the same revision, so the publication revision, 2
  // here against 1 in the effect, is the one difference that verify can find.
  auto changed = evidence->ack();
  changed.payload.publication.revision = 2;
  const auto mismatch =
      effects.verify(other.effect, kova::contracts::Evidence(*cs::Evidence::from_ack(changed)));
  ASSERT_TRUE(std::holds_alternative<kova::engine::VerificationFailed>(mismatch.v));
  EXPECT_EQ(std::get<kova::engine::VerificationFailed>(mismatch.v).error.code,
            kova::contracts::OperationErrorCode::EffectMismatch);

  // A platform that may have acted leaves the operation open.
  f.server.answer({.status = 500, .body = "{}"});
  auto uncertain = effects.execute(prepared_reply(revision), {}, evidence_id, kNow);
  const auto* unknown = outcome_as<kova::engine::ExecutionUnknown>(uncertain);
  ASSERT_NE(unknown, nullptr);
  // The second member is true here, while failures known to have had no effect carry false.
  EXPECT_EQ(unknown->error,
            (kova::contracts::OperationError{kova::contracts::OperationErrorCode::ExecutionFailed,
                                             true}));
  // A refusal does not.
  f.server.answer({.body = R"({"ok":false,"error_code":403})"});
  // The refusal is read from the body: ok is false, and that settles the operation as failed
  // instead of unknown.
  auto refused = effects.execute(prepared_reply(revision), {}, evidence_id, kNow);
  ASSERT_NE(outcome_as<kova::engine::ExecutionFailed>(refused), nullptr);
  // Three executions made three requests, so the answer with status 500 was not sent again and
  // verification did not ask the platform.
  EXPECT_EQ(f.server.requests().size(), 3U);
}

TEST(SocialEffectsLane, FailsWithoutCallingThePlatform) {
  LaneFixture f;
  const Uuid revision = *lane::connect(*f.keychain, kTelegram, "123:tok", kNow);
  lane::SocialEffects effects(f.ports());
  const kova::contracts::OperationError failed{
      kova::contracts::OperationErrorCode::ExecutionFailed, false};
  // A fatal assertion returns from this lambda alone, so the cases after a failing one still run.
  auto expect_failed = [&](const kova::engine::ExecutionOutcome& outcome, const char* what) {
    const auto* answer = outcome_as<kova::engine::ExecutionFailed>(outcome);
    ASSERT_NE(answer, nullptr) << what;
    EXPECT_EQ(answer->error, failed) << what;
  };
  // Planned with an older connection, or the connection removed after planning.
  expect_failed(effects.execute(prepared_reply(Uuid::new_v4()), {}, Uuid::new_v4(), kNow),
                "other revision");
  // A media file that is not the reviewed one.
  expect_failed(effects.execute(prepared_reply(revision, true), {}, Uuid::new_v4(), kNow),
                "media unread");
  // The file table is empty, so the reader was asked once and gave nothing back.
  EXPECT_EQ(f.reads, 1);
  // The connection replaced while the file was read.
  f.files["/media/a.jpg"] = "abc";
  auto ports = f.ports();
  // The original reader is copied before it is replaced, so the new one can call it after swapping
  // the connection.
  auto read = ports.read_reviewed;
  auto keychain = f.keychain;
  ports.read_reviewed = [read, keychain](const kova::contracts::content::MediaFile& file,
                                         std::uint64_t limit) {
    (void)lane::connect(*keychain, kTelegram, "123:new", kNow);
    return read(file, limit);
  };
  // The file exists now and the revision was valid when execution began, so the failure comes from
  // the swap during the read. The lane therefore has to check the connection again after reading
  // and before sending.
  lane::SocialEffects racing(std::move(ports));
  expect_failed(racing.execute(prepared_reply(revision, true), {}, Uuid::new_v4(), kNow),
                "replaced while reading");
  f.keychain->items.clear();
  expect_failed(effects.execute(prepared_reply(revision), {}, Uuid::new_v4(), kNow), "removed");
  // None of the four failures got as far as a request.
  EXPECT_TRUE(f.server.requests().empty());
}

}  // namespace social_lane_test

namespace social_lane_test {

// The lane as the engine runs it: plan, the user's confirmation, claim,
// execution and verification, on the engine's test kit.
struct EngineRun {
  LaneFixture fixture;
  kova::engine::testing::InMemoryJournal journal;
  kova::engine::testing::ManualRuntime runtime{kNow};
  kova::engine::testing::FakeCore core;
  std::uint8_t next = 0;

  // Plans a reply under `revision`, lets `between` run before the user
  // confirms, and returns the receipt.
  kova::contracts::Receipt reply(const Uuid& revision, const std::function<void()>& between = {}) {
    lane::SocialEffects effects(fixture.ports());
    // One lane object is passed twice, as the executor and as the verifier.
    const kova::engine::OperationEngine engine(journal, effects, effects, runtime, core);
    Uuid::Bytes id = Uuid::new_v4().bytes();
    // The last byte is replaced by a counter, 1 for the first reply. It lies outside bytes 6 and
    // 8, so the id keeps its version and variant bits.
    id[15] = ++next;
    // Just the payload is taken over; the ids of the prepared effect are dropped because the plan
    // brings its own. std::get would throw if the effect were not a reply.
    cs::Payload payload =
        std::get<cs::ReplyEffect>(prepared_reply(revision).effect.as<cs::Effect>()->v).payload;
    const cs::Plan plan{cs::ReplyPlan{.operation_id = Uuid(id),
                                      .plan_id = Uuid::new_v4(),
                                      .intent_id = Uuid::new_v4(),
                                      .capability = kova::contracts::Capability::SocialCommentReply,
                                      .payload = std::move(payload),
                                      .risk = kova::contracts::RiskClass::ExternalIrreversible,
                                      .confirmation = kova::contracts::ConfirmationRequirement::Required,
                                      .planned_at = kNow}};
    // Dispatching stops at the confirmation, because the plan requires one, and nothing is sent
    // yet.
    auto outcome = engine.dispatch_plan(kova::contracts::Plan(plan), std::nullopt);
    // Fatal assertions need a function that returns void, so this one uses the EXPECT forms.
    EXPECT_TRUE(outcome.has_value());
    const auto* waiting = std::get_if<kova::engine::AwaitingConfirmationOutcome>(&outcome->v);
    EXPECT_NE(waiting, nullptr);
    // Runs after planning and before execution, which is where a test can change the connection
    // under a waiting plan.
    if (between) between();
    // This refers into outcome, which has to stay alive until the confirmation has been handed
    // over.
    const auto& descriptor = waiting->confirmation.descriptor;
    auto ended = engine.handle_confirmation(kova::contracts::ConfirmationIntent{
        kova::contracts::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}});
    EXPECT_TRUE(ended.has_value());
    // std::get throws if the confirmed operation did not reach an end, so a receipt is returned
    // for finished operations only.
    return std::get<kova::engine::TerminalOutcome>(ended->v).receipt;
  }
};

TEST(SocialEffectsEngine, ReceiptsOfTheLane) {
  EngineRun run;
  const Uuid revision = *lane::connect(*run.fixture.keychain, kTelegram, "123:tok", kNow);
  using kova::contracts::OperationError;
  using kova::contracts::OperationErrorCode;
  using kova::contracts::ReceiptOutcome;

  run.fixture.server.answer(
      {.body = R"({"ok":true,"result":{"chat":{"id":-1001},"message_id":88}})"});
  const auto done = run.reply(revision);
  EXPECT_EQ(done.outcome, ReceiptOutcome::Succeeded);
  EXPECT_EQ(done.verification, kova::contracts::ReceiptVerification::ProviderReceipt);

  run.fixture.server.answer({.status = 500, .body = "{}"});
  const auto open = run.reply(revision);
  // The status 500 leaves open whether the reply was posted, so the receipt says Unknown instead
  // of Failed.
  EXPECT_EQ(open.outcome, ReceiptOutcome::Unknown);
  EXPECT_EQ(open.error, (OperationError{OperationErrorCode::ExecutionFailed, true}));
  // One request for each reply so far: the engine did not send the uncertain one a second time.
  EXPECT_EQ(run.fixture.server.requests().size(), 2U);

  // The connection removed after planning: failed, and the platform is not asked.
  const auto removed = run.reply(revision, [&] { run.fixture.keychain->items.clear(); });
  EXPECT_EQ(removed.outcome, ReceiptOutcome::Failed);
  // The flag is false here and true in the uncertain case, although the error code is the same.
  EXPECT_EQ(removed.error, (OperationError{OperationErrorCode::ExecutionFailed, false}));
  EXPECT_EQ(run.fixture.server.requests().size(), 2U);
}

}  // namespace social_lane_test
