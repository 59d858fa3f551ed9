// The transaction machines, the layer and the driver on virtual time: the
// retransmission schedules, time-outs, ACK handling, CANCEL and the timer
// table's stale firings.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <vector>

#include "kova/sip/tsx_driver.h"

namespace kova::sip {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// One outgoing message. The field that does not apply holds a filler: status is 0 for a request
// and method is Invite for a response, so is_request must be tested first.
struct Sent {
  milliseconds at;
  bool is_request;
  Method method;         // of a request
  std::uint16_t status;  // of a response
  std::size_t timers;    // timers in the driver's table when it went out
};

class RecordingSender final : public SipSender {
 public:
  void send_request(const Request& r, const Endpoint&) override {
    // The driver takes the sender in its constructor, so the pointer back can be set only
    // afterwards; until then the timer count is recorded as 0.
    sent.push_back({now(), true, r.method, 0, driver ? driver->running_timers() : 0});
  }
  void send_response(const Response& r, const Endpoint&) override {
    sent.push_back({now(), false, Method::Invite, r.status, driver ? driver->running_timers() : 0});
  }
  // Reads the clock without a null check, so the fixture must set it before the first send.
  milliseconds now() const { return std::chrono::duration_cast<milliseconds>(clock->now()); }
  // Times are listed in sending order with duplicates kept, so comparing the list checks both the
  // schedule and the number of copies.
  std::vector<milliseconds> times_of(std::uint16_t status) const {
    std::vector<milliseconds> out;
    for (const Sent& s : sent) {
      if (!s.is_request && s.status == status) out.push_back(s.at);
    }
    return out;
  }
  std::vector<milliseconds> times_of(Method method) const {
    std::vector<milliseconds> out;
    for (const Sent& s : sent) {
      if (s.is_request && s.method == method) out.push_back(s.at);
    }
    return out;
  }

  std::vector<Sent> sent;
  const Clock* clock = nullptr;
  const TxDriver* driver = nullptr;
};

const Endpoint kPeer{asio::ip::make_address("192.0.2.7"), 5060};

// The branch and the method tell transactions apart here; tags, Call-ID and CSeq number are the
// same in each request. A test that needs two transactions must change the branch or the method.
Request request(Method method, std::string branch) {
  Request r = Request::new_(method, Uri::sip("192.0.2.7"));
  Via via = Via::new_("UDP", "192.0.2.1");
  via.params.set("branch", std::move(branch));
  r.headers.via = {via};
  r.headers.from = Address::with_tag(Address{Uri::sip("a"), std::nullopt, {}}, "from-tag");
  r.headers.to = Address{Uri::sip("b"), std::nullopt, {}};
  r.headers.call_id = "call-1";
  r.headers.cseq = CSeq{1, method};
  return r;
}

Response answer(const Request& r, std::uint16_t status) {
  Response resp = Response::for_request(r, status, "X");
  // Final answers get a To tag, provisional ones do not. The tag is fixed, so an ACK built from
  // one final answer carries the tag of the others as well.
  if (status >= 200) resp.headers.to = Address::with_tag(*resp.headers.to, "to-tag");
  return resp;
}

// The caller picks the branch because SIP treats the two cases differently: the ACK of a rejection
// reuses the INVITE's branch, while the ACK of a 2xx has a new one. The To tag and CSeq number
// come from the answer and tie the ACK to it.
Request ack_of(const Response& final_response, std::string branch) {
  Request ack = request(Method::Ack, std::move(branch));
  ack.headers.to = final_response.headers.to;
  ack.headers.cseq = CSeq{final_response.headers.cseq->seq, Method::Ack};
  return ack;
}

class TransactionTimeline : public ::testing::Test {
 protected:
  explicit TransactionTimeline(TxDriver::Options options = {})
      : driver(io.get_executor(), sender, timers, log, options) {
    sender.clock = &timers;
    sender.driver = &driver;
    // Timer firings reach the driver through a channel that this coroutine reads. The poll brings
    // it to its first wait; later firings are handled only when a test polls io again.
    asio::co_spawn(io, driver.dispatch_timers(), asio::detached);
    io.poll();
  }
  ~TransactionTimeline() override {
    // Closing lets the coroutine end, and the poll runs it to that end while the driver it uses is
    // still alive.
    driver.close();
    io.poll();
  }

