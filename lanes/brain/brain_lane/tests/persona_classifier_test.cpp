// Persona classification with the fake llama-server in embedding mode: the
// slot tried once per switch-on, refused input, the 60 s window after a
// failed start on a manual clock, and an unknown label.
#include "kova/brain_lane/persona_classifier.h"

#include <gtest/gtest.h>

#include "kova/brain/vision_settings.h"
#include "lane_test_support.h"

namespace persona_classifier_test {

using namespace kova;
using brain_lane::PersonaVerdict;
using Failure = PersonaVerdict::Failure;
using lane_test_support::Lane;

// The EncoderClassifier tests call a classifier directly through Encoder, while the
// PersonaSituation tests go through the lane, with the bundle lookup replaced by
// set_encoder_seams. Files in the bundle folder show what the fake server did: argv.txt appears at
// a start and pid.txt names the process. The head built here has one label and zero coefficients,
// so that label wins whatever the embedding is.
std::string head(std::string_view label) {
  return R"({"canon_version":"v1","labels":[")" + std::string(label) +
         R"("],"dim":8,"coef":[0,0,0,0,0,0,0,0],"bias":[0]})";
}

// An encoder bundle whose head always names `label`, and a classifier on it
// that reads a manual clock.
struct Encoder {
  // The bundle comes before the lane, which takes its data folder from it, and the classifier
  // comes last, so it is destroyed while the bundle still exists.
  llama_fake_bundle::FakeBundle bundle;
  Lane lane{bundle.data()};
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  std::optional<brain_lane::EncoderPersonaClassifier> classifier;

  explicit Encoder(std::string_view label = "farewell", std::string_view conf = "") : bundle(conf) {
    (void)testkit::write_file(bundle.folder() / "encoder-head.json", head(label));
    // The head file has to be in the folder by now. The ASSERT macros cannot be used in a
    // constructor, so a failed open is reported here and the dereference below relies on its
    // success.
    auto opened = brain::EncoderBundle::open(bundle.folder());
    EXPECT_TRUE(opened.has_value());
    // The lambda holds its own copy of the shared pointer, so changing *e.now moves the
    // classifier's clock. Sleeping returns at once and leaves that time alone. The flag is the
    // lane's, so setting e.lane.flag cancels this classifier too.
    classifier.emplace(std::move(*opened), lane.flag, node_host::diag::brain_lane_events(),
                       llama::BrainClock{.now = [now = now] { return *now; },
                                         .sleep = [](std::chrono::nanoseconds) {}});
  }
  PersonaVerdict classify(std::string_view text, bool skip = false) {
    return classifier->classify(text, skip);
  }
  // The file stays after a start, so a test that wants to see a second start must call
  // forget_start first.
  [[nodiscard]] bool started() const {
    return std::filesystem::exists(bundle.folder() / "argv.txt");
  }
  void forget_start() const { std::filesystem::remove(bundle.folder() / "argv.txt"); }
};

constexpr PersonaVerdict kFarewell{PersonaVerdict::kSituation, 6};

TEST(EncoderClassifier, SkipCancelAndRefusedInput) {
  Encoder e;
  // A skipped turn gives no verdict and starts no process; the first real turn does that.
  EXPECT_EQ(e.classify("пока", true), PersonaVerdict::none());
  EXPECT_FALSE(e.started());
  EXPECT_EQ(e.classify("пока"), kFarewell);
  const auto pid = e.classifier->server_pid();
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(e.classify("пока"), kFarewell);
  EXPECT_EQ(e.classifier->server_pid(), pid) << "the server is reused";

  // Refused input also ends the running server, so the old pid is gone and the next accepted turn
  // gets a new one.
  EXPECT_EQ(e.classify(std::string(4001, 'a')), PersonaVerdict::failed(Failure::Rejected));
  EXPECT_FALSE(e.classifier->has_server());
  EXPECT_FALSE(llama_fake_bundle::process_running(static_cast<pid_t>(*pid)));
  EXPECT_EQ(e.classify("пока"), kFarewell) << "the next turn starts it again";
  EXPECT_NE(e.classifier->server_pid(), pid);

  // The server from the previous turn is still there, so this failure comes from the flag and not
  // from a failed start.
  e.lane.flag->store(true);
  EXPECT_EQ(e.classify("пока"), PersonaVerdict::failed(Failure::Unavailable));
  const auto events = e.lane.events();
  // The four are the two first answers, the refused text at index 2 and the answer after the
  // restart.
  ASSERT_EQ(events.size(), 4U) << "skipped and cancelled turns log nothing";
  EXPECT_EQ(events[0].find("event")->as_string(), "persona.encoded");
  EXPECT_TRUE(events[0].find("ok")->as_bool());
  EXPECT_FALSE(events[2].find("ok")->as_bool());
}

// The limit is on the text without the white space around it.
TEST(EncoderClassifier, TheLengthLimitCountsTheTrimmedText) {
  struct Case {
    const char* name;
    std::string text;
    PersonaVerdict expected;
  };
  // The first text is 4004 bytes long but 4000 once trimmed, which is the longest accepted. White
  // space alone trims to nothing and is refused. The letters are ASCII, so these cases do not tell
  // bytes from characters.
  const Case cases[] = {
      {"4000 letters between spaces", "  " + std::string(4000, 'a') + " \n", kFarewell},
      {"4001 letters", std::string(4001, 'a'), PersonaVerdict::failed(Failure::Rejected)},
      {"4001 letters between spaces", " " + std::string(4001, 'a') + " ",
       PersonaVerdict::failed(Failure::Rejected)},
      {"white space only", " \t\n ", PersonaVerdict::failed(Failure::Rejected)},
  };
  Encoder e;
  for (const Case& c : cases) EXPECT_EQ(e.classify(c.text), c.expected) << c.name;
}

