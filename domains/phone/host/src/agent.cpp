// Starting the phone user agent of one linked phase, and the supervisor's
// real ports: the pairing service and the SIP stack.
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>

#include "kova/base/unicode.h"
#include "kova/integrations/pairing.h"
#include "kova/phone_host/runtime.h"

namespace kova::phone_host {
namespace {

namespace pairing = integrations::pairing;
using asio::ip::udp;

// The addresses of a host name, by the system's resolver.
std::vector<asio::ip::address> agent_resolve_name(const std::string& host) {
  std::vector<asio::ip::address> out;
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      asio::ip::address_v4::bytes_type b;
      std::memcpy(b.data(), &in->sin_addr, 4);
      out.emplace_back(asio::ip::address_v4(b));
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      asio::ip::address_v6::bytes_type b;
      std::memcpy(b.data(), &in6->sin6_addr, 16);
      out.emplace_back(asio::ip::address_v6(b, in6->sin6_scope_id));
    }
  }
  ::freeaddrinfo(found);
  return out;
}

// The local address a datagram towards `server` leaves from.
std::optional<asio::ip::address> agent_probe_local(const asio::any_io_executor& executor,
                                                   const sip::Endpoint& server) {
  asio::error_code ec;
  udp::socket probe(executor);
  probe.open(server.address().is_v4() ? udp::v4() : udp::v6(), ec);
  if (ec) return std::nullopt;
  probe.bind(udp::endpoint(server.address().is_v4() ? udp::v4() : udp::v6(), 0), ec);
  if (ec) return std::nullopt;
  probe.connect(server, ec);
  if (ec) return std::nullopt;
  const udp::endpoint local = probe.local_endpoint(ec);
  if (ec) return std::nullopt;
  return local.address();
}

std::optional<std::uint16_t> agent_free_port(const asio::any_io_executor& executor) {
  asio::error_code ec;
  udp::socket probe(executor);
  probe.open(udp::v4(), ec);
  if (!ec) probe.bind(udp::endpoint(udp::v4(), 0), ec);
  if (ec) return std::nullopt;
  const udp::endpoint local = probe.local_endpoint(ec);
  if (ec) return std::nullopt;
  return local.port();
}

}  // namespace

asio::awaitable<std::optional<AgentHandle>> start_user_agent(
    asio::any_io_executor executor, sip::Timers& timers, sip::LogSink* log,
    std::function<void(std::function<void()>)> run_blocking, phone_sip::KovaSipConfig config) {
  // An IPv6 literal comes from the pairing URL in its brackets: the address
  // is what lies between them.
  std::string host = config.server_host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::vector<asio::ip::address> addresses;
  asio::error_code literal_error;
  const asio::ip::address literal = asio::ip::make_address(host, literal_error);
  if (!literal_error) {
    addresses.push_back(literal);
  } else if (run_blocking) {
    auto found = std::make_shared<std::vector<asio::ip::address>>();
    auto done = std::make_shared<sip::Notifier>(executor);
    run_blocking([found, host, done, executor] {
      *found = agent_resolve_name(host);
      asio::post(executor, [done] { done->notify(); });
    });
    co_await done->wait();
    addresses = std::move(*found);
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  if (addresses.empty()) co_return std::nullopt;
  const sip::Endpoint server(addresses.front(), config.registrar_port);

  const std::optional<asio::ip::address> local = agent_probe_local(executor, server);
  const std::string local_ip = local ? local->to_string() : "0.0.0.0";

  auto created = sip::UserAgent::create(executor, {local_ip, config.local_port, &timers, log});
  if (!created && created.error().kind == sip::TransportError::Kind::Bind) {
    if (std::optional<std::uint16_t> port = agent_free_port(executor)) {
      created = sip::UserAgent::create(executor, {local_ip, *port, &timers, log});
    }
  }
  if (!created) co_return std::nullopt;
  std::shared_ptr<sip::UserAgent> agent = *created;
  agent->set_user_agent("Kova/0.1 (kova-sip)");
  agent->set_own_hosts({local_ip});
  agent->transport().set_exempt_peers({server.address().to_string()});
  auto requests = agent->subscribe_requests();

  auto [event_sender, events] = sip::make_channel<phone_sip::PhoneLinkEvent>(executor, 64);
  auto [stop_sender, stop_receiver] = sip::make_channel<phone_sip::HangUp>(executor, 1);
  auto [calls_stop, calls_stop_seen] = phone_sip::make_watch(false);
  auto [link_finished, link_finished_seen] = phone_sip::make_watch(false);
  auto [registration_finished, registration_finished_seen] = phone_sip::make_watch(false);

  auto ctx = std::make_shared<phone_sip::PhoneUaContext>();
  ctx->agent = agent;
  ctx->server_host = config.server_host;
  ctx->server = server;
  ctx->username = config.username;
  ctx->password = config.password;
  ctx->local_address = local;
  ctx->events = std::move(event_sender);
  ctx->audio_sink = std::move(config.audio_sink);
  ctx->answer_source = std::move(config.answer_source);

  sip::Uri registrar = sip::Uri::sip(config.server_host);
  registrar.port = config.registrar_port;
  phone_sip::Registration registration{std::move(registrar), server, config.username,
                                       config.password, config.registration_expiry};
  asio::co_spawn(executor,
                 phone_sip::run_registration(ctx, std::move(registration), calls_stop_seen,
                                             std::move(registration_finished)),
                 asio::detached);
  asio::co_spawn(executor,
                 phone_sip::serve_requests(ctx, requests, stop_receiver, std::move(link_finished),
                                           std::move(calls_stop), registration_finished_seen),
                 asio::detached);
  co_return AgentHandle{std::move(stop_sender), link_finished_seen, events, ctx};
}

SupervisorPorts default_supervisor_ports(asio::any_io_executor executor, sip::Timers* timers,
                                         sip::LogSink* log,
                                         std::function<void(std::function<void()>)> pool_post) {
  SupervisorPorts ports;
  ports.rotate_secret = [](const PhoneSettings& s) -> std::optional<LinkCredentials> {
    auto rotated =
        pairing::rotate_peer_secret(s.pbx_base_url, s.operator_token,
                                    base::unicode::trim(s.peer_username), s.allow_insecure_http);
    if (!rotated) return std::nullopt;
    return LinkCredentials{rotated->sip_username, rotated->secret};
  };
  ports.list_clients = [](const PhoneSettings& s) -> std::optional<std::vector<std::string>> {
    auto listed =
        pairing::list_registered_clients(s.pbx_base_url, s.operator_token, s.allow_insecure_http);
    if (!listed) return std::nullopt;
    return std::move(*listed);
  };
  ports.start_agent = [executor, timers, log, pool_post](phone_sip::KovaSipConfig config) {
    return start_user_agent(executor, *timers, log, pool_post, std::move(config));
  };
  ports.run_blocking = std::move(pool_post);
  return ports;
}

}  // namespace kova::phone_host
