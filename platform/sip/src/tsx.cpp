/*
 * Implements the four SIP transaction state machines: client and server, each for INVITE and for
 * other requests. They do no I/O themselves. start() and on_input() append actions to the caller's
 * list, in the order they should be carried out: messages to send, timers to start or cancel,
 * events for the user. Responses, repeated requests and expired timers come back in through
 * on_input(). Terminated is the final state; it is announced once, and any later input is ignored.
 */
#include "kova/sip/tsx.h"

#include <array>
#include <cstring>

namespace kova::sip {

namespace {

bool is_provisional(std::uint16_t status) {
  return status >= 100 && status <= 199;
}
bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

// Drawn once per process, so hash values differ between runs and must not be stored or compared
// across processes.
std::uint64_t process_hash_seed() {
  static const std::uint64_t seed = random_u64() | 1;
  return seed;
}

// The view points into the request, so callers copy it before they move the request. It is empty
// when there is no Via or no branch.
std::string_view top_branch(const Request& request) {
  if (request.headers.via.empty()) return {};
  return request.headers.via.front().branch().value_or(std::string_view{});
}

void send_request(TxActions& actions, const Endpoint& peer, const Request& request) {
  actions.push_back(TxAction{TxAction::SendRequest{peer, request}});
}
void send_response(TxActions& actions, const Endpoint& peer, const Response& response) {
  actions.push_back(TxAction{TxAction::SendResponse{peer, response}});
}
void start_timer(TxActions& actions, const TxKey& key, std::chrono::milliseconds d,
                 TimerKind kind) {
  actions.push_back(TxAction{TxAction::StartTimer{key, d, kind}});
}
void cancel_timer(TxActions& actions, const TxKey& key, TimerKind kind) {
  actions.push_back(TxAction{TxAction::CancelTimer{key, kind}});
}
void to_user(TxActions& actions, TuEvent event) {
  actions.push_back(TxAction{TxAction::Tu{std::move(event)}});
}
void terminated(TxActions& actions, const TxKey& key) {
  actions.push_back(TxAction{TxAction::Terminated{key}});
}

// The ACK of a final response of 300 or above (RFC 3261 17.1.1.3).
Request ack_for(const Request& invite, const Response& response) {
  Request ack = Request::new_(Method::Ack, invite.uri);
  // Only the top Via is copied. It carries the INVITE's branch, by which the server assigns this
  // ACK to the INVITE transaction.
  if (!invite.headers.via.empty()) ack.headers.via.push_back(invite.headers.via.front());
  ack.headers.from = invite.headers.from;
  // Taken from the response, because the server adds its tag there and the INVITE may have none.
  ack.headers.to = response.headers.to;
  ack.headers.call_id = invite.headers.call_id;
  ack.headers.cseq = CSeq{invite.headers.cseq ? invite.headers.cseq->seq : 1, Method::Ack};
  ack.headers.max_forwards = 70;
  ack.headers.route = invite.headers.route;
  return ack;
}

// None stands both for a missing address and for one without a tag, so ack_matches() tests for the
// address separately. Two addresses without tags count as equal.
std::optional<std::string_view> tag_of(const std::optional<Address>& address) {
  return address ? address->tag() : std::nullopt;
}

// The ACK belongs to the 2xx `sent`: same Call-ID, same CSeq number with
// method ACK, same From and To tags.
bool ack_matches(const Request& ack, const Response& sent) {
  const Headers& a = ack.headers;
  const Headers& r = sent.headers;
  if (a.call_id != r.call_id) return false;
  if (!a.cseq || a.cseq->method != Method::Ack || !r.cseq || a.cseq->seq != r.cseq->seq) {
    return false;
  }
  if (!a.from || !r.from || tag_of(a.from) != tag_of(r.from)) return false;
  if (!a.to || !r.to || tag_of(a.to) != tag_of(r.to)) return false;
  return true;
}

}  // namespace

std::size_t TxKeyHash::operator()(const TxKey& key) const noexcept {
  // A multiply-and-rotate mix over 8-byte words, keyed by the process seed.
  std::uint64_t h = process_hash_seed() ^ (key.branch.size() * 0x9E3779B97F4A7C15ull);
  const char* p = key.branch.data();
  std::size_t n = key.branch.size();
  auto mix = [&](std::uint64_t word) {
    h ^= word;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  while (n >= 8) {
    std::uint64_t word;
    // Copying avoids an unaligned read, as the characters need not lie on an 8-byte boundary.
    std::memcpy(&word, p, 8);
    mix(word);
    p += 8;
    n -= 8;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  // Runs even when no bytes are left over, because the role and the method enter the hash here.
  mix(tail ^ (static_cast<std::uint64_t>(key.is_server) << 56) ^
      (static_cast<std::uint64_t>(key.method) << 48));
  h *= 0x94D049BB133111EBull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// Gives the key under which a request belongs to a server transaction, or none without a Via
// branch.
std::optional<TxKey> server_key_of(const Request& request) {
  if (request.headers.via.empty()) return std::nullopt;
  const std::optional<std::string_view> branch = request.headers.via.front().branch();
  if (!branch) return std::nullopt;
  return TxKey{std::string(*branch), true,
               request.method == Method::Ack ? Method::Invite : request.method};
}

std::string_view timer_name(TimerKind kind) noexcept {
  // Indexed by the enum's value, so the names must stay in the order of TimerKind.
  static constexpr std::array<std::string_view, kTimerKinds> kNames = {"A", "B", "D", "E", "F", "G",
                                                                       "H", "I", "J", "K", "L"};
  return kNames[static_cast<std::size_t>(kind)];
}

// Doubles the wait up to kT2. With the RFC 3261 defaults of 500 ms for T1 and 4 s for T2, the
// waits are 500 ms, 1 s, 2 s, 4 s and then 4 s each time. The test before doubling prevents
// overflow.
std::chrono::milliseconds next_g_interval(std::chrono::milliseconds d) noexcept {
  const auto max = std::chrono::milliseconds::max();
  const std::chrono::milliseconds doubled = d > max / 2 ? max : d * 2;
  return std::min(doubled, std::chrono::milliseconds(kT2));
}

// ---- INVITE client ----

ClientInviteTx::ClientInviteTx(Request request, TxKey key, Endpoint peer)
    : request_(std::move(request)), key_(std::move(key)), peer_(std::move(peer)) {}

// The key is built before the request is moved into the machine. A request without a branch gets
// an empty one in its key, so the caller has to set a distinct branch beforehand.
ClientInviteTx ClientInviteTx::start(Request invite, Endpoint peer, TxActions& actions) {
  TxKey key{std::string(top_branch(invite)), false, Method::Invite};
  ClientInviteTx tx(std::move(invite), std::move(key), std::move(peer));
  send_request(actions, tx.peer_, tx.request_);
  start_timer(actions, tx.key_, kT1, TimerKind::A);
  start_timer(actions, tx.key_, k64T1, TimerKind::B);
  return tx;
}

// Each timer is checked together with the state, because an expiry may still arrive after the
// state has moved on; such a late one does nothing.
void ClientInviteTx::on_input(TxInput input, TxActions& actions) {
  if (state_ == State::Terminated) return;
  if (auto* response = std::get_if<TxInput::Response>(&input.value)) {
    on_response(std::move(response->response), actions);
    return;
  }
  const auto* timer = std::get_if<TxInput::Timer>(&input.value);
  if (timer == nullptr) return;
  if (timer->kind == TimerKind::A && state_ == State::Calling) {
    send_request(actions, peer_, request_);
    // This interval has no kT2 limit; timer B ends the series instead.
    retransmit_interval_ = retransmit_interval_ > std::chrono::milliseconds::max() / 2
                               ? std::chrono::milliseconds::max()
                               : retransmit_interval_ * 2;
    start_timer(actions, key_, retransmit_interval_, TimerKind::A);
  } else if (timer->kind == TimerKind::B && state_ == State::Calling) {
    cancel_timer(actions, key_, TimerKind::A);
    to_user(actions, TuEvent{TuEvent::Timeout{key_}});
    terminated(actions, key_);
    state_ = State::Terminated;
  } else if (timer->kind == TimerKind::D && state_ == State::Completed) {
    terminated(actions, key_);
    state_ = State::Terminated;
  }
}

void ClientInviteTx::on_response(Response response, TxActions& actions) {
  const std::uint16_t status = response.status;
  // A repeated final response means that the ACK was lost, so it is sent again, but the user isn't
  // told twice.
  if (state_ == State::Completed) {
    if (status >= 300 && ack_) send_request(actions, peer_, *ack_);
    return;
  }
  if (is_provisional(status)) {
    if (state_ == State::Calling) {
      cancel_timer(actions, key_, TimerKind::A);
      cancel_timer(actions, key_, TimerKind::B);
      state_ = State::Proceeding;
    }
    to_user(actions, TuEvent{TuEvent::Response{std::move(response), key_}});
    return;
  }
  // The machine ends at once and builds no ACK: for a 2xx the ACK is the user's task in SIP.
  if (is_success(status)) {
    cancel_timer(actions, key_, TimerKind::A);
    cancel_timer(actions, key_, TimerKind::B);
    to_user(actions, TuEvent{TuEvent::Response{std::move(response), key_}});
    terminated(actions, key_);
    state_ = State::Terminated;
    return;
  }
  if (status < 300) return;  // below 100: not a response any machine takes
  // Built before the response is moved into the user's event, and kept for later repeats.
  ack_ = ack_for(request_, response);
  // Coming from Proceeding these timers are cancelled already, so whoever carries out the actions
  // must accept a cancel for a timer that isn't running.
  cancel_timer(actions, key_, TimerKind::A);
  cancel_timer(actions, key_, TimerKind::B);
  send_request(actions, peer_, *ack_);
  to_user(actions, TuEvent{TuEvent::Response{std::move(response), key_}});
  // Timer D keeps the machine alive for a while so that it can answer repeats of this response.
  start_timer(actions, key_, k64T1, TimerKind::D);
  state_ = State::Completed;
}

// ---- non-INVITE client ----

ClientNonInviteTx::ClientNonInviteTx(Request request, TxKey key, Endpoint peer)
    : request_(std::move(request)), key_(std::move(key)), peer_(std::move(peer)) {}

ClientNonInviteTx ClientNonInviteTx::start(Request request, Endpoint peer, TxActions& actions) {
  TxKey key{std::string(top_branch(request)), false, request.method};
  ClientNonInviteTx tx(std::move(request), std::move(key), std::move(peer));
  send_request(actions, tx.peer_, tx.request_);
  start_timer(actions, tx.key_, kT1, TimerKind::E);
  start_timer(actions, tx.key_, k64T1, TimerKind::F);
  return tx;
}

void ClientNonInviteTx::on_input(TxInput input, TxActions& actions) {
  if (state_ == State::Terminated) return;
  if (auto* r = std::get_if<TxInput::Response>(&input.value)) {
    // The final response has been delivered; repeats are absorbed here until timer K ends the
    // machine.
    if (state_ == State::Completed) return;
    if (is_provisional(r->response.status)) {
      // Timers E and F keep running, so unlike an INVITE this request still times out after a
      // provisional response.
      state_ = State::Proceeding;
      to_user(actions, TuEvent{TuEvent::Response{std::move(r->response), key_}});
      return;
    }
    cancel_timer(actions, key_, TimerKind::E);
    cancel_timer(actions, key_, TimerKind::F);
    to_user(actions, TuEvent{TuEvent::Response{std::move(r->response), key_}});
    start_timer(actions, key_, kT4, TimerKind::K);
    state_ = State::Completed;
    return;
  }
  const auto* timer = std::get_if<TxInput::Timer>(&input.value);
  if (timer == nullptr) return;
  const bool pending = state_ == State::Trying || state_ == State::Proceeding;
  if (timer->kind == TimerKind::E && pending) {
    send_request(actions, peer_, request_);
    // In Trying the wait doubles up to kT2; once a provisional response has come, it is kT2
    // straight away.
    retransmit_interval_ = state_ == State::Trying ? next_g_interval(retransmit_interval_) : kT2;
    start_timer(actions, key_, retransmit_interval_, TimerKind::E);
  } else if (timer->kind == TimerKind::F && pending) {
    cancel_timer(actions, key_, TimerKind::E);
    to_user(actions, TuEvent{TuEvent::Timeout{key_}});
    terminated(actions, key_);
    state_ = State::Terminated;
  } else if (timer->kind == TimerKind::K && state_ == State::Completed) {
    terminated(actions, key_);
    state_ = State::Terminated;
  }
}

// ---- INVITE server ----

ServerInviteTx::ServerInviteTx(Response trying, TxKey key, Endpoint peer)
    : last_response_(std::move(trying)), key_(std::move(key)), peer_(std::move(peer)) {}

// Answers 100 at once, before the user sees the request, which stops the client's retransmissions.
// That 100 is also the first stored response, so a repeated INVITE has an answer from the start.
ServerInviteTx ServerInviteTx::start(Request invite, Endpoint source, TxActions& actions) {
  TxKey key{std::string(top_branch(invite)), true, Method::Invite};
  // Key and source are copied here because the originals are moved into the user's event below.
  ServerInviteTx tx(Response::for_request(invite, 100, "Trying"), key, source);
  send_response(actions, tx.peer_, tx.last_response_);
  to_user(actions, TuEvent{TuEvent::Request{std::move(invite), std::move(source), std::move(key)}});
  return tx;
}

void ServerInviteTx::send_last(TxActions& actions) const {
  send_response(actions, peer_, last_response_);
}

void ServerInviteTx::on_input(TxInput input, TxActions& actions) {
  if (state_ == State::Terminated) return;
  if (auto* tu = std::get_if<TxInput::TuResponse>(&input.value)) {
    // After the first final response further ones from the user are dropped, so the stored
    // response can't change while it is being repeated.
    if (state_ != State::Proceeding) return;
    const std::uint16_t status = tu->response.status;
    if (status < 100) return;
    last_response_ = std::move(tu->response);
    send_last(actions);
    if (is_provisional(status)) return;
    retransmit_interval_ = kT1;
    // Both 2xx and other final responses are repeated by timer G until an ACK comes or the H or L
    // limit is reached.
    start_timer(actions, key_, kT1, TimerKind::G);
    if (is_success(status)) {
      start_timer(actions, key_, k64T1, TimerKind::L);
      state_ = State::Accepted;
    } else {
      start_timer(actions, key_, k64T1, TimerKind::H);
      state_ = State::Completed;
    }
    return;
  }
  if (auto* r = std::get_if<TxInput::Request>(&input.value)) {
    if (r->request.method == Method::Invite) {
      // A repeated INVITE means that the client missed the answer, so the latest response goes out
      // again without telling the user.
      send_last(actions);
    } else if (r->request.method == Method::Ack) {
      on_ack(std::move(r->request), actions);
    }
    return;
  }
  const auto* timer = std::get_if<TxInput::Timer>(&input.value);
  if (timer == nullptr) return;
  if (timer->kind == TimerKind::G && (state_ == State::Completed || state_ == State::Accepted)) {
    send_last(actions);
    retransmit_interval_ = next_g_interval(retransmit_interval_);
    start_timer(actions, key_, retransmit_interval_, TimerKind::G);
  } else if (timer->kind == TimerKind::H && state_ == State::Completed) {
    cancel_timer(actions, key_, TimerKind::G);
    to_user(actions, TuEvent{TuEvent::AckLifecycle{AckMissing{}, key_}});
    terminated(actions, key_);
    state_ = State::Terminated;
  } else if (timer->kind == TimerKind::I && state_ == State::Confirmed) {
    to_user(actions, TuEvent{TuEvent::AckLifecycle{AckFinished{}, key_}});
    terminated(actions, key_);
    state_ = State::Terminated;
  } else if (timer->kind == TimerKind::L && state_ == State::Accepted) {
    cancel_timer(actions, key_, TimerKind::G);
    // Timer L ends the accepted state whether or not an ACK came, so the outcome depends on what
    // on_ack() recorded.
    AckOutcome outcome = acked_ ? AckOutcome{AckFinished{}} : AckOutcome{AckMissing{}};
    to_user(actions, TuEvent{TuEvent::AckLifecycle{std::move(outcome), key_}});
    terminated(actions, key_);
    state_ = State::Terminated;
  }
}

void ServerInviteTx::on_ack(Request ack, TxActions& actions) {
  if (state_ == State::Completed) {
    cancel_timer(actions, key_, TimerKind::G);
    cancel_timer(actions, key_, TimerKind::H);
    start_timer(actions, key_, kT4, TimerKind::I);
    state_ = State::Confirmed;
  } else if (state_ == State::Accepted && ack_matches(ack, last_response_)) {
    cancel_timer(actions, key_, TimerKind::G);
    // Repeated ACKs are normal when the 2xx was sent more than once; the user hears of the first
    // one only.
    if (!acked_) {
      acked_ = true;
      to_user(actions, TuEvent{TuEvent::AckLifecycle{AckReceived{peer_, std::move(ack)}, key_}});
    }
  }
}

// ---- non-INVITE server ----

ServerNonInviteTx::ServerNonInviteTx(TxKey key, Endpoint peer)
    : key_(std::move(key)), peer_(std::move(peer)) {}

// Sends nothing and starts no timer: the machine stays in Trying until the user responds.
ServerNonInviteTx ServerNonInviteTx::start(Request request, Endpoint source, TxActions& actions) {
  TxKey key{std::string(top_branch(request)), true, request.method};
  ServerNonInviteTx tx(key, source);
  to_user(actions,
          TuEvent{TuEvent::Request{std::move(request), std::move(source), std::move(key)}});
  return tx;
}

// Answers a CANCEL directly with the given status and starts in Completed, so the user gets no
// event from here. Without a key it returns none before any action has been added.
std::optional<ServerNonInviteTx> ServerNonInviteTx::start_cancel(Request cancel, Endpoint source,
                                                                 std::uint16_t status,
                                                                 std::string reason,
                                                                 TxActions& actions) {
  std::optional<TxKey> key = server_key_of(cancel);
  if (!key) return std::nullopt;
  ServerNonInviteTx tx(std::move(*key), std::move(source));
  tx.last_response_ = Response::for_request(cancel, status, std::move(reason));
  send_response(actions, tx.peer_, *tx.last_response_);
  start_timer(actions, tx.key_, k64T1, TimerKind::J);
  tx.state_ = State::Completed;
  return tx;
}

void ServerNonInviteTx::on_input(TxInput input, TxActions& actions) {
  if (state_ == State::Terminated) return;
  if (auto* tu = std::get_if<TxInput::TuResponse>(&input.value)) {
    if (state_ == State::Completed) return;
    // Read before the response is moved away in the next step.
    const bool provisional = is_provisional(tu->response.status);
    last_response_ = std::move(tu->response);
    send_response(actions, peer_, *last_response_);
    if (provisional) {
      state_ = State::Proceeding;
    } else {
      start_timer(actions, key_, k64T1, TimerKind::J);
      state_ = State::Completed;
    }
    return;
  }
  if (std::holds_alternative<TxInput::Request>(input.value)) {
    // Before the user's first response there is nothing to repeat, so a repeated request is
    // silently absorbed.
    if (state_ != State::Trying && last_response_) send_response(actions, peer_, *last_response_);
    return;
  }
  const auto* timer = std::get_if<TxInput::Timer>(&input.value);
  // Timer J bounds how long the final response is kept for repeats.
  if (timer != nullptr && timer->kind == TimerKind::J && state_ == State::Completed) {
    terminated(actions, key_);
    state_ = State::Terminated;
  }
}

}  // namespace kova::sip
