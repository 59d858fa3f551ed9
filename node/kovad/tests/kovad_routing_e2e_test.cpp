// The cloud routing end to end: kovad on a fresh data folder with routing
// allowed and the user's key, its routing calls sent to a loopback routing
// service. What nothing in the node recognised is asked of the service: a
// proposed lock reaches the lock's own asking screen, a text the service
// takes for conversation goes on to the conversation, and each call leaves
// its outcome in the diagnostics log.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/test_ca.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/testing/daemon_client.h"
#include "kovad_screens.h"
#include "route_answers.h"

namespace kova::daemon::testing {
namespace kovad_routing_e2e_test {

namespace ht = kova::http::testing;
using llama::testing::route_answer;
using llama::testing::RouteProposal;

const std::string kLoopbackKovad = KOVAD_LOOPBACK_ROUTING;

class KovadRouting : public KovadScreens {
 protected:
  void SetUp() override {
    past_first_run();
    std::ofstream(tools_.path() / "ca.pem") << ht::TestCa::shared().certificate_pem();
    std::ofstream(data_dir() / "brain.json")
        << R"({"provider":"ruvov","cloudDialogue":false,"cloudRyx":true,)"
           R"("ruvov":{"apiBase":null,"apiKey":"sk-route","model":null}})";
  }

  // The first screen after `text` is said that is not a "working" one.
  Show answer_to(std::string text) {
    send(wire::testing::say(std::move(text)));
    Show next = shown();
    while (next.view.line.mark == wire::Mark::Loading) next = shown();
    return next;
  }

  testkit::TempDir tools_;
  ht::LoopbackServer service_{ht::LoopbackServer::Tls{{"api.kova.invalid"}}};
};

TEST_F(KovadRouting, AProposedLockIsAskedAndAConversationGoesOnToTheConversation) {
  ASSERT_NO_FATAL_FAILURE(
      start(kLoopbackKovad, {"KOVA_TEST_ROUTE_PORT=" + std::to_string(service_.port()),
                             "KOVA_TEST_ROUTE_CA=" + (tools_.path() / "ca.pem").string()}));
  client_.emplace(live(0));

  service_.answer({.status = 200,
                   .body_from = route_answer(RouteProposal{"automation.session.control",
                                                           {{"action", "enum:action:0"}}})});
  const Show lock = answer_to("заблокируй-ка экран, я отойду");
  EXPECT_EQ(lock.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(lock.view.line.text, "Заблокирую экран. Работа не закроется.");
  ASSERT_EQ(lock.view.actions.size(), 2U);
  EXPECT_EQ(lock.view.actions[0].verb, "Заблокировать");

  service_.answer({.status = 200, .body_from = route_answer(std::nullopt)});
  const Show talk = answer_to("расскажи что-нибудь интересное");
  EXPECT_EQ(talk.view.kind, wire::NodeView::Kind::Answer);
  EXPECT_EQ(talk.view.line.text,
            "Ответ модели недоступен. Запрос сохранён; действие не выполнялось.");

  const std::vector<ht::RecordedRequest> asked = service_.requests();
  ASSERT_EQ(asked.size(), 2U);
  for (const ht::RecordedRequest& request : asked) {
    EXPECT_EQ(request.target, "/v1/ai/ryx/route-v2");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-route");
  }
  std::ifstream log(data_dir() / "diag" / "events.jsonl");
  std::vector<std::string> outcomes;
  for (std::string line; std::getline(log, line);) {
    if (line.find(R"("event":"ryx_routing")") == std::string::npos) continue;
    const std::size_t at = line.find(R"("outcome":")");
    if (at != std::string::npos)
      outcomes.push_back(line.substr(at + 11, line.find('"', at + 11) - at - 11));
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"proposed", "abstain"}));
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace kovad_routing_e2e_test
}  // namespace kova::daemon::testing
