// SIP transactions over UDP (RFC 3261 section 17, with the Accepted state
// of RFC 6026): the key of a transaction, what a machine is fed, what it
// asks for, the events for the transaction user, and the four machines.
//
// The machines do no input or output: each input appends TxAction values
// (sends, timers, events, termination) that the driver carries out.
//
//   std::vector<TxAction> actions;
//   ClientInviteTx tx = ClientInviteTx::start(invite, peer, actions);
//   tx.on_input(TxInput{TxInput::Timer{TimerKind::A}}, actions);
#pragma once

#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/sip/message.h"

namespace kova::sip {

using Endpoint = asio::ip::udp::endpoint;

// The transaction timers' base values (fixed, not settings).
inline constexpr std::chrono::milliseconds kT1{500};
inline constexpr std::chrono::milliseconds kT2{4000};
inline constexpr std::chrono::milliseconds kT4{5000};
inline constexpr std::chrono::milliseconds k64T1 = 64 * kT1;

// The identity of a transaction: the top Via's branch, the server flag and
// the method (ACK counted as INVITE).
struct TxKey {
  std::string branch;
  bool is_server = false;
  Method method = Method::Invite;

  friend bool operator==(const TxKey&, const TxKey&) = default;
};

// A hash of keys seeded at random once per process, so that peers who
// choose the branches cannot choose the buckets.
struct TxKeyHash {
  [[nodiscard]] std::size_t operator()(const TxKey& key) const noexcept;
};

// The key of a received request's server transaction (ACK as INVITE);
// none without a top Via branch.
[[nodiscard]] std::optional<TxKey> server_key_of(const Request& request);

enum class TimerKind : std::uint8_t { A, B, D, E, F, G, H, I, J, K, L };
inline constexpr std::size_t kTimerKinds = 11;

[[nodiscard]] std::string_view timer_name(TimerKind kind) noexcept;

// Doubles `d` (saturating) and caps it at T2: 500 ms, 1 s, 2 s, 4 s, 4 s...
[[nodiscard]] std::chrono::milliseconds next_g_interval(std::chrono::milliseconds d) noexcept;

struct AckReceived {
  Endpoint peer;
  Request ack;
  friend bool operator==(const AckReceived&, const AckReceived&) = default;
};
struct AckMissing {
  friend bool operator==(const AckMissing&, const AckMissing&) = default;
};
struct AckFinished {
  friend bool operator==(const AckFinished&, const AckFinished&) = default;
};
// What became of the ACK of an INVITE server transaction.
using AckOutcome = std::variant<AckReceived, AckMissing, AckFinished>;

// Events for the transaction user, each with the key it concerns.
struct TuEvent {
  struct Response {
    sip::Response response;
    TxKey key;
    friend bool operator==(const Response&, const Response&) = default;
  };
  struct Request {
    sip::Request request;
    Endpoint source;
    TxKey key;
    friend bool operator==(const Request&, const Request&) = default;
  };
  struct AckLifecycle {
    AckOutcome outcome;
    TxKey key;
    friend bool operator==(const AckLifecycle&, const AckLifecycle&) = default;
  };
  struct Cancelled {
    TxKey key;
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  struct Timeout {
    TxKey key;
    friend bool operator==(const Timeout&, const Timeout&) = default;
  };
  std::variant<Response, Request, AckLifecycle, Cancelled, Timeout> value;

  friend bool operator==(const TuEvent&, const TuEvent&) = default;
};

// What a machine is fed.
struct TxInput {
  struct Response {
    sip::Response response;
  };
  struct Request {
    sip::Request request;
  };
  struct TuResponse {
    sip::Response response;
  };
  struct Timer {
    TimerKind kind;
  };
  std::variant<Response, Request, TuResponse, Timer> value;
};

// What a machine or the layer asks the driver to do.
struct TxAction {
  struct SendRequest {
    Endpoint peer;
    Request request;
    friend bool operator==(const SendRequest&, const SendRequest&) = default;
  };
  struct SendResponse {
    Endpoint peer;
    Response response;
    friend bool operator==(const SendResponse&, const SendResponse&) = default;
  };
  struct StartTimer {
    TxKey key;
    std::chrono::milliseconds duration;
    TimerKind kind;
    friend bool operator==(const StartTimer&, const StartTimer&) = default;
  };
  struct CancelTimer {
    TxKey key;
    TimerKind kind;
    friend bool operator==(const CancelTimer&, const CancelTimer&) = default;
  };
  struct Tu {
    TuEvent event;
    friend bool operator==(const Tu&, const Tu&) = default;
  };
  struct Terminated {
    TxKey key;
    friend bool operator==(const Terminated&, const Terminated&) = default;
  };
  std::variant<SendRequest, SendResponse, StartTimer, CancelTimer, Tu, Terminated> value;

