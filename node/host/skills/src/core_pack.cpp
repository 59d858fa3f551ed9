/*
 * Holds the one skill pack this process uses and hands it to run_pack and core_pack. The first
 * priming, by whichever function, spends a once flag and decides the pack, or that there is none;
 * only the prime_again functions replace it later. Writers go through hold under the mutex, while
 * readers just load an atomic pointer.
 */
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

#include "kova/base/program_files.h"
#include "kova/node_skills/core_ring.h"
#include "kova/node_skills/pack.h"

namespace kova::node_skills {
namespace {

struct Cell {
  // Spent by the first priming even when nothing was admitted, so a failed admission is not tried
  // again on each call.
  std::once_flag once;
  std::mutex mutex;
  // Every pack ever admitted stays here, so a pointer handed out before a
  // test primed again still points at a live pack.
  std::list<skills::SkillPack> packs;
  // Points into `packs` or is null. A list keeps its elements in place as it grows, which a vector
  // would not, so the pointer survives later additions.
  std::atomic<const skills::SkillPack*> current{nullptr};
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

std::optional<skills::SkillPack> admitted_at(const std::optional<std::filesystem::path>& folder) {
  if (folder) {
    // A folder that does not admit falls through to the path below, which is relative and so
    // depends on the working folder.
    if (auto pack = admitted(*folder, kCoreSkillRing)) return pack;
  }
  return admitted("kova/node/resources/skills/core", kCoreSkillRing);
}

std::optional<skills::SkillPack> admitted_native() {
  return admitted_at(base::installed_file(base::Installed::Data, "skills/core"));
}

void hold(Cell& c, std::optional<skills::SkillPack> pack) {
  const std::lock_guard lock(c.mutex);
  // Priming without a pack clears only the current pointer; packs admitted earlier stay in the
  // list for those still holding them.
  if (!pack) {
    c.current.store(nullptr);
    return;
  }
  c.packs.push_back(*std::move(pack));
  // Stored after the pack is in the list, so a reader that loads without the mutex finds a
  // finished pack.
  c.current.store(&c.packs.back());
}

}  // namespace

std::string_view core_trust_ring() noexcept {
  return kCoreSkillRing;
}

void prime_native() noexcept {
  Cell& c = cell();
  std::call_once(c.once, [&] { hold(c, admitted_native()); });
}

void prime_with(const std::filesystem::path& folder, std::string_view ring) noexcept {
  Cell& c = cell();
  std::call_once(c.once, [&] { hold(c, admitted(folder, ring)); });
}

void prime_again_with(const std::filesystem::path& folder, std::string_view ring) noexcept {
  Cell& c = cell();
  // Spends the flag, or waits for a priming under way, so that a later prime_native or run_pack
  // cannot overwrite the pack set here.
  std::call_once(c.once, [] {});
  hold(c, admitted(folder, ring));
}

void prime_again_native() noexcept {
  Cell& c = cell();
  std::call_once(c.once, [] {});
  hold(c, admitted_native());
}

SkillRunOutcome run_pack(const std::optional<std::filesystem::path>& root,
                         skills::SkillTrigger trigger, HostData data, AcceptFlags flags,
                         std::string_view subject) {
  Cell& c = cell();
  if (root) {
    // `root` counts only if nothing was primed yet; afterwards it is ignored.
    std::call_once(c.once, [&] { hold(c, admitted_at(*root / "skills/core")); });
  } else {
    prime_native();
  }
  const skills::SkillPack* pack = c.current.load();
  if (pack == nullptr) return SkillRunOutcome{};
  return run_pack_with(*pack, trigger, std::move(data), flags, subject);
}

const skills::SkillPack* core_pack() noexcept {
  prime_native();
  return cell().current.load();
}

}  // namespace kova::node_skills
