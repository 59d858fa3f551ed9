#include "kova/node_observation/native_provider.h"

#include <limits>
#include <utility>
#include <variant>

#include "kova/base/unicode.h"
#include "kova/os/desktop/accessibility.h"

namespace kova::node_observation {
namespace {

using workflows::capture::RefusalReason;
namespace cx = contracts::context;

constexpr std::size_t kMaxReferenceBytes = 128;

RefusalReason refusal_of(os::desktop::ContextError error) {
  switch (error) {
    case os::desktop::ContextError::Refused:
      return RefusalReason::Denied;
    case os::desktop::ContextError::WindowChanged:
      return RefusalReason::StaleTarget;
    case os::desktop::ContextError::Unavailable:
      return RefusalReason::Unavailable;
    case os::desktop::ContextError::TooLong:
      return RefusalReason::TooLarge;
    case os::desktop::ContextError::TimedOut:
      return RefusalReason::TimedOut;
  }
  return RefusalReason::Unavailable;
}

}  // namespace

WindowReader desktop_window_reader() {
  return window_reader(os::desktop::desktop_readers());
}

WindowReader window_reader(os::desktop::Readers& readers) {
  return [&readers](const contracts::machine::WindowRef& window,
                    std::uint32_t limit) -> std::expected<WindowReading, RefusalReason> {
    const os::desktop::WindowRef ref{std::string(window.application().str()), window.runtime_id(),
                                     window.window_id(),
                                     static_cast<std::int32_t>(window.process_id())};
    auto read = readers.window_text(ref, limit);
    if (!read) return std::unexpected(refusal_of(read.error()));
    const std::uint32_t count = read->text.empty() ? 0 : 1;
    return WindowReading{std::move(read->element_id), std::move(read->text), count,
                         read->truncated};
  };
}

WindowTitleReader desktop_window_title() {
  return window_title_reader(os::desktop::desktop_readers());
}

WindowTitleReader window_title_reader(os::desktop::Readers& readers) {
  return [&readers](std::uint32_t process_id,
                    std::uint64_t window_number) -> std::optional<std::string> {
    // The whole list: a window further down is as good as the first.
    for (const os::desktop::WindowEntry& entry :
         readers.list_windows(std::numeric_limits<std::size_t>::max())) {
      if (entry.window_number == window_number &&
          static_cast<std::uint32_t>(entry.process_id) == process_id) {
        return entry.title;
      }
    }
    return std::nullopt;
  };
}

NativeProvider::NativeProvider() : reader_(desktop_window_reader()) {}

NativeProvider::NativeProvider(WindowReader reader) : reader_(std::move(reader)) {}

std::expected<workflows::capture::Captured, RefusalReason> NativeProvider::capture(
    const workflows::capture::CaptureRequest&, const cx::ObservationSource& source,
    std::uint32_t byte_budget) {
  const auto* window = std::get_if<contracts::machine::WindowRef>(&source.value);
  if (window == nullptr) return std::unexpected(RefusalReason::Denied);
  if (byte_budget < 1 || byte_budget > cx::kMaxByteLimit) {
    return std::unexpected(RefusalReason::TooLarge);
  }
  auto reading = reader_(*window, byte_budget);
  if (!reading) return std::unexpected(reading.error());
  const std::string_view reference = base::unicode::trim(reading->reference);
  if (reading->count == 0 || reference.empty() || reference.size() > kMaxReferenceBytes) {
    return std::unexpected(RefusalReason::Unavailable);
  }
  if (reading->text.size() > cx::kMaxByteLimit || reading->text.empty()) {
    return std::unexpected(RefusalReason::TooLarge);
  }
  return workflows::capture::Captured{source, std::move(reading->text), reading->truncated};
}

}  // namespace kova::node_observation