  friend bool operator==(const TxAction&, const TxAction&) = default;
};

using TxActions = std::vector<TxAction>;

// The operations every machine offers.
class Transaction {
 public:
  virtual ~Transaction() = default;
  // Consumes one input; one a state does not handle is dropped.
  virtual void on_input(TxInput input, TxActions& actions) = 0;
  [[nodiscard]] virtual bool is_terminated() const noexcept = 0;
  // Where the transaction sends: the destination given at start (client)
  // or the source of the request (server).
  [[nodiscard]] virtual const Endpoint& peer() const noexcept = 0;
  // True only for an INVITE server transaction that has sent no final response.
  [[nodiscard]] virtual bool is_proceeding() const noexcept { return false; }
};

class ClientInviteTx final : public Transaction {
 public:
  enum class State : std::uint8_t { Calling, Proceeding, Completed, Terminated };

  // Sends the INVITE and starts Timers A (500 ms) and B (32 s). REQUIRES:
  // the top Via has a branch.
  [[nodiscard]] static ClientInviteTx start(Request invite, Endpoint peer, TxActions& actions);

  void on_input(TxInput input, TxActions& actions) override;
  [[nodiscard]] bool is_terminated() const noexcept override { return state_ == State::Terminated; }
  [[nodiscard]] const Endpoint& peer() const noexcept override { return peer_; }
  [[nodiscard]] State state() const noexcept { return state_; }

 private:
  ClientInviteTx(Request request, TxKey key, Endpoint peer);
  void on_response(Response response, TxActions& actions);

  Request request_;
  std::optional<Request> ack_;
  TxKey key_;
  std::chrono::milliseconds retransmit_interval_ = kT1;
  Endpoint peer_;
  State state_ = State::Calling;
};

class ClientNonInviteTx final : public Transaction {
 public:
  enum class State : std::uint8_t { Trying, Proceeding, Completed, Terminated };

  // Sends the request and starts Timers E (500 ms) and F (32 s).
  [[nodiscard]] static ClientNonInviteTx start(Request request, Endpoint peer, TxActions& actions);

  void on_input(TxInput input, TxActions& actions) override;
  [[nodiscard]] bool is_terminated() const noexcept override { return state_ == State::Terminated; }
  [[nodiscard]] const Endpoint& peer() const noexcept override { return peer_; }
  [[nodiscard]] State state() const noexcept { return state_; }

 private:
  ClientNonInviteTx(Request request, TxKey key, Endpoint peer);

  Request request_;
  TxKey key_;
  std::chrono::milliseconds retransmit_interval_ = kT1;
  Endpoint peer_;
  State state_ = State::Trying;
};

class ServerInviteTx final : public Transaction {
 public:
  enum class State : std::uint8_t { Proceeding, Completed, Confirmed, Accepted, Terminated };

  // Sends 100 "Trying" to `source`, then hands the INVITE to the
  // transaction user. REQUIRES: the top Via has a branch.
  [[nodiscard]] static ServerInviteTx start(Request invite, Endpoint source, TxActions& actions);

  void on_input(TxInput input, TxActions& actions) override;
  [[nodiscard]] bool is_terminated() const noexcept override { return state_ == State::Terminated; }
  [[nodiscard]] const Endpoint& peer() const noexcept override { return peer_; }
  [[nodiscard]] bool is_proceeding() const noexcept override { return state_ == State::Proceeding; }
  [[nodiscard]] State state() const noexcept { return state_; }

 private:
  ServerInviteTx(Response trying, TxKey key, Endpoint peer);
  void on_ack(Request ack, TxActions& actions);
  void send_last(TxActions& actions) const;

  Response last_response_;
  TxKey key_;
  std::chrono::milliseconds retransmit_interval_ = kT1;
  Endpoint peer_;
  bool acked_ = false;
  State state_ = State::Proceeding;
};

class ServerNonInviteTx final : public Transaction {
 public:
  enum class State : std::uint8_t { Trying, Proceeding, Completed, Terminated };

  // Hands the request to the transaction user. REQUIRES: a top Via branch.
  [[nodiscard]] static ServerNonInviteTx start(Request request, Endpoint source,
                                               TxActions& actions);
  // Answers a CANCEL at once with `status` and `reason` and starts Timer J;
  // none when the CANCEL has no top Via branch.
  [[nodiscard]] static std::optional<ServerNonInviteTx> start_cancel(Request cancel,
                                                                     Endpoint source,
                                                                     std::uint16_t status,
                                                                     std::string reason,
                                                                     TxActions& actions);

  void on_input(TxInput input, TxActions& actions) override;
  [[nodiscard]] bool is_terminated() const noexcept override { return state_ == State::Terminated; }
  [[nodiscard]] const Endpoint& peer() const noexcept override { return peer_; }
  [[nodiscard]] State state() const noexcept { return state_; }

 private:
  ServerNonInviteTx(TxKey key, Endpoint peer);

  std::optional<Response> last_response_;
  TxKey key_;
  Endpoint peer_;
  State state_ = State::Trying;
};

}  // namespace kova::sip
