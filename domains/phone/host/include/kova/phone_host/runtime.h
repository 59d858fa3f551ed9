// The phone runtime: the link supervisor that keeps this desktop registered
// with the pairing service's phone-link server, on the thread
// "kova-phone-link".
//
//   PhoneRuntime phone = PhoneRuntime::start({.data_dir = dir, .contacts = book, ...});
//   CallPort port = phone.call_port();
//   auto [reply, answer] = make_call_reply();
//   port(CallRequest{std::move(reply)});      // false: not queued
//   PhoneState now = phone.state();
//   phone.stop();                              // ends the supervisor, joins its thread
//
// Each cycle reads "phone.json" afresh; when it configures the link the
// supervisor asks the pairing service for a fresh secret, starts the phone
// user agent (registration, the router of what the phone sends), follows
// its events and backs off 5, 10, 20, 40, then 60 s after failures. Every
// wait is on the supervisor's `sip::Timers`, virtual time in tests.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kova/phone/effects/lanes.h"
#include "kova/phone_host/contacts.h"
#include "kova/phone_host/settings.h"
#include "kova/phone_host/state.h"
#include "kova/phone_sip/config.h"
#include "kova/phone_sip/ua.h"
#include "kova/sip/log.h"
#include "kova/sip/timers.h"
#include "kova/sip/wake.h"

namespace kova::phone_host {

struct TelephoneContext;

// ---- call requests ----

// Refused: the own account's provider refused its name and password, so
// the call was not dialled, and will not be until the account is mended.
enum class CallReply : std::uint8_t { Answered, NotAnswered, Failed, Refused };

// The one answer to a call request, across threads.
struct CallReplySlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<CallReply> reply;
  std::weak_ptr<void> receiver;            // gone once nobody waits for the answer
  std::function<bool(CallReply)> forward;  // set: the answer goes on here
};
class CallReplySender {
 public:
  CallReplySender() = default;
  explicit CallReplySender(std::shared_ptr<CallReplySlot> slot) : slot_(std::move(slot)) {}
  // A sender whose answer goes on to `forward`, which tells whether anybody
  // still waits for it.
  [[nodiscard]] static CallReplySender forwarding(std::function<bool(CallReply)> forward);
  // The first answer counts; later ones and an empty sender do nothing.
  // Whether somebody still waits for it.
  bool answer(CallReply reply) const;
  [[nodiscard]] explicit operator bool() const noexcept { return slot_ != nullptr; }

 private:
  std::shared_ptr<CallReplySlot> slot_;
};
class CallReplyReceiver {
 public:
  explicit CallReplyReceiver(std::shared_ptr<CallReplySlot> slot)
      : slot_(std::move(slot)), alive_(std::make_shared<int>(0)) {
    slot_->receiver = alive_;
  }
  [[nodiscard]] std::optional<CallReply> try_get() const;
  [[nodiscard]] std::optional<CallReply> wait_for(std::chrono::milliseconds limit) const;

 private:
  std::shared_ptr<CallReplySlot> slot_;
  std::shared_ptr<int> alive_;
};
[[nodiscard]] std::pair<CallReplySender, CallReplyReceiver> make_call_reply();

struct CallRequest {
  CallReplySender reply;
  std::optional<std::string> dial_user;  // the digits of a number; none: the phone itself
  std::optional<std::string> mission;
};

struct PhoneCommand {
  struct MorningCall {};
  struct Call {
    CallRequest request;
    std::uint64_t generation = 0;
  };
  struct HangUp {};
  struct Restart {};
  std::variant<MorningCall, Call, HangUp, Restart> value;
};

