// The own-account supervisor and its dial tasks.
#include "kova/phone_host/byo.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <random>

#include "kova/node_runtime/diag_log.h"
#include "kova/phone_host/placement.h"
#include "settings_wake.h"

namespace kova::phone_host {
namespace {

namespace diag = node_runtime::diag;
using phone_sip::PhoneLinkEvent;
using namespace std::chrono_literals;

// Keeps a SIP registration for the user's own account running and dials calls over it. The
// supervisor reads the settings, starts an agent, then serves agent events, call requests,
// finished dials and a settings timer until the account changes, the link ends or the request
// channel closes. An accepted request becomes a detached dial task, linked to the supervisor by
// two HangUp channels: one tells the dial to stop, the other reports its end. A single notifier
// wakes the supervisor for all its sources, so each wait loop checks its conditions again after
// waking.
constexpr auto kByoUnconfiguredRecheck = 10s;
constexpr auto kByoSettingsCheck = 30s;
constexpr auto kByoStopLimit = 12s;
constexpr auto kByoRestartPause = 5s;
constexpr auto kByoSessionPoll = 1s;

// The diagnostic record is written only when set_byo_link returns true. Off and Connecting look
// the same in it, as both flags are false.
void byo_publish(const ByoSetup& s, PhoneLinkState link) {
  if (projection::set_byo_link(*s.state, link)) {
    diag::ryx_outcome::write(s.data_dir,
                             diag::PhoneByoLink{.linked = link == PhoneLinkState::Linked,
                                                .refused = link == PhoneLinkState::Refused});
  }
}

// Loads the settings from disk on each call, so the result is current and not the supervisor's
// copy; nullopt means there is no usable account.
std::optional<ByoSipConfig> byo_current(const std::filesystem::path& data_dir) {
  const PhoneSettings settings = PhoneSettingsStore::load(data_dir).current();
  if (!byo_usable(settings)) return std::nullopt;
  return settings.byo_sip;
}

// Decides whether a running agent may stay. A difference in any of these fields restarts it, so a
// new setting that the registration depends on has to be compared here too.
bool byo_same_account(const ByoSipConfig& a, const ByoSipConfig& b) {
  return a.enabled == b.enabled && a.provider == b.provider && a.domain == b.domain &&
         a.username == b.username && a.password == b.password;
}

// Offers the end of a dial task once, whatever path it takes.
struct ByoDialFinish {
  sip::Sender<phone_sip::HangUp> finished;
  ~ByoDialFinish() { (void)finished.try_push(phone_sip::HangUp{}); }
};

// A closed channel counts as a hangup as well, which lets the supervisor end a call by dropping
// its sender. A queued HangUp is taken out by the check, so a caller has to act on the first true.
bool byo_hangup_came(const std::shared_ptr<sip::BoundedQueue<phone_sip::HangUp>>& q) {
  return q && (q->try_pop().has_value() || q->closed());
}

// What one dial needs, moved into the coroutine's frame because the task runs detached. The timers
// are a plain pointer and must outlive the dial.
struct ByoDial {
  asio::any_io_executor executor;
  sip::Timers* timers = nullptr;
  std::filesystem::path data_dir;
  PhoneCommand::Call call;
  AgentHandle agent;
  std::shared_ptr<TelephoneContext> telephone;
  std::function<void(std::function<void()>)> run_blocking;
  sip::Sender<phone_sip::HangUp> finished;
  std::shared_ptr<sip::BoundedQueue<phone_sip::HangUp>> hangup;
};

asio::awaitable<void> run_byo_dial(ByoDial d) {
  // Made before the first early return, so a dial that fails its checks still reports its end and
  // frees the account for the next call.
  ByoDialFinish finish{std::move(d.finished)};
  const CallReplySender& reply = d.call.request.reply;
  const std::optional<ByoSipConfig> account = byo_current(d.data_dir);
  const std::optional<std::string> user = d.call.request.dial_user
                                              ? phone_sip::dial_user_part(*d.call.request.dial_user)
                                              : std::nullopt;
  if (!account || !user || !d.telephone || !d.telephone->prepare) {
    reply.answer(CallReply::Failed);
    co_return;
  }
  // The session is ready before the number is dialled, so that the
  // assistant can speak as soon as the callee answers.
  auto session = std::make_shared<std::shared_ptr<TelephoneSessionPort>>();
  {
    auto done = std::make_shared<sip::Notifier>(d.executor);
    // prepare may block, so it runs off the executor. It writes into the shared holder, which is
    // read only after the notifier has fired.
    d.run_blocking([session, prepare = d.telephone->prepare, mission = d.call.request.mission, done,
                    ex = d.executor] {
      *session = prepare(mission);
      // Posted back because the notifier is to be touched on the executor; the session is stored
      // before this.
      asio::post(ex, [done] { done->notify(); });
    });
    co_await done->wait();
  }
  // A null session means preparation failed. A hangup may also have come during it, and then the
  // ready session must still be ended.
  if (!*session || byo_hangup_came(d.hangup)) {
    if (*session) (*session)->end();
    reply.answer(CallReply::Failed);
    co_return;
  }
  TelephoneSessionPort& telephone = **session;

  // Named: g++ 12 destroys a braced temporary inside a co_await twice.
  phone_sip::CallTarget target{*user, account->domain};
  auto outcome =
      co_await place_call(d.agent.ctx, d.agent.link_finished, std::move(target), d.hangup);
  if (!outcome) {
    reply.answer(reply_for_failure(outcome.error()));
    telephone.end();
    co_return;
  }
  phone_sip::EstablishedCall call = std::move(*outcome);
  // The order matters: start runs only if answer returned true. If the request was already
  // answered or nobody waits for it, or the session does not start, the established call is
  // cancelled instead of being left open.
  if (!reply.answer(CallReply::Answered) || !telephone.start(call)) {
    co_await phone_sip::cancel_and_wait(d.agent.ctx, call.call_key, call.ended);
    telephone.end();
    co_return;
  }
  diag::ryx_outcome::write(d.data_dir, diag::PhoneCall{diag::CallOutcome::Placed});

  // One notifier serves the end of the call, a hangup and both deadlines; the loop condition finds
  // out which it was.
  auto wake = std::make_shared<sip::Notifier>(d.executor);
  call.ended.listen(wake);
  if (d.hangup) d.hangup->set_listener(wake);
  sip::Deadline limit(*d.timers, telephone.limit(), wake);
  // The loop has no wake-up for telephone.finished(), so it looks at least once a second. A passed
  // deadline is replaced by a new one to keep the wake-ups coming.
  auto poll = std::make_unique<sip::Deadline>(*d.timers, kByoSessionPoll, wake);
  while (!call.ended.get() && !call.ended.sender_gone() && !byo_hangup_came(d.hangup) &&
         !limit.passed() && !telephone.finished()) {
    if (poll->passed()) poll = std::make_unique<sip::Deadline>(*d.timers, kByoSessionPoll, wake);
    co_await wake->wait();
  }
  // Reached for every way out of the loop, including a call the far side has already ended.
  telephone.end();
  co_await phone_sip::cancel_and_wait(d.agent.ctx, call.call_key, call.ended);
  diag::ryx_outcome::write(d.data_dir, diag::PhoneCall{diag::CallOutcome::Ended});
}

// Runs one agent at a time and starts over when run_account returns true. Its coroutines use the
// object through this, so it must outlive run().
class ByoSupervisor {
 public:
  explicit ByoSupervisor(ByoSetup setup)
      : s_(std::move(setup)),
        wake_(std::make_shared<sip::Notifier>(s_.executor)),
        rng_(std::random_device{}()) {}

