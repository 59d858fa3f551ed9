// Image and video orders through the real operation engine on a real store
// file, executed against the loopback provider: journaled, stored with
// their digest, verified by provider receipt, and a changed byte on disk
// reading as unknown.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "kova/base/sha.h"
#include "kova/contracts/content.h"
#include "kova/core/planning_context.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"
#include "kova/media/effects/images.h"
#include "kova/media/effects/videos.h"
#include "kova/store/admission.h"
#include "kova/testkit/temp_dir.h"
#include "provider_fixture.h"

namespace media_lanes_engine_test {

namespace fs = std::filesystem;
namespace ci = kova::contracts::image;
namespace cv = kova::contracts::video;
using namespace kova::media::effects;
using kova::contracts::Timestamp;
using kova::contracts::Uuid;
using provider_fixture::Provider;

// The eight-byte PNG signature followed by plain text; nothing here needs a picture that can be
// decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "a picture";
// The explicit length of 4 keeps the leading zero bytes, at which a plain C string would end. That
// puts "ftyp" at offset 4, where an MP4 file names its first box.
const std::string kMp4 = std::string("\0\0\0\x18", 4) + "ftypisomclip";

// Ids differ in their first byte, while bytes 6 and 8 carry the version 4 and variant bits of a
// well-formed UUID.
Uuid id(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

// Takes seconds and converts them: 1'760'000'000 becomes 1'760'000'000'000 milliseconds.
Timestamp at(std::int64_t seconds) {
  return *Timestamp::from_unix_millis(seconds * 1000);
}

// A missing file reads as an empty string, so a comparison with expected bytes fails without an
// exception.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Drops the elapsed time, which differs from run to run and cannot be compared with a fixed value.
struct Recorder final : OutcomeObserver {
  void report(LaneOutcome outcome, std::uint32_t) override { outcomes.push_back(outcome); }
  std::vector<LaneOutcome> outcomes;
};

// The engine over a fresh store file with `lane` as its executor and verifier.
struct Rig {
  // Must stay the first member: the store's initializer uses it, and members are destroyed in
  // reverse order, so the store goes away before its folder does.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store = *kova::store::admission::open(dir.file("kova.sqlite3"));
  // The clock stands one second after the planned_at that run passes in, so the plan lies in the
  // past.
  kova::engine::testing::ManualRuntime runtime{at(1'760'000'000)};
  kova::engine::SystemCoreServices core;

  // Dispatches `intent`, confirming it when the capability asks for that,
  // and returns the terminal outcome.
  kova::engine::TerminalOutcome run(kova::engine::EffectExecutor& executor,
                                    kova::engine::EffectVerifier& verifier,
                                    const kova::contracts::Intent& intent,
                                    kova::core::DomainContext domain, const Uuid& operation) {
    // The engine lives for this one call. What a test inspects afterwards comes from the store,
    // which the rig keeps.
    const kova::engine::OperationEngine engine(store, executor, verifier, runtime, core);
    auto outcome =
        engine.dispatch_intent_with_origin(kova::types::OperationOrigin::manual(), intent,
                                           {.domain = domain,
                                            .operation_id = operation,
                                            .plan_id = id(90),
                                            .planned_at = at(1'759'999'999)});
    EXPECT_TRUE(outcome.has_value());
    if (const auto* waiting = std::get_if<kova::engine::AwaitingConfirmationOutcome>(&outcome->v)) {
      // This reference points into outcome, which the next statement replaces. The ids are copied
      // into the intent before that happens, and the descriptor must not be used afterwards.
      const auto& descriptor = waiting->confirmation.descriptor;
      outcome = engine.handle_confirmation(kova::contracts::ConfirmationIntent{
          kova::contracts::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}});
      EXPECT_TRUE(outcome.has_value());
    }
    const auto* terminal = std::get_if<kova::engine::TerminalOutcome>(&outcome->v);
    EXPECT_NE(terminal, nullptr);
    return *terminal;
  }

  kova::engine::JournalRecord record(const Uuid& operation) {
    auto found = store.lookup(kova::engine::ByOperation{operation});
    // Two layers are checked: whether the lookup itself worked and whether it found a record for
    // the operation.
    EXPECT_TRUE(found.has_value() && found->has_value());
    return **found;
  }
};

TEST(MediaLanes, ImageOrderEndToEnd) {
  Provider provider;
  provider.api.answer(
      {.status = 200, .body = R"({"data":[{"url":"https://files.example.net/p/1.png"}]})"});
  // The order needs two answers: the API reply above names a URL, and the file server then
  // delivers the bytes for it.
  provider.files.answer({.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = kPng});
  const auto gateway = kova::media::gateway::RuvovImagesGateway::from_settings(
      "sk-img", "https://api.example.com/v1", std::nullopt, provider.hooks());
  Rig rig;
  const fs::path root = rig.dir.path() / "images";
  auto record = std::make_shared<OutcomeRecord>();
  auto observer = std::make_shared<Recorder>();
  ImageEffects lane(root, record, observer, gateway);
  const Uuid operation = id(1);
  // The prompt has two spaces in the middle on purpose; the request body checked below has one, so
  // the test also covers the clean-up of white space.
  const ci::GenerateImageIntent intent{.intent_id = id(2),
                                       .prompt = *ci::Prompt::try_new("кот  в шляпе"),
                                       .size = ci::ImageSize::K2};

  // The same lane object serves as executor and verifier, so this one call stores the picture and
  // reads it back.
  const auto terminal =
      rig.run(lane, lane, ci::Intent{intent}, kova::core::ImageContext{}, operation);
  EXPECT_EQ(terminal.receipt.outcome, kova::contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(terminal.receipt.verification, kova::contracts::ReceiptVerification::ProviderReceipt);
  ASSERT_TRUE(terminal.projection.has_value());
  // The projection names the provider's URL and not the local file.
  const kova::contracts::Projection expected{ci::Projection{ci::ImageArtifactProjection{
      .artifact_url = "https://files.example.net/p/1.png", .size = ci::ImageSize::K2}}};
  EXPECT_EQ(*terminal.projection, expected);
  // Compared as exact text, which pins the key order, the model name and the spelling "2K" for
  // ImageSize::K2.
  EXPECT_EQ(provider.api.requests().at(0).body,
            R"({"model":"ruvov-image-2.1-flash","n":1,"prompt":"кот в шляпе","size":"2K"})");

  // On disk: the picture, its kind file and nothing temporary.
  const fs::path picture = root / (operation.to_string() + ".png");
  EXPECT_EQ(read_all(picture), kPng);
  EXPECT_EQ(read_all(root / (operation.to_string() + ".kind")), "png");
  // Two entries are the picture and its kind file; a temporary file left behind would make it
  // three.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
  EXPECT_EQ(ImageEffects::artifact_path(root, operation), picture);
  EXPECT_EQ(images::recorded_outcome(*record, operation), LaneOutcome::Stored);
  // One entry also shows that the order was executed once, although the engine went on to verify
  // it.
  EXPECT_EQ(observer->outcomes, std::vector<LaneOutcome>{LaneOutcome::Stored});

  // The journal holds the evidence with the digest of "png", 0 and the bytes.
  const auto journaled = rig.record(operation);
  ASSERT_TRUE(journaled.evidence.has_value());
  const auto& evidence =
      std::get<ci::ImageGeneratedEvidence>(journaled.evidence->as<ci::Evidence>()->v);
  // The length of 4 keeps the zero byte between word and picture; without it the literal would end
  // at "png" and the hash would differ.
  EXPECT_EQ(evidence.artifact_digest, kova::base::sha256(std::string("png\0", 4) + kPng));
  EXPECT_EQ(evidence.artifact_url, "https://files.example.net/p/1.png");
  EXPECT_TRUE(evidence.accepted_by_gateway);
  const auto stored = images::read_verified_artifact(root, evidence);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->content_type, "image/png");

  // One byte changed on disk: the artifact no longer verifies, for now.
  std::string changed = kPng;
  // Flips the lowest bit, turning the final "e" into "d". The length stays the same, so the digest
  // is what has to notice the change.
  changed.back() ^= 1;
  std::ofstream(picture, std::ios::binary | std::ios::trunc) << changed;
  // Verifies straight from the journaled effect and evidence, with no new execution that would
  // write a good picture again.
  const auto again = lane.verify(journaled.prepared.effect, *journaled.evidence);
  const auto* unknown = std::get_if<kova::engine::VerificationUnknown>(&again.v);
  ASSERT_NE(unknown, nullptr);
  // The code is the one used for contradicting evidence; the flag true is what marks this as
  // unsettled.
  EXPECT_EQ(unknown->error, (kova::contracts::OperationError{
                                kova::contracts::OperationErrorCode::EvidenceMismatch, true}));
}

TEST(MediaLanes, VideoOrderEndToEnd) {
  Provider provider;
  provider.api.answer({.status = 200, .body = R"({"video_id":"v-77"})"});
  // The second answer is for the status request that follows the creation of the job; its order in
  // the script matters.
  provider.api.answer(
      {.status = 200, .body = R"({"status":"completed","url":"https://files.example.net/c.mp4"})"});
  provider.files.answer({.status = 200, .headers = {{"Content-Type", "video/mp4"}}, .body = kMp4});
  const auto gateway = kova::media::gateway::RuvovVideosGateway::from_settings(
      "sk-vid", "https://api.example.com/v1", std::nullopt, provider.hooks());
  Rig rig;
  const fs::path root = rig.dir.path() / "videos";
  auto record = std::make_shared<OutcomeRecord>();
  // The null observer covers the path in which settle records an outcome without reporting it.
  VideoEffects lane(root, record, nullptr, gateway);
  const Uuid operation = id(3);
  const cv::GenerateVideoIntent intent{.intent_id = id(4),
                                       .prompt = *cv::Prompt::try_new("волны"),
                                       .duration = cv::VideoDuration::S10,
                                       .resolution = cv::VideoResolution::P1080};

  const auto terminal =
      rig.run(lane, lane, cv::Intent{intent}, kova::core::VideoContext{}, operation);
  EXPECT_EQ(terminal.receipt.outcome, kova::contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(terminal.receipt.verification, kova::contracts::ReceiptVerification::ProviderReceipt);
  // Ten seconds at 1920 by 1080.
  EXPECT_EQ(provider.api.requests().at(0).body,
            R"({"fps":24,"frames":241,"height":1080,"model":"ruvov-video-v2.0","prompt":"волны",)"
            R"("width":1920})");
  const fs::path clip = root / (operation.to_string() + ".mp4");
  EXPECT_EQ(read_all(clip), kMp4);
  EXPECT_EQ(videos::recorded_outcome(*record, operation), LaneOutcome::Stored);

  const auto journaled = rig.record(operation);
  const auto& evidence =
      std::get<cv::VideoGeneratedEvidence>(journaled.evidence->as<cv::Evidence>()->v);
  // Comes from the first API answer, so the id has survived the later status reply and the
  // journal.
  EXPECT_EQ(evidence.provider_job_id, "v-77");
  // Shows that the fixed word is hashed for clips in the same way as the kind word is for
  // pictures.
  EXPECT_EQ(evidence.artifact_digest, kova::base::sha256(std::string("mp4\0", 4) + kMp4));
  EXPECT_EQ(videos::read_verified_artifact(root, evidence), clip);

  // Another valid clip in its place: unknown, the digest differs.
  std::ofstream(clip, std::ios::binary | std::ios::trunc) << kMp4 + "x";
  // The clip still begins as before but is one byte longer, so the length changes here where the
  // image test kept it.
  const auto again = lane.verify(journaled.prepared.effect, *journaled.evidence);
  EXPECT_TRUE(std::holds_alternative<kova::engine::VerificationUnknown>(again.v));
}

}  // namespace media_lanes_engine_test
