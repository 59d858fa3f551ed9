#include <mutex>
#include <optional>

#include "kova/base/program_files.h"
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
    if (const auto folder = base::installed_file(base::Installed::Data, "skills/core")) {
      c.pack = admitted(*folder, kCoreSkillRing);
    }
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
