// The character's plain rules: the record a surface sends for the session's
// state, the background, the events the session's changes raise, where the
// clips are found and the host's attach trace.
#include "kova/views/character_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "kova/link/node_start.h"
#include "kova/surface_session/scheduler.h"
#include "kova/surface_session/session.h"
#include "kova/testkit/temp_dir.h"

namespace kova::views {
namespace character_rules_test {

using wire::Incoming;
using wire::NodeMessage;

// Members are built in this order and destroyed in reverse. The ports need the folder's path, and
// the session is made from the loop, the ports and the starter, so it must stay last.
struct Rig {
  testkit::TempDir dir;
  surface_session::RunLoop loop;
  surface_session::SystemNodePorts ports{dir.path()};
  link::BundledNode starter{std::nullopt};
  surface_session::Session session{loop, ports, starter};

  // Each call sends a whole voice record, so a field the caller leaves out goes back to its
  // default instead of keeping the last value.
  void voice(wire::Voice v) {
    session.receive(Incoming{NodeMessage{NodeMessage::Voice{std::move(v)}}});
  }
  void show(std::uint64_t seq, wire::Size size, wire::Mark mark = wire::Mark::None,
            std::string line = "") {
    wire::NodeView view;
    view.line = {std::move(line), mark};
    session.receive(Incoming{NodeMessage{
        NodeMessage::Event{seq, wire::Event{wire::Event::Show{std::move(view), seq, size,
                                                              wire::Turn{seq, std::nullopt}}}}}});
  }
  void working(std::uint64_t seq, bool active) {
    session.receive(Incoming{NodeMessage{NodeMessage::Event{
        seq, wire::Event{wire::Event::Working{active, 1, std::nullopt, std::nullopt}}}}});
  }
};

// One rig runs through the whole test and every block starts from the state the last one left, so
// the blocks can't be moved freely.
TEST(CharacterRecord, FollowsTheSessionAndTheMode) {
  Rig rig;
  KovaCharacterInput in = character_input(rig.session, CharacterMode::Window, false);
  EXPECT_EQ(in.visible, 1);
  EXPECT_EQ(in.asleep, 1) << "starting is asleep";
  EXPECT_EQ(in.viseme, -1);
  // NaN stands for no pointer position. It compares unequal even to itself, so an equality check
  // would fail here.
  EXPECT_TRUE(std::isnan(in.pointer_x) && std::isnan(in.pointer_y));
  EXPECT_EQ(in.docked, 0);
  EXPECT_EQ(character_input(rig.session, CharacterMode::Window, true).reduced_motion, 1);

  rig.voice({.listening = true, .hearing = true, .viseme = 9});
  in = character_input(rig.session, CharacterMode::Pet, false);
  EXPECT_EQ(in.listening, 1);
  EXPECT_EQ(in.hearing, 1);
  EXPECT_EQ(in.viseme, 9);
  // The voice carries an unsigned byte while the record uses -1 for no viseme. Values from 128 up,
  // which a signed byte can't hold, must come out as -1; 127 below is the highest that passes
  // through.
  for (const std::uint8_t high : {128, 200, 255}) {
    rig.voice({.viseme = high});
    // A uint8_t prints as a character, so the message widens it to int to show the number.
    EXPECT_EQ(character_input(rig.session, CharacterMode::Pet, false).viseme, -1) << int{high};
  }
  rig.voice({.viseme = 127});
  EXPECT_EQ(character_input(rig.session, CharacterMode::Pet, false).viseme, 127);

  rig.session.set_input("   ");
  in = character_input(rig.session, CharacterMode::Pet, false);
  EXPECT_EQ(in.engaged, 1) << "spaces are input";
  EXPECT_EQ(in.editing, 1);
  EXPECT_EQ(in.thinking, 0);
  // With the input cleared, the engaged flag checked at the end can come from the work alone and
  // not from leftover text.
  rig.session.set_input("");

  rig.session.expand();  // screen size: the window's character docks, the pet's never
  EXPECT_EQ(character_input(rig.session, CharacterMode::Window, false).docked, 1);
  EXPECT_EQ(character_input(rig.session, CharacterMode::Pet, false).docked, 0);

  rig.working(1, true);
  // Stops here if the session didn't take the event, so the checks below speak about the record's
  // rule and not about delivery.
  ASSERT_TRUE(rig.session.working());
  in = character_input(rig.session, CharacterMode::Window, false);
  EXPECT_EQ(in.engaged, 1);
  EXPECT_EQ(in.thinking, 1);
  EXPECT_EQ(in.editing, 0);
}

TEST(CharacterRecord, BackgroundByModeAndScheme) {
  // The pet's background is 0 under both values of the second argument; the window's is the one
  // that changes with it.
  EXPECT_EQ(character_background(CharacterMode::Pet, true), 0u);
  EXPECT_EQ(character_background(CharacterMode::Pet, false), 0u);
  EXPECT_EQ(character_background(CharacterMode::Window, true), 0x0A0A0BFFu);
  EXPECT_EQ(character_background(CharacterMode::Window, false), 0xF7F7F5FFu);
}

TEST(CharacterEventsRule, ArrivalOnReplyAndErrorOnAFailedLine) {
  using wire::Mark;
  using wire::Size;
  // The two failed lines share a mark and differ in text, which shows that a new text under the
  // same mark is a new error.
  const wire::Line quiet{"", Mark::None}, failed{"Не вышло.", Mark::Failed},
      other_failed{"Снова не вышло.", Mark::Failed};
  struct Step {
    wire::Line line;
    Size size;
    bool error, arrival;
  };
  // The object remembers the last line and size between looks, so one instance serves all steps
  // and their order is part of the test.
  CharacterEvents events;
  const Step steps[] = {
      {failed, Size::Reply, false, false},  // the first look raises nothing
      {failed, Size::Reply, false, false},
      {quiet, Size::Screen, false, false},
      {quiet, Size::Reply, false, true},  // screen to reply
      {failed, Size::Reply, true, false},
      {failed, Size::Reply, false, false},  // the same line again
      {other_failed, Size::Rest, true, false},
      {other_failed, Size::Reply, false, true},  // rest to reply
      {quiet, Size::Screen, false, false},       // reply to screen
  };
  int i = 0;
  for (const Step& s : steps) {
    const auto raised = events.look(s.line, s.size);
    EXPECT_EQ(raised.error, s.error) << "step " << i;
    EXPECT_EQ(raised.arrival, s.arrival) << "step " << i;
    ++i;
  }
}

TEST(CharacterClips, EnvironmentThenTheSharedFolderThenNone) {
  testkit::TempDir dir;
  const std::filesystem::path bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  // Any string passed in comes back unchanged. A null pointer is what sends the search on to the
  // shared folder.
  EXPECT_EQ(character_clips("", bin), std::optional<std::string>(""));
  EXPECT_EQ(character_clips("/clips", bin), std::optional<std::string>("/clips"));
  // Must run before the shared folder is created below, since the same call then finds it.
  EXPECT_EQ(character_clips(nullptr, bin), std::nullopt);
  std::filesystem::create_directories(dir.path() / "share" / "kova" / "character");
  // The folder is a sibling of bin. The results are compared as text, so a path spelled through
  // "bin/.." would not match.
  EXPECT_EQ(character_clips(nullptr, bin),
            std::optional<std::string>((dir.path() / "share" / "kova" / "character").string()));
}

TEST(CharacterTrace, AttachLine) {
  EXPECT_EQ(attach_trace(true, 420, 360, 2), "attach true 420x360@2.0");
  // Sizes are cut, not rounded: 420.9 gives 420 and 359.5 gives 359. The scale keeps its fraction,
  // and a whole one still shows a decimal, as 2.0 above.
  EXPECT_EQ(attach_trace(false, 420.9f, 359.5f, 1.5f), "attach false 420x359@1.5");
  EXPECT_EQ(attach_trace(true, 96, 96, 1.25f), "attach true 96x96@1.25");
}

}  // namespace character_rules_test
}  // namespace kova::views
