// A scripted desktop for the sources' tests: one window of Telegram
// (process 4242, window 7) whose tree holds one text and a selection.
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
  explicit TextWindow(std::string text) : text_(std::move(text)) {}

  bool trusted() override { return true; }
  bool secure_input() override { return false; }
  std::vector<ListedWindow> windows() override {
    return {ListedWindow{"Telegram", 4242, 7, 0, dt::Bounds{0, 0, 800, 600}}};
  }
  std::optional<Element> application(std::int32_t pid) override {
    if (pid != 4242) return std::nullopt;
    return Element{"app", nullptr};
  }
  std::expected<std::vector<Element>, Fault> windows_of(const Element&) override {
    return std::vector<Element>{Element{"window", nullptr}};
  }
  std::expected<std::vector<Element>, Fault> children(const Element& element) override {
    if (element.key == "window") return std::vector<Element>{Element{"text", nullptr}};
    return std::vector<Element>{};
  }
  std::expected<std::string, Fault> role(const Element& element) override {
    return element.key == "text" ? "AXStaticText" : "AXWindow";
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
  std::optional<std::string> text_range(const Element&, std::int64_t start,
                                        std::int64_t length) override {
    return text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
  }
  std::optional<std::string> selected_text(const Element& element) override {
    if (element.key != "text") return std::nullopt;
    return std::string("Старый длинный текст");
  }
  bool set_selected_text(const Element&, std::string_view) override { return false; }
  std::optional<Element> focused_element(const Element&) override {
    return Element{"text", nullptr};
  }
  std::optional<bool> activate(const ListedWindow&) override { return false; }

 private:
  std::string text_;
};

}  // namespace kova::place_sources::sources_test_desktop
