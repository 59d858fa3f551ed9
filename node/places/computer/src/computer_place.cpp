// The computer screens' handlers: the machine is read on the local-domains
// reader and every request runs as a reviewed command on "kova-scene-host";
// each result is shown when it comes back.
#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_skills/pack.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/os/native/machine.h"
#include "kova/place_computer/place.h"
#include "kova/session/phone_requests.h"
#include "kova/session/source_action_screen.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_computer {
namespace {

namespace m = contracts::machine;
namespace steps = computer_steps;
namespace cmd = node_host::machine_command;
using node_host::Answer;
using RequestKind = computer::presentation::RequestKind;

// "Смотрю компьютер": the machine's state, and a request to it.
constexpr auto kReadJob = static_cast<node_host::JobKind>(64);
constexpr auto kRequestJob = static_cast<node_host::JobKind>(65);
// The index of do-not-disturb among the settings.
constexpr std::uint8_t kDoNotDisturb = 6;

// The machine as the device command recognition reads it: each read once,
// on the worker, when a branch of the recognition asks for it.
class ServiceReads final : public node_skills::NativeReads {
 public:
  explicit ServiceReads(MachineService service) : service_(std::move(service)) {}

  std::vector<std::string> applications() override {
    return service_.applications ? service_.applications() : std::vector<std::string>{};
  }
  std::optional<std::uint8_t> volume() override { return reading().volume; }
  core::SettingContext machine_state() override {
    return node_host::setting_context(reading().state);
  }

 private:
  const MachineReading& reading() {
    if (!reading_) {
      reading_ = service_.read ? service_.read().reading : MachineReading{};
    }
    return *reading_;
  }

  MachineService service_;
  std::optional<MachineReading> reading_;
};

std::string quoted_application(std::string_view name) {
  return "«" + std::string(name) + "»";
}

// At most this many windows, and elements of one window, are listed.
constexpr std::size_t kComputerWindowLimit = 32;
constexpr std::size_t kComputerElementLimit = 64;

os::desktop::WindowRef computer_desktop_window(const steps::PickedWindow& window) {
  return os::desktop::WindowRef{window.application, window.element_id, window.window_number,
                                window.process_id};
}

// How the element is named on the screens: its label, else its role.
std::string computer_element_name(const os::desktop::ElementEntry& element) {
  return element.label.empty() ? element_role_name(element.role) : element.label;
}

std::string computer_window_name(const steps::PickedWindow& window) {
  return window.title.empty() ? window.application : window.title;
}

std::string_view computer_listing_failure(os::desktop::ContextError error) {
  return error == os::desktop::ContextError::Refused
             ? "В этом окне ничего не трогаю: в нём поле пароля или окно сменилось."
             : "Элементы окна прочитать не удалось.";
}

const node_host::PlaceModule kComputerModule{.name = kPlaceName,
                                             .make = node_host::make_place<ComputerPlace>};

// Whether brightness is among the controls the machine offers (looked at
// once per process).
bool offers_brightness() {
  const std::vector<m::SettingKind> controls = os::native::available_controls();
  return std::ranges::find(controls, m::SettingKind::Brightness) != controls.end();
}

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kComputerModule;
}

std::unique_ptr<node_skills::NativeReads> machine_reads(MachineService service) {
  return std::make_unique<ServiceReads>(std::move(service));
}

MachineService this_computer() {
  return MachineService{.read =
                            [] {
                              return MachineService::Reading{.reading = node_host::read_machine(),
                                                             .brightness = offers_brightness()};
                            },
                        .applications = [] { return os::native::installed_applications(); },
                        .adapter = nullptr};
}

