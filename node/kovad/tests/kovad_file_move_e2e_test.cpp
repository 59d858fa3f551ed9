// The external file move through the real kovad: the draft filled with
// the two paths, the check run on the scene host's worker, the decision it
// waits for, and the cancellation that leaves the file where it was.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace kovad_file_move_e2e_test {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

class KovadFileMove : public DaemonTest {
 protected:
  void SetUp() override { past_first_run(); }

  // The next screen shown, skipping every other frame.
  std::optional<Show> next_show(Client& client) {
    for (int i = 0; i < 50; ++i) {
      const std::string frame = client.next(20s);
      if (frame.empty() || frame == "<end of stream>") return std::nullopt;
      auto message = wire::parse_node_message(frame);
      if (!message) continue;
      auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
      if (event == nullptr) continue;
      if (auto* show = std::get_if<Show>(&event->event.v)) return *show;
    }
    return std::nullopt;
  }

  std::optional<Show> press(Client& client, const Show& screen, std::string_view verb) {
    for (const wire::Action& action : screen.view.actions) {
      if (action.verb != verb) continue;
      client.send(++request_, wire::Request{wire::Request::Act{.action = action.id,
                                                               .version = screen.version}});
      return next_show(client);
    }
    ADD_FAILURE() << "no action " << verb;
    return std::nullopt;
  }

  std::uint64_t request_ = 10;
};

TEST_F(KovadFileMove, ACheckedMoveWaitsForTheUserAndACancelLeavesTheFile) {
  const std::filesystem::path files = temp_.path() / "files";
  std::filesystem::create_directories(files);
  ASSERT_TRUE(testkit::write_file(files / "report.txt", "отчёт"));
  ASSERT_NO_FATAL_FAILURE(start(kKovad));
  Client client = live(0);

  client.send(++request_, wire::Request{wire::Request::FileMove{}});
  const auto draft = next_show(client);
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->view.line.text, "Укажу точное изменение перед перемещением.");
  ASSERT_TRUE(draft->view.body);
  const auto& fields = std::get<std::vector<types::Field>>(draft->view.body->v);
  ASSERT_EQ(fields.size(), 2U);
  const std::string source = (files / "report.txt").string();
  const std::string destination = (files / "moved.txt").string();
  client.send(++request_,
              wire::Request{wire::Request::Fill{.field = fields[0].id, .value = source}});
  client.send(++request_,
              wire::Request{wire::Request::Fill{.field = fields[1].id, .value = destination}});

  const auto checking = press(client, *draft, "Проверить");
  ASSERT_TRUE(checking);
  EXPECT_EQ(checking->view.line.text, "Проверяю файл…");
  const auto decision = next_show(client);
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(decision->view.line.text, "Перемещу только этот файл после подтверждения.");
  ASSERT_TRUE(decision->view.body);
  EXPECT_EQ(std::get<types::Change>(decision->view.body->v),
            (types::Change{.before = source, .after = destination, .note = std::nullopt}));

  const auto cancelling = press(client, *decision, "Отменить");
  ASSERT_TRUE(cancelling);
  EXPECT_EQ(cancelling->view.line.text, "Отменяю перемещение…");
  const auto cancelled = next_show(client);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->view.line.text, "Отменил перемещение.");
  EXPECT_EQ(testkit::read_file(files / "report.txt"), "отчёт");
  EXPECT_FALSE(std::filesystem::exists(files / "moved.txt"));
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace kovad_file_move_e2e_test
}  // namespace kova::daemon::testing