  // Runs virtual time to `t`, letting the driver handle each timer at its moment.
  void run_until(milliseconds t) {
    // t is an absolute virtual time and must not lie before now; a timer due exactly at t still
    // fires. Going from moment to moment matters because a handler starts its next timer from the
    // current time. One jump from 0 to 40 s would date the second INVITE copy at 40 s instead of
    // 0.5 s.
    while (auto next = timers.next_moment()) {
      if (*next > t) break;
      timers.advance(*next - timers.now());
      io.poll();
    }
    // Covers the stretch after the last timer, so the clock stands at t even when nothing was due.
    timers.advance(t - timers.now());
    io.poll();
  }

  // Empties the queue, so a second call returns just what has arrived since the first.
  std::vector<TuEvent> events() {
    std::vector<TuEvent> out;
    while (auto e = driver.tu_events().try_pop()) out.push_back(std::move(*e));
    return out;
  }

  asio::io_context io;
  ManualTimers timers;
  RecordingLog log;
  RecordingSender sender;
  // Declared last because its constructor uses io, sender, timers and log, and it must be
  // destroyed before them.
  TxDriver driver;
};

std::vector<milliseconds> seconds_list(std::initializer_list<double> s) {
  std::vector<milliseconds> out;
  // The cast cuts off fractions, which is harmless for the values used here: multiples of a half
  // are exact as doubles.
  for (double v : s) out.push_back(milliseconds(static_cast<long>(v * 1000)));
  return out;
}

TEST_F(TransactionTimeline, UnansweredInviteIsSentSevenTimesAndTimesOutAt32s) {
  const auto key = driver.start_client(request(Method::Invite, "z9hG4bKinv"), kPeer);
  ASSERT_TRUE(key.has_value());
  run_until(40s);
  // The wait starts at 0.5 s and doubles: 0.5, 1, 2, 4, 8 and 16 s add up to 31.5 s. The next copy
  // would be due at 63.5 s, long after the time-out at 32 s.
  EXPECT_EQ(sender.times_of(Method::Invite), seconds_list({0, 0.5, 1.5, 3.5, 7.5, 15.5, 31.5}));
  const auto tu = events();
  ASSERT_EQ(tu.size(), 1u);
  EXPECT_EQ(tu[0], (TuEvent{TuEvent::Timeout{*key}}));
  EXPECT_EQ(driver.layer().size(), 0u);
  EXPECT_EQ(driver.running_timers(), 0u);
  // Checked beside the driver's table, since a timer dropped from the table could still be running
  // on the clock.
  EXPECT_EQ(timers.running(), 0u);
}

TEST_F(TransactionTimeline, NonInviteScheduleCapsAtT2WithAndWithoutAProvisional) {
  const Request reg = request(Method::Register, "z9hG4bKreg");
  const Request msg = request(Method::Message, "z9hG4bKmsg");
  driver.start_client(reg, kPeer);
  driver.start_client(msg, kPeer);
  run_until(200ms);
  // The 100 does not move the timer already running, so the copy at 0.5 s still goes out. From
  // then on the wait is 4 s at once, while the unanswered REGISTER gets there by doubling through
  // 1 and 2 s.
  driver.on_message(answer(msg, 100), kPeer);
  run_until(40s);
  EXPECT_EQ(sender.times_of(Method::Register),
            seconds_list({0, 0.5, 1.5, 3.5, 7.5, 11.5, 15.5, 19.5, 23.5, 27.5, 31.5}));
  EXPECT_EQ(sender.times_of(Method::Message),
            seconds_list({0, 0.5, 4.5, 8.5, 12.5, 16.5, 20.5, 24.5, 28.5}));
  const auto tu = events();
  ASSERT_EQ(tu.size(), 3u);  // the 100, then two time-outs at 32 s
  EXPECT_TRUE(std::holds_alternative<TuEvent::Response>(tu[0].value));
  EXPECT_TRUE(std::holds_alternative<TuEvent::Timeout>(tu[1].value));
  EXPECT_TRUE(std::holds_alternative<TuEvent::Timeout>(tu[2].value));
  EXPECT_EQ(driver.layer().size(), 0u);
}

TEST_F(TransactionTimeline, AFinalRejectionIsAckedOncePerCopyAndPassedUpOnce) {
  const Request invite = request(Method::Invite, "z9hG4bK486");
  const auto key = driver.start_client(invite, kPeer);
  run_until(1s);
  const Response busy = answer(invite, 486);
  // The 486 arrives at 1, 3 and 5 s. The first copy stops the INVITE, whose next repeat was due at
  // 1.5 s, and goes up to the user; the later ones just cause another ACK.
  for (int copy = 0; copy < 3; ++copy) {
    driver.on_message(busy, kPeer);
    run_until(milliseconds(1000 + 2000 * (copy + 1)));
  }
  EXPECT_EQ(sender.times_of(Method::Invite), seconds_list({0, 0.5}));
  EXPECT_EQ(sender.times_of(Method::Ack), seconds_list({1, 3, 5}));
  const auto tu = events();
  ASSERT_EQ(tu.size(), 1u);
  EXPECT_EQ(std::get<TuEvent::Response>(tu[0].value).response.status, 486);
  EXPECT_EQ(driver.layer().size(), 1u);
  // The copies at 3 and 5 s do not restart the timer; otherwise the transaction would last until
  // 37 s.
  run_until(33s);  // Timer D, 32 s after the 486
  EXPECT_EQ(driver.layer().size(), 0u);
  EXPECT_EQ(driver.running_timers(), 0u);
  (void)key;
}

TEST_F(TransactionTimeline, UnacknowledgedSuccessIsSentElevenTimesThenReportedMissing) {
  const Request invite = request(Method::Invite, "z9hG4bKsrv");
  driver.on_message(invite, kPeer);
  // The 100 goes out as soon as the INVITE arrives, before the user has answered.
  ASSERT_EQ(sender.times_of(100), seconds_list({0}));
  ASSERT_TRUE(driver.respond(invite, answer(invite, 200)).has_value());
  run_until(40s);
  // The server repeats its 200 itself, with waits that double up to 4 s. The copy after 31.5 s
  // would be due at 35.5 s, but the wait for the ACK ends at 32 s.
  EXPECT_EQ(sender.times_of(200),
            seconds_list({0, 0.5, 1.5, 3.5, 7.5, 11.5, 15.5, 19.5, 23.5, 27.5, 31.5}));
  const auto tu = events();
  ASSERT_EQ(tu.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TuEvent::Request>(tu[0].value));
  // The middle field is true for a server transaction and false for a client one, so both ends of
  // a call can use the same branch without colliding.
  const TxKey key{"z9hG4bKsrv", true, Method::Invite};
  EXPECT_EQ(tu[1], (TuEvent{TuEvent::AckLifecycle{AckMissing{}, key}}));
  EXPECT_EQ(driver.layer().size(), 0u);
}

TEST_F(TransactionTimeline, AMatchingAckStopsTheSuccessRetransmissions) {
  const Request invite = request(Method::Invite, "z9hG4bKsrv");
  const TxKey key{"z9hG4bKsrv", true, Method::Invite};
  driver.on_message(invite, kPeer);
  const Response ok = answer(invite, 200);
  ASSERT_TRUE(driver.respond(invite, ok).has_value());
  run_until(2s);
  Request wrong_tag = ack_of(ok, "z9hG4bKack");
  // An ACK with a foreign To tag must change nothing, which the copy of the 200 sent at 3.5 s
  // proves.
  wrong_tag.headers.to = Address::with_tag(*wrong_tag.headers.to, "other");
  driver.deliver_2xx_ack(key, wrong_tag);
  run_until(4s);
  driver.deliver_2xx_ack(key, ack_of(ok, "z9hG4bKack"));
  // The duplicate is absorbed: the user sees one AckReceived and one AckFinished, not two of
  // either.
  driver.deliver_2xx_ack(key, ack_of(ok, "z9hG4bKack"));
  run_until(40s);
  EXPECT_EQ(sender.times_of(200), seconds_list({0, 0.5, 1.5, 3.5}));
  const auto tu = events();
  ASSERT_EQ(tu.size(), 3u);
  const auto& received = std::get<TuEvent::AckLifecycle>(tu[1].value);
  EXPECT_TRUE(std::holds_alternative<AckReceived>(received.outcome));
  EXPECT_EQ(tu[2], (TuEvent{TuEvent::AckLifecycle{AckFinished{}, key}}));
  EXPECT_EQ(driver.layer().size(), 0u);
}

TEST_F(TransactionTimeline, RejectedInviteRetransmitsUntilItsAckThenConfirms) {
  const Request invite = request(Method::Invite, "z9hG4bKrej");
  driver.on_message(invite, kPeer);
  driver.on_message(invite, kPeer);  // before any answer: the 100 again
  ASSERT_TRUE(driver.respond(invite, answer(invite, 180)).has_value());
  driver.on_message(invite, kPeer);  // the 180 again
  const Response busy = answer(invite, 486);
  ASSERT_TRUE(driver.respond(invite, busy).has_value());
  // respond() reports whether a transaction was found, not whether the answer was sent. After a
  // final answer a second one is ignored, so success here does not mean the 500 went out.
  EXPECT_TRUE(driver.respond(invite, answer(invite, 500)).has_value());  // found, not sent
  run_until(1s);
  driver.on_message(invite, kPeer);  // the 486 again
  // This ACK has the INVITE's branch but its own method, and still has to reach the INVITE's
  // transaction.
  driver.on_message(ack_of(busy, "z9hG4bKrej"), kPeer);
  run_until(5900ms);
  EXPECT_EQ(driver.layer().size(), 1u);
  run_until(6100ms);  // Timer I, 5 s after the ACK
  EXPECT_EQ(sender.times_of(100), seconds_list({0, 0}));
  EXPECT_EQ(sender.times_of(180), seconds_list({0, 0}));
  // The copy at 0.5 s comes from the timer and the one at 1 s from the repeated INVITE. The ACK
  // arrives at 1 s too and stops the copy due at 1.5 s.
  EXPECT_EQ(sender.times_of(486), seconds_list({0, 0.5, 1}));
  EXPECT_TRUE(sender.times_of(500).empty());
  const auto tu = events();
  EXPECT_EQ(tu.back(),
            (TuEvent{TuEvent::AckLifecycle{AckFinished{}, {"z9hG4bKrej", true, Method::Invite}}}));
  EXPECT_EQ(driver.layer().size(), 0u);
}

TEST_F(TransactionTimeline, CancelIsAnsweredAndCancelsOnlyAProceedingInvite) {
  const Request invite = request(Method::Invite, "z9hG4bKc1");
  const Request done = request(Method::Invite, "z9hG4bKc2");
  driver.on_message(invite, kPeer);
  driver.on_message(done, kPeer);
  ASSERT_TRUE(driver.respond(done, answer(done, 486)).has_value());
  // Discards the two INVITE events so that the later count covers the CANCELs alone. The record of
  // sent messages is cleared for the same reason.
  events();
  sender.sent.clear();
  // Three cases: the first INVITE is unanswered, so its CANCEL gets 200 and the user is told; the
  // second already has its 486, so its CANCEL gets 200 and no event; the third matches no INVITE
  // and gets 481.
  driver.on_message(request(Method::Cancel, "z9hG4bKc1"), kPeer);
  driver.on_message(request(Method::Cancel, "z9hG4bKc2"), kPeer);
  driver.on_message(request(Method::Cancel, "z9hG4bKnone"), kPeer);
  run_until(10s);
  // The CANCEL has a server transaction of its own, which repeats the stored 481.
  driver.on_message(request(Method::Cancel, "z9hG4bKnone"), kPeer);  // answered again
  EXPECT_EQ(sender.times_of(200), seconds_list({0, 0}));
  EXPECT_EQ(sender.times_of(481), seconds_list({0, 10}));
  const auto tu = events();
  ASSERT_EQ(tu.size(), 1u);
  EXPECT_EQ(tu[0], (TuEvent{TuEvent::Cancelled{{"z9hG4bKc1", true, Method::Invite}}}));
  run_until(50s);  // the CANCELs' Timer J; the unanswered INVITE stays
  // A CANCEL does not end the INVITE by itself: the user still owes it a final answer, and until
  // then no timer removes it.
  EXPECT_EQ(driver.layer().size(), 1u);
}

TEST_F(TransactionTimeline, NonInviteServerAbsorbsAndRepeatsItsAnswer) {
  const Request msg = request(Method::Message, "z9hG4bKm");
  driver.on_message(msg, kPeer);
  driver.on_message(msg, kPeer);
  // Unlike an INVITE, this request gets no automatic 100, and its repeat is swallowed without a
  // second event.
  EXPECT_TRUE(sender.sent.empty());
  ASSERT_TRUE(driver.respond(msg, answer(msg, 200)).has_value());
  run_until(10s);
  driver.on_message(msg, kPeer);
  run_until(33s);
  // The answer at 0 keeps the transaction for 32 s. At 10 s a repeat gets the stored 200; at 33 s
  // the same request counts as new, so it produces a second event and waits for an answer.
  driver.on_message(msg, kPeer);  // a new transaction after Timer J
  EXPECT_EQ(sender.times_of(200), seconds_list({0, 10}));
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(driver.layer().size(), 1u);
}

TEST_F(TransactionTimeline, RespondWithoutATransactionFails) {
  const Request msg = request(Method::Bye, "z9hG4bKgone");
  auto missing = driver.respond(msg, answer(msg, 200));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "No server transaction: z9hG4bKgone BYE");
  // Without a Via there is no branch and so no key. respond() returns an error, while on_message()
  // drops the request without an answer.
  Request bare = msg;
  bare.headers.via.clear();
  EXPECT_EQ(driver.respond(bare, answer(msg, 200)).error().display(),
            "No server transaction: request has no TxKey");
  driver.on_message(bare, kPeer);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(driver.layer().size(), 0u);
}

