// The loopback client against a raw socket server that answers scripted
// bytes and records the request as it came.
#include "kova/llama/loopback_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_server.h"

namespace loopback_http_test {

using namespace kova::llama;
using namespace std::chrono_literals;
using llama_raw_server::RawServer;

// Checks the client at the level of bytes: a RawServer plays back one fixed answer, and the test
// compares the status, body or error that read_response or stream_response makes of it. Both take
// the endpoint built here, which carries the port, the key, an optional cancel flag and a request
// time-out of 5 s. The tests cover framing and size limits, the exact request head, the ways a
// silent server is given up, and which bytes reach a stream's sink. "|PAUSE|" in an answer splits
// it into separate sends and is not part of what the client reads.
LoopbackEndpoint endpoint(std::uint16_t port, CancelFlag cancel = nullptr) {
  return {.port = port, .key = "k3y", .cancel = std::move(cancel), .request_timeout = 5s};
}

// Covers the three ways a body can end, by length, by chunks and by the close of the connection,
// with their limits and malformed forms.
TEST(LoopbackHttp, ReadsWholeAnswersByEveryFraming) {
  struct Case {
    const char* name;
    std::string answer;
    std::expected<LoopbackResponse, LoopbackError> expected;
  };
  // This line is 8160 bytes long. With the 17 of the status line and the 19 of Content-Length, the
  // blank line ends at byte 8198, and the head is still accepted. The row with 9000 bytes and no
  // blank line is not.
  const std::string long_header = "X-Fill: " + std::string(8150, 'a') + "\r\n";
  const auto ok = [](std::uint16_t status, std::string body) {
    return std::expected<LoopbackResponse, LoopbackError>(
        LoopbackResponse{status, std::move(body)});
  };
  const auto error = [](LoopbackError e) {
    return std::expected<LoopbackResponse, LoopbackError>(std::unexpect, e);
  };
  // Chunk sizes are hexadecimal and may carry a plus sign: "+A" announces ten bytes, and "40000"
  // is 262144, the whole body limit, so one more byte is TooLarge. With a length of 5 the "!"
  // after "hello" is left out. "gzip, chunked" does not count as chunked, so the Content-Length of
  // 3 decides there. A body that ends before its length is Io, but with neither length nor chunks
  // the close is its normal end.
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello!", ok(200, "hello")},
      {"status without reason, other status", "HTTP/1.1 +503\r\ncontent-length:0\r\n\r\n",
       ok(503, "")},
      {"status line without a number", "HTTP/1.1 OK\r\n\r\n", error(LoopbackError::Malformed)},
      {"head of 9000 bytes", "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a'),
       error(LoopbackError::TooLarge)},
      {"blank line right after the limit",
       "HTTP/1.1 200 OK\r\n" + long_header + "Content-Length: 2\r\n\r\nok", ok(200, "ok")},
      {"chunked in any case",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
       ok(200, "abcd")},
      {"chunked wins over a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\ntransfer-encoding: chunked\r\n\r\n"
       "2\r\nab|PAUSE|\r\n+A\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n",
       ok(200, "ab0123456789")},
      {"a coding list is not chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n\r\nxyz",
       ok(200, "xyz")},
      {"chunk not closed by CR LF",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcdXX",
       error(LoopbackError::Malformed)},
      {"trailer lines need not be text",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\nX-Note: "
       "\xff\xfe\r\n\r\n",
       ok(200, "abcd")},
      {"size line that is no text",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\xff\r\nabcd\r\n0\r\n\r\n",
       error(LoopbackError::Malformed)},
      {"chunk extension",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=1\r\nabcd\r\n",
       error(LoopbackError::Malformed)},
      {"chunks over the body limit",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40000\r\n" + std::string(262144, 'x') +
           "\r\n1\r\ny\r\n",
       error(LoopbackError::TooLarge)},
      {"length over the body limit", "HTTP/1.1 200 OK\r\nContent-Length: 262145\r\n\r\n",
       error(LoopbackError::TooLarge)},
      {"to the end of the stream", "HTTP/1.1 200 OK\r\n\r\nabc|PAUSE|def", ok(200, "abcdef")},
      {"closed inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc",
       error(LoopbackError::Io)},
      {"closed inside the head", "HTTP/1.1 200 OK\r\n", error(LoopbackError::Io)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
    const auto response =
        read_response(endpoint(server.port()), "GET", "/health", std::nullopt, 5s);
    // Stops the test on a mismatch, since the branches below read the value or the error of both
    // sides.
    ASSERT_EQ(response.has_value(), c.expected.has_value());
    if (response) {
      EXPECT_EQ(response->status, c.expected->status);
      EXPECT_EQ(response->body, c.expected->body);
    } else {
      EXPECT_EQ(response.error(), c.expected.error());
    }
  }
}

// The first block fixes the whole head of a request without a body, the second the lines that a
// body adds.
TEST(LoopbackHttp, WritesTheRequestHeadByteForByte) {
  {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(read_response(endpoint(server.port()), "GET", "/health", std::nullopt, 5s));
    // The Host line carries the port, which differs from server to server, so the expected text is
    // built from it.
    EXPECT_EQ(server.request(),
              "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                  "\r\nAuthorization: Bearer k3y\r\nAccept: application/json\r\n"
                  "Connection: close\r\n\r\n");
  }
  {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    // An empty string is still a body and brings Content-Type and Content-Length: 0; the nullopt
    // above brings neither header.
    ASSERT_TRUE(read_response(endpoint(server.port()), "POST", "/v1/x", std::string(), 5s));
    EXPECT_NE(server.request().find("Connection: close\r\nContent-Type: application/json\r\n"
                                    "Content-Length: 0\r\n\r\n"),
              std::string::npos);
  }
}

// The three ways out are the deadline, a flag set during the wait and a flag set before the call.
TEST(LoopbackHttp, ServerThatNeverAnswersEndsByDeadlineOrFlag) {
  {
    RawServer server("", /*stall=*/true);
    // Stays false throughout, so that the deadline alone can end this wait.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    const auto began = std::chrono::steady_clock::now();
    // The 300 ms passed to the call must win over the endpoint's own 5 s; the check below would
    // fail if the longer one applied.
    EXPECT_EQ(
        read_response(endpoint(server.port(), flag), "GET", "/health", std::nullopt, 300ms).error(),
        LoopbackError::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  }
  {
    RawServer server("", /*stall=*/true);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own share of the flag, and its store comes 200 ms into the wait.
    std::thread cancel([flag] {
      std::this_thread::sleep_for(200ms);
      flag->store(true, std::memory_order_release);
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(
        read_response(endpoint(server.port(), flag), "GET", "/health", std::nullopt, 10s).error(),
        LoopbackError::Cancelled);
    // Well under the 10 s of the call, so the flag ended the wait and not the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    cancel.join();
  }
  {
    auto flag = std::make_shared<std::atomic<bool>>(true);
    // No server is started for this port. The result must still be Cancelled and not a connection
    // error, so a flag that is already set takes precedence.
    EXPECT_EQ(read_response(endpoint(1, flag), "GET", "/health", std::nullopt, 1s).error(),
              LoopbackError::Cancelled);
  }
}

// Covers how the bytes are cut into slices, how long a chunk-size line may be, and a status other
// than 200.
TEST(LoopbackHttp, StreamsOnlyA200BodyToTheSink) {
  {
    // One chunk of three bytes arrives in two sends. Its parts are handed on as they come, "ab"
    // and then "c", so a sink must not take a slice for a whole chunk.
    RawServer server(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab|PAUSE|c\r\n0\r\n\r\n");
    std::vector<std::string> slices;
    const auto status =
        stream_response(endpoint(server.port()), "/v1/chat/completions", "{}",
                        [&](std::string_view slice) { slices.emplace_back(slice); });
    ASSERT_EQ(status, 200);
    EXPECT_EQ(slices, (std::vector<std::string>{"ab", "c"}));
  }
  {
    // A chunk-size line may pass the head's limit, but not the body's.
    RawServer server("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                     std::string(262200, '0'));
    // 262200 zeros without a line end exceed the 262144 bytes of the body limit, so the reader
    // gives up instead of collecting the line for ever.
    EXPECT_EQ(stream_response(endpoint(server.port()), "/v1/chat/completions", "{}",
                              [](std::string_view) {})
                  .error(),
              LoopbackError::TooLarge);
  }
  {
    // 9000 leading zeros and a 2 still mean a chunk of two bytes: the length of the line alone
    // neither overflows the number nor makes it malformed.
    RawServer long_line("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                        std::string(9000, '0') + "2\r\nok\r\n0\r\n\r\n");
    std::string body;
    EXPECT_EQ(stream_response(endpoint(long_line.port()), "/v1/chat/completions", "{}",
                              [&](std::string_view slice) { body.append(slice); }),
              200);
    EXPECT_EQ(body, "ok");
  }
  {
    RawServer server("HTTP/1.1 429 Busy\r\nContent-Length: 4\r\n\r\nbusy");
    bool called = false;
    // The 429 comes back as a value, not as an error, and its body is kept from the sink. A caller
    // must look at the status before it trusts the stream.
    EXPECT_EQ(stream_response(endpoint(server.port()), "/v1/chat/completions", "{}",
                              [&](std::string_view) { called = true; }),
              429);
    EXPECT_FALSE(called);
  }
}

}  // namespace loopback_http_test