std::optional<m::ActIntent> element_act_intent(const steps::PickedWindow& window,
                                               const os::desktop::ElementEntry& element,
                                               m::ElementAction act,
                                               contracts::Timestamp listed_at) {
  auto application = m::ApplicationName::try_new(window.application);
  auto element_id = m::ElementRuntimeId::try_new(element.element_id);
  const auto expires_at = contracts::Timestamp::from_parts(
      listed_at.seconds() + kElementChoiceSeconds, listed_at.nanos());
  if (!application || !element_id || !expires_at || window.process_id <= 0) return std::nullopt;
  auto target =
      m::WindowRef::try_new(*std::move(application), static_cast<std::uint32_t>(window.process_id),
                            window.window_number, window.element_id);
  if (!target) return std::nullopt;
  return m::ActIntent{.intent_id = contracts::Uuid::new_v4(),
                      .target = *std::move(target),
                      .element_runtime_id = *std::move(element_id),
                      .expected = m::ElementExpectation{.fingerprint = element.fingerprint,
                                                        .grant_id = std::nullopt,
                                                        .grant_revision = 0,
                                                        .expires_at = *expires_at},
                      .act = act};
}

std::optional<m::InsertTextIntent> typed_text_intent(const steps::PickedWindow& window,
                                                     m::InsertTextValue text) {
  auto application = m::ApplicationName::try_new(window.application);
  if (!application || window.process_id <= 0) return std::nullopt;
  auto target =
      m::WindowRef::try_new(*std::move(application), static_cast<std::uint32_t>(window.process_id),
                            window.window_number, window.element_id);
  if (!target) return std::nullopt;
  return m::InsertTextIntent{.intent_id = contracts::Uuid::new_v4(),
                             .text = std::move(text),
                             .target = *std::move(target),
                             .selection = std::nullopt};
}

ComputerResult computer_result(const node_host::host_effects::OperationReply& reply,
                               FailedExecution failed) {
  const auto* status = std::get_if<contracts::OperationStatusProjection>(&reply);
  if (status == nullptr) return ComputerResult{.end = ComputerResult::End::NotRun};
  if (const auto* ended = std::get_if<contracts::TerminalOperation>(&status->v)) {
    ComputerResult result{.end = ComputerResult::End::Ended};
    switch (ended->receipt.outcome) {
      case contracts::ReceiptOutcome::Succeeded:
        result.outcome = ComputerOutcome::Succeeded;
        break;
      case contracts::ReceiptOutcome::Failed: {
        using C = contracts::OperationErrorCode;
        const auto& error = ended->receipt.error;
        const auto code = error ? std::optional(error->code) : std::nullopt;
        const bool refused_before_acting = failed == FailedExecution::RefusedBeforeActing &&
                                           code == C::ExecutionFailed && !error->recoverable;
        const bool unknowable = (code == C::ExecutionFailed && !refused_before_acting) ||
                                code == C::StorageUnavailable || code == C::ScheduleWindowExpired;
        result.outcome = unknowable ? ComputerOutcome::Unknown : ComputerOutcome::Failed;
        break;
      }
      case contracts::ReceiptOutcome::Unknown:
        break;
    }
    return result;
  }
  const auto& confirmation = status->confirmation();
  if (confirmation && confirmation->status == contracts::ConfirmationStatus::Awaiting) {
    return ComputerResult{.end = ComputerResult::End::Awaiting,
                          .confirmation = confirmation->descriptor.confirmation_id,
                          .operation = confirmation->descriptor.operation_id};
  }
  // Still under way, or a consent no longer open.
  return ComputerResult{.end = ComputerResult::End::Ended};
}

node_host::PlaceRoutes ComputerPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Computer);
  // A command the intake knows but cannot carry out may be a device command;
  // the conversation hands over the device commands it finds.
  routes.take_understood<intake::Understood::NotHere>();
  return routes;
}

Answer ComputerPlace::understood(std::string_view text, const intake::Understood&) {
  if (!node_skills::may_be_native(text)) return node_.not_here();
  return node_.start_job(
      kRequestJob, node_host::Worker::Host,
      node_host::place_job(
          [service = service_, text = std::string(text)](node_host::PlaceWork&) {
            ServiceReads reads(service);
            // The planner matched a command here: the skill pack is not asked.
            return node_skills::recognise_native_command(text, false, reads,
                                                         node_skills::core_pack());
          },
          [this](const node_skills::NativeCommand& command) {
            // A call is the phone's: planned there, its consent shown.
            if (const auto* call = std::get_if<node_skills::native::Call>(&command)) {
              if (!node_.dispatch(session::phone_request_step(session::phone_request::CallRequested{
                      .request = call->request, .intent_id = call->stamp.intent_id}))) {
                (void)node_.not_here();
              }
              return;
            }
            if (std::holds_alternative<node_skills::native::FindPhone>(command)) {
              if (!node_.dispatch(
                      session::phone_request_step(session::phone_request::FindPhone{}))) {
                (void)node_.not_here();
              }
              return;
            }
            // It was no device command after all: the node's answer stands.
            if (std::holds_alternative<node_skills::native::Unresolved>(command) ||
                std::holds_alternative<node_skills::native::NotNative>(command)) {
              (void)node_.not_here();
              return;
            }
            if (!carry_out(command)) {
              node_.say(wire::NodeView::Kind::Ack, "Не смог передать команду компьютеру.",
                        wire::Mark::Failed);
            }
          }));
}

