// The media screens through a real scene host and node on a real store
// file: a picture ordered through the forms and the size chooser, sent to a
// loopback generation service over TLS on "kova-scene-host", verified, and
// its result screen with the prompt alone; a picture checked and drawn while
// a video job holds "kova-scene-video"; the video choosers and a check with
// no service; the stale choices, the kept draft key and the reconciled
// check, a refused order and the operation read.
#include <gtest/gtest.h>
#include <png.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/media/gateway/images.h"
#include "kova/node_host/media_gateways.h"
#include "kova/place_media/place.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace media_screens_test {

using Show = wire::Event::Show;
using http::testing::LoopbackServer;
namespace ma = session::media_action;
namespace mg = media_gateways;

// These names appear in the servers' certificates, the resolver table, the port map and the URLs
// inside the JSON replies, so a change here has to be made in those replies too.
constexpr char kMediaApiHost[] = "api.example.com";
constexpr char kMediaFilesHost[] = "files.example.net";
constexpr char kMediaBase[] = "https://api.example.com/v1";

// A white picture of the given size, as PNG.
std::string media_white_png(std::uint32_t width, std::uint32_t height) {
  // Four bytes per pixel, all 255, make opaque white; a 64 by 64 picture takes 16384 bytes.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes nothing and only reports the size needed; the second call
  // fills a buffer of that size.
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr), 0);
  std::string bytes(size, '\0');
  EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr), 0);
  // The second call sets `size` to the bytes really written, so the string is cut to that length.
  bytes.resize(size);
  return bytes;
}

class MediaScreens : public NodeScreensTest {
 protected:
  // The gateway slots belong to the process and outlive a test. Left filled, they would give the
  // next test a service, and the one that expects none would fail. The node goes first, so it is
  // no longer there when its gateways are taken away.
  void TearDown() override {
    node_.reset();
    mg::images().replace(std::nullopt, nullptr);
    mg::videos().replace(std::nullopt, nullptr);
  }

  // The provider's image gateway on the two loopback hosts, installed as
  // the process's image slot.
  void install_loopback_images() {
    // Starts from the system hooks and changes only what the loopback needs: trust in the test
    // certificate authority, the name table and the ports.
    media::gateway::GatewayHooks hooks = media::gateway::GatewayHooks::system();
    hooks.seams.extra_trust_anchor_pem = http::testing::TestCa::shared().certificate_pem();
    hooks.seams.resolver = std::make_shared<http::testing::TableResolver>(
        std::map<std::string, std::vector<std::string>>{{kMediaApiHost, {"93.184.216.34"}},
                                                        {kMediaFilesHost, {"151.101.1.69"}}});
    // The names resolve to public addresses, but these ports lead the connections to the two local
    // servers.
    hooks.seams.loopback_ports = {{kMediaApiHost, api_.port()}, {kMediaFilesHost, files_.port()}};
    auto gateway = media::gateway::RuvovImagesGateway::from_settings("sk-test", kMediaBase,
                                                                     std::nullopt, hooks);
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_NE(gateway, nullptr);
    mg::images().replace(kMediaBase, gateway);
  }

  // Expects the action to be accepted, then waits for the screen it leads to. Actions that should
  // be refused are dispatched directly in the tests.
  Show media(ma::MediaAction action) {
    EXPECT_TRUE(node_->dispatch_session_action(session::action::Media{std::move(action)}));
    return settled();
  }

