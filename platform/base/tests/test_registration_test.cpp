/*
 * Checks that registered tests keep their names, order, files and lines, and that a fixture's
 * set-up and members reach its tests. Constants beside the declarations hold their lines; the last
 * test looks the suites up in the UnitTest registry and compares their tests with a table.
 */
#include "kova/testkit/test_registration.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kova::testkit {
namespace {

// Compared with each other and not with 1, so a repeated run in one process still passes: in the
// second, 2 set-ups equal 1 tear-down plus 1.
int suite_set_ups = 0;
int suite_tear_downs = 0;

class Registered : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ++suite_set_ups; }
  static void TearDownTestSuite() { ++suite_tear_downs; }
  void SetUp() override { value = 7; }

  int value = 0;
  // A function of the fixture's own named make: the test class must not hide it.
  static int make(int x) { return x + 1; }
};

// The table counts from here: Second is at first_line + 1 and the first fixture test at first_line
// + 3, so the blank line between them counts too.
constexpr int first_line = __LINE__ + 1;
TEST(Registration, First) {}
TEST(Registration, Second) {}

TEST_F(Registered, SeesItsFixtureAndItsMembers) {
  EXPECT_EQ(value, 7);
  EXPECT_EQ(make(1), 2);
  // The suite's set-up has run once for this run of it, its tear-down not yet.
  EXPECT_EQ(suite_set_ups, suite_tear_downs + 1);
}

constexpr int fixture_line = __LINE__ + 1;
TEST_F(Registered, RunsAfterTheFirst) {
  EXPECT_EQ(suite_set_ups, suite_tear_downs + 1);
}

// The test classes keep GoogleTest's names, which FRIEND_TEST refers to.
static_assert(sizeof(Registration_First_Test) > 0);
static_assert(sizeof(Registered_RunsAfterTheFirst_Test) > 0);

const ::testing::TestSuite* suite_named(std::string_view name) {
  const auto* unit = ::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit->total_test_suite_count(); ++i) {
    if (unit->GetTestSuite(i)->name() == name) {
      return unit->GetTestSuite(i);
    }
  }
  return nullptr;
}

constexpr int check_line = __LINE__ + 1;
TEST(Registration, KeepsNamesOrderFilesAndLines) {
  struct Expected {
    std::string_view suite;
    int index;
    std::string_view name;
    int line;
  };
  const Expected expected[] = {
      {"Registration", 0, "First", first_line},
      {"Registration", 1, "Second", first_line + 1},
      {"Registration", 2, "KeepsNamesOrderFilesAndLines", check_line},
      {"Registered", 0, "SeesItsFixtureAndItsMembers", first_line + 3},
      {"Registered", 1, "RunsAfterTheFirst", fixture_line},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const auto* suite = suite_named(e.suite);
    // Fatal, because the suite is dereferenced next; the lookups after the loop also rely on both
    // suites having been found here.
    ASSERT_NE(suite, nullptr);
    ASSERT_LT(e.index, suite->total_test_count());
    const auto* info = suite->GetTestInfo(e.index);
    EXPECT_EQ(std::string_view(info->test_suite_name()), e.suite);
    EXPECT_EQ(std::string_view(info->name()), e.name);
    EXPECT_EQ(std::string_view(info->file()), __FILE__);
    EXPECT_EQ(info->line(), e.line);
    EXPECT_EQ(info->type_param(), nullptr);
    EXPECT_EQ(info->value_param(), nullptr);
  }
  EXPECT_EQ(suite_named("Registration")->total_test_count(), 3);
  EXPECT_EQ(suite_named("Registered")->total_test_count(), 2);
}

}  // namespace
}  // namespace kova::testkit
