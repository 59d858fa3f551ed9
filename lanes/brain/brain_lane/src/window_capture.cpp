/*
 * Takes the picture of a granted window and returns it with its size and observation record.
 * capture_window_observation checks the grant, captures through WindowImagePort, and has the store
 * admit the result before the pixels leave. The picture itself comes from a WindowImageReader:
 * window_image_reader goes through a file in a temporary folder, and timed_window_image_reader
 * wraps a reader with a time budget and a busy flag, so that a stuck display holds up one thread
 * and not its callers. read_window_image is the shared entry to a reader, also used for text
 * readings.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "granted_shared.h"
#include "kova/brain_lane/granted_context.h"
#include "kova/os/desktop/capture.h"
#include "kova/os/file.h"
#include "kova/os/git/temp_folder.h"
#include "kova/store/sqlite_store.h"

namespace kova::brain_lane {
namespace {

namespace window_port = workflows::capture;

// Takes the picture of the grant's window and keeps its size.
class WindowImagePort final : public window_port::ObservationPort {
 public:
  explicit WindowImagePort(const WindowImageReader& reader) : reader_(reader) {}

  std::expected<window_port::Captured, window_port::RefusalReason> capture(
      const window_port::CaptureRequest&, const cx::ObservationSource& source,
      std::uint32_t byte_budget) override {
    auto image = granted::read_window_image(reader_, source, byte_budget);
    if (!image) return std::unexpected(image.error());
    // The reader is any callable the host supplies, so the limit passed to it is checked again on
    // what came back.
    if (image->png.size() > byte_budget)
      return std::unexpected(window_port::RefusalReason::TooLarge);
    // Set only once the picture is accepted; after a refusal both stay 0 on a fresh port.
    width = image->width;
    height = image->height;
    return window_port::Captured{source, std::move(image->png), false};
  }

  std::uint32_t width = 0;
  std::uint32_t height = 0;

 private:
  const WindowImageReader& reader_;
};

// The broker's window capture: the grant's window through the checks
// every native reading goes through, with the grant's own consumer and
// purpose. A picture holds every pixel of the window, so only a grant for
// the window's image allows one; a grant for its visible text does not.
std::expected<CapturedWindow, ContextRefusalReason> capture_window_observation(
    const GrantHost& host, const WindowCaptureRequest& request) {
  auto grant = host.store.context_grant(request.grant_id);
  // A store that could not answer is Unavailable, while a store that answered with no such grant
  // is Denied.
  if (!grant) return std::unexpected(ContextRefusalReason::Unavailable);
  if (!*grant) return std::unexpected(ContextRefusalReason::Denied);
  const cx::ContextGrant& allowed = **grant;
  // Apart from the id, the request is filled from the stored grant, so the caller cannot ask for
  // another consumer, purpose or a higher limit.
  const window_port::CaptureRequest capture_request{request.grant_id, allowed.revision(),
                                                    allowed.byte_limit(), allowed.consumer(),
                                                    allowed.purpose()};
  const contracts::Timestamp started = host.clock();
  auto checked = window_port::check_context_grant(host.store, capture_request, started);
  if (!checked) return std::unexpected(granted::reason_of(checked.error()));
  const std::uint32_t budget =
      std::min(capture_request.requested_byte_limit, checked->grant.byte_limit());
  // Tested before the port exists, so a grant of another kind or with nothing to spend never
  // reaches the reader.
  if (checked->grant.data_kind() != cx::DataKind::ScreenReading || budget == 0) {
    return std::unexpected(ContextRefusalReason::Denied);
  }
  WindowImagePort port(host.read_window_image);
  auto captured = port.capture(capture_request, checked->grant.source(), budget);
  if (!captured) return std::unexpected(granted::reason_of(captured.error()));
  const window_port::GrantedCapture admitted{*std::move(checked), budget, capture_request.consumer,
                                             capture_request.purpose, started};
  auto observation = window_port::admit_observation_grant(
      host.store, *std::move(captured), admitted, cx::ReadingMethod::ScreenVision, host.clock);
  if (!observation) return std::unexpected(granted::reason_of(observation.error()));
  // The source was checked against the grant's, a window.
  const auto& window = std::get<contracts::machine::WindowRef>(observation->fields().source.value);
  // The admitted payload holds just the PNG bytes; width and height are taken from the port, which
  // the capture above filled in.
  const std::string& png = observation->payload().bytes;
  return CapturedWindow{std::vector<std::uint8_t>(png.begin(), png.end()), window, port.width,
                        port.height, observation->record()};
}

}  // namespace

std::expected<WindowImage, window_port::RefusalReason> granted::read_window_image(
    const WindowImageReader& reader, const cx::ObservationSource& source, std::uint32_t limit) {
  const auto* window = std::get_if<contracts::machine::WindowRef>(&source.value);
  if (window == nullptr) return std::unexpected(window_port::RefusalReason::Denied);
  if (!reader) return std::unexpected(window_port::RefusalReason::Unavailable);
  auto image = reader(*window, limit);
  // Converted by number, so the two enums have to stay in step.
  if (!image) return std::unexpected(static_cast<window_port::RefusalReason>(image.error()));
  return *std::move(image);
}

WindowImageReader desktop_window_image_reader() {
  // Taking a picture holds no state between calls: one source serves all.
  static const std::unique_ptr<os::desktop::CaptureSource> source =
      os::desktop::x11_capture_source();
  // One reader for the process, so that its bound on pictures under way
  // holds for every caller.
  static const WindowImageReader reader =
      timed_window_image_reader(window_image_reader(*source), kWindowImageBudget);
  return reader;
}

WindowImageReader timed_window_image_reader(WindowImageReader reader,
                                            std::chrono::milliseconds budget) {
  using Taken = std::expected<WindowImage, ContextRefusalReason>;
  // Owned jointly by the copies of the returned reader and by a running thread. Copies therefore
  // share one busy flag, and the state outlives a caller that stopped waiting.
  struct Shared {
    WindowImageReader reader;
    std::atomic<bool> busy{false};
  };
  auto shared = std::make_shared<Shared>();
  shared->reader = std::move(reader);
  return
      [shared, budget](const contracts::machine::WindowRef& window, std::uint32_t limit) -> Taken {
        // A display that stopped answering keeps its picture's thread: no
        // second one is started beside it.
        bool idle = false;
        // The exchange tests and sets the flag in one step, so of two callers arriving together
        // one goes on and the other is refused at once, without waiting for the budget.
        if (!shared->busy.compare_exchange_strong(idle, true)) {
          return std::unexpected(ContextRefusalReason::TimedOut);
        }
        // Shared with the thread, which may still set the value after this call has timed out and
        // returned.
        auto promise = std::make_shared<std::promise<Taken>>();
        std::future<Taken> taken = promise->get_future();
        try {
          // Everything is captured by value, since the thread is detached and the caller's window
          // may be gone while it still runs.
          std::thread([shared, promise, window, limit] {
            Taken picture = shared->reader(window, limit);
            // Cleared before the value is set: a caller that gets its picture and asks again at
            // once must find the flag free. In the other order that second call could be refused
            // as TimedOut.
            shared->busy.store(false);
            promise->set_value(std::move(picture));
          }).detach();
        } catch (const std::system_error&) {
          // No thread was started, so nothing else would clear the flag and later calls would all
          // be refused.
          shared->busy.store(false);
          return std::unexpected(ContextRefusalReason::Unavailable);
        }
        // Giving up leaves busy set until the thread is done. With a budget of 2000 ms and a
        // picture that takes 5000 ms, the first caller is refused at 2000, a call at 3000 is
        // refused at once, and one at 6000 goes through.
        if (taken.wait_for(budget) != std::future_status::ready) {
          return std::unexpected(ContextRefusalReason::TimedOut);
        }
        return taken.get();
      };
}

WindowImageReader window_image_reader(os::desktop::CaptureSource& source) {
  // source is held by reference and must outlive the returned reader and its copies.
  return [&source](const contracts::machine::WindowRef& window,
                   std::uint32_t limit) -> std::expected<WindowImage, ContextRefusalReason> {
    if (window.window_id() == 0) return std::unexpected(ContextRefusalReason::Unavailable);
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected(ContextRefusalReason::Unavailable);
    // A folder of this call's own, so nobody else's file is read as the picture.
    auto folder = os::git::TempFolder::create(parent);
    if (!folder) return std::unexpected(ContextRefusalReason::Unavailable);
    const std::filesystem::path shot = folder->path() / "window.png";
    const auto taken = os::desktop::capture_window(source, window.window_id(), shot);
    if (!taken) {
      // The window itself was fine; only its picture is over the bounds.
      return std::unexpected(taken.error() == os::desktop::CaptureError::Rejected
                                 ? ContextRefusalReason::TooLarge
                                 : ContextRefusalReason::Unavailable);
    }
    // The file's size is bounded by the caller's limit here, and EFBIG is the one error told as
    // TooLarge; other read errors become Unavailable.
    auto png = os::read_file_limited(shot, limit);
    if (!png) {
      return std::unexpected(png.error().code == EFBIG ? ContextRefusalReason::TooLarge
                                                       : ContextRefusalReason::Unavailable);
    }
    return WindowImage{std::move(*png), taken->width, taken->height};
  };
}

std::expected<CapturedWindow, WindowCaptureRefused> capture_window(
    const GrantHost& host, const WindowCaptureRequest& request) {
  auto captured = capture_window_observation(host, request);
  if (!captured) return std::unexpected(WindowCaptureRefused{captured.error()});
  return std::move(*captured);
}

}  // namespace kova::brain_lane
