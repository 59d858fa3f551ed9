// The media lanes beside the engine: the gateway-error table, the outcome
// record's bound, the checks of verify and of the artifact readers, the
// writer's errors and the pruning of an artifact folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "kova/base/sha.h"
#include "kova/media/effects/artifact.h"
#include "kova/media/effects/images.h"
#include "kova/media/effects/videos.h"
#include "kova/testkit/temp_dir.h"

namespace media_lanes_test {

namespace fs = std::filesystem;
namespace ci = kova::contracts::image;
namespace cv = kova::contracts::video;
namespace gw = kova::media::gateway;
using namespace kova::media::effects;
using kova::contracts::OperationError;
using kova::contracts::OperationErrorCode;
using kova::contracts::Uuid;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// The number goes into the last byte, so any two different values give different ids.
Uuid id(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[15] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

// The folder must already exist; the stream neither creates it nor reports a failure to open the
// file.
void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A gateway that answers what the test scripted and counts its calls.
struct ScriptedImages final : gw::ImagesGateway {
  // Default construction of std::expected holds a value, not an error, so a test that cares about
  // the result has to assign it first.
  std::expected<gw::GeneratedImage, gw::GatewayError> answer;
  // Mutable because generate is const in the interface and still has to note each call.
  mutable std::vector<std::string> asked;
  std::expected<gw::GeneratedImage, gw::GatewayError> generate(
      const gw::ImageCommission& commission) const override {
    // Builds owned text from the commission, so the entry stays valid after the call. For kImage
    // it reads "кот|3K".
    asked.push_back(std::string(commission.prompt) + "|" + std::string(commission.size));
    return answer;
  }
};

struct ScriptedVideos final : gw::VideosGateway {
  std::expected<gw::GeneratedVideo, gw::GatewayError> answer;
  // Tests look at the count and at seconds, width and height of the entries once the call is over.
  mutable std::vector<gw::VideoCommission> asked;
  std::expected<gw::GeneratedVideo, gw::GatewayError> generate(
      const gw::VideoCommission& commission) const override {
    asked.push_back(commission);
    return answer;
  }
};

struct Recorder final : OutcomeObserver {
  void report(LaneOutcome outcome, std::uint32_t) override { outcomes.push_back(outcome); }
  std::vector<LaneOutcome> outcomes;
};

// The capability says image even when the effect is a video. The lanes do not read that field;
// they decide by the type held in effect.
kova::contracts::PreparedEffect prepared(const Uuid& operation, kova::contracts::Effect effect) {
  return {.effect_id = id(200),
          .operation_id = operation,
          .plan_id = id(201),
          .capability = kova::contracts::Capability::ImageGenerate,
          .prepared_at = *kova::contracts::Timestamp::from_unix_millis(1'000),
          .effect = std::move(effect)};
}

const ci::GenerateImageEffect kImage{.prompt = *ci::Prompt::try_new("кот"),
                                     .size = ci::ImageSize::K3};
const cv::GenerateVideoEffect kVideo{.prompt = *cv::Prompt::try_new("море"),
                                     .duration = cv::VideoDuration::S10,
                                     .resolution = cv::VideoResolution::P1080};

// The default effect suits most callers; passing a video effect shows how the image lane refuses
// it. The empty braces stand for the claim token, which execute ignores.
kova::engine::ExecutionOutcome run(ImageEffects& lane, const Uuid& operation,
                                   kova::contracts::Effect effect = ci::Effect{kImage}) {
  return lane.execute(prepared(operation, std::move(effect)), {}, id(100),
                      *kova::contracts::Timestamp::from_unix_millis(2'000));
}

// Which answer an execution gave: 0 observed, 1 failed, 2 unknown, with the error.
std::pair<std::size_t, std::optional<OperationError>> answer(
    const kova::engine::ExecutionOutcome& outcome) {
  if (const auto* failed = std::get_if<kova::engine::ExecutionFailed>(&outcome.v)) {
    return {1, failed->error};
  }
  if (const auto* unknown = std::get_if<kova::engine::ExecutionUnknown>(&outcome.v)) {
    return {2, unknown->error};
  }
  // Reached when the outcome is neither failed nor unknown, so it stands for observed and has no
  // error to return.
  return {0, std::nullopt};
}

TEST(MediaLanes, GatewayErrorsAndStorageFailures) {
  using gw::GatewayError;
  // The two errors share a code and differ in the flag: false when nothing can have happened at
  // the provider, true when something may have.
  const OperationError failed_hard{OperationErrorCode::ExecutionFailed, false};
  const OperationError maybe{OperationErrorCode::ExecutionFailed, true};
  struct Case {
    GatewayError error;
    LaneOutcome recorded;
    // Uses the numbers that answer returns, so 1 is failed and 2 is unknown.
    std::size_t answer;
    OperationError operation_error;
  };
  // Failed and TooLarge are recorded alike and answered as unknown, because the provider may have
  // finished its work. The first three keep their own outcome in the record and share one certain
  // failure as the answer.
  const Case cases[] = {
      {GatewayError::Refused, LaneOutcome::Refused, 1, failed_hard},
      {GatewayError::RateLimited, LaneOutcome::RateLimited, 1, failed_hard},
      {GatewayError::Unavailable, LaneOutcome::Unavailable, 1, failed_hard},
      {GatewayError::Failed, LaneOutcome::Failed, 2, maybe},
      {GatewayError::TooLarge, LaneOutcome::Failed, 2, maybe},
  };
  kova::testkit::TempDir dir;
  for (const Case& c : cases) {
    // Fakes, record and observer are new for each case, so the single-entry checks below cannot
    // see an earlier case.
    auto images = std::make_shared<ScriptedImages>();
    images->answer = std::unexpected(c.error);
    auto record = std::make_shared<OutcomeRecord>();
    auto observer = std::make_shared<Recorder>();
    ImageEffects image_lane(dir.path() / "images", record, observer, images);
    const auto [kind, error] = answer(run(image_lane, id(1)));
    EXPECT_EQ(kind, c.answer) << static_cast<int>(c.error);
    EXPECT_EQ(error, c.operation_error) << static_cast<int>(c.error);
    EXPECT_EQ(images::recorded_outcome(*record, id(1)), c.recorded);
    // Has to come before the video lane runs, because that lane reports to the same observer and
    // would add a second entry.
    EXPECT_EQ(observer->outcomes, std::vector<LaneOutcome>{c.recorded});
    // One entry proves that the lane does not retry by itself, not even after RateLimited or
    // Unavailable.
    EXPECT_EQ(images->asked, std::vector<std::string>{"кот|3K"});

    auto videos = std::make_shared<ScriptedVideos>();
    videos->answer = std::unexpected(c.error);
    // Shares the outcome record with the image lane; operation id 2 keeps its entry apart from id
    // 1.
    VideoEffects video_lane(dir.path() / "videos", record, observer, videos);
    const auto video = video_lane.execute(prepared(id(2), cv::Effect{kVideo}), {}, id(100),
                                          *kova::contracts::Timestamp::from_unix_millis(2'000));
    EXPECT_EQ(answer(video), (std::pair{c.answer, std::optional(c.operation_error)}));
    EXPECT_EQ(videos::recorded_outcome(*record, id(2)), c.recorded);
    ASSERT_EQ(videos->asked.size(), 1U);
    // S10 and P1080 must arrive as 10 seconds at 1920 by 1080, which ties the enum conversions to
    // what the gateway is given.
    EXPECT_EQ(videos->asked[0].seconds, 10U);
    EXPECT_EQ(videos->asked[0].width, 1920U);
    EXPECT_EQ(videos->asked[0].height, 1080U);
  }

  // No gateway, or an effect of another lane: failed, nothing recorded.
  auto record = std::make_shared<OutcomeRecord>();
  auto observer = std::make_shared<Recorder>();
  ImageEffects without(dir.path() / "images", record, observer, nullptr);
  // A missing gateway gives the same error as a refusal, code and flag alike.
  EXPECT_EQ(answer(run(without, id(3))), (std::pair{std::size_t{1}, std::optional(failed_hard)}));
  auto images = std::make_shared<ScriptedImages>();
  // No answer is scripted for this gateway, because the wrong effect type must be found before it
  // is asked.
  ImageEffects with(dir.path() / "images", record, observer, images);
  EXPECT_EQ(answer(run(with, id(3), cv::Effect{kVideo})),
            (std::pair{std::size_t{1},
                       std::optional(OperationError{OperationErrorCode::EffectMismatch, false})}));
  EXPECT_TRUE(images->asked.empty());
  // Both runs used id 3, so None covers the missing gateway as well as the wrong effect.
  EXPECT_EQ(images::recorded_outcome(*record, id(3)), LaneOutcome::None);
  EXPECT_TRUE(observer->outcomes.empty());

  // A picture that cannot be stored: unknown, storage unavailable, recorded Failed.
  images->answer = gw::GeneratedImage{.source_url = "https://files.example.net/x",
                                      .bytes = kPng,
                                      .content_type = gw::ImageContentType::Png};
  // With an ordinary file as parent the folder cannot be created, whatever rights the test runs
  // with, so the failure does not depend on permissions.
  write(dir.path() / "blocked", "a file where the folder should be");
  ImageEffects blocked(dir.path() / "blocked" / "images", record, observer, images);
  EXPECT_EQ(answer(run(blocked, id(4))),
            (std::pair{std::size_t{2}, std::optional(OperationError{
                                           OperationErrorCode::StorageUnavailable, true})}));
  // Recorded as Failed although the gateway delivered a picture, since the outcome describes the
  // whole execution.
  EXPECT_EQ(images::recorded_outcome(*record, id(4)), LaneOutcome::Failed);
}

TEST(OutcomeRecord, NineExecutionsKeepTheSevenNewestAndTheNewOne) {
  auto images = std::make_shared<ScriptedImages>();
  images->answer = std::unexpected(gw::GatewayError::Refused);
  auto record = std::make_shared<OutcomeRecord>();
  kova::testkit::TempDir dir;
  ImageEffects lane(dir.path(), record, nullptr, images);
  // Refused executions are enough here: each one settles once and leaves one entry, and no file is
  // written. The ninth pushes out id 1.
  for (std::uint8_t n = 1; n <= 9; ++n) (void)run(lane, id(n));
  EXPECT_EQ(images::recorded_outcome(*record, id(1)), LaneOutcome::None);
  // Ids 2 to 9 are eight entries, which is the bound: the seven that were newest before the last
  // run and the one it added.
  for (std::uint8_t n = 2; n <= 9; ++n) {
    EXPECT_EQ(images::recorded_outcome(*record, id(n)), LaneOutcome::Refused) << int{n};
  }
  // The newest entry of an operation wins.
  record->record(id(5), LaneOutcome::Stored);
  // The extra entry pushed out id 2, and id 5 now has two entries, Refused and Stored. A search
  // from the oldest end would return Refused.
  EXPECT_EQ(record->find(id(5)), LaneOutcome::Stored);
}

TEST(MediaLanes, VerifyChecksTheEvidenceThenTheFile) {
  kova::testkit::TempDir dir;
  const fs::path root = dir.path() / "images";
  auto images = std::make_shared<ScriptedImages>();
  images->answer = gw::GeneratedImage{.source_url = "https://files.example.net/a",
                                      .bytes = kPng,
                                      .content_type = gw::ImageContentType::Png};
  ImageEffects lane(root, std::make_shared<OutcomeRecord>(), nullptr, images);
  // A real execution supplies the evidence, so its digest and file belong together before a case
  // changes one of them.
  auto observed = run(lane, id(7));
  auto& evidence_holder = std::get<kova::engine::ExecutionObserved>(observed.v).evidence;
  // Copied out as the common start; each case changes its own copy, so the cases do not affect
  // each other.
  const auto base = std::get<ci::ImageGeneratedEvidence>(evidence_holder->as<ci::Evidence>()->v);

  using Mark = std::size_t;  // 0 verified, 1 failed, 2 unknown
  struct Case {
    std::string name;
    // Changes one field in place, so a case that fails points at the single check it covers.
    std::function<void(ci::ImageGeneratedEvidence&)> change;
    // Compared with the index of the outcome variant, so the order of its alternatives matters:
    // verified, failed, unknown.
    Mark expected;
    OperationErrorCode code;
  };
  // Evidence that contradicts the order is failed, while evidence that merely lacks proof is
  // unknown. The empty address belongs to the first group although the picture on disk is intact.
  const Case cases[] = {
      {"as observed", [](auto&) {}, 0, {}},
      {"another prompt", [](auto& e) { e.prompt = *ci::Prompt::try_new("пёс"); }, 1,
       OperationErrorCode::EvidenceMismatch},
      {"another size", [](auto& e) { e.size = ci::ImageSize::K1; }, 1,
       OperationErrorCode::EvidenceMismatch},
      {"no address", [](auto& e) { e.artifact_url.clear(); }, 1,
       OperationErrorCode::EvidenceMismatch},
      {"not accepted", [](auto& e) { e.accepted_by_gateway = false; }, 2,
       OperationErrorCode::EvidenceMismatch},
      {"no digest", [](auto& e) { e.artifact_digest.reset(); }, 2,
       OperationErrorCode::EvidenceMismatch},
      {"another operation's missing file", [](auto& e) { e.operation_id = id(8); }, 2,
       OperationErrorCode::EvidenceMismatch},
  };
  for (const Case& c : cases) {
    ci::ImageGeneratedEvidence evidence = base;
    c.change(evidence);
    const auto outcome = lane.verify(ci::Effect{kImage}, ci::Evidence{evidence});
    // The index is asserted first, so the optional error checks below cannot be skipped unnoticed.
    ASSERT_EQ(outcome.v.index(), c.expected) << c.name;
    if (const auto* failed = std::get_if<kova::engine::VerificationFailed>(&outcome.v)) {
      // Failed and unknown share the code EvidenceMismatch; the flag false here and true below is
      // what tells them apart.
      EXPECT_EQ(failed->error, (OperationError{c.code, false})) << c.name;
    }
    if (const auto* unknown = std::get_if<kova::engine::VerificationUnknown>(&outcome.v)) {
      EXPECT_EQ(unknown->error, (OperationError{c.code, true})) << c.name;
    }
  }
  // A video effect or video evidence is no image's.
  EXPECT_EQ(std::get<kova::engine::VerificationFailed>(
                lane.verify(cv::Effect{kVideo}, ci::Evidence{base}).v)
                .error.code,
            OperationErrorCode::EffectMismatch);

  // Evidence naming another operation whose file and digest are intact verifies.
  (void)run(lane, id(9));
  // Both runs stored the same bytes under the same kind, so the digest from id 7 also fits the
  // files of id 9. Verify has no operation id of its own to compare with, so the file and its
  // digest decide.
  ci::ImageGeneratedEvidence borrowed = base;
  borrowed.operation_id = id(9);
  EXPECT_EQ(lane.verify(ci::Effect{kImage}, ci::Evidence{borrowed}).v.index(), 0U);

  // Video evidence of another resolution is a mismatch.
  VideoEffects videos_lane(dir.path() / "videos", std::make_shared<OutcomeRecord>(), nullptr,
                           nullptr);
  // The missing digest would give unknown by itself. Getting failed shows that the resolution, 720
  // against the 1080 ordered, is compared before the clip is looked for.
  cv::VideoGeneratedEvidence clip{.evidence_id = id(1),
                                  .operation_id = id(1),
                                  .effect_id = id(1),
                                  .observed_at = *kova::contracts::Timestamp::from_unix_millis(1),
                                  .prompt = kVideo.prompt,
                                  .duration = kVideo.duration,
                                  .resolution = cv::VideoResolution::P720,
                                  .accepted_by_gateway = true,
                                  .provider_job_id = "j",
                                  .artifact_url = "https://files.example.net/c",
                                  .artifact_digest = std::nullopt};
  // No gateway was given to this lane, as verify works from the evidence and the disk without one.
  EXPECT_EQ(std::get<kova::engine::VerificationFailed>(
                videos_lane.verify(cv::Effect{kVideo}, cv::Evidence{clip}).v)
                .error,
            (OperationError{OperationErrorCode::EvidenceMismatch, false}));
}

TEST(VideoArtifacts, TheLargestClipIsStoredAndVerifies) {
  kova::testkit::TempDir dir;
  auto videos = std::make_shared<ScriptedVideos>();
  // Exactly at the limit, to show that the bound is inclusive for the writer and for the reader.
  std::string clip(gw::kMaxVideoBytes, 'v');
  // Overwrites bytes 4 to 7 and keeps the length, so the clip has its "ftyp" mark and still the
  // largest allowed size.
  clip.replace(4, 4, "ftyp");
  videos->answer =
      gw::GeneratedVideo{.job_id = "j", .source_url = "https://files.example.net/c", .bytes = clip};
  VideoEffects lane(dir.path() / "videos", std::make_shared<OutcomeRecord>(), nullptr, videos);
  const auto outcome = lane.execute(prepared(id(30), cv::Effect{kVideo}), {}, id(100),
                                    *kova::contracts::Timestamp::from_unix_millis(2'000));
  const auto* observed = std::get_if<kova::engine::ExecutionObserved>(&outcome.v);
  ASSERT_NE(observed, nullptr);
  // The full size on disk rules out a clip that was cut short on its way there.
  EXPECT_EQ(fs::file_size(dir.path() / "videos" / (id(30).to_string() + ".mp4")),
            gw::kMaxVideoBytes);
  // Reads back as many bytes as the limit allows; an exclusive bound in the reader would give
  // unknown here.
  EXPECT_EQ(lane.verify(cv::Effect{kVideo}, *observed->evidence).v.index(), 0U);
}

TEST(ImageArtifacts, KindFilesAndFallbacks) {
  kova::testkit::TempDir dir;
  const fs::path root = dir.path();
  const Uuid op = id(20);
  const std::string name = op.to_string();
  // Built by hand, without an execution, so that each file on disk can be placed and changed
  // separately.
  ci::ImageGeneratedEvidence evidence{
      .evidence_id = id(1),
      .operation_id = op,
      .effect_id = id(1),
      .observed_at = *kova::contracts::Timestamp::from_unix_millis(1),
      .prompt = kImage.prompt,
      .size = kImage.size,
      .accepted_by_gateway = true,
      .artifact_url = "https://files.example.net/a",
      .artifact_digest = artifact_digest("png", kPng)};
  // Nothing stored: the default name.
  EXPECT_EQ(ImageEffects::artifact_path(root, op), root / (name + ".png"));
  // A kind file with a line end: found by the path, refused by the checked reader.
  write(root / (name + ".kind"), "jpg\n");
  // The digest is made with "jpg" and no line end, so it fits the picture. The refusal below is
  // therefore due to the line end in the kind file alone.
  evidence.artifact_digest = artifact_digest("jpg", "\xff\xd8\xff");
  write(root / (name + ".jpg"), "\xff\xd8\xff");
  EXPECT_EQ(ImageEffects::artifact_path(root, op), root / (name + ".jpg"));
  EXPECT_FALSE(images::read_verified_artifact(root, evidence));
  // Rewriting the kind file without its line end is the one change needed for the same picture to
  // verify.
  write(root / (name + ".kind"), "jpg");
  const auto read = images::read_verified_artifact(root, evidence);
  ASSERT_TRUE(read);
  // The type follows from the kind word; these three bytes are no complete picture and are not
  // decoded.
  EXPECT_EQ(read->content_type, "image/jpeg");
  // The older name serves when the named file is gone.
  fs::rename(root / (name + ".jpg"), root / (name + ".img"));
  // The kind file still says jpg, so the path first looks for the .jpg name and then falls back.
  EXPECT_EQ(ImageEffects::artifact_path(root, op), root / (name + ".img"));
  EXPECT_TRUE(images::read_verified_artifact(root, evidence));
  // An empty picture never verifies.
  write(root / (name + ".img"), "");
  EXPECT_FALSE(images::read_verified_artifact(root, evidence));
  // An empty file is a size error and not an empty result, although 0 is below the limit of 10.
  EXPECT_EQ(read_bounded(root / (name + ".img"), 10).error().code(), "image.artifact.size");
}

TEST(ArtifactWriter, ChecksWritesAndNames) {
  kova::testkit::TempDir dir;
  // Neither folder exists yet, so the last case also shows that the writer creates the whole
  // chain.
  const fs::path root = dir.path() / "a" / "b";
  const fs::path target = root / "x.png";
  struct Case {
    std::string name;
    fs::path folder;
    fs::path target;
    std::string bytes;
    std::size_t limit;
    // Left empty when the write is expected to succeed.
    std::optional<std::string> error;
  };
  // The bytes of the relative folder case are valid, so its error can come from the folder alone.
  // Five bytes against a limit of 4 fail, and four pass.
  const Case cases[] = {
      {"no bytes", root, target, "", 4, "image.artifact.invalid"},
      {"over the limit", root, target, "12345", 4, "image.artifact.invalid"},
      {"a relative folder", "rel", "rel/x.png", "1234", 4, "image.artifact.dir"},
      {"at the limit", root, target, "1234", 4, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto written = write_artifact(c.folder, c.target, c.bytes, c.limit, "image", "png");
    if (c.error) {
      ASSERT_FALSE(written) << c.name;
      EXPECT_EQ(written.error().code(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(written) << c.name;
    }
  }
  // Reading with a limit equal to the file's size works, which matches the writer's inclusive
  // limit.
  EXPECT_EQ(*read_bounded(target, 4), "1234");
  // The kind file takes the target's name with .kind in place of .png, and holds the bare word
  // with no line end, as the checked reader requires.
  EXPECT_EQ(*read_bounded(root / "x.kind", 16), "png");
  // The path is a folder, which is reported as invalid and not as a size problem.
  EXPECT_EQ(read_bounded(root, 4).error().code(), "image.artifact.invalid");
  // Four bytes against a limit of 3; the last argument chooses the first part of the error code.
  EXPECT_EQ(read_bounded(target, 3, "video").error().code(), "video.artifact.size");
  const std::string pid = std::to_string(::getpid());
  // The process id keeps two processes from writing to the same temporary file, and a target
  // without an extension gets .bin before it.
  EXPECT_EQ(temporary_path("/d/x.mp4"), fs::path("/d/x.mp4." + pid + ".tmp"));
  EXPECT_EQ(temporary_path("/d/x"), fs::path("/d/x.bin." + pid + ".tmp"));
  // The length of 6 counts the word, the zero byte and the two content bytes; a plain literal
  // would stop after "mp4".
  EXPECT_EQ(artifact_digest("mp4", "ab"), kova::base::sha256(std::string("mp4\0ab", 6)));
}

// The kind file is written after the picture's bytes are stored in the
// temporary file: a picture that cannot be written leaves no kind file.
TEST(ArtifactWriter, APictureNotWrittenLeavesNoKindFile) {
  kova::testkit::TempDir dir;
  const fs::path root = dir.path() / "images";
  const fs::path target = root / "x.png";
  fs::create_directories(temporary_path(target));  // a folder in the temporary file's place
  // All arguments are valid and the folder exists, so the blocked temporary path is what makes
  // this fail.
  const auto written = write_artifact(root, target, "1234", 4, "image", "png");
  ASSERT_FALSE(written);
  // A kind file without its picture could later be paired with other bytes, so neither of the two
  // may appear.
  EXPECT_FALSE(fs::exists(root / "x.kind"));
  EXPECT_FALSE(fs::exists(target));
}

// Returns void because gtest's ASSERT macros leave the function with a plain return. Access and
// modification time both get the same value, down to the nanosecond.
void set_time(const fs::path& path, std::int64_t seconds, long nanos) {
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ArtifactPruning, KeepsFiftyGroupsWholeAndThirtyDays) {
  using std::chrono::seconds;
  // A fixed present makes every age exact, whatever the real clock says.
  constexpr std::int64_t kNow = 1'800'000'000;
  // Thirty days of 86'400 seconds each.
  constexpr std::int64_t kMonth = 2'592'000;
  // The extra 500 nanoseconds put the age limit inside a second, so the files below can sit
  // exactly on it or one nanosecond past it. This builds where system_clock ticks in nanoseconds.
  const auto now =
      std::chrono::system_clock::time_point(seconds(kNow) + std::chrono::nanoseconds(500));
  kova::testkit::TempDir dir;
  const fs::path root = dir.path();
  // Fifty recent groups (an hour old each, kept whole)...
  for (int i = 0; i < 50; ++i) {
    const fs::path file = root / ("recent" + std::to_string(i) + ".png");
    write(file, "x");
    // Each file is a second older than the one before, so the order by age has no ties.
    set_time(file, kNow - 3600 - i, 0);
  }
  // ...and older groups: exactly 30 days to the nanosecond stays; a
  // nanosecond older goes, with its kind file and leftover temporary file.
  write(root / "edge.png", "x");
  set_time(root / "edge.png", kNow - kMonth, 500);
  // The three names share the stem "old" and so form one group, which has to go as a whole.
  for (const char* name : {"old.png", "old.kind", "old.png.77.tmp"}) {
    write(root / name, "x");
    // At 499 nanoseconds, against 500 in the present, the files are one nanosecond past thirty
    // days.
    set_time(root / name, kNow - kMonth, 499);
  }
  // There are 52 groups: the fifty recent ones are kept by rank, which leaves edge and old to be
  // judged by age.
  prune_artifacts(root, now);
  EXPECT_TRUE(fs::exists(root / "edge.png"));
  EXPECT_FALSE(fs::exists(root / "old.png"));
  EXPECT_FALSE(fs::exists(root / "old.kind"));
  EXPECT_FALSE(fs::exists(root / "old.png.77.tmp"));
  for (int i = 0; i < 50; ++i)
    EXPECT_TRUE(fs::exists(root / ("recent" + std::to_string(i) + ".png")));

  // Fifty groups or fewer are never pruned, however old.
  kova::testkit::TempDir few;
  for (int i = 0; i < 50; ++i) {
    const fs::path file = few.path() / ("g" + std::to_string(i) + ".mp4");
    write(file, "x");
    // Three hundred days old, far past the limit, so the number of groups is what protects them.
    set_time(file, kNow - 10 * kMonth, 0);
  }
  prune_artifacts(few.path(), now);
  EXPECT_EQ(std::distance(fs::directory_iterator(few.path()), fs::directory_iterator()), 50);
  // A folder that cannot be listed is left alone.
  prune_artifacts(few.path() / "missing", now);

  // Once per process and folder: a second run leaves old files in place.
  kova::testkit::TempDir once;
  // One group more than is always kept. These files have their real write time, since set_time is
  // not called on them.
  for (int i = 0; i < 51; ++i) write(once.path() / ("g" + std::to_string(i) + ".mp4"), "x");
  // Uses up the single run for Videos on a folder with nothing to prune; true says that the run
  // took place.
  EXPECT_TRUE(prune_artifacts_once(ArtifactFolder::Videos, few.path(), now));
  // Refused although the path is a different one: the run is counted by the ArtifactFolder value.
  // The count lasts as long as the process, so another test calling this function beforehand would
  // change the result.
  EXPECT_FALSE(
      prune_artifacts_once(ArtifactFolder::Videos, once.path(), now + std::chrono::days(400)));
  EXPECT_EQ(std::distance(fs::directory_iterator(once.path()), fs::directory_iterator()), 51);
  // Images has a run of its own, so the same folder is pruned now that it comes under the other
  // value.
  EXPECT_TRUE(
      prune_artifacts_once(ArtifactFolder::Images, once.path(), now + std::chrono::days(400)));
  // Of 51 groups the fifty newest stay, and the one left over is past thirty days by the shifted
  // clock.
  EXPECT_EQ(std::distance(fs::directory_iterator(once.path()), fs::directory_iterator()), 50);
}

}  // namespace media_lanes_test
