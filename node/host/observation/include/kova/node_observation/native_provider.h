// The observation provider for sources on this computer: a granted context
// request whose source is an application window is answered with the
// window's visible text, read through the accessibility readers.
//
//   NativeProvider native;
//   auto seen = capture_under_grant(store, &native, request, system_clock());
//
// Web and social sources are not served here (Denied). The provider keeps
// no state; the readers' limit of two reads under way makes a third capture
// answer Unavailable at once.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "kova/workflows/capture.h"

namespace kova::os::desktop {
class Readers;
}

namespace kova::node_observation {

// What a window read gave: the reference of what was read (the window's
// element id), the text cut to the byte limit, how many readings it holds
// (0 when nothing could be read) and whether the text was cut.
struct WindowReading {
  std::string reference;
  std::string text;
  std::uint32_t count = 0;
  bool truncated = false;
};

// Reads a window's text within `limit` bytes, or the refusal it maps to.
using WindowReader = std::function<std::expected<WindowReading, workflows::capture::RefusalReason>(
    const contracts::machine::WindowRef& window, std::uint32_t limit)>;

// The desktop's readers: window_text with the window named as its
// reference (owner name, element id = runtime id, window number, process).
[[nodiscard]] WindowReader desktop_window_reader();
// The same over `readers`, which must outlive the reader.
[[nodiscard]] WindowReader window_reader(os::desktop::Readers& readers);

// The title of the window `window_number` of process `process_id` as the
// window list shows it now; none when the window is not listed or has no
// title.
using WindowTitleReader = std::function<std::optional<std::string>(std::uint32_t process_id,
                                                                   std::uint64_t window_number)>;

// Over the desktop's readers, and over `readers` (which must outlive it).
[[nodiscard]] WindowTitleReader desktop_window_title();
[[nodiscard]] WindowTitleReader window_title_reader(os::desktop::Readers& readers);

class NativeProvider final : public workflows::capture::ObservationPort {
 public:
  NativeProvider();
  explicit NativeProvider(WindowReader reader);

  // `byte_budget` is the request's byte limit.
  [[nodiscard]] std::expected<workflows::capture::Captured, workflows::capture::RefusalReason>
  capture(const workflows::capture::CaptureRequest& request,
          const contracts::context::ObservationSource& source, std::uint32_t byte_budget) override;

 private:
  WindowReader reader_;
};

}  // namespace kova::node_observation
