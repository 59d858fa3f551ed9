// Virtual time and stand-ins for the daemon's side, for the session tests:
// a scheduler whose clock moves only when the test advances it, door and
// link ports the test scripts, and child processes it ends at will.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/link/node_link.h"
#include "kova/link/node_start.h"
#include "kova/surface_session/session.h"
#include "kova/wire/client.h"

namespace kova::surface_session::fakes {

using namespace std::chrono_literals;

class VirtualScheduler final : public Scheduler {
 public:
  TaskId after(std::chrono::nanoseconds delay, Task task) override {
    const TaskId id = ++next_;
    tasks_.emplace(std::pair(now_ + delay, id), std::move(task));
    return id;
  }
  void cancel(TaskId id) override {
    std::erase_if(tasks_, [&](const auto& entry) { return entry.first.second == id; });
  }
  void post(Task task) override { after(0ns, std::move(task)); }
  [[nodiscard]] std::chrono::nanoseconds now() const override { return now_; }
  [[nodiscard]] std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(now_));
  }

  // Runs every task due up to now + `step`, moving the clock to each.
  void advance(std::chrono::nanoseconds step) {
    const auto end = now_ + step;
    while (!tasks_.empty() && tasks_.begin()->first.first <= end) {
      auto node = tasks_.extract(tasks_.begin());
      now_ = std::max(now_, node.key().first);
      node.mapped()();
    }
    now_ = end;
  }
  // Runs what is due now.
  void run() { advance(0ns); }
  // Advances in small steps until `done` holds or `limit` passed.
  bool advance_until(const std::function<bool()>& done, std::chrono::nanoseconds limit,
                     std::chrono::nanoseconds step = 5ms) {
    const auto end = now_ + limit;
    while (!done()) {
      if (now_ >= end) return false;
      advance(step);
    }
    return true;
  }

 private:
  std::chrono::nanoseconds now_{1h};
  TaskId next_ = 0;
  std::map<std::pair<std::chrono::nanoseconds, TaskId>, Task> tasks_;
};

// What the test sees of one link the session made.
struct LinkScript {
  std::vector<wire::ClientMessage> sent;
  std::deque<wire::Incoming> incoming;
  bool finished = false;  // the stream ends once `incoming` is taken
  bool closed = false;
  bool refuse_sends = false;
  std::uint64_t next_id = 0;
  std::function<void()> notify;

  void push(wire::Incoming message) {
    incoming.push_back(std::move(message));
    if (notify) notify();
  }
  void push(wire::NodeMessage message) { push(wire::Incoming{std::move(message)}); }
  void end() {
    finished = true;
    if (notify) notify();
  }
  // The kinds of requests sent, in order ("hello", "resume", ...).
  [[nodiscard]] std::vector<wire::Request> requests() const {
    std::vector<wire::Request> out;
    for (const auto& m : sent) out.push_back(m.request);
    return out;
  }
};

class ScriptedLink final : public link::Link {
 public:
  explicit ScriptedLink(std::shared_ptr<LinkScript> script) : script_(std::move(script)) {}
  std::expected<std::uint64_t, link::SendFailure> send(const wire::Request& request) override {
    if (script_->closed || script_->refuse_sends) return std::unexpected(link::SendFailure::Write);
    const std::uint64_t id = ++script_->next_id;
    script_->sent.push_back(wire::ClientMessage{id, request});
    return id;
  }
  void close() override {
    if (script_->closed) return;
    script_->closed = true;
    script_->end();
  }
  std::optional<wire::Incoming> take() override {
    if (script_->incoming.empty()) return std::nullopt;
    wire::Incoming m = std::move(script_->incoming.front());
    script_->incoming.pop_front();
    return m;
  }
  bool ended() override { return script_->finished && script_->incoming.empty(); }

 private:
  std::shared_ptr<LinkScript> script_;
};

class ScriptedPorts final : public NodePorts {
 public:
  std::optional<link::Door> door;
  std::vector<std::int32_t> alive;                 // pids that exist
  std::vector<std::string> refusing;               // addresses whose connect fails
  std::vector<std::shared_ptr<LinkScript>> links;  // every link made, in order
  std::vector<std::chrono::nanoseconds> door_reads;
  const Scheduler* clock = nullptr;
  // Called with each new link, e.g. to answer "hello".
  std::function<void(LinkScript&)> on_link;

