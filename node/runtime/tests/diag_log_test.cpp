#include "kova/node_runtime/diag_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kova/games/games.h"
#include "runtime_test_support.h"

namespace kova::node_runtime::diag {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// Each enumeration's values by their number, as the log's readers count them.
template <class E, std::size_t N>
void expect_diag_value_names(const std::array<std::string_view, N>& names, const char* what) {
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_EQ(name(static_cast<E>(i)), names[i]) << what << " " << i;
  }
}

TEST(DiagLog, EnumerationsAreNumberedInTheOrderOfTheirNames) {
  expect_diag_value_names<RoutingOutcome, 7>(
      {"proposed", "abstain", "cancelled", "rate_limited", "timeout", "rejected", "unavailable"},
      "routing");
  expect_diag_value_names<VpnStep, 4>({"set", "restore", "orphan", "snapshot"}, "surface step");
  expect_diag_value_names<VpnOutcome, 7>(
      {"ok", "refused", "unverified", "interrupted", "timeout", "busy", "corrupt_state"},
      "surface outcome");
  expect_diag_value_names<ReadingOutcome, 3>({"succeeded", "failed", "unknown"}, "operation");
  expect_diag_value_names<ReadingMethod, 2>({"ocr", "vision"}, "reading method");
  expect_diag_value_names<NotificationKind, 5>({"snapshot", "due", "seam", "meeting", "done"},
                                               "phone notice");
  expect_diag_value_names<PushOutcome, 2>({"sent", "failed"}, "push");
  expect_diag_value_names<CallOutcome, 3>({"placed", "failed", "ended"}, "call");
  expect_diag_value_names<ContactsOutcome, 3>({"received", "rejected", "revoked"}, "contacts");
  expect_diag_value_names<VoicemailOutcome, 3>({"warned", "skipped", "transcribed"}, "voicemail");
  expect_diag_value_names<CallLegOutcome, 3>({"bound", "spoke", "cleared"}, "call leg");
  expect_diag_value_names<CommissionOutcome, 5>(
      {"succeeded", "rejected", "rate_limited", "unknown", "unavailable"}, "commission");
}

