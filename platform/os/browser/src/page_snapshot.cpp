#include "kova/os/browser/internal/page_snapshot.h"

#include <chrono>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/utf8.h"
#include "kova/json/writer.h"
#include "kova/os/browser/browser.h"
#include "kova/os/browser/snapshot_element.h"

namespace kova::os::browser {

namespace internal {

namespace {

using json::JsonValue;
using Kind = JsonValue::Kind;

constexpr std::size_t kMaxNodes = 200;
constexpr std::size_t kMaxSnapshotBytes = 32768;
constexpr std::size_t kMaxNodeTextChars = 300;
constexpr std::int64_t kTreeDepth = 12;

const JsonValue* member_path(const JsonValue& value, std::initializer_list<std::string_view> keys) {
  const JsonValue* at = &value;
  for (const std::string_view key : keys) {
    at = at->find(key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

// The text at `keys`, or the empty text.
std::string text_at(const JsonValue& value, std::initializer_list<std::string_view> keys) {
  const JsonValue* found = member_path(value, keys);
  return found != nullptr && found->kind() == Kind::String ? found->as_string() : std::string();
}

bool readable_url(std::string_view url) {
  return url == "about:blank" ||
         (url.starts_with("https://") && url.find('@') == std::string_view::npos);
}

char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a text box's DOM description withholds its value: no attribute
// list, or a "type" of password, file or hidden.
bool withholds_value(const JsonValue& description) {
  const JsonValue* attributes = member_path(description, {"node", "attributes"});
  if (attributes == nullptr || attributes->kind() != Kind::Array) return true;
  const JsonValue::Array& pairs = attributes->as_array();
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (pairs[i].kind() != Kind::String || pairs[i].as_string() != "type") continue;
    if (pairs[i + 1].kind() != Kind::String) continue;
    std::string type = pairs[i + 1].as_string();
    for (char& c : type) c = ascii_lower_char(c);
    if (type == "password" || type == "file" || type == "hidden") return true;
  }
  return false;
}

JsonValue empty_params() {
  return JsonValue::object({});
}

std::int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool is_state_property(const JsonValue& property) {
  const JsonValue* name = property.find("name");
  if (name == nullptr || name->kind() != Kind::String) return false;
  const std::string& text = name->as_string();
  return text == "selected" || text == "disabled" || text == "readonly" || text == "checked";
}

std::optional<contracts::browser::PageSnapshot> take_snapshot(DevToolsConnection& connection,
                                                              const OwnedSession& session,
                                                              const contracts::Uuid& id,
                                                              const std::string& tab) {
  auto frame_tree = send_command(connection, session, "Page.getFrameTree", empty_params());
  if (!frame_tree) return std::nullopt;
  const JsonValue* frame_url = member_path(*frame_tree, {"frameTree", "frame", "url"});
  if (frame_url == nullptr || frame_url->kind() != Kind::String ||
      !readable_url(frame_url->as_string())) {
    return std::nullopt;
  }
  const std::string url = frame_url->as_string();
  const std::string loader = text_at(*frame_tree, {"frameTree", "frame", "loaderId"});
  if (!send_command(connection, session, "Accessibility.enable", empty_params())) {
    return std::nullopt;
  }
  auto tree = send_command(connection, session, "Accessibility.getFullAXTree",
                           JsonValue::object({{"depth", JsonValue::i64(kTreeDepth)}}));
  if (!tree) return std::nullopt;
  const JsonValue* ax_nodes = tree->find("nodes");
  if (ax_nodes == nullptr || ax_nodes->kind() != Kind::Array) return std::nullopt;

  std::vector<contracts::browser::PageNode> nodes;
  std::string digests = "[";
  std::size_t total_bytes = 0;
  bool byte_limit_hit = false;
  for (const JsonValue& element : ax_nodes->as_array()) {
    const JsonValue* ignored = element.find("ignored");
    if (ignored != nullptr && ignored->kind() == Kind::Bool && ignored->as_bool()) continue;
    const JsonValue* backend = element.find("backendDOMNodeId");
    if (backend == nullptr || backend->kind() != Kind::U64 || backend->as_u64() > 0xFFFFFFFFULL) {
      continue;
    }
    const auto node_id = static_cast<std::uint32_t>(backend->as_u64());
    std::string role = text_at(element, {"role", "value"});
    std::string name(
        base::utf8::first_chars(text_at(element, {"name", "value"}), kMaxNodeTextChars));
    bool withheld = false;
    if (role == "searchbox" || role == "textbox") {
      const auto description =
          send_command(connection, session, "DOM.describeNode",
                       JsonValue::object({{"backendNodeId", JsonValue::u64(node_id)},
                                          {"depth", JsonValue::i64(0)}}));
      if (!description) return std::nullopt;
      withheld = withholds_value(*description);
    }
    const std::string value = withheld ? std::string() : text_at(element, {"value", "value"});

    if (digests.size() > 1) digests += ',';
    digests += '[';
    digests += std::to_string(node_id);
    digests += ",\"";
    digests += base::hex_encode(base::sha256(value));
    digests += "\",[";
    bool first_property = true;
    if (const JsonValue* properties = element.find("properties");
        properties != nullptr && properties->kind() == Kind::Array) {
      for (const JsonValue& property : properties->as_array()) {
        if (!is_state_property(property)) continue;
        if (!first_property) digests += ',';
        first_property = false;
        json::append_json(digests, property);
      }
    }
    digests += "]]";

    std::string clipped(base::utf8::first_chars(value, kMaxNodeTextChars));
    if (nodes.size() >= kMaxNodes ||
        total_bytes + name.size() + clipped.size() > kMaxSnapshotBytes) {
      byte_limit_hit = nodes.size() < kMaxNodes;
      break;
    }
    total_bytes += name.size() + clipped.size();
    nodes.push_back({.id = node_id,
                     .role = std::move(role),
                     .name = std::move(name),
                     .value = std::move(clipped)});
  }
  digests += ']';

  std::string canonical = "[";
  json::append_string(canonical, loader);
  canonical += ',';
  json::append_string(canonical, url);
  canonical += ',';
  append_elements(canonical, nodes);
  canonical += ',';
  canonical += digests;
  canonical += ']';

  const auto again = send_command(connection, session, "Page.getFrameTree", empty_params());
  if (!again || *again != *frame_tree) return std::nullopt;

  return contracts::browser::PageSnapshot{
      .session = id,
      .tab = tab,
      .document = base::hex_encode(base::sha256(canonical)),
      .url = url,
      .nodes = std::move(nodes),
      .truncated = byte_limit_hit || ax_nodes->as_array().size() > kMaxNodes,
      .captured_at_ms = wall_clock_ms()};
}

}  // namespace internal

void append_element(std::string& out, const contracts::browser::PageNode& node) {
  out += "{\"id\":";
  out += std::to_string(node.id);
  out += ",\"role\":";
  json::append_string(out, node.role);
  out += ",\"name\":";
  json::append_string(out, node.name);
  out += ",\"value\":";
  json::append_string(out, node.value);
  out += '}';
}

void append_elements(std::string& out, std::span<const contracts::browser::PageNode> nodes) {
  out += '[';
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out += ',';
    append_element(out, nodes[i]);
  }
  out += ']';
}

std::optional<contracts::browser::PageSnapshot> snapshot(const contracts::Uuid& session,
                                                         const std::string& tab) {
  const auto owned = internal::live_session(session);
  if (!owned) return std::nullopt;
  const std::lock_guard action(owned->action_lock);
  auto connection = internal::connect_target(*owned, tab);
  if (!connection) return std::nullopt;
  auto taken = internal::take_snapshot(*connection, *owned, session, tab);
  if (!taken || !owned->live()) return std::nullopt;
  {
    const std::lock_guard lock(owned->stamps_mutex);
    owned->stamps.insert_or_assign(tab,
                                   internal::SnapshotStamp{.document = taken->document,
                                                           .taken_at = internal::monotonic_now()});
  }
  return taken;
}

std::optional<PageRead> read_page(std::optional<std::uint32_t> page) {
  const contracts::Uuid& id = bridge_session();
  const auto owned = internal::live_session(id);
  if (!owned) return std::nullopt;
  const std::lock_guard action(owned->action_lock);
  const auto pages = internal::list_pages(*owned);
  if (!pages) return std::nullopt;
  std::optional<json::JsonValue> target;
  if (!page) {
    target = internal::first_page_target(*pages);
  } else if (*page < pages->size()) {
    target = (*pages)[*page];
  }
  if (!target) return std::nullopt;
  const json::JsonValue* target_id = target->find("id");
  if (target_id == nullptr || target_id->kind() != json::JsonValue::Kind::String) {
    return std::nullopt;
  }
  const std::string tab = target_id->as_string();
  auto connection = internal::connect_target(*owned, tab);
  if (!connection) return std::nullopt;
  auto taken = internal::take_snapshot(*connection, *owned, id, tab);
  if (!taken || !owned->live()) return std::nullopt;
  std::string text = "[";
  json::append_string(text, taken->url);
  text += ',';
  append_elements(text, taken->nodes);
  text += ']';
  return PageRead{.url = taken->url,
                  .text = std::move(text),
                  .captured_at_ms = taken->captured_at_ms < 0
                                        ? 0
                                        : static_cast<std::uint64_t>(taken->captured_at_ms),
                  .node_count = static_cast<std::uint32_t>(taken->nodes.size())};
}

}  // namespace kova::os::browser
