// The persona encoder's bundle, its llama-server child in embedding mode,
// and the exchange that asks it for embeddings.
#include "kova/brain/persona_encoder.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

#include "kova/base/ascii.h"
#include "kova/base/hex.h"
#include "kova/base/random.h"
#include "kova/base/utf8.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"
#include "kova/llama/bundle.h"
#include "kova/os/file.h"
#include "kova/os/process/owned_process.h"

namespace kova::brain {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kEncoderConnectLimit{2000};
constexpr milliseconds kEncoderWriteLimit{5000};
// In exchange a receive blocks for at most this long before the cancel flag and deadline are
// checked again; in probe_ready one silent slice ends the probe.
constexpr milliseconds kEncoderReadSlice{100};
constexpr milliseconds kProbeBudget{5000};
constexpr milliseconds kProbePause{100};
constexpr std::chrono::seconds kEmbedBudget{2};

std::string_view trim_http(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Changes only the bytes A to Z ('A' is 65, and 65 + 32 is 'a'), so the locale has no influence
// and other bytes pass through.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The second white-space-separated field of a line.
std::string_view second_field(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t at = 0;
  // For "HTTP/1.1 200 OK" the first pass steps over "HTTP/1.1" and the second returns "200". A
  // line with a single field gives an empty view.
  for (int field = 0; field < 2; ++field) {
    while (at < line.size() && blank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !blank(line[at])) ++at;
    if (field == 1) return line.substr(start, at - start);
  }
  return {};
}

// An unsigned decimal number of digits only, within 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t parsed = 0;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // from_chars stops quietly at the first non-digit, so the end position must be checked too:
  // "12a" parses as 12 but stops early and is refused. A number past 64 bits sets the error.
  if (text.empty() || error != std::errc() || at != text.data() + text.size()) return std::nullopt;
  return parsed;
}

bool send_everything(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a connection closed by the peer an ordinary error; without it the SIGPIPE
    // raised would by default end the whole process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // send may take only part of the bytes, so the rest goes out on the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One GET "/health": true for a complete answer whose status is "200".
bool probe_ready(const persona_encoder_lane::ExchangeTarget& target) {
  // Taken before connecting, so the time spent on the connect counts against the probe's budget.
  const Clock::time_point deadline = Clock::now() + kProbeBudget;
  const os::UniqueFd fd = llama::connect_loopback(target.port, kEncoderConnectLimit);
  if (!fd.valid() || !llama::set_socket_timeout(fd.get(), SO_RCVTIMEO, kEncoderReadSlice)) {
    return false;
  }
  // "Connection: close" asks the server to end the stream after its answer. The loop below relies
  // on that end, as it does not look at Content-Length.
  const std::string request =
      "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target.port) +
      "\r\nAuthorization: Bearer " + target.key + "\r\nConnection: close\r\n\r\n";
  if (!send_everything(fd.get(), request)) return false;
  std::string answer;
  std::array<char, 1024> piece;
  for (;;) {
    if (llama::is_set(target.cancel) || Clock::now() >= deadline) return false;
    const ssize_t got = ::recv(fd.get(), piece.data(), piece.size(), 0);
    if (got == 0) break;
    if (got < 0) return false;  // a read that timed out included
    answer.append(piece.data(), static_cast<std::size_t>(got));
    if (answer.size() > persona_encoder_lane::kExchangeHeadLimit) return false;
  }
  if (!base::utf8::is_valid(answer)) return false;
  // The temporary substring lives until the end of this full expression, so the view that
  // second_field returns into it is still valid when compared.
  return second_field(answer.substr(0, answer.find("\r\n"))) == "200";
}

}  // namespace

namespace persona_encoder_lane {

// Sends one POST and returns the body of a 200 answer that states its length. A single deadline,
// fixed at entry, covers connecting, sending and receiving. Unavailable stands for a cancel or a
// socket failure, Timeout for a spent deadline, and Protocol for an answer that is cut short, too
// large or not in the accepted form.
std::expected<std::string, ExchangeFailure> exchange(const ExchangeTarget& target,
                                                     std::string_view path,
                                                     const std::optional<std::string>& body,
                                                     std::chrono::nanoseconds allowed) {
  using Failure = ExchangeFailure;
  const auto fail = [](Failure failure) { return std::unexpected(failure); };
  if (llama::is_set(target.cancel)) return fail(Failure::Unavailable);
  const Clock::time_point deadline = Clock::now() + allowed;
  // Each step reads the time left once and sets its waits from that one
  // reading.
  const std::function<Clock::time_point()> now = [] { return Clock::now(); };
  auto left = time_left(deadline, now);
  if (!left) return fail(Failure::Timeout);
  // The smaller limit wins: with 50 ms left the connect may wait 50 ms, not the full 2000.
  const os::UniqueFd fd =
      llama::connect_loopback(target.port, std::min(*left, kEncoderConnectLimit));
  if (!fd.valid()) return fail(Failure::Unavailable);
  left = time_left(deadline, now);
  if (!left) return fail(Failure::Timeout);
  if (!llama::set_socket_timeout(fd.get(), SO_RCVTIMEO, std::min(*left, kEncoderReadSlice)) ||
      !llama::set_socket_timeout(fd.get(), SO_SNDTIMEO, std::min(*left, kEncoderWriteLimit))) {
    return fail(Failure::Unavailable);
  }
  std::string head = "POST " + std::string(path) +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target.port) +
                     "\r\nAuthorization: Bearer " + target.key +
                     "\r\nAccept: application/json\r\nConnection: close\r\n";
  if (body) {
    head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) +
            "\r\n";
  }
  head += "\r\n";
  if (!send_everything(fd.get(), head)) return fail(Failure::Unavailable);
  if (body) {
    // Sending the head may have used up time, so the send timeout is set afresh from what is left.
    const auto before_body = time_left(deadline, now);
    if (!before_body) return fail(Failure::Timeout);
    if (!llama::set_socket_timeout(fd.get(), SO_SNDTIMEO,
                                   std::min(*before_body, kEncoderWriteLimit)) ||
        !send_everything(fd.get(), *body)) {
      return fail(Failure::Unavailable);
    }
  }

