// The media glue: the installed gateway slots, their join into the host's
// bundles (each artifact folder pruned once per process), and the text
// picture drawn from decoded artifacts.
#include <gtest/gtest.h>
// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <webp/encode.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "effects_test_support.h"
#include "kova/media/effects/artifact.h"
#include "kova/media/effects/images.h"
#include "kova/media/effects/outcome.h"
#include "kova/media/effects/videos.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_media/image_generation.h"
#include "kova/node_media/image_preview.h"
#include "kova/node_media/video_generation.h"
#include "kova/testkit/temp_dir.h"

namespace media_glue_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::node_host::testing;
namespace fs = std::filesystem;
namespace mg = kova::node_host::media_gateways;
using Provider = core::BrainSettings::Provider;

std::vector<std::uint8_t> filled(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, value);
  for (std::size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;
  return rgba;
}

std::string png_of(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  const auto rgba = filled(width, height, value);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr), 0);
  std::string bytes(size, '\0');
  EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr), 0);
  bytes.resize(size);
  return bytes;
}

// A baseline JPEG of one grey level, at the best quality.
std::string jpeg_of(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, value);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (std::uint32_t y = 0; y < height; ++y) {
    JSAMPROW row = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

TEST(TextPicture, RowsAndColumnsFollowTheImagesShape) {
  struct Case {
    std::uint32_t width, height;
    std::size_t rows, columns;
  };
  for (const Case& c :
       {Case{64, 64, 32, 64}, Case{1, 1, 1, 1}, Case{640, 100, 5, 64}, Case{3, 2000, 32, 3}}) {
    const std::string text =
        image_preview::text_picture(c.width, c.height, filled(c.width, c.height, 0));
    std::size_t rows = 0;
    for (std::size_t at = 0; at < text.size(); at += c.columns + 1) {
      ++rows;
      EXPECT_EQ(text[at + c.columns], '\n');
    }
    EXPECT_EQ(rows, c.rows) << c.width << "x" << c.height;
    EXPECT_EQ(text.size(), c.rows * (c.columns + 1));
  }
  EXPECT_EQ(image_preview::text_picture(2, 2, filled(2, 2, 255)), "@@\n");
  EXPECT_EQ(image_preview::text_picture(2, 2, filled(2, 2, 0)), "  \n");
}

TEST(ImagePreview, ArtifactsDecodeWithinTheirLimits) {
  const auto white = image_preview::preview(png_of(64, 64, 255), "image/png", "/tmp/a.png");
  ASSERT_TRUE(white.has_value());
  EXPECT_EQ(white->width, 64U);
  EXPECT_EQ(white->text, [] {
    std::string rows;
    for (int r = 0; r < 32; ++r) rows.append(64, '@').push_back('\n');
    return rows;
  }());
  const auto dot = image_preview::preview(png_of(1, 1, 0), "image/png", "/tmp/b.png");
  ASSERT_TRUE(dot.has_value());
  EXPECT_EQ(dot->text, " \n");

  std::uint8_t* encoded = nullptr;
  const auto rgba = filled(8, 8, 255);
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 8, 8, 32, &encoded);
  ASSERT_GT(size, 0U);
  const std::string webp(reinterpret_cast<const char*>(encoded), size);
  WebPFree(encoded);
  const auto decoded = image_preview::preview(webp, "image/webp", "/tmp/c.webp");
  ASSERT_TRUE(decoded.has_value());
  std::string four_rows;
  for (int r = 0; r < 4; ++r) four_rows.append(8, '@').push_back('\n');
  EXPECT_EQ(decoded->text, four_rows);
  const auto photo = image_preview::preview(jpeg_of(8, 8, 255), "image/jpeg", "/tmp/d.jpg");
  ASSERT_TRUE(photo.has_value());
  EXPECT_EQ(photo->width, 8U);
  EXPECT_EQ(photo->text, four_rows);

  const DesktopFailure refused{DesktopFailureKind::InvalidInput};
  std::string huge = png_of(4, 4, 255);
  huge.resize(image_preview::kMaxArtifactBytes + 1, '\0');
  EXPECT_EQ(image_preview::preview("", "image/png", ""), std::unexpected(refused));
  EXPECT_EQ(image_preview::preview(huge, "image/png", ""), std::unexpected(refused));
  EXPECT_EQ(image_preview::preview(png_of(4, 4, 0), "image/gif", ""), std::unexpected(refused));
  EXPECT_EQ(image_preview::preview("not a jpeg", "image/jpeg", ""), std::unexpected(refused));
  EXPECT_EQ(image_preview::preview(png_of(8193, 1, 0), "image/png", ""), std::unexpected(refused));
  // Trailing bytes past the image within the limit still decode.
  std::string padded = png_of(2, 2, 255);
  padded.resize(image_preview::kMaxArtifactBytes, '\0');
  EXPECT_TRUE(image_preview::preview(padded, "image/png", "").has_value());
}

