// What the user says that nothing in the node recognised, asked of the cloud
// routing through a real node against a loopback routing service: a
// proposed action reaches that action's own screen and nothing is done
// before the user agrees; every other outcome, and routing that is not
// allowed, lets the text go on to the conversation; a newer utterance
// cancels the routing of the one before. Every routing leaves its outcome
// in the diagnostics log.
#include "kova/place_talk/talk_routing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cloud_service_seams.h"
#include "empty_machine.h"
#include "games_test_support.h"
#include "kova/http/testing/loopback_server.h"
#include "node_screens_test_support.h"
#include "route_answers.h"

namespace kova::node_host::testing {
namespace talk_routing_test {

using http::testing::AnswerGate;
using http::testing::LoopbackServer;
using http::testing::RecordedRequest;
using http::testing::ScriptedAnswer;
using llama::ryx::RouteRequest;
using llama::testing::route_answer;
using llama::testing::RouteProposal;

// Its first reading starts the exchange; every later one lies 9 s after
// it, so that a second of the deadline is left.
llama::BrainClock late_clock() {
  const auto base = std::chrono::steady_clock::now();
  auto read = std::make_shared<bool>(false);
  return {.now = [=] { return std::exchange(*read, true) ? base + std::chrono::seconds(9) : base; },
          .sleep = [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); }};
}

// The brain settings with cloud routing on or off, and the user's key.
constexpr std::string_view kRoutingOn =
    R"({"provider":"ruvov","cloudDialogue":false,"cloudRyx":true,)"
    R"("ruvov":{"apiBase":null,"apiKey":"sk-route","model":null}})";
constexpr std::string_view kRoutingOff =
    R"({"provider":"ruvov","cloudDialogue":false,"cloudRyx":false,)"
    R"("ruvov":{"apiBase":null,"apiKey":"sk-route","model":null}})";

// The conversation's line without a model: where a text that the routing
// does not take ends in this node.
constexpr std::string_view kConversationLine =
    "Ответ модели недоступен. Запрос сохранён; действие не выполнялось.";

// Records every request the computer is asked to carry out.
class Machine final : public os::native::NativeAdapter {
 public:
  std::expected<os::native::NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    const std::lock_guard lock(mutex_);
    ++executed_;
    return os::native::NativeOutcome{.operation_id = request.operation_id,
                                     .status = os::native::NativeStatus::Done,
                                     .data = os::native::Completed{}};
  }
  int executed() {
    const std::lock_guard lock(mutex_);
    return executed_;
  }

 private:
  std::mutex mutex_;
  int executed_ = 0;
};

class TalkRoutingTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    NodeScreensTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(use_an_empty_machine(*node_, machine_, true));
    route_to_service();
    ASSERT_NO_FATAL_FAILURE(wait_for_the_workers());
  }
  // Each scene worker reads the brain settings as it starts, and a reading
  // that finds routing off cancels the routing under way: no case writes
  // its settings before every worker has run a job.
  void wait_for_the_workers() {
    for (const node_host::Worker worker :
         {node_host::Worker::Host, node_host::Worker::Social, node_host::Worker::Video}) {
      ASSERT_TRUE(node_->start_job(
          node_host::JobKind::FileMoveCheck, worker,
          node_host::place_job([](node_host::PlaceWork&) { return true; }, [](bool) {})));
    }
    (void)settle();
    ASSERT_EQ(node_->pending_jobs(), 0U);
  }
  void TearDown() override {
    place_talk::use_routing_seams(std::nullopt);
    NodeScreensTest::TearDown();
  }

  void route_to_service(std::optional<llama::BrainClock> clock = std::nullopt) {
    llama::ryx::RouteSeams seams{.endpoint = "https://api.kova.invalid/v1/ai/ryx/route-v2",
                                 .client = llama::testing::cloud_service_seams(service_.port())};
    if (clock) seams.clock = *std::move(clock);
    place_talk::use_routing_seams(std::move(seams));
  }
  void brain_settings(std::string_view text) { std::ofstream(dir_.path() / "brain.json") << text; }
  void no_brain_settings() { std::filesystem::remove(dir_.path() / "brain.json"); }
  Show say(std::string text) {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = std::move(text)}}));
    return settled();
  }
  // The outcomes of the routing records, in order.
  std::vector<std::string> outcomes() const {
    std::vector<std::string> out;
    for (const std::string& line : games_testing::diag_lines(dir_.path(), "ryx_routing")) {
      const std::string key = "\"outcome\":\"";
      const std::size_t at = line.find(key);
      if (at == std::string::npos) continue;
      const std::size_t from = at + key.size();
      out.push_back(line.substr(from, line.find('"', from) - from));
    }
    return out;
  }

  LoopbackServer service_{LoopbackServer::Tls{{std::string(llama::testing::kCloudServiceHost)}}};
  std::shared_ptr<Machine> machine_ = std::make_shared<Machine>();
};

