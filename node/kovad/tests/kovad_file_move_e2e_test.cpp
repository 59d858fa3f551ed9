// The external file move through the real kovad: the draft filled with
// the two paths, the check run on the scene host's worker, the decision it
// waits for, and the cancellation that leaves the file where it was.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "kova/testkit/files.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace kovad_file_move_e2e_test {

// Drives one move draft from request to cancellation over a single client connection. Setup gets
// past the first run before the daemon starts; the test itself starts the daemon, once the file to
// be moved is on disk. Each screen is the base for the next act, so the screens have to be read in
// the order they arrive.
class KovadFileMove : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }
};

TEST_F(KovadFileMove, ACheckedMoveWaitsForTheUserAndACancelLeavesTheFile) {
  const std::filesystem::path files = temp_.path() / "files";
  std::filesystem::create_directories(files);
  ASSERT_TRUE(testkit::write_file(files / "report.txt", "отчёт"));
  ASSERT_NO_FATAL_FAILURE(start(kKovad));
  client_.emplace(live(0));

  send(wire::Request{wire::Request::FileMove{}});
  const Show draft = shown();
  EXPECT_EQ(draft.view.line.text, "Укажу точное изменение перед перемещением.");
  ASSERT_TRUE(draft.view.body);
  // A reference into the draft's body, so the draft has to outlive the fills below. The order of
  // the fields matters: the first takes the source, the second the destination.
  const auto& fields = std::get<std::vector<types::Field>>(draft.view.body->v);
  ASSERT_EQ(fields.size(), 2U);
  const std::string source = (files / "report.txt").string();
  const std::string destination = (files / "moved.txt").string();
  send(
      wire::Request{wire::Request::Fill{.field = fields[0].id.checked().value(), .value = source}});
  send(wire::Request{
      wire::Request::Fill{.field = fields[1].id.checked().value(), .value = destination}});

  // One press gives two screens: act returns the progress screen, and the next read takes the
  // decision.
  const Show checking = act(draft, "Проверить");
  EXPECT_EQ(checking.view.line.text, "Проверяю файл…");
  const Show decision = shown();
  EXPECT_EQ(decision.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(decision.view.line.text, "Перемещу только этот файл после подтверждения.");
  ASSERT_TRUE(decision.view.body);
  EXPECT_EQ(std::get<types::Change>(decision.view.body->v),
            (types::Change{.before = source, .after = destination, .note = std::nullopt}));

  const Show cancelling = act(decision, "Отменить");
  EXPECT_EQ(cancelling.view.line.text, "Отменяю перемещение…");
  const Show cancelled = shown();
  EXPECT_EQ(cancelled.view.line.text, "Отменил перемещение.");
  // Both checks are needed: the old file with its text intact rules out a move, the missing new
  // one a copy.
  EXPECT_EQ(testkit::read_file(files / "report.txt"), "отчёт");
  EXPECT_FALSE(std::filesystem::exists(files / "moved.txt"));
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace kovad_file_move_e2e_test
}  // namespace kova::daemon::testing
