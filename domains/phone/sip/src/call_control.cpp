// The call-control operations the router, the registration and the call
// tasks share: request exchanges, waiting for an INVITE's final response
// while honouring a cancel, hang-up requests, the media socket, target
// resolution, BYE and CANCEL.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>

#include "kova/phone_sip/ua.h"
#include "kova/sip/wake.h"

namespace kova::phone_sip {

// GCC 12 reports the frame of an Asio coroutine, when optimising, as freed
// by another operator than the one that made it; Asio allocates and frees
// it through its own pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Holds the agent and the exchange by value, so a caller that stops waiting and drops its pointers
// leaves this coroutine writing into an Exchange it still owns.
asio::awaitable<void> run_exchange(std::shared_ptr<sip::UserAgent> agent, sip::Request request,
                                   Endpoint to, std::chrono::nanoseconds ceiling,
                                   std::shared_ptr<Exchange> exchange) {
  exchange->result = co_await agent->send_request_inner(std::move(request), to, ceiling, nullptr);
  // The wake is looked up after the result is stored. A waiter that attached its notifier while
  // the request ran is woken, and one that attaches later finds the result already set, which is
  // why waiters test the result before they wait.
  if (exchange->wake) exchange->wake->notify();
}

}  // namespace

// Starts the request and returns without waiting for it. The result in the returned Exchange stays
// empty until a response or a transport error arrives; a caller that wants to be woken sets `wake`
// on it.
std::shared_ptr<Exchange> start_exchange(const std::shared_ptr<sip::UserAgent>& agent,
                                         sip::Request request, Endpoint to,
                                         std::chrono::nanoseconds ceiling) {
  auto exchange = std::make_shared<Exchange>();
  asio::co_spawn(agent->executor(), run_exchange(agent, std::move(request), to, ceiling, exchange),
                 asio::detached);
  return exchange;
}

// A SIP server matches a CANCEL to its INVITE by the Via branch and the CSeq number, so both are
// copied and only the method changes: "2 INVITE" becomes "2 CANCEL".
sip::Request cancel_request(const sip::Request& invite) {
  sip::Request cancel = sip::Request::new_(sip::Method::Cancel, invite.uri);
  cancel.headers.via = invite.headers.via;
  cancel.headers.from = invite.headers.from;
  cancel.headers.to = invite.headers.to;
  cancel.headers.call_id = invite.headers.call_id;
  cancel.headers.route = invite.headers.route;
  if (invite.headers.cseq)
    cancel.headers.cseq = sip::CSeq{invite.headers.cseq->seq, sip::Method::Cancel};
  return cancel;
}

// Waits in three stages: for the final response, then for an answer to the CANCEL, then once more
// for the INVITE's own final response. A 200 that crosses the CANCEL is still returned, with
// `cancel_sent` true, because the caller must acknowledge and end that call. `invite` is a
// reference and must outlive the wait.
asio::awaitable<std::expected<FinalOrCancel, KovaSipError>> await_final_or_cancel(
    std::shared_ptr<sip::UserAgent> agent, std::chrono::nanoseconds deadline,
    const sip::Request& invite, Endpoint destination, std::shared_ptr<Exchange> exchange,
    WatchReceiver<bool> cancel, std::shared_ptr<sip::BoundedQueue<HangUp>> hangup) {
  using Result = std::expected<FinalOrCancel, KovaSipError>;
  // Dereferences the result, so it may run only once the exchange has one.
  const auto final_of = [&](bool cancel_sent) -> Result {
    if (!*exchange->result) return std::unexpected(KovaSipError::from(exchange->result->error()));
    return FinalOrCancel{**exchange->result, cancel_sent};
  };
  if (cancel.get() || hangup->size() > 0)
    co_return std::unexpected(KovaSipError{KovaSipError::OutgoingCancelled{}});
  sip::Timers& timers = agent->timers();
  auto wake = std::make_shared<sip::Notifier>(agent->executor());
  // One notifier serves the response, the cancel, the hang-up queue and the deadlines. A wake does
  // not say which of them fired, so each loop tests its conditions again.
  exchange->wake = wake;
  cancel.listen(wake);
  hangup->set_listener(wake);
  {
    // The deadline is a point on the timers' clock, not a duration. An INVITE sent again shares
    // it: if the first of two took 12 of 30 seconds, the second has 18 left.
    sip::Deadline give_up(timers, deadline - timers.now(), wake);
    while (true) {
      if (cancel.get()) break;
      // The queue is only looked at, not popped. If the callee answers all the same, the media
      // loop still finds the hang-up there and ends the call.
      if (hangup->size() > 0 || hangup->closed()) break;
      if (exchange->result) co_return final_of(false);
      if (give_up.passed()) break;
      co_await wake->wait();
    }
  }
  // A deadline that passed leads here just as a cancel does, so the callee is told to stop ringing
  // in both cases.
  std::shared_ptr<Exchange> cancelling =
      start_exchange(agent, cancel_request(invite), destination, sip::kSendRequestCeiling);
  cancelling->wake = wake;
  {
    // An answer to the CANCEL does not end the INVITE, so it only cuts this stage short. With the
    // 4 seconds below, the caller waits at most about 5 seconds after the CANCEL.
    sip::Deadline cut_off(timers, std::chrono::seconds(1), wake);
    while (true) {
      if (exchange->result) co_return final_of(true);
      if (cancelling->result || cut_off.passed()) break;
      co_await wake->wait();
    }
  }
  sip::Deadline last(timers, std::chrono::seconds(4), wake);
  while (true) {
    if (exchange->result) co_return final_of(true);
    if (last.passed()) co_return std::unexpected(KovaSipError{KovaSipError::OutgoingCancelled{}});
    co_await wake->wait();
  }
}

