// The router of incoming requests and the registration loop.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdio>

#include "kova/base/utf8.h"
#include "kova/phone_sip/ua.h"
#include "kova/sip/wake.h"

namespace kova::phone_sip {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

void diagnostic(const PhoneUaContext& ctx, std::string_view line) {
  if (ctx.diagnostic_line) {
    ctx.diagnostic_line(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void answer(const PhoneUaContext& ctx, const sip::Request& request, std::uint16_t status,
            std::string reason) {
  (void)ctx.agent->respond(request, ctx.agent->create_response(request, status, std::move(reason)));
}

asio::awaitable<void> route_message_body(const std::shared_ptr<PhoneUaContext>& ctx,
                                         const std::string& body, ActionDedup& dedup) {
  const std::string_view text =
      base::utf8::is_valid(body) ? std::string_view(body) : std::string_view();
  if (std::optional<IntercomAction> action = parse_action_body(text)) {
    if (dedup.seen(action_fingerprint(*action),
                   std::chrono::steady_clock::time_point(ctx->agent->timers().now()))) {
      diagnostic(*ctx, "sip.message.duplicate_action");
      co_return;
    }
    {
      PhoneLinkEvent event{PhoneLinkEvent::Action{std::move(*action)}};
      co_await ctx->events.push(std::move(event));
    }
  } else if (std::optional<TelemetryBody> telemetry = parse_telemetry_body(text)) {
    {
      PhoneLinkEvent event{PhoneLinkEvent::Telemetry{*telemetry}};
      co_await ctx->events.push(std::move(event));
    }
  } else if (std::optional<ContactsBody> contacts = parse_contacts_body(text)) {
    {
      PhoneLinkEvent event{PhoneLinkEvent::Contacts{std::move(*contacts)}};
      co_await ctx->events.push(std::move(event));
    }
  } else if (std::optional<StoreResultBody> result = parse_store_result_body(text)) {
    {
      PhoneLinkEvent event{PhoneLinkEvent::StoreResult{std::move(*result)}};
      co_await ctx->events.push(std::move(event));
    }
  } else {
    diagnostic(*ctx, "sip.message.ignored");
  }
}

}  // namespace

asio::awaitable<void> route_request(const std::shared_ptr<PhoneUaContext>& ctx,
                                    InboundRequest inbound, ActionDedup& dedup) {
  const sip::Request& request = inbound.request;
  // Phone actions and intercom calls come only through the server this
  // agent registers with; nobody else who reaches the port may send them.
  if (!ctx->agent->transport().is_exempt(inbound.source.address().to_string())) {
    answer(*ctx, request, 403, "Forbidden");
    co_return;
  }
  switch (request.method) {
    case sip::Method::Invite: {
      std::string key =
          request.headers.call_id ? *request.headers.call_id : "no-call-id-" + sip::generate_tag();
      auto [sender, receiver] = sip::make_channel<HangUp>(ctx->agent->executor(), kHangUpCapacity);
      (*ctx->calls)[key] = std::move(sender);
      asio::co_spawn(
          ctx->agent->executor(),
          run_intercom_call(ctx, std::move(inbound), std::move(key), std::move(receiver)),
          asio::detached);
      co_return;
    }
    case sip::Method::Bye:
    case sip::Method::Options:
      answer(*ctx, request, 200, "OK");
      co_return;
    case sip::Method::Message:
      answer(*ctx, request, 200, "OK");
      co_await route_message_body(ctx, request.body, dedup);
      co_return;
    default:
      answer(*ctx, request, 405, "Method Not Allowed");
      co_return;
  }
}

asio::awaitable<void> serve_requests(std::shared_ptr<PhoneUaContext> ctx,
                                     std::shared_ptr<sip::BoundedQueue<InboundRequest>> requests,
                                     std::shared_ptr<sip::BoundedQueue<HangUp>> stop,
                                     WatchSender<bool> link_finished, WatchSender<bool> calls_stop,
                                     WatchReceiver<bool> registration_finished, ActionDedup dedup) {
  sip::Timers& timers = ctx->agent->timers();
  auto wake = std::make_shared<sip::Notifier>(ctx->agent->executor());
  requests->set_listener(wake);
  stop->set_listener(wake);
  const auto stop_yields = [&] { return stop->size() > 0 || stop->closed(); };
  while (true) {
    const bool stop_first = (sip::random_u64() & 1) != 0;
    if (stop_first && stop_yields()) break;
    if (std::optional<InboundRequest> next = requests->try_pop()) {
      co_await route_request(ctx, std::move(*next), dedup);
      continue;
    }
    if (requests->closed()) {
      link_finished.set(true);
      co_return;
    }
    if (stop_yields()) break;
    co_await wake->wait();
  }
  std::vector<sip::Sender<HangUp>> senders;
  for (const auto& [key, sender] : *ctx->calls) senders.push_back(sender);
  for (const sip::Sender<HangUp>& sender : senders) (void)sender.try_push(HangUp{});
  senders.clear();
  calls_stop.set(true);
  if (registration_finished) {
    registration_finished.listen(wake);
    sip::Deadline limit(timers, std::chrono::seconds(4), wake);
    while (!registration_finished.get() && !registration_finished.sender_gone() &&
           !limit.passed()) {
      co_await wake->wait();
    }
  }
  sip::Deadline limit(timers, std::chrono::seconds(3), wake);
  while (!ctx->calls->empty() && !limit.passed()) {
    co_await sip::sleep_for(ctx->agent->executor(), timers, std::chrono::milliseconds(50));
  }
}

asio::awaitable<void> pause_until_stopped(std::shared_ptr<sip::UserAgent> agent,
                                          sip::Sender<HangUp> stop,
                                          WatchReceiver<bool> link_finished) {
  (void)stop.try_push(HangUp{});
  auto wake = std::make_shared<sip::Notifier>(agent->executor());
  link_finished.listen(wake);
  sip::Deadline limit(agent->timers(), std::chrono::seconds(12), wake);
  while (!link_finished.get() && !link_finished.sender_gone() && !limit.passed()) {
    co_await wake->wait();
  }
}

// ---- registration ----

std::chrono::seconds refresh_delay(std::uint32_t granted) {
  const std::uint64_t delay = static_cast<std::uint64_t>(granted) * 3 / 5;
  return std::chrono::seconds(std::max<std::uint64_t>(delay, 10));
}

std::chrono::seconds failure_delay(std::uint32_t failures) {
  const std::uint32_t n = std::min<std::uint32_t>(std::max<std::uint32_t>(failures, 1), 5);
  return std::chrono::seconds(std::min<std::uint32_t>(5u << (n - 1), 60));
}

asio::awaitable<std::expected<std::uint32_t, KovaSipError>> register_once(
    std::shared_ptr<sip::UserAgent> agent, Registration registration, std::uint32_t expiry) {
  using Rejected = KovaSipError::Rejected;
  sip::Request request =
      agent->create_register(registration.registrar, registration.username, expiry);
  const std::string digest_uri = sip::to_string(request.uri);
  auto response = co_await agent->send_request(std::move(request), registration.registrar_address);
  if (!response) co_return std::unexpected(KovaSipError::from(response.error()));
  if (response->status == 401) {
    const std::optional<std::string>& challenge = response->headers.www_authenticate;
    if (!challenge)
      co_return std::unexpected(KovaSipError{Rejected{401, "no WWW-Authenticate challenge"}});
    std::optional<std::string> authorization = digest_authorization(
        *challenge, registration.username, registration.password, "REGISTER", digest_uri);
    if (!authorization) {
      co_return std::unexpected(
          KovaSipError{Rejected{401, "unreadable Digest challenge: " + *challenge}});
    }
    sip::Request again =
        agent->create_register(registration.registrar, registration.username, expiry);
    again.headers.authorization = std::move(*authorization);
    response = co_await agent->send_request(std::move(again), registration.registrar_address);
    if (!response) co_return std::unexpected(KovaSipError::from(response.error()));
    if (response->status == 200) co_return response->headers.expires.value_or(expiry);
    co_return std::unexpected(KovaSipError{Rejected{response->status, response->reason, true}});
  }
  if (response->status == 200) co_return response->headers.expires.value_or(expiry);
  co_return std::unexpected(KovaSipError{Rejected{response->status, response->reason}});
}

namespace {

struct RegisterSlot {
  std::optional<std::expected<std::uint32_t, KovaSipError>> result;
  std::weak_ptr<sip::Notifier> wake;
};

asio::awaitable<void> fill_register_slot(std::shared_ptr<sip::UserAgent> agent,
                                         Registration registration, std::uint32_t expiry,
                                         std::shared_ptr<RegisterSlot> slot) {
  slot->result = co_await register_once(std::move(agent), std::move(registration), expiry);
  if (auto w = slot->wake.lock()) w->notify();
}

std::shared_ptr<RegisterSlot> start_register(const std::shared_ptr<sip::UserAgent>& agent,
                                             const Registration& registration, std::uint32_t expiry,
                                             const std::shared_ptr<sip::Notifier>& wake) {
  auto slot = std::make_shared<RegisterSlot>();
  slot->wake = wake;
  asio::co_spawn(agent->executor(), fill_register_slot(agent, registration, expiry, slot),
                 asio::detached);
  return slot;
}

}  // namespace

asio::awaitable<void> run_registration(std::shared_ptr<PhoneUaContext> ctx,
                                       Registration registration, WatchReceiver<bool> stop,
                                       WatchSender<bool> finished) {
  std::shared_ptr<sip::UserAgent> agent = ctx->agent;
  sip::Timers& timers = agent->timers();
  auto wake = std::make_shared<sip::Notifier>(agent->executor());
  stop.listen(wake);
  const auto stopped = [&] { return stop.get() || stop.sender_gone(); };
  std::uint32_t failures = 0;
  while (!stopped()) {
    std::shared_ptr<RegisterSlot> attempt =
        start_register(agent, registration, registration.expiry, wake);
    while (!attempt->result && !stopped()) co_await wake->wait();
    if (!attempt->result) break;
    std::chrono::seconds delay{0};
    if (*attempt->result) {
      failures = 0;
      const std::uint32_t granted = **attempt->result;
      {
        PhoneLinkEvent event{PhoneLinkEvent::Registered{granted}};
        co_await ctx->events.push(std::move(event));
      }
      delay = refresh_delay(granted);
    } else {
      ++failures;
      const KovaSipError& error = attempt->result->error();
      const auto* rejected = std::get_if<KovaSipError::Rejected>(&error.kind);
      const bool refused = rejected != nullptr && rejected->answered_challenge &&
                           (rejected->status == 401 || rejected->status == 403);
      PhoneLinkEvent event{PhoneLinkEvent::RegistrationFailed{error.display(), refused}};
      co_await ctx->events.push(std::move(event));
      delay = failure_delay(failures);
    }
    sip::Deadline next(timers, delay, wake);
    while (!next.passed() && !stopped()) co_await wake->wait();
  }
  std::shared_ptr<RegisterSlot> unregister = start_register(agent, registration, 0, wake);
  {
    sip::Deadline limit(timers, std::chrono::seconds(3), wake);
    while (!unregister->result && !limit.passed()) co_await wake->wait();
  }
  finished.set(true);
}

#pragma GCC diagnostic pop

}  // namespace kova::phone_sip
