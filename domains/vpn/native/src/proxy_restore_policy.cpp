#include "kova/vpn_native/proxy.h"

namespace kova::vpn_native::proxy {

namespace {

// The kind's switch when recorded, else whether its server is a proxy.
bool effective_state(const std::optional<bool>& flag, const std::optional<std::string>& server) {
  return flag ? *flag : is_proxy_endpoint(server);
}

bool kind_restorable(const std::optional<bool>& flag, const std::optional<std::string>& server) {
  return is_proxy_endpoint(server) || (!effective_state(flag, server) && is_blank_endpoint(server));
}

// A field of the current settings is what the snapshot held, or what the
// switch to the tunnel leaves behind.
template <class T>
bool snapshot_or(const T& current, const T& saved, const T& switched) {
  return current == saved || current == switched;
}

}  // namespace

std::expected<void, std::string> validate_proxy_restore(const SavedProxy& snapshot) {
  if (!snapshot.service) return {};
  if (snapshot.service->empty() || !kind_restorable(snapshot.http_enabled, snapshot.server) ||
      !kind_restorable(snapshot.https_enabled, snapshot.secure_server)) {
    return std::unexpected(std::string(kSnapshotNotRestorable));
  }
  return {};
}

std::expected<RestoreDecision, std::string> plan_proxy_restore(
    const SavedProxy& current, const std::optional<SavedProxy>& snapshot, std::uint16_t port) {
  const std::optional<std::string> loopback = loopback_endpoint(port);
  const bool ours = current.server == loopback || current.secure_server == loopback;
  const auto someone_else = [ours]() -> std::expected<RestoreDecision, std::string> {
    if (ours) return std::unexpected(std::string(kProxyChanged));
    return RestoreUntouched{};
  };
  if (!snapshot) {
    if (ours) return std::unexpected(std::string(kSnapshotIncomplete));
    return RestoreUntouched{};
  }
  const SavedProxy& saved = *snapshot;
  if (current == saved) return RestoreUntouched{};
  if (!saved.service) return someone_else();
  if (current.service != saved.service) return someone_else();
  const std::optional<bool> on = true;
  const bool as_left = snapshot_or(current.enabled, saved.enabled, true) &&
                       snapshot_or(current.server, saved.server, loopback) &&
                       snapshot_or(current.secure_server, saved.secure_server, loopback) &&
                       current.override_list == saved.override_list &&
                       snapshot_or(current.http_enabled, saved.http_enabled, on) &&
                       snapshot_or(current.https_enabled, saved.https_enabled, on);
  if (!as_left) return someone_else();
  SavedProxy target = saved;
  target.http_enabled = effective_state(saved.http_enabled, saved.server);
  target.https_enabled = effective_state(saved.https_enabled, saved.secure_server);
  if (is_blank_endpoint(target.server)) target.server = ":0";
  if (is_blank_endpoint(target.secure_server)) target.secure_server = ":0";
  if (auto valid = validate_proxy_restore(target); !valid) return std::unexpected(valid.error());
  return RestoreTarget{std::move(target)};
}

bool restore_verified(const SavedProxy& read_back, const SavedProxy& target, std::uint16_t port) {
  if (read_back == target) return true;
  const std::optional<std::string> loopback = loopback_endpoint(port);
  // A kind written only as "off" reads back with the address it kept.
  const auto kind_matches = [&loopback](const std::optional<bool>& read_flag,
                                        const std::optional<std::string>& read_server,
                                        const std::optional<bool>& target_flag,
                                        const std::optional<std::string>& target_server) {
    if (read_flag == target_flag && read_server == target_server) return true;
    return target_flag == false && is_blank_endpoint(target_server) && read_flag == false &&
           (is_blank_endpoint(read_server) || read_server == loopback);
  };
  return read_back.enabled == target.enabled && read_back.override_list == target.override_list &&
         read_back.service == target.service &&
         kind_matches(read_back.http_enabled, read_back.server, target.http_enabled,
                      target.server) &&
         kind_matches(read_back.https_enabled, read_back.secure_server, target.https_enabled,
                      target.secure_server);
}

}  // namespace kova::vpn_native::proxy
