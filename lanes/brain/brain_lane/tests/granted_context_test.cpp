// What the lane reads under a context grant, on a real store file holding
// the grants and observations: selection previews and their one apply,
// answers from granted material, screen readings and window pictures. The
// selection, the window and its picture are scripted readers, the model
// tasks and the machine dispatch stand-ins that record what reached them.
#include "kova/brain_lane/granted_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "kova/brain_lane/brain_calls.h"
#include "kova/core/brain.h"
#include "kova/os/desktop/capture.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "lane_test_support.h"

namespace granted_context_test {

using namespace kova;
using brain::ContextRefusalReason;
using brain::DesktopError;
using brain::NodeFailure;
using brain_lane::GrantHost;
namespace cx = contracts::context;
namespace machine = contracts::machine;

constexpr NodeFailure kInvalidInput = NodeFailure::desktop(DesktopError::InvalidInput);

contracts::Timestamp at(std::int64_t seconds) {
  return *contracts::Timestamp::from_parts(1767225600 + seconds, 0);
}

machine::WindowRef window() {
  return *machine::WindowRef::try_new(*machine::ApplicationName::try_new("Gedit"), 4242, 7,
                                      "ax2:win");
}

// A window's text read within the budget, counted.
struct ScriptedWindow final : workflows::capture::ObservationPort {
  std::expected<std::string, workflows::capture::RefusalReason> text = std::string("Отчёт: шаг 1");
  int reads = 0;
  std::expected<workflows::capture::Captured, workflows::capture::RefusalReason> capture(
      const workflows::capture::CaptureRequest&, const cx::ObservationSource& source,
      std::uint32_t budget) override {
    ++reads;
    if (!text) return std::unexpected(text.error());
    if (text->size() > budget) return std::unexpected(workflows::capture::RefusalReason::TooLarge);
    return workflows::capture::Captured{source, *text, false};
  }
};

// A consistent terminal status of an automation operation that succeeded.
contracts::OperationStatusProjection succeeded(contracts::Capability capability,
                                               machine::ObservedEntity entity,
                                               machine::Projection projection) {
  const contracts::Uuid operation = contracts::Uuid::new_v4();
  std::optional<contracts::ConfirmationProjection> confirmed;
  if (contracts::confirmation(capability) == contracts::ConfirmationRequirement::Required) {
    confirmed = contracts::ConfirmationProjection{
        .descriptor = {.confirmation_id = contracts::Uuid::new_v4(),
                       .operation_id = operation,
                       .plan_id = contracts::Uuid::new_v4(),
                       .capability = capability,
                       .risk = contracts::risk(capability),
                       .requested_at = {},
                       .expires_at = at(60),
                       .prompt = contracts::ConfirmationPrompt::ApprovePlannedOperation},
        .status = contracts::ConfirmationStatus::Confirmed};
  }
  const contracts::Uuid effect = contracts::Uuid::new_v4();
  contracts::Receipt receipt{
      .receipt_id = contracts::Uuid::new_v4(),
      .operation_id = operation,
      .effect_id = effect,
      .capability = capability,
      .outcome = contracts::ReceiptOutcome::Succeeded,
      .verification = contracts::ReceiptVerification::TransactionalProjection,
      .observed = contracts::ObservedEntity{std::move(entity)},
      .error = std::nullopt,
      .created_at = {}};
  contracts::OperationStatusProjection status{contracts::TerminalOperation{
      .intent_id = contracts::Uuid::new_v4(),
      .operation_id = operation,
      .plan_id = contracts::Uuid::new_v4(),
      .effect_id = effect,
      .request_binding = contracts::RequestBinding(contracts::RequestBinding::Bytes{1}),
      .capability = capability,
      .receipt = std::move(receipt),
      .projection = contracts::Projection{std::move(projection)},
      .confirmation = confirmed}};
  EXPECT_FALSE(status.invariant_error());
  return status;
}

struct Granted {
  testkit::TempDir dir;
  lane_test_support::Lane lane{dir.path() / "data"};
  store::SqliteStore store = *store::testing::open_new_store(dir.file("kova.sqlite3"));
  contracts::Timestamp now = at(0);
  std::string selected = "Привет, мир";
  std::string field_id = "ax-field:1";
  int selection_reads = 0;
  ScriptedWindow material;
  std::vector<machine::Intent> dispatched;
  GrantHost host{.store = store,
                 .read_selection = {},
                 .material = &material,
                 .dispatch = {},
                 .clock = [this] { return now; },
                 .model = {},
                 .read_window_image = {}};
  contracts::Uuid grant_id = contracts::Uuid::new_v4();

