// A stand-in for llama-server in the brain's tests: a loopback HTTP server
// started as a real child, speaking the endpoints the daemon uses.
//
// It refuses (exit 2) any argument list but the chat or embedding form the
// daemon passes, demands "Authorization: Bearer $LLAMA_API_KEY", and reads
// its behaviour from "fake.conf" (key=value lines) beside the model file,
// afresh for each request:
//   health_delay_ms  "/health" answers 503 until this long after the start
//   exit_at_start    1: exit at once (status 3)
//   exit_after_ms    exit this long after the start
//   leave_child      1: fork a child that stays in the group, waiting for a
//                    signal, its process id in "left_pid.txt"
//   chat_status      status of "/v1/chat/completions" (200)
//   chat_mode        whole | stream | stall | close_early
//   transfer         chunked | close (streamed answers; chunked by default)
//   line_gap_us      pause between streamed lines
//   embedding        ok | empty_data | empty | string | huge | float_max | chunked
// The streamed deltas are "deltas.txt" beside it: one JSON value (a string
// or null) per line; the whole answer is their strings joined. A file
// "deltas.<n>.txt" answers the n-th chat request (from 1) in its place, so
// that a test can script a turn of several model calls. It writes
// its arguments to "argv.txt", its process id to "pid.txt", the last
// request body to "last_body.json" and, for streams, the monotonic send
// time of each line in nanoseconds to "sent.txt".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kova/json/value.h"
#include "kova/json/writer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string folder;
Clock::time_point started;

std::map<std::string, std::string> read_conf() {
  std::map<std::string, std::string> conf;
  std::ifstream in(folder + "/fake.conf");
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return conf;
}

long conf_number(const std::map<std::string, std::string>& conf, const std::string& key,
                 long fallback) {
  const auto found = conf.find(key);
  return found == conf.end() ? fallback : std::atol(found->second.c_str());
}

std::string conf_text(const std::map<std::string, std::string>& conf, const std::string& key,
                      const std::string& fallback) {
  const auto found = conf.find(key);
  return found == conf.end() ? fallback : found->second;
}

bool number_text(std::string_view text) {
  if (text.empty()) return false;
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The port when argv is exactly one of the daemon's two forms.
std::optional<int> check_argv(const std::vector<std::string>& args, std::string& model) {
  std::size_t i = 0;
  const auto take = [&](std::string_view want) {
    if (i < args.size() && args[i] == want) {
      ++i;
      return true;
    }
    return false;
  };
  const auto value = [&](std::string* out, bool numeric) {
    if (i >= args.size() || (numeric && !number_text(args[i]))) return false;
    if (out != nullptr) *out = args[i];
    ++i;
    return true;
  };
  std::string port;
  if (!take("--model") || !value(&model, false)) return std::nullopt;
  if (args.size() > 2 && args[2] == "--embedding") {
    const bool ok = take("--embedding") && take("--pooling") && take("mean") && take("--threads") &&
                    take("4") && take("--threads-batch") && take("4") && take("--host") &&
                    take("127.0.0.1") && take("--port") && value(&port, true) &&
                    take("--ctx-size") && take("2048") && take("--parallel") && take("1") &&
                    take("--no-webui") && i == args.size();
    if (!ok) return std::nullopt;
    return std::atoi(port.c_str());
  }
  bool ok = take("--host") && take("127.0.0.1") && take("--ctx-size") && value(nullptr, true) &&
            take("--threads") && value(nullptr, true) && take("--batch-size") &&
            value(nullptr, true) && take("--parallel") && take("1") && take("--jinja") &&
            take("--no-context-shift") && take("--no-webui");
  if (!ok) return std::nullopt;
  if (take("--mmproj") && !value(nullptr, false)) return std::nullopt;
  if (!take("--port") || !value(&port, true) || i != args.size()) return std::nullopt;
  return std::atoi(port.c_str());
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void answer(int fd, int status, std::string_view body) {
  std::string head =
      "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  send_all(fd, head);
  send_all(fd, body);
}

std::string chunk(std::string_view bytes) {
  std::ostringstream size;
  size << std::hex << bytes.size();
  return size.str() + "\r\n" + std::string(bytes) + "\r\n";
}

std::vector<std::string> read_deltas() {
  static int requests = 0;
  ++requests;
  std::vector<std::string> deltas;
  std::ifstream in(folder + "/deltas." + std::to_string(requests) + ".txt");
  if (!in) in.open(folder + "/deltas.txt");
  std::string line;
  while (std::getline(in, line)) deltas.push_back(line);
  return deltas;
}

std::uint64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL +
         static_cast<std::uint64_t>(now.tv_nsec);
}

void serve_chat(int fd, const std::map<std::string, std::string>& conf, std::string_view body) {
  const int status = static_cast<int>(conf_number(conf, "chat_status", 200));
  const std::string mode = conf_text(conf, "chat_mode", "whole");
  if (mode == "stall") {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return;
  }
  if (status != 200) {
    answer(fd, status, R"({"error":"busy"})");
    return;
  }
  const std::vector<std::string> deltas = read_deltas();
  const bool stream = body.find(R"("stream":true)") != std::string_view::npos;
  if (!stream) {
    std::string content;
    for (const std::string& delta : deltas) {
      auto value = kova::json::parse_json(delta);
      if (value && value->kind() == kova::json::JsonValue::Kind::String) {
        content += value->as_string();
      }
    }
    std::string out = R"({"choices":[{"index":0,"message":{"role":"assistant","content":)";
    kova::json::append_string(out, content);
    out += "}}]}";
    answer(fd, 200, out);
    return;
  }
  const bool chunked = conf_text(conf, "transfer", "chunked") == "chunked";
  const long gap_us = conf_number(conf, "line_gap_us", 0);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n";
  head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "\r\n";
  send_all(fd, head);
  std::vector<std::uint64_t> sent;
  const std::size_t count = mode == "close_early" ? deltas.size() / 2 : deltas.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (gap_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(gap_us));
    const std::string line =
        R"(data: {"choices":[{"index":0,"delta":{"content":)" + deltas[i] + "}}]}\n\n";
    sent.push_back(monotonic_ns());
    if (!send_all(fd, chunked ? chunk(line) : line)) return;
  }
  if (mode != "close_early") {
    const std::string done = "data: [DONE]\n\n";
    send_all(fd, chunked ? chunk(done) + "0\r\n\r\n" : done);
  }
  std::ofstream out(folder + "/sent.txt");
  for (std::uint64_t at : sent) out << at << '\n';
}

