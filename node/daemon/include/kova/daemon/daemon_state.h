// The daemon's one state record and the steps that run on it.
//
// Every step here is synchronous and never waits: the event loop's tasks
// take the record for one step (admit, handle one frame with the node's send
// and the pump, remove, count a task's end) and give it back before they
// wait, so two steps never overlap. Nothing here touches a socket: replies
// and broadcasts go into the connections' queues, which their writers drain.
//
//   bool keep = handle_frame(state, id, payload);   // a frame from connection `id`
//   pump_node(state);                                // the main loop, every 16 ms while
//                                                    // work runs, whenever the node wakes
//                                                    // it and when its timers fall due
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/daemon/connection_table.h"
#include "kova/daemon/event_log.h"
#include "kova/daemon/frame.h"
#include "kova/daemon/node.h"
#include "kova/wire/message.h"

namespace kova::daemon {

struct DaemonState {
  std::unique_ptr<Node> node;  // released with the record
  std::string node_id;         // this run's node identifier, sent in "welcome"
  std::string token;           // this run's access token, compared at "hello"
  EventLog events;
  std::vector<wire::Event> outbox;  // what the node appends and the pump drains
  wire::Voice last_voice;           // the voice state last sent to the clients
  ConnectionTable connections;
  bool working_active = false;  // "active" of the last "working" event
  bool stop_requested = false;  // set by "quit", never cleared
  // How long a connection may take over one frame (see kFrameDeadline).
  std::chrono::milliseconds frame_deadline = kFrameDeadline;
  // How long an admitted connection may take to be greeted (see kHelloDeadline).
  std::chrono::milliseconds hello_deadline = kHelloDeadline;
  // The node woke the loop since the last pump (set on the loop's thread).
  bool node_woke = false;
  // What the node was last told by Node::set_watched; none before serving.
  std::optional<bool> watched;
};

// The frame of {"version":2,"body":<message>}; none when the JSON text would
// be longer than kMaxFrameLen (the message is then not sent).
[[nodiscard]] std::optional<SharedFrame> encode_frame(const wire::NodeMessage& message);

// Where the event log keeps `event` besides the ring.
[[nodiscard]] LogPlace log_place(const wire::Event& event) noexcept;

// One pump run: polls the node, numbers each new event, logs its frame and
// queues it to every live connection; then, when the voice changed, sends one
// unnumbered "voice" message. An event whose frame cannot be made is dropped
// and takes no number. A "devices" event with a recovery key reaches the live
// connections with it, while the log keeps a copy without it.
void pump_node(DaemonState& state);

// Whether the main loop's next pause is the fast one: a "working" event with
// "active" true was the last, or the voice last sent is listening, hearing
// or showing a viseme.
[[nodiscard]] bool pump_fast(const DaemonState& state) noexcept;

// When the main loop pumps next after a pump at `last`: at once when the
// node woke it since, after the fast pause while work or the voice is
// active, and otherwise when the node's next poll falls due but never before
// the slow pause has passed; never (time_point::max()) when the node waits
// for its waker alone.
[[nodiscard]] std::chrono::steady_clock::time_point next_pump_at(
    const DaemonState& state, std::chrono::steady_clock::time_point last) noexcept;

// Tells the node whether a live connection exists when that changed since
// it was last told (or it never was); true when it was told now.
bool note_watchers(DaemonState& state);

// Encodes `message` and queues it for connection `id`.
void send_message(DaemonState& state, std::uint64_t id, const wire::NodeMessage& message);

// Handles one frame payload from connection `id`: true to keep reading,
// false to close. Before "hello" only "hello" is heard; undecodable input is
// refused with request 0 and reason "protocol"; "quit" sets stop_requested;
// every other request goes to the node, followed by one pump run. The
// payload's memory is given back once it is decoded, before the node's send.
[[nodiscard]] bool handle_frame(DaemonState& state, std::uint64_t id, std::string payload);

// Admission with the access token: protocol 1 or 2, then the token's length,
// then its bytes in constant time, then a place (ConnectionTable::take_place;
// "busy" without one). "welcome" and true on success; "refused" and false
// otherwise.
[[nodiscard]] bool greet_client(DaemonState& state, std::uint64_t id, std::uint64_t request,
                                std::uint32_t protocol, std::string_view token);

// "accepted", the frames the event log gives for `after`, one "voice"
// message, and from then on the broadcasts.
void resume_client(DaemonState& state, std::uint64_t id, std::uint64_t request,
                   std::uint64_t after);

// Byte-wise equality that looks at every byte of equal-length texts, so its
// time does not tell where the first difference lies.
[[nodiscard]] bool constant_time_equal(std::string_view a, std::string_view b) noexcept;

}  // namespace kova::daemon
