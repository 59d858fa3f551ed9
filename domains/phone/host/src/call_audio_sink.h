// The call leg's way into a call of the phone link: frames from any thread
// are queued and handed to the call's channel on the link's executor.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kova/phone_sip/call_audio.h"
#include "kova/sip/queue.h"
#include "kova/voice/host/call_leg.h"

namespace kova::phone_host {

class LinkCallAudioSink final : public voice::host::CallAudioSink,
                                public std::enable_shared_from_this<LinkCallAudioSink> {
 public:
  static constexpr std::size_t kCapacity = 64;
  LinkCallAudioSink(asio::any_io_executor executor, sip::Sender<phone_sip::CallAudioFrame> out)
      : executor_(std::move(executor)), out_(std::move(out)) {}

  bool try_send(std::string call_id, std::vector<std::int16_t> samples) override {
    std::lock_guard lock(mutex_);
    if (closed_ || queued_.size() >= kCapacity) return false;
    queued_.push_back({std::move(call_id), std::move(samples)});
    if (!pump_posted_) {
      pump_posted_ = true;
      asio::post(executor_, [self = shared_from_this()] { self->pump(); });
    }
    return true;
  }
  bool closed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t free_slots() const override {
    std::lock_guard lock(mutex_);
    return closed_ ? 0 : kCapacity - queued_.size();
  }
  // On the executor: nothing more is taken and the call's sender goes.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      queued_.clear();
    }
    out_ = {};
  }

 private:
  void pump() {
    std::deque<phone_sip::CallAudioFrame> frames;
    {
      std::lock_guard lock(mutex_);
      frames.swap(queued_);
      pump_posted_ = false;
      if (closed_) return;
    }
    // Audio never waits: a full call channel drops the frame.
    for (auto& f : frames) (void)out_.try_push(std::move(f));
  }

  asio::any_io_executor executor_;
  sip::Sender<phone_sip::CallAudioFrame> out_;  // on the executor only
  mutable std::mutex mutex_;
  std::deque<phone_sip::CallAudioFrame> queued_;
  bool closed_ = false;
  bool pump_posted_ = false;
};

}  // namespace kova::phone_host
