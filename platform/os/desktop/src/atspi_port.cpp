// The desktop port of a Linux session: windows from X11, elements from the
// AT-SPI tree. Text offsets are the tree's characters.
#include <atspi/atspi.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/shared_library.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/os/glib.h"
#include "kova/os/permissions.h"
#include "x11.h"

namespace kova::os::desktop {
namespace {

using Element = AccessibilityPort::Element;
using Fault = AccessibilityPort::Fault;

// The limit on how many elements focused_element() takes off its stack, so a very large tree costs
// a bounded number of calls to the other process.
constexpr int kFocusSearchElements = 256;
// start() passes this twice to set_timeout: as the limit on one method call and as the allowance
// for an application that is still starting up.
constexpr int kCallTimeoutMs = 5000;

// The AT-SPI client library, loaded the first time an application's tree is
// read rather than at the program's start (with it come D-Bus's and the X
// input extensions' libraries). The functions by their names without the
// "atspi_" in front.
#define KOVA_ATSPI_FUNCTIONS(X)         \
  X(accessible_clear_cache)             \
  X(accessible_get_action_iface)        \
  X(accessible_get_child_at_index)      \
  X(accessible_get_child_count)         \
  X(accessible_get_component_iface)     \
  X(accessible_get_editable_text_iface) \
  X(accessible_get_name)                \
  X(accessible_get_process_id)          \
  X(accessible_get_role_name)           \
  X(accessible_get_state_set)           \
  X(accessible_get_text_iface)          \
  X(action_do_action)                   \
  X(action_get_action_name)             \
  X(action_get_n_actions)               \
  X(component_get_extents)              \
  X(editable_text_delete_text)          \
  X(editable_text_insert_text)          \
  X(get_desktop)                        \
  X(init)                               \
  X(set_timeout)                        \
  X(state_set_contains)                 \
  X(text_get_caret_offset)              \
  X(text_get_character_count)           \
  X(text_get_n_selections)              \
  X(text_get_selection)                 \
  X(text_get_text)

// One function pointer for each name in KOVA_ATSPI_FUNCTIONS. decltype takes the type from the
// header without referring to the symbol, so no link-time dependency on the library arises, and a
// call through a field is still checked against the real signature. To use another function, add
// its name to the list; field and lookup both follow from it.
struct Atspi {
#define KOVA_ATSPI_FIELD(name) decltype(&::atspi_##name) name;
  KOVA_ATSPI_FUNCTIONS(KOVA_ATSPI_FIELD)
#undef KOVA_ATSPI_FIELD
};

// The library the build links its headers against (libatspi2.0-dev's).
constexpr const char* kAtspiLibrary = "libatspi.so.0";

// The library's functions, with GLib's binding beside them (the elements
// are GObjects); none when either cannot be loaded.
const Atspi* loaded_atspi() {
  // A function-local static, so the load is tried once and its outcome, failure included, holds
  // for the rest of the process. GLib is asked first; without it the AT-SPI library is not tried
  // at all.
  static const std::optional<Atspi> loaded =
      glib::loaded()
          ? KOVA_LOAD_FUNCTION_TABLE(Atspi, kAtspiLibrary, base::SharedLibrary::Binding::Lazy,
                                     "atspi_", KOVA_ATSPI_FUNCTIONS)
          : std::nullopt;
  return loaded ? &*loaded : nullptr;
}

// The library's functions where an element is at hand: every element came
// from the tree the loaded library read (AtspiPort::application).
const Atspi& atspi() {
  // Dereferenced without a check: calling this before loaded_atspi() has returned non-null is
  // undefined behaviour. application() makes that check before anything else.
  return *loaded_atspi();
}

// Borrows the pointer and takes no reference, so the Element must outlive its use. The cast relies
// on `ref` holding an AtspiAccessible, as element_of() sets it.
AtspiAccessible* accessible(const Element& element) {
  return static_cast<AtspiAccessible*>(element.ref.get());
}

// Takes over one reference of `object`.
Element element_of(AtspiAccessible* object) {
  // An accessible is an AtspiObject first (its GObject parent), without the
  // checked cast's call into the library's type.
  const auto* base = reinterpret_cast<const AtspiObject*>(object);
  // The key joins the application's bus name and the object path, since a path is unique only
  // within one bus connection: ":1.42" and "/a/7" give ":1.42\n/a/7". A newline can occur in
  // neither part, so two different pairs cannot run together into the same key.
  std::string key = base->app != nullptr && base->app->bus_name != nullptr ? base->app->bus_name
                                                                           : "";
  key += '\n';
  if (base->path != nullptr) key += base->path;
  // The deleter gives back the reference taken over here once the last copy of the Element is
  // gone. The caller must therefore own a reference and must not release it as well.
  return {std::move(key), std::shared_ptr<void>(object, glib::functions()->g_object_unref)};
}

// Frees a GError and says whether there was one.
bool failed(GError*& error) {
  // The reset to null below matters as much as the free: GLib calls expect an empty error on
  // entry, and the methods here pass the same variable to several calls in a row.
  if (error == nullptr) return false;
  glib::g_error_free(error);
  error = nullptr;
  return true;
}

// Copies a string the library allocated and frees the original. Null becomes an empty string, so
// callers can run this on the result of a failed call and look at the error afterwards without
// leaking.
std::string take_text(gchar* text) {
  std::string out = text != nullptr ? text : "";
  glib::g_free(text);
  return out;
}

// Owns the reference that the accessible_get_*_iface functions return and releases it at the end
// of the scope, on early returns too. A null pointer means that the element does not implement the
// interface, which callers test through the bool conversion.
template <class Interface>
struct Iface {
  Interface* pointer;
  explicit Iface(Interface* p) : pointer(p) {}
  ~Iface() {
    if (pointer != nullptr) glib::g_object_unref(pointer);
  }
  // Copying is ruled out because two holders of one pointer would release the same reference
  // twice.
  Iface(const Iface&) = delete;
  Iface& operator=(const Iface&) = delete;
  explicit operator bool() const { return pointer != nullptr; }
};

// Reads the children in index order, all or nothing: an error or a null child at one index fails
// the whole call, and the elements gathered so far release their references. A count of zero gives
// an empty list, not a fault.
std::expected<std::vector<Element>, Fault> children_of(AtspiAccessible* object) {
  GError* error = nullptr;
  const gint count = atspi().accessible_get_child_count(object, &error);
  if (failed(error)) return std::unexpected(Fault::Failed);
  std::vector<Element> found;
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi().accessible_get_child_at_index(object, i, &error);
    if (failed(error) || child == nullptr) return std::unexpected(Fault::Failed);
    found.push_back(element_of(child));
  }
  return found;
}

// Reads one application's tree through AT-SPI and leaves the window list and activation to X11.
// application() is the way in: it loads the library, opens the connection and hands out the first
// Element, and the other element methods take one that descends from it. Interfaces are fetched
// anew for each call and released before it returns, so the port caches no element. A missing
// interface and a failed call are told apart only where the return type has room for it.
class AtspiPort final : public AccessibilityPort {
 public:
  // A snapshot that cannot be had counts as not granted.
  bool trusted() override {
    const auto now = probe_->snapshot();
    return now && now->accessibility == PermissionState::Granted;
  }
  // Linux has no secure keyboard input mode.
  bool secure_input() override { return false; }
  std::vector<ListedWindow> windows() override { return x11::windows(); }

