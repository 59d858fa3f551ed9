// Intercom and outgoing calls: their establishment, the media loop of an
// established call and its teardown.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>

#include "kova/base/utf8.h"
#include "kova/phone_sip/rtp.h"
#include "kova/phone_sip/ua.h"
#include "kova/sip/session_timer.h"
#include "kova/sip/wake.h"

namespace kova::phone_sip {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using asio::ip::udp;
// Counted in samples. The RTP timestamp grows by 160 per 20 ms tick, so 1280 samples are 8 ticks
// or 160 ms, the most that playback can lag behind its source.
constexpr std::size_t kPlaybackRing = 1280;
constexpr std::size_t kAnswerAudioCapacity = 64;
constexpr std::size_t kRemoteAudioCapacity = 32;
constexpr std::size_t kReceiveBytes = 2048;
constexpr auto kTick = std::chrono::milliseconds(20);

std::uint64_t origin_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0 here; the cast to unsigned would otherwise turn the negative
  // count into a huge one.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string media_address_text(const PhoneUaContext& ctx) {
  return ctx.local_address ? ctx.local_address->to_string() : std::string("0.0.0.0");
}

// The view points into `body`, which must outlive it. A body that is not valid UTF-8 reaches the
// parser as empty text.
std::string_view utf8_or_empty(const std::string& body) {
  return base::utf8::is_valid(body) ? std::string_view(body) : std::string_view();
}

std::expected<Endpoint, std::error_code> local_endpoint(udp::socket& socket) {
  std::error_code error;
  Endpoint local = socket.local_endpoint(error);
  if (error) return std::unexpected(error);
  return local;
}

// Carries either an error or the bytes with their sender, never both, so a receive error reaches
// the media loop in order with the datagrams.
struct Datagram {
  std::vector<std::uint8_t> bytes;
  Endpoint from;
  std::error_code error;
};

// Reads the media socket into `out` until the socket is closed.
asio::awaitable<void> read_media(std::shared_ptr<udp::socket> socket,
                                 std::shared_ptr<sip::BoundedQueue<Datagram>> out) {
  std::vector<std::uint8_t> buffer(kReceiveBytes);
  while (socket->is_open()) {
    Endpoint from;
    // as_tuple returns the error as a value. A receive error therefore becomes a Datagram for the
    // media loop to judge instead of an exception that ends this detached coroutine.
    auto [error, size] = co_await socket->async_receive_from(
        asio::buffer(buffer), from, asio::experimental::as_tuple(asio::use_awaitable));
    // Closing the socket completes the pending receive with operation_aborted, which is how
    // run_media stops this reader. The open check also catches a close that happened after the
    // receive had completed.
    if (error == asio::error::operation_aborted || !socket->is_open() || out->closed()) break;
    Datagram d;
    if (error) {
      d.error = error;
    } else {
      d.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
      d.from = from;
    }
    (void)out->try_push(std::move(d));
  }
}

// A 20 ms tick on the agent's timers; ticks that were missed come in a
// burst.
class Ticker {
 public:
  Ticker(sip::Timers& timers, std::weak_ptr<sip::Notifier> wake)
      : timers_(&timers), state_(std::make_shared<State>()) {
    // Held weakly, so the ticker does not keep the notifier alive after the media loop has gone.
    state_->wake = std::move(wake);
    state_->pending = 1;  // the first tick at once
    state_->next = timers.now() + kTick;
    arm(timers_, state_);
  }
  ~Ticker() {
    // The flag stops a callback that already holds the state from arming another timer; the cancel
    // removes the one still waiting. The timers must outlive the Ticker, which keeps only a plain
    // pointer to them.
    state_->stopped = true;
    timers_->cancel(state_->id);
  }
  // Hands out one tick per call, so a burst of missed ticks is worked off one packet at a time
  // with other events handled in between.
  bool take() {
    if (state_->pending == 0) return false;
    --state_->pending;
    return true;
  }
  [[nodiscard]] bool ready() const { return state_->pending > 0; }

 private:
  struct State {
    std::weak_ptr<sip::Notifier> wake;
    std::uint64_t pending = 0;
    std::chrono::nanoseconds next{0};
    sip::Timers::Id id = 0;
    bool stopped = false;
  };
  // Each timer fires once and arms its successor, storing the new id so that the destructor
  // cancels the current one. The callback holds the state weakly and does nothing once the Ticker
  // is destroyed.
  static void arm(sip::Timers* timers, const std::shared_ptr<State>& state) {
    const std::chrono::nanoseconds after =
        std::max(state->next - timers->now(), std::chrono::nanoseconds(0));
    std::weak_ptr<State> weak = state;
    state->id = timers->start(after, [timers, weak] {
      auto s = weak.lock();
      if (!s || s->stopped) return;
      ++s->pending;
      // Counted from the time the tick was due, not from now, so delays do not add up. After a
      // stall of 50 ms the ticks due at 20 and 40 ms both fire at once and the next stays at 60.
      s->next += kTick;
      arm(timers, s);
      if (auto w = s->wake.lock()) w->notify();
    });
  }
  sip::Timers* timers_;
  std::shared_ptr<State> state_;
};