// The commands to the supervisor: bounded (8), offered without waiting from
// any thread; the supervisor's executor is woken for each. The stream ends
// when every sender is gone or `close` was called.
class CommandChannel : public std::enable_shared_from_this<CommandChannel> {
 public:
  static constexpr std::size_t kCapacity = 8;
  explicit CommandChannel(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  [[nodiscard]] bool offer(PhoneCommand command);
  // On the executor: the next command, or none; `ended` once the stream is over.
  [[nodiscard]] std::optional<PhoneCommand> try_take();
  [[nodiscard]] bool ended() const;
  void close();
  // The executor is going away: closed, and nobody is woken any more.
  void retire();
  void set_listener(std::weak_ptr<sip::Notifier> listener);
  // Sender bookkeeping: the last release closes the stream.
  void add_sender();
  void release_sender();

 private:
  void wake();
  asio::any_io_executor executor_;
  mutable std::mutex mutex_;
  std::deque<PhoneCommand> items_;
  std::size_t senders_ = 0;
  bool closed_ = false;
  bool retired_ = false;
  std::weak_ptr<sip::Notifier> listener_;
};

// A counted sending end of the command channel.
class CommandSender {
 public:
  CommandSender() = default;
  explicit CommandSender(std::shared_ptr<CommandChannel> channel);
  CommandSender(const CommandSender& other);
  CommandSender& operator=(const CommandSender& other);
  CommandSender(CommandSender&&) noexcept = default;
  CommandSender& operator=(CommandSender&& other) noexcept;
  ~CommandSender();
  [[nodiscard]] bool offer(PhoneCommand command) const;

