#include "kova/phone_host/call_audio_link.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/sip/queue.h"
#include "kova/voice/host/telephone_user_voice.h"

namespace kova::phone_host {
namespace {

namespace call_link_tel = voice::host::telephone;

// What both sides of the link share, under the mutex.
struct CallLinkShared {
  std::mutex mutex;
  std::deque<std::vector<std::int16_t>> heard;
  bool call_audio_closed = false;
  // The feed is gone without finishing: the executor is being torn down and
  // nothing may be posted onto it any more.
  bool executor_gone = false;
  bool uplink_refused = false;
  std::size_t in_flight = 0;
};

// Touched only on the executor.
struct CallLinkUplink {
  sip::Sender<phone_sip::CallAudioFrame> sender;
};

// Lives in the feed's frame: a frame destroyed unfinished means its
// executor is shutting down.
struct CallLinkFeedGuard {
  std::shared_ptr<CallLinkShared> shared;
  bool finished = false;
  ~CallLinkFeedGuard() {
    std::lock_guard lock(shared->mutex);
    shared->call_audio_closed = true;
    if (!finished) shared->executor_gone = true;
  }
};

asio::awaitable<void> feed_call_link(
    std::shared_ptr<sip::BoundedQueue<phone_sip::CallAudioFrame>> from,
    std::shared_ptr<CallLinkShared> shared) {
  CallLinkFeedGuard guard{shared};
  while (std::optional<phone_sip::CallAudioFrame> frame = co_await from->pop()) {
    std::lock_guard lock(shared->mutex);
    if (shared->heard.size() >= kCallLinkDownlinkFrames) shared->heard.pop_front();
    shared->heard.push_back(std::move(frame->samples));
  }
  guard.finished = true;
}

class SipCallAudioLink final : public call_link_tel::CallAudioLink {
 public:
  SipCallAudioLink(asio::any_io_executor executor, std::string call_key,
                   sip::Sender<phone_sip::CallAudioFrame> uplink,
                   std::shared_ptr<CallLinkShared> shared)
      : executor_(std::move(executor)),
        call_key_(std::move(call_key)),
        uplink_(std::make_shared<CallLinkUplink>(CallLinkUplink{std::move(uplink)})),
        shared_(std::move(shared)) {}
  ~SipCallAudioLink() override {
    // The sender's last copy closes the call's channel: on the executor.
    // When that is being torn down, closing would touch its timers; the
    // sender is left behind (the process is ending).
    std::lock_guard lock(shared_->mutex);
    if (shared_->executor_gone) {
      (void)new std::shared_ptr<CallLinkUplink>(std::move(uplink_));
      return;
    }
    asio::post(executor_, [uplink = std::move(uplink_)]() mutable { uplink.reset(); });
  }
  SipCallAudioLink(const SipCallAudioLink&) = delete;
  SipCallAudioLink& operator=(const SipCallAudioLink&) = delete;

  bool offer(std::vector<std::int16_t> samples) override {
    // Held while posting, so that the executor cannot be torn down between
    // the look and the post.
    std::lock_guard lock(shared_->mutex);
    // A call whose audio ended takes nothing more either.
    if (shared_->call_audio_closed || shared_->uplink_refused ||
        shared_->in_flight >= kCallLinkUplinkFrames) {
      return false;
    }
    ++shared_->in_flight;
    asio::post(executor_,
               [uplink = uplink_, shared = shared_,
                frame = phone_sip::CallAudioFrame{call_key_, std::move(samples)}]() mutable {
                 const bool sent = uplink->sender.try_push(std::move(frame)).has_value();
                 std::lock_guard sent_lock(shared->mutex);
                 --shared->in_flight;
                 if (!sent) shared->uplink_refused = true;
               });
    return true;
  }

  call_link_tel::CallFrame receive() override {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->heard.empty()) {
      std::vector<std::int16_t> block = std::move(shared_->heard.front());
      shared_->heard.pop_front();
      return block;
    }
    if (shared_->call_audio_closed) return call_link_tel::CallEnded{};
    return call_link_tel::NoFrame{};
  }

 private:
  asio::any_io_executor executor_;
  std::string call_key_;
  std::shared_ptr<CallLinkUplink> uplink_;
  std::shared_ptr<CallLinkShared> shared_;
};

}  // namespace

std::shared_ptr<voice::host::telephone::CallAudioLink> sip_call_audio_link(
    const phone_sip::EstablishedCall& call) {
  if (!call.ctx || !call.ctx->agent) return nullptr;
  asio::any_io_executor executor = call.ctx->agent->executor();
  auto shared = std::make_shared<CallLinkShared>();
  if (call.remote_audio) {
    asio::co_spawn(executor, feed_call_link(call.remote_audio, shared), asio::detached);
  } else {
    shared->call_audio_closed = true;
  }
  return std::make_shared<SipCallAudioLink>(std::move(executor), call.call_key, call.answer_audio,
                                            std::move(shared));
}

}  // namespace kova::phone_host
