// Calls the desktop places: `place_call` through a running phone user agent,
// and the intercom placement that calls the paired phone and makes the call
// the assistant's leg (the call leg feed).
//
//   auto call = co_await place_call(ctx, link_finished, {"phone-1", std::nullopt}, hangup);
//   co_spawn(ex, run_placement(std::move(placement)), detached);
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/phone_host/runtime.h"
#include "kova/phone_sip/ua.h"

namespace kova::phone_host {

// The user part and host trimmed and checked, the call started, the
// outcome awaited; a message or the closing of `cancel` cancels it.
asio::awaitable<std::expected<phone_sip::EstablishedCall, phone_sip::KovaSipError>> place_call(
    std::shared_ptr<phone_sip::PhoneUaContext> ctx, phone_sip::WatchReceiver<bool> link_finished,
    phone_sip::CallTarget target, std::shared_ptr<sip::BoundedQueue<phone_sip::HangUp>> cancel);

// The reply to a call that was not established: a refusal by the callee
// (4xx but 408, 6xx) is not answered, anything else failed.
[[nodiscard]] CallReply reply_for_failure(const phone_sip::KovaSipError& error);

struct PlacementRequest {
  CallReplySender reply;        // empty for the phone's morning call
  bool handoff = false;         // the assistant takes the call over
  std::function<void()> start;  // run once when a handed-off call is bound
};

struct Placement {
  asio::any_io_executor executor;
  std::shared_ptr<phone_sip::PhoneUaContext> ctx;
  phone_sip::WatchReceiver<bool> link_finished;
  PhoneSettings settings;
  std::shared_ptr<PhoneStateCell> state;
  std::filesystem::path data_dir;
  // Blocking: the user names of the registered phones; none when the
  // listing failed.
  std::function<std::optional<std::vector<std::string>>(const PhoneSettings&)> list_phones;
  std::function<void(std::function<void()>)> run_blocking;
  sip::Sender<phone_sip::HangUp> finished;  // one message at the end
  std::shared_ptr<sip::BoundedQueue<phone_sip::HangUp>> hangup;
  PlacementRequest request;
};

// Calls the first registered phone and carries the call until the phone
// ends it or a hang-up comes.
asio::awaitable<void> run_placement(Placement placement);

}  // namespace kova::phone_host