// An unknown key is ignored, so a hang-up for a call that has already ended does nothing.
void request_hangup(CallsTable& calls, const std::string& key) {
  auto it = calls.find(key);
  if (it == calls.end()) return;
  sip::Sender<HangUp> sender = it->second;
  (void)sender.try_push(HangUp{});
}

// Returns when the call reports its end, when the reporting side is gone, or after 6 seconds. That
// outlasts hang_up, which may spend 2 seconds resolving the target and 2 more waiting for the
// BYE's answer.
asio::awaitable<void> cancel_and_wait(std::shared_ptr<PhoneUaContext> ctx, std::string key,
                                      WatchReceiver<bool> ended) {
  request_hangup(*ctx->calls, key);
  auto wake = std::make_shared<sip::Notifier>(ctx->agent->executor());
  ended.listen(wake);
  sip::Deadline limit(ctx->agent->timers(), std::chrono::seconds(6), wake);
  while (!ended.get() && !ended.sender_gone() && !limit.passed()) co_await wake->wait();
}

asio::awaitable<void> reject_unplayable(const std::shared_ptr<PhoneUaContext>& ctx,
                                        const sip::Request& invite, const std::string& key) {
  (void)ctx->agent->respond(invite,
                            ctx->agent->create_response(invite, 488, "Not Acceptable Here"));
  // Erased before the event is pushed, so whoever handles CallEnded no longer finds the key in the
  // table.
  ctx->calls->erase(key);
  {
    PhoneLinkEvent event{PhoneLinkEvent::CallEnded{key, kEndRefused}};
    co_await ctx->events.push(std::move(event));
  }
}

// Maps a tag to an even port from 30000 to 44998, as RTP by convention uses even ports. A hash of
// 20001 leaves 5001, which the mask lowers to 5000, giving port 35000.
std::uint16_t media_base_port(std::string_view tag) {
  const std::uint32_t offset = (fnv1a32(tag) % 15000u) & ~1u;
  return static_cast<std::uint16_t>(30000u + offset);
}

std::expected<std::shared_ptr<asio::ip::udp::socket>, std::string> bind_media_socket(
    const asio::any_io_executor& executor, const std::optional<asio::ip::address>& local) {
  // The fresh tag serves as a random number, so calls seldom start their search at the same port.
  return bind_media_socket_from(executor, local, media_base_port(sip::generate_tag()));
}

