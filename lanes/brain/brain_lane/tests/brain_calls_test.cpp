// The lane state and the brain calls of the node against the fake
// llama-server started as a real child, a real store file, and a loopback
// HTTPS service for the cloud turns; the events are read back from the
// diagnostics log.
#include "kova/brain_lane/brain_calls.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "../src/lane_shared.h"
#include "kova/brain/vision_settings.h"
#include "kova/contracts/cortex.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/llama/cloud.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "lane_test_support.h"

namespace brain_calls_test {

using namespace kova;
using namespace std::chrono_literals;
using brain::DesktopError;
using brain::NodeFailure;
using brain_lane::BrainLaneState;
using brain_lane::ConversationReply;
using lane_test_support::BrainBundle;
using lane_test_support::Lane;

// What a caller sees when the local brain cannot answer, whatever the cause; the tests below tell
// causes apart by the logged events.
constexpr NodeFailure kNative = NodeFailure::desktop(DesktopError::NativeUnavailable);

// The order of the members matters: lane is built from bundle.data() and store opens a file inside
// store_dir, so each folder must come before its user and is destroyed after it.
struct Fixture {
  BrainBundle bundle;
  Lane lane{bundle.data()};
  testkit::TempDir store_dir;
  store::SqliteStore store = *store::testing::open_new_store(store_dir.file("kova.sqlite3"));
  brain_lane::TurnContext context;

  explicit Fixture(std::string_view conf = "") : bundle(conf) {
    EXPECT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
  }
  ConversationReply talk(std::string_view text) {
    return brain_lane::conversation(lane.lane, store, text, context, nullptr);
  }
};

// An empty result means the reply was not a failure, so comparing it with an expected NodeFailure
// also fails the test when an answer came back.
std::optional<NodeFailure> failure_of(const ConversationReply& reply) {
  const auto* failed = std::get_if<ConversationReply::Failed>(&reply.v);
  if (failed == nullptr) return std::nullopt;
  return failed->failure;
}

TEST(BrainLane, ASecondCallFailsAtOnceWhileOneHoldsTheSlot) {
  // The fake model takes the request and then stalls, which keeps the first call in its slot for
  // as long as the test needs.
  Fixture f("chat_mode=stall\n");
  EXPECT_TRUE(f.lane.lane.brain_admitted());
  // launch::async forces a thread of its own; a deferred call would not start until get() and the
  // slot would stay free.
  auto first = std::async(std::launch::async, [&] {
    return brain_lane::explain_material(f.lane.lane, "Журнал: ошибка 42");
  });
  // The body is written once the request has reached the fake server, so from here on the first
  // call surely holds the slot. Without this wait the second call could win the race.
  ASSERT_TRUE(lane_test_support::wait_for_file(f.bundle.folder() / "last_body.json"));

  // While the call holds the slot (the model stalls until the flag is
  // raised; a waiting call would take the request's 60 s): the cached
  // answer, a refused second call from this thread, and a folder change
  // that gives up after 50 tries 10 ms apart.
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(f.lane.lane.brain_admitted());
  EXPECT_EQ(brain_lane::summarize_material(f.lane.lane, "текст").error(), kNative);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  started = std::chrono::steady_clock::now();
  EXPECT_FALSE(f.lane.lane.set_bundle_dir(f.bundle.folder().parent_path() / "other"));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);
  // A wait of zero only asks for the state. It proves that the refusals above happened beside a
  // running call and not after it had ended.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the first call still runs";

  // Cancelled by the lane's flag: a failure, and no "brain_local_failure".
  f.lane.flag->store(true);
  // get() blocks until the stalled call notices the flag, so the log is read below only after that
  // call is over.
  EXPECT_EQ(first.get().error(), kNative);
  f.lane.flag->store(false);
  for (const std::string& name : f.lane.event_names()) EXPECT_NE(name, "brain_local_failure");
  EXPECT_TRUE(f.lane.lane.brain_admitted()) << "the old folder stays";
}

