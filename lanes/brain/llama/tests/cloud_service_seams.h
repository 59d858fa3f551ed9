// Client seams under which the brain's cloud calls reach a loopback HTTPS
// server in place of the maker's service: its host name resolves to a public
// address, connects to 127.0.0.1 on the server's port and is vouched for by
// the test authority.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kova/http/http.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"

namespace kova::llama::testing {

inline constexpr std::string_view kCloudServiceHost = "api.kova.invalid";

inline http::ClientTestSeams cloud_service_seams(std::uint16_t port) {
  http::ClientTestSeams seams;
  seams.resolver = std::make_shared<http::testing::TableResolver>(
      std::map<std::string, std::vector<std::string>>{
          {std::string(kCloudServiceHost), {"93.184.216.34"}}});
  seams.extra_trust_anchor_pem = http::testing::TestCa::shared().certificate_pem();
  seams.loopback_ports = {{std::string(kCloudServiceHost), port}};
  return seams;
}

}  // namespace kova::llama::testing
