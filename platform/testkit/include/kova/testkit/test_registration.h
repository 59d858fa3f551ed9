// TEST and TEST_F that register each test through one call of a few
// constants, defined after GoogleTest's own and taking their place in every
// test source that includes this header (the test executables' precompiled
// header does).
//
// GoogleTest's macros register a test by building its CodeLocation (a
// std::string), resolving the suite's set-up and tear-down functions and
// constructing a factory class of the test's own, all written out in the
// initialiser of the test's registration. A translation unit runs every
// such initialiser from one function, so that function grows with the
// number of tests in the unit (a unity batch holds hundreds), with a
// temporary string and an exception region for each of them, and the
// compiler's passes over it grow faster than its size: a file of 900 empty
// tests compiled in 24 s at -O0 under the address sanitizer and in 29 s at
// -O1 under the thread sanitizer.
//
// Here the work of a registration is done by ::testing::RegisterTest,
// instantiated once per fixture class, and a test adds only its class and a
// function that makes an instance of it. The tests, their names, their
// order (the order of their definitions in a unit), their fixtures' type
// ids, the file and line they report and what their failures print stay as
// GoogleTest's macros make them; the class keeps GoogleTest's name
// <suite>_<name>_Test.
#pragma once

#include <gtest/gtest.h>

namespace kova::testkit::registration {

// The factory RegisterTest keeps for a test: it makes the test through the
// test class's own function and hands it out as its fixture.
template <class Fixture>
struct maker {
  Fixture* (*make)();
  Fixture* operator()() const { return make(); }
};

// Registers one test whose fixture is Fixture (::testing::Test for TEST).
// Kept out of line, so each test's initialiser is a single call.
template <class Fixture>
[[gnu::noinline]] ::testing::TestInfo* add(const char* suite, const char* name, const char* file,
                                           int line, Fixture* (*make)()) {
  return ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line, maker<Fixture>{make});
}

}  // namespace kova::testkit::registration

#define KOVA_REGISTERED_TEST_(suite, name, fixture)                                                \
  static_assert(sizeof(#suite) > 1, "test_suite_name must not be empty");                          \
  static_assert(sizeof(#name) > 1, "test_name must not be empty");                                 \
  class suite##_##name##_Test : public fixture {                                                   \
   private:                                                                                        \
    void TestBody() override;                                                                      \
    static fixture* kova_make_() { return new suite##_##name##_Test; }                             \
    [[maybe_unused]] static ::testing::TestInfo* const test_info_;                                 \
  };                                                                                               \
  ::testing::TestInfo* const suite##_##name##_Test::test_info_ =                                   \
      ::kova::testkit::registration::add<fixture>(#suite, #name, __FILE__, __LINE__, &kova_make_); \
  void suite##_##name##_Test::TestBody()

#undef TEST
#define TEST(suite, name) KOVA_REGISTERED_TEST_(suite, name, ::testing::Test)
#undef TEST_F
#define TEST_F(fixture, name) KOVA_REGISTERED_TEST_(fixture, name, fixture)
