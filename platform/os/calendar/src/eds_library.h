#pragma once

// Evolution Data Server's client libraries (libecal with libedataserver and
// libical-glib behind it), loaded the first time the desktop's calendar is
// asked for rather than at every start of the program: they and the 21
// libraries they alone bring were about 40 % of the dynamic loader's work at
// each start of kovad, which needs none of them before its door opens. Each
// function keeps its library's name and arguments, in this namespace:
//
//   if (!eds::loaded()) return unavailable;
//   ESourceRegistry* registry = eds::e_source_registry_new_sync(nullptr, &error);

#include <libecal/libecal.h>

namespace kova::os::calendar::eds {

// The functions this system calls, by their names.
// clang-format off
#define KOVA_EDS_FUNCTIONS(X) \
  X(e_cal_client_connect_sync) \
  X(e_cal_client_create_object_sync) \
  X(e_cal_client_get_object_list_sync) \
  X(e_cal_client_get_object_sync) \
  X(e_cal_client_get_objects_for_uid_sync) \
  X(e_cal_client_get_timezone_sync) \
  X(e_cal_client_get_view_sync) \
  X(e_cal_client_modify_object_sync) \
  X(e_cal_client_remove_object_sync) \
  X(e_cal_client_set_default_timezone) \
  X(e_cal_client_tzlookup_cb) \
  X(e_cal_client_view_set_flags) \
  X(e_cal_client_view_start) \
  X(e_cal_component_get_icalcomponent) \
  X(e_cal_recur_generate_instances_sync) \
  X(e_cal_util_component_get_recurid_as_string) \
  X(e_cal_util_component_has_recurrences) \
  X(e_client_error_quark) \
  X(e_client_get_backend_property_sync) \
  X(e_client_get_type) \
  X(e_client_is_readonly) \
  X(e_source_backend_get_backend_name) \
  X(e_source_get_display_name) \
  X(e_source_get_extension) \
  X(e_source_get_parent) \
  X(e_source_get_uid) \
  X(e_source_has_extension) \
  X(e_source_registry_list_enabled) \
  X(e_source_registry_new_sync) \
  X(e_source_registry_ref_default_calendar) \
  X(e_source_registry_ref_source) \
  X(e_util_generate_uid) \
  X(i_cal_component_clone) \
  X(i_cal_component_get_description) \
  X(i_cal_component_get_dtend) \
  X(i_cal_component_get_dtstart) \
  X(i_cal_component_get_first_component) \
  X(i_cal_component_get_first_property) \
  X(i_cal_component_get_location) \
  X(i_cal_component_get_next_component) \
  X(i_cal_component_get_next_property) \
  X(i_cal_component_get_recurrenceid) \
  X(i_cal_component_get_status) \
  X(i_cal_component_get_summary) \
  X(i_cal_component_get_uid) \
  X(i_cal_component_isa) \
  X(i_cal_component_new_valarm) \
  X(i_cal_component_new_vevent) \
  X(i_cal_component_remove_component) \
  X(i_cal_component_remove_property) \
  X(i_cal_component_set_description) \
  X(i_cal_component_set_dtend) \
  X(i_cal_component_set_dtstart) \
  X(i_cal_component_set_location) \
  X(i_cal_component_set_recurrenceid) \
  X(i_cal_component_set_summary) \
  X(i_cal_component_set_uid) \
  X(i_cal_component_take_component) \
  X(i_cal_component_take_property) \
  X(i_cal_duration_as_int) \
  X(i_cal_parameter_get_related) \
  X(i_cal_parameter_get_tzid) \
  X(i_cal_parameter_new_tzid) \
  X(i_cal_property_get_first_parameter) \
  X(i_cal_property_get_organizer) \
  X(i_cal_property_get_rrule) \
  X(i_cal_property_get_transp) \
  X(i_cal_property_get_trigger) \
  X(i_cal_property_new_action) \
  X(i_cal_property_new_description) \
  X(i_cal_property_new_rrule) \
  X(i_cal_property_new_transp) \
  X(i_cal_property_new_trigger) \
  X(i_cal_property_remove_parameter_by_kind) \
  X(i_cal_property_take_parameter) \
  X(i_cal_recurrence_get_count) \
  X(i_cal_recurrence_get_freq) \
  X(i_cal_recurrence_get_interval) \
  X(i_cal_recurrence_get_until) \
  X(i_cal_recurrence_new_from_string) \
  X(i_cal_recurrence_to_string) \
  X(i_cal_time_as_timet) \
  X(i_cal_time_as_timet_with_zone) \
  X(i_cal_time_clone) \
  X(i_cal_time_get_date) \
  X(i_cal_time_get_time) \
  X(i_cal_time_get_timezone) \
  X(i_cal_time_is_date) \
  X(i_cal_time_is_null_time) \
  X(i_cal_time_is_utc) \
  X(i_cal_time_is_valid_time) \
  X(i_cal_time_new_from_timet_with_zone) \
  X(i_cal_time_new_null_date) \
  X(i_cal_time_set_date) \
  X(i_cal_time_set_is_date) \
  X(i_cal_time_set_timezone) \
  X(i_cal_timezone_get_builtin_timezone) \
  X(i_cal_timezone_get_tzid) \
  X(i_cal_timezone_get_utc_timezone) \
  X(i_cal_trigger_get_duration) \
  X(i_cal_trigger_get_time) \
  X(i_cal_trigger_new_from_int) \
  X(isodate_from_time_t)
// clang-format on

struct Functions {
#define KOVA_EDS_FIELD(name) decltype(&::name) name;
  KOVA_EDS_FUNCTIONS(KOVA_EDS_FIELD)
#undef KOVA_EDS_FIELD
};

// The libraries' functions, loaded on the first call; null when the
// libraries, one of the functions or GLib's binding cannot be had (the
// desktop's calendar is then unavailable).
[[nodiscard]] const Functions* functions() noexcept;

[[nodiscard]] inline bool loaded() noexcept {
  return functions() != nullptr;
}

// A call of one of the functions, once loaded() answered true.
template <auto Field>
struct Function;
template <class Result, class... Parameters, Result (*Functions::*Field)(Parameters...)>
struct Function<Field> {
  Result operator()(Parameters... arguments) const { return (functions()->*Field)(arguments...); }
};

#define KOVA_EDS_CALL(name) inline constexpr Function<&Functions::name> name{};
KOVA_EDS_FUNCTIONS(KOVA_EDS_CALL)
#undef KOVA_EDS_CALL

}  // namespace kova::os::calendar::eds