TEST(BrainLane, TheSameFolderWrittenDifferentlyKeepsThePlanner) {
  Fixture f;
  ASSERT_TRUE(brain_lane::explain_material(f.lane.lane, "Журнал: ошибка 42").has_value());
  // The first call starts the server; its process id is the mark by which the test tells whether
  // the planner was kept or replaced.
  const auto pid = f.lane.lane.local_server_pid();
  ASSERT_TRUE(pid.has_value());
  // Appending an empty name adds a trailing separator, so a folder "/a/b" is passed as "/a/b/":
  // another spelling of the same place.
  ASSERT_TRUE(f.lane.lane.set_bundle_dir(f.bundle.folder() / ""));
  EXPECT_EQ(f.lane.lane.local_server_pid(), pid);
  ASSERT_TRUE(f.lane.lane.set_bundle_dir(f.bundle.folder().parent_path() / "elsewhere"));
  EXPECT_EQ(f.lane.lane.local_server_pid(), std::nullopt);
  // The lane forgetting the id is not enough; the child process itself must have ended.
  EXPECT_FALSE(llama_fake_bundle::process_running(static_cast<pid_t>(*pid)));
  EXPECT_EQ(brain_lane::explain_material(f.lane.lane, "x").error(), kNative) << "no bundle there";
}

TEST(BrainLane, APlannerFirstBuiltForACallerFlagKeepsTheLanesFlag) {
  Fixture f;
  const auto caller = std::make_shared<std::atomic<bool>>(false);
  // This is the lane's first call, so the planner is built while the caller's flag is in use. That
  // is the case where the wrong flag could stay behind in it.
  ASSERT_TRUE(brain_lane::telephone_answer_with_context(f.lane.lane, caller, "Узнать часы работы",
                                                        {}, "Алло")
                  .has_value());
  const BrainLaneState::Shared& shared = f.lane.lane.shared();
  // An assertion that stops the test, because the next line reads through the pointer.
  ASSERT_NE(shared.local.planner, nullptr);
  EXPECT_EQ(shared.local.planner->cancellation(), f.lane.flag)
      << "between calls the planner holds the lane's flag, not the first caller's";
}

TEST(BrainLane, VisionSwitch) {
  testkit::TempDir dir;
  Lane lane(dir.path());
  const auto file = dir.path() / brain::vision_settings::kFileName;
  // The folder starts without a settings file, so this covers switching on with nothing stored.
  EXPECT_EQ(lane.lane.set_vision_enabled(true), false);
  EXPECT_FALSE(std::filesystem::exists(file)) << "switching on writes nothing";
  // Now the file exists with both settings on. Its bytes are kept in before, to show that
  // switching on leaves even an existing file untouched.
  ASSERT_TRUE(brain::vision_settings::store(dir.path(), true, true).has_value());
  const std::string before = testkit::read_file(file);
  EXPECT_EQ(lane.lane.set_vision_enabled(true), false);
  EXPECT_EQ(testkit::read_file(file), before);
  EXPECT_EQ(lane.lane.set_vision_enabled(false), true);
  // Switching off changes the first setting and keeps the second: {true, true} becomes {false,
  // true}.
  EXPECT_EQ(brain::vision_settings::load(dir.path()), (brain::VisionSettings{false, true}));
}

TEST(BrainCalls, WithoutABundleEveryCallFailsAndLogsNothing) {
  testkit::TempDir dir;
  // The lane points at an empty folder, so the calls fail before there is any model to ask.
  Lane lane(dir.path());
  EXPECT_FALSE(lane.lane.brain_admitted());
  EXPECT_EQ(brain_lane::explain_material(lane.lane, "текст").error(), kNative);
  EXPECT_EQ(brain_lane::selection_edit(lane.lane, core::SelectionEdit::Shorten, "текст").error(),
            kNative);
  // Unlike a turn that fails at the model, which logs "brain_local_failure", a missing bundle
  // leaves no event.
  EXPECT_TRUE(lane.event_names().empty());
}