  std::optional<link::Door> read_door() override {
    if (clock) door_reads.push_back(clock->now());
    return door;
  }
  bool is_alive(const link::Door& d) override {
    return std::find(alive.begin(), alive.end(), d.pid) != alive.end();
  }
  std::expected<std::unique_ptr<link::Link>, link::LinkFailure> connect(
      const std::string& address, std::function<void()> notify) override {
    if (std::find(refusing.begin(), refusing.end(), address) != refusing.end()) {
      return std::unexpected(link::LinkFailure{link::LinkFailure::Kind::Connect, 111});
    }
    auto script = std::make_shared<LinkScript>();
    script->notify = std::move(notify);
    links.push_back(script);
    if (on_link) on_link(*script);
    return std::unique_ptr<link::Link>(new ScriptedLink(script));
  }
};

class FakeChild final : public link::ChildProcess {
 public:
  explicit FakeChild(pid_t pid) : pid_(pid) {}
  bool running() override { return !status_ && !signalled_; }
  std::optional<int> exit_status() override { return status_; }
  pid_t pid() const noexcept override { return pid_; }
  void terminate() override {
    terminated = true;
    signalled_ = true;
  }
  void exit(int status) { status_ = status; }
  bool terminated = false;

 private:
  pid_t pid_;
  std::optional<int> status_;
  bool signalled_ = false;
};

class FakeStarter final : public link::NodeStarting {
 public:
  bool can_start = true;
  std::vector<std::shared_ptr<FakeChild>> children;
  // Called with each new child, e.g. to publish its door.
  std::function<void(FakeChild&)> on_start;

  std::shared_ptr<link::ChildProcess> start() override {
    if (!can_start) return nullptr;
    auto child = std::make_shared<FakeChild>(static_cast<pid_t>(1000 + children.size()));
    children.push_back(child);
    if (on_start) on_start(*child);
    return child;
  }
};

inline wire::NodeMessage welcome(std::string node, std::uint64_t last = 0) {
  return wire::NodeMessage{wire::NodeMessage::Welcome{2, std::move(node), last}};
}

inline link::Door door_of(std::int32_t pid, std::string address = "/run/kova/node.sock",
                          std::string node = "run-1") {
  return link::Door{std::move(address), "token-1", std::move(node), pid, 2};
}

// A session over the stand-ins, with a running daemon of pid 42 whose
// door is usable and which answers "hello" with a welcome of run "run-1"
// unless the test changes that.
struct Rig {
  VirtualScheduler scheduler;
  ScriptedPorts ports;
  FakeStarter starter;
  Session session{scheduler, ports, starter};
  std::string run = "run-1";
  bool answer_hello = true;
  std::vector<Presence> presences;  // every change, in order

  Rig() {
    ports.clock = &scheduler;
    ports.door = door_of(42);
    ports.alive = {42};
    ports.on_link = [this](LinkScript& link) {
      if (answer_hello) link.incoming.push_back(wire::Incoming{welcome(run)});
    };
    session.observe([this](Session::Property p) {
      if (p == Session::Property::Presence) presences.push_back(session.presence());
    });
  }

  // The newest link the session made.
  LinkScript& link() { return *ports.links.back(); }

  // Starts the session and runs until it is live.
  void live() {
    session.start();
    scheduler.run();
  }

  // A screen event as the daemon would number it.
  static wire::Incoming show(std::uint64_t seq, wire::NodeView view, std::uint64_t turn = 0,
                             wire::Size size = wire::Size::Rest,
                             std::optional<std::string> said = std::nullopt) {
    return wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{
        seq, wire::Event{wire::Event::Show{std::move(view), seq, size, wire::Turn{turn, said}}}}}};
  }
  static wire::Incoming event(std::uint64_t seq, wire::Event e) {
    return wire::Incoming{wire::NodeMessage{wire::NodeMessage::Event{seq, std::move(e)}}};
  }
};

inline wire::NodeView view(wire::NodeView::Kind kind, std::string line = "",
                           std::optional<std::string> name = std::nullopt) {
  wire::NodeView v;
  v.kind = kind;
  v.line.text = std::move(line);
  v.name = std::move(name);
  return v;
}

}  // namespace kova::surface_session::fakes
