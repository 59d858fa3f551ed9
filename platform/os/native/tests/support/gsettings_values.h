// Sets the desktop's settings as the user's desktop would, in this process
// through GSettings, for the tests of the readers that share its backend.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kova::os::native::testing {

// Writes "sources" and "mru-sources" of "org.gnome.desktop.input-sources"
// as (type, id) pairs.
bool set_input_sources(const std::vector<std::pair<std::string, std::string>>& sources,
                       const std::vector<std::pair<std::string, std::string>>& used);
// The (type, id) pairs of "mru-sources".
std::vector<std::pair<std::string, std::string>> used_input_sources();
// "show-banners" of "org.gnome.desktop.notifications".
bool show_banners();

}  // namespace kova::os::native::testing