TEST(MediaGateways, ASlotRebuildsOnlyWhenItsSettingsChange) {
  mg::MediaSettings settings{.api_base = "https://api.example.org/v1",
                             .api_key = " key-1 ",
                             .model = std::nullopt,
                             .provider = Provider::Ruvov};
  mg::images().install(settings);
  const auto first = mg::images().current();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mg::images().destination(), "https://api.example.org/v1");
  mg::images().install(settings);
  EXPECT_EQ(mg::images().current(), first);
  settings.api_key = "key-2";
  mg::images().install(settings);
  EXPECT_NE(mg::images().current(), first);

  // A destination differing by a trailing "/" is another destination.
  settings.api_base = "https://api.example.org/v1/";
  mg::images().install(settings);
  EXPECT_EQ(mg::images().destination(), "https://api.example.org/v1/");

  settings.provider = Provider::Local;
  mg::images().install(settings);
  EXPECT_EQ(mg::images().destination(), std::nullopt);
  EXPECT_EQ(mg::images().current(), nullptr);

  // Without a key: the maker's gateway, which nothing is built for.
  mg::images().install(mg::MediaSettings{.api_base = "https://api.example.org/v1",
                                         .api_key = "  ",
                                         .model = std::nullopt,
                                         .provider = Provider::Ruvov});
  EXPECT_EQ(mg::images().destination(), std::nullopt);
  EXPECT_EQ(mg::endpoint({.api_base = std::nullopt,
                          .api_key = std::nullopt,
                          .model = {},
                          .provider = Provider::Ruvov}),
            std::string(mg::kMakerMediaBase));
}

TEST(MediaGateways, ABasePaddedWithWhiteSpaceBuildsNoGatewayABlankOneTheProviders) {
  struct Case {
    std::string base;
    std::optional<std::string> destination;
  };
  const Case cases[] = {
      {" https://api.example.org/v1", std::nullopt},
      {"https://api.example.org/v1 ", std::nullopt},
      {"\thttps://api.example.org/v1\n", std::nullopt},
      {"   ", std::string(mg::kProviderApiBase)},
      {"https://api.example.org/v1", "https://api.example.org/v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const mg::MediaSettings settings{
        .api_base = c.base, .api_key = "key", .model = std::nullopt, .provider = Provider::Ruvov};
    mg::images().install(settings);
    mg::videos().install(settings);
    EXPECT_EQ(mg::images().destination(), c.destination);
    EXPECT_EQ(mg::videos().destination(), c.destination);
    EXPECT_EQ(mg::images().current() != nullptr, c.destination.has_value());
    EXPECT_EQ(mg::videos().current() != nullptr, c.destination.has_value());
  }
  mg::images().replace(std::nullopt, nullptr);
  mg::videos().replace(std::nullopt, nullptr);
}

TEST(MediaGateways, TheBasesAreASettingWhoseDefaultsStandInForAMissingOrDamagedFile) {
  const kova::testkit::TempDir dir;
  const mg::MediaBases defaults;
  EXPECT_EQ(defaults.provider_api, mg::kProviderApiBase);
  EXPECT_EQ(defaults.maker_media, mg::kMakerMediaBase);
  EXPECT_EQ(mg::load_media_bases(dir.path()), defaults);
  const auto bases_from = [&dir](const std::string& text) {
    std::ofstream(dir.path() / mg::kMediaBasesFile, std::ios::trunc) << text;
    return mg::load_media_bases(dir.path());
  };
  EXPECT_EQ(bases_from("{\"makerMediaBase\": 7, \"providerApiBase\": \"https://a.example/v1\"}"),
            (mg::MediaBases{.provider_api = "https://a.example/v1",
                            .maker_media = std::string(mg::kMakerMediaBase)}));
  EXPECT_EQ(bases_from("{not json"), defaults);
  EXPECT_EQ(bases_from("{\"makerMediaBase\": \"" + std::string(5000, 'x') + "\"}"), defaults);

  // The endpoint takes the bases: the provider's without a base of the
  // brain settings, the maker's without a key.
  const mg::MediaBases set{.provider_api = "https://a.example/v1",
                           .maker_media = "https://m.example/v1/ai"};
  EXPECT_EQ(mg::endpoint({.api_base = std::nullopt,
                          .api_key = "key",
                          .model = {},
                          .provider = Provider::Ruvov,
                          .bases = set}),
            "https://a.example/v1");
  EXPECT_EQ(mg::endpoint({.api_base = std::nullopt,
                          .api_key = std::nullopt,
                          .model = {},
                          .provider = Provider::Ruvov,
                          .bases = set}),
            "https://m.example/v1/ai");
}

