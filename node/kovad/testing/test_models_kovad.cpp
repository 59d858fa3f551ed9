// kovad for the end-to-end tests that need model bundles: the daemon
// program as it ships, except that it trusts the build tree's test model
// keys instead of the maker's, so that bundles the tests sign are admitted.
#include "kova/daemon/daemon.h"
#include "kova/models/model_test_keys.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_models/trust.h"
#include "kova/node_relay/relay_thread.h"
#include "kova/places/install_places.h"
#include "kova/voice/final_recognition.h"
#include "kova/voice/host/resident_speech.h"

int main() {
  namespace keys = kova::models::test_keys;
  kova::node_models::testing::put_model_trust_in_force(
      {keys::kBundleTrustRing, keys::kReleaseTrustFile});
  kova::node_host::media_gateways::install_media_hook();
  return kova::daemon::daemon_main(kova::daemon::NodeProgram{
      .open = kova::places::open_node,
      .start_relay = kova::node_host::start_relay,
      .shutdown_final_asr = kova::voice::transcription::shutdown_final_asr,
      .shutdown_resident_speech = kova::voice::host::shutdown_resident_speech,
  });
}
