// The source requests that become operations or read the context store,
// over a real store file and data folder: a screen capture named after its
// operation, the captures folder opened before any capture, and a stored
// observation read back against its grant.
#include "kova/place_sources/source_execution.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "effects_test_support.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/contracts/wall_clock.h"
#include "kova/node_host/host_effects.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/workflows/capture.h"

namespace kova::place_sources {
namespace source_execution_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;

// Calls the source requests directly on a SQLite store in a temporary folder and checks their
// result, what they leave in the store or on disk, and the code of a failure. The fixture gives
// each test a store of its own; tests about captures also point HOME, the desktop's config and the
// data folder into that temporary folder. An observation passes through three steps in order: its
// grant is stored, the text is captured under it, and the record is read back at a chosen time.
// The last two tests cover how a brain failure or a broker's refusal turns into a request's code.
class SourceExecutionTest : public ::testing::Test {
 protected:
  SourceExecutionTest() : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))) {}

  // Stays declared before store_: members are built in declaration order and the constructor takes
  // the database path from here. Destruction runs the other way, so the store goes before its
  // folder does.
  testkit::TempDir dir_;
  store::SqliteStore store_;
};

// The capture is planned into a file of its own in the desktop's pictures
// folder, named after its operation.
TEST_F(SourceExecutionTest, ACaptureOfOneIntentIsOneOperationNamedAfterIt) {
  const node_host::testing::ScopedDataDir data(dir_.path() / "data");
  // The pictures entry below is written with $HOME, so this variable decides where the captures
  // folder lands.
  const testkit::ScopedEnv home("HOME", (dir_.path() / "home").string());
  const testkit::ScopedEnv config("XDG_CONFIG_HOME", (dir_.path() / "config").string());
  std::filesystem::create_directories(dir_.path() / "config");
  // The config folder has to exist first, since an ofstream makes no missing parent and the write
  // would be lost without a word. The unnamed stream is destroyed at the end of the statement, so
  // the file is complete before the request reads it.
  std::ofstream(dir_.path() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Снимки\"\n";
  const c::machine::ScreenCaptureIntent intent{
      .intent_id = c::Uuid::new_v4(),
      .target = c::machine::ScreenCaptureTarget{c::machine::PrimaryScreen{}}};
  // Derived here from the intent's id and the same label, so the test knows the operation's id
  // without taking it from the reply. The store lookup and the expected file name are both built
  // from it.
  const c::Uuid operation_id = node_host::host_effects::derived_id(intent.intent_id, "operation");

  const auto first = source_execution::capture_screen(store_, intent);
  ASSERT_TRUE(first.has_value()) << first.error().code();
  EXPECT_EQ(first->operation_id(), operation_id);
  const auto stored = store_.lookup(engine::OperationLookup{engine::ByOperation{operation_id}});
  ASSERT_TRUE(stored.has_value());
  // The outer value says that the lookup worked, the inner one that it found an operation; the
  // plan can be read only when both hold.
  ASSERT_TRUE(stored->has_value());
  const auto* machine = (*stored)->plan.as<c::machine::Plan>();
  ASSERT_NE(machine, nullptr);
  const auto* capture = std::get_if<c::machine::ScreenCapturePlan>(&machine->v);
  ASSERT_NE(capture, nullptr);
  const std::filesystem::path pictures = dir_.path() / "home" / "Снимки";
  EXPECT_EQ(capture->artifact_root, pictures.string());
  EXPECT_EQ(capture->artifact_path,
            (pictures / ("kova-capture-" + operation_id.to_string() + ".png")).string());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "screens"));

  // The operation's id follows from the intent's id, so sending the same intent again answers the
  // operation already planned and not a second one.
  const auto again = source_execution::capture_screen(store_, intent);
  ASSERT_TRUE(again.has_value()) << again.error().code();
  EXPECT_EQ(again->operation_id(), first->operation_id());
}

