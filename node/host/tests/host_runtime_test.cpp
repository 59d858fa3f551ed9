#include "kova/node_host/host_runtime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kova::node_host::host_runtime {
namespace {

TEST(NativeResourceRoot, FindsResourcesBesideTheExecutable) {
  struct Case {
    const char* executable;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/Applications/Kova.app/Contents/MacOS/kovad", "/Applications/Kova.app/Contents/Resources"},
      {"Kova.app/Contents/MacOS/kovad", "Kova.app/Contents/Resources"},
      {"/usr/lib/kova/kovad", "/usr/lib/kova"},
      {"/opt/MacOS/kovad", "/opt/MacOS"},  // "MacOS" outside "Contents"
      {"MacOS/kovad", std::nullopt},       // "MacOS" without a parent
      {"kovad", std::nullopt},
      {"/kovad", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    const auto root = native_resource_root(c.executable);
    ASSERT_EQ(root.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(root->string(), *c.expected);
    }
  }
}

}  // namespace
}  // namespace kova::node_host::host_runtime
