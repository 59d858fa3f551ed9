// kovad on a disk that fails on command, for the end-to-end tests of a
// crash or a failing disk under the store: the daemon program as it ships,
// with SQLite's files on the fault disk of kova/sql/testing/fault_disk.h,
// whose plan the test gives in KOVA_TEST_DISK_FAULT, KOVA_TEST_DISK_STORE and
// KOVA_TEST_DISK_LOG. Without them it is kovad.
#include "kova/daemon/daemon.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_relay/relay_thread.h"
#include "kova/places/install_places.h"
#include "kova/sql/testing/fault_disk.h"
#include "kova/voice/final_recognition.h"
#include "kova/voice/host/resident_speech.h"

int main() {
  (void)kova::sql::testing::fault_disk::install_from_environment();
  kova::node_host::media_gateways::install_media_hook();
  return kova::daemon::daemon_main(kova::daemon::NodeProgram{
      .open = kova::places::open_node,
      .start_relay = kova::node_host::start_relay,
      .shutdown_final_asr = kova::voice::transcription::shutdown_final_asr,
      .shutdown_resident_speech = kova::voice::host::shutdown_resident_speech,
  });
}
