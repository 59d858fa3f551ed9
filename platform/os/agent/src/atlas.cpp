#include "kova/os/agent/atlas.h"

#include <vector>

#include "kova/base/utf8.h"
#include "kova/json/value.h"
#include "kova/os/agent/workspace.h"

namespace kova::os::agent {
namespace {

// Lines first..last (counted from 1) of `content`, split at "\n" with a
// trailing "\r" removed from each, joined by "\n"; lines past the end are
// missing.
std::string quoted_lines(std::string_view content, std::uint64_t first, std::uint64_t last) {
  std::vector<std::string_view> taken;
  std::uint64_t number = 1;
  std::size_t start = 0;
  // As lines are counted in a text: a line feed at the very end opens no
  // further line.
  while (start < content.size() && number <= last) {
    const std::size_t end = content.find('\n', start);
    std::string_view line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (number >= first) taken.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++number;
  }
  std::string joined;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined.append(taken[i]);
  }
  return joined;
}

// The quoted source with "\r\n" read as "\n", without its trailing line
// feeds. The line ends are read first, so a quote that ends in "\r\n" keeps
// no stray "\r" at its end.
std::string normalized_source(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    out.push_back(source[i]);
  }
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

bool definition_matches(const std::filesystem::path& root, const json::JsonValue& entry) {
  if (entry.kind() != json::JsonValue::Kind::Object) return false;
  const json::JsonValue* path = entry.find("path");
  const json::JsonValue* lines = entry.find("lines");
  const json::JsonValue* source = entry.find("source");
  if (path == nullptr || path->kind() != json::JsonValue::Kind::String) return false;
  if (source == nullptr || source->kind() != json::JsonValue::Kind::String) return false;
  if (lines == nullptr || lines->kind() != json::JsonValue::Kind::Array) return false;
  const json::JsonValue::Array& range = lines->as_array();
  if (range.size() != 2 || range[0].kind() != json::JsonValue::Kind::U64 ||
      range[1].kind() != json::JsonValue::Kind::U64) {
    return false;
  }
  const std::uint64_t first = range[0].as_u64();
  const std::uint64_t last = range[1].as_u64();
  if (first < 1 || first > last || last > kAtlasMaxLine) return false;
  const auto file = resolve_workspace_path(root, path->as_string());
  if (!file) return false;
  const auto content = read_workspace_file(*file);
  if (!content || !base::utf8::is_valid(*content)) return false;
  return quoted_lines(*content, first, last) == normalized_source(source->as_string());
}

}  // namespace

std::optional<std::string> atlas_observation(const std::filesystem::path& root,
                                             std::string_view artifact_sha256,
                                             std::string_view tool_output) {
  auto parsed = json::parse_json(tool_output);
  if (!parsed || parsed->kind() != json::JsonValue::Kind::Object) return std::nullopt;
  const json::JsonValue* snapshot = parsed->find("snapshot");
  if (snapshot == nullptr || snapshot->kind() != json::JsonValue::Kind::String ||
      snapshot->as_string().empty() || snapshot->as_string().size() > kAtlasSnapshotMaxBytes) {
    return std::nullopt;
  }
  const json::JsonValue* definitions = parsed->find("source_definitions");
  if (definitions == nullptr || definitions->kind() != json::JsonValue::Kind::Array ||
      definitions->as_array().size() > kAtlasMaxDefinitions) {
    return std::nullopt;
  }
  for (const json::JsonValue& entry : definitions->as_array()) {
    if (!definition_matches(root, entry)) return std::nullopt;
  }
  json::JsonValue snapshot_copy = *snapshot;
  std::vector<json::JsonValue::Member> members;
  members.emplace_back("adapter_version", json::JsonValue::u64(1));
  members.emplace_back("artifact_sha256", json::JsonValue::string(std::string(artifact_sha256)));
  members.emplace_back("observation", std::move(*parsed));
  members.emplace_back("snapshot", std::move(snapshot_copy));
  return json::to_json_text(json::JsonValue::object(std::move(members)));
}

}  // namespace kova::os::agent
