// The VK media flow: upload address, upload, save, wall post.
#include <limits>
#include <utility>

#include "kova/integrations/social.h"
#include "social_internal.h"

namespace kova::integrations::social::detail {

namespace cs = contracts::social;
using json::JsonValue;

namespace {

// The attachment of the saved photo or video, or the failure of its step.
std::expected<std::string, SocialError> vk_photo(http::Runtime& runtime, std::int64_t owner,
                                                 const url::FormPairs& base_pairs,
                                                 const Credential& credential, std::string bytes,
                                                 std::string_view extension, std::string_view mime,
                                                 std::string_view boundary,
                                                 const Endpoints& endpoints) {
  // Asks where to send the photo. Nothing has been stored yet, so this step's errors go back as
  // they are. The flag after the credential is false here and true for the calls that save or
  // post.
  auto server = vk_method_call(runtime, "photos.getWallUploadServer", base_pairs, credential,
                               false, endpoints);
  if (!server) return std::unexpected(server.error());
  const std::string* address = as_string(at(*server, "/response/upload_url"));
  if (address == nullptr) return std::unexpected(SocialError::Invalid);
  // The address comes out of a reply, so it has to pass upload_destination before any bytes go to
  // it. A refusal is still plain Invalid, because the photo has not left yet.
  auto target = media::upload_destination(*address, endpoints);
  if (!target) return std::unexpected(SocialError::Invalid);
  // The bytes are moved into the request body, so this function cannot send them a second time.
  // The boundary in the content type must be the one multipart wrote between the parts.
  auto uploaded = send_upload(
      runtime,
      UploadRequest{.body = media::multipart({}, "photo", mime, extension, std::move(bytes), boundary),
                    .target = target->href(),
                    .content_type = "multipart/form-data; boundary=" + std::string(boundary)},
      endpoints);
  if (!uploaded) return std::unexpected(uploaded.error());
  // The photo may now exist on the platform: every failure from here on is
  // Uncertain.
  const auto server_number = as_i64(uploaded->find("server"));
  // These pointers look into uploaded, which has to stay alive until the strings are copied into
  // pairs below.
  const std::string* photo = as_string(uploaded->find("photo"));
  const std::string* hash = as_string(uploaded->find("hash"));
  if (uploaded->kind() != JsonValue::Kind::Object || !server_number || photo == nullptr ||
      hash == nullptr) {
    return std::unexpected(SocialError::Uncertain);
  }
  url::FormPairs pairs = base_pairs;
  // A group's id is already in base_pairs, so only a user's is added. Owner 42 sends user_id=42,
  // while owner -42 sends group_id=42 from vk_publish.
  if (owner > 0) pairs.emplace_back("user_id", std::to_string(owner));
  pairs.emplace_back("server", std::to_string(*server_number));
  pairs.emplace_back("photo", *photo);
  pairs.emplace_back("hash", *hash);
  auto saved = vk_method_call(runtime, "photos.saveWallPhoto", std::move(pairs), credential, true,
                              endpoints);
  // Even a definite refusal of the save is reported as Uncertain, since the upload has already
  // gone through.
  if (!saved) return std::unexpected(SocialError::Uncertain);
  const JsonValue* first = at(*saved, "/response/0");
  const auto id = first == nullptr ? std::nullopt : as_u64(first->find("id"));
  const auto saved_owner = first == nullptr ? std::nullopt : as_i64(first->find("owner_id"));
  // The saved photo must have a nonzero id and the very owner asked for. Otherwise the attachment
  // built below could name someone else's photo or none.
  if (first == nullptr || first->kind() != JsonValue::Kind::Object || !id || *id == 0 ||
      !saved_owner || *saved_owner != owner) {
    return std::unexpected(SocialError::Uncertain);
  }
  // The sign of the owner stays in the name: owner -42 and id 7 give "photo-42_7".
  return "photo" + std::to_string(owner) + "_" + std::to_string(*id);
}

// Works in the opposite order to vk_photo: video.save comes first and gives both the id and the
// upload address, then the bytes follow. The uncertain stretch therefore starts before the upload,
// not after it.
std::expected<std::string, SocialError> vk_video(http::Runtime& runtime, std::int64_t owner,
                                                 const url::FormPairs& base_pairs,
                                                 const cs::Publication& publication,
                                                 const Credential& credential, std::string bytes,
                                                 std::string_view extension, std::string_view mime,
                                                 std::string_view boundary,
                                                 const Endpoints& endpoints) {
  url::FormPairs pairs = base_pairs;
  pairs.emplace_back("name", publication.title.str());
  pairs.emplace_back("description", publication.body.str());
  // The wall post is left to vk_publish, which makes it with the caption once the upload has
  // succeeded.
  pairs.emplace_back("wallpost", "0");
  pairs.emplace_back("is_private", "0");
  auto saved = vk_method_call(runtime, "video.save", std::move(pairs), credential, true, endpoints);
  if (!saved) return std::unexpected(saved.error());
  // The platform accepted the video: every failure from here on is Uncertain.
  const JsonValue* response = saved->find("response");
  if (response == nullptr || response->kind() != JsonValue::Kind::Object) {
    return std::unexpected(SocialError::Uncertain);
  }
  const auto video = as_u64(response->find("video_id"));
  const auto saved_owner = as_i64(response->find("owner_id"));
  const std::string* address = as_string(response->find("upload_url"));
  if (!video || *video == 0 || !saved_owner || *saved_owner != owner || address == nullptr) {
    return std::unexpected(SocialError::Uncertain);
  }
  auto target = media::upload_destination(*address, endpoints);
  // The same refusal is Invalid in vk_photo, but here the video entry already exists.
  if (!target) return std::unexpected(SocialError::Uncertain);
  auto uploaded = send_upload(
      runtime,
      UploadRequest{
          .body = media::multipart({}, "video_file", mime, extension, std::move(bytes), boundary),
          .target = target->href(),
          .content_type = "multipart/form-data; boundary=" + std::string(boundary)},
      endpoints);
  if (!uploaded || uploaded->kind() != JsonValue::Kind::Object) {
    return std::unexpected(SocialError::Uncertain);
  }
  const auto uploaded_id = as_u64(uploaded->find("video_id"));
  const JsonValue* uploaded_owner = uploaded->find("owner_id");
  // The upload's reply must repeat the id that video.save gave. The owner may be missing from it,
  // but if present it must match; a value that is not a number reads as nullopt and so differs
  // too.
  if (!uploaded_id || *uploaded_id != *video ||
      (uploaded_owner != nullptr && as_i64(uploaded_owner) != owner)) {
    return std::unexpected(SocialError::Uncertain);
  }
  return "video" + std::to_string(owner) + "_" + std::to_string(*video);
}

}  // namespace

// Puts one photo or video on a wall and returns the post's id taken from the acknowledgement. An
// error other than Uncertain comes from a step before the platform took anything or from a call
// that failed itself; from the wall post on, every failure is Uncertain.
std::expected<std::string, SocialError> vk_publish(http::Runtime& runtime, const cs::Effect& effect,
                                                   const Credential& credential, std::string bytes,
                                                   std::string_view extension,
                                                   std::string_view mime, std::string_view kind,
                                                   std::string_view boundary,
                                                   const std::string& caption,
                                                   const Endpoints& endpoints) {
  const cs::Publication& publication = cs::payload(effect).publication;
  if (publication.visibility != cs::Visibility::Public) {
    return std::unexpected(SocialError::Unsupported);
  }
  const auto owner = read_i64(publication.account.id);
  // The smallest 64-bit value has no positive counterpart, so negating it for group_id below would
  // overflow.
  if (!owner || *owner == std::numeric_limits<std::int64_t>::min()) {
    return std::unexpected(SocialError::Invalid);
  }
  url::FormPairs base_pairs;
  // A negative account id means a group, and group_id takes it without the sign: -42 becomes 42.
  if (*owner < 0) base_pairs.emplace_back("group_id", std::to_string(-*owner));
  // Every kind other than "photo" is handled as a video. Only one branch runs, so the bytes are
  // moved once.
  auto attachment =
      kind == "photo"
          ? vk_photo(runtime, *owner, base_pairs, credential, std::move(bytes), extension, mime,
                     boundary, endpoints)
          : vk_video(runtime, *owner, base_pairs, publication, credential, std::move(bytes),
                     extension, mime, boundary, endpoints);
  if (!attachment) return std::unexpected(attachment.error());
  // Unlike group_id, owner_id keeps its sign, which is how the wall of a group is told from that
  // of a user.
  auto posted = vk_method_call(runtime, "wall.post",
                               {{"owner_id", std::to_string(*owner)},
                                {"message", caption},
                                {"attachments", *attachment}},
                               credential, true, endpoints);
  // The attachment is already on the platform by now, so a failed post cannot be reported as if
  // nothing had happened.
  if (!posted) return std::unexpected(SocialError::Uncertain);
  auto id = acknowledgement(effect, *posted);
  if (!id) return std::unexpected(SocialError::Uncertain);
  return id;
}

}  // namespace kova::integrations::social::detail
