// The phone link's SIP user agent logic on top of the SIP stack: the router
// of incoming requests, registration with digest answers, refresh and
// back-off, intercom calls answered from the phone, outgoing calls placed
// from the desktop, and the media loop of an established call (RTP G.711
// every 20 ms, in-dialog BYE and session refreshes, hang-up).
//
//   auto ctx = std::make_shared<PhoneUaContext>(...);
//   co_spawn(ex, serve_requests(ctx, agent->subscribe_requests(), stop, ...), detached);
//   co_spawn(ex, run_registration(ctx, registration, stop_flag, finished), detached);
//
// Everything runs as tasks on the agent's executor; every wait on the
// network or on another task is bounded, on the agent's timers.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "kova/phone_sip/call_audio.h"
#include "kova/phone_sip/domain.h"
#include "kova/phone_sip/error.h"
#include "kova/phone_sip/watch.h"
#include "kova/sip/queue.h"
#include "kova/sip/ua.h"

namespace kova::phone_sip {

using sip::Endpoint;
using sip::InboundRequest;

// End reasons of CallEnded.
inline constexpr std::uint8_t kEndRemoteHangUp = 0;
inline constexpr std::uint8_t kEndLocalHangUp = 1;
inline constexpr std::uint8_t kEndNotAcknowledged = 2;
inline constexpr std::uint8_t kEndRefused = 3;

struct PhoneLinkEvent {
  struct Registered {
    std::uint32_t expiry = 0;
    friend bool operator==(const Registered&, const Registered&) = default;
  };
  struct RegistrationFailed {
    std::string error;
    // The registrar refused the account: a 401 or 403 to a REGISTER that
    // carried our Digest answer, so the name or the password is wrong.
    bool refused = false;
    friend bool operator==(const RegistrationFailed&, const RegistrationFailed&) = default;
  };
  struct IncomingCall {
    std::string call_key;
    std::string caller;
    friend bool operator==(const IncomingCall&, const IncomingCall&) = default;
  };
  struct CallEnded {
    std::string call_key;
    std::uint8_t reason = 0;
    friend bool operator==(const CallEnded&, const CallEnded&) = default;
  };
  struct Action {
    IntercomAction action;
    friend bool operator==(const Action&, const Action&) = default;
  };
  struct Telemetry {
    TelemetryBody telemetry;
    friend bool operator==(const Telemetry&, const Telemetry&) = default;
  };
  struct Contacts {
    ContactsBody contacts;
    friend bool operator==(const Contacts&, const Contacts&) = default;
  };
  struct StoreResult {
    StoreResultBody result;
    friend bool operator==(const StoreResult&, const StoreResult&) = default;
  };
  std::variant<Registered, RegistrationFailed, IncomingCall, CallEnded, Action, Telemetry, Contacts,
               StoreResult>
      value;
  friend bool operator==(const PhoneLinkEvent&, const PhoneLinkEvent&) = default;
};

struct HangUp {};
inline constexpr std::size_t kHangUpCapacity = 4;

// Call key -> the sending end of that call's hang-up channel.
using CallsTable = std::unordered_map<std::string, sip::Sender<HangUp>>;

// What the router, the registration and the call tasks of one user agent
// share.
struct PhoneUaContext {
  std::shared_ptr<sip::UserAgent> agent;
  std::string server_host;
  Endpoint server;  // the registrar and phone-link server
  std::string username;
  std::string password;
  std::optional<asio::ip::address> local_address;
  std::shared_ptr<CallsTable> calls = std::make_shared<CallsTable>();
  sip::Sender<PhoneLinkEvent> events;
  // Intercom calls: where the phone's decoded speech goes.
  sip::Sender<CallAudioFrame> audio_sink;
  // Intercom calls: gives the receiver of the audio the assistant answers
  // with; absent when the assistant does not speak into calls.
  std::function<std::shared_ptr<sip::BoundedQueue<CallAudioFrame>>()> answer_source;
  // "sip.message.ignored" and "sip.message.duplicate_action" go here
  // (standard error when empty).
  std::function<void(std::string_view)> diagnostic_line;
};

// ---- the router ----

// Answers and routes requests until `requests` ends (then sets
// `link_finished`) or `stop` yields (then hangs every call up, sets
// `calls_stop`, waits at most 4 s for `registration_finished` and at most
// 3 s for the calls to end).
asio::awaitable<void> serve_requests(std::shared_ptr<PhoneUaContext> ctx,
                                     std::shared_ptr<sip::BoundedQueue<InboundRequest>> requests,
                                     std::shared_ptr<sip::BoundedQueue<HangUp>> stop,
                                     WatchSender<bool> link_finished, WatchSender<bool> calls_stop,
                                     WatchReceiver<bool> registration_finished,
                                     ActionDedup dedup = {});

// One request: OPTIONS, BYE, MESSAGE 200 (MESSAGE bodies become events),
// INVITE an intercom call, anything else 405. Only the server the agent
// registers with, the peer in its transport's exempt set, may send them:
// a request from any other address is answered 403 and goes no further.
asio::awaitable<void> route_request(const std::shared_ptr<PhoneUaContext>& ctx,
                                    InboundRequest inbound, ActionDedup& dedup);

// Asks a router to stop (one message on `stop`, offered without waiting)
// and waits until `link_finished` reads true, its sender is gone, or 12 s
// have passed.
asio::awaitable<void> pause_until_stopped(std::shared_ptr<sip::UserAgent> agent,
                                          sip::Sender<HangUp> stop,
                                          WatchReceiver<bool> link_finished);

// ---- registration ----

struct Registration {
  sip::Uri registrar;
  Endpoint registrar_address;
  std::string username;
  std::string password;
  std::uint32_t expiry = 300;
};

// One REGISTER exchange with one digest answer to a 401: the granted expiry.
asio::awaitable<std::expected<std::uint32_t, KovaSipError>> register_once(
    std::shared_ptr<sip::UserAgent> agent, Registration registration, std::uint32_t expiry);

// The delay before the next REGISTER: after a success 60 % of the granted
// expiry (at least 10 s); after the n-th failure in a row 5, 10, 20, 40,
// then 60 s.
[[nodiscard]] std::chrono::seconds refresh_delay(std::uint32_t granted);
[[nodiscard]] std::chrono::seconds failure_delay(std::uint32_t failures);

// Registers, keeps the registration fresh, un-registers (at most 3 s) when
// `stop` turns true or its sender goes, then sets `finished`.
asio::awaitable<void> run_registration(std::shared_ptr<PhoneUaContext> ctx,
                                       Registration registration, WatchReceiver<bool> stop,
                                       WatchSender<bool> finished);

// ---- call control ----

// A running request-and-final-response exchange.
struct Exchange {
  std::optional<std::expected<sip::Response, sip::TransportError>> result;
  std::shared_ptr<sip::Notifier> wake;
};
std::shared_ptr<Exchange> start_exchange(const std::shared_ptr<sip::UserAgent>& agent,
                                         sip::Request request, Endpoint to,
                                         std::chrono::nanoseconds ceiling);

struct FinalOrCancel {
  sip::Response response;
  bool cancel_sent = false;
};
// Waits for the INVITE's final response until `deadline` (on the agent's
// clock), sending a CANCEL when the deadline passes, `cancel` turns true or
// a hang-up comes.
asio::awaitable<std::expected<FinalOrCancel, KovaSipError>> await_final_or_cancel(
    std::shared_ptr<sip::UserAgent> agent, std::chrono::nanoseconds deadline,
    const sip::Request& invite, Endpoint destination, std::shared_ptr<Exchange> exchange,
    WatchReceiver<bool> cancel, std::shared_ptr<sip::BoundedQueue<HangUp>> hangup);

// Offers one hang-up to the call of `key`, when it is in the table.
void request_hangup(CallsTable& calls, const std::string& key);
// request_hangup, then waits at most 6 s for `ended`.
asio::awaitable<void> cancel_and_wait(std::shared_ptr<PhoneUaContext> ctx, std::string key,
                                      WatchReceiver<bool> ended);

// Answers 488 and forgets the call (CallEnded reason 3).
asio::awaitable<void> reject_unplayable(const std::shared_ptr<PhoneUaContext>& ctx,
                                        const sip::Request& invite, const std::string& key);

// A UDP socket on an even port of 30000..44998 derived from a fresh tag,
// trying 20 even ports, then a port the system chooses.
[[nodiscard]] std::expected<std::shared_ptr<asio::ip::udp::socket>, std::string> bind_media_socket(
    const asio::any_io_executor& executor, const std::optional<asio::ip::address>& local);
// The same from a given even base port.
[[nodiscard]] std::expected<std::shared_ptr<asio::ip::udp::socket>, std::string>
bind_media_socket_from(const asio::any_io_executor& executor,
                       const std::optional<asio::ip::address>& local, std::uint16_t base);
[[nodiscard]] std::uint16_t media_base_port(std::string_view tag);
// The local port of a media socket, or CallRejected "cannot read the media
// socket's local address".
[[nodiscard]] std::expected<std::uint16_t, KovaSipError> announced_media_port(
    const std::expected<Endpoint, std::error_code>& local);

// An IP literal at once, a name resolved within 2 s.
asio::awaitable<std::optional<Endpoint>> resolve_host(std::shared_ptr<sip::UserAgent> agent,
                                                      std::string host, std::uint16_t port);
// The host and port of a target URI, or `fallback`.
asio::awaitable<Endpoint> resolve_remote_target(std::shared_ptr<sip::UserAgent> agent,
                                                Endpoint fallback, std::string target);
// A BYE to the dialog's remote target, waited for at most 2 s.
asio::awaitable<void> hang_up(std::shared_ptr<sip::UserAgent> agent,
                              std::shared_ptr<sip::SipDialog> dialog, Endpoint fallback);

// The CANCEL of a pending INVITE.
[[nodiscard]] sip::Request cancel_request(const sip::Request& invite);

// ---- calls ----

// Answers an intercom INVITE: 100, 200 with the SDP answer, the ACK, then
// the media loop until the call ends.
asio::awaitable<void> run_intercom_call(std::shared_ptr<PhoneUaContext> ctx, InboundRequest invite,
                                        std::string key,
                                        std::shared_ptr<sip::BoundedQueue<HangUp>> hangup);

struct CallTarget {
  std::string user;
  std::optional<std::string> host;
};

struct EstablishedCall {
  std::string call_key;
  std::shared_ptr<PhoneUaContext> ctx;
  WatchReceiver<bool> ended;
  sip::Sender<CallAudioFrame> answer_audio;                         // 64 frames
  std::shared_ptr<sip::BoundedQueue<CallAudioFrame>> remote_audio;  // 32 frames
};
using OutgoingOutcome = std::expected<EstablishedCall, KovaSipError>;

// Places a call: INVITE with the SDP offer, one digest answer to a 401, the
// ACK, then the outcome into `result` and the media loop.
asio::awaitable<void> establish_outgoing_call(std::shared_ptr<PhoneUaContext> ctx,
                                              CallTarget target, WatchReceiver<bool> cancel,
                                              sip::Sender<OutgoingOutcome> result);

// Forgets the dialog in the agent and the call in the table.
void release_dialog(const std::shared_ptr<PhoneUaContext>& ctx, const sip::SipDialog& dialog,
                    const std::string& key);

}  // namespace kova::phone_sip
