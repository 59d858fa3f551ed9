// Content packages written by real runs: copies of reviewed media, reports,
// clips cut by the real ffmpeg, stops and verification.
#include "kova/os/content/package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kova/contracts/content.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/contracts/json/content.h"
#include "kova/files_native/fingerprint.h"
#include "kova/os/process.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace package_test {

namespace cc = kova::contracts::content;
namespace fs = std::filesystem;
using kova::contracts::OperationErrorCode;

// Collects what a shell command prints on standard output. A non-zero exit puts "failed: " in
// front, so a caller comparing with "" also catches a command that fails without printing.
// Standard error is not collected.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  // fread may return less than a full buffer, so just the bytes got are appended; zero bytes ends
  // the loop.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  return ::pclose(pipe) == 0 ? out : "failed: " + out;
}

// A media file record of `path` as it is now.
std::string media_json(const fs::path& path) {
  // The fingerprint is taken at the moment of the call. Tests depend on this: JSON built before a
  // file is changed describes the old file, and JSON built afterwards describes the new one. The
  // path goes into the JSON unescaped, so it must hold no quotes or backslashes.
  const auto seen = kova::files_native::fingerprint::fingerprint_file(path.string());
  EXPECT_TRUE(seen.has_value()) << path;
  return R"({"path":")" + path.string() + R"(","fingerprint":{"sizeBytes":)" +
         std::to_string(seen->size_bytes) + R"(,"modifiedMs":)" +
         std::to_string(seen->modified_ms) + R"(,"contentHash":")" + seen->content_hash + R"("}})";
}

// Wraps a job in the form that execute takes. The ids are new on each call, so two calls with the
// same JSON are two operations with two folders; to run one operation twice, a test must pass the
// same result again.
kova::contracts::PreparedEffect prepared_of(const std::string& job_json) {
  auto job = kova::json::from_text<cc::Job>(job_json);
  EXPECT_TRUE(job.has_value()) << (job ? "" : job.error().text());
  kova::contracts::PreparedEffect prepared{
      .effect_id = kova::contracts::Uuid::new_v4(),
      .operation_id = kova::contracts::Uuid::new_v4(),
      .plan_id = kova::contracts::Uuid::new_v4(),
      .capability = kova::contracts::Capability::ContentPrepare,
      .risk = kova::contracts::RiskClass::LocalIrreversible,
      .confirmation = kova::contracts::ConfirmationRequirement::NotRequired,
      .prepared_at = {},
      .effect = kova::contracts::Effect{cc::Effect{cc::PrepareEffect{*job}}},
  };
  return prepared;
}

// The pointer is borrowed from the outcome, so the outcome must be kept in a variable while the
// evidence is used. It is null when the outcome is of another kind.
const kova::contracts::Evidence* evidence_of(const kova::engine::ExecutionOutcome& outcome) {
  const auto* observed = std::get_if<kova::engine::ExecutionObserved>(&outcome.v);
  return observed ? observed->evidence.get() : nullptr;
}

// "observed", or the outcome's kind with its code and recoverability.
std::string describe(const kova::engine::ExecutionOutcome& outcome) {
  if (evidence_of(outcome)) return "observed";
  if (const auto* failed = std::get_if<kova::engine::ExecutionFailed>(&outcome.v)) {
    return std::string("failed ") +
           (failed->error.code == OperationErrorCode::ExecutionFailed ? "executionFailed"
                                                                      : "other") +
           (failed->error.recoverable ? " recoverable" : "");
  }
  // std::get throws for any kind other than unknown, so an unexpected outcome ends the test
  // instead of being described wrongly.
  const auto& unknown = std::get<kova::engine::ExecutionUnknown>(outcome.v);
  return std::string("unknown ") +
         (unknown.error.code == OperationErrorCode::ExecutionFailed ? "executionFailed" : "other") +
         (unknown.error.recoverable ? " recoverable" : "");
}

// Looks just at the kind of the result, so a false here does not tell why verification was
// refused.
bool verified(const kova::engine::VerificationOutcome& outcome) {
  return std::holds_alternative<kova::engine::VerificationVerified>(outcome.v);
}

