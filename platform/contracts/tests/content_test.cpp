// Generation prompts, the consistency of content jobs, and the matching of
// effect, evidence and projection for images, videos and content artifacts.
#include "kova/contracts/content.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/validation.h"

namespace kova::contracts {
namespace content_test {

// The parsed value is dereferenced without a check, so each argument must already be a canonical
// UUID literal.
Uuid uuid(std::string_view text) {
  return *Uuid::parse_canonical(text);
}

// Offsets count from one fixed base, so at(0), at(10) and at(30) keep a stable order and nothing
// here depends on the clock. The result is dereferenced unchecked.
Timestamp at(std::int64_t seconds) {
  return *Timestamp::from_parts(1'772'355'600 + seconds, 0);
}

// The count is in pieces, not bytes. A Cyrillic letter takes two bytes in UTF-8, so repeat("я",
// 4000) is 4000 characters but 8000 bytes, which lets the limit tests tell the two apart.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Builds a checked text type from a literal that must be acceptable to T, since a refusal is not
// looked at before the dereference. What comes back holds the stored form, which for a prompt is
// the normalised one.
template <class T>
T text(std::string value) {
  return *T::try_new(std::move(value));
}

// Sixteen lower-case hex digits four times over give 64, the one length and alphabet that a
// fingerprint accepts in MediaFileFingerprints.
const std::string kHash = repeat("0123456789abcdef", 4);

// The path has to be one that FilePath accepts, but size and hash go in unchecked. That lets tests
// build a file with size 0 or a malformed hash and leave the verdict to valid(). With the defaults
// the file is valid.
content::MediaFile file(std::string path, std::uint64_t size = 1024, std::string hash = kHash) {
  return content::MediaFile{*machine::FilePath::try_new(std::move(path)),
                            machine::FileFingerprint{size, 1'767'225'600'000, std::move(hash)}};
}

// Pins the exact text of the codes, so renaming one shows up here even when the enumerator keeps
// its name.
TEST(ContentTest, CodesDisplayAsTheirCodes) {
  EXPECT_EQ(display(image::ImageError::PromptEmpty), "image.prompt.empty");
  EXPECT_EQ(display(image::ImageError::PromptTooLong), "image.prompt.too_long");
  EXPECT_EQ(display(image::ImageError::PromptNotCanonical), "image.prompt.not_canonical");
  EXPECT_EQ(display(image::ImageError::SizeUnsupported), "image.size_unsupported");
  EXPECT_EQ(display(video::VideoError::PromptEmpty), "video.prompt.empty");
  EXPECT_EQ(display(video::VideoError::PromptTooLong), "video.prompt.too_long");
  EXPECT_EQ(display(video::VideoError::PromptNotCanonical), "video.prompt.not_canonical");
  EXPECT_EQ(display(video::VideoError::DurationUnsupported), "video.duration_unsupported");
  EXPECT_EQ(display(video::VideoError::ResolutionUnsupported), "video.resolution_unsupported");
}

// Each input is either refused with one particular error or accepted with one exact stored text,
// so a prompt that is accepted but normalised differently fails as well.
TEST(ContentTest, VideoPromptsAreJudgedAfterNormalisation) {
  struct Case {
    std::string_view name;
    std::string input;
    std::string stored;  // empty: refused with `error`
    video::VideoError error;
  };
  const std::string words_256 = repeat("abc ", 63) + "abcd";  // 256 characters
  const std::string doubled = repeat("ab  ", 74) + "abcd";    // 300 written, 226 stored
  // The limit of 256 applies to the collapsed text: 300 written characters pass because 226
  // remain. A tab, a CR LF pair and the em space U+2003 count as white space, while an escape
  // character is refused. The row with 257 letters and an escape breaks two rules and fixes their
  // order, length before control characters.
  const Case cases[] = {
      {"256 characters", words_256, words_256, {}},
      {"257 characters", words_256 + "e", "", video::VideoError::PromptTooLong},
      {"doubled spaces collapse", doubled, repeat("ab ", 74) + "abcd", {}},
      {"tabs and line breaks", "кот\tна\r\nковре ", "кот на ковре", {}},
      {"only white space", " \t\u2003\n", "", video::VideoError::PromptEmpty},
      {"empty", "", "", video::VideoError::PromptEmpty},
      {"escape character", "кот\x1bковёр", "", video::VideoError::PromptNotCanonical},
      {"too long before control", repeat("я", 257) + "\x1b", "", video::VideoError::PromptTooLong},
  };
  for (const Case& c : cases) {
    const auto prompt = video::Prompt::try_new(c.input);
    // An empty stored text can stand for refusal because an empty prompt is itself refused, so no
    // accepted row ever needs it.
    if (c.stored.empty()) {
      // ASSERT rather than EXPECT: it leaves the test before error() is called on a result that
      // holds a prompt. The price is that the rows after a failing one do not run.
      ASSERT_FALSE(prompt) << c.name;
      EXPECT_EQ(prompt.error(), c.error) << c.name;
    } else {
      // Guards the dereference below in the same way.
      ASSERT_TRUE(prompt) << c.name;
      EXPECT_EQ(prompt->str(), c.stored) << c.name;
    }
  }
}

TEST(ContentTest, ImagePrompts) {
  struct Case {
    std::string_view name;
    std::string input;
    std::string stored;
    image::ImageError error;
  };
  // Same scheme as for videos with a limit of 4000 characters. One leading space plus 4000 letters
  // is 4001 as written, yet it passes because the space is trimmed before counting. Delete (0x7f)
  // is refused like escape, although it lies outside the range below 0x20.
  const Case cases[] = {
      {"4000 characters", repeat("я", 4000), repeat("я", 4000), {}},
      {"4001 characters", repeat("я", 4001), "", image::ImageError::PromptTooLong},
      {"4001 written, 4000 stored", " " + repeat("я", 4000), repeat("я", 4000), {}},
      {"escape", "a\x1b", "", image::ImageError::PromptNotCanonical},
      {"delete", "a\x7f", "", image::ImageError::PromptNotCanonical},
      {"tabs and line breaks", "a\t\tb\nc", "a b c", {}},
      {"blank", "\n", "", image::ImageError::PromptEmpty},
  };
  for (const Case& c : cases) {
    const auto prompt = image::Prompt::try_new(c.input);
    if (c.stored.empty()) {
      ASSERT_FALSE(prompt) << c.name;
      EXPECT_EQ(prompt.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(prompt) << c.name;
      EXPECT_EQ(prompt->str(), c.stored) << c.name;
    }
  }
}

TEST(ContentTest, MediaFileFingerprints) {
  struct Case {
    std::uint64_t size;
    std::string hash;
    bool ok;
  };
  // Sizes run from 1 to 536'870'912 bytes (512 * 1024 * 1024), both ends included. The hash must
  // be exactly 64 lower-case hex digits: 63, 65, capitals and the letter g each fail while the
  // size stays at a valid 1, so only the hash can be the cause.
  const Case cases[] = {
      {1, kHash, true},
      {536'870'912, kHash, true},
      {0, kHash, false},
      {536'870'913, kHash, false},
      {1, kHash.substr(1), false},
      {1, kHash + "0", false},
      {1, repeat("ABCDEF0123456789", 4), false},
      {1, repeat("g", 64), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file("/a.mp4", c.size, c.hash).valid(), c.ok) << c.size << " " << c.hash;
  }
}

// Start and end are in milliseconds and are not checked here. The file gets the default valid
// fingerprint, so a refusal comes from the path or the bounds.
content::Job clip(std::string path, std::uint64_t start, std::uint64_t end) {
  return content::Job{content::Clip{file(std::move(path)), start, end, true}};
}

// Title and body are given as lengths and filled with two-byte letters, so the limits under test
// count characters rather than bytes. Both lengths must be acceptable to Title and Body
// themselves, as text() does not check. The account id is not checked here, and the revision
// starts at a valid 1.
social::Publication publication(social::Platform platform, std::string id, std::size_t title,
                                std::size_t body) {
  return social::Publication{social::Account{platform, std::move(id)},
                             text<social::Title>(repeat("т", title)),
                             text<social::Body>(repeat("б", body)), social::Visibility::Public, 1};
}

// A package may hold no files and at most four, each of them valid. Paths must differ: two files
// at /1.jpg are refused even though their sizes are not the same.
content::Job package(social::Publication p, std::vector<content::MediaFile> files) {
  return content::Job{content::Package{std::move(p), std::move(files)}};
}

// A snapshot that is valid with the id "@kova". The id is stored without a check, which is how the
// report table gets an invalid snapshot from "kova.channel".
social::Snapshot snapshot(std::string account_id, std::string resource = "video-1") {
  return social::Snapshot{social::Account{social::Platform::YouTube, std::move(account_id)},
                          text<social::SocialText>(std::move(resource)),
                          at(0),
                          at(0),
                          at(10),
                          social::ReadingMethod::Api,
                          social::MetricScope::Cumulative,
                          {social::MetricValue{social::Metric::Views, 10}}};
}

// One label fills every slot, because the tests only need the set to be complete. The nested
// braces must keep their sizes of 3, 2 and 8 in step with the groups of ReportLabels.
content::ReportLabels labels() {
  using L = content::Label;
  const L l = text<L>("метка");
  return content::ReportLabels{l, l, l, l, {l, l, l}, {l, l}, {l, l, l, l, l, l, l, l}};
}

// Title, summary and labels are fixed and valid, so the snapshots alone decide the verdict. A
// report needs 1 to 128 of them, all for one account and one resource. Repeats are allowed, since
// the row with 128 uses copies of a single snapshot.
content::Job report(std::vector<social::Snapshot> snapshots) {
  return content::Job{content::Report{labels(), text<content::ReportTitle>("Отчёт"),
                                      text<content::ReportSummary>("Итоги недели"),
                                      std::move(snapshots)}};
}

// Jobs are built without checks and judged by valid() alone. Most refused rows sit one step away
// from an accepted one, so a limit that moves by one fails a row.
TEST(ContentTest, JobConsistency) {
  using social::Platform;
  struct Case {
    std::string_view name;
    content::Job job;
    bool ok;
  };
  // The account id is fixed for each platform so that only the text lengths vary between rows.
  const auto youtube = [](std::size_t title, std::size_t body) {
    return publication(Platform::YouTube, "@kova", title, body);
  };
  const auto instagram = [](std::size_t title, std::size_t body) {
    return publication(Platform::Instagram, "kova", title, body);
  };
  // The helper always sets revision 1, so the refused revision 0 has to be written into a copy
  // afterwards.
  social::Publication zero_revision = youtube(1, 1);
  zero_revision.revision = 0;
  // A clip lasts from 1 to 180'000 ms and ends no later than 86'400'000 ms. The late rows start at
  // 86'300'000, which makes them about 100'000 ms long and well within the length limit, so only
  // the end can refuse the second one. The file extension is compared without regard to case, and
  // only the last one counts, hence .webm passes and .webm.txt does not.
  const Case cases[] = {
      {"clip of 3 minutes", clip("/v/a.mp4", 0, 180'000), true},
      {"clip a millisecond longer", clip("/v/a.mp4", 0, 180'001), false},
      {"clip of no length", clip("/v/a.mp4", 5, 5), false},
      {"clip backwards", clip("/v/a.mp4", 6, 5), false},
      {"clip ending at 24 h", clip("/v/a.mp4", 86'300'000, 86'400'000), true},
      {"clip ending after 24 h", clip("/v/a.mp4", 86'300'000, 86'400'001), false},
      {"upper-case .MOV", clip("/v/a.MOV", 0, 1000), true},
      {".webm", clip("/v/a.webm", 0, 1000), true},
      {".mkv", clip("/v/a.mkv", 0, 1000), false},
      {".webm.txt", clip("/v/a.webm.txt", 0, 1000), false},
      {"clip of an empty file", content::Job{content::Clip{file("/v/a.mp4", 0), 0, 1000, false}},
       false},
      {"package without files", package(youtube(10, 10), {}), true},
      {"package of 4 files",
       package(youtube(10, 10), {file("/1.jpg"), file("/2.jpg"), file("/3.jpg"), file("/4.jpg")}),
       true},
      {"package of 5 files",
       package(youtube(10, 10),
               {file("/1.jpg"), file("/2.jpg"), file("/3.jpg"), file("/4.jpg"), file("/5.jpg")}),
       false},
      {"two files with one path", package(youtube(10, 10), {file("/1.jpg", 1), file("/1.jpg", 2)}),
       false},
      {"an invalid file", package(youtube(10, 10), {file("/1.jpg", 0)}), false},
      {"revision 0", package(zero_revision, {}), false},
      {"bad account", package(publication(Platform::Telegram, "chan", 1, 1), {}), false},
      // 100 + 2098 + 2 = 2200: the title cannot reach 1000 characters.
      {"instagram at 2200", package(instagram(100, 2098), {}), true},
      {"instagram one more", package(instagram(100, 2099), {}), false},
      {"youTube not limited", package(youtube(100, 4000), {}), true},
      {"report of one snapshot", report({snapshot("@kova")}), true},
      {"report of 128 snapshots", report(std::vector<social::Snapshot>(128, snapshot("@kova"))),
       true},
      {"report of 129 snapshots", report(std::vector<social::Snapshot>(129, snapshot("@kova"))),
       false},
      {"report of no snapshots", report({}), false},
      {"report of two accounts", report({snapshot("@kova"), snapshot("@other")}), false},
      {"report of two resources", report({snapshot("@kova"), snapshot("@kova", "video-2")}), false},
      {"report with an invalid snapshot", report({snapshot("kova.channel")}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.job.valid(), c.ok) << c.name;
  }
}

// Evidence repeats the job it was made for next to the files produced, and effects are compared
// against that copy. The ids, time and output directory are constant, so rows differ only in job
// and files.
content::Evidence prepared(content::Job job, std::vector<content::MediaFile> files) {
  return content::Evidence{content::PreparedEvidence{
      uuid("66666666-6666-4666-8666-666666666666"), uuid("11111111-1111-4111-8111-111111111111"),
      uuid("77777777-7777-4777-8777-777777777777"), at(30), std::move(job),
      content::Artifact{"/home/user/kova/out", std::move(files)}}};
}

// A match needs an equal job that is itself valid, and between one and six valid output files.
TEST(ContentTest, ContentEffectMatchesEvidence) {
  const content::Job job = clip("/v/a.mp4", 0, 1000);
  const content::Effect effect{content::PrepareEffect{job}};
  struct Case {
    std::string_view name;
    content::Effect effect;
    content::Evidence evidence;
    bool ok;
  };
  // Six copies of one path are accepted, so output files need not have distinct paths as package
  // files must. A clip end of 1001 instead of 1000 is enough to break the match. The last row has
  // equal jobs on both sides and still fails, because .mkv makes the job invalid.
  const Case cases[] = {
      {"one file", effect, prepared(job, {file("/o/1.mp4")}), true},
      {"six files", effect, prepared(job, std::vector<content::MediaFile>(6, file("/o/1.mp4"))),
       true},
      {"no files", effect, prepared(job, {}), false},
      {"seven files", effect, prepared(job, std::vector<content::MediaFile>(7, file("/o/1.mp4"))),
       false},
      {"an empty output file", effect, prepared(job, {file("/o/1.mp4", 0)}), false},
      {"another clip", effect, prepared(clip("/v/a.mp4", 0, 1001), {file("/o/1.mp4")}), false},
      {"another kind", effect,
       prepared(package(publication(social::Platform::YouTube, "@k", 1, 1), {}),
                {file("/o/1.mp4")}),
       false},
      {"invalid job on both sides", content::Effect{content::PrepareEffect{clip("/v/a.mkv", 0, 1)}},
       prepared(clip("/v/a.mkv", 0, 1), {file("/o/1.mp4")}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.ok) << c.name;
  }
}

TEST(ContentTest, ContentProjectionsAndEntities) {
  const content::Evidence evidence = prepared(clip("/v/a.mp4", 0, 1000), {file("/o/1.mp4")});
  const content::Projection projection = content::projection(evidence);
  // The parentheses around the expected value keep the commas inside its braces from being read as
  // separate macro arguments.
  EXPECT_EQ(projection, (content::Projection{content::ArtifactProjection{
                            content::Artifact{"/home/user/kova/out", {file("/o/1.mp4")}}}}));
  EXPECT_TRUE(evidence.matches_projection(projection));
  EXPECT_TRUE(projection.contains_observed_entity(evidence.observed_entity()));
  struct Case {
    std::string_view name;
    content::Artifact artifact;
    bool matches;
    bool contains;
  };
  // The two questions differ in strictness. Matching compares the whole artifact, files and sizes
  // included, while containing the observed entity depends on the directory: a changed size or an
  // extra file breaks the first and leaves the second true.
  const Case cases[] = {
      {"other directory", {"/home/user/kova/other", {file("/o/1.mp4")}}, false, false},
      {"other file size", {"/home/user/kova/out", {file("/o/1.mp4", 2)}}, false, true},
      {"more files", {"/home/user/kova/out", {file("/o/1.mp4"), file("/o/2.mp4")}}, false, true},
  };
  for (const Case& c : cases) {
    const content::Projection p{content::ArtifactProjection{c.artifact}};
    EXPECT_EQ(evidence.matches_projection(p), c.matches) << c.name;
    EXPECT_EQ(p.contains_observed_entity(evidence.observed_entity()), c.contains) << c.name;
  }
}

// The prompt passes through try_new and so is stored normalised. The URL is taken as it is, which
// allows an empty one.
image::Evidence image_evidence(std::string prompt, image::ImageSize size, std::string url) {
  return image::Evidence{image::ImageGeneratedEvidence{
      uuid("66666666-6666-4666-8666-666666666666"), uuid("11111111-1111-4111-8111-111111111111"),
      uuid("77777777-7777-4777-8777-777777777777"), at(30), text<image::Prompt>(std::move(prompt)),
      size, false, std::move(url), std::nullopt}};
}

TEST(ContentTest, ImageMatching) {
  using image::ImageSize;
  const image::Effect effect{
      image::GenerateImageEffect{text<image::Prompt>("кот на ковре"), ImageSize::K2}};
  struct Case {
    std::string_view name;
    image::Evidence evidence;
    bool ok;
  };
  // Prompts are compared in stored form, so a doubled space and a line break in the evidence still
  // match the single spaces of the effect. An empty URL is refused even when prompt and size
  // agree.
  const Case cases[] = {
      {"same", image_evidence("кот на ковре", ImageSize::K2, "https://g/1.png"), true},
      {"same after normalisation", image_evidence("кот  на\nковре", ImageSize::K2, "u"), true},
      {"empty url", image_evidence("кот на ковре", ImageSize::K2, ""), false},
      {"other size", image_evidence("кот на ковре", ImageSize::K3, "u"), false},
      {"other prompt", image_evidence("кот", ImageSize::K2, "u"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effect.matches_evidence(c.evidence), c.ok) << c.name;
  }
  const image::Evidence evidence = image_evidence("кот", ImageSize::K2, "https://g/1.png");
  EXPECT_EQ(evidence.observed_entity(),
            (image::ObservedEntity{image::ImageArtifact{"https://g/1.png"}}));
  // Evidence and projection are tied by URL alone: K2 against K4 matches, and in the next check an
  // equal size does not make up for another URL.
  EXPECT_TRUE(evidence.matches_projection(
      image::Projection{image::ImageArtifactProjection{"https://g/1.png", ImageSize::K4}}));
  EXPECT_FALSE(evidence.matches_projection(
      image::Projection{image::ImageArtifactProjection{"https://g/2.png", ImageSize::K2}}));
  // The size is again different on purpose, K1 against K2. Containment also goes by the URL,
  // compared exactly, so .PNG is not .png.
  const image::Projection projection{
      image::ImageArtifactProjection{"https://g/1.png", ImageSize::K1}};
  EXPECT_TRUE(projection.contains_observed_entity(evidence.observed_entity()));
  EXPECT_FALSE(projection.contains_observed_entity(
      image::ObservedEntity{image::ImageArtifact{"https://g/1.PNG"}}));
}

// The prompt is the same one that VideoMatching puts in its effect, so a mismatch there can only
// come from the duration, the resolution or the URL.
video::Evidence video_evidence(video::VideoDuration duration, video::VideoResolution resolution,
                               std::string url) {
  return video::Evidence{video::VideoGeneratedEvidence{
      uuid("66666666-6666-4666-8666-666666666666"), uuid("11111111-1111-4111-8111-111111111111"),
      uuid("77777777-7777-4777-8777-777777777777"), at(30), text<video::Prompt>("волны"), duration,
      resolution, true, "job-1", std::move(url), std::array<std::uint8_t, 32>{}}};
}

TEST(ContentTest, VideoMatching) {
  using video::VideoDuration;
  using video::VideoResolution;
  const video::Effect effect{video::GenerateVideoEffect{text<video::Prompt>("волны"),
                                                        VideoDuration::S10, VideoResolution::P720}};
  struct Case {
    std::string_view name;
    video::Evidence evidence;
    bool ok;
  };
  // Each refused row changes one value of the accepted row.
  const Case cases[] = {
      {"same", video_evidence(VideoDuration::S10, VideoResolution::P720, "u"), true},
      {"empty url", video_evidence(VideoDuration::S10, VideoResolution::P720, ""), false},
      {"other duration", video_evidence(VideoDuration::S8, VideoResolution::P720, "u"), false},
      {"other resolution", video_evidence(VideoDuration::S10, VideoResolution::P1080, "u"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effect.matches_evidence(c.evidence), c.ok) << c.name;
  }
  // Duration and resolution both differ from the projection here, yet it matches because the URL
  // is equal.
  const video::Evidence evidence = video_evidence(VideoDuration::S4, VideoResolution::P480, "u");
  EXPECT_TRUE(evidence.matches_projection(video::Projection{
      video::VideoArtifactProjection{"u", VideoDuration::S10, VideoResolution::P1080}}));
  EXPECT_TRUE((video::Projection{
                   video::VideoArtifactProjection{"u", VideoDuration::S4, VideoResolution::P480}})
                  .contains_observed_entity(evidence.observed_entity()));
}

}  // namespace content_test
}  // namespace kova::contracts
