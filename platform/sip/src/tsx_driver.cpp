/*
 * Runs the transactions of a TransactionLayer against a transport, a timer service and a queue of
 * transaction-user events. Each entry point hands its input to layer_, which appends what must
 * happen to a TxActions list, and execute() then carries that list out. Timer expiries come back
 * through the fired_ queue and dispatch_timers(), so they reach the layer in the same way as
 * messages do. timer_table_, timer_count_ and the per-start ids are kept in step, so that an
 * expiry queued before a cancel or restart is recognised as stale.
 */
#include "kova/sip/tsx_driver.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "kova/base/overloaded.h"

namespace kova::sip {

namespace {

constexpr std::string_view kDriverTarget = "vireo_sip::tsx::driver";
constexpr std::string_view kUaTarget = "vireo_sip::ua";

// Takes the queue by shared_ptr and the expiry by value, because the detached coroutine outlives
// the fire() call that spawned it.
asio::awaitable<void> push_when_room(std::shared_ptr<BoundedQueue<TimerFired>> queue,
                                     TimerFired fired) {
  co_await queue->push(std::move(fired));
}

}  // namespace

std::string TransportError::display() const {
  switch (kind) {
    case Kind::Bind:
      return "Bind error: " + text;
    case Kind::Send:
      return "Send error: " + text;
    case Kind::Receive:
      return "Receive error: " + text;
    case Kind::ChannelClosed:
      return "Channel closed";
    case Kind::QueueSaturated:
      return "Outgoing SIP queue saturated";
    case Kind::Timeout:
      return "Timeout";
    case Kind::NoServerTransaction:
      return "No server transaction: " + text;
  }
  return text;
}

// Keeps plain pointers to the transport, timers and log, so all three must outlive the driver.
TxDriver::TxDriver(asio::any_io_executor executor, SipSender& transport, Timers& timers,
                   LogSink& log, Options options)
    : executor_(executor),
      transport_(&transport),
      timers_(&timers),
      log_(&log),
      layer_(log),
      fired_(std::make_shared<BoundedQueue<TimerFired>>(executor, options.timer_capacity)),
      tu_events_(std::make_shared<BoundedQueue<TuEvent>>(executor, options.tu_capacity)) {}

TxDriver::~TxDriver() {
  close();
}

// Can run more than once: a second call finds an empty table and just closes the queues again. The
// timers must be cancelled before the driver goes away, because their callbacks capture this.
void TxDriver::close() {
  for (auto& [key, entries] : timer_table_) {
    for (std::optional<TimerEntry>& entry : entries) {
      if (entry) timers_->cancel(entry->handle);
    }
  }
  timer_table_.clear();
  timer_count_ = 0;
  fired_->close();
  tu_events_->close();
}

std::optional<std::uint64_t> TxDriver::timer_id(const TxKey& key, TimerKind kind) const {
  auto it = timer_table_.find(key);
  if (it == timer_table_.end()) return std::nullopt;
  const std::optional<TimerEntry>& entry = it->second[static_cast<std::size_t>(kind)];
  if (!entry) return std::nullopt;
  return entry->id;
}

// Restarting a running timer replaces it under a new id. Suppose id 7 has expired and waits in
// fired_ when the timer is started again as id 8: on_timer_fired() compares 7 with the stored 8
// and drops the old expiry.
void TxDriver::start_timer(const TxKey& key, TimerKind kind, std::chrono::milliseconds duration) {
  cancel_timer(key, kind);
  const std::uint64_t id = next_timer_id_++;
  const Timers::Id handle = timers_->start(duration, [this, key, kind, id] {
    fire(TimerFired{key, kind, id});
  });
  timer_table_[key][static_cast<std::size_t>(kind)] = TimerEntry{id, handle};
  ++timer_count_;
}

void TxDriver::cancel_timer(const TxKey& key, TimerKind kind) {
  auto it = timer_table_.find(key);
  if (it == timer_table_.end()) return;
  std::optional<TimerEntry>& entry = it->second[static_cast<std::size_t>(kind)];
  if (!entry) return;
  timers_->cancel(entry->handle);
  entry.reset();
  --timer_count_;
  // A key stays in the table only while at least one of its slots is armed; the row goes with its
  // last timer.
  for (const std::optional<TimerEntry>& other : it->second) {
    if (other) return;
  }
  timer_table_.erase(it);
}

void TxDriver::cancel_timers(const TxKey& key) {
  auto it = timer_table_.find(key);
  if (it == timer_table_.end()) return;
  for (std::optional<TimerEntry>& entry : it->second) {
    if (!entry) continue;
    timers_->cancel(entry->handle);
    --timer_count_;
  }
  timer_table_.erase(it);
}

void TxDriver::fire(TimerFired fired) {
  // try_push gets a copy, so fired is still intact for the waiting coroutine below. On a closed
  // queue the expiry is dropped.
  auto result = fired_->try_push(fired);
  if (result || result.error() == PushError::Closed) return;
  // The channel is full: the timer waits for room and fires late.
  asio::co_spawn(executor_, push_when_room(fired_, std::move(fired)), asio::detached);
}

// Works in three passes: timers and user events first, in list order, then the collected sends,
// then 503 answers for requests the user queue refused. The send pointers refer into actions,
// which must therefore not grow or shrink until the second pass is over.
void TxDriver::execute(TxActions actions) {
  std::vector<TxAction*> sends;
  std::vector<TuEvent::Request> undelivered;
  for (TxAction& action : actions) {
    std::visit(base::Overloaded{
                   [&](TxAction::SendRequest&) { sends.push_back(&action); },
                   [&](TxAction::SendResponse&) { sends.push_back(&action); },
                   [&](TxAction::StartTimer& t) { start_timer(t.key, t.kind, t.duration); },
                   [&](TxAction::CancelTimer& t) { cancel_timer(t.key, t.kind); },
                   [&](TxAction::Terminated& t) { cancel_timers(t.key); },
                   [&](TxAction::Tu& tu) {
                     auto* request = std::get_if<TuEvent::Request>(&tu.event.value);
                     std::optional<TuEvent::Request> kept;
                     // The event is moved into try_push, so a copy of the request is taken first;
                     // without it there would be nothing left to build the 503 from.
                     if (request != nullptr) kept = *request;
                     auto pushed = tu_events_->try_push(std::move(tu.event));
                     if (pushed) return;
                     log_->write(LogLevel::Error, kDriverTarget,
                                 "SIP transaction-user queue unavailable; event discarded",
                                 {{"error", std::string(push_error_name(pushed.error()))}});
                     if (kept) undelivered.push_back(std::move(*kept));
                   },
               },
               action.value);
  }
  for (TxAction* action : sends) {
    if (auto* r = std::get_if<TxAction::SendRequest>(&action->value)) {
      transport_->send_request(r->request, r->peer);
    } else if (auto* s = std::get_if<TxAction::SendResponse>(&action->value)) {
      transport_->send_response(s->response, s->peer);
    }
  }
  // A request nobody will answer would keep its transaction waiting with no
  // timer running; answered 503, it ends by its own timers.
  for (TuEvent::Request& lost : undelivered) {
    log_->write(
        LogLevel::Warning, kDriverTarget,
        "Request not delivered — answering 503 to end its transaction",
        {{"method", std::string(method_name(lost.request.method))}, {"branch", lost.key.branch}});
    TxActions more;
    // The 503 goes back through the layer, and the actions it yields run in a nested execute(). If
    // the transaction has gone meanwhile, tu_respond returns false and there is nothing to run.
    if (layer_.tu_respond(lost.key, Response::for_request(lost.request, 503, "Service Unavailable"),
                          more)) {
      execute(std::move(more));
    }
  }
}

void TxDriver::on_message(SipMessage message, const Endpoint& source) {
  TxActions actions;
  layer_.on_message(std::move(message), source, actions);
  execute(std::move(actions));
}

void TxDriver::on_timer_fired(const TimerFired& fired) {
  auto it = timer_table_.find(fired.key);
  if (it == timer_table_.end()) return;
  std::optional<TimerEntry>& entry = it->second[static_cast<std::size_t>(fired.kind)];
  // An empty slot means the timer was cancelled after it expired, a different id that it was
  // restarted; both expiries are stale.
  if (!entry || entry->id != fired.id) return;
  // The slot is cleared before the layer runs, because the resulting actions may start the same
  // timer again and would otherwise first cancel a handle that has already fired.
  entry.reset();
  --timer_count_;
  bool any = false;
  for (const std::optional<TimerEntry>& other : it->second) any = any || other.has_value();
  if (!any) timer_table_.erase(it);
  TxActions actions;
  layer_.on_timer(fired.key, fired.kind, actions);
  execute(std::move(actions));
}

// Success means that a server transaction was found for the request, not that the response has
// reached the peer. When none is found the layer adds no actions, so the execute() before the
// check does nothing.
std::expected<void, TransportError> TxDriver::respond(const Request& received, Response response) {
  const std::optional<TxKey> key = server_key_of(received);
  if (!key) {
    return std::unexpected(
        TransportError{TransportError::Kind::NoServerTransaction, "request has no TxKey"});
  }
  TxActions actions;
  const bool found = layer_.tu_respond(*key, std::move(response), actions);
  execute(std::move(actions));
  if (!found) {
    return std::unexpected(
        TransportError{TransportError::Kind::NoServerTransaction,
                       key->branch + " " + std::string(method_name(key->method))});
  }
  return {};
}

std::optional<TxKey> TxDriver::start_client(Request request, const Endpoint& peer) {
  TxActions actions;
  std::optional<TxKey> key = layer_.start_client(std::move(request), peer, actions);
  execute(std::move(actions));
  return key;
}

void TxDriver::deliver_2xx_ack(const TxKey& key, Request ack) {
  TxActions actions;
  layer_.deliver_2xx_ack(key, std::move(ack), actions);
  execute(std::move(actions));
}

// GCC 12 reports the frame of an Asio coroutine member, when optimising, as
// freed by another operator than the one that made it; Asio allocates and
// frees it through its own pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> TxDriver::dispatch_messages(std::shared_ptr<BoundedQueue<Incoming>> incoming,
                                                  InviteLookup invite_keys) {
  while (std::optional<Incoming> next = co_await incoming->pop()) {
    const std::string from =
        log_->enabled(LogLevel::Debug)
            ? next->source.address().to_string() + ":" + std::to_string(next->source.port())
            : std::string();
    if (const auto* response = std::get_if<Response>(&next->message)) {
      if (log_->enabled(LogLevel::Debug)) {
        log_->write(LogLevel::Debug, kUaTarget, "Received SIP response",
                    {{"status", std::to_string(response->status)}, {"from", from}});
      }
      on_message(std::move(next->message), next->source);
      continue;
    }
    const Request& request = std::get<Request>(next->message);
    if (log_->enabled(LogLevel::Debug)) {
      log_->write(LogLevel::Debug, kUaTarget, "Received SIP request",
                  {{"method", std::string(method_name(request.method))}, {"from", from}});
    }
    const bool ack_with_call_id = request.method == Method::Ack && request.headers.call_id;
    if (!ack_with_call_id) {
      on_message(std::move(next->message), next->source);
      continue;
    }
    // request refers into next->message and is read again below, so this call gets a copy where
    // the other paths move.
    on_message(next->message, next->source);
    if (!invite_keys) continue;
    // The ACK of a 2xx has a new branch of its own, so it does not match the INVITE by key. The
    // Call-ID leads to the INVITE's key instead, and the ACK is fed to that transaction.
    if (std::optional<TxKey> key = invite_keys(*request.headers.call_id)) {
      deliver_2xx_ack(*key, request);
    }
  }
}

asio::awaitable<void> TxDriver::dispatch_timers() {
  // The local pointer keeps the queue alive while the coroutine is suspended in pop(), even after
  // the driver has released its own.
  std::shared_ptr<BoundedQueue<TimerFired>> queue = fired_;
  while (std::optional<TimerFired> next = co_await queue->pop()) on_timer_fired(*next);
}
#pragma GCC diagnostic pop

}  // namespace kova::sip
