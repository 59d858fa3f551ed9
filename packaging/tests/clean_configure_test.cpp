// A newcomer's first configure says nothing alarming: a fresh build folder
// configured with the options of scripts/test (the CI build) and of
// scripts/package (the release tree, which scripts/run's resembles) prints
// no CMake warning. Configure only; nothing is built.
#include <string>
#include <vector>

#include "children.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace kova::packaging {
namespace clean_configure_test {

struct Case {
  const char* name;
  std::vector<std::string> options;
};

TEST(CleanConfigure, AFreshBuildFolderIsConfiguredWithoutAWarning) {
  const Case cases[] = {
      {"the CI build",
       {"-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1", "-DKOVA_WERROR=ON",
        "-DKOVA_SANITIZE=ON", "-DKOVA_BENCH=ON"}},
      {"the release tree",
       {"-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DKOVA_BENCH=OFF", "-DKOVA_TEST_FILTER=^no test$"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::TempDir build;
    std::vector<std::string> args{KOVA_CMAKE, "-S",   KOVA_SOURCE_TREE, "-B", build.path().string(),
                                  "-G",       "Ninja"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto configured = testing::run(args);
    ASSERT_EQ(configured.status, 0) << configured.out;
    for (const char* warning : {"CMake Warning", "CMake Deprecation Warning"}) {
      EXPECT_EQ(configured.out.find(warning), std::string::npos) << configured.out;
    }
    EXPECT_NE(configured.out.find("-- Generating done"), std::string::npos) << configured.out;
  }
}

}  // namespace clean_configure_test
}  // namespace kova::packaging
