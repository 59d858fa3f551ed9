// HTTP/1.1 servers on 127.0.0.1 for the outbound client's tests: plain or
// TLS (a certificate of TestCa), scripted answers and recorded requests.
//
//   LoopbackServer server(LoopbackServer::Tls{{"localhost"}});
//   server.answer({.status = 302, .headers = {{"Location", "/next"}}});
//   ... client sends to server.url("/start") ...
//   EXPECT_EQ(server.requests().at(0).target, "/start");
//
// Each connection serves one request and closes. Nothing here reaches past
// loopback.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kova::http::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A hold on one scripted answer: the server reads the request, marks it
// arrived and answers only once the test opens the gate (or the server
// stops).
//
//   auto gate = std::make_shared<AnswerGate>();
//   server.answer({.body = "...", .gate = gate});
//   ASSERT_TRUE(gate->wait_arrived(std::chrono::seconds(20)));
//   ... the client waits for its answer meanwhile ...
//   gate->open();
class AnswerGate {
 public:
  AnswerGate();
  AnswerGate(const AnswerGate&) = delete;
  AnswerGate& operator=(const AnswerGate&) = delete;
  ~AnswerGate();

  // Waits at most `limit` for the held request; true once it came.
  [[nodiscard]] bool wait_arrived(std::chrono::milliseconds limit);
  // Lets the held answer go (also before it is asked for).
  void open();

 private:
  friend class LoopbackServer;
  void arrive();

  int open_pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable arrived_changed_;
  bool arrived_ = false;
};

struct RecordedRequest;

struct ScriptedAnswer {
  enum class Fault : std::uint8_t {
    None,
    Stall,       // read the request, then never answer
    CloseEarly,  // send the head and half the body, then close
    Reset,       // read the request, then reset the connection unanswered
  };
  std::uint16_t status = 200;
  HeaderList headers{};
  std::string body{};
  bool chunked = false;  // send the body in chunks of at most 1000 bytes
  // Announced in Content-Length in place of the body's size; the body is
  // sent as it is and the connection closed.
  std::optional<std::size_t> declared_length{};
  Fault fault = Fault::None;
  // When set, the answer is held until the gate is opened.
  std::shared_ptr<AnswerGate> gate{};
  // When set, the body is made from the request it answers (an answer that
  // echoes what only the request carries).
  std::function<std::string(const RecordedRequest&)> body_from{};
};

struct RecordedRequest {
  std::string method{};
  std::string target{};  // as on the request line
  HeaderList headers{};
  std::string body{};
  // The value of the first header named `name` (case-insensitive).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

class LoopbackServer {
 public:
  struct Plain {};
  struct Tls {
    std::vector<std::string> dns_names{"localhost"};
  };

  explicit LoopbackServer(Plain);
  explicit LoopbackServer(Tls tls);
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:<port><path>", or "https://localhost:<port><path>" for TLS.
  [[nodiscard]] std::string url(std::string_view path = "/") const;

  // Queues an answer; with none queued a request gets 404 and an empty body.
  void answer(ScriptedAnswer answer);
  // Answers every request whose target (as on the request line) is
  // `target` with `answer`, instead of taking one from the queue: for
  // clients whose requests come in no fixed order.
  void route(std::string target, ScriptedAnswer answer);
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  // Connections accepted so far, with or without a request.
  [[nodiscard]] int connections() const noexcept { return connections_.load(); }

 private:
  struct TlsContext;
  void start();
  void serve();
  void serve_connection(int fd);

  std::unique_ptr<TlsContext> tls_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> connections_ = 0;
  mutable std::mutex mutex_;
  std::vector<ScriptedAnswer> queued_;
  std::vector<std::pair<std::string, ScriptedAnswer>> routes_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// A listening socket whose accept queue is full: connections to it are never
// accepted, so a client's connect waits until its own time-out.
class UnansweredListener {
 public:
  UnansweredListener();
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;
  ~UnansweredListener();
  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }

 private:
  int listen_fd_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

}  // namespace kova::http::testing
