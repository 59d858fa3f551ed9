// The source requests through their one dispatcher, over a real store file,
// data folder and engine and a scripted desktop: each kind answers its own
// reply or its failure, with the request's correlation.
#include "kova/place_sources/source_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string_view>

#include "effects_test_support.h"
#include "kova/contracts/wall_clock.h"
#include "kova/place_sources/reading_screens.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "text_window_fake.h"

namespace kova::place_sources {
namespace source_requests_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace s = kova::place_sources::sources;

// Sends source requests through the one dispatcher and checks the kind of reply or the failure
// code, along with the correlation that comes back. run() builds the ports for each call around
// the fixture's own readers and previews, and the store, lane and host also last for the whole
// test. A grant issued by one request is therefore in force for the next, and the tests rely on
// that order. telegram_grant() makes a request that matches the scripted window, and reply_of()
// unpacks a reply and reports a wrong one as a test failure.
class SourceRequestsTest : public ::testing::Test {
 protected:
  SourceRequestsTest()
      : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))),
        readers_(std::make_shared<sources_test_desktop::TextWindow>("Привет из чата")),
        lane_(brain_lane::BrainLaneState::with_cancellation(
            std::make_shared<std::atomic<bool>>(false))),
        host_{.store = store_,
              .read_selection = {},
              .material = nullptr,
              .dispatch = {},
              .clock = workflows::capture::system_clock(),
              .model = {},
              .read_window_image = {}} {
    std::filesystem::create_directories(dir_.path() / "data");
  }

  // Takes the kind by value because it is moved into the request; the tables below pass copies of
  // their rows. The correlation may be left at 0 where a test does not look at it.
  s::SourceReply run(s::SourceRequestKind kind, std::uint64_t correlation = 0) {
    s::SourcePorts ports{.readers = readers_, .previews = previews_};
    return s::execute(host_, lane_, ports, {std::move(kind), correlation});
  }

  // Reads the window back from the same readers that serve the request and uses that entry for the
  // expected identity, the window and the source, so the three agree with each other and with the
  // desktop.
  WindowGrantRequest telegram_grant() {
    const auto windows = readers_.list_windows(1);
    EXPECT_EQ(windows.size(), 1u);
    const auto& window = windows.front();
    return WindowGrantRequest{.consumer = cx::ContextConsumer{cx::Interactive{c::Uuid::new_v4()}},
                              .expected_identity = window.element_id,
                              .window = window_ref(window),
                              .lifetime_seconds = 600,
                              .byte_limit = 4096,
                              .source = cx::ObservationSource{*c::machine::WindowRef::try_new(
                                  *c::machine::ApplicationName::try_new(window.owner_name),
                                  static_cast<std::uint32_t>(window.process_id),
                                  window.window_number, window.element_id)}};
  }
  static os::desktop::WindowRef window_ref(const os::desktop::WindowEntry& window) {
    return {.owner_name = window.owner_name,
            .element_id = window.element_id,
            .window_number = window.window_number,
            .process_id = window.process_id};
  }

  // The order of these members matters: data_ and store_ take their paths from dir_, and host_ is
  // built from store_. Moving one above what it uses would hand it an object not yet built.
  testkit::TempDir dir_;
  const node_host::testing::ScopedDataDir data_{dir_.path() / "data"};
  store::SqliteStore store_;
  os::desktop::Readers readers_;
  ElementPreviews previews_;
  brain_lane::BrainLaneState lane_;
  brain_lane::GrantHost host_;
};

// The result points into the reply, so the reply has to outlive it: callers keep it in a named
// variable or finish with the result in the same expression. A failure or another kind of reply is
// recorded as a test failure and answered with an empty Reply, so the test goes on to its other
// checks instead of throwing.
template <class Reply>
const Reply& reply_of(const s::SourceReply& reply) {
  // Static because a reference to it is returned. It also means that each Reply type used here
  // needs a default constructor.
  static const Reply none{};
  if (!reply.reply) {
    ADD_FAILURE() << "failed: " << reply.reply.error().code();
    return none;
  }
  const auto* held = std::get_if<Reply>(&*reply.reply);
  if (held == nullptr) {
    ADD_FAILURE() << "another reply: " << reply.reply->index();
    return none;
  }
  return *held;
}

