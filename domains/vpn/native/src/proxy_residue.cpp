#include "kova/vpn_native/command.h"
#include "kova/vpn_native/proxy.h"

namespace kova::vpn_native::proxy {

ResidueOutcome clear_owned_proxy_residue(std::uint16_t port) {
  const auto current = read_system_proxy(std::nullopt);
  if (!current) return ResidueOutcome::Failed;
  if (!current->is_loopback_at(port)) return ResidueOutcome::NoResidue;
  const std::optional<std::string> loopback = loopback_endpoint(port);
  const bool web = current->server == loopback;
  const bool secure = current->secure_server == loopback;
  const std::string service = current->service.value_or("");
  if (web && !command::run_networksetup({"-setwebproxystate", service, "off"})) {
    return ResidueOutcome::Failed;
  }
  if (secure && !command::run_networksetup({"-setsecurewebproxystate", service, "off"})) {
    return ResidueOutcome::Failed;
  }
  const auto after = read_system_proxy(service);
  if (!after) return ResidueOutcome::Failed;
  if ((web && after->http_enabled == true) || (secure && after->https_enabled == true)) {
    return ResidueOutcome::Failed;
  }
  return ResidueOutcome::Cleared;
}

}  // namespace kova::vpn_native::proxy