TEST(BrainCalls, ConversationTextLimits) {
  Fixture f;
  const NodeFailure invalid = NodeFailure::desktop(DesktopError::InvalidInput);
  EXPECT_EQ(failure_of(f.talk("   ")), invalid);
  // The limit counts characters, not bytes. The opening word has three two-byte letters and a
  // space: 4 characters in 7 bytes. With 3996 more the text is 4000 characters in 4003 bytes and
  // passes; one more letter makes 4001 and is refused.
  std::string text = "что ";
  text += std::string(4000 - 4, 'a');
  std::string over = text + "a";
  EXPECT_EQ(failure_of(f.talk(over)), invalid);
  // argv.txt appears when the fake server is started, so its absence shows that both refusals came
  // before any start.
  EXPECT_FALSE(std::filesystem::exists(f.bundle.folder() / "argv.txt")) << "no model started";
  const ConversationReply reply = f.talk(text);
  const auto* answer = std::get_if<ConversationReply::Answer>(&reply.v);
  ASSERT_NE(answer, nullptr) << reply.v.index();
  EXPECT_EQ(answer->text, "Привет!");
  const auto names = f.lane.event_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "brain_completion_shape");
}

TEST(BrainCalls, AFailedLocalTurnIsLoggedWithItsKind) {
  // The caller gets the same failure as for a missing bundle; the 503 shows up only in the log, as
  // "overloaded".
  Fixture f("chat_status=503\n");
  EXPECT_EQ(brain_lane::explain_material(f.lane.lane, "Журнал: ошибка 42").error(), kNative);
  const auto events = f.lane.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].find("event")->as_string(), "brain_local_failure");
  EXPECT_EQ(events[0].find("reason")->as_string(), "overloaded");
}

// The model's answer that holds no work step is no proposal, not a failure
// of the brain; a model that cannot answer is.
TEST(BrainCalls, AWorkStepAnswerWithoutAProposalIsNoProposal) {
  namespace cx = contracts::cortex;
  namespace w = contracts::work;
  const cx::Snapshot snapshot{
      .version = cx::kSnapshotVersion,
      .work = w::Work{.id = contracts::WorkId{*contracts::Uuid::parse_canonical(
                          "11111111-0000-4000-8000-000000000001")},
                      .revision = 1,
                      .goal = w::Goal{*w::WorkText::try_new("Выбрать подарок"),
                                      std::nullopt,
                                      {},
                                      {w::Criterion{1, *w::WorkText::try_new("подарок выбран"),
                                                    w::CriterionVerification{w::OwnerVerifies{}}}}},
                      .state = w::WorkState::Active,
                      .links = {},
                      .assessments = {},
                      .training_consent = false},
      .sequence = 0,
      .query = "Что подарить?",
      .entities = {},
      .relations = {},
      .events = {},
      .candidates = {},
      .work_choices = {},
      .omissions = {},
      .budget = cx::Budget{100, 10, 12}};
  // Makes sure of the input first, so a refusal further down cannot be blamed on a malformed
  // snapshot.
  ASSERT_TRUE(snapshot.valid());
  struct Case {
    const char* name;
    std::string_view conf;
    bool answered;
  };
  const Case cases[] = {
      {"an answer that names no tool", "", true},
      {"a model that is overloaded", "chat_status=503\n", false},
  };
  for (const Case& c : cases) {
    Fixture f(c.conf);
    const auto step = brain_lane::work_step_proposal(f.lane.lane, "Что подарить?", snapshot, {});
    // The result has two layers. The outer one says whether the brain answered, the inner one
    // whether the answer held a proposal; the first case expects a filled outer layer with an
    // empty inner one.
    if (c.answered) {
      ASSERT_TRUE(step.has_value()) << c.name;
      EXPECT_FALSE(step->has_value()) << c.name;
      // The request body must exist, so that "no proposal" comes from a model that was really
      // asked.
      EXPECT_TRUE(std::filesystem::exists(f.bundle.folder() / "last_body.json")) << c.name;
    } else {
      ASSERT_FALSE(step.has_value()) << c.name;
      EXPECT_EQ(step.error(), kNative) << c.name;
    }
  }
}

