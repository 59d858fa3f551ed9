// Comments and counters of one of the account's publications.
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/wall_clock.h"
#include "kova/integrations/social.h"
#include "social_internal.h"

namespace kova::integrations::social {

namespace cs = contracts::social;
using json::JsonValue;

namespace {

// Reads the counters and comments of a publication on the connected account. counters checks the
// account and resource, builds the platform's request and passes the answer to that platform's
// reader; comments first runs counters as proof that the publication belongs to the account, then
// fetches one page and gives it to read_comments. The readers take already parsed JSON and do no
// requests of their own. An answer of the wrong shape is Invalid, while one that names another
// owner or publication is Rejected. A resource must be 1 to 128 ASCII letters, digits, underscores
// or hyphens before it enters a request.
bool resource_ok(std::string_view resource) noexcept {
  if (resource.empty() || resource.size() > 128) return false;
  for (const char c : resource) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// For counts that arrive as decimal strings, "1204" rather than 1204. A value that is missing or
// isn't a string gives none, which differs from a count of zero.
std::optional<std::uint64_t> decimal_count(const JsonValue* value) {
  const std::string* text = detail::as_string(value);
  if (text == nullptr) return std::nullopt;
  return detail::read_u64(*text);
}

// The UTF-8 bytes of an em dash, shown in place of a comment text or author name that is absent.
constexpr std::string_view kEmDash = "\xE2\x80\x94";

}  // namespace

// Takes the first item and requires both its id and its channel to match before any number is
// read. A statistic the answer leaves out becomes a metric without a value and doesn't fail the
// reading.
std::expected<std::vector<cs::MetricValue>, SocialError> read_youtube_counters(
    const cs::Account& account, std::string_view resource, const JsonValue& answer) {
  // An empty list of items ends here too, as when the video isn't found.
  const JsonValue* item = detail::at(answer, "/items/0");
  if (item == nullptr) return std::unexpected(SocialError::Invalid);
  const std::string* id = detail::as_string(item->find("id"));
  const std::string* channel = detail::as_string(detail::at(*item, "/snippet/channelId"));
  if (item->kind() != JsonValue::Kind::Object || id == nullptr || *id != resource ||
      channel == nullptr || *channel != account.id) {
    return std::unexpected(SocialError::Rejected);
  }
  return std::vector<cs::MetricValue>{
      {cs::Metric::Views, decimal_count(detail::at(*item, "/statistics/viewCount"))},
      {cs::Metric::Likes, decimal_count(detail::at(*item, "/statistics/likeCount"))},
      {cs::Metric::Comments, decimal_count(detail::at(*item, "/statistics/commentCount"))}};
}

// Counters of one wall post. For account "-12" and post 45, the item must carry owner_id -12 and
// id 45. A counter that is absent stays in the list without a value.
std::expected<std::vector<cs::MetricValue>, SocialError> read_vk_counters(
    const cs::Account& account, std::uint64_t post, const JsonValue& answer) {
  const JsonValue* item = detail::at(answer, "/response/items/0");
  // The posts come either under "items" or directly as an array in "response"; both shapes are
  // accepted.
  if (item == nullptr) item = detail::at(answer, "/response/0");
  if (item == nullptr) return std::unexpected(SocialError::Invalid);
  const auto owner = detail::as_i64(item->find("owner_id"));
  // The account id is text and the owner in the answer a number, so they are compared as signed
  // integers; VK gives communities negative ids.
  const auto expected_owner = detail::read_i64(account.id);
  const auto id = detail::as_u64(item->find("id"));
  if (!owner || !expected_owner || *owner != *expected_owner || !id || *id != post) {
    return std::unexpected(SocialError::Rejected);
  }
  return std::vector<cs::MetricValue>{
      {cs::Metric::Views, detail::as_u64(detail::at(*item, "/views/count"))},
      {cs::Metric::Likes, detail::as_u64(detail::at(*item, "/likes/count"))},
      {cs::Metric::Comments, detail::as_u64(detail::at(*item, "/comments/count"))},
      {cs::Metric::Shares, detail::as_u64(detail::at(*item, "/reposts/count"))}};
}

// Telegram yields one number, the channel's member count. Unlike the optional counters of the
// other platforms, it is required, since nothing would be left to report without it.
std::expected<std::vector<cs::MetricValue>, SocialError> read_telegram_counters(
    const JsonValue& answer) {
  const JsonValue* ok = answer.find("ok");
  // Only a boolean true counts as success; a missing "ok" or one of another type is treated as a
  // refusal.
  if (ok == nullptr || ok->kind() != JsonValue::Kind::Bool || !ok->as_bool()) {
    return std::unexpected(SocialError::Rejected);
  }
  const auto count = detail::as_u64(answer.find("result"));
  if (!count) return std::unexpected(SocialError::Invalid);
  return std::vector<cs::MetricValue>{{cs::Metric::Subscribers, *count}};
}

// Each supported platform follows the same course: check the resource, build the request, exchange
// it, then read the answer with the expected identity at hand. Any failure returns at once with
// the error of the step it came from.
std::expected<std::vector<cs::MetricValue>, SocialError> counters(const cs::Account& account,
                                                                  std::string_view resource,
                                                                  const Credential& credential,
                                                                  const Endpoints& endpoints) {
  if (!account.validate() || !resource_ok(resource)) return std::unexpected(SocialError::Invalid);
  switch (account.platform) {
    case cs::Platform::YouTube: {
      const std::string url =
          detail::join(endpoints.youtube, "/youtube/v3/videos?") +
          url::form_serialize({{"part", "snippet,statistics"}, {"id", std::string(resource)}});
      auto request = get_request(url, true);
      if (!request) return std::unexpected(request.error());
      auto answer = detail::exchange_blocking(*request, credential.token(), false, endpoints,
                                              SocialError::NotDelivered);
      if (!answer) return std::unexpected(answer.error());
      return read_youtube_counters(account, resource, *answer);
    }
    case cs::Platform::Vk: {
      // Stricter than resource_ok: a VK post is a number, so letters that would do for a video id
      // are refused here. The parsed number is used both in the request and to check the answer.
      const auto post = detail::read_u64(resource);
      if (!post) return std::unexpected(SocialError::Invalid);
      auto request = form_request(detail::join(endpoints.vk, "/method/wall.getById"),
                                  {{"access_token", credential.token()},
                                   {"v", std::string(kVkVersion)},
                                   {"posts", account.id + "_" + std::to_string(*post)}});
      if (!request) return std::unexpected(request.error());
      auto answer = detail::exchange_blocking(*request, credential.token(), false, endpoints,
                                              SocialError::NotDelivered);
      if (!answer) return std::unexpected(answer.error());
      return read_vk_counters(account, *post, *answer);
    }
    case cs::Platform::Telegram: {
      // The number belongs to the whole channel and not to a post, so the fixed word "channel" is
      // the only resource accepted.
      if (resource != "channel" || !detail::telegram_token_ok(credential.token())) {
        return std::unexpected(SocialError::Invalid);
      }
      auto request = json_request(
          detail::join(endpoints.telegram, "/bot" + credential.token() + "/getChatMemberCount"),
          JsonValue::object({{"chat_id", JsonValue::string(account.id)}}), false);
      if (!request) return std::unexpected(request.error());
      auto answer = detail::exchange_blocking(*request, credential.token(), false, endpoints,
                                              SocialError::NotDelivered);
      if (!answer) return std::unexpected(answer.error());
      return read_telegram_counters(*answer);
    }
    case cs::Platform::Instagram:
    case cs::Platform::TikTok:
      break;
  }
  return std::unexpected(SocialError::Unsupported);
}

namespace comments {
namespace {

// The shared rules of one comment after its platform's reader.
std::expected<cs::Comment, SocialError> finish_comment(std::string id, std::string body,
                                                       std::string author,
                                                       contracts::Timestamp published_at) {
  if (!cs::is_bounded_text(id, 128)) return std::unexpected(SocialError::Invalid);
  // A comment may hold only a picture or sticker, so blank text becomes a dash and is not refused.
  // This comes before the length check, which then sees the final text.
  if (base::unicode::is_blank(body)) body = std::string(kEmDash);
  // Length is counted in characters, so 4000 Cyrillic letters pass although they take 8000 bytes.
  if (base::utf8::count(body) > 4000 || base::unicode::contains_control(body, true)) {
    return std::unexpected(SocialError::TooLarge);
  }
  if (base::utf8::count(author) > 128 || base::unicode::contains_control(author, true)) {
    return std::unexpected(SocialError::TooLarge);
  }
  return cs::Comment{.id = std::move(id),
                     .body = std::move(body),
                     .author = std::move(author),
                     .published_at = published_at};
}

// Reads one comment thread, of which only the top-level comment is kept. The channel and video are
// checked on the thread's own snippet, so a thread from elsewhere is Rejected before its text is
// looked at.
std::expected<cs::Comment, SocialError> youtube_comment(const cs::Account& account,
                                                        std::string_view resource,
                                                        const JsonValue& element) {
  const JsonValue* snippet = element.find("snippet");
  if (element.kind() != JsonValue::Kind::Object || snippet == nullptr) {
    return std::unexpected(SocialError::Invalid);
  }
  const std::string* channel = detail::as_string(snippet->find("channelId"));
  const std::string* video = detail::as_string(snippet->find("videoId"));
  if (channel == nullptr || *channel != account.id || video == nullptr || *video != resource) {
    return std::unexpected(SocialError::Rejected);
  }
  const JsonValue* top = snippet->find("topLevelComment");
  // The chained null test lets a missing comment and a missing snippet end in the same Invalid
  // below; past that check, top can't be null either.
  const JsonValue* top_snippet = top == nullptr ? nullptr : top->find("snippet");
  if (top_snippet == nullptr) return std::unexpected(SocialError::Invalid);
  const std::string* published = detail::as_string(top_snippet->find("publishedAt"));
  if (published == nullptr) return std::unexpected(SocialError::Invalid);
  const auto when = contracts::parse_rfc3339_strict(*published);
  if (!when) return std::unexpected(SocialError::Invalid);
  const std::string* id = detail::as_string(top->find("id"));
  const std::string* body = detail::as_string(top_snippet->find("textDisplay"));
  if (id == nullptr || body == nullptr) return std::unexpected(SocialError::Invalid);
  // The author's name is the one optional field: without it the comment is kept under a dash.
  const std::string* author = detail::as_string(top_snippet->find("authorDisplayName"));
  return finish_comment(*id, *body, author != nullptr ? *author : std::string(kEmDash), when->utc);
}

// Reads one wall comment. Nothing here ties it to the account or post; comments relies on its
// earlier counters call for that.
std::expected<cs::Comment, SocialError> vk_comment(const JsonValue& element) {
  if (element.kind() != JsonValue::Kind::Object) return std::unexpected(SocialError::Invalid);
  const auto id = detail::as_u64(element.find("id"));
  if (!id || *id == 0) return std::unexpected(SocialError::Invalid);
  const auto date = detail::as_i64(element.find("date"));
  // The date is in whole seconds, so the fraction is zero. A missing date and one out of range
  // both leave no timestamp and are refused below.
  const auto when = date ? contracts::Timestamp::from_parts(*date, 0) : std::nullopt;
  if (!when) return std::unexpected(SocialError::Invalid);
  const std::string* text = detail::as_string(element.find("text"));
  const auto from = detail::as_i64(element.find("from_id"));
  if (!from) return std::unexpected(SocialError::Invalid);
  // The author is the numeric id as text, for example "-12" for a community, as no names are
  // looked up.
  return finish_comment(std::to_string(*id), text != nullptr ? *text : std::string(kEmDash),
                        std::to_string(*from), *when);
}

}  // namespace

// Turns one answer into a page of comments. It is all or nothing: a single element that can't be
// read fails the page, so the caller never gets a list with silent gaps. Every platform but
// YouTube is read as VK, so the caller must have ruled out the others.
std::expected<cs::Comments, SocialError> read_comments(const cs::Account& account,
                                                       std::string_view resource,
                                                       contracts::Timestamp captured_at,
                                                       const JsonValue& answer) {
  const bool youtube = account.platform == cs::Platform::YouTube;
  const JsonValue* list = youtube ? answer.find("items") : detail::at(answer, "/response/items");
  if (list == nullptr || list->kind() != JsonValue::Kind::Array) {
    return std::unexpected(SocialError::Invalid);
  }
  // Checked before any element is read, so an oversized page costs no further work.
  if (list->as_array().size() > cs::kMaxCommentsPerPage) {
    return std::unexpected(SocialError::TooLarge);
  }
  cs::Comments out{.account = account,
                   .resource = std::string(resource),
                   .captured_at = captured_at,
                   .items = {},
                   .has_more = false};
  for (const JsonValue& element : list->as_array()) {
    auto comment = youtube ? youtube_comment(account, resource, element) : vk_comment(element);
    if (!comment) return std::unexpected(comment.error());
    out.items.push_back(std::move(*comment));
  }
  if (youtube) {
    // The presence of the token is what counts; its value isn't kept, so a caller learns that more
    // exists but not where to continue.
    out.has_more = answer.find("nextPageToken") != nullptr;
  } else {
    const auto count = detail::as_u64(detail::at(answer, "/response/count"));
    // With a total of 40 and 25 items read, there is more; with 25 of 25 there isn't. A missing
    // total counts as no more.
    out.has_more = count && *count > out.items.size();
  }
  if (!cs::is_bounded_text(out.resource, 128)) return std::unexpected(SocialError::Invalid);
  if (!out.validate()) return std::unexpected(SocialError::Invalid);
  return out;
}

// Fetches the newest 25 comments in two exchanges, the first for proof of ownership and the second
// for the comments.
std::expected<cs::Comments, SocialError> comments(const cs::Account& account,
                                                  std::string_view resource,
                                                  const Credential& credential,
                                                  const Endpoints& endpoints) {
  // Needed before the counters call, which would also succeed for a Telegram channel, where no
  // comments are read.
  if (account.platform != cs::Platform::YouTube && account.platform != cs::Platform::Vk) {
    return std::unexpected(SocialError::Unsupported);
  }
  // The numbers are dropped; what matters is that the reader matched the publication to the
  // account. It also brings the checks of the account and resource, which aren't repeated here.
  if (auto proof = counters(account, resource, credential, endpoints); !proof) {
    return std::unexpected(proof.error());
  }
  // Holds an error only until one of the two branches below replaces it.
  std::expected<SocialRequest, SocialError> request = std::unexpected(SocialError::Invalid);
  if (account.platform == cs::Platform::YouTube) {
    request = get_request(detail::join(endpoints.youtube, "/youtube/v3/commentThreads?") +
                              url::form_serialize({{"part", "snippet"},
                                                   {"videoId", std::string(resource)},
                                                   {"textFormat", "plainText"},
                                                   {"order", "time"},
                                                   {"maxResults", "25"}}),
                          true);
  } else {
    request = form_request(detail::join(endpoints.vk, "/method/wall.getComments"),
                           {{"access_token", credential.token()},
                            {"v", std::string(kVkVersion)},
                            {"owner_id", account.id},
                            {"post_id", std::string(resource)},
                            {"count", "25"},
                            {"sort", "desc"},
                            {"extended", "0"}});
  }
  if (!request) return std::unexpected(request.error());
  auto answer = detail::exchange_blocking(*request, credential.token(), false, endpoints,
                                          SocialError::NotDelivered);
  if (!answer) return std::unexpected(answer.error());
  // Taken once the answer has arrived, so the capture time doesn't precede the exchange it
  // describes.
  const contracts::Timestamp captured_at = contracts::wall_clock_now();
  return read_comments(account, resource, captured_at, *answer);
}

}  // namespace comments
}  // namespace kova::integrations::social