  explicit Granted(std::uint32_t byte_limit = 4096, cx::DataKind kind = cx::DataKind::VisibleText,
                   cx::ObservationSource source = cx::ObservationSource{window()}) {
    const auto grant = cx::ContextGrant::try_new(
        grant_id, cx::ContextConsumer{cx::Interactive{contracts::Uuid::new_v4()}},
        std::move(source), kind, cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly,
        byte_limit, at(0), at(600));
    EXPECT_TRUE(store.insert_context_grant(*grant));
    host.read_selection =
        [this](const machine::WindowRef& read_window,
               std::uint32_t) -> std::expected<brain_lane::ReadSelection, ContextRefusalReason> {
      EXPECT_EQ(read_window, window());
      ++selection_reads;
      return brain_lane::ReadSelection{selected, false, field_id};
    };
    host.model.selection_edit = [](core::SelectionEdit, std::string_view text) {
      return std::expected<std::string, NodeFailure>("Кратко: " + std::string(text));
    };
    // The focus request fails: nothing past it runs.
    host.dispatch = [this](const machine::Intent& intent)
        -> std::expected<brain_lane::MachineOutcome, NodeFailure> {
      dispatched.push_back(intent);
      return std::unexpected(NodeFailure::desktop(DesktopError::OperationFailed));
    };
  }
  void revoke() { EXPECT_TRUE(store.revoke_context_grant(grant_id, now)); }
  // The focus request and the insertion both succeed.
  void dispatch_succeeds() {
    host.dispatch = [this](const machine::Intent& intent)
        -> std::expected<brain_lane::MachineOutcome, NodeFailure> {
      dispatched.push_back(intent);
      if (std::holds_alternative<machine::FocusWindowIntent>(intent.v)) {
        return brain_lane::MachineOutcome{
            succeeded(contracts::Capability::AutomationWindowFocus,
                      machine::ObservedEntity{machine::WindowProjection{true}},
                      machine::Projection{machine::WindowProjection{true}})};
      }
      return brain_lane::MachineOutcome{
          succeeded(contracts::Capability::AutomationTextInsert,
                    machine::ObservedEntity{machine::TextProjection{true}},
                    machine::Projection{machine::TextProjection{true}})};
    };
  }
  std::expected<brain_lane::SelectionEditProposal, NodeFailure> preview() {
    return brain_lane::preview_selection_edit(host, lane.lane, grant_id,
                                              core::SelectionEdit::Shorten);
  }
  std::expected<brain_lane::MachineOutcome, NodeFailure> apply(const contracts::Uuid& preview_id,
                                                               std::string_view text) {
    return brain_lane::apply_selection_edit(host, lane.lane, grant_id, preview_id, window(), text);
  }
};

TEST(SelectionEdit, APreviewIsAppliedAtMostOnce) {
  Granted g;
  const auto first = g.preview();
  ASSERT_TRUE(first) << int(first.error().kind) << int(first.error().detail);
  EXPECT_EQ(first->proposed, "Кратко: Привет, мир");
  EXPECT_EQ(first->selection.text, "Привет, мир");
  const auto applied = g.apply(first->preview_id, first->proposed);
  EXPECT_EQ(applied.error(), NodeFailure::desktop(DesktopError::OperationFailed));
  ASSERT_EQ(g.dispatched.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<machine::FocusWindowIntent>(g.dispatched[0].v));

  EXPECT_EQ(g.apply(first->preview_id, first->proposed).error(), kInvalidInput);
  EXPECT_EQ(g.dispatched.size(), 1u);

  // A text one character off uses the preview up as well.
  const auto second = g.preview();
  ASSERT_TRUE(second);
  EXPECT_EQ(g.apply(second->preview_id, "Кратко: Привет, мир!").error(), kInvalidInput);
  EXPECT_EQ(brain_lane::selection_preview_count(g.lane.lane), 0u);
  EXPECT_EQ(g.apply(second->preview_id, second->proposed).error(), kInvalidInput);
  EXPECT_EQ(g.dispatched.size(), 1u);
}

TEST(SelectionEdit, AnAppliedPreviewFocusesTheApplicationAndInsertsIntoTheFieldAsRead) {
  Granted g;
  g.dispatch_succeeds();
  const auto preview = g.preview();
  ASSERT_TRUE(preview);
  const auto applied = g.apply(preview->preview_id, preview->proposed);
  ASSERT_TRUE(applied) << int(applied.error().kind) << int(applied.error().detail);
  ASSERT_EQ(g.dispatched.size(), 2u);
  EXPECT_EQ(std::get<machine::FocusWindowIntent>(g.dispatched[0].v).application.str(), "Gedit");
  const auto& insert = std::get<machine::InsertTextIntent>(g.dispatched[1].v);
  EXPECT_EQ(insert.text.str(), "Кратко: Привет, мир");
  EXPECT_EQ(insert.target, window());
  EXPECT_EQ(insert.selection, machine::SelectionExpectation::try_new("ax-field:1", "Привет, мир"));
}

// The model's one-line answer keeps a blank where empty lines stood at its
// edges; the previewed and inserted text is that answer, byte for byte.
TEST(SelectionEdit, TheRewriteIsProposedAndInsertedAsAnswered) {
  Granted g;
  g.host.model.selection_edit = [](core::SelectionEdit, std::string_view) {
    auto line = core::single_line_answer(R"({"answer":"\n\nКратко: Привет, мир\n\n"})");
    if (!line) return std::expected<std::string, NodeFailure>(std::unexpected(kInvalidInput));
    return std::expected<std::string, NodeFailure>(*std::move(line));
  };
  g.dispatch_succeeds();
  const auto preview = g.preview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->proposed, " Кратко: Привет, мир ");
  ASSERT_TRUE(g.apply(preview->preview_id, preview->proposed));
  ASSERT_EQ(g.dispatched.size(), 2u);
  EXPECT_EQ(std::get<machine::InsertTextIntent>(g.dispatched[1].v).text.str(),
            " Кратко: Привет, мир ");
}