// The request of an utterance is one the routing call sends, its values
// the utterance's words and runs of them, or there is none.
TEST(TalkRoutingRequest, IsOneTheServiceTakesOrNone) {
  // "слово0 слово1 ...": `count` words.
  const auto words = [](int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i)
      out += (out.empty() ? "слово" : " слово") + std::to_string(i);
    return out;
  };
  struct Case {
    const char* name;
    std::string utterance;
    bool made;
    std::vector<std::string> some_values;  // among the offered values
  };
  const Case cases[] = {
      {"a short phrase",
       "заблокируй-ка экран, я отойду",
       true,
       {"заблокируй-ка экран, я отойду", "экран", "я отойду", "заблокируй-ка"}},
      {"a number and a mission",
       "набери +7 999 123-45-67 и скажи «опоздаю»",
       true,
       {"+7 999 123-45-67", "скажи «опоздаю", "опоздаю"}},
      {"twenty words", words(0, 20), true, {"слово5", "слово18 слово19", words(3, 17)}},
      // The first words' runs fill what the service takes.
      {"three hundred words", words(0, 300), true, {"слово0", "слово126", words(0, 300)}},
      {"the longest utterance", std::string(4096, 'a'), true, {std::string(4096, 'a')}},
      {"too long", std::string(4097, 'a'), false, {}},
      {"blank", " \n\t ", false, {}},
      {"not UTF-8", "экран\xff", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<RouteRequest> request = place_talk::routing_request(c.utterance, 7);
    ASSERT_EQ(request.has_value(), c.made);
    if (!request) continue;
    EXPECT_TRUE(llama::ryx::RequestValidation::valid(*request));
    EXPECT_EQ(request->revision, 7U);
    EXPECT_LE(request->slot_candidates.size(), 128U);
    std::vector<std::string> values;
    for (const auto& candidate : request->slot_candidates) {
      values.emplace_back(*llama::ryx::CandidateSource::value(candidate, *request));
    }
    for (const std::string& value : c.some_values) {
      EXPECT_NE(std::ranges::find(values, value), values.end()) << value;
    }
  }
}

TEST_F(TalkRoutingTest, AProposedActionIsOfferedOnItsOwnScreenAndNotCarriedOut) {
  struct Case {
    const char* name;
    std::string said;
    RouteProposal proposal;
    std::string line;
    std::vector<std::string> verbs;
  };
  const Case cases[] = {
      {"locking the screen",
       "заблокируй-ка экран, я отойду",
       {"automation.session.control", {{"action", "enum:action:0"}}},
       "Заблокирую экран. Работа не закроется.",
       {"Заблокировать", "Отмена"}},
      {"a call to a number with a mission",
       "набери-ка +79991234567 и скажи что опоздаю",
       {"phone.call.place",
        {{"target", "enum:target:1"},
         {"number", "+79991234567"},
         {"mission", "скажи что опоздаю"}}},
       "Операция ждёт согласия.",
       {"Отправить на телефон", "Отмена"}},
      {"ringing the linked phone",
       "пусть мой телефон зазвонит",
       {"phone.call.place", {{"target", "enum:target:0"}}},
       "Позвоню на связанный телефон.",
       {"Позвонить на телефон", "Отмена"}},
  };
  brain_settings(kRoutingOn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t asked = service_.requests().size();
    service_.answer({.status = 200, .body_from = route_answer(c.proposal)});
    const Show shown = say(c.said);
    ASSERT_EQ(service_.requests().size(), asked + 1);
    const RecordedRequest request = service_.requests().back();
    EXPECT_EQ(request.header("authorization"), "Bearer sk-route");
    const auto sent = json::from_text<RouteRequest>(request.body);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->utterance, c.said);
    EXPECT_EQ(shown.view.kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(shown.view.line.text, c.line);
    EXPECT_EQ(action_verbs(shown.view), c.verbs);
    EXPECT_EQ(outcomes().back(), "proposed");
  }
  EXPECT_EQ(outcomes().size(), std::size(cases));
  EXPECT_EQ(machine_->executed(), 0);
}

