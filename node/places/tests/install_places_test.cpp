// The composition root registers each place of this build once.
#include "kova/places/install_places.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kova/node_host/place.h"

namespace install_places_test {

std::vector<std::string> registered_names() {
  std::vector<std::string> names;
  for (const kova::node_host::PlaceModule* module : kova::node_host::registered_places()) {
    names.emplace_back(module->name);
  }
  return names;
}

TEST(InstallPlaces, RegistersEveryPlaceOnce) {
  kova::places::install_places();
  const std::vector<std::string> once = registered_names();
  EXPECT_EQ(once, (std::vector<std::string>{
                      "file_move", "desk",  "devices", "tasks",      "meetings", "projects",
                      "routines",  "work",  "media",   "code",       "lists",    "computer",
                      "browser",   "vpn",   "talk",    "operations", "calendar", "mail",
                      "sources",   "games", "files",   "social",     "phone",    "settings"}));
  kova::places::install_places();
  EXPECT_EQ(registered_names(), once);
}

}  // namespace install_places_test
