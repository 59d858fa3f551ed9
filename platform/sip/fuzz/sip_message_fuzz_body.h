// The properties the SIP message fuzz target checks on every input, shared
// with the test that replays the seed corpus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/sip/log.h"
#include "kova/sip/message.h"
#include "kova/sip/parser.h"

namespace kova::sip::fuzz {

namespace detail {

// A sink that keeps nothing: the parser's warning about replaced UTF-8 is
// not what the target checks.
class QuietLog final : public LogSink {
 public:
  [[nodiscard]] bool enabled(LogLevel) const noexcept override { return false; }
  void write(LogEvent) override {}
};

// The first header line of `datagram` (before its first CR LF CR LF) that
// holds a CR or an LF of its own, or none.
inline std::optional<std::string> broken_line(std::string_view datagram) {
  const std::size_t end = datagram.find("\r\n\r\n");
  if (end == std::string_view::npos) return "the datagram has no end of its headers";
  const std::string_view head = datagram.substr(0, end);
  std::size_t start = 0;
  while (start <= head.size()) {
    std::size_t stop = head.find("\r\n", start);
    if (stop == std::string_view::npos) stop = head.size();
    const std::string_view line = head.substr(start, stop - start);
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::string(line);
    start = stop + 2;
  }
  return std::nullopt;
}

}  // namespace detail

// A description of the first property `bytes` breaks, or none:
// - parse_message gives a message or an error and never fails otherwise;
// - a message writes a datagram whose header lines hold no CR or LF;
// - that datagram parses, and the message it gives writes the same bytes
//   (unless it is over the size limit: a message read near the limit may
//   write a longer datagram, its Content-Length added).
inline std::optional<std::string> check_bytes(std::string_view bytes) {
  detail::QuietLog quiet;
  const auto parsed = parse_message(bytes, &quiet);
  if (!parsed) return std::nullopt;
  const std::string written = to_bytes(*parsed);
  if (auto line = detail::broken_line(written)) {
    return "a written header line holds a line break: " + *line;
  }
  if (written.size() > kMaxDatagram) return std::nullopt;
  const auto again = parse_message(written, &quiet);
  if (!again) return "the written message does not parse (" + again.error().display() + ")";
  const std::string rewritten = to_bytes(*again);
  if (rewritten != written) {
    return "the written message writes other bytes:\n" + written + "\n---\n" + rewritten;
  }
  return std::nullopt;
}

}  // namespace kova::sip::fuzz
