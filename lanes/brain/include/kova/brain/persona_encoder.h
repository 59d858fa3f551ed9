// What the persona classifier stands on: the admitted persona-encoder
// bundle, its llama-server child in embedding mode, and the small HTTP/1.1
// exchange that asks that child for the embedding of one text.
//
//   auto bundle = EncoderBundle::open(folder);            // none on any failure
//   auto server = TRY(EncoderServer::start(bundle->folder(), lane_flag));
//   std::vector<float> vector = TRY(server.embed("добрый вечер"));
//
// Each start draws a fresh key for LLAMA_API_KEY and a free loopback port
// and waits (10 s at most) for "/health" to answer 200. Dropping the server
// kills and reaps the child; a child already reaped (its exit seen by
// `exited`) gets no signal. Nothing here logs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/core/persona_head.h"
#include "kova/llama/loopback_http.h"
#include "kova/llama/server.h"

namespace kova::os::process {
class OwnedProcess;
}

namespace kova::brain {

namespace persona_encoder_lane {

// The encoder failure codes of an exchange.
enum class ExchangeFailure : std::uint8_t {
  Unavailable = 3,  // cancelled, connection or I/O failure
  Timeout = 4,      // the time allowed passed
  Protocol = 5,     // an answer that cannot be used
};

struct ExchangeTarget {
  std::uint16_t port = 0;  // on 127.0.0.1
  std::string key;
  llama::CancelFlag cancel;
};

inline constexpr std::size_t kExchangeHeadLimit = 8192;
inline constexpr std::size_t kExchangeBodyLimit = 262144;
inline constexpr std::size_t kExchangeBufferLimit = 270336;

// One POST over a fresh connection; the body of a plain, length-delimited
// 200 answer, or a failure code. A chunked answer, one without a usable
// length or over 262144 bytes, and any other status are Protocol.
[[nodiscard]] std::expected<std::string, ExchangeFailure> exchange(
    const ExchangeTarget& target, std::string_view path, const std::optional<std::string>& body,
    std::chrono::nanoseconds allowed);

// The time a step of the exchange still has before `deadline`, in whole
// milliseconds, from a single reading of `now`; none once nothing is left,
// which the step answers as Timeout. A step's waits are the smaller of this
// and their own limit, so a step that goes on never sets a zero socket
// time-out (which would mean no time-out at all).
[[nodiscard]] std::optional<std::chrono::milliseconds> time_left(
    std::chrono::steady_clock::time_point deadline,
    const std::function<std::chrono::steady_clock::time_point()>& now);

// The reply reader's pieces. The receive buffer is taken empty with room for
// one read of kExchangeReadSize bytes; the index of the first CR LF CR LF of
// the bytes received so far (searched from the start on every call), none
// before it has arrived; whether a transfer-encoding value, trimmed and
// lower-cased by the caller, names the chunked coding anywhere in its list.
inline constexpr std::size_t kExchangeReadSize = 8192;
[[nodiscard]] std::string receive_buffer();
[[nodiscard]] std::optional<std::size_t> header_end(std::string_view received) noexcept;
[[nodiscard]] bool is_chunked(std::string_view transfer_coding) noexcept;

}  // namespace persona_encoder_lane

inline constexpr std::size_t kEncoderHeadMaxBytes = 2097152;

class EncoderBundle {
 public:
  // A regular "llama-server", an "encoder-head.json" of at most 2097152
  // bytes that EncoderHead reads, and exactly one ".gguf" file.
  [[nodiscard]] static std::optional<EncoderBundle> open(const std::filesystem::path& folder);

  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
  [[nodiscard]] const core::EncoderHead& head() const noexcept { return head_; }

 private:
  EncoderBundle(std::filesystem::path folder, core::EncoderHead head)
      : folder_(std::move(folder)), head_(std::move(head)) {}
  std::filesystem::path folder_;
  core::EncoderHead head_;
};

enum class EncoderStartError : std::uint8_t {
  NoModel,         // the folder cannot be listed, or holds no or several model files
  CouldNotStart,   // no loopback port, or the child could not be spawned
  NotReadyInTime,  // no 200 from "/health" within the readiness deadline
  Stopped,         // the flag was set, or the child exited, before it was ready
};

enum class EmbedError : std::uint8_t {
  Unavailable,  // cancelled or a broken connection
  Timeout,      // the 2 s budget passed
  BadResponse,  // any answer that is not a usable embedding
};

// The readiness wait; tests shorten the deadline and read their clock.
struct EncoderTiming {
  std::chrono::milliseconds ready_deadline{10000};
  llama::BrainClock clock = llama::BrainClock::system();
};

class EncoderServer {
 public:
  [[nodiscard]] static std::expected<EncoderServer, EncoderStartError> start(
      const std::filesystem::path& folder, llama::CancelFlag cancel,
      const EncoderTiming& timing = EncoderTiming());

  EncoderServer(EncoderServer&&) noexcept;
  EncoderServer& operator=(EncoderServer&&) noexcept;
  ~EncoderServer();

  // The embedding of `text`: a non-empty list of finite floats.
  [[nodiscard]] std::expected<std::vector<float>, EmbedError> embed(std::string_view text) const;

  // A non-blocking wait: true once the child has ended (or cannot be waited for).
  [[nodiscard]] bool exited();
  [[nodiscard]] pid_t pid() const noexcept;
  [[nodiscard]] const persona_encoder_lane::ExchangeTarget& target() const noexcept {
    return target_;
  }

 private:
  EncoderServer(std::unique_ptr<os::process::OwnedProcess> child,
                persona_encoder_lane::ExchangeTarget target);

  std::unique_ptr<os::process::OwnedProcess> child_;
  persona_encoder_lane::ExchangeTarget target_;
};

// A version-4 UUID in its simple form: 32 lower-case hexadecimal digits.
[[nodiscard]] std::string draw_encoder_key();

}  // namespace kova::brain