Answer ComputerPlace::carry_out(const node_skills::NativeCommand& command) {
  namespace native = node_skills::native;
  return std::visit(
      base::Overloaded{
          [this](const native::Media& media) {
            return submit_computer_request(RequestKind::MediaKey, 0,
                                           cmd::MediaControl{media.action}, std::nullopt,
                                           std::nullopt, &media.stamp);
          },
          [this](const native::SetVolume& set) -> Answer {
            const auto level = m::VolumeLevel::try_new(set.percent);
            if (!level) return node_.not_here();
            return submit_computer_request(RequestKind::Volume, 0, cmd::SetVolume{*level},
                                           std::nullopt, std::nullopt, &set.stamp);
          },
          [this](const native::Setting& setting) {
            const auto index = static_cast<std::uint8_t>(setting.change.v.index());
            return submit_computer_request(RequestKind::Setting, index,
                                           cmd::SetSetting{setting.change}, std::nullopt,
                                           std::nullopt, &setting.stamp);
          },
          [this](const native::SessionAction& session) {
            const std::uint8_t value = session.action == m::SessionAction::Lock ? 0 : 1;
            return submit_computer_request(RequestKind::Session, value,
                                           cmd::SessionControl{session.action}, std::nullopt,
                                           std::nullopt, &session.stamp);
          },
          [this](const native::OpenApplication& open) -> Answer {
            auto name = m::ApplicationName::try_new(open.name);
            if (!name) return node_.not_here();
            return submit_computer_request(
                RequestKind::Session, 0, cmd::OpenApplication{std::move(*name)}, std::nullopt,
                RequestWords{.verb = "Открыть",
                             .success = "Открыл " + quoted_application(open.name) + "."},
                &open.stamp);
          },
          [this](const native::QuitApplication& quit) -> Answer {
            auto name = m::ApplicationName::try_new(quit.name);
            if (!name) return node_.not_here();
            return submit_computer_request(
                RequestKind::Session, 0, cmd::QuitApplication{std::move(*name)}, std::nullopt,
                RequestWords{.verb = "Закрыть",
                             .success = "Закрыл " + quoted_application(quit.name) + "."},
                &quit.stamp);
          },
          [this](const native::NotNative&) { return node_.not_here(); },
          // A call is the phone's to place, not the computer's.
          [this](const native::Call&) { return node_.not_here(); },
          [this](const native::FindPhone&) { return node_.not_here(); },
          [this](const native::Unresolved& unresolved) -> Answer {
            node_.say(wire::NodeView::Kind::Ack, node_skills::unresolved_line(unresolved),
                      wire::Mark::Failed);
            return {};
          },
      },
      command);
}

Answer ComputerPlace::open(const session::PaletteEntry&) {
  return read_computer();
}

Answer ComputerPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (const auto* asked = step != nullptr ? step->get<node_skills::ComputerRequest>() : nullptr) {
    return handle_computer_action(
        std::visit([](const auto& request) -> ComputerAction { return request; }, *asked));
  }
  const ComputerAction* computer = step != nullptr ? step->get<ComputerAction>() : nullptr;
  if (computer == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_computer_action(*computer);
}

bool ComputerPlace::fill(std::string_view field, const std::string& value) {
  if (amount_ && field == "computer.amount." + std::to_string(amount_->generation)) {
    amount_->text = value;
    return true;
  }
  if (focus_form_ && field == "computer.focus." + std::to_string(focus_form_->generation)) {
    focus_form_->text = value;
    return true;
  }
  if (element_form_ && field == "computer.element." + std::to_string(element_form_->generation)) {
    element_form_->text = value;
    return true;
  }
  return false;
}

