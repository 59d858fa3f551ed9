// Reading one request over real loopback sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "gsi_sockets.h"
#include "kova/games_native/listener.h"

namespace request_test {

using namespace kova::games_native;
using namespace kova::games_native::gsi_sockets;
using R = GsiRequestRefusal;

// A head of exactly `size` bytes before the blank line.
std::string head_of(std::size_t size, std::uint64_t length = 2) {
  std::string head =
      "POST /kova/gsi/v1 HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(length) + "\r\nX-Pad: ";
  // The size has to be at least that of the fixed text, or the subtraction wraps around. With
  // length 2 the fixed text is 86 bytes, so a head of 8192 gets 8106 bytes of padding.
  head += std::string(size - head.size(), 'p');
  return head;
}

std::string lines_request(int header_lines) {
  std::string text =
      "POST /kova/gsi/v1 HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n";
  // Starts at 2 because two header lines are already there: 32 adds X-2 to X-31. The request line
  // is not part of the count.
  for (int i = 2; i < header_lines; ++i) text += "X-" + std::to_string(i) + ": v\r\n";
  return text + "\r\n{}";
}

// Adds the line break after the last header, the blank line and a two-byte body, whatever length
// the headers declare. A row can thus promise more bytes than it sends.
std::string with_headers(std::string_view headers,
                         std::string_view line = "POST /kova/gsi/v1 HTTP/1.1") {
  return std::string(line) + "\r\n" + std::string(headers) + "\r\n\r\n{}";
}

TEST(ReadRequest, Table) {
  struct Case {
    const char* name;
    std::string bytes;
    bool close_after;  // the client closes its side after sending
    std::expected<std::string, R> expected;
  };
  // Ends with its own line break so that another header can be appended directly.
  const std::string ok_type = "Content-Type: application/json\r\n";
  // Several rows pin which check wins. Headers are judged in order: an oversized length ahead of
  // Transfer-Encoding is BodyTooLarge, the reverse order is MalformedRequest. A bad version beats
  // a wrong method, as the HTTP/2 row with GET shows. Length 65537 is refused although only two
  // body bytes are sent, so the declared number is enough. 18446744073709551616 is 2^64, one more
  // than 64 bits hold. Of the signed lengths, "+2" is read as 2 and "-2" is refused.
  const Case cases[] = {
      {"plain", request("{\"a\":1}"), false, "{\"a\":1}"},
      {"header of 8192 bytes", head_of(8192) + "\r\n\r\n{}", false, "{}"},
      {"header of 8193 bytes", head_of(8193) + "\r\n\r\n{}", false,
       std::unexpected(R::HeaderTooLarge)},
      {"no blank line past 8192 bytes", std::string(9000, 'a'), false,
       std::unexpected(R::HeaderTooLarge)},
      {"32 header lines", lines_request(32), false, "{}"},
      {"33 header lines", lines_request(33), false, std::unexpected(R::HeaderTooLarge)},
      {"length 65536", head_of(200, 65536) + "\r\n\r\n" + std::string(65536, 'b'), false,
       std::string(65536, 'b')},
      {"length 65537", with_headers(ok_type + "Content-Length: 65537"), false,
       std::unexpected(R::BodyTooLarge)},
      {"negative length", with_headers(ok_type + "Content-Length: -2"), false,
       std::unexpected(R::MalformedRequest)},
      {"length with exponent", with_headers(ok_type + "Content-Length: 2e0"), false,
       std::unexpected(R::MalformedRequest)},
      {"empty length", with_headers(ok_type + "Content-Length:"), false,
       std::unexpected(R::MalformedRequest)},
      {"length over 64 bits", with_headers(ok_type + "Content-Length: 18446744073709551616"), false,
       std::unexpected(R::MalformedRequest)},
      {"plus sign", with_headers(ok_type + "Content-Length: +2"), false, "{}"},
      {"no length", with_headers(ok_type), false, std::unexpected(R::MalformedRequest)},
      {"zero length", with_headers(ok_type + "Content-Length: 0"), false, ""},
      {"transfer-encoding with a valid length",
       with_headers(ok_type + "Transfer-Encoding: identity\r\nContent-Length: 2"), false,
       std::unexpected(R::MalformedRequest)},
      {"transfer-encoding before an oversized length",
       with_headers(ok_type + "transfer-encoding: chunked\r\nContent-Length: 99999"), false,
       std::unexpected(R::MalformedRequest)},
      {"oversized length before transfer-encoding",
       with_headers(ok_type + "Content-Length: 99999\r\nTransfer-Encoding: chunked"), false,
       std::unexpected(R::BodyTooLarge)},
      {"GET", request("{}").replace(0, 4, "GET"), false, std::unexpected(R::MethodNotAllowed)},
      {"post in lower case", request("{}").replace(0, 4, "post"), false,
       std::unexpected(R::MethodNotAllowed)},
      {"trailing slash", request("{}", "application/json", "/kova/gsi/v1/"), false,
       std::unexpected(R::PathNotAllowed)},
      {"query", request("{}", "application/json", "/kova/gsi/v1?a=1"), false,
       std::unexpected(R::PathNotAllowed)},
      {"HTTP/2 with GET", with_headers(ok_type + "Content-Length: 2", "GET /x HTTP/2"), false,
       std::unexpected(R::MalformedRequest)},
      {"HTTP/1.0", with_headers(ok_type + "Content-Length: 2", "POST /kova/gsi/v1 HTTP/1.0"), false,
       "{}"},
      {"two spaces", with_headers(ok_type + "Content-Length: 2", "POST  /kova/gsi/v1 HTTP/1.1"),
       false, std::unexpected(R::MalformedRequest)},
      {"mixed-case type with charset",
       with_headers("content-TYPE :  Application/JSON ; charset=utf-8\r\nContent-Length: 2"), false,
       "{}"},
      {"type that only begins with application/json", request("{}", "application/json-seq"), false,
       std::unexpected(R::ContentTypeNotAllowed)},
      {"no type", with_headers("Content-Length: 2"), false,
       std::unexpected(R::ContentTypeNotAllowed)},
      {"later type decides",
       with_headers(ok_type + "Content-Type: text/plain\r\nContent-Length: 2"), false,
       std::unexpected(R::ContentTypeNotAllowed)},
      {"line without a colon", with_headers(ok_type + "Content-Length: 2\r\nbroken"), false,
       std::unexpected(R::MalformedRequest)},
      {"header not UTF-8", with_headers(ok_type + "Content-Length: 2\r\nX: \xff"), false,
       std::unexpected(R::MalformedRequest)},
      {"bytes after the body are dropped", request("{}") + "GARBAGE", false, "{}"},
      {"close before the body", with_headers(ok_type + "Content-Length: 10"), true,
       std::unexpected(R::MalformedRequest)},
      {"close before the blank line", "POST /kova/gsi/v1 HTTP/1.1\r\n", true,
       std::unexpected(R::MalformedRequest)},
      {"silent client", "", false, std::unexpected(R::ReadTimeout)},
      {"body never completes", with_headers(ok_type + "Content-Length: 10"), false,
       std::unexpected(R::ReadTimeout)},
  };
  GsiListenerConfig config;
  // Rows that expect ReadTimeout wait this out in full, so it sets much of the test's running
  // time.
  config.read_timeout_ms = 150;
  // Stays true for the whole table, so no row can end in ListenerClosed.
  const std::atomic<bool> running{true};
  for (const Case& c : cases) {
    // Each row gets its own connection, so bytes left unread, such as the GARBAGE after a body,
    // cannot leak into the next row.
    auto [client, server] = tcp_pair();
    send_text(client.get(), c.bytes);
    // Closes only the sending direction: the server sees the end of the stream, not a silent
    // client, and so expects MalformedRequest and not ReadTimeout.
    if (c.close_after) shutdown(client.get(), SHUT_WR);
    EXPECT_EQ(read_request(server.get(), config, running), c.expected) << c.name;
  }
}

TEST(ReadRequest, StopWhileHalfRead) {
  auto [client, server] = tcp_pair();
  std::atomic<bool> running{true};
  send_text(client.get(), "POST /kova/gsi/v1 HTTP/1.1\r\n");
  // The lambda borrows the descriptor and the flag. The future is declared after both, and a
  // future from std::async waits in its destructor, so they outlive the read even if the test
  // leaves early.
  auto reading = std::async(std::launch::async, [&, fd = server.get()] {
    return read_request(fd, GsiListenerConfig{}, running);
  });
  // Gives the reader time to take the request line and start waiting for more.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Cleared before the next bytes go out, so a reader woken by them already finds the flag false.
  // The headers are still incomplete at that point, so no finished request can be returned
  // instead.
  running.store(false);
  send_text(client.get(), "Content-Type: application/json\r\n");
  EXPECT_EQ(reading.get(), std::unexpected(R::ListenerClosed));
}

}  // namespace request_test
