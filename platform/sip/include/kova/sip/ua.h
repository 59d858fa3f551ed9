// The user agent: the transaction user of the SIP stack and the one object
// the phone runtime talks to. It owns the UDP transport and the transaction
// driver, sends requests and waits for their final responses, hands
// incoming requests to whoever asked for them (the BYE and session-refresh
// subscribers of a call, else one general stream), answers CANCEL with
// 487, re-sends the stored ACK of a retransmitted 2xx and tells a
// subscriber when the ACK of an INVITE it answered has come. It also builds
// the requests and responses it sends (create_invite ... create_response).
//
//   auto agent = UserAgent::create(io.get_executor(), {"192.0.2.1", 5060, &timers});
//   Request reg = (*agent)->create_register(registrar, "alice", 300);
//   auto final_response = co_await (*agent)->send_request(reg, registrar_address);
//   auto inbound = (*agent)->subscribe_requests();
//
// Everything runs on the agent's executor, one step at a time, so its
// tables need no locks: no operation suspends while it changes a table.
// `shutdown` ends the agent's tasks; the agent must be shut down before its
// executor is destroyed.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "kova/sip/dialog.h"
#include "kova/sip/log.h"
#include "kova/sip/message.h"
#include "kova/sip/queue.h"
#include "kova/sip/session_timer.h"
#include "kova/sip/timers.h"
#include "kova/sip/transport.h"
#include "kova/sip/transport_error.h"
#include "kova/sip/tsx.h"
#include "kova/sip/tsx_driver.h"

namespace kova::sip {

// An incoming request with the address it came from.
struct InboundRequest {
  Request request;
  Endpoint source;
};

inline constexpr std::size_t kWaiterCapacity = 32;
inline constexpr std::size_t kAckSubscriberCapacity = 8;
inline constexpr std::size_t kByeSubscriberCapacity = 8;
inline constexpr std::size_t kRefreshSubscriberCapacity = 4;
inline constexpr std::size_t kRequestChannelCapacity = 256;
inline constexpr std::size_t kRequestStreamCapacity = 256;
inline constexpr std::chrono::seconds kSendRequestCeiling{180};
inline constexpr std::chrono::seconds kNoEventCeiling{35};

struct UserAgentOptions {
  std::string local_host;        // the agent's own address, an IP text in practice
  std::uint16_t local_port = 0;  // 0: an ephemeral port, then the bound one is used
  Timers* timers = nullptr;      // REQUIRED: every wait and timer of the agent
  LogSink* log = nullptr;        // the default log when null
};

struct UaTables;

// Ends the ACK subscription of an INVITE server transaction when dropped
// (unless a newer one replaced it).
class AckSubscription {
 public:
  AckSubscription(std::weak_ptr<UaTables> tables, TxKey key,
                  std::shared_ptr<BoundedQueue<AckOutcome>> receiver);
  ~AckSubscription();
  AckSubscription(const AckSubscription&) = delete;
  AckSubscription& operator=(const AckSubscription&) = delete;
  [[nodiscard]] const std::shared_ptr<BoundedQueue<AckOutcome>>& receiver() const noexcept {
    return receiver_;
  }
  [[nodiscard]] const TxKey& key() const noexcept { return key_; }

 private:
  std::weak_ptr<UaTables> tables_;
  TxKey key_;
  std::shared_ptr<BoundedQueue<AckOutcome>> receiver_;
};

// The BYE (or the session-refresh) requests of one call, instead of the
// general stream, until dropped, unsubscribed or replaced.
class RequestSubscription {
 public:
  enum class Kind : std::uint8_t { Bye, Refresh };
  RequestSubscription(std::weak_ptr<UaTables> tables, Kind kind, std::string call_id,
                      std::shared_ptr<BoundedQueue<InboundRequest>> receiver);
  ~RequestSubscription();
  RequestSubscription(const RequestSubscription&) = delete;
  RequestSubscription& operator=(const RequestSubscription&) = delete;
  [[nodiscard]] const std::shared_ptr<BoundedQueue<InboundRequest>>& receiver() const noexcept {
    return receiver_;
  }
  [[nodiscard]] const std::string& call_id() const noexcept { return call_id_; }

 private:
  std::weak_ptr<UaTables> tables_;
  Kind kind_;
  std::string call_id_;
  std::shared_ptr<BoundedQueue<InboundRequest>> receiver_;
};
using ByeSubscription = RequestSubscription;
using RefreshSubscription = RequestSubscription;

class UserAgent : public std::enable_shared_from_this<UserAgent> {
 public:
  // Binds the transport to "0.0.0.0:" and the port and starts the agent's
  // tasks; TransportError::Bind when the socket cannot be bound.
  [[nodiscard]] static std::expected<std::shared_ptr<UserAgent>, TransportError> create(
      asio::any_io_executor executor, UserAgentOptions options);
  ~UserAgent();
  UserAgent(const UserAgent&) = delete;
  UserAgent& operator=(const UserAgent&) = delete;

  // Ends the transport, the driver and every task of the agent.
  void shutdown();

  [[nodiscard]] const Uri& local_uri() const noexcept { return local_uri_; }
  [[nodiscard]] const std::string& local_host() const noexcept { return local_host_; }
  [[nodiscard]] std::uint16_t local_port() const noexcept { return local_port_; }
  [[nodiscard]] const std::string& user_agent() const noexcept { return user_agent_; }
  void set_user_agent(std::string product) { user_agent_ = std::move(product); }
  [[nodiscard]] const std::unordered_set<std::string>& own_hosts() const noexcept {
    return own_hosts_;
  }
  void set_own_hosts(std::unordered_set<std::string> hosts) { own_hosts_ = std::move(hosts); }
  [[nodiscard]] UdpTransport& transport() noexcept { return *transport_; }
  [[nodiscard]] const asio::any_io_executor& executor() const noexcept { return executor_; }
  [[nodiscard]] Timers& timers() const noexcept { return *timers_; }
  [[nodiscard]] LogSink& log() const noexcept { return *log_; }

