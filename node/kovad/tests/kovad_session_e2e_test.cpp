// The real kovad with its node session: the first events a client sees, the
// offered-action versions and the home screen.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

constexpr std::string_view kHomeView =
    R"({"kind":"answer","caption":null,"name":null,"facts":[],"rows":[],"body":null,)"
    R"("column":null,"line":{"text":"Я здесь. Готов помочь.","mark":"none"},"actions":[]})";

std::string home_event(std::uint64_t seq, std::uint64_t version) {
  return R"({"kind":"event","seq":)" + std::to_string(seq) + R"(,"event":{"kind":"show","view":)" +
         std::string(kHomeView) + R"(,"version":)" + std::to_string(version) +
         R"(,"size":"rest","turn":{"id":0}}})";
}

bool is_working(const std::string& frame) {
  return frame.find(R"("event":{"kind":"working")") != std::string::npos;
}

// The next frame that is not the progress of a background job (the day read
// at opening runs while the client connects).
std::string next_but_working(Client& client) {
  for (;;) {
    std::string frame = client.next();
    if (!is_working(frame)) return frame;
  }
}

TEST_F(DaemonTest, KovadOpensOnTheHomeScreenAndKeepsItsVersions) {
  past_first_run();
  ASSERT_NO_FATAL_FAILURE(start(kKovad));

  std::vector<std::string> replayed;
  Client client = live(0, &replayed);
  std::erase_if(replayed, is_working);
  ASSERT_EQ(replayed.size(), 3u);
  EXPECT_EQ(
      replayed[0],
      R"({"kind":"event","seq":1,"event":{"kind":"voiceChoice","choice":{"cloud":true,"persona":"kova"}}})");
  const auto palette = wire::parse_node_message(replayed[1]);
  ASSERT_TRUE(palette) << replayed[1];
  const auto& event = std::get<wire::NodeMessage::Event>(palette->v);
  EXPECT_EQ(event.seq, 2u);
  const auto& items = std::get<wire::Event::Palette>(event.event.v);
  EXPECT_EQ(items.version, 1u);
  EXPECT_TRUE(items.now.empty());
  ASSERT_EQ(items.can.size(), 39u);
  for (std::size_t i = 0; i < items.can.size(); ++i) {
    EXPECT_EQ(items.can[i].id.value(), "p" + std::to_string(i));
  }
  EXPECT_EQ(items.can.back().title, "Устройства");
  EXPECT_EQ(replayed[2], home_event(3, 0));

  // An action of another screen version is stale.
  client.send(3, wire::Request{
                     wire::Request::Act{.action = *types::ActionId::try_from("o1"), .version = 5}});
  EXPECT_EQ(next_but_working(client), R"({"kind":"refused","request":3,"reason":"stale"})");

  // "back" without a target: the home screen again, one version up.
  client.send(4, wire::Request{wire::Request::Back{}});
  EXPECT_EQ(next_but_working(client), R"({"kind":"accepted","request":4})");
  const std::string home = next_but_working(client);
  EXPECT_EQ(home, home_event(seq_of(home), 1));
  EXPECT_GT(seq_of(home), 3u);

  client.send(5, quit());
  EXPECT_EQ(next_but_working(client), R"({"kind":"accepted","request":5})");
  EXPECT_EQ(next_but_working(client), "<end of stream>");
  EXPECT_EQ(daemon_->wait_exit(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
