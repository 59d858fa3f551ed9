#include "kova/integrations/social.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <utility>
#include <variant>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "social_internal.h"

namespace kova::integrations::social {

namespace cs = contracts::social;
using json::JsonValue;

namespace detail {

std::optional<std::uint64_t> read_u64(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

std::optional<std::int64_t> read_i64(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto magnitude = read_u64(text);
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > kMax + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - *magnitude);
  }
  if (*magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

const JsonValue* at(const JsonValue& value, std::string_view pointer) {
  const JsonValue* here = &value;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const std::size_t end = pointer.find('/');
    const std::string_view token = pointer.substr(0, end);
    pointer = end == std::string_view::npos ? std::string_view{} : pointer.substr(end);
    if (here->kind() == JsonValue::Kind::Object) {
      here = here->find(token);
    } else if (here->kind() == JsonValue::Kind::Array) {
      const auto index = read_u64(token);
      if (!index || token.front() == '+' || *index >= here->as_array().size()) return nullptr;
      here = &here->as_array()[*index];
    } else {
      return nullptr;
    }
    if (here == nullptr) return nullptr;
  }
  return here;
}

std::optional<std::int64_t> as_i64(const JsonValue* value) noexcept {
  if (value == nullptr) return std::nullopt;
  if (value->kind() == JsonValue::Kind::I64) return value->as_i64();
  if (value->kind() == JsonValue::Kind::U64 &&
      value->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value->as_u64());
  }
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const JsonValue* value) noexcept {
  if (value == nullptr || value->kind() != JsonValue::Kind::U64) return std::nullopt;
  return value->as_u64();
}

const std::string* as_string(const JsonValue* value) noexcept {
  if (value == nullptr || value->kind() != JsonValue::Kind::String) return nullptr;
  return &value->as_string();
}

bool telegram_token_ok(std::string_view token) noexcept {
  for (const char c : token) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ':' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string join(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  out += path;
  return out;
}

bool never_connected(const http::HttpError& error) noexcept {
  switch (error.kind) {
    case http::HttpErrorKind::Connect:
    case http::HttpErrorKind::DnsDenied:
    case http::HttpErrorKind::HttpsOnly:
    case http::HttpErrorKind::InvalidRequest:
      return true;
    default:
      return false;
  }
}

std::expected<JsonValue, SocialError> exchange_blocking(const SocialRequest& request,
                                                        std::string_view token, bool write,
                                                        const Endpoints& endpoints,
                                                        SocialError runtime_error) {
  return http::run_blocking(
      [&](http::Runtime& runtime) {
        return social_exchange(runtime, request, token, write, endpoints);
      },
      runtime_error);
}

std::expected<JsonValue, SocialError> vk_method_call(http::Runtime& runtime,
                                                     std::string_view method,
                                                     url::FormPairs pairs,
                                                     const Credential& credential, bool write,
                                                     const Endpoints& endpoints) {
  pairs.emplace_back("access_token", credential.token());
  pairs.emplace_back("v", std::string(kVkVersion));
  std::string path = "/method/";
  path += method;
  auto request = form_request(join(endpoints.vk, path), std::move(pairs));
  if (!request) return std::unexpected(request.error());
  return social_exchange(runtime, *request, credential.token(), write, endpoints);
}

}  // namespace detail

namespace {

using detail::as_i64;
using detail::as_string;
using detail::at;

std::size_t scalar_count(std::string_view text) noexcept {
  return base::utf8::count(text);
}

// A new client with the exchange settings of the social API calls.
std::optional<http::Client> api_client(const Endpoints& endpoints) {
  return http::bounded_gateway_client({.redirect = http::NoRedirects{},
                                       .timeout = std::chrono::seconds(25),
                                       .connect_timeout = std::chrono::seconds(5),
                                       .user_agent = std::string(kUserAgent),
                                       .system_resolver = true,
                                       .https_only = true},
                                      endpoints.seams);
}

SocialError failed_for(bool write) noexcept {
  return write ? SocialError::Uncertain : SocialError::NotDelivered;
}

const cs::Payload& payload_of(const cs::Effect& effect) noexcept {
  return cs::payload(effect);
}

std::expected<std::string, SocialError> bounded_identifier(std::string id) {
  if (!cs::is_bounded_text(id, 128)) return std::unexpected(SocialError::Uncertain);
  return id;
}

}  // namespace

std::string_view code_text(SocialError error) noexcept {
  switch (error) {
    case SocialError::Unsupported:
      return "unsupported";
    case SocialError::Rejected:
      return "rejected";
    case SocialError::NotDelivered:
      return "notDelivered";
    case SocialError::Uncertain:
      return "uncertain";
    case SocialError::TooLarge:
      return "tooLarge";
    case SocialError::Invalid:
      return "invalid";
  }
  return "invalid";
}

std::expected<Credential, SocialError> Credential::try_new(std::string token) {
  if (token.empty() || token.size() > kMaxTokenBytes) return std::unexpected(SocialError::Invalid);
  for (std::size_t pos = 0; pos < token.size();) {
    const auto decoded = base::utf8::decode(token, pos);
    if (!decoded.valid || base::unicode::is_white_space(decoded.scalar) ||
        base::unicode::is_control(decoded.scalar)) {
      return std::unexpected(SocialError::Invalid);
    }
    pos += decoded.length;
  }
  return Credential(std::move(token));
}

std::expected<SocialRequest, SocialError> form_request(std::string_view url,
                                                       url::FormPairs pairs) {
  std::string body = url::form_serialize(pairs);
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::unexpected(SocialError::Invalid);
  return SocialRequest(std::move(*parsed), std::move(body), BodyKind::Form, false);
}

std::expected<SocialRequest, SocialError> json_request(std::string_view url, JsonValue body,
                                                       bool bearer) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::unexpected(SocialError::Invalid);
  return SocialRequest(std::move(*parsed), json::to_json_text(body), BodyKind::Json, bearer);
}