// What run_media needs for one call, moved into it so that its coroutine frame owns the parts. An
// empty `audio_source` means silence is sent, and an empty `audio_sink` means received audio is
// dropped.
struct MediaPhase {
  std::shared_ptr<PhoneUaContext> ctx;
  std::shared_ptr<sip::SipDialog> dialog;
  std::string key;
  std::shared_ptr<udp::socket> socket;
  std::string remote_address;
  std::uint16_t remote_port = 0;
  G711Codec codec = G711Codec::Pcmu;
  // This side's own SDP. It is repeated in refresh answers and re-INVITEs, so a refresh leaves the
  // media as agreed.
  std::string kept_sdp;
  std::shared_ptr<sip::BoundedQueue<HangUp>> hangup;
  std::unique_ptr<sip::ByeSubscription> bye;
  std::unique_ptr<sip::RefreshSubscription> refresh;
  Endpoint fallback;
  std::shared_ptr<sip::BoundedQueue<CallAudioFrame>> audio_source;
  sip::Sender<CallAudioFrame> audio_sink;
  bool outgoing = false;
  WatchReceiver<bool> cancel;          // outgoing
  // Not owned: the pointed-to sender must live until run_media returns. The outgoing call keeps it
  // in its own frame while it awaits the loop.
  WatchSender<bool>* ended = nullptr;  // outgoing
  // Seconds of the session timer this side refreshes; none when the peer
  // refreshes or no timer was agreed.
  std::optional<std::uint32_t> refresh_interval;
  // Seconds of the session timer the peer refreshes; none when this side
  // refreshes or no timer was agreed.
  std::optional<std::uint32_t> peer_interval;
  // The Min-SE the session was set up with, carried by every refresh.
  std::uint32_t min_interval = sip::kOfferedMinSessionInterval;
};

// The session timer a message names: a 2xx's or a refresh answer's agreed
// one, or the one a refresh asks for.
std::optional<sip::SessionExpires> agreed_session(const sip::Headers& headers) {
  // "x" is the compact form of the same header. The first name that has a value decides: if the
  // long form is present but cannot be parsed, the compact one is not tried.
  for (const std::string_view name : {"session-expires", "x"}) {
    const std::vector<std::string>* values = headers.other.find(name);
    if (values != nullptr && !values->empty()) return sip::parse_session_expires(values->front());
  }
  return std::nullopt;
}

// The smallest interval a 422 asks for.
std::optional<std::uint32_t> asked_min_interval(const sip::Response& response) {
  const std::vector<std::string>* values = response.headers.other.find("min-se");
  if (values == nullptr || values->empty()) return std::nullopt;
  return sip::parse_min_session_interval(values->front());
}

