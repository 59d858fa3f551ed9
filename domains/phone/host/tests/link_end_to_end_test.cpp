// The phone link end to end on loopback, on virtual time: a fresh secret,
// Digest registration, what the phone sends, and the fall-back when the
// peer is lost.
#include "link_bench.h"

namespace kova::phone_host {
namespace {

using testing::kLinkGrant;
using testing::kLinkWrite;
using testing::LinkEndToEnd;
using namespace std::chrono_literals;

TEST_F(LinkEndToEnd, LinksHandlesWhatThePhoneSendsAndFallsBackWhenThePeerIsLost) {
  start();
  ASSERT_TRUE(pump_until([&] { return state->snapshot().link == PhoneLinkState::Linked; }, 10s));

  // A fresh secret was asked for with the operator token, and answered the challenge.
  const auto requests = pairing.requests();
  ASSERT_GE(requests.size(), 2U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/pairing/clients/desk-1/rotate-secret");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer op-token");
  EXPECT_EQ(requests[1].target, "/v1/pairing/clients");
  ASSERT_EQ(record.register_authorizations.size(), 1U);
  EXPECT_NE(record.register_authorizations[0].find(R"(username="desk-1")"), std::string::npos);
  EXPECT_EQ(record.register_expiries[0], 300U);
  EXPECT_EQ(state->snapshot().clients_registered, true);

  EXPECT_EQ(
      phone_says(R"({"v":1,"kind":"telemetry","battery":64,"charging":true,"network":"cellular"})"),
      200);
  EXPECT_EQ(state->snapshot().telemetry,
            (PhoneTelemetry{.battery = 64, .charging = true, .network = PhoneNetwork::Cellular}));

  EXPECT_EQ(
      phone_says(
          R"({"v":1,"kind":"contacts","grant":")" + std::string(kLinkGrant) +
          R"(","expires_at":"2099-01-01T00:00:00Z","seq":1,"of":1,"slice":[{"name":"Мама","phones":["+7 900 111-22-33"]}]})"),
      200);
  ASSERT_EQ(book->contacts().size(), 1U);
  EXPECT_EQ(book->contacts()[0].name, "Мама");

  auto written = writes->register_(std::string(kLinkWrite));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(phone_says(R"({"v":1,"kind":"store_result","event_id":")" + std::string(kLinkWrite) +
                       R"(","store":"reminder","ok":true})"),
            200);
  EXPECT_EQ(written->wait(std::chrono::steady_clock::now()), true);
  EXPECT_EQ(writes->size(), 0U);

  EXPECT_EQ(phone_says(R"({"v":1,"kind":"action","action":"say","text":"Купи хлеб"})"), 200);
  ASSERT_EQ(actions.size(), 1U);
  ASSERT_TRUE(std::holds_alternative<ActionEvent::Say>(actions[0].value));
  EXPECT_EQ(std::get<ActionEvent::Say>(actions[0].value).text, "Купи хлеб");

  const std::string log_text = testkit::read_file(dir.path() / "diag" / "events.jsonl");
  EXPECT_NE(log_text.find(R"("event":"phone.link","linked":true)"), std::string::npos);
  EXPECT_NE(log_text.find(R"("event":"phone.telemetry","network":"cellular")"), std::string::npos);
  EXPECT_NE(log_text.find(R"("event":"phone.contacts","outcome":"received")"), std::string::npos);
  EXPECT_EQ(log_text.find("s3cret"), std::string::npos);
  EXPECT_EQ(log_text.find("op-token"), std::string::npos);

  // The peer goes away: the refresh finds nobody and the link falls back.
  peer->shutdown();
  peer.reset();
  ASSERT_TRUE(
      pump_until([&] { return state->snapshot().link == PhoneLinkState::Connecting; }, 400s));
  EXPECT_EQ(state->snapshot().clients_registered, std::nullopt);

  // The end of the commands stops the user agent and ends the supervisor.
  sender.reset();
  commands->close();
  EXPECT_TRUE(pump_until([&] { return ended; }, 20s));
}

}  // namespace
}  // namespace kova::phone_host
