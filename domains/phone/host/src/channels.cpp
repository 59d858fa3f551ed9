// The call reply, the command channel and the call port: what crosses from
// the node's threads to the phone link's.
#include <asio/post.hpp>

#include "kova/phone_host/runtime.h"

namespace kova::phone_host {

// Carries call requests to the phone link and one reply back for each. A call port stamps a
// request with the current generation and offers it through a CommandSender to the bounded
// channel, which wakes its listener on the executor. The reply travels through a shared slot where
// the first answer wins and later ones return false. Senders are counted, and the channel closes
// when the last one goes, though queued commands can still be taken.
bool CallReplySender::answer(CallReply reply) const {
  if (!slot_) return false;
  bool waiting = false;
  std::function<bool(CallReply)> forward;
  {
    std::lock_guard lock(slot_->mutex);
    if (slot_->reply) return false;
    slot_->reply = reply;
    waiting = !slot_->receiver.expired();
    forward = std::move(slot_->forward);
  }
  slot_->ready.notify_all();
  if (forward) return forward(reply);
  return waiting;
}

// Makes a sender whose first answer goes to the function, and whose result answer() then returns.
// The function runs outside the slot's lock.
CallReplySender CallReplySender::forwarding(std::function<bool(CallReply)> forward) {
  auto slot = std::make_shared<CallReplySlot>();
  slot->forward = std::move(forward);
  return CallReplySender(std::move(slot));
}

std::optional<CallReply> CallReplyReceiver::try_get() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->reply;
}

std::optional<CallReply> CallReplyReceiver::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(slot_->mutex);
  // The predicate covers a reply that came before the wait as well as spurious wake-ups; after the
  // limit the result is still empty.
  slot_->ready.wait_for(lock, limit, [&] { return slot_->reply.has_value(); });
  return slot_->reply;
}

std::pair<CallReplySender, CallReplyReceiver> make_call_reply() {
  auto slot = std::make_shared<CallReplySlot>();
  return {CallReplySender(slot), CallReplyReceiver(slot)};
}

// False means closed or full, and the command is dropped. The lock ends before wake(), which takes
// the same mutex.
bool CommandChannel::offer(PhoneCommand command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || items_.size() >= kCapacity) return false;
    items_.push_back(std::move(command));
  }
  wake();
  return true;
}

std::optional<PhoneCommand> CommandChannel::try_take() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  PhoneCommand c = std::move(items_.front());
  items_.pop_front();
  return c;
}

// Closed alone is not enough: commands queued before the close are still to be taken.
bool CommandChannel::ended() const {
  std::lock_guard lock(mutex_);
  return closed_ && items_.empty();
}

void CommandChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake();
}

void CommandChannel::set_listener(std::weak_ptr<sip::Notifier> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void CommandChannel::add_sender() {
  std::lock_guard lock(mutex_);
  ++senders_;
}

// With two senders the first release only lowers the count to 1; the second brings it to 0, closes
// the channel and wakes the listener so that it notices.
void CommandChannel::release_sender() {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    last = --senders_ == 0;
    if (last) closed_ = true;
  }
  if (last) wake();
}

void CommandChannel::wake() {
  std::lock_guard lock(mutex_);
  if (retired_) return;
  // The notifier belongs to the executor's thread: wake it from there. The
  // post happens under the lock, so `retire` cannot pass it.
  asio::post(executor_, [listener = listener_] {
    if (auto n = listener.lock()) n->notify();
  });
}

// Goes further than close(): once this returns, wake() posts nothing more to the executor, so the
// executor may go away while senders remain.
void CommandChannel::retire() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  retired_ = true;
}

CommandSender::CommandSender(std::shared_ptr<CommandChannel> channel)
    : channel_(std::move(channel)) {
  if (channel_) channel_->add_sender();
}
CommandSender::CommandSender(const CommandSender& other) : channel_(other.channel_) {
  if (channel_) channel_->add_sender();
}
CommandSender& CommandSender::operator=(const CommandSender& other) {
  if (this != &other) {
    // The copy is counted before the old channel is released, so assigning between two senders of
    // one channel cannot bring its count to 0.
    CommandSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}
CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
  if (this != &other) {
    if (channel_) channel_->release_sender();
    // The count moves along with the pointer. The source is left null, so its destructor releases
    // nothing.
    channel_ = std::move(other.channel_);
  }
  return *this;
}
CommandSender::~CommandSender() {
  if (channel_) channel_->release_sender();
}
bool CommandSender::offer(PhoneCommand command) const {
  return channel_ && channel_->offer(std::move(command));
}

CallPort make_call_port(CommandSender commands, CallGeneration generation) {
  return [commands = std::move(commands), generation = std::move(generation)](CallRequest r) {
    // Read when the request is made, not when it is taken, so the receiver can tell a request from
    // before a generation change.
    const std::uint64_t stamp = generation ? generation->load() : 0;
    return commands.offer(PhoneCommand{PhoneCommand::Call{std::move(r), stamp}});
  };
}

// Doubles the rate by putting the mean of two neighbours between them; the last sample is
// repeated. {100, 200} becomes {100, 150, 200, 200}, and empty input stays empty.
std::vector<std::int16_t> resample_8k_to_16k(const std::vector<std::int16_t>& in) {
  std::vector<std::int16_t> out;
  out.reserve(in.size() * 2);
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    const int next = i + 1 < in.size() ? in[i + 1] : in[i];
    out.push_back(static_cast<std::int16_t>((in[i] + next) / 2));
  }
  return out;
}

}  // namespace kova::phone_host
