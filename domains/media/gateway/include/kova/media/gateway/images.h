// The image generation gateway: one POST asks the provider for a picture
// and answers with its address, one GET (without the key) downloads it.
//
//   auto gateway = RuvovImagesGateway::from_settings(key, base, std::nullopt);
//   if (!gateway) ...   // no key, or a base that public_url refuses
//   auto image = gateway->generate({.prompt = "кот", .size = "2K"});
//   // image->bytes begins with the magic of image->content_type
//
// A call blocks the calling thread from the rate slot to the downloaded
// file; never call it from inside an asynchronous task. The key goes only
// in "Authorization" to the API and is never logged.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kova/media/gateway/gateway.h"

namespace kova::media::gateway {

enum class ImageContentType : std::uint8_t { Png, Jpeg, Webp };

// The type a Content-Type value names: cut at ";", trimmed, compared
// exactly ("image/png"; "image/jpeg" or "image/jpg"; "image/webp").
[[nodiscard]] std::optional<ImageContentType> image_content_type_from_header(
    std::string_view value) noexcept;
// Whether `bytes` begin with the type's magic (WebP: "RIFF" .... "WEBP" in
// more than 12 bytes).
[[nodiscard]] bool matches_magic(ImageContentType type, std::string_view bytes) noexcept;
// "png", "jpg", "webp".
[[nodiscard]] std::string_view format_word(ImageContentType type) noexcept;

struct ImageCommission {
  std::string_view prompt;
  std::string_view size;  // "1K" to "4K"
};

struct GeneratedImage {
  std::string source_url;
  std::string bytes;
  ImageContentType content_type;
};

inline constexpr std::size_t kMaxImageBytes = 25'165'824;

class ImagesGateway {
 public:
  virtual ~ImagesGateway() = default;
  [[nodiscard]] virtual std::expected<GeneratedImage, GatewayError> generate(
      const ImageCommission& commission) const = 0;
};

class RuvovImagesGateway final : public ImagesGateway {
 public:
  static constexpr std::string_view kDefaultModel = "ruvov-image-2.1-flash";
  static constexpr std::size_t kLane = 1;

  // None without a key (absent or blank), without a base, or when the base
  // without its trailing "/" is refused by public_url.
  [[nodiscard]] static std::shared_ptr<RuvovImagesGateway> from_settings(
      const std::optional<std::string>& api_key, const std::optional<std::string>& base_url,
      const std::optional<std::string>& model, GatewayHooks hooks = GatewayHooks::system());

  [[nodiscard]] std::expected<GeneratedImage, GatewayError> generate(
      const ImageCommission& commission) const override;

  [[nodiscard]] const std::string& base_url() const noexcept { return base_url_; }
  [[nodiscard]] const std::string& model() const noexcept { return model_; }

  // The API or download client with the given whole-request time-out.
  [[nodiscard]] std::optional<http::Client> client(std::chrono::milliseconds timeout) const;

  struct Private;
  RuvovImagesGateway(Private, std::string base_url, std::string api_key, std::string model,
                     GatewayHooks hooks);

 private:
  std::expected<GeneratedImage, GatewayError> commission(http::Runtime& runtime,
                                                         const ImageCommission& order) const;

  std::string base_url_;
  std::string api_key_;
  std::string model_;
  UrlGuard url_guard_;
  GatewayHooks hooks_;
  mutable http::RateLimiter limiter_;
};

}  // namespace kova::media::gateway