class NoImages final : public media::gateway::ImagesGateway {
 public:
  std::expected<media::gateway::GeneratedImage, media::gateway::GatewayError> generate(
      const media::gateway::ImageCommission&) const override {
    return std::unexpected(media::gateway::GatewayError::Failed);
  }
};

class MediaBundles : public HostStoreTest {};

// The lines of the data folder's diagnostics log that name `event`.
std::vector<std::string> diag_lines(const fs::path& data_dir, std::string_view event) {
  std::vector<std::string> lines;
  std::ifstream log(data_dir / "diag" / "events.jsonl");
  for (std::string line; std::getline(log, line);) {
    if (line.find("\"event\":\"" + std::string(event) + "\"") != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST_F(MediaBundles, TheCommissionSinkWritesEachOutcomeToTheDataFoldersLog) {
  struct Case {
    media::effects::ArtifactFolder folder;
    const char* artifacts;
    const char* event;
    media::effects::LaneOutcome outcome;
    const char* written;
  };
  using media::effects::ArtifactFolder;
  using media::effects::LaneOutcome;
  const Case cases[] = {
      {ArtifactFolder::Images, "images", "image.commission", LaneOutcome::Stored, "succeeded"},
      {ArtifactFolder::Images, "images", "image.commission", LaneOutcome::Refused, "rejected"},
      {ArtifactFolder::Videos, "videos", "video.commission", LaneOutcome::RateLimited,
       "rate_limited"},
      {ArtifactFolder::Videos, "videos", "video.commission", LaneOutcome::Failed, "unknown"},
      {ArtifactFolder::Images, "images", "image.commission", LaneOutcome::Unavailable,
       "unavailable"},
  };
  std::size_t images = 0;
  std::size_t videos = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    host_effects::commission_diagnostics(c.folder, dir_.path() / c.artifacts)
        ->report(c.outcome, 42);
    const auto lines = diag_lines(dir_.path(), c.event);
    ASSERT_EQ(lines.size(), ++(c.folder == ArtifactFolder::Images ? images : videos));
    EXPECT_NE(
        lines.back().find(",\"outcome\":\"" + std::string(c.written) + "\",\"elapsed_ms\":42"),
        std::string::npos)
        << lines.back();
  }
  // A folder without a parent has no data folder to write to.
  const fs::path here_log = fs::current_path() / "diag" / "events.jsonl";
  const auto size_of = [&] { return fs::exists(here_log) ? fs::file_size(here_log) : 0; };
  const auto before = size_of();
  host_effects::commission_diagnostics(ArtifactFolder::Images, "images")
      ->report(LaneOutcome::Stored, 1);
  EXPECT_EQ(size_of(), before);
}

TEST_F(MediaBundles, TwoBundlesPruneEachArtifactFolderOnce) {
  const fs::path images = dir_.path() / "images";
  fs::create_directories(images);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  const auto make = [&](const std::string& name, bool old) {
    std::ofstream(images / name) << "x";
    if (old) fs::last_write_time(images / name, old_time);
  };
  for (int i = 0; i < 50; ++i) make("new" + std::to_string(i) + ".png", false);
  make("stale.png", true);

  mg::images().replace("https://api.example.org/v1", std::make_shared<NoImages>());
  {
    HostEffects first = HostEffects::assemble(*store_, NativeEffects{dir_.path(), nullptr});
    ASSERT_NE(first.media().images, nullptr);
    EXPECT_EQ(first.media().images->artifact_root(), images);
  }
  EXPECT_FALSE(fs::exists(images / "stale.png"));
  make("stale.png", true);
  HostEffects second = HostEffects::assemble(*store_, NativeEffects{dir_.path(), nullptr});
  ASSERT_NE(second.media().images, nullptr);
  EXPECT_TRUE(fs::exists(images / "stale.png"));
  // No video gateway is installed: the video lane is there all the same.
  ASSERT_NE(second.media().videos, nullptr);
  EXPECT_EQ(second.media().videos->artifact_root(), dir_.path() / "videos");
  mg::images().replace(std::nullopt, nullptr);
}

// Answers every commission with a white 64 x 64 picture.
class WhiteImages final : public media::gateway::ImagesGateway {
 public:
  std::expected<media::gateway::GeneratedImage, media::gateway::GatewayError> generate(
      const media::gateway::ImageCommission&) const override {
    ++commissions;
    return media::gateway::GeneratedImage{.source_url = "https://cdn.example.org/white.png",
                                          .bytes = png_of(64, 64, 255),
                                          .content_type = media::gateway::ImageContentType::Png};
  }
  mutable int commissions = 0;
};

TEST_F(MediaBundles, AnImageOrderIsStoredVerifiedAndDrawnAsText) {
  const ScopedDataDir data(dir_.path());
  const auto gateway = std::make_shared<WhiteImages>();
  mg::images().replace("https://api.example.org/v1", gateway);
  const image_generation::ImageOrder order{.prompt = "белый квадрат",
                                           .intent_id = contracts::Uuid::new_v4(),
                                           .size = contracts::image::ImageSize::K1};
  const DesktopFailure refused{DesktopFailureKind::InvalidInput};
  EXPECT_EQ(image_generation::run_image_job(*store_, order, "https://api.example.org/v1/").error(),
            refused);
  EXPECT_EQ(gateway->commissions, 0);

  const auto done = image_generation::run_image_job(*store_, order, "https://api.example.org/v1");
  ASSERT_TRUE(done.has_value()) << done.error().code();
  ASSERT_FALSE(done->generated.status.is_pending());
  EXPECT_EQ(std::get<contracts::TerminalOperation>(done->generated.status.v).receipt.outcome,
            contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(done->generated.outcome, media::effects::LaneOutcome::Stored);
  ASSERT_TRUE(done->preview);
  ASSERT_TRUE(done->preview->has_value()) << done->preview->error().code();
  std::string rows;
  for (int r = 0; r < 32; ++r) rows.append(64, '@').push_back('\n');
  EXPECT_EQ((*done->preview)->text, rows);
  EXPECT_TRUE((*done->preview)->artifact_path.starts_with((dir_.path() / "images").string()));
  const auto commissions = diag_lines(dir_.path(), "image.commission");
  ASSERT_EQ(commissions.size(), 1U);
  EXPECT_NE(commissions[0].find("\"outcome\":\"succeeded\""), std::string::npos);

  // The same order again is the same operation: no second commission.
  const auto again = image_generation::run_image_job(*store_, order, "https://api.example.org/v1");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->generated.status, done->generated.status);
  EXPECT_EQ(gateway->commissions, 1);

  // The local provider empties the slot: every order is refused.
  mg::images().install(mg::MediaSettings{.api_base = "https://api.example.org/v1",
                                         .api_key = "key",
                                         .model = std::nullopt,
                                         .provider = Provider::Local});
  mg::images().replace(std::nullopt, nullptr);
  EXPECT_EQ(image_generation::run_image_job(*store_, order, "https://api.example.org/v1").error(),
            refused);
}

// Answers every commission with the same short clip.
class OneClip final : public media::gateway::VideosGateway {
 public:
  std::expected<media::gateway::GeneratedVideo, media::gateway::GatewayError> generate(
      const media::gateway::VideoCommission&) const override {
    ++commissions;
    return media::gateway::GeneratedVideo{.job_id = "job-1",
                                          .source_url = "https://cdn.example.org/clip.mp4",
                                          .bytes = std::string("\0\0\0\x18"
                                                               "ftypmp42",
                                                               12) +
                                                   "clip"};
  }
  mutable int commissions = 0;
};

TEST_F(MediaBundles, AVideoOrderRunsWithoutAnImageGatewayAndItsClipIsVerified) {
  const ScopedDataDir data(dir_.path());
  mg::images().replace(std::nullopt, nullptr);
  const auto gateway = std::make_shared<OneClip>();
  mg::videos().replace("https://api.example.org/v1", gateway);
  const video_generation::VideoOrder order{.prompt = "море",
                                           .intent_id = contracts::Uuid::new_v4(),
                                           .duration = contracts::video::VideoDuration::S5,
                                           .resolution = contracts::video::VideoResolution::P720};
  EXPECT_EQ(video_generation::run_video_job(*store_, order, "https://api.example.org/v1/").error(),
            DesktopFailure{DesktopFailureKind::InvalidInput});

  const auto done = video_generation::run_video_job(*store_, order, "https://api.example.org/v1");
  ASSERT_TRUE(done.has_value()) << done.error().code();
  ASSERT_FALSE(done->generated.status.is_pending());
  EXPECT_EQ(std::get<contracts::TerminalOperation>(done->generated.status.v).receipt.outcome,
            contracts::ReceiptOutcome::Succeeded);
  ASSERT_TRUE(done->path && done->path->has_value()) << done->path->error().code();
  const fs::path clip = **done->path;
  EXPECT_TRUE(clip.string().starts_with((dir_.path() / "videos").string()));
  const auto commissions = diag_lines(dir_.path(), "video.commission");
  ASSERT_EQ(commissions.size(), 1U);
  EXPECT_NE(commissions[0].find("\"outcome\":\"succeeded\""), std::string::npos);

  // A clip changed after it was made is no longer handed back.
  std::ofstream(clip, std::ios::app) << "more";
  EXPECT_EQ(video_generation::read_stored_path(*store_, dir_.path() / "videos", order.intent_id),
            std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput}));
  EXPECT_EQ(gateway->commissions, 1);
  mg::videos().replace(std::nullopt, nullptr);
}