 private:
  std::shared_ptr<CommandChannel> channel_;
};

// The call generation: it stays 0, and every request is stamped with it.
using CallGeneration = std::shared_ptr<std::atomic<std::uint64_t>>;

// Queues a call: true when the command was taken, false (the request and
// its reply end dropped) when the channel is full or closed.
using CallPort = std::function<bool(CallRequest)>;
[[nodiscard]] CallPort make_call_port(CommandSender commands, CallGeneration generation);

// ---- pending store writes ----

// Writes into the phone's own stores that wait for the phone's answer: the
// table the store-write lane registers in and the supervisor completes from
// the phone's store results.
using PendingStoreWrites = phone::effects::PendingStoreWrites;

// ---- hooks and actions ----

// A phone action as the node gets it.
struct ActionEvent {
  struct Media {
    phone_sip::MediaCommand command;
  };
  struct Task {
    std::string title;
    std::string time;
    bool done = false;
  };
  struct Say {
    std::string text;
  };
  struct Decision {
    std::string target;
    bool approved = false;
  };
  struct Call {
    std::string number;
  };
  std::variant<Media, Task, Say, Decision, Call> value;
};

// Calls from the phone the assistant answers while the phone is away: the
// call is taken only when its recording warning was queued to be said; the
// call's recording is transcribed and its text handed on.
struct ByoAnswering {
  std::function<bool()> speak_recording_warning;
  std::function<std::optional<std::string>(std::vector<std::int16_t>)> transcriber;
  std::function<void(std::string)> sink;
};

struct PhoneHooks {
  std::function<void(ActionEvent)> action_sink;
  std::function<void()> speak_ping_line;
  // Transcription of an intercom recording (16 kHz) and where its text goes.
  std::function<std::optional<std::string>(std::vector<std::int16_t>)> transcriber;
  std::function<void(std::string)> transcript_sink;
  // Handed to the morning call: run once the handed-off call is bound.
  std::function<void()> speak_morning_plan;
  std::optional<ByoAnswering> answering;
};

inline constexpr std::size_t kRecordingSamples = 960000;  // 60 s at 16 kHz

// Each 8 kHz sample followed by the mean of it and the next; the last twice.
[[nodiscard]] std::vector<std::int16_t> resample_8k_to_16k(const std::vector<std::int16_t>& in);

// ---- the supervisor ----

// What one linked phase keeps of a started user agent.
struct AgentHandle {
  sip::Sender<phone_sip::HangUp> stop;
  phone_sip::WatchReceiver<bool> link_finished;
  std::shared_ptr<sip::BoundedQueue<phone_sip::PhoneLinkEvent>> events;
  std::shared_ptr<phone_sip::PhoneUaContext> ctx;  // none for a stand-in agent
};

struct LinkCredentials {
  std::string username;
  std::string password;
};

// The outside the supervisor talks to; each member has a real default.
struct SupervisorPorts {
  // Blocking: a fresh secret from the pairing service.
  std::function<std::optional<LinkCredentials>(const PhoneSettings&)> rotate_secret;
  // Blocking: the user names of the phones the pairing service lists as
  // registered; none when the listing failed.
  std::function<std::optional<std::vector<std::string>>(const PhoneSettings&)> list_clients;
  // Starts the link's user agent on the supervisor's executor.
  std::function<asio::awaitable<std::optional<AgentHandle>>(phone_sip::KovaSipConfig)> start_agent;
  // Runs blocking work off the executor, then `done` back on it.
  std::function<void(std::function<void()> work)> run_blocking;
};

struct SupervisorSetup {
  asio::any_io_executor executor;
  sip::Timers* timers = nullptr;
  sip::LogSink* log = nullptr;
  std::filesystem::path data_dir;
  std::shared_ptr<CommandChannel> commands;
  std::shared_ptr<PhoneStateCell> state;
  std::shared_ptr<PhoneContactStore> contacts;
  std::shared_ptr<PendingStoreWrites> pending_writes;
  PhoneHooks hooks;
  CallGeneration generation;
  SupervisorPorts ports;
  // The registrar's and our own SIP port (5060; tests use others).
  std::uint16_t registrar_port = 5060;
  std::uint16_t local_sip_port = 5060;
  // Calls to numbers: the own account's registrar port and the sessions
  // its calls are joined to (none: every such call fails).
  std::uint16_t byo_registrar_port = 5060;
  std::shared_ptr<TelephoneContext> telephone;
  // What the supervisor did, for tests: "attempt", "linked", "wait 5", "lost", "stopped", ...
  std::function<void(std::string_view)> trace;
};

// The default ports: the pairing service and the phone user agent of the
// SIP stack; blocking work on `pool_post`.
[[nodiscard]] SupervisorPorts default_supervisor_ports(
    asio::any_io_executor executor, sip::Timers* timers, sip::LogSink* log,
    std::function<void(std::function<void()>)> pool_post);

// Starts the phone user agent of `config`: the server resolved (an IP
// literal, bracketed or not, at once; a name on `run_blocking`), the local
// address probed, the transport bound (a free port when ours is taken), the
// registration and the router started.
asio::awaitable<std::optional<AgentHandle>> start_user_agent(
    asio::any_io_executor executor, sip::Timers& timers, sip::LogSink* log,
    std::function<void(std::function<void()>)> run_blocking, phone_sip::KovaSipConfig config);

// The back-off after the n-th failure in a row: 5, 10, 20, 40, then 60 s.
[[nodiscard]] std::chrono::seconds link_backoff(std::uint32_t failures);

// Runs until the command stream ends.
asio::awaitable<void> run_supervisor(SupervisorSetup setup);

// ---- the runtime handle ----

struct PhoneRuntimeInputs {
  std::filesystem::path data_dir;
  PhoneHooks hooks;
  std::shared_ptr<PhoneContactStore> contacts;
  std::shared_ptr<PendingStoreWrites> pending_writes;
  std::uint16_t registrar_port = 5060;
  std::uint16_t local_sip_port = 5060;
  std::shared_ptr<TelephoneContext> telephone;
};

class PhoneRuntime {
 public:
  // Starts "kova-phone-link"; a thread or runtime that cannot be made leaves
  // a handle that answers `state` only.
  [[nodiscard]] static std::unique_ptr<PhoneRuntime> start(PhoneRuntimeInputs inputs);
  ~PhoneRuntime();
  PhoneRuntime(const PhoneRuntime&) = delete;
  PhoneRuntime& operator=(const PhoneRuntime&) = delete;

  [[nodiscard]] PhoneState state() const { return state_->snapshot(); }
  [[nodiscard]] CallPort call_port() const;
  [[nodiscard]] const std::shared_ptr<PhoneStateCell>& state_cell() const { return state_; }
  // Ends the command stream, so the supervisor stops its user agent (the
  // un-REGISTER at most 3 s, the router at most 12 s) and ends; joins it.
  void stop();

 private:
  PhoneRuntime() = default;
  struct Thread;
  std::unique_ptr<Thread> thread_;  // destroyed last
  std::shared_ptr<PhoneStateCell> state_ = std::make_shared<PhoneStateCell>();
  std::shared_ptr<CommandChannel> commands_;
  CommandSender sender_;
  CallGeneration generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace kova::phone_host
