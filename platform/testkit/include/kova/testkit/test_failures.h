// GoogleTest's checks (EXPECT_*, ASSERT_*, ADD_FAILURE, FAIL, SUCCEED,
// GTEST_SKIP and gMock's EXPECT_THAT), redefined after GoogleTest's own to
// report through one call, in every test source that includes this header
// (the test executables' precompiled header does).
//
// Each check ends in GTEST_MESSAGE_AT_, whose failure branch GoogleTest
// writes out at the check: an AssertHelper and a Message (a string stream)
// made in place, assigned and destroyed, each with its exception region and,
// under the address sanitizer, its guarded stack slots. A unit of a thousand
// checks spent more than half of its compile time on those branches.
//
// Here the branch makes a Report of four plain values and assigns it what
// the check's caller streams after it, in one call kept out of line; that
// call makes GoogleTest's AssertHelper and assigns it GoogleTest's Message,
// so what a failure records (its kind, file, line and text) and when it is
// recorded stay as GoogleTest's macros make them. A check that passes never
// evaluates what is streamed after it, and a fatal one still returns from
// the function.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

namespace kova::testkit::failures {

// What a check's caller streams after it, while that is nothing: streaming
// anything into it starts GoogleTest's own Message with that value.
struct Note {};

template <class T>
::testing::Message operator<<(Note, const T& value) {
  ::testing::Message message;
  message << value;
  return message;
}

// Manipulators such as std::endl, which name no single function until the
// stream's type is known.
inline ::testing::Message operator<<(Note, std::ostream& (*manipulator)(std::ostream&)) {
  ::testing::Message message;
  message << manipulator;
  return message;
}

// A check's result as GoogleTest records it, given what was streamed after
// the check. The message is the check's own text, alive until the end of
// the check's statement, which the assignment is part of.
struct Report {
  ::testing::TestPartResult::Type type;
  const char* file;
  int line;
  const char* message;

  [[gnu::noinline]] void operator=(Note) const {
    ::testing::internal::AssertHelper(type, file, line, message) = ::testing::Message();
  }
  [[gnu::noinline]] void operator=(const ::testing::Message& note) const {
    ::testing::internal::AssertHelper(type, file, line, message) = note;
  }
};

}  // namespace kova::testkit::failures

#undef GTEST_MESSAGE_AT_
#define GTEST_MESSAGE_AT_(file, line, message, result_type)             \
  ::kova::testkit::failures::Report{result_type, file, line, message} = \
      ::kova::testkit::failures::Note {}
