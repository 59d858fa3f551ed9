#include "desktop_settings.h"

#include <algorithm>
#include <array>
#include <memory>

#include "kova/base/ascii.h"
#include "kova/os/glib.h"

namespace kova::os::native::desktop {
namespace {

constexpr const char* kInterface = "org.gnome.desktop.interface";
constexpr const char* kNotifications = "org.gnome.desktop.notifications";
constexpr const char* kInputSources = "org.gnome.desktop.input-sources";
constexpr std::size_t kMostSources = 64;

struct Unref {
  void operator()(gpointer object) const noexcept { glib::g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

// The installed schema `name` (its settings' own), or null.
GSettingsSchema* installed_schema(const char* name) {
  GSettingsSchemaSource* source = glib::g_settings_schema_source_get_default();
  return source == nullptr ? nullptr : glib::g_settings_schema_source_lookup(source, name, TRUE);
}

// The settings of `schema` when GIO can be loaded and the schema is
// installed with every one of `keys`.
Settings settings_with(const char* schema, std::initializer_list<const char*> keys) {
  if (!glib::loaded()) return nullptr;
  GSettingsSchema* found = installed_schema(schema);
  if (found == nullptr) return nullptr;
  const bool complete = std::ranges::all_of(
      keys, [&](const char* key) { return glib::g_settings_schema_has_key(found, key) != FALSE; });
  Settings settings(complete ? glib::g_settings_new_full(found, nullptr, nullptr) : nullptr);
  glib::g_settings_schema_unref(found);
  return settings;
}

// The language an xkb layout is written in, for the layouts whose name is
// not a language code.
std::string layout_language(std::string_view layout) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kCountries{{
      {"us", "en"},
      {"gb", "en"},
      {"ua", "uk"},
      {"by", "be"},
      {"kz", "kk"},
      {"cz", "cs"},
      {"dk", "da"},
      {"se", "sv"},
      {"jp", "ja"},
      {"kr", "ko"},
      {"cn", "zh"},
      {"gr", "el"},
      {"il", "he"},
      {"ir", "fa"},
  }};
  const std::string_view base = layout.substr(0, layout.find('+'));
  for (const auto& [country, language] : kCountries) {
    if (base == country) return std::string(language);
  }
  return kova::base::ascii_lowered(base);
}

bool allowed(char c) {
  const char letter = kova::base::ascii_lower(c);
  return (c >= '0' && c <= '9') || (letter >= 'a' && letter <= 'z') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// "<type>:<id>" with "+" as "."; none when it cannot be said that way.
std::optional<std::string> identifier_of(std::string_view type, std::string_view id) {
  if (type.empty() || id.empty() || id.find('.') != std::string_view::npos) return std::nullopt;
  std::string text = std::string(type) + ":" + std::string(id);
  std::ranges::replace(text, '+', '.');
  if (!std::ranges::all_of(text, allowed)) return std::nullopt;
  return text;
}

struct Source {
  std::string type;
  std::string id;
  std::string identifier;
};

std::vector<Source> read_pairs(GSettings* settings, const char* key) {
  std::vector<Source> pairs;
  GVariant* value = glib::g_settings_get_value(settings, key);
  if (value == nullptr) return pairs;
  if (glib::g_variant_is_of_type(value, glib::variant_type("a(ss)"))) {
    GVariantIter iter;
    glib::g_variant_iter_init(&iter, value);
    const gchar* type = nullptr;
    const gchar* id = nullptr;
    while (glib::g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
      if (auto identifier = identifier_of(type, id)) {
        pairs.push_back(Source{type, id, *std::move(identifier)});
      }
    }
  }
  glib::g_variant_unref(value);
  return pairs;
}

}  // namespace

std::optional<bool> do_not_disturb() {
  const Settings settings = settings_with(kNotifications, {"show-banners"});
  if (!settings) return std::nullopt;
  return glib::g_settings_get_boolean(settings.get(), "show-banners") == FALSE;
}

bool set_do_not_disturb(bool on) {
  const Settings settings = settings_with(kNotifications, {"show-banners"});
  if (!settings ||
      !glib::g_settings_set_boolean(settings.get(), "show-banners", on ? FALSE : TRUE)) {
    return false;
  }
  glib::g_settings_sync();
  return do_not_disturb() == on;
}

std::optional<bool> dark_mode() {
  const Settings settings = settings_with(kInterface, {"color-scheme"});
  if (!settings) return std::nullopt;
  gchar* scheme = glib::g_settings_get_string(settings.get(), "color-scheme");
  const bool dark = scheme != nullptr && std::string_view(scheme) == "prefer-dark";
  glib::g_free(scheme);
  return dark;
}

bool set_dark_mode(bool on) {
  const Settings settings = settings_with(kInterface, {"color-scheme"});
  if (!settings || !glib::g_settings_set_string(settings.get(), "color-scheme",
                                                on ? "prefer-dark" : "default")) {
    return false;
  }
  glib::g_settings_sync();
  return dark_mode() == on;
}

std::optional<InputSources> input_sources() {
  const Settings settings = settings_with(kInputSources, {"sources", "mru-sources"});
  if (!settings) return std::nullopt;
  InputSources read;
  const std::vector<Source> listed = read_pairs(settings.get(), "sources");
  for (const Source& source : listed) {
    if (read.sources.size() >= kMostSources) break;
    read.sources.emplace_back(source.identifier,
                              source.type == "xkb" ? layout_language(source.id) : source.type);
  }
  // The most recently used source that is listed is the current one; the
  // first listed when none is.
  for (const Source& used : read_pairs(settings.get(), "mru-sources")) {
    if (std::ranges::any_of(listed,
                            [&](const Source& s) { return s.identifier == used.identifier; })) {
      read.current = used.identifier;
      break;
    }
  }
  if (!read.current && !listed.empty()) read.current = listed.front().identifier;
  return read;
}

bool select_input_source(std::string_view identifier) {
  const Settings settings = settings_with(kInputSources, {"sources", "mru-sources"});
  if (!settings) return false;
  const std::vector<Source> listed = read_pairs(settings.get(), "sources");
  const auto chosen = std::ranges::find(listed, identifier, &Source::identifier);
  if (chosen == listed.end()) return false;
  // The chosen source first, then the others as they were used.
  std::vector<Source> order{*chosen};
  for (const Source& used : read_pairs(settings.get(), "mru-sources")) {
    if (used.identifier != chosen->identifier) order.push_back(used);
  }
  GVariantBuilder builder;
  glib::g_variant_builder_init(&builder, glib::variant_type("a(ss)"));
  for (const Source& source : order) {
    glib::g_variant_builder_add(&builder, "(ss)", source.type.c_str(), source.id.c_str());
  }
  if (!glib::g_settings_set_value(settings.get(), "mru-sources",
                                  glib::g_variant_builder_end(&builder))) {
    return false;
  }
  // Older desktops follow the index of the current source.
  if (GSettingsSchema* schema = installed_schema(kInputSources)) {
    if (glib::g_settings_schema_has_key(schema, "current")) {
      (void)glib::g_settings_set_uint(settings.get(), "current",
                                      static_cast<guint>(chosen - listed.begin()));
    }
    glib::g_settings_schema_unref(schema);
  }
  glib::g_settings_sync();
  const auto now = input_sources();
  return now && now->current == std::string(identifier);
}

}  // namespace kova::os::native::desktop
