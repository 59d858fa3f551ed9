// The link supervisor: one task that loads the settings each cycle, links
// the phone when they configure it, follows everything that reaches the
// link and backs off after failures and losses.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <random>

#include "call_audio_sink.h"
#include "kova/integrations/pairing.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/phone_host/byo.h"
#include "kova/phone_host/placement.h"
#include "kova/phone_host/runtime.h"

namespace kova::phone_host {
namespace {

namespace diag = node_runtime::diag;
using phone_sip::PhoneLinkEvent;
using namespace std::chrono_literals;

// Time between two looks at the list of registered clients while linked.
constexpr auto kClientRefreshPeriod = 30s;
// Longest wait in `stop_agent` for the link to report that it has finished.
constexpr auto kAgentStopLimit = 12s;

// Reload sends `run` back to read the settings again; End, given once the command channel has
// ended, leaves it.
enum class CycleEnd : std::uint8_t { Reload, End };

// Unknown leaves the switch instead of returning, so a value outside the enumeration is reported
// as Unknown too.
diag::NetworkKind supervisor_network(PhoneNetwork n) {
  switch (n) {
    case PhoneNetwork::Wifi:
      return diag::NetworkKind::Wifi;
    case PhoneNetwork::Cellular:
      return diag::NetworkKind::Cellular;
    case PhoneNetwork::Offline:
      return diag::NetworkKind::Offline;
    case PhoneNetwork::Unknown:
      break;
  }
  return diag::NetworkKind::Unknown;
}

PhoneTelemetry supervisor_telemetry(const phone_sip::TelemetryBody& body) {
  PhoneTelemetry t{.battery = body.battery, .charging = body.charging};
  switch (body.network) {
    case phone_sip::NetworkState::Wifi:
      t.network = PhoneNetwork::Wifi;
      break;
    case phone_sip::NetworkState::Cellular:
      t.network = PhoneNetwork::Cellular;
      break;
    case phone_sip::NetworkState::Offline:
      t.network = PhoneNetwork::Offline;
      break;
    case phone_sip::NetworkState::Unknown:
      t.network = PhoneNetwork::Unknown;
      break;
  }
  return t;
}

diag::ContactsOutcome supervisor_contacts_outcome(ContactsOutcome o) {
  switch (o) {
    case ContactsOutcome::Received:
      return diag::ContactsOutcome::Received;
    case ContactsOutcome::Rejected:
      return diag::ContactsOutcome::Rejected;
    case ContactsOutcome::Revoked:
      break;
  }
  return diag::ContactsOutcome::Revoked;
}

// The sending end into the next call the assistant answers: each call's
// media side installs a fresh channel, the answering takes its sender.
class AnswerSourceSlot {
 public:
  explicit AnswerSourceSlot(asio::any_io_executor executor) : executor_(std::move(executor)) {}
  std::shared_ptr<sip::BoundedQueue<phone_sip::CallAudioFrame>> install() {
    auto [sender, receiver] = sip::make_channel<phone_sip::CallAudioFrame>(executor_, 64);
    std::lock_guard lock(mutex_);
    sender_ = std::move(sender);  // an earlier channel closes
    return receiver;
  }
  sip::Sender<phone_sip::CallAudioFrame> take_sender() {
    std::lock_guard lock(mutex_);
    // Leaves an empty sender behind, so each channel is handed out at most once. A second take
    // without a new `install` gets a sender that tests false, and `incoming_call` then treats the
    // call as an intercom call.
    return std::exchange(sender_, {});
  }

 private:
  asio::any_io_executor executor_;
  std::mutex mutex_;
  sip::Sender<phone_sip::CallAudioFrame> sender_;
};

// One coroutine drives everything: `run` picks the settings, `connect` gets an agent and `linked`
// serves it until it is lost or a command stops it. The members are used on the executor without a
// lock. Work given to the blocking runner therefore captures copies and shared pointers, never
// `this`.
class Supervisor {
 public:
  explicit Supervisor(SupervisorSetup setup)
      : s_(std::move(setup)),
        wake_(std::make_shared<sip::Notifier>(s_.executor)),
        rng_(std::random_device{}()) {}

