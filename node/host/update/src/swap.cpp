/*
 * Replaces an installed application folder with a staged one by renames, and can reverse that.
 * plan_swap only computes paths; apply_swap carries the plan out and takes back its own finished
 * steps when a later one fails, while undo_plan gives run_renames the reversal of a whole plan.
 * The former installation stays beside the new one with ".old" added to its name until
 * clear_stale_aside has moved its models out and deleted it.
 */
#include "kova/update/swap.h"

#include <cstdio>
#include <system_error>

namespace kova::update {
namespace {

bool names_an_app(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // Only the last suffix counts: "Kova.app" passes, the set-aside "Kova.app.old" does not, nor
  // does a bare ".app".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return std::string_view(name).substr(dot + 1) == "app";
}

bool rename_one(const Rename& step) {
  return std::rename(step.from.c_str(), step.to.c_str()) == 0;
}

}  // namespace

// Climbs from the path itself, so the nearest match wins:
// "/Applications/Kova.app/Contents/MacOS/kovad" gives "/Applications/Kova.app".
std::optional<std::filesystem::path> installation_root(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (;;) {
    if (names_an_app(at)) return at;
    std::filesystem::path parent = at.parent_path();
    // The climb ends here: the parent of "/" is "/" itself, and a one-part relative path has an
    // empty parent.
    if (parent.empty() || parent == at) return std::nullopt;
    at = std::move(parent);
  }
}

std::optional<std::filesystem::path> aside_path(const std::filesystem::path& path) {
  auto root = installation_root(path);
  if (!root) return std::nullopt;
  std::filesystem::path aside = *root;
  // += extends the last name; / would give a path inside the installation.
  aside += ".old";
  return aside;
}

SwapPlan plan_swap(const std::filesystem::path& executable, const std::filesystem::path& staging) {
  SwapPlan plan;
  const auto root = installation_root(executable);
  if (!root) return plan;
  std::filesystem::path aside = *root;
  aside += ".old";
  // The installed folder must move away first, because a rename does not replace a folder that has
  // content.
  plan.steps = {Rename{*root, aside}, Rename{staging, *root}};
  if (executable.has_filename()) {
    plan.relaunch = *root / "Contents" / "MacOS" / executable.filename();
  }
  return plan;
}

std::vector<Rename> undo_plan(const SwapPlan& plan) {
  std::vector<Rename> undo;
  for (auto step = plan.steps.rbegin(); step != plan.steps.rend(); ++step) {
    undo.push_back(Rename{step->to, step->from});
  }
  return undo;
}

// Stops at the first failure and leaves the earlier renames in place, unlike apply_swap.
bool run_renames(const std::vector<Rename>& renames) {
  for (const Rename& step : renames) {
    if (!rename_one(step)) return false;
  }
  return true;
}

SwapOutcome apply_swap(const SwapPlan& plan) {
  if (plan.steps.empty()) return SwapOutcome::NoBundle;
  std::vector<Rename> done;
  for (const Rename& step : plan.steps) {
    if (rename_one(step)) {
      done.push_back(Rename{step.to, step.from});
      continue;
    }
    // A failed first step has changed nothing, yet gives Failed, as a failed rollback does;
    // RolledBack means each finished step was reversed.
    if (done.empty()) return SwapOutcome::Failed;
    for (auto inverse = done.rbegin(); inverse != done.rend(); ++inverse) {
      if (!rename_one(*inverse)) return SwapOutcome::Failed;
    }
    return SwapOutcome::RolledBack;
  }
  return SwapOutcome::Applied;
}

void clear_stale_aside(const std::filesystem::path& executable,
                       const std::filesystem::path& model_home,
                       const std::function<void()>& models_adopted) {
  std::error_code error;
  const auto aside = aside_path(executable);
  if (!aside || !std::filesystem::is_directory(*aside, error)) return;
  const std::filesystem::path candidates[] = {
      *aside / "models",
      *aside / "resources" / "models",
      *aside / "Contents" / "Resources" / "models",
      *aside / "Contents" / "Resources" / "resources" / "models",
  };
  const std::filesystem::path* found = nullptr;
  for (const std::filesystem::path& candidate : candidates) {
    if (std::filesystem::is_directory(candidate / "bundles", error)) {
      found = &candidate;
      break;
    }
  }
  if (found != nullptr) {
    // When model_home exists, or its state cannot be read, the whole aside folder stays, since
    // deleting it would delete the models inside.
    if (std::filesystem::exists(model_home, error) || error) return;
    std::filesystem::create_directories(model_home.parent_path(), error);
    // A parent folder that could not be created also shows up here, as a failed rename, and the
    // models stay where they are.
    if (std::rename(found->c_str(), model_home.c_str()) != 0) return;
    if (models_adopted) models_adopted();
  }
  std::filesystem::remove_all(*aside, error);
}

void sweep_stale(const std::filesystem::path& executable) {
  const auto root = installation_root(executable);
  if (!root) return;
  const std::filesystem::path parent = root->parent_path();
  if (parent.empty()) return;
  std::error_code error;
  std::filesystem::directory_iterator it(parent, error);
  if (error) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return;
    const std::string name = it->path().filename().string();
    if (name.size() >= kStagingPrefix.size() && name.starts_with(kStagingPrefix)) {
      // A separate error code keeps one failed deletion from ending the scan.
      std::error_code ignored;
      std::filesystem::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace kova::update
