// A scripted desktop for the sources' tests: one window of Telegram
// (process 4242, window 7) whose tree holds one text and a selection, and
// when asked a button «Отправить».
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/os/desktop/accessibility.h"

namespace kova::place_sources::sources_test_desktop {

namespace dt = kova::os::desktop;

// One window of Telegram whose tree holds one text.
class TextWindow final : public dt::AccessibilityPort {
 public:
  // With the defaults the desktop has one window holding one text. The flag adds the button as a
  // second child, and the extra windows are listed after the built-in one.
  explicit TextWindow(std::string text, bool with_button = false,
                      std::vector<ListedWindow> more_windows = {})
      : text_(std::move(text)), with_button_(with_button), more_windows_(std::move(more_windows)) {}

  bool trusted() override { return true; }
  bool secure_input() override { return false; }
  // The built-in window comes first and the extra ones keep the order they were given in; the
  // listing test compares window numbers in that order.
  std::vector<ListedWindow> windows() override {
    std::vector<ListedWindow> listed{
        ListedWindow{"Telegram", 4242, 7, 0, dt::Bounds{0, 0, 800, 600}}};
    listed.insert(listed.end(), more_windows_.begin(), more_windows_.end());
    return listed;
  }
  // One process is known here. An extra window is found under this application only if it carries
  // the same process number.
  std::optional<Element> application(std::int32_t pid) override {
    if (pid != 4242) return std::nullopt;
    return Element{"app", nullptr};
  }
  std::expected<std::vector<Element>, Fault> windows_of(const Element&) override {
    return std::vector<Element>{Element{"window", nullptr}};
  }
  // Elements are told apart by key alone. Only "window" has children, so a walk goes from the app
  // to the window to its text, and to "send" when the button was asked for, and ends there.
  std::expected<std::vector<Element>, Fault> children(const Element& element) override {
    if (element.key != "window") return std::vector<Element>{};
    std::vector<Element> children{Element{"text", nullptr}};
    if (with_button_) children.push_back(Element{"send", nullptr});
    return children;
  }
  std::expected<std::string, Fault> role(const Element& element) override {
    if (element.key == "send") return "AXButton";
    return element.key == "text" ? "AXStaticText" : "AXWindow";
  }
  // The button is the one element with an action, and the one with a label below.
  std::expected<std::vector<std::string>, Fault> actions(const Element& element) override {
    if (element.key == "send") return std::vector<std::string>{"click"};
    return std::vector<std::string>{};
  }
  std::optional<std::string> label(const Element& element) override {
    if (element.key == "send") return "Отправить";
    return std::nullopt;
  }
  std::expected<std::string, Fault> subrole(const Element&) override {
    return std::unexpected(Fault::NoValue);
  }
  bool is_text(const Element& element) override { return element.key == "text"; }
  std::optional<dt::Bounds> frame(const Element&) override { return dt::Bounds{0, 0, 800, 600}; }
  std::optional<std::string> title(const Element& element) override {
    if (element.key == "window") return "Чат";
    return std::nullopt;
  }
  std::optional<std::int64_t> character_count(const Element& element) override {
    if (element.key != "text") return std::nullopt;
    return static_cast<std::int64_t>(text_.size());  // ASCII: one unit a byte
  }
  // A length that runs past the end is cut short by substr, but a start beyond the end throws
  // std::out_of_range, so start may be at most the text's size.
  std::optional<std::string> text_range(const Element&, std::int64_t start,
                                        std::int64_t length) override {
    return text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
  }
  // Fixed, and unrelated to the text given to the constructor, so a test can tell the selection
  // from the window's text.
  std::optional<std::string> selected_text(const Element& element) override {
    if (element.key != "text") return std::nullopt;
    return std::string("Старый длинный текст");
  }
  // Turns down every replacement and changes nothing, so the selection reads the same afterwards.
  bool set_selected_text(const Element&, std::string_view) override { return false; }
  std::optional<Element> focused_element(const Element&) override {
    return Element{"text", nullptr};
  }
  // False is an answer of its own here, distinct from the missing value that the return type also
  // allows.
  std::optional<bool> activate(const ListedWindow&) override { return false; }

 private:
  std::string text_;
  bool with_button_ = false;
  std::vector<ListedWindow> more_windows_;
};

}  // namespace kova::place_sources::sources_test_desktop