TEST_F(SourceRequestsTest, EveryKindAnswersItsReplyOrItsFailureWithItsCorrelation) {
  const auto text = run(s::IssueTextGrant{telegram_grant()}, 4);
  EXPECT_EQ(text.correlation, 4u);
  EXPECT_FALSE(text.brain_admitted);
  ASSERT_TRUE(text.reply.has_value());
  const cx::ContextGrant text_grant = std::get<s::GrantIssued>(*text.reply).grant;
  EXPECT_FALSE(std::get<s::GrantIssued>(*text.reply).screen);
  EXPECT_EQ(text_grant.data_kind(), cx::DataKind::VisibleText);
  // A second grant on the same window, now for a screen reading. The first one stays in force: the
  // list below counts both, and the refusal table uses each of them.
  const auto screen = run(s::IssueScreenGrant{telegram_grant()}, 14);
  ASSERT_TRUE(screen.reply.has_value());
  const cx::ContextGrant screen_grant = std::get<s::GrantIssued>(*screen.reply).grant;
  EXPECT_TRUE(std::get<s::GrantIssued>(*screen.reply).screen);
  EXPECT_EQ(screen_grant.data_kind(), cx::DataKind::ScreenReading);

  // The window listed once, with its grant in force beside it.
  const auto listed = run(s::ListSources{}, 3);
  const auto& sources = reply_of<s::Sources>(listed);
  // Two grants on one window still give one row. The row carries a single grant, while the grants
  // list holds both; search grants are counted apart and there are none until the next request.
  ASSERT_EQ(sources.sources.size(), 1u);
  EXPECT_EQ(sources.sources[0].window.owner_name, "Telegram");
  ASSERT_TRUE(sources.sources[0].grant);
  EXPECT_EQ(sources.grants.size(), 2u);
  EXPECT_TRUE(sources.search_grants.empty());

  const auto issued = run(s::IssueSearch{"погода", 1}, 6);
  EXPECT_FALSE(reply_of<s::SearchIssued>(issued).issued.grant_id.is_nil());

  struct Failed {
    std::string_view name;
    s::SourceRequestKind kind;
    std::string_view code;
  };
  // Act 9 and edit 4 are refused as numbers. Act 0 is a known one, used again for a held preview
  // further down, so its row fails on the preview's id. The last two rows have a grant in force
  // and fail for want of the host's material.
  const Failed failures[] = {
      {"search not permitted", s::IssueSearch{"погода", 0}, "desktop.invalid_input"},
      {"unknown element act", s::PrepareElementAction{c::Uuid::new_v4(), 9},
       "desktop.invalid_input"},
      {"unknown selection edit", s::PreviewSelectionEdit{text_grant.grant_id(), 4},
       "desktop.invalid_input"},
      {"unknown element preview", s::PrepareElementAction{c::Uuid::new_v4(), 0},
       "desktop.invalid_input"},
      {"search of no grant", s::RunSearch{c::Uuid::new_v4()}, "desktop.invalid_input"},
      {"checklist without material", s::AnalyzeAnswer{s::ChecklistForm{text_grant.grant_id()}},
       "desktop.native_unavailable"},
      {"summary without material",
       s::AnalyzeAnswer{
           s::ObservationForm{text_grant.grant_id(), brain_lane::answer_authorization::Summary{}}},
       "desktop.native_unavailable"},
  };
  for (const Failed& f : failures) {
    const auto reply = run(f.kind, 99);
    EXPECT_EQ(reply.correlation, 99u) << f.name;
    ASSERT_FALSE(reply.reply.has_value()) << f.name;
    EXPECT_EQ(reply.reply.error().code(), f.code) << f.name;
  }

  // The broker's refusals are replies of their own.
  struct Refused {
    std::string_view name;
    s::SourceRequestKind kind;
    brain::ContextRefusalReason reason;
  };
  // Unlike the failures above, these replies do hold a value: a ContextRefused with its reason.
  // For a window picture the grant's kind is checked ahead of the reader, as the text grant gives
  // Denied and the screen grant Unavailable, though this host has no picture reader in either
  // case.
  const Refused refusals[] = {
      {"screen text without a picture reader", s::ReadScreen{screen_grant.grant_id(), 1},
       brain::ContextRefusalReason::Unavailable},
      {"screen text under a text grant", s::ReadScreen{text_grant.grant_id(), 1},
       brain::ContextRefusalReason::Unavailable},
      {"screen vision", s::ReadScreen{screen_grant.grant_id(), 2},
       brain::ContextRefusalReason::VisionUnavailable},
      {"window picture without a reader", s::CaptureWindow{{screen_grant.grant_id()}},
       brain::ContextRefusalReason::Unavailable},
      {"window picture under a text grant", s::CaptureWindow{{text_grant.grant_id()}},
       brain::ContextRefusalReason::Denied},
      {"selection without a reader", s::PreviewSelectionEdit{text_grant.grant_id(), 0},
       brain::ContextRefusalReason::Unavailable},
  };
  for (const Refused& r : refusals) {
    const auto reply = run(r.kind, 15);
    EXPECT_EQ(reply_of<source_execution::ContextRefused>(reply).reason, r.reason) << r.name;
    EXPECT_EQ(reply.correlation, 15u) << r.name;
  }

  // The order matters. Turning vision on is not written and must leave no file; turning it off is
  // written and makes the file. The other way round, the check for a missing file would fail.
  EXPECT_FALSE(reply_of<s::VisionSet>(run(s::SetVision{true})).written);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "vision.json"));
  EXPECT_TRUE(reply_of<s::VisionSet>(run(s::SetVision{false})).written);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "data" / "vision.json"));

  // Here the refusal is a field of the elements' own reply, with the capture's reasons, and not a
  // ContextRefused.
  EXPECT_EQ(reply_of<s::ElementsCaptured>(run(s::CaptureElements{text_grant.grant_id()})).refusal,
            workflows::capture::RefusalReason::Unavailable);
}