  asio::awaitable<void> run() {
    s_.requests->set_listener(wake_);
    PhoneSettingsWake settings_written(s_.executor, s_.data_dir, wake_);
    while (!requests_over()) {
      // Armed before the settings are loaded; in the other order a write between the two steps
      // could go unnoticed.
      settings_written.arm();
      std::optional<ByoSipConfig> account = byo_current(s_.data_dir);
      if (!account) {
        attempts_ = 0;
        byo_publish(s_, PhoneLinkState::Off);
        trace("byo unconfigured");
        if (!co_await wait_for_account(settings_written)) co_return;
        continue;
      }
      // The account's fields are copied, not moved, because run_account needs the account
      // afterwards to detect a change.
      phone_sip::KovaSipConfig config{.server_host = account->domain,
                                      .username = account->username,
                                      .password = account->password,
                                      .registration_expiry = 300,
                                      .registrar_port = s_.registrar_port,
                                      .local_port = s_.local_sip_port,
                                      .audio_sink = {},
                                      .answer_source = {}};
      std::optional<AgentHandle> agent = co_await s_.start_agent(std::move(config));
      if (!agent) {
        // Counted before the pause is worked out, so the first failure waits byo_backoff(1), which
        // is 5 s.
        ++attempts_;
        byo_publish(s_, PhoneLinkState::Connecting);
        trace("byo wait " + std::to_string(byo_backoff(attempts_).count()));
        if (!co_await wait_for(byo_backoff(attempts_))) co_return;
        continue;
      }
      attempts_ = 0;
      byo_publish(s_, PhoneLinkState::Connecting);
      trace("byo started");
      if (!co_await run_account(std::move(*agent), *account)) co_return;
    }
  }