  // Finds the application by comparing process ids over the children of the desktop object. None
  // stands for a library that did not load, a desktop that could not be read and an id that no
  // entry has.
  std::optional<Element> application(std::int32_t process_id) override {
    if (loaded_atspi() == nullptr) return std::nullopt;
    // Must come before get_desktop(), which needs the initialised library.
    start();
    AtspiAccessible* desktop = atspi().get_desktop(0);
    if (desktop == nullptr) return std::nullopt;
    // `root` exists to own the desktop's reference: the pointer stays valid while children_of()
    // uses it and is released on each return below.
    const Element root = element_of(desktop);
    const auto apps = children_of(desktop);
    if (!apps) return std::nullopt;
    for (const auto& app : *apps) {
      GError* error = nullptr;
      const guint pid = atspi().accessible_get_process_id(accessible(app), &error);
      // An application that does not answer is passed over, so that it cannot hide the others.
      if (failed(error)) continue;
      // Compared in 64 bits, so an unsigned 4294967295 does not pass for a process_id of -1.
      if (static_cast<std::int64_t>(pid) == process_id) {
        // The client library keeps values it has read. Dropping them for this application makes
        // the reads that follow ask the application again instead of returning an earlier state.
        atspi().accessible_clear_cache(accessible(app));
        return app;
      }
    }
    return std::nullopt;
  }
  std::expected<std::vector<Element>, Fault> windows_of(const Element& application) override {
    return children_of(accessible(application));
  }
  std::expected<std::vector<Element>, Fault> children(const Element& element) override {
    return children_of(accessible(element));
  }
  // An empty role name is reported as NoValue and a failed call as Failed. The text is taken
  // before the error is tested, so it is freed either way.
  std::expected<std::string, Fault> role(const Element& element) override {
    GError* error = nullptr;
    std::string name = take_text(atspi().accessible_get_role_name(accessible(element), &error));
    if (failed(error)) return std::unexpected(Fault::Failed);
    if (name.empty()) return std::unexpected(Fault::NoValue);
    return name;
  }
  std::expected<std::string, Fault> subrole(const Element&) override {
    return std::unexpected(Fault::NoValue);
  }
  // Having the text interface is the whole test; whether the text can be changed is
  // is_editable()'s question.
  bool is_text(const Element& element) override {
    const Iface text(atspi().accessible_get_text_iface(accessible(element)));
    return static_cast<bool>(text);
  }
  // Screen coordinates are asked for, so the rectangle does not depend on where a parent sits. It
  // is allocated by the library and has to be freed after its fields are copied.
  std::optional<Bounds> frame(const Element& window) override {
    const Iface component(atspi().accessible_get_component_iface(accessible(window)));
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* rect =
        atspi().component_get_extents(component.pointer, ATSPI_COORD_TYPE_SCREEN, &error);
    if (failed(error) || rect == nullptr) return std::nullopt;
    const Bounds bounds{static_cast<double>(rect->x), static_cast<double>(rect->y),
                        static_cast<double>(rect->width), static_cast<double>(rect->height)};
    glib::g_free(rect);
    return bounds;
  }
  // An empty string means the window has no name; none means that the call failed.
  std::optional<std::string> title(const Element& window) override {
    GError* error = nullptr;
    std::string name = take_text(atspi().accessible_get_name(accessible(window), &error));
    if (failed(error)) return std::nullopt;
    return name;
  }
  std::optional<std::int64_t> character_count(const Element& element) override {
    const Iface text(atspi().accessible_get_text_iface(accessible(element)));
    if (!text) return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi().text_get_character_count(text.pointer, &error);
    if (failed(error)) return std::nullopt;
    return count;
  }
  // AT-SPI takes a start and an end offset, not a length: start 10 with length 5 asks for 10 to
  // 15, the end being exclusive.
  std::optional<std::string> text_range(const Element& element, std::int64_t start,
                                        std::int64_t length) override {
    const Iface text(atspi().accessible_get_text_iface(accessible(element)));
    if (!text) return std::nullopt;
    GError* error = nullptr;
    std::string got = take_text(atspi().text_get_text(text.pointer, static_cast<gint>(start),
                                                      static_cast<gint>(start + length), &error));
    if (failed(error)) return std::nullopt;
    return got;
  }
  // A caret without a selection reads as an empty selection.
  std::optional<std::string> selected_text(const Element& element) override {
    const Iface text(atspi().accessible_get_text_iface(accessible(element)));
    if (!text) return std::nullopt;
    GError* error = nullptr;
    const gint selections = atspi().text_get_n_selections(text.pointer, &error);
    if (failed(error)) return std::nullopt;
    // No selection is an ordinary state, so the caret decides: an offset of 0 or more gives an
    // empty string, while a negative one means there is no caret and gives none.
    if (selections <= 0) {
      const gint caret = atspi().text_get_caret_offset(text.pointer, &error);
      if (failed(error) || caret < 0) return std::nullopt;
      return std::string();
    }
    // Only the first selection is read, also when the element has several; set_selected_text()
    // works on the same one.
    AtspiRange* range = atspi().text_get_selection(text.pointer, 0, &error);
    if (failed(error) || range == nullptr) return std::nullopt;
    const gint start = range->start_offset;
    const gint end = range->end_offset;
    glib::g_free(range);
    std::string got = take_text(atspi().text_get_text(text.pointer, start, end, &error));
    if (failed(error)) return std::nullopt;
    return got;
  }
  // Replaces the selection, or inserts at the caret.
  bool set_selected_text(const Element& element, std::string_view value) override {
    const Iface text(atspi().accessible_get_text_iface(accessible(element)));
    const Iface editable(atspi().accessible_get_editable_text_iface(accessible(element)));
    if (!text || !editable) return false;
    GError* error = nullptr;
    // The caret is the insertion point unless a selection is found below, whose start then
    // replaces it. With characters 4 to 9 selected, that range is deleted and the new text goes in
    // at 4, wherever in the selection the caret stood.
    gint at = atspi().text_get_caret_offset(text.pointer, &error);
    if (failed(error)) return false;
    const gint selections = atspi().text_get_n_selections(text.pointer, &error);
    if (failed(error)) return false;
    if (selections > 0) {
      AtspiRange* range = atspi().text_get_selection(text.pointer, 0, &error);
      if (failed(error) || range == nullptr) return false;
      at = range->start_offset;
      const gint end = range->end_offset;
      glib::g_free(range);
      if (atspi().editable_text_delete_text(editable.pointer, at, end, &error) == FALSE ||
          failed(error)) {
        return false;
      }
    }
    // The library wants a null-terminated string, which a string_view does not promise.
    const std::string copy(value);
    const gboolean done = atspi().editable_text_insert_text(editable.pointer, at, copy.c_str(),
                                                            static_cast<gint>(copy.size()), &error);
    return !failed(error) && done != FALSE;
  }
  // Names are listed in index order, so a name's position here is the index do_action() takes. An
  // element without the action interface gives Unsupported, while one with the interface but no
  // actions gives an empty list.
  std::expected<std::vector<std::string>, Fault> actions(const Element& element) override {
    const Iface action(atspi().accessible_get_action_iface(accessible(element)));
    if (!action) return std::unexpected(Fault::Unsupported);
    GError* error = nullptr;
    const gint count = atspi().action_get_n_actions(action.pointer, &error);
    if (failed(error)) return std::unexpected(Fault::Failed);
    std::vector<std::string> names;
    for (gint i = 0; i < count; ++i) {
      names.push_back(take_text(atspi().action_get_action_name(action.pointer, i, &error)));
      if (failed(error)) return std::unexpected(Fault::Failed);
    }
    return names;
  }
  // Three outcomes: true when the action was accepted, false when there is no action interface or
  // the application refused, and none when the call itself failed. After none the action may still
  // have run, for instance when only the reply timed out.
  std::optional<bool> do_action(const Element& element, int index) override {
    const Iface action(atspi().accessible_get_action_iface(accessible(element)));
    if (!action) return false;
    GError* error = nullptr;
    const gboolean done = atspi().action_do_action(action.pointer, index, &error);
    if (failed(error)) return std::nullopt;
    return done != FALSE;
  }
  std::optional<std::string> label(const Element& element) override {
    GError* error = nullptr;
    std::string name = take_text(atspi().accessible_get_name(accessible(element), &error));
    if (failed(error)) return std::nullopt;
    return name;
  }
  // A text entry that is editable now (not one made read-only).
  bool is_editable(const Element& element) override {
    const Iface editable(atspi().accessible_get_editable_text_iface(accessible(element)));
    if (!editable) return false;
    // The interface alone is not enough, as a read-only field can offer it too; the EDITABLE state
    // decides. The state set comes with a reference that must be released, and a null set counts
    // as not editable.
    AtspiStateSet* states = atspi().accessible_get_state_set(accessible(element));
    const bool yes =
        states != nullptr && atspi().state_set_contains(states, ATSPI_STATE_EDITABLE) != FALSE;
    if (states != nullptr) glib::g_object_unref(states);
    return yes;
  }
  // The element of the application that has the focus, within its first
  // 256 elements.
  std::optional<Element> focused_element(const Element& application) override {
    // A depth-first walk with its own stack. `seen` counts elements examined, starting with the
    // application itself, so children still waiting on the stack do not use up the limit.
    std::vector<Element> stack{application};
    for (int seen = 0; !stack.empty() && seen < kFocusSearchElements; ++seen) {
      Element element = std::move(stack.back());
      stack.pop_back();
      AtspiStateSet* states = atspi().accessible_get_state_set(accessible(element));
      const bool focused =
          states != nullptr && atspi().state_set_contains(states, ATSPI_STATE_FOCUSED) != FALSE;
      if (states != nullptr) glib::g_object_unref(states);
      if (focused) return element;
      auto children = children_of(accessible(element));
      // An element whose children cannot be read is treated as a leaf, and the walk goes on with
      // the rest of the stack.
      if (!children) continue;
      // Pushed last to first so that the first child is popped next: for children A, B, C the
      // stack receives C, B, A, and A's whole subtree is examined before B. This keeps the walk in
      // document order, which matters because of the limit.
      for (auto child = children->rbegin(); child != children->rend(); ++child) {
        stack.push_back(std::move(*child));
      }
    }
    return std::nullopt;
  }
  std::optional<bool> activate(const ListedWindow& window) override {
    return x11::activate(static_cast<std::uint64_t>(window.window_number));
  }

 private:
  // Runs on the worker: the library's connection is made there.
  void start() {
    // init() has to run before the other library calls, and call_once makes it and the timeouts
    // happen once per port, however often application() is called.
    std::call_once(started_, [] {
      atspi().init();
      atspi().set_timeout(kCallTimeoutMs, kCallTimeoutMs);
    });
  }
  std::once_flag started_;
  std::unique_ptr<PermissionProbe> probe_ = linux_permission_probe();
};

}  // namespace

// Built on the first call and shared by all callers; the port inside, with its once-flag and
// permission probe, therefore lives until the process ends.
Readers& desktop_readers() {
  static Readers readers(std::make_shared<AtspiPort>());
  return readers;
}

}  // namespace kova::os::desktop