  [[nodiscard]] place_media::MediaPlace& place() const {
    auto* place =
        dynamic_cast<place_media::MediaPlace*>(node_->find_place(place_media::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no media place");
    return *place;
  }

  static std::vector<std::string> media_row_titles(const wire::NodeView& view) {
    std::vector<std::string> titles;
    for (const types::Row& row : view.rows) titles.push_back(row.title);
    return titles;
  }
  // Gives the first selected title, or an empty string when no row is marked, so a chooser that
  // lost its choice fails the comparison.
  static std::string media_selected_row(const wire::NodeView& view) {
    for (const types::Row& row : view.rows) {
      if (row.mark == types::RowMark::Selected) return row.title;
    }
    return {};
  }

  // Each server has a certificate for its own host name. Both exist before the test body runs, so
  // install_loopback_images can read their ports.
  LoopbackServer api_{LoopbackServer::Tls{{kMediaApiHost}}};
  LoopbackServer files_{LoopbackServer::Tls{{kMediaFilesHost}}};
};

TEST_F(MediaScreens, APictureOrderedThroughTheFormsShowsItsPromptOnItsResult) {
  install_loopback_images();
  // The reply holds only a link to the second host, so the generation succeeds only if the file is
  // then fetched from files_.
  api_.answer({.status = 200,
               .body = R"({"created":1,"data":[{"url":"https://files.example.net/out/1.png"}]})"});
  files_.answer(
      {.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = media_white_png(64, 64)});

  ASSERT_TRUE(
      node_->open_palette_entry(session::PaletteEntry{.kind = session::PaletteKind::DrawImage}));
  const Show form = settled();
  EXPECT_EQ(form.view.name, "Картинка");
  EXPECT_EQ(form.view.line.text, session::kImageFormLine);
  // Remembered so that the reopened form can be compared with it; a new draft would have a new key
  // and the typed prompt would miss it.
  const std::string key = place().media_drafts().image->field_key();
  // Opening the form again keeps the order's key.
  const Show reopened = media(ma::OpenImage{});
  EXPECT_EQ(place().media_drafts().image->field_key(), key);
  // The extra spaces are deliberate. The result screen and the posted body below both expect the
  // prompt with single spaces and none at the ends.
  ASSERT_TRUE(fill(key, "  белый   квадрат "));

  // Acts on the reopened form, the latest one shown, because opening it again replaced the first
  // form's offers.
  const Show sizes = act(reopened, "Размер · 1K");
  EXPECT_EQ(sizes.view.name, "Размер");
  EXPECT_EQ(sizes.view.line.text, "Размер картинки");
  EXPECT_EQ(media_row_titles(sizes.view), (std::vector<std::string>{"1K", "2K", "3K", "4K"}));
  EXPECT_EQ(media_selected_row(sizes.view), "1K");
  // Picking a row leads straight back to the form, whose button now has to carry the new size.
  const Show sized = act(sizes, "2K");
  EXPECT_EQ(action_verbs(sized.view), (std::vector<std::string>{"Проверить", "Размер · 2K"}));

  const Show check = act(sized, "Проверить");
  EXPECT_EQ(check.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(action_verbs(check.view), (std::vector<std::string>{"Нарисовать", "Изменить"}));
  const auto& change = std::get<types::Change>(check.view.body->v);
  // The destination shown is the base address the gateway was installed with, so the user sees
  // where the order goes before sending it.
  EXPECT_EQ(change.note, "Размер 2K · Куда: https://api.example.com/v1");
  EXPECT_EQ(place().last_kind(), place_media::MediaPlace::LastKind::Picture);

  const Show done = act(check, "Нарисовать");
  EXPECT_EQ(done.view.line.text, session::kDrewLine);
  ASSERT_EQ(done.view.facts.size(), 2U);
  // The first fact is the picture's path, which must lie in the images folder of this test's own
  // directory.
  EXPECT_TRUE(done.view.facts[0].value.starts_with((dir_.path() / "images").string()))
      << done.view.facts[0].value;
  EXPECT_EQ(done.view.facts[1].value, "2K");
  EXPECT_EQ(std::get<std::string>(done.view.body->v), "белый квадрат");

  const auto posts = api_.requests();
  // Exactly one request for the whole run: the check before it must not have contacted the
  // service.
  ASSERT_EQ(posts.size(), 1U);
  EXPECT_NE(posts[0].body.find(R"("prompt":"белый квадрат","size":"2K")"), std::string::npos)
      << posts[0].body;
  EXPECT_EQ(node_->pending_jobs(), 0U);
}

TEST_F(MediaScreens, TheVideoChoosersKeepTheirChoiceAndACheckWithoutAServiceOnlyOffersToEdit) {
  // A choice without its order is stale.
  EXPECT_EQ(node_->dispatch_session_action(
                session::action::Media{ma::SetVideoDuration{contracts::video::VideoDuration::S10}}),
            std::unexpected(wire::Refusal::Stale));
  // No form has been opened yet, so neither draft exists and both kinds of action, setting and
  // choosing, have to be refused.
  EXPECT_EQ(node_->dispatch_session_action(session::action::Media{ma::ChooseImageSize{}}),
            std::unexpected(wire::Refusal::Stale));

  ASSERT_TRUE(
      node_->open_palette_entry(session::PaletteEntry{.kind = session::PaletteKind::MakeVideo}));
  const Show form = settled();
  EXPECT_EQ(form.view.line.text, session::kVideoFormLine);
  // The label also proves the starting length of a new video draft, five seconds.
  const Show lengths = act(form, "Длительность · 5 с");
  EXPECT_EQ(lengths.view.line.text, "Длительность видео");
  EXPECT_EQ(media_row_titles(lengths.view),
            (std::vector<std::string>{"4 с", "5 с", "6 с", "8 с", "10 с"}));
  const Show longest = act(lengths, "10 с");
  // Opening the chooser again shows that the choice was stored in the draft and not just drawn on
  // the button.
  const Show again = act(longest, "Длительность · 10 с");
  EXPECT_EQ(media_selected_row(again.view), "10 с");
  // Picking the length that is already selected is allowed and returns to the form, from which the
  // resolution chooser is opened.
  const Show resolutions = act(act(again, "10 с"), "Разрешение · 720p");
  EXPECT_EQ(resolutions.view.name, "Разрешение");
  EXPECT_EQ(media_row_titles(resolutions.view),
            (std::vector<std::string>{"480p", "720p", "1080p"}));
  const Show sharp = act(resolutions, "1080p");
  // The length is still 10 seconds after the resolution was changed, so one choice does not reset
  // the other.
  EXPECT_EQ(action_verbs(sharp.view),
            (std::vector<std::string>{"Проверить", "Длительность · 10 с", "Разрешение · 1080p"}));

  ASSERT_TRUE(fill(place().media_drafts().video->field_key(), "море"));
  const Show check = act(sharp, "Проверить");
  EXPECT_EQ(check.view.kind, wire::NodeView::Kind::Object);
  // This test installs no gateway, so the check finds no service. Editing is then the only thing
  // offered, with no button to generate.
  EXPECT_EQ(check.view.line.text, session::kNotConfiguredLine);
  EXPECT_EQ(action_verbs(check.view), std::vector<std::string>{"Изменить"});
  EXPECT_EQ(place().last_kind(), place_media::MediaPlace::LastKind::Video);
}

TEST_F(MediaScreens, AnOlderFormsCheckReplacesTheDraftAndARefusedOrderNeverRepeatsItself) {
  install_loopback_images();
  ASSERT_TRUE(place().start_media_order("кот"));
  (void)settled();
  // A copy and not a reference, because the next order replaces the draft in place.
  const media_domain::ImageDraft older = *place().media_drafts().image;
  EXPECT_EQ(older.prompt, "кот");
  // Another screen's order gets a new key, so a check from the older form
  // brings that form's order back.
  ASSERT_TRUE(place().start_media_order("пёс"));
  (void)settled();
  EXPECT_NE(place().media_drafts().image->id, older.id);
  // The kept draft is the second order's, with another id, so the check has to bring the first one
  // back whole.
  const Show check = media(ma::CheckImage{older});
  EXPECT_EQ(place().media_drafts().image, older);
  EXPECT_EQ(std::get<types::Change>(check.view.body->v).after, "кот");
  // A check from the same form keeps what was filled in since.
  ASSERT_TRUE(fill(older.field_key(), "рыжий кот"));
  // The action still carries the first prompt, but its id equals the kept draft's, so the prompt
  // typed since then wins.
  const Show again = media(ma::CheckImage{older});
  EXPECT_EQ(place().media_drafts().image->prompt, "рыжий кот");
  EXPECT_EQ(std::get<types::Change>(again.view.body->v).after, "рыжий кот");

  // The service refuses the order: the operation failed and says so, and
  // offers to ask again, without asking the service a second time.
  api_.answer({.status = 400});
  // The status 400 has to end as a failed operation with its own screen, not as a job without a
  // result.
  const Show failed = act(again, "Нарисовать");
  EXPECT_EQ(failed.view.line.text, session::kDrawFailedLine);
  EXPECT_EQ(action_verbs(failed.view), std::vector<std::string>{"Запросить снова"});
  // Still one request after the failure screen: neither the refusal nor the offer to ask again has
  // sent the order anew.
  EXPECT_EQ(api_.requests().size(), 1U);

  // The operation read of an operation the journal does not hold.
  const Show status = media(ma::CheckOperation{contracts::Uuid::new_v4()});
  // The id is new, so the journal cannot know it. The read must still finish and replace the
  // waiting line with some status screen.
  EXPECT_NE(status.view.line.text, place_media::kCheckingLine);
  EXPECT_EQ(node_->pending_jobs(), 0U);
}

// A picture's check and generation run on the host worker: neither waits
// behind a video generation held on "kova-scene-video".
TEST_F(MediaScreens, APictureDoesNotWaitBehindAVideoGeneration) {
  install_loopback_images();
  api_.answer({.status = 200,
               .body = R"({"created":1,"data":[{"url":"https://files.example.net/out/1.png"}]})"});
  files_.answer(
      {.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = media_white_png(64, 64)});
  // Holds the job on the video worker until open() is called near the end, so the picture's steps
  // run while that worker is busy.
  JobLatch video;
  ASSERT_TRUE(node_->start_job(place_media::kMediaJobKind, Worker::Video,
                               place_job(
                                   [wait = video.waiter()](PlaceWork&) {
                                     wait.wait();
                                     // The value is ignored by the completion; the job is there
                                     // only to occupy the worker.
                                     return 0;
                                   },
                                   [](int) {})));
  ASSERT_TRUE(place().start_media_order("белый квадрат"));
  // Screens are taken one at a time here, because the held video job stays pending through the
  // whole picture order.
  ASSERT_TRUE(next_shown());
  const media_domain::ImageDraft draft = *place().media_drafts().image;
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Media{ma::CheckImage{draft}}));
  const std::optional<Show> check = next_shown();
  ASSERT_TRUE(check.has_value()) << "the check waited behind the video job";
  EXPECT_EQ(check->view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(action_verbs(check->view), (std::vector<std::string>{"Нарисовать", "Изменить"}));

  std::optional<types::ActionId> draw;
  for (const wire::Action& action : check->view.actions) {
    // The action's id is looked up by its verb, since the button has to be pressed by a raw
    // request here.
    if (action.verb == "Нарисовать") draw = action.id.checked().value();
  }
  ASSERT_TRUE(draw.has_value());
  // The request names the version of the screen it was read from, together with the action's id.
  ASSERT_TRUE(
      node_->send(wire::Request{wire::Request::Act{.action = *draw, .version = check->version}}));
  std::optional<Show> done;
  // The progress screen may come before the result, so up to three screens are read, stopping at
  // the finished one. The bound keeps a missing result from looping forever.
  for (int i = 0; i < 3 && (!done || done->view.line.text != session::kDrewLine); ++i) {
    done = next_shown();
  }
  ASSERT_TRUE(done.has_value()) << "the generation waited behind the video job";
  EXPECT_EQ(done->view.line.text, session::kDrewLine);
  EXPECT_EQ(api_.requests().size(), 1U);
  // The one job left is the held video, which shows that the picture was finished while the video
  // worker was still blocked.
  EXPECT_EQ(node_->pending_jobs(), 1U);

  // The latch must be opened before settling, otherwise the video job could never end and the
  // count below would not reach zero.
  video.open();
  (void)settle();
  EXPECT_EQ(node_->pending_jobs(), 0U);
}

}  // namespace media_screens_test
}  // namespace kova::node_host::testing
