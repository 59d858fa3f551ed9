#include "kova/os/glib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string_view>

namespace kova::os {
namespace {

constexpr const char* kLibraries[] = {"libglib-2.0.so.0", "libgobject-2.0.so.0", "libgio-2.0.so.0"};

bool mapped(const char* library) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// A program that links the binding starts without the libraries; the first
// call loads all three, with every function of the list found.
TEST(Glib, TheLibrariesAreLoadedByTheFirstCallOnly) {
  for (const char* library : kLibraries) EXPECT_FALSE(mapped(library)) << library;
  ASSERT_TRUE(glib::loaded());
  for (const char* library : kLibraries) EXPECT_TRUE(mapped(library)) << library;
}

// The functions that take further arguments after their own get them as
// given, in order.
TEST(Glib, FurtherArgumentsPassThroughAsGiven) {
  ASSERT_TRUE(glib::loaded());
  GVariant* value = glib::g_variant_new("(sib)", "привет", -7, TRUE);
  ASSERT_NE(value, nullptr);
  ASSERT_TRUE(glib::g_variant_is_of_type(value, glib::variant_type("(sib)")));
  const gchar* text = nullptr;
  gint number = 0;
  gboolean flag = FALSE;
  glib::g_variant_get(value, "(&sib)", &text, &number, &flag);
  EXPECT_EQ(std::string_view(text), "привет");
  EXPECT_EQ(number, -7);
  EXPECT_EQ(flag, TRUE);
  glib::g_variant_unref(value);
}

}  // namespace
}  // namespace kova::os