TEST(SelectionEdit, SixteenLivePreviewsRefuseAnotherUntilOneExpires) {
  Granted g;
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(g.preview()) << i;
  EXPECT_EQ(g.preview().error(), NodeFailure::desktop(DesktopError::OperationInProgress));
  EXPECT_EQ(brain_lane::selection_preview_count(g.lane.lane), 16u);
  g.now = at(61);  // the observations behind them are stale
  const auto fresh = g.preview();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(brain_lane::selection_preview_count(g.lane.lane), 1u);
  // An expired preview is refused by apply.
  g.now = at(122);
  EXPECT_EQ(g.apply(fresh->preview_id, fresh->proposed).error(), kInvalidInput);
}

TEST(SelectionEdit, AChangedSelectionIsStaleAndNothingIsInserted) {
  Granted g;
  const auto preview = g.preview();
  ASSERT_TRUE(preview);
  g.selected = "Привет, мир?";
  EXPECT_EQ(g.apply(preview->preview_id, preview->proposed).error(),
            NodeFailure::context(ContextRefusalReason::StaleTarget));
  EXPECT_TRUE(g.dispatched.empty());
  EXPECT_EQ(g.selection_reads, 2);
}

TEST(SelectionEdit, ASelectionOverTheBudgetOrAGrantRevokedDuringTheRewriteGivesNoPreview) {
  Granted small(8);
  EXPECT_EQ(small.preview().error(), NodeFailure::context(ContextRefusalReason::TooLarge));

  Granted g;
  g.host.model.selection_edit = [&](core::SelectionEdit, std::string_view) {
    g.revoke();
    return std::expected<std::string, NodeFailure>("Кратко");
  };
  EXPECT_EQ(g.preview().error(), NodeFailure::context(ContextRefusalReason::Revoked));
  EXPECT_EQ(brain_lane::selection_preview_count(g.lane.lane), 0u);
}