 private:
  void trace(std::string_view what) const {
    if (s_.trace) s_.trace(what);
  }
  [[nodiscard]] bool requests_over() const {
    return s_.requests->closed() && s_.requests->size() == 0;
  }

  // Waits `delay`; false when the request channel closed meanwhile.
  asio::awaitable<bool> wait_for(std::chrono::nanoseconds delay) {
    sip::Deadline deadline(*s_.timers, delay, wake_);
    while (!deadline.passed()) {
      if (s_.requests->closed()) co_return false;
      co_await wake_->wait();
    }
    co_return true;
  }

  // Waits without an account until "phone.json" is written (without file
  // notifications, 10 s), answering every call failed as it comes; false
  // when the request channel closed meanwhile.
  asio::awaitable<bool> wait_for_account(PhoneSettingsWake& settings_written) {
    if (!settings_written.watching()) {
      while (auto waiting = s_.requests->try_pop())
        waiting->request.reply.answer(CallReply::Failed);
      co_return co_await wait_for(kByoUnconfiguredRecheck);
    }
    while (true) {
      // The queue is emptied before the closed check, so requests queued ahead of the close still
      // get an answer.
      while (auto waiting = s_.requests->try_pop())
        waiting->request.reply.answer(CallReply::Failed);
      if (s_.requests->closed()) co_return false;
      if (settings_written.changed()) co_return true;
      co_await wake_->wait();
    }
  }

