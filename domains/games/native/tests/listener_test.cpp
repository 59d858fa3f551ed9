// The loopback listener end to end, with a poster speaking real HTTP.
#include "kova/games_native/listener.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gsi_sockets.h"

namespace listener_test {

using namespace kova::games_native;
using namespace kova::games_native::gsi_sockets;

// Runs the listener against a scripted handler and checks replies, queue limits, stopping and the
// acceptor's behaviour when descriptors run out. Running starts a listener on a fresh Handler, and
// the tests post to its port. Holding the handler inside ingest keeps the worker busy, which makes
// queue and stop states repeatable. Those tests call hold() before sending, wait_entered() before
// relying on the worker being occupied, and release() before expecting its reply.
constexpr std::string_view kNoContent =
    "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Answers with a set outcome; can be held inside ingest until released.
class Handler final : public GsiIngestHandler {
 public:
  // Records the body and the entry before it blocks, so wait_entered() and bodies() can see a
  // request that is still held. Waiting gives up the mutex, which lets release() get in.
  GsiIngestOutcome ingest(std::string body) override {
    std::unique_lock lock(mutex_);
    bodies_.push_back(std::move(body));
    ++entered_;
    // One condition variable serves both the test waiting for entries and the handler waiting for
    // release, hence notify_all and a predicate on each wait.
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    return outcome;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // Counts entries since construction, not requests inside at the moment, so n includes those
  // already answered.
  void wait_entered(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= n; });
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  // Tests write this without the mutex, so set it before posting the request it is meant for.
  GsiIngestOutcome outcome = GsiIngestOutcome::Accepted;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> bodies_;
  int entered_ = 0;
  bool hold_ = false;
};

struct Running {
  // A failed start leaves the optional empty. Tests therefore assert on the listener first,
  // because port() dereferences it.
  explicit Running(GsiListenerConfig config = {}) {
    auto started = LoopbackGsiListener::start(handler, std::move(config));
    if (started) listener.emplace(std::move(*started));
  }
  // Declared before the listener, so the listener is destroyed first, while this reference still
  // keeps the handler alive.
  std::shared_ptr<Handler> handler = std::make_shared<Handler>();
  std::optional<LoopbackGsiListener> listener;
  std::uint16_t port() const { return listener->port(); }
};

TEST(LoopbackGsiListener, AcceptedPayloadGetsThe65ByteReply) {
  Running r;
  ASSERT_TRUE(r.listener);
  EXPECT_TRUE(r.listener->local_addr_text().starts_with("127.0.0.1:"));
  EXPECT_GT(r.port(), 0);
  const std::string reply = post(r.port(), request(R"({"a":1})"));
  EXPECT_EQ(reply, kNoContent);
  // 25 bytes of status line, 19 for each of the two headers and 2 for the blank line, line breaks
  // included, make 65.
  EXPECT_EQ(reply.size(), 65U);
  EXPECT_EQ(r.handler->bodies(), std::vector<std::string>{R"({"a":1})"});
}

TEST(LoopbackGsiListener, StatusLines) {
  struct Case {
    const char* name;
    GsiIngestOutcome outcome;
    std::string request;
    std::string status_line;
  };
  const std::string body = request("{}");
  // The first five rows send a good request and vary the handler's outcome. The others leave the
  // handler at Accepted, so a status other than 204 must come from the listener itself.
  const Case cases[] = {
      {"accepted", GsiIngestOutcome::Accepted, body, "HTTP/1.1 204 No Content"},
      {"unauthorized", GsiIngestOutcome::Unauthorized, body, "HTTP/1.1 401 Unauthorized"},
      {"conflict", GsiIngestOutcome::Conflict, body, "HTTP/1.1 409 Conflict"},
      {"too many", GsiIngestOutcome::TooManyRequests, body, "HTTP/1.1 429 Too Many Requests"},
      {"bad request", GsiIngestOutcome::BadRequest, body, "HTTP/1.1 400 Bad Request"},
      {"method", GsiIngestOutcome::Accepted, request("{}").replace(0, 4, "PUT"),
       "HTTP/1.1 405 Method Not Allowed"},
      {"path", GsiIngestOutcome::Accepted, request("{}", "application/json", "/"),
       "HTTP/1.1 404 Not Found"},
      {"type", GsiIngestOutcome::Accepted, request("{}", "text/plain"),
       "HTTP/1.1 415 Unsupported Media Type"},
      {"header", GsiIngestOutcome::Accepted, std::string(9000, 'h'),
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"body", GsiIngestOutcome::Accepted, request(std::string(65537, 'x')),
       "HTTP/1.1 413 Content Too Large"},
      {"malformed", GsiIngestOutcome::Accepted, "POST /kova/gsi/v1 HTTP/1.1\r\nbad\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"read time-out", GsiIngestOutcome::Accepted, "POST", "HTTP/1.1 408 Request Timeout"},
  };
  GsiListenerConfig config;
  // The last row sends only "POST" and has to wait this time out, so it is kept short.
  config.read_timeout_ms = 150;
  Running r(config);
  ASSERT_TRUE(r.listener);
  for (const Case& c : cases) {
    r.handler->outcome = c.outcome;
    const std::string reply = post(r.port(), c.request);
    EXPECT_EQ(reply, c.status_line + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        << c.name;
  }
  // The table provokes neither of these refusals, so their replies are compared directly.
  EXPECT_EQ(gsi_reply(GsiRequestRefusal::ListenerClosed),
            gsi_reply(GsiRequestRefusal::QueueOverflow));
  EXPECT_TRUE(gsi_reply(GsiRequestRefusal::ListenerClosed)
                  .starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
}

TEST(LoopbackGsiListener, OneRequestPerConnectionAndEmptyBodies) {
  Running r;
  ASSERT_TRUE(r.listener);
  // Two requests go out in one send, but only the first is handled. Its zero-length body reaches
  // the handler as an empty string instead of being refused.
  EXPECT_EQ(post(r.port(), request("") + request("{}")), kNoContent);
  EXPECT_EQ(r.handler->bodies(), std::vector<std::string>{""});
}

TEST(LoopbackGsiListener, FullQueueAnswers503Unread) {
  Running r;
  ASSERT_TRUE(r.listener);
  r.handler->hold();
  std::vector<kova::os::UniqueFd> clients;
  clients.push_back(connect_to(r.port()));
  send_text(clients.back().get(), request("first"));
  // The first request must have left the queue for the handler. If it still held a slot, one of
  // the 64 below would be refused in place of the extra client.
  r.handler->wait_entered(1);
  for (int i = 0; i < 64; ++i) {
    clients.push_back(connect_to(r.port()));
    send_text(clients.back().get(), request("queued"));
  }
  // This client sends nothing and still gets its 503, so the refusal does not depend on reading a
  // request.
  kova::os::UniqueFd refused = connect_to(r.port());
  EXPECT_TRUE(read_all(refused.get()).starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
  // The first and last queued clients: neither has been answered while the handler is held.
  EXPECT_FALSE(has_data(clients[1].get()));
  EXPECT_FALSE(has_data(clients[64].get()));
  r.handler->release();
  for (auto& client : clients) EXPECT_EQ(read_all(client.get()), kNoContent);
  // One held plus 64 queued; the refused connection never reached the handler.
  EXPECT_EQ(r.handler->bodies().size(), 65U);
}

TEST(LoopbackGsiListener, QueueCapacityZeroHoldsOne) {
  GsiListenerConfig config;
  // Zero behaves as one: with the first request in the handler, the second waits and the third is
  // refused.
  config.queue_capacity = 0;
  Running r(config);
  ASSERT_TRUE(r.listener);
  r.handler->hold();
  kova::os::UniqueFd first = connect_to(r.port());
  send_text(first.get(), request("1"));
  r.handler->wait_entered(1);
  kova::os::UniqueFd second = connect_to(r.port());
  send_text(second.get(), request("2"));
  kova::os::UniqueFd third = connect_to(r.port());
  EXPECT_TRUE(read_all(third.get()).starts_with("HTTP/1.1 503 "));
  r.handler->release();
  EXPECT_EQ(read_all(second.get()), kNoContent);
}

TEST(LoopbackGsiListener, StopTimeoutThenALaterStopSucceeds) {
  GsiListenerConfig config;
  config.stop_timeout_ms = 200;
  Running r(config);
  ASSERT_TRUE(r.listener);
  r.handler->hold();
  kova::os::UniqueFd busy = connect_to(r.port());
  send_text(busy.get(), request("busy"));
  r.handler->wait_entered(1);
  kova::os::UniqueFd queued = connect_to(r.port());
  send_text(queued.get(), request("queued"));
  // The handler is still held, so the worker cannot finish within the 200 ms and stop() gives up.
  EXPECT_EQ(r.listener->stop(), std::unexpected(GsiListenerError::StopTimeout));
  // The request already in the handler still gets its answer, while the queued one is dropped.
  r.handler->release();
  EXPECT_EQ(read_all(busy.get()), kNoContent);
  EXPECT_EQ(read_all(queued.get()), "");  // closed without a reply
  EXPECT_TRUE(r.listener->stop());
  EXPECT_EQ(gsi_threads_once(0), 0);
  EXPECT_EQ(r.handler->bodies(), std::vector<std::string>{"busy"});
}

TEST(LoopbackGsiListener, StopAndDisposalLeaveNoThread) {
  const int before = gsi_threads_once(0);
  {
    Running a;
    Running b;
    ASSERT_TRUE(a.listener && b.listener);
    EXPECT_NE(a.port(), b.port());
    // Served once each, so that every thread has named itself.
    EXPECT_EQ(post(a.port(), request("{}")), kNoContent);
    EXPECT_EQ(post(b.port(), request("{}")), kNoContent);
    // Two listeners with two threads each account for the four.
    EXPECT_EQ(gsi_threads(), before + 4);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(a.listener->stop());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // Stopping a stopped listener succeeds again.
    EXPECT_TRUE(a.listener->stop());
    EXPECT_FALSE(connect_to(a.port()).valid());
    // Copied out first, because port() cannot be used once the optional is empty.
    const std::uint16_t port = b.port();
    b.listener.reset();  // disposal stops it
    EXPECT_FALSE(connect_to(port).valid());
  }
  EXPECT_EQ(gsi_threads_once(0), 0);
}

// Nanoseconds the named thread has run on a CPU; -1 when it is not found.
long long cpu_ns_of(std::string_view name) {
  DIR* dir = opendir("/proc/self/task");
  long long found = -1;
  while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(task + "/comm"), comm);
    // A thread that ended after readdir leaves comm empty and is skipped here.
    if (comm != name) continue;
    // The first field of schedstat is the time spent on a CPU, in nanoseconds.
    std::ifstream(task + "/schedstat") >> found;
  }
  if (dir != nullptr) closedir(dir);
  return found;
}

TEST(LoopbackGsiListener, FailingAcceptsDoNotSpin) {
  Running r;
  ASSERT_TRUE(r.listener);
  // One served request makes sure that the acceptor has named itself before it is looked up by
  // name.
  EXPECT_EQ(post(r.port(), request("{}")), kNoContent);
  // Created while descriptors are still available; the connect below needs no new one.
  kova::os::UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(r.port());
  const long long before = cpu_ns_of("kova-gsi-accept");
  ASSERT_GE(before, 0);

  // No descriptor left for the acceptor: every accept fails while the
  // connection waits in the backlog.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free number, so every number below it is in use. With that number as
  // the limit no new descriptor can be opened, while those already open keep working.
  const int lowest_free = dup(0);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // The result is checked only after the limit is restored, so a failed connect cannot end the
  // test with the tight limit in place.
  const int connected = connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Must come before the second cpu_ns_of, which opens files itself.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);

  const long long spent = cpu_ns_of("kova-gsi-accept") - before;
  // An acceptor retrying without a pause could use close to the full 300 ms; 50 ms leaves room for
  // retries that wait in between.
  EXPECT_LT(spent, 50'000'000) << "the acceptor ran " << spent << " ns in 300 ms";
  // Once descriptors are free again the waiting connection is served.
  send_text(client.get(), request("late"));
  EXPECT_EQ(read_all(client.get()), kNoContent);
}

}  // namespace listener_test