// The captures folder is the desktop's pictures folder (where the captures
// are saved), made as the desktop's user folders tool would when it is not
// there yet.
TEST_F(SourceExecutionTest, TheCapturesFolderOpensBeforeAnyCapture) {
  const node_host::testing::ScopedDataDir data(dir_.path() / "data");
  const testkit::ScopedEnv home("HOME", (dir_.path() / "home").string());
  const testkit::ScopedEnv config("XDG_CONFIG_HOME", (dir_.path() / "config").string());
  std::filesystem::create_directories(dir_.path() / "config");
  std::ofstream(dir_.path() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Снимки\"\n";
  // The test has made only the config folder, not home or the pictures folder under it, so the
  // request has to make the missing path itself.
  const auto opened = source_execution::open_captures(store_);
  ASSERT_TRUE(opened.has_value()) << opened.error().code();
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "home" / "Снимки"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "screens"));
  const auto second = source_execution::open_captures(store_);
  ASSERT_TRUE(second.has_value()) << second.error().code();
  // Two openings have different intent ids, unlike the repeated capture above, which sends one
  // intent twice and gets one operation.
  EXPECT_NE(second->intent_id(), opened->intent_id());

  // A decision for an operation the journal does not hold changes nothing.
  const auto decided = source_execution::decide(
      store_, c::ConfirmationIntent{c::CancelIntent{c::Uuid::new_v4(), c::Uuid::new_v4()}});
  ASSERT_FALSE(decided.has_value());
  EXPECT_EQ(decided.error().code(), "desktop.storage_unavailable");
  const auto again = source_execution::open_captures(store_);
  ASSERT_TRUE(again.has_value());
}

TEST_F(SourceExecutionTest, APicturesFolderThatCannotBeMadeIsUnavailable) {
  const node_host::testing::ScopedDataDir data(dir_.path() / "data");
  // The home "folder" is a file: nothing can be made under it.
  std::ofstream(dir_.path() / "home") << "";
  // HOME names the file just written, so making a folder below it fails. The store works as usual
  // here, which is why the code expected is the desktop's and not storage_unavailable.
  const testkit::ScopedEnv home("HOME", (dir_.path() / "home").string());
  const testkit::ScopedEnv config("XDG_CONFIG_HOME", (dir_.path() / "config").string());
  const auto opened = source_execution::open_captures(store_);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().code(), "desktop.native_unavailable");
}

// Reads one fixed text from the window it was asked for.
class SourceExecutionWindowText final : public workflows::capture::ObservationPort {
 public:
  // Leaves the request and the byte limit unused and hands back the source it was given. The text
  // is 6 two-byte letters, 12 bytes, far below the 4096 that the grant allows, so the cut flag is
  // false.
  std::expected<workflows::capture::Captured, workflows::capture::RefusalReason> capture(
      const workflows::capture::CaptureRequest&, const cx::ObservationSource& source,
      std::uint32_t) override {
    return workflows::capture::Captured{source, "Привет", false};
  }
};

