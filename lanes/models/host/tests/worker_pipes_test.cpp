// Frames of the cortex worker's pipes, over real pipes and the two threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "kova/contracts/json/cortex.h"
#include "kova/models/worker_pipes.h"

namespace worker_pipes_test {

namespace m = kova::models;
using kova::os::UniqueFd;

// A complete, valid reply with six thresholds and six flags. The reader table pads it, extends it
// or wraps it in faulty headers, so a rejected row fails for the one thing it changes.
const std::string kReady =
    "{\"kind\":\"ready\",\"modelDigest\":\"aa\",\"tokenizerDigest\":\"bb\",\"calibration\":"
    "{\"modelDigest\":\"aa\",\"thresholdsPpm\":[1,2,3,4,5,6],\"enabled\":[true,false,false,false,"
    "false,false]}}";
const std::string kStopped = "{\"kind\":\"stopped\"}";

// Returns the read end first and the write end second. The check is EXPECT and not ASSERT because
// ASSERT can only return from a void function.
std::pair<UniqueFd, UniqueFd> make_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Builds a frame whose length and version may contradict its content: `encode_frame` lays out
// everything, then the first six bytes are overwritten. Sequence, kind and payload stay as
// encoded.
std::string raw_frame(std::uint32_t length, std::uint16_t version, std::uint64_t sequence,
                      std::uint8_t kind, std::string_view payload) {
  std::string out = m::encode_frame(sequence, kind, payload);
  // Big-endian, highest byte first: the shifts are 24, 16, 8 and 0, so a length of 11 becomes the
  // bytes 0, 0, 0, 11.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(length >> (24 - 8 * i));
  out[4] = static_cast<char>(version >> 8);
  out[5] = static_cast<char>(version);
  return out;
}

// What the reader delivers for `bytes` written by a worker that then closes
// its output: the number of replies before the end marker.
std::size_t replies_before_end(const std::string& bytes, std::uint64_t first = 0) {
  auto [read_end, write_end] = make_pipe();
  auto [replies, reply_sender] = m::slot_channel<m::WorkerReplyItem>();
  // The reader takes over the read end; `first` is the sequence number it expects on the first
  // frame.
  m::start_reader_thread(std::move(read_end), std::move(reply_sender), first);
  // Writes from its own thread because a pipe holds only a limited amount: a frame of half a
  // megabyte would block here before anything received the replies. The closure owns the write
  // end, so the descriptor closes when the thread is done and the reader sees end of file.
  std::thread writer([fd = std::move(write_end), bytes]() mutable {
    (void)kova::os::write_all(fd.get(), bytes);
  });
  std::size_t count = 0;
  for (;;) {
    auto item = replies.receive();
    // An empty receive and an explicit PipeClosed both stop the count, so the table does not tell
    // them apart.
    if (!item || std::holds_alternative<m::PipeClosed>(*item)) break;
    ++count;
  }
  // Needed on every path, since destroying a joinable std::thread terminates the process.
  writer.join();
  return count;
}

TEST(WorkerPipes, ReaderTable) {
  // The reader closes the pipe at a fault while the worker side still
  // writes; as in the daemon, that must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Trailing spaces are legal JSON whitespace, so the payload grows to exactly the limit and still
  // parses as the same reply.
  std::string padded = kReady + std::string(m::kFramePayloadLimit - kReady.size(), ' ');
  struct Case {
    const char* name;
    std::string bytes;
    // Replies delivered before the first fault still count: for the numbers 0, 1, 3 the first two
    // arrive and the gap ends the stream, giving 2.
    std::size_t replies;
    std::uint64_t first = 0;
  };
  constexpr std::uint64_t kLargest = ~std::uint64_t{0};
  // The length field counts the version (2 bytes), the sequence (8) and the kind (1) besides the
  // payload. So 11 is the smallest length that covers a header, and 10 cannot. In the last row the
  // reader starts at the largest number minus 2 and delivers that frame, but not the next one,
  // although it is in sequence.
  const Case cases[] = {
      {"two replies, then the end", m::encode_frame(0, 1, kReady) + m::encode_frame(1, 1, kStopped),
       2},
      {"a payload of exactly 524,288 bytes", m::encode_frame(0, 1, padded), 1},
      {"a payload one byte longer", m::encode_frame(0, 1, padded + " "), 0},
      {"a length of 10", raw_frame(10, 1, 0, 1, kReady), 0},
      {"a length of 11: empty payload", raw_frame(11, 1, 0, 1, ""), 0},
      {"version 2", raw_frame(static_cast<std::uint32_t>(kReady.size() + 11), 2, 0, 1, kReady), 0},
      {"kind 2", m::encode_frame(0, 2, kReady), 0},
      {"a request from the worker", m::encode_frame(0, 0, kReady), 0},
      {"numbers 0, 1, 3",
       m::encode_frame(0, 1, kReady) + m::encode_frame(1, 1, kStopped) +
           m::encode_frame(3, 1, kStopped),
       2},
      {"a reply and a line feed", m::encode_frame(0, 1, kReady + "\n"), 1},
      {"a reply and a second value", m::encode_frame(0, 1, kReady + " {}"), 0},
      {"not a reply", m::encode_frame(0, 1, "{\"kind\":\"dreaming\"}"), 0},
      {"closed inside the length", m::encode_frame(0, 1, kReady) + "\x00\x00", 1},
      {"a number one below the largest",
       m::encode_frame(kLargest - 2, 1, kReady) + m::encode_frame(kLargest - 1, 1, kStopped), 1,
       kLargest - 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replies_before_end(c.bytes, c.first), c.replies) << c.name;
  }
}

TEST(WorkerPipes, WriterFramesRequestsAndEndsOnAnOversizedOne) {
  auto [read_end, write_end] = make_pipe();
  auto [requests, request_sender] = m::slot_channel<m::WorkerRequestItem>();
  auto [replies, reply_sender] = m::slot_channel<m::WorkerReplyItem>();
  m::start_writer_thread(std::move(write_end), std::move(requests), reply_sender);
  namespace cx = kova::contracts::cortex;
  const cx::WorkerRequest shutdown{cx::WorkerRequest::Shutdown{}};
  namespace w = kova::contracts::work;
  // The query alone fills the payload limit, so the JSON around it is certain to push the request
  // over.
  const cx::WorkerRequest oversized{cx::WorkerRequest::Prepare{cx::Snapshot{
      .version = cx::kSnapshotVersion,
      .work = w::Work{.id = {},
                      .revision = 1,
                      .goal = w::Goal{*w::WorkText::try_new("Цель"), std::nullopt, {}, {}},
                      .state = w::WorkState::Active,
                      .links = {},
                      .assessments = {},
                      .training_consent = false},
      .sequence = 0,
      .query = std::string(m::kFramePayloadLimit, 'x'),
      .entities = {},
      .relations = {},
      .events = {},
      .candidates = {},
      .work_choices = {},
      .omissions = {},
      .budget = {}}}};
  ASSERT_TRUE(request_sender.send({0, shutdown}));
  // The send succeeds although this request will never be framed; the sender learns of the failure
  // only through the reply channel.
  ASSERT_TRUE(request_sender.send({1, oversized}));
  std::string written;
  char buffer[4096];
  // Collects until end of file, as one read may return any part of a frame. The loop finishes only
  // if the writer closes its end, so reaching the next check already proves that it did.
  for (;;) {
    const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
    if (got <= 0) break;  // the writer closed the worker's input
    written.append(buffer, static_cast<std::size_t>(got));
  }
  // Exact equality shows that no part of the oversized request was written, not even its header.
  EXPECT_EQ(written, m::encode_frame(0, 0, "{\"kind\":\"shutdown\"}"));
  // The writer must report its end as an item; an empty receive would fail the next assertion.
  auto item = replies.receive();
  ASSERT_TRUE(item);
  EXPECT_TRUE(std::holds_alternative<m::PipeClosed>(*item));
}

TEST(WorkerPipes, DroppingTheClientEndsTheWriter) {
  auto [read_end, write_end] = make_pipe();
  {
    // Leaving this scope destroys the request sender with nothing sent, which is how the client is
    // dropped; the read end is declared outside so that it survives.
    auto [requests, request_sender] = m::slot_channel<m::WorkerRequestItem>();
    auto [replies, reply_sender] = m::slot_channel<m::WorkerReplyItem>();
    m::start_writer_thread(std::move(write_end), std::move(requests), std::move(reply_sender));
  }
  char byte = 0;
  // The read blocks until the writer acts, so no sleep is needed: 1 would mean a frame byte, -1 an
  // error.
  EXPECT_EQ(::read(read_end.get(), &byte, 1), 0);  // end of file, no frame
}

}  // namespace worker_pipes_test
