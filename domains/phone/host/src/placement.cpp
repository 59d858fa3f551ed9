/*
 * Places one outgoing phone call and follows it until it ends. run_placement fetches the phone
 * list off the executor, dials its first entry through place_call, answers the requester, then
 * binds the call audio and waits for either side to end the call. place_call starts the SIP work
 * as a separate coroutine and turns a hang-up request into a cancel signal for it. Both wait loops
 * share the hang-up queue, one after the other, and sleep on a notifier that several sources wake.
 */
#include "kova/phone_host/placement.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <deque>
#include <mutex>

#include "call_audio_sink.h"
#include "kova/base/unicode.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/voice/host/call_leg.h"

namespace kova::phone_host {
namespace {

namespace diag = node_runtime::diag;
using phone_sip::KovaSipError;

// Offers the placement's end once, whatever path it takes.
struct PlacementFinish {
  sip::Sender<phone_sip::HangUp> finished;
  ~PlacementFinish() { (void)finished.try_push(phone_sip::HangUp{}); }
};

// Consumes one queued hang-up, so a second call may return false for the same request. A closed
// queue counts as a hang-up on every call; a null queue never does.
bool placement_hangup_came(const std::shared_ptr<sip::BoundedQueue<phone_sip::HangUp>>& q) {
  return q && (q->try_pop().has_value() || q->closed());
}

}  // namespace

CallReply reply_for_failure(const KovaSipError& error) {
  if (const auto* rejected = std::get_if<KovaSipError::Rejected>(&error.kind)) {
    const std::uint16_t s = rejected->status;
    // A final refusal counts as not answered: 486 or 603 gives NotAnswered, while 408 and 503 fall
    // through to Failed, as does any error that is not a Rejected.
    if ((s >= 400 && s <= 499 && s != 408) || (s >= 600 && s <= 699)) return CallReply::NotAnswered;
  }
  return CallReply::Failed;
}

asio::awaitable<std::expected<phone_sip::EstablishedCall, KovaSipError>> place_call(
    std::shared_ptr<phone_sip::PhoneUaContext> ctx, phone_sip::WatchReceiver<bool> link_finished,
    phone_sip::CallTarget target, std::shared_ptr<sip::BoundedQueue<phone_sip::HangUp>> cancel) {
  const std::string user(base::unicode::trim(target.user));
  const std::string host(base::unicode::trim(target.host ? *target.host : ctx->server_host));
  if (user.empty())
    co_return std::unexpected(KovaSipError{KovaSipError::CallRejected{"empty target username"}});
  if (host.empty())
    co_return std::unexpected(KovaSipError{KovaSipError::CallRejected{"empty target host"}});
  if (link_finished && link_finished.get()) {
    co_return std::unexpected(
        KovaSipError{KovaSipError::CallRejected{"subscriber is stopping or already stopped"}});
  }
  const asio::any_io_executor executor = ctx->agent->executor();
  auto [cancel_sender, cancel_seen] = phone_sip::make_watch(false);
  auto [result_sender, result] = sip::make_channel<phone_sip::OutgoingOutcome>(executor, 1);
  auto wake = std::make_shared<sip::Notifier>(executor);
  // The result and the hang-up queue wake the same notifier, so the loop below can wait for both
  // at once.
  result->set_listener(wake);
  if (cancel) cancel->set_listener(wake);
  phone_sip::CallTarget trimmed{user, host};
  asio::co_spawn(executor,
                 phone_sip::establish_outgoing_call(ctx, std::move(trimmed), cancel_seen,
                                                    std::move(result_sender)),
                 asio::detached);
  bool cancelled = false;
  while (true) {
    // The outcome is checked before the hang-up, so a call that is already established is returned
    // and a hang-up still queued is left for run_placement's loop.
    if (auto outcome = result->try_pop()) co_return std::move(*outcome);
    if (result->closed()) {
      co_return std::unexpected(KovaSipError{
          KovaSipError::CallRejected{"call task ended before the call was established"}});
    }
    // After a cancel the loop keeps waiting for the call task's own outcome. The flag matters
    // because a closed queue reports a hang-up each time, and without it the loop would spin here
    // and never reach the wait.
    if (!cancelled && placement_hangup_came(cancel)) {
      cancelled = true;
      cancel_sender.set(true);
      continue;
    }
    co_await wake->wait();
  }
}

asio::awaitable<void> run_placement(Placement p) {
  // Lives in the coroutine frame, so the early returns below also signal the end.
  PlacementFinish finish{std::move(p.finished)};
  projection::record_call_dialling(*p.state);

  auto listed = std::make_shared<std::optional<std::vector<std::string>>>();
  {
    auto done = std::make_shared<sip::Notifier>(p.executor);
    p.run_blocking([listed, list = p.list_phones, settings = p.settings, done, ex = p.executor] {
      if (list) *listed = list(settings);
      // Posted only after the list is written, so the coroutine resumes on its executor with the
      // result in place.
      asio::post(ex, [done] { done->notify(); });
    });
    co_await done->wait();
  }
  // No value means the list could not be obtained, including when no list function was given; an
  // empty list means there is no phone to ring.
  if (!*listed) {
    p.request.reply.answer(CallReply::Failed);
    projection::record_call_failed(*p.state);
    co_return;
  }
  if ((*listed)->empty()) {
    p.request.reply.answer(CallReply::NotAnswered);
    projection::record_call_no_phone(*p.state);
    co_return;
  }

  phone_sip::CallTarget target{(*listed)->front(), std::nullopt};
  auto outcome = co_await place_call(p.ctx, p.link_finished, std::move(target), p.hangup);
  if (!outcome) {
    p.request.reply.answer(reply_for_failure(outcome.error()));
    projection::record_call_failed(*p.state);
    diag::ryx_outcome::write(p.data_dir, diag::PhoneCall{diag::CallOutcome::Failed});
    co_return;
  }
  phone_sip::EstablishedCall call = std::move(*outcome);
  bool bound = false;
  std::shared_ptr<LinkCallAudioSink> sink;
  // A request without a reply counts as delivered; otherwise answer decides whether anyone still
  // wants the call.
  const bool delivered = !p.request.reply || p.request.reply.answer(CallReply::Answered);
  if (!delivered) {
    // The requester stopped waiting: the call is not wanted.
    co_await phone_sip::cancel_and_wait(p.ctx, call.call_key, call.ended);
  } else {
    projection::record_call_connected(*p.state);
    diag::ryx_outcome::write(p.data_dir, diag::PhoneCall{diag::CallOutcome::Placed});
    sink = std::make_shared<LinkCallAudioSink>(p.executor, call.answer_audio);
    bound = voice::host::call_leg_feed::bind_call({call.call_key, sink});
    if (bound) {
      diag::ryx_outcome::write(p.data_dir, diag::PhoneCallLeg{diag::CallLegOutcome::Bound});
      voice::host::call_leg_feed::set_handoff_requested(p.request.handoff);
      if (p.request.handoff && p.request.start) p.request.start();
    }
    projection::recompute_handoff(*p.state, voice::host::call_leg_feed::call_ear_is_call());

    auto wake = std::make_shared<sip::Notifier>(p.executor);
    call.ended.listen(wake);
    // place_call pointed this queue at its own notifier, which this loop does not wait on, so it
    // has to be redirected here.
    if (p.hangup) p.hangup->set_listener(wake);
    while (!call.ended.get() && !call.ended.sender_gone()) {
      if (placement_hangup_came(p.hangup)) {
        co_await phone_sip::cancel_and_wait(p.ctx, call.call_key, call.ended);
        break;
      }
      co_await wake->wait();
    }
  }
  // An undelivered call also passes through here, with bound false and sink null.
  if (bound) {
    voice::host::call_leg_feed::set_handoff_requested(false);
    if (voice::host::call_leg_feed::unbind_call()) {
      diag::ryx_outcome::write(p.data_dir, diag::PhoneCallLeg{diag::CallLegOutcome::Cleared});
    }
  }
  if (sink) sink->close();
  projection::record_call_ended(*p.state);
  projection::recompute_handoff(*p.state, voice::host::call_leg_feed::call_ear_is_call());
  diag::ryx_outcome::write(p.data_dir, diag::PhoneCall{diag::CallOutcome::Ended});
}

}  // namespace kova::phone_host
