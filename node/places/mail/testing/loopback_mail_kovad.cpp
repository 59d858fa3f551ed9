// kovad for the mail's end-to-end tests: the daemon program as it ships,
// except that its mail reader reaches a loopback IMAP server. The test names
// the server's port in KOVA_TEST_MAIL_PORT and the file of the authority its
// certificate comes from in KOVA_TEST_MAIL_CA; "imap.example.net" then
// resolves to 127.0.0.1 on that port, and only that authority is trusted.
// Without both, mail goes where the shipped program sends it.
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kova/daemon/daemon.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_relay/relay_thread.h"
#include "kova/place_mail/place.h"
#include "kova/places/install_places.h"
#include "kova/voice/final_recognition.h"
#include "kova/voice/host/resident_speech.h"

namespace {

void use_loopback_mail() {
  const char* port = std::getenv("KOVA_TEST_MAIL_PORT");
  const char* ca = std::getenv("KOVA_TEST_MAIL_CA");
  if (port == nullptr || ca == nullptr) return;
  std::ifstream in(ca);
  std::stringstream pem;
  pem << in.rdbuf();
  kova::place_mail::use_reader_seams(kova::integrations::mail::ReaderSeams{
      .resolver = std::make_shared<kova::http::testing::TableResolver>(
          std::map<std::string, std::vector<std::string>>{{"imap.example.net", {"127.0.0.1"}}}),
      .port = static_cast<std::uint16_t>(std::atoi(port)),
      .trust_anchor_pem = pem.str(),
      .address_allowed = [](const kova::http::IpAddress&) { return true; }});
}

}  // namespace

int main() {
  use_loopback_mail();
  kova::node_host::media_gateways::install_media_hook();
  return kova::daemon::daemon_main(kova::daemon::NodeProgram{
      .open = kova::places::open_node,
      .start_relay = kova::node_host::start_relay,
      .shutdown_final_asr = kova::voice::transcription::shutdown_final_asr,
      .shutdown_resident_speech = kova::voice::host::shutdown_resident_speech,
  });
}
