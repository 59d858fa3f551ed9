// The JSON form of the VPN lane's recovery record.
#include "kova/json/declare.h"
#include "kova/node_vpn/vpn_runtime.h"

namespace {
std::uint8_t first_record_version() {
  return 1;
}
}  // namespace

template <>
struct kova::json::Describe<kova::node_host::vpn::VpnServerOption> {
  using T = kova::node_host::vpn::VpnServerOption;
  static constexpr std::string_view name = "VpnServerOption";
  static constexpr bool open = true;
  static constexpr bool array_form = false;
  static constexpr auto fields =
      json::fields(json::opt<&T::label>("label"), json::dflt<&T::host>("host"),
                   json::dflt<&T::vision>("vision"), json::dflt<&T::grpc>("grpc"));
};

template <>
struct kova::json::Describe<kova::node_host::vpn::VpnState> {
  using T = kova::node_host::vpn::VpnState;
  static constexpr std::string_view name = "VpnState";
  static constexpr bool open = true;
  static constexpr bool array_form = false;
  static constexpr auto fields = json::fields(
      json::dflt<&T::enabled>("enabled"), json::opt<&T::server>("server"),
      json::opt<&T::server_label>("serverLabel"), json::dflt<&T::servers>("servers"),
      json::opt<&T::preferred_server_host>("preferredServerHost"),
      json::opt<&T::proxy_service>("proxyService"), json::opt<&T::proxy_previous>("proxyPrevious"),
      json::opt<&T::last_error>("lastError"), json::opt<&T::pid>("pid"),
      json::dflt_to<&T::version, &first_record_version>("version"));
};

KOVA_JSON_DECLARE(kova::node_host::vpn::VpnServerOption);
KOVA_JSON_DECLARE(kova::node_host::vpn::VpnState);