TEST(DiagLog, LinesCarryTimeNameAndFieldsInOrder) {
  struct Case {
    DiagEvent event;
    std::string fields;  // after "ts_ms" and "event"
  };
  const Case cases[] = {
      {RyxRouting{12, RoutingOutcome::RateLimited},
       ",\"elapsed_ms\":12,\"outcome\":\"rate_limited\""},
      {DialogueCloud{5, true, false}, ",\"elapsed_ms\":5,\"succeeded\":true,\"cancelled\":false"},
      {BrainCompletionShape{true, 3, std::nullopt},
       ",\"valid_json\":true,\"fields\":3,\"answer_chars\":null"},
      {BrainCompletionShape{false, 0, 65535},
       ",\"valid_json\":false,\"fields\":0,\"answer_chars\":65535"},
      {BrainLocalFailure{LocalFailureReason::Overloaded}, ",\"reason\":\"overloaded\""},
      {DayRecurrenceRollFailedEngine{}, ""},
      {UpdateStartRolledBack{}, ""},
      {VpnSurface{VpnStep::Orphan, VpnOutcome::CorruptState},
       ",\"step\":\"orphan\",\"outcome\":\"corrupt_state\""},
      {ImageCommission{CommissionOutcome::Unknown, 4294967295u},
       ",\"outcome\":\"unknown\",\"elapsed_ms\":4294967295"},
      {ScreenRead{ReadingOutcome::Failed, 7, ReadingMethod::Vision},
       ",\"outcome\":\"failed\",\"elapsed_ms\":7,\"method\":\"vision\""},
      {PersonaEncoded{true, 1}, ",\"ok\":true,\"elapsed_ms\":1"},
      {BrowserPageRead{ReadingOutcome::Succeeded, 0},
       ",\"outcome\":\"succeeded\",\"elapsed_ms\":0"},
      {PhoneAction{PhoneCommand::Morning, ActionOutcome::NoMatch},
       ",\"action\":\"morning\",\"outcome\":\"no_match\""},
      {PhoneAction{MediaAction{MediaControl::VolUp}, ActionOutcome::Applied},
       ",\"action\":{\"media\":\"vol_up\"},\"outcome\":\"applied\""},
      {PhoneAction{GeofenceAction{GeofenceTransition::Exited}, ActionOutcome::Unknown},
       ",\"action\":{\"geofence\":\"exited\"},\"outcome\":\"unknown\""},
      {PhoneNotify{NotificationKind::Seam, PushOutcome::Failed},
       ",\"kind\":\"seam\",\"outcome\":\"failed\""},
      {PhoneApprovalPush{ApprovalPushOutcome::Dropped}, ",\"outcome\":\"dropped\""},
      {PhonePresence{true}, ",\"near\":true"},
      {GamesConfig{Game::Cs2, ConfigAction::Remove, ConfigOutcome::Failed},
       ",\"kind\":\"cs2\",\"action\":\"remove\",\"outcome\":\"failed\""},
      {GamesIntake{Game::Dota2, 1, 2, 3, std::nullopt},
       ",\"kind\":\"dota2\",\"accepted\":1,\"rejected\":2,\"events\":3,\"last_rejection\":null"},
      {GamesIntake{Game::Cs2, 0, 1, 1, RejectionReason::ListenerClosed},
       ",\"kind\":\"cs2\",\"accepted\":0,\"rejected\":1,\"events\":1,"
       "\"last_rejection\":\"listener_closed\""},
      {GamesCue{Cue::Cs2FreezetimeBuy, CueOutcome::QueueFull, LatencyBucket::Above100ms},
       ",\"cue\":\"cs2_freezetime_buy\",\"outcome\":\"queue_full\",\"latency\":\"above_100ms\""},
      {VoiceIntake{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       ",\"capture_dropped_chunks\":1,\"peak_level\":2,\"capture_peak_level\":3,"
       "\"asr_discarded\":4,\"frames_aec\":5,\"kws_dispatched\":6,\"wakes\":7,\"endpoints\":8,"
       "\"transcripts\":9,\"failed\":10,\"ignored\":11"},
      {RecoveryUnrecovered{RecoveryPass::Start, 3, true},
       ",\"pass\":\"start\",\"unrecovered\":3,\"complete\":true"},
      {RecoveryUnrecovered{RecoveryPass::Retry, 18446744073709551615u, false},
       ",\"pass\":\"retry\",\"unrecovered\":18446744073709551615,\"complete\":false"},
      {StartFailed{StartFailure::StoreRefused}, ",\"reason\":\"store_refused\""},
      {StartFailed{StartFailure::DiskFull}, ",\"reason\":\"disk_full\""},
      {StartFailed{StartFailure::ReadOnlyStore}, ",\"reason\":\"read_only_store\""},
      {StartFailed{StartFailure::NewerStore}, ",\"reason\":\"newer_store\""},
      {StoreCommitFailed{StoreWriteError::Io, 778, 3},
       ",\"error\":\"io\",\"code\":778,\"in_a_row\":3"},
      {StoreCommitFailed{StoreWriteError::Busy, 5, 0},
       ",\"error\":\"busy\",\"code\":5,\"in_a_row\":0"},
      {StoreCommitFailed{StoreWriteError::Other, 4294967295u, 4294967295u},
       ",\"error\":\"other\",\"code\":4294967295,\"in_a_row\":4294967295"},
  };
  for (const Case& c : cases) {
    const std::string name(event_name(c.event));
    SCOPED_TRACE(name);
    EXPECT_EQ(event_line(1740821400123, c.event),
              "{\"ts_ms\":1740821400123,\"event\":\"" + name + "\"" + c.fields + "}");
  }
}

TEST(DiagLog, EveryEventHasItsOwnName) {
  const std::string expected[] = {"ryx_routing",
                                  "dialogue_cloud",
                                  "brain_completion_shape",
                                  "brain_local_failure",
                                  "day.recurrence_roll_failed.engine",
                                  "workflow.wakeup_run_failed",
                                  "update.check_failed",
                                  "update.verified",
                                  "update.download_failed",
                                  "update.digest_mismatch",
                                  "update.apply_failed",
                                  "update.applied",
                                  "update.rollback",
                                  "update.start_rolled_back",
                                  "update.start_stuck",
                                  "update.start_failed",
                                  "update.models_adopted",
                                  "vpn.surface",
                                  "image.commission",
                                  "video.commission",
                                  "screen.capture",
                                  "screen.read",
                                  "persona.encoded",
                                  "browser.bridge",
                                  "browser.page_read",
                                  "phone.link",
                                  "phone.call",
                                  "phone.notify",
                                  "phone.action",
                                  "phone.telemetry",
                                  "phone.find_push",
                                  "phone.dial_push",
                                  "phone.contacts",
                                  "phone.approval_push",
                                  "phone.approval_decision",
                                  "phone.byo_link",
                                  "phone.voicemail",
                                  "phone.presence",
                                  "phone.call_leg",
                                  "games.session",
                                  "games.config",
                                  "games.intake",
                                  "games.cue",
                                  "games.heartbeat",
                                  "games.sweep_failed",
                                  "voice.intake",
                                  "recovery.unrecovered",
                                  "sync.change_dropped",
                                  "start.failed",
                                  "store.commit_failed"};
  static_assert(std::size(expected) == std::variant_size_v<DiagEvent>);
  const auto names = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{
        event_name(DiagEvent(std::in_place_index<I>))...};
  }
  (std::make_index_sequence<std::variant_size_v<DiagEvent>>());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], expected[i]) << i;
}