  asio::awaitable<void> run() {
    s_.commands->set_listener(wake_);
    // Started before the settings are looked at, so calls to numbers can be passed on even while
    // no pairing link is configured.
    start_byo();
    // The slot exists only with the answering hooks; without it `link_config` leaves
    // `answer_source` empty.
    if (s_.hooks.answering) answer_slot_ = std::make_shared<AnswerSourceSlot>(s_.executor);
    while (true) {
      // Reading the file in every cycle is what makes a Restart command take up changed settings.
      settings_ = PhoneSettingsStore::load(s_.data_dir).current();
      if (!settings_.validate() || !pairing_link_configured(settings_)) {
        projection::stop_link(*s_.state);
        trace("unconfigured");
        // With true, the wait refuses or forwards commands until a Restart comes. The branch below
        // passes false, so there one command of any kind leads to a new reading of the file.
        if (co_await wait_unconfigured(true) == CycleEnd::End) break;
        continue;
      }
      std::optional<std::string> host =
          integrations::pairing::base_url_host(settings_.pbx_base_url);
      if (!host) {
        projection::reset(*s_.state);
        trace("no host");
        if (co_await wait_unconfigured(false) == CycleEnd::End) break;
        continue;
      }
      host_ = *host;
      // A new cycle begins its back-off from the shortest delay again.
      attempts_ = 0;
      if (co_await connect() == CycleEnd::End) break;
    }
    byo_requests_ = {};
    trace("ended");
  }

 private:
  void trace(std::string_view what) const {
    if (s_.trace) s_.trace(what);
  }

  // Runs `work` on the blocking runner and waits for its result.
  template <class R>
  asio::awaitable<R> blocking(std::function<R()> work) {
    // Shared by the coroutine and the worker, and optional so that `R` needs no default
    // constructor.
    auto result = std::make_shared<std::optional<R>>();
    auto done = std::make_shared<sip::Notifier>(s_.executor);
    s_.ports.run_blocking([result, work = std::move(work), done, ex = s_.executor] {
      *result = work();
      // The notification is posted so that the notifier is used on the executor and not on the
      // worker's thread. It comes after the result is stored, so the waiting coroutine finds a
      // value when it dereferences.
      asio::post(ex, [done] { done->notify(); });
    });
    co_await done->wait();
    co_return std::move(**result);
  }

  // A command without a link to carry it: true when it asked for a reload.
  void refuse_without_link(PhoneCommand& command) {
    // HangUp has nothing to act on here and Restart is tested by the callers, so both pass through
    // without effect. A call to a number still goes out, because it uses the own account and not
    // this link.
    if (std::holds_alternative<PhoneCommand::MorningCall>(command.value)) {
      projection::record_call_refused(*s_.state);
    } else if (auto* call = std::get_if<PhoneCommand::Call>(&command.value)) {
      if (call->request.dial_user) {
        forward_to_byo(std::move(*call));
      } else {
        call->request.reply.answer(CallReply::Failed);
      }
    }
  }

  // The own-account supervisor, for the whole life of this one.
  void start_byo() {
    auto [sender, requests] = sip::make_channel<PhoneCommand::Call>(s_.executor, 2);
    byo_requests_ = std::move(sender);
    ByoSetup byo{.executor = s_.executor,
                 .timers = s_.timers,
                 .data_dir = s_.data_dir,
                 .state = s_.state,
                 .requests = requests,
                 .generation = s_.generation,
                 .telephone = s_.telephone,
                 .start_agent = s_.ports.start_agent,
                 .run_blocking = s_.ports.run_blocking,
                 .registrar_port = s_.byo_registrar_port,
                 .local_sip_port = s_.local_sip_port,
                 .trace = s_.trace};
    asio::co_spawn(s_.executor, run_byo_supervisor(std::move(byo)), asio::detached);
  }

  // Calls to numbers go to the own account; a full or closed channel
  // answers failed at once.
  void forward_to_byo(PhoneCommand::Call call) {
    // Room is checked before the call is moved, while its reply end is still here to be answered.
    // With two requests waiting, a third gets Failed.
    const auto& queue = byo_requests_.queue();
    if (!queue || queue->free_slots() == 0) {
      call.request.reply.answer(CallReply::Failed);
      return;
    }
    (void)byo_requests_.try_push(std::move(call));
  }

