// The runtime handle and its thread "kova-phone-link": one single-threaded
// Asio runtime for the supervisor and everything it starts, with a small
// pool for the blocking requests and look-ups.
#include "kova/phone_host/runtime.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <optional>
#include <system_error>

#include "kova/node_runtime/diag_log.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/voice/host/call_leg.h"

namespace kova::phone_host {

struct PhoneRuntime::Thread {
  asio::io_context io;
  std::thread thread;
};

std::unique_ptr<PhoneRuntime> PhoneRuntime::start(PhoneRuntimeInputs inputs) {
  std::unique_ptr<PhoneRuntime> runtime(new PhoneRuntime());
  runtime->thread_ = std::make_unique<Thread>();
  asio::io_context& io = runtime->thread_->io;
  runtime->commands_ = std::make_shared<CommandChannel>(io.get_executor());
  runtime->sender_ = CommandSender(runtime->commands_);

  // The first words the assistant speaks into a bound call.
  voice::host::call_leg_feed::set_spoke_reporter([data_dir = inputs.data_dir] {
    node_runtime::diag::ryx_outcome::write(
        data_dir, node_runtime::diag::PhoneCallLeg{node_runtime::diag::CallLegOutcome::Spoke});
  });

  SupervisorSetup setup;
  setup.executor = io.get_executor();
  setup.data_dir = inputs.data_dir;
  setup.commands = runtime->commands_;
  setup.state = runtime->state_;
  setup.contacts = std::move(inputs.contacts);
  setup.pending_writes = std::move(inputs.pending_writes);
  setup.hooks = std::move(inputs.hooks);
  setup.generation = runtime->generation_;
  setup.registrar_port = inputs.registrar_port;
  setup.local_sip_port = inputs.local_sip_port;
  setup.byo_registrar_port = 5060;
  setup.telephone = std::move(inputs.telephone);

  auto started =
      node_runtime::spawn_named("kova-phone-link", [&io, setup = std::move(setup)]() mutable {
        sip::AsioTimers timers(io.get_executor());
        // The blocking work's two threads: when they cannot be made the link
        // does not start, as when its own thread cannot (calls fail at the
        // port), and no exception leaves this thread.
        std::optional<asio::thread_pool> pool;
        try {
          pool.emplace(2);
        } catch (const std::system_error&) {
          setup.commands->retire();
          return;
        }
        setup.timers = &timers;
        setup.ports = default_supervisor_ports(
            io.get_executor(), &timers, nullptr,
            [&pool](std::function<void()> work) { asio::post(*pool, std::move(work)); });
        asio::co_spawn(io.get_executor(), run_supervisor(std::move(setup)), asio::detached);
        io.run();
        pool->join();
      });
  if (started) {
    runtime->thread_->thread = std::move(*started);
  } else {
    // No thread: the handle answers `state`; calls fail at the port.
    runtime->commands_->retire();
  }
  return runtime;
}

CallPort PhoneRuntime::call_port() const {
  return make_call_port(sender_, generation_);
}

void PhoneRuntime::stop() {
  if (commands_) commands_->close();
  if (thread_ && thread_->thread.joinable()) thread_->thread.join();
  // Call ports that outlive the runtime find the channel closed.
  if (commands_) commands_->retire();
}

PhoneRuntime::~PhoneRuntime() {
  stop();
}

}  // namespace kova::phone_host
