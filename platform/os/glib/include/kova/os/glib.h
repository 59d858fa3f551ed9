// GLib, GObject and GIO (libglib-2.0, libgobject-2.0, libgio-2.0), loaded
// the first time one of their functions is called rather than at every start
// of the program: the dynamic loader looked each of the program's symbols up
// in them too, and nothing before the door opens needs them. Each function
// keeps its library's name and arguments, in this namespace:
//
//   if (!glib::loaded()) return unavailable;
//   GMainContext* context = glib::g_main_context_new();
//
// The headers' macros that call into the libraries (g_signal_connect,
// G_VARIANT_TYPE, the checked casts, G_IO_ERROR, g_object_ref) are not used
// with them: their calls would name the libraries' own symbols. The forms of
// those the program needs are at the end.
#pragma once

#include <gio/gio.h>

#include <type_traits>

namespace kova::os::glib {

// The functions this system calls, by their names.
// clang-format off
#define KOVA_GLIB_FUNCTIONS(X) \
  X(g_ascii_strcasecmp) \
  X(g_ascii_strncasecmp) \
  X(g_bus_get_sync) \
  X(g_cancellable_cancel) \
  X(g_cancellable_connect) \
  X(g_cancellable_disconnect) \
  X(g_cancellable_is_cancelled) \
  X(g_cancellable_new) \
  X(g_clear_error) \
  X(g_dbus_connection_call_sync) \
  X(g_dbus_error_quark) \
  X(g_error_free) \
  X(g_error_matches) \
  X(g_free) \
  X(g_hash_table_insert) \
  X(g_hash_table_new) \
  X(g_hash_table_unref) \
  X(g_io_error_quark) \
  X(g_list_free_full) \
  X(g_main_context_iteration) \
  X(g_main_context_new) \
  X(g_main_context_pop_thread_default) \
  X(g_main_context_push_thread_default) \
  X(g_main_context_unref) \
  X(g_main_context_wakeup) \
  X(g_main_loop_new) \
  X(g_main_loop_run) \
  X(g_object_ref) \
  X(g_object_unref) \
  X(g_settings_get_boolean) \
  X(g_settings_get_string) \
  X(g_settings_get_value) \
  X(g_settings_new_full) \
  X(g_settings_schema_has_key) \
  X(g_settings_schema_source_get_default) \
  X(g_settings_schema_source_lookup) \
  X(g_settings_schema_unref) \
  X(g_settings_set_boolean) \
  X(g_settings_set_string) \
  X(g_settings_set_uint) \
  X(g_settings_set_value) \
  X(g_settings_sync) \
  X(g_signal_connect_data) \
  X(g_signal_handler_disconnect) \
  X(g_signal_handlers_disconnect_matched) \
  X(g_slist_free_full) \
  X(g_source_attach) \
  X(g_source_destroy) \
  X(g_source_set_callback) \
  X(g_source_unref) \
  X(g_str_equal) \
  X(g_str_hash) \
  X(g_thread_join) \
  X(g_thread_new) \
  X(g_thread_try_new) \
  X(g_thread_unref) \
  X(g_timeout_source_new) \
  X(g_type_check_instance_cast) \
  X(g_variant_builder_add) \
  X(g_variant_builder_end) \
  X(g_variant_builder_init) \
  X(g_variant_get) \
  X(g_variant_is_of_type) \
  X(g_variant_iter_free) \
  X(g_variant_iter_init) \
  X(g_variant_iter_loop) \
  X(g_variant_iter_next) \
  X(g_variant_new) \
  X(g_variant_unref)
// clang-format on

struct Functions {
#define KOVA_GLIB_FIELD(name) decltype(&::name) name;
  KOVA_GLIB_FUNCTIONS(KOVA_GLIB_FIELD)
#undef KOVA_GLIB_FIELD
};

// The libraries' functions, loaded on the first call; null when the
// libraries or one of the functions cannot be had (every feature over them
// is then unavailable).
[[nodiscard]] const Functions* functions() noexcept;

[[nodiscard]] inline bool loaded() noexcept {
  return functions() != nullptr;
}

// A call of one of the functions, once loaded() answered true. Where the
// function itself is wanted (a GDestroyNotify), functions()->name is it.
template <auto Field,
          class Type = std::remove_pointer_t<std::remove_cvref_t<decltype(Functions{}.*Field)>>>
struct Function;
template <auto Field, class Result, class... Parameters>
struct Function<Field, Result(Parameters...)> {
  Result operator()(Parameters... arguments) const { return (functions()->*Field)(arguments...); }
};
// One that takes a list of further arguments (a format's, or one ended by
// a null).
template <auto Field, class Result, class... Parameters>
struct Function<Field, Result(Parameters..., ...)> {
  template <class... Further>
  Result operator()(Parameters... arguments, Further... further) const {
    return (functions()->*Field)(arguments..., further...);
  }
};

#define KOVA_GLIB_CALL(name) inline constexpr Function<&Functions::name> name{};
KOVA_GLIB_FUNCTIONS(KOVA_GLIB_CALL)
#undef KOVA_GLIB_CALL

// G_VARIANT_TYPE without its check, a call into the library.
[[nodiscard]] inline const GVariantType* variant_type(const char* type) noexcept {
  return reinterpret_cast<const GVariantType*>(type);
}

// g_object_ref, which the headers make a macro, with its argument's type.
template <class Object>
Object* object_ref(Object* object) {
  return static_cast<Object*>((g_object_ref)(object));
}

// g_signal_connect.
inline gulong signal_connect(gpointer instance, const char* signal, GCallback handler,
                             gpointer data) {
  return g_signal_connect_data(instance, signal, handler, data, nullptr, GConnectFlags{});
}

// g_signal_handlers_disconnect_by_data: every handler of `instance` that
// was given `data`.
inline guint signal_handlers_disconnect_by_data(gpointer instance, gpointer data) {
  return g_signal_handlers_disconnect_matched(instance, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                              data);
}

}  // namespace kova::os::glib
