// kovad for the cloud routing's end-to-end tests: the daemon program as it
// ships, except that its routing calls go to a loopback routing service.
// The test names the service's port in KOVA_TEST_ROUTE_PORT and the file of
// the authority its TLS server's certificate comes from in
// KOVA_TEST_ROUTE_CA; the service's host then resolves to a public address
// and connects to that port. Without both, the calls go where the shipped
// program sends them.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "kova/daemon/daemon.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_relay/relay_thread.h"
#include "kova/place_talk/talk_routing.h"
#include "kova/places/install_places.h"
#include "kova/voice/final_recognition.h"
#include "kova/voice/host/resident_speech.h"

namespace {

constexpr const char* kServiceHost = "api.kova.invalid";

void use_loopback_routing() {
  const char* port = std::getenv("KOVA_TEST_ROUTE_PORT");
  const char* ca = std::getenv("KOVA_TEST_ROUTE_CA");
  if (port == nullptr || ca == nullptr) return;
  std::ifstream in(ca);
  std::stringstream pem;
  pem << in.rdbuf();
  kova::llama::ryx::RouteSeams seams;
  seams.endpoint = "https://" + std::string(kServiceHost) + "/v1/ai/ryx/route-v2";
  seams.client.resolver = std::make_shared<kova::http::testing::TableResolver>(
      std::map<std::string, std::vector<std::string>>{{kServiceHost, {"93.184.216.34"}}});
  seams.client.extra_trust_anchor_pem = pem.str();
  seams.client.loopback_ports[kServiceHost] = static_cast<std::uint16_t>(std::atoi(port));
  kova::place_talk::use_routing_seams(std::move(seams));
}

}  // namespace

int main() {
  use_loopback_routing();
  kova::node_host::media_gateways::install_media_hook();
  return kova::daemon::daemon_main(kova::daemon::NodeProgram{
      .open = kova::places::open_node,
      .start_relay = kova::node_host::start_relay,
      .shutdown_final_asr = kova::voice::transcription::shutdown_final_asr,
      .shutdown_resident_speech = kova::voice::host::shutdown_resident_speech,
  });
}