  // Waits for the next command while the link is not configured; `looping`
  // stays on every command but Restart.
  asio::awaitable<CycleEnd> wait_unconfigured(bool looping) {
    while (true) {
      // The queue is tried before `ended`, so commands sent before the end are still handled.
      std::optional<PhoneCommand> command = s_.commands->try_take();
      if (!command) {
        if (s_.commands->ended()) co_return CycleEnd::End;
        // The notifier is shared by several sources, so a wake-up proves nothing by itself and the
        // loop looks again.
        co_await wake_->wait();
        continue;
      }
      if (std::holds_alternative<PhoneCommand::Restart>(command->value)) co_return CycleEnd::Reload;
      refuse_without_link(*command);
      if (!looping) co_return CycleEnd::Reload;
    }
  }

  // Each return of `wait_delay_or_command` sets exactly one of the three.
  struct DelayOutcome {
    bool delay_over = false;
    bool end = false;
    std::optional<PhoneCommand> command;
  };

  // The delay or the next command, the first looked at chosen at random.
  asio::awaitable<DelayOutcome> wait_delay_or_command(std::chrono::seconds delay) {
    trace("wait " + std::to_string(delay.count()));
    sip::Deadline deadline(*s_.timers, delay, wake_);
    while (true) {
      // The random order keeps either side from always winning when the delay is over and a
      // command is waiting at the same moment.
      const bool delay_first = (rng_() & 1U) != 0;
      for (int k = 0; k < 2; ++k) {
        // With `delay_first` true, round 0 looks at the deadline and round 1 at the commands; with
        // false it is the other way round. Both are looked at before the loop sleeps.
        if ((k == 0) == delay_first) {
          if (deadline.passed())
            co_return DelayOutcome{.delay_over = true, .end = false, .command = std::nullopt};
        } else {
          if (auto c = s_.commands->try_take())
            co_return DelayOutcome{.delay_over = false, .end = false, .command = std::move(c)};
          if (s_.commands->ended())
            co_return DelayOutcome{.delay_over = false, .end = true, .command = std::nullopt};
        }
      }
      co_await wake_->wait();
    }
  }

  phone_sip::KovaSipConfig link_config(const LinkCredentials& credentials) {
    phone_sip::KovaSipConfig config{.server_host = host_,
                                    .username = credentials.username,
                                    .password = credentials.password,
                                    .registration_expiry = 300,
                                    .registrar_port = s_.registrar_port,
                                    .local_port = s_.local_sip_port,
                                    .audio_sink = {},
                                    .answer_source = {}};
    // The function holds the slot itself and not the supervisor, so it does not depend on this
    // object's lifetime.
    if (answer_slot_) {
      config.answer_source = [slot = answer_slot_] { return slot->install(); };
    }
    // Call audio is asked for only when a transcriber can use it.
    if (s_.hooks.transcriber) return std::move(config).with_audio_sink(audio_sender_);
    return config;
  }

  asio::awaitable<CycleEnd> connect() {
    // One channel serves all attempts of this `connect`: each new configuration is given the same
    // sender, and `linked` reads the other end.
    auto [audio_sender, audio] = sip::make_channel<phone_sip::CallAudioFrame>(s_.executor, 64);
    audio_sender_ = std::move(audio_sender);
    audio_ = audio;
    audio_->set_listener(wake_);
    while (true) {
      trace("attempt");
      // The worker reads this copy, so it shares no settings with the loop.
      const PhoneSettings settings = settings_;
      auto rotate = s_.ports.rotate_secret;
      // Named, not a temporary inside the co_await: g++ 12 destroys such
      // temporaries twice.
      std::function<std::optional<LinkCredentials>()> ask =
          [rotate, settings]() -> std::optional<LinkCredentials> {
        // Without a rotate function there are no credentials, which counts as a failed attempt
        // like any other.
        return rotate ? rotate(settings) : std::nullopt;
      };
      std::optional<LinkCredentials> credentials =
          co_await blocking<std::optional<LinkCredentials>>(std::move(ask));
      std::optional<AgentHandle> agent;
      if (credentials) {
        phone_sip::KovaSipConfig config = link_config(*credentials);
        agent = co_await s_.ports.start_agent(std::move(config));
      }
      if (agent) {
        // There is one linked phase per `connect`: whatever ends it, `run` reads the settings
        // again before another link is tried.
        const CycleEnd end = co_await linked(std::move(*agent));
        audio_sender_ = {};
        audio_.reset();
        co_return end;
      }
      // Missing credentials and an agent that did not start both arrive here. The first failure
      // waits 5 seconds, the second 10.
      ++attempts_;
      projection::set_link(*s_.state, PhoneLinkState::Connecting, s_.data_dir);
      DelayOutcome w = co_await wait_delay_or_command(link_backoff(attempts_));
      if (w.end) co_return CycleEnd::End;
      if (w.command) {
        if (std::holds_alternative<PhoneCommand::Restart>(w.command->value)) {
          co_return CycleEnd::Reload;
        }
        // The next attempt follows at once, so a command other than Restart also cuts the delay
        // short.
        refuse_without_link(*w.command);
      }
    }
  }