TEST_F(SourceExecutionTest, AStoredObservationIsEchoedOnlyWhileItStandsForItsGrant) {
  const c::Timestamp start = c::wall_clock_now();
  // Counts each moment from one start and keeps its nanoseconds, so the order of grant, capture
  // and read is exact and no test has to sleep.
  const auto after = [&](std::int64_t seconds) {
    return *c::Timestamp::from_parts(start.seconds() + seconds, start.nanos());
  };
  const cx::ContextConsumer session{cx::Interactive{c::Uuid::new_v4()}};
  const cx::ContextGrant grant = *cx::ContextGrant::try_new(
      c::Uuid::new_v4(), session,
      cx::ObservationSource{*c::machine::WindowRef::try_new(
          *c::machine::ApplicationName::try_new("Telegram"), 4242, 7, "win-7")},
      cx::DataKind::VisibleText, cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly,
      4096, start, after(600));
  ASSERT_TRUE(store_.insert_context_grant(grant));
  SourceExecutionWindowText provider;
  // The request names the grant by id and revision, so the grant is stored first. The clock passed
  // in puts the capture at one second after the start, whatever the real time is.
  const auto seen = workflows::capture::capture_under_grant(
      store_, &provider,
      workflows::capture::CaptureRequest{grant.grant_id(), grant.revision(), 4096, session,
                                         grant.purpose()},
      [&] { return after(1); });
  ASSERT_TRUE(seen.has_value());
  const source_execution::ObservationReadRequest stored{seen->record(), session,
                                                        cx::ContextPurpose::ReadSummary};
  // Each altered request is a copy with one thing changed, so a refusal can be put down to that
  // change. Flipping one bit of the first byte gives a different digest whatever it was.
  source_execution::ObservationReadRequest other_digest = stored;
  other_digest.record.digest[0] ^= 1;
  source_execution::ObservationReadRequest missing = stored;
  missing.record.observation_id = c::Uuid::new_v4();

  struct Case {
    std::string_view name;
    const source_execution::ObservationReadRequest* request;
    c::Timestamp now;
    bool echoed;
  };
  // The grant runs to 600 seconds, so the read at 200 fails on the observation's own freshness and
  // not on the grant's end. The read at 0 falls one second before the capture at 1.
  const Case cases[] = {
      {"fresh", &stored, after(20), true},
      {"digest", &other_digest, after(20), false},
      {"missing record", &missing, after(20), false},
      {"before its capture", &stored, after(0), false},
      {"past its freshness", &stored, after(200), false},
  };
  for (const Case& c : cases) {
    const auto read = source_execution::read_observation(store_, *c.request, c.now);
    if (c.echoed) {
      ASSERT_TRUE(read.has_value()) << c.name;
      EXPECT_EQ(*read, *c.request) << c.name;
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      // The four refusals share one code, so a caller cannot tell a changed digest from a missing
      // or stale record.
      EXPECT_EQ(read.error().code(), "desktop.native_unavailable") << c.name;
    }
  }
}

TEST(SourceExecutionFailures, OnlyTheBrokersRefusalAnswersContextRefused) {
  using brain::ContextRefusalReason;
  using brain::NodeFailure;
  struct Case {
    std::string_view name;
    NodeFailure failure;
    std::string_view code;
  };
  // The row for a refused capture carries the number of a context reason too, yet answers
  // native_unavailable: that number alone does not make a failure the broker's.
  const Case cases[] = {
      {"revoked by the broker", NodeFailure::context(ContextRefusalReason::Revoked),
       "desktop.context_refused"},
      {"vision by the broker", NodeFailure::context(ContextRefusalReason::VisionUnavailable),
       "desktop.context_refused"},
      {"a refused capture",
       NodeFailure{2, static_cast<std::uint8_t>(ContextRefusalReason::TooLarge), 3},
       "desktop.native_unavailable"},
      {"busy", NodeFailure::desktop(brain::DesktopError::OperationInProgress),
       "desktop.operation_in_progress"},
      {"cloud", NodeFailure::cloud(brain::CloudRefusal{}), "desktop.native_unavailable"},
      {"code out of range", NodeFailure{2, 0, 9}, "desktop.operation_failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(source_execution::code(source_execution::source_failure(c.failure)), c.code)
        << c.name;
  }
  // The code is the same for every broker refusal in the table, so the reason has to be read from
  // the variant, which keeps it.
  const auto refused =
      source_execution::source_failure(NodeFailure::context(ContextRefusalReason::Revoked));
  ASSERT_TRUE(std::holds_alternative<source_execution::ContextRefused>(refused));
  EXPECT_EQ(std::get<source_execution::ContextRefused>(refused).reason,
            ContextRefusalReason::Revoked);
}

TEST_F(SourceExecutionTest, AVisionReadingOfTheScreenIsRefusedByTheBroker) {
  // The reading, model and dispatch ports are left empty, so the refusal has to be reached without
  // them. The grant id used below was stored by nobody either.
  const brain_lane::GrantHost host{.store = store_,
                                   .read_selection = {},
                                   .material = nullptr,
                                   .dispatch = {},
                                   .clock = workflows::capture::system_clock(),
                                   .model = {},
                                   .read_window_image = {}};
  const auto lane =
      brain_lane::BrainLaneState::with_cancellation(std::make_shared<std::atomic<bool>>(false));
  const auto read =
      source_execution::read_screen(host, lane, c::Uuid::new_v4(), brain_lane::kVisionReading);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(source_execution::code(read.error()), "desktop.context_refused");
}

}  // namespace source_execution_test
}  // namespace kova::place_sources