  std::string buffer = receive_buffer();
  std::array<char, kExchangeReadSize> piece;
  // Reads once more; false at the end of the stream.
  const auto read_more = [&]() -> std::expected<bool, Failure> {
    for (;;) {
      // Checked before each receive, so a cancel is noticed within about one read slice even while
      // the server stays silent.
      if (llama::is_set(target.cancel)) return std::unexpected(Failure::Unavailable);
      const auto before_read = time_left(deadline, now);
      if (!before_read) return std::unexpected(Failure::Timeout);
      if (!llama::set_socket_timeout(fd.get(), SO_RCVTIMEO,
                                     std::min(*before_read, kEncoderReadSlice))) {
        return std::unexpected(Failure::Unavailable);
      }
      const ssize_t got = ::recv(fd.get(), piece.data(), piece.size(), 0);
      if (got > 0) {
        buffer.append(piece.data(), static_cast<std::size_t>(got));
        return true;
      }
      if (got == 0) return false;
      // EAGAIN or EWOULDBLOCK means only that the read slice ran out. Going round again repeats
      // the cancel and deadline checks, which are what end the wait.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::unexpected(Failure::Unavailable);
    }
  };

  std::optional<std::size_t> found_end;
  // The whole buffer is searched after each read, so a blank line split across two reads is still
  // found.
  while (!(found_end = header_end(buffer))) {
    if (buffer.size() > kExchangeHeadLimit) return fail(Failure::Protocol);
    auto more = read_more();
    if (!more) return fail(more.error());
    // The stream ended before the head was complete.
    if (!*more) return fail(Failure::Protocol);
  }
  const std::size_t head_end = *found_end;
  // This view points into buffer. The body loop below appends to buffer and may move its storage,
  // so neither this view nor those cut from it may be used from there on.
  const std::string_view answer_head = std::string_view(buffer).substr(0, head_end);
  if (!base::utf8::is_valid(answer_head)) return fail(Failure::Protocol);
  std::string_view lines = answer_head;
  const std::size_t first_end = lines.find("\r\n");
  // A status that is not a number gives an empty optional, which also compares unequal to 200 and
  // is refused.
  if (decimal(second_field(lines.substr(0, first_end))) != 200U) return fail(Failure::Protocol);
  lines.remove_prefix(first_end == std::string_view::npos ? lines.size() : first_end + 2);
  bool chunked = false;
  std::optional<std::uint64_t> length;
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    const std::string_view line = lines.substr(0, end);
    // The last header line has no line end of its own, since head_end lies before the blank line;
    // then everything left is consumed and the loop stops.
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim_http(line.substr(0, colon));
    const std::string_view value = trim_http(line.substr(colon + 1));
    if (base::iequals_ascii(name, "transfer-encoding")) {
      if (is_chunked(lowered(value))) chunked = true;
    } else if (base::iequals_ascii(name, "content-length")) {
      // A value that is not plain digits leaves length empty, and the check after the loop refuses
      // the answer.
      length = decimal(value);
    }
  }
  // Chunked bodies are not decoded here, so they are refused. The length is bounded before it is
  // used in the sum below and before more of the body is read.
  if (chunked || !length || *length > kExchangeBodyLimit) return fail(Failure::Protocol);
  // The 4 is the size of the "\r\n\r\n" that ends the head: with head_end 90 and a length of 500,
  // the body starts at 94 and total is 594.
  const std::size_t total = head_end + 4 + static_cast<std::size_t>(*length);
  while (buffer.size() < total) {
    if (buffer.size() > kExchangeBufferLimit) return fail(Failure::Protocol);
    auto more = read_more();
    if (!more) return fail(more.error());
    if (!*more) return fail(Failure::Protocol);
  }
  // Bytes received beyond the stated length are left out.
  return buffer.substr(head_end + 4, static_cast<std::size_t>(*length));
}

