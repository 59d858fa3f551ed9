/*
 * Orders one picture from an HTTP image API and fetches the file that the reply names. A generate
 * call takes a slot in the rate window, posts a JSON order with the key, reads the first address
 * in the reply, passes it through the URL guard and downloads it with a second client whose
 * request carries no key. The picture is returned when the status, the Content-Type and the
 * leading bytes agree. Calls on one gateway share its limiter, and a slot that was taken goes back
 * just when the commission ends as Unavailable.
 */
#include "kova/media/gateway/images.h"

#include <utility>

#include "gateway_support.h"
#include "kova/json/value.h"

namespace kova::media::gateway {

struct RuvovImagesGateway::Private {};

namespace {

constexpr std::chrono::seconds kImageApiTimeout{120};
constexpr std::chrono::seconds kImageDownloadTimeout{60};
constexpr std::string_view kImageUserAgent = "Kova/0.1 (image-commission)";

// The first element's "url" of the reply's "data" array.
std::optional<std::string> result_address(std::string_view body) {
  // Each kind is tested before the value is read as that kind, so a reply of another shape ends as
  // nullopt, which the caller reports as Failed.
  const auto reply = json::parse_json(body);
  if (!reply || reply->kind() != json::JsonValue::Kind::Object) return std::nullopt;
  const json::JsonValue* data = reply->find("data");
  if (data == nullptr || data->kind() != json::JsonValue::Kind::Array) return std::nullopt;
  if (data->as_array().empty()) return std::nullopt;
  const json::JsonValue& first = data->as_array().front();
  if (first.kind() != json::JsonValue::Kind::Object) return std::nullopt;
  const json::JsonValue* url = first.find("url");
  if (url == nullptr || url->kind() != json::JsonValue::Kind::String) return std::nullopt;
  return url->as_string();
}

}  // namespace

// Parameters after the type are dropped first, so "image/png;q=1" gives Png. The comparison is
// case-sensitive, so "IMAGE/PNG" gives nullopt.
std::optional<ImageContentType> image_content_type_from_header(std::string_view value) noexcept {
  const std::string_view type = internal::media_type(value);
  if (type == "image/png") return ImageContentType::Png;
  if (type == "image/jpeg" || type == "image/jpg") return ImageContentType::Jpeg;
  if (type == "image/webp") return ImageContentType::Webp;
  return std::nullopt;
}

bool matches_magic(ImageContentType type, std::string_view bytes) noexcept {
  switch (type) {
    case ImageContentType::Png:
      return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
    case ImageContentType::Jpeg:
      return bytes.starts_with("\xff\xd8\xff");
    case ImageContentType::Webp:
      break;
  }
  // Bytes 4 to 7 hold the RIFF size and are not compared. The length test must come first: it
  // keeps substr from throwing inside a noexcept function. A bare 12-byte header is refused, and
  // 13 bytes is the least that passes.
  return bytes.size() > 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

std::string_view format_word(ImageContentType type) noexcept {
  switch (type) {
    case ImageContentType::Png:
      return "png";
    case ImageContentType::Jpeg:
      return "jpg";
    case ImageContentType::Webp:
      break;
  }
  return "webp";
}

std::shared_ptr<RuvovImagesGateway> RuvovImagesGateway::from_settings(
    const std::optional<std::string>& api_key, const std::optional<std::string>& base_url,
    const std::optional<std::string>& model, GatewayHooks hooks) {
  return internal::from_settings<RuvovImagesGateway>(api_key, base_url, model, std::move(hooks));
}

RuvovImagesGateway::RuvovImagesGateway(Private, std::string base_url, std::string api_key,
                                       std::string model, GatewayHooks hooks)
    : base_url_(std::move(base_url)),
      api_key_(std::move(api_key)),
      model_(std::move(model)),
      hooks_(std::move(hooks)) {}

std::optional<http::Client> RuvovImagesGateway::client(std::chrono::milliseconds timeout) const {
  return internal::gateway_client(timeout, kImageUserAgent, hooks_.seams);
}

std::expected<GeneratedImage, GatewayError> RuvovImagesGateway::generate(
    const ImageCommission& commission) const {
  // The runtime is made before the commission starts, so without one the result is Unavailable and
  // no slot has been taken.
  return http::run_blocking(
      [&](http::Runtime& runtime) { return this->commission(runtime, commission); },
      GatewayError::Unavailable, hooks_.make_runtime);
}

std::expected<GeneratedImage, GatewayError> RuvovImagesGateway::commission(
    http::Runtime& runtime, const ImageCommission& order) const {
  const auto stamp = hooks_.now();
  // A result that tests true means the slot was refused. The same stamp is needed later to release
  // the slot.
  if (limiter_.try_acquire(kLane, stamp)) return std::unexpected(GatewayError::RateLimited);
  const auto api = client(kImageApiTimeout);
  if (!api) {
    limiter_.release(kLane, stamp);
    return std::unexpected(GatewayError::Unavailable);
  }
  const std::string body = json::to_json_text(json::JsonValue::object({
      {"model", json::JsonValue::string(model_)},
      {"n", json::JsonValue::u64(1)},
      {"prompt", json::JsonValue::string(std::string(order.prompt))},
      {"size", json::JsonValue::string(std::string(order.size))},
  }));
  const auto reply = internal::send_reading_success(
      *api, runtime,
      {.method = "POST",
       .url = base_url_ + "/images/generations",
       .headers = {{"Authorization", "Bearer " + api_key_}, {"Content-Type", "application/json"}},
       .body = body,
       .body_limit = kReplyCap},
      internal::Announced::Read);
  if (!reply) {
    // Other errors keep the slot, because the order may have reached the provider and must count
    // against the window.
    if (reply.error() == GatewayError::Unavailable) limiter_.release(kLane, stamp);
    return std::unexpected(reply.error());
  }
  if (internal::is_refusal(reply->status)) return std::unexpected(GatewayError::Refused);
  if (reply->status == 429) {
    // The time is read again because the request may have run for up to 120 s, and a penalty
    // counted from the stamp could already be partly spent.
    limiter_.penalize(kLane, hooks_.now(), http::kRatePenalty);
    return std::unexpected(GatewayError::RateLimited);
  }
  if (!internal::is_success(reply->status)) return std::unexpected(GatewayError::Failed);
  auto address = result_address(reply->body);
  if (!address) return std::unexpected(GatewayError::Failed);

  // The address comes from the reply, so it is checked before a connection to its host is opened.
  if (!url_guard_.accepts(*address)) return std::unexpected(GatewayError::Failed);
  const auto files = client(kImageDownloadTimeout);
  // This is Failed and not Unavailable, and the slot stays taken, since the order has been carried
  // out by now.
  if (!files) return std::unexpected(GatewayError::Failed);
  // No key on the download: it never goes to the result's host.
  auto file = internal::send_reading_accepted(
      *files, runtime, {.url = *address, .body_limit = kMaxImageBytes},
      [](std::uint16_t status, const http::HeaderList& headers) {
        // Judging the head by status and type first makes an oversized file of a wrong type count
        // as Failed, not TooLarge.
        const auto type = internal::header_of(headers, "Content-Type");
        return internal::is_success(status) && type && internal::printable_header_value(*type) &&
               image_content_type_from_header(*type);
      },
      &internal::download_error);
  if (!file) return std::unexpected(file.error());
  if (!internal::is_success(file->status)) return std::unexpected(GatewayError::Failed);
  // The predicate hands back no type, so the header is read again to get the value that the magic
  // check and the result need.
  const auto content_type = file->header("Content-Type");
  if (!content_type || !internal::printable_header_value(*content_type)) {
    return std::unexpected(GatewayError::Failed);
  }
  const auto type = image_content_type_from_header(*content_type);
  if (!type || !matches_magic(*type, file->body)) return std::unexpected(GatewayError::Failed);
  return GeneratedImage{
      .source_url = std::move(*address), .bytes = std::move(file->body), .content_type = *type};
}

}  // namespace kova::media::gateway
