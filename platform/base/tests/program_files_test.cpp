// Finding the installed layout's files from the program's folder.
#include "kova/base/program_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kova::base {
namespace program_files_test {

namespace fs = std::filesystem;

// A prefix of the layout under the temporary folder, removed after.
struct Prefix {
  fs::path root;
  Prefix() {
    std::string pattern = (fs::temp_directory_path() / "kova-prefix-XXXXXX").string();
    // mkdtemp writes the chosen name over the trailing X letters, so it needs the string's own
    // writable buffer, and it creates the folder too.
    root = ::mkdtemp(pattern.data());
    for (const char* folder : {"bin", "lib/kova", "share/kova/character"}) {
      fs::create_directories(root / folder);
    }
  }
  // The destructor deletes the folder, so a copy would remove it while the other object still uses
  // it.
  Prefix(const Prefix&) = delete;
  Prefix& operator=(const Prefix&) = delete;
  ~Prefix() { fs::remove_all(root); }
  // The parent folder must exist already, because a stream creates none. The temporary stream
  // closes at the end of the statement, so the file is complete on return.
  void touch(const fs::path& relative) const { std::ofstream(root / relative) << "x"; }
};

TEST(ProgramFiles, TheProgramFolderIsTheRunningProgramsOwn) {
  // On Linux this link leads to the binary of the running process.
  EXPECT_EQ(program_folder(), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST(ProgramFiles, TheLayoutsFoldersSitBesideTheProgramsFolder) {
  EXPECT_EQ(installed_folder(Installed::Modules, "/usr/bin"), "/usr/lib/kova");
  // A trailing slash adds an empty last component to a path, which must not count as a folder of
  // its own.
  EXPECT_EQ(installed_folder(Installed::Data, "/usr/bin/"), "/usr/share/kova");
  EXPECT_EQ(installed_folder(Installed::Data, "/opt/kova/./bin"), "/opt/kova/share/kova");
  // A helper program in lib/kova finds the same folders.
  EXPECT_EQ(installed_folder(Installed::Modules, "/usr/lib/kova"), "/usr/lib/kova");
  // From lib/kova the common root is two levels up, from bin only one.
  EXPECT_EQ(installed_folder(Installed::Data, "/usr/lib/kova"), "/usr/share/kova");
  EXPECT_EQ(installed_folder(Installed::Modules, ""), "");
}

TEST(ProgramFiles, AnInstalledFileIsFoundOnlyWhereItIsAndByAPlainName) {
  const Prefix prefix;
  prefix.touch("lib/kova/libkova_pdf_text.so");
  const fs::path bin = prefix.root / "bin";
  EXPECT_EQ(installed_file(Installed::Modules, "libkova_pdf_text.so", bin),
            prefix.root / "lib/kova/libkova_pdf_text.so");
  // This entry is a folder, and it is found as well, whereas helper_program refuses folders.
  EXPECT_EQ(installed_file(Installed::Data, "character", bin),
            prefix.root / "share/kova/character");
  struct Case {
    Installed part;
    const char* name;
  };
  // The file exists only under lib/kova. The name ../kova/libkova_pdf_text.so would lead right
  // back to it, so its refusal comes from the form of the name, not from a missing file.
  for (const Case& missing :
       {Case{Installed::Data, "libkova_pdf_text.so"}, Case{Installed::Modules, "other.so"},
        Case{Installed::Modules, ""}, Case{Installed::Modules, "../kova/libkova_pdf_text.so"},
        Case{Installed::Data, "../../lib/kova/libkova_pdf_text.so"},
        Case{Installed::Modules, "/etc/passwd"}}) {
    SCOPED_TRACE(missing.name);
    EXPECT_EQ(installed_file(missing.part, missing.name, bin), std::nullopt);
  }
}

TEST(ProgramFiles, AHelperProgramBesideTheProgramComesBeforeTheInstalledOne) {
  const Prefix prefix;
  const fs::path bin = prefix.root / "bin";
  EXPECT_EQ(helper_program("kova-netsetup", bin), std::nullopt);
  prefix.touch("lib/kova/kova-netsetup");
  EXPECT_EQ(helper_program("kova-netsetup", bin), prefix.root / "lib/kova/kova-netsetup");
  prefix.touch("bin/kova-netsetup");
  // Both copies exist by now, so the answer shows the order of the search.
  EXPECT_EQ(helper_program("kova-netsetup", bin), bin / "kova-netsetup");
  // A folder of that name is no program.
  fs::create_directories(prefix.root / "lib/kova/kova-reader");
  EXPECT_EQ(helper_program("kova-reader", bin), std::nullopt);
  EXPECT_EQ(helper_program("kova-netsetup", ""), std::nullopt);
}

}  // namespace program_files_test
}  // namespace kova::base
