#include "kova/os/browser/internal/response_json.h"

#include <algorithm>
#include <string>

#include "kova/base/utf8.h"
#include "kova/http/http.h"

namespace kova::os::browser::internal {

namespace {

constexpr std::size_t kMaxListingBytes = 2097152;
constexpr std::size_t kMaxTargets = 32;
constexpr std::size_t kMaxMessageBytes = 2097152;
constexpr std::size_t kMaxMessagesPerCommand = 256;
constexpr std::size_t kMaxTitleChars = 300;
constexpr std::size_t kMaxUrlChars = 2048;
constexpr auto kListingTimeout = std::chrono::seconds(3);
constexpr auto kSocketTimeout = std::chrono::seconds(2);
constexpr auto kCommandTimeout = std::chrono::seconds(10);

const std::string* text_member(const json::JsonValue& value, std::string_view key) {
  const json::JsonValue* member = value.find(key);
  if (member == nullptr || member->kind() != json::JsonValue::Kind::String) return nullptr;
  return &member->as_string();
}

bool is_page_target(const json::JsonValue& target) {
  if (target.kind() != json::JsonValue::Kind::Object) return false;
  const std::string* type = text_member(target, "type");
  return type != nullptr && *type == "page";
}

}  // namespace

std::optional<std::vector<json::JsonValue>> list_pages(const OwnedSession& session) {
  if (!session.live()) return std::nullopt;
  const auto client = http::bounded_gateway_client({.redirect = http::NoRedirects{},
                                                    .timeout = kListingTimeout,
                                                    .connect_timeout = kListingTimeout,
                                                    .system_resolver = true,
                                                    .https_only = false});
  if (!client) return std::nullopt;
  http::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(session.cdp_port) + "/json/list";
  request.body_limit = kMaxListingBytes;
  const auto answer =
      http::run_blocking([&](http::Runtime& runtime) { return client->send(runtime, request); },
                         http::HttpError{http::HttpErrorKind::Connect});
  if (!answer || answer->status >= 400) return std::nullopt;
  if (!session.live()) return std::nullopt;
  auto parsed = json::parse_json(answer->body);
  if (!parsed || parsed->kind() != json::JsonValue::Kind::Array) return std::nullopt;
  json::JsonValue::Array& targets = parsed->as_array();
  if (targets.size() > kMaxTargets) return std::nullopt;
  std::vector<json::JsonValue> pages;
  for (json::JsonValue& target : targets) {
    if (is_page_target(target)) pages.push_back(std::move(target));
  }
  return pages;
}

std::optional<json::JsonValue> first_page_target(std::span<const json::JsonValue> targets) {
  const auto page = std::ranges::find_if(targets, is_page_target);
  if (page == targets.end()) return std::nullopt;
  return *page;
}

std::optional<Tab> tab_from_target(const json::JsonValue& target) {
  const std::string* id = text_member(target, "id");
  const std::string* title = text_member(target, "title");
  const std::string* url = text_member(target, "url");
  if (id == nullptr || title == nullptr || url == nullptr) return std::nullopt;
  return Tab{.id = *id,
             .title = std::string(base::utf8::first_chars(*title, kMaxTitleChars)),
             .url = std::string(base::utf8::first_chars(*url, kMaxUrlChars))};
}

std::optional<DevToolsConnection> connect_target(const OwnedSession& session,
                                                 std::string_view tab) {
  const auto pages = list_pages(session);
  if (!pages) return std::nullopt;
  const json::JsonValue* target = nullptr;
  for (const json::JsonValue& page : *pages) {
    const std::string* id = text_member(page, "id");
    if (id != nullptr && *id == tab) {
      target = &page;
      break;
    }
  }
  if (target == nullptr) return std::nullopt;
  const std::string* url = text_member(*target, "webSocketDebuggerUrl");
  if (url == nullptr) return std::nullopt;
  const std::string port = std::to_string(session.cdp_port);
  if (!url->starts_with("ws://127.0.0.1:" + port + "/devtools/page/") &&
      !url->starts_with("ws://localhost:" + port + "/devtools/page/")) {
    return std::nullopt;
  }
  auto socket = connect_loopback(session.cdp_port, kSocketTimeout);
  if (!socket) return std::nullopt;
  auto websocket = WebSocket::handshake(
      std::move(*socket), *url, {.max_message = kMaxMessageBytes, .max_frame = kMaxMessageBytes});
  if (!websocket) return std::nullopt;
  DevToolsConnection connection{
      .socket = std::move(*websocket), .deadline = monotonic_now() + kCommandTimeout, .last_id = 0};
  auto downloads =
      send_command(connection, session, "Browser.setDownloadBehavior",
                   json::JsonValue::object({{"behavior", json::JsonValue::string("deny")}}));
  if (!downloads) return std::nullopt;
  return connection;
}

std::optional<json::JsonValue> send_command(DevToolsConnection& connection,
                                            const OwnedSession& session, std::string_view method,
                                            json::JsonValue params) {
  connection.deadline = monotonic_now() + kCommandTimeout;
  if (!session.live()) return std::nullopt;
  const std::uint64_t id = ++connection.last_id;
  const std::string message = json::to_json_text(
      json::JsonValue::object({{"id", json::JsonValue::u64(id)},
                               {"method", json::JsonValue::string(std::string(method))},
                               {"params", std::move(params)}}));
  if (!connection.socket.send_text(message)) return std::nullopt;
  for (std::size_t read = 0; read < kMaxMessagesPerCommand; ++read) {
    if (!session.live() || monotonic_now() >= connection.deadline) return std::nullopt;
    auto next = connection.socket.read();
    if (!next) return std::nullopt;
    if (next->kind != WebSocket::Kind::Text) continue;
    auto parsed = json::parse_json(next->data);
    if (!parsed) return std::nullopt;
    if (parsed->kind() != json::JsonValue::Kind::Object) continue;
    const json::JsonValue* answered = parsed->find("id");
    if (answered == nullptr || answered->kind() != json::JsonValue::Kind::U64 ||
        answered->as_u64() != id) {
      continue;
    }
    if (parsed->find("error") != nullptr) return std::nullopt;
    const json::JsonValue* result = parsed->find("result");
    return result != nullptr ? *result : json::JsonValue();
  }
  return std::nullopt;
}

}  // namespace kova::os::browser::internal

namespace kova::os::browser {

std::optional<std::vector<Tab>> tabs(const contracts::Uuid& session) {
  const auto owned = internal::live_session(session);
  if (!owned) return std::nullopt;
  const auto pages = internal::list_pages(*owned);
  if (!pages) return std::nullopt;
  std::vector<Tab> found;
  for (const json::JsonValue& page : *pages) {
    if (auto tab = internal::tab_from_target(page)) found.push_back(std::move(*tab));
  }
  return found;
}

}  // namespace kova::os::browser