TEST_F(TransactionTimeline, LayerRoutesByTheWholeKey) {
  const Request invite = request(Method::Invite, "z9hG4bKsame");
  ASSERT_TRUE(driver.start_client(invite, kPeer).has_value());
  // The same key is refused and nothing is sent, so two messages are on record after three starts.
  // BYE with the same branch is a different key and is accepted.
  EXPECT_FALSE(driver.start_client(invite, kPeer).has_value());
  EXPECT_TRUE(driver.start_client(request(Method::Bye, "z9hG4bKsame"), kPeer).has_value());
  EXPECT_EQ(driver.layer().size(), 2u);
  EXPECT_EQ(sender.sent.size(), 2u);
  // A response from another IP is taken; a DEBUG event tells.
  driver.on_message(answer(invite, 180), Endpoint{asio::ip::make_address("198.51.100.1"), 5060});
  // The port differs but the IP address is the peer's, so no debug event is written. Both 180s
  // reach the user.
  driver.on_message(answer(invite, 180), Endpoint{kPeer.address(), 5099});
  const auto debug = log.with_message(
      "Response arrived from a different IP than the transaction peer — accepted via Via-branch "
      "match");
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].field("expected_ip"), "192.0.2.7");
  EXPECT_EQ(debug[0].field("actual_ip"), "198.51.100.1");
  EXPECT_EQ(events().size(), 2u);
  // Stray responses: a 2xx goes up, anything else is dropped.
  const Request gone = request(Method::Invite, "z9hG4bKgone");
  driver.on_message(answer(gone, 180), kPeer);
  driver.on_message(answer(gone, 486), kPeer);
  driver.on_message(answer(gone, 200), kPeer);
  const auto tu = events();
  ASSERT_EQ(tu.size(), 1u);
  // With no transaction to take the key from, it is built from the response itself, with the
  // client flag.
  EXPECT_EQ(std::get<TuEvent::Response>(tu[0].value).key,
            (TxKey{"z9hG4bKgone", false, Method::Invite}));
}

