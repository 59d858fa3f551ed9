#include "gsettings_values.h"

#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace kova::os::native::testing {
namespace {

GVariant* pairs(const std::vector<std::pair<std::string, std::string>>& items) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
  for (const auto& [type, id] : items) {
    g_variant_builder_add(&builder, "(ss)", type.c_str(), id.c_str());
  }
  return g_variant_builder_end(&builder);
}

// The settings this process reads and writes itself live in memory, from
// before the first test: GLib picks its backend once, and the key file of
// a test's private folder would be gone by the next test. The tools the
// tests start (gsettings) keep to each test's key file.
const bool kInMemory = [] {
  const char* given = getenv("GSETTINGS_BACKEND");
  const std::optional<std::string> old = given != nullptr ? std::optional<std::string>(given)
                                                          : std::nullopt;
  setenv("GSETTINGS_BACKEND", "memory", 1);
  GSettingsBackend* backend = g_settings_backend_get_default();
  if (old) {
    setenv("GSETTINGS_BACKEND", old->c_str(), 1);
  } else {
    unsetenv("GSETTINGS_BACKEND");
  }
  return backend != nullptr;
}();

}  // namespace

bool set_input_sources(const std::vector<std::pair<std::string, std::string>>& sources,
                       const std::vector<std::pair<std::string, std::string>>& used) {
  GSettings* settings = g_settings_new("org.gnome.desktop.input-sources");
  const bool done = g_settings_set_value(settings, "sources", pairs(sources)) &&
                    g_settings_set_value(settings, "mru-sources", pairs(used));
  g_settings_sync();
  g_object_unref(settings);
  return done;
}

std::vector<std::pair<std::string, std::string>> used_input_sources() {
  GSettings* settings = g_settings_new("org.gnome.desktop.input-sources");
  GVariant* value = g_settings_get_value(settings, "mru-sources");
  std::vector<std::pair<std::string, std::string>> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  const gchar* type = nullptr;
  const gchar* id = nullptr;
  while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) out.emplace_back(type, id);
  g_variant_unref(value);
  g_object_unref(settings);
  return out;
}

bool show_banners() {
  GSettings* settings = g_settings_new("org.gnome.desktop.notifications");
  const bool shown = g_settings_get_boolean(settings, "show-banners") != FALSE;
  g_object_unref(settings);
  return shown;
}

}  // namespace kova::os::native::testing