TEST(SelectionEdit, TheGrantIsCheckedFirstAndASelectionThatCannotBeNamedIsNotStored) {
  struct Case {
    const char* name;
    bool web_source;
    bool revoked;
    std::string field_id;
    NodeFailure expected;
  };
  const Case cases[] = {
      {"a revoked grant of a web search", true, true, "ax-field:1",
       NodeFailure::context(ContextRefusalReason::Revoked)},
      {"a live grant of a web search", true, false, "ax-field:1",
       NodeFailure::context(ContextRefusalReason::Denied)},
      {"a selected field without an id", false, false, "",
       NodeFailure::context(ContextRefusalReason::Unavailable)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Granted g(4096, cx::DataKind::VisibleText,
              c.web_source ? cx::ObservationSource{cx::WebSearch{
                                 *contracts::web_context::WebQuery::try_new("погода")}}
                           : cx::ObservationSource{window()});
    if (c.revoked) g.revoke();
    g.field_id = c.field_id;
    EXPECT_EQ(g.preview().error(), c.expected);
    EXPECT_EQ(g.selection_reads, c.web_source ? 0 : 1);
    sql::Connection db = *sql::Connection::open(g.dir.file("kova.sqlite3"));
    auto rows = *db.prepare("SELECT count(*) FROM context_observations");
    ASSERT_TRUE(rows.step_row());
    EXPECT_EQ(*rows.column_int64(0), 0);
  }
}

TEST(GrantedMaterial, AGrantRevokedWhileTheModelAnswersGivesNoAnswer) {
  Granted g;
  int asked = 0;
  g.host.model.summarize = [&](std::string_view text) {
    ++asked;
    EXPECT_EQ(text, "Отчёт: шаг 1");
    return std::expected<std::string, NodeFailure>("Кратко: отчёт.");
  };
  const auto summary = brain_lane::answer_authorization::analyze_observation(
      g.host, g.lane.lane, g.grant_id, brain_lane::answer_authorization::Summary{});
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->answer, "Кратко: отчёт.");
  EXPECT_TRUE(g.store.context_observation(summary->record.observation_id).value());

  g.host.model.summarize = [&](std::string_view) {
    g.revoke();
    return std::expected<std::string, NodeFailure>("Кратко: отчёт.");
  };
  EXPECT_EQ(brain_lane::answer_authorization::analyze_observation(
                g.host, g.lane.lane, g.grant_id, brain_lane::answer_authorization::Summary{})
                .error(),
            NodeFailure::context(ContextRefusalReason::Revoked));
  // Revoked before the capture: the refusal travels as a desktop error.
  EXPECT_EQ(
      brain_lane::answer_authorization::analyze_checklist(g.host, g.lane.lane, g.grant_id).error(),
      (NodeFailure{2, static_cast<std::uint8_t>(ContextRefusalReason::Revoked), 3}));
  EXPECT_EQ(asked, 1);
}

TEST(GrantedMaterial, ComparisonCriteriaAreCheckedBeforeAnythingIsRead) {
  Granted g;
  std::string compared;
  g.host.model.compare = [&](std::string_view both) {
    compared = both;
    return std::expected<std::string, NodeFailure>("Подходит.");
  };
  const auto compare = [&](std::string criteria) {
    return brain_lane::answer_authorization::analyze_observation(
        g.host, g.lane.lane, g.grant_id,
        brain_lane::answer_authorization::Comparison{std::move(criteria)});
  };
  std::string over;
  for (int i = 0; i < 301; ++i) over += "ы";
  EXPECT_EQ(compare(over).error(), kInvalidInput);
  EXPECT_EQ(compare("   ").error(), kInvalidInput);
  EXPECT_EQ(g.material.reads, 0);

  ASSERT_TRUE(compare(over.substr(2)));
  EXPECT_EQ(g.material.reads, 1);
  EXPECT_EQ(compared, R"({"criteria":")" + over.substr(2) + R"(","material":"Отчёт: шаг 1"})");
}

TEST(GrantedMaterial, TheChecklistJoinsItsItemsAndARefusedCaptureKeepsItsReason) {
  Granted g;
  g.host.model.checklist = [](std::string_view) {
    return std::expected<std::vector<std::string>, NodeFailure>(
        std::vector<std::string>{"шаг 1", "шаг 2"});
  };
  const auto listed =
      brain_lane::answer_authorization::analyze_checklist(g.host, g.lane.lane, g.grant_id);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->text, "шаг 1\nшаг 2");
  EXPECT_EQ(listed->items.size(), 2u);

  g.material.text = std::string(5000, 'a');  // over the grant's 4096 bytes
  EXPECT_EQ(
      brain_lane::answer_authorization::analyze_checklist(g.host, g.lane.lane, g.grant_id).error(),
      (NodeFailure{2, static_cast<std::uint8_t>(ContextRefusalReason::TooLarge), 3}));
}

