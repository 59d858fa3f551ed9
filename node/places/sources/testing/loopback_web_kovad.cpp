// kovad for the web search's end-to-end tests: the daemon program as it
// ships, except that its web searches go to a loopback engine. The test
// names the engine's port in KOVA_TEST_WEB_PORT and the file of the
// authority its TLS server's certificate comes from in KOVA_TEST_WEB_CA;
// every host of a search resolves to a public address and connects to that
// port, KOVA_TEST_WEB_LIMIT_MS may shorten a search's time limit and
// KOVA_TEST_WEB_NOW fixes the time the search's bundle writes.
// Without both, the searches go where the shipped program sends them.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "kova/daemon/daemon.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_relay/relay_thread.h"
#include "kova/place_sources/place.h"
#include "kova/places/install_places.h"
#include "kova/voice/final_recognition.h"
#include "kova/voice/host/resident_speech.h"

namespace {

constexpr const char* kLoopbackHosts[] = {"html.engine.example.net", "a.example.org",
                                          "b.example.org", "c.example.org",
                                          "d.example.org", "e.example.org"};

void use_loopback_engine() {
  const char* port = std::getenv("KOVA_TEST_WEB_PORT");
  const char* ca = std::getenv("KOVA_TEST_WEB_CA");
  if (port == nullptr || ca == nullptr) return;
  std::ifstream in(ca);
  std::stringstream pem;
  pem << in.rdbuf();
  kova::integrations::web::SearchSettings settings;
  settings.hosts = {.host = "engine.example.net", .html_host = "html.engine.example.net"};
  std::map<std::string, std::vector<std::string>> table;
  for (const char* host : kLoopbackHosts) {
    table[host] = {"93.184.216.34"};
    settings.seams.loopback_ports[host] = static_cast<std::uint16_t>(std::atoi(port));
  }
  settings.seams.resolver = std::make_shared<kova::http::testing::TableResolver>(table);
  settings.seams.extra_trust_anchor_pem = pem.str();
  // A whole search's time limit of the test's own (KOVA_TEST_WEB_LIMIT_MS).
  if (const char* limit = std::getenv("KOVA_TEST_WEB_LIMIT_MS")) {
    settings.whole_limit = std::chrono::milliseconds(std::atoi(limit));
  }
  if (const char* now = std::getenv("KOVA_TEST_WEB_NOW")) {
    settings.now_text = [text = std::string(now)] { return text; };
  }
  kova::place_sources::use_search_settings(std::move(settings));
}

}  // namespace

int main() {
  use_loopback_engine();
  kova::node_host::media_gateways::install_media_hook();
  return kova::daemon::daemon_main(kova::daemon::NodeProgram{
      .open = kova::places::open_node,
      .start_relay = kova::node_host::start_relay,
      .shutdown_final_asr = kova::voice::transcription::shutdown_final_asr,
      .shutdown_resident_speech = kova::voice::host::shutdown_resident_speech,
  });
}
