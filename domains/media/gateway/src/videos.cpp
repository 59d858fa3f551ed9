/*
 * Orders a video from an HTTP API that works in jobs, polls until the job has a file address, then
 * downloads the file. One deadline, taken just before the order is sent, covers the submission,
 * the polls and the download, and each later stage gets what is left of it. Poll replies are
 * sorted into outcomes by a function free of I/O, and the wait loop decides from the outcome
 * whether to stop or go on. The key goes to the API host but not to the file's host. Calls on one
 * gateway share its limiter, and a slot is released just when the order ends as Unavailable.
 */
#include "kova/media/gateway/videos.h"

#include <algorithm>
#include <utility>

#include "gateway_support.h"
#include "kova/json/value.h"

namespace kova::media::gateway {

struct RuvovVideosGateway::Private {};

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::chrono::seconds kVideoRequestTimeout{30};
constexpr std::chrono::seconds kVideoDownloadTimeout{120};
constexpr std::string_view kVideoUserAgent = "Kova/0.1 (video-commission)";
constexpr std::size_t kMaxJobIdBytes = 256;

// The id is joined to the poll URL without escaping, so the accepted bytes are ones that need none
// in a query string. An "&" or "#" would change the request.
bool job_id_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// A Content-Type value that names an MP4 file.
bool mp4_type(std::string_view value) noexcept {
  // Unlike the image types, this comparison ignores case, so "Video/MP4" passes.
  return internal::printable_header_value(value) &&
         internal::equals_ascii_ignoring_case(internal::media_type(value), "video/mp4");
}

// Whole milliseconds of `duration`, at least one.
milliseconds at_least_a_millisecond(nanoseconds duration) {
  // The cast cuts towards zero: 400 microseconds would become 0 ms and is raised to 1 ms, while
  // 2.7 ms becomes 2 ms.
  return std::max(milliseconds(1), std::chrono::duration_cast<milliseconds>(duration));
}

}  // namespace

namespace poll {

// An id that is empty, longer than 256 bytes or holds another byte gives nullopt, and submit turns
// that into Failed.
std::optional<std::string> job_id_from(const json::JsonValue& reply) {
  if (reply.kind() != json::JsonValue::Kind::Object) return std::nullopt;
  const json::JsonValue* id = reply.find("video_id");
  if (id == nullptr || id->kind() != json::JsonValue::Kind::String) return std::nullopt;
  const std::string& text = id->as_string();
  if (text.empty() || text.size() > kMaxJobIdBytes || !std::ranges::all_of(text, job_id_byte)) {
    return std::nullopt;
  }
  return text;
}

// The order of the tests decides the outcome. A 404 ends the job whatever its body holds, while an
// unreadable body or another error status is taken as passing trouble and polled again.
PollOutcome classify_poll(std::uint16_t status, std::string_view body) {
  if (status == 404) return NotFound{};
  const auto reply = json::parse_json(body);
  if (!reply) return Retry{};
  if (!internal::is_success(status)) return Retry{};
  if (reply->kind() != json::JsonValue::Kind::Object || reply->as_object().empty()) {
    return Pending{};
  }
  // An "error" member that is null counts as no error. Any other value ends the job, even when the
  // state says completed.
  if (const json::JsonValue* error = reply->find("error"); error != nullptr && !error->is_null()) {
    return JobError{};
  }
  const json::JsonValue* state = reply->find("internal_status");
  // "status" is consulted only when "internal_status" is absent. With "internal_status" at
  // "running" and "status" at "completed" the job is still Pending.
  if (state == nullptr) state = reply->find("status");
  const json::JsonValue* url = reply->find("url");
  // A completed job whose address is missing or empty stays Pending, so polling goes on until an
  // address appears or the deadline passes.
  if (state != nullptr && state->kind() == json::JsonValue::Kind::String &&
      state->as_string() == "completed" && url != nullptr &&
      url->kind() == json::JsonValue::Kind::String && !url->as_string().empty()) {
    return Ready{url->as_string()};
  }
  return Pending{};
}

}  // namespace poll

std::shared_ptr<RuvovVideosGateway> RuvovVideosGateway::from_settings(
    const std::optional<std::string>& api_key, const std::optional<std::string>& base_url,
    const std::optional<std::string>& model, GatewayHooks hooks) {
  return internal::from_settings<RuvovVideosGateway>(api_key, base_url, model, std::move(hooks));
}