  // Builders: complete messages from the agent's identity (and a dialog);
  // none sends anything.
  [[nodiscard]] Request create_invite(Uri target, std::optional<std::string> user,
                                      std::optional<std::string> sdp,
                                      SessionOffer session = {}) const;
  [[nodiscard]] Request create_register(Uri registrar, std::string_view user,
                                        std::uint32_t expires) const;
  [[nodiscard]] Request create_ack(const SipDialog& dialog) const;
  // Advances the dialog's local CSeq.
  [[nodiscard]] Request create_bye(SipDialog& dialog) const;
  // A session refresh inside the dialog: a re-INVITE with `sdp`, naming this
  // side the refresher of `interval` seconds, with the Min-SE the session
  // was set up with. Advances the dialog's local CSeq.
  [[nodiscard]] Request create_refresh(
      SipDialog& dialog, std::string sdp, std::uint32_t interval,
      std::uint32_t min_interval = kOfferedMinSessionInterval) const;
  [[nodiscard]] Response create_response(const Request& request, std::uint16_t status,
                                         std::string reason) const;

  // Dialogs; the failures are those of SipDialog.
  [[nodiscard]] static std::expected<std::shared_ptr<SipDialog>, std::string> create_server_dialog(
      const Request& invite, std::string local_tag) {
    return SipDialog::from_request(invite, std::move(local_tag));
  }
  [[nodiscard]] static std::expected<std::shared_ptr<SipDialog>, std::string>
  create_dialog_from_response(const Request& invite, const Response& response) {
    return SipDialog::from_response(invite, response);
  }
  // The agent's dialog table, keyed by SipDialog::id.
  void add_dialog(std::shared_ptr<SipDialog> dialog);
  bool remove_dialog(const std::string& id);
  [[nodiscard]] std::shared_ptr<SipDialog> find_dialog(const std::string& id) const;
  // A dialog of the call `call_id`, if the table holds one.
  [[nodiscard]] std::shared_ptr<SipDialog> find_dialog_of_call(std::string_view call_id) const;

  // Sends `request` to `to` in a client transaction and gives its final
  // response (any status), or Send "duplicate live SIP transaction key" or
  // Timeout. Waits at most 35 s for a first event and at most `ceiling`
  // from the start once a provisional response has come; the first
  // provisional's wall-clock time (ms since the epoch) goes to
  // `provisional_at` when given. REQUIRES: a top Via branch.
  asio::awaitable<std::expected<Response, TransportError>> send_request_inner(
      Request request, Endpoint to, std::chrono::nanoseconds ceiling,
      std::shared_ptr<std::atomic<std::uint64_t>> provisional_at);
  asio::awaitable<std::expected<Response, TransportError>> send_request(Request request,
                                                                        Endpoint to);

  // Answers a received request through its server transaction.
  std::expected<void, TransportError> respond(const Request& received, Response response);

  [[nodiscard]] std::optional<AckSubscription> subscribe_ack(const Request& invite);
  [[nodiscard]] std::unique_ptr<ByeSubscription> subscribe_bye(const std::string& call_id);
  [[nodiscard]] std::unique_ptr<RefreshSubscription> subscribe_refresh(const std::string& call_id);
  void unsubscribe_bye(const std::string& call_id);
  void unsubscribe_refresh(const std::string& call_id);

  // The ACK sent for the 2xx of an INVITE, kept under its Call-ID to answer
  // retransmissions of that 2xx until the dialog ends.
  void remember_2xx_ack(const std::string& call_id, Request ack, Endpoint to);
  void evict_2xx_ack(const std::string& call_id);
  [[nodiscard]] bool has_2xx_ack(const std::string& call_id) const;

  // The general inbound stream; taken once per agent (a second call is a
  // programming error and aborts).
  [[nodiscard]] std::shared_ptr<BoundedQueue<InboundRequest>> subscribe_requests();

  // A new INVITE, UPDATE or BYE for the application: into the general
  // channel, or answered 500 when that is full.
  void deliver_via_request_channel(InboundRequest inbound);

 private:
  UserAgent(asio::any_io_executor executor, UserAgentOptions options,
            std::shared_ptr<UdpTransport> transport);
  void start();
  asio::awaitable<void> tu_event_router();
  asio::awaitable<void> forward_requests(std::shared_ptr<BoundedQueue<InboundRequest>> stream);
  void route_server_request(InboundRequest inbound);
  void on_response_event(TuEvent::Response event);

  asio::any_io_executor executor_;
  Timers* timers_;
  LogSink* log_;
  std::shared_ptr<UdpTransport> transport_;
  std::unique_ptr<TxDriver> driver_;
  std::shared_ptr<UaTables> tables_;
  Uri local_uri_;
  std::string local_host_;
  std::uint16_t local_port_ = 0;
  std::string user_agent_ = "Vireo/2.0";
  std::unordered_set<std::string> own_hosts_;
  std::shared_ptr<BoundedQueue<InboundRequest>> request_channel_;
  std::atomic<bool> requests_taken_{false};
  bool stopped_ = false;
};

}  // namespace kova::sip
