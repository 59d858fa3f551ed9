/*
 * Serves HTTP and WebSocket clients on one loopback port. The acceptor thread gives a new
 * connection its own thread, which reads one request head and either answers it and closes, or
 * upgrades and goes on to read commands, record them and send back what the method's handler
 * returns. The listing, handlers, recorded commands and thread list are shared under one mutex,
 * which is released before a handler runs or a reply is sent. Waits for input last at most 50 ms
 * at a time, so the stop flag is soon seen and the destructor's joins can finish.
 */
#include "fake_devtools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "kova/base/base64.h"
#include "kova/base/sha.h"

namespace fake_devtools {

namespace {

// RFC 6455 fixes this value: both ends append it to the client's key before hashing, so with
// another one a conforming client would refuse the handshake.
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of a SIGPIPE that would end the test program.
void send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads until `pending` holds `count` bytes; false when the peer went or the
// server stops.
bool read_bytes(int fd, std::string& pending, std::size_t count,
                const std::atomic<bool>& stopping) {
  // Bytes received beyond `count` stay in `pending` for the next call.
  while (pending.size() < count) {
    pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, 50);
    if (stopping.load()) return false;
    if (ready <= 0) continue;
    char buffer[65536];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Searches a lowercased copy, since header names ignore case, but cuts the value from the original
// head, because lowercasing would ruin a base64 key. The CRLF in front of the name keeps it from
// matching inside another header's name or value.
std::string header_value(std::string_view head, std::string_view name) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string key = "\r\n" + std::string(name) + ":";
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find(key);
  if (at == std::string::npos) return {};
  std::size_t start = at + key.size();
  while (start < head.size() && head[start] == ' ') ++start;
  return std::string(head.substr(start, head.find("\r\n", start) - start));
}

}  // namespace

FakeDevTools::FakeDevTools() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // The port was left 0 for bind, so the kernel chose a free one; it must be read back before
  // page_url can build the listing.
  socklen_t length = sizeof address;
  (void)::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  (void)::listen(listener_, 16);
  listing_ =
      R"([{"id":"T1","title":"Пример","type":"page","url":"about:blank","webSocketDebuggerUrl":")" +
      page_url("T1") + R"("},{"id":"W1","title":"","type":"service_worker","url":""}])";
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeDevTools::~FakeDevTools() {
  stopping_.store(true);
  // With the acceptor gone no thread can be added, so the list taken below is complete. It is
  // joined without the mutex, which a connection thread may still need to finish its command.
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    const std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
  ::close(listener_);
}

std::string FakeDevTools::page_url(std::string_view id) const {
  return "ws://127.0.0.1:" + std::to_string(port_) + "/devtools/page/" + std::string(id);
}

void FakeDevTools::set_listing(std::string body) {
  const std::lock_guard lock(mutex_);
  listing_ = std::move(body);
}

void FakeDevTools::on(const std::string& method, Handler handler) {
  const std::lock_guard lock(mutex_);
  handlers_.insert_or_assign(method, std::move(handler));
}

std::vector<kova::json::JsonValue> FakeDevTools::commands() const {
  const std::lock_guard lock(mutex_);
  return commands_;
}

std::size_t FakeDevTools::count(std::string_view method) const {
  std::size_t found = 0;
  for (const auto& command : commands()) {
    const auto* name = command.find("method");
    if (name != nullptr && name->as_string() == method) ++found;
  }
  return found;
}

std::string FakeDevTools::accept_for(std::string_view key) {
  return kova::base::base64_encode(kova::base::sha1(std::string(key) + std::string(kGuid)));
}

// The payload's size picks the length form: under 126 it sits in the second byte, up to 65535 it
// follows a 126 in two bytes, above that it follows a 127 in eight, high byte first. A final text
// frame of 300 bytes thus starts 0x81, 126, 1, 44.
std::string FakeDevTools::frame(std::uint8_t opcode, std::string_view payload, bool fin) {
  std::string out;
  out.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      out.push_back(
          static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF));
    }
  }
  out.append(payload);
  return out;
}

std::string FakeDevTools::result(std::uint64_t id, std::string_view result_json) {
  return frame(1,
               R"({"id":)" + std::to_string(id) + R"(,"result":)" + std::string(result_json) + "}");
}