RuvovVideosGateway::RuvovVideosGateway(Private, std::string base_url, std::string api_key,
                                       std::string model, GatewayHooks hooks)
    : base_url_(std::move(base_url)),
      origin_(base_url_.ends_with("/v1") ? base_url_.substr(0, base_url_.size() - 3) : base_url_),
      api_key_(std::move(api_key)),
      model_(std::move(model)),
      hooks_(std::move(hooks)) {}

std::optional<http::Client> RuvovVideosGateway::client(milliseconds timeout) const {
  return internal::gateway_client(timeout, kVideoUserAgent, hooks_.seams);
}

std::expected<GeneratedVideo, GatewayError> RuvovVideosGateway::generate(
    const VideoCommission& commission) const {
  const Instant now = hooks_.now();
  // A result that tests true means refused. Once the slot is held, each early exit before the
  // order is sent has to release it with this same time.
  if (limiter_.try_acquire(kLane, now)) return std::unexpected(GatewayError::RateLimited);
  const http::RuntimeHandle runtime = hooks_.make_runtime();
  if (!runtime) {
    limiter_.release(kLane, now);
    return std::unexpected(GatewayError::Unavailable);
  }
  const auto api = client(kVideoRequestTimeout);
  if (!api) {
    limiter_.release(kLane, now);
    return std::unexpected(GatewayError::Unavailable);
  }
  // The clock is read before submit, so a slow submission shortens the time left for polling and
  // download.
  const Instant deadline = hooks_.now() + kJobDeadline;
  auto job_id = submit(*runtime, *api, commission);
  if (!job_id) {
    // From here on the slot is kept for other errors, because the provider may have accepted the
    // order.
    if (job_id.error() == GatewayError::Unavailable) limiter_.release(kLane, now);
    return std::unexpected(job_id.error());
  }
  auto url = wait_for_video(*runtime, *api, *job_id, deadline, kPollInterval);
  if (!url) return std::unexpected(url.error());
  // The last poll can end after the deadline. The clamp makes that zero, which download answers
  // with Failed.
  const nanoseconds remaining = std::max(nanoseconds(0), deadline - hooks_.now());
  auto bytes = download(*runtime, *url, remaining);
  if (!bytes) return std::unexpected(bytes.error());
  return GeneratedVideo{
      .job_id = std::move(*job_id), .source_url = std::move(*url), .bytes = std::move(*bytes)};
}

std::expected<std::string, GatewayError> RuvovVideosGateway::submit(
    http::Runtime& runtime, const http::Client& api, const VideoCommission& order) const {
  // Widening before the multiplication keeps a large number of seconds from overflowing a narrower
  // type. Five seconds give 5 * 24 + 1 = 121 frames, and the factor must match the "fps" value
  // below.
  const std::uint64_t frames = std::uint64_t{order.seconds} * 24 + 1;
  const std::string body = json::to_json_text(json::JsonValue::object({
      {"fps", json::JsonValue::u64(24)},
      {"frames", json::JsonValue::u64(frames)},
      {"height", json::JsonValue::u64(order.height)},
      {"model", json::JsonValue::string(model_)},
      {"prompt", json::JsonValue::string(std::string(order.prompt))},
      {"width", json::JsonValue::u64(order.width)},
  }));
  const auto reply = internal::send_reading_success(
      api, runtime,
      {.method = "POST",
       .url = base_url_ + "/videos",
       .headers = {{"Authorization", "Bearer " + api_key_}, {"Content-Type", "application/json"}},
       .body = body,
       .body_limit = kReplyCap},
      internal::Announced::Read);
  if (!reply) return std::unexpected(reply.error());
  if (internal::is_refusal(reply->status)) return std::unexpected(GatewayError::Refused);
  if (reply->status == 429) {
    // The penalty starts from the present time, not from when the slot was taken, so the time
    // spent on the request does not shorten it.
    limiter_.penalize(kLane, hooks_.now(), http::kRatePenalty);
    return std::unexpected(GatewayError::RateLimited);
  }
  if (!internal::is_success(reply->status)) return std::unexpected(GatewayError::Failed);
  const auto value = json::parse_json(reply->body);
  if (!value) return std::unexpected(GatewayError::Failed);
  auto job_id = poll::job_id_from(*value);
  if (!job_id) return std::unexpected(GatewayError::Failed);
  return std::move(*job_id);
}

