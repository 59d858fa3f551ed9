// The persona encoder's bundle, its server against the fake llama-server,
// and the encoder exchange against a raw socket server.
#include "kova/brain/persona_encoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_bundle.h"
#include "raw_server.h"
#include "kova/testkit/processes.h"

namespace persona_encoder_test {

using namespace kova;
using namespace std::chrono_literals;
using brain::EmbedError;
using brain::EncoderBundle;
using brain::EncoderServer;
using brain::EncoderStartError;
using brain::persona_encoder_lane::ExchangeFailure;
using llama_fake_bundle::FakeBundle;
using llama_fake_bundle::process_exists;
using llama_raw_server::RawServer;

// A small head whose sizes agree: two labels, a dimension of 2, 2 × 2 = 4 coefficients and two
// biases.
constexpr std::string_view kHead =
    R"({"canon_version":"v1","labels":["greeting","farewell"],"dim":2,"coef":[1,0,0,1],"bias":[0,0]})";

void add_head(const FakeBundle& bundle) {
  (void)testkit::write_file(bundle.folder() / "encoder-head.json", kHead);
}

TEST(EncoderBundle, OpensOnlyACompleteBundle) {
  struct Case {
    const char* name;
    std::string head;
    std::vector<std::string> extra_files;
    bool remove_server;
    bool opens;
  };
  // Spaces fill the head up to the exact limit without changing its meaning; one more space in the
  // table goes past it.
  const std::string head_at_limit =
      std::string(kHead) + std::string(brain::kEncoderHeadMaxBytes - kHead.size(), ' ');
  // Exactly one file ending in ".gguf" is expected. "second.gguf" makes the choice ambiguous and
  // closes the bundle, while "other.GGUF" is not counted because the case of the extension
  // matters. The server program is required as well.
  const Case cases[] = {
      {"complete", std::string(kHead), {}, false, true},
      {"head of 2097152 bytes", head_at_limit, {}, false, true},
      {"head of 2097153 bytes", head_at_limit + " ", {}, false, false},
      {"head that does not read", R"({"labels":[]})", {}, false, false},
      {"two model files", std::string(kHead), {"second.gguf"}, false, false},
      {"a capital extension is no model", std::string(kHead), {"other.GGUF"}, false, true},
      {"no server", std::string(kHead), {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBundle bundle("", "encoder.gguf");
    (void)testkit::write_file(bundle.folder() / "encoder-head.json", c.head);
    for (const std::string& file : c.extra_files)
      (void)testkit::write_file(bundle.folder() / file, "x");
    if (c.remove_server) std::filesystem::remove(bundle.folder() / "llama-server");
    const auto opened = EncoderBundle::open(bundle.folder());
    EXPECT_EQ(opened.has_value(), c.opens);
    if (opened) {
      // Two labels also from the padded head show that it was read in full.
      EXPECT_EQ(opened->head().labels().size(), 2U);
    }
  }
}

TEST(EncoderServer, StartsInEmbeddingModeWithAFreshKeyAndEmbeds) {
  // The delay keeps the server from being ready at once, so a `start` that did not wait for
  // readiness would fail the requests below.
  FakeBundle bundle("health_delay_ms=250\n", "encoder.gguf");
  add_head(bundle);
  auto first = EncoderServer::start(bundle.folder(), nullptr);
  ASSERT_TRUE(first.has_value());
  // The port is chosen at the start, so the expected list takes it from the target. The comparison
  // is exact and the list holds no key, which means the key is not put on the command line, where
  // other processes could read it.
  const std::vector<std::string> expected = {"--model",
                                             (bundle.folder() / "encoder.gguf").string(),
                                             "--embedding",
                                             "--pooling",
                                             "mean",
                                             "--threads",
                                             "4",
                                             "--threads-batch",
                                             "4",
                                             "--host",
                                             "127.0.0.1",
                                             "--port",
                                             std::to_string(first->target().port),
                                             "--ctx-size",
                                             "2048",
                                             "--parallel",
                                             "1",
                                             "--no-webui"};
  EXPECT_EQ(bundle.argv(), expected);
  const std::string& key = first->target().key;
  ASSERT_EQ(key.size(), 32U);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The key has the form of a version 4 UUID without dashes: the thirteenth digit is the version,
  // and the seventeenth is one of 8, 9, a and b.
  EXPECT_EQ(key[12], '4');
  EXPECT_NE(std::string_view("89ab").find(key[16]), std::string_view::npos);

  const auto vector = first->embed("добрый вечер");
  ASSERT_TRUE(vector.has_value());
  // The vector comes back as the server sent it: eight values, although the head's dimension is 2.
  // `embed` does not compare the two.
  EXPECT_EQ(vector->size(), 8U);
  EXPECT_EQ(first->embed("добрый вечер"), vector);
  EXPECT_NE(first->embed("пока"), vector);
  // The text is sent as the one field of the body, in UTF-8 and without escapes.
  EXPECT_EQ(bundle.last_body(), R"({"input":"пока"})");
  // Just above the largest float, yet rounding to it: a finite value.
  bundle.set_conf("health_delay_ms=250\nembedding=float_max\n");
  const auto rounded = first->embed("x");
  ASSERT_TRUE(rounded.has_value());
  // Refusing values by comparing them as doubles with the largest float would reject this one;
  // what counts is that the converted value is finite.
  EXPECT_EQ(rounded->back(), std::numeric_limits<float>::max());

  auto second = EncoderServer::start(bundle.folder(), nullptr);
  ASSERT_TRUE(second.has_value());
  // The first server is still running from the same folder, so two can live side by side, each
  // with its own port and key.
  EXPECT_NE(second->target().key, key);
  // The number is copied now, because the handle gives the process away in the next line.
  const pid_t pid = second->pid();
  { EncoderServer dropped = std::move(*second); }
  // Checked right after the drop, without waiting: the destructor must end the process and collect
  // it before it returns.
  EXPECT_FALSE(process_exists(pid));
}

TEST(EncoderServer, FailedStartsLeaveNothingRunning) {
  {
    FakeBundle exits("exit_at_start=1\n", "encoder.gguf");
    add_head(exits);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(EncoderServer::start(exits.folder(), nullptr).error(), EncoderStartError::Stopped);
    // An exit must be noticed while waiting for readiness, not when the waiting time runs out.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  }
  {
    FakeBundle never("health_delay_ms=100000000\n", "encoder.gguf");
    add_head(never);
    EXPECT_EQ(EncoderServer::start(never.folder(), nullptr, {.ready_deadline = 300ms}).error(),
              EncoderStartError::NotReadyInTime);
    // The fake server leaves its process number in "pid.txt". A start that gives up must also end
    // the child it launched, for no handle is returned through which the caller could.
    EXPECT_FALSE(process_exists(std::stoi(testkit::read_file(never.folder() / "pid.txt"))));
  }
  {
    FakeBundle never("health_delay_ms=100000000\n", "encoder.gguf");
    add_head(never);
    // The flag is shared, so it stays alive for both the thread and the start, whichever ends
    // last.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread cancel([flag] {
      std::this_thread::sleep_for(250ms);
      flag->store(true);
    });
    // A cancelled start gives the same error as a child that exits by itself.
    EXPECT_EQ(EncoderServer::start(never.folder(), flag).error(), EncoderStartError::Stopped);
    cancel.join();
  }
  {
    FakeBundle two("", "encoder.gguf");
    add_head(two);
    (void)testkit::write_file(two.folder() / "second.gguf", "x");
    // More than one model is reported as `NoModel`: the start does not pick one of them.
    EXPECT_EQ(EncoderServer::start(two.folder(), nullptr).error(), EncoderStartError::NoModel);
  }
}

TEST(EncoderServer, SeesAChildThatExitedAndRefusesBadEmbeddings) {
  // The child lives long enough for the bad answers on a loaded machine,
  // then exits by itself.
  FakeBundle bundle("exit_after_ms=3000\n", "encoder.gguf");
  add_head(bundle);
  auto server = EncoderServer::start(bundle.folder(), nullptr);
  ASSERT_TRUE(server.has_value());
  EXPECT_FALSE(server->exited());
  // Each mode makes the running server answer with something that is not a usable embedding. All
  // end in the same error, and a bad answer does not end the server, so the loop can go on with
  // it.
  for (const char* mode : {"empty_data", "empty", "string", "huge", "chunked"}) {
    SCOPED_TRACE(mode);
    bundle.set_conf(std::string("exit_after_ms=3000\nembedding=") + mode + "\n");
    EXPECT_EQ(server->embed("x").error(), EmbedError::BadResponse);
  }
  // The child lives for three seconds, so ten leave room for a slow machine, and the loop still
  // ends if the exit is never seen.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!server->exited() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(server->exited());
  // After the exit the error changes from a bad answer to an unavailable server, which lets a
  // caller tell when a new start is needed.
  EXPECT_EQ(server->embed("x").error(), EmbedError::Unavailable);
}

TEST(EncoderServer, DroppingAServerAlreadyReapedSendsNoSignal) {
  // The server leaves a child of its own in its group; orphans come to this
  // process, so that child's end can be seen.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  FakeBundle bundle("exit_after_ms=1500\nleave_child=1\n", "encoder.gguf");
  add_head(bundle);
  // Declared outside the block because it is needed after the server has been dropped.
  pid_t left = -1;
  {
    auto server = EncoderServer::start(bundle.folder(), nullptr);
    ASSERT_TRUE(server.has_value());
    left = std::stoi(testkit::read_file(bundle.folder() / "left_pid.txt"));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!server->exited() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
    }
    // Seeing the exit also collects the child, so from here its number no longer belongs to it. A
    // signal to its group would still hit the process left behind, which is what the drop must
    // avoid.
    ASSERT_TRUE(server->exited());
  }
  // A SIGKILL sent by the drop would have been taken before this one.
  EXPECT_TRUE(testkit::ended_by_terminate(left));
  // The setting holds for the whole process, so it is undone for the tests that follow.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

TEST(EncoderExchange, RefusesAnythingButAPlainLengthDelimited200) {
  struct Case {
    const char* name;
    std::string answer;
    std::expected<std::string, ExchangeFailure> expected;
  };
  // Builds the error in the type of the table's column, so both outcomes can be compared with the
  // same expectation.
  const auto fails = [](ExchangeFailure f) {
    return std::expected<std::string, ExchangeFailure>(std::unexpect, f);
  };
  // In the first case the length of 4 spans both pieces around the pause, so reading must go on
  // after the first "{}". The limit is 262144 bytes, or 256 KiB, and one more is refused from the
  // header alone. Header names and "chunked" match in any case. The status is read as a number, so
  // "0200" passes, but a sign or a letter does not. 18446744073709551816 is 2^64 + 200 and would
  // become 200 if it wrapped.
  const Case cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\n|PAUSE|{}{}", std::string("{}{}")},
      {"204", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n",
       fails(ExchangeFailure::Protocol)},
      {"length at the limit",
       "HTTP/1.1 200 OK\r\nContent-Length: 262144\r\n\r\n" + std::string(262144, 'e'),
       std::string(262144, 'e')},
      {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 262145\r\n\r\n",
       fails(ExchangeFailure::Protocol)},
      {"chunked with a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: Chunked\r\n\r\n{}",
       fails(ExchangeFailure::Protocol)},
      {"chunked after another coding",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n{}",
       fails(ExchangeFailure::Protocol)},
      {"no length", "HTTP/1.1 200 OK\r\n\r\n{}", fails(ExchangeFailure::Protocol)},
      {"closed after the head", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n",
       fails(ExchangeFailure::Protocol)},
      {"no status", "HTTP/1.1\r\n\r\n", fails(ExchangeFailure::Protocol)},
      {"the number 200 with a leading zero", "HTTP/1.1 0200 OK\r\nContent-Length: 2\r\n\r\n{}",
       std::string("{}")},
      {"a signed status", "HTTP/1.1 +200 OK\r\nContent-Length: 2\r\n\r\n{}",
       fails(ExchangeFailure::Protocol)},
      {"a status with a letter", "HTTP/1.1 200x OK\r\nContent-Length: 2\r\n\r\n{}",
       fails(ExchangeFailure::Protocol)},
      {"a status past the 64-bit range",
       "HTTP/1.1 18446744073709551816 OK\r\nContent-Length: 2\r\n\r\n{}",
       fails(ExchangeFailure::Protocol)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
    EXPECT_EQ(brain::persona_encoder_lane::exchange(
                  {.port = server.port(), .key = "k", .cancel = nullptr}, "/v1/embeddings",
                  std::string("{}"), 2s),
              c.expected);
  }
  // A length of zero is a valid answer with an empty body, unlike a missing length.
  RawServer recorded("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(brain::persona_encoder_lane::exchange(
      {.port = recorded.port(), .key = "k", .cancel = nullptr}, "/v1/embeddings", std::string("{}"),
      2s));
  // The request is compared byte for byte. "Connection: close" fits an exchange that uses its
  // connection once, and the last length counts the two bytes of "{}".
  EXPECT_EQ(recorded.request(),
            "POST /v1/embeddings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(recorded.port()) +
                "\r\nAuthorization: Bearer k\r\nAccept: application/json\r\nConnection: "
                "close\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
}

TEST(EncoderExchange, FindsTheHeadEndAndTheChunkedCoding) {
  namespace ex = brain::persona_encoder_lane;
  // `end` is the offset where the blank line's "\r\n\r\n" starts, not where the body does.
  struct HeadCase {
    const char* name;
    std::string_view received;
    std::optional<std::size_t> end;
  };
  // "HTTP/1.1 200 OK" has 15 characters, so the end is 15 and the body starts four bytes later, at
  // 19. Three of the four bytes are not yet an end: more may arrive with the next read.
  const HeadCase heads[] = {
      {"nothing yet", "", std::nullopt},
      {"three bytes", "\r\n\r", std::nullopt},
      {"blank line first", "\r\n\r\nbody", 0},
      {"after the status line", "HTTP/1.1 200 OK\r\n\r\n{}", 15},
      {"the first of two", "A\r\n\r\nB\r\n\r\n", 1},
      {"LF LF without CR", "HTTP/1.1 200 OK\n\n{}", std::nullopt},
  };
  for (const HeadCase& c : heads) {
    EXPECT_EQ(ex::header_end(c.received), c.end) << c.name;
  }
  struct CodingCase {
    std::string_view value;
    bool chunked;
  };
  // The coding is matched as a whole word, also after another one in a list; "chunk" alone is not
  // enough.
  const CodingCase codings[] = {
      {"chunked", true}, {"gzip, chunked", true}, {"chunk", false}, {"gzip", false}, {"", false},
  };
  for (const CodingCase& c : codings) EXPECT_EQ(ex::is_chunked(c.value), c.chunked) << c.value;

  const std::string buffer = ex::receive_buffer();
  EXPECT_TRUE(buffer.empty());
  // The room for one read is reserved in advance while the size stays zero, so the buffer counts
  // just the bytes received.
  EXPECT_GE(buffer.capacity(), ex::kExchangeReadSize);
}

// A step reads the clock once: a clock that reaches the deadline between
// two readings must not turn the time left it saw into a zero time-out.
TEST(EncoderExchange, EachStepReadsTheTimeLeftOnce) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    std::vector<Clock::duration> before_deadline;  // one a reading, the last repeated
    std::optional<std::chrono::milliseconds> left;
  };
  // The time left is rounded down to whole milliseconds: 1500 µs give 1 ms. 999 µs would round to
  // zero, so they count as no time left. In the second case a second reading would already see the
  // deadline and lose the millisecond.
  const Case cases[] = {
      {"the whole budget", {2s}, 2000ms},
      {"a millisecond, then the deadline", {1ms, 0ms}, 1ms},
      {"a millisecond and a half", {1500us}, 1ms},
      {"less than a millisecond", {999us}, std::nullopt},
      {"at the deadline", {0ms}, std::nullopt},
      {"past the deadline", {-5ms}, std::nullopt},
  };
  // An invented point in time; no real clock takes part, so the results are exact.
  const Clock::time_point deadline = Clock::time_point() + 10s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t reads = 0;
    // Stands in for the clock. Each call takes the next entry and then stays on the last one; -5ms
    // gives a time five milliseconds after the deadline.
    const auto now = [&] {
      const std::size_t at = std::min(reads, c.before_deadline.size() - 1);
      ++reads;
      return deadline - c.before_deadline[at];
    };
    EXPECT_EQ(brain::persona_encoder_lane::time_left(deadline, now), c.left);
    EXPECT_EQ(reads, 1U);
  }
}

