// A stand-in daemon for the ownership tests: one process that settles
// ownership of a data folder the way the daemon's start-up does, reports the
// outcome on standard output and, as owner, serves activation requests until
// its standard input closes.
//
//   kova_instance_probe start <data folder> <idle|drop|decline|ack>
//     Runs the start-up coordination (KOVA_UPDATE_TAKEOVER chooses the loop).
//     Prints "owned <port>" and serves; "activated" and exits 3; or
//     "failed <kind code>" and exits 2. As owner, the mode says how it
//     answers requests: idle never turns acceptance on; drop takes each
//     request and drops it unanswered (as the node does); decline answers
//     false; ack answers true. Each request taken prints "request".
//     On end of input it releases the folder, prints "released", exits 0.
//   kova_instance_probe activate <data folder>
//     One activation attempt: prints "activated" (exit 0), "refused" (1) or
//     "failed" (2).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "kova/node_runtime/lock_file.h"

namespace {

using namespace kova::node_runtime;
namespace lock_file = kova::node_runtime::instance::lock_file;

void say(const std::string& line) {
  const std::string text = line + "\n";
  // One write per line, so lines from two threads never interleave.
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

void wait_for_end_of_input() {
  char buffer[64];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return;
    if (got < 0 && errno != EINTR) return;
  }
}

int serve(InstanceOwner owner, std::string_view mode) {
  std::atomic<bool> stop{false};
  std::thread answering;
  auto receiver = owner.take_activation_receiver();
  if (!receiver) return 4;
  // "owned" is said once the mode is in place, so a requester that connects
  // at once meets it; it still comes before any request is taken and
  // reported, which waits in the channel until the answering thread starts.
  if (mode != "idle") owner.set_accepting(true);
  say("owned " + std::to_string(owner.port()));
  if (mode != "idle") {
    answering = std::thread([&stop, &mode, rx = std::move(*receiver)]() mutable {
      while (!stop.load()) {
        auto request =
            rx.recv_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        if (!request) continue;
        say("request");
        if (mode == "decline") (void)request->ack.try_send(false);
        if (mode == "ack") (void)request->ack.try_send(true);
      }
    });
  }
  wait_for_end_of_input();
  stop.store(true);
  if (answering.joinable()) answering.join();
  { InstanceOwner released = std::move(owner); }
  say("released");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string_view command = argv[1];
  const std::filesystem::path data_dir = argv[2];
  if (command == "activate") {
    switch (lock_file::activate_owner(data_dir)) {
      case lock_file::ActivationAttempt::Activated:
        say("activated");
        return 0;
      case lock_file::ActivationAttempt::Refused:
        say("refused");
        return 1;
      case lock_file::ActivationAttempt::Failed:
        say("failed");
        return 2;
    }
  }
  if (command == "start" && argc == 4) {
    auto outcome = lock_file::coordinate_at_start(data_dir);
    if (!outcome) {
      say("failed " + std::to_string(kind_code(outcome.error())));
      return 2;
    }
    if (std::holds_alternative<lock_file::HandedOver>(*outcome)) {
      say("activated");
      return 3;
    }
    return serve(std::get<InstanceOwner>(std::move(*outcome)), argv[3]);
  }
  return 64;
}
