/*
 * Turns the node's output into frames for clients, and client frames into requests for the node.
 * pump_node polls the node, logs each event and sends it to the live connections; handle_frame
 * answers one client frame and pumps again after a request that went to the node. A connection
 * goes from New to Greeted by its hello and to Live by its resume, and pumped events go to Live
 * ones only. next_pump_at sets the main loop's pause. Everything works on one DaemonState without
 * a lock, so it must stay on the event loop's thread.
 */
#include "kova/daemon/daemon_state.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/daemon/daemon.h"
#include "kova/wire/envelope.h"

namespace kova::daemon {
namespace {

using wire::NodeMessage;
using wire::Refusal;
using wire::Request;

// The protocol versions a client may greet with.
bool supported_protocol(std::uint32_t protocol) noexcept {
  return protocol == 1 || protocol == 2;
}

}  // namespace

std::optional<SharedFrame> encode_frame(const NodeMessage& message) {
  return SharedFrame::from_payload(wire::write_envelope(message));
}

// The place decides what a late client can still get once the ring has let the event go. An ack
// and a screen of one turn have separate places; a RingOnly event is gone when it leaves the ring.
LogPlace log_place(const wire::Event& event) noexcept {
  return std::visit(
      [](const auto& e) -> LogPlace {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, wire::Event::Show>) {
          return e.view.kind == wire::NodeView::Kind::Ack ? LogPlace::TurnAck
                                                          : LogPlace::TurnScreen;
        } else if constexpr (std::is_same_v<E, wire::Event::Working>) {
          return LogPlace::KindWorking;
        } else if constexpr (std::is_same_v<E, wire::Event::VoiceChoice>) {
          return LogPlace::KindVoiceChoice;
        } else if constexpr (std::is_same_v<E, wire::Event::Devices>) {
          return LogPlace::KindDevices;
        } else if constexpr (std::is_same_v<E, wire::Event::Palette>) {
          return LogPlace::KindPalette;
        } else {
          return LogPlace::RingOnly;
        }
      },
      event.v);
}

void pump_node(DaemonState& state) {
  state.node_woke = false;
  state.node->poll(state.outbox);

  // The heard text is read only while the node listens. Otherwise it is empty, so leftover text
  // does not count as a change of voice.
  const VoiceFrame frame = state.node->voice_frame();
  wire::Voice voice{
      .listening = frame.listening,
      .hearing = frame.hearing,
      .viseme = frame.viseme,
      .level = frame.level,
      .pausing = frame.pausing,
      .unclear = frame.unclear,
      .heard = frame.listening ? state.node->heard_text() : std::string(),
  };
  const bool voice_changed = voice != state.last_voice;
  if (!voice_changed && state.outbox.empty()) return;

  // Taken once for the whole pump. If send_to removes one of these connections midway, later sends
  // to its id do nothing.
  const std::vector<std::uint64_t> live = state.connections.live_ids();
  std::vector<wire::Event> events = std::move(state.outbox);
  state.outbox.clear();

  for (wire::Event& event : events) {
    const LogPlace place = log_place(event);
    std::uint64_t turn = 0;
    if (const auto* show = std::get_if<wire::Event::Show>(&event.v)) turn = show->turn.id;
    if (const auto* working = std::get_if<wire::Event::Working>(&event.v)) {
      state.working_active = working->active;
    }
    // The number is written into the frame before push counts up to it, so no other push may come
    // between. An event that cannot be encoded is skipped before push and uses up no number.
    const std::uint64_t seq = state.events.next_seq();

    // The recovery key is shown once, to whoever is live now; a client that
    // comes later must not receive it from the log.
    std::optional<SharedFrame> kept;
    // The copy without the key must be encoded first, because the event itself is moved into the
    // frame for the live clients. If the copy fails, the live clients do not get the event either.
    const auto* devices = std::get_if<wire::Event::Devices>(&event.v);
    if (devices != nullptr && devices->state.recovery_seed) {
      wire::Event copy = event;
      std::get<wire::Event::Devices>(copy.v).state.recovery_seed.reset();
      kept = encode_frame(NodeMessage{NodeMessage::Event{.seq = seq, .event = std::move(copy)}});
      if (!kept) continue;
    }
    std::optional<SharedFrame> sent =
        encode_frame(NodeMessage{NodeMessage::Event{.seq = seq, .event = std::move(event)}});
    if (!sent) continue;
    state.events.push(place, turn, kept ? *kept : *sent);
    for (const std::uint64_t id : live) state.connections.send_to(id, *sent);
  }

  // Voice frames have no sequence number and are not logged. A resuming client gets last_voice
  // instead, so that must be kept current even when nobody is live.
  if (voice_changed) {
    state.last_voice = std::move(voice);
    if (auto sent = encode_frame(NodeMessage{NodeMessage::Voice{.voice = state.last_voice}})) {
      for (const std::uint64_t id : live) state.connections.send_to(id, *sent);
    }
  }
}

bool pump_fast(const DaemonState& state) noexcept {
  const wire::Voice& voice = state.last_voice;
  return state.working_active || voice.listening || voice.hearing || voice.viseme.has_value();
}