// Tries 20 ports two apart, for example 30000 to 30038, then lets the system choose. Only the
// error of that last attempt is returned, since the earlier ones merely lead to the next port.
std::expected<std::shared_ptr<asio::ip::udp::socket>, std::string> bind_media_socket_from(
    const asio::any_io_executor& executor, const std::optional<asio::ip::address>& local,
    std::uint16_t base) {
  const asio::ip::address address = local ? *local : asio::ip::address(asio::ip::address_v4::any());
  const auto try_bind = [&](std::uint16_t port, std::error_code& error) {
    auto socket = std::make_shared<asio::ip::udp::socket>(executor);
    const asio::ip::udp::endpoint endpoint(address, port);
    socket->open(endpoint.protocol(), error);
    if (!error) socket->bind(endpoint, error);
    // Without this a send from the media loop could block the executor's thread when the send
    // buffer is full.
    if (!error) socket->non_blocking(true, error);
    return socket;
  };
  for (std::uint16_t i = 0; i < 20; ++i) {
    std::error_code error;
    auto socket = try_bind(static_cast<std::uint16_t>(base + 2 * i), error);
    if (!error) return socket;
  }
  std::error_code error;
  auto socket = try_bind(0, error);
  if (error) return std::unexpected(error.message());
  return socket;
}

// The port is read back from the socket because the search may have ended on a system-chosen one,
// unknown before the bind.
std::expected<std::uint16_t, KovaSipError> announced_media_port(
    const std::expected<Endpoint, std::error_code>& local) {
  if (!local) {
    return std::unexpected(
        KovaSipError{KovaSipError::CallRejected{"cannot read the media socket's local address"}});
  }
  return local->port();
}

// An address literal is returned without a lookup. A name gets 2 seconds; a failed, empty or late
// lookup yields nothing.
asio::awaitable<std::optional<Endpoint>> resolve_host(std::shared_ptr<sip::UserAgent> agent,
                                                      std::string host, std::uint16_t port) {
  std::error_code error;
  const asio::ip::address literal = asio::ip::make_address(host, error);
  if (!error) co_return Endpoint(literal, port);
  // Shared with the handler, which may still run after the time limit has let this coroutine
  // return; locals would be gone by then.
  struct Lookup {
    std::optional<Endpoint> found;
    bool done = false;
  };
  auto lookup = std::make_shared<Lookup>();
  auto wake = std::make_shared<sip::Notifier>(agent->executor());
  auto resolver = std::make_shared<asio::ip::udp::resolver>(agent->executor());
  std::weak_ptr<sip::Notifier> weak_wake = wake;
  resolver->async_resolve(host, std::to_string(port),
                          [lookup, resolver, weak_wake](std::error_code e, auto results) {
                            if (!e && !results.empty()) lookup->found = results.begin()->endpoint();
                            lookup->done = true;
                            if (auto w = weak_wake.lock()) w->notify();
                          });
  sip::Deadline limit(agent->timers(), std::chrono::seconds(2), wake);
  while (!lookup->done && !limit.passed()) co_await wake->wait();
  // The handler holds the resolver and the Lookup itself, so the coroutine can leave without
  // waiting for the cancelled lookup to report.
  if (!lookup->done) resolver->cancel();
  co_return lookup->found;
}

// Yields the fallback both when the target cannot be read as host and port and when its host does
// not resolve, so the caller always has an address to send to.
asio::awaitable<Endpoint> resolve_remote_target(std::shared_ptr<sip::UserAgent> agent,
                                                Endpoint fallback, std::string target) {
  std::optional<std::pair<std::string, std::uint16_t>> host_port = remote_target_addr(target);
  if (!host_port) co_return fallback;
  std::optional<Endpoint> found =
      co_await resolve_host(std::move(agent), std::move(host_port->first), host_port->second);
  co_return found ? *found : fallback;
}

// Any result ends the wait, an error included, and so do 2 seconds of silence. The exchange runs
// on in its own coroutine after that. The dialog must still be usable here, so callers release it
// afterwards.
asio::awaitable<void> hang_up(std::shared_ptr<sip::UserAgent> agent,
                              std::shared_ptr<sip::SipDialog> dialog, Endpoint fallback) {
  sip::Request bye = agent->create_bye(*dialog);
  const Endpoint to = co_await resolve_remote_target(agent, fallback, dialog->get_remote_target());
  std::shared_ptr<Exchange> exchange =
      start_exchange(agent, std::move(bye), to, sip::kSendRequestCeiling);
  auto wake = std::make_shared<sip::Notifier>(agent->executor());
  exchange->wake = wake;
  sip::Deadline limit(agent->timers(), std::chrono::seconds(2), wake);
  while (!exchange->result && !limit.passed()) co_await wake->wait();
}

#pragma GCC diagnostic pop

}  // namespace kova::phone_sip
