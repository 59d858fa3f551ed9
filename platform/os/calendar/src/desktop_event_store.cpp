// The desktop's event store: Evolution Data Server through libecal.
//
// Every call runs with a main context of the store's own pushed as the
// thread's default, so the registry's and the clients' signals (sources
// added, removed or changed) are delivered there and taken at the start of
// the next call, whichever thread makes it. The change watch is apart: its
// views live on a thread and context of their own, and its handlers on the
// registry run on the registry's thread.
#include <gio/gio.h>
#include <libecal/libecal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eds_library.h"
#include "kova/os/calendar_store.h"
#include "kova/os/glib.h"

namespace kova::os::calendar {
namespace {

// A client is not held back until its backend is online (the largest
// value: no wait): without a network none is, and a remote calendar answers
// from its cache meanwhile.
constexpr guint32 kConnectSeconds = static_cast<guint32>(-1);
// How long a bus question about the registry may take.
constexpr gint kBusQuestionMillis = 2000;
// How long one operation (a read, a save, a removal, a list of the
// calendars, the registry's making, a watch's views) may wait on the
// services, all its calls together: one that has not answered by then
// (hung, or a remote calendar stuck on its network) reads as gone, as after
// a crash. The calls' own bus timeouts are minutes long.
constexpr auto kAnswerWithin = std::chrono::seconds(4);
// A calendar that did not answer in time is not asked again for this long:
// each question would wait out the whole deadline again.
constexpr auto kHungRetryAfter = std::chrono::seconds(15);
// A calendar that would not open is tried again after this long; one that
// was open before, or whose service is not on the bus at all (it went away
// and may be back any moment), much sooner.
constexpr auto kRetryAfter = std::chrono::seconds(60);
constexpr auto kReopenAfter = std::chrono::seconds(2);
constexpr std::string_view kRegistryName = "org.gnome.evolution.dataserver.Sources5";
constexpr std::string_view kBuiltInCalendar = "system-calendar";
constexpr std::string_view kBuiltInCalendarTitle = "Календарь";

// A calendar client as the client it is.
EClient* as_client(ECalClient* cal) {
  return reinterpret_cast<EClient*>(glib::g_type_check_instance_cast(
      reinterpret_cast<GTypeInstance*>(cal), eds::e_client_get_type()));
}

struct Unref {
  void operator()(gpointer object) const noexcept {
    if (object != nullptr) glib::g_object_unref(object);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

struct FreeText {
  void operator()(gchar* text) const noexcept { glib::g_free(text); }
};
using Text = std::unique_ptr<gchar, FreeText>;

struct ErrorSlot {
  GError* error = nullptr;
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { glib::g_clear_error(&error); }
  GError** out() {
    glib::g_clear_error(&error);
    return &error;
  }
};

// The store's main context as the thread's default for one call, with what
// is pending on it dispatched first.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) {
    glib::g_main_context_push_thread_default(context_);
    while (glib::g_main_context_iteration(context_, FALSE)) {
    }
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  ~ContextScope() { glib::g_main_context_pop_thread_default(context_); }

 private:
  GMainContext* context_;
};

// The context whose thread ("kova-eds-clock") cuts calls short at their
// deadlines, made on first use and kept for the process: a thread blocked
// in a call cannot run its own timer.
GMainContext* deadline_context() {
  static GMainContext* const context = [] {
    GMainContext* made = glib::g_main_context_new();
    GThread* runner = glib::g_thread_new(
        "kova-eds-clock",
        [](gpointer data) -> gpointer {
          GMainLoop* loop = glib::g_main_loop_new(static_cast<GMainContext*>(data), FALSE);
          glib::g_main_loop_run(loop);
          return nullptr;
        },
        made);
    glib::g_thread_unref(runner);
    return made;
  }();
  return context;
}

// A cancellable for the calls of one operation, cancelled once `within` has
// passed, and also when `along` (the caller's own, may be null) is.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds within, GCancellable* along = nullptr)
      : cancel_(glib::g_cancellable_new()),
        timer_(glib::g_timeout_source_new(static_cast<guint>(within.count()))),
        along_(along) {
    glib::g_source_set_callback(timer_, &Deadline::expire, glib::object_ref(cancel_),
                                glib::functions()->g_object_unref);
    glib::g_source_attach(timer_, deadline_context());
    if (along_ != nullptr) {
      followed_ =
          glib::g_cancellable_connect(along_, G_CALLBACK(&Deadline::follow),
                                      glib::object_ref(cancel_), glib::functions()->g_object_unref);
    }
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() {
    if (along_ != nullptr) glib::g_cancellable_disconnect(along_, followed_);
    glib::g_source_destroy(timer_);
    glib::g_source_unref(timer_);
    glib::g_object_unref(cancel_);
  }

  [[nodiscard]] GCancellable* cancellable() const { return cancel_; }
  // Whether the deadline, not the caller, cut the calls short.
  [[nodiscard]] bool passed() const {
    return glib::g_cancellable_is_cancelled(cancel_) != FALSE &&
           (along_ == nullptr || glib::g_cancellable_is_cancelled(along_) == FALSE);
  }

 private:
  static gboolean expire(gpointer cancel) {
    glib::g_cancellable_cancel(static_cast<GCancellable*>(cancel));
    return G_SOURCE_REMOVE;
  }
  static void follow(GCancellable*, gpointer cancel) {
    glib::g_cancellable_cancel(static_cast<GCancellable*>(cancel));
  }

  GCancellable* cancel_;
  GSource* timer_;
  GCancellable* along_;
  gulong followed_ = 0;
};

// Whether a session bus is named at all: without one GLib would try to
// start a bus of its own.
bool session_bus_named() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ignored;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ignored);
}

// Whether the registry runs on the session bus or the bus can start it.
bool registry_on_bus() {
  if (!session_bus_named()) return false;
  ErrorSlot error;
  Ref<GDBusConnection> bus(glib::g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  const auto ask = [&](const char* method, GVariant* args, const GVariantType* type) {
    return glib::g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        args, type, G_DBUS_CALL_FLAGS_NONE, kBusQuestionMillis, nullptr, error.out());
  };
  if (GVariant* owned = ask("NameHasOwner", glib::g_variant_new("(s)", kRegistryName.data()),
                            glib::variant_type("(b)"))) {
    gboolean has_owner = FALSE;
    glib::g_variant_get(owned, "(b)", &has_owner);
    glib::g_variant_unref(owned);
    if (has_owner != FALSE) return true;
  }
  GVariant* names = ask("ListActivatableNames", nullptr, glib::variant_type("(as)"));
  if (names == nullptr) return false;
  bool found = false;
  GVariantIter* iter = nullptr;
  glib::g_variant_get(names, "(as)", &iter);
  const gchar* name = nullptr;
  while (!found && glib::g_variant_iter_next(iter, "&s", &name)) found = kRegistryName == name;
  glib::g_variant_iter_free(iter);
  glib::g_variant_unref(names);
  return found;
}

// How often the registry has announced a calendar (added or enabled): a
// calendar that would not open is tried again once it is announced anew.
std::atomic<std::uint64_t> announced_sources{0};

void count_announced(ESourceRegistry*, ESource* source, gpointer) {
  if (source != nullptr && eds::e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) {
    announced_sources.fetch_add(1, std::memory_order_acq_rel);
  }
}

// Whether the settings schemas the registry and its clients read are
// installed: without them GLib aborts the process as the registry is made.
bool schemas_installed() {
  GSettingsSchemaSource* source = glib::g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  for (const char* name : {"org.gnome.Evolution.DefaultSources", "org.gnome.evolution-data-server",
                           "org.gnome.evolution-data-server.calendar"}) {
    GSettingsSchema* schema = glib::g_settings_schema_source_lookup(source, name, TRUE);
    if (schema == nullptr) return false;
    glib::g_settings_schema_unref(schema);
  }
  return true;
}

// The making of the process's one source registry: the registry once
// made, whether a making is under way, and until when one that did not
// answer in time is not waited for again.
struct RegistryMaking {
  std::mutex lock;
  std::condition_variable ended;
  ESourceRegistry* registry = nullptr;
  bool making = false;
  std::chrono::steady_clock::time_point hung_until{};
};

RegistryMaking& registry_making() {
  static auto* const kept = new RegistryMaking();
  return *kept;
}

// Makes the registry on a thread of its own ("kova-eds-registry"): its
// making waits on the service without a deadline of its own (it does not
// follow a cancellable), so its caller waits for it only so long. Its
// signals go to a context of its own, which a thread ("kova-eds") runs for
// the rest of the process, so the list of sources stays current.
gpointer make_registry(gpointer) {
  ESourceRegistry* made = nullptr;
  if (registry_on_bus()) {
    GMainContext* context = glib::g_main_context_new();
    glib::g_main_context_push_thread_default(context);
    ErrorSlot error;
    made = eds::e_source_registry_new_sync(nullptr, error.out());
    glib::g_main_context_pop_thread_default(context);
    if (made == nullptr) {
      glib::g_main_context_unref(context);
    } else {
      for (const char* signal : {"source-added", "source-enabled"}) {
        glib::signal_connect(made, signal, G_CALLBACK(count_announced), nullptr);
      }
      GThread* runner = glib::g_thread_new(
          "kova-eds",
          [](gpointer data) -> gpointer {
            auto* own = static_cast<GMainContext*>(data);
            GMainLoop* loop = glib::g_main_loop_new(own, FALSE);
            glib::g_main_loop_run(loop);
            return nullptr;
          },
          context);
      glib::g_thread_unref(runner);
    }
  }
  RegistryMaking& state = registry_making();
  const std::lock_guard guard(state.lock);
  state.registry = made;
  state.making = false;
  state.ended.notify_all();
  return nullptr;
}

// The process's one source registry, made on the first call that finds it
// on the bus and kept: a registry let go leaves what GIO made for it behind,
// so a store per request would lose memory with every one. A making that
// does not end in time leaves the calendar unavailable; what it makes later
// is taken then.
ESourceRegistry* shared_registry() {
  RegistryMaking& state = registry_making();
  std::unique_lock held(state.lock);
  if (state.registry != nullptr) return state.registry;
  if (!session_bus_named() || !eds::loaded() || !schemas_installed()) return nullptr;
  const auto now = std::chrono::steady_clock::now();
  if (now < state.hung_until) return nullptr;
  if (!state.making) {
    GThread* maker = glib::g_thread_try_new("kova-eds-registry", &make_registry, nullptr, nullptr);
    if (maker == nullptr) return nullptr;
    glib::g_thread_unref(maker);
    state.making = true;
  }
  if (!state.ended.wait_until(held, now + kAnswerWithin, [&] { return !state.making; })) {
    state.hung_until = std::chrono::steady_clock::now() + kHungRetryAfter;
    return nullptr;
  }
  return state.registry;
}

// Whether an operation may reach the registry: the process made one, is
// making one, or a session bus is named where it may run.
bool registry_reachable() {
  {
    RegistryMaking& state = registry_making();
    const std::lock_guard guard(state.lock);
    if (state.registry != nullptr || state.making) return true;
  }
  return session_bus_named();
}

std::string text_of(const gchar* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// ---------------------------------------------------------------- times

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The wall-clock fields of `t` counted as if they were UTC.
std::int64_t wall_seconds(const ICalTime* t) {
  gint year = 0;
  gint month = 0;
  gint day = 0;
  eds::i_cal_time_get_date(t, &year, &month, &day);
  gint hour = 0;
  gint minute = 0;
  gint second = 0;
  if (!eds::i_cal_time_is_date(t)) eds::i_cal_time_get_time(t, &hour, &minute, &second);
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

// The instant of an iCalendar time: a date is its local midnight, a time
// with a zone is counted in it, a floating time is local.
std::optional<std::int64_t> instant_of(const ICalTime* t) {
  if (t == nullptr || eds::i_cal_time_is_null_time(t) || !eds::i_cal_time_is_valid_time(t)) {
    return std::nullopt;
  }
  if (eds::i_cal_time_is_date(t)) return local_to_utc(wall_seconds(t));
  if (eds::i_cal_time_is_utc(t)) return static_cast<std::int64_t>(eds::i_cal_time_as_timet(t));
  if (ICalTimezone* zone = eds::i_cal_time_get_timezone(t)) {
    return static_cast<std::int64_t>(eds::i_cal_time_as_timet_with_zone(t, zone));
  }
  return local_to_utc(wall_seconds(t));
}

struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

std::optional<LocalDate> local_date(std::int64_t instant) {
  const auto t = static_cast<std::time_t>(instant);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Ref<ICalTime> date_value(const LocalDate& date) {
  Ref<ICalTime> t(eds::i_cal_time_new_null_date());
  eds::i_cal_time_set_date(t.get(), date.year, date.month, date.day);
  eds::i_cal_time_set_is_date(t.get(), TRUE);
  return t;
}

Ref<ICalTime> utc_value(std::int64_t instant) {
  return Ref<ICalTime>(eds::i_cal_time_new_from_timet_with_zone(
      static_cast<time_t>(instant), FALSE, eds::i_cal_timezone_get_utc_timezone()));
}

// ---------------------------------------------------------------- reading

// What the store keeps of an event it read: the component (the series, a
// detached occurrence or a single event), its calendar and, for one
// occurrence of a series, that occurrence's times.
struct NativeEvent {
  Ref<ICalComponent> component;
  std::string source;
  Ref<ICalTime> instance_start;  // null unless one occurrence of a series
  Ref<ICalTime> instance_end;
};

bool has_property(ICalComponent* comp, ICalPropertyKind kind) {
  return Ref<ICalProperty>(eds::i_cal_component_get_first_property(comp, kind)) != nullptr;
}

std::vector<Ref<ICalProperty>> properties(ICalComponent* comp, ICalPropertyKind kind) {
  std::vector<Ref<ICalProperty>> found;
  for (ICalProperty* p = eds::i_cal_component_get_first_property(comp, kind); p != nullptr;
       p = eds::i_cal_component_get_next_property(comp, kind)) {
    found.emplace_back(p);
  }
  return found;
}

void remove_properties(ICalComponent* comp, ICalPropertyKind kind) {
  for (const Ref<ICalProperty>& p : properties(comp, kind)) {
    eds::i_cal_component_remove_property(comp, p.get());
  }
}

std::vector<StoredRule> rules_of(ICalComponent* comp) {
  std::vector<StoredRule> rules;
  for (const Ref<ICalProperty>& p : properties(comp, I_CAL_RRULE_PROPERTY)) {
    Ref<ICalRecurrence> recur(eds::i_cal_property_get_rrule(p.get()));
    if (!recur) continue;
    StoredRule rule;
    switch (eds::i_cal_recurrence_get_freq(recur.get())) {
      case I_CAL_DAILY_RECURRENCE:
        rule.frequency = 0;
        break;
      case I_CAL_WEEKLY_RECURRENCE:
        rule.frequency = 1;
        break;
      case I_CAL_MONTHLY_RECURRENCE:
        rule.frequency = 2;
        break;
      case I_CAL_YEARLY_RECURRENCE:
        rule.frequency = 3;
        break;
      default:
        // More often than daily: nothing the record can say.
        rule.has_day_lists = true;
        break;
    }
    rule.interval = eds::i_cal_recurrence_get_interval(recur.get());
    rule.end_is_count = eds::i_cal_recurrence_get_count(recur.get()) > 0;
    Ref<ICalTime> until(eds::i_cal_recurrence_get_until(recur.get()));
    if (until) {
      if (auto at = instant_of(until.get())) rule.end = static_cast<double>(*at);
    }
    Text spelled(eds::i_cal_recurrence_to_string(recur.get()));
    const std::string_view words = spelled ? std::string_view(spelled.get()) : "";
    for (const std::string_view list :
         {"BYDAY=", "BYMONTHDAY=", "BYMONTH=", "BYWEEKNO=", "BYYEARDAY=", "BYSETPOS=", "BYHOUR=",
          "BYMINUTE=", "BYSECOND="}) {
      if (words.find(list) != std::string_view::npos) rule.has_day_lists = true;
    }
    rules.push_back(rule);
  }
  // Extra dates or exclusion rules are more than one rule can say.
  if (!rules.empty() &&
      (has_property(comp, I_CAL_RDATE_PROPERTY) || has_property(comp, I_CAL_EXRULE_PROPERTY))) {
    rules.push_back(StoredRule{.frequency = rules.front().frequency, .has_day_lists = true});
  }
  return rules;
}

std::vector<StoredAlarm> alarms_of(ICalComponent* comp) {
  std::vector<StoredAlarm> alarms;
  for (ICalComponent* alarm =
           eds::i_cal_component_get_first_component(comp, I_CAL_VALARM_COMPONENT);
       alarm != nullptr;
       alarm = eds::i_cal_component_get_next_component(comp, I_CAL_VALARM_COMPONENT)) {
    const Ref<ICalComponent> owned(alarm);
    Ref<ICalProperty> trigger_property(
        eds::i_cal_component_get_first_property(alarm, I_CAL_TRIGGER_PROPERTY));
    if (!trigger_property) continue;
    Ref<ICalTrigger> trigger(eds::i_cal_property_get_trigger(trigger_property.get()));
    if (!trigger) continue;
    Ref<ICalTime> at(eds::i_cal_trigger_get_time(trigger.get()));
    if (at && !eds::i_cal_time_is_null_time(at.get())) {
      alarms.push_back(StoredAlarm{
          .absolute = static_cast<double>(instant_of(at.get()).value_or(0)), .offset = 0});
      continue;
    }
    Ref<ICalParameter> related(
        eds::i_cal_property_get_first_parameter(trigger_property.get(), I_CAL_RELATED_PARAMETER));
    if (related && eds::i_cal_parameter_get_related(related.get()) == I_CAL_RELATED_END) {
      // Relative to the end: not an offset from the start.
      alarms.push_back(StoredAlarm{.absolute = 0.0, .offset = 0});
      continue;
    }
    Ref<ICalDuration> offset(eds::i_cal_trigger_get_duration(trigger.get()));
    if (!offset) continue;
    alarms.push_back(
        StoredAlarm{.absolute = std::nullopt,
                    .offset = static_cast<double>(eds::i_cal_duration_as_int(offset.get()))});
  }
  return alarms;
}

// The address of an organizer or attendee value, without "mailto:".
std::string address_of(const gchar* value) {
  std::string address = text_of(value);
  if (address.size() >= 7 && glib::g_ascii_strncasecmp(address.c_str(), "mailto:", 7) == 0) {
    address.erase(0, 7);
  }
  return address;
}

// The event `comp` of `calendar`, at [start, end] when given (one instance),
// else at its own start and end.
StoredEvent read_component(ICalComponent* comp, const StoredCalendar& calendar,
                           const std::string& owner_address, const ICalTime* start,
                           const ICalTime* end) {
  StoredEvent event;
  event.identifier = calendar.identifier + "/" + text_of(eds::i_cal_component_get_uid(comp));
  if (const gchar* summary = eds::i_cal_component_get_summary(comp)) event.title = summary;
  if (const gchar* location = eds::i_cal_component_get_location(comp)) event.location = location;
  if (const gchar* description = eds::i_cal_component_get_description(comp))
    event.notes = description;
  Ref<ICalTime> own_start;
  Ref<ICalTime> own_end;
  if (start == nullptr) {
    own_start.reset(eds::i_cal_component_get_dtstart(comp));
    own_end.reset(eds::i_cal_component_get_dtend(comp));
    start = own_start.get();
    end = own_end.get();
  }
  event.all_day = start != nullptr && eds::i_cal_time_is_date(start);
  if (auto at = instant_of(start)) event.start = static_cast<double>(*at);
  std::optional<std::int64_t> last =
      end != nullptr && !eds::i_cal_time_is_null_time(end) ? instant_of(end) : std::nullopt;
  if (!last && event.start)
    last = static_cast<std::int64_t>(*event.start) + (event.all_day ? 86400 : 0);
  // A day's end as the last second of the day before it.
  if (last) event.end = static_cast<double>(*last - (event.all_day ? 1 : 0));
  event.calendar = calendar;
  event.alarms = alarms_of(comp);
  if (Ref<ICalProperty> transp{
          eds::i_cal_component_get_first_property(comp, I_CAL_TRANSP_PROPERTY)}) {
    const ICalPropertyTransp value = eds::i_cal_property_get_transp(transp.get());
    event.availability =
        value == I_CAL_TRANSP_TRANSPARENT || value == I_CAL_TRANSP_TRANSPARENTNOCONFLICT
            ? kAvailabilityFree
            : kAvailabilityBusy;
  }
  event.rules = rules_of(comp);
  Ref<ICalTime> recurrence_id(eds::i_cal_component_get_recurrenceid(comp));
  if (recurrence_id && !eds::i_cal_time_is_null_time(recurrence_id.get())) {
    event.detached = true;
    if (auto at = instant_of(recurrence_id.get())) event.occurrence = static_cast<double>(*at);
  } else if (!event.rules.empty()) {
    event.occurrence = event.start;
  }
  if (eds::i_cal_component_get_status(comp) == I_CAL_STATUS_CANCELLED)
    event.status = kEventCancelled;
  if (Ref<ICalProperty> organizer{
          eds::i_cal_component_get_first_property(comp, I_CAL_ORGANIZER_PROPERTY)}) {
    if (!owner_address.empty()) {
      event.organizer_is_me =
          glib::g_ascii_strcasecmp(
              address_of(eds::i_cal_property_get_organizer(organizer.get())).c_str(),
              owner_address.c_str()) == 0;
    }
  }
  return event;
}

// ---------------------------------------------------------------- writing

void set_text(ICalComponent* comp, ICalPropertyKind kind, const std::optional<std::string>& text) {
  remove_properties(comp, kind);
  if (!text || text->empty()) return;
  switch (kind) {
    case I_CAL_SUMMARY_PROPERTY:
      eds::i_cal_component_set_summary(comp, text->c_str());
      break;
    case I_CAL_LOCATION_PROPERTY:
      eds::i_cal_component_set_location(comp, text->c_str());
      break;
    default:
      eds::i_cal_component_set_description(comp, text->c_str());
      break;
  }
}

bool write_times(ICalComponent* comp, const StoredEvent& event) {
  if (!event.start || !event.end || !std::isfinite(*event.start) || !std::isfinite(*event.end)) {
    return false;
  }
  const auto start = static_cast<std::int64_t>(std::floor(*event.start));
  const auto end = static_cast<std::int64_t>(std::floor(*event.end));
  remove_properties(comp, I_CAL_DURATION_PROPERTY);
  remove_properties(comp, I_CAL_DTSTART_PROPERTY);
  remove_properties(comp, I_CAL_DTEND_PROPERTY);
  if (event.all_day) {
    const auto first = local_date(start);
    const auto after = local_date(end + 1);
    if (!first || !after) return false;
    Ref<ICalTime> from = date_value(*first);
    Ref<ICalTime> to = date_value(*after);
    eds::i_cal_component_set_dtstart(comp, from.get());
    eds::i_cal_component_set_dtend(comp, to.get());
  } else {
    Ref<ICalTime> from = utc_value(start);
    Ref<ICalTime> to = utc_value(end);
    eds::i_cal_component_set_dtstart(comp, from.get());
    eds::i_cal_component_set_dtend(comp, to.get());
  }
  return true;
}

void write_alarms(ICalComponent* comp, const StoredEvent& event) {
  std::vector<Ref<ICalComponent>> old;
  for (ICalComponent* a = eds::i_cal_component_get_first_component(comp, I_CAL_VALARM_COMPONENT);
       a != nullptr; a = eds::i_cal_component_get_next_component(comp, I_CAL_VALARM_COMPONENT)) {
    old.emplace_back(a);
  }
  for (const Ref<ICalComponent>& a : old) eds::i_cal_component_remove_component(comp, a.get());
  for (const StoredAlarm& alarm : event.alarms) {
    if (alarm.absolute || !std::isfinite(alarm.offset)) continue;
    ICalComponent* valarm = eds::i_cal_component_new_valarm();
    eds::i_cal_component_take_property(valarm,
                                       eds::i_cal_property_new_action(I_CAL_ACTION_DISPLAY));
    Ref<ICalTrigger> trigger(eds::i_cal_trigger_new_from_int(static_cast<gint>(alarm.offset)));
    eds::i_cal_component_take_property(valarm, eds::i_cal_property_new_trigger(trigger.get()));
    eds::i_cal_component_take_property(
        valarm, eds::i_cal_property_new_description(event.title.value_or("").c_str()));
    eds::i_cal_component_take_component(comp, valarm);
  }
}

std::string until_text(double until, bool all_day) {
  const auto at = static_cast<std::int64_t>(std::floor(until));
  char buffer[32];
  if (all_day) {
    const auto date = local_date(at).value_or(LocalDate{1970, 1, 1});
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", date.year, date.month, date.day);
  } else {
    const auto t = static_cast<std::time_t>(at);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
  }
  return buffer;
}

bool write_rules(ICalComponent* comp, const StoredEvent& event) {
  remove_properties(comp, I_CAL_RRULE_PROPERTY);
  if (event.rules.empty()) {
    remove_properties(comp, I_CAL_RDATE_PROPERTY);
    remove_properties(comp, I_CAL_EXRULE_PROPERTY);
    remove_properties(comp, I_CAL_EXDATE_PROPERTY);
    return true;
  }
  const StoredRule& rule = event.rules.front();
  static constexpr const char* kFrequencies[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  std::string spelled = std::string("FREQ=") + kFrequencies[std::clamp(rule.frequency, 0, 3)] +
                        ";INTERVAL=" + std::to_string(std::clamp(rule.interval, 1, 99));
  if (rule.end && std::isfinite(*rule.end))
    spelled += ";UNTIL=" + until_text(*rule.end, event.all_day);
  Ref<ICalRecurrence> recur(eds::i_cal_recurrence_new_from_string(spelled.c_str()));
  if (!recur) return false;
  eds::i_cal_component_take_property(comp, eds::i_cal_property_new_rrule(recur.get()));
  return true;
}

// Writes onto `comp` what `after` changes of `before` (everything when
// there is no `before`).
bool write_changes(ICalComponent* comp, const std::optional<StoredEvent>& before,
                   const StoredEvent& after) {
  const bool all = !before;
  if (all || before->title != after.title) set_text(comp, I_CAL_SUMMARY_PROPERTY, after.title);
  if (all || before->location != after.location) {
    set_text(comp, I_CAL_LOCATION_PROPERTY, after.location);
  }
  if (all || before->notes != after.notes) set_text(comp, I_CAL_DESCRIPTION_PROPERTY, after.notes);
  if (all || before->all_day != after.all_day || before->start != after.start ||
      before->end != after.end) {
    if (!write_times(comp, after)) return false;
  }
  if (all || before->availability != after.availability) {
    remove_properties(comp, I_CAL_TRANSP_PROPERTY);
    eds::i_cal_component_take_property(
        comp, eds::i_cal_property_new_transp(after.availability == kAvailabilityFree
                                                 ? I_CAL_TRANSP_TRANSPARENT
                                                 : I_CAL_TRANSP_OPAQUE));
  }
  if (all || before->alarms != after.alarms) write_alarms(comp, after);
  if ((all && !after.rules.empty()) || (!all && before->rules != after.rules)) {
    if (!write_rules(comp, after)) return false;
  }
  return true;
}

// The iCalendar uid of an identifier, and its calendar.
std::optional<std::pair<std::string, std::string>> split_identifier(const std::string& identifier) {
  const auto slash = identifier.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == identifier.size()) {
    return std::nullopt;
  }
  return std::pair{identifier.substr(0, slash), identifier.substr(slash + 1)};
}

// Whether a calendar's source uid can begin an event identifier ("<uid>/<ical
// uid>"): the store lists, and watches, only the calendars it names so.
bool usable_calendar_uid(const std::string& uid) {
  return !uid.empty() && uid.find('/') == std::string::npos;
}

// ---------------------------------------------------------------- the change watch

// What the watch shares with its signal handlers, on its own thread and on
// the registry's: the subscriber, called under the lock while the watch is
// live, and what the watch's thread is asked to do.
struct EdsWatchShared {
  explicit EdsWatchShared(std::function<void()> told)
      : changed(std::move(told)), context(glib::g_main_context_new()) {}
  EdsWatchShared(const EdsWatchShared&) = delete;
  EdsWatchShared& operator=(const EdsWatchShared&) = delete;
  ~EdsWatchShared() { glib::g_main_context_unref(context); }

  void tell() {
    const std::lock_guard guard(lock);
    if (live) changed();
  }
  // The watch's thread opens or drops views for the enabled calendars.
  void ask_refresh(bool reopen) {
    if (reopen) reopen_all.store(true, std::memory_order_release);
    refresh.store(true, std::memory_order_release);
    glib::g_main_context_wakeup(context);
  }

  std::mutex lock;
  bool live = true;
  std::function<void()> changed;
  GMainContext* context;
  std::atomic<bool> refresh{false};
  std::atomic<bool> reopen_all{false};
  std::atomic<bool> stopping{false};
};

// One enabled calendar's client and the view of all its events, made and
// dropped on the watch's thread, whose context delivers their signals.
struct EdsWatchedCalendar {
  Ref<ECalClient> client;
  Ref<ECalClientView> view;
  EdsWatchShared* shared = nullptr;

  EdsWatchedCalendar() = default;
  EdsWatchedCalendar(const EdsWatchedCalendar&) = delete;
  EdsWatchedCalendar& operator=(const EdsWatchedCalendar&) = delete;
  EdsWatchedCalendar(EdsWatchedCalendar&&) noexcept = default;
  EdsWatchedCalendar& operator=(EdsWatchedCalendar&&) noexcept = default;
  ~EdsWatchedCalendar() {
    // The view is let go without being stopped first: the stop is a call
    // without a deadline, which a service that hangs never answers. The
    // client let go right after closes it all on the service's side.
    if (view) glib::signal_handlers_disconnect_by_data(view.get(), shared);
    if (client) glib::signal_handlers_disconnect_by_data(client.get(), shared);
  }
};

void eds_watch_view_changed(ECalClientView*, gpointer, gpointer data) {
  static_cast<EdsWatchShared*>(data)->tell();
}

void eds_watch_backend_died(EClient*, gpointer data) {
  auto* shared = static_cast<EdsWatchShared*>(data);
  shared->ask_refresh(true);
  shared->tell();
}

void eds_watch_source_changed(ESourceRegistry*, ESource* source, gpointer data) {
  if (source == nullptr || !eds::e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR))
    return;
  auto* shared = static_cast<std::shared_ptr<EdsWatchShared>*>(data)->get();
  shared->ask_refresh(false);
  shared->tell();
}

void eds_watch_drop_shared(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<EdsWatchShared>*>(data);
}

// The calendars the store lists: enabled, with an identifier it can use.
std::set<std::string> eds_watch_enabled(ESourceRegistry* registry) {
  std::set<std::string> uids;
  GList* enabled = eds::e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
  for (GList* item = enabled; item != nullptr; item = item->next) {
    const std::string uid = text_of(eds::e_source_get_uid(static_cast<ESource*>(item->data)));
    if (usable_calendar_uid(uid)) uids.insert(uid);
  }
  glib::g_list_free_full(enabled, glib::functions()->g_object_unref);
  return uids;
}

// A view of every event of the calendar `uid`, telling only the changes
// after it started; none when the calendar would not open or give a view.
std::optional<EdsWatchedCalendar> eds_watch_open(ESourceRegistry* registry, const std::string& uid,
                                                 EdsWatchShared* shared, GCancellable* cancel) {
  Ref<ESource> source(eds::e_source_registry_ref_source(registry, uid.c_str()));
  if (!source) return std::nullopt;
  EdsWatchedCalendar watched;
  watched.shared = shared;
  ErrorSlot error;
  watched.client.reset(reinterpret_cast<ECalClient*>(eds::e_cal_client_connect_sync(
      source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, cancel, error.out())));
  if (!watched.client) return std::nullopt;
  ECalClientView* view = nullptr;
  if (!eds::e_cal_client_get_view_sync(watched.client.get(), "#t", &view, cancel, error.out()) ||
      view == nullptr) {
    return std::nullopt;
  }
  watched.view.reset(view);
  // The events there already are what the subscriber reads next: they are
  // not told.
  eds::e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, error.out());
  for (const char* signal : {"objects-added", "objects-modified", "objects-removed"}) {
    glib::signal_connect(view, signal, G_CALLBACK(eds_watch_view_changed), shared);
  }
  glib::signal_connect(watched.client.get(), "backend-died", G_CALLBACK(eds_watch_backend_died),
                       shared);
  eds::e_cal_client_view_start(view, error.out());
  if (error.error != nullptr) return std::nullopt;
  return watched;
}

// The watch's views, by calendar, with the calendars that had one before
// and when a calendar that would not give one is tried again.
struct EdsWatchViews {
  std::map<std::string, EdsWatchedCalendar> open;
  std::set<std::string> had;
  std::map<std::string, std::chrono::steady_clock::time_point> retry;
  // Past the watch's start, whose caller reads the calendars after it.
  bool started = false;
};

// Opens views for the calendars enabled now and drops those of calendars
// gone or disabled (all of them first when a backend died). A view made
// after the watch's start is told: made again for a calendar that had one,
// what changed while it was gone is not; made first for a calendar added
// meanwhile (or that would not open before), what was written into it
// before the view started is not. The time until a calendar without a view
// is tried again, none when every one has its view.
std::optional<std::chrono::milliseconds> eds_watch_refresh(ESourceRegistry* registry,
                                                           EdsWatchShared& shared,
                                                           GCancellable* cancel,
                                                           EdsWatchViews& views) {
  if (shared.reopen_all.exchange(false, std::memory_order_acq_rel)) views.open.clear();
  const std::set<std::string> enabled = eds_watch_enabled(registry);
  std::erase_if(views.open, [&](const auto& entry) { return !enabled.contains(entry.first); });
  std::erase_if(views.retry, [&](const auto& entry) { return !enabled.contains(entry.first); });
  const auto now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> next;
  bool unseen = false;
  // The views are made within one deadline: a watch's start waits for them.
  const Deadline deadline(kAnswerWithin, cancel);
  for (const std::string& uid : enabled) {
    if (shared.stopping.load(std::memory_order_acquire)) return std::nullopt;
    if (views.open.contains(uid)) continue;
    if (const auto later = views.retry.find(uid);
        later != views.retry.end() && now < later->second) {
      next = next ? std::min(*next, later->second) : later->second;
      continue;
    }
    if (std::optional<EdsWatchedCalendar> opened =
            eds_watch_open(registry, uid, &shared, deadline.cancellable())) {
      views.open.emplace(uid, *std::move(opened));
      views.retry.erase(uid);
      unseen = unseen || views.started || views.had.contains(uid);
      views.had.insert(uid);
      continue;
    }
    const auto at = now + (deadline.passed()         ? kHungRetryAfter
                           : views.had.contains(uid) ? kReopenAfter
                                                     : kRetryAfter);
    views.retry[uid] = at;
    next = next ? std::min(*next, at) : at;
  }
  views.started = true;
  if (unseen) shared.tell();
  if (!next) return std::nullopt;
  return std::chrono::ceil<std::chrono::milliseconds>(*next - now);
}

// The store's change watch: a thread ("kova-eds-watch") with a context of
// its own that holds the views, and handlers on the registry for the list
// of calendars. Stopping it ends the thread at once (a calendar being
// opened is cancelled) and no call of the subscriber begins after.
class EdsChangeWatch {
 public:
  // The watch, started; null when no view could be made.
  static std::shared_ptr<EdsChangeWatch> start(ESourceRegistry* registry,
                                               std::function<void()> changed) {
    auto watch = std::shared_ptr<EdsChangeWatch>(new EdsChangeWatch(registry, std::move(changed)));
    if (!watch->begin()) return nullptr;
    return watch;
  }
  EdsChangeWatch(const EdsChangeWatch&) = delete;
  EdsChangeWatch& operator=(const EdsChangeWatch&) = delete;
  ~EdsChangeWatch() {
    stop();
    glib::g_object_unref(cancel_);
  }

  void stop() {
    const std::lock_guard once(stop_lock_);
    if (stopped_) return;
    stopped_ = true;
    {
      const std::lock_guard guard(shared_->lock);
      shared_->live = false;
    }
    for (const gulong handler : handlers_) glib::g_signal_handler_disconnect(registry_, handler);
    handlers_.clear();
    shared_->stopping.store(true, std::memory_order_release);
    glib::g_cancellable_cancel(cancel_);
    glib::g_main_context_wakeup(shared_->context);
    if (thread_ != nullptr) glib::g_thread_join(thread_);
    thread_ = nullptr;
  }

 private:
  EdsChangeWatch(ESourceRegistry* registry, std::function<void()> changed)
      : registry_(registry),
        shared_(std::make_shared<EdsWatchShared>(std::move(changed))),
        cancel_(glib::g_cancellable_new()) {}

  struct Start {
    EdsChangeWatch* watch = nullptr;
    std::mutex lock;
    std::condition_variable done;
    std::optional<std::size_t> views;
  };

  bool begin() {
    // The registry's handlers first: a calendar enabled while the views are
    // being made is told and opened.
    for (const char* signal : {"source-added", "source-removed", "source-enabled",
                               "source-disabled", "source-changed"}) {
      handlers_.push_back(glib::g_signal_connect_data(
          registry_, signal, G_CALLBACK(eds_watch_source_changed),
          new std::shared_ptr<EdsWatchShared>(shared_), &eds_watch_drop_shared, GConnectFlags{}));
    }
    Start start;
    start.watch = this;
    thread_ =
        glib::g_thread_try_new("kova-eds-watch", &EdsChangeWatch::thread_main, &start, nullptr);
    if (thread_ == nullptr) {
      stop();
      return false;
    }
    std::unique_lock held(start.lock);
    start.done.wait(held, [&] { return start.views.has_value(); });
    const bool viewing = *start.views > 0;
    held.unlock();
    if (!viewing) stop();
    return viewing;
  }

  static gpointer thread_main(gpointer data) {
    auto* start = static_cast<Start*>(data);
    EdsChangeWatch& watch = *start->watch;
    EdsWatchShared& shared = *watch.shared_;
    glib::g_main_context_push_thread_default(shared.context);
    {
      EdsWatchViews views;
      shared.refresh.store(false, std::memory_order_release);
      std::optional<std::chrono::milliseconds> retry =
          eds_watch_refresh(watch.registry_, shared, watch.cancel_, views);
      {
        const std::lock_guard guard(start->lock);
        start->views = views.open.size();
        start->done.notify_one();
      }
      // `start` is gone from here on.
      GSource* timer = nullptr;
      const auto drop_timer = [&] {
        if (timer == nullptr) return;
        glib::g_source_destroy(timer);
        glib::g_source_unref(timer);
        timer = nullptr;
      };
      while (!shared.stopping.load(std::memory_order_acquire)) {
        if (retry) {
          // A calendar without its view is tried again at its time.
          drop_timer();
          timer = glib::g_timeout_source_new(
              static_cast<guint>(std::max<std::int64_t>(retry->count(), 1)));
          glib::g_source_set_callback(
              timer,
              [](gpointer told) -> gboolean {
                static_cast<EdsWatchShared*>(told)->refresh.store(true, std::memory_order_release);
                return G_SOURCE_REMOVE;
              },
              &shared, nullptr);
          glib::g_source_attach(timer, shared.context);
          retry.reset();
        }
        if (shared.refresh.exchange(false, std::memory_order_acq_rel)) {
          drop_timer();
          retry = eds_watch_refresh(watch.registry_, shared, watch.cancel_, views);
          continue;
        }
        glib::g_main_context_iteration(shared.context, TRUE);
      }
      drop_timer();
    }
    while (glib::g_main_context_iteration(shared.context, FALSE)) {
    }
    glib::g_main_context_pop_thread_default(shared.context);
    return nullptr;
  }

  ESourceRegistry* registry_;
  std::shared_ptr<EdsWatchShared> shared_;
  GCancellable* cancel_;
  std::vector<gulong> handlers_;
  GThread* thread_ = nullptr;
  std::mutex stop_lock_;
  bool stopped_ = false;
};

// ---------------------------------------------------------------- the store

class DesktopEventStore final : public EventStore {
 public:
  DesktopEventStore() = default;
  DesktopEventStore(const DesktopEventStore&) = delete;
  DesktopEventStore& operator=(const DesktopEventStore&) = delete;
  ~DesktopEventStore() override {
    // The watches end with the store.
    for (const std::weak_ptr<EdsChangeWatch>& held : watches_) {
      if (const std::shared_ptr<EdsChangeWatch> watch = held.lock()) watch->stop();
    }
    // No operation made a context: nothing was opened.
    if (context_ == nullptr) return;
    {
      ContextScope scope(context_);
      clients_.clear();
    }
    while (glib::g_main_context_iteration(context_, FALSE)) {
    }
    glib::g_main_context_unref(context_);
  }

  std::shared_ptr<const void> watch_changes(std::function<void()> changed) override {
    ESourceRegistry* sources = registry();
    if (sources == nullptr || !changed) return nullptr;
    std::erase_if(watches_,
                  [](const std::weak_ptr<EdsChangeWatch>& held) { return held.expired(); });
    std::shared_ptr<EdsChangeWatch> watch = EdsChangeWatch::start(sources, std::move(changed));
    if (watch) watches_.push_back(watch);
    return watch;
  }

  bool identified() override {
    const Call call(*this);
    return registry() != nullptr;
  }

  int authorization() override {
    const Call call(*this);
    for (const StoredCalendar& calendar : list_calendars()) {
      if (calendar.writable) return kStatusFullAccess;
    }
    return -1;
  }

  // Nobody to ask: the desktop's calendar has no access request.
  std::optional<bool> request_access(std::chrono::seconds) override { return std::nullopt; }

  std::vector<StoredCalendar> calendars() override {
    const Call call(*this);
    return list_calendars();
  }

  std::optional<StoredCalendar> default_calendar() override {
    const Call call(*this);
    ESourceRegistry* sources = registry();
    if (sources == nullptr) return std::nullopt;
    const std::vector<StoredCalendar> all = list_calendars();
    Ref<ESource> chosen(eds::e_source_registry_ref_default_calendar(sources));
    if (chosen) {
      const std::string uid = text_of(eds::e_source_get_uid(chosen.get()));
      for (const StoredCalendar& calendar : all) {
        if (calendar.identifier == uid && calendar.writable) return calendar;
      }
    }
    for (const StoredCalendar& calendar : all) {
      if (calendar.writable) return calendar;
    }
    return std::nullopt;
  }

  std::optional<StoredCalendar> calendar_with_identifier(const std::string& identifier) override {
    const Call call(*this);
    for (const StoredCalendar& calendar : list_calendars()) {
      if (calendar.identifier == identifier) return calendar;
    }
    return std::nullopt;
  }

  std::optional<std::vector<StoredEvent>> events(double start, double end) override {
    const Call call(*this);
    std::vector<StoredEvent> found;
    if (!std::isfinite(start) || !std::isfinite(end) || std::abs(start) > 1e12 ||
        std::abs(end) > 1e12) {
      return found;
    }
    const auto from = static_cast<std::int64_t>(std::floor(start));
    const auto to = static_cast<std::int64_t>(std::ceil(end));
    // A calendar that never opened is not one of those read; one that was
    // open and is gone now, or that does not answer, makes the read fail,
    // never an empty calendar, before any other is asked.
    std::vector<std::pair<StoredCalendar, Client*>> read;
    for (StoredCalendar& calendar : list_calendars()) {
      Client* client = client_for(calendar.identifier);
      if (client == nullptr) {
        if (opened_.contains(calendar.identifier) || hung(calendar.identifier)) {
          return std::nullopt;
        }
        continue;
      }
      read.emplace_back(std::move(calendar), client);
    }
    for (const auto& [calendar, client] : read) {
      if (!read_range(calendar, *client, from, to, found, cancel())) {
        lost(calendar.identifier);
        return std::nullopt;
      }
      if (found.size() >= kMostGathered) break;
    }
    return found;
  }

  std::optional<StoredEvent> event_with_identifier(const std::string& identifier) override {
    const Call call(*this);
    const auto parts = split_identifier(identifier);
    if (!parts) return std::nullopt;
    const auto calendar = find_calendar(parts->first);
    Client* client = calendar ? client_for(calendar->identifier) : nullptr;
    if (client == nullptr) return std::nullopt;
    ICalComponent* answer = nullptr;
    ErrorSlot error;
    if (!eds::e_cal_client_get_object_sync(client->cal.get(), parts->second.c_str(), nullptr,
                                           &answer, cancel(), error.out())) {
      if (overdue()) lost(calendar->identifier);
      return std::nullopt;
    }
    Ref<ICalComponent> comp(answer);
    if (eds::i_cal_component_isa(comp.get()) == I_CAL_VCALENDAR_COMPONENT) {
      // The series with its detached occurrences: the series itself.
      Ref<ICalComponent> master;
      for (ICalComponent* c =
               eds::i_cal_component_get_first_component(comp.get(), I_CAL_VEVENT_COMPONENT);
           c != nullptr;
           c = eds::i_cal_component_get_next_component(comp.get(), I_CAL_VEVENT_COMPONENT)) {
        Ref<ICalComponent> item(c);
        Ref<ICalTime> rid(eds::i_cal_component_get_recurrenceid(c));
        if (!master || !rid || eds::i_cal_time_is_null_time(rid.get())) master = std::move(item);
      }
      if (!master) return std::nullopt;
      comp.reset(eds::i_cal_component_clone(master.get()));
    }
    StoredEvent event = read_component(comp.get(), *calendar, client->owner, nullptr, nullptr);
    event.native = std::make_shared<const NativeEvent>(NativeEvent{.component = std::move(comp),
                                                                   .source = calendar->identifier,
                                                                   .instance_start = nullptr,
                                                                   .instance_end = nullptr});
    return event;
  }

  std::optional<std::string> save(const StoredEvent& event, int span) override {
    const Call call(*this);
    if (!event.calendar) return std::nullopt;
    Client* client = client_for(event.calendar->identifier);
    if (client == nullptr) return std::nullopt;
    const auto* native = static_cast<const NativeEvent*>(event.native.get());
    if (native == nullptr) return create(*client, event.calendar->identifier, event, nullptr);
    Ref<ICalComponent> copy = working_copy(*native);
    const std::optional<StoredEvent> before = reread(*native, copy.get());
    if (!before || !write_changes(copy.get(), before, event)) return std::nullopt;
    const bool one_occurrence = has_recurrence_id(copy.get());
    if (native->source != event.calendar->identifier) {
      // Moved to another calendar: made there, then taken from here.
      if (one_occurrence) return std::nullopt;
      Client* from = client_for(native->source);
      if (from == nullptr) return std::nullopt;
      auto made = create(*client, event.calendar->identifier, event, copy.get());
      if (!made) return std::nullopt;
      ErrorSlot error;
      if (!eds::e_cal_client_remove_object_sync(
              from->cal.get(), eds::i_cal_component_get_uid(copy.get()), nullptr, E_CAL_OBJ_MOD_ALL,
              E_CAL_OPERATION_FLAG_NONE, cancel(), error.out())) {
        forget_on_failure(native->source, error.error);
      }
      return made;
    }
    ECalObjModType mod = E_CAL_OBJ_MOD_ALL;
    if (one_occurrence) {
      mod = span == 1 ? E_CAL_OBJ_MOD_THIS_AND_FUTURE : E_CAL_OBJ_MOD_THIS;
      if (mod == E_CAL_OBJ_MOD_THIS) {
        // An occurrence changed alone carries no rule of its own.
        for (const ICalPropertyKind kind : {I_CAL_RRULE_PROPERTY, I_CAL_RDATE_PROPERTY,
                                            I_CAL_EXRULE_PROPERTY, I_CAL_EXDATE_PROPERTY}) {
          remove_properties(copy.get(), kind);
        }
      }
    }
    ErrorSlot error;
    if (!eds::e_cal_client_modify_object_sync(client->cal.get(), copy.get(), mod,
                                              E_CAL_OPERATION_FLAG_NONE, cancel(), error.out())) {
      forget_on_failure(event.calendar->identifier, error.error);
      return std::nullopt;
    }
    return event.calendar->identifier + "/" + text_of(eds::i_cal_component_get_uid(copy.get()));
  }

  bool remove(const StoredEvent& event, int span) override {
    const Call call(*this);
    const auto* native = static_cast<const NativeEvent*>(event.native.get());
    if (native == nullptr) return false;
    Client* client = client_for(native->source);
    if (client == nullptr) return false;
    Ref<ICalComponent> copy = working_copy(*native);
    Text rid(has_recurrence_id(copy.get())
                 ? eds::e_cal_util_component_get_recurid_as_string(copy.get())
                 : nullptr);
    const ECalObjModType mod = rid == nullptr ? E_CAL_OBJ_MOD_ALL
                               : span == 1    ? E_CAL_OBJ_MOD_THIS_AND_FUTURE
                                              : E_CAL_OBJ_MOD_THIS;
    ErrorSlot error;
    if (!eds::e_cal_client_remove_object_sync(
            client->cal.get(), eds::i_cal_component_get_uid(copy.get()), rid.get(), mod,
            E_CAL_OPERATION_FLAG_NONE, cancel(), error.out())) {
      forget_on_failure(native->source, error.error);
      return false;
    }
    return true;
  }

 private:
  struct Client {
    Ref<ECalClient> cal;
    bool writable = false;
    std::string owner;  // the calendar's own address, empty when it has none
    // Set when its backend dies (the service crashed or was ended): every
    // client of that service is dead then, not only the one a read fails on.
    std::shared_ptr<std::atomic<bool>> died = std::make_shared<std::atomic<bool>>(false);
  };

  static void client_died(EClient*, gpointer died) {
    (*static_cast<std::shared_ptr<std::atomic<bool>>*>(died))->store(true);
  }
  static void drop_died(gpointer died, GClosure*) {
    delete static_cast<std::shared_ptr<std::atomic<bool>>*>(died);
  }

  // Whether a client could not be made because the calendar service is not
  // on the bus at all: gone for a moment (a crash, a restart), not a
  // calendar that refuses to open.
  static bool service_absent(const GError* error) {
    return glib::g_error_matches(error, glib::g_dbus_error_quark(), G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           glib::g_error_matches(error, glib::g_dbus_error_quark(), G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  }
  // At most this many events are taken from the calendars for one read.
  static constexpr std::size_t kMostGathered = 4 * kMaxReadEvents;

  struct Expansion {
    const StoredCalendar& calendar;
    const Client& client;
    ICalComponent* series;
    const std::set<std::int64_t>& detached;  // occurrences changed apart
    std::vector<StoredEvent>& events;
    GCancellable* cancel;
  };

  // One operation of the store: its context as the thread's default, and
  // the deadline its calls share. Without GLib or a bus there is neither,
  // and the operation finds no registry.
  class Call {
   public:
    explicit Call(DesktopEventStore& store) : store_(store) {
      // Made by the first operation that may reach the registry: a store
      // asked on a computer without a session bus loads nothing.
      if (store_.context_ == nullptr) {
        if (!registry_reachable() || !glib::loaded()) return;
        store_.context_ = glib::g_main_context_new();
      }
      scope_.emplace(store_.context_);
      store_.deadline_ = &deadline_.emplace(kAnswerWithin);
      // The deaths the scope's dispatch just told, before any client is used.
      std::erase_if(store_.clients_, [](const auto& open) { return open.second.died->load(); });
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() { store_.deadline_ = nullptr; }

   private:
    DesktopEventStore& store_;
    std::optional<ContextScope> scope_;
    std::optional<Deadline> deadline_;
  };

  // The cancellable of the operation under way.
  [[nodiscard]] GCancellable* cancel() const {
    return deadline_ != nullptr ? deadline_->cancellable() : nullptr;
  }
  // Whether the operation under way ran out of time.
  [[nodiscard]] bool overdue() const { return deadline_ != nullptr && deadline_->passed(); }

  // A time property of `comp` (its start, end or recurrence id) in its
  // named zone, looked up among the calendar's zones when the component
  // came without them; null when it has none.
  static Ref<ICalTime> zoned(ICalComponent* comp, ICalPropertyKind kind, const Client& client,
                             GCancellable* cancel) {
    Ref<ICalTime> t(kind == I_CAL_DTSTART_PROPERTY ? eds::i_cal_component_get_dtstart(comp)
                    : kind == I_CAL_DTEND_PROPERTY ? eds::i_cal_component_get_dtend(comp)
                                                   : eds::i_cal_component_get_recurrenceid(comp));
    if (!t || eds::i_cal_time_is_null_time(t.get()) || eds::i_cal_time_is_date(t.get()) ||
        eds::i_cal_time_is_utc(t.get()) || eds::i_cal_time_get_timezone(t.get()) != nullptr) {
      return t;
    }
    Ref<ICalProperty> property(eds::i_cal_component_get_first_property(comp, kind));
    // An end given as a duration is in the start's zone.
    if (!property && kind == I_CAL_DTEND_PROPERTY) {
      property.reset(eds::i_cal_component_get_first_property(comp, I_CAL_DTSTART_PROPERTY));
    }
    if (!property) return t;
    Ref<ICalParameter> tzid(
        eds::i_cal_property_get_first_parameter(property.get(), I_CAL_TZID_PARAMETER));
    const gchar* name = tzid ? eds::i_cal_parameter_get_tzid(tzid.get()) : nullptr;
    if (name == nullptr) return t;
    ICalTimezone* zone = nullptr;
    ErrorSlot ignored;
    if (!eds::e_cal_client_get_timezone_sync(client.cal.get(), name, &zone, cancel,
                                             ignored.out())) {
      zone = nullptr;
    }
    if (zone == nullptr) zone = eds::i_cal_timezone_get_builtin_timezone(name);
    if (zone != nullptr) eds::i_cal_time_set_timezone(t.get(), zone);
    return t;
  }

  static StoredEvent occurrence_of(ICalComponent* comp, const StoredCalendar& calendar,
                                   const Client& client, const ICalTime* start, const ICalTime* end,
                                   bool of_series, GCancellable* cancel) {
    Ref<ICalTime> own_start;
    Ref<ICalTime> own_end;
    if (start == nullptr) {
      own_start = zoned(comp, I_CAL_DTSTART_PROPERTY, client, cancel);
      own_end = zoned(comp, I_CAL_DTEND_PROPERTY, client, cancel);
    }
    StoredEvent event =
        read_component(comp, calendar, client.owner, start != nullptr ? start : own_start.get(),
                       start != nullptr ? end : own_end.get());
    if (event.detached) {
      Ref<ICalTime> rid = zoned(comp, I_CAL_RECURRENCEID_PROPERTY, client, cancel);
      if (auto at = instant_of(rid.get())) event.occurrence = static_cast<double>(*at);
    }
    event.native = std::make_shared<const NativeEvent>(NativeEvent{
        .component = Ref<ICalComponent>(glib::object_ref(comp)),
        .source = calendar.identifier,
        .instance_start = of_series ? Ref<ICalTime>(eds::i_cal_time_clone(start)) : Ref<ICalTime>(),
        .instance_end = of_series ? Ref<ICalTime>(eds::i_cal_time_clone(end)) : Ref<ICalTime>(),
    });
    return event;
  }

  static gboolean expand(ICalComponent*, ICalTime* start, ICalTime* end, gpointer data,
                         GCancellable*, GError**) {
    auto& expansion = *static_cast<Expansion*>(data);
    if (expansion.events.size() >= kMostGathered) return FALSE;
    const auto at = instant_of(start);
    if (at && expansion.detached.contains(*at)) return TRUE;
    expansion.events.push_back(occurrence_of(expansion.series, expansion.calendar, expansion.client,
                                             start, end, true, expansion.cancel));
    return TRUE;
  }

  // The occurrences of the series `uid` that were changed apart, in or out
  // of the range: their starts go into `detached`, and those overlapping
  // [from, to] into `found`, once each (`taken` names those already there).
  static bool detached_occurrences(const StoredCalendar& calendar, const Client& client,
                                   const gchar* uid, std::int64_t from, std::int64_t to,
                                   std::set<std::int64_t>& detached,
                                   std::set<std::pair<std::string, std::int64_t>>& taken,
                                   std::vector<StoredEvent>& found, GCancellable* cancel) {
    GSList* items = nullptr;
    ErrorSlot error;
    if (!eds::e_cal_client_get_objects_for_uid_sync(client.cal.get(), uid, &items, cancel,
                                                    error.out())) {
      return false;
    }
    for (GSList* item = items; item != nullptr; item = item->next) {
      ICalComponent* comp =
          eds::e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(item->data));
      Ref<ICalTime> rid = comp != nullptr ? zoned(comp, I_CAL_RECURRENCEID_PROPERTY, client, cancel)
                                          : Ref<ICalTime>();
      if (!rid || eds::i_cal_time_is_null_time(rid.get())) continue;
      const auto at = instant_of(rid.get());
      if (!at) continue;
      detached.insert(*at);
      StoredEvent event = occurrence_of(comp, calendar, client, nullptr, nullptr, false, cancel);
      if (!event.start || !event.end || *event.end < static_cast<double>(from) ||
          *event.start > static_cast<double>(to)) {
        continue;
      }
      if (taken.emplace(text_of(uid), *at).second) found.push_back(std::move(event));
    }
    glib::g_slist_free_full(items, glib::functions()->g_object_unref);
    return true;
  }

  // The events of one calendar overlapping [from, to]: single events and
  // changed occurrences as stored, series expanded into their occurrences;
  // false when the calendar did not answer.
  static bool read_range(const StoredCalendar& calendar, const Client& client, std::int64_t from,
                         std::int64_t to, std::vector<StoredEvent>& found, GCancellable* cancel) {
    Text first(eds::isodate_from_time_t(static_cast<time_t>(from)));
    Text last(eds::isodate_from_time_t(static_cast<time_t>(to)));
    const std::string query = std::string("(occur-in-time-range? (make-time \"") + first.get() +
                              "\") (make-time \"" + last.get() + "\"))";
    GSList* items = nullptr;
    ErrorSlot error;
    if (!eds::e_cal_client_get_object_list_sync(client.cal.get(), query.c_str(), &items, cancel,
                                                error.out())) {
      return false;
    }
    Ref<ICalTime> range_start = utc_value(from);
    Ref<ICalTime> range_end = utc_value(to);
    // The changed occurrences already read, by series and occurrence.
    std::set<std::pair<std::string, std::int64_t>> taken;
    for (GSList* item = items; item != nullptr && found.size() < kMostGathered; item = item->next) {
      auto* comp = static_cast<ICalComponent*>(item->data);
      if (eds::i_cal_component_isa(comp) != I_CAL_VEVENT_COMPONENT) continue;
      if (has_recurrence_id(comp)) {
        Ref<ICalTime> rid = zoned(comp, I_CAL_RECURRENCEID_PROPERTY, client, cancel);
        const auto at = instant_of(rid.get());
        if (at && !taken.emplace(text_of(eds::i_cal_component_get_uid(comp)), *at).second) continue;
        found.push_back(occurrence_of(comp, calendar, client, nullptr, nullptr, false, cancel));
        continue;
      }
      if (!eds::e_cal_util_component_has_recurrences(comp)) {
        found.push_back(occurrence_of(comp, calendar, client, nullptr, nullptr, false, cancel));
        continue;
      }
      std::set<std::int64_t> detached;
      if (!detached_occurrences(calendar, client, eds::i_cal_component_get_uid(comp), from, to,
                                detached, taken, found, cancel)) {
        glib::g_slist_free_full(items, glib::functions()->g_object_unref);
        return false;
      }
      Expansion expansion{.calendar = calendar,
                          .client = client,
                          .series = comp,
                          .detached = detached,
                          .events = found,
                          .cancel = cancel};
      ErrorSlot expand_error;
      (void)eds::e_cal_recur_generate_instances_sync(
          comp, range_start.get(), range_end.get(), &DesktopEventStore::expand, &expansion,
          eds::functions()->e_cal_client_tzlookup_cb, client.cal.get(),
          eds::i_cal_timezone_get_utc_timezone(), cancel, expand_error.out());
      // Occurrences cut short by the deadline are no read of the series.
      if (glib::g_cancellable_is_cancelled(cancel) != FALSE) {
        glib::g_slist_free_full(items, glib::functions()->g_object_unref);
        return false;
      }
    }
    glib::g_slist_free_full(items, glib::functions()->g_object_unref);
    // A read its deadline cut short (a zone looked up in vain) is no read.
    return glib::g_cancellable_is_cancelled(cancel) == FALSE;
  }

  static bool has_recurrence_id(ICalComponent* comp) {
    Ref<ICalTime> rid(eds::i_cal_component_get_recurrenceid(comp));
    return rid && !eds::i_cal_time_is_null_time(rid.get());
  }

  // The named zone an occurrence of `native`'s series starts in: its own
  // start's, else the TZID of the series' start; empty for UTC, a date or a
  // floating time.
  static std::string series_zone(const NativeEvent& native) {
    const ICalTime* start = native.instance_start.get();
    if (eds::i_cal_time_is_date(start) || eds::i_cal_time_is_utc(start)) return {};
    if (ICalTimezone* zone = eds::i_cal_time_get_timezone(start)) {
      if (zone != eds::i_cal_timezone_get_utc_timezone())
        return text_of(eds::i_cal_timezone_get_tzid(zone));
    }
    Ref<ICalProperty> dtstart(
        eds::i_cal_component_get_first_property(native.component.get(), I_CAL_DTSTART_PROPERTY));
    if (!dtstart) return {};
    Ref<ICalParameter> tzid(
        eds::i_cal_property_get_first_parameter(dtstart.get(), I_CAL_TZID_PARAMETER));
    return tzid ? text_of(eds::i_cal_parameter_get_tzid(tzid.get())) : std::string();
  }

  // The component a change is written on: a copy of the one read, made the
  // occurrence itself when one occurrence of a series was read.
  static Ref<ICalComponent> working_copy(const NativeEvent& native) {
    Ref<ICalComponent> copy(eds::i_cal_component_clone(native.component.get()));
    if (native.instance_start) {
      eds::i_cal_component_set_recurrenceid(copy.get(), native.instance_start.get());
      // The occurrence is named in its series' zone, as the series' own
      // start is written: a floating one names no occurrence the service
      // expands, which then shows that day twice.
      if (const std::string zone = series_zone(native); !zone.empty()) {
        Ref<ICalProperty> rid(
            eds::i_cal_component_get_first_property(copy.get(), I_CAL_RECURRENCEID_PROPERTY));
        if (rid) {
          eds::i_cal_property_remove_parameter_by_kind(rid.get(), I_CAL_TZID_PARAMETER);
          eds::i_cal_property_take_parameter(rid.get(),
                                             eds::i_cal_parameter_new_tzid(zone.c_str()));
        }
      }
      remove_properties(copy.get(), I_CAL_DURATION_PROPERTY);
      eds::i_cal_component_set_dtstart(copy.get(), native.instance_start.get());
      if (native.instance_end)
        eds::i_cal_component_set_dtend(copy.get(), native.instance_end.get());
    }
    return copy;
  }

  // The record of the working copy as read, for telling what a save changes.
  std::optional<StoredEvent> reread(const NativeEvent& native, ICalComponent* copy) {
    const auto calendar = find_calendar(native.source);
    Client* client = client_for(native.source);
    if (!calendar || client == nullptr) return std::nullopt;
    StoredEvent event = read_component(copy, *calendar, client->owner, native.instance_start.get(),
                                       native.instance_end.get());
    if (native.instance_start) {
      // The series' rule, as the occurrence was read with it.
      event.rules = rules_of(native.component.get());
      event.detached = false;
    }
    return event;
  }

  std::optional<std::string> create(Client& client, const std::string& calendar,
                                    const StoredEvent& event, ICalComponent* from) {
    Ref<ICalComponent> comp(from != nullptr ? eds::i_cal_component_clone(from)
                                            : eds::i_cal_component_new_vevent());
    Text uid(eds::e_util_generate_uid());
    eds::i_cal_component_set_uid(comp.get(), uid.get());
    if (!write_changes(comp.get(), std::nullopt, event)) return std::nullopt;
    gchar* made = nullptr;
    ErrorSlot error;
    if (!eds::e_cal_client_create_object_sync(client.cal.get(), comp.get(),
                                              E_CAL_OPERATION_FLAG_NONE, &made, cancel(),
                                              error.out())) {
      forget_on_failure(calendar, error.error);
      return std::nullopt;
    }
    Text kept(made);
    return calendar + "/" + (kept ? std::string(kept.get()) : std::string(uid.get()));
  }

  static ESourceRegistry* registry() { return shared_registry(); }

  std::vector<StoredCalendar> list_calendars() {
    std::vector<StoredCalendar> calendars;
    ESourceRegistry* sources = registry();
    if (sources == nullptr) return calendars;
    GList* enabled = eds::e_source_registry_list_enabled(sources, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = enabled; item != nullptr; item = item->next) {
      auto* source = static_cast<ESource*>(item->data);
      StoredCalendar calendar;
      calendar.identifier = text_of(eds::e_source_get_uid(source));
      if (!usable_calendar_uid(calendar.identifier)) continue;
      // The service's built-in calendar is named in its own language
      // ("Personal"): the user's calendar on this computer.
      calendar.title = calendar.identifier == kBuiltInCalendar
                           ? std::string(kBuiltInCalendarTitle)
                           : text_of(eds::e_source_get_display_name(source));
      auto* backend = static_cast<ESourceBackend*>(
          eds::e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
      const bool local = text_of(eds::e_source_backend_get_backend_name(backend)) == "local";
      std::string account;
      if (const gchar* parent = eds::e_source_get_parent(source)) {
        Ref<ESource> owner(eds::e_source_registry_ref_source(sources, parent));
        if (owner) account = text_of(eds::e_source_get_display_name(owner.get()));
      }
      calendar.source = StoredCalendar::Source{.title = account, .local = local};
      // A calendar whose service is gone for a moment keeps what it was.
      Client* client = client_for(calendar.identifier, source);
      const auto known = opened_.find(calendar.identifier);
      calendar.writable =
          client != nullptr ? client->writable : known != opened_.end() && known->second;
      calendars.push_back(std::move(calendar));
    }
    glib::g_list_free_full(enabled, glib::functions()->g_object_unref);
    return calendars;
  }

  std::optional<StoredCalendar> find_calendar(const std::string& identifier) {
    for (StoredCalendar& calendar : list_calendars()) {
      if (calendar.identifier == identifier) return std::move(calendar);
    }
    return std::nullopt;
  }

  // The open client of a calendar, opened when it is not yet; null when it
  // would not open (tried again a minute later).
  Client* client_for(const std::string& identifier, ESource* source = nullptr) {
    if (auto open = clients_.find(identifier); open != clients_.end()) return &open->second;
    if (auto failed = failed_.find(identifier);
        failed != failed_.end() && std::chrono::steady_clock::now() < failed->second.until &&
        announced_sources.load(std::memory_order_acquire) == failed->second.announced) {
      return nullptr;
    }
    ESourceRegistry* sources = registry();
    if (sources == nullptr) return nullptr;
    Ref<ESource> looked_up;
    if (source == nullptr) {
      looked_up.reset(eds::e_source_registry_ref_source(sources, identifier.c_str()));
      source = looked_up.get();
    }
    if (source == nullptr) return nullptr;
    ErrorSlot error;
    Ref<ECalClient> cal(reinterpret_cast<ECalClient*>(eds::e_cal_client_connect_sync(
        source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, cancel(), error.out())));
    if (!cal) {
      const bool late = overdue();
      const bool soon = opened_.contains(identifier) || service_absent(error.error);
      failed_[identifier] =
          Failed{.until = std::chrono::steady_clock::now() + (late   ? kHungRetryAfter
                                                              : soon ? kReopenAfter
                                                                     : kRetryAfter),
                 .announced = announced_sources.load(std::memory_order_acquire),
                 .hung = late};
      return nullptr;
    }
    failed_.erase(identifier);
    eds::e_cal_client_set_default_timezone(cal.get(), eds::i_cal_timezone_get_utc_timezone());
    Client client;
    glib::g_signal_connect_data(cal.get(), "backend-died",
                                G_CALLBACK(&DesktopEventStore::client_died),
                                new std::shared_ptr<std::atomic<bool>>(client.died),
                                &DesktopEventStore::drop_died, GConnectFlags{});
    client.writable = !eds::e_client_is_readonly(as_client(cal.get()));
    gchar* address = nullptr;
    ErrorSlot ignored;
    if (eds::e_client_get_backend_property_sync(as_client(cal.get()),
                                                E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address,
                                                cancel(), ignored.out())) {
      client.owner = address_of(address);
    }
    glib::g_free(address);
    client.cal = std::move(cal);
    opened_[identifier] = client.writable;
    return &clients_.emplace(identifier, std::move(client)).first->second;
  }

  // A client whose backend went away is opened afresh next time.
  void forget_on_failure(const std::string& identifier, const GError* error) {
    if (overdue()) {
      lost(identifier);
    } else if (error != nullptr && (error->domain == glib::g_dbus_error_quark() ||
                                    error->domain == glib::g_io_error_quark() ||
                                    glib::g_error_matches(error, eds::e_client_error_quark(),
                                                          E_CLIENT_ERROR_DBUS_ERROR))) {
      clients_.erase(identifier);
    }
  }

  // A calendar that failed its read: opened afresh next time, and, when it
  // did not answer in time, left alone for a while and read as unavailable.
  void lost(const std::string& identifier) {
    clients_.erase(identifier);
    if (!overdue()) return;
    failed_[identifier] = Failed{.until = std::chrono::steady_clock::now() + kHungRetryAfter,
                                 .announced = announced_sources.load(std::memory_order_acquire),
                                 .hung = true};
  }

  // Whether the calendar's service did not answer the last time it was asked.
  [[nodiscard]] bool hung(const std::string& identifier) const {
    const auto failed = failed_.find(identifier);
    return failed != failed_.end() && failed->second.hung;
  }

  GMainContext* context_ = nullptr;
  std::map<std::string, Client> clients_;
  struct Failed {
    std::chrono::steady_clock::time_point until;
    std::uint64_t announced = 0;  // the registry's announcements then
    bool hung = false;            // it did not answer in time
  };
  std::map<std::string, Failed> failed_;
  // The calendars once open here, with whether they took changes.
  std::map<std::string, bool> opened_;
  std::vector<std::weak_ptr<EdsChangeWatch>> watches_;
  const Deadline* deadline_ = nullptr;  // the operation's under way
};

}  // namespace

bool desktop_calendar_schemas_installed() {
  return glib::loaded() && schemas_installed();
}

bool desktop_calendar_service_on_bus() {
  return session_bus_named() && glib::loaded() && registry_on_bus();
}

std::unique_ptr<EventStore> desktop_event_store() {
  return std::make_unique<DesktopEventStore>();
}

}  // namespace kova::os::calendar