std::optional<milliseconds> time_left(Clock::time_point deadline,
                                      const std::function<Clock::time_point()>& now) {
  // The cast drops fractions, so 0.4 ms left becomes 0 and counts as expired. Callers therefore
  // never get a zero wait, which as a socket timeout would mean waiting without limit.
  const milliseconds left = std::chrono::duration_cast<milliseconds>(deadline - now());
  if (left.count() <= 0) return std::nullopt;
  return left;
}

std::string receive_buffer() {
  std::string buffer;
  buffer.reserve(kExchangeReadSize);
  return buffer;
}

// Gives the position where the blank-line sequence starts, not where the body starts; callers add
// 4 to reach the body.
std::optional<std::size_t> header_end(std::string_view received) noexcept {
  const std::size_t at = received.find("\r\n\r\n");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

// Expects lower-case text, which is why the caller lowers the value first. Searching for a
// substring also catches lists such as "gzip, chunked".
bool is_chunked(std::string_view transfer_coding) noexcept {
  return transfer_coding.find("chunked") != std::string_view::npos;
}

}  // namespace persona_encoder_lane

std::string draw_encoder_key() {
  std::array<std::uint8_t, 16> bytes{};
  base::fill_random(bytes);
  // Sets the version and variant bits of a random UUID: a byte 0xFF here becomes 0x4F, and byte 8
  // becomes 0xBF. The other 122 bits stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return base::hex_encode(bytes);
}

