/*
 * Runs one GoogleTest check at a time under a fake reporter and compares what it records with a
 * table. The functions in the table hold one check each, and a constant beside each holds that
 * check's line. The first test walks the table, then confirms that nothing ran past a fatal
 * failure or a skip. The second covers passing checks, which must leave no result and not evaluate
 * what is streamed to them.
 */
#include "kova/testkit/test_failures.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kova::testkit {
namespace {

using Type = ::testing::TestPartResult::Type;

// The check must stay exactly two lines below its constant: a line added between them moves the
// recorded line away from the expected one. The same holds for the pairs below.
constexpr int equality_line = __LINE__ + 2;
void fails_equality() {
  EXPECT_EQ(1 + 1, 3) << "sum " << 7;
}

constexpr int truth_line = __LINE__ + 2;
void fails_truth() {
  EXPECT_TRUE(std::string_view("a").empty());
}

// Counts statements reached after a fatal failure or a skip; it stays 0 as long as those macros
// return from their function.
int after_fatal = 0;
constexpr int fatal_line = __LINE__ + 2;
void fails_fatally() {
  ASSERT_NE(2, 2) << "no" << std::endl << "more";
  ++after_fatal;
}

constexpr int added_line = __LINE__ + 2;
void adds_failure() {
  ADD_FAILURE() << static_cast<const int*>(nullptr);
}

constexpr int failed_line = __LINE__ + 2;
void fails_outright() {
  FAIL();
  ++after_fatal;
}

constexpr int matcher_line = __LINE__ + 2;
void fails_matcher() {
  EXPECT_THAT(5, ::testing::Lt(3));
}

void throws_nothing() {}
constexpr int throw_line = __LINE__ + 2;
void fails_throw() {
  EXPECT_THROW(throws_nothing(), std::runtime_error);
}

constexpr int skipped_line = __LINE__ + 2;
void skips() {
  GTEST_SKIP() << "later";
  ++after_fatal;
}

constexpr int success_line = __LINE__ + 2;
void succeeds() {
  SUCCEED();
}

struct Recorded {
  std::string_view name;
  void (*run)();
  Type type;
  int line;
  // The check's own text, then a line break and whatever was streamed; a skip has only the
  // streamed part.
  std::string_view message;
};

// The kind, file, line and text GoogleTest's own macros record for each check.
const Recorded recorded[] = {
    {"equality", fails_equality, Type::kNonFatalFailure, equality_line,
     "Expected equality of these values:\n  1 + 1\n    Which is: 2\n  3\nsum 7"},
    {"truth", fails_truth, Type::kNonFatalFailure, truth_line,
     "Value of: std::string_view(\"a\").empty()\n  Actual: false\nExpected: true"},
    {"fatal", fails_fatally, Type::kFatalFailure, fatal_line,
     "Expected: (2) != (2), actual: 2 vs 2\nno\nmore"},
    {"added", adds_failure, Type::kNonFatalFailure, added_line, "Failed\n(null)"},
    {"failed", fails_outright, Type::kFatalFailure, failed_line, "Failed"},
    {"matcher", fails_matcher, Type::kNonFatalFailure, matcher_line,
     "Value of: 5\nExpected: is < 3\n  Actual: 5 (of type int)"},
    {"throw", fails_throw, Type::kNonFatalFailure, throw_line,
     "Expected: throws_nothing() throws an exception of type std::runtime_error.\n"
     "  Actual: it throws nothing."},
    {"skipped", skips, Type::kSkip, skipped_line, "later"},
    {"success", succeeds, Type::kSuccess, success_line, "Succeeded"},
};

TEST(Failures, RecordWhatGoogleTestRecords) {
  for (const auto& e : recorded) {
    ::testing::TestPartResultArray results;
    {
      // The inner scope ends the interception: the destructor puts the former reporter back, so
      // the checks below report as usual.
      const ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      e.run();
    }
    // After the run: a trace in scope would be part of the recorded text.
    SCOPED_TRACE(e.name);
    ASSERT_EQ(results.size(), 1);
    const auto& result = results.GetTestPartResult(0);
    EXPECT_EQ(result.type(), e.type);
    EXPECT_EQ(std::string_view(result.file_name()), __FILE__);
    EXPECT_EQ(result.line_number(), e.line);
    EXPECT_EQ(std::string_view(result.message()), e.message);
  }
  // Fatal failures and skips still return from their function.
  EXPECT_EQ(after_fatal, 0);
}

int streamed = 0;
std::string count_streamed() {
  ++streamed;
  return "streamed";
}

TEST(Failures, PassingChecksRecordNothingAndSkipTheirStream) {
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // The streamed call sits in the failure branch of the macro, so a passing check leaves the
    // counter at 0.
    EXPECT_EQ(2, 1 + 1) << count_streamed();
    ASSERT_TRUE(true) << count_streamed();
    EXPECT_THAT(1, ::testing::Lt(3)) << count_streamed();
  }
  EXPECT_EQ(results.size(), 0);
  EXPECT_EQ(streamed, 0);
}

}  // namespace
}  // namespace kova::testkit
