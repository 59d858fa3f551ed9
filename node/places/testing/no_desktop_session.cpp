// The node's tests never reach the desktop session of the developer who runs
// them: the node's calendar would read, and write into, whatever calendar
// that session's bus offers. From the start the process names no session
// bus, as on a machine without a desktop; a test that wants a bus (a private
// calendar, keychain or portal) names its own.
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace no_desktop_session {

const bool kForgotten = [] {
  // A test kit's private bus handed down by the process that started this
  // one is no desktop's.
  const char* kit = std::getenv("KOVA_TEST_SESSION_BUS");
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (kit != nullptr && session != nullptr && std::string_view(kit) == session) return false;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // GLib also finds the session bus as a socket in the runtime folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    std::error_code ignored;
    if (std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ignored)) {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  return true;
}();

}  // namespace no_desktop_session
