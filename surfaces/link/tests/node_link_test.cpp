/*
 * Drives a NodeLink from the daemon's side of a socket pair and checks numbering, queue limits,
 * framing and the end of the stream. Loopback owns the peer descriptor and the link, and counts
 * the notifications, which come from another thread. Tests write raw bytes to the peer and take
 * messages from the link, or send requests and read the frames back. As the link works on its own
 * threads, results are awaited through eventually, which gives up after ten seconds. The last test
 * goes through a listening socket with a path instead.
 */
#include "kova/link/node_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kova/testkit/temp_dir.h"
#include "kova/wire/envelope.h"
#include "kova/wire/frame.h"

namespace kova::link {
namespace node_link_test {

using namespace std::chrono_literals;
using wire::Incoming;
using wire::NodeMessage;
using wire::Request;

// Polls on the calling thread until the condition holds; false means that ten seconds went by, so
// a hang becomes a failed expectation.
template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::string frame_of(std::string_view payload) {
  // The dereference relies on the payload being within the frame limit; the tests pass only short
  // ones here.
  return *wire::frame_bytes(payload);
}

std::string accepted(std::uint64_t id) {
  return frame_of(wire::write_envelope(NodeMessage{NodeMessage::Accepted{id}}));
}

// A link over one end of a socket pair; the test plays the daemon on the other.
struct Loopback {
  int peer = -1;
  std::unique_ptr<NodeLink> link;
  // Atomic because the callback adds to it on the link's thread while the test reads it.
  std::atomic<int> notified{0};
  // Keeps bytes beyond the frame just returned, so two frames that arrive in one read are given
  // out by two calls of read_frame.
  mutable wire::FrameBuffer frames;  // what the peer received

  Loopback() {
    int fds[2];
    // If this fails, peer stays -1 and link stays null.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    peer = fds[1];
    link = NodeLink::adopt(fds[0], [this] { notified.fetch_add(1); });
  }
  ~Loopback() {
    // The link has to go first: it is declared before the counter its callback writes, so the
    // default order of destruction would remove the counter while the link still lived.
    link.reset();
    if (peer >= 0) ::close(peer);
  }

