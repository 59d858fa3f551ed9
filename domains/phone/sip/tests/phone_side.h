// One user agent of the tests with its context, its event queue and, when
// it serves requests, its router.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "kova/phone_sip/ua.h"
#include "virtual_loop.h"

namespace kova::phone_sip::testing {

// Joins a user agent on a system-chosen loopback port to a context and gathers what it emits: link
// events in a queue of 64, diagnostic lines in a vector. With serve set, the constructor also
// spawns the request router; otherwise stop, link_finished and registration_done stay default-made
// and the test drives the context itself. The diagnostic callback captures this, so a Side must
// stay where it was built, and the loop must outlive it.
struct Side {
  Side(VirtualLoop& on, bool serve) : loop(on) {
    auto created =
        sip::UserAgent::create(loop.io.get_executor(), {"127.0.0.1", 0, &loop.timers, &loop.log});
    EXPECT_TRUE(created);
    agent = *created;
    ctx = std::make_shared<PhoneUaContext>();
    ctx->agent = agent;
    ctx->server_host = "127.0.0.1";
    ctx->username = "kova";
    ctx->local_address = asio::ip::make_address("127.0.0.1");
    agent->transport().set_exempt_peers({"127.0.0.1"});
    ctx->diagnostic_line = [this](std::string_view line) { lines.emplace_back(line); };
    auto [sender, receiver] = sip::make_channel<PhoneLinkEvent>(loop.io.get_executor(), 64);
    ctx->events = std::move(sender);
    events = receiver;
    if (!serve) return;
    auto [stop_sender, stop_receiver] = sip::make_channel<HangUp>(loop.io.get_executor(), 1);
    stop = std::move(stop_sender);
    auto [link_sender, link_receiver] = make_watch(false);
    auto [calls_sender, calls_receiver] = make_watch(false);
    link_finished = link_receiver;
    auto [done_sender, done_receiver] = make_watch(false);
    registration_done = std::move(done_sender);
    asio::co_spawn(loop.io.get_executor(),
                   serve_requests(ctx, agent->subscribe_requests(), stop_receiver,
                                  std::move(link_sender), std::move(calls_sender), done_receiver),
                   asio::detached);
  }
  ~Side() {
    // Shutdown comes first, and settling inside the body gives the remaining work its turn while
    // ctx, events and lines still exist.
    agent->shutdown();
    loop.settle();
  }
  Endpoint address() const {
    // The agent was created with port 0, so the real port has to be asked for.
    return Endpoint(asio::ip::make_address("127.0.0.1"), agent->local_port());
  }
  std::vector<PhoneLinkEvent> take_events() {
    // Drains without waiting, so a second call returns only what has arrived since.
    std::vector<PhoneLinkEvent> out;
    while (auto e = events->try_pop()) out.push_back(std::move(*e));
    return out;
  }

  VirtualLoop& loop;
  std::shared_ptr<sip::UserAgent> agent;
  std::shared_ptr<PhoneUaContext> ctx;
  std::shared_ptr<sip::BoundedQueue<PhoneLinkEvent>> events;
  sip::Sender<HangUp> stop;
  WatchReceiver<bool> link_finished;
  WatchSender<bool> registration_done;  // never set: no registration runs
  std::vector<std::string> lines;
};

}  // namespace kova::phone_sip::testing