void serve_embedding(int fd, const std::map<std::string, std::string>& conf,
                     std::string_view body) {
  const std::string mode = conf_text(conf, "embedding", "ok");
  if (mode == "empty_data") return answer(fd, 200, R"({"data":[]})");
  if (mode == "empty") return answer(fd, 200, R"({"data":[{"embedding":[]}]})");
  if (mode == "string") return answer(fd, 200, R"({"data":[{"embedding":[0.5,"x"]}]})");
  if (mode == "huge") return answer(fd, 200, R"({"data":[{"embedding":[0.5,1e300]}]})");
  if (mode == "float_max") return answer(fd, 200, R"({"data":[{"embedding":[0.5,3.4028235e38]}]})");
  if (mode == "chunked") {
    const std::string payload = R"({"data":[{"embedding":[1]}]})";
    send_all(
        fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(payload) + "0\r\n\r\n");
    return;
  }
  // A deterministic vector of eight numbers from the bytes of the input.
  std::uint32_t hash = 2166136261U;
  for (char c : body) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  std::string out = R"({"object":"list","data":[{"index":0,"embedding":[)";
  for (int i = 0; i < 8; ++i) {
    if (i != 0) out += ',';
    out += std::to_string(static_cast<int>((hash >> (i * 4)) & 0xF) - 7);
  }
  out += "]}]}";
  answer(fd, 200, out);
}

void serve(int fd, const std::string& key) {
  std::string request;
  char buffer[8192];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
    head_end = request.find("\r\n\r\n");
  }
  const std::string head = request.substr(0, head_end);
  std::size_t length = 0;
  const auto cl = head.find("Content-Length: ");
  if (cl != std::string::npos) length = std::strtoul(head.c_str() + cl + 16, nullptr, 10);
  while (request.size() < head_end + 4 + length) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string body = request.substr(head_end + 4, length);
  const auto conf = read_conf();
  if (head.find("\r\nAuthorization: Bearer " + key + "\r\n") == std::string::npos) {
    return answer(fd, 401, R"({"error":"key"})");
  }
  const std::string line = head.substr(0, head.find("\r\n"));
  if (line.starts_with("GET /health ")) {
    const auto since = Clock::now() - started;
    const bool ready = since >= std::chrono::milliseconds(conf_number(conf, "health_delay_ms", 0));
    return answer(fd, ready ? 200 : 503, ready ? R"({"status":"ok"})" : R"({"status":"loading"})");
  }
  {
    std::ofstream out(folder + "/last_body.json", std::ios::binary);
    out << body;
  }
  if (line.starts_with("POST /v1/chat/completions ")) return serve_chat(fd, conf, body);
  if (line.starts_with("POST /v1/embeddings ")) return serve_embedding(fd, conf, body);
  answer(fd, 404, "{}");
}

}  // namespace

int main(int argc, char** argv) {
  started = Clock::now();
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string model;
  const std::optional<int> port = check_argv(args, model);
  if (!port) return 2;
  folder = model.substr(0, model.rfind('/'));
  {
    std::ofstream out(folder + "/argv.txt");
    for (const std::string& arg : args) out << arg << '\n';
    std::ofstream pid(folder + "/pid.txt");
    pid << ::getpid() << '\n';
  }
  const char* key = std::getenv("LLAMA_API_KEY");
  if (key == nullptr || *key == '\0') return 4;
  const auto conf = read_conf();
  if (conf_number(conf, "exit_at_start", 0) != 0) return 3;
  if (conf_number(conf, "leave_child", 0) != 0) {
    const pid_t left = ::fork();
    if (left == 0) {
      for (;;) ::pause();
    }
    std::ofstream(folder + "/left_pid.txt") << left << '\n';
  }
  const long exit_after = conf_number(conf, "exit_after_ms", 0);
  if (exit_after > 0) {
    std::thread([exit_after] {
      std::this_thread::sleep_for(std::chrono::milliseconds(exit_after));
      std::_Exit(5);
    }).detach();
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(*port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    return 6;
  }
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    serve(fd, key);
    ::close(fd);
  }
}