TEST_F(SourceRequestsTest, AScreenCaptureWaitsForItsDecisionAndTheCapturesFolderOpens) {
  const c::machine::ScreenCaptureIntent intent{
      .intent_id = c::Uuid::new_v4(),
      .target = c::machine::ScreenCaptureTarget{c::machine::PrimaryScreen{}}};
  const auto captured = run(s::CaptureScreen{intent}, 13);
  EXPECT_EQ(captured.correlation, 13u);
  const auto& waiting = reply_of<s::StatusReply>(captured).status;
  ASSERT_TRUE(awaited_confirmation(waiting));
  const auto confirmation = *awaited_confirmation(waiting);
  // A decision has to name both the confirmation being waited for and its operation, so both ids
  // are taken from the first reply. Cancelling ends that same operation, and it is no longer
  // pending.
  const auto decided = run(s::Decide{c::ConfirmationIntent{c::CancelIntent{
                               confirmation.descriptor.confirmation_id, waiting.operation_id()}}},
                           17);
  const auto& ended = reply_of<s::StatusReply>(decided).status;
  EXPECT_EQ(ended.operation_id(), waiting.operation_id());
  EXPECT_FALSE(ended.is_pending());

  const auto opened = run(s::OpenCaptures{}, 16);
  EXPECT_EQ(opened.correlation, 16u);
  ASSERT_TRUE(opened.reply.has_value()) << opened.reply.error().code();
  EXPECT_TRUE(std::holds_alternative<s::CapturesOpened>(*opened.reply));
}

TEST_F(SourceRequestsTest, AValidElementPreviewReachesTheEngineOnce) {
  const auto issued = run(s::IssueTextGrant{telegram_grant()});
  ASSERT_TRUE(issued.reply.has_value());
  const cx::ContextGrant grant = std::get<s::GrantIssued>(*issued.reply).grant;
  const c::Uuid preview_id = c::Uuid::new_v4();
  const c::Timestamp now = c::wall_clock_now();
  // Held directly in the previews that the ports refer to, with no capture of elements before it.
  // Target, grant id and revision come from the grant just issued, and the expiry lies 60 seconds
  // ahead.
  previews_.hold(ElementPreview{
      .preview_id = preview_id,
      .target = std::get<c::machine::WindowRef>(grant.source().value),
      .element_runtime_id = *c::machine::ElementRuntimeId::try_new("ax2:button-send"),
      .fingerprint = {},
      .grant_id = grant.grant_id(),
      .grant_revision = grant.revision(),
      .expires_at = *c::Timestamp::from_parts(now.seconds() + 60, now.nanos()),
      .allowed = {c::machine::ElementAction::Invoke}});

  const auto prepared = run(s::PrepareElementAction{preview_id, 0}, 2);
  EXPECT_EQ(prepared.correlation, 2u);
  const auto& status = reply_of<s::StatusReply>(prepared).status;
  // The act is the engine's operation planned from the preview's id.
  EXPECT_EQ(status.intent_id(), preview_id);
  // Preparing the act takes the preview out. The same request again therefore finds nothing and is
  // refused as invalid input, which keeps one preview from giving two acts.
  EXPECT_EQ(previews_.held(), 0u);

  const auto again = run(s::PrepareElementAction{preview_id, 0}, 2);
  ASSERT_FALSE(again.reply.has_value());
  EXPECT_EQ(again.reply.error().code(), "desktop.invalid_input");
}

TEST_F(SourceRequestsTest, OnlyWindowsThatFormASourceAreListed) {
  using Listed = os::desktop::AccessibilityPort::ListedWindow;
  const os::desktop::Bounds bounds{0, 0, 800, 600};
  // Three of these four must drop out: an owner name with a slash, window number 0, and 2 to the
  // power 33, which does not fit in 32 bits. Number 9 remains and follows the desktop's own window
  // 7, hence {7, 9}.
  os::desktop::Readers readers(std::make_shared<sources_test_desktop::TextWindow>(
      "Привет", false,
      std::vector<Listed>{Listed{"Tele/gram", 4242, 8, 0, bounds},
                          Listed{"Telegram", 4242, 0, 0, bounds},
                          Listed{"Telegram", 4242, std::int64_t{1} << 33, 0, bounds},
                          Listed{"Telegram", 4242, 9, 0, bounds}}));
  // run() would use the fixture's readers, so the ports are built here around the local ones;
  // host, lane and previews are still the fixture's.
  s::SourcePorts ports{.readers = readers, .previews = previews_};
  const auto listed = s::execute(host_, lane_, ports, {s::ListSources{}, 1});
  const auto& sources = reply_of<s::Sources>(listed);
  std::vector<std::uint64_t> numbers;
  for (const auto& source : sources.sources) numbers.push_back(source.window.window_number);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{7, 9}));
}

}  // namespace source_requests_test
}  // namespace kova::place_sources