TEST(BrainCalls, MeetingNotesOverTheLimitAreRejectedAndLogged) {
  Fixture f;
  // 65537 bytes is one more than 65536, or 64 KiB. Text made of blanks alone is refused in the
  // same way on the next call.
  EXPECT_EQ(brain_lane::meeting_notes_for_composition(f.lane.lane, std::string(65537, 'a')).error(),
            kNative);
  EXPECT_EQ(brain_lane::meeting_notes_for_composition(f.lane.lane, "  \n ").error(), kNative);
  const auto events = f.lane.events();
  // One event for each refused call, in contrast to the conversation limits, where nothing is
  // asserted about the log.
  ASSERT_EQ(events.size(), 2U);
  for (const auto& event : events) {
    EXPECT_EQ(event.find("event")->as_string(), "brain_local_failure");
    EXPECT_EQ(event.find("reason")->as_string(), "rejected");
  }
  EXPECT_FALSE(std::filesystem::exists(f.bundle.folder() / "last_body.json"))
      << "no completion asked for";
  auto notes = brain_lane::meeting_notes_for_composition(f.lane.lane, "Решили запускать в мае.");
  ASSERT_TRUE(notes.has_value());
  // The prompt is looked for in the body sent to the model, which shows that the accepted notes go
  // out with the meeting instructions.
  EXPECT_NE(f.bundle.last_body().find("Ты подводишь итоги встречи по-русски"), std::string::npos);
}

// The classifier's verdict on the local model decides a personal turn:
// a situation up to kova_state is said by the persona, needs_real_answer
// goes on to the answer, and attempt_command is handed back unchanged.
TEST(BrainCalls, PersonalConversationFollowsTheClassifierVerdict) {
  using Kind = core::PersonaSituation::Kind;
  // Each case fills exactly one of the two optionals, and the loop checks just the reply type that
  // goes with it.
  struct Case {
    std::string_view name;
    std::string_view completion;
    std::optional<Kind> situation;  // a Situation reply
    std::optional<Kind> verdict;    // a ClassifierVerdict reply naming this situation
  };
  // The backslashes are meant literally: the completion is placed inside a JSON string, so its
  // inner quotes must arrive escaped.
  const Case cases[] = {
      {"farewell", R"({\"class\":\"farewell\",\"field\":null,\"value\":null})", Kind::Farewell,
       std::nullopt},
      {"attempt_command", R"({\"class\":\"attempt_command\",\"field\":null,\"value\":null})",
       std::nullopt, Kind::AttemptCommand},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The outer quotes added here make the completion one whole JSON string, sent as a single
    // delta.
    f.bundle.set_deltas({"\"" + std::string(c.completion) + "\""});
    const ConversationReply reply =
        brain_lane::personal_conversation(f.lane.lane, "поставь будильник", f.context, nullptr);
    if (c.situation) {
      const auto* said = std::get_if<ConversationReply::Situation>(&reply.v);
      ASSERT_NE(said, nullptr) << c.name;
      EXPECT_EQ(said->situation.kind(), *c.situation) << c.name;
    }
    if (c.verdict) {
      const auto* passed = std::get_if<ConversationReply::ClassifierVerdict>(&reply.v);
      ASSERT_NE(passed, nullptr) << c.name;
      // The verdict is a variant inside the reply's variant, so it takes a second unpacking to
      // reach the situation it names.
      const auto* named = std::get_if<core::PersonaClass::Situation>(&passed->verdict.v);
      ASSERT_NE(named, nullptr) << c.name;
      EXPECT_EQ(named->situation.kind(), *c.verdict) << c.name;
    }
  }
}

// The .invalid ending is reserved and never resolves in public DNS, so the name works only through
// the test's own table.
constexpr std::string_view kCloudHost = "api.kova.invalid";