TEST(DiagLog, MillisecondsOfTheWallClock) {
  struct Case {
    timespec wall;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {{0, 0}, 0},
      {{1740821400, 123999999}, 1740821400123},
      {{-1, 999999999}, kUnknownTime},                                           // before 1970
      {{static_cast<time_t>(UINT64_MAX / 1000), 551'000'000}, UINT64_MAX - 64},  // fits
      {{static_cast<time_t>(UINT64_MAX / 1000), 616'000'000}, kUnknownTime},     // one past
      {{static_cast<time_t>(INT64_MAX), 0}, kUnknownTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall.tv_sec);
    EXPECT_EQ(unix_millis(c.wall), c.expected);
  }
}

// The lines of a log, each split into its stamp and what follows the stamp.
std::vector<std::pair<std::uint64_t, std::string>> stamped_lines(const std::string& log) {
  std::vector<std::pair<std::uint64_t, std::string>> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find('\n', start);
    if (end == std::string::npos) break;
    const std::string line = log.substr(start, end - start);
    const std::size_t comma = line.find(',');
    if (!line.starts_with("{\"ts_ms\":") || comma == std::string::npos) break;
    lines.emplace_back(std::stoull(line.substr(9, comma - 9)), line.substr(comma));
    start = end + 1;
  }
  return lines;
}

TEST(DiagLog, CreatesTheFolderAndAppendsStampedLines) {
  const TempFolder temp;
  const fs::path data_dir = temp.path() / "missing" / "data";
  timespec before{};
  ::clock_gettime(CLOCK_REALTIME, &before);
  ryx_outcome::write(data_dir, UpdateVerified{});
  ryx_outcome::write(data_dir, PhoneLink{true});
  timespec after{};
  ::clock_gettime(CLOCK_REALTIME, &after);

  const std::string log = read_text(data_dir / "diag" / "events.jsonl");
  const auto lines = stamped_lines(log);
  ASSERT_EQ(lines.size(), 2u) << log;
  EXPECT_EQ(lines[0].second, ",\"event\":\"update.verified\"}");
  EXPECT_EQ(lines[1].second, ",\"event\":\"phone.link\",\"linked\":true}");
  for (const auto& [stamp, rest] : lines) {
    EXPECT_GE(stamp, unix_millis(before));
    EXPECT_LE(stamp, unix_millis(after));
  }
  EXPECT_FALSE(fs::exists(data_dir / "diag" / "events.jsonl.1"));
}