  asio::awaitable<void> stop_agent(AgentHandle& agent) {
    // A running placement hangs up as its channel closes; an answered call
    // leaves the call leg.
    placement_hangup_ = {};
    // The flag makes the unbinding happen once per bound call, whether the call's end or the
    // stopping of the agent comes first.
    if (leg_bound_) {
      leg_bound_ = false;
      voice::host::call_leg_feed::unbind_call();
      if (answered_sink_) answered_sink_->close();
      answered_sink_.reset();
      // Asked after the unbinding, so that the hand-off shown in the state matches the released
      // leg.
      projection::recompute_handoff(*s_.state, voice::host::call_leg_feed::call_ear_is_call());
    }
    // From here no placement can start, as `start_placement` refuses without a context. One
    // already running was given its own copies of these ends.
    call_finished_sender_ = {};
    phase_ctx_.reset();
    phase_link_finished_ = {};
    // The agent is first asked to hang up and given time to finish; `shutdown` comes only after
    // that wait.
    if (agent.stop) (void)agent.stop.try_push(phone_sip::HangUp{});
    if (agent.link_finished) {
      agent.link_finished.listen(wake_);
      sip::Deadline limit(*s_.timers, kAgentStopLimit, wake_);
      // Three things end the wait: the link reports it has finished, its sender is gone, or the
      // limit passes. Without the last, a silent link would hold up a reload for good.
      while (!agent.link_finished.get() && !agent.link_finished.sender_gone() && !limit.passed()) {
        co_await wake_->wait();
      }
    }
    if (agent.ctx && agent.ctx->agent) agent.ctx->agent->shutdown();
    trace("stopped");
    agent = AgentHandle{};
  }

  // Does not wait for the answer; the worker writes it straight into the state cell, which has its
  // own lock.
  void refresh_clients() {
    auto list = s_.ports.list_clients;
    if (!list) return;
    s_.ports.run_blocking([list, settings = settings_, state = s_.state] {
      // No list means unknown, an empty list means no client is registered, and one or more
      // entries mean true.
      const std::optional<std::vector<std::string>> phones = list(settings);
      projection::set_clients_registered(
          *state, phones ? std::optional<bool>(!phones->empty()) : std::nullopt);
    });
  }