std::expected<SocialRequest, SocialError> get_request(std::string_view url, bool bearer) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::unexpected(SocialError::Invalid);
  return SocialRequest(std::move(*parsed), std::nullopt, BodyKind::Json, bearer);
}

namespace detail {

std::expected<JsonValue, SocialError> read_answer(http::Runtime& runtime, const http::Client& client,
                                                 http::Request out, bool write) {
  // The status decides before the body: the body of an answer outside 2xx
  // is not read. The sink holds the answer to its limit itself.
  out.body_limit = 2 * kMaxAnswerBytes;
  std::optional<std::uint16_t> status;
  bool too_large = false;
  std::string body;
  out.body_sink = [&](std::uint16_t seen, const http::HeaderList&, std::string_view piece) {
    status = seen;
    if (seen < 200 || seen > 299) return false;
    if (piece.size() > kMaxAnswerBytes - body.size()) {
      too_large = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  auto answer = client.send(runtime, out);
  if (answer) status = answer->status;
  if (status) {
    if (*status == 408 && write) return std::unexpected(SocialError::Uncertain);
    if (*status >= 400 && *status <= 499) return std::unexpected(SocialError::Rejected);
    if (*status < 200 || *status > 299) return std::unexpected(failed_for(write));
  }
  if (!answer) {
    if (too_large) {
      return std::unexpected(write ? SocialError::Uncertain : SocialError::TooLarge);
    }
    if (!write) return std::unexpected(SocialError::NotDelivered);
    return std::unexpected(!status && detail::never_connected(answer.error())
                               ? SocialError::NotDelivered
                               : SocialError::Uncertain);
  }
  auto parsed = json::parse_json(body);
  if (!parsed) return std::unexpected(write ? SocialError::Uncertain : SocialError::Invalid);
  return std::move(*parsed);
}

}  // namespace detail

std::expected<JsonValue, SocialError> social_exchange(http::Runtime& runtime,
                                                      const SocialRequest& request,
                                                      std::string_view token, bool write,
                                                      const Endpoints& endpoints) {
  const auto client = api_client(endpoints);
  if (!client) return std::unexpected(SocialError::NotDelivered);
  http::Request out;
  out.method = request.body() ? "POST" : "GET";
  out.url = request.url().href();
  if (request.bearer()) {
    std::string value = "Bearer ";
    value += token;
    out.headers.emplace_back("authorization", std::move(value));
  }
  if (request.body()) {
    out.headers.emplace_back("content-type", request.body_kind() == BodyKind::Form
                                                 ? "application/x-www-form-urlencoded"
                                                 : "application/json");
    out.body = *request.body();
  }
  return detail::read_answer(runtime, *client, std::move(out), write);
}

std::expected<void, SocialError> youtube_channel_check(const cs::Account& account,
                                                       const Credential& credential,
                                                       const Endpoints& endpoints) {
  const std::string url = detail::join(endpoints.youtube, "/youtube/v3/channels?") +
                          url::form_serialize({{"part", "id"}, {"mine", "true"}});
  auto request = get_request(url, true);
  if (!request) return std::unexpected(request.error());
  auto answer = detail::exchange_blocking(*request, credential.token(), false, endpoints,
                                          SocialError::NotDelivered);
  if (!answer) return std::unexpected(answer.error());
  const JsonValue* items = answer->find("items");
  if (items == nullptr || items->kind() != JsonValue::Kind::Array) {
    return std::unexpected(SocialError::Rejected);
  }
  for (const JsonValue& item : items->as_array()) {
    const std::string* id = as_string(item.find("id"));
    if (item.kind() == JsonValue::Kind::Object && id != nullptr && *id == account.id) return {};
  }
  return std::unexpected(SocialError::Rejected);
}

namespace {

enum class TextKind : std::uint8_t { Publish, Update, Reply, Moderate };

TextKind kind_of(const cs::Effect& effect) noexcept {
  return static_cast<TextKind>(effect.v.index());
}

std::expected<SocialRequest, SocialError> telegram_request(TextKind kind,
                                                           const cs::Payload& payload,
                                                           const std::string& text,
                                                           const std::string& target,
                                                           const Credential& credential,
                                                           const Endpoints& endpoints) {
  if (!detail::telegram_token_ok(credential.token())) return std::unexpected(SocialError::Invalid);
  if (scalar_count(text) > 4096) return std::unexpected(SocialError::TooLarge);
  std::vector<JsonValue::Member> members;
  members.emplace_back("chat_id", JsonValue::string(payload.publication.account.id));
  const char* method = "sendMessage";
  std::optional<std::int64_t> message_id;
  if (kind != TextKind::Publish) {
    message_id = detail::read_i64(target);
    if (!message_id) return std::unexpected(SocialError::Invalid);
  }
  switch (kind) {
    case TextKind::Publish:
      members.emplace_back("text", JsonValue::string(text));
      break;
    case TextKind::Update:
      method = "editMessageText";
      members.emplace_back("message_id", JsonValue::i64(*message_id));
      members.emplace_back("text", JsonValue::string(text));
      break;
    case TextKind::Reply:
      members.emplace_back(
          "reply_parameters",
          JsonValue::object({{"allow_sending_without_reply", JsonValue::boolean(true)},
                             {"message_id", JsonValue::i64(*message_id)}}));
      members.emplace_back("text", JsonValue::string(text));
      break;
    case TextKind::Moderate:
      method = "deleteMessage";
      members.emplace_back("message_id", JsonValue::i64(*message_id));
      break;
  }
  std::string path = "/bot";
  path += credential.token();
  path += '/';
  path += method;
  return json_request(detail::join(endpoints.telegram, path), JsonValue::object(std::move(members)),
                      false);
}

std::expected<SocialRequest, SocialError> vk_request(TextKind kind, const cs::Payload& payload,
                                                     const std::string& text,
                                                     const std::string& target,
                                                     const Credential& credential,
                                                     const Endpoints& endpoints) {
  url::FormPairs pairs{{"access_token", credential.token()},
                       {"v", std::string(kVkVersion)},
                       {"owner_id", payload.publication.account.id}};
  const char* method = "wall.post";
  switch (kind) {
    case TextKind::Publish:
      pairs.emplace_back("message", text);
      break;
    case TextKind::Update:
      method = "wall.edit";
      pairs.emplace_back("post_id", target);
      pairs.emplace_back("message", text);
      break;
    case TextKind::Reply: {
      method = "wall.createComment";
      const std::size_t split = target.find('_');
      if (split == std::string::npos) return std::unexpected(SocialError::Invalid);
      const std::string post = target.substr(0, split);
      const std::string comment = target.substr(split + 1);
      const auto post_number = detail::read_u64(post);
      const auto comment_number = detail::read_u64(comment);
      if (!post_number || *post_number == 0 || !comment_number || *comment_number == 0) {
        return std::unexpected(SocialError::Invalid);
      }
      pairs.emplace_back("post_id", post);
      pairs.emplace_back("reply_to_comment", comment);
      pairs.emplace_back("message", text);
      break;
    }
    case TextKind::Moderate:
      method = "wall.deleteComment";
      pairs.emplace_back("comment_id", target);
      break;
  }
  std::string path = "/method/";
  path += method;
  return form_request(detail::join(endpoints.vk, path), std::move(pairs));
}

std::expected<std::string, SocialError> telegram_ack(TextKind kind, const cs::Payload& payload,
                                                     const JsonValue& answer) {
  const JsonValue* ok = answer.find("ok");
  if (ok != nullptr && ok->kind() == JsonValue::Kind::Bool && !ok->as_bool()) {
    const auto code = detail::as_u64(answer.find("error_code"));
    if (code && (*code > 499 || *code == 408)) return std::unexpected(SocialError::Uncertain);
    if (code) return std::unexpected(SocialError::Rejected);
    return std::unexpected(SocialError::Uncertain);
  }
  if (ok == nullptr || ok->kind() != JsonValue::Kind::Bool || !ok->as_bool()) {
    return std::unexpected(SocialError::Uncertain);
  }
  const JsonValue* result = answer.find("result");
  if (kind == TextKind::Moderate && result != nullptr && result->kind() == JsonValue::Kind::Bool &&
      result->as_bool()) {
    return payload.target ? payload.target->str() : std::string{};
  }
  const auto chat = as_i64(at(answer, "/result/chat/id"));
  const auto account = detail::read_i64(payload.publication.account.id);
  const auto message = as_i64(at(answer, "/result/message_id"));
  if (!chat || !account || *chat != *account || !message) {
    return std::unexpected(SocialError::Uncertain);
  }
  return std::to_string(*message);
}

std::expected<std::string, SocialError> vk_ack(TextKind kind, const cs::Payload& payload,
                                               const JsonValue& answer) {
  if (answer.find("error") != nullptr) {
    const auto code = detail::as_u64(at(answer, "/error/error_code"));
    if (!code || *code == 1 || *code == 10) return std::unexpected(SocialError::Uncertain);
    return std::unexpected(SocialError::Rejected);
  }
  const JsonValue* response = answer.find("response");
  if ((kind == TextKind::Update || kind == TextKind::Moderate) && response != nullptr &&
      detail::as_u64(response) == std::uint64_t{1}) {
    return payload.target ? payload.target->str() : std::string{};
  }
  for (const char* pointer : {"/response/post_id", "/response/comment_id"}) {
    const JsonValue* member = at(answer, pointer);
    if (member == nullptr) continue;
    if (member->kind() == JsonValue::Kind::U64 && !as_i64(member)) continue;
    const auto number = as_i64(member);
    if (!number) return std::unexpected(SocialError::Uncertain);
    return std::to_string(*number);
  }
  return std::unexpected(SocialError::Uncertain);
}

}  // namespace

std::expected<std::string, SocialError> acknowledgement(const cs::Effect& effect,
                                                        const JsonValue& answer) {
  const cs::Payload& payload = payload_of(effect);
  const TextKind kind = kind_of(effect);
  std::expected<std::string, SocialError> id = std::unexpected(SocialError::Uncertain);
  switch (payload.publication.account.platform) {
    case cs::Platform::YouTube: {
      const std::string* text = answer.kind() == JsonValue::Kind::Object
                                    ? as_string(answer.find("id"))
                                    : nullptr;
      if (text != nullptr) id = *text;
      break;
    }
    case cs::Platform::Telegram:
      id = telegram_ack(kind, payload, answer);
      break;
    case cs::Platform::Vk:
      id = vk_ack(kind, payload, answer);
      break;
    case cs::Platform::Instagram:
    case cs::Platform::TikTok:
      break;
  }
  if (!id) return id;
  return bounded_identifier(std::move(*id));
}

std::expected<std::string, SocialError> execute(const cs::Effect& effect,
                                                const Credential& credential,
                                                const Endpoints& endpoints) {
  const cs::Payload& payload = payload_of(effect);
  if (payload.media) return std::unexpected(SocialError::Invalid);
  if (!payload.validate(cs::capability(effect))) return std::unexpected(SocialError::Invalid);
  const TextKind kind = kind_of(effect);
  const cs::Publication& publication = payload.publication;
  std::string text = kind == TextKind::Publish || kind == TextKind::Update
                         ? publication.title.str() + "\n\n" + publication.body.str()
                         : publication.body.str();
  const std::string target = payload.target ? payload.target->str() : std::string{};
  std::expected<SocialRequest, SocialError> request = std::unexpected(SocialError::Invalid);
  switch (publication.account.platform) {
    case cs::Platform::YouTube: {
      if (kind != TextKind::Reply) return std::unexpected(SocialError::Invalid);
      JsonValue body = JsonValue::object(
          {{"snippet", JsonValue::object({{"parentId", JsonValue::string(target)},
                                          {"textOriginal", JsonValue::string(text)}})}});
      request = json_request(detail::join(endpoints.youtube, "/youtube/v3/comments?part=snippet"),
                             std::move(body), true);
      break;
    }
    case cs::Platform::Telegram:
      request = telegram_request(kind, payload, text, target, credential, endpoints);
      break;
    case cs::Platform::Vk:
      request = vk_request(kind, payload, text, target, credential, endpoints);
      break;
    case cs::Platform::Instagram:
    case cs::Platform::TikTok:
      return std::unexpected(SocialError::Invalid);
  }
  if (!request) return std::unexpected(request.error());
  if (publication.account.platform == cs::Platform::YouTube) {
    if (auto checked = youtube_channel_check(publication.account, credential, endpoints);
        !checked) {
      return std::unexpected(checked.error());
    }
  }
  auto answer = detail::exchange_blocking(*request, credential.token(), true, endpoints,
                                          SocialError::Uncertain);
  if (!answer) return std::unexpected(answer.error());
  return acknowledgement(effect, *answer);
}

}  // namespace kova::integrations::social