std::optional<EncoderBundle> EncoderBundle::open(const std::filesystem::path& folder) {
  if (!llama::regular_file_at(llama::server_executable(folder))) return std::nullopt;
  std::ifstream in(folder / "encoder-head.json", std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is requested, so an oversized file shows itself by filling the
  // extra byte, without the whole file being read.
  std::string text(kEncoderHeadMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kEncoderHeadMaxBytes || !base::utf8::is_valid(text)) return std::nullopt;
  auto head = core::EncoderHead::from_json(text);
  if (!head) return std::nullopt;
  const std::optional<llama::BundleFiles> files = llama::scan_bundle_files(folder);
  // Exactly one model file must be present. It may be listed under either heading, so a lone file
  // counted as a projector is accepted; start applies the same rule.
  if (!files || files->models.size() + files->projectors.size() != 1) return std::nullopt;
  return EncoderBundle(folder, std::move(*head));
}

// Spawns the server on a loopback port and probes it until it answers, returning it only once it
// is ready. The folder is scanned again here because start is given a path, not an opened
// EncoderBundle.
std::expected<EncoderServer, EncoderStartError> EncoderServer::start(
    const std::filesystem::path& folder, llama::CancelFlag cancel, const EncoderTiming& timing) {
  const std::optional<std::uint16_t> port = llama::pick_loopback_port();
  if (!port) return std::unexpected(EncoderStartError::CouldNotStart);
  std::string key = draw_encoder_key();
  const std::optional<llama::BundleFiles> files = llama::scan_bundle_files(folder);
  if (!files || files->models.size() + files->projectors.size() != 1) {
    return std::unexpected(EncoderStartError::NoModel);
  }
  // This reference points into files, which must stay alive until argv has been built.
  const std::filesystem::path& model =
      files->models.empty() ? files->projectors.front() : files->models.front();
  std::vector<std::string> argv = {llama::server_executable(folder).string(),
                                   "--model",
                                   base::utf8::to_valid(model.native()),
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
                                   std::to_string(*port),
                                   "--ctx-size",
                                   "2048",
                                   "--parallel",
                                   "1",
                                   "--no-webui"};
  // The server starts nothing of its own: once it has been reaped, dropping
  // it sends no signal.
  auto spawned = os::process::OwnedProcess::spawn({.argv = std::move(argv),
                                                   .environment = llama::environment_with_key(key),
                                                   .spare_group_once_reaped = true});
  if (!spawned) return std::unexpected(EncoderStartError::CouldNotStart);
  // The key moves into the target only after the child's environment was built from it; both sides
  // must hold the same key for the bearer header to match.
  EncoderServer server(std::make_unique<os::process::OwnedProcess>(std::move(*spawned)),
                       {.port = *port, .key = std::move(key), .cancel = std::move(cancel)});
  // Every failure below drops `server`, which kills and reaps the child.
  const auto deadline = timing.clock.now() + timing.ready_deadline;
  if (llama::is_set(server.target_.cancel)) return std::unexpected(EncoderStartError::Stopped);
  for (;;) {
    // A child that has died is reported at once instead of being probed until the deadline.
    if (server.exited()) return std::unexpected(EncoderStartError::Stopped);
    if (!llama::is_set(server.target_.cancel) && probe_ready(server.target_)) return server;
    // Tested after the probe, so at least one probe is made even with a zero deadline, unless the
    // start was cancelled. A probe already under way is not cut short, so start can run past the
    // deadline by that probe's length.
    if (timing.clock.now() >= deadline) return std::unexpected(EncoderStartError::NotReadyInTime);
    timing.clock.sleep(kProbePause);
    if (llama::is_set(server.target_.cancel)) return std::unexpected(EncoderStartError::Stopped);
  }
}

EncoderServer::EncoderServer(std::unique_ptr<os::process::OwnedProcess> child,
                             persona_encoder_lane::ExchangeTarget target)
    : child_(std::move(child)), target_(std::move(target)) {}

EncoderServer::EncoderServer(EncoderServer&&) noexcept = default;
EncoderServer& EncoderServer::operator=(EncoderServer&&) noexcept = default;
// Defaulted here, where OwnedProcess is a complete type, as unique_ptr needs in order to delete
// it.
EncoderServer::~EncoderServer() = default;

pid_t EncoderServer::pid() const noexcept {
  // A server that has been moved from holds no child and gives -1.
  return child_ ? child_->pid() : -1;
}

bool EncoderServer::exited() {
  if (!child_) return true;
  auto status = child_->try_wait();
  // A failed wait counts as exited, just like a reported status; only a successful call with an
  // empty status means the child is still running.
  return !status || status->has_value();
}

// Posts {"input": text} and reads the numbers from data[0].embedding in the answer; further
// elements of data are ignored. The vector's length is not compared with any expected size here,
// only required not to be zero.
std::expected<std::vector<float>, EmbedError> EncoderServer::embed(std::string_view text) const {
  std::string body;
  json::JsonWriter w(body);
  w.begin_object();
  w.key("input");
  w.string(text);
  w.end_object();
  auto answer = persona_encoder_lane::exchange(target_, "/v1/embeddings", body, kEmbedBudget);
  if (!answer) {
    // A cancelled exchange arrives here as Unavailable too, so callers cannot tell it from a lost
    // server.
    switch (answer.error()) {
      case persona_encoder_lane::ExchangeFailure::Unavailable:
        return std::unexpected(EmbedError::Unavailable);
      case persona_encoder_lane::ExchangeFailure::Timeout:
        return std::unexpected(EmbedError::Timeout);
      case persona_encoder_lane::ExchangeFailure::Protocol:
        return std::unexpected(EmbedError::BadResponse);
    }
  }
  using Kind = json::JsonValue::Kind;
  const auto bad = std::unexpected(EmbedError::BadResponse);
  const auto value = json::parse_json(*answer);
  if (!value || value->kind() != Kind::Object) return bad;
  const json::JsonValue* data = value->find("data");
  if (data == nullptr || data->kind() != Kind::Array || data->as_array().empty()) return bad;
  const json::JsonValue& first = data->as_array().front();
  const json::JsonValue* embedding = first.find("embedding");
  if (embedding == nullptr || embedding->kind() != Kind::Array || embedding->as_array().empty()) {
    return bad;
  }
  std::vector<float> vector;
  vector.reserve(embedding->as_array().size());
  for (const json::JsonValue& number : embedding->as_array()) {
    double x = 0;
    // The parser keeps whole numbers apart from fractions, so a component written as 0 or -1 has a
    // different kind from 0.5 and needs its own case.
    switch (number.kind()) {
      case Kind::U64:
        x = static_cast<double>(number.as_u64());
        break;
      case Kind::I64:
        x = static_cast<double>(number.as_i64());
        break;
      case Kind::F64:
        x = number.as_f64();
        break;
      default:
        return bad;
    }
    // Rounded to the nearest float, a value from here on is infinite; one
    // below it but past the largest float rounds to that float.
    constexpr double kFloatInfinity = 0x1.ffffffp127;
    if (!std::isfinite(x) || std::fabs(x) >= kFloatInfinity) return bad;
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    // Converting a double beyond the float range is undefined behaviour, so values between the
    // largest float and the bound above are clamped before the cast.
    vector.push_back(static_cast<float>(std::clamp(x, -kFloatMax, kFloatMax)));
  }
  return vector;
}

}  // namespace kova::brain
