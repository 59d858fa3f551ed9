#include "kova/base/shared_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <utility>

#include "kova_test_paths.h"

namespace kova::base {
namespace {

using Answer = int();

// Whether the stand-in is loaded, without loading it.
bool standin_loaded() {
  // With RTLD_NOLOAD dlopen gives a handle only if the library is loaded already. That handle adds
  // a reference, so it has to be closed again or the question itself would keep the library
  // loaded.
  void* handle = ::dlopen(BASE_STANDIN, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

TEST(SharedLibrary, TakesItsFunctionsAndClosesWhenItGoes) {
  ASSERT_FALSE(standin_loaded());
  {
    auto library = SharedLibrary::open(BASE_STANDIN, SharedLibrary::Binding::Now);
    ASSERT_TRUE(library.has_value());
    EXPECT_TRUE(standin_loaded());
    Answer* answer = nullptr;
    ASSERT_TRUE(library->take("kova_standin_answer", answer));
    EXPECT_EQ(answer(), 42);

    // Starts out non-null, so the null below proves that a failed take clears the pointer.
    Answer* missing = answer;
    EXPECT_FALSE(library->take("kova_standin_question", missing));
    EXPECT_EQ(missing, nullptr);
  }
  EXPECT_FALSE(standin_loaded());
}

TEST(SharedLibrary, AKeptLibraryOutlivesTheObject) {
  Answer* answer = nullptr;
  {
    auto library = SharedLibrary::open(BASE_STANDIN, SharedLibrary::Binding::Lazy);
    ASSERT_TRUE(library.has_value());
    ASSERT_TRUE(library->take("kova_standin_answer", answer));
    // Gives up closing at destruction, so the function taken stays callable after the scope ends.
    library->keep();
  }
  ASSERT_TRUE(standin_loaded());
  EXPECT_EQ(answer(), 42);
  // Let it go for the other tests: the reference kept, then this one.
  void* handle = ::dlopen(BASE_STANDIN, RTLD_NOW | RTLD_NOLOAD);
  // Two references are open now, the kept one and this one, hence two closes.
  ASSERT_NE(handle, nullptr);
  ::dlclose(handle);
  ::dlclose(handle);
  EXPECT_FALSE(standin_loaded());
}

TEST(SharedLibrary, FunctionsAreLoadedWholeOrTheLibraryIsClosedAgain) {
  struct Functions {
    Answer* answer = nullptr;
    Answer* question = nullptr;
  };
  // The first symbol is found and the second is not, so the callback returns false after filling
  // one field. The caller then gets no table, and the library does not stay loaded.
  const auto missing =
      load_functions<Functions>(BASE_STANDIN, SharedLibrary::Binding::Lazy,
                                [](const SharedLibrary& library, Functions& functions) {
                                  return library.take("kova_standin_answer", functions.answer) &&
                                         library.take("kova_standin_question", functions.question);
                                });
  EXPECT_FALSE(missing.has_value());
  EXPECT_FALSE(standin_loaded());

  const auto loaded =
      load_functions<Functions>(BASE_STANDIN, SharedLibrary::Binding::Lazy,
                                [](const SharedLibrary& library, Functions& functions) {
                                  return library.take("kova_standin_answer", functions.answer);
                                });
  ASSERT_TRUE(loaded.has_value());
  // The table holds bare pointers, which work only because a successful load keeps the library
  // open.
  EXPECT_EQ(loaded->answer(), 42);
  // Kept: let it go for the other tests.
  void* handle = ::dlopen(BASE_STANDIN, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  ::dlclose(handle);
  ::dlclose(handle);
  EXPECT_FALSE(standin_loaded());
}

// A table whose fields a list names, each symbol the prefix and the name.
TEST(SharedLibrary, ATableIsTakenByItsListOfNamesAfterThePrefix) {
// Each list applies X to its names; with the prefix, answer becomes the symbol
// kova_standin_answer.
#define KOVA_TEST_ANSWER(X) X(answer)
#define KOVA_TEST_ANSWER_AND_QUESTION(X) X(answer) X(question)
  struct Functions {
    Answer* answer = nullptr;
    Answer* question = nullptr;
  };
  EXPECT_FALSE(KOVA_LOAD_FUNCTION_TABLE(Functions, BASE_STANDIN, SharedLibrary::Binding::Lazy,
                                        "kova_standin_", KOVA_TEST_ANSWER_AND_QUESTION));
  EXPECT_FALSE(standin_loaded());
  const auto loaded = KOVA_LOAD_FUNCTION_TABLE(
      Functions, BASE_STANDIN, SharedLibrary::Binding::Lazy, "kova_standin_", KOVA_TEST_ANSWER);
#undef KOVA_TEST_ANSWER
#undef KOVA_TEST_ANSWER_AND_QUESTION
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->answer(), 42);
  // A field that the list leaves out is not looked up and keeps its default.
  EXPECT_EQ(loaded->question, nullptr);
  // Kept: let it go for the other tests.
  void* handle = ::dlopen(BASE_STANDIN, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  ::dlclose(handle);
  ::dlclose(handle);
  EXPECT_FALSE(standin_loaded());
}

TEST(SharedLibrary, AMovedLibraryIsClosedByItsLastOwnerOnly) {
  {
    auto first = SharedLibrary::open(BASE_STANDIN, SharedLibrary::Binding::Now);
    ASSERT_TRUE(first.has_value());
    SharedLibrary second = std::move(*first);
    Answer* answer = nullptr;
    // A moved-from object has no library left to take from.
    EXPECT_FALSE(first->take("kova_standin_answer", answer));
    // Destroying the emptied object must not close the reference that second now owns.
    first.reset();
    EXPECT_TRUE(standin_loaded());
    ASSERT_TRUE(second.take("kova_standin_answer", answer));
    EXPECT_EQ(answer(), 42);

    // An open library assigned over lets its own reference go.
    auto again = SharedLibrary::open(BASE_STANDIN, SharedLibrary::Binding::Now);
    ASSERT_TRUE(again.has_value());
    // Two references exist before this line and one after it. If the old one were not released,
    // the library would still be loaded at the final check.
    second = std::move(*again);
    again.reset();
    EXPECT_TRUE(standin_loaded());
    ASSERT_TRUE(second.take("kova_standin_answer", answer));
  }
  EXPECT_FALSE(standin_loaded());
}

TEST(SharedLibrary, AFileThatCannotBeOpenedGivesNothing) {
  EXPECT_FALSE(SharedLibrary::open("/nonexistent/libkova-missing.so", SharedLibrary::Binding::Now));
  // A name without a slash goes through the loader's search path, unlike the absolute path above.
  EXPECT_FALSE(SharedLibrary::open("libkova-missing.so.0", SharedLibrary::Binding::Lazy));
}

}  // namespace
}  // namespace kova::base
