// The link supervisor on virtual time, with stand-ins for the pairing
// service and the user agent that the test drives.
#pragma once

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <string>
#include <vector>

#include "kova/phone_host/runtime.h"
#include "kova/sip/timers.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace kova::phone_host::testing {

inline constexpr std::string_view kLinkedPhoneJson =
    R"({"pbxBaseUrl": "https://pbx.example", "operatorToken": "tok", "peerUsername": "desk"})";

struct SupervisorBench {
  struct Mark {
    std::chrono::seconds at;
    std::string what;
  };
  // The stand-in agent of the current phase, when one was started.
  struct StandInAgent {
    sip::Sender<phone_sip::PhoneLinkEvent> events;
    phone_sip::WatchSender<bool> link_finished;
    std::shared_ptr<sip::BoundedQueue<phone_sip::HangUp>> stop;
  };

  sip::ManualTimers timers;
  asio::io_context io;
  testkit::TempDir dir;
  std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>(io.get_executor());
  std::optional<CommandSender> sender{CommandSender(commands)};
  std::shared_ptr<PhoneStateCell> state = std::make_shared<PhoneStateCell>();
  std::vector<Mark> marks;
  bool rotation_works = false;
  int rotations = 0;
  std::optional<std::vector<std::string>> clients = std::vector<std::string>{"phone-1"};
  std::vector<phone_sip::KovaSipConfig> configs;
  std::optional<StandInAgent> agent;
  bool ended = false;

  explicit SupervisorBench(std::string_view phone_json = kLinkedPhoneJson) {
    if (!phone_json.empty()) {
      EXPECT_TRUE(testkit::write_file(dir.path() / "phone.json", phone_json));
    }
  }
  ~SupervisorBench() {
    sender.reset();
    commands->close();
    agent.reset();
    pump(std::chrono::seconds(20));
  }

  SupervisorSetup setup() {
    SupervisorSetup s;
    s.executor = io.get_executor();
    s.timers = &timers;
    s.data_dir = dir.path();
    s.commands = commands;
    s.state = state;
    s.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    s.trace = [this](std::string_view what) {
      marks.push_back(
          {std::chrono::duration_cast<std::chrono::seconds>(timers.now()), std::string(what)});
      if (what == "ended") ended = true;
    };
    s.ports.run_blocking = [](std::function<void()> work) { work(); };
    s.ports.rotate_secret = [this](const PhoneSettings&) -> std::optional<LinkCredentials> {
      ++rotations;
      if (!rotation_works) return std::nullopt;
      return LinkCredentials{"desk", "fresh-" + std::to_string(rotations)};
    };
    s.ports.list_clients = [this](const PhoneSettings&) { return clients; };
    s.ports.start_agent =
        [this](phone_sip::KovaSipConfig config) -> asio::awaitable<std::optional<AgentHandle>> {
      configs.push_back(config);
      auto [events_sender, events] =
          sip::make_channel<phone_sip::PhoneLinkEvent>(io.get_executor(), 64);
      auto [stop_sender, stop] = sip::make_channel<phone_sip::HangUp>(io.get_executor(), 1);
      auto [finished, finished_seen] = phone_sip::make_watch(false);
      agent = StandInAgent{events_sender, std::move(finished), stop};
      co_return AgentHandle{std::move(stop_sender), finished_seen, events, nullptr};
    };
    return s;
  }

  void start(SupervisorSetup s) {
    asio::co_spawn(io.get_executor(), run_supervisor(std::move(s)), asio::detached);
    settle();
  }
  void start() { start(setup()); }

  void settle() {
    for (int i = 0; i < 4; ++i) {
      io.restart();
      io.poll();
    }
  }
  void pump(std::chrono::nanoseconds total,
            std::chrono::nanoseconds step = std::chrono::milliseconds(100)) {
    const auto end = timers.now() + total;
    settle();
    while (timers.now() < end) {
      timers.advance(std::min(step, end - timers.now()));
      settle();
    }
  }
  void send_event(phone_sip::PhoneLinkEvent event) {
    ASSERT_TRUE(agent);
    ASSERT_TRUE(agent->events.try_push(std::move(event)));
    settle();
  }
  // The stand-in agent goes away as a lost link does.
  void lose_agent() {
    agent.reset();
    settle();
  }
  bool offer(PhoneCommand command) {
    const bool taken = sender->offer(std::move(command));
    settle();
    return taken;
  }

  std::vector<std::string> marks_of(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& m : marks) {
      if (m.what.starts_with(prefix)) out.push_back(m.what);
    }
    return out;
  }
  std::vector<std::chrono::seconds> times_of(std::string_view what) const {
    std::vector<std::chrono::seconds> out;
    for (const auto& m : marks) {
      if (m.what == what) out.push_back(m.at);
    }
    return out;
  }
};

}  // namespace kova::phone_host::testing
