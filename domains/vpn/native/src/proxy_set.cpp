#include "kova/base/try.h"
#include "kova/vpn_native/command.h"
#include "kova/vpn_native/proxy.h"

namespace kova::vpn_native::proxy {

namespace {

// Writes one kind of the target: its address when it has one, then its
// switch ("off" for a kind without an address, whose address stays).
std::expected<void, std::string> put_kind_back(const std::string& service,
                                               const std::optional<std::string>& server,
                                               const std::optional<bool>& enabled,
                                               const char* set_flag, const char* state_flag) {
  std::string state = "off";
  if (server && !server->empty() && *server != ":0") {
    const std::size_t colon = server->rfind(':');
    TRY(command::run_networksetup(
        {set_flag, service, server->substr(0, colon), server->substr(colon + 1)}));
    if (enabled == true) state = "on";
  }
  TRY(command::run_networksetup({state_flag, service, state}));
  return {};
}

}  // namespace

std::expected<void, std::string> set_system_proxy(const std::optional<std::string>& service,
                                                  std::uint16_t port) {
  const std::string name = service ? *service : TRY(first_network_service());
  const std::string port_text = std::to_string(port);
  TRY(command::run_networksetup({"-setwebproxy", name, "127.0.0.1", port_text}));
  TRY(command::run_networksetup({"-setsecurewebproxy", name, "127.0.0.1", port_text}));
  return {};
}

std::expected<void, std::string> clear_system_proxy(const std::optional<std::string>& service,
                                                    const std::optional<SavedProxy>& snapshot,
                                                    std::uint16_t port) {
  const SavedProxy current = TRY(read_system_proxy(service));
  const RestoreDecision decision = TRY(plan_proxy_restore(current, snapshot, port));
  const auto* restore = std::get_if<RestoreTarget>(&decision);
  if (restore == nullptr) return {};
  const SavedProxy again = TRY(read_system_proxy(service));
  if (again != current) return std::unexpected(std::string(kProxyChanged));
  const SavedProxy& target = restore->target;
  const std::string name = target.service.value_or("");
  TRY(put_kind_back(name, target.server, target.http_enabled, "-setwebproxy", "-setwebproxystate"));
  TRY(put_kind_back(name, target.secure_server, target.https_enabled, "-setsecurewebproxy",
                    "-setsecurewebproxystate"));
  const SavedProxy after = TRY(read_system_proxy(name));
  if (!restore_verified(after, target, port)) {
    return std::unexpected(std::string(kRestoreUnverified));
  }
  return {};
}

}  // namespace kova::vpn_native::proxy