// Serves six event sources from one coroutine until the peer or this side ends the call, then
// tears it down. It takes over the socket and the subscriptions, and it alone reports the end of a
// call that got this far.
asio::awaitable<void> run_media(MediaPhase m) {
  std::shared_ptr<sip::UserAgent> agent = m.ctx->agent;
  // If the host does not resolve, the call still runs and can be hung up, but no audio is sent and
  // what arrives is dropped.
  const std::optional<Endpoint> remote =
      co_await resolve_host(agent, m.remote_address, m.remote_port);
  const std::uint32_t ssrc = fnv1a32(sip::generate_tag());
  // Starts from the upper half of the random SSRC: 0x12345678 gives 0x1234. The 16-bit counter
  // wraps from 65535 to 0, as RTP expects.
  std::uint16_t sequence = static_cast<std::uint16_t>(ssrc >> 16);
  std::uint32_t timestamp = 0;
  std::optional<std::uint32_t> remote_ssrc;
  std::deque<std::int16_t> ring;

  auto wake = std::make_shared<sip::Notifier>(agent->executor());
  auto received = std::make_shared<sip::BoundedQueue<Datagram>>(agent->executor(), 64);
  received->set_listener(wake);
  asio::co_spawn(agent->executor(), read_media(m.socket, received), asio::detached);
  // The lookup above can take 2 seconds, so something may already be queued. That is not lost,
  // because the loop polls each source before it first waits.
  m.hangup->set_listener(wake);
  m.bye->receiver()->set_listener(wake);
  m.refresh->receiver()->set_listener(wake);
  if (m.audio_source) m.audio_source->set_listener(wake);
  if (m.outgoing && m.cancel) m.cancel.listen(wake);
  Ticker ticker(agent->timers(), wake);
  // A peer that enforces the timer ends the session unless it is refreshed
  // within the interval: a re-INVITE at half of it while the call lasts.
  std::optional<sip::Deadline> refresh_due;
  // Set while a re-INVITE of this side is unanswered, so a second one is not started before the
  // first has its result.
  std::shared_ptr<Exchange> refreshing;
  Endpoint refresh_to = m.fallback;
  // Drops the old deadline first, so a cleared interval leaves none running. An interval of 1800
  // seconds makes the refresh due after 900.
  const auto schedule_refresh = [&] {
    refresh_due.reset();
    if (m.refresh_interval) {
      refresh_due.emplace(agent->timers(), std::chrono::seconds(*m.refresh_interval) / 2, wake);
    }
  };
  // A session the peer refreshes and does not is ended before it expires
  // (RFC 4028 10), so that neither side holds a call the other dropped.
  std::optional<sip::Deadline> expires;
  // Restarts the peer's time with each agreed refresh. The margin must be smaller than the
  // interval, because the subtraction is unsigned and would wrap.
  const auto schedule_expiry = [&] {
    expires.reset();
    if (m.peer_interval) {
      expires.emplace(
          agent->timers(),
          std::chrono::seconds(*m.peer_interval - sip::session_end_margin(*m.peer_interval)), wake);
    }
  };
  if (m.refresh_interval) {
    refresh_to = co_await resolve_remote_target(agent, m.fallback, m.dialog->get_remote_target());
    schedule_refresh();
  }
  schedule_expiry();

  // Sequence and timestamp advance on each tick, with or without a packet, so the timestamp keeps
  // pace with the ticks.
  const auto on_tick = [&] {
    ++sequence;
    timestamp += 160;
    if (m.audio_source) {
      while (std::optional<CallAudioFrame> frame = m.audio_source->try_pop()) {
        // An outgoing call takes only frames marked with its own key; those for another call are
        // discarded.
        if (m.outgoing && frame->call_key != m.key) continue;
        for (const std::int16_t s : frame->samples) {
          while (ring.size() > kPlaybackRing - 1) ring.pop_front();
          // The oldest samples make room, so the ring holds the newest 1280. Of a frame with 2000
          // samples, the last 1280 remain.
          ring.push_back(s);
        }
      }
    }
    if (!remote) return;
    std::vector<std::uint8_t> packet;
    if (m.audio_source && !ring.empty()) {
      // Starts zeroed, so a ring that runs dry is padded with silence: 100 samples left fill the
      // first 100 places and the rest stay 0.
      std::array<std::int16_t, kSamplesPerPacket> block{};
      for (std::size_t i = 0; i < kSamplesPerPacket && !ring.empty(); ++i) {
        block[i] = ring.front();
        ring.pop_front();
      }
      packet = pcm_packet(m.codec, sequence, timestamp, ssrc, block);
    } else {
      // Keeps the stream running while there is nothing to play, so the peer still gets a packet
      // on each tick.
      packet = silence_packet(m.codec, sequence, timestamp, ssrc);
    }
    std::error_code ignored;
    // A failed send loses this one packet, and the next tick sends again.
    m.socket->send_to(asio::buffer(packet), *remote, 0, ignored);
  };

  std::optional<std::uint8_t> reason;
  bool hang_up_now = false;
  // Each pass handles at most one event and then polls anew. The coroutine waits only after a pass
  // in which all six sources had nothing to do, so events queued behind a single wake are worked
  // off too.
  while (!reason && !hang_up_now) {
    // A random starting case keeps a busy source from starving the others. Starting at 4, the
    // order is 4, 5, 0, 1, 2, 3.
    const std::uint64_t first = sip::random_u64() % 6;
    bool handled = false;
    for (std::uint64_t i = 0; i < 6 && !handled && !reason && !hang_up_now; ++i) {
      switch ((first + i) % 6) {
        case 0:
          if (ticker.take()) {
            on_tick();
            handled = true;
          }
          break;
        case 1:
          if (std::optional<Datagram> d = received->try_pop()) {
            // Set before the checks below, so a datagram that is dropped still leads to another
            // pass and the ones queued behind it are not left until the next wake.
            handled = true;
            if (d->error) {
              // A receive error ends an outgoing call with a BYE; an intercom call ignores it and
              // goes on.
              if (m.outgoing) hang_up_now = true;
              break;
            }
            // Address and port must both equal the resolved remote; datagrams from other senders
            // are dropped before they are decoded.
            if (!remote || d->from != *remote) break;
            std::optional<std::vector<std::int16_t>> samples = decode_payload(m.codec, d->bytes);
            if (!samples) break;
            // An RTP header holds the SSRC in bytes 8 to 11, high byte first: 12 34 56 78 in hex
            // gives 0x12345678. Reading it needs the full 12-byte header.
            const std::uint32_t their_ssrc = (std::uint32_t{d->bytes[8]} << 24) |
                                             (std::uint32_t{d->bytes[9]} << 16) |
                                             (std::uint32_t{d->bytes[10]} << 8) | d->bytes[11];
            // The first packet that decodes fixes the stream, and packets with another SSRC are
            // dropped until a re-INVITE from the peer clears the choice.
            if (!remote_ssrc) remote_ssrc = their_ssrc;
            if (*remote_ssrc != their_ssrc) break;
            if (m.audio_sink)
              (void)m.audio_sink.try_push(CallAudioFrame{m.key, std::move(*samples)});
          }
          break;
        case 2:
          // The peer has ended the dialog, so its BYE is answered and the loop stops without
          // `hang_up_now`, which would send a BYE of our own. A closed queue counts as the same
          // end.
          if (std::optional<InboundRequest> bye = m.bye->receiver()->try_pop()) {
            (void)agent->respond(bye->request, agent->create_response(bye->request, 200, "OK"));
            reason = kEndRemoteHangUp;
          } else if (m.bye->receiver()->closed()) {
            reason = kEndRemoteHangUp;
          }
          break;
        case 3:
          if (std::optional<InboundRequest> refresh = m.refresh->receiver()->try_pop()) {
            handled = true;
            const std::optional<sip::SessionExpires> asked =
                agreed_session(refresh->request.headers);
            // Refuses the refresh and names the smallest interval accepted. The break comes before
            // the timers are touched, so the session goes on under its old terms.
            if (asked && asked->interval < sip::kOfferedMinSessionInterval) {
              sip::Response too_small =
                  agent->create_response(refresh->request, 422, "Session Interval Too Small");
              too_small.headers.add_other("min-se",
                                          std::to_string(sip::kOfferedMinSessionInterval));
              (void)agent->respond(refresh->request, std::move(too_small));
              break;
            }
            sip::Response ok = agent->create_response(refresh->request, 200, "OK");
            if (!m.kept_sdp.empty() && base::utf8::is_valid(m.kept_sdp)) {
              ok.headers.content_type = sip::ContentType::sdp();
              ok.headers.content_length = m.kept_sdp.size();
              ok.body = m.kept_sdp;
            }
            // The answer takes the interval the refresh asks for (RFC 4028
            // 9); the one asking refreshes unless it named this side.
            m.refresh_interval.reset();
            // Both intervals are cleared before one is chosen, so they are never set together. A
            // refresh that names no interval leaves both empty and the session without a timer.
            m.peer_interval.reset();
            if (asked) {
              // The roles are those of this re-INVITE, in which the peer is the client: "uas"
              // names this side, and anything else, including no choice, leaves the refreshing to
              // the peer.
              const sip::Refresher refresher = asked->refresher == sip::Refresher::Uas
                                                   ? sip::Refresher::Uas
                                                   : sip::Refresher::Uac;
              ok.headers.add_other("require", "timer");
              ok.headers.add_other("session-expires",
                                   sip::session_expires_value(asked->interval, refresher));
              if (refresher == sip::Refresher::Uas) {
                m.refresh_interval = asked->interval;
              } else {
                m.peer_interval = asked->interval;
              }
            }
            // The peer may send a new stream after its re-INVITE, so the next packet that decodes
            // chooses the SSRC afresh.
            remote_ssrc.reset();
            (void)agent->respond(refresh->request, std::move(ok));
            // With a re-INVITE of our own under way, its answer sets the next refresh instead.
            if (!refreshing) schedule_refresh();
            schedule_expiry();
          }
          break;
        case 4:
          // Each of these ends the call from this side: a queued hang-up, a closed queue, the
          // requester's cancel, or a session the peer failed to refresh in time. An intercom call
          // has no cancel watch, hence the test for one.
          if (m.hangup->try_pop() || m.hangup->closed() ||
              (m.outgoing && m.cancel && m.cancel.get()) || (expires && expires->passed())) {
            hang_up_now = true;
          }
          break;
        case 5:
          if (refreshing && refreshing->result) {
            handled = true;
            const std::expected<sip::Response, sip::TransportError> answered =
                std::move(*refreshing->result);
            refreshing.reset();
            // The peer no longer knows the session (RFC 4028 10).
            if (!answered || answered->status == 408 || answered->status == 481) {
              hang_up_now = true;
              break;
            }
            if (answered->status >= 200 && answered->status < 300) {
              // A 2xx to a re-INVITE needs an ACK of its own, built outside the transaction. It
              // replaces nothing the peer can do without: the copy kept under the key answers a
              // 200 that is sent again.
              sip::Request ack = agent->create_ack(*m.dialog);
              (void)agent->transport().send_datagram(ack.to_bytes(), refresh_to);
              agent->remember_2xx_ack(m.key, std::move(ack), refresh_to);
              if (const auto agreed = agreed_session(answered->headers)) {
                // Here this side is the client, so "uas" hands the refreshing to the peer and
                // starts the expiry watch. Otherwise the answer's interval replaces ours: asked
                // 1800, answered 600, the next refresh is due after 300 seconds. An answer without
                // a timer changes neither.
                if (agreed->refresher == sip::Refresher::Uas && agreed->interval > 0) {
                  m.refresh_interval.reset();
                  m.peer_interval = agreed->interval;
                  schedule_expiry();
                } else if (m.refresh_interval && agreed->interval > 0) {
                  m.refresh_interval = agreed->interval;
                }
              }
            }
            // Also reached after other refusals, such as a 500: the call goes on and the refresh
            // is tried again after another half interval. Does nothing when the peer has taken
            // over.
            schedule_refresh();
          } else if (!refreshing && refresh_due && refresh_due->passed() && m.refresh_interval) {
            handled = true;
            refresh_due.reset();
            refreshing = start_exchange(
                agent,
                agent->create_refresh(*m.dialog, m.kept_sdp, *m.refresh_interval, m.min_interval),
                refresh_to, sip::kSendRequestCeiling);
            // The wake is attached after the start, so an early result could go unannounced.
            // `handled` forces one more pass, which tests the result before the loop waits.
            refreshing->wake = wake;
          }
          break;
      }
    }
    if (!handled && !reason && !hang_up_now) co_await wake->wait();
  }
  if (hang_up_now) {
    // The BYE is built from the dialog, so it must go out before release_dialog below.
    co_await hang_up(agent, m.dialog, m.fallback);
    reason = kEndLocalHangUp;
  }
  release_dialog(m.ctx, *m.dialog, m.key);
  // Set once the key and the dialog are gone, and before the event, whose push may have to wait;
  // cancel_and_wait depends on this flag.
  if (m.ended) m.ended->set(true);
  {
    PhoneLinkEvent event{PhoneLinkEvent::CallEnded{m.key, *reason}};
    co_await m.ctx->events.push(std::move(event));
  }
  std::error_code ignored;
  // Ends the pending receive, so read_media leaves its loop and gives up its share of the socket.
  m.socket->close(ignored);
  received->close();
}

}  // namespace

