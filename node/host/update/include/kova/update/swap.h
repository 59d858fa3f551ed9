// Installing an unpacked update beside the running program: the bundle
// folder (the nearest ancestor named "<name>.app") is swapped with a staging
// folder ".kova-update-<version>" in the same parent by two renames; the old
// bundle stays as "<name>.app.old" until the next update.
//
//   auto plan = update::plan_swap(executable, staging);
//   update::clear_stale_aside(executable, model_home, on_models_adopted);
//   auto undo = update::undo_plan(plan);
//   switch (update::apply_swap(plan)) { ... }
//
// Linux installs have no such bundle: installation_root finds none, the plan
// is empty and apply_swap answers NoBundle. All routines are synchronous.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kova::update {

// The name prefix of staging folders (13 bytes).
inline constexpr std::string_view kStagingPrefix = ".kova-update-";

// The first of `path` and its ancestors whose last name has the extension
// "app" exactly (a name that is only ".app" has none).
[[nodiscard]] std::optional<std::filesystem::path> installation_root(
    const std::filesystem::path& path);
// The installation root with ".old" appended to its name.
[[nodiscard]] std::optional<std::filesystem::path> aside_path(const std::filesystem::path& path);

struct Rename {
  std::filesystem::path from;
  std::filesystem::path to;
  friend bool operator==(const Rename&, const Rename&) = default;
};

struct SwapPlan {
  std::vector<Rename> steps;
  std::optional<std::filesystem::path> relaunch;
  friend bool operator==(const SwapPlan&, const SwapPlan&) = default;
};

enum class SwapOutcome : std::uint8_t { Failed, RolledBack, NoBundle, Applied };

// [root -> root.old, staging -> root], relaunching root/Contents/MacOS/<the
// executable's name>; empty without an installation root.
[[nodiscard]] SwapPlan plan_swap(const std::filesystem::path& executable,
                                 const std::filesystem::path& staging);
// The steps reversed, each with from and to exchanged.
[[nodiscard]] std::vector<Rename> undo_plan(const SwapPlan& plan);
// Renames in order; a failure after the first undoes what was done
// (RolledBack, or Failed when an undo fails too).
[[nodiscard]] SwapOutcome apply_swap(const SwapPlan& plan);
// Renames in list order and stops at the first failure; true when all
// succeeded.
[[nodiscard]] bool run_renames(const std::vector<Rename>& renames);

// Removes the previous update's aside. An aside that holds an older
// bundle's models folder (one with "bundles" in it) gives the folder to
// `model_home` when that does not exist yet, calling `models_adopted`; when
// the model home exists, or the move fails, the aside stays.
void clear_stale_aside(const std::filesystem::path& executable,
                       const std::filesystem::path& model_home,
                       const std::function<void()>& models_adopted);

// Removes every entry beside the installation root whose name begins with
// ".kova-update-". Errors are ignored.
void sweep_stale(const std::filesystem::path& executable);

// Unpacks a TAR archive whose entries lie under one top-level folder into
// `staging` (which then is that folder). At most 50000 entries, only files
// and folders, only plain names below the top. Any failure removes
// `staging` whole.
inline constexpr std::size_t kMaxArchiveEntries = 50000;
[[nodiscard]] bool extract_install_dir(const std::filesystem::path& archive,
                                       const std::filesystem::path& staging);

}  // namespace kova::update