// GoogleTest builds a new fixture object for each test, so data_ and media_ start fresh every
// time, while the static source video is encoded once and shared by the clip tests.
class ContentPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_dir_ = new kova::testkit::TempDir();
    // Three seconds of test picture with a tone.
    video_ = source_dir_->path() / "source.mp4";
    // With the log level at error, a good run prints nothing and exits with zero, which run
    // returns as "". The clip tests count on the length: 3000 ms of source bounds the end times
    // they may ask for.
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=3:size=320x240:"
                  "rate=25 -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -preset "
                  "ultrafast -c:a aac -shortest -threads 2 '" +
                  video_.string() + "'"),
              "");
  }
  static void TearDownTestSuite() {
    delete source_dir_;
    source_dir_ = nullptr;
  }

  // Optional because execute and verify accept a missing data folder; the report test passes
  // nullopt to cover that case.
  [[nodiscard]] std::optional<fs::path> data() const { return data_.path(); }

  // The order of the files matters, since a package names its copies by position: the first
  // becomes media-1, the second media-2. The title and body here are the texts later expected in
  // caption.txt.
  std::string package_json(const std::vector<fs::path>& files) const {
    std::string list;
    for (const fs::path& file : files) list += (list.empty() ? "" : ",") + media_json(file);
    return R"({"kind":"package","publication":{"account":{"platform":"vk","id":"12345"},)"
           R"("title":"Анонс","body":"Текст поста","visibility":"public","revision":2},"files":[)" +
           list + "]}";
  }

  // Times are in milliseconds from the start of the source, so 1000 and 2000 ask for the second
  // second of the video.
  std::string clip_json(std::uint64_t start, std::uint64_t end) const {
    return R"({"kind":"clip","source":)" + media_json(video_) + R"(,"start_ms":)" +
           std::to_string(start) + R"(,"end_ms":)" + std::to_string(end) + R"(,"vertical":true})";
  }

  // A pointer rather than an object, so that the folder is removed in TearDownTestSuite and not
  // during static destruction at program exit.
  static kova::testkit::TempDir* source_dir_;
  static fs::path video_;
  kova::testkit::TempDir data_;
  kova::testkit::TempDir media_;
};

kova::testkit::TempDir* ContentPackage::source_dir_ = nullptr;
fs::path ContentPackage::video_;

