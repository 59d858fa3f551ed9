// The user's own SIP account: a supervisor that keeps the account's user
// agent registered while "phone.json" enables it, and dials one number at a
// time through it, each call joined to a telephone session.
//
//   auto [byo, requests] = sip::make_channel<PhoneCommand::Call>(ex, 2);
//   co_spawn(ex, run_byo_supervisor(std::move(setup)), detached);
//   byo.try_push(std::move(call));          // answered through its reply end
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kova/phone_host/runtime.h"
#include "kova/phone_sip/ua.h"

namespace kova::phone_host {

// What a call to a number is joined to: the assistant's errand or the
// user's own voice. Implementations are safe to use from any thread.
class TelephoneSessionPort {
 public:
  virtual ~TelephoneSessionPort() = default;
  // Joins the established call; false when it cannot be joined.
  [[nodiscard]] virtual bool start(const phone_sip::EstablishedCall& call) = 0;
  // The session ended on its own.
  [[nodiscard]] virtual bool finished() const = 0;
  // How long the session may last.
  [[nodiscard]] virtual std::chrono::seconds limit() const = 0;
  virtual void end() = 0;
};

struct TelephoneContext {
  // Blocking: the session of one call, prepared before the number is
  // dialled; none when it cannot be prepared.
  std::function<std::shared_ptr<TelephoneSessionPort>(const std::optional<std::string>& mission)>
      prepare;
};

struct ByoSetup {
  asio::any_io_executor executor;
  sip::Timers* timers = nullptr;
  std::filesystem::path data_dir;
  std::shared_ptr<PhoneStateCell> state;
  std::shared_ptr<sip::BoundedQueue<PhoneCommand::Call>> requests;
  CallGeneration generation;
  std::shared_ptr<TelephoneContext> telephone;  // none: every call fails
  std::function<asio::awaitable<std::optional<AgentHandle>>(phone_sip::KovaSipConfig)> start_agent;
  std::function<void(std::function<void()>)> run_blocking;
  std::uint16_t registrar_port = 5060;
  std::uint16_t local_sip_port = 5060;
  std::function<void(std::string_view)> trace;
};

// The back-off after the n-th failed start in a row: 5, 10, 20, 40, then 60 s.
[[nodiscard]] std::chrono::seconds byo_backoff(std::uint32_t failures);

// Runs until the request channel is closed.
asio::awaitable<void> run_byo_supervisor(ByoSetup setup);

}  // namespace kova::phone_host