TEST_F(TalkRoutingTest, WhatTheRoutingDoesNotTakeGoesOnToTheConversation) {
  struct Case {
    const char* name;
    std::optional<std::string_view> settings;  // none: no settings file
    std::optional<ScriptedAnswer> answer;      // none: nothing may be asked
    bool late = false;                         // the deadline is all but spent
    std::string outcome;
  };
  const Case cases[] = {
      {"routing not allowed", kRoutingOff, std::nullopt, false, "unavailable"},
      {"no brain settings", std::nullopt, std::nullopt, false, "unavailable"},
      {"conversation", kRoutingOn,
       ScriptedAnswer{.status = 200, .body_from = route_answer(std::nullopt)}, false, "abstain"},
      {"a proposal of nothing offered", kRoutingOn,
       ScriptedAnswer{
           .status = 200,
           .body_from = route_answer(RouteProposal{
               "phone.call.place", {{"target", "enum:target:1"}, {"number", "телеграм"}}})},
       false, "proposed"},
      {"rate limited", kRoutingOn, ScriptedAnswer{.status = 429}, false, "rate_limited"},
      {"a foreign answer", kRoutingOn, ScriptedAnswer{.status = 200, .body = "{}"}, false,
       "rejected"},
      {"a silent service", kRoutingOn, ScriptedAnswer{.fault = ScriptedAnswer::Fault::Stall}, true,
       "timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settings) {
      brain_settings(*c.settings);
    } else {
      no_brain_settings();
    }
    route_to_service(c.late ? std::optional(late_clock()) : std::nullopt);
    const std::size_t asked = service_.requests().size();
    if (c.answer) service_.answer(*c.answer);
    const Show shown = say("а телеграм сегодня работает?");
    EXPECT_EQ(service_.requests().size(), asked + (c.answer ? 1 : 0));
    EXPECT_EQ(shown.view.kind, wire::NodeView::Kind::Answer);
    EXPECT_EQ(shown.view.line.text, kConversationLine);
    EXPECT_EQ(outcomes().back(), c.outcome);
  }
  EXPECT_EQ(outcomes().size(), std::size(cases));
  EXPECT_EQ(machine_->executed(), 0);
}

// Whatever the user says next, the routing under way is cancelled: its
// proposal never shows, and what was said next goes its own way.
TEST_F(TalkRoutingTest, ANewerUtteranceCancelsTheRoutingOfTheOneBefore) {
  struct Case {
    const char* name;
    std::string then;
    std::vector<std::string> outcomes;  // of both routings
    std::size_t asked;
  };
  const Case cases[] = {
      {"a text for the conversation", "расскажи что-нибудь", {"cancelled", "abstain"}, 2},
      {"a device command", "Следующий трек", {"cancelled"}, 1},
      {"a stop", "стоп", {"cancelled"}, 1},
  };
  brain_settings(kRoutingOn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t recorded = outcomes().size();
    const std::size_t asked = service_.requests().size();
    std::vector<Show> shown;
    const auto poll = [&] {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) shown.push_back(std::move(*show));
      }
    };
    auto held = std::make_shared<AnswerGate>();
    service_.answer({.status = 200,
                     .gate = held,
                     .body_from = route_answer(RouteProposal{"automation.session.control",
                                                             {{"action", "enum:action:0"}}})});
    if (c.asked > 1) service_.answer({.status = 200, .body_from = route_answer(std::nullopt)});
    ASSERT_TRUE(
        node_->send(wire::Request{wire::Request::Say{.text = "заблокируй-ка экран, я отойду"}}));
    // The node is polled until its routing call waits for the service.
    bool arrived = false;
    for (int i = 0; i < 1000 && !arrived; ++i) {
      poll();
      arrived = held->wait_arrived(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = c.then}}));
    for (int i = 0; i < 1000 && outcomes().size() == recorded; ++i) {
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(outcomes().size(), recorded);
    EXPECT_EQ(outcomes()[recorded], "cancelled");
    held->open();
    for (int i = 0; i < 2000 && (node_->pending_jobs() > 0 || i < 20); ++i) {
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(shown.empty());
    for (const Show& each : shown) EXPECT_NE(each.view.name, "Сеанс");
    const std::vector<std::string> all = outcomes();
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(recorded), all.end()),
        c.outcomes);
    ASSERT_EQ(service_.requests().size(), asked + c.asked);
    if (c.asked > 1) {
      EXPECT_EQ(json::from_text<RouteRequest>(service_.requests().back().body)->utterance, c.then);
      EXPECT_EQ(shown.back().view.kind, wire::NodeView::Kind::Answer);
      EXPECT_EQ(shown.back().view.line.text, kConversationLine);
    }
  }
}

}  // namespace talk_routing_test
}  // namespace kova::node_host::testing