// A loopback HTTPS server with a certificate for kCloudHost, and a factory for planners that talk
// to it.
struct CloudService {
  http::testing::LoopbackServer server{
      http::testing::LoopbackServer::Tls{{std::string(kCloudHost)}}};

  brain_lane::CloudPlannerFactory factory() {
    // The lambda captures this and asks for the server's port when it runs, so the service must be
    // alive whenever a planner is built.
    return [this](std::string key, llama::CancelFlag cancel)
               -> std::expected<std::unique_ptr<core::BrainPlanner>, core::BrainError> {
      llama::CloudPlannerSeams seams{.endpoint = "https://api.kova.invalid/v1/ai/chat/completions",
                                     .client = {},
                                     .clock = llama::BrainClock::system()};
      // Three seams work together: the table gives the host name an address, the test CA makes the
      // server's certificate acceptable, and the port map leads the connection to the loopback
      // server. Without any of them the request would not get through.
      seams.client.resolver = std::make_shared<http::testing::TableResolver>(
          std::map<std::string, std::vector<std::string>>{
              {std::string(kCloudHost), {"93.184.216.34"}}});
      seams.client.extra_trust_anchor_pem = http::testing::TestCa::shared().certificate_pem();
      seams.client.loopback_ports = {{std::string(kCloudHost), server.port()}};
      auto planner =
          llama::CloudBrainPlanner::new_with(std::move(key), std::move(cancel), std::move(seams));
      // A planner that cannot be built hands its BrainError on to the lane instead of a null
      // pointer.
      if (!planner) return std::unexpected(planner.error());
      return std::make_unique<llama::CloudBrainPlanner>(std::move(*planner));
    };
  }
};

TEST(BrainCalls, CloudDialogue) {
  Fixture f;
  CloudService cloud;
  f.lane.lane.set_cloud_factory(cloud.factory());

  f.lane.lane.configure_dialogue({.cloud_dialogue = true, .cloud_key = std::nullopt});
  // Cloud dialogue is on but has no key, so the turn is refused before a cloud call and no
  // "dialogue_cloud" event is logged.
  EXPECT_EQ(failure_of(f.talk("привет")), NodeFailure::cloud(brain::CloudRefusal::NoKey));
  EXPECT_TRUE(f.lane.event_names().empty());

  f.lane.lane.configure_dialogue({.cloud_dialogue = true, .cloud_key = "sk-test"});
  // The gateway timeout status is told to the caller as TimedOut, and the event marks the turn as
  // neither succeeded nor cancelled.
  cloud.server.answer({.status = 504});
  EXPECT_EQ(failure_of(f.talk("привет")), NodeFailure::cloud(brain::CloudRefusal::TimedOut));
  const auto events = f.lane.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].find("event")->as_string(), "dialogue_cloud");
  EXPECT_FALSE(events[0].find("succeeded")->as_bool());
  EXPECT_FALSE(events[0].find("cancelled")->as_bool());
  // A failed cloud turn does not fall back to the local model, whose start would have left
  // argv.txt behind.
  EXPECT_FALSE(std::filesystem::exists(f.bundle.folder() / "argv.txt")) << "no local model";

  // The content field is a string that holds JSON of its own, hence the escaped quotes. The reply
  // is the value of its "answer" key, not the whole content.
  cloud.server.answer({.status = 200,
                       .body = R"({"id":"x","choices":[{"index":0,"finish_reason":"stop",)"
                               R"("message":{"role":"assistant","content":)"
                               R"("{\"answer\":\"Привет из облака!\"}"}}]})"});
  EXPECT_EQ(f.talk("привет"), (ConversationReply{ConversationReply::Answer{"Привет из облака!"}}));
  // The log keeps the failed turn at index 0, so the successful one is looked for at index 1.
  ASSERT_EQ(f.lane.events().size(), 2U);
  EXPECT_TRUE(f.lane.events()[1].find("succeeded")->as_bool());
}

}  // namespace brain_calls_test
