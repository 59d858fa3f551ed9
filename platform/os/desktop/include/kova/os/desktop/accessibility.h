// Reading and acting on other applications' windows: the window list, the
// text or selected text of one window, a text inserted into its focused
// field, and an application brought to the front.
//
//   Readers& readers = desktop_readers();
//   auto windows = readers.list_windows(10);
//   auto text = readers.window_text(ref, 4096);   // or a ContextError
//
// The readers hold no platform code: they run over an AccessibilityPort
// (the X11 window list and the AT-SPI tree on a Linux desktop, a scripted
// tree in tests). At most two operations are under way at a time; a third
// gets its busy answer at once. Every accessibility call runs on one
// worker thread, in submission order, and a caller waits at most the
// budget (5 s) for its answer. A window with a password field anywhere in
// its first 256 elements is never read.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/machine.h"

namespace kova::os::process {
class JobSender;
}

namespace kova::os::desktop {

// Why a reader gives no answer, in this order.
enum class ContextError : std::uint8_t {
  Refused,        // not trusted, secure input, a password element, an unreadable role
  WindowChanged,  // the window is gone, no longer matches, or no window has its bounds
  Unavailable,    // busy, a failed call, several candidates, a tree too large, nothing found
  TooLong,        // more than 16384 characters or 256 entries
  TimedOut,       // the 5 s budget ran out
};

[[nodiscard]] std::string_view name(ContextError error) noexcept;

// The outcome of an insertion or an application switch.
enum class Outcome : std::uint8_t { NotDone, Done, Unknown };

// The window a request names.
struct WindowRef {
  std::string owner_name;
  std::string element_id;  // "ax2:" and a UUID, from an earlier read
  std::uint64_t window_number = 0;
  std::int32_t process_id = 0;
};

struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct WindowEntry {
  std::string owner_name;
  std::string element_id;
  std::optional<std::string> title;
  std::uint64_t window_number = 0;
  std::int32_t process_id = 0;
};

struct WindowText {
  std::string element_id;
  std::string text;
  bool truncated = false;
  std::uint64_t window_number = 0;
  std::int32_t process_id = 0;
};

struct Selection {
  std::string text;
  bool truncated = false;
  std::string field_id;  // "ax-field:" and a UUID
};

struct Clipped {
  std::string text;
  bool truncated = false;
};

// `text` cut to at most `limit` bytes at a character boundary.
[[nodiscard]] Clipped clip_utf8(std::string_view text, std::size_t limit);

// What the readers ask of the desktop. Every call may block; all of them
// run on the readers' worker.
class AccessibilityPort {
 public:
  // An accessibility element. Two elements are the same when their keys are
  // equal; `ref` keeps the platform's object alive while a table holds it.
  struct Element {
    std::string key;
    std::shared_ptr<void> ref;
  };
  // Why an attribute gave no value: it has none, the element does not
  // support it, or the call failed.
  enum class Fault : std::uint8_t { NoValue, Unsupported, Failed };

  // One entry of the on-screen window list, front to back.
  struct ListedWindow {
    std::string owner_name;
    std::int64_t process_id = -1;    // -1 when unknown
    std::int64_t window_number = -1;
    std::int32_t layer = 0;          // 0 for normal windows
    std::optional<Bounds> bounds;
  };