void ComputerPlace::close_editors() {
  amount_.reset();
  focus_form_.reset();
  element_form_.reset();
}

Answer ComputerPlace::read_computer() {
  node_.set_back(session::action::Home{});
  return node_.submit_domain_job(
      kReadJob,
      node_host::reader_job([read = service_.read](node_host::ReaderWork&) { return read(); },
                            [this](const MachineService::Reading& read) {
                              reading_ = read.reading;
                              session::Offers& offers = node_.screen_offers();
                              offers.clear();
                              node_.present(computer_screen(read.reading, read.brightness, offers));
                            }));
}

void ComputerPlace::show_amount_form(std::string_view line) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.set_back(computer_step(steps::ReadComputer{}));
  if (!amount_) return;
  if (line.empty()) {
    line = amount_->brightness ? "Новая яркость в процентах." : "Новая громкость в процентах.";
  }
  node_.present(amount_form_view(*amount_, offers, line));
}

Answer ComputerPlace::submit_amount(bool brightness) {
  if (!amount_) return std::unexpected(wire::Refusal::Stale);
  const auto level = computer::presentation::read_percent(amount_->text);
  if (!level) {
    show_amount_form(kNeedPercent);
    return {};
  }
  brightness = amount_->brightness;
  amount_.reset();
  if (brightness) {
    m::Setting setting;
    setting.v.emplace<0>(m::Setting::Brightness{*m::Percent::try_new(*level)});
    return submit_computer_request(RequestKind::Brightness, 0,
                                   cmd::SetSetting{.setting = std::move(setting)}, std::nullopt);
  }
  return submit_computer_request(RequestKind::Volume, 0,
                                 cmd::SetVolume{.level = *m::VolumeLevel::try_new(*level)},
                                 std::nullopt);
}

