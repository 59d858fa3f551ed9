/*
 * Finds installed folders, files and helper programs relative to the folder of the running
 * executable, so an installation can sit under any prefix. The overloads without a folder argument
 * pass program_folder() to those that take one. An unknown program folder is an empty path, which
 * ends every lookup with an empty path or nullopt.
 */
#include "kova/base/program_files.h"

#include <system_error>

namespace kova::base {

namespace fs = std::filesystem;

namespace {

// A plain relative name: not empty, not absolute, no "." or ".." part.
bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  const fs::path path(name);
  if (path.is_absolute()) return false;
  for (const fs::path& part : path) {
    // A trailing slash yields an empty last part, so "name/" is refused too.
    if (part == "." || part == ".." || part.empty()) return false;
  }
  return true;
}

bool is_there(const fs::path& path) {
  std::error_code error;
  // The error_code overload does not throw on a failed lookup; the failure counts as absent.
  return fs::exists(path, error);
}

}  // namespace

fs::path program_folder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

fs::path installed_folder(Installed part, const fs::path& programs) {
  if (programs.empty()) return {};
  fs::path folder = programs.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // "/usr/bin/" is "/usr/bin"
  // A helper program installed in <prefix>/lib/kova is two folders below
  // the prefix, a program in <prefix>/bin one.
  fs::path prefix = folder.parent_path();
  // Both trailing names must match: "/usr/lib/kova" leads to "/usr", as "/usr/bin" does, while a
  // folder that shares only the last name goes up one level.
  if (folder.filename() == fs::path(kModulesFolder).filename() &&
      folder.parent_path().filename() == fs::path(kModulesFolder).parent_path()) {
    prefix = prefix.parent_path();
  }
  return prefix / (part == Installed::Modules ? kModulesFolder : kDataFolder);
}

fs::path installed_folder(Installed part) {
  return installed_folder(part, program_folder());
}

std::optional<fs::path> installed_file(Installed part, std::string_view name,
                                       const fs::path& programs) {
  // Must come before the join, because appending an absolute path would replace the folder and
  // ".." would climb out of it.
  if (!plain_name(name)) return std::nullopt;
  const fs::path folder = installed_folder(part, programs);
  if (folder.empty()) return std::nullopt;
  fs::path file = folder / name;
  if (!is_there(file)) return std::nullopt;
  return file;
}

std::optional<fs::path> installed_file(Installed part, std::string_view name) {
  return installed_file(part, name, program_folder());
}

std::optional<fs::path> helper_program(std::string_view name, const fs::path& programs) {
  if (!plain_name(name) || programs.empty()) return std::nullopt;
  std::error_code error;
  // A program beside the running one wins over the one in the modules folder.
  if (fs::path beside = programs / name; fs::is_regular_file(beside, error)) return beside;
  auto installed = installed_file(Installed::Modules, name, programs);
  // installed_file checks only that something exists, so a directory of that name is ruled out
  // here.
  if (installed && fs::is_regular_file(*installed, error)) return installed;
  return std::nullopt;
}

std::optional<fs::path> helper_program(std::string_view name) {
  return helper_program(name, program_folder());
}

}  // namespace kova::base
