// kovad: the daemon that every Kova client reaches. No arguments, no output;
// the exit status is its only report (see kova/daemon/daemon.h).
#include "builtin_node.h"
#include "kova/daemon/daemon.h"

int main() {
  return kova::daemon::daemon_main(kova::daemon::NodeProgram{
      .open = kova::daemon::program::open_builtin_node,
      .start_relay = {},
      .shutdown_final_asr = {},
      .shutdown_resident_speech = {},
  });
}
