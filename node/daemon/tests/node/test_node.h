// A scripted node for the daemon's end-to-end tests. It is built only into
// the test program kova_test_node_daemon, never into kovad.
//
// The text of a "say" request drives it (words separated by spaces):
//   "ok"                 accepted; an "ack" screen and then an "answer" screen of a new turn
//   "busy"               refused "busy"
//   "stream N [SIZE]"    N "stream" events at once, texts "1".."N" (padded to SIZE bytes)
//   "tick N"             one "stream" event on each of the next N polls
//   "turn T KIND"        a "show" of turn T whose view kind is "ack" or "answer"
//   "working on|off"     a "working" event of the current turn
//   "voice on|off"       the voice frame listens with viseme 3, or falls silent
//   "heard TEXT"         the recogniser's last text
//   "devices"            a "devices" event carrying a recovery key
//   "palette", "choice", "ask"   one event of that kind
//   "big"                one event whose frame is too long, then a "stream" "after big"
//   "screen NAME"        the "show" event in $KOVA_TESTNODE_SCREENS/NAME.json, read as
//                        the app reads it (its view, version, size and turn); that turn
//                        becomes the current one
// Any other request is accepted and does nothing; "act" and "choose" are
// refused "stale" unless their version is 1.
//
// The environment of the test program also chooses:
//   KOVA_TESTNODE_OPEN=handover|fail   the outcome of opening
//   KOVA_TESTNODE_TRACE=<file>         lines appended at exit: "node released"
//       (with "door present" or "door gone" for door.json at that moment),
//       "relay stopped", "final asr", "resident speech"; and on each request
//       "fill FIELD VALUE", "act ACTION", "choose ITEM", "listen" and "stop"
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kova/daemon/node.h"

namespace kova::daemon::testnode {

class TestNode final : public Node {
 public:
  // `trace` is the file exit steps are appended to; `door` the door.json
  // whose presence the release reports.
  TestNode(std::optional<std::filesystem::path> trace, std::filesystem::path door);
  ~TestNode() override;

  std::expected<void, wire::Refusal> send(wire::Request request) override;
  void poll(std::vector<wire::Event>& outbox) override;
  VoiceFrame voice_frame() override { return voice_; }
  std::string heard_text() override { return heard_; }

 private:
  void say(const std::string& text);

  std::optional<std::filesystem::path> trace_;
  std::filesystem::path door_;
  std::vector<wire::Event> pending_;
  std::uint64_t turn_ = 0;
  std::uint64_t ticks_left_ = 0;
  std::uint64_t ticks_sent_ = 0;
  std::uint64_t devices_sent_ = 0;
  VoiceFrame voice_;
  std::string heard_;
};

// Appends one line to `file` (test output; failures ignored).
void append_line(const std::filesystem::path& file, const std::string& line);

}  // namespace kova::daemon::testnode
