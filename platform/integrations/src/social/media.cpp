// Photo and video publishing on YouTube, Telegram and VK.
#include <algorithm>
#include <chrono>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/integrations/social.h"
#include "social_internal.h"

namespace kova::integrations::social {

namespace cs = contracts::social;
using json::JsonValue;

namespace detail {

// Sends photo and video posts to YouTube, Telegram and VK. publish_media is the way in: it checks
// the effect, the file's size and type and the multipart boundary, then hands the bytes to one
// platform's flow. The YouTube and Telegram flows build the whole body in memory, post it through
// send_upload and turn the answer into an acknowledgement. The boundary must be checked against
// the content before a body is built, because the body builders insert content as it is.
// send_upload follows no redirects, so the body and bearer go only to the given target, and a
// client that can't be built gives NotDelivered, as nothing was sent.
std::expected<JsonValue, SocialError> send_upload(http::Runtime& runtime,
                                                  const UploadRequest& request,
                                                  const Endpoints& endpoints) {
  const auto client = http::bounded_gateway_client({.redirect = http::NoRedirects{},
                                                    .timeout = std::chrono::seconds(180),
                                                    .connect_timeout = std::chrono::seconds(5),
                                                    .user_agent = std::string(kUserAgent),
                                                    .system_resolver = false,
                                                    .https_only = true},
                                                   endpoints.seams);
  if (!client) return std::unexpected(SocialError::NotDelivered);
  http::Request out;
  out.method = "POST";
  out.url = request.target;
  out.headers.emplace_back("content-type", request.content_type);
  if (request.bearer != nullptr) out.headers.emplace_back("authorization", "Bearer " + *request.bearer);
  out.body = request.body;
  return read_answer(runtime, *client, std::move(out), /*write=*/true);
}

}  // namespace detail

namespace media {
namespace {

// 50 MiB, the limit publish_media applies to a file for any platform.
constexpr std::uint64_t kMaxMediaBytes = 52'428'800;
// 10 MiB. Telegram photos have this lower limit, while its videos are held only to kMaxMediaBytes.
constexpr std::uint64_t kMaxTelegramPhotoBytes = 10'485'760;

// Both views point at string literals set in format_of, so a copy may outlive the extension it was
// chosen by.
struct MediaFormat {
  std::string_view kind;
  std::string_view mime;
};

// The lower-case extension of the last path segment: "a/clip.tar.MP4" gives "mp4". A name with no
// dot, or with its only dot in front, such as ".mp4", has none. "clip." gives an empty extension,
// which format_of then refuses.
std::optional<std::string> extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot of ".." is at position 1, so the test for a leading dot below would let it
  // through.
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  if (!base::utf8::is_valid(extension)) return std::nullopt;
  // Only ASCII letters are folded, so the result doesn't depend on the locale.
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// Decides by extension alone; the bytes are not looked at. The kind also serves telegram_flow as
// the form field name of the file, so its words must stay those the platform expects.
std::optional<MediaFormat> format_of(std::string_view extension) {
  if (extension == "jpg" || extension == "jpeg") return MediaFormat{"photo", "image/jpeg"};
  if (extension == "png") return MediaFormat{"photo", "image/png"};
  if (extension == "mp4") return MediaFormat{"video", "video/mp4"};
  return std::nullopt;
}

std::string_view privacy_word(cs::Visibility visibility) noexcept {
  switch (visibility) {
    case cs::Visibility::Public:
      return "public";
    case cs::Visibility::Unlisted:
      return "unlisted";
    case cs::Visibility::Private:
      return "private";
  }
  // Reached only by a value outside the enumeration, which then gets the narrowest visibility.
  return "private";
}

// Uploads a video as multipart/related: a JSON part with the metadata, then the file. The success
// of the request is not enough: the answer must name the expected channel and privacy before it is
// acknowledged.
std::expected<std::string, SocialError> youtube_flow(const cs::Effect& effect,
                                                     const Credential& credential,
                                                     std::string bytes, const MediaFormat& format,
                                                     std::string_view boundary,
                                                     const Endpoints& endpoints) {
  const cs::Publication& publication = cs::payload(effect).publication;
  if (format.kind != "video") return std::unexpected(SocialError::Unsupported);
  // Runs before the upload, so that a credential for another channel fails without a video being
  // created.
  if (auto checked = youtube_channel_check(publication.account, credential, endpoints); !checked) {
    return std::unexpected(checked.error());
  }
  const std::string privacy(privacy_word(publication.visibility));
  const std::string metadata = json::to_json_text(JsonValue::object(
      {{"snippet", JsonValue::object({{"categoryId", JsonValue::string("22")},
                                      {"description", JsonValue::string(publication.body.str())},
                                      {"title", JsonValue::string(publication.title.str())}})},
       {"status", JsonValue::object({{"privacyStatus", JsonValue::string(privacy)}})}}));
  // publish_media looked for the boundary in the bytes and the plain caption, but this JSON text
  // is new, and a boundary inside it would end the part early.
  if (metadata.find(boundary) != std::string::npos) return std::unexpected(SocialError::Invalid);
  std::string body;
  // The 512 bytes leave room for the delimiters and part headers, so that appending a large video
  // doesn't make the body grow and copy itself.
  body.reserve(bytes.size() + metadata.size() + 512);
  body += "--";
  body += boundary;
  body += "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
  body += metadata;
  body += "\r\n--";
  body += boundary;
  body += "\r\nContent-Type: video/mp4\r\n\r\n";
  body += bytes;
  // The body now holds the video, so the first copy is given up before the long upload rather than
  // kept beside it.
  bytes.clear();
  bytes.shrink_to_fit();
  body += "\r\n--";
  body += boundary;
  body += "--\r\n";
  const detail::UploadRequest request{
      .body = std::move(body),
      .target = detail::join(endpoints.youtube,
                             "/upload/youtube/v3/videos?uploadType=multipart&part=snippet,status"),
      .content_type = "multipart/related; boundary=" + std::string(boundary),
      .bearer = &credential.token()};
  auto answer = http::run_blocking(
      [&](http::Runtime& runtime) { return detail::send_upload(runtime, request, endpoints); },
      SocialError::Uncertain);
  if (!answer) return std::unexpected(answer.error());
  const std::string* channel = detail::as_string(detail::at(*answer, "/snippet/channelId"));
  const std::string* kept = detail::as_string(detail::at(*answer, "/status/privacyStatus"));
  // The upload was answered and a video may exist, so a channel or privacy that is missing or
  // different is Uncertain, not a plain failure.
  if (channel == nullptr || *channel != publication.account.id || kept == nullptr ||
      *kept != privacy) {
    return std::unexpected(SocialError::Uncertain);
  }
  return acknowledgement(effect, *answer);
}

// Posts one photo or video with its caption through the Bot API. The token is part of the target
// path, so the request leaves the bearer unset.
std::expected<std::string, SocialError> telegram_flow(const cs::Effect& effect,
                                                      const Credential& credential,
                                                      std::string bytes, const MediaFormat& format,
                                                      std::string_view extension,
                                                      std::string_view boundary,
                                                      const std::string& caption,
                                                      const Endpoints& endpoints) {
  const cs::Publication& publication = cs::payload(effect).publication;
  // The caption is counted in characters, not bytes, and includes the two line breaks
  // publish_media puts between title and body: a title of 24 and a body of 998 make exactly 1024
  // and pass.
  if (publication.visibility != cs::Visibility::Public || base::utf8::count(caption) > 1024 ||
      !detail::telegram_token_ok(credential.token())) {
    return std::unexpected(SocialError::Invalid);
  }
  if (format.kind == "photo" && bytes.size() > kMaxTelegramPhotoBytes) {
    return std::unexpected(SocialError::TooLarge);
  }
  const std::string method = format.kind == "photo" ? "sendPhoto" : "sendVideo";
  const detail::UploadRequest request{
      .body = multipart({{"chat_id", publication.account.id}, {"caption", caption}},
                        format.kind, format.mime, extension, std::move(bytes), boundary),
      .target = detail::join(endpoints.telegram, "/bot" + credential.token() + "/" + method),
      .content_type = "multipart/form-data; boundary=" + std::string(boundary)};
  auto answer = http::run_blocking(
      [&](http::Runtime& runtime) { return detail::send_upload(runtime, request, endpoints); },
      SocialError::Uncertain);
  if (!answer) return std::unexpected(answer.error());
  return acknowledgement(effect, *answer);
}

}  // namespace

// Accepts an upload address only when it is https on port 443, written or implied, without user
// name, password or fragment, and its host lies in one of the configured VK domains.
std::expected<url::Url, SocialError> upload_destination(std::string_view text,
                                                        const Endpoints& endpoints) {
  auto parsed = url::Url::parse(text);
  if (!parsed || parsed->scheme() != "https" || !parsed->username().empty() ||
      !parsed->password().empty() || parsed->port_or_default() != std::uint16_t{443} ||
      parsed->fragment() || !parsed->host()) {
    return std::unexpected(SocialError::Invalid);
  }
  const std::string& host = *parsed->host();
  const bool allowed = std::ranges::any_of(endpoints.vk_upload_domains, [&](const std::string& d) {
    // A subdomain must be set off by a dot. For the domain "up.test", the host "a.up.test" has '.'
    // at index 9 - 7 - 1 = 1 and passes, while "aup.test" has 'a' at index 0 and is refused.
    return host == d || (host.size() > d.size() && host.ends_with(d) &&
                         host[host.size() - d.size() - 1] == '.');
  });
  if (!allowed) return std::unexpected(SocialError::Invalid);
  return std::move(*parsed);
}

// Checks everything that can be checked locally before any platform is contacted, then moves the
// bytes into the platform's flow.
std::expected<std::string, SocialError> publish_media(const cs::Effect& effect,
                                                      const Credential& credential,
                                                      std::string bytes,
                                                      const Endpoints& endpoints) {
  const cs::Payload& payload = cs::payload(effect);
  if (effect.v.index() != 0 || !payload.validate(contracts::Capability::SocialPostPublish) ||
      !payload.media) {
    return std::unexpected(SocialError::Invalid);
  }
  // The size must equal the one recorded in the fingerprint, so a file that grew or shrank since
  // then is refused, as is one above the common limit.
  if (bytes.size() != payload.media->fingerprint.size_bytes || bytes.size() > kMaxMediaBytes) {
    return std::unexpected(SocialError::TooLarge);
  }
  const auto extension = extension_of(payload.media->path.str());
  const auto format = extension ? format_of(*extension) : std::nullopt;
  if (!format) return std::unexpected(SocialError::Unsupported);
  // Derived from the content hash, so the same file gets the same boundary each time.
  const std::string boundary = "kova" + payload.media->fingerprint.content_hash;
  const cs::Publication& publication = payload.publication;
  const std::string caption = publication.title.str() + "\n\n" + publication.body.str();
  // The platform flows write bytes and caption unescaped between boundaries, so either one
  // containing the boundary would split the body in the wrong place. This has to come before the
  // bytes are moved away below.
  if (std::string_view(bytes).find(boundary) != std::string_view::npos ||
      caption.find(boundary) != std::string::npos) {
    return std::unexpected(SocialError::Invalid);
  }
  switch (publication.account.platform) {
    case cs::Platform::YouTube:
      return youtube_flow(effect, credential, std::move(bytes), *format, boundary, endpoints);
    case cs::Platform::Telegram:
      return telegram_flow(effect, credential, std::move(bytes), *format, *extension, boundary,
                           caption, endpoints);
    case cs::Platform::Vk:
      // vk_publish takes the runtime itself, so its whole course runs inside one blocking call,
      // where the other flows wrap only their upload.
      return http::run_blocking(
          [&](http::Runtime& runtime) {
            return detail::vk_publish(runtime, effect, credential, std::move(bytes), *extension,
                                      format->mime, format->kind, boundary, caption, endpoints);
          },
          SocialError::Uncertain);
    case cs::Platform::Instagram:
    case cs::Platform::TikTok:
      break;
  }
  return std::unexpected(SocialError::Unsupported);
}

}  // namespace media
}  // namespace kova::integrations::social