std::chrono::steady_clock::time_point next_pump_at(
    const DaemonState& state, std::chrono::steady_clock::time_point last) noexcept {
  // The time of the last pump has already passed, so the next one is due at once.
  if (state.node_woke) return last;
  if (pump_fast(state)) return last + kPumpFastInterval;
  const std::optional<std::chrono::steady_clock::time_point> due = state.node->next_poll_due();
  // Without a due time the pause has no end of its own; a wake-up, a request or a stop must cut it
  // short.
  if (!due) return std::chrono::steady_clock::time_point::max();
  // A due time already past still waits out the slow interval, so an overdue node cannot make the
  // main loop spin.
  return std::max(*due, last + kPumpSlowInterval);
}

// Only Live connections count as watchers. The node is told only when the answer changes, and the
// result says whether it did.
bool note_watchers(DaemonState& state) {
  const bool watched = !state.connections.live_ids().empty();
  if (state.watched == watched) return false;
  state.watched = watched;
  state.node->set_watched(watched);
  return true;
}

void send_message(DaemonState& state, std::uint64_t id, const NodeMessage& message) {
  if (auto frame = encode_frame(message)) state.connections.send_to(id, *frame);
}

// Differing bits gather in one byte, which stays 0 only if all bytes match. The time taken depends
// on the length, not on where the first difference lies.
bool constant_time_equal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from ending the loop at the first difference.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(
        difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return difference == 0;
}

// The place is asked for last, since take_place may remove another connection: a client with a
// wrong protocol or token must not cause that. On false the caller closes the connection, after
// its writer has had time to send the refusal.
bool greet_client(DaemonState& state, std::uint64_t id, std::uint64_t request,
                  std::uint32_t protocol, std::string_view token) {
  std::optional<Refusal> refusal;
  if (!supported_protocol(protocol)) {
    refusal = Refusal::Protocol;
  } else if (!constant_time_equal(token, state.token)) {
    refusal = Refusal::Unauthorized;
  }
  // Admitted beyond the places, it takes a silent one's place, or finds
  // every place held by a client that greeted.
  if (!refusal && !state.connections.take_place(id)) refusal = Refusal::Busy;
  if (refusal) {
    send_message(state, id,
                 NodeMessage{NodeMessage::Refused{.request = request, .reason = *refusal}});
    return false;
  }
  state.connections.set_stage(id, ConnectionStage::Greeted);
  // Welcome names the daemon's own protocol version, whichever supported one the client greeted
  // with, and the last event number, which the client can compare with its own.
  send_message(state, id,
               NodeMessage{NodeMessage::Welcome{.protocol = wire::kProtocolVersion,
                                                .node = state.node_id,
                                                .last = state.events.last_seq()}});
  return true;
}

// The missed events go out before the stage becomes Live, and no pump can run between these steps,
// so the client gets no event twice and misses none. If its queue fills up on the way, send_to
// removes it and the remaining steps do nothing.
void resume_client(DaemonState& state, std::uint64_t id, std::uint64_t request,
                   std::uint64_t after) {
  send_message(state, id, NodeMessage{NodeMessage::Accepted{.request = request}});
  for (const SharedFrame& frame : state.events.since(after)) state.connections.send_to(id, frame);
  send_message(state, id, NodeMessage{NodeMessage::Voice{.voice = state.last_voice}});
  state.connections.set_stage(id, ConnectionStage::Live);
}

bool handle_frame(DaemonState& state, std::uint64_t id, std::string payload) {
  const std::optional<ConnectionStage> stage = state.connections.stage(id);
  // The connection may have been removed after this frame was received.
  if (!stage) return false;

  auto message = wire::decode_client_frame(payload);
  // The request holds what it needs of the text: a long frame is not kept
  // beside it while the node handles it.
  std::string().swap(payload);
  // No request id could be read, so the refusal carries 0.
  if (!message) {
    send_message(state, id,
                 NodeMessage{NodeMessage::Refused{.request = 0, .reason = Refusal::Protocol}});
    return false;
  }
  const std::uint64_t request_id = message->id;
  Request& request = message->request;

  if (*stage == ConnectionStage::New) {
    if (const auto* hello = std::get_if<Request::Hello>(&request.v)) {
      return greet_client(state, id, request_id, hello->protocol, hello->token);
    }
    send_message(
        state, id,
        NodeMessage{NodeMessage::Refused{.request = request_id, .reason = Refusal::Unauthorized}});
    return false;
  }

  // A second hello is refused, but the connection and its stage stay as they are.
  if (std::holds_alternative<Request::Hello>(request.v)) {
    send_message(
        state, id,
        NodeMessage{NodeMessage::Refused{.request = request_id, .reason = Refusal::Protocol}});
    return true;
  }
  if (const auto* resume = std::get_if<Request::Resume>(&request.v)) {
    resume_client(state, id, request_id, resume->after);
    // The node may have left its screen's re-reads while nobody looked.
    if (note_watchers(state)) state.node_woke = true;
    return true;
  }
  // This only sets the flag; the main loop does the stopping. The reply is queued first, so the
  // writer can still send it during the stop.
  if (std::holds_alternative<Request::Quit>(request.v)) {
    send_message(state, id, NodeMessage{NodeMessage::Accepted{.request = request_id}});
    state.stop_requested = true;
    return true;
  }

  const std::expected<void, Refusal> answer = state.node->send(std::move(request));
  if (answer) {
    send_message(state, id, NodeMessage{NodeMessage::Accepted{.request = request_id}});
  } else {
    send_message(
        state, id,
        NodeMessage{NodeMessage::Refused{.request = request_id, .reason = answer.error()}});
  }
  // Pumping after the answer is queued puts the reply ahead of the events that the request caused.
  pump_node(state);
  return true;
}

}  // namespace kova::daemon
