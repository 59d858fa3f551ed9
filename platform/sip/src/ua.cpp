/*
 * Puts a SIP user agent on top of TxDriver: it builds requests and responses, sends requests and
 * awaits their final answers, and hands inbound requests to whoever asked for them. start()
 * launches three loops, of which tu_event_router() takes the driver's events and passes them to a
 * waiting send_request, a subscriber or the general request channel. These parts meet in UaTables,
 * whose maps are used without a lock, so the executor must keep access to them serialised.
 * shutdown() closes the queues, which is what ends the loops.
 */
#include "kova/sip/ua.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdio>
#include <cstdlib>

#include "kova/base/overloaded.h"
#include "kova/sip/parser.h"
#include "kova/sip/session_timer.h"
#include "kova/sip/wake.h"

namespace kova::sip {

constexpr std::string_view kAgentTarget = "vireo_sip::ua";

// The agent's tables, shared with the subscription guards.
struct UaTables {
  LogSink* log = nullptr;
  // One queue per send_request in flight, under its client key. The router fills it and the
  // request's own cleanup removes it.
  std::unordered_map<TxKey, std::shared_ptr<BoundedQueue<TuEvent>>, TxKeyHash> waiters;
  // Keyed by the INVITE's server transaction; a new subscription for the same key takes the place
  // of the old.
  std::unordered_map<TxKey, std::shared_ptr<BoundedQueue<AckOutcome>>, TxKeyHash> ack_subscribers;
  // Leads from a Call-ID to the key of the latest pending inbound INVITE. The router writes it;
  // the message loop reads it to tie the ACK of a 2xx to its INVITE.
  std::unordered_map<std::string, TxKey> invite_keys;
  std::unordered_map<std::string, std::shared_ptr<BoundedQueue<InboundRequest>>> bye_subscribers;
  std::unordered_map<std::string, std::shared_ptr<BoundedQueue<InboundRequest>>>
      refresh_subscribers;
  // The ACK sent for a call's 2xx and where it went, kept for sending again. Entries have no
  // expiry and are removed only by evict_2xx_ack().
  std::unordered_map<std::string, std::pair<Request, Endpoint>> acked_2xx;
  std::unordered_map<std::string, std::shared_ptr<SipDialog>> dialogs;
};

namespace {

Via top_via(const std::string& host, std::uint16_t port) {
  Via via = Via::new_("UDP", host);
  via.port = port;
  // A fresh branch for each request gives each one its own transaction key.
  via.params.set("branch", generate_branch());
  // rport without a value asks the peer to answer to the port the request came from (RFC 3581).
  via.params.set("rport", std::nullopt);
  return via;
}

Uri uri_or_sip(const std::string& text) {
  auto parsed = parse_uri(text);
  return parsed ? *parsed : Uri::sip(text);
}

std::uint64_t unix_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0 rather than a huge unsigned number. In send_request_inner() 0
  // also stands for no provisional response yet.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

AckSubscription::AckSubscription(std::weak_ptr<UaTables> tables, TxKey key,
                                 std::shared_ptr<BoundedQueue<AckOutcome>> receiver)
    : tables_(std::move(tables)), key_(std::move(key)), receiver_(std::move(receiver)) {}

AckSubscription::~AckSubscription() {
  auto tables = tables_.lock();
  if (!tables || !receiver_) return;
  auto it = tables->ack_subscribers.find(key_);
  // Only the guard's own receiver is removed. If B subscribed to the same key after A, the table
  // holds B's queue, and destroying A must leave it there.
  if (it == tables->ack_subscribers.end() || it->second != receiver_) return;
  tables->ack_subscribers.erase(it);
  tables->log->write(LogLevel::Debug, kAgentTarget,
                     "ACK subscription auto-unsubscribed on drop (RAII guard)",
                     {{"branch", key_.branch}});
}

RequestSubscription::RequestSubscription(std::weak_ptr<UaTables> tables, Kind kind,
                                         std::string call_id,
                                         std::shared_ptr<BoundedQueue<InboundRequest>> receiver)
    : tables_(std::move(tables)),
      kind_(kind),
      call_id_(std::move(call_id)),
      receiver_(std::move(receiver)) {}

// The agent may be gone by now, hence the weak pointer. An entry already removed by
// unsubscribe_bye() or unsubscribe_refresh(), or replaced by a newer subscription, is left alone.
RequestSubscription::~RequestSubscription() {
  auto tables = tables_.lock();
  if (!tables) return;
  auto& map = kind_ == Kind::Bye ? tables->bye_subscribers : tables->refresh_subscribers;
  auto it = map.find(call_id_);
  if (it == map.end() || it->second != receiver_) return;
  map.erase(it);
  tables->log->write(LogLevel::Debug, kAgentTarget,
                     kind_ == Kind::Bye
                         ? "BYE subscription auto-unsubscribed on drop (RAII guard)"
                         : "Refresh subscription auto-unsubscribed on drop (RAII guard)",
                     {{"call_id", call_id_}});
}

std::expected<std::shared_ptr<UserAgent>, TransportError> UserAgent::create(
    asio::any_io_executor executor, UserAgentOptions options) {
  if (options.timers == nullptr) {
    return std::unexpected(TransportError{TransportError::Kind::Bind, "no timers given"});
  }
  if (options.log == nullptr) options.log = &default_log();
  auto transport = UdpTransport::bind(executor, "0.0.0.0:" + std::to_string(options.local_port),
                                      {options.log, options.timers, {}});
  if (!transport) return std::unexpected(transport.error());
  std::shared_ptr<UserAgent> agent(new UserAgent(executor, std::move(options), *transport));
  // Kept out of the constructor because the router calls shared_from_this(), which needs a
  // shared_ptr that already owns the agent.
  agent->start();
  return agent;
}

// With local_port 0 the advertised port is the bound one: bound to 40123, Via and Contact say
// 40123. It is read through the member transport_, as the parameter has been moved from, so
// transport_ must be declared before local_port_.
UserAgent::UserAgent(asio::any_io_executor executor, UserAgentOptions options,
                     std::shared_ptr<UdpTransport> transport)
    : executor_(executor),
      timers_(options.timers),
      log_(options.log),
      transport_(std::move(transport)),
      tables_(std::make_shared<UaTables>()),
      local_host_(std::move(options.local_host)),
      local_port_(options.local_port != 0 ? options.local_port
                                          : transport_->local_address().port()),
      request_channel_(
          std::make_shared<BoundedQueue<InboundRequest>>(executor, kRequestChannelCapacity)) {
  tables_->log = log_;
  local_uri_ = Uri::sip(local_host_);
  local_uri_.port = local_port_;
  driver_ = std::make_unique<TxDriver>(executor_, *transport_, *timers_, *log_);
}

UserAgent::~UserAgent() {
  shutdown();
}

// The router holds a shared_ptr to the agent, so the destructor cannot be reached while it runs;
// an owner has to call this rather than just drop its pointer. Later calls return at once.
void UserAgent::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  transport_->shutdown();
  driver_->close();
  request_channel_->close();
  // The waiters are closed but not erased: each send_request wakes, returns Timeout and removes
  // its own entry.
  for (auto& [key, waiter] : tables_->waiters) waiter->close();
}

void UserAgent::start() {
  // The lookup runs inside the driver's message loop and holds the tables weakly, so it returns
  // nothing once the agent has released them.
  std::weak_ptr<UaTables> tables = tables_;
  asio::co_spawn(
      executor_,
      driver_->dispatch_messages(transport_->incoming(),
                                 [tables](std::string_view call_id) -> std::optional<TxKey> {
                                   auto t = tables.lock();
                                   if (!t) return std::nullopt;
                                   auto it = t->invite_keys.find(std::string(call_id));
                                   if (it == t->invite_keys.end()) return std::nullopt;
                                   return it->second;
                                 }),
      asio::detached);
  asio::co_spawn(executor_, driver_->dispatch_timers(), asio::detached);
  asio::co_spawn(executor_, tu_event_router(), asio::detached);
}

// ---- builders ----

Request UserAgent::create_invite(Uri target, std::optional<std::string> user,
                                 std::optional<std::string> sdp, SessionOffer session) const {
  // target is copied here and moved into To below, so the request line and To name the same URI.
  Request r = Request::new_(Method::Invite, target);
  r.headers.via = {top_via(local_host_, local_port_)};
  Uri from_uri = local_uri_;
  if (user) from_uri.user = std::move(*user);
  // From gets its tag now; To has none, since the peer adds one when it answers.
  r.headers.from =
      Address::with_tag(Address{std::move(from_uri), std::nullopt, {}}, generate_tag());
  r.headers.to = Address{std::move(target), std::nullopt, {}};
  r.headers.call_id = generate_call_id(local_host_);
  r.headers.cseq = CSeq{1, Method::Invite};
  r.headers.max_forwards = 70;
  Uri contact = Uri::sip(local_host_);
  contact.port = local_port_;
  r.headers.contact = {Address{std::move(contact), std::nullopt, {}}};
  r.headers.user_agent = user_agent_;
  r.headers.supported = {"replaces", "timer"};
  r.set_header("Session-Expires", session_expires_value(session.interval, kOfferedRefresher));
  r.set_header("Min-SE", std::to_string(session.min_interval));
  r.headers.allow = {Method::Invite,  Method::Ack,  Method::Bye,   Method::Cancel,
                     Method::Options, Method::Info, Method::Refer, Method::Notify};
  if (sdp) {
    r.headers.content_type = ContentType::sdp();
    r.headers.content_length = sdp->size();
    r.body = std::move(*sdp);
  }
  return r;
}

Request UserAgent::create_register(Uri registrar, std::string_view user,
                                   std::uint32_t expires) const {
  // The address of record is the user at the registrar's host. It is built before registrar is
  // moved into the request, and used for both From and To.
  Uri aor = Uri::sip(registrar.host);
  aor.user = std::string(user);
  Request r = Request::new_(Method::Register, std::move(registrar));
  r.headers.via = {top_via(local_host_, local_port_)};
  r.headers.from = Address::with_tag(Address{aor, std::nullopt, {}}, generate_tag());
  r.headers.to = Address{aor, std::nullopt, {}};
  r.headers.call_id = generate_call_id(local_host_);
  r.headers.cseq = CSeq{1, Method::Register};
  r.headers.max_forwards = 70;
  Uri contact = Uri::sip(local_host_);
  contact.port = local_port_;
  contact.user = std::string(user);
  r.headers.contact = {Address{std::move(contact), std::nullopt, {}}};
  r.headers.expires = expires;
  r.headers.user_agent = user_agent_;
  return r;
}

namespace {

// From is the local side and To the remote side, whichever of them began the call. The caller
// picks cseq, because an ACK repeats a number where other requests need a new one.
Request in_dialog_request(const UserAgent& agent, const SipDialog& dialog, Method method,
                          std::uint32_t cseq) {
  Request r = Request::new_(method, uri_or_sip(dialog.get_remote_target()));
  r.headers.via = {top_via(agent.local_host(), agent.local_port())};
  auto local = parse_uri(dialog.local_uri());
  Uri from_uri;
  // If the stored local URI does not parse, the agent's own host and port stand in; the tag still
  // comes from the dialog, and that is what the peer matches on.
  if (local) {
    from_uri = *local;
  } else {
    from_uri = Uri::sip(agent.local_host());
    from_uri.port = agent.local_port();
  }
  r.headers.from =
      Address::with_tag(Address{std::move(from_uri), std::nullopt, {}}, dialog.local_tag());
  r.headers.to = Address::with_tag(Address{uri_or_sip(dialog.remote_uri()), std::nullopt, {}},
                                   dialog.remote_tag());
  r.headers.call_id = dialog.call_id();
  r.headers.cseq = CSeq{cseq, method};
  r.headers.max_forwards = 70;
  r.headers.route = dialog.route_set();
  return r;
}

}  // namespace

// Reads the sequence number without advancing it, since an ACK carries the number of the INVITE it
// confirms. Build it before a BYE or refresh takes the next number from the same dialog.
Request UserAgent::create_ack(const SipDialog& dialog) const {
  return in_dialog_request(*this, dialog, Method::Ack, dialog.local_cseq());
}

Request UserAgent::create_bye(SipDialog& dialog) const {
  return in_dialog_request(*this, dialog, Method::Bye, dialog.next_local_cseq());
}

// Builds a re-INVITE in the dialog. Refresher::Uac names the sender of this request, so this side
// offers to do the next refreshes too, whichever side placed the call.
Request UserAgent::create_refresh(SipDialog& dialog, std::string sdp, std::uint32_t interval,
                                  std::uint32_t min_interval) const {
  Request r = in_dialog_request(*this, dialog, Method::Invite, dialog.next_local_cseq());
  Uri contact = Uri::sip(local_host_);
  contact.port = local_port_;
  r.headers.contact = {Address{std::move(contact), std::nullopt, {}}};
  r.headers.user_agent = user_agent_;
  r.headers.supported = {"replaces", "timer"};
  r.set_header("Session-Expires", session_expires_value(interval, Refresher::Uac));
  r.set_header("Min-SE", std::to_string(min_interval));
  r.headers.content_type = ContentType::sdp();
  r.headers.content_length = sdp.size();
  r.body = std::move(sdp);
  return r;
}

Response UserAgent::create_response(const Request& request, std::uint16_t status,
                                    std::string reason) const {
  Response r = Response::for_request(request, status, std::move(reason));
  // Requests inside a dialog already carry a To tag and keep it; for others a tag is made here,
  // whatever the status.
  if (r.headers.to && !r.headers.to->tag()) {
    r.headers.to = Address::with_tag(std::move(*r.headers.to), generate_tag());
  }
  // A response that makes or refreshes a dialog tells the peer where the
  // dialog's requests go (RFC 3261 12.1.1); a peer refuses a 2xx without it.
  const bool names_target = request.method == Method::Invite || request.method == Method::Update;
  // So 180 and 200 to an INVITE carry Contact, while 100 and 486 do not.
  if (names_target && status > 100 && status < 300) {
    Uri contact = Uri::sip(local_host_);
    contact.port = local_port_;
    r.headers.contact = {Address{std::move(contact), std::nullopt, {}}};
  }
  r.headers.user_agent = user_agent_;
  // The response starts without a body; whoever adds one must set the length too.
  r.headers.content_length = 0;
  return r;
}

// ---- dialogs ----

void UserAgent::add_dialog(std::shared_ptr<SipDialog> dialog) {
  std::string id = dialog->id();
  tables_->dialogs[std::move(id)] = std::move(dialog);
}

bool UserAgent::remove_dialog(const std::string& id) {
  return tables_->dialogs.erase(id) > 0;
}

std::shared_ptr<SipDialog> UserAgent::find_dialog(const std::string& id) const {
  auto it = tables_->dialogs.find(id);
  return it == tables_->dialogs.end() ? nullptr : it->second;
}

std::shared_ptr<SipDialog> UserAgent::find_dialog_of_call(std::string_view call_id) const {
  // Walks the table until a dialog matches. Several dialogs can share a Call-ID when a call was
  // forked, and then the first one met is returned, in no defined order.
  for (const auto& [id, dialog] : tables_->dialogs) {
    if (dialog->call_id() == call_id) return dialog;
  }
  return nullptr;
}

// ---- requests ----

// GCC 12 reports the frame of an Asio coroutine member, when optimising, as
// freed by another operator than the one that made it; Asio allocates and
// frees it through its own pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

asio::awaitable<std::expected<Response, TransportError>> UserAgent::send_request(Request request,
                                                                                 Endpoint to) {
  co_return co_await send_request_inner(std::move(request), to, kSendRequestCeiling, nullptr);
}

// Starts a client transaction and waits for its final answer. The router puts the transaction's
// events in waiter; the loop drains them and sleeps on wake when there are none. A final response
// of any status comes back as a value, so a 486 is not an error here.
asio::awaitable<std::expected<Response, TransportError>> UserAgent::send_request_inner(
    Request request, Endpoint to, std::chrono::nanoseconds ceiling,
    std::shared_ptr<std::atomic<std::uint64_t>> provisional_at) {
  std::optional<std::string_view> branch =
      request.headers.via.empty() ? std::nullopt : request.headers.via.front().branch();
  // A request without a branch or CSeq could not be matched to its responses, so it counts as a
  // programming error and ends the process.
  if (!branch || !request.headers.cseq) {
    std::fputs("outbound client transaction requires a top Via branch\n", stderr);
    std::abort();
  }
  // The branch is copied into the key because the view points into request, which is moved away
  // later.
  const TxKey key{std::string(*branch), false, request.method};
  const Method method = request.method;
  const auto duplicate = [] {
    return std::unexpected(
        TransportError{TransportError::Kind::Send, "duplicate live SIP transaction key"});
  };
  if (stopped_) co_return std::unexpected(TransportError{TransportError::Kind::ChannelClosed, {}});
  if (tables_->waiters.contains(key)) co_return duplicate();
  auto waiter = std::make_shared<BoundedQueue<TuEvent>>(executor_, kWaiterCapacity);
  // Registered before the transaction starts, so the router has somewhere to put its first event.
  tables_->waiters.emplace(key, waiter);
  // Removes this wait's entry however the coroutine ends (also when its
  // frame is destroyed unfinished).
  struct Cleanup {
    std::weak_ptr<UaTables> tables;
    TxKey key;
    std::shared_ptr<BoundedQueue<TuEvent>> waiter;
    ~Cleanup() {
      auto t = tables.lock();
      if (!t) return;
      auto it = t->waiters.find(key);
      if (it != t->waiters.end() && it->second == waiter) t->waiters.erase(it);
    }
  } cleanup{tables_, key, waiter};
  // Also covers a key that is live in the layer but has no waiter, for instance when an earlier
  // wait was abandoned while its transaction still runs.
  if (!driver_->start_client(std::move(request), to)) co_return duplicate();

  auto wake = std::make_shared<Notifier>(executor_);
  // New events and the deadline both signal the same notifier, so a single wait covers either.
  waiter->set_listener(wake);
  const std::chrono::nanoseconds started = timers_->now();
  bool in_proceeding = false;
  // Until a provisional response arrives the limit is kNoEventCeiling; the first one replaces it
  // with the caller's ceiling.
  auto ceiling_timer = std::make_unique<Deadline>(*timers_, kNoEventCeiling, wake);
  while (true) {
    // Events come before the closed and deadline checks, so an answer already queued is returned
    // even if the deadline has just passed.
    if (std::optional<TuEvent> event = waiter->try_pop()) {
      if (auto* r = std::get_if<TuEvent::Response>(&event->value)) {
        if (r->response.status >= 100 && r->response.status <= 199) {
          if (!in_proceeding) {
            in_proceeding = true;
            // Counted from the start, not from the provisional response: with a ceiling of 60 s
            // and a 180 after 2 s, 58 s remain. Later provisional responses do not extend it.
            const std::chrono::nanoseconds left = started + ceiling - timers_->now();
            ceiling_timer = std::make_unique<Deadline>(*timers_, left, wake);
          }
          if (provisional_at) {
            std::uint64_t expected = 0;
            // The swap succeeds only while the value is 0, so the first provisional response sets
            // the time and later ones leave it.
            provisional_at->compare_exchange_strong(expected, unix_millis());
          }
          continue;
        }
        co_return std::move(r->response);
      }
      if (std::holds_alternative<TuEvent::Timeout>(event->value)) {
        co_return std::unexpected(TransportError{TransportError::Kind::Timeout, {}});
      }
      continue;
    }
    if (waiter->closed()) {
      co_return std::unexpected(TransportError{TransportError::Kind::Timeout, {}});
    }
    if (ceiling_timer->passed()) {
      log_->write(LogLevel::Warning, kAgentTarget,
                  "no TU event before the state-dependent waiter ceiling — transaction event was "
                  "likely lost; failing the request with Timeout",
                  {{"method", std::string(method_name(method))},
                   {"branch", key.branch},
                   {"in_proceeding", in_proceeding ? "true" : "false"}});
      co_return std::unexpected(TransportError{TransportError::Kind::Timeout, {}});
    }
    co_await wake->wait();
  }
}

std::expected<void, TransportError> UserAgent::respond(const Request& received, Response response) {
  if (stopped_) return std::unexpected(TransportError{TransportError::Kind::ChannelClosed, {}});
  return driver_->respond(received, std::move(response));
}

// ---- subscriptions ----

std::optional<AckSubscription> UserAgent::subscribe_ack(const Request& invite) {
  std::optional<TxKey> key = server_key_of(invite);
  if (!key) return std::nullopt;
  auto receiver = std::make_shared<BoundedQueue<AckOutcome>>(executor_, kAckSubscriberCapacity);
  // Replaces an earlier receiver for the same INVITE. The router discards an outcome that has no
  // subscriber, so subscribe before sending the response that the ACK will confirm.
  tables_->ack_subscribers[*key] = receiver;
  log_->write(LogLevel::Debug, kAgentTarget, "Subscribed to ACK lifecycle",
              {{"branch", key->branch}});
  return std::optional<AckSubscription>(std::in_place, tables_, *key, std::move(receiver));
}

std::unique_ptr<ByeSubscription> UserAgent::subscribe_bye(const std::string& call_id) {
  auto receiver = std::make_shared<BoundedQueue<InboundRequest>>(executor_, kByeSubscriberCapacity);
  // From here on a BYE with this Call-ID is offered to the receiver before the general channel,
  // until the returned guard is destroyed or another subscription replaces it.
  tables_->bye_subscribers[call_id] = receiver;
  log_->write(LogLevel::Debug, kAgentTarget, "Subscribed to BYE requests", {{"call_id", call_id}});
  return std::make_unique<ByeSubscription>(tables_, RequestSubscription::Kind::Bye, call_id,
                                           std::move(receiver));
}

std::unique_ptr<RefreshSubscription> UserAgent::subscribe_refresh(const std::string& call_id) {
  auto receiver =
      std::make_shared<BoundedQueue<InboundRequest>>(executor_, kRefreshSubscriberCapacity);
  tables_->refresh_subscribers[call_id] = receiver;
  log_->write(LogLevel::Debug, kAgentTarget,
              "Subscribed to session-refresh requests (UPDATE/re-INVITE)", {{"call_id", call_id}});
  return std::make_unique<RefreshSubscription>(tables_, RequestSubscription::Kind::Refresh, call_id,
                                               std::move(receiver));
}

void UserAgent::unsubscribe_bye(const std::string& call_id) {
  // Erases whatever receiver is current for the Call-ID, unlike the guard's destructor, which
  // first checks that it is its own.
  tables_->bye_subscribers.erase(call_id);
  log_->write(LogLevel::Debug, kAgentTarget, "Unsubscribed from BYE requests",
              {{"call_id", call_id}});
}

void UserAgent::unsubscribe_refresh(const std::string& call_id) {
  tables_->refresh_subscribers.erase(call_id);
  log_->write(LogLevel::Debug, kAgentTarget, "Unsubscribed from session-refresh requests",
              {{"call_id", call_id}});
}

void UserAgent::remember_2xx_ack(const std::string& call_id, Request ack, Endpoint to) {
  // One ACK is kept per Call-ID: a later one, such as for a refresh, overwrites it.
  tables_->acked_2xx[call_id] = {std::move(ack), to};
}

void UserAgent::evict_2xx_ack(const std::string& call_id) {
  if (tables_->acked_2xx.erase(call_id) > 0) {
    log_->write(LogLevel::Debug, kAgentTarget, "Evicted cached 2xx ACK (dialog teardown)",
                {{"call_id", call_id}});
  }
}

bool UserAgent::has_2xx_ack(const std::string& call_id) const {
  return tables_->acked_2xx.contains(call_id);
}

std::shared_ptr<BoundedQueue<InboundRequest>> UserAgent::subscribe_requests() {
  // The atomic exchange lets exactly one call through, even if two come at once; two readers would
  // each get only part of the requests.
  if (requests_taken_.exchange(true)) {
    std::fputs(
        "UserAgent::subscribe_requests called more than once — inbound request stream is a "
        "single-consumer channel\n",
        stderr);
    std::abort();
  }
  auto stream = std::make_shared<BoundedQueue<InboundRequest>>(executor_, kRequestStreamCapacity);
  asio::co_spawn(executor_, forward_requests(stream), asio::detached);
  return stream;
}

asio::awaitable<void> UserAgent::forward_requests(
    std::shared_ptr<BoundedQueue<InboundRequest>> stream) {
  // The loop works on its own copies, not on members, so it does not need the agent to stay alive.
  std::shared_ptr<BoundedQueue<InboundRequest>> channel = request_channel_;
  LogSink* log = log_;
  while (std::optional<InboundRequest> next = co_await channel->pop()) {
    // A count of 1 is this coroutine's own reference. It is looked at only when a request comes
    // in.
    if (stream.use_count() == 1) break;  // the stream's reader is gone
    auto pushed = stream->try_push(std::move(*next));
    if (!pushed && pushed.error() == PushError::Closed) break;
    // When the stream is full the request is dropped, so a slow reader does not block the channel.
    if (!pushed) {
      log->write(LogLevel::Warning, kAgentTarget,
                 "Orchestrator request stream full — dropping inbound request (downstream is "
                 "behind)");
    }
  }
  stream->close();
}

void UserAgent::deliver_via_request_channel(InboundRequest inbound) {
  if (request_channel_->closed()) {
    log_->write(LogLevel::Warning, kAgentTarget, "Request channel closed");
    return;
  }
  // Checked before pushing because inbound is still needed for the 500 when there is no room.
  if (request_channel_->free_slots() == 0) {
    log_->write(LogLevel::Warning, kAgentTarget,
                "Request channel full — answering 500 to terminate the transaction",
                {{"method", std::string(method_name(inbound.request.method))},
                 {"call_id", inbound.request.headers.call_id.value_or("")}});
    auto sent = driver_->respond(
        inbound.request, Response::for_request(inbound.request, 500, "Server Internal Error"));
    if (!sent && sent.error().kind == TransportError::Kind::NoServerTransaction) {
      std::optional<TxKey> key = server_key_of(inbound.request);
      log_->write(LogLevel::Debug, kAgentTarget,
                  "500 not sent — server transaction already terminated",
                  {{"branch", key ? key->branch : std::string()}});
    }
    return;
  }
  (void)request_channel_->try_push(std::move(inbound));
}

// ---- router ----

void UserAgent::on_response_event(TuEvent::Response event) {
  // A live request gets its response through its waiter. With no waiter, only a 2xx to an INVITE
  // still matters, since the peer repeats it until it sees an ACK.
  auto it = tables_->waiters.find(event.key);
  if (it != tables_->waiters.end()) {
    (void)it->second->try_push(TuEvent{std::move(event)});
    return;
  }
  const Response& response = event.response;
  const bool is_2xx = response.status >= 200 && response.status <= 299;
  if (!is_2xx || event.key.method != Method::Invite) {
    log_->write(
        LogLevel::Warning, kAgentTarget,
        "No matching waiter for TuEvent::Response (non-2xx-invite unmatched)",
        {{"branch", event.key.branch}, {"method", std::string(method_name(event.key.method))}});
    return;
  }
  if (!response.headers.call_id) return;
  auto ack = tables_->acked_2xx.find(*response.headers.call_id);
  if (ack == tables_->acked_2xx.end()) {
    log_->write(
        LogLevel::Warning, kAgentTarget, "Unmatched 2xx retransmit with no cached ACK",
        {{"branch", event.key.branch}, {"method", std::string(method_name(event.key.method))}});
    return;
  }
  log_->write(
      LogLevel::Debug, kAgentTarget,
      "re-ACK on 2xx retransmit (UAC core owns the 2xx ACK, §13.2.2.4)",
      {{"call_id", *response.headers.call_id}, {"status", std::to_string(response.status)}});
  // Sent as raw bytes past the transaction layer: the ACK to a 2xx has no client transaction, and
  // the stored one goes out unchanged with its old branch.
  auto sent = transport_->send_datagram(ack->second.first.to_bytes(), ack->second.second);
  if (!sent) {
    log_->write(LogLevel::Warning, kAgentTarget, "Failed to re-send cached 2xx ACK",
                {{"call_id", *response.headers.call_id}, {"error", sent.error().display()}});
  }
}

void UserAgent::route_server_request(InboundRequest inbound) {
  const Method method = inbound.request.method;
  const std::optional<std::string>& call_id = inbound.request.headers.call_id;
  const bool refresh = method == Method::Invite || method == Method::Update;
  // Subscribers are found by Call-ID, so without one the general channel is the only way.
  if ((refresh || method == Method::Bye) && !call_id) {
    deliver_via_request_channel(std::move(inbound));
    return;
  }
  if (refresh || method == Method::Bye) {
    auto& map = refresh ? tables_->refresh_subscribers : tables_->bye_subscribers;
    auto it = map.find(*call_id);
    if (it != map.end()) {
      if (refresh) {
        log_->write(
            LogLevel::Debug, kAgentTarget,
            "Routing incoming " + std::string(method_name(method)) + " to refresh subscriber",
            {{"call_id", *call_id}, {"method", std::string(method_name(method))}});
      } else {
        log_->write(LogLevel::Info, kAgentTarget, "Routing incoming BYE to subscriber",
                    {{"call_id", *call_id}});
      }
      // A copy is pushed so that inbound is still there for the general channel if the
      // subscriber's queue is full or closed.
      InboundRequest copy = inbound;
      auto pushed = it->second->try_push(std::move(copy));
      if (pushed) return;
      if (pushed.error() == PushError::Closed) {
        log_->write(
            LogLevel::Warning, kAgentTarget,
            refresh ? "Refresh subscriber channel closed — subscriber leaked without unsubscribe"
                    : "BYE subscriber channel closed — subscriber leaked without unsubscribe",
            {{"call_id", *call_id}});
      } else {
        log_->write(
            LogLevel::Warning, kAgentTarget,
            refresh
                ? "Refresh subscriber channel full — falling back to the general request channel"
                : "BYE subscriber channel full — falling back to the general request channel",
            {{"call_id", *call_id}});
      }
    }
    deliver_via_request_channel(std::move(inbound));
    return;
  }
  // Other methods have no subscribers here. A full channel is only logged for them, while
  // deliver_via_request_channel() answers 500.
  auto pushed = request_channel_->try_push(std::move(inbound));
  if (pushed) return;
  log_->write(LogLevel::Warning, kAgentTarget,
              pushed.error() == PushError::Full
                  ? "Request channel full — dropping inbound request; carrier will retransmit "
                    "(downstream consumer is behind)"
                  : "Request channel closed");
}

asio::awaitable<void> UserAgent::tu_event_router() {
  // Keep the agent alive while the router runs; shutdown ends the queue.
  std::shared_ptr<UserAgent> self = shared_from_this();
  // Inbound INVITEs that are still open, kept so that a CANCEL can be followed by a 487 to the
  // original request.
  std::unordered_map<TxKey, InboundRequest, TxKeyHash> pending_invites;
  BoundedQueue<TuEvent>& events = driver_->tu_events();
  const auto forget_invite = [&](const TxKey& key) -> std::optional<InboundRequest> {
    auto it = pending_invites.find(key);
    if (it == pending_invites.end()) return std::nullopt;
    InboundRequest invite = std::move(it->second);
    pending_invites.erase(it);
    if (invite.request.headers.call_id) {
      auto k = tables_->invite_keys.find(*invite.request.headers.call_id);
      // A re-INVITE in the same call overwrites the Call-ID's entry. If INVITE A ends after B has
      // come in, the entry names B and must stay, or the ACK to B's 2xx would find no transaction.
      if (k != tables_->invite_keys.end() && k->second == key) tables_->invite_keys.erase(k);
    }
    return invite;
  };
  while (std::optional<TuEvent> next = co_await events.pop()) {
    std::visit(
        base::Overloaded{
            [&](TuEvent::Response& e) { on_response_event(std::move(e)); },
            [&](TuEvent::Request& e) {
              if (e.key.method == Method::Invite) {
                // Recorded before routing, and from copies, because e.request is moved out just
                // below.
                pending_invites[e.key] = InboundRequest{e.request, e.source};
                if (e.request.headers.call_id)
                  tables_->invite_keys[*e.request.headers.call_id] = e.key;
              }
              route_server_request(InboundRequest{std::move(e.request), e.source});
            },
            [&](TuEvent::AckLifecycle& e) {
              // The INVITE is finished whatever the outcome, so its record goes even when nobody
              // subscribed.
              forget_invite(e.key);
              auto it = tables_->ack_subscribers.find(e.key);
              if (it != tables_->ack_subscribers.end()) (void)it->second->try_push(e.outcome);
            },
            [&](TuEvent::Cancelled& e) {
              // Taking the record out means that a second Cancelled for the same key finds nothing
              // and sends no second 487.
              std::optional<InboundRequest> invite = forget_invite(e.key);
              if (!invite) {
                log_->write(
                    LogLevel::Warning, kAgentTarget,
                    "TuEvent::Cancelled but no pending INVITE found (INVITE already answered?)",
                    {{"branch", e.key.branch}});
                return;
              }
              (void)driver_->respond(invite->request, Response::for_request(invite->request, 487,
                                                                            "Request Terminated"));
              log_->write(LogLevel::Info, kAgentTarget,
                          "INVITE server tx: CANCEL processed, 487 queued",
                          {{"branch", e.key.branch}});
            },
            [&](TuEvent::Timeout& e) {
              // Waiters sit under client keys, so a server timeout falls through to the check
              // below, which lets go of an INVITE whose transaction timed out.
              auto it = tables_->waiters.find(e.key);
              if (it != tables_->waiters.end()) {
                (void)it->second->try_push(TuEvent{e});
                return;
              }
              if (e.key.is_server && e.key.method == Method::Invite) forget_invite(e.key);
            },
        },
        next->value);
  }
}

#pragma GCC diagnostic pop

}  // namespace kova::sip