// Undoes what setting up a call registered with the agent and the calls table. It is also used on
// calls that fail before an ACK was remembered, so not all of the entries need exist.
void release_dialog(const std::shared_ptr<PhoneUaContext>& ctx, const sip::SipDialog& dialog,
                    const std::string& key) {
  ctx->agent->remove_dialog(dialog.id());
  ctx->agent->evict_2xx_ack(dialog.call_id());
  ctx->agent->unsubscribe_bye(key);
  ctx->agent->unsubscribe_refresh(key);
  ctx->calls->erase(key);
}

// Answers an INVITE, waits for its ACK and then runs the media until the call ends. Each early
// exit pushes a CallEnded, so the receiver of events can see that for a key it never saw in an
// IncomingCall.
asio::awaitable<void> run_intercom_call(std::shared_ptr<PhoneUaContext> ctx, InboundRequest inbound,
                                        std::string key,
                                        std::shared_ptr<sip::BoundedQueue<HangUp>> hangup) {
  std::shared_ptr<sip::UserAgent> agent = ctx->agent;
  // Refers into `inbound`, which this coroutine's frame holds for the whole call.
  const sip::Request& invite = inbound.request;
  const std::string caller = invite.headers.from ? sip::to_string(invite.headers.from->uri) : "";
  // The INVITE's server transaction has already answered 100 Trying.
  std::optional<MediaOffer> offer = parse_media_offer(utf8_or_empty(invite.body));
  // A-law is refused only when there is an answer source to play; without one the call sends
  // silence and either codec will do.
  if (!offer || (ctx->answer_source && offer->codec == G711Codec::Pcma)) {
    co_await reject_unplayable(ctx, invite, key);
    co_return;
  }
  auto socket = bind_media_socket(agent->executor(), ctx->local_address);
  if (!socket) {
    co_await reject_unplayable(ctx, invite, key);
    co_return;
  }
  std::expected<std::uint16_t, KovaSipError> port = announced_media_port(local_endpoint(**socket));
  if (!port) {
    co_await reject_unplayable(ctx, invite, key);
    co_return;
  }
  std::string answer =
      build_media_answer(media_address_text(*ctx), *port, offer->codec, origin_now());
  // Subscribed before the 200 goes out, because the ACK, and even a BYE, can follow it at once and
  // would otherwise find no one listening.
  std::optional<sip::AckSubscription> ack = agent->subscribe_ack(invite);
  std::unique_ptr<sip::ByeSubscription> bye = agent->subscribe_bye(key);
  std::unique_ptr<sip::RefreshSubscription> refresh = agent->subscribe_refresh(key);
  sip::Response ok = agent->create_response(invite, 200, "OK");
  ok.headers.allow = {sip::Method::Invite, sip::Method::Ack, sip::Method::Bye, sip::Method::Cancel};
  ok.headers.content_type = sip::ContentType::sdp();
  ok.headers.content_length = answer.size();
  ok.body = answer;
  // The dialog must carry the same tag as the To header of the 200, since the peer puts that tag
  // into its later requests.
  const std::string local_tag =
      ok.headers.to && ok.headers.to->tag() ? std::string(*ok.headers.to->tag()) : "";
  auto dialog = agent->create_server_dialog(invite, local_tag);
  if (!dialog) {
    // An INVITE without a From tag or Call-ID cannot make a dialog.
    co_await reject_unplayable(ctx, invite, key);
    co_return;
  }
  agent->add_dialog(*dialog);
  if (!agent->respond(invite, std::move(ok))) {
    release_dialog(ctx, **dialog, key);
    {
      PhoneLinkEvent event{PhoneLinkEvent::CallEnded{key, kEndRefused}};
      co_await ctx->events.push(std::move(event));
    }
    co_return;
  }
  bool acked = false;
  // Without a subscription there is nothing to wait for, and the call is treated as not
  // acknowledged.
  if (ack) {
    auto wake = std::make_shared<sip::Notifier>(agent->executor());
    ack->receiver()->set_listener(wake);
    sip::Deadline limit(agent->timers(), std::chrono::seconds(35), wake);
    while (true) {
      if (std::optional<sip::AckOutcome> outcome = ack->receiver()->try_pop()) {
        // An outcome other than AckReceived ends the wait as well, but leaves the call
        // unacknowledged, like a closed queue or the 35 seconds running out.
        acked = std::holds_alternative<sip::AckReceived>(*outcome);
        break;
      }
      if (ack->receiver()->closed() || limit.passed()) break;
      co_await wake->wait();
    }
    ack.reset();
  }
  if (!acked) {
    release_dialog(ctx, **dialog, key);
    {
      PhoneLinkEvent event{PhoneLinkEvent::CallEnded{key, kEndNotAcknowledged}};
      co_await ctx->events.push(std::move(event));
    }
    co_return;
  }
  {
    // Announced only after the ACK, so a call that was refused or never acknowledged is not
    // reported as incoming.
    PhoneLinkEvent event{PhoneLinkEvent::IncomingCall{key, caller}};
    co_await ctx->events.push(std::move(event));
  }
  MediaPhase media;
  media.ctx = ctx;
  media.dialog = *dialog;
  media.key = key;
  media.socket = *socket;
  media.remote_address = offer->address;
  media.remote_port = offer->port;
  media.codec = offer->codec;
  media.kept_sdp = std::move(answer);
  media.hangup = std::move(hangup);
  media.bye = std::move(bye);
  media.refresh = std::move(refresh);
  // Where the INVITE came from; requests within the call go there when the dialog's remote target
  // cannot be used. No refresh interval is set, so the call has no session timer until a refresh
  // from the peer asks for one.
  media.fallback = inbound.source;
  if (ctx->answer_source) media.audio_source = ctx->answer_source();
  media.audio_sink = ctx->audio_sink;
  co_await run_media(std::move(media));
}