TEST(EncoderExchange, SilentServerEndsByTheDeadlineOrTheFlag) {
  {
    // The stalled server sends nothing, so the exchange can end by its time limit alone.
    RawServer silent("", /*stall=*/true);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(brain::persona_encoder_lane::exchange(
                  {.port = silent.port(), .key = "k", .cancel = nullptr}, "/v1/embeddings",
                  std::nullopt, 400ms)
                  .error(),
              ExchangeFailure::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  }
  {
    RawServer silent("", /*stall=*/true);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Written by the thread before it sets the flag and read here after the join, so the two
    // threads do not touch it at the same time.
    std::chrono::steady_clock::time_point set_at;
    std::thread cancel([&] {
      std::this_thread::sleep_for(200ms);
      set_at = std::chrono::steady_clock::now();
      flag->store(true);
    });
    // The limit of five seconds is far off, and the error is `Unavailable` instead of `Timeout`:
    // the flag ended the exchange, not the deadline.
    EXPECT_EQ(
        brain::persona_encoder_lane::exchange({.port = silent.port(), .key = "k", .cancel = flag},
                                              "/v1/embeddings", std::nullopt, 5s)
            .error(),
        ExchangeFailure::Unavailable);
    // Taken before the join, so that waiting for the thread does not count towards the reaction
    // time.
    const auto noticed = std::chrono::steady_clock::now();
    cancel.join();
    EXPECT_LT(noticed - set_at, 2s);
  }
}

}  // namespace persona_encoder_test