void FakeDevTools::accept_loop() {
  while (!stopping_.load()) {
    pollfd waiting{.fd = listener_, .events = POLLIN, .revents = 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const std::lock_guard lock(mutex_);
    // The thread owns `fd`: serve returns from several places, and the close after it covers them
    // all.
    threads_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void FakeDevTools::serve(int fd) {
  std::string pending;
  std::size_t end = std::string::npos;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (!read_bytes(fd, pending, pending.size() + 1, stopping_)) return;
  }
  const std::string head = pending.substr(0, end + 2);
  // What follows the blank line may already be the start of the first frame, so it is kept and
  // handed on to serve_websocket.
  pending.erase(0, end + 4);
  const std::string key = header_value(head, "Sec-WebSocket-Key");
  if (!key.empty()) {
    ++upgrades_;
    const auto digest = kova::base::sha1(key + std::string(kGuid));
    send_bytes(fd,
               "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
                   kova::base::base64_encode(digest) + "\r\n\r\n");
    serve_websocket(fd, std::move(pending));
    return;
  }
  std::string body;
  {
    const std::lock_guard lock(mutex_);
    body = listing_;
  }
  if (!head.starts_with("GET /json/list ")) {
    send_bytes(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  send_bytes(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

void FakeDevTools::serve_websocket(int fd, std::string pending) {
  for (;;) {
    if (!read_bytes(fd, pending, 2, stopping_)) return;
    const auto opcode = static_cast<std::uint8_t>(pending[0] & 0x0F);
    std::uint64_t length = static_cast<std::uint8_t>(pending[1]) & 0x7F;
    std::size_t header = 2;
    // A length of 126 or 127 is a marker: the real one follows in two or eight bytes and is
    // rebuilt below. The 4 bytes of the mask key come next, so a 300-byte payload needs 4 + 4 +
    // 300 = 308 bytes in `pending`.
    if (length == 126) header = 4;
    if (length == 127) header = 10;
    if (!read_bytes(fd, pending, header + 4, stopping_)) return;
    if (header > 2) {
      length = 0;
      for (std::size_t i = 2; i < header; ++i)
        length = (length << 8) | static_cast<std::uint8_t>(pending[i]);
    }
    const std::size_t total = header + 4 + static_cast<std::size_t>(length);
    if (!read_bytes(fd, pending, total, stopping_)) return;
    std::string payload = pending.substr(header + 4, static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= pending[header + i % 4];
    pending.erase(0, total);
    if (opcode == 8) return;
    // Pings, binary and continuation frames are dropped unanswered, so a command must arrive whole
    // in one text frame.
    if (opcode != 1) continue;
    auto command = kova::json::parse_json(payload);
    if (!command) return;
    // Copied under the lock and called after it, so a handler may use this object without
    // deadlock. The command is recorded first, so a client that has its reply finds it in
    // commands().
    Handler handler;
    {
      const std::lock_guard lock(mutex_);
      commands_.push_back(*command);
      if (const auto found = handlers_.find(command->find("method")->as_string());
          found != handlers_.end()) {
        handler = found->second;
      }
    }
    const std::uint64_t id = command->find("id")->as_u64();
    const kova::json::JsonValue* params = command->find("params");
    const std::vector<std::string> frames =
        handler ? handler(id, params != nullptr ? *params : kova::json::JsonValue())
                : std::vector<std::string>{result(id, "{}")};
    for (const std::string& out : frames) send_bytes(fd, out);
  }
}

void write_fake_browser(const std::filesystem::path& path, const std::filesystem::path& log,
                        std::string_view body) {
  {
    // The inner scope closes the file before it is made executable, as Linux refuses to run a file
    // open for writing. The script writes its pid after the arguments and the environment, so a
    // test that sees the pid file can read both.
    std::ofstream out(path);
    out << "#!/bin/sh\n"
        << "log='" << log.string() << "'\n"
        << "for a in \"$@\"; do case \"$a\" in --user-data-dir=*) dir=\"${a#--user-data-dir=}\";; "
           "esac; done\n"
        << "printf '%s\\n' \"$@\" > \"$log/args\"\n"
        << "env > \"$log/env\"\n"
        << "echo $$ > \"$log/pid\"\n"
        << body << "\n";
  }
  ::chmod(path.c_str(), 0755);
}

}  // namespace fake_devtools