Answer ComputerPlace::handle_computer_action(const ComputerAction& action) {
  session::Offers& offers = node_.screen_offers();
  return std::visit(
      base::Overloaded{
          [this](const steps::ReadComputer&) { return read_computer(); },
          [this](const steps::EditVolume&) -> Answer {
            node_.take_editor(*this);
            amount_ = AmountForm{.text = {}, .generation = 0, .brightness = false};
            show_amount_form("");
            return {};
          },
          [this](const steps::EditBrightness&) -> Answer {
            node_.take_editor(*this);
            amount_ = AmountForm{.text = {}, .generation = 0, .brightness = true};
            show_amount_form("");
            return {};
          },
          [this](const steps::SubmitVolume&) { return submit_amount(false); },
          [this](const steps::SubmitBrightness&) { return submit_amount(true); },
          [this](const steps::SetMute& mute) {
            return submit_computer_request(RequestKind::Mute, 1,
                                           cmd::SetSetting{.setting = switch_setting(1, mute.on)},
                                           steps::SetMute{mute});
          },
          [this](const steps::PressMediaKey& key) {
            return submit_computer_request(RequestKind::MediaKey, 0,
                                           cmd::MediaControl{.action = key.key},
                                           steps::PressMediaKey{key});
          },
          [this, &offers](const steps::ListLayouts&) -> Answer {
            if (!reading_) return std::unexpected(wire::Refusal::Stale);
            offers.clear();
            node_.present(layout_list_view(*reading_, offers));
            return {};
          },
          [this](const steps::ChooseLayout& choose) -> Answer {
            auto source = m::InputSourceId::try_new(choose.source);
            if (!source || !computer::presentation::layout_source_is_valid(choose.source)) {
              return std::unexpected(wire::Refusal::Stale);
            }
            m::Setting setting;
            setting.v.emplace<2>(m::Setting::KeyboardLayout{*std::move(source)});
            return submit_computer_request(RequestKind::Setting, 2,
                                           cmd::SetSetting{.setting = std::move(setting)},
                                           steps::ChooseLayout{choose});
          },
          [this, &offers](const steps::ReviewSetting& review) -> Answer {
            if (!reading_) return std::unexpected(wire::Refusal::Stale);
            offers.clear();
            node_.set_back(computer_step(steps::ReadComputer{}));
            node_.present(setting_review_view(review.setting, *reading_, offers));
            return {};
          },
          [this](const steps::ApplySetting& apply) {
            return submit_computer_request(
                RequestKind::Setting, static_cast<std::uint8_t>(apply.setting.v.index()),
                cmd::SetSetting{.setting = apply.setting}, steps::ApplySetting{apply});
          },
          [this, &offers](const steps::ReviewSession& review) -> Answer {
            offers.clear();
            node_.set_back(computer_step(steps::ReadComputer{}));
            node_.present(session_control_view(review.action, offers));
            return {};
          },
          [this](const steps::ControlSession& control) {
            return submit_computer_request(
                RequestKind::Session, control.action == m::SessionAction::Lock ? 0 : 1,
                cmd::SessionControl{.action = control.action}, steps::ControlSession{control});
          },
          [this](const steps::CheckComputer& check) { return check_computer(check); },
          [this](const steps::DecideOperation& decision) { return decide(decision); },
          [this, &offers](const steps::AskFocus&) -> Answer {
            node_.take_editor(*this);
            focus_form_ = FocusForm{.text = {}, .generation = 0};
            offers.clear();
            node_.set_back(computer_step(steps::ReadComputer{}));
            node_.present(focus_form_view(*focus_form_, offers, "Сколько минут фокуса?"));
            return {};
          },
          [this, &offers](const steps::ReviewFocus&) -> Answer {
            if (!focus_form_) return std::unexpected(wire::Refusal::Stale);
            offers.clear();
            const std::optional<bool> dnd =
                reading_ ? reading_->state.do_not_disturb : std::optional<bool>{};
            node_.present(focus_review_view(*focus_form_, dnd, offers));
            return {};
          },
          [this](const steps::StartFocus& start) {
            // Recorded before the request, and kept when it is refused.
            focus_ = Focus{.running = true, .minutes = start.minutes, .prior_on = start.prior_on};
            return submit_computer_request(
                RequestKind::Setting, kDoNotDisturb,
                cmd::SetSetting{.setting = switch_setting(kDoNotDisturb, true)}, std::nullopt);
          },
          [this](const steps::StopFocus&) {
            focus_.running = false;
            return submit_computer_request(
                RequestKind::Setting, kDoNotDisturb,
                cmd::SetSetting{.setting = switch_setting(kDoNotDisturb, focus_.prior_on)},
                std::nullopt);
          },
          [this](const steps::CarryOut& carry) { return carry_out(carry.command); },
          [this](const steps::CancelComputer&) {
            amount_.reset();
            focus_form_.reset();
            element_form_.reset();
            return read_computer();
          },
          [this](const steps::ListWindows&) { return list_windows(); },
          [this](const steps::ShowElements& show) { return show_elements(show.window); },
          [this](const steps::ChooseElement& choose) { return choose_element(choose); },
          [this](const steps::SubmitElementText&) { return submit_element_text(); },
      },
      action);
}

Answer ComputerPlace::submit_computer_request(Kind kind, std::uint8_t value,
                                              decltype(node_host::ReviewedCommand::kind) command,
                                              std::optional<ComputerAction> retry,
                                              std::optional<RequestWords> words,
                                              const node_skills::native::Stamp* recognised) {
  // A recognised command is planned under its own intent, at the moment it
  // was recognised.
  node_host::ReviewedCommand reviewed{
      .kind = std::move(command),
      .intent_id = recognised != nullptr ? recognised->intent_id : contracts::Uuid::new_v4(),
      .requested_at = recognised != nullptr ? recognised->recognised_at
                                            : node_host::host_effects::canonical_host_now()};
  last_request_ = LastRequest{.kind = kind,
                              .value = value,
                              .retry = retry,
                              .words = words,
                              .intent_id = reviewed.intent_id,
                              .requested_at = reviewed.requested_at};
  const steps::CheckComputer check = *last_request_check();
  return node_.start_job(
      kRequestJob, node_host::Worker::Host,
      node_host::place_job(
          [reviewed = std::move(reviewed), adapter = service_.adapter](node_host::PlaceWork& work) {
            return computer_result(node_host::execute_reviewed(
                work.store, reviewed,
                node_host::NativeEffects{.data_dir = work.data_dir, .adapter = adapter}));
          },
          [this, kind, value, retry = std::move(retry), words = std::move(words),
           check](const ComputerResult& result) {
            show_computer_result(kind, value, retry, words, result, ComputerAction{check});
          }));
}

