// kovad: the daemon that every Kova client reaches. No arguments, no output;
// the exit status is its only report (see kova/daemon/daemon.h).
#include "kova/daemon/daemon.h"
#include "kova/node_host/media_gateways.h"
#include "kova/node_relay/relay_thread.h"
#include "kova/places/install_places.h"
#include "kova/sql/memory_count.h"
#include "kova/voice/final_recognition.h"
#include "kova/voice/host/resident_speech.h"

int main() {
  // Before any connection: the start-up check's two connections allocate at
  // once, and SQLite's count of its memory would take one lock for both.
  (void)kova::sql::keep_no_memory_count();
  // The brain settings' installs fill the image and video gateway slots.
  kova::node_host::media_gateways::install_media_hook();
  return kova::daemon::daemon_main(kova::daemon::NodeProgram{
      .open = kova::places::open_node,
      .start_relay = kova::node_host::start_relay,
      .shutdown_final_asr = kova::voice::transcription::shutdown_final_asr,
      .shutdown_resident_speech = kova::voice::host::shutdown_resident_speech,
  });
}
