// Node: the assistant's whole logic as the daemon sees it, and what the
// daemon program needs around it at start and at exit.
//
// The daemon uses a node from its event-loop thread only: it hands it every
// request other than "hello", "resume" and "quit", polls it for the events
// that clients should see, reads its voice state in every pump, and releases
// it at exit (after the socket and "door.json" are gone).
//
//   NodeProgram program{
//       .open = []() -> NodeOpening { return std::make_unique<MyNode>(); },
//   };
//   return kova::daemon::daemon_main(program);   // see daemon.h
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/wire/message.h"
#include "kova/wire/request.h"

namespace kova::daemon {

// The current state of the node's voice backend, read without waiting.
struct VoiceFrame {
  bool listening = false;  // the backend exists, its capture runs and it is not muted
  bool hearing = false;
  std::optional<std::uint8_t> viseme;  // the sound being played, 0 to 12; none when silent
  std::uint8_t level = 0;
  bool pausing = false;
  bool unclear = false;
  friend bool operator==(const VoiceFrame&, const VoiceFrame&) = default;
};

class Node {
 public:
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Releasing the node closes its workers' channels and joins the threads it
  // owns; it returns only when they have ended.
  virtual ~Node() = default;

  // Handles one request (never "hello", "resume" or "quit") at once, without
  // waiting: accepted, or the refusal the client is to receive. Whatever the
  // request changes for the clients to see goes into the outbox of the next
  // poll, which the daemon runs right after this call.
  [[nodiscard]] virtual std::expected<void, wire::Refusal> send(wire::Request request) = 0;

  // Advances the node without waiting (voice, finished background jobs,
  // timers) and appends, in order, the events the clients should see. It
  // never clears or reorders what `outbox` already holds.
  virtual void poll(std::vector<wire::Event>& outbox) = 0;

  // The voice backend's current frame, read without waiting.
  [[nodiscard]] virtual VoiceFrame voice_frame() = 0;

  // The text the recogniser last heard; empty when none was published. Read
  // only while voice_frame() reports listening.
  [[nodiscard]] virtual std::string heard_text() = 0;

  // Gives the node a call it makes, from any thread, when something arrives
  // that its next poll hands out (a finished job, an announcement), so that
  // the daemon polls at once rather than after its pause; an empty one ends
  // the calls. A node that makes none is polled at the pauses only.
  virtual void set_waker(std::function<void()> wake) { (void)wake; }

  // When the node wants its next poll though no waker call comes: a timer
  // of its own falls due, or something it reads without being told may have
  // changed (a voice turn, a worker's state). None: only a waker call or a
  // request needs one. Asked after every poll; the daemon never pumps sooner
  // than its slow pause after the last pump for this answer, so a node that
  // keeps the default is polled at that pause.
  [[nodiscard]] virtual std::optional<std::chrono::steady_clock::time_point> next_poll_due() {
    return std::chrono::steady_clock::time_point::min();
  }

  // Whether a client sees what the node shows: told false when the daemon
  // starts serving, true once a connection has resumed (it receives the
  // broadcasts) and false again when the last such one has gone. A node
  // may leave what it re-reads only to keep the screen on display fresh
  // until one looks; one never told takes its screen as seen.
  virtual void set_watched(bool watched) { (void)watched; }
};

// Another running instance owns the data folder and took over this start.
struct HandedOver {
  friend bool operator==(HandedOver, HandedOver) = default;
};
// Why the node could not be opened, where that is known: the data folder
// takes no writes (a read-only folder or file system), its disk has no room
// left, the store was refused by its start-up checks, the store's files
// (the store file, its companions or the instance lock) take no writes in a
// folder that does, or the store was made by a newer version.
enum class StartProblem : std::uint8_t {
  Other,
  ReadOnlyDataFolder,
  DiskFull,
  StoreRefused,
  ReadOnlyStore,
  NewerStore,
};

// No data folder, or the node's host failed to start.
struct OpenFailed {
  StartProblem problem = StartProblem::Other;
  friend bool operator==(OpenFailed, OpenFailed) = default;
};

// The outcome of opening the node. From a successful open until its release
// the node holds the data folder's single-instance ownership, so only one
// daemon per data folder ever publishes a door.
using NodeOpening = std::variant<std::unique_ptr<Node>, HandedOver, OpenFailed>;

// Relay synchronisation with paired devices, on a thread of its own that
// shares nothing with the event loop.
class RelayThread {
 public:
  RelayThread() = default;
  RelayThread(const RelayThread&) = delete;
  RelayThread& operator=(const RelayThread&) = delete;
  virtual ~RelayThread() = default;

  // Sends the stop message and waits, without a time limit, for the thread
  // to end; the thread notices it between cycles. An abnormal end is ignored.
  virtual void stop_relay_thread() noexcept = 0;
};

// What the daemon program is built from. Every member may be left empty: an
// empty `open` fails, an empty `start_relay` starts no relay, an empty
// shutdown does nothing.
struct NodeProgram {
  // Opens the node; it finds the data folder itself.
  std::function<NodeOpening()> open;
  // Starts relay synchronisation beside the open node, given the data
  // folder. None when the node has no store or the thread did not start:
  // the daemon then runs without it.
  std::function<std::unique_ptr<RelayThread>(Node& node, const std::filesystem::path& data_dir)>
      start_relay;
  // Process-wide speech shutdowns, run last of all, in this order, after the
  // node is released and the relay thread has ended. Each returns when its
  // background speech work has stopped.
  std::function<void()> shutdown_final_asr;
  std::function<void()> shutdown_resident_speech;
};

}  // namespace kova::daemon