std::optional<steps::CheckComputer> ComputerPlace::last_request_check() const {
  if (!last_request_) return std::nullopt;
  // The operation the request's intent plans, as the engine names it.
  const auto planned = node_host::host_effects::planning_context(
      last_request_->intent_id, last_request_->requested_at, node_host::host_effects::NoBinding{});
  return steps::CheckComputer{.intent_id = last_request_->intent_id,
                              .operation = contracts::OperationId{planned.operation_id},
                              .kind = static_cast<std::uint8_t>(last_request_->kind)};
}

Answer ComputerPlace::check_computer(const steps::CheckComputer& check) {
  if (!last_request_ || last_request_->intent_id != check.intent_id ||
      static_cast<std::uint8_t>(last_request_->kind) != check.kind) {
    return std::unexpected(wire::Refusal::Stale);
  }
  return node_.submit_domain_job(
      kRequestJob,
      node_host::reader_job(
          [operation = check.operation](node_host::ReaderWork& work) {
            return node_host::operation_status(work.store, operation);
          },
          [this, last = *last_request_, check](const node_host::OperationStatusRead& status) {
            // An operation the journal does not hold was never run.
            const ComputerResult result =
                status ? computer_result(node_host::host_effects::OperationReply{*status})
                       : ComputerResult{.end = ComputerResult::End::NotRun};
            show_computer_result(last.kind, last.value, last.retry, last.words, result,
                                 ComputerAction{check});
          }));
}

void ComputerPlace::show_computer_result(Kind kind, std::uint8_t value,
                                         const std::optional<ComputerAction>& retry,
                                         const std::optional<RequestWords>& words,
                                         const ComputerResult& result,
                                         const std::optional<ComputerAction>& check) {
  const std::string success =
      words ? words->success : computer::presentation::outcome_line(kind, value);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  if (result.end == ComputerResult::End::Awaiting && result.confirmation && result.operation) {
    std::string before;
    std::string after;
    if (kind == RequestKind::Setting && reading_) {
      // The request's value is not kept: the change is named with a neutral
      // one of its setting.
      m::Setting neutral =
          value == 2
              ? m::Setting{m::Setting::KeyboardLayout{*m::InputSourceId::try_new("placeholder")}}
          : value == 0 ? m::Setting{m::Setting::Brightness{}}
                       : switch_setting(value, false);
      std::tie(before, after) =
          computer::presentation::setting::setting_change(neutral, settings_state(*reading_));
    }
    const std::string_view verb = words ? std::string_view(words->verb)
                                  : kind == RequestKind::Session
                                      ? (value == 0 ? "Заблокировать" : "Усыпить")
                                      : "Выставить";
    node_.present(computer_consent_view(*result.confirmation, *result.operation, std::move(before),
                                        std::move(after), verb, success, offers));
    return;
  }
  if (focus_.running && kind == RequestKind::Setting && value == kDoNotDisturb &&
      result.outcome == ComputerOutcome::Succeeded) {
    node_.present(focus_running_view(1, focus_.minutes, offers));
    return;
  }
  const ComputerOutcome outcome =
      result.end == ComputerResult::End::NotRun ? ComputerOutcome::Unknown : result.outcome;
  node_.present(computer_outcome_view(outcome, success, kFailedOutcome, retry, offers, check));
}