TEST_F(TransactionTimeline, TimersTakeEffectBeforeTheSendsOfTheirList) {
  const TxKey key{"z9hG4bKorder", true, Method::Invite};
  Response r = Response::new_(200, "OK");
  // The send stands first in the list, yet it sees both timers in the table: the driver applies
  // timer actions ahead of sends. Code that builds action lists cannot rely on their order between
  // the two.
  driver.execute({TxAction{TxAction::SendResponse{kPeer, r}},
                  TxAction{TxAction::StartTimer{key, 500ms, TimerKind::G}},
                  TxAction{TxAction::StartTimer{key, 32s, TimerKind::L}}});
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].timers, 2u);
}

TEST_F(TransactionTimeline, StaleTimerFiringsAreIgnored) {
  const TxKey key{"z9hG4bKstale", true, Method::Invite};
  const TxKey other_flag{"z9hG4bKstale", false, Method::Invite};
  const TxKey other_method{"z9hG4bKstale", true, Method::Bye};
  // Restarted while its firing waits in the channel: the old id is ignored.
  driver.execute({TxAction{TxAction::StartTimer{key, 500ms, TimerKind::G}}});
  timers.advance(500ms);  // fired, not yet dispatched
  // Both timers have the same key and kind, so the id alone separates the waiting firing of the
  // first from the second.
  driver.execute({TxAction{TxAction::StartTimer{key, 500ms, TimerKind::G}}});
  EXPECT_EQ(driver.timer_id(key, TimerKind::G), 1u);
  io.poll();
  // The id is unchanged after the poll: the old firing neither removed the new timer nor set it
  // off.
  EXPECT_EQ(driver.timer_id(key, TimerKind::G), 1u);
  // Cancelled while its firing waits: ignored, the table stays empty.
  timers.advance(500ms);
  driver.execute({TxAction{TxAction::CancelTimer{key, TimerKind::G}}});
  io.poll();
  EXPECT_EQ(driver.running_timers(), 0u);
  // Arming twice leaves one timer; Terminated stops all of one key only.
  for (const TxKey& k : {key, other_flag, other_method}) {
    driver.execute({TxAction{TxAction::StartTimer{k, 1s, TimerKind::G}},
                    TxAction{TxAction::StartTimer{k, 1s, TimerKind::G}},
                    TxAction{TxAction::StartTimer{k, 1s, TimerKind::H}},
                    TxAction{TxAction::StartTimer{k, 1s, TimerKind::L}}});
  }
  EXPECT_EQ(driver.running_timers(), 9u);
  EXPECT_EQ(timers.running(), 9u);
  // Terminated removes the 3 timers of its key and leaves 6. Cancelling A, which was never
  // started, does nothing.
  driver.execute(
      {TxAction{TxAction::Terminated{key}}, TxAction{TxAction::CancelTimer{key, TimerKind::A}}});
  EXPECT_EQ(driver.running_timers(), 6u);
  EXPECT_EQ(timers.running(), 6u);
  EXPECT_FALSE(driver.timer_id(key, TimerKind::H).has_value());
  EXPECT_TRUE(driver.timer_id(other_flag, TimerKind::H).has_value());
  EXPECT_TRUE(driver.timer_id(other_method, TimerKind::L).has_value());
}