TEST(DiagLog, RotatesAtOneMebibyte) {
  const std::string line_end = "\"event\":\"games.sweep_failed\"}\n";
  struct Case {
    const char* name;
    std::size_t current_size;
    bool older_exists;
    bool rotates;
  };
  const Case cases[] = {
      {"just below the limit: appended", 1048575, false, false},
      {"at the limit: rotated first", 1048576, false, true},
      {"rotation replaces an older generation", 2000000, true, true},
      {"small file: appended", 10, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder temp;
    const fs::path diag = temp.path() / "diag";
    fs::create_directories(diag);
    const std::string current(c.current_size, 'x');
    write_text(diag / "events.jsonl", current);
    if (c.older_exists) write_text(diag / "events.jsonl.1", "old generation\n");

    ryx_outcome::write(temp.path(), GamesSweepFailed{});

    const std::string now = read_text(diag / "events.jsonl");
    EXPECT_TRUE(now.ends_with(line_end));
    if (c.rotates) {
      EXPECT_EQ(read_text(diag / "events.jsonl.1"), current);
      EXPECT_TRUE(now.starts_with("{\"ts_ms\":"));
      EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 1);
    } else {
      EXPECT_TRUE(now.starts_with(current));
      EXPECT_EQ(fs::exists(diag / "events.jsonl.1"), c.older_exists);
    }
  }
}

TEST(DiagLog, TheEventAfterCrossingTheLimitRotates) {
  const TempFolder temp;
  const fs::path diag = temp.path() / "diag";
  fs::create_directories(diag);
  write_text(diag / "events.jsonl", std::string(1048575, 'x'));
  ryx_outcome::write(temp.path(), UpdateApplied{});  // appended: now above 1 MiB
  EXPECT_FALSE(fs::exists(diag / "events.jsonl.1"));
  EXPECT_GT(fs::file_size(diag / "events.jsonl"), 1048576u);
  ryx_outcome::write(temp.path(), UpdateRollback{});  // rotates first
  EXPECT_GT(fs::file_size(diag / "events.jsonl.1"), 1048576u);
  EXPECT_TRUE(read_text(diag / "events.jsonl").ends_with("\"event\":\"update.rollback\"}\n"));
}

TEST(DiagLog, FailuresAreSilent) {
  const TempFolder temp;
  // "diag" cannot be made: a file stands in its place.
  write_text(temp.path() / "diag", "not a folder");
  ryx_outcome::write(temp.path(), UpdateApplied{});
  EXPECT_EQ(read_text(temp.path() / "diag"), "not a folder");
}

TEST(DiagLog, ConcurrentWritersAppendWholeLines) {
  const TempFolder temp;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&temp, t] {
      for (int i = 0; i < kEach; ++i) {
        ryx_outcome::write(temp.path(), VoiceIntake{static_cast<std::uint64_t>(t), 1, 2, 3, 4, 5, 6,
                                                    7, 8, 9, static_cast<std::uint64_t>(i)});
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const std::string log = read_text(temp.path() / "diag" / "events.jsonl");
  const auto lines = stamped_lines(log);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kThreads * kEach);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& [stamp, rest] : lines) {
    EXPECT_TRUE(rest.starts_with(",\"event\":\"voice.intake\",") && rest.ends_with("}")) << rest;
  }
}

}  // namespace
}  // namespace kova::node_runtime::diag