TEST(ScreenReading, EveryReadingIsLoggedWithItsOutcome) {
  Granted g;
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::expected<std::string, workflows::capture::RefusalReason> text;
    bool revoke;
    std::optional<NodeFailure> failure;
    std::string_view outcome;
    std::string_view method;
  };
  const std::vector<Case> cases{
      {"a text reading", 1, std::string("Экран"), false, std::nullopt, "succeeded", "ocr"},
      {"unavailable", 1, std::unexpected(workflows::capture::RefusalReason::Unavailable), false,
       NodeFailure::context(ContextRefusalReason::Unavailable), "unknown", "ocr"},
      {"vision", brain_lane::kVisionReading, std::string("Экран"), false,
       NodeFailure::context(ContextRefusalReason::VisionUnavailable), "failed", "vision"},
      {"revoked", 1, std::string("Экран"), true,
       NodeFailure::context(ContextRefusalReason::Revoked), "failed", "ocr"},
  };
  std::size_t logged = 0;
  for (const auto& c : cases) {
    g.material.text = c.text;
    if (c.revoke) g.revoke();
    const int reads = g.material.reads;
    const auto read = brain_lane::capture_screen_reading(g.host, g.lane.lane, g.grant_id, c.kind);
    if (c.failure) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), *c.failure) << c.name;
    } else {
      ASSERT_TRUE(read) << c.name;
      EXPECT_EQ(read->text, "Экран");
    }
    if (c.kind == brain_lane::kVisionReading) {
      EXPECT_EQ(g.material.reads, reads) << c.name;
    }
    const auto events = g.lane.events();
    ASSERT_EQ(events.size(), ++logged) << c.name;
    EXPECT_EQ(events.back().find("event")->as_string(), "screen.read");
    EXPECT_EQ(events.back().find("outcome")->as_string(), c.outcome) << c.name;
    EXPECT_EQ(events.back().find("method")->as_string(), c.method) << c.name;
  }
}

// The first bytes of a PNG of `width` x `height`, padded to `size` bytes.
std::string png_of(std::uint32_t width, std::uint32_t height, std::size_t size = 64) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t side : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((side >> shift) & 0xFF);
  }
  bytes.resize(std::max(size, bytes.size()), '\0');
  return bytes;
}

// Writes its picture for the window asked, or fails; may act meanwhile.
struct ScriptedPicture final : os::desktop::CaptureSource {
  std::string png = png_of(4, 3);
  bool succeed = true;
  std::vector<std::uint64_t> windows;
  std::function<void()> during;
  bool write_screen(const std::filesystem::path&) override { return false; }
  bool write_window(std::uint64_t window, const std::filesystem::path& path) override {
    windows.push_back(window);
    if (during) during();
    std::ofstream(path, std::ios::binary) << png;
    return succeed;
  }
};

// The grant's window pictured through a scripted source, its temporary
// files in a folder of the test's own; the grant is for the window's image.
struct Pictured : Granted {
  Pictured() : Granted(4096, cx::DataKind::ScreenReading) {
    host.read_window_image = brain_lane::window_image_reader(picture);
  }
  testkit::TempDir scratch;
  testkit::ScopedEnv tmp{"TMPDIR", scratch.path().string()};
  ScriptedPicture picture;
  std::expected<brain_lane::CapturedWindow, brain_lane::WindowCaptureRefused> capture() {
    return brain_lane::capture_window(host, brain_lane::WindowCaptureRequest{grant_id});
  }
  bool scratch_empty() const { return std::filesystem::is_empty(scratch.path()); }
};

TEST(WindowCapture, TheGrantedWindowsPictureIsStoredAsAnObservationAndHandedOut) {
  Pictured g;
  g.picture.png = png_of(4, 3, 900);
  const auto shot = g.capture();
  ASSERT_TRUE(shot) << int(shot.error().reason);
  EXPECT_EQ(g.picture.windows, std::vector<std::uint64_t>{7});
  EXPECT_EQ(std::string(shot->image.begin(), shot->image.end()), g.picture.png);
  EXPECT_EQ(shot->window, window());
  EXPECT_EQ(shot->width, 4u);
  EXPECT_EQ(shot->height, 3u);
  EXPECT_EQ(shot->record.grant_id, g.grant_id);
  EXPECT_EQ(shot->record.digest, cx::ObservationPayload{g.picture.png}.digest());
  EXPECT_EQ(shot->record.reading_method, cx::ReadingMethod::ScreenVision);
  const auto stored = g.store.context_observation(shot->record.observation_id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, shot->record);
  EXPECT_TRUE(g.scratch_empty());
}

