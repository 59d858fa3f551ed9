#include <mutex>
#include <optional>
#include <system_error>

#include "kova/node_skills/core_ring.h"
#include "kova/node_skills/pack.h"

namespace kova::node_skills {
namespace {

struct Cell {
  std::once_flag once;
  std::optional<skills::SkillPack> pack;
};

Cell& cell() noexcept {
  static Cell c;
  return c;
}

std::optional<std::filesystem::path> resource_root() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.has_parent_path()) return std::nullopt;
  const std::filesystem::path folder = self.parent_path();
  if (folder.filename() == "MacOS" && folder.has_parent_path()) {
    return folder.parent_path() / "Resources";
  }
  return folder;
}

std::optional<skills::SkillPack> admitted(const std::filesystem::path& folder,
                                          std::string_view ring) {
  auto pack = admit_core_skill_pack(folder, ring);
  if (!pack) return std::nullopt;
  return *std::move(pack);
}

}  // namespace

std::string_view core_trust_ring() noexcept {
  return kCoreSkillRing;
}

void prime_native() noexcept {
  Cell& c = cell();
  std::call_once(c.once, [&] {
    if (const auto root = resource_root()) c.pack = admitted(*root / "skills" / "core", kCoreSkillRing);
    if (!c.pack) c.pack = admitted("kova/node/resources/skills/core", kCoreSkillRing);
  });
}

void prime_with(const std::filesystem::path& folder, std::string_view ring) noexcept {
  Cell& c = cell();
  std::call_once(c.once, [&] { c.pack = admitted(folder, ring); });
}

const skills::SkillPack* core_pack() noexcept {
  prime_native();
  const Cell& c = cell();
  return c.pack ? &*c.pack : nullptr;
}

}  // namespace kova::node_skills