// An operation an earlier run observed and stored, its gateway gone since
// (the key removed): the bundle built without a gateway still checks the
// stored file and ends the operation, and runs nothing new.
TEST_F(MediaBundles, AnObservedMediaOperationIsVerifiedWithoutAGateway) {
  namespace ci = contracts::image;
  namespace cv = contracts::video;
  namespace fx = media::effects;
  struct Case {
    const char* name;
    contracts::Intent intent;
    core::DomainContext domain;
    // Runs the effect as the earlier run's lane did, storing under the data folder.
    std::function<engine::ExecutionOutcome(const engine::PreparedEffect&)> earlier;
  };
  const engine::ClaimToken token{{7}};
  const auto with = [&](auto lane) {
    return [this, lane, token](const engine::PreparedEffect& prepared) {
      return lane(dir_.path())->execute(prepared, token, prepared.operation_id, at(9));
    };
  };
  Case cases[] = {
      {"video",
       contracts::Intent{cv::Intent{
           cv::GenerateVideoIntent{.intent_id = uuid("6b1f0c2e-0000-4000-8000-0000000000a1"),
                                   .prompt = *cv::Prompt::try_new("море"),
                                   .duration = cv::VideoDuration::S5,
                                   .resolution = cv::VideoResolution::P720}}},
       core::VideoContext{}, with([](const fs::path& data) {
         return std::make_shared<fx::VideoEffects>(data / "videos",
                                                   std::make_shared<fx::OutcomeRecord>(), nullptr,
                                                   std::make_shared<OneClip>());
       })},
      {"image",
       contracts::Intent{ci::Intent{
           ci::GenerateImageIntent{.intent_id = uuid("6b1f0c2e-0000-4000-8000-0000000000a2"),
                                   .prompt = *ci::Prompt::try_new("белый квадрат"),
                                   .size = ci::ImageSize::K1}}},
       core::ImageContext{}, with([](const fs::path& data) {
         return std::make_shared<fx::ImageEffects>(data / "images",
                                                   std::make_shared<fx::OutcomeRecord>(), nullptr,
                                                   std::make_shared<WhiteImages>());
       })},
  };
  mg::images().replace(std::nullopt, nullptr);
  mg::videos().replace(std::nullopt, nullptr);
  const engine::CoreServices& core = host_core::services();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto context =
        host_effects::planning_context(c.intent.intent_id(), at(8), host_effects::NoBinding{})
            .for_domain(c.domain);
    auto plan = core.plan(c.intent, context);
    ASSERT_TRUE(plan.has_value());
    const engine::PreparedEffect prepared{
        plan->operation_id(), plan->operation_id(), plan->plan_id(), plan->capability(),
        plan->risk(),         plan->confirmation(), at(8),           core.effect_for_plan(*plan)};
    ASSERT_TRUE(
        store_->admit_with_origin(*plan, prepared, std::nullopt, types::OperationOrigin::manual()));
    ASSERT_TRUE(store_->claim(plan->operation_id(), token, at(9)));
    auto ran = c.earlier(prepared);
    auto* observed = std::get_if<engine::ExecutionObserved>(&ran.v);
    ASSERT_NE(observed, nullptr);
    ASSERT_TRUE(store_->observe(plan->operation_id(), token, *observed->evidence));

    HostEffects effects = HostEffects::assemble(*store_, NativeEffects{dir_.path(), nullptr});
    EXPECT_EQ(effects.recover_interrupted(runtime_), 0U);
    EXPECT_EQ((*store_->lookup(engine::ByOperation{plan->operation_id()}))->state,
              contracts::OperationState::Succeeded);
    // Without a gateway nothing new is made.
    const auto again = effects.execute(prepared, token, prepared.operation_id, at(10));
    const auto* failed = std::get_if<engine::ExecutionFailed>(&again.v);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error,
              (contracts::OperationError{contracts::OperationErrorCode::ExecutionFailed, false}));
  }
}

}  // namespace media_glue_test