Answer ComputerPlace::decide(const steps::DecideOperation& decision) {
  const contracts::ConfirmationIntent intent =
      decision.confirm ? contracts::ConfirmationIntent{contracts::ConfirmIntent{
                             decision.confirmation, decision.operation}}
                       : contracts::ConfirmationIntent{
                             contracts::CancelIntent{decision.confirmation, decision.operation}};
  return node_.submit_domain_job(
      kRequestJob, node_host::reader_job(
                       [intent, adapter = service_.adapter](node_host::ReaderWork& work) {
                         return node_host::decide_operation(work.store, intent, adapter);
                       },
                       [this, success = decision.success, refusal = decision.refusal,
                        confirm = decision.confirm, operation = decision.operation](
                           const node_host::OperationDecided& decided) {
                         if (!confirm) {
                           // A declined operation does nothing.
                           node_.screen_offers().clear();
                           node_.say(wire::NodeView::Kind::Ack,
                                     decided.outcome ? "Отменил. Действие не выполнено."
                                                     : "Отменить не получилось.",
                                     decided.outcome ? wire::Mark::Done : wire::Mark::Failed);
                           return;
                         }
                         ComputerResult result{.end = ComputerResult::End::Ended};
                         // An element act the desktop refused before acting
                         // reads as the same act refused without a consent.
                         if (decided.status) {
                           result = computer_result(*decided.status,
                                                    refusal ? FailedExecution::RefusedBeforeActing
                                                            : FailedExecution::Unknowable);
                         }
                         if (!decided.outcome) result.outcome = ComputerOutcome::Unknown;
                         // The last request's operation is checked again on its own.
                         std::optional<ComputerAction> check;
                         if (auto last = last_request_check();
                             last && last->operation == operation) {
                           check = ComputerAction{*last};
                         }
                         session::Offers& offers = node_.screen_offers();
                         offers.clear();
                         node_.present(computer_outcome_view(
                             result.end == ComputerResult::End::Ended ? result.outcome
                                                                      : ComputerOutcome::Unknown,
                             success, refusal ? std::string_view(*refusal) : kFailedOutcome,
                             std::nullopt, offers, check));
                       }));
}

Answer ComputerPlace::list_windows() {
  node_.set_back(computer_step(steps::ReadComputer{}));
  return node_.submit_domain_job(
      kReadJob,
      node_host::reader_job(
          [](node_host::ReaderWork&) {
            std::vector<steps::PickedWindow> windows;
            for (auto& entry : os::desktop::desktop_readers().list_windows(kComputerWindowLimit)) {
              windows.push_back(steps::PickedWindow{.application = std::move(entry.owner_name),
                                                    .element_id = std::move(entry.element_id),
                                                    .window_number = entry.window_number,
                                                    .process_id = entry.process_id,
                                                    .title = entry.title.value_or("")});
            }
            return windows;
          },
          [this](const std::vector<steps::PickedWindow>& windows) {
            session::Offers& offers = node_.screen_offers();
            offers.clear();
            node_.present(window_list_view(windows, offers));
          }));
}

Answer ComputerPlace::show_elements(const steps::PickedWindow& window) {
  struct Listed {
    std::expected<std::vector<os::desktop::ElementEntry>, os::desktop::ContextError> elements;
    contracts::Timestamp listed_at;
  };
  node_.set_back(computer_step(steps::ListWindows{}));
  return node_.submit_domain_job(
      kReadJob,
      node_host::reader_job(
          [window](node_host::ReaderWork&) {
            // The time is taken before the read: the choice lasts a minute
            // from no later than the element was seen.
            const contracts::Timestamp listed_at = node_host::host_effects::canonical_host_now();
            return Listed{.elements = os::desktop::desktop_readers().window_elements(
                              computer_desktop_window(window), kComputerElementLimit),
                          .listed_at = listed_at};
          },
          [this, window](const Listed& listed) {
            session::Offers& offers = node_.screen_offers();
            offers.clear();
            if (!listed.elements) {
              node_.say(wire::NodeView::Kind::Ack,
                        std::string(computer_listing_failure(listed.elements.error())),
                        wire::Mark::Failed);
              return;
            }
            std::vector<WindowElement> shown;
            for (const os::desktop::ElementEntry& element : *listed.elements) {
              shown.push_back(WindowElement{
                  .id = element.element_id,
                  .title = computer_element_name(element),
                  .detail = element.editable ? "поле ввода" : element_role_name(element.role),
                  .choice = 0,
                  .actionable = element.editable || !os::desktop::element_acts(element).empty()});
            }
            node_.present(window_elements_view(shown, [&](std::size_t i) {
              return offers.offer(
                  computer_step(steps::ChooseElement{.window = window,
                                                     .element = (*listed.elements)[i],
                                                     .listed_at = listed.listed_at}));
            }));
          }));
}

