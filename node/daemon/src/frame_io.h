// Whole frames on a connection's socket, on the event loop.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>

#include "kova/daemon/frame.h"

namespace kova::daemon {

// Why a read gave no frame: the frame layer's refusal or the receive's error.
using FrameReadError = std::variant<FrameError, std::error_code>;

// A payload; none when the peer closed cleanly with no frame begun.
using FrameRead = std::expected<std::optional<std::string>, FrameReadError>;

// The next frame from a connection. Frames already held in `in` are taken
// before any receive, so frames that came together are answered one per
// call. `receive(read_buffer)` receives once and answers (error, bytes); the
// caller's own limits on the wait (deadlines, its close signal) live there.
template <class Receive>
asio::awaitable<FrameRead> read_frame(FrameBuffer& in, std::span<char> read_buffer,
                                      Receive& receive) {
  for (;;) {
    auto decoded = in.decode_frame();
    if (!decoded) co_return std::unexpected(FrameReadError(decoded.error()));
    if (*decoded) co_return std::move(*decoded);
    auto [error, received] = co_await receive(read_buffer);
    if (error == asio::error::eof || (!error && received == 0)) {
      // The peer closed: clean only between frames.
      if (auto end = in.at_end_of_stream(); !end) {
        co_return std::unexpected(FrameReadError(end.error()));
      }
      co_return std::nullopt;
    }
    if (error) co_return std::unexpected(FrameReadError(error));
    in.append(std::string_view(read_buffer.data(), received));
  }
}

// The error of a write that took no byte while bytes were left: the frame
// cannot be sent whole, so the writer stops as on any other write error.
class WriteZeroCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "kova.frame.write"; }
  [[nodiscard]] std::string message(int) const override { return "write zero"; }
};

[[nodiscard]] inline std::error_code write_zero() noexcept {
  static const WriteZeroCategory category;
  return {1, category};
}

// Writes every byte of `buffers`, continuing after partial writes and
// waiting while the socket would block; answers the write's error, if any.
// Asio's composed write ends without an error on a write that takes 0
// bytes, with the rest unsent: that is write_zero().
template <class Stream, class Buffers>
asio::awaitable<std::error_code> write_whole(Stream& socket, const Buffers& buffers) {
  const std::size_t total = asio::buffer_size(buffers);
  auto [error, written] = co_await asio::async_write(
      socket, buffers, asio::experimental::as_tuple(asio::use_awaitable));
  if (!error && written != total) co_return write_zero();
  co_return error;
}

// Writes the whole frame (see write_whole).
template <class Stream>
asio::awaitable<std::error_code> write_frame(Stream& socket, const SharedFrame& frame) {
  co_return co_await write_whole(socket, asio::buffer(frame.bytes().data(), frame.bytes().size()));
}

}  // namespace kova::daemon