TEST_F(TransactionTimeline, AckStopsATimerGWhoseFiringWaits) {
  const Request invite = request(Method::Invite, "z9hG4bKg");
  const TxKey key{"z9hG4bKg", true, Method::Invite};
  driver.on_message(invite, kPeer);
  const Response ok = answer(invite, 200);
  ASSERT_TRUE(driver.respond(invite, ok).has_value());
  timers.advance(500ms);  // Timer G fires into the channel
  // The ACK arrives between the firing and its handling. When the poll delivers the firing, the
  // timer is gone from the table, so the 200 is not sent again.
  driver.deliver_2xx_ack(key, ack_of(ok, "z9hG4bKa"));
  io.poll();
  EXPECT_EQ(sender.times_of(200), seconds_list({0}));
  EXPECT_FALSE(driver.timer_id(key, TimerKind::G).has_value());
}

TEST_F(TransactionTimeline, DispatcherRoutesTheAckOfASuccessByItsCallId) {
  auto incoming = std::make_shared<BoundedQueue<Incoming>>(io.get_executor(), 8);
  const TxKey key{"z9hG4bKdisp", true, Method::Invite};
  std::vector<std::string> asked;
  asio::co_spawn(io,
                 driver.dispatch_messages(incoming,
                                          [&](std::string_view call_id) -> std::optional<TxKey> {
                                            asked.emplace_back(call_id);
                                            if (call_id == "call-1") return key;
                                            return std::nullopt;
                                          }),
                 asio::detached);
  const Request invite = request(Method::Invite, "z9hG4bKdisp");
  ASSERT_TRUE(incoming->try_push(Incoming{invite, kPeer}));
  io.poll();
  const Response ok = answer(invite, 200);
  ASSERT_TRUE(driver.respond(invite, ok).has_value());
  Request stranger = ack_of(ok, "z9hG4bKother");
  stranger.headers.call_id = "call-2";
  ASSERT_TRUE(incoming->try_push(Incoming{stranger, kPeer}));
  ASSERT_TRUE(incoming->try_push(Incoming{ack_of(ok, "z9hG4bKnew"), kPeer}));
  io.poll();
  // The INVITE was routed without asking. The ACK with the unknown Call-ID was asked about and
  // then dropped, so it adds no event below.
  EXPECT_EQ(asked, (std::vector<std::string>{"call-2", "call-1"}));
  const auto tu = events();
  ASSERT_EQ(tu.size(), 2u);
  EXPECT_TRUE(
      std::holds_alternative<AckReceived>(std::get<TuEvent::AckLifecycle>(tu[1].value).outcome));
  // The callback refers to local variables of this test, so the coroutine has to finish before
  // they go out of scope.
  incoming->close();
  io.poll();
}

