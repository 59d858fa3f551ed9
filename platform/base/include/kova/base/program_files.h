// Where a running program of ours finds the files it was installed with.
//
// The installed layout (`cmake --install`, the Debian package) puts the
// programs in <prefix>/bin, the modules and helper programs they load or
// start in <prefix>/lib/kova and their read-only data in <prefix>/share/kova.
// Each is found from the running program's own folder, so a copied or
// relocated installation works and an installed program never reaches into
// the build tree it came from. A build tree writes helper programs beside
// the programs (bin/) and passes the paths of its modules on; a caller tries
// the installed copy first and its build path after.
//
//   if (auto module = base::installed_file(base::Installed::Modules, "libkova_pdf_text.so")) {
//     ... open *module ...
//   }
//   auto helper = base::helper_program("kova-netsetup");  // bin/ in the build, else lib/kova
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kova::base {

enum class Installed {
  Modules,  // <prefix>/lib/kova
  Data,     // <prefix>/share/kova
};

// The folders of the layout, below the prefix; the install rules use the same.
inline constexpr std::string_view kModulesFolder = "lib/kova";
inline constexpr std::string_view kDataFolder = "share/kova";

// The folder of the running program (what /proc/self/exe names), or the
// empty path when it cannot be read.
[[nodiscard]] std::filesystem::path program_folder();

// The layout's folder for a program in `programs` (<prefix>/bin, or
// <prefix>/lib/kova for a helper program): <prefix>/lib/kova or
// <prefix>/share/kova. Empty for an empty `programs`.
[[nodiscard]] std::filesystem::path installed_folder(Installed part,
                                                     const std::filesystem::path& programs);
[[nodiscard]] std::filesystem::path installed_folder(Installed part);

// The file or folder `name` in that folder when it is there; none otherwise
// (also for a name that is empty, absolute or climbs out with "..").
[[nodiscard]] std::optional<std::filesystem::path> installed_file(
    Installed part, std::string_view name, const std::filesystem::path& programs);
[[nodiscard]] std::optional<std::filesystem::path> installed_file(Installed part,
                                                                  std::string_view name);

// A helper program the running program starts: `name` beside it (where the
// build writes helper programs), else in <prefix>/lib/kova; none when
// neither holds a file of that name.
[[nodiscard]] std::optional<std::filesystem::path> helper_program(
    std::string_view name, const std::filesystem::path& programs);
[[nodiscard]] std::optional<std::filesystem::path> helper_program(std::string_view name);

}  // namespace kova::base