  // False when the supervisor is to end.
  asio::awaitable<bool> run_account(AgentHandle agent, ByoSipConfig current) {
    bool registered = false;
    bool exiting = false;
    sip::Sender<phone_sip::HangUp> active_call;
    auto [finished_sender, finished] = sip::make_channel<phone_sip::HangUp>(s_.executor, 4);
    finished->set_listener(wake_);
    if (agent.events) agent.events->set_listener(wake_);
    // With a delay of 0 the first settings check comes at once and catches a change made while the
    // agent was starting. Later checks are 30 s apart.
    auto tick = std::make_unique<sip::Deadline>(*s_.timers, 0s, wake_);
    constexpr int kSources = 4;
    bool stop = false;
    while (!stop) {
      // Each round handles at most one item and starts at a random source, so a busy source cannot
      // starve the rest. With first = 2 the order is 2, 3, 0, 1.
      const int first = static_cast<int>(rng_() % kSources);
      bool handled = false;
      for (int k = 0; k < kSources && !handled && !stop; ++k) {
        switch ((first + k) % kSources) {
          case 0:
            if (!agent.events) break;
            if (auto e = agent.events->try_pop()) {
              handled = true;
              if (std::holds_alternative<PhoneLinkEvent::Registered>(e->value)) {
                registered = true;
                byo_publish(s_, PhoneLinkState::Linked);
                trace("byo registered");
              } else if (const auto* failed =
                             std::get_if<PhoneLinkEvent::RegistrationFailed>(&e->value)) {
                registered = false;
                byo_publish(s_,
                            failed->refused ? PhoneLinkState::Refused : PhoneLinkState::Connecting);
              }
            } else if (agent.events->closed()) {
              stop = true;
            }
            break;
          case 1:
            if (auto request = s_.requests->try_pop()) {
              handled = true;
              const std::uint64_t now = s_.generation ? s_.generation->load() : 0;
              // A request is dialled only if its stamp equals the current generation and the
              // account is registered.
              if (request->generation != now || !registered) {
                // Not dialled either way; a refused account says why.
                const bool refused = request->generation == now &&
                                     s_.state->snapshot().byo_link == PhoneLinkState::Refused;
                request->request.reply.answer(refused ? CallReply::Refused : CallReply::Failed);
              } else if (active_call && !finished->try_pop()) {
                request->request.reply.answer(CallReply::NotAnswered);
              } else {
                // A call that ended before this request came frees the
                // account, whichever of the two is looked at first.
                active_call = {};
                auto [hangup_sender, hangup] = sip::make_channel<phone_sip::HangUp>(s_.executor, 2);
                // The supervisor keeps this sender for as long as the call may run; letting go of
                // it closes the channel, which the dial reads as a hangup.
                active_call = std::move(hangup_sender);
                projection::set_byo_call_active(*s_.state);
                ByoDial dial{.executor = s_.executor,
                             .timers = s_.timers,
                             .data_dir = s_.data_dir,
                             .call = std::move(*request),
                             .agent = agent,
                             .telephone = s_.telephone,
                             .run_blocking = s_.run_blocking,
                             .finished = finished_sender,
                             .hangup = hangup};
                asio::co_spawn(s_.executor, run_byo_dial(std::move(dial)), asio::detached);
              }
            } else if (s_.requests->closed()) {
              exiting = true;
              stop = true;
            }
            break;
          case 2:
            if (finished->try_pop()) {
              handled = true;
              active_call = {};
              projection::clear_byo_call_active(*s_.state);
            }
            break;
          case 3:
            if (tick->passed()) {
              handled = true;
              std::optional<ByoSipConfig> now = byo_current(s_.data_dir);
              // An account that was removed or became unusable gives nullopt and stops the agent
              // just like an edited one.
              if (!now || !byo_same_account(*now, current)) {
                trace("byo settings changed");
                stop = true;
              }
              tick = std::make_unique<sip::Deadline>(*s_.timers, kByoSettingsCheck, wake_);
            }
            break;
        }
      }
      // Sleeps only after a round in which all four sources were empty; otherwise the next round
      // follows directly.
      if (!handled && !stop) co_await wake_->wait();
    }

    // Stopping: the running call hangs up as its channel closes.
    active_call = {};
    if (agent.stop) (void)agent.stop.try_push(phone_sip::HangUp{});
    if (agent.link_finished) {
      agent.link_finished.listen(wake_);
      sip::Deadline limit(*s_.timers, kByoStopLimit, wake_);
      // Waits for the link to finish, but no longer than 12 s; the shutdown below follows either
      // way.
      while (!agent.link_finished.get() && !agent.link_finished.sender_gone() && !limit.passed()) {
        co_await wake_->wait();
      }
    }
    if (agent.ctx && agent.ctx->agent) agent.ctx->agent->shutdown();
    // This loop no longer reads end notices, so the active flag is cleared here and not by the
    // dial's report.
    projection::clear_byo_call_active(*s_.state);
    trace("byo stopped");
    if (exiting) co_return false;
    byo_publish(s_, PhoneLinkState::Connecting);
    co_await sip::sleep_for(s_.executor, *s_.timers, kByoRestartPause);
    co_return true;
  }

  ByoSetup s_;
  std::shared_ptr<sip::Notifier> wake_;
  std::minstd_rand rng_;
  // Failed agent starts in a row; a successful start or a missing account sets it back to 0.
  std::uint32_t attempts_ = 0;
};

}  // namespace

// Doubles from 5 s and stops at 60 s: 1 to 5 failures give 5, 10, 20, 40 and 60 s, the last cut
// down from 80. The clamp treats 0 as 1 and keeps the shift small for large counts.
std::chrono::seconds byo_backoff(std::uint32_t failures) {
  const std::uint32_t n = std::clamp<std::uint32_t>(failures, 1, 5);
  return std::min(std::chrono::seconds(5 << (n - 1)), std::chrono::seconds(60));
}

asio::awaitable<void> run_byo_supervisor(ByoSetup setup) {
  // Lives in this coroutine's frame, which lasts until run() has finished.
  ByoSupervisor supervisor(std::move(setup));
  co_await supervisor.run();
}

}  // namespace kova::phone_host