class FullUserQueue : public TransactionTimeline {
 protected:
  // The first option is the room in the transaction-user queue: with 1, a single unread event
  // fills it.
  FullUserQueue() : TransactionTimeline(TxDriver::Options{1, 65536}) {}
};

TEST_F(FullUserQueue, ALostRequestIsAnswered503AndEndsByItsTimers) {
  driver.on_message(request(Method::Options, "z9hG4bKfirst"), kPeer);  // fills the queue
  const Request invite = request(Method::Invite, "z9hG4bKlost");
  driver.on_message(invite, kPeer);
  driver.on_message(request(Method::Message, "z9hG4bKlost2"), kPeer);
  ASSERT_GE(sender.sent.size(), 3u);
  // The 100 precedes the 503 because it is sent on arrival, whether or not the user's event finds
  // room. The OPTIONS request gets no answer, as it did reach the queue.
  EXPECT_EQ(sender.sent[0].status, 100);
  EXPECT_EQ(sender.times_of(503).size(), 2u);
  const auto errors = log.with_message("SIP transaction-user queue unavailable; event discarded");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].level, LogLevel::Error);
  EXPECT_EQ(errors[0].field("error"), "full");
  EXPECT_EQ(driver.layer().size(), 3u);
  run_until(33s);  // Timer H of the INVITE, Timer J of the MESSAGE
  // The OPTIONS transaction remains: nobody answered it, so no timer is running that would end it.
  EXPECT_EQ(driver.layer().size(), 1u);
  EXPECT_GT(sender.times_of(503).size(), 2u);  // the INVITE's 503 is retransmitted without ACK
}

}  // namespace
}  // namespace kova::sip