  virtual ~AccessibilityPort() = default;
  [[nodiscard]] virtual bool trusted() = 0;
  [[nodiscard]] virtual bool secure_input() = 0;
  [[nodiscard]] virtual std::vector<ListedWindow> windows() = 0;
  [[nodiscard]] virtual std::optional<Element> application(std::int32_t process_id) = 0;
  // The application's windows, or an element's children.
  [[nodiscard]] virtual std::expected<std::vector<Element>, Fault> windows_of(
      const Element& application) = 0;
  [[nodiscard]] virtual std::expected<std::vector<Element>, Fault> children(
      const Element& element) = 0;
  [[nodiscard]] virtual std::expected<std::string, Fault> role(const Element& element) = 0;
  [[nodiscard]] virtual std::expected<std::string, Fault> subrole(const Element& element) = 0;
  // Whether the element carries text the readers may read.
  [[nodiscard]] virtual bool is_text(const Element& element) = 0;
  [[nodiscard]] virtual std::optional<Bounds> frame(const Element& window) = 0;
  [[nodiscard]] virtual std::optional<std::string> title(const Element& window) = 0;
  // The count of characters in UTF-16 units.
  [[nodiscard]] virtual std::optional<std::int64_t> character_count(const Element& element) = 0;
  // `length` UTF-16 units from `start`.
  [[nodiscard]] virtual std::optional<std::string> text_range(const Element& element,
                                                              std::int64_t start,
                                                              std::int64_t length) = 0;
  // None when the element has no selection.
  [[nodiscard]] virtual std::optional<std::string> selected_text(const Element& element) = 0;
  [[nodiscard]] virtual bool set_selected_text(const Element& element, std::string_view text) = 0;
  [[nodiscard]] virtual std::optional<Element> focused_element(const Element& application) = 0;
  // Asks for the window to come to the front: false when it could not be
  // asked, none when it is unknown whether the request went out.
  [[nodiscard]] virtual std::optional<bool> activate(const ListedWindow& window) = 0;
  // The names of the element's actions (a button's "click"); Unsupported
  // for an element without actions.
  [[nodiscard]] virtual std::expected<std::vector<std::string>, Fault> actions(const Element&) {
    return std::unexpected(Fault::Unsupported);
  }
  // Performs action `index`: false when the element refused, none when the
  // call failed and it is unknown whether it acted.
  [[nodiscard]] virtual std::optional<bool> do_action(const Element&, int) { return false; }
  // The element's accessible name (a button's label).
  [[nodiscard]] virtual std::optional<std::string> label(const Element&) { return std::nullopt; }
  // Whether the element's text can be edited (a text entry).
  [[nodiscard]] virtual bool is_editable(const Element&) { return false; }
};

// What an element looked like when it was listed: SHA-256 over its role,
// label, action names and whether its text is editable. An act that
// carries it is refused when the element now gives another.
using ElementFingerprint = std::array<std::uint8_t, 32>;

// An element of a window that can be acted on.
struct ElementEntry {
  std::string element_id;  // "ax2:" and a UUID
  std::string role;
  std::string label;
  std::vector<std::string> actions;
  bool editable = false;  // its text can be set or inserted into
  ElementFingerprint fingerprint{};
  friend bool operator==(const ElementEntry&, const ElementEntry&) = default;
};

// The acts `element` takes by its action names, in ElementAction order
// (Invoke for a button's "click" or a single action of any name); none for
// an element that is only editable.
[[nodiscard]] std::vector<contracts::machine::ElementAction> element_acts(
    const ElementEntry& element);

struct ReaderLimits {
  std::chrono::milliseconds budget{5000};
  std::chrono::milliseconds verify_for{500};
  std::chrono::milliseconds verify_every{120};
  std::chrono::milliseconds focus_for{1500};
  std::chrono::milliseconds focus_every{100};
};

class Readers {
 public:
  explicit Readers(std::shared_ptr<AccessibilityPort> port, ReaderLimits limits = {});
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;
  ~Readers();

  [[nodiscard]] std::optional<std::string> window_element_id(std::int32_t process_id,
                                                             std::uint64_t window_number);
  [[nodiscard]] std::vector<WindowEntry> list_windows(std::size_t limit);
  [[nodiscard]] std::expected<WindowText, ContextError> window_text(const WindowRef& window,
                                                                    std::size_t limit);
  [[nodiscard]] std::expected<Selection, ContextError> window_selection(const WindowRef& window,
                                                                        std::size_t limit);
  [[nodiscard]] Outcome insert_text(
      std::string text, const WindowRef& window,
      std::optional<contracts::machine::SelectionExpectation> expectation = {});
  // On the caller's thread; takes a slot like the others.
  [[nodiscard]] Outcome focus_application(std::string_view application);
  // The elements of the window that have actions or editable text, in tree
  // order, at most `limit`; Refused for a window with a password field.
  [[nodiscard]] std::expected<std::vector<ElementEntry>, ContextError> window_elements(
      const WindowRef& window, std::size_t limit);
  // Performs `act` on the element `element_id` names (an id from
  // window_elements of the same window): NotDone when the window changed,
  // holds a password field, no longer has the element or the element has
  // no such action, or when `expected` is given and the element's
  // fingerprint is another now; Unknown when the call failed on its way.
  [[nodiscard]] Outcome act(const WindowRef& window, std::string_view element_id,
                            contracts::machine::ElementAction act,
                            std::optional<ElementFingerprint> expected = {});

  // Operations under way (0 to 2).
  [[nodiscard]] int in_flight() const noexcept { return in_flight_->load(); }

  struct State;

 private:
  template <class T>
  T submit(T refused, T busy, T timed_out, std::function<T(State&)> work);

  std::shared_ptr<AccessibilityPort> port_;
  ReaderLimits limits_;
  std::shared_ptr<std::atomic<int>> in_flight_;
  std::shared_ptr<State> state_;  // touched only by the worker
  std::unique_ptr<process::JobSender> worker_;
};

// The process's readers over this desktop (X11 and AT-SPI).
[[nodiscard]] Readers& desktop_readers();

}  // namespace kova::os::desktop