std::expected<std::string, GatewayError> RuvovVideosGateway::wait_for_video(
    http::Runtime& runtime, const http::Client& api, const std::string& job_id, Instant deadline,
    nanoseconds interval) const {
  // Pending and Retry both fall through to the sleep, so a lost poll costs one interval and not
  // the job.
  while (true) {
    nanoseconds remaining = deadline - hooks_.now();
    if (remaining <= nanoseconds(0)) return std::unexpected(GatewayError::Failed);
    poll::PollOutcome outcome = poll_once(runtime, api, job_id, remaining);
    if (auto* ready = std::get_if<poll::Ready>(&outcome)) return std::move(ready->url);
    if (std::holds_alternative<poll::JobError>(outcome)) {
      return std::unexpected(GatewayError::Refused);
    }
    if (std::holds_alternative<poll::NotFound>(outcome)) {
      return std::unexpected(GatewayError::Failed);
    }
    // The poll itself took time, so the rest is measured again. With 3 s left and a longer
    // interval the sleep lasts 3 s and the next pass ends as Failed.
    remaining = deadline - hooks_.now();
    if (remaining <= nanoseconds(0)) return std::unexpected(GatewayError::Failed);
    hooks_.sleep(std::min(remaining, interval));
  }
}

poll::PollOutcome RuvovVideosGateway::poll_once(http::Runtime& runtime, const http::Client& api,
                                                const std::string& job_id,
                                                nanoseconds remaining) const {
  // A poll never runs past the job's deadline.
  std::optional<http::Client> shorter;
  // The shared client allows 30 s. With 12 s left, a client with a 12 s timeout is built for this
  // one poll.
  if (remaining < kVideoRequestTimeout) {
    shorter = client(at_least_a_millisecond(remaining));
    if (!shorter) return poll::Retry{};
  }
  const http::Client& poller = shorter ? *shorter : api;
  const auto reply = poller.send(runtime, {.url = origin_ + "/agnesapi?video_id=" + job_id,
                                           .headers = {{"Authorization", "Bearer " + api_key_}},
                                           .body_limit = kReplyCap});
  // A transport failure says nothing about the job, which may still be running, so it is tried
  // again.
  if (!reply) return poll::Retry{};
  return poll::classify_poll(reply->status, reply->body);
}

std::expected<std::string, GatewayError> RuvovVideosGateway::download(http::Runtime& runtime,
                                                                      const std::string& url,
                                                                      nanoseconds remaining) const {
  // The address came from a poll reply and is checked before a connection is opened.
  if (!url_guard_.accepts(url) || remaining <= nanoseconds(0)) {
    return std::unexpected(GatewayError::Failed);
  }
  // The smaller limit wins: 45 s left gives 45 s, and ten minutes left gives 120 s.
  const auto files =
      client(std::min<milliseconds>(at_least_a_millisecond(remaining), kVideoDownloadTimeout));
  if (!files) return std::unexpected(GatewayError::Failed);
  // No key on the download: it never goes to the file's host.
  auto file = internal::send_reading_accepted(
      *files, runtime, {.url = url, .body_limit = kMaxVideoBytes},
      [](std::uint16_t status, const http::HeaderList& headers) {
        // The head is judged before the body, as a file of another type is of no use whatever its
        // size.
        const auto type = internal::header_of(headers, "Content-Type");
        return internal::is_success(status) && type && mp4_type(*type);
      },
      &internal::download_error);
  if (!file) return std::unexpected(file.error());
  if (!internal::is_success(file->status)) return std::unexpected(GatewayError::Failed);
  const auto content_type = file->header("Content-Type");
  if (!content_type || !mp4_type(*content_type)) return std::unexpected(GatewayError::Failed);
  // An MP4 file opens with a box whose first four bytes are its size and whose next four are its
  // type, here "ftyp". The length test comes first so that substr has those bytes to read.
  if (file->body.size() < 8 || file->body.substr(4, 4) != "ftyp") {
    return std::unexpected(GatewayError::Failed);
  }
  return std::move(file->body);
}

}  // namespace kova::media::gateway