  void write(std::string_view bytes) const {
    std::size_t done = 0;
    // A stream socket may take only part of the bytes, so the rest is offered again from where the
    // last write stopped.
    while (done < bytes.size()) {
      const ssize_t n = ::write(peer, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // The next client frame's payload from the peer's side.
  std::string read_frame() const {
    char buffer[4096];
    while (true) {
      // Buffered bytes are tried before the socket is polled; otherwise a frame already received
      // would wait for new data that may not come.
      auto frame = frames.decode_frame();
      if (frame && *frame) return **frame;
      pollfd p{peer, POLLIN, 0};
      // Ten seconds of silence, an error or a closed stream give an empty string, which then fails
      // the caller's comparison.
      if (::poll(&p, 1, 10000) <= 0) return {};
      const ssize_t n = ::read(peer, buffer, sizeof(buffer));
      if (n <= 0) return {};
      frames.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }

  // The messages taken until `count` arrived or the stream ended.
  std::vector<Incoming> take(std::size_t count) const {
    std::vector<Incoming> got;
    // The result of the wait is dropped: after a timeout the caller gets fewer messages and sees
    // it by their count. One pass drains all that is ready, so more than `count` can come back.
    eventually([&] {
      while (auto m = link->take()) got.push_back(std::move(*m));
      return got.size() >= count || link->ended();
    });
    return got;
  }
};

// A "say" request whose client envelope is `size` bytes long.
Request say_of_envelope_size(std::size_t size, std::uint64_t id) {
  // Measures the envelope with an empty text, then fills the difference with letters that take one
  // byte each in JSON. If the empty envelope had 80 bytes, a size of 100 would give 20 letters.
  // The digits of `id` count too, so it must be the id the link will assign.
  const std::size_t base =
      wire::write_client_envelope(
          wire::ClientMessage{id, Request{Request::Say{"", wire::Origin::Typed}}})
          .size();
  return Request{Request::Say{std::string(size - base, 'a'), wire::Origin::Typed}};
}

TEST(NodeLink, NumbersRequestsFromOneAndWritesThemInOrder) {
  Loopback l;
  ASSERT_TRUE(l.link);
  EXPECT_EQ(l.link->send(Request{Request::Hello{2, wire::ClientKind::Mac, "tok"}}), 1u);
  EXPECT_EQ(l.link->send(Request{Request::Resume{5}}), 2u);
  EXPECT_EQ(
      l.read_frame(),
      R"({"version":2,"body":{"id":1,"request":{"kind":"hello","protocol":2,"client":"mac","token":"tok"}}})");
  EXPECT_EQ(l.read_frame(),
            R"({"version":2,"body":{"id":2,"request":{"kind":"resume","after":5}}})");
}

TEST(NodeLink, AFrameOfTheLargestSizeWaitsOnlyAlone) {
  Loopback l;
  // The peer reads nothing, so the first frame stays with the writer.
  const Request largest = say_of_envelope_size(wire::kMaxFrameLen, 1);
  // One frame of the largest size, header included, fills the byte limit of the queue exactly.
  EXPECT_EQ(client_frame(wire::ClientMessage{1, largest})->size(), kMaxQueuedBytes);
  EXPECT_EQ(l.link->send(say_of_envelope_size(wire::kMaxFrameLen + 1, 1)),
            std::unexpected(SendFailure::TooLong));
  EXPECT_EQ(l.link->send(largest), 1u);  // the failed send took no id
  // Refused for its bytes: only one frame is waiting, far from the limit of sixteen.
  EXPECT_EQ(l.link->send(Request{Request::Stop{}}), std::unexpected(SendFailure::Write));
  EXPECT_EQ(l.link->queued_frames(), 1u);
}

TEST(NodeLink, SixteenFramesMayWaitAndAStalledWriteClosesTheLink) {
  Loopback l;
  // A frame far larger than the socket buffer blocks the writer.
  ASSERT_EQ(l.link->send(say_of_envelope_size(3'000'000, 1)), 1u);
  // The blocked frame counts as waiting, so these fifteen make sixteen and the next send is the
  // seventeenth.
  for (std::uint64_t id = 2; id <= 16; ++id) ASSERT_EQ(l.link->send(Request{Request::Stop{}}), id);
  EXPECT_EQ(l.link->send(Request{Request::Stop{}}), std::unexpected(SendFailure::Write));
  // The peer never reads: the write gives up and the link closes.
  EXPECT_TRUE(eventually([&] { return l.link->ended(); }));
  EXPECT_EQ(l.link->send(Request{Request::Stop{}}), std::unexpected(SendFailure::Write));
  // Closing also drops the frames that were never written.
  EXPECT_TRUE(eventually([&] { return l.link->queued_frames() == 0; }));
}

TEST(NodeLink, FramesArriveWholeHoweverTheyAreCut) {
  Loopback l;
  const std::string two = accepted(1) + accepted(2);
  l.write(two);
  const std::string third = accepted(3);
  // One byte at a time, with pauses, splits both the header and the payload across reads; the two
  // frames before went out in a single write.
  for (const char byte : third) {
    l.write(std::string_view(&byte, 1));
    std::this_thread::sleep_for(1ms);
  }
  const auto got = l.take(3);
  ASSERT_EQ(got.size(), 3u);
  for (std::uint64_t id = 1; id <= 3; ++id) {
    const Incoming expected{NodeMessage{NodeMessage::Accepted{id}}};
    EXPECT_EQ(got[id - 1], expected);
  }
  EXPECT_GE(l.notified.load(), 3);
}

TEST(NodeLink, EveryFrameYieldsOneMessageAndTheLinkStaysUp) {
  Loopback l;
  // Another version, broken JSON, an empty payload and a good message. The length in the header
  // still marks where each frame ends, so a bad payload doesn't disturb the next one.
  l.write(frame_of(R"({"version":3,"body":{"kind":"accepted","request":1}})") + frame_of("{nope") +
          frame_of("") + accepted(4));
  const auto got = l.take(4);
  ASSERT_EQ(got.size(), 4u);
  // The refusal is made by the link itself and carries request 0, not the 1 named in the frame.
  EXPECT_EQ(got[0], (Incoming{NodeMessage{NodeMessage::Refused{0, wire::Refusal::Protocol}}}));
  EXPECT_EQ(got[1], Incoming{Incoming::Unknown{}});
  EXPECT_EQ(got[2], Incoming{Incoming::Unknown{}});
  EXPECT_EQ(got[3], Incoming{NodeMessage{NodeMessage::Accepted{4}}});
  EXPECT_FALSE(l.link->ended());
}

TEST(NodeLink, TheStreamEndsAfterItsBufferedMessages) {
  struct Case {
    const char* name;
    std::string bytes;
    bool close_peer;
    std::size_t delivered;
  };
  std::string many;
  for (std::uint64_t id = 1; id <= 65; ++id) many += accepted(id);
  // The explicit length 4 is needed because the header contains zero bytes, at which a plain
  // literal would be cut short. In the last row the 65th message finds 64 untaken ones, and the
  // link ends instead of growing its buffer.
  const Case cases[] = {
      {"the daemon closes", accepted(1) + accepted(2), true, 2},
      {"a header over the limit", accepted(1) + std::string("\x01\x00\x40\x00", 4) + "rest", false,
       1},
      {"a consumer that takes nothing while 65 arrive", many, false, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loopback l;
    l.write(c.bytes);
    // Shuts only the writing half: the link reads the two messages and then the end of the stream,
    // while the descriptor stays open for the destructor.
    if (c.close_peer) ::shutdown(l.peer, SHUT_WR);
    // One notification for each delivered message and one for the end, so 65 in the last case.
    // Taking anything earlier would free room in the buffer and spoil that case.
    ASSERT_TRUE(eventually([&] { return l.notified.load() >= static_cast<int>(c.delivered) + 1; }));
    // More than any case delivers, so the call runs until the link reports its end.
    const auto got = l.take(1000);
    EXPECT_EQ(got.size(), c.delivered);
    EXPECT_TRUE(l.link->ended());
    EXPECT_EQ(l.link->send(Request{Request::Stop{}}), std::unexpected(SendFailure::Write));
  }
}

TEST(NodeLink, CloseStopsSendingAndEndsTheStreamOnce) {
  Loopback l;
  l.write(accepted(1));
  ASSERT_EQ(l.take(1).size(), 1u);
  l.link->close();
  // A second close must change nothing.
  l.link->close();
  EXPECT_EQ(l.link->send(Request{Request::Stop{}}), std::unexpected(SendFailure::Write));
  EXPECT_TRUE(eventually([&] { return l.link->ended(); }));
}

TEST(NodeLink, AWriteToAGonePeerFailsWithoutASignal) {
  Loopback l;
  ::close(l.peer);
  // Keeps the destructor from closing the same number again, which may belong to another
  // descriptor by then.
  l.peer = -1;
  // SIGPIPE would end the test process here. The write is taken or, once the
  // reader has seen the peer go, refused; either way the process lives on.
  const auto sent = l.link->send(Request{Request::Stop{}});
  EXPECT_TRUE(sent || sent.error() == SendFailure::Write);
  EXPECT_TRUE(eventually([&] { return l.link->ended(); }));
}

TEST(NodeLink, ConnectsToAPathOfAtMost103Bytes) {
  const testkit::TempDir dir;
  const std::string prefix = dir.path().string() + "/";
  // A prefix of 20 bytes gets 83 letters. The temporary folder's path must be shorter than 103
  // bytes, as the subtraction is unsigned.
  const std::string longest = prefix + std::string(103 - prefix.size(), 's');
  ASSERT_EQ(longest.size(), 103u);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure was zeroed, so the copied path is followed by a terminating zero.
  std::memcpy(address.sun_path, longest.data(), longest.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  // Succeeds without an accept, because the kernel completes the connection into the listener's
  // backlog.
  auto link = NodeLink::connect(longest, {});
  EXPECT_TRUE(link);
  // At 104 bytes the path is refused before any system call can fail, hence the error number 0; a
  // missing socket below carries the system's ENOENT.
  EXPECT_EQ(NodeLink::connect(longest + "x", {}).error(),
            (LinkFailure{LinkFailure::Kind::Address, 0}));
  EXPECT_EQ(NodeLink::connect(prefix + "missing", {}).error(),
            (LinkFailure{LinkFailure::Kind::Connect, ENOENT}));
  link->reset();
  ::close(listener);
}

}  // namespace node_link_test
}  // namespace kova::link
