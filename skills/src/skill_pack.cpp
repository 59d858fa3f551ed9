// Loading a skill pack from its folder.
#include "kova/skills/skill_pack.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::skills {

namespace {

constexpr std::string_view kTriggerPrefix = "// kova:trigger ";

bool is_identifier(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::optional<SkillTrigger> find_trigger(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = base::unicode::trim(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with(kTriggerPrefix)) {
      const std::string_view value = base::unicode::trim(line.substr(kTriggerPrefix.size()));
      if (value == "after_task") return SkillTrigger::AfterTask;
      if (value == "planning_failed") return SkillTrigger::PlanningFailed;
      return std::nullopt;
    }
    if (!line.empty() && !line.starts_with("//")) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<SkillPack> SkillPack::load(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<SkillScript> scripts;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::filesystem::path& path = it->path();
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension != "rhai") continue;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    if (ec || status.type() != std::filesystem::file_type::regular) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxScriptBytes) return std::nullopt;
    std::string id = name.substr(0, dot);
    if (!is_identifier(id)) return std::nullopt;
    std::optional<std::string> source = read_whole(path);
    if (!source || source->size() > kMaxScriptBytes || !base::utf8::is_valid(*source)) {
      return std::nullopt;
    }
    const std::optional<SkillTrigger> trigger = find_trigger(*source);
    if (!trigger) return std::nullopt;
    scripts.push_back(SkillScript{std::move(id), std::move(*source), *trigger});
    if (scripts.size() > kMaxScripts) return std::nullopt;
  }
  if (ec) return std::nullopt;
  std::ranges::stable_sort(scripts, {}, &SkillScript::id);
  return SkillPack(std::move(scripts));
}

}  // namespace kova::skills
