// The running transaction service of a user agent: the transaction layer,
// the transport it sends through, the table of running timers and the two
// channels (fired timers, events for the transaction user), and the
// execution of the layer's actions.
//
// Every operation runs on the driver's executor and none suspends while it
// works on the state, so each layer operation and the execution of its
// actions form one step that nothing interleaves with (what a lock around
// the state would give on several threads).
#pragma once

#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "kova/sip/log.h"
#include "kova/sip/queue.h"
#include "kova/sip/sender.h"
#include "kova/sip/timers.h"
#include "kova/sip/transport_error.h"
#include "kova/sip/tsx_layer.h"

namespace kova::sip {

// What a timer sends when its time has come; `id` tells a current timer
// from one that was restarted or stopped since.
struct TimerFired {
  TxKey key;
  TimerKind kind = TimerKind::A;
  std::uint64_t id = 0;
};

class TxDriver {
 public:
  struct Options {
    std::size_t tu_capacity = 16384;
    std::size_t timer_capacity = 65536;
  };

  TxDriver(asio::any_io_executor executor, SipSender& transport, Timers& timers, LogSink& log,
           Options options);
  TxDriver(asio::any_io_executor executor, SipSender& transport, Timers& timers, LogSink& log)
      : TxDriver(std::move(executor), transport, timers, log, Options{}) {}
  ~TxDriver();
  TxDriver(const TxDriver&) = delete;
  TxDriver& operator=(const TxDriver&) = delete;

  // Carries out `actions`: timers and events first, in order, then the
  // sends in their order. A new request the transaction-user queue cannot
  // take is answered 503 "Service Unavailable" through its transaction, so
  // that the transaction ends by its timers.
  void execute(TxActions actions);

  // A received message: the layer routes it and its actions run.
  void on_message(SipMessage message, const Endpoint& source);
  // A fired timer: fed to its transaction when it is still the current one.
  void on_timer_fired(const TimerFired& fired);
  // The transaction user answers `received` through its server
  // transaction; NoServerTransaction when there is none.
  std::expected<void, TransportError> respond(const Request& received, Response response);
  // Starts a client transaction; none for a live key or a request without a
  // top Via branch.
  std::optional<TxKey> start_client(Request request, const Endpoint& peer);
  // The ACK of a 2xx, routed by its Call-ID to the INVITE's transaction.
  void deliver_2xx_ack(const TxKey& key, Request ack);

  // The Call-ID to INVITE server transaction table of the user agent.
  using InviteLookup = std::function<std::optional<TxKey>(std::string_view call_id)>;
  // Takes received messages until the queue ends; an ACK whose Call-ID the
  // lookup knows is also delivered as the ACK of a 2xx.
  asio::awaitable<void> dispatch_messages(std::shared_ptr<BoundedQueue<Incoming>> incoming,
                                          InviteLookup invite_keys);
  // Takes fired timers until the channel is closed.
  asio::awaitable<void> dispatch_timers();

  [[nodiscard]] BoundedQueue<TuEvent>& tu_events() noexcept { return *tu_events_; }
  [[nodiscard]] BoundedQueue<TimerFired>& fired_timers() noexcept { return *fired_; }
  [[nodiscard]] const TransactionLayer& layer() const noexcept { return layer_; }
  // The number of timers in the table.
  [[nodiscard]] std::size_t running_timers() const noexcept { return timer_count_; }
  // The id of the running timer of `key` and `kind`, if one runs.
  [[nodiscard]] std::optional<std::uint64_t> timer_id(const TxKey& key, TimerKind kind) const;

  // Stops every timer and closes both channels; the dispatchers then end.
  void close();

 private:
  struct TimerEntry {
    std::uint64_t id;
    Timers::Id handle;
  };
  using KeyTimers = std::array<std::optional<TimerEntry>, kTimerKinds>;

  void start_timer(const TxKey& key, TimerKind kind, std::chrono::milliseconds duration);
  void cancel_timer(const TxKey& key, TimerKind kind);
  void cancel_timers(const TxKey& key);
  void fire(TimerFired fired);

  asio::any_io_executor executor_;
  SipSender* transport_;
  Timers* timers_;
  LogSink* log_;
  TransactionLayer layer_;
  std::unordered_map<TxKey, KeyTimers, TxKeyHash> timer_table_;
  std::size_t timer_count_ = 0;
  std::uint64_t next_timer_id_ = 0;
  std::shared_ptr<BoundedQueue<TimerFired>> fired_;
  std::shared_ptr<BoundedQueue<TuEvent>> tu_events_;
};

}  // namespace kova::sip