TEST(WindowCapture, ARefusedCaptureCarriesItsReasonUnderOneCode) {
  struct Case {
    const char* name;
    std::function<void(Pictured&)> arrange;
    ContextRefusalReason reason;
    bool pictured;
  };
  const std::vector<Case> cases{
      {"no such grant", [](Pictured& g) { g.grant_id = contracts::Uuid::new_v4(); },
       ContextRefusalReason::Denied, false},
      {"revoked", [](Pictured& g) { g.revoke(); }, ContextRefusalReason::Revoked, false},
      {"expired", [](Pictured& g) { g.now = at(600); }, ContextRefusalReason::Denied, false},
      {"a grant for the window's visible text",
       [](Pictured& g) {
         g.grant_id = contracts::Uuid::new_v4();
         EXPECT_TRUE(g.store.insert_context_grant(*cx::ContextGrant::try_new(
             g.grant_id, cx::ContextConsumer{cx::Interactive{contracts::Uuid::new_v4()}},
             cx::ObservationSource{window()}, cx::DataKind::VisibleText,
             cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly, 4096, at(0),
             at(600))));
       },
       ContextRefusalReason::Denied, false},
      {"no picture reader", [](Pictured& g) { g.host.read_window_image = {}; },
       ContextRefusalReason::Unavailable, false},
      {"the picture failed", [](Pictured& g) { g.picture.succeed = false; },
       ContextRefusalReason::Unavailable, true},
      {"not a PNG", [](Pictured& g) { g.picture.png = std::string(64, 'x'); },
       ContextRefusalReason::Unavailable, true},
      {"9000 pixels wide", [](Pictured& g) { g.picture.png = png_of(9000, 5); },
       ContextRefusalReason::TooLarge, true},
      {"one byte over the grant's limit", [](Pictured& g) { g.picture.png = png_of(4, 3, 4097); },
       ContextRefusalReason::TooLarge, true},
      {"revoked while pictured", [](Pictured& g) { g.picture.during = [&g] { g.revoke(); }; },
       ContextRefusalReason::Revoked, true},
  };
  for (const auto& c : cases) {
    Pictured g;
    c.arrange(g);
    const auto shot = g.capture();
    ASSERT_FALSE(shot) << c.name;
    EXPECT_EQ(shot.error().reason, c.reason) << c.name;
    EXPECT_EQ(shot.error().code(), "desktop.context_refused") << c.name;
    EXPECT_EQ(g.picture.windows.size(), c.pictured ? 1u : 0u) << c.name;
    EXPECT_TRUE(g.scratch_empty()) << c.name;
  }
}

