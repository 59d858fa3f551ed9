/*
 * Moves framed JSON messages over a worker's two pipes, with a detached thread for each direction.
 * The writer takes request items from a slot receiver, frames them and writes them out; the reader
 * takes back frames whose sequence numbers must rise by one from a given start and hands the
 * parsed replies on. Each thread owns its descriptor, and a fault on either pipe reaches the
 * caller as PipeClosed through the reply slot.
 */
#include "kova/models/worker_pipes.h"

#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "kova/contracts/json/cortex.h"

namespace kova::models {
namespace {

void put_be(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out += static_cast<char>(static_cast<std::uint8_t>(value >> shift));
  }
}

std::uint64_t get_be(const std::uint8_t* bytes, int count) {
  std::uint64_t out = 0;
  for (int i = 0; i < count; ++i) out = (out << 8) | bytes[i];
  return out;
}

enum class ReadEnd : std::uint8_t { Whole, Ended };

// Reads exactly `size` bytes; any failure or end of stream ends the pipe.
ReadEnd read_exact(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, out + done, size - done);
    // A signal can interrupt the read before any byte arrives; that is retried, while a result of
    // 0 is the end of the stream.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return ReadEnd::Ended;
    done += static_cast<std::size_t>(got);
  }
  return ReadEnd::Whole;
}

// The next reply, or none when the pipe ends or a frame is at fault.
std::optional<contracts::cortex::WorkerReply> read_reply(int fd, std::uint64_t expected) {
  std::uint8_t length_bytes[4];
  if (read_exact(fd, length_bytes, 4) != ReadEnd::Whole) return std::nullopt;
  const std::uint64_t length = get_be(length_bytes, 4);
  // Testing for less than 11 first keeps the unsigned subtraction from wrapping, and the limit
  // bounds the allocation below.
  if (length < 11 || length - 11 > kFramePayloadLimit) return std::nullopt;
  std::uint8_t header[11];
  if (read_exact(fd, header, 11) != ReadEnd::Whole) return std::nullopt;
  if (get_be(header, 2) != 1 || header[10] > 1) return std::nullopt;
  std::vector<std::uint8_t> payload(length - 11, 0);
  if (payload.empty()) return std::nullopt;
  if (read_exact(fd, payload.data(), payload.size()) != ReadEnd::Whole) return std::nullopt;
  // Kind 0 marks the frames the writer sends, so a reply has to carry kind 1 and exactly the
  // awaited number.
  if (header[10] == 0 || get_be(header + 2, 8) != expected) return std::nullopt;
  auto reply = json::from_text<contracts::cortex::WorkerReply>(
      std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

}  // namespace

std::string encode_frame(std::uint64_t sequence, std::uint8_t kind, std::string_view payload) {
  std::string out;
  out.reserve(15 + payload.size());
  // The length counts the 11 header bytes but not itself: a 5-byte payload gives 16, and 20 bytes
  // go out.
  put_be(out, payload.size() + 11, 4);
  put_be(out, 1, 2);
  put_be(out, sequence, 8);
  out += static_cast<char>(kind);
  out += payload;
  return out;
}

void start_writer_thread(os::UniqueFd input, SlotReceiver<WorkerRequestItem> requests,
                         SlotSender<WorkerReplyItem> replies) {
  std::thread([input = std::move(input), requests = std::move(requests),
               replies = std::move(replies)]() mutable {
    while (auto item = requests.receive()) {
      const std::string text = json::to_json(item->request);
      // Empty text counts as a failure too, and ends the writer like an oversized one.
      const bool fits = !text.empty() && text.size() <= kFramePayloadLimit;
      if (!fits || !os::write_all(input.get(), encode_frame(item->sequence, 0, text))) {
        (void)replies.try_send(PipeClosed{});
        return;  // the descriptor closes with the thread's state
      }
    }
  }).detach();
}

void start_reader_thread(os::UniqueFd output, SlotSender<WorkerReplyItem> replies,
                         std::uint64_t first_sequence) {
  std::thread([output = std::move(output), replies = std::move(replies),
               expected = first_sequence]() mutable {
    while (auto reply = read_reply(output.get(), expected)) {
      // Stopping at the largest value keeps the counter from wrapping to 0; the reply just read is
      // not passed on.
      if (++expected == ~std::uint64_t{0}) break;
      if (!replies.send(std::move(*reply))) return;
    }
    (void)replies.send(PipeClosed{});
  }).detach();
}

}  // namespace kova::models