TEST(EncoderClassifier, AFailedStartOpensASixtySecondWindow) {
  Encoder e("farewell", "exit_at_start=1\n");
  EXPECT_EQ(e.classify("пока"), PersonaVerdict::failed(Failure::Unavailable));
  ASSERT_TRUE(e.started());
  e.forget_start();
  // The server could start again from here on, so the refusal at 59 s can only come from the
  // window.
  e.bundle.set_conf("");
  *e.now += std::chrono::seconds(59);
  EXPECT_EQ(e.classify("пока"), PersonaVerdict::failed(Failure::Unavailable));
  EXPECT_FALSE(e.started()) << "no process within the window";
  *e.now += std::chrono::seconds(1);
  // The clock now stands exactly 60 s after the failure, and the window has already closed at that
  // instant.
  EXPECT_EQ(e.classify("пока"), kFarewell);
  EXPECT_TRUE(e.started());
}

TEST(EncoderClassifier, AnUnknownLabelIsAProtocolFailureWithoutAWindow) {
  Encoder e("wave");
  EXPECT_EQ(e.classify("пока"), PersonaVerdict::failed(Failure::Protocol));
  // The clock is not moved between the two turns, so a new argv.txt proves that this failure
  // opened no window.
  e.forget_start();
  EXPECT_EQ(e.classify("пока"), PersonaVerdict::failed(Failure::Protocol));
  EXPECT_TRUE(e.started()) << "started again at once";

  // This label is known to the classifier, so it gives no verdict instead of the protocol failure
  // that "wave" gives.
  Encoder outside("insult_playful");
  EXPECT_EQ(outside.classify("пока"), PersonaVerdict::none()) << "not among the answered ones";
}

TEST(PersonaSituation, AMissingBundleIsTriedOncePerSwitchOn) {
  testkit::TempDir dir;
  Lane lane(dir.path());
  int tries = 0;
  brain_lane::set_encoder_seams(
      lane.lane,
      [&tries]() -> std::optional<std::filesystem::path> {
        ++tries;
        return std::nullopt;
      },
      llama::BrainClock::system());
  EXPECT_EQ(brain_lane::persona_situation(lane.lane, "пока", false), std::nullopt);
  EXPECT_EQ(brain_lane::persona_situation(lane.lane, "пока", false), std::nullopt);
  // The first turn asked the lookup and got nothing; the second must not ask again.
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(brain_lane::persona_situation(lane.lane, "что нового?", false), std::nullopt);
  EXPECT_EQ(tries, 1) << "a question never asks the encoder";

  // The settings go to the same folder that the lane uses as its data folder. The last argument
  // switches the encoder: one turn while off, then one after switching on, raise tries from 1 to
  // 2, so the turn while off made no lookup.
  ASSERT_TRUE(brain::vision_settings::store(dir.path(), false, false).has_value());
  EXPECT_EQ(brain_lane::persona_situation(lane.lane, "пока", false), std::nullopt);
  ASSERT_TRUE(brain::vision_settings::store(dir.path(), false, true).has_value());
  EXPECT_EQ(brain_lane::persona_situation(lane.lane, "пока", false), std::nullopt);
  EXPECT_EQ(tries, 2);
}

TEST(PersonaSituation, TheEncoderAnswersAndStopsWhenSwitchedOff) {
  Encoder e;
  const std::filesystem::path folder = e.bundle.folder();
  // This replaces the lookup from the Lane constructor, which finds nothing. The lane starts a
  // server of its own, and e.classifier is not asked in this test, so pid.txt belongs to the
  // lane's server.
  brain_lane::set_encoder_seams(
      e.lane.lane, [folder] { return std::optional(folder); }, llama::BrainClock::system());
  {
    // A clone that ends before the next turn: the classifier it started
    // stays with the lane.
    const brain_lane::BrainLaneState clone = e.lane.lane;
    EXPECT_EQ(brain_lane::persona_situation(clone, "пока", false),
              core::PersonaSituation(core::PersonaSituation::Kind::Farewell));
  }
  EXPECT_EQ(brain_lane::persona_situation(e.lane.lane, "пока", false),
            core::PersonaSituation(core::PersonaSituation::Kind::Farewell));
  EXPECT_EQ(e.lane.event_names(), (std::vector<std::string>{"persona.encoded", "persona.encoded"}));
  const pid_t pid = std::stoi(testkit::read_file(folder / "pid.txt"));
  EXPECT_TRUE(llama_fake_bundle::process_running(pid));
  ASSERT_TRUE(brain::vision_settings::store(e.lane.data, false, false).has_value());
  // The stored switch is followed by one more turn, and by the time that call returns the process
  // must have ended.
  EXPECT_EQ(brain_lane::persona_situation(e.lane.lane, "пока", false), std::nullopt);
  EXPECT_FALSE(llama_fake_bundle::process_running(pid)) << "switching off stops the server";
}

}  // namespace persona_classifier_test
