// A desktop portal's file chooser for tests: owns
// org.freedesktop.portal.Desktop on the session bus
// (DBUS_SESSION_BUS_ADDRESS) with the FileChooser interface's OpenFile, and
// answers each request with the Response its answer file (the second
// argument, read at every call) names:
//   chosen <uri>   response 0 with "uris" = [<uri>]
//   cancelled      response 1
//   failed         response 2
//   hold           no response: the chooser stays open
// Each call appends one line to the record file (the first argument):
//   <title> TAB <directory: 0 or 1> TAB <multiple: 0 or 1>
// It runs until it is ended by a signal.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Both paths are set in main before the bus name is requested, and the handler runs only from
// main's loop on the same thread, so plain globals need no lock.
std::string g_record;
std::string g_answers;
// Advances on every call, even when the caller's handle_token replaces the generated one, so a
// second call without a token gets "t2" whatever the first one sent.
std::uint64_t g_next = 0;

// Opens the file afresh each time, so a test can change the answer between calls. A missing file
// reads as empty text, which on_open_file treats like "hold".
std::string read_answer() {
  std::ifstream in(g_answers, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The first negative result skips the remaining steps but still reaches the unref. With an empty
// `uri` the results dictionary is sent empty, which keeps the "ua{sv}" signature a reader expects.
int emit_response(sd_bus* bus, const std::string& path, std::uint32_t response,
                  const std::string& uri) {
  sd_bus_message* signal = nullptr;
  int r = sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.portal.Request",
                                    "Response");
  if (r >= 0) r = sd_bus_message_append(signal, "u", response);
  if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "{sv}");
  if (r >= 0 && !uri.empty()) {
    r = sd_bus_message_open_container(signal, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(signal, "s", "uris");
    if (r >= 0) r = sd_bus_message_open_container(signal, 'v', "as");
    if (r >= 0) r = sd_bus_message_append(signal, "as", 1, uri.c_str());
    if (r >= 0) r = sd_bus_message_close_container(signal);
    if (r >= 0) r = sd_bus_message_close_container(signal);
  }
  if (r >= 0) r = sd_bus_message_close_container(signal);
  if (r >= 0) r = sd_bus_send(bus, signal, nullptr);
  sd_bus_message_unref(signal);
  return r;
}

int on_open_file(sd_bus_message* m, void*, sd_bus_error*) {
  const char* parent = nullptr;
  const char* title = nullptr;
  int r = sd_bus_message_read(m, "ss", &parent, &title);
  if (r < 0) return r;
  std::string token = "t" + std::to_string(++g_next);
  int directory = 0;
  int multiple = 0;
  if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
  // Returns 0 at the end of the array and a negative value on an error; the check after the loop
  // tells the two apart.
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    const std::string_view name = key;
    if (name == "handle_token") {
      const char* value = nullptr;
      if ((r = sd_bus_message_read(m, "v", "s", &value)) < 0) return r;
      token = value;
    } else if (name == "directory") {
      if ((r = sd_bus_message_read(m, "v", "b", &directory)) < 0) return r;
    } else if (name == "multiple") {
      if ((r = sd_bus_message_read(m, "v", "b", &multiple)) < 0) return r;
    } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
      return r;
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  {
    // The inner block closes the stream, so the line is written out before the caller gets its
    // reply.
    std::ofstream out(g_record, std::ios::app | std::ios::binary);
    out << title << '\t' << (directory != 0 ? 1 : 0) << '\t' << (multiple != 0 ? 1 : 0) << '\n';
  }
  std::string sender;
  // The path must match the one the caller worked out in advance: sender ":1.42" with token
  // "kova7_9" ends in "/request/1_42/kova7_9".
  for (const char c : std::string_view(sd_bus_message_get_sender(m))) {
    if (c == ':') continue;
    sender += c == '.' ? '_' : c;
  }
  const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  // The reply goes out before any Response, so the caller receives the handle first.
  if ((r = sd_bus_reply_method_return(m, "o", path.c_str())) < 0) return r;
  const std::string answer = read_answer();
  sd_bus* bus = sd_bus_message_get_bus(m);
  // "chosen " is 7 characters long. A bare "chosen" has lost its trailing space in read_answer,
  // matches no branch and gets no Response.
  if (answer.starts_with("chosen ")) return emit_response(bus, path, 0, answer.substr(7));
  if (answer == "cancelled") return emit_response(bus, path, 1, {});
  if (answer == "failed") return emit_response(bus, path, 2, {});
  return 0;
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", on_open_file, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_record = argv[1];
  g_answers = argv[2];
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop",
                               "org.freedesktop.portal.FileChooser", kVtable, nullptr) < 0) {
    return 1;
  }
  // Requested only once the object is registered, so whoever sees the name can already call
  // OpenFile. With flags 0 an already owned name is an error and ends the program.
  if (sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) return 1;
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    // A positive result means something was handled and more may be queued, so waiting is left
    // until nothing remains.
    if (r > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
