/*
 * Registers the node's lane runtimes and places with the node host, then opens the node. open_node
 * goes through install_places, whose once-flag lets register_all run a single time per process, so
 * the registrations come before the host's own opening. register_all works straight down its list,
 * lanes first and places after them. A step that returns false goes to stop_process with a text
 * naming the part that is absent.
 */
#include "kova/places/install_places.h"

#include <mutex>

#include "kova/node_calendar/install.h"
#include "kova/node_code/install.h"
#include "kova/node_due/install.h"
#include "kova/node_games/install.h"
#include "kova/node_host/open_node.h"
#include "kova/node_host/place.h"
#include "kova/node_host/process_stop.h"
#include "kova/node_phone/install.h"
#include "kova/node_voice_backends/install.h"
#include "kova/node_vpn/install.h"
#include "kova/node_workflows/install.h"
#include "kova/place_browser/place.h"
#include "kova/place_calendar/place.h"
#include "kova/place_code/place.h"
#include "kova/place_computer/place.h"
#include "kova/place_desk/place.h"
#include "kova/place_devices/place.h"
#include "kova/place_file_move/place.h"
#include "kova/place_files/place.h"
#include "kova/place_games/place.h"
#include "kova/place_lists/place.h"
#include "kova/place_mail/place.h"
#include "kova/place_media/place.h"
#include "kova/place_meetings/place.h"
#include "kova/place_operations/place.h"
#include "kova/place_phone/place.h"
#include "kova/place_projects/place.h"
#include "kova/place_routines/place.h"
#include "kova/place_settings/place.h"
#include "kova/place_social/place.h"
#include "kova/place_sources/place.h"
#include "kova/place_talk/place.h"
#include "kova/place_tasks/place.h"
#include "kova/place_vpn/place.h"
#include "kova/place_work/place.h"

namespace kova::places {
namespace {

using node_host::stop_process;

// Each result is tested on its own so that the stop text can name the exact part. Since the
// function is noexcept, an exception thrown by a step ends the process through std::terminate
// instead of reaching the caller of install_places.
void register_all() noexcept {
  // The lane runtimes the node host starts through its registrations.
  if (!node_vpn::install()) stop_process("VPN lane not registered");
  if (!node_phone::install()) stop_process("phone notify not registered");
  if (!node_due::install()) stop_process("due watch not registered");
  if (!node_games::install()) stop_process("games coach not registered");
  if (!node_code::install()) stop_process("coding lane not registered");
  if (!node_workflows::install()) stop_process("workflow wake-ups not registered");
  if (!node_voice_backends::install()) stop_process("voice backend not registered");
  // The calendar, like the VPN, phone, games and code parts, appears twice: its lane is installed
  // here and its place is registered further down. The two results are separate, so each has its
  // own stop text.
  if (!node_calendar::install()) stop_process("calendars not registered");
  if (!node_host::register_place(place_file_move::module())) {
    stop_process("file move place not registered");
  }
  // After the file move: a "stop" ends the move before it closes the mail
  // composition, as the node's own stop did.
  if (!node_host::register_place(place_desk::module())) stop_process("desk place not registered");
  if (!node_host::register_place(place_devices::module())) {
    stop_process("devices place not registered");
  }
  if (!node_host::register_place(place_tasks::module())) stop_process("tasks place not registered");
  if (!node_host::register_place(place_meetings::module())) {
    stop_process("meetings place not registered");
  }
  if (!node_host::register_place(place_projects::module())) {
    stop_process("projects place not registered");
  }
  if (!node_host::register_place(place_routines::module())) {
    stop_process("routines place not registered");
  }
  if (!node_host::register_place(place_work::module())) stop_process("work place not registered");
  if (!node_host::register_place(place_media::module())) stop_process("media place not registered");
  if (!node_host::register_place(place_code::module())) stop_process("code place not registered");
  if (!node_host::register_place(place_lists::module())) stop_process("lists place not registered");
  // The talk place finds this one by name when a conversation job starts, not when it is
  // registered, so their relative order here does not affect that lookup. If the lookup yields no
  // machine reads, talk recognises commands against an empty machine.
  if (!node_host::register_place(place_computer::module())) {
    stop_process("computer place not registered");
  }
  if (!node_host::register_place(place_browser::module())) {
    stop_process("browser place not registered");
  }
  if (!node_host::register_place(place_vpn::module())) stop_process("vpn place not registered");
  // The talk module carries a name and a make function, so this call hands over a description. A
  // TalkPlace needs a PlaceContext to be constructed, and none exists at this point.
  if (!node_host::register_place(place_talk::module())) stop_process("talk place not registered");
  if (!node_host::register_place(place_operations::module())) {
    stop_process("operations place not registered");
  }
  if (!node_host::register_place(place_calendar::module())) {
    stop_process("calendar place not registered");
  }
  if (!node_host::register_place(place_mail::module())) stop_process("mail place not registered");
  if (!node_host::register_place(place_sources::module())) {
    stop_process("sources place not registered");
  }
  if (!node_host::register_place(place_games::module())) stop_process("games place not registered");
  if (!node_host::register_place(place_files::module())) stop_process("files place not registered");
  if (!node_host::register_place(place_social::module())) {
    stop_process("social place not registered");
  }
  // Talk passes recognised calls and find-phone requests on by dispatch while the node runs, so
  // registering the phone after talk is fine.
  if (!node_host::register_place(place_phone::module())) stop_process("phone place not registered");
  // Last; the order in which the node polls the places is their modules'
  // poll turns.
  if (!node_host::register_place(place_settings::module())) {
    stop_process("settings place not registered");
  }
}

}  // namespace

// May be called repeatedly and from several threads: a caller that arrives during the first run
// waits for it to finish, and later calls return without registering anything again.
void install_places() noexcept {
  // Static, so that all calls share one flag; a plain local would register the whole list again on
  // each call.
  static std::once_flag installed;
  // call_once would leave the flag unset and allow a retry if its function threw, but register_all
  // is noexcept, so there is no second attempt.
  std::call_once(installed, register_all);
}

daemon::NodeOpening open_node() {
  install_places();
  // The qualifier is needed: an unqualified open_node() would find this function and call itself
  // without end.
  return node_host::open_node();
}

}  // namespace kova::places