Answer ComputerPlace::choose_element(const steps::ChooseElement& choose) {
  const contracts::Timestamp now = node_host::host_effects::canonical_host_now();
  if (now.seconds() - choose.listed_at.seconds() >= kElementChoiceSeconds) {
    // The choice is over: the elements are read again.
    return show_elements(choose.window);
  }
  if (choose.element.editable) {
    node_.take_editor(*this);
    // Each form its own field: a late fill of an earlier one lands nowhere.
    const std::uint32_t generation = next_element_form_++;
    element_form_ = ElementTextForm{.window = choose.window,
                                    .element = choose.element,
                                    .listed_at = choose.listed_at,
                                    .text = {},
                                    .generation = generation};
    session::Offers& offers = node_.screen_offers();
    offers.clear();
    node_.set_back(computer_step(steps::ShowElements{.window = choose.window}));
    node_.present(element_text_form_view(*element_form_, offers, "Какой текст написать?"));
    return {};
  }
  const auto acts = os::desktop::element_acts(choose.element);
  if (acts.empty()) return std::unexpected(wire::Refusal::Stale);
  auto intent = element_act_intent(choose.window, choose.element, acts.front(), choose.listed_at);
  if (!intent) return std::unexpected(wire::Refusal::Stale);
  const std::string verb(session::source_verb_text(static_cast<session::SourceVerb>(acts.front())));
  const std::string name = computer_element_name(choose.element);
  return submit_element_act(m::Intent{*std::move(intent)},
                            computer_window_name(choose.window) + " · " + verb + " «" + name + "»",
                            "Готово: " + verb + " «" + name + "».", kNotActed);
}

Answer ComputerPlace::submit_element_text() {
  if (!element_form_) return std::unexpected(wire::Refusal::Stale);
  auto text = m::InsertTextValue::try_new(element_form_->text);
  if (!text || element_form_->text.empty()) {
    session::Offers& offers = node_.screen_offers();
    offers.clear();
    node_.present(element_text_form_view(*element_form_, offers,
                                         "Нужен текст в одну строку, без служебных знаков."));
    return {};
  }
  ElementTextForm form = *std::move(element_form_);
  element_form_.reset();
  // Typed as the keyboard types: into the window's field that has it, at
  // its cursor or over its selection.
  auto intent = typed_text_intent(form.window, *std::move(text));
  if (!intent) return std::unexpected(wire::Refusal::Stale);
  return submit_element_act(
      m::Intent{*std::move(intent)},
      computer_window_name(form.window) + " · напечатать «" + form.text + "» в поле с курсором",
      "Напечатал текст в поле с курсором.", kNotTyped);
}

Answer ComputerPlace::submit_element_act(m::Intent intent, std::string after, std::string success,
                                         std::string_view failure) {
  return node_.start_job(
      kRequestJob, node_host::Worker::Host,
      node_host::place_job(
          [intent = std::move(intent), adapter = service_.adapter](node_host::PlaceWork& work) {
            return computer_result(
                node_host::dispatch_machine_intent(
                    work.store, intent, node_host::host_effects::canonical_host_now(),
                    node_host::NativeEffects{.data_dir = work.data_dir, .adapter = adapter}),
                FailedExecution::RefusedBeforeActing);
          },
          [this, after = std::move(after), success = std::move(success),
           failure](const ComputerResult& result) {
            session::Offers& offers = node_.screen_offers();
            offers.clear();
            if (result.end == ComputerResult::End::Awaiting && result.confirmation &&
                result.operation) {
              node_.present(computer_consent_view(*result.confirmation, *result.operation,
                                                  "Ничего не выполняю", after, "Выполнить", success,
                                                  offers, failure));
              return;
            }
            const ComputerOutcome outcome = result.end == ComputerResult::End::NotRun
                                                ? ComputerOutcome::Unknown
                                                : result.outcome;
            node_.present(computer_outcome_view(outcome, success, failure, std::nullopt, offers));
          }));
}

}  // namespace kova::place_computer