  void handle_event(PhoneLinkEvent event) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, PhoneLinkEvent::Registered>) {
            // Only a registration clears the count. A link lost before it ever registered goes on
            // to a longer delay instead of starting over.
            reconnects_ = 0;
            projection::set_link(*s_.state, PhoneLinkState::Linked, s_.data_dir);
            trace("registered");
            refresh_clients();
          } else if constexpr (std::is_same_v<E, PhoneLinkEvent::RegistrationFailed>) {
            // The phase goes on after a failed registration, and a later Registered event sets the
            // link back to Linked. Until then the client list counts as unknown.
            projection::set_link(*s_.state, PhoneLinkState::Connecting, s_.data_dir);
            projection::forget_clients(*s_.state);
            trace("registration failed");
          } else if constexpr (std::is_same_v<E, PhoneLinkEvent::IncomingCall>) {
            incoming_call(e.call_key);
          } else if constexpr (std::is_same_v<E, PhoneLinkEvent::CallEnded>) {
            call_ended(e.call_key);
          } else if constexpr (std::is_same_v<E, PhoneLinkEvent::Action>) {
            handle_action(e.action);
          } else if constexpr (std::is_same_v<E, PhoneLinkEvent::Telemetry>) {
            const PhoneTelemetry t = supervisor_telemetry(e.telemetry);
            // The phone may report the same values again; only a report that changes the state
            // reaches the log.
            if (projection::set_telemetry(*s_.state, t)) {
              diag::ryx_outcome::write(s_.data_dir,
                                       diag::PhoneTelemetry{supervisor_network(t.network)});
            }
          } else if constexpr (std::is_same_v<E, PhoneLinkEvent::Contacts>) {
            // Without a contacts store the upload is logged as rejected.
            const ContactsOutcome o =
                s_.contacts ? s_.contacts->accept(e.contacts) : ContactsOutcome::Rejected;
            diag::ryx_outcome::write(s_.data_dir,
                                     diag::PhoneContacts{supervisor_contacts_outcome(o)});
          } else if constexpr (std::is_same_v<E, PhoneLinkEvent::StoreResult>) {
            if (s_.pending_writes)
              (void)s_.pending_writes->complete(e.result.event_id, e.result.ok);
          }
        },
        event.value);
  }

  void handle_action(const phone_sip::IntercomAction& a) {
    using K = phone_sip::IntercomActionKind;
    // Without a sink the action is dropped.
    auto to_sink = [&](ActionEvent event) {
      if (s_.hooks.action_sink) s_.hooks.action_sink(std::move(event));
    };
    switch (a.kind) {
      case K::Media:
        to_sink({ActionEvent::Media{a.media}});
        return;
      case K::Snooze:
        to_sink({ActionEvent::Task{a.subject, a.detail, false}});
        return;
      case K::Done:
        to_sink({ActionEvent::Task{a.subject, a.detail, true}});
        return;
      case K::Say:
        to_sink({ActionEvent::Say{a.subject}});
        return;
      case K::Approve:
        to_sink({ActionEvent::Decision{a.subject, true}});
        return;
      case K::Deny:
        to_sink({ActionEvent::Decision{a.subject, false}});
        return;
      case K::Call:
        to_sink({ActionEvent::Call{a.subject}});
        return;
      case K::Ping: {
        // The outcome tells whether there was a hook to call, not whether the line was heard.
        const bool ran = static_cast<bool>(s_.hooks.speak_ping_line);
        if (ran) s_.hooks.speak_ping_line();
        diag::ryx_outcome::write(s_.data_dir, diag::PhoneAction{diag::PhoneCommand::Ping,
                                                                ran ? diag::ActionOutcome::Applied
                                                                    : diag::ActionOutcome::Failed});
        return;
      }
      // Only the exact detail "exited" counts as leaving; any other text is logged as entering.
      case K::Geofence:
        diag::ryx_outcome::write(
            s_.data_dir,
            diag::PhoneAction{
                diag::GeofenceAction{a.detail == "exited" ? diag::GeofenceTransition::Exited
                                                          : diag::GeofenceTransition::Entered},
                diag::ActionOutcome::Applied});
        return;
      case K::Morning: {
        // Applied means that the placement was started, not that the call was answered. It fails
        // while another placement runs.
        const bool started = start_placement({{}, true, s_.hooks.speak_morning_plan});
        diag::ryx_outcome::write(
            s_.data_dir,
            diag::PhoneAction{diag::PhoneCommand::Morning, started ? diag::ActionOutcome::Applied
                                                                   : diag::ActionOutcome::Failed});
        return;
      }
    }
  }

  // A call from the phone: the assistant answers it while the phone is
  // away and the call can be bound as its leg; otherwise an intercom call.
  void incoming_call(const std::string& key) {
    bool answered = false;
    // Answering needs the hooks, the slot and a phone marked as away. If any is missing, the call
    // is an intercom call and the slot's sender is left alone.
    if (s_.hooks.answering && answer_slot_ &&
        s_.state->snapshot().presence.kind == PhonePresence::Kind::Away) {
      if (sip::Sender<phone_sip::CallAudioFrame> sender = answer_slot_->take_sender()) {
        auto sink = std::make_shared<LinkCallAudioSink>(s_.executor, std::move(sender));
        if (voice::host::call_leg_feed::bind_call({key, sink})) {
          const auto& warn = s_.hooks.answering->speak_recording_warning;
          // The call is kept only if the recording warning could be spoken. Otherwise the leg is
          // released again and the call is handled as an intercom call.
          if (warn && warn()) {
            diag::ryx_outcome::write(s_.data_dir,
                                     diag::PhoneVoicemail{diag::VoicemailOutcome::Warned});
            answered = true;
            answered_sink_ = sink;
          } else {
            voice::host::call_leg_feed::unbind_call();
            diag::ryx_outcome::write(s_.data_dir,
                                     diag::PhoneVoicemail{diag::VoicemailOutcome::Skipped});
          }
        }
        // Covers both ways to fail after the sink was made: the leg could not be bound, or the
        // warning was not spoken.
        if (!answered) sink->close();
      }
    }
    // The key decides which recording later frames go to, and the old samples are cleared so that
    // two calls do not run together.
    if (answered) {
      answered_call_ = key;
      answered_recording_.clear();
      leg_bound_ = true;
    } else {
      intercom_call_ = key;
      intercom_recording_.clear();
    }
  }

  static void append_recording(std::vector<std::int16_t>& recording,
                               const std::vector<std::int16_t>& samples) {
    // Saves resampling once the recording is full, and keeps the subtraction below from wrapping
    // round.
    if (recording.size() >= kRecordingSamples) return;
    const std::vector<std::int16_t> block = resample_8k_to_16k(samples);
    const std::size_t room = kRecordingSamples - recording.size();
    // The last block is cut to fit: with room for 100 samples, a block of 320 adds its first 100.
    recording.insert(recording.end(), block.begin(),
                     block.begin() + static_cast<std::ptrdiff_t>(std::min(room, block.size())));
  }

  // Frames that carry neither key, such as late ones of a finished call, are dropped.
  void capture_audio(const phone_sip::CallAudioFrame& frame) {
    if (intercom_call_ && *intercom_call_ == frame.call_key) {
      append_recording(intercom_recording_, frame.samples);
    } else if (answered_call_ && *answered_call_ == frame.call_key) {
      append_recording(answered_recording_, frame.samples);
    }
  }

  // Hands a finished recording to its transcriber off the loop; a message
  // left on an answered call is logged once it is text.
  void transcribe(std::vector<std::int16_t> recording,
                  std::function<std::optional<std::string>(std::vector<std::int16_t>)> transcriber,
                  std::function<void(std::string)> sink, bool voicemail) {
    if (!transcriber || recording.empty()) return;
    s_.ports.run_blocking([transcriber = std::move(transcriber), sink = std::move(sink),
                           recording = std::move(recording), voicemail,
                           data_dir = s_.data_dir]() mutable {
      // Transcriber and sink both run on the blocking runner, so the sink must not expect to be on
      // the link's thread. No text means neither a sink call nor a log entry.
      std::optional<std::string> text = transcriber(std::move(recording));
      if (!text) return;
      if (sink) sink(std::move(*text));
      if (voicemail) {
        diag::ryx_outcome::write(data_dir,
                                 diag::PhoneVoicemail{diag::VoicemailOutcome::Transcribed});
      }
    });
  }

  void call_ended(const std::string& key) {
    if (answered_call_ && *answered_call_ == key) {
      answered_call_.reset();
      // Takes the samples out and leaves an empty buffer for the next answered call.
      std::vector<std::int16_t> recording = std::exchange(answered_recording_, {});
      if (s_.hooks.answering) {
        transcribe(std::move(recording), s_.hooks.answering->transcriber, s_.hooks.answering->sink,
                   true);
      }
      if (leg_bound_) {
        leg_bound_ = false;
        voice::host::call_leg_feed::unbind_call();
        if (answered_sink_) answered_sink_->close();
        answered_sink_.reset();
        projection::recompute_handoff(*s_.state, voice::host::call_leg_feed::call_ear_is_call());
      }
      return;
    }
    // The end of a call that is not being followed changes nothing.
    if (!intercom_call_ || *intercom_call_ != key) return;
    intercom_call_.reset();
    transcribe(std::exchange(intercom_recording_, {}), s_.hooks.transcriber,
               s_.hooks.transcript_sink, false);
  }

  // 0 go on, 1 restart, 2 end of the stream.
  int handle_command(PhoneCommand command) {
    if (std::holds_alternative<PhoneCommand::Restart>(command.value)) return 1;
    if (std::holds_alternative<PhoneCommand::HangUp>(command.value)) {
      // A hang-up without a running placement has no effect.
      if (placement_hangup_) (void)placement_hangup_.try_push(phone_sip::HangUp{});
      return 0;
    }
    if (std::holds_alternative<PhoneCommand::MorningCall>(command.value)) {
      (void)start_placement({{}, false, s_.hooks.speak_morning_plan});
      return 0;
    }
    auto& call = std::get<PhoneCommand::Call>(command.value);
    // Calls to numbers leave before the generation check below; the own account is given the same
    // counter in `start_byo`.
    if (call.request.dial_user) {
      forward_to_byo(std::move(call));
      return 0;
    }
    // A call asked for under an earlier generation is refused. If the counter has moved from 3 to
    // 4, a call still carrying 3 is answered Failed and does not ring.
    if (s_.generation && call.generation != s_.generation->load()) {
      call.request.reply.answer(CallReply::Failed);
      return 0;
    }
    (void)start_placement({std::move(call.request.reply), false, {}});
    return 0;
  }

  // Starts the intercom placement unless one runs: then a request with a
  // reply end is answered not answered, one without is dropped.
  bool start_placement(PlacementRequest request) {
    // The hang-up sender doubles as the mark of a running placement. It is set below and cleared
    // when the placement reports its end, when the link is lost or when the agent is stopped.
    if (placement_hangup_) {
      request.reply.answer(CallReply::NotAnswered);
      return false;
    }
    if (!phase_ctx_) {
      request.reply.answer(CallReply::Failed);
      return false;
    }
    auto [hangup_sender, hangup] = sip::make_channel<phone_sip::HangUp>(s_.executor, 2);
    placement_hangup_ = std::move(hangup_sender);
    auto list = s_.ports.list_clients;
    Placement placement{.executor = s_.executor,
                        .ctx = phase_ctx_,
                        .link_finished = phase_link_finished_,
                        .settings = settings_,
                        .state = s_.state,
                        .data_dir = s_.data_dir,
                        .list_phones = list,
                        .run_blocking = s_.ports.run_blocking,
                        .finished = call_finished_sender_,
                        .hangup = hangup,
                        .request = std::move(request)};
    // The placement runs on its own and is not awaited; its end comes back through the `finished`
    // channel that `linked` reads.
    asio::co_spawn(s_.executor, run_placement(std::move(placement)), asio::detached);
    return true;
  }

  asio::awaitable<CycleEnd> linked(AgentHandle agent) {
    projection::start_link(*s_.state);
    trace("linked");
    // Carries over the failures before this link. After two failed attempts, a loss before
    // registration makes three and waits 20 seconds; a loss after registration counts as the first
    // and waits 5.
    reconnects_ = attempts_;
    intercom_call_.reset();
    intercom_recording_.clear();
    // All sources wake the same notifier, so the loop below can sleep on that one alone.
    if (agent.events) agent.events->set_listener(wake_);
    if (agent.link_finished) agent.link_finished.listen(wake_);
    phase_ctx_ = agent.ctx;
    answered_call_.reset();
    answered_recording_.clear();
    phase_link_finished_ = agent.link_finished;
    auto [finished_sender, finished] = sip::make_channel<phone_sip::HangUp>(s_.executor, 4);
    call_finished_sender_ = std::move(finished_sender);
    finished->set_listener(wake_);
    placement_hangup_ = {};
    // A zero delay makes the first tick due at once; later ticks use the refresh period.
    auto tick = std::make_unique<sip::Deadline>(*s_.timers, 0s, wake_);
    constexpr int kSources = 5;
    bool lost = false;
    while (!lost) {
      // At most one item is handled per round, and each round starts at a random source, so a
      // steady flow of audio cannot starve commands or events.
      const int first = static_cast<int>(rng_() % kSources);
      bool handled = false;
      for (int k = 0; k < kSources && !handled && !lost; ++k) {
        switch ((first + k) % kSources) {
          case 0:
            if (agent.events) {
              if (auto e = agent.events->try_pop()) {
                handle_event(std::move(*e));
                // Closing counts only once the queue is empty, so events sent before the link went
                // away are still handled.
                handled = true;
              } else if (agent.events->closed()) {
                lost = true;
              }
            }
            // Looked at even when an event was just handled; the phase then ends without reading
            // the events still queued.
            if (agent.link_finished && agent.link_finished.get()) lost = true;
            break;
          case 1:
            if (auto frame = audio_->try_pop()) {
              capture_audio(*frame);
              handled = true;
            }
            break;
          case 2:
            if (auto c = s_.commands->try_take()) {
              handled = true;
              if (handle_command(std::move(*c)) == 1) {
                // The agent is stopped before the return, so the next cycle does not start a
                // second one beside it.
                co_await stop_agent(agent);
                co_return CycleEnd::Reload;
              }
            } else if (s_.commands->ended()) {
              co_await stop_agent(agent);
              co_return CycleEnd::End;
            }
            break;
          case 4:
            if (finished->try_pop()) {
              handled = true;
              // Clears the running mark, so that the next placement is accepted.
              placement_hangup_ = {};
              refresh_clients();
            }
            break;
          case 3:
            if (tick->passed()) {
              handled = true;
              // The tick is renewed even when the link is not registered; the client list is asked
              // for only when it is.
              if (s_.state->snapshot().link == PhoneLinkState::Linked) refresh_clients();
              tick = std::make_unique<sip::Deadline>(*s_.timers, kClientRefreshPeriod, wake_);
            }
            break;
        }
      }
      // Sleeps only after a round that found nothing, since a handled item may have others queued
      // behind it.
      if (!handled && !lost) co_await wake_->wait();
    }
    ++reconnects_;
    projection::set_link(*s_.state, PhoneLinkState::Connecting, s_.data_dir);
    // Closing this channel tells a running placement to hang up now, without waiting for the delay
    // and `stop_agent` below.
    placement_hangup_ = {};
    trace("lost");
    DelayOutcome w = co_await wait_delay_or_command(link_backoff(reconnects_));
    co_await stop_agent(agent);
    if (w.end) co_return CycleEnd::End;
    // A Restart needs no answer, because the reload below is what it asks for. Other commands are
    // refused or forwarded, and they end the delay early.
    if (w.command && !std::holds_alternative<PhoneCommand::Restart>(w.command->value)) {
      refuse_without_link(*w.command);
    }
    co_return CycleEnd::Reload;
  }

  SupervisorSetup s_;
  // Shared by the commands, the deadlines and the link's channels; each wait on it sits in a loop
  // that checks its own conditions again.
  std::shared_ptr<sip::Notifier> wake_;
  std::minstd_rand rng_;
  PhoneSettings settings_;
  std::string host_;
  // Failed attempts within the current `connect`, while `reconnects_` also counts losses and is
  // cleared by a registration.
  std::uint32_t attempts_ = 0;
  std::uint32_t reconnects_ = 0;
  sip::Sender<phone_sip::CallAudioFrame> audio_sender_;
  std::shared_ptr<sip::BoundedQueue<phone_sip::CallAudioFrame>> audio_;
  std::optional<std::string> intercom_call_;
  std::shared_ptr<AnswerSourceSlot> answer_slot_;
  std::optional<std::string> answered_call_;
  std::vector<std::int16_t> answered_recording_;
  // True from the answering of a call until its leg is released, and the guard for that release in
  // both places.
  bool leg_bound_ = false;
  std::shared_ptr<LinkCallAudioSink> answered_sink_;
  // The linked phase's agent, for placements, and the running placement's
  // hang-up sender.
  std::shared_ptr<phone_sip::PhoneUaContext> phase_ctx_;
  // Set and cleared together with `phase_ctx_`; both belong to the agent of the current linked
  // phase.
  phone_sip::WatchReceiver<bool> phase_link_finished_;
  sip::Sender<phone_sip::HangUp> call_finished_sender_;
  sip::Sender<phone_sip::HangUp> placement_hangup_;
  sip::Sender<PhoneCommand::Call> byo_requests_;
  std::vector<std::int16_t> intercom_recording_;
};

}  // namespace

std::chrono::seconds link_backoff(std::uint32_t failures) {
  // The clamp keeps the shift between 0 and 4. Counts 1 to 5 give 5, 10, 20, 40 and 80 seconds,
  // the last cut to 60; a count of 0 is treated as 1.
  const std::uint32_t n = std::clamp<std::uint32_t>(failures, 1, 5);
  return std::min(std::chrono::seconds(5 << (n - 1)), std::chrono::seconds(60));
}

asio::awaitable<void> run_supervisor(SupervisorSetup setup) {
  // The supervisor lives in this coroutine's frame, so it outlasts the member coroutines that
  // `run` awaits.
  Supervisor supervisor(std::move(setup));
  co_await supervisor.run();
}

}  // namespace kova::phone_host