TEST_F(ContentPackage, APackageCopiesTheMediaUnderTheirPositionsAndVerifies) {
  // The upper-case extension checks that the copy's name is lowered: a.MP4 becomes media-1.mp4,
  // while b.jpeg keeps its spelling as media-2.jpeg.
  ASSERT_TRUE(kova::testkit::write_file(media_.path() / "a.MP4", std::string(100'000, 'v')));
  ASSERT_TRUE(kova::testkit::write_file(media_.path() / "b.jpeg", "jpeg bytes"));
  const auto prepared =
      prepared_of(package_json({media_.path() / "a.MP4", media_.path() / "b.jpeg"}));
  const auto outcome =
      kova::os::content::execute(data(), prepared, kova::contracts::Uuid::new_v4(), {});
  ASSERT_EQ(describe(outcome), "observed");
  // The folder is named after the operation and not after the effect or the execution, which is
  // why a second run of the same prepared effect collides with it below.
  const fs::path folder = data_.path() / "content" / prepared.operation_id.to_string();
  EXPECT_EQ(kova::testkit::read_file(folder / "caption.txt"), "Анонс\n\nТекст поста\n");
  EXPECT_TRUE(
      kova::testkit::read_file(folder / "publication.json").starts_with("{\n  \"account\""));
  EXPECT_EQ(kova::testkit::read_file(folder / "media-1.mp4"), std::string(100'000, 'v'));
  EXPECT_EQ(kova::testkit::read_file(folder / "media-2.jpeg"), "jpeg bytes");
  const auto& evidence = *evidence_of(outcome);
  const auto& record = std::get<cc::PreparedEvidence>(evidence.as<cc::Evidence>()->v);
  // Two written files and two copies, in a fixed order: the caption is at index 0 and the first
  // media file at index 2. The changes to the records below depend on those positions.
  ASSERT_EQ(record.artifact.files.size(), 4U);
  EXPECT_EQ(record.artifact.directory, folder.string());
  EXPECT_EQ(record.artifact.files[2].path.str(), (folder / "media-1.mp4").string());
  EXPECT_TRUE(verified(kova::os::content::verify(data(), prepared.effect, evidence)));

  // A second run of the operation finds its folder.
  EXPECT_EQ(
      describe(kova::os::content::execute(data(), prepared, kova::contracts::Uuid::new_v4(), {})),
      "failed executionFailed");

  // An extra file in the records, or a caption without its last line feed
  // (recorded as it now is), fail verification.
  ASSERT_TRUE(kova::testkit::write_file(folder / "extra.txt", "x"));
  // The extra file really exists and is recorded with its true fingerprint, so a check of
  // fingerprints alone would accept this record.
  auto extra = record;
  extra.artifact.files.push_back(
      *kova::json::from_text<cc::MediaFile>(media_json(folder / "extra.txt")));
  EXPECT_FALSE(verified(kova::os::content::verify(data(), prepared.effect,
                                                  kova::contracts::Evidence{cc::Evidence{extra}})));
  // Cuts exactly one byte, the final line feed, and leaves the rest of the caption as it was.
  ASSERT_EQ(::truncate((folder / "caption.txt").c_str(),
                       static_cast<off_t>(fs::file_size(folder / "caption.txt") - 1)),
            0);
  // The shortened caption is fingerprinted again, so record and disk agree. Verification must
  // therefore compare the caption with what the effect calls for, not just with the record.
  auto trimmed = record;
  trimmed.artifact.files[0] =
      *kova::json::from_text<cc::MediaFile>(media_json(folder / "caption.txt"));
  EXPECT_FALSE(verified(kova::os::content::verify(
      data(), prepared.effect, kova::contracts::Evidence{cc::Evidence{trimmed}})));
  // The untouched evidence still carries the fingerprint of the full caption, which no longer
  // matches the file on disk.
  EXPECT_FALSE(verified(kova::os::content::verify(data(), prepared.effect, evidence)));
}

TEST_F(ContentPackage, AMediaFileTouchedAfterReviewFailsBeforeAnythingIsWritten) {
  const fs::path file = media_.path() / "a.png";
  ASSERT_TRUE(kova::testkit::write_file(file, "png"));
  // Built before the file is touched, so the job holds the fingerprint as reviewed.
  const std::string job = package_json({file});
  const auto reviewed = *kova::json::from_text<cc::MediaFile>(media_json(file));
  EXPECT_EQ(kova::os::content::read_reviewed(reviewed, kova::os::content::kSocialReadLimit), "png");
  // The file has three bytes, so a limit of two must refuse it even though its fingerprint still
  // matches.
  EXPECT_FALSE(kova::os::content::read_reviewed(reviewed, 2).has_value());
  // Same bytes, a later modification time.
  const struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_EQ(describe(kova::os::content::execute(data(), prepared_of(job),
                                                kova::contracts::Uuid::new_v4(), {})),
            "failed executionFailed");
  // Checks the parent folder and not just the operation's own, so even creating "content" before
  // the media is checked would fail here.
  EXPECT_FALSE(fs::exists(data_.path() / "content"));
  // The same record was readable a few lines above. Equal bytes are not enough: a changed
  // modification time alone makes the file count as not reviewed.
  EXPECT_FALSE(
      kova::os::content::read_reviewed(reviewed, kova::os::content::kSocialReadLimit).has_value());
}

TEST_F(ContentPackage, MediaExtensionsAreTakenFromTheLastComponent) {
  EXPECT_EQ(kova::os::content::media_extension("/a/b.MP4"), "mp4");
  EXPECT_EQ(kova::os::content::media_extension("/a.b/c.JpEg"), "jpeg");
  // A name that starts with its single dot has no extension, .gif is not among the accepted types,
  // and in the last case the dot belongs to a folder and must not be used.
  EXPECT_FALSE(kova::os::content::media_extension("/a/.mp4"));
  EXPECT_FALSE(kova::os::content::media_extension("/a/clip.gif"));
  EXPECT_FALSE(kova::os::content::media_extension("/a.mp4/clip"));
}

TEST_F(ContentPackage, AClipIsCutVerticalByFfmpegAndVerifies) {
  const auto prepared = prepared_of(clip_json(1000, 2000));
  const auto outcome =
      kova::os::content::execute(data(), prepared, kova::contracts::Uuid::new_v4(), {});
  ASSERT_EQ(describe(outcome), "observed");
  const fs::path clip = data_.path() / "content" / prepared.operation_id.to_string() / "clip.mp4";
  // The source is 320x240, wider than tall, so this size shows that the picture was reframed and
  // not just cut. ffprobe ends its line with a line feed, hence the one in the expected text.
  EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                "csv=p=0 '" +
                clip.string() + "'"),
            "720,1280\n");
  EXPECT_TRUE(verified(kova::os::content::verify(data(), prepared.effect, *evidence_of(outcome))));
  // A clip ending past the source's end fails before any folder is made.
  const auto late = prepared_of(clip_json(1000, 3500));
  // The source lasts about 3000 ms, so an end at 3500 lies beyond it although the start is valid.
  EXPECT_EQ(describe(kova::os::content::execute(data(), late, kova::contracts::Uuid::new_v4(), {})),
            "failed executionFailed");
  EXPECT_FALSE(fs::exists(data_.path() / "content" / late.operation_id.to_string()));
}

TEST_F(ContentPackage, AStopWhileFfmpegRunsEndsItAndLeavesTheOutcomeUnknown) {
  // An ffmpeg that records its pid and waits.
  const fs::path fake = media_.path() / "slow-ffmpeg";
  const fs::path pid_file = media_.path() / "pid";
  // exec replaces the shell by sleep within the same process, so the pid written by echo is also
  // the pid of the waiting program. Without exec, the later check would look at the shell and not
  // at sleep.
  ASSERT_TRUE(kova::testkit::write_file(
      fake, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 60\n"));
  fs::permissions(fake, fs::perms::owner_all);
  // The override is not tied to the fixture, so it must be set again once the job has returned, or
  // later tests would run this script.
  kova::os::set_tool_program("ffmpeg", fake.string());
  const auto prepared = prepared_of(clip_json(0, 1000));
  // execute blocks until ffmpeg ends, so it needs a thread of its own while this one asks for the
  // stop.
  auto running = std::async(std::launch::async, [&] {
    return kova::os::content::execute(data(), prepared, kova::contracts::Uuid::new_v4(), {});
  });
  // Waits at most 500 times 10 ms, about five seconds, for a sign that the script has started.
  for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The shell creates the pid file when it opens the redirection, before echo writes to it. The
  // pause leaves time for the write and for exec.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(kova::os::content::request_stop(prepared.operation_id));
  const auto outcome = running.get();
  const auto took = std::chrono::steady_clock::now() - asked;
  kova::os::set_tool_program("ffmpeg", "");
  // Unknown and not failed, because ffmpeg had already started when the stop came; compare the
  // stop before the start below, which is a plain failure.
  EXPECT_EQ(describe(outcome), "unknown executionFailed recoverable");
  // The script would sleep for 60 seconds, so returning within two shows that the stop ended it.
  EXPECT_LT(took, std::chrono::seconds(2));
  const pid_t pid = std::stoi(kova::testkit::read_file(pid_file));
  // Signal 0 delivers nothing and just asks whether the process exists. A child that has exited
  // but was not waited for would still be found, so -1 also shows that it was reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  // A stop asked for before a job starts makes it fail with no folder.
  const auto early = prepared_of(clip_json(0, 1000));
  // A stop is accepted for an operation that has not started, and it is kept until the job arrives
  // and finds it.
  EXPECT_TRUE(kova::os::content::request_stop(early.operation_id));
  EXPECT_EQ(
      describe(kova::os::content::execute(data(), early, kova::contracts::Uuid::new_v4(), {})),
      "failed executionFailed");
  EXPECT_FALSE(fs::exists(data_.path() / "content" / early.operation_id.to_string()));
}

TEST_F(ContentPackage, StopsOfOperationsNeverRunDoNotFillTheStopTable) {
  // More stops than the table holds, each for an operation whose job never
  // runs (never confirmed).
  std::vector<kova::contracts::OperationId> never_run;
  // Going six past the limit makes sure that waiting stops take no place from later ones; all of
  // them must be accepted.
  for (std::size_t i = 0; i < kova::os::content::kMaxRunningJobs + 6; ++i) {
    never_run.push_back(kova::contracts::Uuid::new_v4());
    EXPECT_TRUE(kova::os::content::request_stop(never_run.back())) << i;
  }
  ASSERT_TRUE(kova::testkit::write_file(media_.path() / "a.png", "png bytes"));
  // Fields left out of an initializer keep their defaults, so the middle case neither stops nor
  // forgets.
  struct Case {
    std::string name;
    bool stop = false;
    bool forget = false;  // its operation ended before its job ran
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {.name = "a job asked to stop", .stop = true, .outcome = "failed executionFailed"},
      {.name = "a job not asked to stop", .outcome = "observed"},
      {.name = "a job whose stop was dropped", .stop = true, .forget = true, .outcome = "observed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so that each case has its own operation id; a shared one would meet the
    // previous case's folder or stop.
    const auto prepared = prepared_of(package_json({media_.path() / "a.png"}));
    if (c.stop) {
      EXPECT_TRUE(kova::os::content::request_stop(prepared.operation_id));
    }
    // Must come after the request and before execute: it withdraws the stop just recorded, so the
    // job runs to its end.
    if (c.forget) kova::os::content::forget_stop(prepared.operation_id);
    EXPECT_EQ(
        describe(kova::os::content::execute(data(), prepared, kova::contracts::Uuid::new_v4(), {})),
        c.outcome);
  }
  // The stops are kept outside the fixture, so without this they would still be there for the
  // tests that follow.
  for (const auto& id : never_run) kova::os::content::forget_stop(id);
}

TEST_F(ContentPackage, AClipOfTheWrongLengthIsUnknownAndStaysOnDisk) {
  // An ffmpeg that writes a vertical clip 0.3 s longer than asked for.
  const fs::path long_clip = media_.path() / "long.mp4";
  // The size is already the 720x1280 of a vertical clip, so the length is what is wrong: 1.3 s
  // where the job asks for 1000 ms.
  ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=1.3:size=720x1280:"
                "rate=25 -c:v libx264 -preset ultrafast -threads 2 '" +
                long_clip.string() + "'"),
            "");
  const fs::path fake = media_.path() / "long-ffmpeg";
  // The empty loop walks through the arguments and leaves the final one in "last". ffmpeg takes
  // its output path there, so the script copies the long clip to where the job expects its result
  // and exits with zero.
  ASSERT_TRUE(kova::testkit::write_file(
      fake, "#!/bin/sh\nfor last; do :; done\ncp '" + long_clip.string() + "' \"$last\"\n"));
  fs::permissions(fake, fs::perms::owner_all);
  kova::os::set_tool_program("ffmpeg", fake.string());
  const auto prepared = prepared_of(clip_json(0, 1000));
  const auto outcome =
      kova::os::content::execute(data(), prepared, kova::contracts::Uuid::new_v4(), {});
  kova::os::set_tool_program("ffmpeg", "");
  // The tool reported success, yet the result does not fit the job. Since a file has been
  // produced, the outcome is unknown rather than failed.
  EXPECT_EQ(describe(outcome), "unknown executionFailed recoverable");
  EXPECT_TRUE(
      fs::exists(data_.path() / "content" / prepared.operation_id.to_string() / "clip.mp4"));
}

TEST_F(ContentPackage, AReportPackageHoldsTheRenderedFiles) {
  const std::string labels =
      R"({"captured":"Снято","period":"Период","asOf":"На дату","missing":"—",)"
      R"("readings":["API","Импорт","Экран"],"scopes":["Всего","За период"],)"
      R"("metrics":["a","b","c","d","e","f","g","h"]})";
  // "from" and "until" are the same instant, matching the cumulative scope: the value is a total
  // as of that date, not a count over a period.
  const std::string report_json =
      R"({"kind":"report","labels":)" + labels +
      R"(,"title":"Отчёт","summary":"Итоги","snapshots":[{"account":{"platform":"youTube",)"
      R"("id":"@kova"},"resource":"video-1","from":"2026-03-01T00:00:00Z","until":)"
      R"("2026-03-01T00:00:00Z","capturedAt":"2026-03-01T09:00:00Z","reading":"api",)"
      R"("scope":"cumulative","values":[{"metric":"views","value":12}]}]})";
  const auto prepared = prepared_of(report_json);
  const auto outcome =
      kova::os::content::execute(data(), prepared, kova::contracts::Uuid::new_v4(), {});
  ASSERT_EQ(describe(outcome), "observed");
  const fs::path folder = data_.path() / "content" / prepared.operation_id.to_string();
  EXPECT_TRUE(kova::testkit::read_file(folder / "report.pdf").starts_with("%PDF-1.7\n"));
  EXPECT_TRUE(verified(kova::os::content::verify(data(), prepared.effect, *evidence_of(outcome))));
  // Without a data folder nothing runs.
  EXPECT_EQ(describe(kova::os::content::execute(std::nullopt, prepared_of(report_json),
                                                kova::contracts::Uuid::new_v4(), {})),
            "failed executionFailed");
}

}  // namespace package_test