TEST(ScreenReading, WithoutATextReaderTheWindowsPictureGoesToTheVisionAnswerer) {
  // The answerer is the lane's own unless a case gives one.
  struct Case {
    const char* name;
    std::function<void(Pictured&)> arrange;
    std::optional<ContextRefusalReason> reason;  // none: read
    std::size_t pictured;
  };
  const auto telling = [](std::string text) {
    return [text](Pictured& g) {
      g.host.model.vision =
          [&g, text](std::string_view png) -> std::expected<std::string, ContextRefusalReason> {
        EXPECT_EQ(png, g.picture.png);
        return text;
      };
    };
  };
  const std::vector<Case> cases{
      {"the model tells the picture's text", telling("Счёт № 7"), std::nullopt, 1},
      {"the lane's model tells nothing of it", [](Pictured&) {}, ContextRefusalReason::Unavailable,
       1},
      {"a text over the grant's limit", telling(std::string(4097, 'a')),
       ContextRefusalReason::TooLarge, 1},
      {"no picture reader", [](Pictured& g) { g.host.read_window_image = {}; },
       ContextRefusalReason::Unavailable, 0},
      {"the picture failed", [](Pictured& g) { g.picture.succeed = false; },
       ContextRefusalReason::Unavailable, 1},
      {"revoked", [](Pictured& g) { g.revoke(); }, ContextRefusalReason::Revoked, 0},
      {"revoked while pictured",
       [&telling](Pictured& g) {
         telling("Счёт № 7")(g);
         g.picture.during = [&g] { g.revoke(); };
       },
       ContextRefusalReason::Revoked, 1},
  };
  for (const auto& c : cases) {
    Pictured g;
    g.host.material = nullptr;
    c.arrange(g);
    const auto read = brain_lane::capture_screen_reading(g.host, g.lane.lane, g.grant_id, 1);
    EXPECT_EQ(g.picture.windows.size(), c.pictured) << c.name;
    EXPECT_TRUE(g.scratch_empty()) << c.name;
    if (c.reason) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), NodeFailure::context(*c.reason)) << c.name;
      continue;
    }
    ASSERT_TRUE(read) << c.name << " " << int(read.error().detail);
    EXPECT_EQ(read->text, "Счёт № 7");
    EXPECT_EQ(read->record.reading_method, cx::ReadingMethod::DocumentOcr);
    EXPECT_EQ(read->record.digest, cx::ObservationPayload{"Счёт № 7"}.digest());
    const auto stored = g.store.context_observation(read->record.observation_id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, read->record) << "only the text is kept";
  }

  testkit::TempDir dir;
  lane_test_support::Lane lane(dir.path());
  const brain_lane::VisionAnswerer answer = brain_lane::lane_vision_answerer(lane.lane);
  EXPECT_EQ(answer("").error(), ContextRefusalReason::Unavailable) << "no bytes";
  EXPECT_EQ(answer(png_of(4, 3)).error(), ContextRefusalReason::Unavailable) << "a picture";
}

TEST(ScreenReading, APictureReadWhileTheModelIsBusyIsTimedOutAndNotSent) {
  Pictured g;
  g.host.material = nullptr;
  lane_test_support::BrainBundle bundle("chat_mode=stall\n");
  ASSERT_TRUE(g.lane.lane.set_bundle_dir(bundle.folder()));
  auto first = std::async(std::launch::async, [&] {
    return brain_lane::explain_material(g.lane.lane, "Журнал: ошибка 42");
  });
  ASSERT_TRUE(lane_test_support::wait_for_file(bundle.folder() / "last_body.json"));
  const std::string asked = bundle.last_body();

  const auto read = brain_lane::capture_screen_reading(g.host, g.lane.lane, g.grant_id, 1);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), NodeFailure::context(ContextRefusalReason::TimedOut));
  EXPECT_EQ(g.picture.windows.size(), 1u);
  EXPECT_EQ(bundle.last_body(), asked) << "the picture reached no model";
  const auto events = g.lane.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().find("event")->as_string(), "screen.read");
  EXPECT_EQ(events.back().find("outcome")->as_string(), "unknown");

  g.lane.flag->store(true);
  EXPECT_FALSE(first.get());
}

TEST(WindowCapture, APictureNotTakenInTimeIsGivenUpAndNoSecondStartedBesideIt) {
  // A display that answers only once the test opens it.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int calls = 0;
  };
  const auto gate = std::make_shared<Gate>();
  const brain_lane::WindowImageReader timed = brain_lane::timed_window_image_reader(
      [gate](const machine::WindowRef&,
             std::uint32_t) -> std::expected<brain_lane::WindowImage, ContextRefusalReason> {
        std::unique_lock lock(gate->mutex);
        ++gate->calls;
        gate->changed.wait(lock, [&] { return gate->open; });
        return brain_lane::WindowImage{"png", 4, 3};
      },
      std::chrono::milliseconds(50));
  const auto first = timed(window(), 4096);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), ContextRefusalReason::TimedOut);
  const auto beside = timed(window(), 4096);
  ASSERT_FALSE(beside);
  EXPECT_EQ(beside.error(), ContextRefusalReason::TimedOut);
  {
    std::lock_guard lock(gate->mutex);
    EXPECT_EQ(gate->calls, 1);
    gate->open = true;
  }
  gate->changed.notify_all();
  // Once the picture given up is done, the next one is taken.
  std::expected<brain_lane::WindowImage, ContextRefusalReason> next =
      std::unexpected(ContextRefusalReason::TimedOut);
  for (int i = 0; i < 200 && !next; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    next = timed(window(), 4096);
  }
  ASSERT_TRUE(next);
  EXPECT_EQ(next->png, "png");
}

}  // namespace granted_context_test