// Delivers one outcome through `result`, an error or an EstablishedCall. After a success the same
// coroutine goes on as the call's media loop and returns only when the call is over.
asio::awaitable<void> establish_outgoing_call(std::shared_ptr<PhoneUaContext> ctx,
                                              CallTarget target, WatchReceiver<bool> cancel,
                                              sip::Sender<OutgoingOutcome> result) {
  using Rejected = KovaSipError::Rejected;
  using CallRejected = KovaSipError::CallRejected;
  std::shared_ptr<sip::UserAgent> agent = ctx->agent;
  std::optional<std::string> key;
  // The key is empty until the INVITE exists, so an earlier failure has no table entry to remove.
  // Erasing a key that release_dialog has already removed does no harm.
  const auto fail = [&](KovaSipError error) -> asio::awaitable<void> {
    if (key) ctx->calls->erase(*key);
    (void)result.try_push(std::unexpected(std::move(error)));
    co_return;
  };
  auto socket = bind_media_socket(agent->executor(), ctx->local_address);
  if (!socket) {
    {
      KovaSipError error{CallRejected{"cannot bind the media socket: " + socket.error()}};
      co_await fail(std::move(error));
    }
    co_return;
  }
  auto port = announced_media_port(local_endpoint(**socket));
  if (!port) {
    co_await fail(port.error());
    co_return;
  }
  const std::string offer =
      build_media_answer(media_address_text(*ctx), *port, G711Codec::Pcmu, origin_now());
  sip::Uri uri = sip::Uri::sip(target.host ? *target.host : ctx->server_host);
  uri.user = target.user;
  const std::string uri_text = sip::to_string(uri);
  sip::Request invite = agent->create_invite(uri, ctx->username, offer);
  // The Call-ID is the call's key in the table, the events and the subscriptions, so the INVITEs
  // sent again below must keep it.
  key = *invite.headers.call_id;
  auto [hangup_sender, hangup] = sip::make_channel<HangUp>(agent->executor(), kHangUpCapacity);
  (*ctx->calls)[*key] = std::move(hangup_sender);
  // Set once for all attempts: the retries after a 401 or 422 share these 30 seconds.
  const std::chrono::nanoseconds deadline = agent->timers().now() + std::chrono::seconds(30);

  auto exchange = start_exchange(agent, invite, ctx->server, sip::kSendRequestCeiling);
  auto final_response = co_await await_final_or_cancel(agent, deadline, invite, ctx->server,
                                                       exchange, cancel, hangup);
  if (!final_response) {
    co_await fail(final_response.error());
    co_return;
  }
  // One Digest answer to a 401 and one retry with the interval raised to
  // the callee's minimum after a 422 (RFC 4028 7.4), in either order; each
  // later INVITE keeps the Call-ID and From tag and answers the challenge.
  sip::SessionOffer session;
  // Kept after its first use, because an INVITE raised after a later 422 must answer it as well. A
  // second 401 finds it set and ends the loop, so refused credentials are not tried again.
  std::optional<std::string> challenge;
  bool interval_raised = false;
  std::uint32_t cseq = 1;
  while (!final_response->cancel_sent) {
    const sip::Response& answered = final_response->response;
    if (answered.status == 401 && !challenge) {
      if (!answered.headers.www_authenticate) {
        {
          KovaSipError error{Rejected{401, "no WWW-Authenticate challenge"}};
          co_await fail(std::move(error));
        }
        co_return;
      }
      challenge = *answered.headers.www_authenticate;
    } else if (answered.status == 422 && !interval_raised) {
      const std::optional<std::uint32_t> wanted = asked_min_interval(answered);
      // A retry makes sense only with a larger interval: after an offer of 1800, a minimum of 3600
      // is taken up, while a missing one or 1800 ends the loop and the 422 is reported as the
      // rejection.
      if (!wanted || *wanted <= session.interval) break;
      session.interval = *wanted;
      session.min_interval = *wanted;
      interval_raised = true;
    } else {
      break;
    }
    sip::Request again = agent->create_invite(uri, ctx->username, offer, session);
    again.headers.call_id = invite.headers.call_id;
    again.headers.from = invite.headers.from;
    // Each new INVITE in the same Call-ID needs a higher number: the first retry carries 2, a
    // second one 3.
    again.headers.cseq = sip::CSeq{++cseq, sip::Method::Invite};
    if (challenge) {
      std::optional<std::string> authorization =
          digest_authorization(*challenge, ctx->username, ctx->password, "INVITE", uri_text);
      if (!authorization) {
        {
          KovaSipError error{Rejected{401, "unreadable Digest challenge: " + *challenge}};
          co_await fail(std::move(error));
        }
        co_return;
      }
      again.headers.authorization = std::move(*authorization);
    }
    // From here on the last INVITE sent is the one that a CANCEL and the dialog are built from.
    invite = std::move(again);
    exchange = start_exchange(agent, invite, ctx->server, sip::kSendRequestCeiling);
    final_response = co_await await_final_or_cancel(agent, deadline, invite, ctx->server, exchange,
                                                    cancel, hangup);
    if (!final_response) {
      co_await fail(final_response.error());
      co_return;
    }
  }
  const sip::Response& response = final_response->response;
  // A 200 goes on even if a CANCEL was sent, since the callee has answered and needs an ACK and a
  // BYE. Any other status after a CANCEL is reported as cancelled rather than rejected.
  if (response.status != 200) {
    if (final_response->cancel_sent) {
      {
        KovaSipError error{KovaSipError::OutgoingCancelled{}};
        co_await fail(std::move(error));
      }
    } else {
      {
        KovaSipError error{Rejected{response.status, response.reason}};
        co_await fail(std::move(error));
      }
    }
    co_return;
  }
  auto dialog = agent->create_dialog_from_response(invite, response);
  if (!dialog) {
    {
      KovaSipError error{CallRejected{dialog.error()}};
      co_await fail(std::move(error));
    }
    co_return;
  }
  agent->add_dialog(*dialog);
  // Both subscriptions exist before the ACK leaves, so a BYE sent right after it is not missed.
  std::unique_ptr<sip::ByeSubscription> bye = agent->subscribe_bye(*key);
  std::unique_ptr<sip::RefreshSubscription> refresh = agent->subscribe_refresh(*key);
  sip::Request ack = agent->create_ack(**dialog);
  const Endpoint ack_to =
      co_await resolve_remote_target(agent, ctx->server, (*dialog)->get_remote_target());
  // For failures after the callee has answered. `fail` alone would leave the callee in the call,
  // so the BYE comes first, while the dialog still exists.
  const auto give_up = [&](KovaSipError error) -> asio::awaitable<void> {
    co_await hang_up(agent, *dialog, ctx->server);
    release_dialog(ctx, **dialog, *key);
    co_await fail(std::move(error));
  };
  if (!agent->transport().send_datagram(ack.to_bytes(), ack_to)) {
    {
      KovaSipError error{CallRejected{"the answer could not be acknowledged"}};
      co_await give_up(std::move(error));
    }
    co_return;
  }
  // Kept until the dialog ends, to acknowledge retransmissions of the 200.
  agent->remember_2xx_ack(*key, ack, ack_to);
  // Catches a cancel that came while the call was being answered. The ACK has gone out first, as
  // the callee expects it before a BYE.
  if (cancel && cancel.get()) {
    {
      KovaSipError error{KovaSipError::OutgoingCancelled{}};
      co_await give_up(std::move(error));
    }
    co_return;
  }
  std::optional<MediaOffer> answer = parse_media_offer(utf8_or_empty(response.body));
  // The offer named mu-law only, so an A-law answer is treated like one without a usable media
  // line.
  if (!answer || answer->codec == G711Codec::Pcma) {
    {
      KovaSipError error{CallRejected{"the answer carried no usable media line"}};
      co_await give_up(std::move(error));
    }
    co_return;
  }
  auto [ended_sender, ended] = make_watch(false);
  auto [answer_sender, answer_audio] =
      sip::make_channel<CallAudioFrame>(agent->executor(), kAnswerAudioCapacity);
  auto [remote_sender, remote_audio] =
      sip::make_channel<CallAudioFrame>(agent->executor(), kRemoteAudioCapacity);
  // Read before the push: a use count of one means this sender is the only holder left, and nobody
  // will collect the call.
  const bool requester_gone = result.queue().use_count() <= 1;
  (void)result.try_push(EstablishedCall{*key, ctx, ended, std::move(answer_sender), remote_audio});
  // The hang-up goes through the call's own queue instead of ending it here. run_media finds it at
  // once and does the usual BYE, release and CallEnded.
  if (requester_gone || (cancel && cancel.get())) request_hangup(*ctx->calls, *key);
  // The EstablishedCall took a share of this queue; dropping ours leaves this coroutine with only
  // the sending end.
  remote_audio.reset();
  MediaPhase media;
  media.ctx = ctx;
  media.dialog = *dialog;
  media.key = *key;
  media.socket = *socket;
  media.remote_address = answer->address;
  media.remote_port = answer->port;
  media.codec = G711Codec::Pcmu;
  media.kept_sdp = offer;
  media.hangup = hangup;
  media.bye = std::move(bye);
  media.refresh = std::move(refresh);
  media.fallback = ctx->server;
  media.audio_source = answer_audio;
  media.audio_sink = std::move(remote_sender);
  media.outgoing = true;
  media.cancel = cancel;
  media.ended = &ended_sender;
  media.min_interval = session.min_interval;
  // This side sent the INVITE, so "uas" leaves the refreshing to the callee and any other choice
  // to us. An answer without a timer, or with an interval of 0, sets neither.
  if (const auto agreed = agreed_session(response.headers); agreed && agreed->interval > 0) {
    if (agreed->refresher == sip::Refresher::Uas) {
      media.peer_interval = agreed->interval;
    } else {
      media.refresh_interval = agreed->interval;
    }
  }
  co_await run_media(std::move(media));
}

#pragma GCC diagnostic pop

}  // namespace kova::phone_sip
