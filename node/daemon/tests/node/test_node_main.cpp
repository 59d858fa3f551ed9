// kova_test_node_daemon: the daemon core with the scripted test node (see
// test_node.h). Built for the end-to-end tests only.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "kova/daemon/daemon.h"
#include "kova/daemon/rendezvous.h"
#include "kova/os/data_dir.h"
#include "test_node.h"

namespace {

using kova::daemon::testnode::append_line;

// Gives the path that the node, the relay and both shutdown callbacks append to; an empty value
// counts as unset, and then the relay and shutdown steps write nothing.
std::optional<std::filesystem::path> trace_file() {
  const char* value = std::getenv("KOVA_TESTNODE_TRACE");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

// Records when it is stopped, so a test can check the order of the exit steps.
class TracedRelay final : public kova::daemon::RelayThread {
 public:
  explicit TracedRelay(std::filesystem::path trace) : trace_(std::move(trace)) {}
  void stop_relay_thread() noexcept override { append_line(trace_, "relay stopped"); }

 private:
  std::filesystem::path trace_;
};

// The frame and hello deadlines the test asks for
// (KOVA_TESTNODE_FRAME_DEADLINE_MS, KOVA_TESTNODE_HELLO_DEADLINE_MS), else
// the daemon's own.
kova::daemon::DaemonSettings settings() {
  kova::daemon::DaemonSettings chosen;
  // Writes through the reference into `chosen`, so an unset or empty variable leaves the daemon's
  // default in place.
  const auto set = [](const char* name, std::chrono::milliseconds& deadline) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      // Base 10, read up to the first character that is no digit: "250" gives 250 ms, and text
      // with no leading number gives 0 ms.
      deadline = std::chrono::milliseconds(std::strtoul(value, nullptr, 10));
    }
  };
  set("KOVA_TESTNODE_FRAME_DEADLINE_MS", chosen.frame_deadline);
  set("KOVA_TESTNODE_HELLO_DEADLINE_MS", chosen.hello_deadline);
  return chosen;
}

}  // namespace

int main() {
  using namespace kova::daemon;
  // The callbacks below capture this by reference, so it must outlive the daemon_main call.
  const std::optional<std::filesystem::path> trace = trace_file();
  NodeProgram program{
      .open = [&]() -> NodeOpening {
        const char* outcome = std::getenv("KOVA_TESTNODE_OPEN");
        // A string_view must not be built from a null pointer, so an unset variable becomes empty
        // text, which matches neither outcome below and goes on to open the test node.
        const std::string_view open = outcome == nullptr ? "" : outcome;
        if (open == "handover") return HandedOver{};
        if (open == "fail") return OpenFailed{};
        const auto data_dir = kova::os::desktop_data_dir();
        if (!data_dir) return OpenFailed{};
        return std::make_unique<testnode::TestNode>(trace,
                                                    *data_dir / kPrivateFolderName / kDoorName);
      },
      .start_relay = [&](Node&, const std::filesystem::path&) -> std::unique_ptr<RelayThread> {
        // Without a trace file there is no relay at all, since TracedRelay needs a path to write
        // to.
        if (!trace) return nullptr;
        return std::make_unique<TracedRelay>(*trace);
      },
      .shutdown_final_asr =
          [&] {
            if (trace) append_line(*trace, "final asr");
          },
      .shutdown_resident_speech =
          [&] {
            if (trace) append_line(*trace, "resident speech");
          },
  };
  return daemon_main(program, settings());
}
