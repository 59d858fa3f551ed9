// kova-file-chooser folder|file <title>
//
// Asks the desktop portal's file chooser (org.freedesktop.portal.FileChooser
// on the session bus) for one folder or one file and prints the chosen path
// on standard output. A choice: the path and status 0; a cancel: nothing and
// status 0; anything else (no portal, a failed request, a URI that names no
// local path): a message on standard error and status 1.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/node_chooser/selection.h"

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// Every bus object is released before the program ends, so that the leak
// checker of a sanitized build has nothing to report.
struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct ErrorFree {
  void operator()(sd_bus_error* error) const { sd_bus_error_free(error); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct Wait {
  bool answered = false;
  std::uint32_t response = 2;
  std::optional<std::string> uri;
};

int fail(const char* what, int error = 0) {
  std::fprintf(stderr, "kova-file-chooser: %s%s%s\n", what, error != 0 ? ": " : "",
               error != 0 ? std::strerror(-error) : "");
  return 1;
}

// The first entry of "uris" among the results, when there is one.
int read_results(sd_bus_message* m, Wait& wait) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    if (std::string_view(key) == "uris") {
      if ((r = sd_bus_message_enter_container(m, 'v', "as")) < 0) return r;
      if ((r = sd_bus_message_enter_container(m, 'a', "s")) < 0) return r;
      const char* uri = nullptr;
      while ((r = sd_bus_message_read(m, "s", &uri)) > 0) {
        if (!wait.uri) wait.uri = uri;
      }
      if (r < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
      return r;
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

int on_response(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& wait = *static_cast<Wait*>(data);
  wait.answered = true;
  if (sd_bus_message_read(m, "u", &wait.response) < 0 || read_results(m, wait) < 0) {
    wait.response = 2;
  }
  return 0;
}

// The request object the portal makes for `token`: the sender's unique name
// without ':' and with '.' as '_'.
std::string request_path(std::string_view unique_name, const std::string& token) {
  std::string sender;
  for (const char c : unique_name) {
    if (c == ':') continue;
    sender += c == '.' ? '_' : c;
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

int choose(bool folder, const char* title) {
  sd_bus* opened = nullptr;
  if (const int r = sd_bus_open_user(&opened); r < 0) return fail("no session bus", r);
  const Bus bus(opened);
  const char* unique = nullptr;
  if (const int r = sd_bus_get_unique_name(bus.get(), &unique); r < 0) {
    return fail("no name on the session bus", r);
  }
  const std::string token =
      "kova" + std::to_string(::getpid()) + "_" + std::to_string(std::time(nullptr));
  const std::string expected = request_path(unique, token);

  // Listening before the call, so that an answer sent at once is not missed.
  Wait wait;
  sd_bus_slot* slot = nullptr;
  if (const int r =
          sd_bus_match_signal(bus.get(), &slot, nullptr, expected.c_str(),
                              "org.freedesktop.portal.Request", "Response", on_response, &wait);
      r < 0) {
    return fail("cannot listen for the answer", r);
  }
  const Slot first(slot);

  sd_bus_message* made = nullptr;
  int r = sd_bus_message_new_method_call(bus.get(), &made, kPortal, kPortalPath,
                                         "org.freedesktop.portal.FileChooser", "OpenFile");
  if (r < 0) return fail("cannot build the request", r);
  const Message call(made);
  r = sd_bus_message_append(call.get(), "ss", "", title);
  if (r >= 0) r = sd_bus_message_open_container(call.get(), 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_append(call.get(), "{sv}", "handle_token", "s", token.c_str());
  if (r >= 0) r = sd_bus_message_append(call.get(), "{sv}", "modal", "b", 1);
  if (r >= 0) r = sd_bus_message_append(call.get(), "{sv}", "multiple", "b", 0);
  if (r >= 0 && folder) r = sd_bus_message_append(call.get(), "{sv}", "directory", "b", 1);
  if (r >= 0) r = sd_bus_message_close_container(call.get());
  if (r < 0) return fail("cannot build the request", r);

  sd_bus_error failure = SD_BUS_ERROR_NULL;
  const std::unique_ptr<sd_bus_error, ErrorFree> failure_held(&failure);
  sd_bus_message* answered = nullptr;
  if (sd_bus_call(bus.get(), call.get(), 0, &failure, &answered) < 0) {
    std::fprintf(stderr, "kova-file-chooser: the portal did not open the chooser: %s\n",
                 failure.message != nullptr ? failure.message : "no answer");
    return 1;
  }
  const Message reply(answered);
  const char* handle = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &handle) < 0) {
    return fail("the portal's answer is unreadable");
  }
  // An older portal names its request object itself.
  Slot second;
  if (std::string_view(handle) != expected) {
    slot = nullptr;
    if (sd_bus_match_signal(bus.get(), &slot, nullptr, handle, "org.freedesktop.portal.Request",
                            "Response", on_response, &wait) < 0) {
      return fail("cannot listen for the answer");
    }
    second.reset(slot);
  }

  while (!wait.answered) {
    r = sd_bus_process(bus.get(), nullptr);
    if (r < 0) return fail("the session bus went away", r);
    if (r > 0) continue;
    if ((r = sd_bus_wait(bus.get(), UINT64_MAX)) < 0) return fail("the session bus went away", r);
  }
  if (wait.response == 1) return 0;
  if (wait.response != 0) return fail("the chooser failed");
  const auto path = wait.uri ? kova::node_host::chooser::file_uri_path(*wait.uri) : std::nullopt;
  if (!path) return fail("the chosen item is no local path");
  std::fputs(path->c_str(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: kova-file-chooser folder|file <title>");
  const std::string_view kind = argv[1];
  if (kind != "folder" && kind != "file") return fail("the first argument is folder or file");
  return choose(kind == "folder", argv[2]);
}
